// The SMBIOS dump reader (a `dmidecode --dump-bin` file, as TAVIX_SMBIOS_DUMP
// or a machine profile's smbios.bin names it): load, then every structure
// type and its strings as the plug-ins ask for them.
#include <cstdlib>
#include <vector>

#include <smbios/SMBios.h>

#include "FuzzInput.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::unsetenv("TAVIX_MACHINE_PROFILE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  const std::string path = tavixfuzz::InputFile(data, size, "smbios.bin");
  ::setenv("TAVIX_SMBIOS_DUMP", path.c_str(), 1);
  TSMBiosHandle handle = nullptr;
  if (smBiosLoad(nullptr, &handle) != kSMBiosSuccess)
    return 0;
  std::vector<unsigned char> buffer(256);
  for (int32_t type = 0; type <= 255; ++type) {
    int32_t length = static_cast<int32_t>(buffer.size());
    TSMBiosStatus status = smBiosGetFirst(handle, type, buffer.data(), &length);
    if (status == kSMBiosBufferTooSmall) {
      if (length <= 0 || static_cast<size_t>(length) > tavixfuzz::kMaxInput)
        __builtin_trap();
      buffer.resize(static_cast<size_t>(length));
      status = smBiosGetFirst(handle, type, buffer.data(), &length);
    }
    if (status != kSMBiosSuccess)
      continue;
    for (int32_t number = 1; number <= 8; ++number)
      (void)smBiosGetString(buffer.data(), length, number);
  }
  smBiosClose(&handle);
  return 0;
}
