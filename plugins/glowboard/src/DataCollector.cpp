/*
 * Holds the table of LED ids and the steps that turn a raw LED byte into a result record. The
 * constructor loads the base rows and provisional state codes. SetLEDDefaults may replace those
 * codes with positions from the schema, so it has to run before DetermineLEDState is asked for a
 * state. DetermineLEDState picks the code, and SetDataContainer joins it with the sensor's
 * description in one record. The model functions add their own ids on top of the base rows, and
 * the order in which they run decides which row a shared id keeps.
 */
#include "DataCollector.h"
#include <algorithm>
#include <iomanip>
#include <sstream>
#include <utility>
#include <tavixcore/CIMModel.h>
#include <tavixcore/TAVIXException.h>
#include <pluginsupport/MachineTables.h>
#include <mgmtdriver/SPLibrary.h>
#include "GlowBoardDataDocument.h"
#include "LogMessage.h"

using namespace NQORVTAVIX20;

namespace {

// The LED identifier map's rows: sensor type, sensor index and nominal
// state (3 off, 2 on) per 16-bit LED id. Every key is below 0x100.
struct TMapRow {
  unsigned short key;
  // Points at a constant with static storage; InsertRows copies the row, so the map does not
  // depend on this pointer.
  const s_SDR_LED* row;
};

// The hexadecimal suffix of each constant is its key in the row table below, while the braces hold
// decimal numbers: id 0x00 is sensor type 5, index 0, nominally off. No row may use sensor type 0,
// because that value marks an undefined id.
const s_SDR_LED SDR_00 = {5, 0, 3};
const s_SDR_LED SDR_01 = {10, 0, 3};
const s_SDR_LED SDR_02 = {70, 0, 3};
const s_SDR_LED SDR_03 = {28, 0, 3};
const s_SDR_LED SDR_06 = {89, 0, 3};
const s_SDR_LED SDR_10 = {20, 0, 3};
const s_SDR_LED SDR_11 = {14, 0, 3};
const s_SDR_LED SDR_12 = {11, 0, 3};
const s_SDR_LED SDR_13 = {22, 0, 3};
const s_SDR_LED SDR_14 = {15, 0, 3};
const s_SDR_LED SDR_15 = {21, 0, 3};
const s_SDR_LED SDR_18 = {19, 0, 3};
const s_SDR_LED SDR_19 = {24, 0, 3};
const s_SDR_LED SDR_1A = {18, 0, 3};
const s_SDR_LED SDR_1B = {16, 0, 3};
const s_SDR_LED SDR_1C = {17, 0, 3};
const s_SDR_LED SDR_1D = {69, 0, 3};
const s_SDR_LED SDR_1E = {26, 0, 3};
const s_SDR_LED SDR_20 = {13, 0, 3};
const s_SDR_LED SDR_21 = {2, 0, 3};
const s_SDR_LED SDR_22 = {73, 0, 3};
// This row and the next are the two whose nominal state is on (2).
const s_SDR_LED SDR_23 = {66, 0, 2};
const s_SDR_LED SDR_24 = {65, 0, 2};
// Within a block of ids the index counts up from the first id: 0x35 is type 32 with index 0x35 -
// 0x30 = 5.
const s_SDR_LED SDR_30 = {32, 0, 3};
const s_SDR_LED SDR_31 = {32, 1, 3};
const s_SDR_LED SDR_32 = {32, 2, 3};
const s_SDR_LED SDR_33 = {32, 3, 3};
const s_SDR_LED SDR_34 = {32, 4, 3};
const s_SDR_LED SDR_35 = {32, 5, 3};
const s_SDR_LED SDR_36 = {32, 6, 3};
const s_SDR_LED SDR_37 = {32, 7, 3};
const s_SDR_LED SDR_38 = {34, 0, 3};
const s_SDR_LED SDR_39 = {34, 1, 3};
const s_SDR_LED SDR_3A = {34, 2, 3};
const s_SDR_LED SDR_3B = {34, 3, 3};
const s_SDR_LED SDR_3C = {34, 4, 3};
const s_SDR_LED SDR_3D = {34, 5, 3};
const s_SDR_LED SDR_3E = {34, 6, 3};
const s_SDR_LED SDR_3F = {34, 7, 3};
const s_SDR_LED SDR_40 = {102, 0, 3};
const s_SDR_LED SDR_41 = {102, 1, 3};
const s_SDR_LED SDR_42 = {102, 2, 3};
const s_SDR_LED SDR_43 = {102, 3, 3};
// Same type and index as id 0x13, so a sensor type and index do not lead back to a single id.
const s_SDR_LED SDR_44 = {22, 0, 3};
const s_SDR_LED SDR_45 = {22, 1, 3};
const s_SDR_LED SDR_50 = {30, 0, 3};
const s_SDR_LED SDR_51 = {30, 1, 3};
const s_SDR_LED SDR_52 = {30, 2, 3};
const s_SDR_LED SDR_53 = {30, 3, 3};
const s_SDR_LED SDR_54 = {30, 4, 3};
const s_SDR_LED SDR_55 = {30, 5, 3};
const s_SDR_LED SDR_56 = {30, 6, 3};
const s_SDR_LED SDR_57 = {30, 7, 3};
const s_SDR_LED SDR_58 = {30, 8, 3};
const s_SDR_LED SDR_59 = {30, 9, 3};
const s_SDR_LED SDR_5A = {30, 10, 3};
const s_SDR_LED SDR_5B = {30, 11, 3};
const s_SDR_LED SDR_5C = {30, 12, 3};
const s_SDR_LED SDR_5D = {30, 13, 3};
const s_SDR_LED SDR_5E = {30, 14, 3};
const s_SDR_LED SDR_5F = {30, 15, 3};
const s_SDR_LED SDR_60 = {31, 0, 3};
const s_SDR_LED SDR_61 = {31, 1, 3};
const s_SDR_LED SDR_62 = {31, 2, 3};
const s_SDR_LED SDR_63 = {31, 3, 3};
const s_SDR_LED SDR_64 = {31, 4, 3};
const s_SDR_LED SDR_65 = {31, 5, 3};
const s_SDR_LED SDR_66 = {31, 6, 3};
const s_SDR_LED SDR_67 = {31, 7, 3};
const s_SDR_LED SDR_68 = {31, 8, 3};
const s_SDR_LED SDR_69 = {31, 9, 3};
const s_SDR_LED SDR_6A = {31, 10, 3};
const s_SDR_LED SDR_6B = {31, 11, 3};
const s_SDR_LED SDR_6C = {31, 12, 3};
const s_SDR_LED SDR_6D = {31, 13, 3};
const s_SDR_LED SDR_6E = {31, 14, 3};
const s_SDR_LED SDR_6F = {31, 15, 3};
const s_SDR_LED SDR_70 = {35, 0, 3};
const s_SDR_LED SDR_71 = {35, 1, 3};
const s_SDR_LED SDR_72 = {35, 2, 3};
const s_SDR_LED SDR_73 = {35, 3, 3};
const s_SDR_LED SDR_74 = {35, 4, 3};

// Ids without a row, such as 0x04, stay out of the map. Looking one up with operator[] would
// insert a zeroed row, whose SensorType 0 reads as undefined; find() leaves the map as it is.
const TMapRow kBaseRows[] = {
    {0x00, &SDR_00}, {0x01, &SDR_01}, {0x02, &SDR_02}, {0x03, &SDR_03}, {0x06, &SDR_06}, {0x10, &SDR_10},
    {0x11, &SDR_11}, {0x12, &SDR_12}, {0x13, &SDR_13}, {0x14, &SDR_14}, {0x15, &SDR_15}, {0x18, &SDR_18},
    {0x19, &SDR_19}, {0x1A, &SDR_1A}, {0x1B, &SDR_1B}, {0x1C, &SDR_1C}, {0x1D, &SDR_1D}, {0x1E, &SDR_1E},
    {0x20, &SDR_20}, {0x21, &SDR_21}, {0x22, &SDR_22}, {0x23, &SDR_23}, {0x24, &SDR_24}, {0x30, &SDR_30},
    {0x31, &SDR_31}, {0x32, &SDR_32}, {0x33, &SDR_33}, {0x34, &SDR_34}, {0x35, &SDR_35}, {0x36, &SDR_36},
    {0x37, &SDR_37}, {0x38, &SDR_38}, {0x39, &SDR_39}, {0x3A, &SDR_3A}, {0x3B, &SDR_3B}, {0x3C, &SDR_3C},
    {0x3D, &SDR_3D}, {0x3E, &SDR_3E}, {0x3F, &SDR_3F}, {0x40, &SDR_40}, {0x41, &SDR_41}, {0x42, &SDR_42},
    {0x43, &SDR_43}, {0x44, &SDR_44}, {0x45, &SDR_45}, {0x50, &SDR_50}, {0x51, &SDR_51}, {0x52, &SDR_52},
    {0x53, &SDR_53}, {0x54, &SDR_54}, {0x55, &SDR_55}, {0x56, &SDR_56}, {0x57, &SDR_57}, {0x58, &SDR_58},
    {0x59, &SDR_59}, {0x5A, &SDR_5A}, {0x5B, &SDR_5B}, {0x5C, &SDR_5C}, {0x5D, &SDR_5D}, {0x5E, &SDR_5E},
    {0x5F, &SDR_5F}, {0x60, &SDR_60}, {0x61, &SDR_61}, {0x62, &SDR_62}, {0x63, &SDR_63}, {0x64, &SDR_64},
    {0x65, &SDR_65}, {0x66, &SDR_66}, {0x67, &SDR_67}, {0x68, &SDR_68}, {0x69, &SDR_69}, {0x6A, &SDR_6A},
    {0x6B, &SDR_6B}, {0x6C, &SDR_6C}, {0x6D, &SDR_6D}, {0x6E, &SDR_6E}, {0x6F, &SDR_6F}, {0x70, &SDR_70},
    {0x71, &SDR_71}, {0x72, &SDR_72}, {0x73, &SDR_73}, {0x74, &SDR_74},
};

// None of the Model A ids occurs in the base table, so these rows add to it without competing with
// a base row.
const s_SDR_LED xModelA_SDR_0B = {97, 0, 3};
const s_SDR_LED xModelA_SDR_0E = {80, 0, 3};
const s_SDR_LED xModelA_SDR_0F = {29, 0, 3};
const s_SDR_LED xModelA_SDR_D0 = {93, 0, 3};
const s_SDR_LED xModelA_SDR_D1 = {94, 0, 3};
const s_SDR_LED xModelA_SDR_D8 = {96, 0, 3};
const s_SDR_LED xModelA_SDR_D9 = {95, 0, 3};

const TMapRow kModelARows[] = {
    {0x0B, &xModelA_SDR_0B}, {0x0E, &xModelA_SDR_0E}, {0x0F, &xModelA_SDR_0F}, {0xD0, &xModelA_SDR_D0},
    {0xD1, &xModelA_SDR_D1}, {0xD8, &xModelA_SDR_D8}, {0xD9, &xModelA_SDR_D9},
};

const s_SDR_LED xModelB_SDR_0B = {68, 0, 3};
// Ids 0x0E and 0x0F carry types 29 and 80 here and the reverse in Model A, so the two model tables
// cannot stand in for each other.
const s_SDR_LED xModelB_SDR_0E = {29, 0, 3};
const s_SDR_LED xModelB_SDR_0F = {80, 0, 3};
// Continues the base block 0x70 to 0x74, type 35, with the next index, 5.
const s_SDR_LED xModelB_SDR_75 = {35, 5, 3};
const s_SDR_LED xModelB_SDR_B0 = {98, 0, 3};
const s_SDR_LED xModelB_SDR_B8 = {91, 0, 3};
const s_SDR_LED xModelB_SDR_B9 = {91, 1, 3};
const s_SDR_LED xModelB_SDR_BA = {91, 2, 3};
const s_SDR_LED xModelB_SDR_BB = {91, 3, 3};
// Continues type 31 where the base block 0x60 to 0x6F ends at index 15: id 0xC0 has index 16 and
// 0xCF has index 31.
const s_SDR_LED xModelB_SDR_C0 = {31, 16, 3};
const s_SDR_LED xModelB_SDR_C1 = {31, 17, 3};
const s_SDR_LED xModelB_SDR_C2 = {31, 18, 3};
const s_SDR_LED xModelB_SDR_C3 = {31, 19, 3};
const s_SDR_LED xModelB_SDR_C4 = {31, 20, 3};
const s_SDR_LED xModelB_SDR_C5 = {31, 21, 3};
const s_SDR_LED xModelB_SDR_C6 = {31, 22, 3};
const s_SDR_LED xModelB_SDR_C7 = {31, 23, 3};
const s_SDR_LED xModelB_SDR_C8 = {31, 24, 3};
const s_SDR_LED xModelB_SDR_C9 = {31, 25, 3};
const s_SDR_LED xModelB_SDR_CA = {31, 26, 3};
const s_SDR_LED xModelB_SDR_CB = {31, 27, 3};
const s_SDR_LED xModelB_SDR_CC = {31, 28, 3};
const s_SDR_LED xModelB_SDR_CD = {31, 29, 3};
const s_SDR_LED xModelB_SDR_CE = {31, 30, 3};
const s_SDR_LED xModelB_SDR_CF = {31, 31, 3};
const s_SDR_LED xModelB_SDR_D0 = {99, 0, 3};
const s_SDR_LED xModelB_SDR_D1 = {100, 0, 3};
const s_SDR_LED xModelB_SDR_D8 = {96, 0, 3};
const s_SDR_LED xModelB_SDR_D9 = {95, 0, 3};

const TMapRow kModelBRows[] = {
    {0x0B, &xModelB_SDR_0B}, {0x0E, &xModelB_SDR_0E}, {0x0F, &xModelB_SDR_0F}, {0x75, &xModelB_SDR_75},
    {0xB0, &xModelB_SDR_B0}, {0xB8, &xModelB_SDR_B8}, {0xB9, &xModelB_SDR_B9}, {0xBA, &xModelB_SDR_BA},
    {0xBB, &xModelB_SDR_BB}, {0xC0, &xModelB_SDR_C0}, {0xC1, &xModelB_SDR_C1}, {0xC2, &xModelB_SDR_C2},
    {0xC3, &xModelB_SDR_C3}, {0xC4, &xModelB_SDR_C4}, {0xC5, &xModelB_SDR_C5}, {0xC6, &xModelB_SDR_C6},
    {0xC7, &xModelB_SDR_C7}, {0xC8, &xModelB_SDR_C8}, {0xC9, &xModelB_SDR_C9}, {0xCA, &xModelB_SDR_CA},
    {0xCB, &xModelB_SDR_CB}, {0xCC, &xModelB_SDR_CC}, {0xCD, &xModelB_SDR_CD}, {0xCE, &xModelB_SDR_CE},
    {0xCF, &xModelB_SDR_CF}, {0xD0, &xModelB_SDR_D0}, {0xD1, &xModelB_SDR_D1}, {0xD8, &xModelB_SDR_D8},
    {0xD9, &xModelB_SDR_D9},
};
// Taking the table as an array reference lets the compiler deduce its length, so a row added to a
// table needs no count to be updated. Because insert() leaves an existing key alone, loading Model
// A and then Model B into one map would keep type 80 for id 0x0E; the other order would keep 29.
template <size_t N> void InsertRows(std::map<unsigned short, s_SDR_LED>& map, const TMapRow (&rows)[N]) {
  // A key keeps its first row.
  for (const TMapRow& r : rows)
    map.insert(std::make_pair(r.key, *r.row));
}

std::string Hex2(unsigned value) {
  std::ostringstream text;
  // The width is a minimum: 0xA becomes "0a" and 0x1F3 stays "1f3". An unsigned char argument
  // widens to unsigned first, so it prints as a number and not as a character.
  text << std::hex << std::setw(2) << std::setfill('0') << value;
  return text.str();
}

} // namespace

// The state codes 2, 3 and 4 serve until SetLEDDefaults finds others in the schema, and remain in
// force if it cannot. Only the base LED rows are loaded here; the rows of a model need a separate
// call.
TDataCollector::TDataCollector()
    : fBrennickCount(0), fIsDravel(false), fMemCardPresent{false, false, false, false}, fStateOn(2), fStateOff(3),
      fStateBlinking(4), fLog(LogMessage::getInstance()), fSPLibrary(new SPLibrary()) {
  PopulateLEDSensorMap();
}

// The collector owns fSPLibrary, and with copying deleted in the class no second collector can
// delete the same object. The log comes from getInstance() and is not released here.
TDataCollector::~TDataCollector() {
  if (fSPLibrary) {
    delete fSPLibrary;
    fSPLibrary = nullptr;
  }
}

void TDataCollector::SetMachineType(std::string machineType) { fMachineType = std::move(machineType); }

// Decides from its argument alone and neither reads nor sets fMachineType, so SetMachineType has
// to be called as well.
void TDataCollector::SetIsDravel(std::string machineType) {
  fIsDravel = pluginsupport::IsListedMachineType(machineType, kDravelMachineTypes);
}

void TDataCollector::SetBrennickSensorList(TSensorList sensors) { fBrennickSensorList = std::move(sensors); }

bool TDataCollector::GetIsDravel() { return fIsDravel; }

// Depends on the count and not on the sensor list: after SetBrennickSensorList alone it still
// answers false.
bool TDataCollector::GetBrennickPresent() { return fBrennickCount != 0; }

// Answers with the current fStateOn or fStateOff and never with the blinking code. Active high,
// one set bit under the mask is enough: data 0x05 with mask 0x04 gives 0x04, so on. Active low,
// the mask is inverted: with mask 0xFB the LED is bit 2, so data 0x04 gives 0xFF, off, and data
// 0x00 gives 0xFB, on.
unsigned char TDataCollector::DetermineLEDState(unsigned char data, unsigned char bitMask, bool activeHigh) {
  fLog->writeVerbose("Begin TDataCollector::DetermineLEDState()");
  unsigned char state;
  if (activeHigh)
    state = (data & bitMask) != 0 ? fStateOn : fStateOff;
  else
    // An active-low LED's bits are the 0s of its mask: it is dark when all
    // of them read 1.
    state = (data | bitMask) == 0xFF ? fStateOff : fStateOn;
  fLog->writeVerbose("LEDSetData = " + Hex2(data) + ". " + "BitMask = " + Hex2(bitMask) + ". " +
                     "IsActiveHigh = " + Hex2(activeHigh ? 1 : 0) + ". " + "LEDState = " + Hex2(state) + ". ");
  fLog->writeVerbose("Completed TDataCollector::DetermineLEDState()");
  return state;
}

// Both pointers must be valid, as neither is checked. Only the state and the node come from the
// reader; everything else is the sensor's own description.
void TDataCollector::SetDataContainer(TOutDataContainer* record, unsigned char state, boost::shared_ptr<TSensor> sensor,
                                      unsigned char spNode) {
  record->SetLEDIndex(sensor->fIndex);
  record->SetCurrentState(state);
  record->SetNominalState(sensor->fDefault.fValue);
  record->SetSensorType(sensor->fEntity.fType);
  record->SetSensorIndex(sensor->fEntity.fIndex);
  record->SetLocationName(sensor->fLocation.fName);
  record->SetLocationIndex(sensor->fLocation.fIndex);
  record->SetLEDName(sensor->fName);
  // The sensor's name fills this field as well as the LED name, so the two agree in records made
  // here.
  record->SetOtherIdentifyingString(sensor->fName);
  record->SetSPNodeIndex(spNode);
}

void TDataCollector::PrintSensorData(boost::shared_ptr<TSensor> sensor, unsigned char position) {
  std::ostringstream text;
  // The casts matter for the byte-sized fields: a stream would print an unsigned char of 65 as
  // "A". The location name is a numeric code here, unlike the sensor's own name. The whole text
  // goes out as one debug message.
  text << "SensorCount =" << static_cast<unsigned>(position) << "\n"
       << "SensorData.fName =" << sensor->fName << "\n"
       << "SensorData.fIndex =" << static_cast<unsigned>(sensor->fIndex) << "\n"
       << "SensorData.fAccess.fBitMask =" << static_cast<unsigned>(sensor->fAccess.fBitMask) << "\n"
       << "SensorData.fAccess.fType =" << static_cast<unsigned>(sensor->fAccess.fType) << "\n"
       << "SensorData.fAccess.kAggregate " << (sensor->fAccess.kAggregate ? 1 : 0) << "\n"
       << "SensorData.fDefault.fValue =" << static_cast<unsigned>(sensor->fDefault.fValue) << "\n"
       << "SensorData.fEntity.fIndex =" << static_cast<unsigned>(sensor->fEntity.fIndex) << "\n"
       << "SensorData.fEntity.fType =" << static_cast<unsigned>(sensor->fEntity.fType) << "\n"
       << "SensorData.fLocation.fIndex =" << static_cast<unsigned>(sensor->fLocation.fIndex) << "\n"
       << "SensorData.fLocation.fName =" << static_cast<unsigned>(sensor->fLocation.fName) << "\n"
       << "#Elements(SensorData.Access.fData) = " << sensor->fAccess.fData.size() << "\n";
  fLog->writeDebug(text.str());
}

// The position of a text in the CurrentState list is its code: "on" as the third element makes
// fStateOn 2. A text that is absent leaves its code unchanged, and of two equal texts the later
// one wins. The comparison is exact, so "On" would not match.
void TDataCollector::SetLEDDefaults(boost::shared_ptr<ICIMNamespace> ns) {
  fLog->writeVerbose("Begin TDataCollector::SetLEDDefaults()");
  try {
    // Reading the whole list before the loop means that a failure in this call leaves all three
    // codes as they were.
    const std::vector<TCIMValue> elements = ReadLEDValues(ns, "CurrentState");
    for (size_t i = 0; i < elements.size(); ++i) {
      // Codes are one byte: a text beyond position 255 shares code 255.
      const unsigned char position = static_cast<unsigned char>(std::min<size_t>(i, 255));
      const std::string text = static_cast<std::string>(elements[i]);
      fLog->writeDebug("The CurrentState = " + text + " - " + std::to_string(static_cast<unsigned>(position)));
      if (text == "on")
        fStateOn = position;
      else if (text == "off")
        fStateOff = position;
      else if (text == "blinking")
        fStateBlinking = position;
    }
  } catch (const TTAVIXException&) {
    // The failure ends here: the caller gets no exception, and collection goes on with the codes
    // held so far. Exceptions of other types still pass through.
    fLog->writeStatus("Failed to set LED Defaults.");
  }
  fLog->writeVerbose("Completed TDataCollector::SetLEDDefaults()");
}

void TDataCollector::PopulateLEDSensorMap() { InsertRows(LEDSensorMap, kBaseRows); }

void TDataCollector::Populate_ModelA_LEDSensorMap() { InsertRows(LEDSensorMap, kModelARows); }

// The erase takes effect because the constructor has already put the base row for 0x12 in the map.
// Calling PopulateLEDSensorMap again afterwards would bring that id back.
void TDataCollector::Populate_ModelB_LEDSensorMap() {
  InsertRows(LEDSensorMap, kModelBRows);
  // Model B has no LED of id 0x12.
  LEDSensorMap.erase(0x12);
}
