// The load hook: the library comes to life by creating its entry object.
#include "TapePlugin.h"

namespace {

struct TLoad {
  TLoad() { NQORVTAVIX20::NMediaDrive::mediadriveInit(); }
} gLoad;

} // namespace
