// KRZ chipset registers: one chip-error read (dot command 0E 06) per
// service-processor instance, cut into one record per chip.
#include <new>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include <pluginsupport/ByteOrder.h>
#include <mgmtdriver/SPLibrary.h>
#include "ChipData.h"

using namespace NQORVTAVIX20;
namespace ps = NQORVTAVIX20::pluginsupport;

namespace root_cwutil {

// Finds out how many service processors can be asked. The count stays 0 unless the library reports
// dot commands and checkSPComm succeeds. TKRZErrorData::getData then loops zero times and returns
// no records, so neither case needs an exception.
TKVBRequestChipwatchReg::TKVBRequestChipwatchReg()
    : fSPLibrary(nullptr), fLog(LogMessage::getInstance()), fSPInstances(0) {
  fSPLibrary = new SPLibrary();
  if (!fSPLibrary->isDotcommand()) {
    fLog->writeDebug("TKVBRequestChipwatchReg()::Is not Dotcommand.");
    return;
  }
  fLog->writeDebug("TKVBRequestChipwatchReg()::Is Dotcommand.");
  if (!fSPLibrary->checkSPComm()) {
    fLog->writeDebug("TKVBRequestChipwatchReg()::SPComm check failed.");
    return;
  }
  fSPInstances = static_cast<unsigned char>(fSPLibrary->discoverSPs());
  fLog->writeDebug("TKVBRequestChipwatchReg()::SPInstances = " + dataToString<unsigned int>(fSPInstances));
}

TKVBRequestChipwatchReg::~TKVBRequestChipwatchReg() {
  if (fSPLibrary)
    delete fSPLibrary;
}

// Returns the reply length in bytes, which getData compares with 0 to tell that there is nothing
// to cut. The reply buffer belongs to the caller and must hold at least capacity bytes.
unsigned short TKVBRequestChipwatchReg::sendCommand(unsigned char* reply, int capacity, int spInstance) {
  int length = 0;
  const unsigned char path[2] = {0x0E, 0x06};
  // The last two bytes carry the capacity, low byte first: 4096 is 0x1000, so they become 0x00 and
  // 0x10.
  const unsigned char data[4] = {0x00, 0x00, static_cast<unsigned char>(capacity & 0xFF),
                                 static_cast<unsigned char>((capacity >> 8) & 0xFF)};
  dotCmd command(dotCmd::kRead, 2, 4, path, data);
  if (!fSPLibrary->isDotcommand()) {
    fLog->writeDebug("Unable to communicate with system management hardware. Could not collect register data.");
    return 0;
  }
  bool status = fSPLibrary->sendDotCommand(&command, reply, &length, spInstance, capacity);
  fLog->writeVerbose("sendCommand CmdStatus return " + dataToString<bool>(status) + "with a returnDataLen of " +
                     dataToString<int>(length));
  if (!status)
    fLog->writeDebug("Unable to communicate with system management hardware. Could not collect register data.");
  return static_cast<unsigned short>(length & 0xFFFF);
}

// The two classes have separate jobs: listClass, the base class, gives the names and descriptions,
// while requestedClass, the delegate, gives the chip count and the register declarations.
TKRZErrorData::TKRZErrorData(boost::shared_ptr<ICIMClass> listClass, boost::shared_ptr<ICIMClass> requestedClass)
    : fLog(LogMessage::getInstance()), fListClass(listClass), fRequestedClass(requestedClass), fRequest(nullptr),
      fSPInstances(0) {
  fRequest = new TKVBRequestChipwatchReg();
  fSPInstances = fRequest->GetSPInstances();
}

TKRZErrorData::~TKRZErrorData() { deletePtr(fRequest); }

// Reads one block per service processor and cuts up to n chip records from it. A failed allocation
// or an empty reply costs only that processor's chips, and the loop goes on with the next. With n
// = 2, chip 0 of the second processor gets index 1 * 2 + 0 = 2.
TRecords TKRZErrorData::getData() {
  TRecords result;
  try {
    int n = getInstanceCount();
    fLog->writeDebug("Class supports " + dataToString<int>(n) + " instances on this machine");
    fLog->writeDebug("fSPInstances = " + dataToString<unsigned int>(fSPInstances) + ".");
    for (int s = 0; s < fSPInstances; ++s) {
      unsigned char* reply = new (std::nothrow) unsigned char[kBlockSize];
      if (!reply) {
        fLog->writeDebug("Unable to retrieve engineering information.");
        fLog->writeVerbose("Failed to allocate memory to store register data.");
        continue;
      }
      // Gives the block a fixed content, so bytes the command leaves unwritten are not
      // indeterminate when registers are cut from them.
      for (int k = 0; k < kBlockSize; ++k)
        reply[k] = 48;
      if (fRequest->sendCommand(reply, kBlockSize, s) == 0) {
        fLog->writeDebug("Unable to retrieve engineering information.");
        fLog->writeVerbose(" Send command failed with bufferSize == " + dataToString<int>(kBlockSize));
      } else {
        for (int c = 0; c < n; ++c) {
          try {
            // Chips are numbered across the service processors so that every
            // chip of every card keeps a key of its own.
            TRecord record = getCIMInstanceInfo(fListClass, s * n + c);
            TRecord registers = getChipErrorInfo(reply, c);
            // insert keeps a key that is already there. RegisterDecls is called without excluding
            // ElementName, so even if that property were cut as a register, the name from
            // getCIMInstanceInfo would stay.
            for (auto& entry : registers)
              record.insert(entry);
            result.push_back(record);
          } catch (const TTAVIXException& e) {
            // Only this chip's record is lost; records already made stay.
            fLog->writeDebug("Unable to create chip instance due to caught exception " + std::string(e.what()));
            // Code 21 is what getTimeStamp throws for an unset clock. All chips of this block
            // share that clock, so the remaining ones would fail as well. The break leaves only
            // the chip loop: the buffer is still freed and the next service processor still gets
            // its turn.
            if (e.GetCode() == 21)
              break;
          }
        }
      }
      deleteArrayPtr(reply);
    }
  } catch (const TTAVIXException& e) {
    fLog->writeDebug("Encountered exception " + dataToString<const char*>(e.what()) +
                     " during\t\t\t\t\t\t\t\tthe collection of register data.");
  }
  return result;
}

int TKRZErrorData::getInstanceCount() {
  // Without the qualifier the class has no chips to cut.
  TCIMValue count = QualifierValue(*fRequestedClass, "MaxInstanceCount");
  if (count.IsNull() || count.IsArray())
    return 0;
  return static_cast<unsigned short>(count);
}

std::string TKRZErrorData::getMachineType() {
  if (!fRequestedClass)
    return std::string();
  return TCIMSchemaHelper::GetMachineType(fRequestedClass->GetNamespace());
}

// Builds the identity values that key the record. cls must be one of the three base classes,
// because getChipDescription knows no other names; a delegate's name would give an ElementName
// such as ",2" with no description.
TRecord TKRZErrorData::getCIMInstanceInfo(boost::shared_ptr<ICIMClass> cls, int index) {
  fLog->writeVerbose("In getCIMInstanceInfo()");
  const std::string machineType = getMachineType();
  const std::string& name = cls->GetName();
  const std::string elementName = getChipDescription(name) + "," + dataToString<int>(index);
  const std::string instanceID = "QORVEX:" + name + ":" + machineType + ":" + dataToString<int>(index);
  fLog->writeVerbose("chipDesc | instancdID = " + elementName + " | " + instanceID);
  TRecord record;
  record.emplace(instanceIDProp, TCIMValue(instanceID));
  record.emplace(elementNameProp, TCIMValue(elementName));
  record.emplace(machineTypeProp, TCIMValue(machineType));
  fLog->writeVerbose("Completed getCIMInstanceInfo()");
  return record;
}

std::string TKRZErrorData::getChipDescription(const std::string& className) {
  if (className == orlundErrorData)
    return orlundChipDesc;
  if (className == tollanErrorData)
    return tollanChipDesc;
  if (className == quillonErrorData)
    return quillonChipDesc;
  return std::string();
}

TRecord TKRZErrorData::getChipErrorInfo(unsigned char* reply, int chip) {
  TRecord record = getChipsetErrorRegisterValues(reply, chip);
  // The time is read after the registers, yet an unset clock throws and discards the whole record.
  // RegisterDecls never marks this property as a register, so the key is still free here.
  record.emplace(statisticalTimeProp, TCIMValue(getTimeStamp(reply)));
  return record;
}

TRecord TKRZErrorData::getChipsetErrorRegisterValues(unsigned char* reply, int chip) {
  fLog->writeVerbose("In getChipsetErrorRegisterValues()");
  TRecord record;
  for (const auto& entry : RegisterDecls(fRequestedClass, false)) {
    const TRegisterDecl& reg = entry.first;
    fLog->writeVerbose("propertyDecl = " + reg.name + ". classOrigin = " + reg.classOrigin +
                       ". superClass = " + reg.superClass);
    if (!entry.second)
      continue;
    TCIMValue value = getRegisterData(reg.decl, reply, chip);
    if (!value.IsNull())
      record.emplace(reg.name, value);
  }
  fLog->writeVerbose("Completed getChipsetErrorRegisterValues()");
  return record;
}

TCIMValue TKRZErrorData::getRegisterData(boost::shared_ptr<ICIMPropertyDecl> decl, unsigned char* reply, int chip) {
  TCIMValue::TCIMType type(decl->GetType());
  TCIMValue result;
  if (!reply) {
    fLog->writeDebug(
        "getRegisterData - Invalid data passed to getRegisterData. Unable to parse data for register value");
    result.Set(type, 0, std::vector<TCIMValue>());
    return result;
  }
  const std::string& name = decl->GetName();
  TCIMValue indexValue = QualifierValue(*decl, "Index");
  TCIMValue maxLenValue = QualifierValue(*decl, "MaxLen");
  if (indexValue.IsNull() || indexValue.IsArray() || maxLenValue.IsNull() || maxLenValue.IsArray()) {
    fLog->writeDebug("Property name = " + name + ": no Index or MaxLen, not cut");
    return result;
  }
  unsigned short offset = static_cast<unsigned short>(indexValue);
  unsigned int length = static_cast<unsigned int>(maxLenValue);
  // The cut must lie inside the block: a chip or register the block has no
  // room for is left out rather than read past the buffer.
  long long start = kRegisterStart + static_cast<long long>(kChipStride) * chip + offset;
  // For chip 1 with Index 16 and MaxLen 8, start is 7 + 2048 + 16 = 2071 and the end is 2079,
  // which fits. Chip 2 would start at 4103 or later, so a 4096-byte block serves chips 0 and 1 at
  // most. The sum is done in long long so that a huge MaxLen can't wrap around and pass.
  if (chip < 0 || start + static_cast<long long>(length) > kBlockSize) {
    fLog->writeDebug("Register " + name + " of chip " + dataToString<int>(chip) + " lies outside the chip-error data");
    return result;
  }
  std::vector<TCIMValue> elements;
  // Each byte becomes one array element in block order; no bytes are joined or swapped.
  for (unsigned int k = 0; k < length; ++k)
    elements.emplace_back(ps::ReadU8(reply, kBlockSize, start + k));
  result.Set(type, length, elements);
  return result;
}

// The clock sits in bytes 1 to 6 of the block, just ahead of kRegisterStart, and is read once per
// block, not at each chip's stride. Byte 1 counts from 2000, so 24 gives 2024. A zero in byte 2 or
// 3 can't be part of a date and is reported as code 21, on which getData gives up the block.
TCIMDateTime TKRZErrorData::getTimeStamp(const unsigned char* reply) const {
  if (reply[2] == 0 || reply[3] == 0)
    throw TTAVIXException(21);
  return TCIMDateTime(2000 + reply[1], reply[2], reply[3], reply[4], reply[5], reply[6], 0, 0);
}

} // namespace root_cwutil
