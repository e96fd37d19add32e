#pragma once
/*
 * Texts of a snapshot: what their bytes mean, and how a person reads them
 * (reports and the console).
 *
 * Every text of the model is UTF-8 and means one thing everywhere. What a
 * text means is said by one rule (Utf8Text), applied once where the text
 * comes in: by the string value's constructors to a device's or a file's
 * bytes, and by the reader of result files to every text of a document,
 * however the document spells it. A text's bytes are read as a whole:
 * when every byte above 0x7F belongs to a well-formed UTF-8 sequence, each
 * sequence is the character it encodes, as in the system's own files (LED
 * descriptions and messages, patterns, rules, the update index, file
 * names); otherwise the text is a device's 8-bit text, and every byte
 * above 0x7F is one byte of code page 1252 (C3 A9 20 E9 is A-tilde, the
 * copyright sign, a blank and e-acute, not e-acute twice), a byte 1252
 * leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) the code point of the
 * same number. A control other than tab, line feed and carriage
 * return becomes its Unicode control picture (U+2400 + byte, DEL U+2421),
 * so that ESC reads as U+241B: visible, and a character every XML document
 * may hold. What the rule makes it leaves as it is, so a text read back
 * from a result file is the text that was written. The result file writes
 * the model's characters as they are, and any XML reader reads back what
 * the reports show. Result files of earlier versions wrote each such byte
 * as a reference &#xNN; (and DEL as itself): the reader takes a run of
 * them as the bytes they stood for, and reads those as those versions
 * read a device's text, sequence by sequence (Utf8TextOfByteRefs): a
 * well-formed UTF-8 sequence among them is its character, any other byte
 * one of code page 1252.
 *
 * Shown, a text's bytes are read as the rule reads them, a character stays
 * itself and a single byte becomes its code page 1252 character (Latin-1
 * but for 0x80-0x9F, where 0x91 and 0x92 are the quotation marks), both in
 * UTF-8. A control would act on the terminal or the page instead of being
 * read (ESC starts terminal sequences, CR moves back over what was
 * written), so every byte below 0x20 but tab and line feed, DEL and a byte
 * 1252 leaves undefined is shown as its byte in \xNN form, lower-case hex,
 * and a UTF-8 character U+0080..U+009F as its code point in the same form
 * (U+0081 and the byte 0x81 both as \x81). Every other character and byte
 * takes one column. A line of a log or of the console (LineText) also
 * shows the characters that end a line or turn the direction of what
 * follows for a program that reads the file (U+2028, U+2029, U+202A..
 * U+202E, U+2066..U+2069) by their bytes in the same form, so that no text
 * from outside forges a line; the reports show them as they are.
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

// What a text means: the text the model keeps for `bytes`, read as a
// whole as described above; Utf8Text(Utf8Text(x)) is Utf8Text(x).
TAVIXCORE_EXPORT std::string Utf8Text(const std::string& bytes);

// What the bytes an earlier file's character references stood for mean:
// each well-formed UTF-8 sequence among them is its character, every other
// byte as Utf8Text reads it. What either rule makes it leaves as it is.
TAVIXCORE_EXPORT std::string Utf8TextOfByteRefs(const std::string& bytes);

// The character of code page 1252 that `byte` stands for; for the five
// bytes 1252 leaves undefined, the code point of the same number.
TAVIXCORE_EXPORT char16_t CodePage1252Character(unsigned char byte);

// True when Utf8Text would change nothing: the text is one the rule makes.
TAVIXCORE_EXPORT bool IsUtf8Text(const std::string& bytes);

// The UTF-8 text of `bytes` as a person reads it, its controls escaped.
TAVIXCORE_EXPORT std::string DisplayText(const std::string& bytes);

// The same as a line of a log or of the console shows it: the line
// controls escaped too.
TAVIXCORE_EXPORT std::string LineText(const std::string& bytes);

// True when DisplayText would change nothing: ASCII and UTF-8 characters
// without a control to escape.
TAVIXCORE_EXPORT bool IsPlainDisplayText(const std::string& bytes);

// The columns DisplayText(bytes) takes.
TAVIXCORE_EXPORT size_t DisplayColumns(const std::string& bytes);

// How many leading bytes of `bytes` are shown in at most `columns`
// columns; a character is never cut. At least the first character when
// `columns` is above 0, however wide it is shown, so a text cut into
// lines always comes to an end. The bytes it takes are read as a whole,
// not the text's: a text the model keeps reads as DisplayText reads it.
TAVIXCORE_EXPORT size_t DisplayCut(const std::string& bytes, size_t columns);
// The same of the bytes from `from` on: a text cut into many lines costs
// what its lines hold, not its length once a line.
TAVIXCORE_EXPORT size_t DisplayCut(const std::string& bytes, size_t from, size_t columns);

} // namespace NQORVTAVIX20
