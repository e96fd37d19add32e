// The plug-in registers itself when its library is loaded.
#include <iostream>
#include <tavixcore/Logger.h>
#include <plugin/qpx.h>
#include "sel.h"

namespace {

struct TMgmtLogLoad {
  TMgmtLogLoad() {
    // Nothing may leave a load-time constructor: it would end the process.
    try {
      MgmtLogPluginInit();
    } catch (const std::exception& e) {
      NQORVTAVIX20::qpxWriteLog(NQORVTAVIX20::ILogger::eError,
                                (std::string("mgmtlog: registration failed: ") + e.what()).c_str());
    } catch (...) {
      NQORVTAVIX20::qpxWriteLog(NQORVTAVIX20::ILogger::eError, "mgmtlog: registration failed");
    }
  }
} gMgmtLogLoad;

} // namespace
