#pragma once
#include <cstdint>

#include "testing/ChildProcess.h"

namespace tavixtest {

// RunChild for a child whose files may grow to `maxBytes` at most
// (RLIMIT_FSIZE), with SIGXFSZ ignored: a write beyond the limit fails with
// EFBIG instead of killing the child, so a program meets a "full disk" at a
// place the test decides, also when it runs as root. Only the child gets
// the limit; the test's own limit and signal disposition are restored as
// soon as the child is started.
ChildResult RunChildWithFileSizeLimit(const ChildOptions& options, uint64_t maxBytes);

} // namespace tavixtest
