#pragma once
// File helpers shared by the TOSSpecific sources.
#include <cerrno>
#include <unistd.h>

#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {
namespace detail {

// errno of a failed call -> status. `missingIsNotFound` selects 26 for a
// path that does not exist; otherwise that is a plain file error.
[[noreturn]] inline void ThrowForErrno(int err, bool missingIsNotFound) {
  if (missingIsNotFound && (err == ENOENT || err == ENOTDIR))
    throw TTAVIXException(TTAVIXStatusCode::eStatusFileNotFound);
  if (err == EACCES || err == EPERM || err == EROFS)
    throw TTAVIXException(TTAVIXStatusCode::eStatusAccessDenied);
  throw TTAVIXException(TTAVIXStatusCode::eStatusFileError);
}

// Owns one file descriptor.
class TFd {
public:
  explicit TFd(int fd = -1) : fFd(fd) {}
  ~TFd() {
    if (fFd >= 0)
      ::close(fFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int get() const { return fFd; }
  int release() {
    int fd = fFd;
    fFd = -1;
    return fd;
  }
  // Closes now so that a failure of close (a late write error) is seen.
  bool close() {
    int fd = release();
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int fFd;
};

} // namespace detail
} // namespace NQORVTAVIX20
