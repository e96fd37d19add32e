#include <mgmtdriver/RequestsNotSent.h>

#include <mgmtdriver/SPLibrary.h>
#include <map>
#include <mutex>
#include <string>
#include <tavixcore/SnapshotGaps.h>

namespace NQORVTAVIX20 {

namespace {

struct TLacking {
  unsigned long notSent = 0;
  unsigned long unanswered = 0;
};

// Each plug-in's requests lost over the whole run: a plug-in collected once
// per class says the whole once.
struct TLackingByPlugin {
  std::mutex lock;
  std::map<std::string, TLacking> plugins;
};

// Made on first use and never destroyed: a plug-in may collect during exit.
TLackingByPlugin& Lacking() {
  static TLackingByPlugin* lacking = new TLackingByPlugin();
  return *lacking;
}

// "not sent" stays the whole text of a plug-in whose requests were all
// refused; one lost in flight is said as what it is.
const char* HowLost(const TLacking& lacking) {
  if (lacking.unanswered == 0)
    return " not sent: ";
  if (lacking.notSent == 0)
    return " not answered: ";
  return " not sent or not answered: ";
}

} // namespace

TIPMIRequestsNotSentNotice::TIPMIRequestsNotSentNotice(const char* plugin, const char* missing) noexcept
    : fPlugin(plugin), fMissing(missing), fBefore(0), fBeforeUnanswered(0) {
  const TIPMIRequestsNotSent now = SPLibrary::ipmiRequestsNotSent();
  fBefore = now.count;
  fBeforeUnanswered = now.unanswered;
}

TIPMIRequestsNotSentNotice::~TIPMIRequestsNotSentNotice() {
  try {
    const TIPMIRequestsNotSent now = SPLibrary::ipmiRequestsNotSent();
    const unsigned long notSent = now.count > fBefore ? now.count - fBefore : 0;
    const unsigned long unanswered = now.unanswered > fBeforeUnanswered ? now.unanswered - fBeforeUnanswered : 0;
    if (notSent == 0 && unanswered == 0)
      return;
    TLacking total;
    {
      TLackingByPlugin& lacking = Lacking();
      std::lock_guard<std::mutex> hold(lacking.lock);
      TLacking& plugin = lacking.plugins[fPlugin];
      plugin.notSent += notSent;
      plugin.unanswered += unanswered;
      total = plugin;
    }
    const unsigned long count = total.notSent + total.unanswered;
    NoteSnapshotGap(fPlugin, std::string(fPlugin) + ": " + std::to_string(count) +
                                 (count == 1 ? " IPMI request" : " IPMI requests") + HowLost(total) + now.why + "; " +
                                 fMissing + ".");
  } catch (...) {
    // Out of memory at the end of a collection: the driver said the loss.
  }
}

} // namespace NQORVTAVIX20
