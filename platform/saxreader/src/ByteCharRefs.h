#pragma once
// Byte character references. The system's own writer stores any byte below
// 0x20 or above 0x7F as &#xNN;, which XML either forbids (most controls) or
// reads as a character rather than a byte. Before parsing, each such
// reference in text and attribute values becomes a private-use character
// U+E000+NN, which XML accepts everywhere; after parsing each of these
// becomes the byte NN again. Characters of the input that are themselves in
// U+E000..U+E0FF, or the escape U+E100, are written as U+E100 followed by
// themselves, so they come back unchanged.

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

} // namespace saxreader
} // namespace NQORVTAVIX20
