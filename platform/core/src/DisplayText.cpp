#include <tavixcore/DisplayText.h>

namespace NQORVTAVIX20 {

namespace {

bool Escaped(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

} // namespace

bool IsPlainDisplayText(const std::string& bytes) {
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c > 0x7F || Escaped(c))
      return false;
  }
  return true;
}

std::string DisplayText(const std::string& bytes) {
  if (IsPlainDisplayText(bytes))
    return bytes;
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char ch : bytes) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (Escaped(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else if (c > 0x7F) {
      // U+0080..U+00FF: two bytes, 110000xx 10xxxxxx.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += ch;
    }
  }
  return out;
}

} // namespace NQORVTAVIX20
