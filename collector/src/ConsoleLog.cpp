#include "ConsoleLog.h"

#include <cerrno>
#include <cstring>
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
