/*
 * Reads the clock once and splits that one reading into local calendar fields, microseconds and
 * UTC offset, so that the parts of the stamp belong together.
 */
#include "LocalTime.h"

#include <ctime>
#include <sys/time.h>

namespace NQORVTAVIX20 {
namespace detail {

TCIMDateTime CurrentLocalTime() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t seconds = tv.tv_sec;
  struct tm local;
  localtime_r(&seconds, &local);
  // tm_gmtoff counts seconds east of UTC: 19800 becomes 330 minutes, -12600 becomes -210.
  long offsetMinutes = local.tm_gmtoff / 60;
  if (offsetMinutes > 999)
    offsetMinutes = 999;
  if (offsetMinutes < -999)
    offsetMinutes = -999;
  // tm_year counts from 1900 and tm_mon from 0; a leap second, 60, is given as 59.
  return TCIMDateTime(static_cast<unsigned int>(local.tm_year + 1900), static_cast<unsigned short>(local.tm_mon + 1),
                      static_cast<unsigned short>(local.tm_mday), static_cast<unsigned short>(local.tm_hour),
                      static_cast<unsigned short>(local.tm_min),
                      static_cast<unsigned short>(local.tm_sec > 59 ? 59 : local.tm_sec),
                      static_cast<unsigned int>(tv.tv_usec), static_cast<short>(offsetMinutes));
}

} // namespace detail
} // namespace NQORVTAVIX20
