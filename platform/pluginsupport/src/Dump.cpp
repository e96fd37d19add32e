/*
 * Formats bytes as text for log lines. HexDump and DecimalDump share one loop and differ in the
 * format they pass to it; PathText and HexByte do their own formatting.
 */
#include <pluginsupport/Dump.h>

#include <cstdio>

namespace NQORVTAVIX20 {
namespace pluginsupport {

namespace {

std::string Dump(const unsigned char* buffer, size_t size, size_t from, size_t to, size_t breakEvery,
                 const char* format) {
  std::string text;
  if (!buffer)
    return text;
  // Only the end is clamped; a start at or past it leaves the loop without a turn and the text
  // empty.
  if (to > size)
    to = size;
  // The longest piece, "255 " with its closing zero, takes 5 of the 8 characters.
  char digits[8];
  for (size_t i = from; i < to; ++i) {
    if (breakEvery > 0 && i % breakEvery == 0)
      text += "\n\t";
    std::snprintf(digits, sizeof digits, format, static_cast<unsigned>(buffer[i]));
    text += digits;
  }
  return text;
}

} // namespace

std::string HexDump(const unsigned char* buffer, size_t size, size_t from, size_t to, size_t breakEvery) {
  return Dump(buffer, size, from, to, breakEvery, "%02x ");
}

std::string DecimalDump(const unsigned char* buffer, size_t size, size_t from, size_t to, size_t breakEvery) {
  return Dump(buffer, size, from, to, breakEvery, "%u ");
}

std::string PathText(const unsigned char* path, size_t size, int length, EPathRadix radix) {
  std::string text;
  if (!path || length <= 0)
    return text;
  // The sign was tested above, so the cast cannot turn a negative length into a huge count.
  const size_t n = static_cast<size_t>(length) < size ? static_cast<size_t>(length) : size;
  char digits[8];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(digits, sizeof digits, radix == EPathRadix::eHex ? "%x." : "%u.", static_cast<unsigned>(path[i]));
    text += digits;
  }
  return text;
}

std::string HexByte(unsigned value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%02x", value);
  return digits;
}

} // namespace pluginsupport
} // namespace NQORVTAVIX20
