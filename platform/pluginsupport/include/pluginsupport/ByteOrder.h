#pragma once
/*
 * Bounded byte-order readers and writers for device replies.
 *
 * A reply is outside input: every read names the buffer and its size, and a
 * byte outside [0, size) reads as 0 (so a value half outside the buffer keeps
 * the bytes inside it). Offsets are signed so that a position computed
 * before the buffer's start reads zeros instead of wrapping. A null buffer
 * reads as all zeros. Writes outside the buffer are dropped byte by byte.
 */

#include <cstddef>
#include <cstdint>

namespace NQORVTAVIX20 {
namespace pluginsupport {

inline uint8_t ReadU8(const unsigned char* buffer, size_t size, long long offset) {
  if (!buffer || offset < 0 || static_cast<unsigned long long>(offset) >= size)
    return 0;
  return buffer[offset];
}

// Little endian, least significant byte at `offset`.
inline uint64_t ReadLE(const unsigned char* buffer, size_t size, long long offset, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | ReadU8(buffer, size, offset + i);
  return value;
}

// Big endian, most significant byte at `offset`.
inline uint64_t ReadBE(const unsigned char* buffer, size_t size, long long offset, int width) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i)
    value = (value << 8) | ReadU8(buffer, size, offset + i);
  return value;
}

inline uint16_t ReadLE16(const unsigned char* b, size_t size, long long offset) {
  return static_cast<uint16_t>(ReadLE(b, size, offset, 2));
}
inline uint32_t ReadLE32(const unsigned char* b, size_t size, long long offset) {
  return static_cast<uint32_t>(ReadLE(b, size, offset, 4));
}
inline uint64_t ReadLE64(const unsigned char* b, size_t size, long long offset) { return ReadLE(b, size, offset, 8); }
inline uint16_t ReadBE16(const unsigned char* b, size_t size, long long offset) {
  return static_cast<uint16_t>(ReadBE(b, size, offset, 2));
}
inline uint32_t ReadBE32(const unsigned char* b, size_t size, long long offset) {
  return static_cast<uint32_t>(ReadBE(b, size, offset, 4));
}
inline uint64_t ReadBE64(const unsigned char* b, size_t size, long long offset) { return ReadBE(b, size, offset, 8); }

inline void WriteLE(unsigned char* buffer, size_t size, long long offset, int width, uint64_t value) {
  for (int i = 0; i < width; ++i, value >>= 8) {
    const long long at = offset + i;
    if (buffer && at >= 0 && static_cast<unsigned long long>(at) < size)
      buffer[at] = static_cast<unsigned char>(value & 0xFF);
  }
}
inline void WriteLE32(unsigned char* b, size_t size, long long offset, uint32_t value) {
  WriteLE(b, size, offset, 4, value);
}

} // namespace pluginsupport
} // namespace NQORVTAVIX20
