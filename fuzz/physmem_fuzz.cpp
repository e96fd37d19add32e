// The physical-memory image (TAVIX_PHYSMEM_IMAGE, a machine profile's
// physmem.image), through the entry points the plug-ins call: open, then
// reads at the image's own segment addresses and around them.
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include <physread/PhysRead.h>

#include "FuzzInput.h"

namespace {

// The addresses the input's "@" lines name, so the reads land in segments.
std::vector<uint32_t> Addresses(const std::string& text) {
  std::vector<uint32_t> found;
  for (size_t at = text.find('@'); at != std::string::npos && found.size() < 8; at = text.find('@', at + 1)) {
    uint64_t address = 0;
    size_t i = at + 1;
    for (; i < text.size() && i < at + 9 && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
      address = address * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (i > at + 1)
      found.push_back(static_cast<uint32_t>(address));
  }
  return found;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::unsetenv("TAVIX_MACHINE_PROFILE");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tavixfuzz::TooBig(size))
    return 0;
  tavixfuzz::TRun run;
  // The library keeps the image it parsed while the setting names the same
  // file; two names in turn make it parse every input.
  static unsigned turn = 0;
  const std::string path = tavixfuzz::InputFile(data, size, (turn++ % 2) ? "physmem-a.image" : "physmem-b.image");
  ::setenv("TAVIX_PHYSMEM_IMAGE", path.c_str(), 1);
  (void)PhysReadIsInitialized();
  if (!PhysReadOpen())
    return 0;
  unsigned char buffer[4096];
  for (uint32_t address : Addresses(tavixfuzz::Text(data, size))) {
    (void)PhysReadRead(buffer, address, 16);
    (void)PhysReadRead(buffer, address, 4096 - (address & 0xfff));
    if (address >= 8)
      (void)PhysReadRead(buffer, address - 8, 16);
  }
  (void)PhysReadRead(buffer, 0, 1);
  (void)PhysReadRead(buffer, 0xfffffff0u, 16);
  PhysReadClose();
  return 0;
}
