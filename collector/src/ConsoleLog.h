#pragma once
#include <string>

namespace NQORVTAVIX20 {

// The console log file of a run. Written straight to its descriptor, so
// every message is on disk as soon as it is written and the interrupt
// handler has nothing buffered to lose.
class TConsoleLog {
public:
  TConsoleLog() {}
  ~TConsoleLog() { Close(); }
  TConsoleLog(const TConsoleLog&) = delete;
  TConsoleLog& operator=(const TConsoleLog&) = delete;

  // Creates or truncates the file. The output directory may be shared with
  // other users, so a symbolic link planted at the path is not followed and
  // anything but a regular file (a FIFO would even block the open) is
  // refused: false, and the log stays closed.
  bool Open(const std::string& path);
  bool IsOpen() const { return fFd >= 0; }
  // Write errors are not looked at: the console copy is a convenience.
  void Write(const std::string& text);
  void Close();

private:
  int fFd = -1;
};

} // namespace NQORVTAVIX20
