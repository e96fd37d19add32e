#pragma once
// UTF-8 of one 16-bit unit, shared by the value texts and the shown texts.
#include <string>

namespace NQORVTAVIX20 {
namespace detail {

inline void AppendUtf8(std::string& out, char16_t c) {
  const unsigned u = c;
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    // Surrogate halves are written like any other unit so a lone half still
    // reads back as itself.
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

} // namespace detail
} // namespace NQORVTAVIX20
