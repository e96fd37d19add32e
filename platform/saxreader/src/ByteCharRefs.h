#pragma once
// Byte character references. Earlier versions of the system's writer
// stored any byte below 0x20 or above 0x7F as &#xNN;, which XML either
// forbids (most controls) or reads as a character other than the one the
// reports showed (0x80..0x9F). Before parsing, each reference below 0x100 in
// text and attribute values becomes a private-use character U+E000+NN,
// which XML accepts everywhere; after parsing each of these becomes the
// byte NN again when NN is below 0x80, and else the character the model
// keeps for that byte of a device's text (code page 1252, Utf8Text), which
// is also what &#xe9; and a literal e-acute both stand for. Characters of
// the input that are themselves in U+E000..U+E0FF, or the escape U+E100, are
// written as U+E100 followed by themselves, so they come back unchanged.

#include <cstddef>
#include <string>

namespace NQORVTAVIX20 {
namespace saxreader {

// False when marking would change nothing and leave no marker to undo: the
// text holds neither "&#" nor a 0xEE byte (the lead byte of every character
// of U+E000..U+EFFF).
bool NeedsByteCharRefMarks(const char* text, size_t size);
std::string MarkByteCharRefs(const char* text, size_t size);
void UnmarkByteCharRefs(std::string& text);

// The same marking over a text that comes in pieces: the pieces' marked
// forms, put together, are the marked form of the whole text.
class TByteCharRefMarker {
public:
  // The most bytes a piece leaves for the next: what decides how a byte is
  // marked lies at most this far behind it (the ';' of "&#x000000001;").
  static const size_t kMaxHeld = 13;

  // Appends the marked form of text[0, size) to `out`. Unless `last`, the
  // bytes from the first one whose marking depends on what follows (a
  // reference, a "<!--" or a character cut off at the end) are left: Mark
  // returns how many, fewer than kMaxHeld, and the caller hands them in
  // again at the head of the next piece.
  size_t Mark(const char* text, size_t size, bool last, std::string& out);
  // Whether anything marked so far differs from its input.
  bool Changed() const { return fChanged; }

private:
  enum EState { eText, eTag, eAttribute, eSkip, eDeclaration, eDeclarationQuote };
  EState fState = eText;
  EState fAfterSkip = eText;
  const char* fSkipUntil = "";
  char fQuote = '"';
  int fDepth = 0; // brackets of a document type declaration
  bool fChanged = false;
};

} // namespace saxreader
} // namespace NQORVTAVIX20
