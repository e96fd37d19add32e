#pragma once
// SMART access to IDE disks on top of ataInterface.
#include <cstddef>
#include <cstdint>
#include <string>
#include <pluginsupport/ByteOrder.h>
#include "DeviceLayer.h"

namespace NQORVTAVIX20 {
namespace NMediaDrive {

// A block of device bytes with bounded little-endian readers: a read past
// the block gives 0.
template <size_t N> struct TByteBlock {
  unsigned char bytes[N];
  static constexpr size_t kSize = N;
  uint8_t Byte(size_t offset) const { return pluginsupport::ReadU8(bytes, N, static_cast<long long>(offset)); }
  uint64_t Little(size_t offset, int width) const {
    return pluginsupport::ReadLE(bytes, N, static_cast<long long>(offset), width);
  }
  uint16_t Le16(size_t offset) const { return static_cast<uint16_t>(Little(offset, 2)); }
  uint32_t Le32(size_t offset) const { return static_cast<uint32_t>(Little(offset, 4)); }
};

// Bytes 2 to 363 of SMART READ DATA: 30 attributes of 12 bytes, then the
// off-line collection and self-test status bytes.
struct smartAttributeBuffer : TByteBlock<362> {
  static constexpr int kEntries = 30;
  uint8_t id(int i) const { return Byte(12 * i); }
  uint16_t flags(int i) const { return Le16(12 * i + 1); }
  bool preFailure(int i) const { return (flags(i) & 1) != 0; }
  uint8_t current(int i) const { return Byte(12 * i + 3); }
  uint8_t worst(int i) const { return Byte(12 * i + 4); }
  uint8_t raw(int i, int k) const { return k >= 0 && k < 6 ? Byte(12 * i + 5 + k) : 0; }
  uint64_t rawValue(int i) const { return Little(12 * i + 5, 6); }
  uint8_t offlineCollectionStatus() const { return Byte(360); }
  uint8_t selftestExecutionStatus() const { return Byte(361); }
};

// Bytes 2 to 361 of SMART READ ATTRIBUTE THRESHOLDS: 30 entries of 12 bytes.
struct _smartThreshold : TByteBlock<360> {
  static constexpr int kEntries = 30;
  uint8_t id(int i) const { return Byte(12 * i); }
  uint8_t threshold(int i) const { return Byte(12 * i + 1); }
};

// The SMART summary error log sector.
struct ata_smart_errorlog : TByteBlock<512> {
  static constexpr int kStructures = 5;
  static constexpr int kCommands = 5;
  uint8_t version() const { return Byte(0); }
  uint8_t errorLogIndex() const { return Byte(1); }
  uint16_t deviceErrorCount() const { return Le16(452); }
  uint8_t checksum() const { return Byte(511); }
  // Error data structure k (0-4): its command data structure c (0-4) and its error data.
  size_t structure(int k) const { return 2 + 90 * static_cast<size_t>(k); }
  size_t command(int k, int c) const { return structure(k) + 12 * static_cast<size_t>(c); }
  size_t errorData(int k) const { return structure(k) + 60; }
  uint32_t commandTimeStamp(int k, int c) const { return Le32(command(k, c) + 8); }
  uint16_t lifeTimeHours(int k) const { return Le16(errorData(k) + 28); }
};

static_assert(sizeof(smartAttributeBuffer) == 362, "SMART attribute bytes");
static_assert(sizeof(_smartThreshold) == 360, "SMART threshold bytes");
static_assert(sizeof(ata_smart_errorlog) == 512, "SMART error log sector");

class smartInterface {
public:
  // The 20-character serial field of IDENTIFY DEVICE, blanks kept; with
  // `model`, the 40-character model field of the same reply as well.
  std::string getSerialNumber(scsiDevice* device, std::string* model = nullptr);
  void getSMARTAttribs(scsiDevice* device, smartAttributeBuffer* attributes);
  void getSMARTThresholds(scsiDevice* device, _smartThreshold* thresholds);
  void getSMARTLog(scsiDevice* device, ata_smart_errorlog* log);
  // 0 no threshold exceeded, 1 threshold exceeded, 2 not recognised.
  uint8_t getSMARTStatus(scsiDevice* device);
};

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
