// The load hook: the library comes to life by creating its entry object.
#include <exception>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include "TapePlugin.h"

namespace {

using namespace NQORVTAVIX20;

struct TLoad {
  TLoad() {
    // Nothing may leave a load-time constructor; without a registered entry
    // object the library stays loaded and idle.
    try {
      NMediaDrive::mediadriveInit();
    } catch (const std::exception& e) {
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, std::string(NMediaDrive::kPluginName) +
                                                                  ": registration failed: " + e.what());
    } catch (...) {
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eError,
                                             std::string(NMediaDrive::kPluginName) + ": registration failed: ");
    }
  }
} gLoad;

} // namespace
