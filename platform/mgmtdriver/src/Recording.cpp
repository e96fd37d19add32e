/*
 * Wraps a backend so that its answers pass to the caller unchanged while a copy is kept, and turns
 * what was kept into profile text. Each wrapper reads the machine facts once when it is built,
 * then notes every reply under its request in its own fSeen. Its destructor merges fSeen into the
 * process-wide gRecord and rewrites sp.profile from the merged whole, all under gRecordLock.
 * FormatMachineProfile is the one place that spells out the text, so the names and hex forms used
 * here must stay what the profile parser accepts.
 */
#include "Recording.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include <smbios/SMBios.h>
#include <tavixcore/Console.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {
namespace mgmtdriver {

namespace {

// Enough for every reply a transport gives; keeps each recorded line well
// inside the profile's 16 KiB line limit.
const size_t kMaxRecordedBytes = 4096;

// Indexed by the numeric value of EProbe: the recorder fills probes[i] from static_cast<EProbe>(i)
// and the formatter prints name i beside it. A new or reordered probe needs this table and both
// loops up to 5 changed together.
const char* const kProbeNames[] = {"dotcommand", "spcomm", "skarn", "wdnstop", "zdklibrary"};

// Must not throw, because it is called from the recorder's destructor and from inside catch
// blocks.
void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  try {
    TRootObject::GetCoreLogger()->WriteLog(severity, text);
  } catch (...) {
    // Nothing left to report with.
  }
}

// The mask keeps the result at four characters, so the buffer always fits: 10 gives "0x0A".
std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

// Each byte brings its own leading blank, so an empty list adds nothing and the caller needs no
// separator: "pass" with bytes 1 and 255 becomes "pass 01 FF".
void AppendBytes(std::string& line, const std::vector<unsigned char>& bytes) {
  char text[4];
  for (unsigned char b : bytes) {
    std::snprintf(text, sizeof text, " %02X", b);
    line += text;
  }
}

// Path bytes are written in decimal, unlike data bytes: {1, 2, 16} gives "1.2.16".
std::string DotPath(const std::vector<unsigned char>& path) {
  std::string text;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0)
      text += '.';
    text += std::to_string(path[i]);
  }
  return text;
}

// The right-hand side of a dot or skarn line. A negative claim means that none was made and is
// left out; two bytes with a claim of 300 give "pass 01 02 claim 300".
std::string ReplyText(const TProfileReply& reply) {
  if (reply.kind == TProfileReply::eFail)
    return "fail";
  if (reply.kind == TProfileReply::eNoAnswer)
    return "noanswer";
  std::string text = "pass";
  AppendBytes(text, reply.bytes);
  if (reply.claim >= 0)
    text += " claim " + std::to_string(reply.claim);
  return text;
}

// A reply that did not pass is kept as a bare "fail" with no bytes. For one that passed, a claim
// from the device wins over the byte count: 5000 bytes without a claim are stored as 4096 bytes
// and claim 5000, so a replay can still report the full length.
TProfileReply FromSendReply(const TSendReply& answer) {
  TProfileReply reply;
  reply.kind = answer.passed ? TProfileReply::ePass : TProfileReply::eFail;
  if (answer.passed) {
    reply.bytes.assign(answer.bytes.begin(),
                       answer.bytes.begin() + static_cast<long>(std::min(answer.bytes.size(), kMaxRecordedBytes)));
    // A cut reply keeps the length the device gave.
    if (answer.claim >= 0)
      reply.claim = answer.claim;
    else if (answer.bytes.size() > reply.bytes.size())
      reply.claim = static_cast<long long>(answer.bytes.size());
  }
  return reply;
}

// Per request the longest sequence: `from` joins `into`.
template <class TEntry, class TSame, class TSequence>
void Merge(std::vector<TEntry>& into, const std::vector<TEntry>& from, TSame same, TSequence sequence) {
  // Sequences are replaced whole, not joined end to end, since each object starts a replay at the
  // first reply. If `into` holds two replies for a request and `from` three, the three take their
  // place; with equal counts the earlier sequence stays.
  for (const TEntry& entry : from) {
    auto at = std::find_if(into.begin(), into.end(), [&](const TEntry& e) { return same(e, entry); });
    if (at == into.end())
      into.push_back(entry);
    else if (sequence(entry).size() > sequence(*at).size())
      *at = entry;
  }
}

// Two dot requests are the same only if instance, type, path and data all agree; the same command
// to another instance gets its own sequence.
bool SameDot(const TProfileDot& a, const TProfileDot& b) {
  return a.instance == b.instance && a.type == b.type && a.path == b.path && a.hasData == b.hasData && a.data == b.data;
}
// The command byte alone is the key, as in the replay's lookup, so requests that differ only in
// their data share one sequence.
bool SameSkarn(const TProfileSkarn& a, const TProfileSkarn& b) { return a.cmd == b.cmd; }
bool SameIPMI(const TProfileIPMI& a, const TProfileIPMI& b) {
  return a.netFn == b.netFn && a.cmd == b.cmd && a.prefix == b.prefix;
}

// Guards gRecord and gSMBiosDone. It is also held while the files are written, so a file made from
// an older state of the record cannot replace a newer one.
std::mutex gRecordLock;
// Grows with each recorder that is destroyed, so the file written last covers the earlier objects
// of the process too.
TMachineProfileData gRecord;
bool gSMBiosDone = false;

std::string UtcNow() {
  std::time_t now = std::time(nullptr);
  struct tm parts;
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// The directory for the recording: made 0700 when missing, entered only
// when it is no link and a path nobody else can change leads to it, so that
// what is recorded (passwords among it) never lands where someone else put
// the name. Its descriptor, or -1, said once on the console and in the
// log, when it cannot be used.
int OpenRecordingDirectory(const std::string& dir) {
  TWriteRefusal refusal;
  // The caller owns the descriptor and has to close it.
  const int fd = OpenOutputDirectory(dir, true, 0700, &refusal);
  if (fd < 0)
    WarnOncePerProcess("machine recording directory " + refusal.Text() + ": nothing is recorded.");
  return fd;
}

// Writes `text` to `name` in the open directory `dirFd` (`dir` in
// messages) through a fresh temporary file of mode 0600 beside it, never
// following a link planted there.
bool ReplaceFile(int dirFd, const std::string& dir, const std::string& name, const std::string& text) {
  // Cleared first, so that a failure that sets no errno is not reported with a stale one; the
  // message then falls back to EIO.
  errno = 0;
  try {
    TAtomicFile file(dirFd, dir, name, 0600);
    file.Write(text);
    file.Commit(TAtomicFile::EReplace::eOurFileOrLink);
  } catch (const TTAVIXException&) {
    // Saved before the message is built, because building and logging it may change errno.
    const int error = errno;
    Log(ILogger::eError,
        "Machine recording " + dir + "/" + name + " cannot be written: " + std::strerror(error ? error : EIO));
    return false;
  }
  return true;
}

// Once per process: the machine's SMBIOS table beside the driver's answers.
// The kernel's copy is readable by root only; without it the recording has
// no smbios.bin and a replay has no table, as on a machine without one.
void CopySMBiosOnce(const std::string& dir) {
  // Call with gRecordLock held; the flag has no lock of its own.
  if (gSMBiosDone)
    return;
  // Set before the attempt, so a copy that fails is neither tried nor reported again by later
  // objects.
  gSMBiosDone = true;
  const std::string target = dir + "/smbios.bin";
  const TSMBiosStatus status = smBiosWriteDump(nullptr, nullptr, target.c_str());
  if (status == kSMBiosSuccess)
    return;
  // A table that cannot be read is an ordinary outcome, so it is logged as status; failing to
  // write the dump is an error.
  if (status == kSMBiosNoTable) {
    Log(ILogger::eStatus, "The SMBIOS table cannot be read: the recording in " + dir + " has no smbios.bin.");
  } else {
    Log(ILogger::eError, "The SMBIOS table cannot be written to " + target + ".");
  }
}

// Owns the real backend and answers the fact questions from fSeen, so the caller sees exactly the
// facts that are recorded. Requests still go to the real backend each time.
class TRecordingBackend : public TBackend {
public:
  TRecordingBackend(std::unique_ptr<TBackend> inner, const std::string& dir) : fInner(std::move(inner)), fDir(dir) {
    // The facts the device backend gives cost no request; asking them all
    // now lets a replay answer every question the same way.
    for (int i = 0; i < 5; ++i)
      fSeen.probes[i] = fInner->Probe(static_cast<EProbe>(i));
    fSeen.ipmiDriver = fInner->IPMIDriverPresent();
    // Kept within 0 to 255: -1 becomes 0 and 300 becomes 255.
    fSeen.instances = std::max(0, std::min(255, fInner->DiscoverSPs()));
    fSeen.boxId = fInner->BoxID();
    fSeen.dotList = fInner->DotList(fSeen.components);
    // DotList answers from this copy, so the caller gets the shortened list as well.
    if (fSeen.components.size() > 4096)
      fSeen.components.resize(4096);
  }

  // The only place where an object's recording reaches the record and the disk; an object that is
  // never deleted leaves nothing. Exceptions stop here because one leaving a destructor ends the
  // process.
  ~TRecordingBackend() override {
    try {
      Write();
    } catch (...) {
      Log(ILogger::eError, "Machine recording in " + fDir + " failed.");
    }
  }

  bool Probe(EProbe probe) override { return fSeen.probes[static_cast<int>(probe)]; }
  bool IPMIDriverPresent() override { return fSeen.ipmiDriver; }
  int DiscoverSPs() override { return fSeen.instances; }
  unsigned char BoxID() override { return fSeen.boxId; }
  bool DotList(std::vector<TComponentCount>& components) override {
    if (fSeen.dotList)
      components = fSeen.components;
    return fSeen.dotList;
  }

  TSendReply SendDot(const TDotRequest& request, int capacity) override {
    // The device is asked first; if it throws, nothing is noted for this request.
    const TSendReply answer = fInner->SendDot(request, capacity);
    // A profile names a dot command by a path of at least one byte.
    if (!request.path.empty()) {
      TProfileDot key;
      key.instance = request.instance;
      key.type = request.type;
      key.path = request.path;
      // Set even when the data is empty, so the line still carries the word "data" and states that
      // the request had none.
      key.hasData = true;
      key.data = request.data;
      // Replies are appended in the order the device gave them. A replay hands them out in that
      // order and then repeats the last: A, B is replayed as A, B, B.
      Add(fSeen.dots, key, SameDot, [](TProfileDot& d) -> std::vector<TProfileReply>& {
        return d.replies;
      }).push_back(FromSendReply(answer));
    }
    return answer;
  }

  TSendReply SendSkarn(const TSkarnRequest& request, int capacity) override {
    const TSendReply answer = fInner->SendSkarn(request, capacity);
    TProfileSkarn key;
    key.cmd = request.cmd;
    Add(fSeen.skarns, key, SameSkarn, [](TProfileSkarn& s) -> std::vector<TProfileReply>& {
      return s.replies;
    }).push_back(FromSendReply(answer));
    return answer;
  }

  TIPMIReply SendIPMI(const TIPMIRequest& request, int dataCapacity) override {
    const TIPMIReply answer = fInner->SendIPMI(request, dataCapacity);
    TProfileIPMI key;
    key.netFn = request.netFn;
    key.cmd = request.cmd;
    // The whole request data becomes the prefix to match.
    key.prefix = request.data;
    TProfileIPMIAnswer recorded;
    recorded.answered = answer.answered;
    // An unanswered request keeps the default code and no data, and is written as "noanswer".
    if (answer.answered) {
      recorded.completionCode = answer.completionCode;
      recorded.data.assign(answer.data.begin(),
                           answer.data.begin() + static_cast<long>(std::min(answer.data.size(), kMaxRecordedBytes)));
    }
    Add(fSeen.ipmis, key, SameIPMI, [](TProfileIPMI& p) -> std::vector<TProfileIPMIAnswer>& {
      return p.answers;
    }).push_back(recorded);
    return answer;
  }

private:
  template <class TEntry, class TSame, class TSequence>
  static auto Add(std::vector<TEntry>& entries, const TEntry& key, TSame same, TSequence sequence)
      -> decltype(sequence(entries.front())) {
    // Finds the entry for the key or appends it with an empty sequence. The reference returned
    // points into the vector, so use it before the next Add, which may move the entries.
    for (TEntry& e : entries)
      if (same(e, key))
        return sequence(e);
    entries.push_back(key);
    return sequence(entries.back());
  }

  // The merge comes before the directory is opened, so when the directory cannot be used the data
  // stays in gRecord and a later object can still write it.
  void Write() {
    std::lock_guard<std::mutex> hold(gRecordLock);
    // The facts are the machine's, the same for every object.
    std::copy(std::begin(fSeen.probes), std::end(fSeen.probes), std::begin(gRecord.probes));
    gRecord.ipmiDriver = fSeen.ipmiDriver;
    gRecord.instances = fSeen.instances;
    gRecord.boxId = fSeen.boxId;
    gRecord.dotList = fSeen.dotList;
    gRecord.components = fSeen.components;
    Merge(gRecord.dots, fSeen.dots, SameDot,
          [](const TProfileDot& d) -> const std::vector<TProfileReply>& { return d.replies; });
    Merge(gRecord.skarns, fSeen.skarns, SameSkarn,
          [](const TProfileSkarn& s) -> const std::vector<TProfileReply>& { return s.replies; });
    Merge(gRecord.ipmis, fSeen.ipmis, SameIPMI,
          [](const TProfileIPMI& p) -> const std::vector<TProfileIPMIAnswer>& { return p.answers; });
    gRecord.origin = "recorded " + UtcNow();
    const int dirFd = OpenRecordingDirectory(fDir);
    if (dirFd < 0)
      return;
    // The result can be ignored, as ReplaceFile logs its own failure and the SMBIOS copy does not
    // depend on it.
    ReplaceFile(dirFd, fDir, "sp.profile", FormatMachineProfile(gRecord));
    ::close(dirFd);
    CopySMBiosOnce(fDir);
  }

  std::unique_ptr<TBackend> fInner;
  std::string fDir;
  TMachineProfileData fSeen;
};

} // namespace

// Writes one line per reply and repeats the request in front of each: three replies to one request
// give three lines in sequence order. A request without replies gives no line.
std::string FormatMachineProfile(const TMachineProfileData& profile) {
  std::string out;
  out += "# " + (profile.origin.empty() ? std::string("synthetic") : profile.origin) + "\n";
  out += "# Replies may hold passwords in clear: never commit a profile recorded on a real machine.\n";
  out += "tavix-machine-profile 1\n";
  for (int i = 0; i < 5; ++i)
    out += std::string("probe ") + kProbeNames[i] + (profile.probes[i] ? " true\n" : " false\n");
  out += std::string("ipmi-driver ") + (profile.ipmiDriver ? "1\n" : "0\n");
  out += "instances " + std::to_string(profile.instances) + "\n";
  out += "box-id " + Hex(profile.boxId) + "\n";
  out += std::string("dotlist ") + (profile.dotList ? "ok\n" : "fail\n");
  for (const TComponentCount& c : profile.components) {
    // Path {1, 2, 3} with count 4 gives "component 1.2.3 4".
    out += "component " + std::to_string(c.path[0]) + "." + std::to_string(c.path[1]) + "." +
           std::to_string(c.path[2]) + " " + std::to_string(c.count) + "\n";
  }
  for (const TProfileDot& d : profile.dots) {
    // A negative instance is written as "*".
    std::string head = "dot " + (d.instance < 0 ? std::string("*") : std::to_string(d.instance)) + " " +
                       std::to_string(d.type) + " " + DotPath(d.path);
    if (d.hasData) {
      head += " data";
      AppendBytes(head, d.data);
    }
    for (const TProfileReply& r : d.replies)
      out += head + " -> " + ReplyText(r) + "\n";
  }
  for (const TProfileSkarn& s : profile.skarns)
    for (const TProfileReply& r : s.replies)
      out += "skarn " + Hex(s.cmd) + " -> " + ReplyText(r) + "\n";
  for (const TProfileIPMI& p : profile.ipmis) {
    std::string head = "ipmi " + Hex(p.netFn) + " " + Hex(p.cmd);
    // Here an empty prefix drops the word "data"; for dot lines hasData decides instead.
    if (!p.prefix.empty()) {
      head += " data";
      AppendBytes(head, p.prefix);
    }
    for (const TProfileIPMIAnswer& a : p.answers) {
      std::string line = head + " -> ";
      if (a.answered) {
        line += "cc " + Hex(a.completionCode);
        AppendBytes(line, a.data);
      } else {
        line += "noanswer";
      }
      out += line + "\n";
    }
  }
  return out;
}

// Takes ownership of `inner` and asks it for all its facts before returning, so `inner` must not
// be null.
std::unique_ptr<TBackend> MakeRecordingBackend(std::unique_ptr<TBackend> inner, const std::string& dir) {
  return std::unique_ptr<TBackend>(new TRecordingBackend(std::move(inner), dir));
}

// Leaves files on disk and living recorders alone; a recorder destroyed afterwards still adds what
// it saw.
void ResetRecording() {
  std::lock_guard<std::mutex> hold(gRecordLock);
  gRecord = TMachineProfileData();
  gSMBiosDone = false;
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
