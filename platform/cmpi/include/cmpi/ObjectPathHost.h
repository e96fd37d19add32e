#pragma once
// The host name that object paths carry, shared by the broker (new paths)
// and the diagnostics framework (the paths it builds).
#include <cstring>
#include <string>
#include <sys/utsname.h>

namespace NQORVTAVIX20 {

// `configured` (TAVIX_OBJECTPATH_HOSTNAME's value, nullptr when unset) when
// it is a usable host name, else the node name of uname(2). A configured
// name holding ':' or '/' is not used: the text form of a path would then
// name another class.
// Header-only: the providers' framework uses it without the core library.
inline std::string ObjectPathHostName(const char* configured) {
  if (configured && *configured && !std::strchr(configured, ':') && !std::strchr(configured, '/'))
    return configured;
  struct utsname names;
  if (::uname(&names) != 0 || !names.nodename[0])
    return "localhost";
  return names.nodename;
}

// `configured` when it is set but not used; nullptr otherwise.
inline const char* RefusedObjectPathHostSetting(const char* configured) {
  if (configured && *configured && (std::strchr(configured, ':') || std::strchr(configured, '/')))
    return configured;
  return nullptr;
}

} // namespace NQORVTAVIX20
