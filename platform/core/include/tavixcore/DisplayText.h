#pragma once
/*
 * Texts of a snapshot as a person reads them: reports and the console.
 *
 * A value holds bytes, as the device or the result file gave them (the
 * result file keeps a byte above 0x7F as &#xNN;, and the reader gives back
 * that byte). Shown, a byte above 0x7F is the character of that number
 * (0xE9 is U+00E9), written in UTF-8, so one byte still takes one column
 * of a fixed-width table. A control byte would act on the terminal or the
 * page instead of being read (ESC starts terminal sequences, CR moves back
 * over what was written), so every byte below 0x20 but tab and line feed,
 * and DEL, is shown as \xNN, lower-case hex.
 */
#include <string>

namespace NQORVTAVIX20 {

// The UTF-8 text of `bytes`, with its control bytes escaped.
std::string DisplayText(const std::string& bytes);

// True when DisplayText would change nothing: plain ASCII without a
// control byte to escape.
bool IsPlainDisplayText(const std::string& bytes);

} // namespace NQORVTAVIX20
