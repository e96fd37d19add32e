#pragma once
// Which of this process's descriptors a file behind an interface is open
// on, so a test can put a device that fails every write (/dev/full) in its
// place without the writer offering its descriptor.
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace tavixtest {

// The lowest descriptor whose file's name (/proc/self/fd) holds `part`,
// or -1 when none does.
inline int DescriptorNamed(const std::string& part) {
  for (int fd = 0; fd < 1024; ++fd) {
    char target[4096];
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<size_t>(n)).find(part) != std::string::npos)
      return fd;
  }
  return -1;
}

// Puts /dev/full in the place of the descriptor DescriptorNamed(`part`)
// finds: every later write to it fails as on a full disk. False when there
// is no such descriptor or no /dev/full.
inline bool FillUp(const std::string& part) {
  const int fd = DescriptorNamed(part);
  if (fd < 0)
    return false;
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0)
    return false;
  const bool placed = ::dup2(full, fd) == fd;
  ::close(full);
  return placed;
}

} // namespace tavixtest
