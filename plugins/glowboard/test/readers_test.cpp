// The LED readers, the dispatch and the side roads over per-case machine
// profiles. Every profile here is synthetic, written inline.
#include <gtest/gtest.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/TAVIXException.h>
#include <mgmtdriver/RequestLog.h>
#include "DataCollector.h"
#include "GlowBoardTestSupport.h"
#include "RequestLedSDR.h"
#include "ReaderTestSupport.h"

using namespace NQORVTAVIX20;
using namespace glowtest;
using namespace readertest;

namespace {

// Runs the LED readers of TDataCollector against scripted machine profiles and checks the records
// they return, the log lines they write and the code they throw. A case installs its profile with
// Machine(), makes a new collector, marks the log and then calls a reader, so the checks see just
// that call's messages. Summary() turns records into text with the sensor name and index first and
// the state after the colon. ThrownCode() gives 3 for a failed read and -1 when nothing was
// thrown.
class GlowBoardReaders : public ReaderTest {};

// One block of eleven bytes serves the whole sensor list: the first access byte picks the LED set,
// the mask picks the bit. A set bit gives state 2, a clear one state 3.
TEST_F(GlowBoardReaders, IPMIBlockReader) {
  // LED sets count from 1, so set 1 is the byte 01 and set 11 is AA. Sensor b masks 01 with 0x02,
  // gets 0 and reports 3; sensor last masks AA with 0x80 and reports 2.
  const std::string good = "ipmi 0x3A 0x0A -> cc 0 01 02 00 00 0F 80 00 00 00 00 AA\n";
  struct Case {
    const char* what;
    std::string profile;
    TSensorList sensors;
    std::vector<std::string> records; // when it returns
    std::string status;               // a Status line it writes
  };
  // kMemCards has cards 0 and 2 present, 1 and 3 absent. Memory LEDs are therefore dropped at
  // index 1 and 3, while index 4, past the four card flags, is kept. A card whose presence query
  // fails counts as absent.
  const std::vector<Case> cases = {
      {"one reply, every sensor from it; the memory filter",
       kMemCards + good,
       {Led("a", 0, {1, 0}, 0x01), Led("b", 0, {1, 1}, 0x02), Led("astrel_memory", 0, {5, 2}, 0x01),
        Led("astrel_memory", 1, {5, 3}, 0x02), Led("astrel_memory_dimm", 2, {5, 4}, 0x04),
        Led("astrel_ipmi_hot_plug_mem", 3, {5, 5}, 0x08), Led("astrel_memory", 4, {5, 6}, 0x08),
        Led("last", 0, {11, 7}, 0x80)},
       {"a/0/0:2", "b/0/0:3", "astrel_memory/0/0:2", "astrel_memory_dimm/2/0:2", "astrel_memory/4/0:2", "last/0/0:2"},
       ""},
      {"LED set outside the 11 response bytes: skipped",
       kMemCards + good,
       {Led("zero", 0, {0, 0}, 0x01), Led("twelve", 0, {12, 0}, 0x01), Led("ok", 0, {2, 0}, 0x02)},
       {"ok/0/0:2"},
       "LED set 12 of sensor twelve lies outside the reply; skipped."},
      {"an unreadable card is not present",
       "ipmi-driver 1\n" + good,
       {Led("astrel_memory", 2, {5, 0}, 0x04)},
       {},
       "Presence of memory card 2 could not be read; its LEDs are left out."},
      {"a card answering an error code is not present",
       "ipmi-driver 1\nipmi 0x04 0x2D -> cc 0xCB 00 00 00 00\n" + good,
       {Led("astrel_memory", 0, {5, 0}, 0x01)},
       {},
       "Presence of memory card 0 could not be read; its LEDs are left out."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine(c.profile);
    TDataCollector collector;
    TSensorList sensors = c.sensors;
    const size_t mark = LogMark();
    EXPECT_EQ(c.records, Summary(collector.GetIPMIData(&sensors)));
    // An empty status makes no claim about Status lines; it does not mean that none were written.
    if (!c.status.empty()) {
      EXPECT_TRUE(Logged(mark, c.status, ILogger::eStatus));
    }
  }
}

TEST_F(GlowBoardReaders, IPMIBlockReaderFailures) {
  struct Case {
    const char* what;
    std::string reply;
    TSensorList sensors;
    std::vector<std::string> status;
  };
  // The length counts the data bytes after the completion code and is judged first: cc 0xC1
  // without data is a length error that also names the code, cc 0xC1 with eleven bytes is a
  // completion code error. In the last case sensor a is well formed, yet the single access byte of
  // b fails the whole call.
  const std::vector<Case> cases = {
      {"not sent", "", {}, {"IPMI command failed to send successfully."}},
      {"ten bytes",
       "ipmi 0x3A 0x0A -> cc 0 01 02 03 04 05 06 07 08 09 0A\n",
       {},
       {"Incorrect IPMI response length. LED block (netfn 0x3A, command 0x0A) answered 10 data bytes, 11 expected."}},
      {"twelve bytes",
       "ipmi 0x3A 0x0A -> cc 0 01 02 03 04 05 06 07 08 09 0A 0B 0C\n",
       {},
       {"Incorrect IPMI response length. LED block (netfn 0x3A, command 0x0A) answered 12 data bytes, 11 expected."}},
      // A controller without the LED block refuses it without data: the
      // code says why.
      {"a refusal without data",
       "ipmi 0x3A 0x0A -> cc 0xC1\n",
       {},
       {"Incorrect IPMI response length. LED block (netfn 0x3A, command 0x0A) answered 0 data bytes, 11 expected; "
        "completion code 0xC1: Invalid Command."}},
      {"completion code",
       "ipmi 0x3A 0x0A -> cc 0xC1 01 02 03 04 05 06 07 08 09 0A 0B\n",
       {},
       {"IPMI error in obtaining system event log entry: Invalid Command."}},
      {"completion code 0x81",
       "ipmi 0x3A 0x0A -> cc 0x81 01 02 03 04 05 06 07 08 09 0A 0B\n",
       {},
       {"IPMI error in obtaining system event log entry: Cannot execute command, SEL erase in progress.\n"}},
      {"a sensor of one access byte after a good one",
       "ipmi 0x3A 0x0A -> cc 0 01 02 03 04 05 06 07 08 09 0A 0B\n",
       {Led("a", 0, {1, 0}, 1), Led("b", 0, {1}, 1)},
       {"Wrong number of data byes from IPMI data table."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // kMemCards answers the card presence queries, since an unreadable card could add its own
    // Status line to the list compared below.
    Machine(kMemCards + c.reply);
    TDataCollector collector;
    TSensorList sensors = c.sensors;
    const size_t mark = LogMark();
    EXPECT_EQ(3, ThrownCode([&] { collector.GetIPMIData(&sensors); }));
    std::vector<std::string> status;
    for (const std::string& t : TextsSince(mark, ILogger::eStatus))
      status.push_back(t);
    EXPECT_EQ(c.status, status);
  }
}

// Each LED is read by a request of its own. An undefined LED number or a reply without data costs
// just that LED, while a reply of the wrong length throws.
TEST_F(GlowBoardReaders, IPMILedStatusReader) {
  struct Case {
    const char* what;
    std::string machineType;
    std::string profile;
    std::vector<std::pair<unsigned char, unsigned char>> leds; // LED 1, LED 2 identifier
    std::vector<std::string> records;
    std::string debug;
  };
  // The machine type decides how the two identifier bytes form the LED number: 21 00 is 0x0021 on
  // QL01, asked for as 00 21, but 0x2100 on QI01. The second of the six reply bytes gives the
  // state: 00 becomes 3, FF becomes 2, 01 and 80 become 4. LED 0x102 is logged with state 2, yet
  // gives no record.
  const std::vector<Case> cases = {
      {"low byte first: 21 00 is LED 0x0021",
       "QL01",
       "ipmi 0x3A 0xC0 data 00 21 -> cc 0 00 FF 00 00 00 00\n",
       {{0x21, 0x00}},
       {"Led ID#0x21/0/0:2"},
       "Using LSB"},
      {"high byte first: 21 00 is LED 0x2100, not defined",
       "QI01",
       "ipmi 0x3A 0xC0 data 21 00 -> cc 0 00 FF 00 00 00 00\n",
       {{0x21, 0x00}},
       {},
       "Current LED ID not defined."},
      {"status bytes",
       "QI01",
       "ipmi 0x3A 0xC0 data 00 01 -> cc 0 00 00 00 00 00 00\nipmi 0x3A 0xC0 data 00 02 -> cc 0 00 01 00 00 00 00\n"
       "ipmi 0x3A 0xC0 data 00 03 -> cc 0 00 80 00 00 00 00\nipmi 0x3A 0xC0 data 00 06 -> cc 0 00 FF 00 00 00 00\n",
       {{0x00, 0x01}, {0x00, 0x02}, {0x00, 0x03}, {0x00, 0x06}},
       {"Led ID#0x01/0/0:3", "Led ID#0x02/0/0:4", "Led ID#0x03/0/0:4", "Led ID#0x06/0/0:2"},
       "Using MSB"},
      {"no answer for an LED",
       "QI01",
       "ipmi 0x3A 0xC0 data 00 01 -> cc 0\nipmi 0x3A 0xC0 data 00 02 -> cc 0 00 FF 00 00 00 00\n",
       {{0x00, 0x01}, {0x00, 0x02}},
       {"Led ID#0x02/0/0:2"},
       "No IPMI LED Status response. Continue"},
      {"model B has no LED 0x12",
       "QB01",
       "ipmi 0x3A 0xC0 -> cc 0 00 FF 00 00 00 00\n",
       {{0x00, 0x12}, {0x00, 0xC5}},
       {"Led ID#0xc5/0/0:2"},
       "Adding xQB01 LEDs"},
      {"model A adds its LEDs",
       "QA01",
       "ipmi 0x3A 0xC0 -> cc 0 00 FF 00 00 00 00\n",
       {{0x00, 0xD8}},
       {"Led ID#0xd8/0/0:2"},
       "Adding xQA01 LEDs"},
      {"an id of three digits",
       "QI01",
       "ipmi 0x3A 0xC0 -> cc 0 00 FF 00 00 00 00\n",
       {{0x01, 0x02}},
       {},
       "LED Name = Led ID#0x102. CurrentState = 2. SetSensorType = 0. "},
      {"no record at all", "QI01", "", {}, {}, "Using MSB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine("ipmi-driver 1\n" + c.profile);
    TDataCollector collector;
    collector.SetMachineType(c.machineType);
    std::vector<TLedSDR> sdrs;
    for (const auto& led : c.leds) {
      TLedSDR sdr;
      sdr.SetLED1Identifier(led.first);
      sdr.SetLED2Identifier(led.second);
      // The instance must come back below as the location index of the record.
      sdr.SetEntityInstance(7);
      sdrs.push_back(sdr);
    }
    const size_t mark = LogMark();
    const std::vector<TOutDataContainer> records = collector.GetIPMILedStatus(sdrs, nullptr);
    EXPECT_EQ(c.records, Summary(records));
    EXPECT_TRUE(Logged(mark, c.debug, ILogger::eDebug));
    for (const TOutDataContainer& r : records) {
      EXPECT_EQ(1, r.GetLocationName());
      EXPECT_EQ(7, r.GetLocationIndex());
    }
  }
  // The row of LED 0x0021 gives type, index and nominal state.
  Machine("ipmi-driver 1\nipmi 0x3A 0xC0 -> cc 0 00 00 00 00 00 00\n");
  TDataCollector collector;
  TLedSDR sdr;
  sdr.SetLED2Identifier(0x23);
  const std::vector<TOutDataContainer> records = collector.GetIPMILedStatus({sdr}, nullptr);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(66, records[0].GetSensorType());
  EXPECT_EQ(2, records[0].GetNominalState());
  // A wrong length stops the call.
  Machine("ipmi-driver 1\nipmi 0x3A 0xC0 -> cc 0 00 00 00 00 00\n");
  // Five data bytes where the cases above send six.
  TDataCollector shortReply;
  const size_t mark = LogMark();
  EXPECT_EQ(3, ThrownCode([&] { shortReply.GetIPMILedStatus({sdr}, nullptr); }));
  EXPECT_TRUE(Logged(mark, "Incorrect IPMI LED Status response length.", ILogger::eStatus));
}

// Sets count from 0 here, not from 1 as in the IPMI block, and follow two leading bytes, so set n
// is byte n + 2 of the fourteen.
TEST_F(GlowBoardReaders, ChipReader) {
  const std::string fourteen = "00 00 01 02 04 08 10 20 40 80 00 00 00 FF";
  struct Case {
    const char* what;
    std::string reply;
    TSensorList sensors;
    std::vector<std::string> records;
    std::string status;
    bool throws;
  };
  // Set 2 is byte 4, value 04; the mask 0x02 gives 0 and b reports 3. Set 11 is byte 13, the last,
  // so set 12 has no byte and is skipped. The aggregate has no access bytes, gives no record and
  // does not fail the check for exactly one.
  const std::vector<Case> cases = {
      {"three LEDs from one reply, an aggregate between them",
       fourteen,
       {Led("a", 0, {0}, 0x01), Aggregate("agg", {}), Led("b", 0, {2}, 0x02), Led("c", 0, {11}, 0x80)},
       {"a/0/0:2", "b/0/0:3", "c/0/0:2"},
       "",
       false},
      {"LED set 12 lies beyond the reply",
       fourteen,
       {Led("far", 0, {12}, 1), Led("near", 0, {1}, 2)},
       {"near/0/0:2"},
       "LED set 12 of sensor far lies outside the reply; skipped.",
       false},
      {"13 bytes", "00 00 01 02 04 08 10 20 40 80 00 00 00", {}, {}, "Incorrect return data length.", true},
      {"15 bytes", fourteen + " 00", {}, {}, "Incorrect return data length.", true},
      {"two access bytes",
       fourteen,
       {Led("a", 0, {0}, 1), Led("b", 0, {0, 1}, 1)},
       {},
       "Wrong number of data bytes from VLM tables",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine("probe skarn true\nskarn 0xED -> pass " + c.reply + "\n");
    TDataCollector collector;
    TSensorList sensors = c.sensors;
    unsigned char h8Data[255] = {0};
    const size_t mark = LogMark();
    // Declared outside the lambda so that it stays empty when the reader throws, as the throwing
    // cases expect.
    std::vector<TOutDataContainer> records;
    const int code = ThrownCode([&] { records = collector.GetH8DataViaSkarn(&sensors, h8Data); });
    EXPECT_EQ(c.throws ? 3 : -1, code);
    EXPECT_EQ(c.records, Summary(records));
    if (!c.status.empty()) {
      EXPECT_TRUE(Logged(mark, c.status, ILogger::eStatus));
    }
  }
  // One frame per call, whatever the number of LEDs.
  size_t frames = 0;
  // The sum runs over all five cases, the throwing ones included, so it needs a request log that
  // Machine() does not empty between them.
  for (const auto& r : mgmtdriver::RequestLogRecords())
    frames += r.kind == mgmtdriver::ERequestKind::eSkarn;
  EXPECT_EQ(cases.size(), frames);
  // A failed send.
  Machine("probe skarn true\n");
  TDataCollector collector;
  TSensorList none;
  unsigned char h8Data[255];
  const size_t mark = LogMark();
  EXPECT_EQ(3, ThrownCode([&] { collector.GetH8DataViaSkarn(&none, h8Data); }));
  EXPECT_EQ(std::vector<std::string>{"Skarn command failed to send successfully."}, TextsSince(mark, ILogger::eStatus));
}

} // namespace
