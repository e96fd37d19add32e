// The removal of what the writers left unfinished: a temporary file or
// tree, or every leftover of this process in a directory. A signal handler
// calls it, so it takes only system calls and a buffer on the stack.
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

// strstr, written out: a signal handler may call this.
bool Holds(const char* text, const char* part) {
  for (; *text; ++text) {
    std::size_t i = 0;
    while (part[i] && text[i] == part[i])
      ++i;
    if (!part[i])
      return true;
  }
  return !*part;
}

// strcmp, written out for the same reason.
bool SameName(const char* a, const char* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

void RemoveEntriesAt(int dirFd, const char* marker, unsigned depth, const char* keep = nullptr);

// Empties and removes the directory `name` in `parent`, never following a
// link inside it.
void RemoveTreeAtDepth(int parent, const char* name, unsigned depth) {
  if (depth > kMaxRemoveDepth)
    return;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return;
  RemoveEntriesAt(fd, nullptr, depth);
  ::close(fd);
  ::unlinkat(parent, name, AT_REMOVEDIR);
}

// Removes the entries of `dirFd` whose names hold `marker` (every entry
// when it is null) but `keep`, with system calls only and a buffer on the
// stack.
void RemoveEntriesAt(int dirFd, const char* marker, unsigned depth, const char* keep) {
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
        if (IsDotOrDotDot(entry->d_name) || (marker && !Holds(entry->d_name, marker)) ||
            (keep && SameName(entry->d_name, keep)))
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
  RemoveEntriesAt(fd, nullptr, 0, last);
  if (last)
    ::unlinkat(fd, last, 0);
  // Only an empty directory goes, and only the one emptied.
  struct stat there;
  if (::fstatat(parent, name, &there, AT_SYMLINK_NOFOLLOW) != 0 || there.st_dev != opened.st_dev ||
      there.st_ino != opened.st_ino)
    return false;
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

bool OwnPartialMarker(char* text, std::size_t size) {
  static const char kHead[] = ".partial.";
  char digits[24];
  std::size_t count = 0;
  for (unsigned long pid = static_cast<unsigned long>(::getpid()); count == 0 || pid > 0; pid /= 10)
    digits[count++] = static_cast<char>('0' + pid % 10);
  const std::size_t length = sizeof kHead - 1 + count + 1;
  if (length + 1 > size)
    return false;
  std::size_t at = 0;
  for (const char* p = kHead; *p; ++p)
    text[at++] = *p;
  while (count > 0)
    text[at++] = digits[--count];
  text[at++] = '.';
  text[at] = '\0';
  return true;
}

void RemovePartialsIn(int dirFd, const char* marker) {
  if (dirFd < 0 || !marker || !*marker)
    return;
  // A descriptor of its own, so that the listing starts at the beginning
  // whoever else reads the directory through `dirFd`.
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return;
  RemoveEntriesAt(fd, marker, 0);
  ::close(fd);
}

} // namespace NQORVTAVIX20
