#include <cstdlib>
#include <exception>
#include <string>

#include <tavixcore/CIMDateTime.h>
#include <tavixcore/Logger.h>
#include <tavixcore/ModelMemory.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Settings.h>
#include <tavixcore/TAVIXException.h>

#include "Harvester.h"

namespace {

// TAVIX_TEST_LOCAL_TIME (a CIM time stamp) is the time of the whole run, so
// that the tests can compare what a run writes to the byte.
void FixLocalTimeFromSetting() {
  using namespace NQORVTAVIX20;
  const char* fixed = SettingValue(ESetting::eTestLocalTime);
  if (!fixed || !*fixed)
    return;
  try {
    const TCIMDateTime stamp{std::string(fixed)};
    if (!stamp.IsInterval()) {
      TOSSpecific::FixLocalTime(stamp);
      return;
    }
  } catch (const TTAVIXException&) {
  }
  TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning, std::string("TAVIX_TEST_LOCAL_TIME '") + fixed +
                                                                "' is not a CIM time stamp; using the clock.");
}

} // namespace

int main(int argc, char** argv) {
  // A run builds the snapshot's model, or reads one back, in one go: the
  // heap is the program's to set, once, before anything is allocated.
  NQORVTAVIX20::ReserveModelMemory(NQORVTAVIX20::kModelMemory);
  FixLocalTimeFromSetting();
  NQORVTAVIX20::THarvester harvester;
  try {
    return harvester.Main(argc, argv);
  } catch (const std::exception& e) {
    // No step handled it: an orderly end all the same, so the console log
    // goes away and the user sees why.
    harvester.CaptureConsole(std::string("ERROR: Exception ") + e.what() + "\n");
  } catch (...) {
    harvester.CaptureConsole("ERROR: Unknown exception\n");
  }
  harvester.WaitForKeyAndExit(1);
}
