/*
 * Turns single code bytes from the card into the texts or numbers stored for serial and dial
 * settings. The functions are independent, keep no state and accept any byte. Where a code has a
 * fixed list of meanings, a value outside it gives "None" instead of an error.
 */
#include "DialDecoders.h"

#include "SPUtil.h"

namespace dialdecode {

std::string BaudRate(uint8_t code) {
  // The cast makes the byte signed before the arithmetic: code 3 gives 2400 * 4 = "9600", code
  // 0x80 gives 2400 * -127 = "-304800".
  const int32_t steps = static_cast<int8_t>(code);
  return root_sputil::dataToString<int32_t>(2400 * (steps + 1));
}

std::string Parity(uint8_t code) {
  switch (code) {
  case 1:
    return "Odd";
  case 3:
    return "Even";
  case 5:
    return "Mark";
  case 7:
    return "Space";
  default:
    return "None";
  }
}

std::string StopBits(uint8_t code) {
  switch (code) {
  case 0:
    return "1";
  case 1:
    return "2 or 1.5";
  default:
    return "None";
  }
}

std::string NullModem(uint8_t code) { return code == 0 ? "Modem present" : "Null Modem or Lap Link cable"; }

std::string EnabledText(uint8_t code) { return code != 0 ? "Enabled" : "Disabled"; }

std::string GuardTime(uint8_t code) { return root_sputil::dataToString<int>(static_cast<int8_t>(code)) + " msecs"; }

std::string DialStatus(uint8_t code) {
  switch (code) {
  case 0:
    return "Invalid";
  case 1:
    return "Valid but disabled";
  case 2:
    return "Valid and enabled";
  default:
    return "None";
  }
}

std::string ConnectionType(uint8_t code) {
  // The code is the index, so the order of the texts must not change.
  static const char* const kTexts[9] = {"Numeric pager",
                                        "Alpha-numeric pager",
                                        "Modem",
                                        "LAN connection",
                                        "SNMP LAN alert to a SNMP Manager",
                                        "EMAIL LAN alert message to a EMAIL Server",
                                        "SNMP PPP alert to a SNMP Manager",
                                        "EMAIL PPP alert message to a EMAIL Server",
                                        "Warden alert over a LAN connection"};
  // The bound belongs to the nine entries: 8 picks the last one, 9 already gives "None".
  return code > 8 ? "None" : kTexts[code];
}

std::string SelectiveAlertNotification(uint8_t code) {
  switch (code) {
  case 0:
    return "Alert recipient receives enabled critical alerts only";
  case 1:
    return "Alert recipient receives all enabled alerts";
  default:
    return "None";
  }
}

std::string LoginFlags(uint8_t flags) {
  // Only the two low bits count: 0x02 gives "Read/write permision. Dial back enabled".
  const std::string permission = (flags & 0x01) ? "Read only permission. " : "Read/write permision. ";
  const std::string dialBack = (flags & 0x02) ? "Dial back enabled" : "Dial back disabled";
  return permission + dialBack;
}

} // namespace dialdecode
