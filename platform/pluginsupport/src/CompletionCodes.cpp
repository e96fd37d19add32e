/*
 * Turns IPMI completion codes into message texts. Both functions index one table whose first entry
 * belongs to code 0xC0, so each checks the range 0xC0 to 0xD5 before the lookup. Neither keeps
 * state. The texts end differently, some in a full stop, some in a line feed and some in neither.
 */
#include <pluginsupport/CompletionCodes.h>

#include <cstdio>

namespace NQORVTAVIX20 {
namespace pluginsupport {

// The position is the code less 0xC0: 0xC3 is entry 3, the timeout, and 0xD5 is entry 21, the
// last. Inserting or moving a text shifts the codes of those after it.
const char* const CompletionCodes[22] = {
    "Node Busy.",
    "Invalid Command.",
    "Command invalid for given LUN.",
    "Timeout while processing command.",
    "Out of space.",
    "Reservation Canceled or Invalid Reservation ID.",
    "Request data truncated.",
    "Request data length",
    "Request data field length",
    "Parameter out of range.",
    "Cannot return number of requested data bytes.",
    "Requested Sensor, data, or record not present.",
    "Invalid data field in Request",
    "Command illegal for specified sensor or record type.",
    "Command response could not be provided.",
    "Cannot execute duplicated request.",
    "Command response could not be provided. SDR Repository in update mode.",
    "Command response could not be provided. Device in firmware update mode.",
    "Command response could not be provided. BMC initialization or initialization agent in progress",
    "Destination unavailable.",
    "Cannot execute command. Insufficient privilege level.",
    "Cannot execute command. Command, or request parameter(s), not supported in present state."};

std::string CompletionCodeText(unsigned code, ECompletionTextForm form) {
  if (code >= 0xC0 && code <= 0xD5)
    return CompletionCodes[code - 0xC0];
  // 0x81 lies below the table and has a text in this form alone; otherwise it ends as unknown.
  if (form == ECompletionTextForm::eWithEventLog && code == 0x81) {
    return "Cannot execute command, SEL erase in progress.\n";
  }
  return "Unknown error\n";
}

std::string ResponseLengthText(const std::string& request, unsigned netFn, unsigned command, int length, int expected,
                               unsigned completionCode) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " (netfn 0x%02X, command 0x%02X) answered %d data bytes, %d expected",
                netFn & 0xFF, command & 0xFF, length, expected);
  std::string text = "Incorrect IPMI response length. " + request + numbers;
  if ((completionCode & 0xFF) != 0) {
    char code[40];
    std::snprintf(code, sizeof code, "; completion code 0x%02X", completionCode & 0xFF);
    text += code;
    if (completionCode >= 0xC0 && completionCode <= 0xD5)
      text += std::string(": ") + CompletionCodes[completionCode - 0xC0];
  }
  // Some table texts already end in a full stop, so one is added only where it is lacking.
  return text + (text.back() == '.' ? "" : ".");
}

} // namespace pluginsupport
} // namespace NQORVTAVIX20
