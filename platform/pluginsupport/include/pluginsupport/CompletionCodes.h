#pragma once
/*
 * Texts of IPMI completion codes for the plug-ins' error messages. Each
 * caller appends the text to its own message prefix.
 */

#include <string>

namespace NQORVTAVIX20 {
namespace pluginsupport {

// The 22 texts of the codes 0xC0 to 0xD5, indexed by code - 0xC0; no text
// ends in a line feed.
extern const char* const CompletionCodes[22];

enum class ECompletionTextForm {
  // 0xC0..0xD5: the table text; any other code: "Unknown error\n".
  ePlain,
  // As ePlain, but 0x81 gives "Cannot execute command, SEL erase in
  // progress.\n" (the event-log reads and the self test).
  eWithEventLog
};

std::string CompletionCodeText(unsigned code, ECompletionTextForm form = ECompletionTextForm::ePlain);

} // namespace pluginsupport
} // namespace NQORVTAVIX20
