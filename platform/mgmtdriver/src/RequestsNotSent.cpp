#include <mgmtdriver/RequestsNotSent.h>

#include <mgmtdriver/SPLibrary.h>
#include <string>
#include <tavixcore/Console.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

namespace NQORVTAVIX20 {

TIPMIRequestsNotSentNotice::TIPMIRequestsNotSentNotice(const char* plugin, const char* missing) noexcept
    : fPlugin(plugin), fMissing(missing), fBefore(SPLibrary::ipmiRequestsNotSent().count) {}

TIPMIRequestsNotSentNotice::~TIPMIRequestsNotSentNotice() {
  try {
    const TIPMIRequestsNotSent now = SPLibrary::ipmiRequestsNotSent();
    if (now.count <= fBefore)
      return;
    const unsigned long count = now.count - fBefore;
    const std::string text = std::string(fPlugin) + ": " + std::to_string(count) +
                             (count == 1 ? " IPMI request" : " IPMI requests") + " not sent: " + now.why + "; " +
                             fMissing + ".";
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning, text);
    // A plug-in asked once per class says what it lacks once, while the
    // reason stays the same; the log has every count.
    if (FirstTimeInProcess(std::string(fPlugin) + ": IPMI requests not sent: " + now.why))
      ConsoleWarning(text);
  } catch (...) {
    // Out of memory at the end of a collection: the driver said the loss.
  }
}

} // namespace NQORVTAVIX20
