// The load-time constructor of libglowboard.pi; kept out of the units the
// tests link, so each test makes its own entry object.
#include "GlowBoardPlugin.h"

namespace {

struct TLoad {
  TLoad() { GlowBoardPluginInit(); }
} gLoad;

} // namespace
