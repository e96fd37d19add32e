#pragma once
// The question the LED and self-test plug-ins ask before they choose how to
// reach the service processor: does the SMBIOS table describe an IPMI
// baseboard management controller (a structure of type 38)?
#include <functional>
#include <string>

namespace NQORVTAVIX20 {
namespace pluginsupport {

// True when the table holds a type 38 structure of at most 1024 bytes (its
// contents are not examined). Each outcome is one text given to `debug`,
// the caller's own facade at Debug.
bool HasBMCRecord(const std::function<void(const std::string&)>& debug);

} // namespace pluginsupport
} // namespace NQORVTAVIX20
