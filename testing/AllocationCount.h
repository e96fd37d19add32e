#pragma once
// Counts the allocations of the program, and the bytes they hold, for tests
// of how a cost grows with its input: a count is the same on a loaded
// machine, a time is not. A test that calls any of these links the
// program's operator new and delete replaced by ones over malloc and free
// that count; every other test binary keeps the library's.
#include <cstdint>

namespace tavixtest {

// Allocations through operator new since the program started.
std::uint64_t AllocationsSoFar();

// The bytes that blocks from operator new hold now (as the heap gives
// them, malloc_usable_size), and the most they held at once since the last
// ResetHeapPeak. A sanitizer's heap holds freed blocks back and pads the
// others: a test of heap bytes skips under one (Sanitizer.h).
std::uint64_t HeapBytesInUse();
std::uint64_t HeapPeakBytes();
void ResetHeapPeak();

// The next `count` allocations through the throwing forms of operator new
// fail with std::bad_alloc, as when memory runs out; those after them are
// served again. For tests of what a failed allocation leaves.
void FailNextAllocations(std::uint64_t count);

} // namespace tavixtest
