// Replays a machine profile's sp.profile.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

#include "Backend.h"
#include "Profile.h"

namespace NQORVTAVIX20 {
namespace mgmtdriver {

namespace {

// A profile larger than this is not a machine's answers but a mistake.
const std::streamoff kMaxProfileSize = 64 * 1024 * 1024;

void LogError(const std::string& text) {
  try {
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, text);
  } catch (...) {
    // Nothing left to report with.
  }
}

TSendReply ToSendReply(const TProfileReply& reply) {
  TSendReply out;
  out.passed = reply.kind == TProfileReply::ePass;
  if (out.passed) {
    out.bytes = reply.bytes;
    out.claim = reply.claim;
  }
  return out;
}

// Which reply of a sequence comes next; each object has its own.
template <class TEntry, class TReply>
const TReply& NextOf(const std::vector<TReply>& replies, size_t& cursor) {
  const TReply& reply = replies[cursor < replies.size() ? cursor : replies.size() - 1];
  if (cursor < replies.size()) ++cursor;
  return reply;
}

class TProfileBackend : public TBackend {
public:
  explicit TProfileBackend(TMachineProfileData profile)
      : fProfile(std::move(profile)),
        fDotCursors(fProfile.dots.size(), 0),
        fSkarnCursors(fProfile.skarns.size(), 0),
        fIPMICursors(fProfile.ipmis.size(), 0) {}

  bool Probe(EProbe probe) override { return fProfile.probes[static_cast<int>(probe)]; }
  bool IPMIDriverPresent() override { return fProfile.ipmiDriver; }
  int DiscoverSPs() override { return fProfile.instances; }
  unsigned char BoxID() override { return fProfile.boxId; }

  bool DotList(std::vector<TComponentCount>& components) override {
    if (!fProfile.dotList) return false;
    components = fProfile.components;
    return true;
  }

  TSendReply SendDot(const TDotRequest& request, int /*capacity*/) override {
    // An exact instance beats "*"; among those, a line that names the data
    // beats one that does not.
    int best = -1;
    int bestRank = -1;
    for (size_t i = 0; i < fProfile.dots.size(); ++i) {
      const TProfileDot& d = fProfile.dots[i];
      if (d.type != request.type || d.path != request.path) continue;
      if (d.instance != -1 && d.instance != request.instance) continue;
      if (d.hasData && d.data != request.data) continue;
      const int rank = (d.instance != -1 ? 2 : 0) + (d.hasData ? 1 : 0);
      if (rank > bestRank) {
        best = static_cast<int>(i);
        bestRank = rank;
      }
    }
    if (best < 0) return TSendReply();
    return ToSendReply(NextOf<TProfileDot>(fProfile.dots[best].replies, fDotCursors[best]));
  }

  TSendReply SendSkarn(const TSkarnRequest& request, int /*capacity*/) override {
    for (size_t i = 0; i < fProfile.skarns.size(); ++i) {
      if (fProfile.skarns[i].cmd == request.cmd) {
        return ToSendReply(NextOf<TProfileSkarn>(fProfile.skarns[i].replies, fSkarnCursors[i]));
      }
    }
    return TSendReply();
  }

  TIPMIReply SendIPMI(const TIPMIRequest& request, int /*dataCapacity*/) override {
    int best = -1;
    for (size_t i = 0; i < fProfile.ipmis.size(); ++i) {
      const TProfileIPMI& p = fProfile.ipmis[i];
      if (p.netFn != request.netFn || p.cmd != request.cmd) continue;
      if (p.prefix.size() > request.data.size()) continue;
      if (!std::equal(p.prefix.begin(), p.prefix.end(), request.data.begin())) continue;
      if (best < 0 || p.prefix.size() > fProfile.ipmis[best].prefix.size()) best = static_cast<int>(i);
    }
    TIPMIReply reply;
    if (best < 0) return reply;
    const TProfileIPMIAnswer& answer =
        NextOf<TProfileIPMI>(fProfile.ipmis[best].answers, fIPMICursors[best]);
    reply.answered = answer.answered;
    reply.completionCode = answer.completionCode;
    reply.data = answer.data;
    return reply;
  }

private:
  TMachineProfileData fProfile;
  std::vector<size_t> fDotCursors;
  std::vector<size_t> fSkarnCursors;
  std::vector<size_t> fIPMICursors;
};

} // namespace

std::unique_ptr<TBackend> MakeProfileBackend(const std::string& dir) {
  struct stat info;
  if (::stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    LogError("Machine profile " + dir + " is not a directory: the machine has no service processor.");
    return MakeAbsentBackend();
  }
  const std::string path = dir + "/sp.profile";
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return MakeAbsentBackend();
  std::string text;
  // Only a regular file: opening a FIFO planted there would block the run.
  bool readable = ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
  std::ifstream in;
  if (readable) {
    in.open(path, std::ios::binary);
    readable = in.is_open();
  }
  if (readable) {
    if (info.st_size > kMaxProfileSize) {
      LogError("profile " + path + " line 1: file larger than 64 MiB");
      return MakeAbsentBackend();
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    readable = !in.bad();
    text = buffer.str();
  }
  if (!readable) {
    LogError("profile " + path + " cannot be read: the machine has no service processor.");
    return MakeAbsentBackend();
  }
  TMachineProfileData profile;
  std::string error;
  if (!ParseMachineProfile(text, path, profile, error)) {
    LogError(error);
    return MakeAbsentBackend();
  }
  return std::unique_ptr<TBackend>(new TProfileBackend(std::move(profile)));
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
