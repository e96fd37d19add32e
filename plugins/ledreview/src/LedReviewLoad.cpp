// The library's load-time constructor. Kept apart from the entry class so
// that tests can build the class without a load-time object. Nothing here is
// visible outside the library: the basic analysis has an init function of
// the same name.
#include "LedReviewPlugin.h"

#include <tavixcore/RootObject.h>

using namespace NQORVTAVIX20;

namespace {

void FirstLookInit() {
  try {
    new TLedReviewPluginCallbacks();
  } catch (const std::exception& e) {
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, std::string("Glow Board Analysis not loaded: ") + e.what());
  } catch (...) {
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, "Glow Board Analysis not loaded.");
  }
}

struct TLoad {
  TLoad() { FirstLookInit(); }
} gLoad;

} // namespace
