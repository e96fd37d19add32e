#pragma once
// Byte character references. Earlier versions of the system's writer
// stored any byte below 0x20 or above 0x7F as &#xNN;, which XML either
// forbids (most controls) or reads as a character other than the one the
// reports showed (0x80..0x9F). Before parsing, each reference below 0x100 in
// text and attribute values, however many leading zeros it is spelt with,
// becomes a private-use character U+E000+NN, which XML accepts everywhere;
// after parsing each of these becomes the byte NN again, for the reader to
// give the text its meaning as it does a device's bytes (Utf8Text).
// Characters of the input that are themselves in U+E000..U+E0FF, or the
// escape U+E100, are written as U+E100 followed by themselves, so they come
// back unchanged. Every other reference is left to the parser, which reads
// any spelling of it alike and refuses one XML forbids.

#include <cstddef>
#include <string>

namespace NQORVTAVIX20 {
namespace saxreader {

// False when marking would change nothing and leave no marker to undo: the
// text holds neither "&#" nor a 0xEE byte (the lead byte of every character
// of U+E000..U+EFFF).
bool NeedsByteCharRefMarks(const char* text, size_t size);
std::string MarkByteCharRefs(const char* text, size_t size);
// Undoes the marks in `text`; true when it held a byte's marker.
bool UnmarkByteCharRefs(std::string& text);

// The digits of a character reference as they come: any number of leading
// zeros, which say nothing, then the digits of its value. A digit past
// kMaxDigits of those is not taken: the value would lie above every
// character, so the reference is neither a byte nor one the marking uses,
// and it is left for the parser to refuse.
struct TRefDigits {
  static const int kMaxDigits = 8;
  bool hex = false;
  bool any = false;    // a digit was taken
  int significant = 0; // digits after the leading zeros
  unsigned long value = 0;

  // Takes `c` when it is a digit of the reference, and not one too many.
  bool Take(char c);
  // Whether the marking stands in for the reference: a byte, or one of the
  // characters it uses itself.
  bool Marked() const;
  // The reference so far without its leading zeros ("&#x1b"), which the
  // parser reads as it would the whole spelling.
  void AppendText(std::string& out) const;
};

// The same marking over a text that comes in pieces: the pieces' marked
// forms, put together, are the marked form of the whole text.
class TByteCharRefMarker {
public:
  // The most bytes a piece leaves for the next: what decides how a byte is
  // marked lies at most this far behind it (the ';' of "&#x0000001b;"). A
  // reference longer than that, by its leading zeros, waits in the marker.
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
  // A reference the last piece ended in, among its digits.
  bool fPending = false;
  TRefDigits fPendingDigits;
};

} // namespace saxreader
} // namespace NQORVTAVIX20
