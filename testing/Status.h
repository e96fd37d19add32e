#pragma once
#include <functional>
#include <tavixcore/TAVIXException.h>

namespace tavixtest {

// The status code a call throws as TTAVIXException, 0 when it returns.
// Other exceptions pass through so a test sees them as failures.
inline int StatusOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const NQORVTAVIX20::TTAVIXException& e) {
    return e.GetCode();
  }
  return 0;
}

} // namespace tavixtest
