#pragma once
/*
 * Texts of a snapshot: what their bytes mean, and how a person reads them
 * (reports and the console).
 *
 * A value holds bytes. A well-formed UTF-8 sequence is the character it
 * encodes: the system's own files (LED descriptions and messages, patterns,
 * rules, the update index, file names) are UTF-8. Any other byte above 0x7F
 * is one byte of a device's 8-bit text, read as code page 1252. The
 * result file keeps a character as it is and such a byte as &#xNN;, and
 * the reader gives back the very bytes written.
 *
 * Shown, a character stays itself and a single byte becomes its code page
 * 1252 character (Latin-1 but for 0x80-0x9F, where 0x91 and 0x92 are the
 * quotation marks), both in UTF-8. A control would act on the terminal or
 * the page instead of being read (ESC starts terminal sequences, CR moves
 * back over what was written), so every byte below 0x20 but tab and line
 * feed, DEL, a byte 1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
 * and a UTF-8 character U+0080..U+009F is shown as its bytes in \xNN form,
 * lower-case hex. Every other character and byte takes one column.
 */
#include <tavixcore/Export.h>
#include <cstddef>
#include <string>

namespace NQORVTAVIX20 {

// How many bytes of `text` (of `size` bytes) the well-formed UTF-8 sequence
// of a character above U+007F that begins it takes (2 to 4), or 0 when
// none begins there. U+FFFE and U+FFFF, which no XML document can hold,
// count as no character: their bytes are single bytes.
TAVIXCORE_EXPORT size_t Utf8CharacterLength(const char* text, size_t size);

// The UTF-8 text of `bytes` as a person reads it, its controls escaped.
TAVIXCORE_EXPORT std::string DisplayText(const std::string& bytes);

// True when DisplayText would change nothing: ASCII and UTF-8 characters
// without a control to escape.
TAVIXCORE_EXPORT bool IsPlainDisplayText(const std::string& bytes);

// The columns DisplayText(bytes) takes.
TAVIXCORE_EXPORT size_t DisplayColumns(const std::string& bytes);

// How many leading bytes of `bytes` are shown in at most `columns`
// columns; a character is never cut. At least the first character when
// `columns` is above 0, however wide it is shown, so a text cut into
// lines always comes to an end.
TAVIXCORE_EXPORT size_t DisplayCut(const std::string& bytes, size_t columns);

} // namespace NQORVTAVIX20
