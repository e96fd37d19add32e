#pragma once
#include <string>

#include <tavixcore/FileIO.h>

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

  // Creates the file, or empties this user's regular file at the path. The
  // output directory may be shared with other users, so a symbolic link
  // planted at the path, anything but a regular file and another user's
  // file are refused: false, Refusal() says why, and the log stays closed.
  bool Open(const std::string& path);
  const TWriteRefusal& Refusal() const { return fRefusal; }
  bool IsOpen() const { return fFd >= 0; }
  // Write errors are not looked at: the console copy is a convenience.
  void Write(const std::string& text);
  void Close();

private:
  int fFd = -1;
  TWriteRefusal fRefusal;
};

} // namespace NQORVTAVIX20
