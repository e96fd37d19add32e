#ifndef TAVIX_CMPI_GUARD_H
#define TAVIX_CMPI_GUARD_H
// What a provider hands the broker (its factories and the functions of its
// tables) is called from C, where no exception may arrive: each body runs
// inside one of these, and whatever it throws, std::bad_alloc included,
// becomes the interface's failure (rc 1 with the exception's text, or the
// null that says "no interface") with one line in the broker's log.
// C++ only.
#include <exception>
#include <string>
#include <cmpi/Cmpi.h>

namespace cmpiguard {

// Called inside a handler: the text of the exception being handled.
inline const char* CurrentExceptionText() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// "<what> failed: <reason>" in the broker's log under the provider's `id`,
// when the broker can take it (and memory for the line can still be had).
inline void LogFailure(const CMPIBroker* broker, const char* id, const char* what, const char* reason) noexcept {
  if (!broker || !broker->eft || !broker->eft->logMessage)
    return;
  try {
    const std::string text = std::string(what) + " failed: " + reason;
    CMLogMessage(broker, CMPI_SEV_ERROR, id, text.c_str(), nullptr);
  } catch (...) {
  }
}

inline CMPIStatus FailedStatus(const CMPIBroker* broker, const char* text) noexcept {
  CMPIStatus s = {CMPI_RC_ERR_FAILED, nullptr};
  if (broker && broker->eft && broker->eft->newString)
    s.msg = CMNewString(broker, text, nullptr);
  return s;
}

// A table function: `body` returns its CMPIStatus.
template <class F>
CMPIStatus GuardedStatus(const CMPIBroker* broker, const char* id, const char* what, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    const char* reason = CurrentExceptionText();
    LogFailure(broker, id, what, reason);
    return FailedStatus(broker, reason);
  }
}

// A factory: `make` returns the interface, null when there is none.
template <class T, class F>
T* GuardedPointer(const CMPIBroker* broker, const char* id, const char* what, F&& make) noexcept {
  try {
    return make();
  } catch (...) {
    LogFailure(broker, id, what, CurrentExceptionText());
    return nullptr;
  }
}

} // namespace cmpiguard

#endif
