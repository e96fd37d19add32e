#include "ByteCharRefs.h"

#include <cstring>

namespace NQORVTAVIX20 {
namespace saxreader {

namespace {

const unsigned long kMarkerBase = 0xE000;  // U+E000 + byte
const unsigned long kEscape = 0xE100;      // U+E100: the next character is the input's own

bool IsOwnPrivateUse(unsigned long cp) { return (cp >= kMarkerBase && cp <= kMarkerBase + 0xFF) || cp == kEscape; }

void AppendUtf8(std::string& out, unsigned long cp) {
  // Only code points of the U+E000 block come here: three bytes each.
  out += static_cast<char>(0xE0 | (cp >> 12));
  out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

// The code point of a UTF-8 sequence of U+E000..U+E0FF or U+E100 at s[i],
// or 0 when something else stands there.
unsigned long OwnPrivateUseAt(const char* s, size_t size, size_t i) {
  if (i + 2 >= size || static_cast<unsigned char>(s[i]) != 0xEE) return 0;
  const unsigned b1 = static_cast<unsigned char>(s[i + 1]);
  const unsigned b2 = static_cast<unsigned char>(s[i + 2]);
  if (b1 < 0x80 || b1 > 0xBF || b2 < 0x80 || b2 > 0xBF) return 0;
  const unsigned long cp = 0xE000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
  return IsOwnPrivateUse(cp) ? cp : 0;
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A character reference "&#...;" at s[i]: its value and the index behind it.
bool ParseCharRef(const char* s, size_t size, size_t i, size_t& end, unsigned long& value) {
  size_t j = i + 2;
  const bool hex = j < size && s[j] == 'x';
  if (hex) ++j;
  value = 0;
  int digits = 0;
  for (; j < size && digits <= 8; ++j, ++digits) {
    const int d = DigitValue(s[j], hex);
    if (d < 0) break;
    value = value * (hex ? 16 : 10) + static_cast<unsigned long>(d);
  }
  if (digits == 0 || digits > 8 || j >= size || s[j] != ';') return false;
  end = j + 1;
  return true;
}

bool StartsWith(const char* s, size_t size, size_t i, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return size - i >= n && std::memcmp(s + i, prefix, n) == 0;
}

enum EState { eText, eTag, eAttribute, eSkip, eDeclaration, eDeclarationQuote };

} // namespace

std::string MarkByteCharRefs(const char* s, size_t size) {
  std::string out;
  out.reserve(size + size / 8);

  EState state = eText;
  EState afterSkip = eText;
  const char* skipUntil = "";
  char quote = '"';
  int depth = 0;  // brackets of a document type declaration

  size_t i = 0;
  while (i < size) {
    if (const unsigned long cp = OwnPrivateUseAt(s, size, i)) {
      AppendUtf8(out, kEscape);
      AppendUtf8(out, cp);
      i += 3;
      continue;
    }
    const char c = s[i];
    switch (state) {
    case eText:
    case eAttribute:
      if (c == '&' && i + 1 < size && s[i + 1] == '#') {
        size_t end;
        unsigned long value;
        if (ParseCharRef(s, size, i, end, value)) {
          if (value < 0x100) {
            AppendUtf8(out, kMarkerBase + value);
          } else if (IsOwnPrivateUse(value)) {
            AppendUtf8(out, kEscape);
            AppendUtf8(out, value);
          } else {
            out.append(s + i, end - i);
          }
          i = end;
          continue;
        }
      } else if (state == eAttribute && c == quote) {
        state = eTag;
      } else if (state == eText && c == '<') {
        if (StartsWith(s, size, i, "<!--")) {
          state = eSkip, skipUntil = "-->", afterSkip = eText;
        } else if (StartsWith(s, size, i, "<![CDATA[")) {
          state = eSkip, skipUntil = "]]>", afterSkip = eText;
        } else if (StartsWith(s, size, i, "<?")) {
          state = eSkip, skipUntil = "?>", afterSkip = eText;
        } else if (StartsWith(s, size, i, "<!")) {
          state = eDeclaration, depth = 0;
        } else {
          state = eTag;
        }
        // The opener itself is copied below, one byte at a time; skipping
        // starts after it so that "<!-->" is not read as a whole comment.
        if (state == eSkip) {
          const size_t opener = skipUntil[0] == '-' ? 4 : skipUntil[0] == ']' ? 9 : 2;
          out.append(s + i, opener);
          i += opener;
          continue;
        }
      }
      break;
    case eTag:
      if (c == '"' || c == '\'') {
        quote = c;
        state = eAttribute;
      } else if (c == '>') {
        state = eText;
      }
      break;
    case eSkip:
      if (StartsWith(s, size, i, skipUntil)) {
        const size_t n = std::strlen(skipUntil);
        out.append(s + i, n);
        i += n;
        state = afterSkip;
        continue;
      }
      break;
    case eDeclaration:
      if (c == '"' || c == '\'') {
        quote = c;
        state = eDeclarationQuote;
      } else if (StartsWith(s, size, i, "<!--")) {
        out.append(s + i, 4);
        i += 4;
        state = eSkip, skipUntil = "-->", afterSkip = eDeclaration;
        continue;
      } else if (StartsWith(s, size, i, "<?")) {
        out.append(s + i, 2);
        i += 2;
        state = eSkip, skipUntil = "?>", afterSkip = eDeclaration;
        continue;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        --depth;
      } else if (c == '>' && depth <= 0) {
        state = eText;
      }
      break;
    case eDeclarationQuote:
      if (c == quote) state = eDeclaration;
      break;
    }
    out += c;
    ++i;
  }
  return out;
}

void UnmarkByteCharRefs(std::string& text) {
  if (text.find('\xEE') == std::string::npos) return;
  const char* s = text.data();
  const size_t size = text.size();
  std::string out;
  out.reserve(size);
  size_t i = 0;
  while (i < size) {
    const unsigned long cp = OwnPrivateUseAt(s, size, i);
    if (cp == kEscape && OwnPrivateUseAt(s, size, i + 3)) {
      out.append(s + i + 3, 3);
      i += 6;
    } else if (cp && cp != kEscape) {
      out += static_cast<char>(cp - kMarkerBase);
      i += 3;
    } else {
      out += s[i];
      ++i;
    }
  }
  text.swap(out);
}

} // namespace saxreader
} // namespace NQORVTAVIX20
