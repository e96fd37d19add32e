/*
 * Writes a whole buffer to a descriptor, resuming after short writes; a failure may leave part of
 * it written.
 */
#include <tavixcore/FileDescriptor.h>

#include <cerrno>
#include <unistd.h>

namespace NQORVTAVIX20 {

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
      // A zero return sets no errno; callers would read a stale one.
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

} // namespace NQORVTAVIX20
