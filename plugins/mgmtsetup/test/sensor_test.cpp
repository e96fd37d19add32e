// The environmental sensors: card and chip reads, the chip exchange and the
// numeric-sensor instances. Every reply here is synthetic.
#include <dirent.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <mgmtdriver/SPLibrary.h>
#include <tavixcore/TAVIXException.h>
#include "MgmtSetupTestSupport.h"
#include "SPEnviron.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;
using namespace mgmtsetuptest;

namespace {

// The two log levels that the expected lines below are paired with. A line written at the other
// level counts as a different entry.
const int D = ILogger::eDebug, V = ILogger::eVerbose;

// One exported sensor with its numbers already parsed, so tests can compare integers. Sensors()
// fills it by position, so the field order here must match the order of the values there.
struct TReading {
  std::string deviceId;
  int reading;
  int units;
  int modifier;
  int node;
};

// The numeric sensors in `ns`, in the order they were added.
std::vector<TReading> Sensors(const boost::shared_ptr<ICIMNamespace>& ns) {
  // std::stoi throws on text that does not start with a number, so a property without a usable
  // number ends the test instead of passing as 0.
  std::vector<TReading> out;
  for (const auto& i : Instances(ns, "QORVEX_SP_NumericSensor"))
    out.push_back({Value(i, "DeviceID"), std::stoi(Value(i, "CurrentReading")), std::stoi(Value(i, "BaseUnits")),
                   std::stoi(Value(i, "UnitModifier")), std::stoi(Value(i, "SourceNode"))});
  return out;
}

// Each byte becomes a blank and two upper-case digits, so 184 gives " B8" and the result can
// follow "pass" directly. Just the low eight bits are written.
std::string Hex(const std::vector<int>& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int b : bytes) {
    text += " ";
    text += digits[(b >> 4) & 15];
    text += digits[b & 15];
  }
  return text;
}

// A chip reply: the length byte, then zeros up to `length`, with `set` bytes
// placed at their positions.
std::string ChipReply(int length, const std::vector<std::pair<int, int>>& set = {}) {
  // At least one byte is allocated because the length byte is stored at index 0 in any case.
  // Positions in `set` are not checked, so they must lie below `length`. An entry for position 0
  // would replace the length byte.
  std::vector<int> bytes(static_cast<size_t>(length > 0 ? length : 1), 0);
  bytes[0] = length;
  for (const auto& s : set)
    bytes[static_cast<size_t>(s.first)] = s.second;
  return "pass" + Hex(bytes);
}

// Runs one whole collection against a scripted chip: the replies are installed first, then the
// namespace is built for machine type `mtm`, which decides the chip family, and then the plugin
// fills it. The namespace goes back through `out`, and the return value is the log of the
// collection.
std::vector<TLogLine> CollectChip(const std::string& mtm, const std::string& replies,
                                  boost::shared_ptr<ICIMNamespace>* out) {
  auto machine = Machine("probe skarn true\nprobe wdnstop true\n" + replies);
  boost::shared_ptr<ICIMNamespace> ns = Snapshot("SYS", mtm);
  std::vector<boost::shared_ptr<ICIMClass>> classes = Classes(ns, {"QORVEX_SP_NumericSensor"});
  // The mark is taken after the namespace and classes are set up, so the returned log starts with
  // GetData and holds no setup lines.
  const size_t mark = tavixtest::CoreLogSize();
  Plugin().GetData(ns, classes);
  *out = ns;
  return LogSince(mark);
}

// Returns the names as readdir gives them: unsorted, without the directory, and with "." and ".."
// among them. A directory that cannot be opened gives an empty list, so callers have to filter and
// check for themselves.
std::vector<std::string> FileNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

} // namespace

TEST(MgmtSetupSensors, RecordIsAPlainValue) {
  TSPSensor empty;
  EXPECT_EQ(empty.GetNode(), 0);
  EXPECT_EQ(empty.GetCurrentReading(), 0);
  EXPECT_EQ(empty.GetDescription(), "");
  // The form without a node leaves it at 0, and its first argument is the instance. The longer
  // form used for `card` below takes the node in front of the instance.
  TSPSensor chip(3, -1200, 5, -2, "12 Voltage");
  EXPECT_EQ(chip.GetNode(), 0);
  EXPECT_EQ(chip.GetInstance(), 3);
  std::vector<TSPSensor> held;
  {
    TSPSensor card(1, 2, 502, 5, -2, "Planar Voltage +5v");
    held.push_back(card);
    // Changing the returned text must not reach the sensor, so the description is read again after
    // the copy has grown.
    std::string copy = card.GetDescription();
    copy += "x";
    EXPECT_EQ(card.GetDescription(), "Planar Voltage +5v");
  }
  // `card` is gone by now, so this holds only if the vector's element keeps a description of its
  // own.
  EXPECT_EQ(held[0].GetDescription(), "Planar Voltage +5v");
  EXPECT_EQ(held[0].GetNode(), 1);
}

TEST(MgmtSetupSensors, CardReadingsOfEveryInstanceAreExportedOnce) {
  // The script numbers instances from 0, while the exported nodes start at 1, so "dot 0" ends up
  // as Node1. Card replies carry the low byte first: F6 01 is 0x01F6 = 502, and with modifier -2
  // that is 5.02 V. Voltages are signed, so 48 FB is 0xFB48 = 64328 - 65536 = -1208. Temperatures
  // are unsigned, so 00 80 17 gives 32768, with the third byte ignored.
  auto machine = Machine("probe dotcommand true\nprobe spcomm true\ninstances 2\ndot * 2 1.1 -> pass 00\n"
                         "dot 0 2 2.2.1.1 -> pass F6 01\n" // 5.02 V
                         "dot 0 2 2.2.1.4 -> pass 48 FB\n" // -12.08 V
                         "dot 1 2 2.2.1.1 -> pass 00 80\n" // -327.68 V
                         "dot 0 2 2.1.4.2 -> pass FF FF\n" // unsigned: 655.35 degrees
                         "dot 0 2 2.1.1.1 -> pass B8\n"    // one byte: 1.84 degrees
                         "dot 1 2 2.1.1.1 -> pass 00 80 17\n"
                         "dot 0 2 2.3.1 -> pass FF\n" // 255 percent, not limited
                         "dot 0 2 2.3.2 -> pass\n");  // answered with no bytes
  auto ns = Snapshot();
  std::vector<boost::shared_ptr<ICIMClass>> classes = Classes(ns, {"QORVEX_SP_NumericSensor"});
  const size_t mark = tavixtest::CoreLogSize();
  Plugin().GetData(ns, classes);
  std::vector<TLogLine> log = LogSince(mark);

  // The order is by kind first, then by node: voltages of both nodes, then temperatures, then
  // fans. Commands that are unanswered, or answered with no bytes, have no row here, since they
  // must not produce an instance.
  struct Want {
    const char* id;
    int reading, units, modifier, node;
  } wanted[] = {
      {"Planar Voltage +5v-Node1", 502, 5, -2, 1},
      {"Planar Voltage -12v-Node1", -1208, 5, -2, 1},
      {"Planar Voltage +5v-Node2", -32768, 5, -2, 2},
      {"Center card temperature-Node1", 0xB8, 2, -2, 1},
      {"DASD Sensor 2 Temperature -Node1", 65535, 2, -2, 1},
      {"Center card temperature-Node2", 32768, 2, -2, 2},
      {"Fan 1 speed-Node1", 255, 65, 0, 1},
  };
  std::vector<TReading> got = Sensors(ns);
  // This has to stop the test on a mismatch, because the loop below indexes `wanted` with the size
  // of `got`. It also catches a sensor exported twice.
  ASSERT_EQ(got.size(), sizeof(wanted) / sizeof(wanted[0])) << Describe(log);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].deviceId, wanted[i].id);
    EXPECT_EQ(got[i].reading, wanted[i].reading) << wanted[i].id;
    EXPECT_EQ(got[i].units, wanted[i].units) << wanted[i].id;
    EXPECT_EQ(got[i].modifier, wanted[i].modifier) << wanted[i].id;
    EXPECT_EQ(got[i].node, wanted[i].node) << wanted[i].id;
  }
  std::string missing;
  EXPECT_TRUE(InOrder(log,
                      {{V, "GetKVBVoltage() entered."},
                       {V, "sendKVBCommand entered."},
                       {V, "Sent KVB command: 2.2.1.1. Status: 1. ReturnDataLen:2."},
                       {D, "Planar Voltage +5v = 502"},
                       {V, "Sent KVB command: 2.2.1.2. Status: 0. ReturnDataLen:0."},
                       {D, "Unable to communicate with system management hardware for dot command: 2.2.1.2."},
                       {D, "No data retrieved for Planar Voltage +3v"},
                       {V, "GetKVBVoltage() completed."},
                       {V, "Sent KVB command: 2.3.2. Status: 1. ReturnDataLen:0."},
                       {D, "No data retrieved for Fan 2 speed"},
                       {V, "ExportKVBVoltages() entered."},
                       {V, "printSensorVector() entered."},
                       {D, "Obtained SystemName."},
                       {V, "Instance          = 0"},
                       {V, "SourceNode        = 1"},
                       {V, "DeviceID          = Planar Voltage +5v-Node1"},
                       {V, "SensorDescription = Planar Voltage +5v"},
                       {V, "CurrentReading    = 502"},
                       {V, "BaseUnits         = 5"},
                       {V, "UnitModifier      = -2"},
                       {V, "ExportKVBVoltages() completed."}},
                      &missing))
      << missing << "\n"
      << Describe(log);
  // An empty reply is no data, not a failed exchange: only instance 1, which
  // has no answer for 2.3.2 at all, reports a failed exchange.
  EXPECT_EQ(CountText(log, "Unable to communicate with system management hardware for dot command: 2.3.2."), 1u);
  // The first instance is the +5v reading of node 1, as in the first row of `wanted`. It stands in
  // for the rest in checking the properties that Sensors() does not read.
  auto first = Instances(ns, "QORVEX_SP_NumericSensor")[0];
  EXPECT_EQ(Value(first, "SystemName"), "SYS");
  EXPECT_EQ(Value(first, "SystemCreationClassName"), "QORVEX_ComputerSystem");
  EXPECT_EQ(Value(first, "SensorDescription"), "Planar Voltage +5v");
}

TEST(MgmtSetupSensors, NodeNumbersWrapInEightBits) {
  // The node is the instance plus one, kept in eight bits: 255 + 1 = 256 becomes 0. The reply 4B
  // is 75.
  auto machine = Machine("probe dotcommand true\ndot 255 2 2.3.8 -> pass 4B\n");
  SPLibrary library;
  auto ns = Snapshot();
  {
    TSPEnviron environ(ns, &library, Plugin().fPluginProvider);
    // The instance must be set before the fans are read, since it selects the scripted reply and
    // also yields the node number.
    environ.fSPInstance = 255;
    // The return value is not a count: it is 0 here although one fan is collected and exported
    // below.
    EXPECT_EQ(environ.GetKVBFans(), 0);
    environ.ExportKVBFans();
  }
  std::vector<TReading> got = Sensors(ns);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].deviceId, "Fan 8 speed-Node0");
  EXPECT_EQ(got[0].node, 0);
  EXPECT_EQ(got[0].reading, 75);
}

TEST(MgmtSetupSensors, ChipReadings) {
  // Each case scripts the replies to up to three chip commands: 0xA6 for voltages, 0xA2 for fans
  // and 0xA4 for temperatures. Chip values carry the high byte first, unlike the card's: 04 B0 is
  // 1200, and FB 50 is 64336 - 65536 = -1200. The logged checksum 90 brings command 166 to 256,
  // which is 0 in eight bits.
  struct Case {
    const char* what;
    std::string mtm; // QS01-03 Velmar, QS04-05 Fennic, QS06 Kirran, QS07-09 Blade
    // The reply length must fit the family, or the whole list is dropped. Velmar fans start at
    // byte 6 with two bytes each, so 16 bytes give (16 - 6) / 2 = 5 fans and 22 give 8. A length
    // of 20 works out as 7 fans and is still refused. Fennic fans start at byte 5, so 15 bytes
    // also give 5.
    std::string replies;
    // The list is compared whole, so an extra, missing or reordered sensor fails the case. An
    // empty list means that nothing may be exported.
    std::vector<std::string> ids; // the DeviceIDs, in order
    // May be shorter than the ID list; sensors past its end have their readings left unchecked.
    // The Kirran case gives all sixteen, which shows that the 99 placed at byte 13 lies beyond the
    // last temperature and is not reported.
    std::vector<int> readings;    // of the first ids
    std::vector<TLogLine> wanted;
  } cases[] = {
      {"Velmar voltages",
       "QS02ZZ",
       "skarn 0xA6 -> " + ChipReply(18, {{4, 0x04}, {5, 0xB0}, {6, 0xFB}, {7, 0x50}}) + "\n",
       {"12 Voltage-Node1", "5 Voltage-Node1", "3.3 Voltage-Node1", "2.5 Voltage-Node1", "1.5 Voltage-Node1",
        "1.25 Voltage-Node1", "CPU Core Voltage-Node1"},
       {1200, -1200, 0},
       {{V, "Sending Skarn command: Length = 2, cmd = 166, expectedcmd = 166, checksum = 90, cmddataLen = 0, "
            "ack = 0, isreadflag = 1, "},
        {V, "Result of Skarn cmd: Status: 1. ReturnDataLen:18."},
        {V, "h8Data = 18 0 0 0 4 176 251 80 0 0 0 0 0 0 0 0 0 0 "},
        {D, "Data retrieved for Skarn Voltage"},
        {D, "12 Voltage = 1200"},
        {D, "5 Voltage = -1200"},
        {D, "No data retrieved for Skarn Fans."},
        {D, "No data retrieved for Skarn Temperature"}}},
      {"Kirran voltages of Velmar length",
       "QS06ZZ",
       "skarn 0xA6 -> " + ChipReply(18) + "\n",
       {},
       {},
       {{D, "Did not obtain correct returnLength for Kirran MSG_VOLTAGE_LIST"}}},
      {"Velmar wrong lengths",
       "QS01A2B",
       "skarn 0xA6 -> " + ChipReply(16) + "\nskarn 0xA4 -> " + ChipReply(9) + "\nskarn 0xA2 -> " + ChipReply(20) + "\n",
       {},
       {},
       {{D, "Did not obtain correct returnLength for Velmar/Tosk/Ambrel MSG_VOLTAGE_LIST"},
        {V, "Fans for Velmar/Tosk/Ambrel."},
        {D, "Num_fans calculated = 7"},
        {D, "Did not obtain correct returnLength for Velmar/Tosk/Ambrel ALERT_FAN_INFORMATION"},
        {D, "Did not obtain correct returnLength for Velmar/Tosk/Ambrel MSG_TEMPERATURE_LIST"}}},
      {"Fennic wrong lengths",
       "QS04AB",
       "skarn 0xA6 -> " + ChipReply(16) + "\nskarn 0xA2 -> " + ChipReply(16) + "\nskarn 0xA4 -> " + ChipReply(10) +
           "\n",
       {},
       {},
       {{D, "Did not obtain correct returnLength for Fennic MSG_VOLTAGE_LIST"},
        {D, "Did not obtain correct returnLength for Fennic/Drolet ALERT_FAN_INFORMATION"},
        {D, "Did not obtain correct returnLength for Fennic MSG_TEMPERATURE_LIST"}}},
      {"Kirran and Blade temperature lengths",
       "QS08AB",
       "skarn 0xA6 -> " + ChipReply(18) + "\nskarn 0xA4 -> " + ChipReply(10) + "\n",
       {},
       {},
       {{D, "Did not obtain correct returnLength for Blade MSG_VOLTAGE_LIST"},
        {D, "Did not obtain correct returnLength for Blade MSG_TEMPERATURE_LIST"}}},
      {"Velmar five fans",
       "QS01AB",
       "skarn 0xA2 -> " + ChipReply(16, {{2, 9}, {3, 5}, {4, 4}, {6, 0x0B}, {7, 0xB8}}) + "\n",
       {"Fan 1-Node1", "Fan 2-Node1", "Fan 3-Node1", "Fan 4-Node1", "Fan 5-Node1"},
       {3000, 0},
       {{V, "Fans for Velmar/Tosk/Ambrel."},
        {D, "Num_fans calculated = 5"},
        {D, "Fan Speed      = 9"},
        {D, "Fans Expected  = 5"},
        {D, "Fans Installed = 4"},
        {V, "i = 0  h8Data[i+6]<<8 = 2816  h8Data[i+7]<<8 = 184"},
        {D, "Fan 1 = 3000"},
        {V, "i = 8  h8Data[i+6]<<8 = 0  h8Data[i+7]<<8 = 0"},
        {D, "Fan 5 = 0"}}},
      {"Velmar six fans",
       "QS01AB",
       "skarn 0xA2 -> " + ChipReply(18) + "\n",
       {"Fan 1-Node1", "Fan 2-Node1", "Fan 3-Node1", "Fan 4-Node1", "Fan 5-Node1", "Fan 6-Node1"},
       {},
       {}},
      {"Velmar eight fans",
       "QS03AB",
       "skarn 0xA2 -> " + ChipReply(22, {{20, 1}, {21, 2}}) + "\n",
       {"Fan 1-Node1", "Fan 2-Node1", "Fan 3-Node1", "Fan 4-Node1", "Fan 5-Node1", "Fan 6-Node1", "Fan 7-Node1",
        "Fan 8-Node1"},
       {0, 0, 0, 0, 0, 0, 0, 258},
       {}},
      {"Fennic fans",
       "QS05AB",
       "skarn 0xA2 -> " + ChipReply(15, {{5, 0x10}, {6, 0x01}}) + "\n",
       {"Fan 1-Node1", "Fan 2-Node1", "Fan 3-Node1", "Fan 4-Node1", "Fan 5-Node1"},
       {4097},
       {{V, "Fans for Fennic/Drolet."}, {V, "i = 0  h8Data[i+5]<<8 = 4096  h8Data[i+6]<<8 = 1"}}},
      {"Kirran fans and temperatures",
       "QS06AB",
       "skarn 0xA2 -> " + ChipReply(28, {{4, 2}, {5, 3}}) + "\nskarn 0xA4 -> " +
           ChipReply(18, {{6, 22}, {7, 40}, {13, 99}}) + "\n",
       {"Fan 1-Node1", "Fan 2-Node1", "Fan 3-Node1", "Fan 4-Node1", "Fan 5-Node1", "Fan 6-Node1", "Fan 7-Node1",
        "Fan 8-Node1", "Fan 9-Node1", "Ambient Temperature-Node1", "Processor Area Temperature-Node1",
        "CPU 2 Temperature-Node1", "CPU 3 Temperature-Node1", "CPU 4 Temperature-Node1", "DASD 1 Temperature-Node1",
        "DASD 2 Temperature-Node1"},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 22, 40, 0, 0, 0, 0, 0},
       {{D, "Fans Expected Kirran  = 2"}, {D, "Fans Expected Pomber = 3"}}},
      {"Blade: no fans, temperatures from byte 5",
       "QS09AB",
       "skarn 0xA2 -> " + ChipReply(16) + "\nskarn 0xA4 -> " + ChipReply(9, {{5, 30}, {8, 45}}) + "\n",
       {"Ambient Temperature-Node1", "CPU 1 Temperature-Node1", "CPU 2 Temperature-Node1", "DASD 1 Temperature-Node1"},
       {30, 0, 0, 45},
       {{D, "No Fan information available for blades."}}},
      {"failed exchange",
       "QS01AB",
       "skarn 0xA6 -> fail\n",
       {},
       {},
       {{V, "Result of Skarn cmd: Status: 0. ReturnDataLen:0."},
        {D, "Skarn command status = fail."},
        {V, "h8Data = "},
        {D, "No data retrieved for Skarn Voltage"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new namespace for each case keeps sensors of an earlier machine out of the comparison.
    boost::shared_ptr<ICIMNamespace> ns;
    std::vector<TLogLine> log = CollectChip(c.mtm, c.replies, &ns);
    std::vector<TReading> got = Sensors(ns);
    std::vector<std::string> ids;
    for (const TReading& r : got)
      ids.push_back(r.deviceId);
    EXPECT_EQ(ids, c.ids) << Describe(log);
    // Both bounds are needed: a wrong ID list does not stop the test, so `got` can be shorter than
    // the expected readings.
    for (size_t i = 0; i < c.readings.size() && i < got.size(); ++i)
      EXPECT_EQ(got[i].reading, c.readings[i]) << got[i].deviceId;
    for (const TReading& r : got) {
      EXPECT_EQ(r.node, 1);
      // The kind is taken from the DeviceID, since TReading has no field for it. "Volt" is
      // searched for anywhere because the names begin differently, as in "12 Voltage" and "CPU
      // Core Voltage"; whatever is neither voltage nor fan counts as a temperature. Chip
      // temperatures have modifier 0, where the card's have -2, and chip fans use unit 19, where
      // the card's use 65.
      const bool volts = r.deviceId.find("Volt") != std::string::npos;
      const bool fan = r.deviceId.compare(0, 4, "Fan ") == 0;
      EXPECT_EQ(r.units, volts ? 5 : fan ? 19 : 2) << r.deviceId;
      EXPECT_EQ(r.modifier, volts ? -2 : 0) << r.deviceId;
    }
    std::string missing;
    EXPECT_TRUE(InOrder(log, c.wanted, &missing)) << missing << "\n" << Describe(log);
  }
}

// A chip that claims more than the 255 bytes of the reply buffer: the reads
// and the dump stay inside it.
TEST(MgmtSetupSensors, OverlongChipReplyStaysInItsBuffer) {
  // ChipReply() would put 255 in the length byte and the reply would be refused. Setting it to 18,
  // the Velmar voltage length, lets the reply through to the reading code, so all seven voltages
  // appear although the exchange claims 300 bytes.
  std::vector<int> bytes(255, 7);
  bytes[0] = 18;
  boost::shared_ptr<ICIMNamespace> ns;
  std::vector<TLogLine> log = CollectChip("QS01AB", "skarn 0xA6 -> pass" + Hex(bytes) + " claim 300\n", &ns);
  EXPECT_EQ(Sensors(ns).size(), 7u);
  // Keeps the first dump only, which belongs to the voltage command. The fan and temperature
  // commands have no scripted reply in this test.
  std::string dump;
  for (const TLogLine& l : log)
    if (l.text.compare(0, 9, "h8Data = ") == 0 && dump.empty())
      dump = l.text;
  size_t numbers = 0;
  for (char ch : dump)
    numbers += ch == ' ';
  EXPECT_EQ(numbers, 2u + 255u) << dump; // "h8Data =" and its blank, then 255 numbers each with a blank
}

TEST(MgmtSetupSensors, FamilyOutsideTheFourCollectsNothing) {
  // The commands do have replies, and 18 and 16 bytes are lengths that the Velmar cases accept for
  // voltages and fans. Nothing being collected therefore comes from the family, not from a silent
  // chip.
  auto machine = Machine("probe skarn true\nskarn 0xA6 -> " + ChipReply(18) + "\nskarn 0xA2 -> " + ChipReply(16) +
                         "\nskarn 0xA4 -> " + ChipReply(10) + "\n");
  SPLibrary library;
  auto ns = Snapshot();
  const size_t mark = tavixtest::CoreLogSize();
  {
    TSPEnviron environ(ns, &library, Plugin().fPluginProvider);
    // A value that matches none of the four families, so each getter has to reach its "No
    // matching" branch.
    const ESkarn_Machines other = static_cast<ESkarn_Machines>(4);
    EXPECT_EQ(environ.GetSkarnVoltage(other), 0);
    EXPECT_EQ(environ.GetSkarnFan(other), 0);
    EXPECT_EQ(environ.GetSkarnTemperature(other), 0);
    // Checked inside the block because the lists belong to `environ` and end with it.
    EXPECT_TRUE(environ.SkarnVoltages().empty() && environ.SkarnFans().empty() && environ.SkarnTemps().empty());
  }
  std::string missing;
  EXPECT_TRUE(InOrder(LogSince(mark),
                      {{D, "No matching Skarn_Type for MSG_VOLTAGE_LIST"},
                       {D, "No matching Skarn_Type for ALERT_FAN_INFORMATION"},
                       {D, "No matching Skarn_Type for MSG_TEMPERATURE_LIST"}},
                      &missing))
      << missing;
}

TEST(MgmtSetupSensors, SilentWithoutARecordButStillCollected) {
  auto machine = Machine("probe dotcommand true\ndot 0 2 2.2.1.1 -> pass F6 01\n");
  SPLibrary library;
  auto ns = Snapshot();
  // Taken after the machine and namespace are set up, so that any log lines from those steps do
  // not count against the silence expected below.
  const size_t mark = tavixtest::CoreLogSize();
  {
    // The third argument is the plugin provider in the other tests. With a null one the collection
    // must add nothing to the log, yet still read and export the sensor.
    TSPEnviron environ(ns, &library, nullptr);
    environ.fSPInstance = 0;
    environ.GetKVBVoltage();
    // Exports what the call before it collected, so the two cannot be swapped. One command is
    // answered, hence the single sensor below.
    environ.ExportKVBVoltages();
  }
  EXPECT_EQ(tavixtest::CoreLogSize(), mark);
  EXPECT_EQ(Sensors(ns).size(), 1u);
}

// ---------------------------------------------------------------------------
// The demo machines, through the collector

TEST(MgmtSetupDemo, HarvesterReportsTheServiceProcessor) {
  // Runs the built harvester as a child process and searches its text report. The two machines
  // mirror each other: "demo" has to show card sensors and no chip voltage, "demo-chip" the
  // reverse.
  struct Case {
    const char* machine;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"demo",
       {"QORVEX_SP_ComputerSystem", ":Node1", "Planar Voltage +5v-Node1", "Fan 1 speed-Node1"},
       {"CPU Core Voltage"}},
      {"demo-chip",
       {"12 Voltage-Node1", "Fan 1-Node1", "Ambient Temperature-Node1"},
       {"QORVEX_SP_ComputerSystem", "Planar Voltage"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    const std::string machine = std::string(TAVIX_DIST_DIR) + "/data/profiles/" + c.machine;
    // GTEST_SKIP returns from the whole test, so a missing profile also leaves out the machines
    // after it.
    if (access((machine + "/sp.profile").c_str(), R_OK) != 0)
      GTEST_SKIP() << machine << " is not built";
    // Each run gets its own directory, used for output and as working directory, so a report found
    // there comes from this run.
    tavixtest::TempDir out;
    tavixtest::ChildOptions o;
    o.argv = {std::string(TAVIX_DIST_DIR) + "/harvester", "-b", "-text", "-d", out.path()};
    // Tells the child which machine profile to use; it is set for the child only, through its
    // options.
    o.env["TAVIX_MACHINE_PROFILE"] = machine;
    o.workDir = out.path();
    o.timeoutSeconds = 90;
    tavixtest::ChildResult r = tavixtest::RunChild(o);
    // Both parts matter: the status means something only if the child exited by itself.
    ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
    std::string report;
    // If there were several .txt files, the last one listed would be the report that is searched.
    for (const std::string& name : FileNames(out.path()))
      if (tavixtest::EndsWith(name, ".txt"))
        report = tavixtest::ReadFile(out.file(name));
    // Without this stop, an empty report would satisfy all the `absent` checks below.
    ASSERT_FALSE(report.empty()) << tavixtest::Describe(r);
    for (const std::string& p : c.present)
      EXPECT_NE(report.find(p), std::string::npos) << p;
    for (const std::string& a : c.absent)
      EXPECT_EQ(report.find(a), std::string::npos) << a;
  }
}
