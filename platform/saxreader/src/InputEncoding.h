#pragma once
// The encodings a document may be written in. The parser is handed UTF-8
// and the marking of byte character references reads UTF-8 bytes, so a
// document in another encoding the reader reads is converted to UTF-8
// before anything else looks at it: UTF-16 in either byte order (told by
// its byte order mark or by its first character, as XML tells it),
// ISO-8859-1, US-ASCII and windows-1252 (named by the XML declaration, in
// any case, also as ISO_8859-1, latin1, ASCII or cp1252). A document that
// names any other encoding is left to the parser as it is, which refuses
// it ("unknown encoding").

#include <cstddef>
#include <string>

namespace NQORVTAVIX20 {
namespace saxreader {

enum class EInputEncoding {
  eUtf8,  // read as it is
  eOther, // a name the reader does not read: for the parser to refuse
  eUtf16LE,
  eUtf16BE,
  eLatin1,
  eAscii,
  eWindows1252,
  eUndecided // more of the document is needed to tell
};

// The encoding of a document that begins with head[0, size); eUndecided
// only while the head may be incomplete and too short to tell. A head that
// holds no whole XML declaration within kMaxHeadBytes is UTF-8.
EInputEncoding InputEncodingOf(const char* head, size_t size, bool complete);
const size_t kMaxHeadBytes = 4096;

// Whether a document of `encoding` is converted to UTF-8.
inline bool IsConverted(EInputEncoding encoding) {
  return encoding != EInputEncoding::eUtf8 && encoding != EInputEncoding::eOther &&
         encoding != EInputEncoding::eUndecided;
}

// Appends the UTF-8 of the code point `cp` (at most U+10FFFF).
void AppendUtf8(std::string& out, unsigned long cp);

// Converts a document of a converted encoding to UTF-8 as it comes, in
// pieces. A byte order mark at its start is dropped.
class TUtf8Converter {
public:
  explicit TUtf8Converter(EInputEncoding encoding) : fEncoding(encoding) {}

  // Appends the UTF-8 of text[0, size) to `out`. The bytes of a character
  // cut off at the end wait for the next piece; at the `last` piece, such
  // bytes, a byte the encoding has no character for and half a surrogate
  // pair each become the byte 0xFF, which no UTF-8 text holds: the parser
  // refuses the document at the line where it stands.
  void Convert(const char* text, size_t size, bool last, std::string& out);

private:
  void ConvertUtf16(const char* text, size_t size, bool last, std::string& out);

  EInputEncoding fEncoding;
  bool fStarted = false;
  // UTF-16: a byte of a unit the last piece ended in, and a high surrogate
  // waiting for its low half.
  bool fHasByte = false;
  unsigned char fByte = 0;
  unsigned fHigh = 0;
};

} // namespace saxreader
} // namespace NQORVTAVIX20
