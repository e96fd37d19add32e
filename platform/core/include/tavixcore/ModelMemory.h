#pragma once
#include <tavixcore/Export.h>
#include <cstddef>

namespace NQORVTAVIX20 {

// Readies the heap for a model of about `bytes` that is about to be built
// (a large document read whole): where the kernel gives huge pages on
// request, the heap's next `bytes` are marked for them, so the model's
// first touches cost a fault per 2 MiB instead of one per 4 KiB page. The
// heap then keeps its memory once it has it. Only advice: without huge
// pages, with another allocator or under a sanitizer, nothing changes.
// Safe from any thread and more than once.
TAVIXCORE_EXPORT void ReserveModelMemory(std::size_t bytes);

} // namespace NQORVTAVIX20
