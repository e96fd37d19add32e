#include "ByteCharRefs.h"

#include <cstdio>
#include <cstring>

#include "InputEncoding.h"

namespace NQORVTAVIX20 {
namespace saxreader {

namespace {

const unsigned long kMarkerBase = 0xE000; // U+E000 + byte
const unsigned long kEscape = 0xE100;     // U+E100: the next character is the input's own

bool IsOwnPrivateUse(unsigned long cp) { return (cp >= kMarkerBase && cp <= kMarkerBase + 0xFF) || cp == kEscape; }

// The code point of a UTF-8 sequence of U+E000..U+E0FF or U+E100 at s[i],
// or 0 when something else stands there.
unsigned long OwnPrivateUseAt(const char* s, size_t size, size_t i) {
  if (i + 2 >= size || static_cast<unsigned char>(s[i]) != 0xEE)
    return 0;
  const unsigned b1 = static_cast<unsigned char>(s[i + 1]);
  const unsigned b2 = static_cast<unsigned char>(s[i + 2]);
  if (b1 < 0x80 || b1 > 0xBF || b2 < 0x80 || b2 > 0xBF)
    return 0;
  const unsigned long cp = 0xE000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
  return IsOwnPrivateUse(cp) ? cp : 0;
}

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (!hex)
    return -1;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

bool TRefDigits::Take(char c) {
  const int d = DigitValue(c, hex);
  if (d < 0 || ((d > 0 || significant > 0) && significant == kMaxDigits))
    return false;
  any = true;
  if (significant > 0 || d > 0) {
    ++significant;
    value = value * (hex ? 16 : 10) + static_cast<unsigned long>(d);
  }
  return true;
}

bool TRefDigits::Marked() const { return any && (value < 0x100 || IsOwnPrivateUse(value)); }

void TRefDigits::AppendText(std::string& out) const {
  out += hex ? "&#x" : "&#";
  if (!any)
    return;
  char digits[24];
  std::snprintf(digits, sizeof digits, hex ? "%lx" : "%lu", value);
  out += digits;
}

namespace {

enum class ERef { eNone, eWhole, eCutOff };

// A character reference "&#...;" at s[i]: its digits and the index behind
// it (eWhole). eCutOff when the text ends among its digits: the rest may
// follow in the next piece.
ERef ParseCharRef(const char* s, size_t size, size_t i, size_t& end, TRefDigits& digits) {
  size_t j = i + 2;
  digits = TRefDigits();
  digits.hex = j < size && s[j] == 'x';
  if (digits.hex)
    ++j;
  while (j < size && digits.Take(s[j]))
    ++j;
  if (j >= size)
    return digits.any ? ERef::eCutOff : ERef::eNone;
  if (!digits.any || s[j] != ';')
    return ERef::eNone;
  end = j + 1;
  return ERef::eWhole;
}

// What stands for a reference the marking takes: its byte's marker, or the
// escape and the character.
void AppendMarker(const TRefDigits& digits, std::string& out) {
  if (digits.value < 0x100) {
    AppendUtf8(out, kMarkerBase + digits.value);
    return;
  }
  AppendUtf8(out, kEscape);
  AppendUtf8(out, digits.value);
}

bool StartsWith(const char* s, size_t size, size_t i, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return size - i >= n && std::memcmp(s + i, prefix, n) == 0;
}

// The index of the first `c` in s[from, size), or `size`.
size_t Find(const char* s, size_t size, size_t from, char c) {
  if (from >= size)
    return size;
  const void* at = std::memchr(s + from, c, size - from);
  return at ? static_cast<size_t>(static_cast<const char*>(at) - s) : size;
}

bool IsTagByte(char c) { return c == '"' || c == '\'' || c == '>'; }

bool IsDeclarationByte(char c) { return c == '"' || c == '\'' || c == '<' || c == '[' || c == ']' || c == '>'; }

} // namespace

bool NeedsByteCharRefMarks(const char* s, size_t size) {
  if (std::memchr(s, '\xEE', size))
    return true;
  for (size_t i = Find(s, size, 0, '&'); i < size; i = Find(s, size, i + 1, '&'))
    if (i + 1 < size && s[i + 1] == '#')
      return true;
  return false;
}

std::string MarkByteCharRefs(const char* s, size_t size) {
  std::string out;
  out.reserve(size + size / 8);
  TByteCharRefMarker().Mark(s, size, true, out);
  return out;
}

// Only a few bytes matter in each state ('<', '&', quotes, '>' ...), and the
// input's own private-use characters in all of them. The scan jumps from one
// such byte to the next and copies what lies between in one piece.
size_t TByteCharRefMarker::Mark(const char* s, size_t size, bool last, std::string& out) {
  EState state = fState;
  EState afterSkip = fAfterSkip;
  const char* skipUntil = fSkipUntil;
  char quote = fQuote;
  int depth = fDepth;
  bool changed = fChanged;

  size_t copied = 0; // s[copied, i) goes to the output unchanged
  auto replace = [&](size_t from, size_t to) {
    out.append(s + copied, from - copied);
    copied = to;
    changed = true;
  };
  // The next '&' and the next 0xEE byte at or after i; both are looked up
  // again only once the scan has passed them.
  size_t nextAmpersand = 0, nextEE = 0;
  bool ampersandKnown = false, eeKnown = false;

  size_t held = 0;
  size_t i = 0;
  bool pending = false;
  if (fPending) {
    // The digits of a reference the last piece ended in.
    TRefDigits& digits = fPendingDigits;
    while (i < size && digits.Take(s[i]))
      ++i;
    if (i == size && !last)
      return 0;
    if (i < size && s[i] == ';' && digits.Marked()) {
      AppendMarker(digits, out);
      ++i;
    } else {
      digits.AppendText(out); // what follows goes on as it is
    }
    copied = i;
  }
  while (i < size) {
    if (!eeKnown || nextEE < i)
      nextEE = Find(s, size, i, '\xEE'), eeKnown = true;
    size_t j = i; // the next byte that may matter
    switch (state) {
    case eText:
    case eAttribute: {
      if (!ampersandKnown || nextAmpersand < i)
        nextAmpersand = Find(s, size, i, '&'), ampersandKnown = true;
      const size_t limit = nextAmpersand < nextEE ? nextAmpersand : nextEE;
      j = Find(s, limit, i, state == eText ? '<' : quote);
      break;
    }
    case eTag:
      while (j < nextEE && !IsTagByte(s[j]))
        ++j;
      break;
    case eSkip:
      j = Find(s, nextEE, i, skipUntil[0]);
      break;
    case eDeclaration:
      while (j < nextEE && !IsDeclarationByte(s[j]))
        ++j;
      break;
    case eDeclarationQuote:
      j = Find(s, nextEE, i, quote);
      break;
    }
    if (j >= size)
      break;
    // Whatever decides this byte may lie beyond the piece: it waits.
    if (!last && size - j < kMaxHeld) {
      held = size - j;
      break;
    }

    if (j == nextEE) {
      if (const unsigned long cp = OwnPrivateUseAt(s, size, j)) {
        replace(j, j + 3);
        AppendUtf8(out, kEscape);
        AppendUtf8(out, cp);
        i = j + 3;
      } else {
        i = j + 1;
      }
      continue;
    }

    const char c = s[j];
    i = j + 1;
    switch (state) {
    case eText:
    case eAttribute:
      if (c == '&') {
        size_t end = 0;
        TRefDigits digits;
        const ERef ref = j + 1 < size && s[j + 1] == '#' ? ParseCharRef(s, size, j, end, digits) : ERef::eNone;
        if (ref == ERef::eWhole) {
          if (digits.Marked()) {
            replace(j, end);
            AppendMarker(digits, out);
          }
          i = end;
        } else if (ref == ERef::eCutOff && !last) {
          // Leading zeros may run on into the next piece, past what a
          // piece leaves for the next: what is read of the reference waits
          // here, without them.
          replace(j, size);
          pending = true;
          fPendingDigits = digits;
          i = size;
        }
      } else if (state == eAttribute) {
        state = eTag; // the closing quote
      } else if (StartsWith(s, size, j, "<!--")) {
        // Skipping starts behind the opener, so that "<!-->" is not read as
        // a whole comment.
        state = eSkip, skipUntil = "-->", afterSkip = eText, i = j + 4;
      } else if (StartsWith(s, size, j, "<![CDATA[")) {
        state = eSkip, skipUntil = "]]>", afterSkip = eText, i = j + 9;
      } else if (StartsWith(s, size, j, "<?")) {
        state = eSkip, skipUntil = "?>", afterSkip = eText, i = j + 2;
      } else if (StartsWith(s, size, j, "<!")) {
        state = eDeclaration, depth = 0;
      } else {
        state = eTag;
      }
      break;
    case eTag:
      if (c == '>') {
        state = eText;
      } else {
        quote = c;
        state = eAttribute;
      }
      break;
    case eSkip:
      if (StartsWith(s, size, j, skipUntil)) {
        i = j + std::strlen(skipUntil);
        state = afterSkip;
      }
      break;
    case eDeclaration:
      if (c == '"' || c == '\'') {
        quote = c;
        state = eDeclarationQuote;
      } else if (StartsWith(s, size, j, "<!--")) {
        state = eSkip, skipUntil = "-->", afterSkip = eDeclaration, i = j + 4;
      } else if (StartsWith(s, size, j, "<?")) {
        state = eSkip, skipUntil = "?>", afterSkip = eDeclaration, i = j + 2;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        --depth;
      } else if (c == '>' && depth <= 0) {
        state = eText;
      }
      break;
    case eDeclarationQuote:
      state = eDeclaration; // the closing quote
      break;
    }
  }
  out.append(s + copied, size - held - copied);
  fPending = pending;
  fChanged = changed;
  fState = state;
  fAfterSkip = afterSkip;
  fSkipUntil = skipUntil;
  fQuote = quote;
  fDepth = depth;
  return held;
}

// In place: no marker is shorter than what it stands for, so the output
// never overtakes the input.
bool UnmarkByteCharRefs(std::string& text) {
  size_t i = text.find('\xEE');
  if (i == std::string::npos)
    return false;
  char* s = &text[0];
  const size_t size = text.size();
  size_t w = i;
  bool bytes = false;
  while (i < size) {
    const size_t next = Find(s, size, i, '\xEE');
    if (next > i) {
      if (w != i)
        std::memmove(s + w, s + i, next - i);
      w += next - i;
      i = next;
      if (i == size)
        break;
    }
    const unsigned long cp = OwnPrivateUseAt(s, size, i);
    if (cp == kEscape && OwnPrivateUseAt(s, size, i + 3)) {
      std::memmove(s + w, s + i + 3, 3);
      w += 3;
      i += 6;
    } else if (cp && cp != kEscape) {
      s[w++] = static_cast<char>(cp - kMarkerBase);
      i += 3;
      bytes = true;
    } else {
      s[w++] = s[i++];
    }
  }
  text.resize(w);
  return bytes;
}

} // namespace saxreader
} // namespace NQORVTAVIX20
