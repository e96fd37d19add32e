// Process, time, keyboard and provider-library services of TOSSpecific.
#include <tavixcore/OSSpecific.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/FileRead.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include <tavixcore/TrustedPath.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>
#include <dlfcn.h>
#include <glob.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "FileIOImpl.h"
#include "FileUtil.h"
#include "LocalTime.h"

namespace NQORVTAVIX20 {

namespace {

// One expanded argument list. The texts are complete before the pointers
// are taken, so the pointers never see a string move.
struct TArgList {
  std::vector<std::string> texts;
  std::vector<char*> pointers;
};

// Every list handed out stays valid until the process ends, also while
// static destructors run; hence never destroyed (and still reachable).
std::list<TArgList>& ExpandedLists() {
  static std::list<TArgList>* lists = new std::list<TArgList>;
  return *lists;
}

struct TRootPathState {
  std::string fixed;     // given by SetTAVIXRootPath; empty: automatic
  std::string automatic; // found once from /proc/self/exe
  bool searched = false;
};

TRootPathState& RootPathState() {
  static TRootPathState* state = new TRootPathState;
  return *state;
}

std::string DirectoryOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

} // namespace

void TOSSpecific::ExpandCommandLineWildcards(int argc, char** argv, int* newArgc, char*** newArgv) {
  if (!newArgc || !newArgv || (argc > 0 && !argv))
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);

  std::list<TArgList>& lists = ExpandedLists();
  lists.emplace_back();
  TArgList& list = lists.back();
  for (int i = 0; i < argc && argv[i]; ++i) {
    const char* arg = argv[i];
    // Options are never patterns: "-?" must stay the help option even when
    // a two-letter file name starting with "-" exists.
    if (i == 0 || arg[0] == '-' || !std::strpbrk(arg, "*?[")) {
      list.texts.emplace_back(arg);
      continue;
    }
    glob_t found;
    std::memset(&found, 0, sizeof found);
    if (::glob(arg, GLOB_NOCHECK, nullptr, &found) == 0) {
      for (size_t j = 0; j < found.gl_pathc; ++j)
        if (found.gl_pathv[j])
          list.texts.emplace_back(found.gl_pathv[j]);
    } else {
      list.texts.emplace_back(arg);
    }
    ::globfree(&found);
  }
  if (list.texts.size() > static_cast<size_t>(INT_MAX - 1)) {
    lists.pop_back();
    throw TTAVIXException(TTAVIXStatusCode::eStatusOutOfMemory);
  }
  list.pointers.reserve(list.texts.size() + 1);
  for (std::string& text : list.texts)
    list.pointers.push_back(&text[0]);
  list.pointers.push_back(nullptr);
  *newArgc = static_cast<int>(list.texts.size());
  *newArgv = list.pointers.data();
}

bool TOSSpecific::IsAdmin() { return ::geteuid() == 0; }

std::string TOSSpecific::GetTAVIXRootPath() {
  TRootPathState& state = RootPathState();
  if (!state.fixed.empty())
    return state.fixed;
  if (!state.searched) {
    state.searched = true;
    char* resolved = ::realpath("/proc/self/exe", nullptr);
    if (resolved) {
      state.automatic = DirectoryOf(resolved);
      std::free(resolved);
    } else {
      Log(ILogger::eError,
          std::string("Cannot find the program directory: ") + std::strerror(errno) + "; using the current directory.");
      state.automatic = ".";
    }
  }
  return state.automatic;
}

std::string TOSSpecific::ProgramDirectoryRefusal() {
  const std::string dir = GetTAVIXRootPath();
  TWriteRefusal refusal;
  const detail::TFd directory(OpenTrustedPath(dir, ETrustedTarget::eDirectory, &refusal));
  if (directory.get() < 0)
    return refusal.Text();
  // A library there that another user may change, or a link there to one
  // of hers, runs as root as surely as one she put there: the plug-ins,
  // providers and consumers, and what they need through the run path.
  std::vector<std::string> names;
  if (ListDirectoryAt(directory.get(), names) != 0)
    return dir + ": " + std::strerror(errno);
  for (const std::string& name : names) {
    // "x.so" and "x.so.1", whatever comes before.
    if ((name + ".").find(".so.") == std::string::npos)
      continue;
    const detail::TFd library(detail::OpenTrustedPathAt(directory.get(), dir, name, ETrustedTarget::eFile, &refusal));
    if (library.get() < 0 && refusal.Untrusted())
      return refusal.Text();
  }
  return std::string();
}

void TOSSpecific::SetTAVIXRootPath(const std::string& path) {
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/')
    dir.pop_back();
  RootPathState().fixed = dir;
}

std::vector<std::string> TOSSpecific::FindNSPs() { return FindNSPs(GetTAVIXRootPath()); }

std::vector<std::string> TOSSpecific::FindNSPs(const std::string& directory) {
  static const std::string kSuffix = ".nsp.so";
  std::vector<std::string> names;
  std::string reason;
  if (!ListOwnLibraries(
          directory, [](const std::string& name) { return name.size() > kSuffix.size() && EndsWith(name, kSuffix); },
          "namespace provider library", names, reason)) {
    Log(ILogger::eError, "Cannot read the namespace provider directory '" + directory + "': " + reason);
    return names;
  }
  std::string prefix = directory;
  if (prefix.empty() || prefix.back() != '/')
    prefix += kFileSeparator;
  // In byte order, as listed: the same in every locale.
  for (std::string& name : names)
    name.insert(0, prefix);
  return names;
}

bool TOSSpecific::LoadNSPLibrary(std::string path) {
  // An empty name would hand back the program itself; a NUL would load a
  // different file than the one named.
  if (path.empty() || path.find('\0') != std::string::npos) {
    Log(ILogger::eError, "Failed to load namespace provider library '" + path + "': invalid path.");
    return false;
  }
  ::dlerror();
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    Log(ILogger::eError,
        "Failed to load namespace provider library '" + path + "': " + (reason ? reason : "unknown error"));
    return false;
  }
  // Never closed: the library's providers are registered for the rest of
  // the process.
  return true;
}

namespace {

// Asked from any thread: the diagnostics stamp their records from their own.
std::mutex gFixedTimeLock;
std::unique_ptr<TCIMDateTime> gFixedTime;

} // namespace

TCIMDateTime TOSSpecific::GetLocalTime() {
  {
    std::lock_guard<std::mutex> hold(gFixedTimeLock);
    if (gFixedTime)
      return *gFixedTime;
  }
  return detail::CurrentLocalTime();
}

void TOSSpecific::FixLocalTime(const TCIMDateTime& stamp) {
  if (stamp.IsInterval())
    throw TTAVIXException(TTAVIXStatusCode::eStatusInvalidDate);
  std::lock_guard<std::mutex> hold(gFixedTimeLock);
  gFixedTime.reset(new TCIMDateTime(stamp));
}

void TOSSpecific::UseClock() {
  std::lock_guard<std::mutex> hold(gFixedTimeLock);
  gFixedTime.reset();
}

void TOSSpecific::USleep(unsigned int milliseconds) {
  struct timespec left;
  left.tv_sec = static_cast<time_t>(milliseconds / 1000);
  left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  struct timespec rest;
  while (::nanosleep(&left, &rest) != 0 && errno == EINTR)
    left = rest;
}

bool TOSSpecific::IsKeyWaiting() {
  struct pollfd in;
  in.fd = STDIN_FILENO;
  in.events = POLLIN;
  in.revents = 0;
  int ready;
  do {
    ready = ::poll(&in, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0 || !(in.revents & POLLIN))
    return false;
  // poll() also reports end of input (and /dev/null) as readable; only
  // bytes really there are a key.
  int count = 0;
  if (::ioctl(STDIN_FILENO, FIONREAD, &count) != 0)
    return false;
  return count > 0;
}

namespace {

// The terminal's mode before the living TSingleKeyMode changed it. Written
// before gKeyboardChanged is set and read only while it is, so a signal
// handler that restores it sees a whole copy.
struct termios gKeyboardBefore;
volatile sig_atomic_t gKeyboardChanged = 0;

// True unless standard input is the controlling terminal of a job other
// than this process's: changing that one would stop this process (SIGTTOU)
// and take the mode from under the job in front. A terminal that controls
// no job of ours is ours to change.
bool KeyboardIsOurs() {
  const pid_t front = ::tcgetpgrp(STDIN_FILENO);
  return front < 0 || front == ::getpgrp();
}

// Whether `mode` hands over each key as it is typed, without echo.
bool SingleKeys(const struct termios& mode) {
  return (mode.c_lflag & (ICANON | ECHO)) == 0 && mode.c_cc[VMIN] == 1 && mode.c_cc[VTIME] == 0;
}

// `mode` as it hands over single keys, all else as it was.
struct termios WithSingleKeys(struct termios mode) {
  mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

} // namespace

TOSSpecific::TSingleKeyMode::TSingleKeyMode() : fActive(false) {
  struct termios before;
  if (gKeyboardChanged || ::isatty(STDIN_FILENO) != 1 || ::tcgetattr(STDIN_FILENO, &before) != 0 || !KeyboardIsOurs())
    return;
  const struct termios keys = WithSingleKeys(before);
  gKeyboardBefore = before;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gKeyboardChanged = 1;
  // TCSANOW: what was typed before is kept, and is a key from now on.
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) {
    gKeyboardChanged = 0;
    return;
  }
  fActive = true;
}

TOSSpecific::TSingleKeyMode::~TSingleKeyMode() {
  if (fActive)
    RestoreKeyboardMode();
}

void TOSSpecific::RestoreKeyboardMode() {
  if (!gKeyboardChanged)
    return;
  gKeyboardChanged = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  // A job put in the background meanwhile leaves the mode to the shell that
  // put it there.
  if (KeyboardIsOurs())
    (void)::tcsetattr(STDIN_FILENO, TCSANOW, &gKeyboardBefore);
}

void TOSSpecific::ResumeKeyboardMode() {
  const int cause = errno;
  struct termios now;
  if (gKeyboardChanged && KeyboardIsOurs() && ::tcgetattr(STDIN_FILENO, &now) == 0 && !SingleKeys(now)) {
    const struct termios keys = WithSingleKeys(now);
    (void)::tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    // Given back meanwhile from another thread: as it was given back.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!gKeyboardChanged && KeyboardIsOurs())
      (void)::tcsetattr(STDIN_FILENO, TCSANOW, &gKeyboardBefore);
  }
  errno = cause;
}

int TOSSpecific::GetKeyboardChar() {
  unsigned char byte = 0;
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, &byte, 1);
  } while (n < 0 && errno == EINTR);
  return n == 1 ? static_cast<int>(byte) : kEndOfInput;
}

} // namespace NQORVTAVIX20
