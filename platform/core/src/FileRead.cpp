#include <tavixcore/FileRead.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tavixcore/TAVIXException.h>

#include "FileIOImpl.h"
#include "FileUtil.h"

namespace NQORVTAVIX20 {

namespace {

bool Fail(TFileReadError* error, TFileReadError::EKind kind, int err, const std::string& path, std::size_t cap) {
  if (error) {
    error->fKind = kind;
    error->fErrno = err;
    error->fPath = path;
    error->fCap = cap;
    error->fFound.clear();
  }
  return false;
}

TFileReadError::EKind KindOfOpenErrno(int err) {
  switch (err) {
  case ENOENT:
  case ENOTDIR:
    return TFileReadError::eNotFound;
  case EACCES:
  case EPERM:
    return TFileReadError::eAccessDenied;
  case ENXIO: // a FIFO without writer opened for writing, a socket
  case EISDIR:
    return TFileReadError::eNotRegular;
  default:
    return TFileReadError::eReadFailed;
  }
}

} // namespace

const char* detail::KindOfFile(mode_t mode) {
  if (S_ISLNK(mode))
    return "a symbolic link";
  if (S_ISDIR(mode))
    return "a directory";
  if (S_ISFIFO(mode))
    return "a FIFO";
  if (S_ISCHR(mode))
    return "a character device";
  if (S_ISBLK(mode))
    return "a block device";
  if (S_ISSOCK(mode))
    return "a socket";
  return "an unknown kind of file";
}

std::string TFileReadError::Text() const {
  if (fKind == eNone)
    return fPath;
  return fPath + ": " + Reason();
}

std::string TFileReadError::Reason() const {
  switch (fKind) {
  case eNone:
    return std::string();
  case eNotFound:
    return "does not exist";
  case eNotRegular:
    return fFound.empty() ? "not a regular file" : fFound + ", not a regular file";
  case eTooLarge:
    return "larger than " + std::to_string(fCap) + " bytes";
  case eAccessDenied:
    return "permission denied";
  case eReadFailed:
    break;
  }
  return std::string("read error") + (fErrno ? std::string(": ") + std::strerror(fErrno) : "");
}

int TFileReadError::Status() const {
  switch (fKind) {
  case eNotFound:
    return TTAVIXStatusCode::eStatusFileNotFound;
  case eAccessDenied:
    return TTAVIXStatusCode::eStatusAccessDenied;
  default:
    return TTAVIXStatusCode::eStatusFileError;
  }
}

bool ReadWholeFile(const std::string& path, std::size_t cap, std::string& bytes, TFileReadError* error) {
  bytes.clear();
  TReadableFile file;
  return file.Open(path, cap, error) && file.ReadAll(bytes, error);
}

TReadableFile::~TReadableFile() { Close(); }

void TReadableFile::Close() {
  if (fFd >= 0)
    ::close(fFd);
  fFd = -1;
  fSize = 0;
}

bool TReadableFile::Open(const std::string& path, std::size_t cap, TFileReadError* error) {
  return OpenAt(AT_FDCWD, path, cap, error);
}

bool TReadableFile::OpenAt(int dirFd, const std::string& name, std::size_t cap, TFileReadError* error) {
  Close();
  fPath = name;
  // A name with a NUL in it would name another file through c_str().
  if (name.find('\0') != std::string::npos)
    return Fail(error, TFileReadError::eNotFound, EINVAL, name, cap);
  // First only a look at the name, never followed: a FIFO, a device, a
  // socket, a directory or a symbolic link is refused before anything is
  // opened, so no driver's open runs and nothing waits.
  struct stat seen;
  if (::fstatat(dirFd, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
    return Fail(error, KindOfOpenErrno(errno), errno, name, cap);
  if (!S_ISREG(seen.st_mode)) {
    Fail(error, TFileReadError::eNotRegular, 0, name, cap);
    if (error)
      error->fFound = detail::KindOfFile(seen.st_mode);
    return false;
  }
  if (seen.st_size < 0 || static_cast<unsigned long long>(seen.st_size) > cap)
    return Fail(error, TFileReadError::eTooLarge, 0, name, cap);

  // Then the name once more, never followed, and only the inode that was
  // looked at is taken. Should someone swap the name in between, O_NONBLOCK
  // keeps a FIFO from waiting and O_NOCTTY a terminal from becoming ours,
  // and the inode compare refuses what was opened.
  detail::TFd fd(::openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0)
    return Fail(error, KindOfOpenErrno(errno), errno, name, cap);
  struct stat opened;
  if (::fstat(fd.get(), &opened) != 0)
    return Fail(error, TFileReadError::eReadFailed, errno, name, cap);
  if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)
    return Fail(error, TFileReadError::eNotRegular, 0, name, cap);
  return Keep(fd.release(), opened, cap, error);
}

bool TReadableFile::Adopt(int fd, const std::string& path, std::size_t cap, TFileReadError* error) {
  Close();
  fPath = path;
  detail::TFd owned(fd);
  struct stat opened;
  if (owned.get() < 0 || ::fstat(owned.get(), &opened) != 0)
    return Fail(error, TFileReadError::eReadFailed, owned.get() < 0 ? EBADF : errno, path, cap);
  return Keep(owned.release(), opened, cap, error);
}

bool TReadableFile::Keep(int fd, const struct stat& opened, std::size_t cap, TFileReadError* error) {
  detail::TFd owned(fd);
  if (!S_ISREG(opened.st_mode))
    return Fail(error, TFileReadError::eNotRegular, 0, fPath, cap);
  if (opened.st_size < 0 || static_cast<unsigned long long>(opened.st_size) > cap)
    return Fail(error, TFileReadError::eTooLarge, 0, fPath, cap);
  fStatus = opened;
  fSize = static_cast<std::size_t>(opened.st_size);
  fFd = owned.release();
  return true;
}

bool TReadableFile::ReadAll(std::string& bytes, TFileReadError* error) {
  bytes.clear();
  if (fFd < 0)
    return Fail(error, TFileReadError::eReadFailed, EBADF, fPath, fSize);
  std::string data(fSize, '\0');
  std::size_t got = 0;
  while (got < fSize) {
    const ssize_t n = ::read(fFd, &data[got], fSize - got);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return Fail(error, TFileReadError::eReadFailed, errno, fPath, fSize);
    }
    if (n == 0) // the file shrank under us
      return Fail(error, TFileReadError::eReadFailed, 0, fPath, fSize);
    got += static_cast<std::size_t>(n);
  }
  // A file that grew past its size while read is read as it was measured;
  // one byte more would show it, but the cap is what matters and it held.
  bytes.swap(data);
  return true;
}

} // namespace NQORVTAVIX20
