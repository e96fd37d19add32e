// Preloaded into a measured harvester run (LD_PRELOAD): counts the C++
// exceptions the process throws and, when it ends, appends one line
//   throws <n> writes <write system calls> bytes <bytes written>
// to the file TAVIX_BENCH_COUNTS names. The system-call figures are the
// kernel's own (/proc/self/io), so writes from inside the C library and
// zlib count as well. A measured program never sees a difference beyond
// the counting.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "../testing/ProcessWrites.h"

namespace {

std::atomic<unsigned long> gThrows(0);

typedef void (*TThrow)(void*, std::type_info*, void (*)(void*));

struct TReport {
  ~TReport() {
    const char* path = std::getenv("TAVIX_BENCH_COUNTS");
    if (!path || !*path)
      return;
    const tavixtest::ProcessWrites writes = tavixtest::ProcessWritesSoFar();
    const int out = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0)
      return;
    char line[160];
    const int length = std::snprintf(line, sizeof line, "throws %lu writes %llu bytes %llu\n", gThrows.load(),
                                     writes.calls, writes.bytes);
    if (length > 0 && static_cast<size_t>(length) < sizeof line)
      (void)!::write(out, line, static_cast<size_t>(length));
    ::close(out);
  }
} gReport;

} // namespace

extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  static const TThrow real = reinterpret_cast<TThrow>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  ++gThrows;
  if (!real)
    std::abort();
  real(object, type, destroy);
  std::abort(); // the real one never returns
}
