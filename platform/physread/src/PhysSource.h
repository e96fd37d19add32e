#pragma once
// The two sources of physical memory behind libphysread's C entry points:
// an image file and the memory device. Both refuse any read that is not
// wholly inside one 4 KiB page below 4 GiB.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace NQORVTAVIX20 {

// True when [addr, addr + len) may be asked for at all.
bool PhysRangeAllowed(uint32_t addr, uint32_t len);

class TPhysImage {
public:
  // Parses the image at `path`. On failure returns false and sets `error`
  // to the text to log ("physical-memory image <file> line <n>: <reason>").
  bool Load(const std::string& path, std::string& error);
  // Copies the bytes when the whole range lies inside one segment.
  bool Read(void* dest, uint32_t addr, uint32_t len) const;
  size_t SegmentCount() const { return fSegments.size(); }

private:
  std::map<uint64_t, std::vector<uint8_t>> fSegments; // start -> bytes
};

class TPhysDevice {
public:
  explicit TPhysDevice(std::string path) : fPath(std::move(path)) {}
  ~TPhysDevice() { Close(); }
  TPhysDevice(const TPhysDevice&) = delete;
  TPhysDevice& operator=(const TPhysDevice&) = delete;

  bool IsCharacterDevice() const;
  bool Open();
  bool Close();
  bool IsOpen() const { return fFd >= 0; }
  // Maps only the page holding the bytes, read-only, and unmaps it before
  // returning.
  bool Read(void* dest, uint32_t addr, uint32_t len) const;

private:
  std::string fPath;
  int fFd = -1;
};

} // namespace NQORVTAVIX20
