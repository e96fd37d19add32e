#pragma once
// The write system calls a process has made and the bytes they took, as the
// kernel counts them (/proc/<pid>/io), so a test or a benchmark sees whether
// a writer buffers without the writer counting anything itself. No
// allocation: a preloaded library may read it while its process ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tavixtest {

struct ProcessWrites {
  unsigned long long calls = 0; // syscw
  unsigned long long bytes = 0; // wchar
  bool known = false;           // false when /proc could not be read
};

// The counts of process `pid`, or of this process when `pid` is 0.
inline ProcessWrites ProcessWritesSoFar(pid_t pid = 0) {
  char path[64];
  if (pid == 0)
    std::snprintf(path, sizeof path, "/proc/self/io");
  else
    std::snprintf(path, sizeof path, "/proc/%ld/io", static_cast<long>(pid));
  ProcessWrites counts;
  char io[1024] = {};
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return counts;
  const ssize_t n = ::read(fd, io, sizeof io - 1);
  ::close(fd);
  if (n <= 0)
    return counts;
  io[n] = '\0';
  const char* calls = std::strstr(io, "syscw: ");
  const char* bytes = std::strstr(io, "wchar: ");
  if (!calls || !bytes)
    return counts;
  counts.calls = std::strtoull(calls + 7, nullptr, 10);
  counts.bytes = std::strtoull(bytes + 7, nullptr, 10);
  counts.known = true;
  return counts;
}

} // namespace tavixtest
