// The collector's dispatch and its readers, one per access method.
#include <algorithm>
#include <cstring>
#include <functional>
#include <sstream>
#include <tavixcore/TAVIXException.h>
#include <pluginsupport/CompletionCodes.h>
#include <pluginsupport/Dump.h>
#include <mgmtdriver/IPMIRequest.h>
#include <pluginsupport/MachineTables.h>
#include <mgmtdriver/SPLibrary.h>
#include "CollectorTraces.h"
#include "DataCollector.h"
#include "LogMessage.h"
#include "RequestLedSDR.h"
#include "SensorTables.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::mgmtdriver;
using namespace NQORVTAVIX20::pluginsupport;
using namespace glowboard;

namespace {

// Reply lengths are compared for equality, not as minimums. The LED block length does double duty:
// it is also the highest LED set number a sensor may name. The capacities are the buffer sizes
// handed to the driver calls.
enum : int {
  kIPMIBufferSize = 256,
  kLEDBlockLength = 11,
  kLEDStatusLength = 6,
  kChipReplyLength = 14,
  kDravelReplyLength = 10,
  kLivenessCapacity = 4096,
  kChipPassCapacity = 256,
  kVTCPassCapacity = 512,
  kI2CCapacity = 256,
  // Instance numbers are one byte wide.
  kMaxInstances = 256
};

const unsigned char kNetFnOEM = 0x3A;
const unsigned char kCmdLEDBlock = 0x0A;
const unsigned char kCmdLEDStatus = 0xC0;

// The exception carries only a general status, so callers write the reason to the log first. It
// ends the whole reader: records already gathered by that call are lost.
void Fail() { throw TTAVIXException(TTAVIXStatusCode::eStatusFailed); }

bool IsMemoryLED(const TSensor& sensor) {
  return sensor.fName == "astrel_ipmi_hot_plug_mem" || sensor.fName == "astrel_memory_dimm" ||
         sensor.fName == "astrel_memory";
}

// The number of card instances to address: a negative count is none, and
// no more than one byte can number.
int InstanceCount(int discovered) { return std::min(std::max(discovered, 0), static_cast<int>(kMaxInstances)); }

// The IPMI readers' reply dump: the status byte and the response data.
std::string IPMIReplyDump(const unsigned char* buffer, int length, size_t breakEvery) {
  // A negative length has to become 0 before the conversion, since -1 as size_t would be an
  // enormous count. With a length of 11 the dump runs from offset 8 up to, but not including, 20:
  // the status byte and the eleven bytes after it.
  const size_t bytes = length > 0 ? static_cast<size_t>(length) : 0;
  return "Response length is " + Decimal(length > 0 ? length : 0) +
         ".\nReceived response data: " + HexDump(buffer, kIPMIBufferSize, 8, 8 + bytes + 1, breakEvery);
}

// Status byte before completion code: with both bad only the first is told.
void CheckIPMIReply(LogMessage* log, const unsigned char* buffer) {
  if (buffer[8] != 0) {
    log->writeStatus("Incorrect completion code.");
    Fail();
  }
  // The number is turned into text for the status log, because the exception thrown below doesn't
  // carry it.
  const unsigned char code = buffer[kIPMICompletionCodeOffset];
  if (code != 0) {
    log->writeVerbose("Bad IPMI completion code.");
    log->writeStatus("IPMI error in obtaining system event log entry: " +
                     CompletionCodeText(code, ECompletionTextForm::eWithEventLog));
    Fail();
  }
}

} // namespace

// Logs the sensor table and hands it to the one reader that fits. Failures inside a reader pass
// through as exceptions, so the closing trace line appears only after a normal return.
std::vector<TOutDataContainer> TDataCollector::CollectData(TSensorList* sensors, EAccessMethod method) {
  fLog->writeVerbose("Started TDataCollector::CollectData()");
  for (const auto& sensor : *sensors)
    fLog->writeDebug(DescribeSensor(*sensor));
  std::vector<TOutDataContainer> records;
  // Tested before the method, which is then ignored: such a machine is read through the card
  // whatever access method was found.
  if (fIsDravel) {
    fLog->writeDebug("Access method is via Dravel.");
    records = GetH8DataViaKVB(sensors);
  } else {
    switch (method) {
    case Generic_IPMI:
      // An empty table is a valid state here. It means that the LEDs are not known in advance and
      // have to be looked up in the sensor data records.
      if (!sensors->empty()) {
        fLog->writeDebug("Obtaining hard-coded IPMI LED info.");
        records = GetIPMIData(sensors);
      } else {
        TRequestLedSDR request;
        std::vector<TLedSDR> sdrs;
        // An incomplete walk is not fatal. The records read up to that point stay in sdrs and are
        // still queried below.
        if (request.IPMIGetAllLedSDRs(&sdrs) != 0)
          fLog->writeStatus("LED SDR walk incomplete; LEDs of the records read so far are reported.");
        fLog->writeDebug("Obtaining dynamic LED SDR info.");
        records = GetIPMILedStatus(sdrs, sensors);
      }
      break;
    case Generic_Skarn: {
      // The reader writes into this buffer and dumps it with kSkarnReplyMax as its size, so it
      // must not be smaller. Zeroed, because the trace is written before the result is checked.
      unsigned char h8Data[kSkarnReplyMax] = {0};
      records = GetH8DataViaSkarn(sensors, h8Data);
      break;
    }
    case KVB_SkarnPassThru:
      records = GetH8DataViaKVB(sensors);
      break;
    case KVB_VTCPassThru:
      records = GetVTCDataViaKVB(sensors);
      break;
    case MTM_I2C:
      records = GetI2CDataViaKVB(sensors);
      break;
    // AccessMethod_None and AccessMethod_Unset end here and give an empty list, not an exception.
    default:
      break;
    }
  }
  fLog->writeVerbose("Completed TDataCollector::CollectData()");
  return records;
}

// Reads the states of all LEDs with a single command and then picks each sensor's byte out of that
// one reply. A failed command or a malformed reply therefore ends the call, while trouble with a
// single sensor mostly costs only that sensor.
std::vector<TOutDataContainer> TDataCollector::GetIPMIData(TSensorList* sensors) {
  fLog->writeVerbose("Started TDataCollector::GetIPMIData()");
  unsigned char counter = 0;
  TOutDataContainer record;
  std::vector<TOutDataContainer> records;
  GetElderhallMemCards();

  unsigned char buffer[kIPMIBufferSize] = {0};
  const s_IPMI_REQUEST request = MakeIPMIRequest(kNetFnOEM, 0, kCmdLEDBlock);
  // One buffer serves both ways: the request goes in at the front, and after the call the reply is
  // read from offset 8.
  std::memcpy(buffer, &request, sizeof request);
  // Goes in as the room available and comes back as the length of the reply, so it must be set
  // again before every command.
  int length = kIPMIBufferSize;
  fLog->writeVerbose("Sending command data: " + HexDump(buffer, kIPMIBufferSize, 0, kIPMIRequestSize));
  if (!fSPLibrary->sendIPMICommand(buffer, &length, kIPMIBufferSize, true)) {
    fLog->writeStatus("IPMI command failed to send successfully.");
    Fail();
  }
  // Written before the checks, so that a reply which is then refused can still be seen in the log.
  fLog->writeVerbose(IPMIReplyDump(buffer, length, 10));
  // The length comes first: until it is known to be 11, the LED bytes further back may not have
  // been filled at all.
  if (length != kLEDBlockLength) {
    fLog->writeStatus(ResponseLengthText("LED block", kNetFnOEM, kCmdLEDBlock, length, kLEDBlockLength,
                                         buffer[kIPMICompletionCodeOffset]));
    Fail();
  }
  CheckIPMIReply(fLog, buffer);

  for (const auto& sensor : *sensors) {
    PrintSensorData(sensor, counter);
    const std::vector<unsigned char>& data = sensor->fAccess.fData;
    // Both entries are indexed right below, so the count has to be exact. A wrong count is a fault
    // in the table and ends the call, unlike an LED set out of range, which skips the sensor.
    if (data.size() != 2) {
      fLog->writeStatus("Wrong number of data byes from IPMI data table.");
      Fail();
    }
    const unsigned char ledSet = data[0];
    const unsigned char idNumber = data[1];
    if (ledSet < 1 || ledSet > kLEDBlockLength) {
      fLog->writeStatus(LEDSetOutsideText(ledSet, sensor->fName));
      ++counter;
      continue;
    }
    // LED sets count from 1. Set 1 is at offset 9 and set 11 at offset 19, the last byte of an
    // 11-byte reply; the range check above keeps the index within it.
    const unsigned char ledByte = buffer[8 + ledSet];
    std::string text;
    for (size_t i = 0; i < data.size(); ++i)
      text += "SensorData.fAccess.fData" + Decimal(static_cast<unsigned>(i)) + " = 0x" + Hex2(data[i]) + "\n";
    text += "LEDSet = 0x" + Hex2(ledSet) + " IDNumber = 0x" + Hex2(idNumber) + "\n" +
            "rspBuf[LEDSet + 8] = " + HexPlain(ledByte);
    fLog->writeDebug(text);
    unsigned char state;
    // On false no state is available, and the variable was never initialized, so the sensor must
    // be left out.
    if (!ReadLEDState(*this, std::string(), ledByte, sensor->fAccess.fBitMask, true, &state)) {
      ++counter;
      continue;
    }
    // The same record is filled again for every sensor, and push_back stores a copy. The 0 stands
    // where the card readers pass the instance number. In the test that follows, an index above 3
    // ends the condition early, so fMemCardPresent is looked up only for indexes up to 3; a memory
    // LED with a higher index is kept.
    SetDataContainer(&record, state, sensor, 0);
    // The LEDs of a memory card that is not there are left out.
    if (!IsMemoryLED(*sensor) || sensor->fIndex > 3 || fMemCardPresent[sensor->fIndex])
      records.push_back(record);
    ++counter;
  }
  fLog->writeVerbose("Completed TDataCollector::GetIPMIData()");
  return records;
}

// Asks for each LED with a command of its own, unlike GetIPMIData, and uses the records found by
// the walk instead of the sensor table, which is ignored. LEDs without a usable row in
// LEDSensorMap are queried but not reported.
std::vector<TOutDataContainer> TDataCollector::GetIPMILedStatus(std::vector<TLedSDR> sdrs, TSensorList*) {
  fLog->writeVerbose("Started TDataCollector::GetIPMILedStatus()");
  TOutDataContainer record;
  std::vector<TOutDataContainer> records;
  const bool lsb = IsListedMachineType(fMachineType, kGlowBoardLSBMachineTypes);
  fLog->writeDebug(lsb ? "Using LSB" : "Using MSB");
  // The loop below looks LED IDs up in LEDSensorMap, so the additions for these two models have to
  // be made first.
  if (fMachineType == kGlowBoardModelAMachineType) {
    fLog->writeDebug("Adding x" + fMachineType + " LEDs");
    Populate_ModelA_LEDSensorMap();
  } else if (fMachineType == kGlowBoardModelBMachineType) {
    fLog->writeDebug("Adding x" + fMachineType + " LEDs");
    Populate_ModelB_LEDSensorMap();
  }

  for (const TLedSDR& sdr : sdrs) {
    // The machine type decides which identifier byte is the high one. With identifiers 0x01 and
    // 0x02 the ID is 0x0102 normally and 0x0201 on a machine in the LSB list. The same order is
    // used for the bytes sent, so the command and the map lookup always speak of the same LED.
    const unsigned char high = lsb ? sdr.GetLED2Identifier() : sdr.GetLED1Identifier();
    const unsigned char low = lsb ? sdr.GetLED1Identifier() : sdr.GetLED2Identifier();
    const unsigned short ledID = static_cast<unsigned short>((high << 8) | low);

    // A new zeroed buffer for each LED, so that neither the last request nor the last reply can be
    // taken for this one.
    unsigned char buffer[kIPMIBufferSize] = {0};
    const unsigned char data[2] = {high, low};
    const s_IPMI_REQUEST request = MakeIPMIRequest(kNetFnOEM, 0, kCmdLEDStatus, data, 2);
    std::memcpy(buffer, &request, sizeof request);
    int length = kIPMIBufferSize;
    fLog->writeVerbose("Sending command data: " + HexDump(buffer, kIPMIBufferSize, 0, kIPMIRequestSize));
    if (!fSPLibrary->sendIPMICommand(buffer, &length, kIPMIBufferSize, true)) {
      fLog->writeStatus("IPMI command failed to send successfully.");
      Fail();
    }
    fLog->writeVerbose(IPMIReplyDump(buffer, length, 0));
    // No answer at all only drops this LED. Any other length but 6 is treated as a broken reply
    // and ends the call.
    if (length == 0) {
      fLog->writeDebug("No IPMI LED Status response. Continue");
      continue;
    }
    if (length != kLEDStatusLength) {
      fLog->writeStatus("Incorrect IPMI LED Status response length.");
      Fail();
    }
    CheckIPMIReply(fLog, buffer);

    const unsigned char status = buffer[10];
    // Only the two extremes are fixed states: 0x00 is off and 0xFF is on. Anything between, such
    // as 0x0F, counts as blinking.
    const unsigned char state = status == 0x00 ? fStateOff : status == 0xFF ? fStateOn : fStateBlinking;
    const std::string idText = "Led ID#0x" + Hex2(ledID);
    // The zeros are what an LED missing from the map gets. Its sensor type of 0 then keeps it out
    // of the result further down.
    s_SDR_LED row = {0, 0, 0};
    const auto found = LEDSensorMap.find(ledID);
    if (found != LEDSensorMap.end())
      row = found->second;
    // The record is reused from one LED to the next, so every field set here must be set each
    // time, or the value of the previous LED would stay.
    record.SetCurrentState(state);
    record.SetNominalState(row.NominalState);
    record.SetSensorType(row.SensorType);
    record.SetSensorIndex(row.SensorIndex);
    record.SetLocationName(1);
    record.SetLocationIndex(sdr.GetEntityInstance());
    record.SetOtherIdentifyingString(idText);
    fLog->writeDebug("LED Name = " + idText + ". " + "CurrentState = " + HexPlain(state) + ". " +
                     "SetSensorType = " + HexPlain(row.SensorType) + ". ");
    if (row.SensorType != 0)
      records.push_back(record);
    else
      fLog->writeDebug("Current LED ID not defined.");
  }
  fLog->writeVerbose("Completed TDataCollector::GetIPMILedStatus()");
  return records;
}

std::vector<TOutDataContainer> TDataCollector::GetH8DataViaSkarn(TSensorList* sensors, unsigned char* h8Data) {
  fLog->writeVerbose("Started TDataCollector::GetH8DataViaSkarn()");
  int length = 0;
  TOutDataContainer record;
  std::vector<TOutDataContainer> records;
  // The command byte and its checksum add up to 0x100: 0xED + 0x13. A different command needs a
  // different checksum, and the trace text below is written by hand and has to be changed with it.
  SkarnCmd command(2, 0xED, 0xED, 0x13, nullptr, 0, false, true);
  fLog->writeDebug("Sending Skarn command: cmdLength = 0x02\ncmd = 0xed\nexpectedcmd = 0xed\nchecksum = 0x13\n"
                   "cmdDataLen = 0x00\nack = 00\nisReadFlag = 01");
  const bool sent = fSPLibrary->sendSkarnCommand(&command, &length, h8Data);
  // The driver's length may be negative; it is brought to 0 for the dump only. The check further
  // down looks at the original value.
  const size_t bytes = length > 0 ? static_cast<size_t>(length) : 0;
  fLog->writeDebug(std::string("Result of Skarn cmd: Return code = ") + (sent ? "1" : "0") + "\nreturnDataLength = 0x" +
                   Hex2(static_cast<unsigned>(bytes)) +
                   "\nReceived h8Data data: " + HexDump(h8Data, kSkarnReplyMax, 0, bytes, 10));
  // Tested before the length, so a failed command is reported as such and not as a reply of the
  // wrong size.
  if (!sent) {
    fLog->writeStatus("Skarn command failed to send successfully.");
    Fail();
  }
  if (length != kChipReplyLength) {
    fLog->writeStatus("Incorrect return data length.");
    Fail();
  }
  unsigned char counter = 0;
  // ReadLEDSets works through the sensors on this one reply and calls back with a state; the
  // callback turns it into a record. The 0 is the instance, as no card is involved.
  ReadLEDSets(*this, *sensors, h8Data, length, "h8Data", "Wrong number of data bytes from VLM tables", counter,
              [&](const boost::shared_ptr<TSensor>& sensor, unsigned char state) {
                SetDataContainer(&record, state, sensor, 0);
                records.push_back(record);
              });
  fLog->writeVerbose("Completed TDataCollector::GetH8DataViaSkarn()");
  return records;
}

namespace {

// What the chip and controller pass-through readers do differently.
struct TPassThruRoad {
  const char* name; // "Skarn" or "VTC", in the messages
  // Borrowed, not owned. It points to a local of the calling reader, which lives until
  // ReadThroughCard returns.
  dotCmd* command;  // built once per call
  int capacity;
  // A reader that takes only one length gives it twice.
  int acceptedA, acceptedB;                  // reply lengths taken
  const char* lengthMessage;                 // a length not taken
  const char* dataMessage;                   // a sensor with the wrong number of bytes
  std::function<std::string(unsigned)> dump; // the frame's trace for an instance
};

} // namespace

// Both pass-through readers: liveness check, one frame per live instance,
// every LED from that one reply. The controller reader's expansion units
// come after each instance's own LEDs.
static std::vector<TOutDataContainer> ReadThroughCard(TDataCollector& c, TSensorList* sensors,
                                                      const TPassThruRoad& road, bool expansionUnits) {
  std::vector<TOutDataContainer> records;
  TOutDataContainer record;
  // Shared by the liveness check and the real command. Only the value after the second call is
  // looked at.
  int length = 0;
  unsigned char counter = 0;
  const int discovered = c.fSPLibrary->discoverSPs();
  c.fLog->writeDebug("DiscoverSPs() found instances: " + std::to_string(discovered));
  // Bounds the loop so that the instance always fits into the one byte used for node: 300
  // discovered instances would give 256 rounds, numbered 0 to 255.
  const int instances = InstanceCount(discovered);
  std::vector<unsigned char> liveReply(kLivenessCapacity);
  std::vector<unsigned char> reply(road.capacity);
  const unsigned char livePath[2] = {0x01, 0x01};
  const unsigned char noData[1] = {0};
  for (int instance = 0; instance < instances; ++instance) {
    const unsigned char node = static_cast<unsigned char>(instance);
    bool alive;
    {
      // Only success or failure of this read counts; the bytes it returns are not looked at.
      dotCmd liveness(dotCmd::kRead, 2, 0, livePath, noData);
      alive = c.fSPLibrary->sendDotCommand(&liveness, liveReply.data(), &length, instance, kLivenessCapacity);
    }
    c.fLog->writeDebug("Checking dotCmd for spInstance#: " + Decimal(node) + ". cmd_passed = " + (alive ? "1" : "0"));
    // A card that does not answer is passed over quietly. Once it has answered, a failed command
    // or a wrong length is an error that ends the whole call, and the records of earlier instances
    // go with it.
    if (!alive)
      continue;
    c.fLog->writeDebug(road.dump(node));
    // A short reply must not leave the previous instance's bytes behind.
    std::fill(reply.begin(), reply.end(), 0);
    const bool sent = c.fSPLibrary->sendDotCommand(road.command, reply.data(), &length, instance, road.capacity);
    c.fLog->writeDebug(DotResultTrace(std::string("Result of KVB pass-thru-") + road.name + " cmd: Return code = ",
                                      sent, length, reply.data(), reply.size()));
    if (!sent) {
      c.fLog->writeStatus(std::string("KVB pass-thru-") + road.name + " command failed to send successfully.");
      Fail();
    }
    if (length != road.acceptedA && length != road.acceptedB) {
      c.fLog->writeStatus(road.lengthMessage);
      Fail();
    }
    ReadLEDSets(c, *sensors, reply.data(), length, "DotCmdBuffer", road.dataMessage, counter,
                [&](const boost::shared_ptr<TSensor>& sensor, unsigned char state) {
                  // The node number goes into each record, since the same sensors are read again
                  // for every card and could not be told apart without it.
                  c.SetDataContainer(&record, state, sensor, node);
                  records.push_back(record);
                });
    if (expansionUnits)
      c.GetBrennick(node, &records);
  }
  return records;
}

namespace {

// Builds only the log text and sends nothing. It repeats the path and data bytes of
// GetH8DataViaKVB, so a change to the frame there has to be made here too.
std::string ChipDump(unsigned char command, unsigned char expected, unsigned char checksum, unsigned node) {
  const unsigned char path[3] = {0xFF, 0x0F, 0x05};
  const unsigned char data[3] = {0x02, command, checksum};
  return "Sending KVB pass-thru-Skarn command: SkarnCmdLength = 0x02\nSkarnCmd = 0x" + Hex2(command) +
         "\nSkarnExpectedcmd = 0x" + Hex2(expected) + "\nSkarnChecksum = 0x" + Hex2(checksum) +
         "\nDotCmdType = 0x00\nDotCmdLength = 0x03\nDotCmdDataLength = 0x03\nspInstance = 0x" + Hex2(node) +
         "\nDotCmd = " + PathText(path, 3, 3, EPathRadix::eHex) + "\nDotCmdData = " + HexDump(data, 3, 0, 3);
}

} // namespace

std::vector<TOutDataContainer> TDataCollector::GetH8DataViaKVB(TSensorList* sensors) {
  fLog->writeVerbose("Started TDataCollector::GetH8DataViaKVB()");
  const unsigned char path[3] = {0xFF, 0x0F, 0x05};
  // The second and third byte are a command and its checksum, which add up to 0x100 in both
  // variants: 0xD3 + 0x2D and 0xED + 0x13. They must be changed together.
  const unsigned char data[3] = {0x02, static_cast<unsigned char>(fIsDravel ? 0xD3 : 0xED),
                                 static_cast<unsigned char>(fIsDravel ? 0x2D : 0x13)};
  dotCmd command(dotCmd::kPassThrough, 3, 3, path, data);
  // The variants differ in the length they take, 10 bytes for Dravel and 14 otherwise. The trace
  // callback captures this, which is fine as the struct does not outlive the call.
  TPassThruRoad road = {"Skarn",
                        &command,
                        kChipPassCapacity,
                        fIsDravel ? kDravelReplyLength : kChipReplyLength,
                        fIsDravel ? kDravelReplyLength : kChipReplyLength,
                        fIsDravel ? "Incorrect return data length for Dravel." : "Incorrect return data length.",
                        "Wrong number of data Bytes from VLM tables.",
                        [this](unsigned node) {
                          return fIsDravel ? ChipDump(0xD3, 0x00, 0x2D, node) : ChipDump(0xED, 0xED, 0x13, node);
                        }};
  std::vector<TOutDataContainer> records = ReadThroughCard(*this, sensors, road, false);
  fLog->writeVerbose("Completed TDataCollector::GetH8DataViaKVB()");
  return records;
}

std::vector<TOutDataContainer> TDataCollector::GetVTCDataViaKVB(TSensorList* sensors) {
  fLog->writeVerbose("Started TDataCollector::GetVTCDataViaKVB()");
  const unsigned char path[3] = {0xFF, 0x0E, 0x05};
  // Ends in the same pair as the Dravel frame, 0xD3 and 0x2D, but has one byte more in front,
  // hence the data length of 4 in the command.
  const unsigned char data[4] = {0x01, 0x02, 0xD3, 0x2D};
  dotCmd command(dotCmd::kPassThrough, 3, 4, path, data);
  TPassThruRoad road = {"VTC",
                        &command,
                        kVTCPassCapacity,
                        14,
                        16,
                        "Incorrect return data length.",
                        "Wrong number of data bytes from VTC tables.",
                        [](unsigned node) { return VTCPassThruTrace(0x01, node); }};
  // The last argument asks for the expansion units, whose records are added after those of each
  // live instance. The chip reader passes false.
  std::vector<TOutDataContainer> records = ReadThroughCard(*this, sensors, road, true);
  fLog->writeVerbose("Completed TDataCollector::GetVTCDataViaKVB()");
  return records;
}

// Sends one command for each sensor on each instance, as there is no common reply to pick from.
// There is no liveness check here: an instance that does not answer makes the first command fail,
// and that ends the call.
std::vector<TOutDataContainer> TDataCollector::GetI2CDataViaKVB(TSensorList* sensors) {
  fLog->writeVerbose("Started TDataCollector::GetI2CDataViaKVB()");
  int length = 0;
  unsigned char counter = 0;
  TOutDataContainer record;
  std::vector<TOutDataContainer> records;
  const int discovered = fSPLibrary->discoverSPs();
  fLog->writeDebug("DiscoverSPs() found instances: " + std::to_string(discovered));
  const int instances = InstanceCount(discovered);
  const unsigned char path[2] = {0x0D, 0x01};
  unsigned char reply[kI2CCapacity];
  for (int instance = 0; instance < instances; ++instance) {
    const unsigned char node = static_cast<unsigned char>(instance);
    fLog->writeDebug("Parameters for KVB pass-thru-I2C command: DotCmdType = 0x02\nDotCmdType = 0x02\n"
                     "DotCmdLength = 0x02\nDotCmdDataLength = 0x06\nspInstance = 0x" +
                     Hex2(node) + "\nDotCmd = " + PathText(path, 2, 2, EPathRadix::eHex));
    for (const auto& sensor : *sensors) {
      // Counted before any of the skips, so a sensor left out still uses up a number. It runs on
      // across instances: with 10 sensors the first one on the second card is number 10. It only
      // labels the trace.
      const unsigned char position = counter++;
      PrintSensorData(sensor, position);
      if (sensor->fAccess.kAggregate) {
        fLog->writeDebug("This is an aggregate sensor... skip.");
        continue;
      }
      const std::vector<unsigned char>& data = sensor->fAccess.fData;
      // The six bytes are channel, device address, type low byte, type high byte, register and
      // number of bytes to read. They are used unchanged as the data of the command, so both count
      // and order matter.
      if (data.size() != 6) {
        fLog->writeStatus("Wrong number of data bytes from I2C tables.");
        Fail();
      }
      std::string text;
      for (size_t k = 0; k < 6; ++k)
        text += "SensorData.fAccess.fData" + Decimal(static_cast<unsigned>(k)) + " = 0x" + Hex2(data[k]) + "\n";
      text += "Channel = 0x" + Hex2(data[0]) + "\n DeviceAddress = 0x" + Hex2(data[1]) + "\n DeviceTypeLSB = 0x" +
              Hex2(data[2]) + "\n DeviceTypeMSB = 0x" + Hex2(data[3]) + "\n DeviceRegisterAddress = 0x" +
              Hex2(data[4]) + "\n BytesToRead = 0x" + Hex2(data[5]);
      fLog->writeDebug(text);
      // Reading some registers changes them: only the one byte the LED
      // needs is ever asked for.
      if (data[5] != 1) {
        fLog->writeStatus("I2C read of sensor " + sensor->fName + " asks for more than one byte; skipped.");
        continue;
      }
      dotCmd command(dotCmd::kRead, 2, 6, path, data.data());
      fLog->writeDebug("\nDotCmdData = " + HexDump(data.data(), 6, 0, 6));
      // Clears the byte of the previous sensor, which would otherwise show up in the trace if this
      // command returned nothing.
      std::memset(reply, 0, sizeof reply);
      const bool sent = fSPLibrary->sendDotCommand(&command, reply, &length, instance, kI2CCapacity);
      fLog->writeDebug(
          DotResultTrace("Result of KVB pass-thru-I2C cmd: Return code = ", sent, length, reply, sizeof reply));
      if (!sent) {
        fLog->writeStatus("KVB pass-thru-I2C command failed to send successfully.");
        Fail();
      }
      // One byte was asked for, so any other length means that reply[0] can't be relied on as the
      // LED's register.
      if (length != 1) {
        fLog->writeStatus("Incorrect return data length.");
        Fail();
      }
      unsigned char state;
      // When no state can be read the variable is still unset, so the sensor is dropped and the
      // loop goes on with the next one.
      if (!ReadLEDState(*this, std::string(), reply[0], sensor->fAccess.fBitMask, false, &state)) {
        continue;
      }
      SetDataContainer(&record, state, sensor, node);
      records.push_back(record);
    }
  }
  fLog->writeVerbose("Completed TDataCollector::GetI2CDataViaKVB()");
  return records;
}
