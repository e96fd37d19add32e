/*
 * Walks the sensor data records of the management controller over IPMI and keeps those that
 * describe LEDs. IPMIGetAllLedSDRs drives it: it reserves the repository once, then calls
 * IPMIGetLEDInstance for one record after another, following the next-record ID of each reply
 * until 0xFFFF. The methods share their state through members: the reservation ID, the current and
 * next record IDs, and one buffer that holds the request before a send and the reply after it. IDs
 * are kept high byte first in those members but travel low byte first.
 */
#include "RequestLedSDR.h"
#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>
#include <pluginsupport/CompletionCodes.h>
#include <pluginsupport/Dump.h>
#include <mgmtdriver/SPLibrary.h>
#include "LogMessage.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::mgmtdriver;
using namespace NQORVTAVIX20::pluginsupport;

namespace {

const unsigned char kNetFnStorage = 0x0A;
const unsigned char kCmdReserveSDR = 0x22;
const unsigned char kCmdGetSDR = 0x23;
const unsigned char kRecordTypeOEM = 0xC0;
const unsigned char kOEMTypeLED = 0xED;
const unsigned short kLastRecordID = 0xFFFF;
// A Get SDR reply: the next record id (LSB first), then the record bytes
// asked for from offset 0.
const int kNextIDBytes = 2;
// The literal indexes further down count from the same start: the next ID sits in bytes 9 and 10
// and the record begins at 11, so its length byte is fRspBuf[15].
const int kRecordOffset = kIPMIDataOffset + kNextIDBytes;
const int kRecordHeaderBytes = 5;

// Pads to four digits: 0x1A gives "001a". The width holds for the next output only, so it is set
// right before the value.
std::string Hex4(unsigned value) {
  std::ostringstream text;
  text << std::hex;
  text.width(4);
  text.fill('0');
  text << value;
  return text.str();
}

} // namespace

TLedSDR::TLedSDR()
    : RecordID_MSB(0), RecordID_LSB(0), SDRVersion(0), RecordType(0), RecordLength(0), ManufacturerID(0), OEMType(0),
      EntityID(0), EntityInstance(0), LED1Identifier(0), LED2Identifier(0), ColorSet(0), Location(0),
      fLog(LogMessage::getInstance()) {}

TLedSDR::TLedSDR(unsigned char recordIdMSB, unsigned char recordIdLSB, unsigned char sdrVersion,
                 unsigned char recordType, unsigned char recordLength, unsigned int manufacturerID,
                 unsigned char oemType, unsigned char entityID, unsigned char entityInstance,
                 unsigned char led1Identifier, unsigned char led2Identifier, unsigned char colorSet,
                 unsigned char location)
    : RecordID_MSB(recordIdMSB), RecordID_LSB(recordIdLSB), SDRVersion(sdrVersion), RecordType(recordType),
      RecordLength(recordLength), ManufacturerID(manufacturerID), OEMType(oemType), EntityID(entityID),
      EntityInstance(entityInstance), LED1Identifier(led1Identifier), LED2Identifier(led2Identifier),
      ColorSet(colorSet), Location(location), fLog(LogMessage::getInstance()) {}

TLedSDR::~TLedSDR() {}

// Record ID 0 is where the walk starts. The SPLibrary object is owned here and deleted by the
// destructor; the log is shared and is not.
TRequestLedSDR::TRequestLedSDR()
    : fReservationID{0, 0}, fRecordID{0, 0}, fNextRecordID{0, 0}, fNetFn(0), fLUN(0), fCmd(0), fRspLength(kRspBufSize),
      fSPLibrary(new SPLibrary()), fLog(LogMessage::getInstance()) {
  std::memset(&fRequest, 0, sizeof fRequest);
  std::memset(fRspBuf, 0, sizeof fRspBuf);
}

TRequestLedSDR::~TRequestLedSDR() {
  if (fSPLibrary) {
    delete fSPLibrary;
    fSPLibrary = nullptr;
  }
}

// Prepares the shared buffer for one exchange. The length is reset as well, because the previous
// send left its reply's length there.
void TRequestLedSDR::Build(unsigned char netFn, unsigned char cmd, const unsigned char* data, size_t dataLength) {
  fNetFn = netFn;
  fLUN = 0;
  fCmd = cmd;
  fRspLength = kRspBufSize;
  fRequest = MakeIPMIRequest(fNetFn, fLUN, fCmd, data, dataLength);
  // A short reply must not leave the previous reply's bytes behind.
  std::memset(fRspBuf, 0, sizeof fRspBuf);
  std::memcpy(fRspBuf, &fRequest, sizeof fRequest);
}

// Shows the request only between Build and the send; after that the same buffer holds the reply.
std::string TRequestLedSDR::RequestDump() const { return DecimalDump(fRspBuf, kRspBufSize, 0, 15, 5); }

std::string TRequestLedSDR::ReplyDump() const {
  // A negative length counts as 0 here, as the cast to size_t would make it huge. The 9 added
  // below covers the bytes ahead of the reply's data.
  const size_t length = fRspLength > 0 ? static_cast<size_t>(fRspLength) : 0;
  return "Response Length = " + std::to_string(fRspLength) +
         "\nfRspBuf = " + HexDump(fRspBuf, kRspBufSize, 8, length + 9);
}

// Has to succeed before the first Get SDR, since each of those requests carries the reservation ID
// stored here. Returns 0 on success and 1 on failure.
int TRequestLedSDR::IPMIReserveSDR() {
  fLog->writeDebug("TRequestLedSDR::IPMIReserveSDR() entered.");
  Build(kNetFnStorage, kCmdReserveSDR, nullptr, 0);
  fLog->writeDebug("Contents of buffer to send (fRspBuf):");
  fLog->writeDebug(RequestDump());
  if (!fSPLibrary->sendIPMICommand(fRspBuf, &fRspLength, kRspBufSize, true)) {
    fLog->writeDebug("Failure in sending command to reserve SDR.");
    return 1;
  }
  const unsigned char code = fRspBuf[kIPMICompletionCodeOffset];
  if (code != 0) {
    fLog->writeDebug("IPMI error in reserving sensor data record: " + CompletionCodeText(code));
    return 1;
  }
  // The length counts the data after the completion code, so the two ID bytes need at least 2.
  if (fRspLength < 2) {
    fLog->writeStatus("Reserve SDR reply of " + std::to_string(fRspLength) +
                      " bytes holds no reservation ID; SDR walk stopped.");
    return 1;
  }
  fReservationID[0] = fRspBuf[10];
  fReservationID[1] = fRspBuf[9];
  fLog->writeDebug("TRequestLedSDR::IPMIReserveSDR() completed.");
  return 0;
}

// Returns 0 when `record` was filled with an LED, 1 when the walk cannot go on, 2 for a record cut
// short and 4 for a record of another kind. After 2 and 4 the next ID is valid and the walk
// continues.
int TRequestLedSDR::IPMIGetLEDInstance(TLedSDR* record) {
  fLog->writeVerbose("TRequestLedSDR::IPMIGetLEDInstance() entered.");
  // Low byte first for both IDs, then offset 0 and the number of bytes wanted.
  const unsigned char data[6] = {fReservationID[1], fReservationID[0], fRecordID[1], fRecordID[0], 0,
                                 kRecordBytesAsked};
  Build(kNetFnStorage, kCmdGetSDR, data, sizeof data);
  fLog->writeVerbose("Contents of buffer to send (fRspBuf):");
  fLog->writeVerbose(RequestDump());
  if (!fSPLibrary->sendIPMICommand(fRspBuf, &fRspLength, kRspBufSize, true)) {
    fLog->writeDebug("Failure in sending command to obtain SDR Header.");
    return 1;
  }
  const unsigned char code = fRspBuf[kIPMICompletionCodeOffset];
  if (code != 0) {
    fLog->writeDebug("IPMI error in obtaining sensor data record header: " + CompletionCodeText(code));
    return 1;
  }
  fLog->writeDebug(ReplyDump());
  const unsigned recordID = (static_cast<unsigned>(fRecordID[0]) << 8) | fRecordID[1];
  if (fRspLength < kNextIDBytes) {
    fLog->writeStatus("Get SDR reply for record ID 0x" + Hex4(recordID) + " of " + std::to_string(fRspLength) +
                      " bytes holds no next record ID; SDR walk stopped.");
    return 1;
  }
  // Stored before the record itself is judged, so that a skipped record still leads to the one
  // after it. Bytes 0x34, 0x12 in the reply give ID 0x1234.
  fNextRecordID[0] = fRspBuf[10];
  fNextRecordID[1] = fRspBuf[9];
  // A record is whole when every byte asked for arrived, or when its own
  // header says it is shorter and that much arrived.
  const int arrived = fRspLength - kNextIDBytes;
  const bool headerArrived = arrived >= kRecordHeaderBytes;
  // The length byte counts what follows the 5 header bytes: a length of 4 makes a whole record of
  // 9 bytes, so 9 arrived are enough and 8 are cut short. Without a full header the length is
  // unknown and the full amount is expected.
  const int wanted = headerArrived ? std::min<int>(kRecordBytesAsked, kRecordHeaderBytes + fRspBuf[kRecordOffset + 4])
                                   : kRecordBytesAsked;
  if (arrived < wanted) {
    fLog->writeStatus("Get SDR reply for record ID 0x" + Hex4(recordID) + " cut short: " + std::to_string(arrived) +
                      " of " + std::to_string(wanted) + " record bytes; record skipped.");
    return 2;
  }
  // Whole but shorter records fall through to 4: the fields below are read only when all bytes
  // asked for arrived.
  if (arrived >= kRecordBytesAsked && fRspBuf[14] == kRecordTypeOEM && fRspBuf[19] == kOEMTypeLED) {
    record->SetRecordID_LSB(fRspBuf[11]);
    record->SetRecordID_MSB(fRspBuf[12]);
    record->SetSDRVersion(fRspBuf[13]);
    record->SetRecordType(fRspBuf[14]);
    record->SetRecordLength(fRspBuf[15]);
    record->SetOEMType(fRspBuf[19]);
    record->SetEntityID(fRspBuf[20]);
    // The controller's instance is stored one lower, so 1 becomes 0; a 0 wraps to 255.
    record->SetEntityInstance(static_cast<unsigned char>(fRspBuf[21] - 1));
    record->SetLED1Identifier(fRspBuf[22]);
    record->SetLED2Identifier(fRspBuf[23]);
    record->SetColorSet(fRspBuf[24]);
    record->SetLocation(fRspBuf[25]);
    fLog->writeDebug("TRequestLedSDR::IPMIGetLEDInstance() completed.");
    return 0;
  }
  fLog->writeVerbose("This is not an LED OEM SDR. Exiting TRequestLedSDR::IPMIGetLEDInstance().");
  return 4;
}

// Appends straight to `records`, so LEDs found before a failure stay there although 1 is returned.
int TRequestLedSDR::IPMIGetAllLedSDRs(std::vector<TLedSDR>* records) {
  fLog->writeVerbose("TRequestLedSDR::IPMIGetAllLedSDRs() entered.");
  if (IPMIReserveSDR() != 0)
    return 1;
  // The controller's chain of next-record ids is outside input: an id that
  // comes round again would keep the walk going for ever.
  std::vector<bool> seen(65536, false);
  int requests = 0;
  for (;;) {
    const unsigned recordID = (static_cast<unsigned>(fRecordID[0]) << 8) | fRecordID[1];
    if (recordID == kLastRecordID)
      break;
    // Checked after the end marker, so a chain that ends properly is not taken for a loop.
    if (seen[recordID] || requests >= kMaxRecordRequests) {
      fLog->writeDebug("SDR walk stopped: record ID 0x" + Hex4(recordID) + " seen before.");
      return 1;
    }
    seen[recordID] = true;
    ++requests;
    TLedSDR record;
    const int result = IPMIGetLEDInstance(&record);
    if (result == 1)
      return 1;
    // The record that answered counts as seen under its own id too, so a
    // chain back to it is not read twice.
    if (fRspLength >= kNextIDBytes + 2)
      seen[(static_cast<unsigned>(fRspBuf[kRecordOffset + 1]) << 8) | fRspBuf[kRecordOffset]] = true;
    // Moves on for skipped records as well; only an LED record is then appended.
    fRecordID[0] = fNextRecordID[0];
    fRecordID[1] = fNextRecordID[1];
    if (result == 0)
      records->push_back(record);
  }
  fLog->writeVerbose("Obtained the following LED entries.");
  printLedSDRVector(records);
  fLog->writeVerbose("TRequestLedSDR::IPMIGetAllLedSDRs() completed.");
  return 0;
}

void TRequestLedSDR::printLedSDRVector(std::vector<TLedSDR>* records) {
  fLog->writeVerbose("TRequestLedSDR::printLedSDRVector() entered.");
  fLog->writeDebug("Number of LED SDRs is " + std::to_string(records->size()) + ".");
  for (const TLedSDR& r : *records) {
    std::ostringstream text;
    // The second identifier is the high byte: identifiers 5 and 1 print as LedID 261.
    text << "LedID " << (r.GetLED2Identifier() * 256u + r.GetLED1Identifier()) << ". RecID "
         << (r.GetRecordID_MSB() * 256u + r.GetRecordID_LSB()) << ". Entity " << static_cast<unsigned>(r.GetEntityID())
         << " #" << static_cast<unsigned>(r.GetEntityInstance());
    fLog->writeDebug(text.str());
  }
  fLog->writeDebug("TRequestLedSDR::printLedSDRVector() completed.");
}
