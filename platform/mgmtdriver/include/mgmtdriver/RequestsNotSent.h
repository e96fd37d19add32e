#pragma once
// What a plug-in says when the driver did not send requests of its
// collection (SPLibrary::ipmiRequestsNotSent).
#include <mgmtdriver/Export.h>

namespace NQORVTAVIX20 {

// Made when a plug-in's collection begins. When it goes, and the driver
// refused IPMI requests in between, one log line says how many, why and
// what the snapshot lacks for it, for example "libglowboard: 6 IPMI
// requests not sent: the controller at 127.0.0.1:623 is gone; the LEDs are
// missing from this snapshot.", and so does one console line the first
// time in the run that the plug-in lacks them for that reason. `plugin`
// and `missing` are the plug-in's own constant texts. Never throws.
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
};

} // namespace NQORVTAVIX20
