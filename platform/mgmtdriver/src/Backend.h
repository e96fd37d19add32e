#pragma once
/*
 * Where an SPLibrary object's answers come from.
 *
 * SPLibrary (SPLibrary.cpp) is only the front: it checks the caller's
 * arguments, builds the request records below, asks its backend, and then
 * does every copy into caller memory itself (capacity, claimed lengths,
 * zero fill, the IPMI overlay) and writes the request log. A backend never
 * sees a caller's buffer; it answers plain values:
 *
 *  - Probe / IPMIDriverPresent / DiscoverSPs / BoxID: the machine's facts.
 *    IPMIDriverPresent is asked once, by the SPLibrary constructor.
 *  - DotList: the card's component counts (keyed by path bytes 0-2), or
 *    false when the list cannot be built.
 *  - SendDot / SendSkarn: TSendReply. `passed` false = failed or no answer
 *    (the front then reports false, length 0). When passed: `bytes` are the
 *    reply, `claim` (>= 0) the length the device reports when it differs;
 *    the front writes min(claim or bytes.size(), capacity) bytes, zeros past
 *    `bytes`. `capacity` is the caller's (kSkarnReplyMax for the chip), for
 *    a transport that needs a buffer size; a backend may return more.
 *  - SendIPMI: TIPMIReply. `answered` false = no answer (`notSent` says why
 *    when it was never sent); else the completion code and the response
 *    data (without the code); the front lays them over the caller's block,
 *    cutting the data at the capacity.
 *
 * Backends: the profile backend (ProfileBackend.cpp, TAVIX_MACHINE_PROFILE),
 * the absent machine (AbsentBackend.cpp, also for a bad profile) and the
 * device backend (DeviceBackend.cpp, the default). A backend lives exactly
 * as long as its SPLibrary object, so per-object state (replay cursors,
 * what a recording saw) lives in the backend and its destructor runs when
 * the SPLibrary object is deleted. What the whole process shares is kept
 * once beside the backends: the parsed profile and the controller session
 * (opened by the first object, so a refused login is found once per run,
 * and again after it was lost, within a budget of waiting per run:
 * ControllerSession.h).
 * All calls come from one thread per object; nothing here throws out of the
 * SPLibrary front (it catches and reports a failure).
 */

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <mgmtdriver/SPLibrary.h>

namespace NQORVTAVIX20 {
namespace mgmtdriver {

enum class EProbe { eDotcommand, eSpComm, eSkarn, eWdnStop, eZdkLibrary };

struct TDotRequest {
  int instance = 0; // 0..255
  unsigned char type = 0;
  std::vector<unsigned char> path; // 0..255 bytes
  std::vector<unsigned char> data; // 0..255 bytes
};

struct TSkarnRequest {
  unsigned char length = 0;
  unsigned char cmd = 0;
  unsigned char expectedCmd = 0;
  unsigned char checksum = 0;
  std::vector<unsigned char> data;
  bool ack = false;
  bool readFlag = false;
};

struct TIPMIRequest {
  unsigned char netFn = 0;
  unsigned char lun = 0;
  unsigned char cmd = 0;
  std::vector<unsigned char> data;
  bool flag = false;
};

struct TSendReply {
  bool passed = false;
  std::vector<unsigned char> bytes;
  long long claim = -1; // -1: the length is bytes.size()
};

struct TIPMIReply {
  bool answered = false;
  // Why the request was not sent (TIPMIRequestsNotSent::why); empty when it
  // was sent.
  std::string notSent;
  unsigned char completionCode = 0;
  std::vector<unsigned char> data;
};

struct TComponentCount {
  unsigned char path[3] = {0, 0, 0};
  short count = 0;
};

class TBackend {
public:
  virtual ~TBackend();
  virtual bool Probe(EProbe probe) = 0;
  virtual bool IPMIDriverPresent() = 0;
  virtual int DiscoverSPs() = 0;
  virtual unsigned char BoxID() = 0;
  virtual bool DotList(std::vector<TComponentCount>& components) = 0;
  virtual TSendReply SendDot(const TDotRequest& request, int capacity) = 0;
  virtual TSendReply SendSkarn(const TSkarnRequest& request, int capacity) = 0;
  virtual TIPMIReply SendIPMI(const TIPMIRequest& request, int dataCapacity) = 0;
};

// A machine without any service processor: probes false, no instances, box
// id 0xFF, no IPMI, every list and send fails.
std::unique_ptr<TBackend> MakeAbsentBackend();

// Replays <dir>/sp.profile. Without that file: the absent machine, silently.
// When `dir` does not exist or is not a directory, or its sp.profile cannot
// be read or parsed: one Error line and the same text as one console
// warning (naming the path and the first bad line), then the absent machine. The file is read and parsed once
// per process (again only when it changed): every later object of the same
// profile shares what was parsed and says nothing again.
std::unique_ptr<TBackend> MakeProfileBackend(const std::string& dir);

// The machine's own devices.
std::unique_ptr<TBackend> MakeDeviceBackend();

// The IPMI LAN session time-out of the sessions opened from now on, from
// 100 to 20000 ms, a request being sent again after a third of it;
// anything else (and the default, 0) keeps the driver's own (3 s: a
// request that is not answered is given up 4 s after it was first sent).
// Internal to the driver: the program never changes it; white-box tests
// do, to shorten their waits or to give a loaded machine's simulated
// controller more time.
void SetLanSessionTimeoutMs(unsigned int milliseconds);

// The clock the controller session measures its pauses and its waiting
// by; nullptr (the default) is std::chrono::steady_clock. Internal to the
// driver, for the white-box tests of a controller lost several times.
using TSessionClock = std::chrono::steady_clock::time_point (*)();
void SetSessionClock(TSessionClock clock);

class TControllerLink;
struct TReopenRules;

// What carries the sessions opened from now on over LAN; nullptr (the
// default) is the library's context. Internal to the driver: the white-box
// tests script a controller with it.
using TLinkMaker = std::unique_ptr<TControllerLink> (*)();
void SetControllerLinkMaker(TLinkMaker maker);

// How the sessions opened from now on come back after a loss (the
// default: TReopenRules' own). Internal to the driver, for the white-box
// tests of a budget spent.
void SetReopenRules(const TReopenRules& rules);

// The IPMI requests of the process's session that were not sent (the
// controller lost and not back yet, or given up) or were lost unanswered
// with the session; none without a session.
TIPMIRequestsNotSent IPMIRequestsNotSent();

// The backend of a new SPLibrary object (ChooseBackend.cpp):
// TAVIX_MACHINE_PROFILE set and not empty: the profile backend; otherwise
// the device backend.
std::unique_ptr<TBackend> MakeBackend();

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
