#pragma once
#include <tavixcore/CIMDateTime.h>

namespace NQORVTAVIX20 {
namespace detail {

// The host's current local time with its UTC offset, read from the clock.
TCIMDateTime CurrentLocalTime();

} // namespace detail
} // namespace NQORVTAVIX20
