#include <tavixcore/AtomicFile.h>

#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "FileIOImpl.h"

namespace NQORVTAVIX20 {

bool detail::RenameNoReplaceAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  return RenameNoReplaceByStandInAt(fromDir, from, toDir, to);
}

bool detail::RenameNoReplaceByStandInAt(int fromDir, const std::string& from, int toDir, const std::string& to) {
  const char* const source = from.c_str();
  const char* const target = to.c_str();
  // A file system without the flag: a hard link never replaces either.
  if (::linkat(fromDir, source, toDir, target, 0) == 0) {
    if (::unlinkat(fromDir, source, 0) == 0)
      return true;
    // Two names of one file would let the next writer of the old one write
    // into the placed file: the new name goes again, the move failed.
    const int cause = errno;
    (void)::unlinkat(toDir, target, 0);
    errno = cause;
    return false;
  }
  if (errno != EPERM && errno != EOPNOTSUPP)
    return false;
  // Neither (a directory, FAT media): the check and the rename are as
  // close as they get.
  struct stat st;
  if (::fstatat(toDir, target, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  if (errno != ENOENT)
    return false;
  return ::renameat(fromDir, source, toDir, target) == 0;
}

bool RenameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
  return detail::RenameNoReplaceAt(fromDir, from, toDir, to);
}

} // namespace NQORVTAVIX20
