#pragma once
// What a plug-in says when the driver did not send requests of its
// collection (SPLibrary::ipmiRequestsNotSent).
#include <mgmtdriver/Export.h>

namespace NQORVTAVIX20 {

// Made when a plug-in's collection begins. When it goes, and the driver
// refused IPMI requests in between or lost them unanswered with the
// controller, the plug-in's note of what the snapshot lacks
// (SnapshotGaps.h) says how many over all its collections of the run, why
// and what is missing, for example "libglowboard: 6 IPMI requests not
// sent: the controller at 127.0.0.1:623 is gone; the LEDs are missing from
// this snapshot." ("not answered" when every one was lost in flight, "not
// sent or not answered" for both). The program says it once after the
// plug-in passes. `plugin` and `missing` are the plug-in's own constant
// texts. Never throws.
class MGMTDRIVER_EXPORT TIPMIRequestsNotSentNotice {
public:
  TIPMIRequestsNotSentNotice(const char* plugin, const char* missing) noexcept;
  ~TIPMIRequestsNotSentNotice();
  TIPMIRequestsNotSentNotice(const TIPMIRequestsNotSentNotice&) = delete;
  TIPMIRequestsNotSentNotice& operator=(const TIPMIRequestsNotSentNotice&) = delete;

private:
  const char* fPlugin;
  const char* fMissing;
  unsigned long fBefore;
  unsigned long fBeforeUnanswered;
};

} // namespace NQORVTAVIX20
