#pragma once
// Small helpers shared by the settings readers and the sensor code.
#include <string>
#include <pluginsupport/ValueText.h>

namespace root_sputil {

// The value as a default-formatted output stream writes it: decimal numbers,
// "1"/"0" for truth values.
template <typename T> std::string dataToString(T value) { return NQORVTAVIX20::pluginsupport::StreamText(value); }

// A flag handed around by address is logged as the flag it points to, never
// as the address (which would put a heap location into the log).
template <> inline std::string dataToString<bool*>(bool* value) { return (value && *value) ? "1" : "0"; }

template <typename T> void deletePtr(T** pointer) {
  if (!pointer)
    return;
  delete *pointer;
  *pointer = nullptr;
}

template <typename T> void deleteArrayPtr(T** pointer) {
  if (!pointer)
    return;
  delete[] * pointer;
  *pointer = nullptr;
}

} // namespace root_sputil
