#include "SystemInfo.h"

#include <limits.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>
#include <smbios/SMBios.h>
#include <tavixcore/RootObject.h>

namespace NQORVTAVIX20 {
namespace NSystemPlugin {

namespace {

// Offsets in the formatted area of the SMBIOS system structure.
const int kLengthOffset = 1;
const int kProductNameOffset = 5;
const int kSerialNumberOffset = 7;
// Structures are at most 255 formatted bytes plus their strings; anything
// beyond this is not a system structure worth reading.
const int32_t kMaxStructure = 64 * 1024;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }

std::string StringAt(const unsigned char* s, int32_t length, int offset) {
  if (length <= offset || s[kLengthOffset] <= offset)
    return std::string();
  const char* text = smBiosGetString(s, length, s[offset]);
  return text ? Trim(text) : std::string();
}

} // namespace

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin]))
    ++begin;
  while (end > begin && IsBlank(text[end - 1]))
    --end;
  return text.substr(begin, end - begin);
}

std::string MachineTypeModelFromProductName(const std::string& productName) {
  std::string::size_type open = productName.find("-[");
  if (open == std::string::npos)
    return std::string();
  std::string::size_type close = productName.find(']', open + 2);
  if (close == std::string::npos)
    return std::string();
  return Trim(productName.substr(open + 2, close - open - 2));
}

void ReadSystemStructure(const void* structure, int32_t length, std::string& productName, std::string& serialNumber) {
  productName.clear();
  serialNumber.clear();
  if (!structure || length < 2)
    return;
  const unsigned char* s = static_cast<const unsigned char*>(structure);
  if (s[0] != kSMBiosTypeSystem)
    return;
  productName = StringAt(s, length, kProductNameOffset);
  serialNumber = StringAt(s, length, kSerialNumberOffset);
}

TSystemFacts CollectFacts() {
  TSystemFacts facts;
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof(host) - 1) == 0)
    facts.hostName = host;
  struct utsname u;
  if (uname(&u) == 0) {
    facts.osName = u.sysname;
    facts.osRelease = u.release;
  }

  const TSMBiosLookup system = smBiosReadFirst(nullptr, kSMBiosTypeSystem, kMaxStructure);
  if (system.fLoadStatus != kSMBiosSuccess) {
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eDebug,
                                           "System: no SMBIOS data; machine type, model and serial number stay unset");
    return facts;
  }
  if (system.fStatus != kSMBiosSuccess || system.fStructure.empty()) {
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eDebug, "System: no SMBIOS system structure; machine type, model "
                                                            "and serial number stay unset");
    return facts;
  }
  ReadSystemStructure(system.fStructure.data(), static_cast<int32_t>(system.fStructure.size()), facts.productName,
                      facts.serialNumber);
  facts.machineTypeModel = MachineTypeModelFromProductName(facts.productName);
  return facts;
}

} // namespace NSystemPlugin
} // namespace NQORVTAVIX20
