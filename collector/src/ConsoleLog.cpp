#include "ConsoleLog.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NQORVTAVIX20 {

bool TConsoleLog::Open(const std::string& path) {
  Close();
  if (path.empty() || path.find('\0') != std::string::npos)
    return false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0)
    return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fFd = fd;
  return true;
}

void TConsoleLog::Write(const std::string& text) {
  if (fFd < 0)
    return;
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fFd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void TConsoleLog::Close() {
  if (fFd < 0)
    return;
  ::close(fFd);
  fFd = -1;
}

} // namespace NQORVTAVIX20
