#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace NQORVTAVIX20 {

// The largest dump file read: real tables are a few KB, a 2.x table at most
// 64 KiB, and the dump is held in memory whole.
const size_t kMaxSMBiosDumpBytes = 16 * 1024 * 1024;

// What an SMBIOS entry point says about its table.
struct TSMBiosEntryPoint {
  std::string version;       // "2.7", "3.0.0"
  uint64_t tableAddress = 0; // a file offset in dumps, a physical address otherwise
  uint32_t tableLength = 0;  // 2.x: the table's length; 3.x: its largest possible size
  uint32_t count = 0;        // 2.x: number of structures; 3.x: 0, no count
  bool exactLength = false;  // tableLength is the exact length (2.x)
};

// Checks the entry point at the start of `data` (`size` bytes) as dmidecode
// does, and a little stricter on its length field. False with the reason in
// `why` when there is none or it is damaged.
bool ParseSMBiosEntryPoint(const uint8_t* data, size_t size, TSMBiosEntryPoint& entryPoint, std::string& why);

// One SMBIOS structure table held in memory, walked once when read.
class TSMBiosTable {
public:
  struct TStructure {
    uint8_t type;
    size_t offset; // of its first byte in the table
    size_t size;   // formatted area and string set with its closing NUL
  };

  // The table of a `dmidecode --dump-bin` file. Null, with a warning in the
  // core log, when the file cannot be read or holds no sound entry point.
  static std::unique_ptr<TSMBiosTable> ReadDump(const std::string& path);
  // The kernel's copy: the entry point in one file, the table alone in the
  // other. Null when there is none; a missing entry-point file is logged at
  // debug level (machines without SMBIOS), any other failure as a warning.
  static std::unique_ptr<TSMBiosTable> ReadSystem(const std::string& entryPointPath, const std::string& tablePath);
  // Walks `table` under the limits of `entryPoint`; `source` names it in log
  // lines.
  TSMBiosTable(const TSMBiosEntryPoint& entryPoint, std::vector<uint8_t> table, const std::string& source);

  const std::string& Version() const { return fVersion; }
  const std::vector<TStructure>& Structures() const { return fStructures; }
  // The first structure of `type`, null when there is none.
  const TStructure* FindFirst(uint8_t type) const;
  const uint8_t* Bytes(const TStructure& structure) const { return fTable.data() + structure.offset; }

private:
  void Walk(uint32_t count, const std::string& source);

  std::string fVersion;
  std::vector<uint8_t> fTable;
  std::vector<TStructure> fStructures;
};

// The dump file of smBiosWriteDump: the entry point of `entryPoint` (its raw
// bytes) with the table address 0x20, the table length fitted to `table`
// and the checksums redone, zero padding to 0x20, then the table.
std::vector<uint8_t> MakeSMBiosDump(const std::vector<uint8_t>& entryPoint, const std::vector<uint8_t>& table);

// Reads the kernel-layout pair and writes its dump to `outPath` (see
// smBiosWriteDump). Returns one of the kSMBios* statuses; `why` says what
// failed.
int WriteSMBiosDump(const std::string& entryPointPath, const std::string& tablePath, const std::string& outPath,
                    std::string& why);

} // namespace NQORVTAVIX20
