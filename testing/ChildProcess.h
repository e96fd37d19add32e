#pragma once
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "testing/Sanitizer.h"

namespace tavixtest {

// How to start a program for a test. The child always gets a scrubbed
// environment: every TAVIX_*, QORV_* and QPX_* variable of the test's own
// environment is removed before `env` is applied, so a developer's settings
// never leak into a test.
struct ChildOptions {
  // argv[0] is the program file itself (no PATH search).
  std::vector<std::string> argv;
  // Set in the child's environment after scrubbing (replacing any value).
  std::map<std::string, std::string> env;
  // Removed from the child's environment as well.
  std::vector<std::string> unsetEnv;
  // RunChild: everything the child reads on standard input; it then sees
  // the end of its input. ChildProcess writes it at start and keeps the
  // input open.
  std::string stdinText;
  // The child's working directory; empty keeps the test's.
  std::string workDir;
  // RunChild: the child is killed after this long.
  double timeoutSeconds = 60;
  // Run on a pseudo-terminal (standard input, output and error are its
  // slave side; the child leads a new session with the terminal as its
  // controlling terminal, so "\x03" typed on it sends SIGINT). Output then
  // comes without "\r" and includes the terminal's echo of the input.
  bool usePty = false;
  // Switch to this group and user (supplementary groups dropped) before
  // the program starts; -1 keeps the test's. Needs root.
  int gid = -1;
  int uid = -1;
  // The program's umask; -1 keeps the test's.
  int umask = -1;
  // Directories to cover with a fresh, empty tmpfs in a private mount
  // namespace of the child, so the program can write there without
  // touching the machine's real directory. Needs root.
  std::vector<std::string> privateTmpfs;
  // Descriptors of the test that the program gets as well, under the same
  // numbers (everything else the test has open is closed on exec).
  std::vector<int> inheritFds;
  // The most address space the program may take (RLIMIT_AS), 0 for no
  // limit: an allocation beyond it fails in the child instead of taking the
  // machine's memory. Not in the sanitizer tree (see kAddressSanitizer).
  unsigned long long addressSpaceBytes = 0;
  // The main thread's stack (RLIMIT_STACK, as `ulimit -s` sets it), 0 to
  // keep the test's.
  unsigned long long stackBytes = 0;
};

struct ChildResult {
  bool started = false;
  std::string startError; // why the child could not be started
  bool timedOut = false;  // killed after the timeout
  bool exited = false;    // ended through exit (not a signal)
  int exitStatus = -1;
  int termSignal = 0; // the signal that ended it, 0 when none
  long peakKiB = 0;   // the most memory it held at once (resident, KiB)
  std::string out;    // standard output (with a pty: all terminal output)
  std::string err;    // standard error (empty with a pty)
};

// A running child with its standard streams connected to the test.
class ChildProcess {
public:
  explicit ChildProcess(const ChildOptions& options);
  ~ChildProcess(); // kills and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return fStarted; }
  const std::string& StartError() const { return fStartError; }
  pid_t Pid() const { return fPid; }

  // Reads output until standard output holds `text` at least `count` times
  // or the time is up; true when it does. Returns false at once when the
  // child has ended without it.
  bool WaitForOutput(const std::string& text, double timeoutSeconds, size_t count = 1);
  // Queues bytes for the child's standard input (written while waiting).
  void Write(const std::string& text);
  // The end of the child's input, once the queued bytes are written; on a
  // pty the end-of-file character is typed instead.
  void CloseInput();
  void Signal(int signal);
  // On a pty: the terminal's mode as the child has it now; false without
  // a pty.
  bool TerminalMode(struct termios& mode) const;
  // On a pty: sets the terminal's mode as the child has it, as a shell does
  // for a job it stopped; false without a pty.
  bool SetTerminalMode(const struct termios& mode);
  // True once the child is stopped by a signal (within the time); false
  // when it has ended or the time is up first.
  bool WaitForStop(double timeoutSeconds);
  // On a pty: waits until everything typed is written and the child's
  // side holds bytes it can read (in line mode only whole lines count), so
  // a key typed is there for the child's next look; false when the time is
  // up first or without a pty.
  bool WaitForTerminalInput(double timeoutSeconds);
  // True while the child has not ended (an ended child is reaped here).
  bool Running();
  // Waits for the end of the child, killing it (and its process group)
  // after the timeout, and returns everything it wrote.
  ChildResult Wait(double timeoutSeconds);

  const std::string& Output() const { return fOut; }
  const std::string& ErrorOutput() const { return fErr; }

private:
  // Moves bytes between the test and the child for at most `ms`
  // milliseconds; returns after the first batch of activity.
  void Pump(int ms);
  bool Reap(bool block);
  void Append(std::string& to, const char* data, size_t size);

  bool fStarted = false;
  std::string fStartError;
  bool fPty = false;
  pid_t fPid = -1;
  int fIn = -1; // write end of stdin (the pty master on a pty)
  int fOutFd = -1;
  int fErrFd = -1;
  std::string fPending;
  bool fCloseWhenFlushed = false;
  bool fReaped = false;
  int fWaitStatus = 0;
  long fPeakKiB = 0;
  std::string fOut;
  std::string fErr;
};

// Starts the child, feeds it `stdinText`, closes its input and waits for it.
ChildResult RunChild(const ChildOptions& options);

// Runs `steps` in a forked copy of the test as user `uid`, group `gid` and
// the supplementary `groups`, as another user of the machine would take
// them (no account of that user is needed). True when the steps returned
// true; false with `why` when they did not or the user could not be taken
// (the test is not root). The steps may use only what the test set up
// before: the copy ends with them.
bool RunAsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::function<bool()>& steps,
               std::string& why);

// Lays out a copy of the directory tree `source` at `destination` (created
// when missing): regular files are hard-linked where possible and copied
// otherwise, with their modes; symbolic links are copied as links.
// `keep(relativePath)` decides per file (not per directory) whether it is
// taken; without it every file is. Throws std::runtime_error on failure.
void MirrorTree(const std::string& source, const std::string& destination,
                const std::function<bool(const std::string& relativePath)>& keep = nullptr);

// Whether two terminal modes are the same in every flag and control
// character.
bool SameTerminalMode(const struct termios& a, const struct termios& b);

// Text of a result for test failure messages: status, signal, output.
std::string Describe(const ChildResult& result);

// Seconds on the steady clock: the deadlines of the waits for a child or a server.
double SteadyNow();

} // namespace tavixtest
