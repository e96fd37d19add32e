#include "ConsoleLog.h"

#include <unistd.h>

namespace NQORVTAVIX20 {

bool TConsoleLog::Open(const std::string& path) {
  Close();
  // A file of this user's at the name is one run's of the same second,
  // emptied as before; anything else there was put by someone else, and
  // that user would read or steer the console through it.
  const int fd = OpenOwnFileForWriting(path, EExistingFile::eEmpty, 0644, &fRefusal);
  if (fd < 0)
    return false;
  fRefusal = TWriteRefusal();
  fFd = fd;
  return true;
}

void TConsoleLog::Write(const std::string& text) {
  if (fFd < 0)
    return;
  (void)WriteAll(fFd, text);
}

void TConsoleLog::Close() {
  if (fFd < 0)
    return;
  ::close(fFd);
  fFd = -1;
}

} // namespace NQORVTAVIX20
