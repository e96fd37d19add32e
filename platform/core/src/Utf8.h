#pragma once
// What the core's texts share inside the library: UTF-8 of one 16-bit unit
// (the value texts and the shown texts), and how a text's bytes are read
// and shown (DisplayText.h), for the logs' lines.
#include <cstddef>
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

// True when the bytes of a text are read as UTF-8: every byte above 0x7F
// belongs to a well-formed sequence. Otherwise each is one of code page 1252.
bool ReadsAsUtf8(const char* text, size_t size);

// Appends text[0, size) as shown, read as UTF-8 when `utf8` (as the whole
// text it is part of reads), with the line controls escaped when `line`.
// True when what it appended is the text itself.
bool AppendShown(std::string& out, const char* text, size_t size, bool utf8, bool line);

} // namespace detail
} // namespace NQORVTAVIX20
