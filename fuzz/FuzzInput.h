#pragma once
// What every harness shares: the input size cap, the input as text or parts,
// files for parsers that only read files, and a quiet core logger.
//
// A harness calls the library function the program calls on the input and
// catches what that function may throw (TTAVIXException and the standard
// exceptions the library documents); anything else escaping is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

namespace tavixfuzz {

// Bigger inputs are skipped, so a slow path shows as a timeout rather than
// as memory exhaustion.
constexpr size_t kMaxInput = 1u << 20;

inline bool TooBig(size_t size) { return size > kMaxInput; }

inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Splits the input into at most `maxParts` parts at each occurrence of
// `separator` (the last part keeps the rest), so one input can carry several
// files. Seeds made of one file give one part.
inline std::vector<std::string> Split(const uint8_t* data, size_t size, const std::string& separator, size_t maxParts) {
  std::vector<std::string> parts;
  std::string all = Text(data, size);
  size_t from = 0;
  while (parts.size() + 1 < maxParts && !separator.empty()) {
    size_t at = all.find(separator, from);
    if (at == std::string::npos)
      break;
    parts.push_back(all.substr(from, at - from));
    from = at + separator.size();
  }
  parts.push_back(all.substr(from));
  return parts;
}

// Writes bytes to a file, replacing it; false when it cannot.
inline bool WriteFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  const bool written = NQORVTAVIX20::WriteAll(fd, bytes);
  return ::close(fd) == 0 && written;
}

namespace detail {
inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
} // namespace detail

// Removes a directory tree (entries are not followed through symbolic links).
inline void RemoveTree(const std::string& path) { ::nftw(path.c_str(), detail::RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

// One private directory for the process, made on first use and removed at
// exit; harnesses write their per-input files into it.
class TFuzzDir {
public:
  static const std::string& Path() {
    static TFuzzDir dir;
    return dir.fPath;
  }
  // An empty subdirectory `name` of it (emptied when it exists).
  static std::string Fresh(const std::string& name) {
    std::string sub = Path() + "/" + name;
    RemoveTree(sub);
    ::mkdir(sub.c_str(), 0700);
    return sub;
  }

private:
  TFuzzDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavixfuzz.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr)
      std::abort();
    fPath = buf.data();
  }
  ~TFuzzDir() { RemoveTree(fPath); }
  std::string fPath;
};

// The input as a file named `name` in the process's directory; returns its path.
inline std::string InputFile(const uint8_t* data, size_t size, const std::string& name = "input") {
  std::string path = TFuzzDir::Path() + "/" + name;
  if (!WriteFile(path, Text(data, size)))
    std::abort();
  return path;
}

// The core logger keeps every entry in memory; harnesses silence it once and
// drop what one input logged before the next, so a long run stays flat.
inline void QuietLog() {
  NQORVTAVIX20::ILogger* log = NQORVTAVIX20::TRootObject::GetCoreLogger();
  if (log)
    log->SetLogLevel(0);
}
inline void DropLog() {
  NQORVTAVIX20::ILogger* log = NQORVTAVIX20::TRootObject::GetCoreLogger();
  if (log)
    log->ReleaseLogEntries();
}

// Calls QuietLog() before the first input and DropLog() after each:
//   int LLVMFuzzerTestOneInput(...) { tavixfuzz::TRun run; ... }
class TRun {
public:
  TRun() {
    static bool quiet = (QuietLog(), true);
    (void)quiet;
  }
  ~TRun() { DropLog(); }
};

} // namespace tavixfuzz
