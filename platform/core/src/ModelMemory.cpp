#include <tavixcore/ModelMemory.h>

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TAVIX_HEAP_REPLACED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVIX_HEAP_REPLACED 1
#endif
#endif

namespace NQORVTAVIX20 {

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && defined(M_MMAP_THRESHOLD) && !defined(TAVIX_HEAP_REPLACED)

namespace {

const uintptr_t kHugePage = uintptr_t(2) << 20;
// The largest request glibc lets the heap serve rather than a mapping of its
// own; the reservation is made of blocks a little smaller.
const size_t kMmapThreshold = size_t(32) << 20;
const size_t kBlock = kMmapThreshold - (size_t(64) << 10);
const size_t kMaxReserve = size_t(4) << 30;

bool HugePagesOnRequest() {
  FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re");
  if (!file)
    return false;
  char text[128];
  const size_t n = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[n] = '\0';
  return std::strstr(text, "[madvise]") || std::strstr(text, "[always]");
}

} // namespace

void ReserveModelMemory(size_t bytes) {
  if (bytes == 0 || !HugePagesOnRequest())
    return;
  bytes = std::min(bytes, kMaxReserve);
  // Blocks this large come from the heap's top, and the heap is not trimmed
  // when they are freed: their memory stays the heap's, marked.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<size_t>(kMaxReserve, INT32_MAX)));
  std::vector<void*> blocks;
  blocks.reserve(bytes / kBlock + 1);
  for (size_t got = 0; got < bytes; got += kBlock) {
    void* block = std::malloc(kBlock);
    if (!block)
      break;
    blocks.push_back(block);
  }
  // Blocks the heap handed out one after another are marked as one range,
  // so that no huge page is lost at the seams between them.
  std::vector<uintptr_t> starts;
  for (void* block : blocks)
    starts.push_back(reinterpret_cast<uintptr_t>(block));
  std::sort(starts.begin(), starts.end());
  for (size_t i = 0; i < starts.size();) {
    size_t last = i;
    while (last + 1 < starts.size() && starts[last + 1] - (starts[last] + kBlock) < 4096)
      ++last;
    const uintptr_t start = (starts[i] + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (starts[last] + kBlock) & ~(kHugePage - 1);
    if (end > start)
      (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    i = last + 1;
  }
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block)
    std::free(*block);
}

#else

void ReserveModelMemory(size_t) {}

#endif

} // namespace NQORVTAVIX20
