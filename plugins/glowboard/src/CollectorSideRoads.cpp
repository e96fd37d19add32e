// The collector's side roads: the LEDs of attached expansion units, the
// single LED of one blade type, and which memory cards are present.
#include <cstring>
#include <iomanip>
#include <sstream>
#include <tavixcore/CIMModel.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include <pluginsupport/CompletionCodes.h>
#include <pluginsupport/Dump.h>
#include <mgmtdriver/IPMIRequest.h>
#include <pluginsupport/MachineTables.h>
#include <mgmtdriver/SPLibrary.h>
#include "CollectorTraces.h"
#include "DataCollector.h"
#include "LogMessage.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::mgmtdriver;
using namespace NQORVTAVIX20::pluginsupport;
using namespace glowboard;

namespace {

// The buffer sizes serve both as array lengths and as the capacity handed to the send calls, so
// the two stay in step. The reply lengths are exact: a reply of any other length is refused with
// an exception before its bytes are used.
enum : int {
  kDotBufferSize = 512,
  kSlotMapLength = 2,
  kUnitReplyLength = 21,
  kUnitLEDReplyLength = 12,
  kBladeBufferSize = 312,
  kMemCardBufferSize = 256
};

// Every caller writes its own status message first, because the exception itself carries only the
// general failure code.
void Fail() { throw TTAVIXException(TTAVIXStatusCode::eStatusFailed); }

} // namespace

// Reads the two-byte map of attached units with path 0x15 and passes it to GetExpansionSlotLEDs,
// which does all the appending to records. A failed send or a reply of another length throws
// before any record is added.
void TDataCollector::GetBrennick(unsigned char spInstance, std::vector<TOutDataContainer>* records) {
  fLog->writeVerbose("Started TDataCollector::GetBrennick()");
  const unsigned char path[1] = {0x15};
  const unsigned char noData[1] = {0};
  dotCmd query(dotCmd::kRead, 1, 0, path, noData);
  // The discovery call runs as part of building this message, before the command is sent. Dropping
  // the log line would drop the discovery with it.
  fLog->writeDebug("DiscoverSPs() found instances: " + std::to_string(fSPLibrary->discoverSPs()));
  fLog->writeDebug(
      DotQueryTrace("\nSending KVB command: DotCmdType = 0x", dotCmd::kRead, path, 1, nullptr, 0, spInstance));
  unsigned char buffer[kDotBufferSize] = {0};
  int length = 0;
  const bool sent = fSPLibrary->sendDotCommand(&query, buffer, &length, spInstance, kDotBufferSize);
  fLog->writeDebug(
      DotResultTrace("Result of KVB cmd (Attached Brennick): Return code = ", sent, length, buffer, sizeof buffer));
  if (!sent) {
    fLog->writeStatus("KVB pass-thru-VTC command failed to send successfully.");
    Fail();
  }
  // This has to come before the map is put together, as the buffer starts zeroed and a missing
  // byte would read as "no units here".
  if (length != kSlotMapLength) {
    fLog->writeStatus("Incorrect return data length.");
    Fail();
  }
  // The high byte comes first: a reply of 0x80 0x05 gives 0x8005, which marks bits 0, 2 and 15.
  const unsigned short slots = static_cast<unsigned short>((buffer[0] << 8) | buffer[1]);
  GetExpansionSlotLEDs(spInstance, slots, records);
  fLog->writeVerbose("Completed TDataCollector::GetBrennick()");
}

// For each bit set in ExpansionSlotData, two exchanges follow one another: the first asks for the
// unit's address, the second sends a pass-through command to that address and gets the LED bytes.
// A failure in either throws and ends the whole walk, but records already appended and units
// already counted in fBrennickCount stay. The count is not reset here, so it adds up over calls.
void TDataCollector::GetExpansionSlotLEDs(unsigned char spInstance, unsigned short ExpansionSlotData,
                                          std::vector<TOutDataContainer>* records) {
  fLog->writeVerbose("Started TDataCollector::GetExpansionSlotLEDs()");
  unsigned char buffer[kDotBufferSize] = {0};
  const unsigned char noData[1] = {0};
  // The loop covers the 16 bits of the map. Bit numbers start at 0, while the command path and the
  // record use unit + 1, so bit 2 is queried and stored as unit 3.
  for (unsigned unit = 0; unit < 16; ++unit) {
    const unsigned power = 1u << unit;
    // The result is the bit's weight and not 0 or 1: with data 0x0005, unit 2 gives 4 and unit 1
    // gives 0. Hence the test against 0 below.
    const unsigned attached = ExpansionSlotData & power;
    fLog->writeVerbose("Current UnitNumber = " + Decimal(unit) + ". 2^UnitNumber = " + Decimal(power) +
                       ". ExpansionSlotData = " + Decimal(ExpansionSlotData) +
                       ". ExpansionSlotData & (2^UnitNumber) = " + Decimal(attached));
    if (attached == 0) {
      fLog->writeVerbose("Current Expansion Unit is invalid.");
      continue;
    }
    // The count only says whether any unit is there: it must not wrap to 0.
    if (fBrennickCount < 255)
      ++fBrennickCount;

    const unsigned char unitPath[2] = {0x15, static_cast<unsigned char>(unit + 1)};
    int length = 0;
    bool sent;
    {
      // The inner block ends the query object's life before the pass-through command is built;
      // only sent, length and the buffer carry its result onward.
      dotCmd query(dotCmd::kRead, 2, 0, unitPath, noData);
      fLog->writeDebug(DotQueryTrace("\nSending KVB command(Current Unit Number): DotCmdType = 0x", dotCmd::kRead,
                                     unitPath, 2, nullptr, 0, spInstance));
      sent = fSPLibrary->sendDotCommand(&query, buffer, &length, spInstance, kDotBufferSize);
    }
    fLog->writeDebug(
        DotResultTrace("Result of KVB cmd (Current Unit Number): Return code = ", sent, length, buffer, sizeof buffer));
    if (!sent) {
      fLog->writeStatus("KVB command failed to send successfully.");
      Fail();
    }
    // From the second attached unit on, the buffer still holds the previous unit's LED bytes at
    // the time of this query. The exact length check keeps those from being taken for an address.
    if (length != kUnitReplyLength) {
      fLog->writeStatus("Incorrect return data length.");
      Fail();
    }

    const unsigned char address = buffer[1];
    const unsigned char passPath[3] = {0xFF, 0x0E, 0x05};
    // The trace names the bytes after the address length, command and checksum. 0xD3 + 0x2D is
    // 0x100, so command and checksum add up to a zero low byte; a new command needs a new
    // checksum. VTCPassThruTrace holds its own copy of the path and data, which must change along
    // with these.
    const unsigned char passData[4] = {address, 0x02, 0xD3, 0x2D};
    dotCmd passThrough(dotCmd::kPassThrough, 3, 4, passPath, passData);
    // Clears the address reply, so that neither the trace nor the LED decoding can pick up bytes
    // from the first exchange.
    std::memset(buffer, 0, sizeof buffer);
    // One record serves all sensors of this unit: the unit index is set once, SetDataContainer is
    // run on it for each sensor, and push_back stores a copy. Declaring it inside the loop gives
    // every unit a fresh one.
    TOutDataContainer record;
    fLog->writeDebug(VTCPassThruTrace(address, spInstance));
    length = 0;
    sent = fSPLibrary->sendDotCommand(&passThrough, buffer, &length, spInstance, kDotBufferSize);
    fLog->writeDebug(
        DotResultTrace("Result of KVB pass-thru-VTC cmd: Return code = ", sent, length, buffer, sizeof buffer));
    if (!sent) {
      fLog->writeStatus("KVB pass-thru-VTC command failed to send successfully.");
      Fail();
    }
    if (length != kUnitLEDReplyLength) {
      fLog->writeStatus("Incorrect return data length.");
      Fail();
    }

    // Each unit is read against the same sensor list, so the position starts again at 0.
    unsigned char position = 0;
    record.SetBrennickUnitIndex(static_cast<unsigned char>(unit + 1));
    ReadLEDSets(*this, fBrennickSensorList, buffer, kUnitLEDReplyLength, "DotCmdBuffer",
                "Wrong number of data bytes from VTC tables.", position,
                [&](const boost::shared_ptr<TSensor>& sensor, unsigned char state) {
                  SetDataContainer(&record, state, sensor, spInstance);
                  records->push_back(record);
                });
  }
  fLog->writeDebug("Number of Brennicks = " + Decimal(fBrennickCount));
  fLog->writeVerbose("Completed TDataCollector::GetExpansionSlotLEDs()");
}

// Reads the blade's single LED over IPMI and publishes it as one QORVEX_SP_LED instance straight
// into the namespace, without going through a record list. A failed command throws; a missing
// class only ends the method quietly; a missing system name is replaced by a fixed text.
void TDataCollector::DoyvelLED(boost::shared_ptr<ICIMNamespace> ns) {
  fLog->writeVerbose("TDataCollector::DoyvelLED() entered.");
  unsigned char buffer[kBladeBufferSize] = {0};
  const unsigned char data[1] = {0x00};
  const s_IPMI_REQUEST request = MakeIPMIRequest(0x30, 0, 0x36, data, 1);
  // The same buffer carries the request out and the response back, so the request must be dumped
  // before sending.
  std::memcpy(buffer, &request, sizeof request);
  int length = kBladeBufferSize;
  fLog->writeDebug("Contents of buffer to send (RspBuf):");
  fLog->writeDebug(DecimalDump(buffer, sizeof buffer, 0, kIPMIRequestSize, 5));
  if (!fSPLibrary->sendIPMICommand(buffer, &length, kBladeBufferSize, true)) {
    fLog->writeStatus("IPMI command failed to send successfully.");
    Fail();
  }
  // A successful send only means that an answer came. The completion code tells whether the
  // command itself worked, and 0 is the IPMI code for success.
  const unsigned char code = buffer[kIPMICompletionCodeOffset];
  if (code != 0) {
    fLog->writeStatus("IPMI error in Chassis Identify LED: " + CompletionCodeText(code));
    Fail();
  }
  // A negative length would turn into a huge number as size_t, so it counts as 0.
  const size_t bytes = length > 0 ? static_cast<size_t>(length) : 0;
  fLog->writeDebug("Response Length = " + Decimal(static_cast<unsigned>(bytes)) +
                   "\nRspBuf = " + HexDump(buffer, sizeof buffer, 8, bytes + 9));
  unsigned char state = 0;
  // A data byte of 3, for example, gives fStateOn. Any value outside 1 to 3 leaves state at 0, and
  // the instance is still published with it.
  switch (buffer[kIPMIDataOffset]) {
  case 1:
    state = fStateOff;
    break;
  case 2:
    state = fStateBlinking;
    break;
  case 3:
    state = fStateOn;
    break;
  default:
    break;
  }

  std::string systemName;
  // Each lookup has its own try block, so failing to get one name neither loses the other nor
  // stops the LED from being published.
  try {
    systemName = TCIMSchemaHelper::GetSystemName(ns);
    fLog->writeDebug("Obtained SystemName: " + systemName);
  } catch (const TTAVIXException& e) {
    fLog->writeDebug(std::string("Unable to obtain SystemName due to caught exception ") + e.what());
    systemName = "Unknown SystemName";
  }
  std::string systemCreationClassName;
  try {
    systemCreationClassName = TCIMSchemaHelper::GetSystemCreationClassName(ns);
    fLog->writeDebug("Obtained SystemCreationClassName: " + systemCreationClassName);
  } catch (const TTAVIXException& e) {
    fLog->writeDebug(std::string("Unable to obtain SystemCreationClassName due to caught exception ") + e.what());
    systemCreationClassName = "Unknown SystemCreationClassName";
  }
  boost::shared_ptr<ICIMClass> cls;
  try {
    cls = ns->GetClass("QORVEX_SP_LED", TContextMap());
    // An empty answer means the same as a class the namespace lacks.
    if (!cls)
      throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  } catch (const TTAVIXException& e) {
    fLog->writeDebug(std::string("Unable to GetClass('QORVEX_SP_LED') due to caught exception ") + e.what());
    return;
  }

  const std::string name = kGlowBoardSingleLEDBladeName;
  boost::shared_ptr<ICIMInstance> instance = cls->AllocateInstance(TContextMap());
  // This must be the same class name as the one given to GetClass above.
  instance->SetPropertyValue("CreationClassName", TCIMValue("QORVEX_SP_LED"), TContextMap());
  instance->SetPropertyValue("SystemCreationClassName", TCIMValue(systemCreationClassName), TContextMap());
  instance->SetPropertyValue("SystemName", TCIMValue(systemName), TContextMap());
  fLog->writeVerbose("Exporting DeviceID");
  instance->SetPropertyValue("DeviceID", TCIMValue(name + " LED"), TContextMap());
  fLog->writeVerbose("Exporting CurrentState");
  instance->SetPropertyValue("CurrentState", TCIMValue(state), TContextMap());
  fLog->writeVerbose("Exporting NominalState");
  // The nominal state is off, so a blinking or lit LED shows up as a difference between
  // CurrentState and NominalState.
  instance->SetPropertyValue("NominalState", TCIMValue(fStateOff), TContextMap());
  fLog->writeVerbose("Exporting OtherIdentifyingString");
  instance->SetPropertyValue("OtherIdentifyingString", TCIMValue((name + " LED ID String").c_str()), TContextMap());
  fLog->writeVerbose("Exporting SensorType");
  // The casts here and below pass 8-bit values, as is done for the states; a bare literal would be
  // an int.
  instance->SetPropertyValue("SensorType", TCIMValue(static_cast<unsigned char>(87)), TContextMap());
  fLog->writeVerbose("Exporting SensorIndex");
  instance->SetPropertyValue("SensorIndex", TCIMValue(static_cast<unsigned char>(1)), TContextMap());
  fLog->writeVerbose("Exporting LocationName");
  instance->SetPropertyValue("LocationName", TCIMValue(static_cast<unsigned char>(0)), TContextMap());
  fLog->writeVerbose("Exporting LocationIndex");
  instance->SetPropertyValue("LocationIndex", TCIMValue(static_cast<unsigned char>(0)), TContextMap());
  fLog->writeVerbose("Exporting SourceNode");
  instance->SetPropertyValue("SourceNode", TCIMValue(static_cast<unsigned char>(1)), TContextMap());
  // Comes last, when all properties are set. Each earlier exit leaves the namespace without this
  // instance.
  instance->AddToNamespace(TContextMap());
  fLog->writeVerbose("TDataCollector::DoyvelLED() completed.");
}

// Asks for the presence of four cards and sets fMemCardPresent for those found. Entries are only
// ever set to true here, never cleared. A card that can't be read is skipped and the others are
// still asked. In the log this method appears as GetIPMIMemCards.
void TDataCollector::GetElderhallMemCards() {
  fLog->writeVerbose("Started TDataCollector::GetIPMIMemCards()");
  // Serves the trace only; the lasting result is fMemCardPresent.
  unsigned char mask = 0;
  // One stream for every message: once the first request dump has turned
  // it to hexadecimal, every number after it is written in hexadecimal.
  std::ostringstream text;
  for (unsigned card = 0; card < 4; ++card) {
    unsigned char buffer[kMemCardBufferSize] = {0};
    // Cards 0 to 3 map to sensor numbers 0xA0 to 0xA3.
    const unsigned char sensorNumber[1] = {static_cast<unsigned char>(0xA0 + card)};
    const s_IPMI_REQUEST request = MakeIPMIRequest(0x04, 0, 0x2D, sensorNumber, 1);
    std::memcpy(buffer, &request, sizeof request);
    int length = kMemCardBufferSize;

    text.str("");
    text << "For CardNum " << card << " ,sending command data: ";
    for (int i = 0; i < kIPMIRequestSize; ++i)
      text << std::hex << std::setw(2) << std::setfill('0') << static_cast<unsigned>(buffer[i]) << " ";
    fLog->writeDebug(text.str());

    const bool sent = fSPLibrary->sendIPMICommand(buffer, &length, kMemCardBufferSize, true);
    if (sent) {
      text.str("");
      text << "Response length is " << length << ".\nReceived response data: ";
      const size_t last = 8 + (length > 0 ? static_cast<size_t>(length) : 0);
      // The second condition keeps the index inside the buffer whatever length was returned.
      for (size_t i = 8; i <= last && i < sizeof buffer; ++i) {
        // Breaks follow the buffer index, not the count of bytes printed: starting at 8, the first
        // break comes before byte 10.
        if (i % 10 == 0)
          text << "\n\t";
        // setw lasts for one number and has to be repeated, while the zero fill set in the request
        // dump still holds, so 5 prints as 05.
        text << std::setw(2) << static_cast<unsigned>(buffer[i]) << " ";
      }
      fLog->writeDebug(text.str());
    }
    // Without an answer the card's presence is unknown, and an unknown
    // card's LEDs would be reported as if it were there.
    if (!sent || buffer[kIPMICompletionCodeOffset] != 0) {
      fLog->writeStatus("Presence of memory card " + Decimal(card) + " could not be read; its LEDs are left out.");
      continue;
    }
    // Bit 0 set means absent: 0x01 and 0x03 skip the card, 0x02 counts it as present.
    if (buffer[11] & 0x01) {
      fLog->writeDebug("This MemCard is absent.");
      continue;
    }
    // With cards 0 and 2 present the mask grows from 0x01 to 0x05.
    mask = static_cast<unsigned char>(mask | (1u << card));
    fMemCardPresent[card] = true;
    text.str("");
    text << "Card #" << card << "(zero-based) is present. "
         << "MemCardBitMask = " << static_cast<unsigned>(mask);
    fLog->writeDebug(text.str());
  }
  fLog->writeVerbose("Completed TDataCollector::GetIPMIMemCards()");
}
