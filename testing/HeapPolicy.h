#pragma once
#include <cstdint>
#include <string>

namespace tavixtest {

// What this process's allocator does, as seen from outside it: for tests
// of who may change it (only a program's main) and of what a change does.

// The flags of the mapping that holds `address` (VmFlags in smaps, " hg"
// among them when it is marked for huge pages); empty when none holds it.
std::string FlagsOfMappingAt(std::uintptr_t address);

// Whether any mapping of the process is marked for huge pages.
bool AnyMappingMarkedForHugePages();

// Whether heap memory freed at the heap's top goes back to the system:
// 128 MiB of blocks small enough for any heap, freed, and the heap's size
// (glibc's own count) seen to shrink by a good part of it.
bool HeapGivesBackFreedMemory();

// Why the heap's policy stays as it is here whatever is asked of it (a
// sanitizer's heap instead of glibc's, no transparent huge pages on
// request); empty where a change of policy can be seen.
std::string WhyHeapPolicyIsFixed();

} // namespace tavixtest
