#pragma once
// A value as a default-formatted output stream writes it: decimal numbers,
// "1"/"0" for truth values, a character as itself. Numbers and truth values
// are written without a stream, whose construction (a locale and its
// facets) costs more than the conversion; a device walk converts thousands.
#include <sstream>
#include <string>
#include <type_traits>

namespace NQORVTAVIX20 {
namespace pluginsupport {

template <typename T> std::string StreamText(const T& value) {
  if constexpr (std::is_same<T, bool>::value) {
    return value ? "1" : "0";
  } else if constexpr (std::is_integral<T>::value && !std::is_same<T, char>::value &&
                       !std::is_same<T, signed char>::value && !std::is_same<T, unsigned char>::value) {
    return std::to_string(value);
  } else {
    std::ostringstream stream;
    stream << value;
    return stream.str();
  }
}

} // namespace pluginsupport
} // namespace NQORVTAVIX20
