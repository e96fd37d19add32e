// The removal of a tree the writers left unfinished, through the descriptor
// it was made with. A signal handler calls it, so it takes only system
// calls and a buffer on the stack.
#include <tavixcore/AtomicFile.h>

#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileIOImpl.h"

namespace NQORVTAVIX20 {

namespace {

// How deep a leftover temporary directory is emptied: the trees this
// module makes are one or two levels; deeper is not ours.
const unsigned kMaxRemoveDepth = 8;
// How often a directory is read again while entries are removed from it:
// a listing read while it shrinks may skip an entry, which the next round
// finds; a round that removes nothing ends the work.
const unsigned kMaxRemoveRounds = 8;

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// strcmp, written out for the same reason.
bool SameName(const char* a, const char* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

void RemoveEntriesAt(int dirFd, unsigned depth, const char* keep = nullptr);

// Empties and removes the directory `name` in `parent`, never following a
// link inside it.
void RemoveTreeAtDepth(int parent, const char* name, unsigned depth) {
  if (depth > kMaxRemoveDepth)
    return;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return;
  RemoveEntriesAt(fd, depth);
  ::close(fd);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Removes the entries of `dirFd` but `keep`, with system calls only and a
// buffer on the stack.
void RemoveEntriesAt(int dirFd, unsigned depth, const char* keep) {
  alignas(alignof(struct dirent64)) char buffer[2048];
  for (unsigned round = 0; round < kMaxRemoveRounds; ++round) {
    if (::lseek(dirFd, 0, SEEK_SET) != 0)
      return;
    bool removed = false;
    for (;;) {
      const ssize_t n = ::getdents64(dirFd, buffer, sizeof buffer);
      if (n <= 0)
        break;
      for (ssize_t at = 0; at < n;) {
        const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
        if (entry->d_reclen == 0)
          break;
        at += entry->d_reclen;
        if (IsDotOrDotDot(entry->d_name) || (keep && SameName(entry->d_name, keep)))
          continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0) {
          removed = true;
        } else if (errno == EISDIR) {
          RemoveTreeAtDepth(dirFd, entry->d_name, depth + 1);
          removed = true;
        }
      }
    }
    if (!removed)
      return;
  }
}

} // namespace

bool RemoveTreeThrough(int parent, const char* name, int fd, const char* last) {
  struct stat opened;
  if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISDIR(opened.st_mode))
    return false;
  RemoveEntriesAt(fd, 0, last);
  if (last)
    ::unlinkat(fd, last, 0);
  // Only an empty directory goes, and only the one emptied.
  struct stat there;
  if (::fstatat(parent, name, &there, AT_SYMLINK_NOFOLLOW) != 0 || there.st_dev != opened.st_dev ||
      there.st_ino != opened.st_ino)
    return false;
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

} // namespace NQORVTAVIX20
