#pragma once
// What the LED readers share: number forms, the dot-command traces, the
// LED-set line and the reading of one LED's state.
#include <cstddef>
#include <functional>
#include <string>
#include "Sensor.h"

class TDataCollector;

namespace glowboard {

// At least two lower-case hexadecimal digits ("0a", "1f3").
std::string Hex2(unsigned value);
// Lower-case hexadecimal without leading zeros ("a", "ff").
std::string HexPlain(unsigned value);
std::string Decimal(unsigned value);

// "<headline><1|0>\nDotCmdReturnDataLength = 0x<len>\nReceived DotCmdBuffer
// data: " and the reply bytes, a line feed and a tab before every tenth.
// Never reads past `capacity`.
std::string DotResultTrace(const std::string& headline, bool passed, int length, const unsigned char* reply,
                           size_t capacity);

// The trace of a dot command with a decimal path: "DotCmd = 21.\nDotCmdData
// = " and the data bytes, then the headline, the command type, and the
// path length, data length and instance, each on a line of its own.
std::string DotQueryTrace(const std::string& headline, unsigned char type, const unsigned char* path, int pathLength,
                          const unsigned char* data, int dataLength, unsigned spInstance);

// The trace of the pass-through frame to a management controller at
// RS-485 address `address`.
std::string VTCPassThruTrace(unsigned char address, unsigned spInstance);

// "SensorData.fAccess.fData.begin() =  = 0x<set>\nLEDSet = 0x<set>\n
// <bufferName>[LEDSet + 2] = <byte>".
std::string LEDSetLine(const char* bufferName, unsigned char ledSet, unsigned char ledByte);

// "LED set <n> of sensor <name> lies outside the reply; skipped."
std::string LEDSetOutsideText(unsigned char ledSet, const std::string& sensorName);

// The state of one LED from its byte: `line` (when not empty) and the
// state go to the debug log. False, with the reason logged, when the
// determination failed; the LED then gets no record.
bool ReadLEDState(TDataCollector& collector, const std::string& line, unsigned char ledByte, unsigned char bitMask,
                  bool activeHigh, unsigned char* state);

// The LEDs of `sensors` from one reply whose one-byte LED sets start at its
// third byte (`length` bytes of it came back; `bufferName` names it in the
// traces): each sensor is traced with its position, counted on from
// `position`; an aggregate sensor is skipped, so is one whose set lies
// outside the reply or whose state cannot be read; a sensor with other than
// one data byte fails the read (status `dataMessage`, then status 3). Each
// state read goes to `found`.
void ReadLEDSets(TDataCollector& collector, const TSensorList& sensors, const unsigned char* reply, int length,
                 const char* bufferName, const char* dataMessage, unsigned char& position,
                 const std::function<void(const boost::shared_ptr<TSensor>&, unsigned char state)>& found);

} // namespace glowboard
