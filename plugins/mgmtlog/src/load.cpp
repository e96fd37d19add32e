// The plug-in registers itself when its library is loaded.
#include <plugin/Registration.h>
#include "sel.h"

namespace {

struct TMgmtLogLoad {
  TMgmtLogLoad() { NQORVTAVIX20::StartPlugin("mgmtlog", static_cast<void (*)()>(MgmtLogPluginInit)); }
} gMgmtLogLoad;

} // namespace
