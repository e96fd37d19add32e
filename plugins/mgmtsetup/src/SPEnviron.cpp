// The environmental sensor collector: card and chip reads, the chip command
// exchange and the numeric-sensor export.
#include "SPEnviron.h"

#include <algorithm>
#include <cstring>
#include <pluginsupport/ByteOrder.h>
#include <pluginsupport/Dump.h>
#include <pluginsupport/LogFacade.h>
#include <mgmtdriver/SPLibrary.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include "SensorTables.h"
#include "SPUtil.h"

using namespace NQORVTAVIX20;
using namespace NSensorNames;

namespace {

// Size of the card reply buffer and of its padded copy, and also the capacity told to the driver.
// The three must stay equal, since the copy is clamped to this value alone.
const int kKVBCapacity = 256;
// The chip's replies come into a buffer of this size; the driver writes no
// more, and no read or dump goes past it whatever length is reported.
const int kSkarnCapacity = 255;

// Each of these bytes is sent both as the command and as the expected reply command. The checksum
// literals in the calls bring each to 0x100: 0xA6 + 0x5A, 0xA2 + 0x5E and 0xA4 + 0x5C. A changed
// command byte needs a new checksum.
const unsigned char MSG_VOLTAGE_LIST = 0xA6;
const unsigned char ALERT_FAN_INFORMATION = 0xA2;
const unsigned char MSG_TEMPERATURE_LIST = 0xA4;

// Passed to ReadKVBTable as a plain int, because the header does not know this type. The switch
// there treats fans as its default, so a new kind without its own case would be decoded as a fan.
enum EKVBKind { eKVBVoltage, eKVBTemperature, eKVBFan };

// A negative length cast straight to size_t would become a huge count, so the byte count is held
// at 0 while the original length is still handed on.
std::string PathText(const unsigned char* path, int32_t length) {
  return pluginsupport::PathText(path, length > 0 ? static_cast<size_t>(length) : 0, length);
}

// Widening to int keeps an unsigned char or bool from being formatted as a character.
std::string Num(int value) { return root_sputil::dataToString<int>(value); }

// The chip's list layout for one family: the length byte it must carry, the
// number of readings and where the first one stands.
struct TSkarnLayout {
  // Compared with byte 0 of the reply before a reading is taken. In the voltage layouts it equals
  // first + 2 * count, for example 4 + 2 * 7 = 18.
  int length;
  int count;
  int first;
  // Points at a static table, is not owned, and must have at least count entries.
  const std::string* names;
  const char* family; // as the length message names it
};

// On false the layout is left untouched, so callers may read it only after true. The false path is
// a normal one, as the family can be any int.
bool VoltageLayout(ESkarn_Machines family, TSkarnLayout& layout) {
  switch (family) {
  case Skarn_Velmar:
    layout = {18, 7, 4, SkarnVoltageStrings_Velmar, "Velmar/Tosk/Ambrel"};
    return true;
  case Skarn_Fennic:
    layout = {18, 7, 4, SkarnVoltageStrings_Fennic, "Fennic"};
    return true;
  case Skarn_Kirran:
    layout = {16, 6, 4, SkarnVoltageStrings_Kirran, "Kirran"};
    return true;
  case Skarn_Blade:
    layout = {30, 13, 4, SkarnVoltageStrings_Blade, "Blade"};
    return true;
  }
  return false;
}

// One byte per reading, so first + count must not exceed length. Velmar fits exactly, 6 + 4 = 10.
bool TemperatureLayout(ESkarn_Machines family, TSkarnLayout& layout) {
  switch (family) {
  case Skarn_Velmar:
    layout = {10, 4, 6, SkarnTemperatureStrings_Velmar, "Velmar/Tosk/Ambrel"};
    return true;
  case Skarn_Fennic:
    layout = {12, 6, 6, SkarnTemperatureStrings_Fennic, "Fennic"};
    return true;
  case Skarn_Kirran:
    // Seven readings from offset 6 end before offset 13, yet the reply must announce 18; the
    // remaining bytes are not read.
    layout = {18, 7, 6, SkarnTemperatureStrings_Kirran, "Kirran"};
    return true;
  case Skarn_Blade:
    layout = {9, 4, 5, SkarnTemperatureStrings_Blade, "Blade"};
    return true;
  }
  return false;
}

} // namespace

// The log call in the body looks at fProvider, so it has to come after the member initialisers.
TSPEnviron::TSPEnviron(boost::shared_ptr<ICIMNamespace> ns, SPLibrary* spLibrary, TPluginManagerProvider* provider)
    : fNamespace(std::move(ns)), fSPLibrary(spLibrary), fProvider(provider) {
  writeVerbose("TSPEnviron() constructor entered.");
}

TSPEnviron::~TSPEnviron() { writeVerbose("TSPEnviron destructor entered."); }

// ---------------------------------------------------------------------------
// Log facade

void TSPEnviron::write(std::string text, ILogger::ETAVIXLogSeverity severity) const {
  // The provider record is only tested for null here, never dereferenced, so logging works without
  // one.
  pluginsupport::WriteFacadeLog(text, severity, fProvider == nullptr);
}
void TSPEnviron::writeError(std::string text) const { write(std::move(text), ILogger::eError); }
void TSPEnviron::writeWarning(std::string text) const { write(std::move(text), ILogger::eWarning); }
void TSPEnviron::writeStatus(std::string text) const { write(std::move(text), ILogger::eStatus); }
void TSPEnviron::writeDebug(std::string text) const { write(std::move(text), ILogger::eDebug); }
void TSPEnviron::writeVerbose(std::string text) const { write(std::move(text), ILogger::eVerbose); }

// ---------------------------------------------------------------------------
// Management card

int32_t TSPEnviron::GetKVBVoltage() {
  // Readings are appended to those already held; a second call on the same object adds the sensors
  // again.
  return ReadKVBTable("GetKVBVoltage", fKVBVoltage_cmds, 11, &fKVBVoltageData, eKVBVoltage, fKVBVoltages);
}

int32_t TSPEnviron::GetKVBTemps() {
  return ReadKVBTable("GetKVBTemps", fKVBTemp_cmds, 13, &fKVBTempData, eKVBTemperature, fKVBTemps);
}

int32_t TSPEnviron::GetKVBFans() {
  return ReadKVBTable("GetKVBFans", fKVBFan_cmds, 8, &fKVBFanData, eKVBFan, fKVBFans);
}

// Sends one command per table row and appends a sensor for each row that answers. A failing row is
// logged and skipped, and the result is 0 even if none answers, so the outcome shows in the vector
// and not in the return value.
int32_t TSPEnviron::ReadKVBTable(const char* name, const TSensorCommand* table, int rows, unsigned char* data, int kind,
                                 std::vector<TSPSensor>& out) {
  writeVerbose(std::string(name) + "() entered.");
  for (int i = 0; i < rows; ++i) {
    const TSensorCommand& row = table[i];
    unsigned char reply[kKVBCapacity] = {};
    bool passed = false;
    // The command goes to the card selected by fSPInstance, which must be set beforehand. The data
    // length is 0, so the data pointer is a formality.
    const int32_t length = sendKVBCommand(2, row.levels, 0, row.cmd, data, reply, kKVBCapacity, &passed, fSPLibrary);
    if (!passed || length == 0) {
      writeDebug("No data retrieved for " + row.description);
      continue;
    }
    // Bytes the card did not deliver read as 0.
    unsigned char copy[kKVBCapacity] = {};
    // The reported length is not taken at face value: 300 would copy 256 bytes and a negative one
    // none. A one-byte reply leaves the high byte of a 16-bit reading at 0.
    std::memcpy(copy, reply, static_cast<size_t>(std::clamp(length, 0, kKVBCapacity)));
    int32_t reading;
    uint16_t units;
    int32_t modifier;
    switch (kind) {
    case eKVBVoltage:
      // The cast restores the sign that negative supplies need. Bytes 0x50 0xFB read as 0xFB50,
      // which becomes -1200, and the modifier -2 scales that by a hundredth to -12.00.
      reading = static_cast<int16_t>(pluginsupport::ReadLE16(copy, sizeof(copy), 0));
      units = 5;
      modifier = -2;
      break;
    case eKVBTemperature:
      // No sign cast here: the value stays within 0 to 65535. Bytes 0xC4 0x09 give 2500, or 25.00
      // with the modifier -2.
      reading = pluginsupport::ReadLE16(copy, sizeof(copy), 0);
      units = 2;
      modifier = -2;
      break;
    default:
      // Fans answer with one byte, 0 to 255, taken unscaled. Their unit code also differs from the
      // one GetSkarnFan uses, so card and chip fan readings can't be compared directly.
      reading = pluginsupport::ReadU8(copy, sizeof(copy), 0);
      units = 65;
      modifier = 0;
      break;
    }
    writeDebug(row.description + " = " + Num(reading));
    // The instance is the row index, not the place in the vector. If row 0 fails, the first sensor
    // stored has instance 1, so a sensor keeps its number whatever its neighbours do.
    out.push_back(TSPSensor(fSPInstance, static_cast<uint16_t>(i), reading, units, modifier, row.description));
  }
  writeVerbose(std::string(name) + "() completed.");
  return 0;
}

// Returns the reported reply length and puts success in *passed. Callers need both, since a
// command can pass with length 0. The length is the driver's figure and is not limited here to
// capacity.
int32_t TSPEnviron::sendKVBCommand(unsigned char type, int32_t pathLength, int32_t dataLength,
                                   const unsigned char* path, const unsigned char* data, unsigned char* reply,
                                   int32_t capacity, bool* passed, SPLibrary* spLibrary) {
  writeVerbose("sendKVBCommand entered.");
  int length = 0;
  *passed = false;
  dotCmd command(type, pathLength, dataLength, path, data);
  const std::string pathText = PathText(path, pathLength);
  // The question goes to the access object and not to the command just built. On no, nothing is
  // sent, and the caller sees *passed false and length 0.
  if (spLibrary->isDotcommand()) {
    *passed = spLibrary->sendDotCommand(&command, reply, &length, fSPInstance, capacity);
    writeVerbose("Sent KVB command: " + pathText + " Status: " + root_sputil::dataToString<bool*>(passed) +
                 ". ReturnDataLen:" + Num(length) + ".");
    if (!*passed)
      writeDebug("Unable to communicate with system management hardware for dot command: " + pathText);
  } else {
    writeDebug("This command is not a valid dot command: " + pathText);
  }
  writeVerbose("sendKVBCommand completed.");
  return length;
}

// ---------------------------------------------------------------------------
// Integrated processor

int32_t TSPEnviron::sendSkarnCommand(unsigned char Length, unsigned char cmd, unsigned char expectedcmd,
                                     unsigned char checksum, unsigned char* data, int32_t cmddataLen, bool ack,
                                     bool isreadflag, unsigned char* h8Data, SPLibrary* spLibrary, bool* status) {
  writeVerbose("sendSkarnCommand entered.");
  int returnDataLength = 0;
  *status = false;
  // The frame is on the heap, so it has to be deleted both after the dump and on the exception
  // path.
  SkarnCmd* frame = new SkarnCmd(Length, cmd, expectedcmd, checksum, data, cmddataLen, ack, isreadflag);
  writeVerbose("Sending Skarn command: Length = " + Num(Length) + ", " + "cmd = " + Num(cmd) + ", " + "expectedcmd = " +
               Num(expectedcmd) + ", " + "checksum = " + Num(checksum) + ", " + "cmddataLen = " + Num(cmddataLen) +
               ", " + "ack = " + Num(ack) + ", " + "isreadflag = " + Num(isreadflag) + ", ");
  try {
    *status = spLibrary->sendSkarnCommand(frame, &returnDataLength, h8Data);
  } catch (...) {
    root_sputil::deletePtr(&frame);
    // The exception is passed on once the frame is gone; the caller then gets no return value, and
    // *status keeps the false set at the start.
    throw;
  }
  writeVerbose("Result of Skarn cmd: Status: " + root_sputil::dataToString<bool>(*status) +
               ". ReturnDataLen:" + Num(returnDataLength) + ".");
  if (!*status)
    writeDebug("Skarn command status = fail.");
  // The dump stays inside the caller's buffer whatever length is reported.
  const size_t shown = static_cast<size_t>(std::clamp(returnDataLength, 0, kSkarnCapacity));
  writeVerbose("h8Data = " + pluginsupport::DecimalDump(h8Data, kSkarnCapacity, 0, shown));
  root_sputil::deletePtr(&frame);
  writeVerbose("sendSkarnCommand completed.");
  return returnDataLength;
}

// Requests the list, picks the family's layout, checks the length byte and only then decodes. Each
// failure is logged and adds no sensor; the return value is 0 in all these cases.
int32_t TSPEnviron::GetSkarnVoltage(ESkarn_Machines family) {
  writeVerbose("GetSkarnVoltage() entered.");
  bool status = false;
  // The trailing parentheses zero the buffer, so a refused or short reply leaves zeros behind and
  // not old heap contents.
  unsigned char* h8Data = new unsigned char[kSkarnCapacity]();
  const int32_t length = sendSkarnCommand(2, MSG_VOLTAGE_LIST, MSG_VOLTAGE_LIST, 0x5A, nullptr, 0, false, true, h8Data,
                                          fSPLibrary, &status);
  // Has no values until VoltageLayout returns true; the order of the branches below ensures it
  // isn't read earlier.
  TSkarnLayout layout;
  if (!status || length == 0) {
    writeDebug("No data retrieved for Skarn Voltage");
  } else {
    writeDebug("Data retrieved for Skarn Voltage");
    // The family must be resolved first, because the length to check against comes from its
    // layout.
    if (!VoltageLayout(family, layout)) {
      writeDebug("No matching Skarn_Type for MSG_VOLTAGE_LIST");
    } else if (h8Data[0] != layout.length) {
      writeDebug(std::string("Did not obtain correct returnLength for ") + layout.family + " MSG_VOLTAGE_LIST");
    } else {
      for (int k = 0; k < layout.count; ++k) {
        // The chip sends the high byte first, the reverse of the cards: 0xFB 0x50 is -1200 here.
        // For the last Blade reading, k = 12, the offset is 4 + 24 = 28, so bytes 28 and 29 end
        // the 30-byte list.
        const int32_t reading =
            static_cast<int16_t>(pluginsupport::ReadBE16(h8Data, kSkarnCapacity, layout.first + 2 * k));
        writeDebug(layout.names[k] + " = " + Num(reading));
        // No node is passed, unlike for card sensors, since the chip is not addressed through
        // fSPInstance.
        fSkarnVoltages.push_back(TSPSensor(static_cast<uint16_t>(k), reading, 5, -2, layout.names[k]));
      }
    }
  }
  root_sputil::deleteArrayPtr(&h8Data);
  writeVerbose("GetSkarnVoltage() completed.");
  return 0;
}

// Same sequence as the voltage read, but with one unsigned byte per reading.
int32_t TSPEnviron::GetSkarnTemperature(ESkarn_Machines family) {
  writeVerbose("GetSkarnTemperature() entered.");
  bool status = false;
  unsigned char* h8Data = new unsigned char[kSkarnCapacity]();
  const int32_t length = sendSkarnCommand(2, MSG_TEMPERATURE_LIST, MSG_TEMPERATURE_LIST, 0x5C, nullptr, 0, false, true,
                                          h8Data, fSPLibrary, &status);
  TSkarnLayout layout;
  if (!status || length == 0) {
    writeDebug("No data retrieved for Skarn Temperature");
  } else {
    writeDebug("Data retrieved for Skarn Temperature");
    if (!TemperatureLayout(family, layout)) {
      writeDebug("No matching Skarn_Type for MSG_TEMPERATURE_LIST");
    } else if (h8Data[0] != layout.length) {
      writeDebug(std::string("Did not obtain correct returnLength for ") + layout.family + " MSG_TEMPERATURE_LIST");
    } else {
      for (int k = 0; k < layout.count; ++k) {
        // The value is taken whole, with modifier 0, where card temperatures come as two bytes in
        // hundredths. A byte of 25 is exported as 25.
        const int32_t reading = pluginsupport::ReadU8(h8Data, kSkarnCapacity, layout.first + k);
        writeDebug(layout.names[k] + " = " + Num(reading));
        fSkarnTemps.push_back(TSPSensor(static_cast<uint16_t>(k), reading, 2, 0, layout.names[k]));
      }
    }
  }
  root_sputil::deleteArrayPtr(&h8Data);
  writeVerbose("GetSkarnTemperature() completed.");
  return 0;
}

// Has no layout table, because one family derives its fan count from the reply. The switch sets
// the count and the first offset, and a common loop then decodes the two-byte speeds.
int32_t TSPEnviron::GetSkarnFan(ESkarn_Machines family) {
  writeVerbose("GetSkarnFan() entered.");
  bool status = false;
  unsigned char* h8Data = new unsigned char[kSkarnCapacity]();
  const int32_t length = sendSkarnCommand(2, ALERT_FAN_INFORMATION, ALERT_FAN_INFORMATION, 0x5E, nullptr, 0, false,
                                          true, h8Data, fSPLibrary, &status);
  if (!status || length == 0) {
    writeDebug("No data retrieved for Skarn Fans.");
  } else {
    writeDebug("Data retrieved for Skarn Fans.");
    // Stays 0 unless a case accepts the reply, so a wrong length, a blade or an unknown family
    // leaves the loop below without a pass.
    int fans = 0;
    int first = 0;
    const char* highLabel = "";
    const char* lowLabel = "";
    switch (family) {
    case Skarn_Velmar: {
      writeVerbose("Fans for Velmar/Tosk/Ambrel.");
      // Six bytes precede the speeds and each fan takes two: length 16 gives 5 fans, 18 gives 6
      // and 22 gives 8. The count is computed and logged before the length is checked, so for a
      // rejected reply the logged number has no meaning.
      const unsigned char count = static_cast<unsigned char>((h8Data[0] - 6) / 2);
      writeDebug("Num_fans calculated = " + Num(count));
      if (h8Data[0] != 16 && h8Data[0] != 18 && h8Data[0] != 22) {
        writeDebug("Did not obtain correct returnLength for Velmar/Tosk/Ambrel ALERT_FAN_INFORMATION");
        // Leaves the switch, not just the if, with fans still 0.
        break;
      }
      writeDebug("Fan Speed      = " + Num(h8Data[2]));
      writeDebug("Fans Expected  = " + Num(h8Data[3]));
      writeDebug("Fans Installed = " + Num(h8Data[4]));
      fans = count <= 8 ? count : 9;
      first = 6;
      highLabel = "  h8Data[i+6]<<8 = ";
      lowLabel = "  h8Data[i+7]<<8 = ";
      break;
    }
    case Skarn_Fennic:
      writeVerbose("Fans for Fennic/Drolet.");
      writeDebug("Num_fans calculated = " + Num(5));
      // Five header bytes plus five two-byte speeds make 15.
      if (h8Data[0] != 15) {
        writeDebug("Did not obtain correct returnLength for Fennic/Drolet ALERT_FAN_INFORMATION");
        break;
      }
      writeDebug("Fans Expected  = " + Num(h8Data[2]));
      writeDebug("Fans Installed = " + Num(h8Data[3]));
      fans = 5;
      first = 5;
      highLabel = "  h8Data[i+5]<<8 = ";
      lowLabel = "  h8Data[i+6]<<8 = ";
      break;
    case Skarn_Kirran:
      writeVerbose("Fans for Kirran.");
      writeDebug("Num_fans calculated = " + Num(9));
      // Ten header bytes plus nine two-byte speeds make 28. Nine is also the number of entries in
      // SkarnFanStrings, so this case uses all of them.
      if (h8Data[0] != 28) {
        writeDebug("Did not obtain correct returnLength for Kirran ALERT_FAN_INFORMATION");
        break;
      }
      writeDebug("Fans Expected Kirran  = " + Num(h8Data[4]));
      writeDebug("Fans Expected Pomber = " + Num(h8Data[5]));
      fans = 9;
      first = 10;
      highLabel = "  h8Data[i+10]<<8 = ";
      lowLabel = "  h8Data[i+11]<<8 = ";
      break;
    case Skarn_Blade:
      writeDebug("No Fan information available for blades.");
      break;
    default:
      writeDebug("No matching Skarn_Type for ALERT_FAN_INFORMATION");
      break;
    }
    for (int k = 0; k < fans; ++k) {
      const int i = 2 * k;
      const int high = pluginsupport::ReadU8(h8Data, kSkarnCapacity, first + i);
      const int low = pluginsupport::ReadU8(h8Data, kSkarnCapacity, first + i + 1);
      writeVerbose("i = " + Num(i) + highLabel + Num(high * 256) + lowLabel + Num(low));
      // High byte first and unsigned: 0x0E 0x10 gives 14 * 256 + 16 = 3600.
      const int32_t reading = high * 256 + low;
      writeDebug(SkarnFanStrings[k] + " = " + Num(reading));
      fSkarnFans.push_back(TSPSensor(static_cast<uint16_t>(k), reading, 19, 0, SkarnFanStrings[k]));
    }
  }
  root_sputil::deleteArrayPtr(&h8Data);
  writeVerbose("GetSkarnFan() completed.");
  return 0;
}

// ---------------------------------------------------------------------------
// Export

void TSPEnviron::ExportKVBVoltages() { Export("ExportKVBVoltages", fKVBVoltages); }
void TSPEnviron::ExportKVBTemps() { Export("ExportKVBTemps", fKVBTemps); }
void TSPEnviron::ExportKVBFans() { Export("ExportKVBFans", fKVBFans); }
void TSPEnviron::ExportSkarnVoltages() { Export("ExportSkarnVoltages", fSkarnVoltages); }
void TSPEnviron::ExportSkarnTemps() { Export("ExportSkarnTemps", fSkarnTemps); }
void TSPEnviron::ExportSkarnFans() { Export("ExportSkarnFans", fSkarnFans); }

// The name serves the log alone. The vector is not emptied, so exporting twice without new reads
// creates instances for the same sensors again.
void TSPEnviron::Export(const char* name, std::vector<TSPSensor>& sensors) {
  writeVerbose(std::string(name) + "() entered.");
  printSensorVector(&sensors);
  writeVerbose(std::string(name) + "() completed.");
}

// Does more than print: it adds one instance per sensor to the namespace, writing each value to
// the log as it goes.
void TSPEnviron::printSensorVector(std::vector<TSPSensor>* sensors) {
  static const char kClassName[] = "QORVEX_SP_NumericSensor";
  writeVerbose("printSensorVector() entered.");
  std::string systemName;
  try {
    // Fetched once, before the loop, as it is the same for all sensors. Failure isn't fatal: a
    // placeholder name is used and the export goes on.
    systemName = TCIMSchemaHelper::GetSystemName(fNamespace);
    writeDebug("Obtained SystemName.");
    writeDebug(systemName);
  } catch (const TTAVIXException& e) {
    writeStatus(std::string("Unable to obtain SystemName due to caught exception ") + e.what());
    systemName = "Unknown SystemName";
  }
  for (const TSPSensor& sensor : *sensors) {
    // Nodes are stored from 0 and exported from 1. The cast keeps eight bits, so node 255 would
    // come out as 0.
    const uint8_t node = static_cast<uint8_t>(sensor.GetNode() + 1);
    // Card instance 0 and row "Fan 1 speed" give "Fan 1 speed-Node1". The node suffix keeps equal
    // descriptions on different cards apart.
    const std::string deviceId = sensor.GetDescription() + "-Node" + Num(node);
    writeVerbose("Instance          = " + Num(sensor.GetInstance()));
    boost::shared_ptr<ICIMClass> cls;
    try {
      cls = fNamespace->GetClass(kClassName);
    } catch (const TTAVIXException& e) {
      // A missing class is an expected state and leaves cls empty for the test below. Another
      // status ends the export through the exception, with the sensors handled so far already
      // added.
      if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
        throw;
    }
    if (!cls) {
      writeWarning(std::string("The namespace has no class ") + kClassName + "; no sensor instance created.");
      // Stops the loop instead of trying the next sensor, because each pass asks for the same
      // class.
      break;
    }
    boost::shared_ptr<ICIMInstance> instance = cls->AllocateInstance();
    instance->SetPropertyValue("CreationClassName", TCIMValue(kClassName));
    writeVerbose("SourceNode        = " + Num(node));
    // The casts in these calls fix the C++ type that TCIMValue is built from, and with it the type
    // of the property value; dropping one could change that type.
    instance->SetPropertyValue("SourceNode", TCIMValue(static_cast<unsigned char>(node)));
    instance->SetPropertyValue("SystemCreationClassName",
                               TCIMValue(TCIMSchemaHelper::GetSystemCreationClassName(fNamespace)));
    instance->SetPropertyValue("SystemName", TCIMValue(systemName));
    writeVerbose("DeviceID          = " + deviceId);
    instance->SetPropertyValue("DeviceID", TCIMValue(deviceId));
    writeVerbose("SensorDescription = " + sensor.GetDescription());
    instance->SetPropertyValue("SensorDescription", TCIMValue(sensor.GetDescription()));
    writeVerbose("CurrentReading    = " + Num(sensor.GetCurrentReading()));
    // The raw reading is exported, not the scaled one. A client has to apply UnitModifier as a
    // power of ten: 1210 with -2 means 12.10.
    instance->SetPropertyValue("CurrentReading", TCIMValue(static_cast<int>(sensor.GetCurrentReading())));
    writeVerbose("BaseUnits         = " + root_sputil::dataToString<unsigned int>(sensor.GetBaseUnits()));
    instance->SetPropertyValue("BaseUnits", TCIMValue(static_cast<unsigned short>(sensor.GetBaseUnits())));
    writeVerbose("UnitModifier      = " + Num(sensor.GetUnitModifier()));
    instance->SetPropertyValue("UnitModifier", TCIMValue(static_cast<int>(sensor.GetUnitModifier())));
    // Comes last so that the instance enters the namespace with all its properties set.
    instance->AddToNamespace();
  }
  writeVerbose("printSensorVector() completed.");
}
