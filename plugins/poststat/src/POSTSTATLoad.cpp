// The load-time constructor of libpoststat.pi; kept out of the units the
// tests link, so each test makes its own entry object.
#include <exception>
#include <string>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include "POSTSTATPlugin.h"

using namespace NQORVTAVIX20;

namespace {

struct TLoad {
  TLoad() {
    // Nothing may leave a load-time constructor.
    try {
      POSTSTATPluginInit();
    } catch (const std::exception& e) {
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eError,
                                             std::string("POSTSTAT: registration failed: ") + e.what());
    } catch (...) {
      TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "POSTSTAT: registration failed");
    }
  }
} gLoad;

} // namespace
