#pragma once
// Counts the allocations of the program, for tests of how a cost grows with
// its input: a count is the same on a loaded machine, a time is not. A test
// that calls AllocationsSoFar links the program's operator new and delete
// replaced by ones over malloc and free that count; every other test binary
// keeps the library's.
#include <cstdint>

namespace tavixtest {

// Allocations through operator new since the program started.
std::uint64_t AllocationsSoFar();

} // namespace tavixtest
