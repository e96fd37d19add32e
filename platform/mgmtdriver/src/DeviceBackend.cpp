// The machine's own devices.
//
// The management card and the integrated processor have no Linux interface,
// so their probes stay false, no card instance exists, the box id is 0xFF and
// their lists and sends fail. IPMI requests go to the management controller
// through libfreeipmi: in-band only through the kernel's IPMI device (never
// by probing for a controller, which would touch I/O ports as root), or
// out-of-band over IPMI 1.5 LAN when TAVIX_IPMI_HOST names a controller.
// Either way the process opens the controller once (TIPMISession).

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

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

// The one connection to the management controller for the process: opened
// when the first driver object is made and shared by every later one, so a
// wrong password or an unreachable host costs the library's time-out and
// one Error line once per run, not once per object; after such a failure
// every request fails at once. Requests of several objects take turns.
class TIPMISession {
public:
  explicit TIPMISession(const TSessionKey& key) {
    if (!key.host.empty()) {
      OpenOutOfBand(key);
    } else if (key.device != "none") {
      OpenInBand(key.device);
    }
  }
  ~TIPMISession() { Close(); }
  TIPMISession(const TIPMISession&) = delete;
  TIPMISession& operator=(const TIPMISession&) = delete;

  bool Open() const { return fCtx != nullptr; }

  TIPMIReply Send(const TIPMIRequest& request) {
    TIPMIReply reply;
    if (fCtx == nullptr || request.lun > 3 || request.netFn > 0x3F)
      return reply;
    std::vector<unsigned char> rq;
    rq.reserve(request.data.size() + 1);
    rq.push_back(request.cmd);
    rq.insert(rq.end(), request.data.begin(), request.data.end());
    unsigned char rs[kResponseBufferSize];
    std::lock_guard<std::mutex> hold(fLock);
    const int n =
        ipmi_cmd_raw(fCtx, request.lun, request.netFn, rq.data(), static_cast<unsigned int>(rq.size()), rs, sizeof rs);
    // Command byte and completion code at least; anything else is no answer.
    if (n < 2 || static_cast<unsigned int>(n) > sizeof rs)
      return reply;
    reply.answered = true;
    reply.completionCode = rs[1];
    reply.data.assign(rs + 2, rs + n);
    return reply;
  }

private:
  void OpenInBand(const std::string& device) {
    fCtx = ipmi_ctx_create();
    if (fCtx == nullptr)
      return;
    // A machine without the kernel's IPMI device is an ordinary machine:
    // nothing to report.
    if (ipmi_ctx_open_inband(fCtx, IPMI_DEVICE_OPENIPMI, 1, 0, 0, device.c_str(), IPMI_WORKAROUND_FLAGS_DEFAULT,
                             IPMI_FLAGS_DEFAULT) != 0) {
      Close();
    }
  }

  void OpenOutOfBand(const TSessionKey& key) {
    if (!ValidHost(key.host)) {
      Report("TAVIX_IPMI_HOST '" + key.host + "' is not host[:port]: no IPMI controller is used.");
      return;
    }
    fCtx = ipmi_ctx_create();
    if (fCtx == nullptr)
      return;
    // 0: the library's own session and retransmission timeouts.
    if (ipmi_ctx_open_outofband(fCtx, key.host.c_str(), key.user.empty() ? nullptr : key.user.c_str(),
                                key.password.empty() ? nullptr : key.password.c_str(), IPMI_AUTHENTICATION_TYPE_MD5,
                                IPMI_PRIVILEGE_LEVEL_ADMIN, 0, 0, IPMI_WORKAROUND_FLAGS_DEFAULT,
                                IPMI_FLAGS_DEFAULT) != 0) {
      // The library's message names the failure, never the password.
      Report("IPMI controller " + key.host + " cannot be used: " + ipmi_ctx_errormsg(fCtx));
      Close();
    }
  }

  // The run goes on without the controller: once in the log, once where
  // the user looks.
  static void Report(const std::string& text) {
    Log(ILogger::eError, text);
    ConsoleWarning(text);
  }

  void Close() {
    if (fCtx == nullptr)
      return;
    ipmi_ctx_close(fCtx);
    ipmi_ctx_destroy(fCtx);
    fCtx = nullptr;
  }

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

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
