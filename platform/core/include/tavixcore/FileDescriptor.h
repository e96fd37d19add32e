#pragma once
// One file descriptor: owned, closed once, and written whole.
#include <tavixcore/Export.h>
#include <cstddef>
#include <string>
#include <unistd.h>

namespace NQORVTAVIX20 {

// Owns one file descriptor (-1 for none) and closes it when it goes.
class TFileDescriptor {
public:
  explicit TFileDescriptor(int fd = -1) : fFd(fd) {}
  ~TFileDescriptor() {
    if (fFd >= 0)
      ::close(fFd);
  }
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;
  int get() const { return fFd; }
  int release() {
    int fd = fFd;
    fFd = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fFd >= 0 && fFd != fd)
      ::close(fFd);
    fFd = fd;
  }
  // Closes now so that a failure of close (a late write error) is seen.
  bool close() {
    int fd = release();
    return fd < 0 || ::close(fd) == 0;
  }

private:
  int fFd;
};

// Writes every byte, going on after short writes and interrupted calls.
// Returns false with errno set on the first failure.
TAVIXCORE_EXPORT bool WriteAll(int fd, const void* data, std::size_t size);
inline bool WriteAll(int fd, const std::string& bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

} // namespace NQORVTAVIX20
