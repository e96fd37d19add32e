// The library's load-time constructor, kept apart so that tests can build
// the entry class without a load-time object.
#include "ChipwatchPlugin.h"

namespace {

struct TLoad {
  TLoad() { TCHIPWATCHPluginCallbacksInit(); }
} gLoad;

} // namespace
