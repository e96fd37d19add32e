#include <tavixcore/SnapshotGaps.h>

#include <mutex>
#include <utility>

namespace NQORVTAVIX20 {

namespace {

// A run has a handful of plug-ins; more than this are not remembered.
const std::size_t kMaxSnapshotGaps = 64;

struct TSnapshotGaps {
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> noted;
};

// Made on first use and never destroyed: a plug-in may note during exit.
TSnapshotGaps& Gaps() {
  static TSnapshotGaps* gaps = new TSnapshotGaps();
  return *gaps;
}

} // namespace

void NoteSnapshotGap(const std::string& who, const std::string& text) {
  try {
    TSnapshotGaps& g = Gaps();
    std::lock_guard<std::mutex> hold(g.lock);
    for (auto& noted : g.noted)
      if (noted.first == who) {
        noted.second = text;
        return;
      }
    if (g.noted.size() < kMaxSnapshotGaps)
      g.noted.emplace_back(who, text);
  } catch (...) {
    // Out of memory: the run goes on unsaid.
  }
}

std::vector<std::string> SnapshotGaps() {
  TSnapshotGaps& g = Gaps();
  std::lock_guard<std::mutex> hold(g.lock);
  std::vector<std::string> texts;
  texts.reserve(g.noted.size());
  for (const auto& noted : g.noted)
    texts.push_back(noted.second);
  return texts;
}

} // namespace NQORVTAVIX20
