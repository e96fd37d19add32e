// Replays a machine profile's sp.profile.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <tavixcore/Console.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

#include "Backend.h"
#include "Profile.h"

namespace NQORVTAVIX20 {
namespace mgmtdriver {

namespace {

// A profile larger than this is not a machine's answers but a mistake.
const std::size_t kMaxProfileSize = 64 * 1024 * 1024;

// A profile that cannot be used leaves the run with an empty machine: said
// once where the user looks, the console, and once in the log.
void Report(const std::string& text) {
  try {
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, text);
  } catch (...) {
    // Nothing left to report with.
  }
  ConsoleWarning(text);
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
template <class TReply> const TReply& NextOf(const std::vector<TReply>& replies, size_t& cursor) {
  const TReply& reply = replies[cursor < replies.size() ? cursor : replies.size() - 1];
  if (cursor < replies.size())
    ++cursor;
  return reply;
}

// A profile as parsed once for the whole process; it is read-only for the
// run, so every SPLibrary object of that profile replays the same one.
struct TLoadedProfile {
  explicit TLoadedProfile(TMachineProfileData data) : profile(std::move(data)), index(profile) {}
  const TMachineProfileData profile;
  const TProfileIndex index;
};

class TProfileBackend : public TBackend {
public:
  explicit TProfileBackend(std::shared_ptr<const TLoadedProfile> loaded)
      : fLoaded(std::move(loaded)), fProfile(fLoaded->profile), fDotCursors(fProfile.dots.size(), 0),
        fSkarnCursors(fProfile.skarns.size(), 0), fIPMICursors(fProfile.ipmis.size(), 0) {}

  bool Probe(EProbe probe) override { return fProfile.probes[static_cast<int>(probe)]; }
  bool IPMIDriverPresent() override { return fProfile.ipmiDriver; }
  int DiscoverSPs() override { return fProfile.instances; }
  unsigned char BoxID() override { return fProfile.boxId; }

  bool DotList(std::vector<TComponentCount>& components) override {
    if (!fProfile.dotList)
      return false;
    components = fProfile.components;
    return true;
  }

  TSendReply SendDot(const TDotRequest& request, int /*capacity*/) override {
    const int found = fLoaded->index.FindDot(request.instance, request.type, request.path, request.data);
    if (found < 0)
      return TSendReply();
    const size_t i = static_cast<size_t>(found);
    return ToSendReply(NextOf(fProfile.dots[i].replies, fDotCursors[i]));
  }

  TSendReply SendSkarn(const TSkarnRequest& request, int /*capacity*/) override {
    const int found = fLoaded->index.FindSkarn(request.cmd);
    if (found < 0)
      return TSendReply();
    const size_t i = static_cast<size_t>(found);
    return ToSendReply(NextOf(fProfile.skarns[i].replies, fSkarnCursors[i]));
  }

  TIPMIReply SendIPMI(const TIPMIRequest& request, int /*dataCapacity*/) override {
    TIPMIReply reply;
    const int found = fLoaded->index.FindIPMI(request.netFn, request.cmd, request.data);
    if (found < 0)
      return reply;
    const size_t i = static_cast<size_t>(found);
    const TProfileIPMIAnswer& answer = NextOf(fProfile.ipmis[i].answers, fIPMICursors[i]);
    reply.answered = answer.answered;
    reply.completionCode = answer.completionCode;
    reply.data = answer.data;
    return reply;
  }

private:
  std::shared_ptr<const TLoadedProfile> fLoaded;
  const TMachineProfileData& fProfile;
  std::vector<size_t> fDotCursors;
  std::vector<size_t> fSkarnCursors;
  std::vector<size_t> fIPMICursors;
};

// What a profile directory looked like when it was loaded. A different
// look (a test that writes another profile at the same place) loads again;
// the same look reuses what was loaded, a fault included, so a fault is
// said once however many SPLibrary objects the run makes.
struct TProfileLook {
  int dirErrno = 0; // 0: the directory could be looked at
  bool isDir = false;
  int fileErrno = 0; // 0: sp.profile could be looked at
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedSeconds = 0;
  long modifiedNanoseconds = 0;
  long long changedSeconds = 0;
  long changedNanoseconds = 0;

  bool operator==(const TProfileLook& o) const {
    return dirErrno == o.dirErrno && isDir == o.isDir && fileErrno == o.fileErrno && device == o.device &&
           inode == o.inode && size == o.size && modifiedSeconds == o.modifiedSeconds &&
           modifiedNanoseconds == o.modifiedNanoseconds && changedSeconds == o.changedSeconds &&
           changedNanoseconds == o.changedNanoseconds;
  }
};

TProfileLook Look(const std::string& dir, const std::string& path) {
  TProfileLook look;
  struct stat info;
  if (::stat(dir.c_str(), &info) != 0) {
    look.dirErrno = errno;
    return look;
  }
  look.isDir = S_ISDIR(info.st_mode);
  if (!look.isDir)
    return look;
  // The name itself: a link there is refused when read, a dangling one too,
  // not taken for a missing file.
  if (::lstat(path.c_str(), &info) != 0) {
    look.fileErrno = errno;
    return look;
  }
  look.device = info.st_dev;
  look.inode = info.st_ino;
  look.size = info.st_size;
  look.modifiedSeconds = static_cast<long long>(info.st_mtim.tv_sec);
  look.modifiedNanoseconds = info.st_mtim.tv_nsec;
  look.changedSeconds = static_cast<long long>(info.st_ctim.tv_sec);
  look.changedNanoseconds = info.st_ctim.tv_nsec;
  return look;
}

// The profile of `dir`, or null for the absent machine (reported here).
std::shared_ptr<const TLoadedProfile> Load(const std::string& dir, const std::string& path, const TProfileLook& look) {
  if (look.dirErrno == ENOENT) {
    Report("Machine profile " + dir + " does not exist: the machine has no service processor.");
    return nullptr;
  }
  if (look.dirErrno != 0 || !look.isDir) {
    Report("Machine profile " + dir + " is not a directory: the machine has no service processor.");
    return nullptr;
  }
  // No sp.profile: a machine without a service processor, nothing to say.
  if (look.fileErrno == ENOENT)
    return nullptr;
  std::string text;
  TFileReadError readError;
  if (!ReadWholeFile(path, kMaxProfileSize, text, &readError)) {
    if (readError.fKind == TFileReadError::eTooLarge)
      Report("profile " + path + " line 1: file larger than 64 MiB");
    else
      Report("profile " + path + " cannot be read (" + readError.Reason() + "): the machine has no service processor.");
    return nullptr;
  }
  TMachineProfileData profile;
  std::string error;
  if (!ParseMachineProfile(text, path, profile, error)) {
    Report(error);
    return nullptr;
  }
  return std::make_shared<const TLoadedProfile>(std::move(profile));
}

struct TLoaded {
  TProfileLook look;
  std::shared_ptr<const TLoadedProfile> profile;
};

// Made on first use and never destroyed, so an SPLibrary object made or
// deleted during exit still finds it.
struct TProfileCache {
  std::mutex lock;
  std::map<std::string, TLoaded> byDirectory;
};

TProfileCache& Cache() {
  static TProfileCache* cache = new TProfileCache();
  return *cache;
}

} // namespace

std::unique_ptr<TBackend> MakeProfileBackend(const std::string& dir) {
  const std::string path = dir + "/sp.profile";
  const TProfileLook look = Look(dir, path);
  TProfileCache& cache = Cache();
  std::shared_ptr<const TLoadedProfile> profile;
  {
    // Held while loading, so objects made at the same time wait for the
    // one load instead of each reading and reporting the file.
    std::lock_guard<std::mutex> hold(cache.lock);
    const auto known = cache.byDirectory.find(dir);
    if (known != cache.byDirectory.end() && known->second.look == look) {
      profile = known->second.profile;
    } else {
      profile = Load(dir, path, look);
      TLoaded& entry = cache.byDirectory[dir];
      entry.look = look;
      entry.profile = profile;
    }
  }
  if (!profile)
    return MakeAbsentBackend();
  return std::unique_ptr<TBackend>(new TProfileBackend(std::move(profile)));
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
