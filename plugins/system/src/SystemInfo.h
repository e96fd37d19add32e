#pragma once
// What the system plug-in learns about the machine.
#include <cstdint>
#include <string>

namespace NQORVTAVIX20 {
namespace NSystemPlugin {

struct TSystemFacts {
  std::string hostName;
  std::string productName;      // SMBIOS system Product Name, trimmed; empty when unknown
  std::string machineTypeModel; // from the product name; empty when unknown
  std::string serialNumber;     // SMBIOS system Serial Number, trimmed; empty when unknown
  std::string osName;           // uname: sysname
  std::string osRelease;        // uname: release
};

// Blanks and control characters at both ends removed.
std::string Trim(const std::string& text);

// The machine type and model that a product name carries as a bracketed
// token after a "-", as in "Server 346 -[Q8401RU]-" (gives "Q8401RU");
// empty when there is no such token.
std::string MachineTypeModelFromProductName(const std::string& productName);

// Product Name and Serial Number of a copy of the SMBIOS system structure
// (type 1), `length` bytes; each empty when the structure lacks it.
void ReadSystemStructure(const void* structure, int32_t length, std::string& productName, std::string& serialNumber);

// Host name, uname and, when there is SMBIOS data, the system structure.
TSystemFacts CollectFacts();

} // namespace NSystemPlugin
} // namespace NQORVTAVIX20
