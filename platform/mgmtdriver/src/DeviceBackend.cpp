// The machine's own devices.
//
// The management card and the integrated processor have no Linux interface,
// so their probes stay false, no card instance exists, the box id is 0xFF and
// their lists and sends fail. IPMI requests go to the management controller
// through libfreeipmi: in-band only through the kernel's IPMI device (never
// by probing for a controller, which would touch I/O ports as root), or
// out-of-band over IPMI 1.5 LAN when TAVIX_IPMI_HOST names a controller.
// Either way the process opens the controller once (TIPMISession); once
// open, TControllerSession (ControllerSession.h) opens it again after a
// loss, within the run's budget of waiting.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <freeipmi/freeipmi.h>

#include <tavixcore/Settings.h>

#include "Backend.h"
#include "ControllerSession.h"

namespace NQORVTAVIX20 {
namespace mgmtdriver {

namespace {

const char kDefaultDevice[] = "/dev/ipmi0";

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
  key.host = SettingText(ESetting::eIpmiHost);
  if (!key.host.empty()) {
    key.user = SettingText(ESetting::eIpmiUser);
    key.password = SettingText(ESetting::eIpmiPassword);
  } else {
    key.device = SettingText(ESetting::eIpmiDevice);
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

// The time-out of one request of a LAN session, its set-up included, and
// the resend after a third of it. The library resends after one, one and
// two resend times, and gives up at the first resend due at or past the
// time-out, as it sends it: a request goes out at 0, 1, 2 and 4 s and is
// given up at 4 s, so no try waits more than 2 s and a controller that
// does not answer costs 4 s, not the library's own 20 s. The time-out lies
// between two resends, so a loaded machine's late timer sends no fifth.
// Below the floor the resends would flood the controller; the ceiling is
// the library's own time-out.
const unsigned int kLanSessionTimeoutMs = 3000;
const unsigned int kMinLanSessionTimeoutMs = 100;
const unsigned int kMaxLanSessionTimeoutMs = 20000;

// 0: kLanSessionTimeoutMs.
std::atomic<unsigned int> gLanSessionTimeoutMs{0};

// The library's errors of a login the controller refused: no such user, or
// a password that does not verify (refused, or never answered).
bool LoginRefused(int errnum) {
  return errnum == IPMI_ERR_USERNAME_INVALID || errnum == IPMI_ERR_PASSWORD_INVALID ||
         errnum == IPMI_ERR_PASSWORD_VERIFICATION_TIMEOUT;
}

std::string ErrorText(ipmi_ctx_t ctx) {
  const char* text = ipmi_ctx_errormsg(ctx);
  return text && *text ? text : "no reason given";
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

// The descriptors the process had open when it was made; CloseOnExec marks
// every one opened since. Only the library's opening of a context runs in
// between, and every descriptor of the program is to be marked anyway.
class TNewDescriptors {
public:
  TNewDescriptors() : fBefore(List()) {}
  void CloseOnExec() const {
    for (int fd : List())
      if (std::find(fBefore.begin(), fBefore.end(), fd) == fBefore.end()) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
          ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
      }
  }

private:
  static std::vector<int> List() {
    std::vector<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
      return fds;
    const int own = ::dirfd(dir);
    // A process holds few descriptors; the bound keeps a strange /proc from
    // making this a long walk.
    for (struct dirent* entry; fds.size() < 4096 && (entry = ::readdir(dir)) != nullptr;) {
      char* end = nullptr;
      const long fd = std::strtol(entry->d_name, &end, 10);
      if (end != entry->d_name && *end == '\0' && fd >= 0 && fd != own)
        fds.push_back(static_cast<int>(fd));
    }
    ::closedir(dir);
    return fds;
  }

  const std::vector<int> fBefore;
};

// The library's context: over LAN, or through the kernel's device.
class TFreeIpmiLink : public TControllerLink {
public:
  explicit TFreeIpmiLink(const TSessionKey& key) : fKey(key) {}
  ~TFreeIpmiLink() override { Close(); }

  bool Open(TOpenFailure& failure) override {
    Close();
    fCtx = ipmi_ctx_create();
    if (fCtx == nullptr) {
      failure.reason = "out of memory";
      return false;
    }
    // The library opens its socket or device without marking it: every
    // program the run starts would inherit the session.
    const TNewDescriptors opened;
    int status;
    if (!fKey.host.empty()) {
      const unsigned int set = gLanSessionTimeoutMs.load();
      const unsigned int timeout = set ? set : kLanSessionTimeoutMs;
      status = ipmi_ctx_open_outofband(fCtx, fKey.host.c_str(), fKey.user.empty() ? nullptr : fKey.user.c_str(),
                                       fKey.password.empty() ? nullptr : fKey.password.c_str(),
                                       IPMI_AUTHENTICATION_TYPE_MD5, IPMI_PRIVILEGE_LEVEL_ADMIN, timeout, timeout / 3,
                                       IPMI_WORKAROUND_FLAGS_DEFAULT, IPMI_FLAGS_DEFAULT);
    } else {
      status = ipmi_ctx_open_inband(fCtx, IPMI_DEVICE_OPENIPMI, 1, 0, 0, fKey.device.c_str(),
                                    IPMI_WORKAROUND_FLAGS_DEFAULT, IPMI_FLAGS_DEFAULT);
    }
    opened.CloseOnExec();
    if (status == 0)
      return true;
    failure.reason = ErrorText(fCtx);
    failure.absent = ipmi_ctx_errnum(fCtx) == IPMI_ERR_DEVICE_NOT_FOUND;
    failure.loginRefused = !fKey.host.empty() && LoginRefused(ipmi_ctx_errnum(fCtx));
    Close();
    return false;
  }

  void Close() override {
    if (fCtx == nullptr)
      return;
    ipmi_ctx_close(fCtx);
    ipmi_ctx_destroy(fCtx);
    fCtx = nullptr;
  }

  int Exchange(const TIPMIRequest& request, unsigned char* reply, unsigned int capacity, bool& lost,
               std::string& reason) override {
    if (fCtx == nullptr)
      return -1;
    std::vector<unsigned char> rq;
    rq.reserve(request.data.size() + 1);
    rq.push_back(request.cmd);
    rq.insert(rq.end(), request.data.begin(), request.data.end());
    const int n = ipmi_cmd_raw(fCtx, request.lun, request.netFn, rq.data(), static_cast<unsigned int>(rq.size()), reply,
                               capacity);
    if (n < 0) {
      lost = SessionLost(ipmi_ctx_errnum(fCtx));
      reason = ErrorText(fCtx);
    }
    return n;
  }

private:
  const TSessionKey fKey;
  ipmi_ctx_t fCtx = nullptr;
};

std::atomic<TLinkMaker> gLinkMaker{nullptr};

std::mutex gRulesLock;
TReopenRules gRules;

TReopenRules Rules() {
  std::lock_guard<std::mutex> hold(gRulesLock);
  return gRules;
}

// The one connection to the management controller for the process: opened
// when the first driver object is made and shared by every later one, so a
// wrong password or an unreachable host costs one time-out and one Error
// line once per run, not once per object. A controller that
// cannot be used so is no missing driver: its requests are refused at once
// and counted, as they are once a lost one is given up, so that each
// plug-in says what the snapshot lacks for it. Requests of several objects
// take turns. Once open, the session (TControllerSession) is lost, opened
// again and given up by its own rules.
class TIPMISession {
public:
  explicit TIPMISession(const TSessionKey& key) {
    std::string controller;
    std::string where;
    if (!key.host.empty()) {
      controller = "IPMI controller " + key.host;
      where = key.host;
      if (!ValidHost(key.host)) {
        SayFault("TAVIX_IPMI_HOST '" + key.host + "' is not host[:port]: no IPMI controller is used.");
        fSession.reset(new TControllerSession("TAVIX_IPMI_HOST names no controller"));
        return;
      }
    } else if (key.device != "none") {
      controller = "IPMI device " + key.device;
      where = key.device;
    } else {
      return;
    }
    TOpenFailure failure;
    std::unique_ptr<TControllerLink> link;
    if (const TLinkMaker maker = gLinkMaker.load())
      link = maker();
    else
      link.reset(new TFreeIpmiLink(key));
    if (link && link->Open(failure)) {
      fSession.reset(new TControllerSession(controller, where, std::move(link), Rules()));
      return;
    }
    // A machine without the kernel's IPMI device is an ordinary machine:
    // nothing to report.
    if (key.host.empty() && failure.absent)
      return;
    // The library's message names the failure, never the password. A
    // device that is there and cannot be used gets the system's reason.
    SayFault(controller +
             " cannot be used: " + (key.host.empty() ? DeviceReason(key.device, failure.reason) : Explained(failure)));
    fSession.reset(new TControllerSession("the controller at " + where + " cannot be used"));
  }
  TIPMISession(const TIPMISession&) = delete;
  TIPMISession& operator=(const TIPMISession&) = delete;

  bool Open() { return fSession && fSession->Present(); }

  TIPMIReply Send(const TIPMIRequest& request) {
    if (request.lun > 3 || request.netFn > 0x3F || !fSession)
      return TIPMIReply();
    return fSession->Send(request);
  }

  TIPMIRequestsNotSent NotSent() { return fSession ? fSession->NotSent() : TIPMIRequestsNotSent(); }

private:
  std::unique_ptr<TControllerSession> fSession;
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

void SetControllerLinkMaker(TLinkMaker maker) { gLinkMaker.store(maker); }

void SetReopenRules(const TReopenRules& rules) {
  std::lock_guard<std::mutex> hold(gRulesLock);
  gRules = rules;
}

TIPMIRequestsNotSent IPMIRequestsNotSent() {
  TSessionSlot& slot = Slot();
  std::shared_ptr<TIPMISession> session;
  {
    std::lock_guard<std::mutex> hold(slot.lock);
    session = slot.session;
  }
  return session ? session->NotSent() : TIPMIRequestsNotSent();
}

void SetLanSessionTimeoutMs(unsigned int milliseconds) {
  const bool inRange = milliseconds >= kMinLanSessionTimeoutMs && milliseconds <= kMaxLanSessionTimeoutMs;
  gLanSessionTimeoutMs.store(inRange ? milliseconds : 0);
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
