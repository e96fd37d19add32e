/*
 * Builds the trace texts for commands and replies, and turns a reply into LED states. The text
 * builders only return strings; the two reading functions work through the collector they are
 * given, using its log and its state decoding. ReadLEDSets walks a sensor list, picks each
 * sensor's byte from the reply, has ReadLEDState decode it and hands the state to the caller's
 * callback, which decides what to store. Sensors that can't be decoded are skipped, but a wrong
 * data count throws.
 */
#include "CollectorTraces.h"
#include <cstdio>
#include <tavixcore/TAVIXException.h>
#include <pluginsupport/Dump.h>
#include "DataCollector.h"
#include "LogMessage.h"

using namespace NQORVTAVIX20::pluginsupport;

namespace glowboard {

std::string Hex2(unsigned value) { return HexByte(value); }

// Gives no prefix and no padding, so 0x05 becomes "5" and 0x1F becomes "1f".
std::string HexPlain(unsigned value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%x", value);
  return digits;
}

std::string Decimal(unsigned value) { return std::to_string(value); }

// Callers trace before they check the outcome, so failed sends and odd lengths arrive here too. A
// negative length is shown as 0.
std::string DotResultTrace(const std::string& headline, bool passed, int length, const unsigned char* reply,
                           size_t capacity) {
  const size_t bytes = length > 0 ? static_cast<size_t>(length) : 0;
  return headline + (passed ? "1" : "0") + "\nDotCmdReturnDataLength = 0x" + Hex2(length > 0 ? length : 0) +
         "\nReceived DotCmdBuffer data: " + HexDump(reply, capacity, 0, bytes, 10);
}

// The headline lands after the path and data dumps, directly before the type byte, so it has to
// end in "0x". Data may be null when dataLength is 0, as the read queries do.
std::string DotQueryTrace(const std::string& headline, unsigned char type, const unsigned char* path, int pathLength,
                          const unsigned char* data, int dataLength, unsigned spInstance) {
  const size_t dataBytes = dataLength > 0 ? static_cast<size_t>(dataLength) : 0;
  return "DotCmd = " + PathText(path, pathLength > 0 ? pathLength : 0, pathLength) +
         "\nDotCmdData = " + HexDump(data, dataBytes, 0, dataBytes) + headline + Hex2(type) + "\n" +
         "DotCmdLength = 0x" + Hex2(pathLength > 0 ? pathLength : 0) + "\n" + "DotCmdDataLength = 0x" +
         Hex2(dataBytes) + "\n" + "spInstance = 0x" + Hex2(spInstance) + "\n";
}

// The length, command and checksum in the text are written out by hand and must follow data[1] to
// data[3] when those change.
std::string VTCPassThruTrace(unsigned char address, unsigned spInstance) {
  const unsigned char path[3] = {0xFF, 0x0E, 0x05};
  const unsigned char data[4] = {address, 0x02, 0xD3, 0x2D};
  return "DotCmd = " + PathText(path, 3, 3) + "\nDotCmdData = " + HexDump(data, 4, 0, 4) +
         "\nSending KVB pass-thru-VTC command: VTCRS485Addr = 0x" + Hex2(address) + "\n" + "VTCCmdLength = 0x02\n" +
         "VTCCmd = 0xd3\n" + "VTCChecksum = 0x2d\n" + "DotCmdType = 0x00\n" + "DotCmdLength = 0x03\n" +
         "DotCmdDataLength = 0x04\n" + "spInstance = 0x" + Hex2(spInstance) + "\n";
}

std::string LEDSetLine(const char* bufferName, unsigned char ledSet, unsigned char ledByte) {
  return "SensorData.fAccess.fData.begin() =  = 0x" + Hex2(ledSet) + "\nLEDSet = 0x" + Hex2(ledSet) + "\n" +
         bufferName + "[LEDSet + 2] = " + HexPlain(ledByte);
}

std::string LEDSetOutsideText(unsigned char ledSet, const std::string& sensorName) {
  return "LED set " + Decimal(ledSet) + " of sensor " + sensorName + " lies outside the reply; skipped.";
}

// Returns false when decoding throws a TTAVIXException, and then state may be unset; read it only
// after true. Other exceptions pass through.
bool ReadLEDState(TDataCollector& collector, const std::string& line, unsigned char ledByte, unsigned char bitMask,
                  bool activeHigh, unsigned char* state) {
  try {
    collector.fLog->writeDebug(line);
    *state = collector.DetermineLEDState(ledByte, bitMask, activeHigh);
    collector.fLog->writeDebug("Final LEDState = " + Decimal(*state));
  } catch (const NQORVTAVIX20::TTAVIXException& e) {
    collector.fLog->writeDebug(std::string("Unable to detemine LED State data due to caught exception ") + e.what());
    return false;
  }
  return true;
}

// Position goes up for every sensor, skipped ones included, and the caller sees the final value
// through the reference.
void ReadLEDSets(TDataCollector& collector, const TSensorList& sensors, const unsigned char* reply, int length,
                 const char* bufferName, const char* dataMessage, unsigned char& position,
                 const std::function<void(const boost::shared_ptr<TSensor>&, unsigned char state)>& found) {
  for (const auto& sensor : sensors) {
    collector.PrintSensorData(sensor, position++);
    if (sensor->fAccess.kAggregate) {
      collector.fLog->writeDebug("This is an aggregate sensor... skip.");
      continue;
    }
    // Exactly one data byte is required, as it selects the LED set. Throwing stops the walk,
    // though found has already run for earlier sensors.
    if (sensor->fAccess.fData.size() != 1) {
      collector.fLog->writeStatus(dataMessage);
      throw NQORVTAVIX20::TTAVIXException(NQORVTAVIX20::TTAVIXStatusCode::eStatusFailed);
    }
    const unsigned char ledSet = sensor->fAccess.fData[0];
    // The sum is computed as int, so set 255 gives 257 and does not wrap. With a length of 12, set
    // 9 reads the last byte and set 10 is skipped.
    if (ledSet + 2 >= length) {
      collector.fLog->writeStatus(LEDSetOutsideText(ledSet, sensor->fName));
      continue;
    }
    const unsigned char ledByte = reply[ledSet + 2];
    unsigned char state;
    if (ReadLEDState(collector, LEDSetLine(bufferName, ledSet, ledByte), ledByte, sensor->fAccess.fBitMask, true,
                     &state))
      found(sensor, state);
  }
}

} // namespace glowboard
