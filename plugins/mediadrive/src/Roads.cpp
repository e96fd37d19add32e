// The two collection roads of the tape and disk collector: log-sense pages
// of the SCSI generic devices, and SMART data of the IDE disks.
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include "TapePlugin.h"

namespace NQORVTAVIX20 {
namespace NMediaDrive {

namespace {

void Debug(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eDebug, text); }

bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (name == n)
      return true;
  return false;
}

} // namespace

void TTapePluginCallbacks::collectSCSISenseData(boost::shared_ptr<ICIMNamespace>, TClassList& requested) {
  Debug("Calling collectSCSISenseData");
  if (requested.empty() ||
      !OneOf(requested.front()->GetName(TContextMap()),
             {"QORVEX_SCSISenseRawData", "QORVEX_DDS4SensePageData", "QORVEX_DDS5SensePageData",
              "QORVEX_VS160SensePageData", "QORVEX_QuantumSensePageData"}))
    return;
  Debug("Initializing SCSI Tapes Drives ...");
  // The device walk and the page instances are not built yet.
}

void TTapePluginCallbacks::collectIDESMARTData(boost::shared_ptr<ICIMNamespace>, TClassList& requested) {
  Debug("Calling collectIDESMARTData");
  if (requested.empty() ||
      !OneOf(requested.front()->GetName(TContextMap()),
             {"QORVEX_IDESMARTAttrib", "QORVEX_IDESMARTErrorLog", "QORVEX_IDESMARTRecordInLog",
              "QORVEX_IDESMARTError", "QORVEX_IDESMARTErrorCmdData", "QORVEX_IDESMARTLogCmdData"}))
    return;
  // The disk walk and the SMART instances are not built yet.
}

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
