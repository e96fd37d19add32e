// The library's load-time constructor: the plug-in manager loads the library
// and the entry object registers itself from here. Kept apart from the entry
// class so that tests can build the class without a load-time object.
#include <exception>
#include <string>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include "FirstLookPlugin.h"

namespace {

// Internal: another analysis library has a function of this name.
void FirstLookInit() {
  // Nothing may leave a load-time constructor: the process would end. The
  // library then stays loaded without an entry object.
  try {
    new TFirstLookPluginCallbacks();
  } catch (const std::exception& e) {
    NFirstLook::Log(NQORVTAVIX20::ILogger::eError, std::string("Basic Analysis: registration failed: ") + e.what());
  } catch (...) {
    NFirstLook::Log(NQORVTAVIX20::ILogger::eError, "Basic Analysis: registration failed: unknown exception");
  }
}

struct TLoad {
  TLoad() { FirstLookInit(); }
} gLoad;

} // namespace
