// The machine's system structure as the plug-ins read it from the SMBIOS
// data: the system plug-in's product name, serial number and machine type
// model, and the event-log plug-in's machine type. The input is the copy of
// the structure the SMBIOS reader hands them (at most the 1024 bytes their
// buffers hold).
#include <algorithm>
#include <vector>

#include "FuzzInput.h"
#include "SystemInfo.h"
#include "sel.h"

using namespace NQORVTAVIX20;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  // Exactly the input's bytes, so a read past them is seen.
  const size_t length = std::min<size_t>(size, 1024);
  std::vector<char> structure(data, data + length);
  std::string productName, serialNumber;
  NSystemPlugin::ReadSystemStructure(structure.data(), static_cast<int32_t>(length), productName, serialNumber);
  (void)NSystemPlugin::MachineTypeModelFromProductName(productName);
  (void)NSystemPlugin::Trim(serialNumber);
  const std::string machineType = MachineTypeFromStructure(structure.data(), static_cast<int32_t>(length));
  (void)IsBladeMachineType(machineType);
  (void)MachineTypeFromProductName(productName);
  return 0;
}
