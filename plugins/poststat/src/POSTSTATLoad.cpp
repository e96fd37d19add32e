// The load-time constructor of libpoststat.pi; kept out of the units the
// tests link, so each test makes its own entry object.
#include "POSTSTATPlugin.h"

namespace {

struct TLoad {
  TLoad() { POSTSTATPluginInit(); }
} gLoad;

} // namespace
