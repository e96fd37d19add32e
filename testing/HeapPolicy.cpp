#include "HeapPolicy.h"
#include "Sanitizer.h"

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace tavixtest {

namespace {

// Calls `flags` with the range and VmFlags of each mapping until it says stop.
template <typename F> void EachMapping(F flags) {
  std::ifstream maps("/proc/self/smaps");
  unsigned long long start = 0, end = 0;
  for (std::string line; std::getline(maps, line);) {
    unsigned long long first = 0, last = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> first >> dash >> last && dash == '-' && line.find(':') > line.find(' ')) {
      start = first;
      end = last;
      continue;
    }
    if (line.compare(0, 8, "VmFlags:") == 0 && !flags(start, end, line.substr(8)))
      return;
  }
}

} // namespace

std::string FlagsOfMappingAt(std::uintptr_t address) {
  std::string found;
  EachMapping([&](unsigned long long start, unsigned long long end, const std::string& flags) {
    if (address < start || address >= end)
      return true;
    found = flags;
    return false;
  });
  return found;
}

bool AnyMappingMarkedForHugePages() {
  bool marked = false;
  EachMapping([&](unsigned long long, unsigned long long, const std::string& flags) {
    marked = (flags + " ").find(" hg ") != std::string::npos;
    return !marked;
  });
  return marked;
}

bool HeapGivesBackFreedMemory() {
  // Below glibc's smallest threshold for a mapping of a block's own, and
  // large enough that freeing one looks at the heap's top; only a block's
  // header is touched.
  const size_t block = size_t(64) << 10;
  const size_t count = 2048;
  std::vector<void*> blocks;
  blocks.reserve(count);
  for (size_t i = 0; i < count; ++i)
    if (void* p = std::malloc(block))
      blocks.push_back(p);
  const size_t grown = mallinfo2().arena;
  for (auto p = blocks.rbegin(); p != blocks.rend(); ++p)
    std::free(*p);
  const size_t after = mallinfo2().arena;
  // glibc's own trim threshold grows with the blocks it has mapped and
  // freed, to 64 MiB at most: what is above it goes back.
  return blocks.size() == count && grown > after && grown - after >= block * count / 4;
}

std::string WhyHeapPolicyIsFixed() {
  if (kAddressSanitizer)
    return "the sanitizer's allocator is not glibc's heap";
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(in, text);
  if (text.find("[madvise]") == std::string::npos && text.find("[always]") == std::string::npos)
    return "the kernel gives no huge pages on request";
  return std::string();
}

} // namespace tavixtest
