/*
 * Runs a program on pipes or on a pseudo-terminal, feeds its input, gathers its output and tells
 * how it ended. The constructor forks and learns through a close-on-exec pipe whether the program
 * started. After that data moves only inside Pump, which Write and the waiting calls run in the
 * caller's thread, so a child can block on a full pipe while the test does something else. Reap
 * collects the exit status once, and the calls that signal the child check that it has not yet
 * done so. Beside this stand helpers that run steps as another user in a forked copy and that
 * mirror a directory tree.
 */
#include "testing/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tavixcore/FileIO.h>

#include "testing/TempDir.h"

extern char** environ;

namespace tavixtest {

namespace {

// Matches the start of a "NAME=value" entry. The number given to strncmp must be the length of its
// prefix.
bool Scrubbed(const char* entry) {
  return std::strncmp(entry, "TAVIX_", 6) == 0 || std::strncmp(entry, "QORV_", 5) == 0 ||
         std::strncmp(entry, "QPX_", 4) == 0;
}

// The order decides who wins: inherited entries first, then unsetEnv, then env. A name in both
// lists ends up set, and env can bring back a scrubbed one. The map keeps one entry for each name.
std::vector<std::string> ChildEnvironment(const ChildOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    if (Scrubbed(*e))
      continue;
    const char* eq = std::strchr(*e, '=');
    if (!eq)
      continue;
    // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c".
    env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const std::string& name : options.unsetEnv)
    env.erase(name);
  for (const auto& kv : options.env)
    env[kv.first] = kv.second;
  std::vector<std::string> out;
  for (const auto& kv : env)
    out.push_back(kv.first + "=" + kv.second);
  return out;
}

// The pointers lead into `strings`, which must stay alive and unchanged until exec has used them.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (std::string& s : strings)
    out.push_back(&s[0]);
  out.push_back(nullptr);
  return out;
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// What the child reports through its error pipe when it cannot start.
struct TStartFailure {
  // An index into kSteps.
  int step;
  int err;
};
// The position of a text here is the number StartChild passes on failure, so a new step goes at
// the end or the calls change with it.
const char* const kSteps[] = {"unshare", "make mounts private", "mount tmpfs", "setgroups", "setgid", "setuid", "chdir",
                              "exec",    "pass a descriptor",   "setrlimit"};

[[noreturn]] void FailStart(int errorPipe, int step) {
  // errno is taken before anything else can change it. The record is far smaller than PIPE_BUF, so
  // it arrives whole; _exit then leaves alone the exit handlers and stdio buffers copied from the
  // parent.
  TStartFailure f{step, errno};
  ssize_t ignored = ::write(errorPipe, &f, sizeof f);
  (void)ignored;
  ::_exit(127);
}

// Runs in the child between fork and exec: system calls only.
[[noreturn]] void StartChild(const ChildOptions& options, char** argv, char** envp, int errorPipe) {
  auto fail = [errorPipe](int step) { FailStart(errorPipe, step); };
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
  // Mounting needs privileges, so it comes before the ids are given up.
  if (!options.privateTmpfs.empty()) {
    if (::unshare(CLONE_NEWNS) != 0)
      fail(0);
    // Where "/" is a shared mount, the tmpfs mounts below would otherwise spread back to the
    // namespace of the test.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      fail(1);
    for (const std::string& dir : options.privateTmpfs)
      if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "mode=0755") != 0)
        fail(2);
  }
  // Groups go before the user: once setuid has left root, the process may no longer change them. A
  // negative id leaves the current one.
  if (options.gid >= 0) {
    if (::setgroups(0, nullptr) != 0)
      fail(3);
    if (::setgid(static_cast<gid_t>(options.gid)) != 0)
      fail(4);
  }
  if (options.uid >= 0 && ::setuid(static_cast<uid_t>(options.uid)) != 0)
    fail(5);
  if (options.addressSpaceBytes) {
    // Soft and hard limit are set alike, so an unprivileged child cannot raise its own again.
    const struct rlimit limit = {static_cast<rlim_t>(options.addressSpaceBytes),
                                 static_cast<rlim_t>(options.addressSpaceBytes)};
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
      fail(9);
  }
  if (options.stackBytes) {
    const struct rlimit limit = {static_cast<rlim_t>(options.stackBytes), static_cast<rlim_t>(options.stackBytes)};
    if (::setrlimit(RLIMIT_STACK, &limit) != 0)
      fail(9);
  }
  if (options.umask >= 0)
    ::umask(static_cast<mode_t>(options.umask));
  // This runs with the new ids, so that user must be able to enter the directory. A relative
  // argv[0] is then looked up from here.
  if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0)
    fail(6);
  // Clears close-on-exec, without which exec would close the descriptor. A number that is not open
  // fails here.
  for (int fd : options.inheritFds)
    if (::fcntl(fd, F_SETFD, 0) != 0)
      fail(8);
  ::execve(argv[0], argv, envp);
  // Reached only when execve failed, as it does not return otherwise.
  FailStart(errorPipe, 7);
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa" and once in "aaa". An empty
// needle gives 0, since it would match without end.
size_t CountOf(const std::string& haystack, const std::string& needle) {
  if (needle.empty())
    return 0;
  size_t n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + needle.size()))
    ++n;
  return n;
}

} // namespace

// Returns once the child has reached exec or failed before it, so Started() is settled from then
// on.
ChildProcess::ChildProcess(const ChildOptions& options) : fPty(options.usePty) {
  // A child that ends before reading its input must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  if (options.argv.empty()) {
    fStartError = "no program given";
    return;
  }
  // Everything exec needs is built before the fork, because the child may make only system calls:
  // another thread could have held the heap's lock at that moment.
  std::vector<std::string> args = options.argv;
  std::vector<std::string> envStrings = ChildEnvironment(options);
  std::vector<char*> argv = CStrings(args);
  std::vector<char*> envp = CStrings(envStrings);

  // A successful exec closes the write end, and the read below then gets 0 bytes; a failed step
  // sends a TStartFailure first.
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
    fStartError = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  if (fPty) {
    int master = -1;
    // forkpty puts the slave side on 0, 1 and 2 and makes the child a session leader, so it
    // already leads its own process group.
    fPid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (fPid == 0) {
      ::close(errorPipe[0]);
      StartChild(options, argv.data(), envp.data(), errorPipe[1]);
    }
    // One descriptor serves both directions. Code that closes either must compare the two so as
    // not to close it twice.
    fIn = fOutFd = master;
  } else {
    // Close-on-exec keeps these ends out of the program; the copies dup2 makes on 0, 1 and 2 do
    // not carry the flag.
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
      fStartError = std::string("pipe: ") + std::strerror(errno);
      return;
    }
    fPid = ::fork();
    if (fPid == 0) {
      ::close(errorPipe[0]);
      // Its own process group, so a timeout can end whatever it started.
      ::setpgid(0, 0);
      ::dup2(inPipe[0], 0);
      ::dup2(outPipe[1], 1);
      ::dup2(errPipe[1], 2);
      StartChild(options, argv.data(), envp.data(), errorPipe[1]);
    }
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    fIn = inPipe[1];
    fOutFd = outPipe[0];
    fErrFd = errPipe[0];
  }
  ::close(errorPipe[1]);
  if (fPid < 0) {
    fStartError = std::string("fork: ") + std::strerror(errno);
    ::close(errorPipe[0]);
    return;
  }

  TStartFailure failure;
  ssize_t n;
  do {
    n = ::read(errorPipe[0], &failure, sizeof failure);
  } while (n < 0 && errno == EINTR);
  ::close(errorPipe[0]);
  // A whole record means the program never ran. Reaping it here leaves no zombie and nothing for
  // the destructor to kill.
  if (n == static_cast<ssize_t>(sizeof failure)) {
    fStartError = std::string(kSteps[failure.step]) + ": " + std::strerror(failure.err);
    Reap(true);
    return;
  }
  fStarted = true;
  // Pump reads until EAGAIN, and on a blocking descriptor it would hang there instead.
  SetNonBlocking(fIn);
  if (fErrFd >= 0)
    SetNonBlocking(fErrFd);
  if (fOutFd != fIn)
    SetNonBlocking(fOutFd);
  Write(options.stdinText);
}

ChildProcess::~ChildProcess() {
  // On pipes the first kill reaches the child's whole group, and the second the child itself
  // should it not be in that group.
  if (fPid > 0 && !fReaped) {
    ::kill(fPty ? fPid : -fPid, SIGKILL);
    ::kill(fPid, SIGKILL);
    Reap(true);
  }
  if (fIn >= 0 && fIn != fOutFd)
    ::close(fIn);
  if (fOutFd >= 0)
    ::close(fOutFd);
  if (fErrFd >= 0)
    ::close(fErrFd);
}

void ChildProcess::Append(std::string& to, const char* data, size_t size) {
  // A terminal turns "\n" into "\r\n" on output. Dropping '\r' lets a test compare the same text
  // in both modes.
  if (!fPty) {
    to.append(data, size);
    return;
  }
  for (size_t i = 0; i < size; ++i)
    if (data[i] != '\r')
      to.push_back(data[i]);
}

// Only queues the text and sends what the child's side takes at once; later rounds of Pump send
// the rest.
void ChildProcess::Write(const std::string& text) {
  fPending += text;
  Pump(0);
}

void ChildProcess::CloseInput() {
  // Closing the master would hang up the terminal, so end of input is typed as Ctrl-D. A terminal
  // in line mode takes it as such only at the start of a line.
  if (fPty) {
    Write("\x04");
    return;
  }
  // The pipe is closed by Pump after the last pending byte, so text written earlier is not lost.
  fCloseWhenFlushed = true;
  Pump(0);
}

void ChildProcess::Signal(int signal) {
  // Once reaped, the pid may belong to another process.
  if (fPid > 0 && !fReaped)
    ::kill(fPid, signal);
}

bool ChildProcess::TerminalMode(struct termios& mode) const {
  // The terminal calls on the master side act on the child's side.
  return fPty && fIn >= 0 && ::tcgetattr(fIn, &mode) == 0;
}

bool ChildProcess::SetTerminalMode(const struct termios& mode) {
  return fPty && fIn >= 0 && ::tcsetattr(fIn, TCSANOW, &mode) == 0;
}

bool ChildProcess::WaitForStop(double timeoutSeconds) {
  const double deadline = SteadyNow() + timeoutSeconds;
  const std::string stat = "/proc/" + std::to_string(fPid) + "/stat";
  while (Running()) {
    // The state follows the command's name in parentheses, which may hold
    // anything.
    const std::string text = ReadFile(stat);
    // The last ')' is the one that ends the name: in "42 (a) b) T 1" it is at 8, and the state is
    // two further on, at 10.
    const size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T')
      return true;
    if (SteadyNow() >= deadline)
      return false;
    // Keeps reading meanwhile, so a child blocked on a full pipe can get as far as stopping.
    Pump(5);
  }
  return false;
}

// True once all the text written has left fPending and the terminal holds input the child has not
// yet read.
bool ChildProcess::WaitForTerminalInput(double timeoutSeconds) {
  if (!fPty || fIn < 0)
    return false;
  const char* slave = ::ptsname(fIn);
  if (!slave)
    return false;
  // ptsname returns a static buffer that a later call may overwrite, hence the copy.
  const std::string name = slave;
  const double deadline = SteadyNow() + timeoutSeconds;
  for (;;) {
    Pump(0);
    // Opened only for the look: held open, it would keep the child's end of
    // the terminal from ever closing.
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int queued = 0;
    const bool known = fd >= 0 && ::ioctl(fd, FIONREAD, &queued) == 0;
    if (fd >= 0)
      ::close(fd);
    if (known && fPending.empty() && queued > 0)
      return true;
    if (SteadyNow() >= deadline)
      return false;
    Pump(5);
  }
}

// Also collects the child if it has ended, so asking can change the state.
bool ChildProcess::Running() { return fStarted && !Reap(false); }

// Without `block`, wait4 gives 0 for a child still running, and the answer is false. ECHILD means
// there is no such child left to wait for; it counts as reaped so that the callers' loops end.
bool ChildProcess::Reap(bool block) {
  if (fReaped)
    return true;
  pid_t r;
  struct rusage usage;
  do {
    r = ::wait4(fPid, &fWaitStatus, block ? 0 : WNOHANG, &usage);
  } while (r < 0 && errno == EINTR);
  if (r == fPid)
    fPeakKiB = usage.ru_maxrss; // kilobytes on Linux
  if (r == fPid || (r < 0 && errno == ECHILD))
    fReaped = true;
  return fReaped;
}

// One round: wait at most `ms` for something to be ready, write once, then read all there is. It
// returns early when a descriptor is ready, so callers loop against their own deadline.
void ChildProcess::Pump(int ms) {
  if (!fStarted)
    return;
  if (!fPty && fIn >= 0 && fPending.empty() && fCloseWhenFlushed) {
    ::close(fIn);
    fIn = -1;
  }
  struct pollfd fds[3];
  int n = 0;
  int outIndex = -1, errIndex = -1, inIndex = -1;
  if (fOutFd >= 0) {
    // The pty's single entry watches both directions. POLLOUT is asked for only while text is
    // pending, as a writable terminal would otherwise end each poll at once.
    fds[n] = {fOutFd, static_cast<short>(POLLIN | (fPty && !fPending.empty() ? POLLOUT : 0)), 0};
    outIndex = n++;
  }
  if (fErrFd >= 0) {
    fds[n] = {fErrFd, POLLIN, 0};
    errIndex = n++;
  }
  if (!fPty && fIn >= 0 && !fPending.empty()) {
    fds[n] = {fIn, POLLOUT, 0};
    inIndex = n++;
  }
  if (n == 0) {
    // With nothing left to watch, the sleep keeps the callers' loops from spinning until the child
    // ends.
    if (ms > 0)
      ::usleep(static_cast<useconds_t>(ms) * 1000);
    return;
  }
  int r = ::poll(fds, static_cast<nfds_t>(n), ms);
  if (r <= 0)
    return;

  char buffer[4096];
  // Reads to EAGAIN or to the end of the stream. `fd` is a reference, so the -1 stored at the end
  // marks the member closed for later rounds.
  auto drain = [&](int& fd, std::string& to) {
    for (;;) {
      ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got > 0) {
        Append(to, buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0 && errno == EAGAIN)
        return;
      // End of output; on a pty EIO means the slave side is gone.
      if (fd == fIn)
        fIn = -1;
      ::close(fd);
      fd = -1;
      return;
    }
  };
  // POLLERR counts as writable too: it means the reader is gone, and the write then fails and
  // drops the pending text.
  bool writable = (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) ||
                  (fPty && outIndex >= 0 && (fds[outIndex].revents & POLLOUT));
  if (writable && fIn >= 0 && !fPending.empty()) {
    // Writing comes before reading, because draining a pty may close the descriptor. A partial
    // write is normal: if a pipe takes 65536 of 100000 bytes, 34464 wait for the next round.
    ssize_t w = ::write(fIn, fPending.data(), fPending.size());
    if (w > 0)
      fPending.erase(0, static_cast<size_t>(w));
    else if (w < 0 && errno != EAGAIN && errno != EINTR)
      fPending.clear(); // the child closed its input
  }
  // POLLHUP can come with data still unread, so a hang-up is drained like any input.
  if (outIndex >= 0 && (fds[outIndex].revents & (POLLIN | POLLHUP | POLLERR)))
    drain(fOutFd, fOut);
  if (errIndex >= 0 && (fds[errIndex].revents & (POLLIN | POLLHUP | POLLERR)))
    drain(fErrFd, fErr);
  // Looked at again so that input flushed in this round is closed now, not in the next.
  if (!fPty && fIn >= 0 && fPending.empty() && fCloseWhenFlushed) {
    ::close(fIn);
    fIn = -1;
  }
}

// Counts in all the standard output since the start, not since the last call: waiting for a second
// prompt takes a `count` of 2.
bool ChildProcess::WaitForOutput(const std::string& text, double timeoutSeconds, size_t count) {
  double deadline = SteadyNow() + timeoutSeconds;
  while (CountOf(fOut, text) < count) {
    if (!fStarted)
      return false;
    if (fReaped || Reap(false)) {
      // Whatever is still in the pipes arrives now.
      for (int i = 0; i < 20 && (fOutFd >= 0 || fErrFd >= 0); ++i)
        Pump(10);
      return CountOf(fOut, text) >= count;
    }
    if (SteadyNow() >= deadline)
      return false;
    Pump(20);
  }
  return true;
}

// Closes the input on pipes, without which a child that reads to the end would not finish. On a
// pty the caller calls CloseInput first.
ChildResult ChildProcess::Wait(double timeoutSeconds) {
  ChildResult result;
  result.started = fStarted;
  result.startError = fStartError;
  if (!fStarted)
    return result;
  if (!fPty)
    CloseInput();
  double deadline = SteadyNow() + timeoutSeconds;
  // The output is read while waiting; a child with more to print than a pipe holds would otherwise
  // never exit.
  while (!Reap(false)) {
    if (SteadyNow() >= deadline) {
      result.timedOut = true;
      ::kill(fPty ? fPid : -fPid, SIGKILL);
      ::kill(fPid, SIGKILL);
      // SIGKILL cannot be caught, so the blocking wait comes to an end. The result then has both
      // timedOut and the signal.
      Reap(true);
      break;
    }
    Pump(20);
  }
  // The rest of the output; a process the child left behind may keep the
  // pipes open, so this is bounded.
  double drainEnd = SteadyNow() + 2.0;
  while ((fOutFd >= 0 || fErrFd >= 0) && SteadyNow() < drainEnd)
    Pump(20);
  result.out = fOut;
  result.err = fErr;
  result.peakKiB = fPeakKiB;
  if (WIFEXITED(fWaitStatus)) {
    result.exited = true;
    result.exitStatus = WEXITSTATUS(fWaitStatus);
  } else if (WIFSIGNALED(fWaitStatus)) {
    result.termSignal = WTERMSIG(fWaitStatus);
  }
  return result;
}

// The steps run in a forked copy, so the test keeps its own ids. What they change in memory is
// lost; one byte is all that comes back.
bool RunAsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, const std::function<bool()>& steps,
               std::string& why) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    why = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    why = std::string("fork: ") + std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (pid == 0) {
    ::close(report[0]);
    // 'u' stays if the ids could not be changed; otherwise the steps decide between 'y' and 'n'.
    char status = 'u';
    // The user goes last, while there is still the right to set the groups. The setres calls also
    // set the saved ids, which leaves no way back.
    if (::setgroups(groups.size(), groups.data()) == 0 && ::setresgid(gid, gid, gid) == 0 &&
        ::setresuid(uid, uid, uid) == 0)
      status = steps() ? 'y' : 'n';
    ssize_t ignored = ::write(report[1], &status, 1);
    (void)ignored;
    ::_exit(0);
  }
  ::close(report[1]);
  char status = 0;
  ssize_t n;
  do {
    // If the copy ends before it reports, this reads 0 bytes and `status` stays 0, which gives
    // "the copy died" below.
    n = ::read(report[0], &status, 1);
  } while (n < 0 && errno == EINTR);
  ::close(report[0]);
  int waited = 0;
  while (::waitpid(pid, &waited, 0) < 0 && errno == EINTR) {
  }
  if (status == 'y')
    return true;
  why = status == 'u' ? "cannot become user " + std::to_string(uid) + " here"
        : n == 1      ? "the steps failed"
                      : "the copy died";
  return false;
}

ChildResult RunChild(const ChildOptions& options) {
  ChildProcess child(options);
  if (!child.Started()) {
    ChildResult r;
    r.startError = child.StartError();
    return r;
  }
  // Wait closes the input only on pipes, so a pty needs it done here.
  if (options.usePty)
    child.CloseInput();
  return child.Wait(options.timeoutSeconds);
}

namespace {

// Directories are always made, even if `keep` then refuses all they hold. It is asked about
// everything else, by its path below the root, such as "a/b.txt".
void MirrorInto(const std::string& source, const std::string& destination, const std::string& relative,
                const std::function<bool(const std::string&)>& keep) {
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0)
    throw std::runtime_error("cannot stat " + source + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) {
    // A directory already there is taken as it is, which lets a tree be mirrored into an existing
    // one.
    if (::mkdir(destination.c_str(), st.st_mode & 07777) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot create " + destination + ": " + std::strerror(errno));
    DIR* dir = ::opendir(source.c_str());
    if (!dir)
      throw std::runtime_error("cannot read " + source + ": " + std::strerror(errno));
    // The names are gathered first so the directory is closed before descending; a deep tree then
    // does not hold one descriptor for each level.
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(dir))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.push_back(e->d_name);
    ::closedir(dir);
    for (const std::string& name : names)
      MirrorInto(source + "/" + name, destination + "/" + name, relative.empty() ? name : relative + "/" + name, keep);
    return;
  }
  if (keep && !keep(relative))
    return;
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> target(static_cast<size_t>(st.st_size) + 1);
    // readlink adds no terminating zero, so the text is cut by the length it returns.
    ssize_t len = ::readlink(source.c_str(), target.data(), target.size());
    if (len < 0 || ::symlink(std::string(target.data(), static_cast<size_t>(len)).c_str(), destination.c_str()) != 0)
      throw std::runtime_error("cannot copy link " + source + ": " + std::strerror(errno));
    return;
  }
  // Sockets, pipes and devices are left out without an error.
  if (!S_ISREG(st.st_mode))
    return;
  // A hard link shares the file with the source, so writing to one in place changes both. Where
  // linking fails, as across file systems, the contents are copied.
  if (::link(source.c_str(), destination.c_str()) == 0)
    return;
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  // O_EXCL makes an existing destination an error instead of overwriting it.
  int out = in < 0 ? -1 : ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  bool ok = in >= 0 && out >= 0;
  char buffer[65536];
  while (ok) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0)
      break;
    if (n < 0 || !NQORVTAVIX20::WriteAll(out, buffer, static_cast<size_t>(n)))
      ok = false;
  }
  // Kept before the closes below, which may change errno.
  int err = errno;
  if (in >= 0)
    ::close(in);
  if (out >= 0 && ::close(out) != 0)
    ok = false;
  if (!ok)
    throw std::runtime_error("cannot copy " + source + ": " + std::strerror(err));
}

} // namespace

void MirrorTree(const std::string& source, const std::string& destination,
                const std::function<bool(const std::string&)>& keep) {
  MirrorInto(source, destination, "", keep);
}

// Compares the flags and control characters field by field; line speeds do not count.
bool SameTerminalMode(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string Describe(const ChildResult& r) {
  std::ostringstream s;
  if (!r.started)
    s << "not started: " << r.startError << "\n";
  if (r.timedOut)
    s << "timed out\n";
  if (r.exited)
    s << "exit status " << r.exitStatus << "\n";
  if (r.termSignal)
    s << "killed by signal " << r.termSignal << "\n";
  s << "--- stdout ---\n" << r.out << "\n--- stderr ---\n" << r.err << "\n";
  return s.str();
}

// The clock is monotonic, so setting the system time does not move a deadline. Only differences
// between two values mean anything.
double SteadyNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace tavixtest
