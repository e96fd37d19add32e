#include <tavixcore/WriterChecks.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tavixcore/StatusCode.h>

#include "FileIOImpl.h"
#include "FileUtil.h"

namespace NQORVTAVIX20 {

using detail::Refuse;
using detail::UsablePath;

namespace {

// How many existing-or-missing races an open of a log goes through before
// it gives up: each needs another process to make or remove the file
// between two system calls.
const unsigned kOpenRaceAttempts = 8;

// What a writer must not use, told from a status of the name or of the
// open descriptor; eNone for a regular file (or, with `directory`, a
// directory) of this user. A file with a second hard link is another
// file's name as well, which may be anywhere, root's own included.
TWriteRefusal::EKind KindOf(const struct stat& st, bool directory) {
  if (S_ISLNK(st.st_mode))
    return TWriteRefusal::eLink;
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    return directory ? TWriteRefusal::eNotADirectory : TWriteRefusal::eNotAFile;
  if (st.st_uid != ::geteuid())
    return TWriteRefusal::eNotOurs;
  if (!directory && st.st_nlink > 1)
    return TWriteRefusal::eHardLinked;
  return TWriteRefusal::eNone;
}

TWriteRefusal::EKind KindAt(int dirFd, const std::string& name, bool directory, struct stat& st) {
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return TWriteRefusal::eOpenFailed;
  return KindOf(st, directory);
}

} // namespace

int detail::Refuse(TWriteRefusal* refusal, TWriteRefusal::EKind kind, int err, const std::string& path) {
  if (refusal) {
    refusal->fKind = kind;
    refusal->fErrno = err;
    refusal->fPath = path;
  }
  return -1;
}

bool detail::UsablePath(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

EOutputTarget ExamineOutputTargetAt(int dirFd, const std::string& name) {
  struct stat st;
  // Nothing to be seen (missing, or a directory on the way that cannot be
  // searched): making the file there gives the reason, with its status.
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return EOutputTarget::eFree;
  if (S_ISLNK(st.st_mode) || (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)))
    return EOutputTarget::eRefused;
  if (st.st_uid != ::geteuid())
    return EOutputTarget::eNotOurs;
  if (S_ISDIR(st.st_mode))
    return EOutputTarget::eOurDir;
  // A second name of the file may be anyone's, root's own files included:
  // renaming over it would take that name from its owner's file as surely
  // as writing through it would change the file.
  return st.st_nlink > 1 ? EOutputTarget::eHardLinked : EOutputTarget::eOurFile;
}

std::string OutputTargetRefusal(int dirFd, const std::string& name) {
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::string();
  if (S_ISLNK(st.st_mode))
    return "is a symbolic link";
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return std::string("is ") + detail::KindOfFile(st.st_mode);
  if (st.st_uid != ::geteuid())
    return "belongs to another user";
  if (S_ISREG(st.st_mode) && st.st_nlink > 1)
    return "has more than one hard link";
  return std::string();
}

std::string TWriteRefusal::Text() const {
  switch (fKind) {
  case eNone:
    break;
  case eLink:
    return fPath + " is a symbolic link";
  case eNotAFile:
    return fPath + " is not a regular file";
  case eNotADirectory:
    return fPath + " is not a directory";
  case eNotOurs:
    return fPath + " belongs to another user";
  case eOpenFailed:
    return fPath + ": " + std::strerror(fErrno ? fErrno : EIO);
  case eHardLinked:
    return fPath + " has more than one hard link";
  case eOthersWrite:
    return fPath + " can be written by other users and has no sticky bit";
  case eOpenToOthers:
    return fPath + " can be written by other users";
  case eAclWrite:
    return fPath + " can be written by other users through its access ACL";
  }
  return fPath;
}

bool TWriteRefusal::Untrusted() const {
  return fKind == eLink || fKind == eNotOurs || fKind == eOthersWrite || fKind == eOpenToOthers || fKind == eAclWrite;
}

int TWriteRefusal::Status() const {
  if (fKind == eNotOurs || fKind == eOthersWrite || fKind == eOpenToOthers || fKind == eAclWrite)
    return TTAVIXStatusCode::eStatusAccessDenied;
  if (fKind == eOpenFailed)
    return StatusOfWriteError(fErrno);
  return TTAVIXStatusCode::eStatusFileError;
}

int OpenOwnFileForWriting(const std::string& path, EExistingFile existing, unsigned mode, TWriteRefusal* refusal) {
  std::string name;
  const int dirFd = OpenDirectoryOf(path, name, refusal);
  if (dirFd < 0)
    return -1;
  const int fd = OpenOwnFileForWritingAt(dirFd, name, path, existing, mode, refusal);
  const int cause = errno;
  ::close(dirFd);
  errno = cause;
  return fd;
}

int OpenOwnFileForWritingAt(int dirFd, const std::string& name, const std::string& path, EExistingFile existing,
                            unsigned mode, TWriteRefusal* refusal) {
  if (!UsablePath(name) || name.find('/') != std::string::npos)
    return Refuse(refusal, TWriteRefusal::eOpenFailed, ENOENT, path);
  const int append = existing == EExistingFile::eAppend ? O_APPEND : 0;
  for (unsigned attempt = 0; attempt < kOpenRaceAttempts; ++attempt) {
    // O_EXCL fails on anything at the name, a dangling link included.
    int fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | append,
                      static_cast<mode_t>(mode));
    if (fd >= 0) {
      detail::TFd made(fd);
      if (!SetMadeMode(fd, mode))
        return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
      return made.release();
    }
    if (errno != EEXIST)
      return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
    // Looked at before it is opened, so that no device is ever opened for
    // writing; then checked again through the descriptor, so that nothing
    // swapped or linked in between is written either.
    struct stat before;
    const TWriteRefusal::EKind kind = KindAt(dirFd, name, false, before);
    if (kind == TWriteRefusal::eOpenFailed && errno == ENOENT)
      continue;
    if (kind != TWriteRefusal::eNone)
      return Refuse(refusal, kind, errno, path);
    fd = ::openat(dirFd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | append);
    if (fd < 0) {
      if (errno == ENOENT)
        continue;
      return Refuse(refusal, errno == ELOOP ? TWriteRefusal::eLink : TWriteRefusal::eOpenFailed, errno, path);
    }
    detail::TFd owned(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0)
      return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
    if (!S_ISREG(st.st_mode) || st.st_dev != before.st_dev || st.st_ino != before.st_ino)
      return Refuse(refusal, TWriteRefusal::eNotAFile, 0, path);
    const TWriteRefusal::EKind opened = KindOf(st, false);
    if (opened != TWriteRefusal::eNone)
      return Refuse(refusal, opened, 0, path);
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 ||
        (existing == EExistingFile::eEmpty && ::ftruncate(fd, 0) != 0))
      return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
    return owned.release();
  }
  return Refuse(refusal, TWriteRefusal::eOpenFailed, EEXIST, path);
}

int OpenOwnDirectory(const std::string& path, unsigned mode, TWriteRefusal* refusal) {
  std::string name;
  const int parent = OpenDirectoryOf(path, name, refusal);
  if (parent < 0)
    return -1;
  const detail::TFd ownedParent(parent);
  return OpenOwnDirectoryAt(parent, name, path, mode, refusal);
}

int OpenOwnDirectoryAt(int parent, const std::string& name, const std::string& path, unsigned mode,
                       TWriteRefusal* refusal) {
  if (name.find('\0') != std::string::npos)
    return Refuse(refusal, TWriteRefusal::eOpenFailed, ENOENT, path);
  const char* const at = name.empty() ? "." : name.c_str();
  bool made = false;
  for (unsigned attempt = 0; attempt < kOpenRaceAttempts; ++attempt) {
    const int fd = ::openat(parent, at, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      detail::TFd owned(fd);
      struct stat st;
      if (::fstat(fd, &st) != 0)
        return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
      if (st.st_uid != ::geteuid())
        return Refuse(refusal, TWriteRefusal::eNotOurs, 0, path);
      if (made && !SetMadeMode(fd, mode))
        return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
      return owned.release();
    }
    if (errno == ENOENT && !name.empty()) {
      // mkdirat never follows a link at the name; made or not, it is
      // opened and checked again.
      made = ::mkdirat(parent, at, static_cast<mode_t>(mode)) == 0;
      if (!made && errno != EEXIST)
        return Refuse(refusal, TWriteRefusal::eOpenFailed, errno, path);
      continue;
    }
    const int err = errno;
    struct stat st;
    const TWriteRefusal::EKind kind = KindAt(parent, at, true, st);
    if (kind == TWriteRefusal::eLink || kind == TWriteRefusal::eNotADirectory)
      return Refuse(refusal, kind, 0, path);
    return Refuse(refusal, TWriteRefusal::eOpenFailed, err, path);
  }
  return Refuse(refusal, TWriteRefusal::eOpenFailed, ENOENT, path);
}

namespace {

// The umask, read without setting it: umask(2) alone would change it for a
// moment under every other thread's files.
mode_t CurrentUmask() {
  const detail::TFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  char text[4096];
  ssize_t n = status.get() < 0 ? -1 : ::read(status.get(), text, sizeof text - 1);
  if (n > 0) {
    text[n] = '\0';
    const char* const at = std::strstr(text, "\nUmask:");
    if (at) {
      char* end = nullptr;
      const unsigned long mask = std::strtoul(at + 7, &end, 8);
      if (end != at + 7)
        return static_cast<mode_t>(mask & 0777);
    }
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

} // namespace

bool SetMadeMode(int fd, unsigned mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode) & 07777 & ~CurrentUmask()) == 0;
}

bool SyncDirectory(int fd) { return ::fsync(fd) == 0 || errno == EINVAL; }

int StatusOfWriteError(int err) {
  switch (err) {
  case EACCES:
  case EPERM:
  case EROFS:
    return TTAVIXStatusCode::eStatusAccessDenied;
  // A full disk, a quota or a file-size limit: the user can make room.
  case ENOSPC:
  case EDQUOT:
  case EFBIG:
    return TTAVIXStatusCode::eStatusNoSpace;
  default:
    return TTAVIXStatusCode::eStatusFileError;
  }
}

int WriteFailureStatus(int code) {
  return code == TTAVIXStatusCode::eStatusAccessDenied || code == TTAVIXStatusCode::eStatusNoSpace
             ? code
             : TTAVIXStatusCode::eStatusFileError;
}

} // namespace NQORVTAVIX20
