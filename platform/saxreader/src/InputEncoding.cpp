/*
 * Tells a document's encoding from its first bytes and rewrites UTF-16, ISO-8859-1, US-ASCII and
 * windows-1252 as UTF-8. Detection looks at two bytes for UTF-16 before it reads the XML
 * declaration, and asks for a longer head while the answer is open. The converter keeps half-read
 * characters between calls, so the pieces of one document go through one object in order, the
 * final one marked as last.
 */
#include "InputEncoding.h"

#include <algorithm>
#include <cstring>
#include <tavixcore/DisplayText.h>
#include <tavixcore/NoCase.h>

namespace NQORVTAVIX20 {
namespace saxreader {

// The lead byte tells the length and each further byte carries six bits: U+20AC becomes E2 82 AC.
// Surrogates are not checked here; ConvertUtf16 keeps them out.
void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// No UTF-8 text holds it: the parser refuses it where it stands.
const char kRefused = '\xFF';

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of the XML declaration's encoding in text[0, size) (what
// follows "<?xml" up to "?>"); false when it names none or its
// pseudo-attributes do not read as such (the parser then says what is
// wrong with it).
bool DeclaredEncoding(const char* p, const char* end, std::string& name) {
  for (;;) {
    while (p < end && IsBlank(*p))
      ++p;
    const char* const key = p;
    while (p < end && ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
      ++p;
    // No letter here means the declaration is used up or holds something that is no name; either
    // way no encoding was found.
    if (p == key)
      return false;
    const std::string attribute(key, p);
    while (p < end && IsBlank(*p))
      ++p;
    if (p == end || *p != '=')
      return false;
    ++p;
    while (p < end && IsBlank(*p))
      ++p;
    if (p == end || (*p != '"' && *p != '\''))
      return false;
    const char quote = *p++;
    const char* const value = p;
    // Only the quote that opened the value closes it. In version="1.0" encoding='latin1' the first
    // round steps over 1.0 and the second returns latin1.
    p = std::find(p, end, quote);
    if (p == end)
      return false;
    if (attribute == "encoding") {
      name.assign(value, p);
      return true;
    }
    ++p;
  }
}

// The names a declaration may give the encodings read: those the parser
// itself knows, and those standard tools write for them (xmllint --encode
// takes any of them and writes it as it was given).
struct TEncodingName {
  const char* name;
  EInputEncoding encoding;
};
const TEncodingName kNames[] = {
    {"UTF-8", EInputEncoding::eUtf8},
    {"US-ASCII", EInputEncoding::eAscii},
    {"ASCII", EInputEncoding::eAscii},
    {"ISO-8859-1", EInputEncoding::eLatin1},
    {"ISO_8859-1", EInputEncoding::eLatin1},
    {"latin1", EInputEncoding::eLatin1},
    {"windows-1252", EInputEncoding::eWindows1252},
    {"cp1252", EInputEncoding::eWindows1252},
};

} // namespace

EInputEncoding InputEncodingOf(const char* head, size_t size, bool complete) {
  if (size < 2)
    return complete ? EInputEncoding::eUtf8 : EInputEncoding::eUndecided;
  const unsigned char b0 = static_cast<unsigned char>(head[0]), b1 = static_cast<unsigned char>(head[1]);
  // Without a byte order mark, the zero byte beside '<' gives the order. This has to come before
  // the comparison with "<?xml", which such text would fail and so pass for UTF-8.
  if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0x00 && b1 == '<'))
    return EInputEncoding::eUtf16BE;
  if ((b0 == 0xFF && b1 == 0xFE) || (b0 == '<' && b1 == 0x00))
    return EInputEncoding::eUtf16LE;

  static const char kDeclaration[] = "<?xml";
  const size_t opener = sizeof kDeclaration - 1;
  // Compares only the bytes there are: "<?x" still matches and stays undecided below, while "<r"
  // is settled at once. A UTF-8 byte order mark also ends here, whatever the declaration says.
  if (std::memcmp(head, kDeclaration, std::min(size, opener)) != 0)
    return EInputEncoding::eUtf8;
  if (size <= opener)
    return complete ? EInputEncoding::eUtf8 : EInputEncoding::eUndecided;
  if (!IsBlank(head[opener]))
    return EInputEncoding::eUtf8; // a processing instruction, not the declaration
  const size_t looked = std::min(size, kMaxHeadBytes);
  static const char kClose[] = "?>";
  const char* const end = std::search(head, head + looked, kClose, kClose + 2);
  // Once kMaxHeadBytes are there, waiting for more cannot change the answer, so a caller that
  // keeps reading while undecided comes to an end.
  if (end == head + looked)
    return complete || size >= kMaxHeadBytes ? EInputEncoding::eUtf8 : EInputEncoding::eUndecided;

  std::string name;
  if (!DeclaredEncoding(head + opener, end, name))
    return EInputEncoding::eUtf8;
  // A declared UTF-16 is not in the table: text that got this far has single-byte characters, so
  // the name contradicts it and gives eOther.
  for (const TEncodingName& known : kNames)
    if (EqualNoCase(name, known.name))
      return known.encoding;
  return EInputEncoding::eOther;
}

void TUtf8Converter::Convert(const char* text, size_t size, bool last, std::string& out) {
  if (fEncoding == EInputEncoding::eUtf16LE || fEncoding == EInputEncoding::eUtf16BE) {
    ConvertUtf16(text, size, last, out);
    return;
  }
  out.reserve(out.size() + size + size / 4);
  // ASCII bytes are the same in these encodings and in UTF-8, so each run of them is copied whole
  // and only the byte that ends it is converted.
  for (size_t i = 0; i < size;) {
    size_t run = i;
    while (run < size && static_cast<unsigned char>(text[run]) < 0x80)
      ++run;
    out.append(text + i, run - i);
    if (run == size)
      break;
    const unsigned char c = static_cast<unsigned char>(text[run]);
    i = run + 1;
    // An ISO-8859-1 byte is its own code point: E9 becomes C3 A9.
    if (fEncoding == EInputEncoding::eAscii)
      out += kRefused;
    else if (fEncoding == EInputEncoding::eWindows1252)
      AppendUtf8(out, CodePage1252Character(c));
    else
      AppendUtf8(out, c);
  }
}

void TUtf8Converter::ConvertUtf16(const char* text, size_t size, bool last, std::string& out) {
  const bool little = fEncoding == EInputEncoding::eUtf16LE;
  out.reserve(out.size() + size);
  size_t i = 0;
  for (;;) {
    unsigned char first, second;
    // A byte left from the previous piece is the first of its unit in either byte order, so it is
    // paired before the rest is read.
    if (fHasByte) {
      if (i == size)
        break;
      first = fByte;
      second = static_cast<unsigned char>(text[i++]);
      fHasByte = false;
    } else if (size - i >= 2) {
      first = static_cast<unsigned char>(text[i]);
      second = static_cast<unsigned char>(text[i + 1]);
      i += 2;
    } else {
      if (i < size) {
        fByte = static_cast<unsigned char>(text[i++]);
        fHasByte = true;
      }
      break;
    }
    const unsigned unit = little ? first | (second << 8) : (first << 8) | second;
    // Only the document's first unit can be a byte order mark; a later U+FEFF is text and is kept.
    if (!fStarted) {
      fStarted = true;
      if (unit == 0xFEFF)
        continue;
    }
    // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. Zero can mean "none waiting"
    // because a high surrogate is never zero.
    if (fHigh) {
      const unsigned high = fHigh;
      fHigh = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((static_cast<unsigned long>(high) - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // This stands for the lone high surrogate; the present unit is still handled below and may
      // itself begin a pair.
      out += kRefused;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF)
      fHigh = unit;
    else if (unit >= 0xDC00 && unit <= 0xDFFF)
      out += kRefused;
    else
      AppendUtf8(out, unit);
  }
  if (!last)
    return;
  if (fHasByte)
    out += kRefused;
  if (fHigh)
    out += kRefused;
  fHasByte = false;
  fHigh = 0;
}

} // namespace saxreader
} // namespace NQORVTAVIX20
