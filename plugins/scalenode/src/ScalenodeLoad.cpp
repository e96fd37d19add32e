// The load-time unit of libscalenode.pi, kept out of the units the tests
// link, so that no entry object registers in a test's own process.
#include "ScalenodeInfo.h"

// Exported for whoever looks for it; the plug-in itself never touches it.
extern "C" {
__attribute__((visibility("default"))) int gStarted = 0;
}

namespace {

struct TLoad {
  TLoad() { NQORVTAVIX20::NScalenode::TScalenodeInfoInit(); }
} gLoad;

} // namespace
