#pragma once
/*
 * SMBIOS reader (libsmbios).
 *
 * Reads the machine's SMBIOS structure table once per load and hands out
 * copies of its structures by type. Plain functions with C linkage; every
 * status is one 32-bit code, 0 meaning success.
 *
 * Where the table comes from:
 *  - When the environment variable TAVIX_SMBIOS_DUMP names a file, that file
 *    in the layout of `dmidecode --dump-bin`: an SMBIOS 2.x ("_SM_", 31
 *    bytes) or 3.x ("_SM3_", 24 bytes) entry point at offset 0 whose table
 *    address is the file offset of the table (0x20 in such dumps).
 *  - Otherwise, when TAVIX_MACHINE_PROFILE names a machine-profile
 *    directory, that directory's smbios.bin in the same layout; a profile
 *    without smbios.bin is a machine without SMBIOS (kSMBiosNoTable), never
 *    this machine's table.
 *  - Otherwise (both unset or empty) the kernel's copy:
 *    /sys/firmware/dmi/tables/smbios_entry_point and
 *    /sys/firmware/dmi/tables/DMI.
 * The old DMI-only entry point ("_DMI_" without "_SM_") is not read.
 *
 * The table is outside input: the entry point's checksums are verified, the
 * walk is bounded by the table length, by the structure count of a 2.x entry
 * point and by the end-of-table structure (type 127). A structure whose
 * formatted area or string set does not end inside the table ends the walk:
 * it and everything after it are not handed out. A file shorter than the
 * announced table gives the structures that lie wholly in it. Every reason
 * for missing or partial data is written to the core logger.
 */

#include <smbios/Export.h>
#include <stdint.h>

#ifdef __cplusplus
namespace NQORVTAVIX20 {
class TPluginManagerProvider;
}
typedef NQORVTAVIX20::TPluginManagerProvider TSMBiosProvider;
extern "C" {
#else
typedef struct TPluginManagerProvider TSMBiosProvider;
#endif

/* One loaded table; opaque to callers. */
typedef struct TSMBiosReader* TSMBiosHandle;

typedef int32_t TSMBiosStatus;

enum {
  kSMBiosSuccess = 0,
  kSMBiosInvalidArgument = 1, /* a null pointer, a negative length, a type above 255 */
  kSMBiosNoTable = 2,         /* no SMBIOS data: missing, unreadable or malformed */
  kSMBiosNotFound = 3,        /* the table holds no structure of that type */
  kSMBiosBufferTooSmall = 4,  /* the structure is larger than the caller's buffer */
  kSMBiosOutOfMemory = 5,
  kSMBiosWriteFailed = 6 /* smBiosWriteDump could not write its file */
};

/* SMBIOS structure types that the system looks at. */
enum { kSMBiosTypeSystem = 1, kSMBiosTypeIPMIDevice = 38, kSMBiosTypeEndOfTable = 127 };

/*
 * Reads the table and writes a new handle to *handle. `provider` is the
 * caller's plug-in record; it may be null and is not used. *handle is
 * overwritten, so a handle still open must be closed first.
 * On any status other than 0, *handle is null and nothing needs closing.
 */
SMBIOS_EXPORT TSMBiosStatus smBiosLoad(const TSMBiosProvider* provider, TSMBiosHandle* handle);

/*
 * Copies the first structure of `type` (its formatted area followed by its
 * string set, including the set's closing NUL) into `buffer`. *length goes
 * in as the buffer's capacity in bytes and comes back as the number of bytes
 * copied. Not found: status kSMBiosNotFound, *length 0. Buffer too small:
 * status kSMBiosBufferTooSmall, nothing copied, *length the size needed.
 */
SMBIOS_EXPORT TSMBiosStatus smBiosGetFirst(TSMBiosHandle handle, int32_t type, void* buffer, int32_t* length);

/*
 * Frees the table and sets *handle to null. A null *handle is accepted and
 * left alone (status 0); a null `handle` gives kSMBiosInvalidArgument.
 */
SMBIOS_EXPORT TSMBiosStatus smBiosClose(TSMBiosHandle* handle);

/*
 * The text of string `number` (counting from 1, as the formatted area's
 * string fields do) of a structure copied by smBiosGetFirst, `length` bytes
 * long. Null when `number` is 0 or beyond the string set, or when the
 * structure or that string does not end within `length` bytes. The text
 * points into `structure`.
 */
SMBIOS_EXPORT const char* smBiosGetString(const void* structure, int32_t length, int32_t number);

/*
 * Writes an SMBIOS table in the `dmidecode --dump-bin` layout to `outPath`:
 * the entry point at offset 0 with its table address set to 0x20 and its
 * checksums redone, the table from offset 0x20 on. The source is the
 * kernel's copy when `entryPointPath` and `tablePath` are null, else those
 * two files in the kernel's layout. The file is created with mode 0600
 * beside `outPath` under a temporary name and renamed over it, so a
 * symbolic link at `outPath` is replaced, never followed.
 * kSMBiosNoTable (nothing written) when the source cannot be read or holds
 * no sound entry point; kSMBiosWriteFailed when the file cannot be written
 * (no file is left behind); kSMBiosInvalidArgument for a null `outPath`.
 */
SMBIOS_EXPORT TSMBiosStatus smBiosWriteDump(const char* entryPointPath, const char* tablePath, const char* outPath);

#ifdef __cplusplus
}

#include <vector>

namespace NQORVTAVIX20 {

// What a look-up of one structure found.
struct TSMBiosLookup {
  // smBiosLoad's status: not 0 when no table could be read (fStatus is then
  // the same).
  TSMBiosStatus fLoadStatus = kSMBiosSuccess;
  // 0 when the structure was found and copied into fStructure.
  TSMBiosStatus fStatus = kSMBiosSuccess;
  // Its formatted area followed by its string set, exactly as long as it is.
  std::vector<uint8_t> fStructure;
};

// The first structure of `type`, read as a caller that wants one structure
// reads it: the table loaded with `provider`, the structure copied into a
// buffer of its own size, the table closed again on every path. A structure
// longer than `maxSize` bytes gives kSMBiosBufferTooSmall, as smBiosGetFirst
// with a buffer of that size would; a buffer that cannot be had,
// kSMBiosOutOfMemory. Throws nothing.
SMBIOS_EXPORT TSMBiosLookup smBiosReadFirst(const TSMBiosProvider* provider, int32_t type, int32_t maxSize);

} // namespace NQORVTAVIX20
#endif
