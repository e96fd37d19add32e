// The library's load-time constructor: the plug-in manager loads the library
// and the entry object registers itself from here. Kept apart from the entry
// class so that tests can build the class without a load-time object.
#include "KQPlugin.h"

namespace {

struct TLoad {
  TLoad() { KQInit(); }
} gLoad;

} // namespace
