// The library's load-time constructor. Kept apart from the entry class so
// that tests can build the class without a load-time object.
#include <plugin/Registration.h>
#include "LedReviewPlugin.h"

namespace {

struct TLoad {
  TLoad() { NQORVTAVIX20::StartPlugin<TLedReviewPluginCallbacks>("Glow Board Analysis"); }
} gLoad;

} // namespace
