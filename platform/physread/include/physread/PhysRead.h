#pragma once
/*
 * libphysread: reads bytes of physical memory, one page at a time.
 *
 * Where the bytes come from, first that applies:
 *   - the image file named by TAVIX_PHYSMEM_IMAGE;
 *   - when TAVIX_MACHINE_PROFILE names a machine directory, its
 *     physmem.image (a directory without one is a machine whose memory
 *     cannot be read: this machine's memory is never used in its place);
 *   - /dev/mem, when it is a character device.
 *
 * Image format (ASCII, written by scripts): '#' starts a comment line, and
 * the first line is a comment saying "synthetic" or "recorded <date>";
 * "@<hex address>" starts a segment, the lines after it hold two-digit hex
 * bytes separated by blanks. Segments never overlap and end at or below
 * 4 GiB. An image that breaks any of this is refused as a whole.
 *
 * The library is opened with dlopen by its bare name; every entry point has
 * C linkage.
 */
#include <physread/Export.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero when a source of physical memory is there and usable. */
PHYSREAD_EXPORT int PhysReadIsInitialized(void);
/* Non-zero when the source was opened; reads need an open source. */
PHYSREAD_EXPORT int PhysReadOpen(void);
/* Closes the source; non-zero when one was open. */
PHYSREAD_EXPORT int PhysReadClose(void);
/* Copies len bytes at physical address addr to dest. Non-zero when every
 * byte was read. Refused (0, dest zeroed for len) for len 0 or above 4096,
 * a range crossing a 4 KiB page or ending past 4 GiB, bytes an image does
 * not hold, or no open source. */
PHYSREAD_EXPORT int PhysReadRead(void* dest, uint32_t addr, uint32_t len);
/* Searching memory is not offered: always 0, *found untouched. */
/* Part of the published interface; looked up, but nothing here calls it. */
PHYSREAD_EXPORT int PhysReadSearch(const void* pattern, uint32_t patternLength, uint32_t start, uint32_t length,
                                   uint32_t* found);

#ifdef __cplusplus
}
#endif
