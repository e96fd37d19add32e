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

  // Creates the file `name` in the open directory `dirFd` (`path` is its
  // whole name, for messages), or empties this user's regular file there.
  // The output directory may be shared with other users, so a symbolic
  // link planted at the name, a hard link, anything but a regular file and
  // another user's file are refused: false, Refusal() says why, and the
  // log stays closed.
  bool Open(int dirFd, const std::string& name, const std::string& path);
  const TWriteRefusal& Refusal() const { return fRefusal; }
  bool IsOpen() const { return fFd >= 0; }
  // The open file's descriptor, -1 when closed.
  int Fd() const { return fFd; }
  // Write errors are not kept from the run: the console copy is a
  // convenience. The first one is said once on the console through
  // `warn`, later ones are dropped.
  void Write(const std::string& text, void (*warn)(const std::string& text) = nullptr);
  // Closes the log; removing it is the end of the run's (TRunOutputs).
  void Close();

private:
  int fFd = -1;
  std::string fPath;
  bool fWriteFailed = false;
  TWriteRefusal fRefusal;
};

} // namespace NQORVTAVIX20
