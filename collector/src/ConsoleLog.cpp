#include "ConsoleLog.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace NQORVTAVIX20 {

bool TConsoleLog::Open(int dirFd, const std::string& name, const std::string& path) {
  Close();
  // A file of this user's at the name is one run's of the same second,
  // emptied as before; anything else there was put by someone else, and
  // that user would read or steer the console through it.
  const int fd = OpenOwnFileForWritingAt(dirFd, name, path, EExistingFile::eEmpty, 0644, &fRefusal);
  if (fd < 0)
    return false;
  fRefusal = TWriteRefusal();
  fFd = fd;
  fPath = path;
  fWriteFailed = false;
  return true;
}

bool TConsoleLog::Open(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) {
    Close();
    fRefusal.fKind = TWriteRefusal::eOpenFailed;
    fRefusal.fErrno = errno;
    fRefusal.fPath = path;
    return false;
  }
  const bool opened = Open(dirFd, slash == std::string::npos ? path : path.substr(slash + 1), path);
  ::close(dirFd);
  return opened;
}

void TConsoleLog::Write(const std::string& text, void (*warn)(const std::string& text)) {
  if (fFd < 0 || WriteAll(fFd, text) || fWriteFailed)
    return;
  fWriteFailed = true;
  if (warn)
    warn("WARNING: Couldn't write to file '" + fPath + "' for logging: " + std::strerror(errno) +
         "; the console is no longer logged.\n");
}

void TConsoleLog::Close() {
  if (fFd >= 0)
    ::close(fFd);
  fFd = -1;
}

} // namespace NQORVTAVIX20
