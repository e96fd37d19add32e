// The machine's own devices.
//
// The management card and the integrated processor have no Linux interface,
// so their probes stay false, no card instance exists, the box id is 0xFF and
// their lists and sends fail. IPMI requests go to the management controller
// through libfreeipmi: in-band only through the kernel's IPMI device (never
// by probing for a controller, which would touch I/O ports as root), or
// out-of-band over IPMI 1.5 LAN when TAVIX_IPMI_HOST names a controller.
// Either way the process opens the controller once (TIPMISession), and
// again after losing it, on a time budget.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <freeipmi/freeipmi.h>

#include <tavixcore/Console.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

#include "Backend.h"

namespace NQORVTAVIX20 {
namespace mgmtdriver {

namespace {

const char kDefaultDevice[] = "/dev/ipmi0";
// The largest IPMI response plus its command and completion-code bytes.
const unsigned int kResponseBufferSize = 1024;

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  try {
    TRootObject::GetCoreLogger()->WriteLog(severity, text);
  } catch (...) {
    // Nothing left to report with.
  }
}

// host[:port], the port decimal 1..65535. The text goes to the resolver
// only; this check keeps a typo from becoming a long wait on a wrong host.
bool ValidHost(const std::string& hostPort) {
  if (hostPort.empty() || hostPort.size() > 255)
    return false;
  const size_t colon = hostPort.rfind(':');
  const std::string host = colon == std::string::npos ? hostPort : hostPort.substr(0, colon);
  if (host.empty())
    return false;
  for (char c : host) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!ok)
      return false;
  }
  if (colon == std::string::npos)
    return true;
  const std::string port = hostPort.substr(colon + 1);
  if (port.empty() || port.size() > 5)
    return false;
  for (char c : port)
    if (c < '0' || c > '9')
      return false;
  const long value = std::strtol(port.c_str(), nullptr, 10);
  return value >= 1 && value <= 65535;
}

// Where the controller is reached and as whom; equal settings share one
// session.
struct TSessionKey {
  std::string host; // empty: in-band
  std::string user;
  std::string password;
  std::string device;

  bool operator==(const TSessionKey& o) const {
    return host == o.host && user == o.user && password == o.password && device == o.device;
  }
};

TSessionKey CurrentSettings() {
  TSessionKey key;
  key.host = Setting("TAVIX_IPMI_HOST");
  if (!key.host.empty()) {
    key.user = Setting("TAVIX_IPMI_USER");
    key.password = Setting("TAVIX_IPMI_PASSWORD");
  } else {
    key.device = Setting("TAVIX_IPMI_DEVICE");
    if (key.device.empty())
      key.device = kDefaultDevice;
  }
  return key;
}

// A failed exchange that leaves nothing to talk to: the LAN session timed
// out (a controller that stopped, was reset or dropped the session answers
// nothing the library can take), or the kernel's device no longer answers.
// Every other failure concerns the one request, and the session stands.
bool SessionLost(int errnum) {
  switch (errnum) {
  case IPMI_ERR_SESSION_TIMEOUT:
  case IPMI_ERR_CONNECTION_TIMEOUT:
  case IPMI_ERR_DRIVER_TIMEOUT:
  case IPMI_ERR_DEVICE_NOT_OPEN:
  case IPMI_ERR_DEVICE_NOT_FOUND:
  case IPMI_ERR_SYSTEM_ERROR:
    return true;
  default:
    return false;
  }
}

// The library's own session time-out is twenty seconds; nothing may set a
// longer one. Below the floor the retransmissions (a quarter of it) would
// flood the controller.
const unsigned int kMinLanSessionTimeoutMs = 100;
const unsigned int kMaxLanSessionTimeoutMs = 20000;

// 0: the library's own session and retransmission time-outs.
std::atomic<unsigned int> gLanSessionTimeoutMs{0};

std::string ErrorText(ipmi_ctx_t ctx) {
  const char* text = ipmi_ctx_errormsg(ctx);
  return text && *text ? text : "no reason given";
}

// A lost session is opened again at most this often and this many times a
// run: a controller that resets now and then comes back each time, one
// that keeps failing costs no more than a few time-outs.
const std::chrono::seconds kReopenSpacing(60);
const int kMaxReopens = 3;

std::atomic<TSessionClock> gSessionClock{nullptr};

std::chrono::steady_clock::time_point Now() {
  const TSessionClock clock = gSessionClock.load();
  return clock ? clock() : std::chrono::steady_clock::now();
}

// Why the kernel's device could not be opened, in the system's words: the
// library calls most such faults an "internal system error". The device is
// opened as the library opens it, without waiting on it.
std::string DeviceReason(const std::string& device, const std::string& libraryText) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0)
    return std::strerror(errno);
  struct stat st;
  const bool character = ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
  ::close(fd);
  return character ? libraryText : "not a character device";
}

// The one connection to the management controller for the process: opened
// when the first driver object is made and shared by every later one, so a
// wrong password or an unreachable host costs the library's time-out and
// one Error line once per run, not once per object; after such a failure
// every request fails at once. Requests of several objects take turns.
//
// A connection that was open and is lost (SessionLost) is closed and said;
// a later request, or a later object's question whether IPMI can be used,
// opens it again, so a controller that was reset comes back. Reopens are
// kept to kMaxReopens a run, kReopenSpacing apart (the first at once): in
// between, and once they are spent, every request fails at once instead of
// each costing a time-out. Each change (lost, open again, given up) is one
// console line.
class TIPMISession {
public:
  explicit TIPMISession(const TSessionKey& key) : fKey(key) {
    if (!key.host.empty()) {
      fController = "IPMI controller " + key.host;
      // Whatever keeps a controller over LAN from being used is said by
      // this driver, so no plug-in has to guess at missing drivers.
      fConfigured = true;
      if (!ValidHost(key.host)) {
        Report("TAVIX_IPMI_HOST '" + key.host + "' is not host[:port]: no IPMI controller is used.");
        return;
      }
    } else if (key.device != "none") {
      fController = "IPMI device " + key.device;
    } else {
      return;
    }
    std::string reason;
    bool absent = false;
    if (OpenContext(reason, &absent)) {
      fConfigured = true;
    } else if (!key.host.empty()) {
      // The library's message names the failure, never the password.
      Report(fController + " cannot be used: " + reason);
    } else if (!absent) {
      // A device that is there and cannot be used is said here, so no
      // plug-in takes it for missing drivers.
      fConfigured = true;
      Report(fController + " cannot be used: " + DeviceReason(key.device, reason));
    }
    // A machine without the kernel's IPMI device is an ordinary machine:
    // nothing to report.
  }
  ~TIPMISession() { CloseContext(); }
  TIPMISession(const TIPMISession&) = delete;
  TIPMISession& operator=(const TIPMISession&) = delete;

  bool Open() {
    std::lock_guard<std::mutex> hold(fLock);
    return Usable();
  }

  bool Configured() const { return fConfigured; }

  TIPMIReply Send(const TIPMIRequest& request) {
    TIPMIReply reply;
    if (request.lun > 3 || request.netFn > 0x3F)
      return reply;
    std::vector<unsigned char> rq;
    rq.reserve(request.data.size() + 1);
    rq.push_back(request.cmd);
    rq.insert(rq.end(), request.data.begin(), request.data.end());
    unsigned char rs[kResponseBufferSize];
    std::lock_guard<std::mutex> hold(fLock);
    if (!Usable())
      return reply;
    const int n =
        ipmi_cmd_raw(fCtx, request.lun, request.netFn, rq.data(), static_cast<unsigned int>(rq.size()), rs, sizeof rs);
    if (n < 0 && SessionLost(ipmi_ctx_errnum(fCtx))) {
      Lose(request);
      return reply;
    }
    // Command byte and completion code at least; anything else is no answer.
    if (n < 2 || static_cast<unsigned int>(n) > sizeof rs)
      return reply;
    reply.answered = true;
    reply.completionCode = rs[1];
    reply.data.assign(rs + 2, rs + n);
    return reply;
  }

private:
  // Held under fLock. Open, or opened again when a lost session has a
  // reopen left and the last one is far enough back.
  bool Usable() {
    if (fCtx != nullptr)
      return true;
    if (!fLost || fReopensLeft == 0)
      return false;
    const std::chrono::steady_clock::time_point now = Now();
    if (fReopened && now - fLastReopen < kReopenSpacing)
      return false;
    --fReopensLeft;
    fReopened = true;
    fLastReopen = now;
    std::string reason;
    if (OpenContext(reason)) {
      fLost = false;
      const std::string text = fController + " answers again: its session is open once more.";
      Log(ILogger::eStatus, text);
      ConsoleWarning(text);
      return true;
    }
    if (fReopensLeft == 0) {
      Report(fController + " cannot be opened again: " + reason + "; every later IPMI request fails at once.");
    } else {
      // Still lost: the console said so already.
      Log(ILogger::eError, fController + " cannot be opened again: " + reason + "; " + Retry());
    }
    return false;
  }

  // What becomes of a lost session while reopens are left.
  std::string Retry() const {
    return "it is opened again at a later request, at most once a minute (" + std::to_string(fReopensLeft) +
           (fReopensLeft == 1 ? " time" : " times") + " more this run).";
  }

  // A lost session is closed at once: the library would fail every later
  // request of it anyway, and the controller holds a session slot less.
  void Lose(const TIPMIRequest& request) {
    const std::string reason = ErrorText(fCtx);
    CloseContext();
    fLost = true;
    char command[40];
    std::snprintf(command, sizeof command, "netfn 0x%02X command 0x%02X", request.netFn, request.cmd);
    Report(fController + " stopped answering (" + reason + ", at " + command + "): its session is closed; " +
           (fReopensLeft > 0 ? Retry() : "every later IPMI request fails at once."));
  }

  // `absent`, when given, tells whether the failure was a missing device.
  bool OpenContext(std::string& reason, bool* absent = nullptr) {
    fCtx = ipmi_ctx_create();
    if (fCtx == nullptr) {
      reason = "out of memory";
      return false;
    }
    int status;
    if (!fKey.host.empty()) {
      const unsigned int timeout = gLanSessionTimeoutMs.load();
      status = ipmi_ctx_open_outofband(fCtx, fKey.host.c_str(), fKey.user.empty() ? nullptr : fKey.user.c_str(),
                                       fKey.password.empty() ? nullptr : fKey.password.c_str(),
                                       IPMI_AUTHENTICATION_TYPE_MD5, IPMI_PRIVILEGE_LEVEL_ADMIN, timeout, timeout / 4,
                                       IPMI_WORKAROUND_FLAGS_DEFAULT, IPMI_FLAGS_DEFAULT);
    } else {
      status = ipmi_ctx_open_inband(fCtx, IPMI_DEVICE_OPENIPMI, 1, 0, 0, fKey.device.c_str(),
                                    IPMI_WORKAROUND_FLAGS_DEFAULT, IPMI_FLAGS_DEFAULT);
    }
    if (status == 0)
      return true;
    reason = ErrorText(fCtx);
    if (absent)
      *absent = ipmi_ctx_errnum(fCtx) == IPMI_ERR_DEVICE_NOT_FOUND;
    CloseContext();
    return false;
  }

  // The run goes on without the controller: once in the log, once where
  // the user looks.
  static void Report(const std::string& text) {
    Log(ILogger::eError, text);
    ConsoleWarning(text);
  }

  void CloseContext() {
    if (fCtx == nullptr)
      return;
    ipmi_ctx_close(fCtx);
    ipmi_ctx_destroy(fCtx);
    fCtx = nullptr;
  }

  const TSessionKey fKey;
  std::string fController;
  bool fConfigured = false;
  bool fLost = false; // was open, is not now
  int fReopensLeft = kMaxReopens;
  bool fReopened = false;
  std::chrono::steady_clock::time_point fLastReopen;
  std::mutex fLock;
  ipmi_ctx_t fCtx = nullptr;
};

// The session of the settings in force. Made on first use and never
// destroyed, so an object made or deleted during exit still finds it; the
// session itself is closed at exit by TSessionCloser, or when the settings
// change (a test trying several) and its last object is gone.
struct TSessionSlot {
  std::mutex lock;
  bool filled = false;
  TSessionKey key;
  std::shared_ptr<TIPMISession> session;
};

TSessionSlot& Slot() {
  static TSessionSlot* slot = new TSessionSlot();
  return *slot;
}

// Closes the process's session politely when the program ends; objects
// still alive then keep theirs until they go.
struct TSessionCloser {
  ~TSessionCloser() {
    TSessionSlot& slot = Slot();
    std::shared_ptr<TIPMISession> last;
    {
      std::lock_guard<std::mutex> hold(slot.lock);
      last.swap(slot.session);
      slot.filled = false;
    }
  }
};

std::shared_ptr<TIPMISession> SharedSession() {
  static TSessionCloser closer;
  const TSessionKey key = CurrentSettings();
  TSessionSlot& slot = Slot();
  std::shared_ptr<TIPMISession> earlier;
  std::lock_guard<std::mutex> hold(slot.lock);
  if (slot.filled && slot.key == key)
    return slot.session;
  // Held while opening, so objects made at the same time wait for the one
  // attempt instead of each costing a time-out.
  earlier.swap(slot.session);
  slot.session = std::make_shared<TIPMISession>(key);
  slot.key = key;
  slot.filled = true;
  return slot.session;
}

class TDeviceBackend : public TBackend {
public:
  TDeviceBackend() : fSession(SharedSession()) {}

  bool Probe(EProbe) override { return false; }
  bool IPMIDriverPresent() override { return fSession->Open(); }
  bool IPMIConfigured() override { return fSession->Configured(); }
  int DiscoverSPs() override { return 0; }
  unsigned char BoxID() override { return 0xFF; }
  bool DotList(std::vector<TComponentCount>&) override { return false; }
  TSendReply SendDot(const TDotRequest&, int) override { return TSendReply(); }
  TSendReply SendSkarn(const TSkarnRequest&, int) override { return TSendReply(); }

  TIPMIReply SendIPMI(const TIPMIRequest& request, int /*dataCapacity*/) override { return fSession->Send(request); }

private:
  std::shared_ptr<TIPMISession> fSession;
};

} // namespace

std::unique_ptr<TBackend> MakeDeviceBackend() { return std::unique_ptr<TBackend>(new TDeviceBackend()); }

void SetSessionClock(TSessionClock clock) { gSessionClock.store(clock); }

void SetLanSessionTimeoutMs(unsigned int milliseconds) {
  const bool inRange = milliseconds >= kMinLanSessionTimeoutMs && milliseconds <= kMaxLanSessionTimeoutMs;
  gLanSessionTimeoutMs.store(inRange ? milliseconds : 0);
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
