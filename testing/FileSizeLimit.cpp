/*
 * Starts a child under a lowered file size limit by changing the test process itself for a moment,
 * then puts the process back and waits for the child. Limit and signal disposition belong to the
 * whole process, so other threads writing files in that moment are subject to them too. Failures
 * before the start come back in `startError`.
 */
#include "testing/FileSizeLimit.h"

#include <csignal>
#include <cstring>
#include <cerrno>
#include <memory>
#include <sys/resource.h>

namespace tavixtest {

ChildResult RunChildWithFileSizeLimit(const ChildOptions& options, uint64_t maxBytes) {
  ChildResult failed;
  struct rlimit saved;
  if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) {
    failed.startError = std::string("getrlimit: ") + std::strerror(errno);
    return failed;
  }
  struct rlimit limited = saved;
  // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard limit
  // again, and the restore would fail.
  limited.rlim_cur = static_cast<rlim_t>(maxBytes);
  // A soft limit above the hard one is refused by setrlimit, so with a hard limit of 1000 a
  // request for 5000 becomes 1000.
  if (saved.rlim_max != RLIM_INFINITY && limited.rlim_cur > saved.rlim_max)
    limited.rlim_cur = saved.rlim_max;

  // Both the limit and an ignored signal survive fork and exec, so the
  // child is started while the test itself carries them.
  struct sigaction ignore;
  std::memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  struct sigaction savedAction;
  if (::sigaction(SIGXFSZ, &ignore, &savedAction) != 0) {
    failed.startError = std::string("sigaction: ") + std::strerror(errno);
    return failed;
  }
  if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) {
    failed.startError = std::string("setrlimit: ") + std::strerror(errno);
    ::sigaction(SIGXFSZ, &savedAction, nullptr);
    return failed;
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess(options));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &savedAction, nullptr);

  if (!child->Started()) {
    failed.startError = child->StartError();
    return failed;
  }
  if (options.usePty)
    child->CloseInput();
  return child->Wait(options.timeoutSeconds);
}

} // namespace tavixtest
