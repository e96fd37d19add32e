/*
 * Serves reads of physical memory from a parsed text image or from a memory device, both checked
 * first by the same range rule. Load turns the image into a map from segment start to bytes, and
 * Read looks an address up there. Load either fills the map with non-empty, non-overlapping
 * segments or leaves it empty, and Read relies on that. The device must be opened before it is
 * read, and each read makes its own short-lived mapping.
 */
#include "PhysSource.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include <tavixcore/FileIO.h>

namespace NQORVTAVIX20 {

namespace {

const uint64_t kFourGiB = 0x100000000ULL;
const uint32_t kPage = 4096;
// Far more than any firmware area a reader looks at; keeps a stray file
// from filling memory.
const uint64_t kMaxImageBytes = 64ULL * 1024 * 1024;
const size_t kMaxLineLength = 64 * 1024;
// The image file as text: three characters a byte and room for comments.
const size_t kMaxImageFileBytes = 4 * static_cast<size_t>(kMaxImageBytes);

// Returns -1 for anything that is not a hex digit, so callers can test for a negative value. Both
// letter cases are accepted.
int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Also drops a carriage return, so an image with CRLF line ends parses the same. The cast matters
// because isspace is undefined for negative char values.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
    ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
    --e;
  return s.substr(b, e - b);
}

} // namespace

bool PhysRangeAllowed(uint32_t addr, uint32_t len) {
  if (len == 0 || len > kPage)
    return false;
  // The sum is taken in 64 bits because it can wrap in 32: 0xFFFFFFFE + 4 would become 2 and pass.
  // A range ending exactly at 4 GiB is allowed.
  if (static_cast<uint64_t>(addr) + len > kFourGiB)
    return false;
  // For 0xFFE and length 4 this is 4094 + 4 = 4098, past the page, so it is refused; 0xFFC gives
  // 4096 and passes.
  return (addr % kPage) + len <= kPage;
}

bool TPhysImage::Load(const std::string& path, std::string& error) {
  // Cleared before the file is read, so a failed reload cannot leave the segments of an earlier
  // image readable.
  fSegments.clear();
  const std::string prefix = "physical-memory image " + path + " line ";
  std::string text;
  TFileReadError readError;
  if (!ReadWholeFile(path, kMaxImageFileBytes, text, &readError)) {
    error =
        prefix + (readError.fKind == TFileReadError::eTooLarge ? "0: image too large"
                                                               : "0: cannot be opened (" + readError.Reason() + ")");
    return false;
  }
  std::map<uint64_t, size_t> startLine; // segment start -> line of its '@'
  std::vector<uint8_t>* current = nullptr;
  uint64_t currentStart = 0;
  uint64_t total = 0;
  size_t lineNo = 0;
  std::string raw;
  // Drops what was parsed so far, so a refused image holds no bytes, and returns false so that
  // callers can return its result directly.
  auto fail = [&](size_t n, const std::string& reason) {
    fSegments.clear();
    error = prefix + std::to_string(n) + ": " + reason;
    return false;
  };
  size_t next = 0;
  while (next < text.size()) {
    // Without a final newline find returns npos, and min turns that into the end of the text, so
    // the last line is still parsed.
    const size_t end = std::min(text.find('\n', next), text.size());
    raw.assign(text, next, end - next);
    next = end + 1;
    ++lineNo;
    if (raw.size() > kMaxLineLength)
      return fail(lineNo, "line too long");
    const std::string line = Trim(raw);
    if (lineNo == 1) {
      if (line.empty() || line[0] != '#' ||
          (line.find("synthetic") == std::string::npos && line.find("recorded ") == std::string::npos))
        return fail(lineNo, "the first line must say synthetic or recorded <date>");
      continue;
    }
    if (line.empty() || line[0] == '#')
      continue;
    if (line[0] == '@') {
      const std::string digits = line.substr(1);
      // Eight digits at most keep the address below 4 GiB.
      if (digits.empty() || digits.size() > 8)
        return fail(lineNo, "bad segment address");
      uint64_t address = 0;
      for (char c : digits) {
        const int d = HexDigit(c);
        if (d < 0)
          return fail(lineNo, "bad segment address");
        address = address * 16 + static_cast<uint64_t>(d);
      }
      // Checked here because the previous segment is complete only once the next '@' line arrives;
      // the last one is checked after the loop.
      if (current && current->empty())
        return fail(lineNo, "empty segment before this one");
      if (fSegments.count(address))
        return fail(lineNo, "segment overlaps another");
      // Map nodes do not move when others are inserted, so this pointer stays valid while later
      // segments are added.
      current = &fSegments[address];
      currentStart = address;
      startLine[address] = lineNo;
      continue;
    }
    if (!current)
      return fail(lineNo, "bytes before the first segment");
    size_t i = 0;
    while (i < line.size()) {
      if (std::isspace(static_cast<unsigned char>(line[i]))) {
        ++i;
        continue;
      }
      const int hi = HexDigit(line[i]);
      // A lone digit at the end of the line gets -1 here instead of reading past the string.
      const int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
      const bool ends = i + 2 >= line.size() || std::isspace(static_cast<unsigned char>(line[i + 2]));
      if (hi < 0 || lo < 0 || !ends)
        return fail(lineNo, "not a two-digit hex byte");
      // Tests the address the next byte would take: a segment at 0xFFFFFFFF may hold one byte, and
      // the second is refused.
      if (currentStart + current->size() >= kFourGiB)
        return fail(lineNo, "segment runs past 4 GiB");
      if (++total > kMaxImageBytes)
        return fail(lineNo, "image too large");
      current->push_back(static_cast<uint8_t>(hi * 16 + lo));
      i += 2;
    }
  }
  if (lineNo == 0)
    return fail(1, "the first line must say synthetic or recorded <date>");
  if (fSegments.empty())
    return fail(lineNo, "no segment");
  if (current && current->empty())
    return fail(lineNo, "empty segment at the end");
  // Segments are sorted by start: each must end before the next begins.
  // The later of the two lines is named: it is the one that broke the image.
  uint64_t previousEnd = 0;
  size_t previousLine = 0;
  bool first = true;
  for (const auto& segment : fSegments) {
    const size_t line = startLine[segment.first];
    if (!first && segment.first < previousEnd)
      return fail(line > previousLine ? line : previousLine, "segment overlaps another");
    previousEnd = segment.first + segment.second.size();
    previousLine = line;
    first = false;
  }
  return true;
}

bool TPhysImage::Read(void* dest, uint32_t addr, uint32_t len) const {
  if (!PhysRangeAllowed(addr, len))
    return false;
  // Finds the first segment starting after addr; the one before it is the only one that can hold
  // addr. If there is none before, addr lies below all segments.
  auto it = fSegments.upper_bound(addr);
  if (it == fSegments.begin())
    return false;
  --it;
  const uint64_t offset = addr - it->first;
  // The range must fit in this one segment, so a read spanning two touching segments is refused.
  if (offset + len > it->second.size())
    return false;
  std::memcpy(dest, it->second.data() + offset, len);
  return true;
}

bool TPhysDevice::IsCharacterDevice() const {
  struct stat info;
  return ::stat(fPath.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

bool TPhysDevice::Open() {
  if (fFd >= 0)
    return true;
  fFd = ::open(fPath.c_str(), O_RDONLY | O_SYNC | O_CLOEXEC);
  return fFd >= 0;
}

bool TPhysDevice::Close() {
  if (fFd < 0)
    return false;
  ::close(fFd);
  fFd = -1;
  return true;
}

bool TPhysDevice::Read(void* dest, uint32_t addr, uint32_t len) const {
  if (fFd < 0 || !PhysRangeAllowed(addr, len))
    return false;
  // mmap needs an offset that is a multiple of the system's page size, which may exceed 4 KiB.
  // With 64 KiB pages, 0x12344 maps from 0x10000 at offset 0x2344. As the range stays in one 4 KiB
  // page, one mapping covers it.
  long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pageSize < static_cast<long>(kPage))
    pageSize = kPage;
  const uint64_t page = static_cast<uint64_t>(addr) & ~static_cast<uint64_t>(pageSize - 1);
  const size_t offset = static_cast<size_t>(addr - page);
  void* map = ::mmap(nullptr, static_cast<size_t>(pageSize), PROT_READ, MAP_SHARED, fFd, static_cast<off_t>(page));
  if (map == MAP_FAILED)
    return false;
  std::memcpy(dest, static_cast<const uint8_t*>(map) + offset, len);
  ::munmap(map, static_cast<size_t>(pageSize));
  return true;
}

} // namespace NQORVTAVIX20
