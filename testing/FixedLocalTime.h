#pragma once
// The time the process takes as its own (a CIM time-stamp text), fixed
// while the object lives and given back to the clock when it goes away.
#include <string>

#include <tavixcore/CIMDateTime.h>
#include <tavixcore/OSSpecific.h>

namespace tavixtest {

inline void FixLocalTime(const std::string& stamp) {
  NQORVTAVIX20::TOSSpecific::FixLocalTime(NQORVTAVIX20::TCIMDateTime(stamp));
}

class FixedLocalTime {
public:
  explicit FixedLocalTime(const std::string& stamp) { FixLocalTime(stamp); }
  ~FixedLocalTime() { NQORVTAVIX20::TOSSpecific::UseClock(); }
  FixedLocalTime(const FixedLocalTime&) = delete;
  FixedLocalTime& operator=(const FixedLocalTime&) = delete;
};

} // namespace tavixtest
