// libmgmtlog.pi: the machine type, from the SMBIOS system structure.
#include "sel_support.h"

using namespace NQORVTAVIX20;
using namespace mgmtlog;

// ===========================================================================
// Machine type

std::vector<std::string> multiStringTok(char* start, unsigned int length, char separator) {
  // "AB\0CDE\0\0", 8 bytes, gives "AB" and "CDE"; at position 7 the terminator is found at once
  // and ends the set. A null start gives an empty list.
  std::vector<std::string> texts;
  if (!start)
    return texts;
  unsigned int pos = 0;
  while (pos < length) {
    const void* found = std::memchr(start + pos, separator, length - pos);
    if (!found)
      break; // a text without its terminator inside the area is not taken
    const unsigned int end = static_cast<unsigned int>(static_cast<const char*>(found) - start);
    if (end == pos)
      break; // the empty text that ends the set
    texts.emplace_back(start + pos, end - pos);
    pos = end + 1;
    // The given separator applies to the first text alone; the ones after it end at NUL.
    separator = '\0';
  }
  return texts;
}

std::string MachineTypeFromProductName(const std::string& productName) {
  // "Name-[1234AB]" has its dash at 4, so the type starts at 6 and is "1234". "[1234AB]" has no
  // dash and starts at 1 with the same result, while "AB-1" has nothing left and gives "0000".
  const size_t dash = productName.find('-');
  const size_t from = dash == std::string::npos ? 1 : dash + 2;
  if (from >= productName.size())
    return "0000";
  return productName.substr(from, 4);
}

bool IsBladeMachineType(const std::string& machineType) {
  return pluginsupport::IsListedMachineType(machineType, kMgmtLogBladeMachineTypes);
}

std::string MachineTypeFromStructure(const char* structure, int32_t length) {
  if (!structure || length <= 1)
    return "0000";
  // The string set follows the formatted area; a formatted area that does
  // not end inside the structure leaves no texts.
  const unsigned int size = static_cast<unsigned int>(length);
  // In SMBIOS, byte 1 holds the length of the formatted area, so at least 2 bytes were required
  // above.
  const unsigned int formatted = static_cast<unsigned char>(structure[1]);
  std::vector<std::string> texts;
  if (formatted < size)
    texts = multiStringTok(const_cast<char*>(structure) + formatted, size - formatted, '\0');
  // Byte 5 is the number of the product name's string, counted from 1, with 0 for none. It is read
  // only if it lies inside both the formatted area and the copied bytes; a number of 2 picks
  // texts[1].
  const unsigned int product = formatted > 5 && size > 5 ? static_cast<unsigned char>(structure[5]) : 0;
  if (product >= 1 && product <= texts.size())
    return MachineTypeFromProductName(texts[product - 1]);
  return "0000";
}

qpxStatus getMachineType(TCPluginCallbacks* plugin, std::string* machineType) {
  Log(ILogger::eDebug, "getMachineType() entered.");
  std::string result = "0000";
  uint32_t status = kOk;
  const TPluginManagerProvider* record = nullptr;
  qpxGetHandle(plugin, &record);
  const TSMBiosLookup system = smBiosReadFirst(record, kSMBiosTypeSystem, 1024);
  if (system.fLoadStatus != kSMBiosSuccess) {
    Log(ILogger::eVerbose, "getMachineType: Unable to open SMBIOS lib error = " + Int(system.fLoadStatus));
    // Leaves *machineType untouched, unlike the failures below, which write "0000" and also give
    // kFailed. A structure without a product name gives "0000" with kOk.
    return Status(kFailed);
  }
  if (system.fStatus == kSMBiosOutOfMemory) {
    Log(ILogger::eDebug, "Unable to allocate memory to hold machineType");
    status = kFailed;
  } else if (system.fStatus != kSMBiosSuccess || system.fStructure.empty()) {
    Log(ILogger::eDebug, "Unable to read DMI structure type 1 from SMBIOS");
    status = kFailed;
  } else {
    result = MachineTypeFromStructure(reinterpret_cast<const char*>(system.fStructure.data()),
                                      static_cast<int32_t>(system.fStructure.size()));
    Log(ILogger::eDebug, "Machine type detected: " + result);
  }
  *machineType = result;
  Log(ILogger::eDebug, "getMachineType() completed.");
  return Status(status);
}
