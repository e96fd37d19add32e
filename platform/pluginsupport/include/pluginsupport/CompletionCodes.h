#pragma once
/*
 * Texts of IPMI completion codes for the plug-ins' error messages. Each
 * caller appends the text to its own message prefix. Beside them the one
 * text of a reply whose length is not the one its reader needs.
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

// "Incorrect IPMI response length." followed by the request that was
// answered (its name, network function and command), the data bytes that
// came and those expected, and a completion code other than 0, which mostly
// says why the data is missing:
//   Incorrect IPMI response length. Get Self Test Results (netfn 0x06,
//   command 0x04) answered 0 data bytes, 2 expected; completion code 0xC1:
//   Invalid Command.
std::string ResponseLengthText(const std::string& request, unsigned netFn, unsigned command, int length, int expected,
                               unsigned completionCode);

} // namespace pluginsupport
} // namespace NQORVTAVIX20
