// The readers through the management card, the expansion units and the
// aggregate LEDs, over per-case machine profiles (synthetic, inline).
#include "GlowBoardPlugin.h"
#include "ReaderTestSupport.h"

using namespace NQORVTAVIX20;
using namespace glowtest;
using namespace readertest;

namespace {

class GlowBoardCard : public ReaderTest {};

// Shows how a card reply becomes records. In the expected strings the last number before the colon
// is the card instance and the one after it the state, 2 for on and 3 for off. Records come
// instance by instance, and within an instance in sensor list order.
TEST_F(GlowBoardCard, ChipThroughTheCard) {
  struct Case {
    const char* what;
    std::string machineType;
    std::string profile;
    std::vector<std::string> records;
    std::string status; // empty: returns
  };
  // LED sets start after the first two reply bytes. In the first row instance 0 sends 01 02 04
  // from there: a tests set 0 with mask 01, b set 1 with 02, c set 2 with 04, so all are on.
  // Instance 1 sends 00 02 00, which leaves only b on. The 1.1 request decides whether an instance
  // is read at all; a failed one is passed over without an error, whereas a failed or wrongly
  // sized LED reply ends the call.
  const std::vector<Case> cases = {
      {"two instances, three LEDs each",
       "QS01",
       "instances 2\ndot * 2 1.1 -> pass 01\n"
       "dot 0 0 255.15.5 data 02 ED 13 -> pass 00 00 01 02 04 00 00 00 00 00 00 00 00 00\n"
       "dot 1 0 255.15.5 data 02 ED 13 -> pass 00 00 00 02 00 00 00 00 00 00 00 00 00 00\n",
       {"a/0/0:2", "b/0/0:2", "c/0/0:2", "a/0/1:3", "b/0/1:2", "c/0/1:3"},
       ""},
      {"a dead instance is skipped",
       "QS01",
       "instances 2\ndot 0 2 1.1 -> fail\ndot 1 2 1.1 -> pass\n"
       "dot 1 0 255.15.5 data 02 ED 13 -> pass 00 00 01 02 04 00 00 00 00 00 00 00 00 00\n",
       {"a/0/1:2", "b/0/1:2", "c/0/1:2"},
       ""},
      {"every instance dead", "QS01", "instances 2\ndot * 2 1.1 -> fail\n", {}, ""},
      {"no instance", "QS01", "instances 0\n", {}, ""},
      {"Dravel: D3 and ten bytes",
       "QS09",
       "instances 1\ndot * 2 1.1 -> pass\ndot 0 0 255.15.5 data 02 D3 2D -> pass 00 00 01 00 04 00 00 00 00 00\n",
       {"a/0/0:2", "b/0/0:3", "c/0/0:2"},
       ""},
      {"Dravel refuses fourteen bytes",
       "QS09",
       "instances 1\ndot * 2 1.1 -> pass\ndot 0 0 255.15.5 -> pass 00 00 01 00 04 00 00 00 00 00 00 00 00 00\n",
       {},
       "Incorrect return data length for Dravel."},
      {"ten bytes without Dravel",
       "QS01",
       "instances 1\ndot * 2 1.1 -> pass\ndot 0 0 255.15.5 -> pass 00 00 01 00 04 00 00 00 00 00\n",
       {},
       "Incorrect return data length."},
      {"pass-through not sent",
       "QS01",
       "instances 1\ndot * 2 1.1 -> pass\n",
       {},
       "KVB pass-thru-Skarn command failed to send successfully."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine(kCard + c.profile);
    TDataCollector collector;
    // Has to precede the read: the flag selects both the request bytes and the accepted length,
    // ten bytes for Dravel and fourteen otherwise. Each length is refused in the other setting.
    collector.SetIsDravel(c.machineType);
    // The aggregate sits between b and c on purpose of the check: it must yield no record and must
    // not disturb the sensor after it.
    TSensorList sensors = {Led("a", 0, {0}, 0x01), Led("b", 0, {1}, 0x02), Aggregate("agg", {}),
                           Led("c", 0, {2}, 0x04)};
    const size_t mark = LogMark();
    std::vector<TOutDataContainer> records;
    // The assignment happens inside the lambda, so when the reader throws, records stays empty.
    // That is why the failing rows expect no records. ThrownCode gives -1 for a normal return and
    // 3 for the readers' failures.
    const int code = ThrownCode([&] { records = collector.GetH8DataViaKVB(&sensors); });
    EXPECT_EQ(c.status.empty() ? -1 : 3, code);
    EXPECT_EQ(c.records, Summary(records));
    if (!c.status.empty()) {
      EXPECT_TRUE(Logged(mark, c.status, ILogger::eStatus));
    }
  }
}

// Three sensors on two instances make six records, and the number in the sensor dump goes on from
// 2 to 3 at the change of instance instead of starting again at 0.
TEST_F(GlowBoardCard, SequenceNumbersRunAcrossInstances) {
  Machine(kCard + "instances 2\ndot * 2 1.1 -> pass\n"
                  "dot * 0 255.15.5 -> pass 00 00 01 02 04 00 00 00 00 00 00 00 00 00\n");
  TDataCollector collector;
  TSensorList sensors = {Led("a", 0, {0}, 1), Led("b", 0, {1}, 2), Led("c", 0, {2}, 4)};
  const size_t mark = LogMark();
  EXPECT_EQ(6u, collector.GetH8DataViaKVB(&sensors).size());
  std::vector<std::string> counts;
  // The prefix "SensorCount =" is 13 characters long, so the text from there to the first newline
  // is the number: "SensorCount =4" followed by a newline gives "4". Calling rfind with position 0
  // tests for a prefix without searching the rest.
  for (const std::string& t : TextsSince(mark, ILogger::eDebug))
    if (t.rfind("SensorCount =", 0) == 0)
      counts.push_back(t.substr(13, t.find('\n') - 13));
  EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "3", "4", "5"}), counts);
}

TEST_F(GlowBoardCard, ControllerThroughTheCard) {
  struct Case {
    const char* what;
    std::string reply;
    std::string status;
  };
  // Fourteen and sixteen bytes are both accepted and fifteen is not, so the length rule is a
  // choice of two values and not a range. The sensors read the same early sets in each case: set 0
  // is 01, so a is on; set 1 is 02, which lacks the bit of mask 01, so b is off.
  const std::vector<Case> cases = {
      {"14 bytes", "00 00 01 02 04 00 00 00 00 00 00 00 00 00", ""},
      {"16 bytes", "00 00 01 02 04 00 00 00 00 00 00 00 00 00 00 00", ""},
      {"15 bytes", "00 00 01 02 04 00 00 00 00 00 00 00 00 00 00", "Incorrect return data length."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last statement answers the expansion-unit query that follows the LED read with an empty
    // map. Without it even the good replies would end in an exception.
    Machine(kCard + "instances 1\ndot * 2 1.1 -> pass\ndot 0 0 255.14.5 data 01 02 D3 2D -> pass " + c.reply +
            "\ndot 0 2 21 -> pass 00 00\n");
    TDataCollector collector;
    TSensorList sensors = {Led("a", 0, {0}, 1), Led("b", 0, {1}, 1)};
    const size_t mark = LogMark();
    std::vector<TOutDataContainer> records;
    EXPECT_EQ(c.status.empty() ? -1 : 3, ThrownCode([&] { records = collector.GetVTCDataViaKVB(&sensors); }));
    if (c.status.empty()) {
      EXPECT_EQ((std::vector<std::string>{"a/0/0:2", "b/0/0:3"}), Summary(records));
      // Shows that GetVTCDataViaKVB itself goes on to GetBrennick once the card's own LEDs are
      // read.
      EXPECT_TRUE(Logged(mark, "Started TDataCollector::GetBrennick()", ILogger::eVerbose));
    } else {
      EXPECT_TRUE(Logged(mark, c.status, ILogger::eStatus));
    }
  }
  // The expansion-unit query runs for an empty list too, and its failure
  // ends the whole call.
  Machine(kCard + "instances 1\ndot * 2 1.1 -> pass\n"
                  "dot 0 0 255.14.5 -> pass 00 00 01 02 04 00 00 00 00 00 00 00 00 00\n");
  TDataCollector collector;
  TSensorList none;
  const size_t mark = LogMark();
  EXPECT_EQ(3, ThrownCode([&] { collector.GetVTCDataViaKVB(&none); }));
  EXPECT_TRUE(Logged(mark, "KVB pass-thru-VTC command failed to send successfully.", ILogger::eStatus));
}

// Covers the active-low reading of mask FE, where the LED's bit is the one the mask leaves clear:
// FF has that bit set and is off, FE has it clear and is on. The sixth access byte is the number
// of bytes to read, and only 1 is accepted.
TEST_F(GlowBoardCard, I2CReader) {
  struct Case {
    const char* what;
    std::vector<unsigned char> access;
    std::string reply;
    std::vector<std::string> records;
    std::string status;
    // Kept apart from status because a sensor asking for two bytes logs a status line and is
    // skipped, while the call itself returns normally. The other rows with a status line end the
    // call.
    bool throws;
  };
  const std::vector<Case> cases = {
      {"FF with mask FE is off", {1, 0x40, 2, 0, 0x10, 1}, "pass FF", {"i/0/0:3", "i/0/1:3"}, "", false},
      {"FE with mask FE is on", {1, 0x40, 2, 0, 0x10, 1}, "pass FE", {"i/0/0:2", "i/0/1:2"}, "", false},
      {"a read of two bytes is not sent",
       {1, 0x40, 2, 0, 0x10, 2},
       "pass FE FE",
       {},
       "I2C read of sensor i asks for more than one byte; skipped.",
       false},
      {"two bytes back", {1, 0x40, 2, 0, 0x10, 1}, "pass FE FE", {}, "Incorrect return data length.", true},
      {"not sent",
       {1, 0x40, 2, 0, 0x10, 1},
       "fail",
       {},
       "KVB pass-thru-I2C command failed to send successfully.",
       true},
      {"five access bytes", {1, 0x40, 2, 0, 0x10}, "pass FE", {}, "Wrong number of data bytes from I2C tables.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine(kCard + "instances 2\ndot * 2 13.1 -> " + c.reply + "\n");
    TDataCollector collector;
    TSensorList sensors = {Led("i", 0, c.access, 0xFE)};
    const size_t mark = LogMark();
    std::vector<TOutDataContainer> records;
    EXPECT_EQ(c.throws ? 3 : -1, ThrownCode([&] { records = collector.GetI2CDataViaKVB(&sensors); }));
    EXPECT_EQ(c.records, Summary(records));
    if (!c.status.empty()) {
      EXPECT_TRUE(Logged(mark, c.status, ILogger::eStatus));
    }
  }
  // Each sensor's own six bytes go out.
  Machine(kCard + "instances 1\ndot 0 2 13.1 data 01 40 02 00 10 01 -> pass FF\n"
                  "dot 0 2 13.1 data 01 40 02 00 11 01 -> pass 00\n");
  // Emptied after the new profile is set and before the collector is made, so the list compared
  // below holds what this collector sends and nothing from the loop above.
  mgmtdriver::ClearRequestLog();
  TDataCollector collector;
  TSensorList sensors = {Led("r10", 0, {1, 0x40, 2, 0, 0x10, 1}, 0xFE), Led("r11", 0, {1, 0x40, 2, 0, 0x11, 1}, 0xFE)};
  EXPECT_EQ((std::vector<std::string>{"r10/0/0:3", "r11/0/0:2"}), Summary(collector.GetI2CDataViaKVB(&sensors)));
  // The comparison covers every logged request, so a further one would fail the test just as a
  // wrong byte would. The two sensors differ only in the fifth byte, 10 against 11, and get
  // opposite answers, which shows each reply reaching its own sensor.
  std::vector<std::vector<unsigned char>> sent;
  for (const auto& r : mgmtdriver::RequestLogRecords())
    sent.push_back(r.data);
  EXPECT_EQ((std::vector<std::vector<unsigned char>>{{1, 0x40, 2, 0, 0x10, 1}, {1, 0x40, 2, 0, 0x11, 1}}), sent);
}

// Units 1 and 16 behind instance 0 (addresses 31 and 32).
const std::string kUnits = "dot 0 2 21 -> pass 80 01\n"
                           "dot 0 2 21.1 -> pass 00 31 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
                           "dot 0 2 21.16 -> pass 00 32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"
                           "dot 0 0 255.14.5 data 31 02 D3 2D -> pass 00 00 24 00 00 00 00 00 00 00 00 00\n"
                           "dot 0 0 255.14.5 data 32 02 D3 2D -> pass 00 00 08 00 00 00 00 00 00 00 00 00\n";

// Follows one instance through the chain: the unit map, then each present unit's address, then a
// request that carries this address as its first data byte. The map 80 01 has its highest and
// lowest bits set, hence units 16 and 1.
TEST_F(GlowBoardCard, ExpansionUnits) {
  Machine(kCard + "instances 1\n" + kUnits);
  TDataCollector collector;
  collector.SetBrennickSensorList({Led("x4", 0, {0}, 0x04), Aggregate("agg", {}), Led("x8", 0, {0}, 0x08)});
  std::vector<TOutDataContainer> records;
  const size_t mark = LogMark();
  collector.GetBrennick(0, &records);
  // Unit 1 replies 24 in set 0, which contains bit 04 but not 08, so x4 is on and x8 off. Unit 16
  // replies 08 and gives the reverse. The aggregate between them adds no record.
  EXPECT_EQ((std::vector<std::string>{"x4/0/0:2", "x8/0/0:3", "x4/0/0:3", "x8/0/0:2"}), Summary(records));
  // An ASSERT, because the lines below index up to records[3].
  ASSERT_EQ(4u, records.size());
  // The summary strings do not show the unit, so it is checked on the first and last record, one
  // from each unit.
  EXPECT_EQ(1, records[0].GetBrennickUnitIndex());
  EXPECT_EQ(16, records[3].GetBrennickUnitIndex());
  EXPECT_EQ(2, collector.fBrennickCount);
  EXPECT_TRUE(Logged(mark, "Number of Brennicks = 2", ILogger::eDebug));
  // A second instance adds up.
  collector.GetExpansionSlotLEDs(0, 0x0001, &records);
  // The count belongs to the collector and is added to, never restarted per call: 2 from the map
  // above plus 1 for the single bit of this one.
  EXPECT_EQ(3, collector.fBrennickCount);

  struct Case {
    const char* what;
    std::string profile;
    TSensorList list;
    size_t records;
    unsigned char count;
    std::string status;
  };
  // A unit is counted as soon as its map bit is seen, before it is queried, so a failing unit
  // query still leaves 1. A twelve-byte reply has ten sets after its first two bytes, 0 to 9,
  // which makes set 10 the first outside; that sensor is skipped and the second unit is still
  // reached, giving 2. Two access bytes stop the call at the first unit, giving 1.
  const std::vector<Case> cases = {
      {"no unit", "dot 0 2 21 -> pass 00 00\n", {Led("x", 0, {0}, 1)}, 0, 0, ""},
      {"an empty list still counts the units", kUnits, {}, 0, 2, ""},
      {"a map of three bytes", "dot 0 2 21 -> pass 00 01 00\n", {}, 0, 0, "Incorrect return data length."},
      {"map query not sent", "", {}, 0, 0, "KVB pass-thru-VTC command failed to send successfully."},
      {"unit query not sent", "dot 0 2 21 -> pass 00 01\n", {}, 0, 1, "KVB command failed to send successfully."},
      {"LED set 10 lies beyond the twelve bytes",
       kUnits,
       {Led("far", 0, {10}, 1)},
       0,
       2,
       "LED set 10 of sensor far lies outside the reply; skipped."},
      {"two access bytes", kUnits, {Led("x", 0, {0, 1}, 1)}, 0, 1, "Wrong number of data bytes from VTC tables."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine(kCard + "instances 1\n" + c.profile);
    TDataCollector one;
    one.SetBrennickSensorList(c.list);
    std::vector<TOutDataContainer> got;
    const size_t at = LogMark();
    // The code is dropped because rows that throw and rows that return share these checks; the
    // count, the records and the status line tell them apart.
    ThrownCode([&] { one.GetBrennick(0, &got); });
    EXPECT_EQ(c.records, got.size());
    EXPECT_EQ(c.count, one.fBrennickCount);
    if (!c.status.empty()) {
      EXPECT_TRUE(Logged(at, c.status, ILogger::eStatus));
    }
  }
  // Map 0: sixteen units looked at, none queried.
  Machine(kCard + "instances 1\n");
  TDataCollector none;
  const size_t at = LogMark();
  none.GetExpansionSlotLEDs(0, 0, &records);
  size_t invalid = 0;
  for (const std::string& t : TextsSince(at, ILogger::eVerbose))
    invalid += t == "Current Expansion Unit is invalid.";
  EXPECT_EQ(16u, invalid);
}

// An aggregate takes its state from its children's records on the same node. Children without a
// record are first read through the given access method. All aggregates of node 0 are appended
// before those of node 1.
TEST_F(GlowBoardCard, AggregatesPerNode) {
  // Second collection over I2C: every read answers "on" (FE, mask FE).
  Machine(kCard + "instances 2\ndot * 2 13.1 -> pass FE\n");
  TDataCollector collector;
  const std::vector<unsigned char> i2c = {1, 0x40, 2, 0, 0x10, 1};
  boost::shared_ptr<TSensor> child = Led("child", 0, i2c, 0xFE);
  boost::shared_ptr<TSensor> blinker = Led("blinker", 0, i2c, 0xFE);
  // Appears only as a child of "second", neither in the sensor list itself nor among the results
  // below, which forces the second collection.
  boost::shared_ptr<TSensor> missing = Led("missing", 0, i2c, 0xFE);
  TSensorList sensors = {child,
                         blinker,
                         Aggregate("onOff", {child}),
                         Aggregate("blink", {blinker}),
                         Aggregate("second", {missing}),
                         Aggregate("none", {})};
  std::vector<TOutDataContainer> results;
  // Name, node and state are all that is filled in, and that is enough to derive the aggregates.
  auto add = [&](const char* name, unsigned char node, unsigned char state) {
    TOutDataContainer r;
    r.SetLEDName(name);
    r.SetSPNodeIndex(node);
    r.SetCurrentState(state);
    results.push_back(r);
  };
  // child is on at node 0 and off at node 1, and onOff follows it with 2 and 3. blinker has state
  // 4 on both nodes, yet its aggregate comes out as 3: a blinking child does not turn an aggregate
  // on.
  add("child", 0, 2);
  add("child", 1, 3);
  add("blinker", 0, 4);
  add("blinker", 1, 4);
  const size_t mark = LogMark();
  ASSERT_TRUE(DeriveAggregateLEDs(sensors, collector, MTM_I2C, 2, results));
  std::vector<std::string> aggregates;
  // Skips the four records put in by hand; the aggregates are appended behind them.
  for (size_t i = 4; i < results.size(); ++i)
    aggregates.push_back(results[i].GetOtherIdentifyingString() + "/" + std::to_string(results[i].GetSPNodeIndex()) +
                         ":" + std::to_string(results[i].GetCurrentState()));
  EXPECT_EQ((std::vector<std::string>{"onOff/0:2", "blink/0:3", "second/0:2", "none/0:3", "onOff/1:3", "blink/1:3",
                                      "second/1:2", "none/1:3"}),
            aggregates);
  // child and blinker already have results and must not be read again, so missing is the only
  // sensor listed.
  EXPECT_TRUE(Logged(mark, "Number of elements in SensorListForAggregate = 1:\nSensor Name/Instance = missing 0\n",
                     ILogger::eDebug));

  // The chip read directly counts as one node; the IPMI path makes none.
  TSensorList chip = {Aggregate("agg", {})};
  std::vector<TOutDataContainer> chipResults;
  // The node count passed is 0, and still one aggregate record is made.
  ASSERT_TRUE(DeriveAggregateLEDs(chip, collector, Generic_Skarn, 0, chipResults));
  EXPECT_EQ(1u, chipResults.size());
  std::vector<TOutDataContainer> ipmiResults;
  ASSERT_TRUE(DeriveAggregateLEDs(chip, collector, Generic_IPMI, 0, ipmiResults));
  EXPECT_TRUE(ipmiResults.empty());
  EXPECT_TRUE(Logged(mark, "No sensor added to SensorListForAggregate", ILogger::eDebug));

  // The second collection fails: the request ends.
  Machine(kCard + "instances 1\n");
  TDataCollector failing;
  // With no results at hand every child needs the second collection, and the profile has no answer
  // for the I2C request. The reader's exception does not leave DeriveAggregateLEDs; it becomes the
  // return value false.
  std::vector<TOutDataContainer> none;
  EXPECT_FALSE(DeriveAggregateLEDs(sensors, failing, MTM_I2C, 1, none));
}

} // namespace
