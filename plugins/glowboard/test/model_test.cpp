// The LED model, the result record and the log facade. All data synthetic.
#include <gtest/gtest.h>
#include "GlowBoardTestSupport.h"
#include "OutDataContainer.h"
#include "Sensor.h"

using namespace glowtest;

namespace {

// Pins down the defaults, the constructor argument order and the copy behaviour of the LED model
// and the result record, and then what the log facade lets through. The model and record tests
// work on local values alone. The log test changes state that the whole process shares, so it
// finishes with StartLogging to leave logging switched on for whatever runs next.
TEST(GlowBoardModel, DefaultsAndConstructors) {
  TSensor empty;
  EXPECT_EQ("", empty.fName);
  EXPECT_EQ(0, empty.fIndex);
  EXPECT_EQ(0, empty.fEntity.fType);
  EXPECT_EQ(0, empty.fEntity.fIndex);
  EXPECT_EQ(0, empty.fLocation.fName);
  EXPECT_EQ(0, empty.fLocation.fIndex);
  EXPECT_EQ(0, empty.fDefault.fValue);
  EXPECT_EQ(0, empty.fCurrent.fValue);
  EXPECT_FALSE(empty.fAccess.kAggregate);
  EXPECT_EQ(0, empty.fAccess.fType);
  EXPECT_TRUE(empty.fAccess.fData.empty());
  EXPECT_EQ(0, empty.fAccess.fBitMask);
  EXPECT_TRUE(empty.fAccess.fAggregateSensors.empty());

  TSensorAccess aggregate(3);
  // Which constructor is used decides kAggregate: the one with a type alone makes an aggregate,
  // the one with bytes and mask a plain access.
  EXPECT_TRUE(aggregate.kAggregate);
  EXPECT_EQ(3, aggregate.fType);
  EXPECT_TRUE(aggregate.fData.empty());
  EXPECT_EQ(0, aggregate.fBitMask);

  std::vector<unsigned char> bytes;
  TSensorAccess plain(1, bytes, 0x80);
  EXPECT_FALSE(plain.kAggregate); // even without bytes
  bytes.push_back(7);
  TSensorAccess copied(1, bytes, 0x80);
  // Changing the source afterwards shows that the access holds its own bytes: fData[0] stays 7.
  bytes[0] = 9;
  ASSERT_EQ(1u, copied.fData.size());
  EXPECT_EQ(7, copied.fData[0]);

  // Of the two statuses the first is the default and the second the current one, so 3 lands in
  // fDefault and 0 in fCurrent.
  TSensor led("fan", 2, TSensorEntity(10, 1), copied, TSensorStatus(3), TSensorStatus(0), TSensorLocation(1, 4));
  EXPECT_EQ("fan", led.fName);
  EXPECT_EQ(2, led.fIndex);
  EXPECT_EQ(10, led.fEntity.fType);
  EXPECT_EQ(1, led.fEntity.fIndex);
  EXPECT_EQ(3, led.fDefault.fValue);
  EXPECT_EQ(0, led.fCurrent.fValue);
  EXPECT_EQ(1, led.fLocation.fName);
  EXPECT_EQ(4, led.fLocation.fIndex);
  EXPECT_EQ(0x80, led.fAccess.fBitMask);

  TSensorMachine machine("QI01");
  EXPECT_EQ("QI01", machine.fMachineType);
  EXPECT_TRUE(machine.fSensors.empty());
}

TEST(GlowBoardModel, CopiesShareTheChildrenOfAnAggregate) {
  boost::shared_ptr<TSensor> child(new TSensor());
  child->fName = "child";
  // Watches the child's lifetime without extending it.
  boost::weak_ptr<TSensor> watch = child;
  TSensorAccess access(0);
  access.fAggregateSensors.push_back(child);
  boost::shared_ptr<TSensor> aggregate(
      new TSensor("all", 0, TSensorEntity(), access, TSensorStatus(3), TSensorStatus(0), TSensorLocation()));
  // Drops the local reference, which leaves `child` and the aggregate's own list as the holders.
  access.fAggregateSensors.clear();
  {
    // The copy duplicates the list of pointers, not the LEDs behind them. Its end of scope must
    // not free the child.
    TSensor copy = *aggregate;
    ASSERT_EQ(1u, copy.fAccess.fAggregateSensors.size());
    EXPECT_EQ(child.get(), copy.fAccess.fAggregateSensors.front().get());
  }
  child.reset();
  EXPECT_FALSE(watch.expired()); // the original aggregate still holds it
  // The aggregate was the last holder, so the child goes with it.
  aggregate.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(GlowBoardRecord, DefaultsConstructorAndSetters) {
  TOutDataContainer empty;
  for (unsigned char v : {empty.GetLEDIndex(), empty.GetCurrentState(), empty.GetNominalState(), empty.GetSensorType(),
                          empty.GetSensorIndex(), empty.GetLocationName(), empty.GetLocationIndex(),
                          empty.GetSPNodeIndex(), empty.GetBrennickUnitIndex()})
    EXPECT_EQ(0, v);
  EXPECT_EQ("", empty.GetLEDName());
  EXPECT_EQ("", empty.GetOtherIdentifyingString());

  // Nine different numbers, so two swapped arguments cannot go unnoticed.
  TOutDataContainer full(1, 2, 3, 4, 5, 6, 7, 8, "name", "other", 9);
  EXPECT_EQ(1, full.GetLEDIndex());
  EXPECT_EQ(2, full.GetCurrentState());
  EXPECT_EQ(3, full.GetNominalState());
  EXPECT_EQ(4, full.GetSensorType());
  EXPECT_EQ(5, full.GetSensorIndex());
  EXPECT_EQ(6, full.GetLocationName());
  EXPECT_EQ(7, full.GetLocationIndex());
  EXPECT_EQ(8, full.GetSPNodeIndex());
  EXPECT_EQ("name", full.GetLEDName());
  EXPECT_EQ("other", full.GetOtherIdentifyingString());
  EXPECT_EQ(9, full.GetBrennickUnitIndex());

  std::string name = full.GetLEDName();
  name += "x";
  EXPECT_EQ("name", full.GetLEDName());
  TOutDataContainer copy = full;
  // The later of two calls wins, the neighbouring SensorIndex stays 5, and the record copied from
  // keeps its type 4.
  copy.SetSensorType(40);
  copy.SetSensorType(41);
  EXPECT_EQ(41, copy.GetSensorType());
  EXPECT_EQ(5, copy.GetSensorIndex());
  EXPECT_EQ(4, full.GetSensorType());
}

// The facade's process-wide state is only set here and in StartLogging,
// which every other test of this program calls first.
TEST(GlowBoardLog, SilentUntilRegisteredAndDropsEmptyTexts) {
  NQORVTAVIX20::TLogger::Initialize();
  NQORVTAVIX20::TRootObject::GetCoreLogger()->SetLogLevel(4);
  LogMessage* log = LogMessage::getInstance();
  EXPECT_EQ(log, LogMessage::getInstance());

  LogMessage::setPluginInstance(nullptr);
  size_t mark = LogMark();
  log->writeStatus("before registration");
  EXPECT_TRUE(LogSince(mark).empty());

  TTestRecord record;
  // Registration takes effect for later texts; the one written while nothing was registered is
  // lost.
  LogMessage::setPluginInstance(&record);
  log->writeStatus("");
  log->writeHeavyHitter("");
  EXPECT_TRUE(LogSince(mark).empty()); // nor is the early text replayed

  log->writeError("e");
  log->writeWarning("w");
  log->writeStatus("s");
  log->writeDebug("d");
  log->writeVerbose("v");
  log->writeHeavyHitter("h");
  // The numbers are the levels under which the texts arrive: 0 to 4 from error to verbose, and 100
  // for a heavy hitter.
  const std::vector<TEntry> expected = {{0, "e"}, {1, "w"}, {2, "s"}, {3, "d"}, {4, "v"}, {100, "h"}};
  EXPECT_EQ(expected, LogSince(mark));

  // `record` is a local object, so the facade has to let go of it before the test returns.
  LogMessage::setPluginInstance(nullptr);
  mark = LogMark();
  log->writeStatus("silenced again");
  EXPECT_TRUE(LogSince(mark).empty());
  StartLogging();
}

} // namespace
