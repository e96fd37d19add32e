// Check 6: entries of the operating system's event log that the RAID
// family's Windows drivers wrote. The snapshot of a machine without that
// log is normal, so this check handles its own lookup failures.
#include <cstring>
#include "ArrayReviewPlugin.h"
#include "ArrayReviewTables.h"
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;
using namespace NArrayReview;

namespace {

const char kLookupFailed[] = "Arrayreview: Error getting class or property";

// The event ids compared whole, at the width of a long: an id whose high
// bits carry a severity or facility is another event.
bool IsDriverEvent(long id) {
  static const long kEvents[] = {9, 11, 15, 26, 50, 51};
  for (long e : kEvents)
    if (id == e)
      return true;
  return false;
}

// The first driver file of the table that the message names, or null.
const char* DriverIn(const std::string& message) {
  for (unsigned i = 0; i < kRaidDriverFileCount; ++i)
    if (std::strstr(message.c_str(), kRaidDriverFiles[i]))
      return kRaidDriverFiles[i];
  return nullptr;
}

} // namespace

void TArrayReviewPluginCallbacks::SystemEventLogAnalysys(boost::shared_ptr<ICIMNamespace> ns) {
  TInstances records;
  try {
    records = InstancesOf(ns, "QORVEX_WindowsSystemEventLogRecord");
  } catch (const TTAVIXException&) {
    Log(ILogger::eDebug, kLookupFailed);
    return;
  }
  for (const boost::shared_ptr<ICIMInstance>& record : records) {
    long id = 0;
    try {
      const TCIMValue value = ValueOf(record, "EventID");
      if (value.IsNull())
        continue;
      id = TextToLong(value.ToString(10));
    } catch (const TTAVIXException&) {
      Log(ILogger::eDebug, kLookupFailed);
      return;
    }
    if (!IsDriverEvent(id))
      continue;

    std::string message;
    try {
      const TCIMValue value = ValueOf(record, "Message");
      if (value.IsNull())
        continue;
      message = value.ToString(10);
    } catch (const TTAVIXException& e) {
      if (e.GetCode() == TTAVIXStatusCode::eStatusNotFound)
        continue;
      Log(ILogger::eDebug, kLookupFailed);
      return;
    }
    if (const char* driver = DriverIn(message))
      Finding(
          Format("%sRAID driver %s reported event ID %ld in the system event log", fMessagePrefix.c_str(), driver, id));
  }
}
