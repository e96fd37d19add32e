/*
 * Follows a chain of blocks in low memory to the port table, decodes it into 72 fixed records and
 * answers numbered selectors from those records or from chip registers. Init has to succeed before
 * CollectPortData, which has to succeed before GetPortData can report present ports; DeInit ends
 * the use of the reader. Records 0 to 23 are treated as scalability ports and 24 to 71 as remote
 * I/O ports, and node 255 marks an absent one. Register selectors also remember a Bexter chipset
 * in fChipsetGeneration, which changes later answers, so the order of GetPortData calls matters.
 */
#include "ScalenodePort.h"
#include <algorithm>
#include <dlfcn.h>
#include <map>
#include <set>
#include <cstring>
#include <pluginsupport/ByteOrder.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include "ScalenodeConstants.h"

namespace NQORVTAVIX20 {
namespace NScalenode {

namespace {

using pluginsupport::ReadLE32;

const uint32_t kBiosDataWord = 0x40C;
const uint64_t kEBDALimit = 0xA0000; // conventional memory ends here
const uint32_t kFirstBlock = 0x180;
const uint32_t kTableTag = 0x4752; // "RG" as the upper half of a little-endian word
const uint32_t kIdentificationRegister = 0x8C0A0;
const uint64_t kRegisterSpan = 0x8C0A8; // the highest register offset read, plus its 8 bytes
const uint32_t kPage = 4096;

// Only an exact match of the whole identification word counts; a word not listed here leaves the
// generation unknown.
const std::map<uint32_t, uint32_t>& ECIDMap() {
  static const std::map<uint32_t, uint32_t> map = {{ECID_QLN10, CHIPSET_QUILLON}, {ECID_QLN11, CHIPSET_QUILLON},
                                                   {ECID_QLN20, CHIPSET_QUILLON}, {ECID_QLN21, CHIPSET_QUILLON},
                                                   {ECID_QLN30, CHIPSET_QUILLON}, {ECID_QLN31, CHIPSET_QUILLON},
                                                   {ECID_BXT10, CHIPSET_BEXTER},  {ECID_BXT20, CHIPSET_BEXTER},
                                                   {ECID_BXT21, CHIPSET_BEXTER},  {ECID_BXT30, CHIPSET_BEXTER}};
  return map;
}

// By bare name: the run path of the object holding this code ($ORIGIN of
// the plug-in) finds the reader beside it, never the working directory.
// The address sanitizer's dlopen wrapper makes itself the caller, whose
// run path is not ours; dlmopen into the base namespace is the same call
// without the wrapper.
#if defined(__SANITIZE_ADDRESS__) // gcc
#define SCALENODE_ASAN 1
#elif defined(__has_feature) // clang
#if __has_feature(address_sanitizer)
#define SCALENODE_ASAN 1
#endif
#endif
void* OpenReaderLibrary() {
#if defined(SCALENODE_ASAN)
  return ::dlmopen(LM_ID_BASE, "libphysread.so", RTLD_LAZY);
#else
  return ::dlopen("libphysread.so", RTLD_LAZY);
#endif
}

// A Bexter remote I/O port, told apart from the scalability ports.
const uint32_t kBexterRemoteIO = 21;

} // namespace

// Resetting here makes each port read as absent until a table has been collected.
TScalenodePort::TScalenodePort() { ResetRecords(); }

TScalenodePort::TScalenodePort(TPluginManagerProvider* provider) : fProvider(provider) { ResetRecords(); }

TScalenodePort::~TScalenodePort() {}

void TScalenodePort::Log(int severity, const char* text) const {
  TRootObject::GetCoreLogger()->WriteLog(static_cast<ILogger::ETAVIXLogSeverity>(severity), text);
}

unsigned int TScalenodePort::lesw(unsigned int value) {
  // Reverses the four bytes: 0x11223344 becomes 0x44332211. Applied twice it gives back the
  // original, which r32 relies on.
  return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

unsigned int TScalenodePort::n72tom18(unsigned int index) {
  // Folds the 72 records onto 18 texts: 0 to 23 give 0 to 5, 24 to 39 give 6 to 9, 40 to 55 give
  // 10 to 13, and 56 to 71 give 14 to 17. Index 42 gives 10 + 42 % 4 = 12. An index above 71 gives
  // 0, the same as index 0.
  if (index <= 23)
    return index % 6;
  if (index <= 39)
    return 6 + index % 4;
  if (index <= 55)
    return 10 + index % 4;
  if (index <= 71)
    return 14 + index % 4;
  return 0;
}

bool TScalenodePort::PhysreadLoad() {
  ::dlerror();
  fLibHandle = OpenReaderLibrary();
  if (!fLibHandle) {
    Log(ILogger::eStatus, "PHYSREAD failed to load properly");
    return false;
  }
  fPhysReadIsInitialized = reinterpret_cast<TNoArgument>(::dlsym(fLibHandle, "PhysReadIsInitialized"));
  fPhysReadOpen = reinterpret_cast<TNoArgument>(::dlsym(fLibHandle, "PhysReadOpen"));
  fPhysReadClose = reinterpret_cast<TNoArgument>(::dlsym(fLibHandle, "PhysReadClose"));
  fPhysReadRead = reinterpret_cast<TRead>(::dlsym(fLibHandle, "PhysReadRead"));
  fPhysReadSearch = reinterpret_cast<TSearch>(::dlsym(fLibHandle, "PhysReadSearch"));
  if (!fPhysReadIsInitialized || !fPhysReadOpen || !fPhysReadClose || !fPhysReadRead || !fPhysReadSearch) {
    // A library that lacks an entry point is not ours to call at all.
    Log(ILogger::eStatus, "PHYSREAD failed to load properly");
    ::dlclose(fLibHandle);
    fLibHandle = nullptr;
    fPhysReadIsInitialized = fPhysReadOpen = fPhysReadClose = nullptr;
    fPhysReadRead = nullptr;
    fPhysReadSearch = nullptr;
    return false;
  }
  return true;
}

bool TScalenodePort::PhysreadUnLoad() {
  // With no library loaded this is false, so a second unload is reported as a failure.
  const bool unloaded = fLibHandle && ::dlclose(fLibHandle) == 0;
  // The handle and pointers are cleared even when dlclose fails; ReadBytes then refuses to read
  // instead of calling into a library that may be gone.
  fLibHandle = nullptr;
  fPhysReadIsInitialized = fPhysReadOpen = fPhysReadClose = nullptr;
  fPhysReadRead = nullptr;
  fPhysReadSearch = nullptr;
  if (!unloaded)
    Log(ILogger::eStatus, "PHYSREAD failed to unload properly");
  return unloaded;
}

bool TScalenodePort::Init() {
  if (!PhysreadLoad())
    return false;
  // The reader's entry points report failure as 0. Each failing step unloads the library again, so
  // a failed Init needs no DeInit.
  if (fPhysReadIsInitialized() == 0) {
    Log(ILogger::eStatus, "PHYSREAD.DLL failed to initialize properly");
    PhysreadUnLoad();
    return false;
  }
  if (fPhysReadOpen() == 0) {
    Log(ILogger::eStatus, "Failed to open PHYSREAD driver");
    PhysreadUnLoad();
    return false;
  }
  return true;
}

bool TScalenodePort::DeInit() {
  // The pointer is null when no library is loaded. The close has to come before the unload, which
  // removes its code; its own result is ignored.
  if (fPhysReadClose)
    fPhysReadClose();
  return PhysreadUnLoad();
}

bool TScalenodePort::ReadBytes(uint64_t address, unsigned char* dest, uint32_t length) {
  // Zeroing first means that a refused read still leaves defined bytes for the caller.
  std::memset(dest, 0, length);
  // The reader takes 32-bit addresses, so a range ending above 4 GiB is refused. The sum is formed
  // in 64 bits and cannot wrap to a small number here.
  if (!fPhysReadRead || address + length > (uint64_t(1) << 32))
    return false;
  uint32_t done = 0;
  while (done < length) {
    const uint64_t at = address + done;
    // No single call crosses a page: 4 bytes at 0xFFE are read as 2 bytes at 0xFFE and 2 at
    // 0x1000.
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(length - done, kPage - at % kPage));
    if (fPhysReadRead(dest + done, static_cast<uint32_t>(at), chunk) == 0) {
      // Pages already read are wiped too, so the caller gets all of the bytes or only zeros.
      std::memset(dest, 0, length);
      return false;
    }
    done += chunk;
  }
  return true;
}

unsigned int TScalenodePort::r32(unsigned short flags, unsigned int address, bool* ok) {
  unsigned char buffer[4] = {0, 0, 0, 0};
  bool read = false;
  if (!fPhysReadRead)
    Log(ILogger::eStatus, "PhysReadRead Failed to open PHYSREAD driver");
  else
    read = ReadBytes(address, buffer, sizeof buffer);
  if (ok)
    *ok = read;
  // The first swap gives the big-endian value and flag 0x4000 swaps it back. Bytes 01 02 03 04
  // give 0x01020304 without the flag and 0x04030201 with it.
  unsigned int value = lesw(ReadLE32(buffer, sizeof buffer, 0));
  if (flags & 0x4000)
    value = lesw(value);
  return value;
}

unsigned long long TScalenodePort::r64(unsigned short flags, unsigned int address, bool* ok) {
  bool first = false, second = false;
  unsigned long long high, low;
  // Above this address, address + 4 would wrap around to the bottom of memory.
  if (address > 0xFFFFFFFBu) {
    if (ok)
      *ok = false;
    return 0;
  }
  // With the word 1 at the address and 2 behind it, flag 0x8000 gives 0x0000000100000002; without
  // it the result is 0x0000000200000001.
  if (flags & 0x8000) {
    high = r32(flags, address, &first);
    low = r32(flags, address + 4, &second);
  } else {
    low = r32(flags, address, &first);
    high = r32(flags, address + 4, &second);
  }
  // Both halves must have been read; one good word is not enough.
  if (ok)
    *ok = first && second;
  return (high << 32) | low;
}

void TScalenodePort::ResetRecords() {
  for (unsigned i = 0; i < kPortCount; ++i) {
    TPortRecord& r = fPorts[i];
    r.baseAddress = 0;
    r.reserved[0] = r.reserved[1] = 0;
    r.node = 255;
    // ReadTable never writes portNumber, and it leaves kind alone for scalability entries, so
    // these two are lasting values and not mere placeholders. Index 4 is port 1 of its chip with
    // kind (4 / 3) % 2 = 1.
    r.portNumber = static_cast<uint8_t>(i <= 23 ? i % 3 : i % 2);
    r.chipId = 255;
    r.attribute = 255;
    r.peerChip = 255;
    r.peerPort = 255;
    r.peerIndex = 255;
    r.kind = static_cast<uint8_t>(i <= 23 ? (i / 3) % 2 : 255);
    r.spare = 255;
  }
}

bool TScalenodePort::NotFound() {
  Log(ILogger::eDebug, "TScalenodePort::CollectPortData: RG structure not found.");
  return false;
}

bool TScalenodePort::CollectPortData() {
  Log(ILogger::eDebug, "TScalenodePort::CollectPortData: Begin");
  fMaxNode = 0;
  fScalEntryCount = 0;
  // Stays false while the table is read, so that no register base is accepted from a half-filled
  // set of records.
  fTableFound = false;
  ResetRecords();
  const bool found = ReadTable();
  if (!found) {
    // Nothing half-read is left for the selectors.
    fMaxNode = 0;
    fScalEntryCount = 0;
    ResetRecords();
  }
  fTableFound = found;
  Log(ILogger::eDebug, "TScalenodePort::CollectPortData: End");
  return found;
}

bool TScalenodePort::ReadTable() {
  bool ok = false;
  const uint32_t biosWord = r32(0x4000, kBiosDataWord, &ok);
  if (!ok)
    return NotFound();
  // The upper half of the word is the segment of the extended BIOS data area, and the shift by 12
  // turns it into an address: 0x9FC00000 gives 0x9FC00.
  const uint64_t base = biosWord >> 12;
  const uint32_t sizeWord = r32(0x4000, static_cast<uint32_t>(base), &ok);
  if (!ok)
    return NotFound();
  // The area's size is its first byte, in KiB; it never reaches past the
  // end of conventional memory.
  const uint64_t end = std::min<uint64_t>(base + uint64_t(sizeWord & 0xFF) * 1024, kEBDALimit);
  // A size byte of 0, or a base at or above the limit, leaves no area to search.
  if (end <= base)
    return NotFound();

  // A chain of blocks, each linked by its offset from the area's start.
  const uint64_t maxSteps = (end - base) / 4;
  // A position met twice means that the chain loops; the walk then ends without a table.
  std::set<uint64_t> visited;
  uint64_t position = base + kFirstBlock;
  bool tagged = false;
  for (uint64_t step = 0; step <= maxSteps; ++step) {
    if (position + 4 > end || !visited.insert(position).second)
      break;
    const uint32_t word = r32(0x4000, static_cast<uint32_t>(position), &ok);
    if (!ok)
      break;
    if ((word >> 16) == kTableTag) {
      tagged = true;
      break;
    }
    // The lower half of an untagged word is the link: 0x0200 leads to base + 0x200, and 0 ends the
    // chain.
    const uint32_t link = word & 0xFFFF;
    if (link == 0)
      break;
    position = base + link;
  }
  if (!tagged)
    return NotFound();

  unsigned char header[3];
  // The three header bytes follow the 4-byte tag word, so the entries begin at offset 7.
  if (position + 7 > end || !ReadBytes(position + 4, header, sizeof header))
    return NotFound();
  const unsigned version = header[0];
  fScalEntryCount = header[1];
  const unsigned remoteCount = header[2];
  // fScalEntryCount is already set at this point; CollectPortData clears it again when this
  // returns false.
  if (version < 1 || version > 3) {
    Log(ILogger::eDebug, "TScalenodePort::CollectPortData: RG structure version not supported.");
    return false;
  }
  // The entry sizes depend on the version. Version 3 adds a node number as the last byte of both
  // entry kinds; for versions 1 and 2 the node is taken as 1.
  const uint32_t scalSize = version == 3 ? 12 : 11;
  const uint32_t remoteSize = version == 1 ? 11 : version == 2 ? 13 : 15;

  uint64_t at = position + 7;
  const unsigned entries = fScalEntryCount + remoteCount;
  // Scalability entries come first and remote ones follow. Running out of area ends the loop and
  // keeps what was decoded, while a failed read rejects the whole table.
  for (unsigned e = 0; e < entries; ++e) {
    const bool scalability = e < fScalEntryCount;
    const uint32_t size = scalability ? scalSize : remoteSize;
    // The table ends with the area: an entry reaching beyond it is not read.
    if (at + size > end)
      break;
    // Large enough for the longest entry, a remote one of version 3.
    unsigned char entry[15];
    if (!ReadBytes(at, entry, size))
      return NotFound();
    at += size;
    const uint32_t chip = entry[0];
    const uint32_t baseAddress = ReadLE32(entry, size, 1);
    if (scalability) {
      const uint8_t node = version == 3 ? entry[11] : 1;
      // Three records are filled per chip, and 3 * 23 + 2 = 71 is the last record; a higher chip
      // number would write past the array.
      if (chip >= 24) {
        Log(ILogger::eDebug, "TScalenodePort::CollectPortData: entry ignored.");
        continue;
      }
      for (unsigned k = 0; k < 3; ++k) {
        TPortRecord& r = fPorts[3 * chip + k];
        r.baseAddress = baseAddress;
        r.chipId = static_cast<uint8_t>(chip);
        r.attribute = 0;
        r.node = node;
        // The peer pairs start at byte 5: for k = 2 the chip is byte 9 and the port byte 10.
        r.peerChip = entry[5 + 2 * k];
        r.peerPort = entry[6 + 2 * k];
      }
      fMaxNode = std::max(fMaxNode, node);
    } else {
      const unsigned type = entry[5];
      const unsigned node = version == 3 ? entry[14] : 1;
      // A remote entry fills two neighbouring records, placed by type and node: type 5 on node 1
      // gives 4 * 1 + 38 = 42, hence records 42 and 43. An unknown type keeps -1 and is dropped
      // below.
      int first = -1;
      switch (type) {
      case 2:
        first = node <= 4 ? 4 * node + 20 : 2 * node + 22;
        break;
      case 3:
        first = 4 * node + 22;
        break;
      case 4:
        first = 4 * node + 36;
        break;
      case 5:
        first = 4 * node + 38;
        break;
      case 6:
        first = 4 * node + 52;
        break;
      case 7:
        first = 4 * node + 54;
        break;
      default:
        break;
      }
      // Remote I/O records are 24..71; an unknown type or a place outside
      // them is a damaged entry.
      if (first < 24 || first + 1 > 71) {
        Log(ILogger::eDebug, "TScalenodePort::CollectPortData: entry ignored.");
        continue;
      }
      for (int k = 0; k < 2; ++k) {
        TPortRecord& r = fPorts[first + k];
        r.baseAddress = baseAddress;
        r.chipId = static_cast<uint8_t>(chip);
        r.attribute = entry[6];
        r.node = static_cast<uint8_t>(node);
        r.kind = static_cast<uint8_t>(type);
        r.peerChip = entry[7 + 2 * k];
        r.peerPort = entry[8 + 2 * k];
      }
    }
  }

  // The far end of each cable: the first port of the peer chip in the same
  // group, plus the peer's port number.
  for (unsigned i = 0; i < kPortCount; ++i) {
    TPortRecord& r = fPorts[i];
    if (r.node == 255 || r.peerChip == 255)
      continue;
    const unsigned from = i <= 23 ? 0 : 24, to = i <= 23 ? 24 : kPortCount;
    // If chip 3 fills records 9 to 11, a peer naming chip 3 and port 1 gets index 9 + 1 = 10. This
    // needs all entries decoded, since a peer may stand later in the table. Without a match
    // peerIndex stays 255.
    for (unsigned j = from; j < to; ++j) {
      if (fPorts[j].node != 255 && fPorts[j].chipId == r.peerChip) {
        r.peerIndex = static_cast<uint8_t>(r.peerPort + j);
        break;
      }
    }
  }
  return true;
}

bool TScalenodePort::RegisterBaseValid(uint32_t base) const {
  // A base below 1 MiB is refused, which also rules out the 0 of a record that no entry filled.
  return fTableFound && base >= 0x100000 && uint64_t(base) + kRegisterSpan <= (uint64_t(1) << 32);
}

bool TScalenodePort::IdentificationWord(uint32_t* word) {
  // The identification is read through record 0 whichever port was asked for; if that record is
  // absent, there is no identification.
  if (!RegisterBaseValid(fPorts[0].baseAddress))
    return false;
  bool ok = false;
  // The flags include 0x8000, so the word at the lower address lands in the high half, which is
  // the part returned.
  const unsigned long long value = r64(0xC800, fPorts[0].baseAddress + kIdentificationRegister, &ok);
  if (!ok)
    return false;
  *word = static_cast<uint32_t>(value >> 32);
  return true;
}

unsigned int TScalenodePort::Family() {
  // Without scalability entries no register is read; the presence of record 42 alone decides.
  if (fScalEntryCount == 0)
    return fPorts[42].node != 255 ? 41 : 40;
  uint32_t word = 0;
  if (!IdentificationWord(&word))
    return 0xFFFFFFFF;
  // Only the lower half is compared: 0x1039 gives 11, 0x103A gives 12 and 0x103E gives 21.
  const uint32_t chip = word & 0xFFFF;
  if (chip <= 0x1039)
    return 11;
  if (chip <= 0x103D)
    return 12;
  return 21;
}

unsigned int TScalenodePort::ExternalPort(unsigned int i) const {
  unsigned int external = 0;
  if (fScalEntryCount != 0) {
    if (i <= 23)
      external = 1;
    else if (i <= 39)
      external = i % 4 == 3;
    else if (i <= 55)
      external = i % 4 == 1;
    // The generation is known only after a register selector has identified the chip. Record 27
    // (27 % 4 = 3) therefore counts as external before that on a Bexter machine, and not
    // afterwards.
    if (i > 23 && fChipsetGeneration == CHIPSET_BEXTER)
      external = 0;
  } else {
    external = fPorts[42].node != 255 ? i == 41 : i == 25;
  }
  // Applied last, so the even records from 56 on are external whatever was decided above.
  if (i >= 56 && i <= 71 && i % 2 == 0)
    external = 1;
  return external;
}

unsigned int TScalenodePort::RegisterRead(unsigned short selector, const TPortRecord& r) {
  unsigned short flags;
  uint32_t offset;
  if (r.kind <= 1) {
    flags = 0xC800;
    offset = 0x80000;
  } else if (r.kind <= 3) {
    flags = 0xC800;
    offset = 0x10000;
  } else {
    flags = 0x0800;
    offset = 0;
  }
  uint32_t generation = 255;
  // Once a Bexter is known, its remote ports skip the identification read; selector 15 then gives
  // 255 for them.
  if (r.kind >= 2 && r.kind <= 5 && fChipsetGeneration == CHIPSET_BEXTER)
    generation = kBexterRemoteIO;
  uint32_t identification = 255;
  if (generation != kBexterRemoteIO && fScalEntryCount != 0) {
    uint32_t word = 0;
    // A word that could not be read leaves the generation unknown.
    if (IdentificationWord(&word)) {
      identification = word;
      const auto hit = ECIDMap().find(word);
      if (hit != ECIDMap().end())
        generation = hit->second;
      if (generation == CHIPSET_BEXTER)
        fChipsetGeneration = CHIPSET_BEXTER;
    }
  }
  // Answered before the port's own base is checked, because the word comes from record 0. 255
  // means that none was obtained.
  if (selector == 15)
    return identification;
  if (!RegisterBaseValid(r.baseAddress))
    return 0xFFFFFFFF;
  const uint32_t base = r.baseAddress + offset;
  const uint32_t p = r.portNumber;
  bool ok = false;
  unsigned int value = 0;
  if (selector == 9 || selector == 10) {
    // These ports answer 255, which differs from the 0xFFFFFFFF of a failed read.
    if (generation == kBexterRemoteIO || (generation == CHIPSET_BEXTER && r.kind == 2))
      return 255;
    // Bexter registers are read as 32 bits, 4 bytes apart, the others as 64 bits, 8 bytes apart.
    // Selector 9 for port 2 of kind 0 on a non-Bexter chip reads at baseAddress + 0x80000 + 0x900
    // + 16.
    if (generation == CHIPSET_BEXTER)
      value = r32(flags, base + (selector == 9 ? 0x881A0 : 0x881B0) + 4 * p, &ok);
    else
      value = static_cast<unsigned int>(r64(flags, base + (selector == 9 ? 0x900 : 0xA00) + 8 * p, &ok));
  } else {
    // Selector 11: the registers lie 32 bytes apart, and the high half is the answer.
    value = static_cast<unsigned int>(r64(flags, base + 0xB80 + 32 * p, &ok) >> 32);
  }
  return ok ? value : 0xFFFFFFFF;
}

unsigned int TScalenodePort::Answer(unsigned short selector, unsigned short port) {
  const bool listed = selector <= 16 || selector == 20 || selector == 22 || selector == 23 || selector == 25 ||
                      selector == 30 || selector == 31;
  // A refused request has two possible answers: for port 72, selector 9 gives 0 and selector 0
  // gives 0xFFFFFFFF.
  const bool zeroWhenRefused = (selector >= 9 && selector <= 16) || selector == 20 || selector == 22 ||
                               selector == 23 || selector == 30 || selector == 31;
  if (port >= kPortCount || !listed)
    return zeroWhenRefused ? 0 : 0xFFFFFFFF;
  if (selector == 22 || selector == 23)
    return 0;
  // Selector 14 depends on record 24 and not on the port asked for, though the port must still be
  // in range.
  const TPortRecord& r = fPorts[selector == 14 ? 24 : port];
  // For an absent port, selectors 12, 13, 16 and 25 answer as for a present one, since they need
  // nothing from its record.
  if (r.node == 255) {
    switch (selector) {
    case 20:
      return 0;
    case 12:
      return 1;
    case 13:
      return fMaxNode;
    case 16:
      return 255;
    case 25:
      return ExternalPort(port);
    default:
      return 0xFFFFFFFF;
    }
  }
  switch (selector) {
  case 0:
    return r.node;
  case 1:
    return r.portNumber;
  case 2:
    return r.chipId;
  case 3:
    return r.attribute;
  case 4:
    return r.peerChip;
  case 5:
    return r.peerPort;
  case 6:
    return r.peerIndex;
  case 7:
    return r.kind;
  case 8:
    return r.spare;
  case 9:
  case 10:
  case 11:
  case 15:
    return RegisterRead(selector, r);
  case 12:
    return 1;
  case 13:
    return fMaxNode;
  case 14:
    return Family();
  case 16:
    return 255;
  case 20:
    return r.baseAddress;
  case 25:
    return ExternalPort(port);
  case 30:
    return r.reserved[0];
  default:
    return 0xFFFFFFFF;
  }
}

unsigned int TScalenodePort::GetPortData(unsigned short selector, unsigned short port) {
  Log(ILogger::eDebug, "TScalenodePort::GetPortData: Begin");
  const unsigned int value = Answer(selector, port);
  Log(ILogger::eDebug, "TScalenodePort::GetPortData: End");
  return value;
}

} // namespace NScalenode
} // namespace NQORVTAVIX20
