#pragma once
#include <tavixcore/Export.h>
#include <cstddef>

namespace NQORVTAVIX20 {

// The heap a program that builds a large model in one go (a snapshot, a
// result file read back) asks for: more than a large machine's needs (a
// machine of 800 devices and 3100 sensors builds about 60 MB); only what is
// touched becomes memory.
const std::size_t kModelMemory = std::size_t(256) << 20;

// The allocator policy of such a program, for its main to set once before
// anything else runs; never a library's to set, since it is the whole
// process's and cannot be undone. Where the kernel gives transparent huge
// pages on request and the heap is glibc's own, it
//   - sets glibc's mmap threshold to 32 MiB: smaller blocks come from the
//     heap, not from mappings of their own;
//   - sets glibc's trim threshold to 4 GiB: memory freed at the heap's top
//     is kept, not given back to the system, for the rest of the process;
//   - grows the heap by `bytes` (at most 4 GiB), marks that part of it for
//     huge pages (MADV_HUGEPAGE), and frees it again for the model to use,
//     so the model's first touches cost a fault per 2 MiB instead of one per
//     4 KiB page. Nothing of it is touched here.
// Otherwise (no huge pages on request, another allocator, a sanitizer's
// heap) it does nothing at all.
TAVIXCORE_EXPORT void ReserveModelMemory(std::size_t bytes);

} // namespace NQORVTAVIX20
