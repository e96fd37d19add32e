#include <tavixcore/FileIO.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tavixcore/TAVIXException.h>

#include "FileUtil.h"

namespace NQORVTAVIX20 {

namespace {

// How many fresh temporary names a writer tries before it gives up: only a
// directory full of leftovers of this very process id gets that far.
const unsigned kTemporaryNameAttempts = 100;

bool Fail(TFileReadError* error, TFileReadError::EKind kind, int err, const std::string& path,
          std::size_t cap) {
  if (error) {
    error->fKind = kind;
    error->fErrno = err;
    error->fPath = path;
    error->fCap = cap;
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

TTAVIXStatusCode::EStatus StatusOfErrno(int err) {
  return err == EACCES || err == EPERM || err == EROFS ? TTAVIXStatusCode::eStatusAccessDenied
                                                       : TTAVIXStatusCode::eStatusFileError;
}

} // namespace

std::string TFileReadError::Text() const {
  switch (fKind) {
  case eNone:
    return fPath;
  case eNotFound:
    return fPath + ": does not exist";
  case eNotRegular:
    return fPath + ": is not a regular file";
  case eTooLarge:
    return fPath + ": larger than " + std::to_string(fCap) + " bytes";
  case eAccessDenied:
    return fPath + ": permission denied";
  case eReadFailed:
    break;
  }
  return fPath + ": read error" + (fErrno ? std::string(": ") + std::strerror(fErrno) : "");
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // A file system without the flag: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP)
    return false;
  // Neither (FAT media): the check and the rename are as close as they get.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool ReadWholeFile(const std::string& path, std::size_t cap, std::string& bytes,
                   TFileReadError* error) {
  bytes.clear();
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the descriptor
  // is checked before anything is read from it.
  detail::TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0)
    return Fail(error, KindOfOpenErrno(errno), errno, path, cap);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0)
    return Fail(error, TFileReadError::eReadFailed, errno, path, cap);
  if (!S_ISREG(st.st_mode))
    return Fail(error, TFileReadError::eNotRegular, 0, path, cap);
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > cap)
    return Fail(error, TFileReadError::eTooLarge, 0, path, cap);
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  std::string data(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd.get(), &data[got], size - got);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return Fail(error, TFileReadError::eReadFailed, errno, path, cap);
    }
    if (n == 0) // the file shrank under us
      return Fail(error, TFileReadError::eReadFailed, 0, path, cap);
    got += static_cast<std::size_t>(n);
  }
  // A file that grew past its size while read is read as it was measured;
  // one byte more would show it, but the cap is what matters and it held.
  bytes.swap(data);
  return true;
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

TAtomicFile::TAtomicFile(const std::string& finalPath, unsigned mode) : fFinalPath(finalPath) {
  for (unsigned attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::string name =
        finalPath + ".partial." + std::to_string(::getpid()) + "." + std::to_string(attempt);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd >= 0) {
      fFd = fd;
      fPath = name;
      return;
    }
    if (errno != EEXIST)
      throw TTAVIXException(StatusOfErrno(errno));
  }
  throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
}

TAtomicFile::~TAtomicFile() {
  if (fFd >= 0)
    ::close(fFd);
  if (!fCommitted && !fPath.empty())
    ::unlink(fPath.c_str());
}

void TAtomicFile::Write(const void* data, std::size_t size) {
  if (fFd < 0 || !WriteAll(fFd, data, size))
    throw TTAVIXException(StatusOfErrno(errno));
}

void TAtomicFile::Commit(bool replace, bool durable) {
  if (fFd < 0)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
  if (durable && ::fsync(fFd) != 0)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
  const int fd = fFd;
  fFd = -1;
  if (::close(fd) != 0)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
  if (replace) {
    struct stat st;
    if (::lstat(fFinalPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      throw TTAVIXException(TTAVIXStatusCode::eStatusAccessDenied);
    if (::rename(fPath.c_str(), fFinalPath.c_str()) != 0)
      throw TTAVIXException(StatusOfErrno(errno));
  } else if (!RenameNoReplace(fPath, fFinalPath)) {
    if (errno == EEXIST)
      throw TTAVIXException(TTAVIXStatusCode::eStatusDirectoryExists);
    throw TTAVIXException(StatusOfErrno(errno));
  }
  fCommitted = true;
}

} // namespace NQORVTAVIX20
