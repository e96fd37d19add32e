// V4 chipset registers, read from the baseboard management controller with
// the OEM register read (3Ah/62h) and clock read (3Ah/6Fh).
#include <ctime>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include <pluginsupport/ByteOrder.h>
#include <mgmtdriver/IPMIRequest.h>
#include <mgmtdriver/SPLibrary.h>
#include "ChipData.h"

using namespace NQORVTAVIX20;
namespace md = NQORVTAVIX20::mgmtdriver;
namespace ps = NQORVTAVIX20::pluginsupport;

namespace root_cwutil {

namespace {

// The last three values follow from the reply layout: six leading data bytes plus eight register
// bytes make the 14 a register reply must carry. A change to kRegisterBytes or kRegisterFirstData
// therefore needs the same change in kRegisterReplyData, or the length check in getData no longer
// covers the copy.
enum : int {
  kExchangeSize = 256,
  kNetFnOEM = 0x3a,
  kCmdRegisterRead = 0x62,
  kCmdClockRead = 0x6f,
  kRegisterBytes = 8,
  kRegisterFirstData = 6, // register value: reply data 6..13
  kRegisterReplyData = 14,
  kClockReplyData = 4
};

// The data count the controller answered with, bounded by the buffer.
int ReplyDataCount(int length) {
  // A negative length counts as no data, so both callers treat it as a reply that is too short.
  if (length < 0)
    return 0;
  return length > kExchangeSize - md::kIPMIDataOffset ? kExchangeSize - md::kIPMIDataOffset : length;
}

} // namespace

IPMIRequestChipwatchReg::IPMIRequestChipwatchReg() : fSPLibrary(nullptr), fLog(LogMessage::getInstance()) {
  fSPLibrary = new SPLibrary();
}

IPMIRequestChipwatchReg::~IPMIRequestChipwatchReg() { delete fSPLibrary; }

// Asks one chip for the eight bytes at one address. The buffer must have room for kRegisterBytes
// and is written only when the result is true. length may be null; it receives the reply's own
// data count after a good read and otherwise whatever the driver left in replyLength.
bool IPMIRequestChipwatchReg::getData(unsigned char chip, unsigned int address, unsigned char* buffer,
                                      unsigned short* length) {
  fLog->writeDebug("Entered chipwatchreg request.");
  unsigned char exchange[kExchangeSize] = {};
  // The address travels high byte first in 24 bits, so chip 1 and address 2000h become 01 00 20
  // 00. Bits above the 24th are dropped without notice.
  const unsigned char data[4] = {chip, static_cast<unsigned char>((address >> 16) & 0xFF),
                                 static_cast<unsigned char>((address >> 8) & 0xFF),
                                 static_cast<unsigned char>(address & 0xFF)};
  // Request and reply share this one buffer: after the send, the completion code and data are read
  // from the place where the request was built.
  md::WriteIPMIRequest(exchange, sizeof exchange, kNetFnOEM, 0, kCmdRegisterRead, data, sizeof data);
  int replyLength = 0;
  bool result = false;
  std::string trace;
  if (fSPLibrary->sendIPMICommand(exchange, &replyLength, kExchangeSize, true)) {
    trace += "command completed checking success...\n";
    trace += "\nThe response length is " + dataToString<int>(replyLength);
    // A reply too short to hold the register is a failed read: its missing
    // bytes would otherwise be reported as zeros.
    if (ps::ReadU8(exchange, sizeof exchange, md::kIPMICompletionCodeOffset) == 0 &&
        ReplyDataCount(replyLength) >= kRegisterReplyData) {
      // From here on replyLength is the count byte in the reply instead of the driver's figure.
      // The length check has to come first because it judges the driver's figure.
      replyLength = ps::ReadU8(exchange, sizeof exchange, md::kIPMIDataCountOffset);
      for (int k = 0; k < kRegisterBytes; ++k)
        buffer[k] = exchange[md::kIPMIDataOffset + kRegisterFirstData + k];
      result = true;
    }
  }
  if (length)
    *length = static_cast<unsigned short>(replyLength);
  fLog->writeVerbose(trace);
  return result;
}

// Works like getData but sends no request data and expects four clock bytes. The caller's buffer
// must hold kClockReplyData bytes and stays untouched on failure.
bool IPMIRequestChipwatchReg::getTimeStamp(unsigned char* buffer, unsigned short* length) {
  fLog->writeDebug("Entered get time stamp request");
  unsigned char exchange[kExchangeSize] = {};
  md::WriteIPMIRequest(exchange, sizeof exchange, kNetFnOEM, 0, kCmdClockRead);
  int replyLength = 0;
  bool result = false;
  std::string trace;
  if (fSPLibrary->sendIPMICommand(exchange, &replyLength, kExchangeSize, true)) {
    trace += "Command completed checking success...\n";
    if (ps::ReadU8(exchange, sizeof exchange, md::kIPMICompletionCodeOffset) == 0 &&
        ReplyDataCount(replyLength) >= kClockReplyData) {
      replyLength = ps::ReadU8(exchange, sizeof exchange, md::kIPMIDataCountOffset);
      trace += "\nThe response length is " + dataToString<int>(replyLength);
      for (int k = 0; k < kClockReplyData; ++k)
        buffer[k] = exchange[md::kIPMIDataOffset + k];
      result = true;
    }
  }
  if (length)
    *length = static_cast<unsigned short>(replyLength);
  fLog->writeVerbose(trace);
  return result;
}

V4ErrorData::V4ErrorData(boost::shared_ptr<ICIMClass> requestedClass)
    : fLog(LogMessage::getInstance()), fClass(requestedClass), fRequest(nullptr) {
  // One request object serves every register and clock read of this collector and is freed in the
  // destructor.
  fRequest = new IPMIRequestChipwatchReg();
}

V4ErrorData::~V4ErrorData() { deletePtr(fRequest); }

// Builds one record per chip, in index order. A chip without a readable register still adds an
// empty record, so record i belongs to index i. If an exception ends the loop, the records
// gathered before it are returned.
TRecords V4ErrorData::getData() {
  TRecords result;
  try {
    int n = getInstanceCount();
    fLog->writeDebug("Class supports " + dataToString<int>(n) + " instances on this machine");
    // Anything but the memory controller class gets the bridge text; the index is appended to it,
    // as in "PCI I/O bridge,0".
    const std::string description = fClass->GetName() == bexterErrorData ? bexterChipDesc : morvathChipDesc;
    for (int i = 0; i < n; ++i)
      result.push_back(getInstanceData(description + "," + dataToString<int>(i), i));
  } catch (const TTAVIXException& e) {
    fLog->writeDebug("Encountered exception " + dataToString<const char*>(e.what()) +
                     " during\t\t\t\t\t\t\t\tthe collection of register data.");
  }
  return result;
}

int V4ErrorData::getInstanceCount() {
  // Without the qualifier the class has no chips to read.
  TCIMValue count = QualifierValue(*fClass, "MaxInstanceCount");
  if (count.IsNull() || count.IsArray())
    return 0;
  return static_cast<unsigned short>(count);
}

// Registers are read first, because a chip that gave none needs neither keys nor a clock read and
// returns an empty record.
TRecord V4ErrorData::getInstanceData(const std::string& elementName, int index) {
  TRecord record = getRegisterValues(index);
  if (record.empty())
    return record;
  const std::string machineType = getMachineType();
  record.emplace(instanceIDProp,
                 TCIMValue("QORVEX:" + fClass->GetName() + ":" + machineType + ":" + dataToString<int>(index)));
  record.emplace(elementNameProp, TCIMValue(elementName));
  record.emplace(machineTypeProp, TCIMValue(machineType));
  // The time is optional: when the clock can't be read, the record is kept without it.
  TCIMValue time = getTimeStampValue();
  if (!time.IsNull())
    record.emplace(statisticalTimeProp, time);
  return record;
}

TRecord V4ErrorData::getRegisterValues(int index) {
  TRecord record;
  for (const auto& entry : RegisterDecls(fClass, true)) {
    if (!entry.second)
      continue;
    const TRegisterDecl& reg = entry.first;
    // The exception is caught per property, so a register with unusable qualifiers costs only
    // itself and the remaining ones are still read.
    try {
      TCIMValue value = getRegisterData(reg.decl, index);
      if (!value.IsNull())
        record.emplace(reg.name, value);
    } catch (const TTAVIXException&) {
      fLog->writeDebug("Property name = " + reg.name + ":" + reg.classOrigin + ":" + reg.superClass);
    }
  }
  return record;
}

// Reads each address in the property's Offset qualifier and joins the results in that order, eight
// bytes apiece: two addresses give a 16-element array. Throws when Offset or MaxLen is unusable
// and returns a null value when a read fails.
TCIMValue V4ErrorData::getRegisterData(boost::shared_ptr<ICIMPropertyDecl> decl, int index) {
  TCIMValue result;
  if (index < 0) {
    fLog->writeDebug(
        "getRegisterData - Invalid data passed to getRegisterData. Unable to parse data for register value");
    fLog->writeDebug("Size of cimvalues 0");
    return result;
  }
  const std::string& className = fClass->GetName();
  // Bridges are numbered from 1 on the controller, so index 0 asks chip 1 and index 1 asks chip 2.
  // For any other class the chip number is 0 whatever the index.
  unsigned char chip = className == morvathErrorData ? static_cast<unsigned char>(index + 1) : 0;

  // A register without an address is not read at all, rather than at 0.
  TCIMValue offset = QualifierValue(*decl, "Offset");
  if (offset.IsNull() || (offset.IsArray() && offset.GetArraySize() == 0)) {
    fLog->writeDebug("Getting Qualifier 'Offset' Failed");
    throw TTAVIXException(15);
  }
  std::vector<unsigned int> addresses;
  if (offset.IsArray()) {
    for (const TCIMValue& element : offset.GetArrayElements())
      addresses.push_back(static_cast<unsigned int>(element));
  } else {
    addresses.push_back(static_cast<unsigned int>(offset));
  }
  TCIMValue maxLenValue = QualifierValue(*decl, "MaxLen");
  if (maxLenValue.IsNull() || maxLenValue.IsArray())
    throw TTAVIXException(15);
  unsigned int maxLen = static_cast<unsigned int>(maxLenValue);

  std::vector<unsigned char> bytes;
  bool allRead = true;
  std::string trace = decl->GetName() + "\n\t";
  for (unsigned int address : addresses) {
    trace += " at " + dataToString<unsigned int>(address) + " with length " + dataToString<unsigned int>(maxLen) +
             "\n" + "About to call the BMC.. " +
             dataToString<unsigned int>(static_cast<unsigned int>(addresses.size()));
    fLog->writeDebug(trace);
    unsigned char* buffer = new unsigned char[kRegisterBytes]();
    unsigned short length = 0;
    if (fRequest->getData(chip, address, buffer, &length)) {
      bytes.insert(bytes.end(), buffer, buffer + kRegisterBytes);
    } else {
      // The loop goes on to the remaining addresses, but this flag already rules out a value for
      // the property.
      allRead = false;
      fLog->writeDebug("Command sent to the BMC failed.");
    }
    deleteArrayPtr(buffer);
  }
  std::vector<TCIMValue> values;
  std::string dump;
  for (unsigned char b : bytes) {
    values.emplace_back(b);
    dump += dataToString<unsigned int>(b) + " ";
  }
  fLog->writeDebug(dump);
  // Only a register read in full is reported: one failed address leaves the
  // property out rather than passing the others' bytes off as the value.
  if (allRead && !values.empty()) {
    unsigned int size = static_cast<unsigned int>(values.size());
    TCIMValue::TCIMType type(TCIMValue::TCIMType(decl->GetType()).ToString());
    // The array size is never below the number of bytes read: with a MaxLen of 8 and two addresses
    // it becomes 16.
    result.Set(type, maxLen > size ? maxLen : size, values);
  } else {
    // getRegisterValues tests for null and leaves the property out of the record.
    result.SetNullValue(TCIMValue::TCIMType(TCIMValue::TCIMType::eUint8), maxLen);
  }
  fLog->writeDebug("Size of cimvalues " + dataToString<unsigned int>(static_cast<unsigned int>(values.size())));
  return result;
}

std::string V4ErrorData::getMachineType() {
  if (!fClass)
    return std::string();
  return TCIMSchemaHelper::GetMachineType(fClass->GetNamespace());
}

TCIMValue V4ErrorData::getTimeStampValue() {
  unsigned char* buffer = new unsigned char[kClockReplyData]();
  unsigned short length = kClockReplyData;
  bool ok = fRequest->getTimeStamp(buffer, &length);
  TCIMValue result;
  std::string trace;
  if (!ok) {
    trace = "Unable to determine the timestamp associated with the collected register data";
  } else {
    trace = "TimeStamp Size and Value" + dataToString<unsigned short>(length) + "\n";
    // The four bytes are seconds since 1970, high byte first: 4B 00 00 00 is 1258291200, which
    // gives 2009-11-15 13:20:00.
    uint32_t raw = ps::ReadBE32(buffer, kClockReplyData, 0);
    time_t seconds = static_cast<time_t>(raw);
    struct tm fields;
    // The controller keeps its clock without a zone; its fields are taken
    // as they are and labelled with the host's standard-time offset.
    if (gmtime_r(&seconds, &fields)) {
      // tzset loads timezone from the current TZ setting. That variable counts seconds west of
      // UTC, while the offset wanted here is minutes east, hence the division and the sign: EST5
      // gives 18000, then -300. Daylight saving time does not enter into it.
      tzset();
      short offset = static_cast<short>(-(timezone / 60));
      TCIMDateTime when(static_cast<unsigned int>(fields.tm_year + 1900),
                        static_cast<unsigned short>(fields.tm_mon + 1), static_cast<unsigned short>(fields.tm_mday),
                        static_cast<unsigned short>(fields.tm_hour), static_cast<unsigned short>(fields.tm_min),
                        static_cast<unsigned short>(fields.tm_sec), 0, offset);
      result = TCIMValue(when);
      trace += "\nDate and Time" + when.ToString();
    } else {
      trace += "An invalid date time was detected with a raw time value of " + dataToString<unsigned int>(raw);
      fLog->writeStatus("Unable to determine the timestamp associated with the collected register data.");
    }
  }
  fLog->writeDebug(trace);
  deleteArrayPtr(buffer);
  return result;
}

} // namespace root_cwutil
