/*
 * Turns the raw bytes of an SMBIOS entry point and its structure table into a list of structures
 * that callers search by type, and builds dump files from such bytes. Both readers meet in
 * ReadTable, which must parse the entry point first, because its length field bounds the table
 * read and its count bounds the walk. The constructor walks the table once and records offsets
 * into its own byte buffer, so damage costs the structures from that point on and not those before
 * it. The writing path reads the kernel's pair, then redoes address, length and checksums before
 * the table is appended.
 */
#include "SMBiosTable.h"

#include <smbios/SMBios.h>

#include <tavixcore/Console.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/TAVIXException.h>
#include <tavixcore/RootObject.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <cstdint>
#include <limits>
#include <sys/types.h>
#include <unistd.h>

namespace NQORVTAVIX20 {

namespace {

// Entry points are at most 32 bytes; dmidecode refuses longer ones too.
const size_t kMaxEntryPointLength = 0x20;
// The _DMI_ part is summed over bytes 0x10 to 0x1E, so 0x1F bytes have to be present even when the
// entry point announces 0x1E.
const size_t kEntryPoint2Length = 0x1F;
// SMBIOS 2.1 firmware often announced 0x1E for its 0x1F-byte entry point.
const size_t kEntryPoint2MinLength = 0x1E;
// The 64-bit table address at 0x10 ends with byte 0x17, hence 0x18 bytes at least.
const size_t kEntryPoint3Length = 0x18;
const size_t kHeaderLength = 4;
const uint8_t kEndOfTable = 127;

void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

std::string Hex(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// Built from single bytes, so neither alignment nor the host's byte order matters: 0x34 0x12 gives
// 0x1234.
uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The bytes are widened before they are shifted; a plain int would overflow when a top byte of
// 0x80 or more moves up by 24 bits.
uint32_t DWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint64_t QWord(const uint8_t* p) { return DWord(p) | static_cast<uint64_t>(DWord(p + 4)) << 32; }

// The checksum byte is part of the sum, which must come to zero modulo 256: 0x10, 0x20 and 0xD0
// add up to 0x100 and pass. A length of 0 would pass as well, so the parser checks the length
// field before it calls this.
bool ChecksumOk(const uint8_t* p, size_t length) {
  uint8_t sum = 0;
  for (size_t i = 0; i < length; ++i)
    sum = static_cast<uint8_t>(sum + p[i]);
  return sum == 0;
}

// Reads up to `max` bytes from `offset` on; fewer at the end of the file.
// False with errno in `error` when the file cannot be opened or read. The
// buffer grows with what is actually read, so an announced size far beyond
// the file costs nothing.
bool ReadRange(const std::string& path, uint64_t offset, uint64_t max, std::vector<uint8_t>& out, int& error) {
  out.clear();
  // pread takes a signed off_t, and a larger offset would not survive the cast.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
    error = EINVAL;
    return false;
  }
  // Read by range, so any size will do; only what it is matters.
  TReadableFile file;
  TFileReadError refusal;
  if (!file.Open(path, SIZE_MAX, &refusal)) {
    // ReadTable compares the result with ENOENT to tell a missing file from a failing one, so the
    // reader's own refusal kinds are mapped to errno values first.
    error = refusal.fKind == TFileReadError::eNotFound       ? ENOENT
            : refusal.fKind == TFileReadError::eAccessDenied ? EACCES
            : refusal.fErrno                                 ? refusal.fErrno
                                                             : EINVAL;
    return false;
  }
  const int fd = file.Fd();
  const size_t kChunk = 64 * 1024;
  bool ok = true;
  // pread may give less than asked for, so the loop runs until `max` bytes are there or a read
  // returns 0. With full reads a `max` of 100000 takes one step of 65536 bytes and one of 34464.
  while (out.size() < max) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, max - out.size()));
    size_t had = out.size();
    out.resize(had + want);
    uint64_t at = offset + had;
    // A valid start can still run past the largest off_t as data comes in. What was read up to
    // there is kept and counts as success.
    if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
      out.resize(had);
      break;
    }
    ssize_t n = ::pread(fd, out.data() + had, want, static_cast<off_t>(at));
    // A signal came before any data. The added space is taken off again, because the next file
    // position is worked out from the buffer's size.
    if (n < 0 && errno == EINTR) {
      out.resize(had);
      continue;
    }
    if (n < 0) {
      error = errno;
      out.clear();
      ok = false;
      break;
    }
    // Cut to the bytes really read before the end-of-file test, or a last read of 0 would leave a
    // zero-filled tail in the result.
    out.resize(had + static_cast<size_t>(n));
    if (n == 0)
      break;
  }
  return ok;
}

std::string Reason(int error) { return std::strerror(error); }

// Up to `max` bytes of `whole` from `offset` on; fewer at its end.
std::vector<uint8_t> Range(const std::string& whole, uint64_t offset, uint64_t max) {
  // Tested first because the subtraction below would wrap for an offset past the end. A `max`
  // beyond the data is cut: 0x20 bytes asked at offset 0x18 of 0x28 give 0x10.
  if (offset >= whole.size())
    return std::vector<uint8_t>();
  const size_t length = static_cast<size_t>(std::min<uint64_t>(max, whole.size() - offset));
  const uint8_t* at = reinterpret_cast<const uint8_t*>(whole.data()) + offset;
  return std::vector<uint8_t>(at, at + length);
}

// The dump file read once; the reason in the words of the other readers.
bool ReadDumpFile(const std::string& path, std::string& whole, bool& missing, std::string& why) {
  TFileReadError error;
  if (ReadWholeFile(path, kMaxSMBiosDumpBytes, whole, &error))
    return true;
  missing = error.fKind == TFileReadError::eNotFound;
  switch (error.fKind) {
  case TFileReadError::eNotFound:
    why = Reason(ENOENT);
    break;
  case TFileReadError::eAccessDenied:
    why = Reason(EACCES);
    break;
  case TFileReadError::eNotRegular:
    why = error.Reason();
    break;
  case TFileReadError::eTooLarge:
    why = "larger than " + std::to_string(kMaxSMBiosDumpBytes) + " bytes";
    break;
  default:
    // EIO stands in when no errno came along, since the text for errno 0 does not describe a
    // failure.
    why = Reason(error.fErrno ? error.fErrno : EIO);
  }
  return false;
}

// Entry point and table, read and checked; `tableFromFile` tells whether
// the entry point's address is an offset into `tablePath` (dumps) or the
// table file starts with the table (the kernel's copy).
std::unique_ptr<TSMBiosTable> ReadTable(const std::string& entryPointPath, const std::string& tablePath,
                                        bool tableFromFile, ILogger::ETAVIXLogSeverity missingSeverity,
                                        const std::string& what) {
  std::vector<uint8_t> head;
  int error = 0;
  // A dump is one file, read whole through the checked reader; the kernel's
  // two files are read by range.
  std::string whole;
  if (tableFromFile) {
    bool missing = false;
    std::string why;
    if (!ReadDumpFile(entryPointPath, whole, missing, why)) {
      const std::string text = "No SMBIOS data: " + what + " " + entryPointPath + " cannot be read (" + why + ").";
      // A missing dump is a machine without tables. A refused one is a
      // mistake the user has to see, once however many plug-ins ask.
      if (missing)
        Log(missingSeverity, text);
      else
        WarnOncePerProcess(text);
      return nullptr;
    }
    head = Range(whole, 0, kMaxEntryPointLength);
  } else if (!ReadRange(entryPointPath, 0, kMaxEntryPointLength, head, error)) {
    Log(error == ENOENT ? missingSeverity : ILogger::eWarning,
        "No SMBIOS data: " + what + " " + entryPointPath + " cannot be read (" + Reason(error) + ").");
    return nullptr;
  }
  TSMBiosEntryPoint entryPoint;
  std::string why;
  if (!ParseSMBiosEntryPoint(head.data(), head.size(), entryPoint, why)) {
    Log(ILogger::eWarning, "No SMBIOS data: " + what + " " + entryPointPath + " " + why + ".");
    return nullptr;
  }
  // In the kernel's layout the entry point holds a physical address, which says nothing about a
  // position in the table file, so that file is read from its start.
  uint64_t offset = tableFromFile ? entryPoint.tableAddress : 0;
  std::vector<uint8_t> table;
  if (tableFromFile) {
    table = Range(whole, offset, entryPoint.tableLength);
  } else if (!ReadRange(tablePath, offset, entryPoint.tableLength, table, error)) {
    Log(ILogger::eWarning, "No SMBIOS data: the table file " + tablePath + " cannot be read (" + Reason(error) + ").");
    return nullptr;
  }
  // Reached when a dump's table address lies at or past the end of the file, when the table file
  // is empty, or when the entry point announces a length of 0.
  if (table.empty()) {
    Log(ILogger::eWarning, "No SMBIOS data: " + tablePath + " holds no structure table at offset " + Hex(offset) + ".");
    return nullptr;
  }
  // A 3.x length is an upper bound, so a shorter table is normal there. A short 2.x table is
  // reported but still walked, which yields the structures that are whole.
  if (entryPoint.exactLength && table.size() < entryPoint.tableLength) {
    Log(ILogger::eWarning, "The SMBIOS table in " + tablePath + " is truncated: " + std::to_string(table.size()) +
                               " of " + std::to_string(entryPoint.tableLength) + " bytes are present.");
  }
  return std::unique_ptr<TSMBiosTable>(new TSMBiosTable(entryPoint, std::move(table), tablePath));
}

} // namespace

bool ParseSMBiosEntryPoint(const uint8_t* data, size_t size, TSMBiosEntryPoint& entryPoint, std::string& why) {
  // Reset before any check and filled after all of them, so a refused entry point leaves the
  // defaults and not the fields of an earlier parse.
  entryPoint = TSMBiosEntryPoint();
  // The size test comes first to keep memcmp and the field reads inside `data`. The two anchors
  // differ in their fourth byte, so at most one of the branches can match.
  if (size >= kEntryPoint3Length && std::memcmp(data, "_SM3_", 5) == 0) {
    size_t length = data[0x06];
    if (length > kMaxEntryPointLength || length < kEntryPoint3Length) {
      why = "has an SMBIOS 3 entry point of impossible length " + std::to_string(length);
      return false;
    }
    if (size < length) {
      why = "ends inside its SMBIOS 3 entry point";
      return false;
    }
    if (!ChecksumOk(data, length)) {
      why = "has an SMBIOS 3 entry point with a wrong checksum";
      return false;
    }
    entryPoint.version =
        std::to_string(data[0x07]) + "." + std::to_string(data[0x08]) + "." + std::to_string(data[0x09]);
    entryPoint.tableLength = DWord(data + 0x0C);
    entryPoint.tableAddress = QWord(data + 0x10);
    entryPoint.count = 0;
    entryPoint.exactLength = false;
    return true;
  }
  if (size >= kEntryPoint2Length && std::memcmp(data, "_SM_", 4) == 0) {
    size_t length = data[0x05];
    if (length > kMaxEntryPointLength || length < kEntryPoint2MinLength) {
      why = "has an SMBIOS entry point of impossible length " + std::to_string(length);
      return false;
    }
    // At least 0x1F bytes are known to be here, so this catches just one case: an announced length
    // of 0x20 with 0x1F bytes present.
    if (size < length) {
      why = "ends inside its SMBIOS entry point";
      return false;
    }
    if (!ChecksumOk(data, length)) {
      why = "has an SMBIOS entry point with a wrong checksum";
      return false;
    }
    if (std::memcmp(data + 0x10, "_DMI_", 5) != 0) {
      why = "has an SMBIOS entry point without its _DMI_ part";
      return false;
    }
    // The _DMI_ part has a checksum of its own. With an announced length of 0x1E the outer sum
    // stops at byte 0x1D, and this one alone covers byte 0x1E.
    if (!ChecksumOk(data + 0x10, 0x0F)) {
      why = "has an SMBIOS entry point whose _DMI_ part has a wrong checksum";
      return false;
    }
    entryPoint.version = std::to_string(data[0x06]) + "." + std::to_string(data[0x07]);
    entryPoint.tableLength = Word(data + 0x16);
    entryPoint.tableAddress = DWord(data + 0x18);
    entryPoint.count = Word(data + 0x1C);
    entryPoint.exactLength = true;
    return true;
  }
  why = size < kEntryPoint3Length ? "is too short for an SMBIOS entry point"
                                  : "does not start with an SMBIOS entry point (_SM_ or _SM3_)";
  return false;
}

// Walk needs fVersion and fTable, so it runs in the body, after both are set. Damage is logged and
// not thrown: the object exists even when the list of structures stays empty.
TSMBiosTable::TSMBiosTable(const TSMBiosEntryPoint& entryPoint, std::vector<uint8_t> table, const std::string& source)
    : fVersion(entryPoint.version), fTable(std::move(table)) {
  Walk(entryPoint.count, source);
}

// Same rules as dmidecode: a header must fit, a formatted length below the
// header's own size breaks the table, and a structure counts only when its
// string set (ended by two NULs) lies wholly inside the table.
void TSMBiosTable::Walk(uint32_t count, const std::string& source) {
  const size_t end = fTable.size();
  size_t at = 0;
  // A count of 0 means no limit. `at` moves only over structures found to lie inside the table, so
  // `end - at` cannot wrap.
  while ((count == 0 || fStructures.size() < count) && end - at >= kHeaderLength) {
    const uint8_t type = fTable[at];
    const size_t formatted = fTable[at + 1];
    if (formatted < kHeaderLength) {
      Log(ILogger::eWarning, "The SMBIOS table in " + source + " is broken at offset " + Hex(at) +
                                 ": a structure of type " + std::to_string(type) + " gives its length as " +
                                 std::to_string(formatted) + "; the structures from there on are ignored.");
      break;
    }
    if (formatted > end - at) {
      Log(ILogger::eWarning, "The SMBIOS structure of type " + std::to_string(type) + " at offset " + Hex(at) + " in " +
                                 source +
                                 " runs past the end of the table; the structures from there on "
                                 "are ignored.");
      break;
    }
    // The search starts right behind the formatted area. A structure without strings has its two
    // NULs there and `stop` does not move. With 8 formatted bytes at offset 0 and the strings "A"
    // and "BC", it stops at 12, the NUL that ends "BC".
    size_t stop = at + formatted;
    while (stop + 1 < end && (fTable[stop] != 0 || fTable[stop + 1] != 0))
      ++stop;
    if (stop + 1 >= end) {
      Log(ILogger::eWarning, "The strings of the SMBIOS structure of type " + std::to_string(type) + " at offset " +
                                 Hex(at) + " in " + source +
                                 " are not ended within the table; the structures from there on "
                                 "are ignored.");
      break;
    }
    // Both NULs belong to the structure: a `stop` of 12 for a structure at 0 gives a size of 14,
    // and the next header is expected at 14.
    const size_t size = stop + 2 - at;
    fStructures.push_back(TStructure{type, at, size});
    at += size;
    // Tested after the structure is stored, so a look-up of type 127 finds it, while whatever
    // follows it in the table is not listed.
    if (type == kEndOfTable)
      break;
  }
  Log(ILogger::eDebug,
      "SMBIOS " + fVersion + " table read from " + source + ": " + std::to_string(fStructures.size()) + " structures.");
}

// Gives the first match in table order. The pointer leads into fStructures, so it must not outlive
// this object.
const TSMBiosTable::TStructure* TSMBiosTable::FindFirst(uint8_t type) const {
  for (const TStructure& structure : fStructures)
    if (structure.type == type)
      return &structure;
  return nullptr;
}

std::unique_ptr<TSMBiosTable> TSMBiosTable::ReadDump(const std::string& path) {
  return ReadTable(path, path, true, ILogger::eWarning, "the dump file");
}

std::unique_ptr<TSMBiosTable> TSMBiosTable::ReadSystem(const std::string& entryPointPath,
                                                       const std::string& tablePath) {
  return ReadTable(entryPointPath, tablePath, false, ILogger::eDebug, "the entry point file");
}

namespace {

// Equal to the longest entry point accepted, so the table never overlaps the entry point in front
// of it.
const size_t kDumpTableOffset = 0x20;

// `at` must lie within the summed range. Its old value is cleared first, or it would count in the
// sum: a sum of 0x30 gives 0xD0, and a sum of 0 gives 0x100, which the cast turns into 0.
void SetChecksum(std::vector<uint8_t>& bytes, size_t from, size_t length, size_t at) {
  bytes[at] = 0;
  uint8_t sum = 0;
  for (size_t i = from; i < from + length; ++i)
    sum = static_cast<uint8_t>(sum + bytes[i]);
  bytes[at] = static_cast<uint8_t>(0x100 - sum);
}

// Lowest byte first: 0x1234 with a width of 2 is stored as 0x34 0x12. Higher bytes that do not fit
// are dropped, so the caller has to keep the value within `width`.
void PutLE(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i, value >>= 8)
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value);
}

} // namespace

std::vector<uint8_t> MakeSMBiosDump(const std::vector<uint8_t>& entryPoint, const std::vector<uint8_t>& table) {
  std::vector<uint8_t> dump(kDumpTableOffset, 0);
  std::copy(entryPoint.begin(), entryPoint.begin() + static_cast<long>(std::min(entryPoint.size(), kDumpTableOffset)),
            dump.begin());
  if (std::memcmp(dump.data(), "_SM3_", 5) == 0) {
    // The announced length is cut to 0x20 so that the checksum stays within the padded entry
    // point; the bytes are not validated here.
    const size_t length = std::min<size_t>(dump[0x06], kDumpTableOffset);
    PutLE(dump, 0x0C, table.size(), 4);
    PutLE(dump, 0x10, kDumpTableOffset, 8);
    SetChecksum(dump, 0, length, 0x05);
  } else {
    const size_t length = std::min<size_t>(dump[0x05], kDumpTableOffset);
    PutLE(dump, 0x16, table.size(), 2);
    PutLE(dump, 0x18, kDumpTableOffset, 4);
    // The order matters: the byte at 0x15 is inside the range of the outer checksum, so it must be
    // final before the one at 0x04 is worked out.
    SetChecksum(dump, 0x10, 0x0F, 0x15);
    SetChecksum(dump, 0, length, 0x04);
  }
  dump.insert(dump.end(), table.begin(), table.end());
  return dump;
}

int WriteSMBiosDump(const std::string& entryPointPath, const std::string& tablePath, const std::string& outPath,
                    std::string& why) {
  std::vector<uint8_t> head;
  int error = 0;
  if (!ReadRange(entryPointPath, 0, kMaxEntryPointLength, head, error)) {
    why = entryPointPath + " cannot be read (" + Reason(error) + ")";
    return kSMBiosNoTable;
  }
  TSMBiosEntryPoint entryPoint;
  // MakeSMBiosDump takes its input as it comes, so an entry point that does not parse has to be
  // stopped here.
  if (!ParseSMBiosEntryPoint(head.data(), head.size(), entryPoint, why)) {
    why = entryPointPath + " " + why;
    return kSMBiosNoTable;
  }
  // A 2.x dump can only say a table length of 16 bits.
  const uint64_t limit =
      entryPoint.exactLength ? std::min<uint64_t>(entryPoint.tableLength, 0xFFFF) : entryPoint.tableLength;
  std::vector<uint8_t> table;
  if (!ReadRange(tablePath, 0, limit, table, error)) {
    why = tablePath + " cannot be read (" + Reason(error) + ")";
    return kSMBiosNoTable;
  }
  if (table.empty()) {
    why = tablePath + " holds no table";
    return kSMBiosNoTable;
  }
  const std::vector<uint8_t> dump = MakeSMBiosDump(head, table);
  // A fresh file of mode 0600 renamed over the name only when whole, so
  // nothing planted at either name is written through.
  errno = 0;
  try {
    WriteFileAtomically(outPath, dump.data(), dump.size(), 0600, TAtomicFile::EReplace::eOurFileOrLink);
  } catch (const TTAVIXException& e) {
    // Copied at once, because building the message may change errno. It was set to 0 before the
    // write, so 0 here means that no system error was recorded and the exception's own text is
    // used.
    const int error = errno;
    why = outPath + " cannot be written (" + (error ? Reason(error) : std::string("status ") + e.what()) + ")";
    return kSMBiosWriteFailed;
  }
  return kSMBiosSuccess;
}

} // namespace NQORVTAVIX20
