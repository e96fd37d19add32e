#pragma once
/*
 * Byte dumps for the plug-ins' trace lines. All forms read only the bytes
 * inside [0, size) of the buffer; a range reaching past it stops at its end,
 * and a null buffer gives the empty text.
 */

#include <cstddef>
#include <string>

namespace NQORVTAVIX20 {
namespace pluginsupport {

// Bytes [from, to) of the buffer, each as two lower-case hexadecimal digits
// followed by one blank ("0c 1f "). With breakEvery > 0 a line feed and a tab
// go in front of every byte whose buffer index is a multiple of breakEvery
// (breakEvery 10 with from 8: "08 09 \n\t0a ..."; from 0 starts with "\n\t").
std::string HexDump(const unsigned char* buffer, size_t size, size_t from, size_t to, size_t breakEvery = 0);

// As HexDump, each byte in unsigned decimal (0 to 255) followed by one blank
// ("6 12 31 "). The reply dump of the integrated processor's sensor reads is
// DecimalDump(h8Data, 255, 0, length); the IPMI request dump is
// DecimalDump(block, 15, 0, 15, 5).
std::string DecimalDump(const unsigned char* buffer, size_t size, size_t from, size_t to, size_t breakEvery = 0);

enum class EPathRadix { eDecimal, eHex };

// A dot path for the log: each of the first `length` bytes (at most `size`)
// followed by "."; decimal ("4.9.3.1.3.") or lower-case hexadecimal without
// leading zeros ("ff.f.5."). A length of 0 or below gives the empty text.
std::string PathText(const unsigned char* path, size_t size, int length, EPathRadix radix = EPathRadix::eDecimal);

// One value as two lower-case hexadecimal digits ("0a"); values above 0xFF
// give all their digits ("100").
std::string HexByte(unsigned value);

} // namespace pluginsupport
} // namespace NQORVTAVIX20
