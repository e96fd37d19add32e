#pragma once
// What the serial and dial readers make of a code or number byte: the texts
// the snapshot stores (and compares between snapshots), so they stay as the
// card's tools have always shown them, spelling included.
#include <cstdint>
#include <string>

namespace dialdecode {

// The card's baud code counts in steps of 2400 and is signed: 0xFF gives 0
// and 0x80 a negative rate.
std::string BaudRate(uint8_t code);
std::string Parity(uint8_t code);
std::string StopBits(uint8_t code);
std::string NullModem(uint8_t code);
// "Enabled" for any non-zero byte.
std::string EnabledText(uint8_t code);
// Signed milliseconds, unscaled: "50 msecs", "-1 msecs".
std::string GuardTime(uint8_t code);

std::string DialStatus(uint8_t code);
std::string ConnectionType(uint8_t code);
std::string SelectiveAlertNotification(uint8_t code);

// The permission text directly followed by the dial-back text.
std::string LoginFlags(uint8_t flags);

} // namespace dialdecode
