#include <tavixcore/StandIns.h>

#include <mutex>
#include <utility>
#include <vector>

namespace NQORVTAVIX20 {

namespace {

// A run has a handful of readers and settings; more distinct stand-ins than
// this are not remembered.
const std::size_t kMaxStandIns = 64;

struct TStandIns {
  std::mutex lock;
  std::vector<std::pair<EStandIn, std::string>> noted;
};

// Made on first use and never destroyed: a reader may note during exit.
TStandIns& StandIns() {
  static TStandIns* standIns = new TStandIns();
  return *standIns;
}

const char* KindName(EStandIn kind) {
  switch (kind) {
  case EStandIn::eMachineProfile:
    return "machine profile";
  case EStandIn::eDeviceSet:
    return "device set";
  case EStandIn::eSMBiosDump:
    return "SMBIOS dump";
  case EStandIn::eMemoryImage:
    return "memory image";
  }
  return "stand-in";
}

} // namespace

void NoteStandIn(EStandIn kind, const std::string& path) {
  try {
    TStandIns& s = StandIns();
    std::lock_guard<std::mutex> hold(s.lock);
    for (const auto& noted : s.noted)
      if (noted.first == kind && noted.second == path)
        return;
    if (s.noted.size() < kMaxStandIns)
      s.noted.emplace_back(kind, path);
  } catch (...) {
    // Out of memory: the run goes on unsaid.
  }
}

std::string StandInsText() {
  TStandIns& s = StandIns();
  std::lock_guard<std::mutex> hold(s.lock);
  std::string text;
  for (EStandIn kind : {EStandIn::eMachineProfile, EStandIn::eDeviceSet, EStandIn::eSMBiosDump, EStandIn::eMemoryImage})
    for (const auto& noted : s.noted) {
      if (noted.first != kind)
        continue;
      if (!text.empty())
        text += ", ";
      text += std::string("the ") + KindName(kind) + " '" + noted.second + "'";
    }
  return text;
}

} // namespace NQORVTAVIX20
