// The collector's shared rules: LED state, record filling, the sensor
// dumps, the state codes from the schema and the LED identifier map. No
// hardware: the collector's driver object sees an empty machine profile.
#include <gtest/gtest.h>
#include <tavixcore/TAVIXException.h>
#include "DataCollector.h"
#include "GlowBoardTestSupport.h"
#include <pluginsupport/MachineTables.h>
#include "SensorTables.h"
#include "testing/MachineProfile.h"
#include "testing/ModelBuilder.h"

using namespace NQORVTAVIX20;
using namespace glowtest;

namespace {

class GlowBoardCollector : public ::testing::Test {
protected:
  void SetUp() override { StartLogging(); }
  // gtest makes a new fixture for each test, so this profile is in place before the test body
  // builds its collector and goes away only after that collector is destroyed.
  tavixtest::MachineProfile fNoHardware;
};

// The state codes 2, 3 and 4 hold until SetLEDDefaults finds others in a schema.
TEST_F(GlowBoardCollector, ConstructionDefaults) {
  TDataCollector collector;
  EXPECT_EQ(2, collector.fStateOn);
  EXPECT_EQ(3, collector.fStateOff);
  EXPECT_EQ(4, collector.fStateBlinking);
  EXPECT_EQ(0, collector.fBrennickCount);
  EXPECT_FALSE(collector.GetBrennickPresent());
  EXPECT_FALSE(collector.GetIsDravel());
  for (bool present : collector.fMemCardPresent)
    EXPECT_FALSE(present);
  EXPECT_EQ("", collector.fMachineType);
  EXPECT_NE(nullptr, collector.fSPLibrary);
  EXPECT_EQ(82u, collector.LEDSensorMap.size());
  // Presence is derived from the count; there is no separate flag to keep in step with it.
  collector.fBrennickCount = 1;
  EXPECT_TRUE(collector.GetBrennickPresent());
}

TEST_F(GlowBoardCollector, DravelMachineTypesAreExact) {
  TDataCollector collector;
  for (const char* type : kDravelMachineTypes) {
    collector.SetIsDravel(type);
    EXPECT_TRUE(collector.GetIsDravel()) << type;
    // Near misses: a trailing blank, a leading blank and the first three characters alone. They
    // follow an exact match on the same collector, so each call must also clear the flag and not
    // merely set it.
    for (std::string near : {std::string(type) + " ", " " + std::string(type), std::string(type).substr(0, 3)}) {
      collector.SetIsDravel(near);
      EXPECT_FALSE(collector.GetIsDravel()) << near;
    }
  }
  collector.SetIsDravel("QI01");
  EXPECT_FALSE(collector.GetIsDravel());
}

TEST_F(GlowBoardCollector, LEDStateTruthTables) {
  TDataCollector collector;
  // Active high means on when the data has a bit of the mask, so mask 00 is never on. Active low
  // names the LED by the bits the mask leaves clear, and it is off only when all of them are set.
  // Mask F3 leaves 0C: FF has both bits and is off, F7 has only 04 and is on. Mask FF leaves no
  // bit, and the result is off.
  struct Case {
    unsigned char data, mask;
    bool activeHigh;
    bool on;
  } cases[] = {
      {0x04, 0x04, true, true},   {0xFF, 0x04, true, true},   {0xFB, 0x04, true, false},  {0xFF, 0x00, true, false},
      {0x00, 0x00, true, false},  {0xFF, 0xFB, false, false}, {0xFB, 0xFB, false, true},  {0x7F, 0xFB, false, false},
      {0xFF, 0xF3, false, false}, {0xF7, 0xF3, false, true},  {0xFB, 0xF3, false, true},  {0xF3, 0xF3, false, true},
      {0x00, 0xFF, false, false}, {0xFE, 0xFE, false, true},  {0xFF, 0xFE, false, false},
  };
  for (const Case& c : cases) {
    // The casts make the bytes print as hex numbers; an unsigned char would go out as a character.
    SCOPED_TRACE(testing::Message() << std::hex << int(c.data) << " " << int(c.mask) << " " << c.activeHigh);
    EXPECT_EQ(c.on ? 2 : 3, collector.DetermineLEDState(c.data, c.mask, c.activeHigh));
  }
  // Unusual codes prove that the result comes from the fields and not from fixed values: 0A has
  // bit 02, so the answer is fStateOn, now 7.
  collector.fStateOn = 7;
  collector.fStateOff = 9;
  const size_t mark = LogMark();
  EXPECT_EQ(7, collector.DetermineLEDState(0x0A, 0x02, true));
  // The whole list is compared, so an additional verbose line in DetermineLEDState fails here too.
  EXPECT_EQ((std::vector<std::string>{"Begin TDataCollector::DetermineLEDState()",
                                      "LEDSetData = 0a. BitMask = 02. IsActiveHigh = 01. LEDState = 07. ",
                                      "Completed TDataCollector::DetermineLEDState()"}),
            TextsSince(mark, ILogger::eVerbose));
}

// Builds a new sensor on each call, with values that differ from field to field so that a mix-up
// shows. The tests below compare against these exact numbers.
boost::shared_ptr<TSensor> SampleSensor() {
  TSensorAccess access(4, {0x0A, 0x01}, 0x80);
  boost::shared_ptr<TSensor> child(new TSensor("kid", 3, TSensorEntity(), TSensorAccess(1, {0xAB}, 0x0F),
                                               TSensorStatus(3), TSensorStatus(0), TSensorLocation()));
  // The list of children and the flag are separate members, and both dumps print the flag as 1, so
  // a sample with only one of them set would not match the expected texts.
  access.fAggregateSensors.push_back(child);
  access.kAggregate = true;
  return boost::shared_ptr<TSensor>(new TSensor("front_fault", 12, TSensorEntity(30, 17), access, TSensorStatus(2),
                                                TSensorStatus(0), TSensorLocation(1, 11)));
}

TEST_F(GlowBoardCollector, RecordFillingAndDump) {
  TDataCollector collector;
  TOutDataContainer record;
  // Set before the filling and expected unchanged after it: SetDataContainer leaves the unit index
  // to its caller.
  record.SetBrennickUnitIndex(5);
  const size_t mark = LogMark();
  // The current state 4 and the node 2 come from the arguments, the nominal state 2 from the
  // sensor's default status. The name goes into two fields, both checked below.
  collector.SetDataContainer(&record, 4, SampleSensor(), 2);
  EXPECT_TRUE(LogSince(mark).empty());
  EXPECT_EQ(12, record.GetLEDIndex());
  EXPECT_EQ(4, record.GetCurrentState());
  EXPECT_EQ(2, record.GetNominalState());
  EXPECT_EQ(30, record.GetSensorType());
  EXPECT_EQ(17, record.GetSensorIndex());
  EXPECT_EQ(1, record.GetLocationName());
  EXPECT_EQ(11, record.GetLocationIndex());
  EXPECT_EQ(2, record.GetSPNodeIndex());
  EXPECT_EQ(5, record.GetBrennickUnitIndex());
  EXPECT_EQ("front_fault", record.GetLEDName());
  EXPECT_EQ("front_fault", record.GetOtherIdentifyingString());

  collector.PrintSensorData(SampleSensor(), 7);
  // One single log text with embedded newlines, all numbers in decimal: the mask 0x80 appears as
  // 128.
  EXPECT_EQ((std::vector<std::string>{"SensorCount =7\nSensorData.fName =front_fault\nSensorData.fIndex =12\n"
                                      "SensorData.fAccess.fBitMask =128\nSensorData.fAccess.fType =4\n"
                                      "SensorData.fAccess.kAggregate 1\nSensorData.fDefault.fValue =2\n"
                                      "SensorData.fEntity.fIndex =17\nSensorData.fEntity.fType =30\n"
                                      "SensorData.fLocation.fIndex =11\nSensorData.fLocation.fName =1\n"
                                      "#Elements(SensorData.Access.fData) = 2\n"}),
            TextsSince(mark, ILogger::eDebug));
}

// The order of the output matters here: the bit mask is the first field written in hex, and the
// stream is not switched back afterwards.
TEST(GlowBoardSensorDump, HexModeSticksOnceSet) {
  EXPECT_EQ("Name = front_fault\n"
            "        Index 12 EntityType 30 EntityIndex 17 AccessType 4 AccessAggregate 1\n"
            "        Default 2 Current 0 LocationName 1 LocationIndex 11\n"
            "       AccessBitMask = 80 Data (2 items) = 0a 01 \n"
            "       Aggregate Sensors (1 items) = kid 3\n"
            "       AccessBitMask = 0f Data (1 items) = ab \n"
            "\n",
            DescribeSensor(*SampleSensor()));
  // The sample sensor cannot show the effect, since its child count 1 and child index 3 look the
  // same in both bases. Index 20 and eighteen children do: the same 20 is written as 20 before the
  // mask and as 14 after it.
  TSensor bare("x", 20, TSensorEntity(), TSensorAccess(0, {}, 0x05), TSensorStatus(), TSensorStatus(),
               TSensorLocation());
  TSensor parent = bare;
  // All eighteen entries share one sensor, a copy of bare. It has no children itself, so the
  // description ends there.
  parent.fAccess.fAggregateSensors.assign(18, boost::shared_ptr<TSensor>(new TSensor(bare)));
  const std::string text = DescribeSensor(parent);
  EXPECT_NE(std::string::npos, text.find("Index 20 EntityType")); // decimal before the first hex field
  EXPECT_NE(std::string::npos, text.find(" Data (0 items) = \n"));
  EXPECT_NE(std::string::npos, text.find("Aggregate Sensors (12 items) = 0x 14\n")); // 18 and 20 in hex
}

// A null pointer gives a class whose CurrentState lacks the Values qualifier, which is a different
// case from a qualifier with unsuitable strings.
boost::shared_ptr<ICIMNamespace> CurrentStateSchema(const std::vector<std::string>* values) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  boost::shared_ptr<ICIMClass> cls = tavixtest::AddClass(
      ns, "QORVEX_SP_LED", "", {tavixtest::Prop("CurrentState", TCIMValue(static_cast<unsigned char>(0)))});
  if (values) {
    std::vector<TCIMValue> elements;
    for (const std::string& v : *values)
      elements.push_back(TCIMValue(v));
    // The array type is the element type with the array flag or-ed in.
    const TCIMValue::TCIMType stringArray(TCIMValue::TCIMType::eString | TCIMValue::TCIMType::eArrayFlag);
    tavixtest::AddQualifier(*tavixtest::MutableDecl(cls, "CurrentState"), ns, "Values",
                            TCIMValue(stringArray, 0, elements));
  }
  return ns;
}

// A state's code is the position of its name in Values. For off, x, on this gives off 0 and on 2,
// while blinking, not found, keeps 4. With repeats the later position replaces the earlier: on at
// 0 and 1 gives 1, off at 2 and 4 gives 4. Names must match in case, and a missing name is no
// failure.
TEST_F(GlowBoardCollector, StateCodesFromTheSchema) {
  struct Case {
    const char* what;
    std::vector<std::string> values;
    bool declared;
    int on, off, blinking;
    bool failed;
  } cases[] = {
      {"shipped order", {"unknown", "other", "on", "off", "blinking"}, true, 2, 3, 4, false},
      {"own order, no blinking", {"off", "x", "on"}, true, 2, 0, 4, false},
      {"capitals set nothing", {"On", "OFF", "Blinking"}, true, 2, 3, 4, false},
      {"last occurrence wins", {"on", "on", "off", "blinking", "off"}, true, 1, 4, 3, false},
      {"no Values qualifier", {}, false, 2, 3, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TDataCollector collector;
    const size_t mark = LogMark();
    collector.SetLEDDefaults(CurrentStateSchema(c.declared ? &c.values : nullptr));
    EXPECT_EQ(c.on, collector.fStateOn);
    EXPECT_EQ(c.off, collector.fStateOff);
    EXPECT_EQ(c.blinking, collector.fStateBlinking);
    EXPECT_EQ(c.failed, Logged(mark, "Failed to set LED Defaults.", ILogger::eStatus));
    // Expected in the failing row as well: the failure is handled inside SetLEDDefaults, which
    // still runs to its end and leaves the codes as they were.
    EXPECT_TRUE(Logged(mark, "Completed TDataCollector::SetLEDDefaults()", ILogger::eVerbose));
    // Guards values[0], which does not exist in the row without a qualifier.
    if (!c.values.empty()) {
      EXPECT_TRUE(Logged(mark, "The CurrentState = " + c.values[0] + " - 0", ILogger::eDebug));
    }
  }
  TDataCollector collector;
  const size_t mark = LogMark();
  // A namespace without the class takes the same failure path as a class without the qualifier.
  collector.SetLEDDefaults(TCIMRepository::AllocateNamespace());
  EXPECT_TRUE(Logged(mark, "Failed to set LED Defaults.", ILogger::eStatus));
  collector.SetLEDDefaults(ShippedSchema());
  EXPECT_EQ(2, collector.fStateOn);
  EXPECT_EQ(3, collector.fStateOff);
  EXPECT_EQ(4, collector.fStateBlinking);
}

TEST_F(GlowBoardCollector, IdentifierMap) {
  // Three collectors, because the model calls change the map of the object they are called on and
  // give some identifiers, such as 000E, different meanings.
  TDataCollector plain, modelA, modelB;
  auto row = [](TDataCollector& c, unsigned short id) -> std::string {
    // Uses find, since operator[] would insert a missing identifier and so change the map being
    // examined.
    auto it = c.LEDSensorMap.find(id);
    if (it == c.LEDSensorMap.end())
      return "none";
    return std::to_string(it->second.SensorType) + "/" + std::to_string(it->second.SensorIndex) + "/" +
           std::to_string(it->second.NominalState);
  };
  modelA.Populate_ModelA_LEDSensorMap();
  // Called twice to show that filling in the model's rows again changes nothing: the sizes below
  // are those after a single call.
  modelA.Populate_ModelA_LEDSensorMap();
  modelB.Populate_ModelB_LEDSensorMap();
  modelB.Populate_ModelB_LEDSensorMap();
  EXPECT_EQ(82u, plain.LEDSensorMap.size());
  EXPECT_EQ(89u, modelA.LEDSensorMap.size());
  EXPECT_EQ(110u, modelB.LEDSensorMap.size());
  EXPECT_EQ("none", row(plain, 0x0004));
  EXPECT_EQ("66/0/2", row(plain, 0x0023));
  EXPECT_EQ("none", row(plain, 0x0100));
  EXPECT_EQ("none", row(plain, 0x000E));
  EXPECT_EQ("80/0/3", row(modelA, 0x000E));
  EXPECT_EQ("29/0/3", row(modelB, 0x000E));
  EXPECT_EQ("11/0/3", row(plain, 0x0012));
  EXPECT_EQ("11/0/3", row(modelA, 0x0012));
  // Model B also takes rows away: 0012 is in the base map and stays in model A, but is gone here.
  // Its 110 is therefore not simply 82 plus the rows it adds.
  EXPECT_EQ("none", row(modelB, 0x0012));
  // Identifiers and indexes run in step: 00C0 is index 16 and 00CF, fifteen higher, is 31. The
  // base map's 006F has index 15 of the same type, just below.
  EXPECT_EQ("31/16/3", row(modelB, 0x00C0));
  EXPECT_EQ("31/31/3", row(modelB, 0x00CF));
  EXPECT_EQ("31/15/3", row(plain, 0x006F));
  EXPECT_EQ("35/5/3", row(modelB, 0x0075));
  EXPECT_EQ("22/0/3", row(plain, 0x0013));
  EXPECT_EQ("22/0/3", row(plain, 0x0044));
  EXPECT_EQ("22/1/3", row(plain, 0x0045));
  for (const auto& entry : modelB.LEDSensorMap)
    EXPECT_NE(0, entry.second.SensorType);
}

} // namespace
