// What another user of the machine would plant for a run of root to load,
// under the name of a plug-in, a namespace provider or the FTP library: its
// load-time constructor leaves the file "planted-code-ran" in the working
// directory and does nothing else.
#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void LeaveAMark() {
  const int fd = ::open("planted-code-ran", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0)
    ::close(fd);
}

} // namespace
