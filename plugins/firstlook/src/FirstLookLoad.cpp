// The library's load-time constructor: the plug-in manager loads the library
// and the entry object registers itself from here. Kept apart from the entry
// class so that tests can build the class without a load-time object.
#include <plugin/Registration.h>
#include "FirstLookPlugin.h"

namespace {

struct TLoad {
  TLoad() { NQORVTAVIX20::StartPlugin<TFirstLookPluginCallbacks>(NFirstLook::kPluginName); }
} gLoad;

} // namespace
