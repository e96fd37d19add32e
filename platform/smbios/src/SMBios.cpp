#include <smbios/SMBios.h>

#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Settings.h>
#include <tavixcore/StandIns.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <new>

#include "SMBiosTable.h"

using NQORVTAVIX20::ESetting;
using NQORVTAVIX20::ILogger;
using NQORVTAVIX20::SettingValue;
using NQORVTAVIX20::TRootObject;
using NQORVTAVIX20::TSMBiosTable;

struct TSMBiosReader {
  std::unique_ptr<TSMBiosTable> table;
};

namespace {

const char* const kSystemEntryPoint = "/sys/firmware/dmi/tables/smbios_entry_point";
const char* const kSystemTable = "/sys/firmware/dmi/tables/DMI";

void LogQuietly(ILogger::ETAVIXLogSeverity severity, const char* text) {
  try {
    TRootObject::GetCoreLogger()->WriteLog(severity, text);
  } catch (...) {
    // Nothing left to report with.
  }
}

} // namespace

extern "C" TSMBiosStatus smBiosLoad(const TSMBiosProvider* /*provider*/, TSMBiosHandle* handle) {
  if (!handle)
    return kSMBiosInvalidArgument;
  *handle = nullptr;
  // No exception may cross into a C caller.
  try {
    const char* dump = SettingValue(ESetting::eSMBiosDump);
    const char* profile = SettingValue(ESetting::eMachineProfile);
    std::unique_ptr<TSMBiosTable> table;
    if (dump && *dump) {
      NQORVTAVIX20::NoteStandIn(NQORVTAVIX20::EStandIn::eSMBiosDump, dump);
      table = TSMBiosTable::ReadDump(dump);
    } else if (profile && *profile) {
      NQORVTAVIX20::NoteStandIn(NQORVTAVIX20::EStandIn::eMachineProfile, profile);
      // A machine profile stands for another machine: without its own
      // smbios.bin that machine has no table, and this machine's table
      // must not leak into it.
      const std::string path = std::string(profile) + "/smbios.bin";
      // The name itself: a dangling link there is refused, not taken for a
      // missing file.
      struct stat info;
      if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        LogQuietly(ILogger::eDebug, ("No SMBIOS data: the machine profile has no " + path + ".").c_str());
        return kSMBiosNoTable;
      }
      table = TSMBiosTable::ReadDump(path);
    } else {
      table = TSMBiosTable::ReadSystem(kSystemEntryPoint, kSystemTable);
    }
    if (!table)
      return kSMBiosNoTable;
    *handle = new TSMBiosReader{std::move(table)};
    return kSMBiosSuccess;
  } catch (const std::bad_alloc&) {
    LogQuietly(ILogger::eWarning, "No SMBIOS data: out of memory while reading the table.");
    return kSMBiosOutOfMemory;
  } catch (...) {
    LogQuietly(ILogger::eWarning, "No SMBIOS data: the table could not be read.");
    return kSMBiosNoTable;
  }
}

extern "C" TSMBiosStatus smBiosGetFirst(TSMBiosHandle handle, int32_t type, void* buffer, int32_t* length) {
  if (!length)
    return kSMBiosInvalidArgument;
  if (!handle || !handle->table || !buffer || *length < 0 || type < 0 || type > 255) {
    *length = 0;
    return kSMBiosInvalidArgument;
  }
  const TSMBiosTable::TStructure* structure = handle->table->FindFirst(static_cast<uint8_t>(type));
  if (!structure) {
    *length = 0;
    return kSMBiosNotFound;
  }
  // A 2.x table is at most 64 KiB; only a 3.x table could hold a structure
  // beyond what an int32_t counts, and no buffer of the caller is that big.
  if (structure->size > static_cast<size_t>(*length)) {
    *length = structure->size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(structure->size);
    return kSMBiosBufferTooSmall;
  }
  std::memcpy(buffer, handle->table->Bytes(*structure), structure->size);
  *length = static_cast<int32_t>(structure->size);
  return kSMBiosSuccess;
}

extern "C" TSMBiosStatus smBiosClose(TSMBiosHandle* handle) {
  if (!handle)
    return kSMBiosInvalidArgument;
  delete *handle;
  *handle = nullptr;
  return kSMBiosSuccess;
}

NQORVTAVIX20::TSMBiosLookup NQORVTAVIX20::smBiosReadFirst(const TSMBiosProvider* provider, int32_t type,
                                                          int32_t maxSize) {
  TSMBiosLookup found;
  TSMBiosHandle handle = nullptr;
  found.fLoadStatus = smBiosLoad(provider, &handle);
  if (found.fLoadStatus != kSMBiosSuccess) {
    found.fStatus = found.fLoadStatus;
    smBiosClose(&handle);
    return found;
  }
  // An empty buffer asks only for the size: every structure is at least
  // its four-byte header long.
  uint8_t none = 0;
  int32_t length = 0;
  found.fStatus = smBiosGetFirst(handle, type, &none, &length);
  if (found.fStatus == kSMBiosBufferTooSmall && length > 0 && length <= maxSize) {
    try {
      found.fStructure.resize(static_cast<size_t>(length));
      found.fStatus = smBiosGetFirst(handle, type, found.fStructure.data(), &length);
    } catch (const std::bad_alloc&) {
      found.fStatus = kSMBiosOutOfMemory;
    }
  }
  if (found.fStatus != kSMBiosSuccess || length <= 0)
    found.fStructure.clear();
  smBiosClose(&handle);
  return found;
}

extern "C" const char* smBiosGetString(const void* structure, int32_t length, int32_t number) {
  if (!structure || length < 4 || number < 1)
    return nullptr;
  const char* bytes = static_cast<const char*>(structure);
  const size_t size = static_cast<size_t>(length);
  size_t at = static_cast<uint8_t>(bytes[1]);
  if (at < 4 || at > size)
    return nullptr;
  for (int32_t n = 1; at < size; ++n) {
    const void* nul = std::memchr(bytes + at, 0, size - at);
    // An empty text only ever marks the end of the set.
    if (!nul || nul == bytes + at)
      return nullptr;
    if (n == number)
      return bytes + at;
    at = static_cast<size_t>(static_cast<const char*>(nul) - bytes) + 1;
  }
  return nullptr;
}

extern "C" TSMBiosStatus smBiosWriteDump(const char* entryPointPath, const char* tablePath, const char* outPath) {
  if (!outPath || !*outPath)
    return kSMBiosInvalidArgument;
  try {
    std::string why;
    const int status = NQORVTAVIX20::WriteSMBiosDump(entryPointPath ? entryPointPath : kSystemEntryPoint,
                                                     tablePath ? tablePath : kSystemTable, outPath, why);
    if (status != kSMBiosSuccess)
      LogQuietly(ILogger::eDebug, ("SMBIOS dump not written: " + why + ".").c_str());
    return status;
  } catch (const std::bad_alloc&) {
    return kSMBiosOutOfMemory;
  } catch (...) {
    return kSMBiosWriteFailed;
  }
}
