// Which backend a new SPLibrary object gets.

#include <cstdlib>

#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Settings.h>
#include <tavixcore/StandIns.h>

#include "Backend.h"
#include "Recording.h"

namespace NQORVTAVIX20 {
namespace mgmtdriver {

// Picks the backend from two settings, looked up on each call: a profile wins over the devices,
// and a record setting only wraps the device backend. A null or empty value counts as unset.
std::unique_ptr<TBackend> MakeBackend() {
  const char* profile = SettingValue(ESetting::eMachineProfile);
  const char* record = SettingValue(ESetting::eMachineProfileRecord);
  const bool recording = record && *record;
  if (profile && *profile) {
    NoteStandIn(EStandIn::eMachineProfile, profile);
    // A replayed machine is not recorded again.
    if (recording) {
      // The warning is best effort: a logger that throws must not keep the caller from getting its
      // backend.
      try {
        TRootObject::GetCoreLogger()->WriteLog(
            ILogger::eWarning,
            "TAVIX_MACHINE_PROFILE_RECORD is ignored while TAVIX_MACHINE_PROFILE is set: nothing is recorded.");
      } catch (...) {
      }
    }
    return MakeProfileBackend(profile);
  }
  if (recording)
    return MakeRecordingBackend(MakeDeviceBackend(), record);
  return MakeDeviceBackend();
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
