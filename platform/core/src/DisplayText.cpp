#include <tavixcore/DisplayText.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Utf8.h"

namespace NQORVTAVIX20 {

namespace {

const char kHex[] = "0123456789abcdef";

bool EscapedAscii(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7F; }

// Shown as itself in one column: most of every text.
bool PlainAscii(unsigned char c) { return c < 0x80 && !EscapedAscii(c); }

// Eight bytes at once, all of them 0x20..0x7E (tab and line feed are left
// to the byte at a time).
bool PlainAsciiWord(const char* text) {
  const uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
  uint64_t w;
  std::memcpy(&w, text, sizeof w);
  const uint64_t below20 = (w - ones * 0x20) & ~w & high;
  const uint64_t del = w ^ (ones * 0x7F);
  const uint64_t isDel = (del - ones) & ~del & high;
  return ((w & high) | below20 | isDel) == 0;
}

// How many leading bytes of `text` are plain ASCII: the run that the loops
// which measure or check take without the general step.
size_t PlainAsciiRun(const char* text, size_t size) {
  size_t i = 0;
  while (i < size) {
    if (size - i >= 8 && PlainAsciiWord(text + i)) {
      i += 8;
      continue;
    }
    if (!PlainAscii(static_cast<unsigned char>(text[i])))
      break;
    ++i;
  }
  return i;
}

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The UTF-8 character at `text` is one of U+0080..U+009F.
bool IsC1Control(const char* text) {
  return static_cast<unsigned char>(text[0]) == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
}

// Code page 1252 at 0x80..0x9F; 0 where it has no character.
const char16_t kCodePage1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// A control byte the model keeps as a visible character: its Unicode
// control picture (U+2400 + byte, DEL U+2421).
bool PicturedControl(unsigned char c) { return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; }

char16_t ControlPicture(unsigned char c) { return c == 0x7F ? char16_t(0x2421) : static_cast<char16_t>(0x2400 + c); }

void AppendEscaped(std::string* out, const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    *out += "\\x";
    *out += kHex[c >> 4];
    *out += kHex[c & 0x0F];
  }
}

// The characters that end a line or turn the direction of what follows
// for a reader of a log (U+2028, U+2029, U+202A..U+202E, U+2066..U+2069):
// all of three bytes, E2 80 A8..AE and E2 81 A6..A9.
bool LineControl(const char* text, size_t length) {
  if (length != 3 || static_cast<unsigned char>(text[0]) != 0xE2)
    return false;
  const unsigned char c1 = static_cast<unsigned char>(text[1]), c2 = static_cast<unsigned char>(text[2]);
  return (c1 == 0x80 && c2 >= 0xA8 && c2 <= 0xAE) || (c1 == 0x81 && c2 >= 0xA6 && c2 <= 0xA9);
}

// One unit of a text as it is shown: a character, a single byte or an
// escaped control. Appends its shown form to `out` when there is one and
// returns the bytes it took; `columns` is what it takes on the screen.
// `utf8` says how the whole text is read (detail::ReadsAsUtf8); `line`
// escapes the line controls too.
size_t ShowUnit(const char* text, size_t size, bool utf8, bool line, std::string* out, size_t& columns) {
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) {
    columns = EscapedAscii(c) ? 4 : 1;
    if (out) {
      if (columns == 4)
        AppendEscaped(out, text, 1);
      else
        *out += text[0];
    }
    return 1;
  }
  if (const size_t length = utf8 ? Utf8CharacterLength(text, size) : 0) {
    // A C1 control is shown by its code point, which is also the byte of a
    // device's text that 1252 leaves undefined and the model keeps as it.
    const bool control = IsC1Control(text);
    const bool escaped = line && LineControl(text, length);
    columns = control ? 4 : escaped ? 4 * length : 1;
    if (out) {
      if (control)
        AppendEscaped(out, text + 1, 1);
      else if (escaped)
        AppendEscaped(out, text, length);
      else
        out->append(text, length);
    }
    return length;
  }
  const char16_t shown = CodePage1252Character(c);
  columns = shown >= 0xA0 ? 1 : 4;
  if (out) {
    if (columns == 1)
      detail::AppendUtf8(*out, shown);
    else
      AppendEscaped(out, text, 1);
  }
  return 1;
}

// The text the model keeps for `bytes`: a control as its picture, a byte
// above 0x7F as its code page 1252 character unless `sequences` lets a
// well-formed UTF-8 sequence it begins be that character.
std::string ModelText(const std::string& bytes, bool sequences) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  const char* const text = bytes.data();
  const size_t size = bytes.size();
  for (size_t i = 0; i < size;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (PicturedControl(c))
        detail::AppendUtf8(out, ControlPicture(c));
      else
        out += text[i];
      ++i;
    } else if (const size_t length = sequences ? Utf8CharacterLength(text + i, size - i) : 0) {
      out.append(text + i, length);
      i += length;
    } else {
      detail::AppendUtf8(out, CodePage1252Character(c));
      ++i;
    }
  }
  return out;
}

} // namespace

char16_t CodePage1252Character(unsigned char c) {
  const char16_t defined = c >= 0x80 && c < 0xA0 ? kCodePage1252[c - 0x80] : 0;
  return defined ? defined : static_cast<char16_t>(c);
}

size_t Utf8CharacterLength(const char* text, size_t size) {
  if (size < 2)
    return 0;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  const unsigned char c1 = static_cast<unsigned char>(text[1]);
  // The second byte's range narrows for the lead bytes whose full range
  // would allow overlong forms, surrogates or code points past U+10FFFF.
  size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0)
      low = 0xA0;
    else if (c == 0xED)
      high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0)
      low = 0x90;
    else if (c == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  if (size < length || c1 < low || c1 > high)
    return 0;
  for (size_t i = 2; i < length; ++i)
    if (!Continuation(static_cast<unsigned char>(text[i])))
      return 0;
  if (c == 0xEF && c1 == 0xBF && static_cast<unsigned char>(text[2]) >= 0xBE)
    return 0;
  return length;
}

bool IsPlainDisplayText(const std::string& bytes) {
  const char* const text = bytes.data();
  const size_t size = bytes.size();
  for (size_t i = PlainAsciiRun(text, size); i < size; i += PlainAsciiRun(text + i, size - i)) {
    const size_t length = Utf8CharacterLength(text + i, size - i);
    if (length == 0 || IsC1Control(text + i))
      return false;
    i += length;
  }
  return true;
}

bool IsUtf8Text(const std::string& bytes) {
  const char* const text = bytes.data();
  const size_t size = bytes.size();
  for (size_t i = PlainAsciiRun(text, size); i < size; i += PlainAsciiRun(text + i, size - i)) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      ++i;
      continue;
    }
    const size_t length = c < 0x80 ? 0 : Utf8CharacterLength(text + i, size - i);
    if (length == 0)
      return false;
    i += length;
  }
  return true;
}

std::string Utf8Text(const std::string& bytes) {
  if (IsUtf8Text(bytes))
    return bytes;
  return ModelText(bytes, detail::ReadsAsUtf8(bytes.data(), bytes.size()));
}

std::string Utf8TextOfByteRefs(const std::string& bytes) {
  if (IsUtf8Text(bytes))
    return bytes;
  return ModelText(bytes, true);
}

namespace detail {

bool ReadsAsUtf8(const char* text, size_t size) {
  for (size_t i = PlainAsciiRun(text, size); i < size; i += PlainAsciiRun(text + i, size - i)) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t length = Utf8CharacterLength(text + i, size - i);
    if (length == 0)
      return false;
    i += length;
  }
  return true;
}

bool AppendShown(std::string& out, const char* text, size_t size, bool utf8, bool line) {
  const size_t before = out.size();
  size_t columns;
  for (size_t i = 0; i < size;) {
    const size_t run = PlainAsciiRun(text + i, size - i);
    out.append(text + i, run);
    i += run;
    if (i < size)
      i += ShowUnit(text + i, size - i, utf8, line, &out, columns);
  }
  return out.size() - before == size && out.compare(before, size, text, size) == 0;
}

} // namespace detail

std::string DisplayText(const std::string& bytes) {
  if (IsPlainDisplayText(bytes))
    return bytes;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  detail::AppendShown(out, bytes.data(), bytes.size(), detail::ReadsAsUtf8(bytes.data(), bytes.size()), false);
  return out;
}

std::string LineText(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  detail::AppendShown(out, bytes.data(), bytes.size(), detail::ReadsAsUtf8(bytes.data(), bytes.size()), true);
  return out;
}

size_t DisplayColumns(const std::string& bytes) {
  const char* const text = bytes.data();
  const size_t size = bytes.size();
  bool utf8 = true, known = false;
  size_t total = 0;
  for (size_t i = 0; i < size;) {
    const size_t run = PlainAsciiRun(text + i, size - i);
    i += run;
    total += run;
    if (i < size) {
      if (!known)
        utf8 = detail::ReadsAsUtf8(text, size), known = true;
      size_t columns;
      i += ShowUnit(text + i, size - i, utf8, false, nullptr, columns);
      total += columns;
    }
  }
  return total;
}

size_t DisplayCut(const std::string& bytes, size_t columns) { return DisplayCut(bytes, 0, columns); }

size_t DisplayCut(const std::string& bytes, size_t from, size_t columns) {
  if (from >= bytes.size())
    return 0;
  // The bytes the cut takes say how they are read: as UTF-8 until it would
  // take a byte above 0x7F that begins no character, then again from the
  // start, every such byte one of code page 1252. A cut costs what it
  // takes, at most twice, never the whole text.
  const char* const text = bytes.data() + from;
  const size_t size = bytes.size() - from;
  bool utf8 = true;
  size_t i = 0, used = 0;
  while (i < size) {
    // The first character may be wider than all the columns. The run is
    // looked at no further than the columns take.
    const size_t room = used < columns ? columns - used : 0;
    const size_t run = PlainAsciiRun(text + i, std::min(size - i, room));
    i += run;
    used += run;
    if (i == size)
      break;
    size_t width;
    const size_t length = ShowUnit(text + i, size - i, utf8, false, nullptr, width);
    if (used + width > columns && (i > 0 || columns == 0))
      break;
    if (utf8 && static_cast<unsigned char>(text[i]) >= 0x80 && Utf8CharacterLength(text + i, size - i) == 0) {
      utf8 = false;
      i = used = 0;
      continue;
    }
    used += width;
    i += length;
  }
  return i;
}

} // namespace NQORVTAVIX20
