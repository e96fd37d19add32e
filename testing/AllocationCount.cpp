/*
 * Replaces the global operator new and delete with forms over malloc and free that keep running
 * totals in atomics. The throwing forms first use up the requested failures, then share Allocate
 * with the nothrow forms. The deletes go through Release, which takes off the usable size that
 * Allocate added, so the two must measure a block the same way.
 */
#include "testing/AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace {

std::atomic<std::uint64_t> gAllocations(0);
std::atomic<std::uint64_t> gBytes(0);
std::atomic<std::uint64_t> gPeak(0);
std::atomic<std::uint64_t> gFailing(0);

void* Allocate(std::size_t size) noexcept {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  // A request for 0 bytes still has to give a distinct non-null pointer, and malloc(0) may return
  // null.
  void* p = std::malloc(size ? size : 1);
  if (p) {
    const std::uint64_t held = malloc_usable_size(p);
    const std::uint64_t now = gBytes.fetch_add(held, std::memory_order_relaxed) + held;
    std::uint64_t peak = gPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads `peak`, so the loop ends once this value is stored or another
    // thread has stored one at least as high.
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
  }
  return p;
}

void* AllocateOrThrow(std::size_t size) {
  // Each throw takes one from the count: with 1 left and two threads here, one throws and the
  // other goes on to allocate.
  for (std::uint64_t left = gFailing.load(); left > 0;)
    if (gFailing.compare_exchange_weak(left, left - 1))
      throw std::bad_alloc();
  if (void* p = Allocate(size))
    return p;
  throw std::bad_alloc();
}

void Release(void* p) noexcept {
  if (p)
    gBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  std::free(p);
}

} // namespace

std::uint64_t tavixtest::AllocationsSoFar() { return gAllocations.load(std::memory_order_relaxed); }

std::uint64_t tavixtest::HeapBytesInUse() { return gBytes.load(std::memory_order_relaxed); }

std::uint64_t tavixtest::HeapPeakBytes() { return gPeak.load(std::memory_order_relaxed); }

void tavixtest::FailNextAllocations(std::uint64_t count) { gFailing.store(count); }

void tavixtest::ResetHeapPeak() { gPeak.store(gBytes.load(std::memory_order_relaxed), std::memory_order_relaxed); }

// Every form but the over-aligned ones, which stay the library's (or the
// sanitizer's) as pairs: memory from one family is never given to another.
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
