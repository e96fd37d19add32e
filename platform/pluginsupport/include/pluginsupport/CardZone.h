#pragma once
// The management card's time-zone reply (path 4.4.2): bytes 0 and 1, low
// byte first, one signed 16-bit number of minutes east of UTC, the unit the
// date-time type takes as its UTC offset. The card's clock, the dial-in
// logins' last login and the event log all read it through here, so one
// snapshot never holds the same card in two zones. Bytes past the reply's
// buffer read as 0.
#include <cstddef>
#include <cstdint>

#include <pluginsupport/ByteOrder.h>

namespace NQORVTAVIX20 {
namespace pluginsupport {

inline short CardZoneMinutes(const unsigned char* reply, size_t size) {
  return static_cast<short>(static_cast<int16_t>(ReadLE16(reply, size, 0)));
}

} // namespace pluginsupport
} // namespace NQORVTAVIX20
