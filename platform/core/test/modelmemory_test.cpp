// Readying the heap for a large model: the memory handed out next lies in a
// mapping marked for huge pages. Only where the kernel gives them on request
// and the heap is glibc's own (a sanitizer replaces it).
#include <gtest/gtest.h>
#include <tavixcore/ModelMemory.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool HugePagesOnRequest() {
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(in, text);
  return text.find("[madvise]") != std::string::npos || text.find("[always]") != std::string::npos;
}

// The VmFlags of the mapping that holds `address`; empty when none does.
std::string FlagsOfMappingAt(uintptr_t address) {
  std::ifstream maps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    unsigned long long start = 0, end = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> start >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
      inside = address >= start && address < end;
      continue;
    }
    if (inside && line.compare(0, 8, "VmFlags:") == 0)
      return line.substr(8);
  }
  return std::string();
}

TEST(ModelMemory, TheHeapHandedOutNextIsMarkedForHugePages) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator is not glibc's heap";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's allocator is not glibc's heap";
#endif
#endif
  if (!HugePagesOnRequest())
    GTEST_SKIP() << "the kernel gives no huge pages on request";
  NQORVTAVIX20::ReserveModelMemory(size_t(128) << 20);
  const size_t size = size_t(16) << 20;
  char* block = static_cast<char*>(std::malloc(size));
  ASSERT_NE(block, nullptr);
  std::memset(block, 1, size);
  const std::string flags = FlagsOfMappingAt(reinterpret_cast<uintptr_t>(block) + size / 2);
  std::free(block);
  EXPECT_NE(flags.find(" hg"), std::string::npos) << "VmFlags:" << flags;
}

} // namespace
