// The serial and dial settings: decoders, the item walk of the readers, the
// pass over the card's components, the four readers and the demo machine.
// Every reply here is synthetic, built from (vid1, vid2, data) items.
#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <map>
#include <gtest/gtest.h>
#include <mgmtdriver/SPLibrary.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>
#include "DialDecoders.h"
#include "MgmtSetupTables.h"
#include "MgmtSetupTestSupport.h"
#include "testing/ResultFile.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace mgmtsetuptest;
using tavixtest::HexBytes;
using tavixtest::ItemReply;
using tavixtest::ReplyItem;
using tavixtest::StringItemData;

namespace {

// Severities as they appear in the expected log lines. In the labels and comments of the item
// tests, D instead means an item's data length.
const int D = ILogger::eDebug, V = ILogger::eVerbose;
// RunReader and RunPass put this before their statements: a single service processor that can be
// reached by dot commands.
const char kCard[] = "probe dotcommand true\nprobe spcomm true\ninstances 1\n";
const std::string kEndpoint = "QORVEX_ServProc_DialProtocolEndpoint";

// The values are the digits that end the class names and the flag names: eSerial is 3, so its
// instances are read from kEndpoint + "3" and its flag is fServProc_DialProtocolEndpoint3.
enum EReader { eDialout = 1, eDialin = 2, eSerial = 3, eAlerts = 4 };

// The plug-in object is shared by the whole test program, so all four flags are cleared first;
// otherwise a class asked for in an earlier test would still be read here.
void SetFlags(std::initializer_list<int> readers) {
  TMgmtSetupPluginCallbacks& p = Plugin();
  p.fServProc_DialProtocolEndpoint1 = p.fServProc_DialProtocolEndpoint2 = p.fServProc_DialProtocolEndpoint3 =
      p.fServProc_DialProtocolEndpoint4 = false;
  for (int r : readers) {
    if (r == eDialout)
      p.fServProc_DialProtocolEndpoint1 = true;
    if (r == eDialin)
      p.fServProc_DialProtocolEndpoint2 = true;
    if (r == eSerial)
      p.fServProc_DialProtocolEndpoint3 = true;
    if (r == eAlerts)
      p.fServProc_DialProtocolEndpoint4 = true;
  }
}

// The load-time paths, so each test starts from them.
void ResetPaths() {
  cmd_SerialPort[3] = 1;
  cmd_DialOutSettings[3] = 1;
  cmd_DialinSettings[3] = 1;
  cmd_AuthorityLevels[3] = 1;
  cmd_LastLogin[3] = 1;
  cmd_DialoutAlerts[3] = 0xFF;
}

std::string Dot(const std::string& path, const std::vector<uint8_t>& reply) {
  return "dot 0 2 " + path + " -> pass " + HexBytes(reply) + "\n";
}

// `status` starts at -1, so a 0 can only come from the call under test, and `instances` stays
// empty when the namespace has no such class.
struct TRun {
  std::vector<TLogLine> log;
  std::vector<boost::shared_ptr<ICIMInstance>> instances;
  std::vector<std::string> paths; // the dot requests, as dotted text with the length
  int status = -1;
};

std::string PathOf(const mgmtdriver::TRequestRecord& r) {
  std::string text;
  for (unsigned char b : r.path)
    text += (text.empty() ? "" : ".") + std::to_string(b);
  return text;
}

// Runs one reader, with only its own class asked for, on a machine of these
// statements.
TRun RunReader(EReader reader, const std::string& statements, uint8_t instance = 1,
               boost::shared_ptr<ICIMNamespace> ns = boost::shared_ptr<ICIMNamespace>()) {
  // Held until the function returns and declared before the library, so the synthetic machine
  // outlives the object that talks to it.
  auto machine = Machine(kCard + statements);
  SPLibrary library;
  if (!ns)
    ns = Snapshot("SYS", "M1234");
  ResetPaths();
  SetFlags({reader});
  TMgmtSetupPluginCallbacks& plugin = Plugin();
  // Both logs are marked only after Snapshot() and Plugin() have run: the first use of either
  // builds the plug-in run, and its start-up lines would otherwise be taken for the reader's.
  mgmtdriver::ClearRequestLog();
  const size_t mark = tavixtest::CoreLogSize();
  TRun run;
  switch (reader) {
  case eSerial:
    // The last argument is the service processor counted from 0. The instances show it counted
    // from 1: 0 gives SourceNode "1" and the Name "M1234-Node1".
    run.status = plugin.getSerialPortData(ns, instance, &library, "M1234", "SYS", 0);
    break;
  case eDialout:
    run.status = plugin.getDialoutSettings(ns, instance, &library, "M1234", "SYS", 0);
    break;
  case eDialin:
    run.status = plugin.getDialinSettings(ns, instance, &library, "M1234", "SYS", 0);
    break;
  case eAlerts:
    run.status = plugin.getDialOutAlerts(ns, instance, &library, "M1234", "SYS", 0);
    break;
  }
  run.log = LogSince(mark);
  for (const auto& r : DotRequests())
    run.paths.push_back(PathOf(r));
  // GetClass throws for a namespace without the class. One test passes such a namespace on
  // purpose, and then the list of instances has to stay empty.
  try {
    run.instances = Instances(ns, kEndpoint + std::to_string(reader));
  } catch (const TTAVIXException&) {
  }
  return run;
}

// Runs the pass with these classes asked for.
TRun RunPass(std::initializer_list<int> readers, const std::string& statements) {
  auto machine = Machine(kCard + statements);
  SPLibrary library;
  auto ns = Snapshot("SYS", "M1234");
  ResetPaths();
  SetFlags(readers);
  mgmtdriver::ClearRequestLog();
  const size_t mark = tavixtest::CoreLogSize();
  TRun run;
  // Calls dialcommands directly and not through GetData, so the log and the requests hold nothing
  // but the pass's own work.
  run.status = Plugin().dialcommands(ns, &library, "M1234", "SYS", 0);
  run.log = LogSince(mark);
  for (const auto& r : DotRequests())
    run.paths.push_back(PathOf(r));
  // Instances are gathered class by class in the order of `readers`. There is no catch as in
  // RunReader, because the namespace comes from Snapshot() and brings the schema with it.
  for (int r : readers)
    for (auto& i : Instances(ns, kEndpoint + std::to_string(r)))
      run.instances.push_back(i);
  return run;
}

// Keeps the order of the remaining lines, so that a filtered log can be compared as a whole.
std::vector<TLogLine> Without(const std::vector<TLogLine>& lines, const std::string& prefix) {
  std::vector<TLogLine> out;
  for (const TLogLine& l : lines)
    if (l.text.compare(0, prefix.size(), prefix) != 0)
      out.push_back(l);
  return out;
}

// The serial port reply of the demo's kind, with `items` in place of the
// first ones.
std::vector<ReplyItem> SerialItems() {
  // Sixteen items in the order the reader walks them. A test changes one by its index, which is
  // the second vector id minus 1: index 4 is InitializationString (id 5), 5 PortEnabled, 6
  // ModemCallerIDString and 15 ModemHangupString. A code item with one data byte takes 4 bytes:
  // two ids, a length and the code.
  std::vector<ReplyItem> items = {{0, 1, {3}},
                                  {0, 2, {7}},
                                  {0, 3, {1}},
                                  {0, 4, {0}},
                                  {0, 5, StringItemData(16, "ATZ")},
                                  {0, 6, {1}},
                                  {0, 7, StringItemData(16, "CID")},
                                  {0, 8, StringItemData(16, "AT&F")},
                                  {0, 9, {50}}};
  const char* strings[] = {"+++", "AT", "^M", "ATS0=1", "ATS0=0", "ATI", "ATH0"};
  // Vector ids 10 to 16 land at index 9 to 15. "ATH0" comes last, so reading it correctly shows
  // that the steps before it were right.
  for (int i = 0; i < 7; ++i)
    items.push_back({0, static_cast<uint8_t>(10 + i), StringItemData(16, strings[i])});
  return items;
}

// A reply has no frame around its items, so single-item replies can be joined end to end: each
// takes 3 bytes plus its data.
std::vector<uint8_t> Bytes(const std::vector<ReplyItem>& items) {
  std::vector<uint8_t> out;
  for (const ReplyItem& i : items) {
    const std::vector<uint8_t> one = ItemReply({i});
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

// The marker text keeps a missing or doubled instance apart from a property without a value, which
// reads as "".
std::string SerialValue(const TRun& run, const std::string& property) {
  return run.instances.size() == 1 ? Value(run.instances[0], property) : "<no instance>";
}

} // namespace

// ---------------------------------------------------------------------------
// Decoders

TEST(DialDecoders, CodeAndNumberTable) {
  // The baud rates fit 2400 * (code + 1) with the code taken as a signed byte: 47 gives 48 * 2400
  // = 115200, 0x80 is -128 and gives -127 * 2400 = -304800, and 0xFF is -1 and gives 0. GuardTime
  // reads the byte as signed too. LoginFlags looks at bit 0 for read only and bit 1 for dial back,
  // so 0xFC, with both clear, reads like 0x00. NullModem and EnabledText treat the nonzero codes
  // tested here alike.
  struct TCase {
    std::string (*decode)(uint8_t);
    uint8_t code;
    const char* text;
  } cases[] = {
      {dialdecode::BaudRate, 0, "2400"},
      {dialdecode::BaudRate, 1, "4800"},
      {dialdecode::BaudRate, 3, "9600"},
      {dialdecode::BaudRate, 7, "19200"},
      {dialdecode::BaudRate, 15, "38400"},
      {dialdecode::BaudRate, 23, "57600"},
      {dialdecode::BaudRate, 47, "115200"},
      {dialdecode::BaudRate, 0x7F, "307200"},
      {dialdecode::BaudRate, 0x80, "-304800"},
      {dialdecode::BaudRate, 0xFF, "0"},
      {dialdecode::Parity, 0, "None"},
      {dialdecode::Parity, 1, "Odd"},
      {dialdecode::Parity, 2, "None"},
      {dialdecode::Parity, 3, "Even"},
      {dialdecode::Parity, 4, "None"},
      {dialdecode::Parity, 5, "Mark"},
      {dialdecode::Parity, 6, "None"},
      {dialdecode::Parity, 7, "Space"},
      {dialdecode::Parity, 8, "None"},
      {dialdecode::Parity, 0xFF, "None"},
      {dialdecode::StopBits, 0, "1"},
      {dialdecode::StopBits, 1, "2 or 1.5"},
      {dialdecode::StopBits, 2, "None"},
      {dialdecode::StopBits, 0xFF, "None"},
      {dialdecode::NullModem, 0, "Modem present"},
      {dialdecode::NullModem, 1, "Null Modem or Lap Link cable"},
      {dialdecode::NullModem, 0xFF, "Null Modem or Lap Link cable"},
      {dialdecode::EnabledText, 1, "Enabled"},
      {dialdecode::EnabledText, 0xFF, "Enabled"},
      {dialdecode::EnabledText, 0x80, "Enabled"},
      {dialdecode::EnabledText, 0, "Disabled"},
      {dialdecode::GuardTime, 50, "50 msecs"},
      {dialdecode::GuardTime, 0, "0 msecs"},
      {dialdecode::GuardTime, 127, "127 msecs"},
      {dialdecode::GuardTime, 0x80, "-128 msecs"},
      {dialdecode::GuardTime, 0xFF, "-1 msecs"},
      {dialdecode::DialStatus, 0, "Invalid"},
      {dialdecode::DialStatus, 1, "Valid but disabled"},
      {dialdecode::DialStatus, 2, "Valid and enabled"},
      {dialdecode::DialStatus, 3, "None"},
      {dialdecode::DialStatus, 255, "None"},
      {dialdecode::ConnectionType, 0, "Numeric pager"},
      {dialdecode::ConnectionType, 1, "Alpha-numeric pager"},
      {dialdecode::ConnectionType, 2, "Modem"},
      {dialdecode::ConnectionType, 3, "LAN connection"},
      {dialdecode::ConnectionType, 4, "SNMP LAN alert to a SNMP Manager"},
      {dialdecode::ConnectionType, 5, "EMAIL LAN alert message to a EMAIL Server"},
      {dialdecode::ConnectionType, 6, "SNMP PPP alert to a SNMP Manager"},
      {dialdecode::ConnectionType, 7, "EMAIL PPP alert message to a EMAIL Server"},
      {dialdecode::ConnectionType, 8, "Warden alert over a LAN connection"},
      {dialdecode::ConnectionType, 9, "None"},
      {dialdecode::ConnectionType, 255, "None"},
      {dialdecode::SelectiveAlertNotification, 0, "Alert recipient receives enabled critical alerts only"},
      {dialdecode::SelectiveAlertNotification, 1, "Alert recipient receives all enabled alerts"},
      {dialdecode::SelectiveAlertNotification, 2, "None"},
      {dialdecode::LoginFlags, 0x00, "Read/write permision. Dial back disabled"},
      {dialdecode::LoginFlags, 0x01, "Read only permission. Dial back disabled"},
      {dialdecode::LoginFlags, 0x02, "Read/write permision. Dial back enabled"},
      {dialdecode::LoginFlags, 0x03, "Read only permission. Dial back enabled"},
      {dialdecode::LoginFlags, 0xFC, "Read/write permision. Dial back disabled"},
  };
  // The code is a uint8_t, so without int() a failure would print it as a character.
  for (const TCase& c : cases)
    EXPECT_EQ(c.text, c.decode(c.code)) << "code " << int(c.code);
}

// ---------------------------------------------------------------------------
// The item walk, through the serial port reader (item 5 is a text, item 6
// a code item read right after it).

TEST(DialItems, TextItemTable) {
  // The labels give D, the item's data length, and M, its first data byte, which is the maximum
  // text length. The text is what follows M, cut at M characters, at the end of the item or at a
  // zero byte, whichever comes first: D 6 and M 20 leave 6 - 1 = 5 characters, D 30 and M 10 leave
  // 10.
  struct TCase {
    const char* label;
    std::vector<uint8_t> data; // of InitializationString
    std::string text;
  } cases[] = {
      {"D 6, M 10", {10, 'A', 'B', 'C', 'D', 'E'}, "ABCDE"},
      {"D 6, M 3", {3, 'A', 'B', 'C', 'D', 'E'}, "ABC"},
      {"D 6, M 20, no zero byte", {20, 'A', 'B', 'C', 'D', 'E'}, "ABCDE"},
      {"D 30, M 10", std::vector<uint8_t>{10,  'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N',
                                          'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z', '1', '2', '3'},
       "ABCDEFGHIJ"},
      {"D 0", {}, ""},
      {"D 1", {16}, ""},
      {"M 0", {0, 'A', 'B'}, ""},
      {"zero inside", {16, 'A', 'B', 0, 'C', 'D'}, "AB"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<ReplyItem> items = SerialItems();
    items[4].data = c.data;
    // 'Z' is a printable byte right behind the text, so reading one byte too far would show in the
    // result. PortEnabled is still read under this id, which shows that items are taken by
    // position and not looked up by id.
    items[5].vectorId1 = 'Z'; // the next item's vector id is never text
    const TRun run = RunReader(eSerial, Dot("4.1.2.1.255", Bytes(items)));
    ASSERT_EQ(1u, run.instances.size()) << Describe(run.log);
    EXPECT_EQ(c.text, SerialValue(run, "InitializationString"));
    // The items behind the text prove the step: the walk goes on by D, whatever M says. With D 30
    // and M 10, a step by M would land inside the text and spoil both values.
    EXPECT_EQ("Enabled", SerialValue(run, "PortEnabled"));
    EXPECT_EQ("ATH0", SerialValue(run, "ModemHangupString"));
    std::string missing;
    // In the expected maximum length, 'Z' and the data byte are both promoted to int, so the empty
    // item expects "90", the character code of 'Z', and not the letter.
    EXPECT_TRUE(InOrder(
        run.log,
        {{V, "[InitializationString] Data length = " + std::to_string(c.data.size())},
         // With D = 0 the byte after the length is the next item's.
         {V, "[InitializationString] Max length of string = " + std::to_string(c.data.empty() ? 'Z' : c.data[0])},
         {D, "InitializationString = " + c.text}},
        &missing))
        << missing << Describe(run.log);
  }
}

TEST(DialItems, CodeItemsAndPositions) {
  // A code item with two data bytes: only the first decides, the step
  // takes both.
  {
    // StopBits and the guard time each get a second byte that must be ignored, and BaudRate gets
    // no data and decodes like code 0, "2400". NullModem, ModemEscapeString and Parity follow
    // these items, so their values show that the walk stepped over 2, 2 and 0 data bytes.
    std::vector<ReplyItem> items = SerialItems();
    items[2].data = {1, 0};
    items[8].data = {5, 9};
    items[0].data = {};
    const TRun run = RunReader(eSerial, Dot("4.1.2.1.255", Bytes(items)));
    ASSERT_EQ(1u, run.instances.size());
    EXPECT_EQ("2400", SerialValue(run, "BaudRate"));
    EXPECT_EQ("2 or 1.5", SerialValue(run, "StopBits"));
    EXPECT_EQ("Modem present", SerialValue(run, "NullModem"));
    EXPECT_EQ("5 msecs", SerialValue(run, "ModemEscapeGuardTime"));
    EXPECT_EQ("+++", SerialValue(run, "ModemEscapeString"));
    std::string missing;
    EXPECT_TRUE(InOrder(run.log,
                        {{V, "[BaudRate] Vector ID = 0 1"},
                         {D, "BaudRate = 2400"},
                         {V, "[Parity] Vector ID = 0 2"},
                         {D, "Parity = Space"}},
                        &missing))
        << missing << Describe(run.log);
    // The serial reader logs no data length for its first item. The dial-out reader does the same
    // with DialStatus, while the alerts reader logs the length for its first item too.
    EXPECT_EQ(0u, CountText(run.log, "[BaudRate] Data length"));
  }
  // Port enabled 00 01 and D = 0 read "Disabled".
  for (const std::vector<uint8_t>& port : {std::vector<uint8_t>{0, 1}, std::vector<uint8_t>{}}) {
    // Only the first data byte decides, so {0, 1} is disabled despite the 1 behind it. The caller
    // ID that follows must come out right in both rounds, with 2 data bytes to step over and with
    // none.
    std::vector<ReplyItem> items = SerialItems();
    items[5].data = port;
    const TRun run = RunReader(eSerial, Dot("4.1.2.1.255", Bytes(items)));
    EXPECT_EQ("Disabled", SerialValue(run, "PortEnabled"));
    EXPECT_EQ("CID", SerialValue(run, "ModemCallerIDString"));
  }
}

// Positions grow past 255: an item at 250 with D = 10 is followed by one
// at 263 (a one-byte position would re-read byte 7), and a 300-byte reply of
// long modem strings is read to its end.
TEST(DialItems, NoWrapPast255) {
  // The positions named in this test are those of an item's length byte. Four code items fill
  // bytes 0 to 15, so InitializationString starts at 16 and has its length at 18. The next item
  // starts at 19 + 225 = 244, PortEnabled takes 4 bytes, and the caller ID starts at 248 with its
  // length at 250.
  std::vector<ReplyItem> items = SerialItems();
  // InitializationString at 18 with D = 225 puts ModemCallerIDString at 250.
  items[4].data = StringItemData(255, std::string(224, 'i'));
  items[6].data = StringItemData(9, "CALLERID1");
  items[7].data = StringItemData(16, "FACTORY");
  items[15].data = StringItemData(40, "HANGUP-AT-THE-END");
  const std::vector<uint8_t> reply = Bytes(items);
  // The reply comes to 343 bytes: long enough to need positions above 255, yet within the 350-byte
  // buffer, so nothing is cut in this half of the test.
  ASSERT_GT(reply.size(), 300u);
  // Ten is the caller ID's data length, one maximum byte and nine characters. The check stops the
  // test if the layout shifts and the item no longer sits where the wrap would matter.
  ASSERT_EQ(10, reply[250]);
  const TRun run = RunReader(eSerial, Dot("4.1.2.1.255", reply));
  ASSERT_EQ(1u, run.instances.size());
  EXPECT_EQ(std::string(224, 'i'), SerialValue(run, "InitializationString"));
  EXPECT_EQ("CALLERID1", SerialValue(run, "ModemCallerIDString"));
  EXPECT_EQ("FACTORY", SerialValue(run, "FactorySettingsString"));
  EXPECT_EQ("50 msecs", SerialValue(run, "ModemEscapeGuardTime"));
  EXPECT_EQ("HANGUP-AT-THE-END", SerialValue(run, "ModemHangupString"));

  // Items at or past the 350-byte buffer read as missing items.
  std::vector<ReplyItem> far = SerialItems();
  // InitializationString now has D = 1 + 254 = 255, so PortEnabled starts at 19 + 255 = 274, with
  // its length at 276. The caller ID's D of 61 then puts the start of FactorySettingsString at 281
  // + 61 = 342, with its length at 344.
  far[4].data = StringItemData(255, std::string(254, 'j')); // PortEnabled at 276
  far[6].data = StringItemData(80, std::string(60, 'k'));   // at 280
  far[7].data = StringItemData(16, "FACTORY-CUT");          // at 344: text from 346, cut at 350
  const std::vector<uint8_t> farReply = Bytes(far);
  // Twelve is one maximum byte and 11 characters. The text would fill bytes 346 to 356, but the
  // buffer ends with byte 349, which leaves four characters, "FACT".
  ASSERT_EQ(12, farReply[344]);
  const TRun cut = RunReader(eSerial, Dot("4.1.2.1.255", farReply));
  ASSERT_EQ(1u, cut.instances.size());
  EXPECT_EQ("FACT", SerialValue(cut, "FactorySettingsString"));
  // The guard time would start at 345 + 12 = 357, past the buffer. It therefore reads like code 0,
  // and the hangup string at the end of the walk reads as empty with its ids logged as 0 0.
  EXPECT_EQ("0 msecs", SerialValue(cut, "ModemEscapeGuardTime"));
  EXPECT_EQ("", SerialValue(cut, "ModemHangupString"));
  std::string missing;
  EXPECT_TRUE(InOrder(cut.log, {{V, "[ModemHangupString] Vector ID = 0 0"}, {D, "ModemHangupString = "}}, &missing))
      << missing;
}

// A 12-byte reply of three items; the reader walks seven.
TEST(DialItems, ShortAlertReply) {
  // Three code items of 4 bytes fill the reply. The other four alerts read as zeros: ids 0 0,
  // length 0 and "Disabled". Tamper's code 5 shows that a nonzero code other than 1 also counts as
  // enabled.
  const std::vector<uint8_t> reply = ItemReply({{0, 1, {1}}, {0, 2, {0}}, {0, 3, {5}}});
  ASSERT_EQ(12u, reply.size());
  const TRun run = RunReader(eAlerts, Dot("4.2.1.1", reply));
  ASSERT_EQ(1u, run.instances.size());
  const char* expected[][2] = {{"Temperature", "Enabled"},   {"Voltage", "Disabled"},
                               {"Tamper", "Enabled"},        {"MultipleFanFailure", "Disabled"},
                               {"PowerFailure", "Disabled"}, {"HardDrive", "Disabled"},
                               {"VRMFailure", "Disabled"}};
  // The expected log is built whole, three lines per item between the entered and completed lines,
  // so that an extra, missing or swapped line fails the comparison.
  std::vector<TLogLine> wanted = {{V, "TMgmtSetupPluginCallbacks::getDialOutAlerts entered. Instance #1"}};
  for (int i = 0; i < 7; ++i) {
    const std::string name = expected[i][0];
    EXPECT_EQ(expected[i][1], Value(run.instances[0], name)) << name;
    wanted.push_back({V, "[" + name + "] Vector ID = " + (i < 3 ? "0 " + std::to_string(i + 1) : "0 0")});
    wanted.push_back({V, "[" + name + "] Data length = " + (i < 3 ? "1" : "0")});
    wanted.push_back({D, name + " = " + expected[i][1]});
  }
  wanted.push_back({V, "TMgmtSetupPluginCallbacks::getDialOutAlerts completed."});
  // The sender's own lines are taken out first; what is left must be the reader's lines and
  // nothing else.
  EXPECT_EQ(wanted, Without(Without(run.log, "Sent command"), "TMgmtSetupPluginCallbacks::sendCommand"))
      << Describe(run.log);
  EXPECT_EQ(Strings{"4.2.1.1"}, run.paths);
  // The alerts instance carries no Instance value; its Name still tells which service processor it
  // belongs to.
  EXPECT_EQ("", Value(run.instances[0], "Instance"));
  EXPECT_EQ("M1234-Node1", Value(run.instances[0], "Name"));
  // Five bytes are compared though only four are sent: the 0xFF from ResetPaths() must have been
  // replaced at index 3, and the byte behind the path must be 0.
  EXPECT_EQ(0, std::memcmp(cmd_DialoutAlerts, "\x04\x02\x01\x01\x00", 5));
}

// ---------------------------------------------------------------------------
// The pass

TEST(DialPass, ListsNotBuilt) {
  // The machine has no "dotlist ok", so the component list can't be built. The dial-out and
  // dial-in groups, whose counts come from that list, are left out, while the serial port count of
  // 2 and the alerts count of 1 don't depend on it.
  const TRun run = RunPass({eAlerts}, "");
  EXPECT_EQ(0, run.status);
  std::vector<TLogLine> lines;
  // Drops the entered, completed and "Sent command" lines of the sender but keeps its "Unable to
  // communicate" line, which has to appear between the alerts reader's own lines.
  for (const TLogLine& l : run.log)
    if (l.text.find("sendCommand") == std::string::npos && l.text.compare(0, 5, "Sent ") != 0)
      lines.push_back(l);
  // Only the alerts are asked for, so the serial reader is called twice but returns without a
  // request. The path in the error line ends in a dot although the message adds none: that dot is
  // part of the path text.
  const std::vector<TLogLine> wanted = {
      {V, "1.1 command failed: can not build dotcommand list."},
      {V, "TMgmtSetupPluginCallbacks::dialcommands entered."},
      {D, "SerialPort instances = 2"},
      {D, "SerialPort instance #1"},
      {V, "TMgmtSetupPluginCallbacks::getSerialPortData entered. Instance #1"},
      {V, "TMgmtSetupPluginCallbacks::getSerialPortData completed."},
      {D, "SerialPort instance #2"},
      {V, "TMgmtSetupPluginCallbacks::getSerialPortData entered. Instance #2"},
      {V, "TMgmtSetupPluginCallbacks::getSerialPortData completed."},
      {D, "DialOutAlerts instances = 1"},
      {D, "DialOutAlerts instance #1"},
      {V, "TMgmtSetupPluginCallbacks::getDialOutAlerts entered. Instance #1"},
      {D, "Unable to communicate with system management hardware for dot command: 4.2.1.1."},
      {D, "No data retrieved for Dialout Alerts."},
      {V, "TMgmtSetupPluginCallbacks::getDialOutAlerts completed."},
      {V, "TMgmtSetupPluginCallbacks::dialcommands completed."},
  };
  EXPECT_EQ(wanted, lines) << Describe(run.log);
}

// The group counts come from the component lines. A count of -1 is a failure with a line of its
// own, 0 is a plain empty group, and a component that isn't named counts 0. A failed group doesn't
// end the pass: in the first case dial-out fails and dial-in entry 1 is read all the same.
TEST(DialPass, GroupCounts) {
  struct TCase {
    const char* components;
    std::vector<TLogLine> wanted;
    size_t dialoutReaders, dialinReaders;
  } cases[] = {
      {"component 4.1.3 -1\ncomponent 4.1.4 1\n",
       {{D, "DialoutSettings instances = -1"},
        {D, "Failed to get componentcmdlist for dialoutsettings."},
        {D, "DialinSettings instances = 1"},
        {D, "DialinSettings instance #1"},
        {D, "SerialPort instances = 2"}},
       0,
       1},
      {"component 4.1.3 0\n",
       {{D, "DialoutSettings instances = 0"}, {D, "DialinSettings instances = 0"}, {D, "SerialPort instances = 2"}},
       0,
       0},
      {"component 4.1.3 3\n",
       {{D, "DialoutSettings instance #1"},
        {D, "DialoutSettings instance #2"},
        {D, "DialoutSettings instance #3"},
        {D, "DialinSettings instances = 0"}},
       3,
       0},
      // Above 255 the one-byte instance number would wrap: 1..255, then on.
      {"component 4.1.3 300\n",
       {{D, "DialoutSettings instances = 300"},
        {D, "DialoutSettings instance #255"},
        {D, "DialinSettings instances = 0"}},
       255,
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.components);
    // No dot replies are given. The requests go unanswered but are still recorded, which is enough
    // to count the reader calls and check the paths.
    const TRun run = RunPass({eDialout, eDialin}, std::string("dotlist ok\n") + c.components);
    EXPECT_EQ(0, run.status);
    std::string missing;
    EXPECT_TRUE(InOrder(run.log, c.wanted, &missing)) << missing;
    // InOrder lets other lines pass in between, so these counts pin the exact number of reader
    // calls. For 300 entries that is 255; a count cut to one byte would give 300 - 256 = 44.
    EXPECT_EQ(c.dialoutReaders, CountText(run.log, "TMgmtSetupPluginCallbacks::getDialoutSettings entered."));
    EXPECT_EQ(c.dialinReaders, CountText(run.log, "TMgmtSetupPluginCallbacks::getDialinSettings entered."));
    EXPECT_EQ(0u, CountText(run.log, "DialoutSettings instance #256"));
    EXPECT_EQ(1u, CountText(run.log, "1.1 command passed : got dotcommand list."));
    // The failure line belongs to a negative count. The dial-in counts here are 1 or 0, so it must
    // not show up.
    EXPECT_EQ(0u, CountText(run.log, "Failed to get componentcmdlist for dialinsettings."));
    // Dial-out entries are all read before any dial-in login.
    size_t lastDialout = 0, firstDialin = run.paths.size();
    for (size_t i = 0; i < run.paths.size(); ++i) {
      if (run.paths[i].compare(0, 6, "4.1.3.") == 0)
        lastDialout = i;
      if (run.paths[i].compare(0, 6, "4.1.4.") == 0)
        firstDialin = std::min(firstDialin, i);
    }
    if (c.dialoutReaders && c.dialinReaders) {
      EXPECT_LT(lastDialout, firstDialin);
    }
    // Byte 3 of each path carries the instance number, 1 to 3, ahead of the closing 255. Building
    // the component list adds no eDot record, so the dial-out paths come first.
    if (c.dialoutReaders == 3) {
      EXPECT_EQ((Strings{"4.1.3.1.255", "4.1.3.2.255", "4.1.3.3.255"}),
                Strings(run.paths.begin(), run.paths.begin() + 3));
    }
  }
}

TEST(DialPass, OnlyTheAlertsAsked) {
  const TRun run = RunPass({eAlerts}, "dotlist ok\ncomponent 4.1.3 1\ncomponent 4.1.4 1\n" +
                                          Dot("4.2.1.1", ItemReply({{0, 1, {1}}})));
  EXPECT_EQ(0, run.status);
  // When not asked for, the dial-out reader logs its entered line but no completed line, while the
  // dial-in and serial readers log both. The expected lines hold on to this difference.
  const std::vector<TLogLine> wanted = {
      {V, "TMgmtSetupPluginCallbacks::getDialoutSettings entered. Instance #1"},
      {D, "DialinSettings instances = 1"},
      {D, "DialinSettings instance #1"},
      {V, "TMgmtSetupPluginCallbacks::getDialinSettings entered. Instance #1"},
      {V, "TMgmtSetupPluginCallbacks::getDialinSettings completed."},
      {D, "SerialPort instances = 2"},
      {D, "SerialPort instance #1"},
      {V, "TMgmtSetupPluginCallbacks::getSerialPortData entered. Instance #1"},
      {V, "TMgmtSetupPluginCallbacks::getSerialPortData completed."},
  };
  // Copies the stretch from the first wanted line to the first match of the last one, so the
  // comparison also fails on an extra line in between. The last text occurs again for serial port
  // 2, hence the stop at the first match.
  std::vector<TLogLine> window;
  bool in = false;
  for (const TLogLine& l : run.log) {
    if (l.text == wanted.front().text)
      in = true;
    if (in)
      window.push_back(l);
    if (l.text == wanted.back().text)
      break;
  }
  EXPECT_EQ(wanted, window) << Describe(run.log);
  EXPECT_EQ(0u, CountText(run.log, "TMgmtSetupPluginCallbacks::getDialoutSettings completed."));
  EXPECT_EQ(Strings{"4.2.1.1"}, run.paths);
  EXPECT_EQ(1u, run.instances.size());
}

// Through the collection driver: a second GetData in the same process
// counts the same, whatever instance number the first left in the paths.
TEST(DialPass, TwoCollectionsCountTheSame) {
  auto machine = Machine(std::string(kCard) + "dot 0 2 1.1 -> pass 00\ndotlist ok\ncomponent 4.1.3 2\n" +
                         Dot("4.1.3.1.255", ItemReply({{1, 1, {2}}})) + Dot("4.1.3.2.255", ItemReply({{1, 1, {1}}})));
  // ResetPaths() isn't called between the rounds: the second starts with the 2 that the first left
  // in the path, and must still count two entries and read them from 1 on.
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    // A fresh repository for each round, so that two entries at the end means two from this round.
    auto ns = Snapshot();
    std::vector<boost::shared_ptr<ICIMClass>> classes = Classes(ns, {kEndpoint + "1"});
    const size_t mark = tavixtest::CoreLogSize();
    Plugin().GetData(ns, classes);
    const std::vector<TLogLine> log = LogSince(mark);
    EXPECT_EQ(1u, CountText(log, "DialoutSettings instances = 2"));
    EXPECT_EQ(2, cmd_DialOutSettings[3]);
    const auto entries = Instances(ns, kEndpoint + "1");
    ASSERT_EQ(2u, entries.size());
    std::vector<std::string> status = {Value(entries[0], "DialStatus"), Value(entries[1], "DialStatus")};
    // The order in which instances are enumerated isn't part of the test, so the texts are sorted:
    // "Valid and enabled" comes before "Valid but disabled".
    std::sort(status.begin(), status.end());
    EXPECT_EQ((Strings{"Valid and enabled", "Valid but disabled"}), status);
    EXPECT_EQ(0u, CountText(log, "Did not obtain all dial info."));
  }
}

// ---------------------------------------------------------------------------
// The readers

TEST(DialReaders, InstanceTwoPathsAndKeys) {
  // One machine answers for all three readers, and each must send just the paths listed for it.
  // The dial-in reader needs four requests in a fixed order: settings, authority levels, time zone
  // and last login. The time zone path 4.4.2 has no instance byte.
  const std::string replies = Dot("4.1.2.2.255", Bytes(SerialItems())) + Dot("4.1.3.2.255", ItemReply({{1, 1, {2}}})) +
                              Dot("4.1.4.2.255", ItemReply({{2, 1, StringItemData(9, "op")}})) +
                              Dot("4.1.4.2.9", {0x05, 0x01}) + Dot("4.4.2", {0, 0}) +
                              Dot("4.1.4.2.3", {6, 3, 5, 1, 14, 5, 9});
  struct TCase {
    EReader reader;
    Strings paths;
  } cases[] = {{eSerial, {"4.1.2.2.255"}},
               {eDialout, {"4.1.3.2.255"}},
               {eDialin, {"4.1.4.2.255", "4.1.4.2.9", "4.4.2", "4.1.4.2.3"}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.reader);
    const TRun run = RunReader(c.reader, replies, 2);
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(c.paths, run.paths);
    ASSERT_EQ(1u, run.instances.size()) << Describe(run.log);
    const auto& i = run.instances[0];
    // The expected value has no digit, although the instance was read from the class whose name
    // ends in the reader's digit.
    EXPECT_EQ(kEndpoint, Value(i, "CreationClassName"));
    EXPECT_EQ("1", Value(i, "SourceNode"));
    EXPECT_EQ("M1234-Node1", Value(i, "Name"));
    EXPECT_EQ("QORVEX_ComputerSystem", Value(i, "SystemCreationClassName"));
    EXPECT_EQ("SYS", Value(i, "SystemName"));
    EXPECT_EQ("2", Value(i, "Instance"));
  }
  // The dial-in case ran last, and each run resets the paths first, so these bytes are what that
  // reader wrote. It fills the instance number into three paths; the time zone path has no place
  // for one and must keep its bytes.
  EXPECT_EQ(2, cmd_DialinSettings[3]);
  EXPECT_EQ(2, cmd_AuthorityLevels[3]);
  EXPECT_EQ(2, cmd_LastLogin[3]);
  EXPECT_EQ(0, std::memcmp(cmd_Timezone, "\x04\x04\x02", 3));
  // The request records give the lengths sent: 5 for the instance paths, 3
  // for the time zone, 4 for the alerts.
  const TRun alerts = RunReader(eAlerts, "");
  EXPECT_EQ(Strings{"4.2.1.1"}, alerts.paths);
  // The unanswered request is recorded all the same, but without a reply the alerts reader makes
  // no instance.
  EXPECT_EQ(0u, alerts.instances.size());
  EXPECT_EQ(1u, CountText(alerts.log, "No data retrieved for Dialout Alerts."));
}

TEST(DialReaders, DialInWithEveryCommandFailing) {
  // The dial-in reader makes its instance even when none of its four commands is answered, with
  // the keys set and the values left out. The other three readers make none without data.
  const TRun run = RunReader(eDialin, "");
  ASSERT_EQ(1u, run.instances.size());
  for (const char* line : {"No data retrieved for Dial in settings.", "No data retrieved for Authority Levels.",
                           "No data retrieved for Timezone.", "No data retrieved for Last Login."})
    EXPECT_EQ(1u, CountText(run.log, line)) << line;
  const auto& i = run.instances[0];
  EXPECT_EQ("M1234-Node1", Value(i, "Name"));
  EXPECT_EQ("1", Value(i, "Instance"));
  // DenyAlways must stay unset and not become "Disabled": an unanswered command is not the same as
  // an answer with the bit clear.
  for (const char* unset : {"LoginID", "LoginFlags", "DialBackNumber", "DenyAlways", "LastLogin"})
    EXPECT_EQ("", Value(i, unset)) << unset;
  // Name is set before SourceNode on this reader: both are there.
  EXPECT_EQ("1", Value(i, "SourceNode"));
}

TEST(DialReaders, PassedWithoutDataMakesNoInstance) {
  struct TCase {
    EReader reader;
    const char* path;
    const char* line;
  } cases[] = {{eSerial, "4.1.2.1.255", "No data retrieved for Serial Port info."},
               {eDialout, "4.1.3.1.255", "No data retrieved for Dial out settings."},
               {eAlerts, "4.2.1.1", "No data retrieved for Dialout Alerts."}};
  for (const TCase& c : cases) {
    // The profile line has nothing after "pass", so the command succeeds with 0 bytes. *passed
    // alone would look like success; the reply length has to lead to the "No data retrieved" line
    // and to no instance.
    const TRun run = RunReader(c.reader, std::string("dot 0 2 ") + c.path + " -> pass\n");
    EXPECT_EQ(0u, run.instances.size()) << c.path;
    EXPECT_EQ(1u, CountText(run.log, c.line)) << c.path;
  }
}

TEST(DialReaders, NotRequestedSendsNothing) {
  auto machine = Machine(std::string(kCard) + Dot("4.1.3.1.255", ItemReply({{1, 1, {2}}})));
  SPLibrary library;
  auto ns = Snapshot("SYS", "M1234");
  ResetPaths();
  SetFlags({});
  mgmtdriver::ClearRequestLog();
  const size_t mark = tavixtest::CoreLogSize();
  Plugin().getDialoutSettings(ns, 3, &library, "M1234", "SYS", 0);
  Plugin().getSerialPortData(ns, 3, &library, "M1234", "SYS", 0);
  // The log is compared exactly, so even a line from the sender would fail the test.
  EXPECT_EQ((std::vector<TLogLine>{{V, "TMgmtSetupPluginCallbacks::getDialoutSettings entered. Instance #3"},
                                   {V, "TMgmtSetupPluginCallbacks::getSerialPortData entered. Instance #3"},
                                   {V, "TMgmtSetupPluginCallbacks::getSerialPortData completed."}}),
            LogSince(mark));
  EXPECT_TRUE(DotRequests().empty());
  // The instance number 3 must not have reached the path either: the reader returns before it
  // touches the shared array.
  EXPECT_EQ(1, cmd_DialOutSettings[3]);
}

// A namespace without the classes: nothing is made, and the dial-in reader
// sends nothing.
TEST(DialReaders, NoClassInTheNamespace) {
  boost::shared_ptr<ICIMNamespace> bare = TCIMRepository::AllocateNamespace();
  const TRun dialin = RunReader(eDialin, "", 1, bare);
  EXPECT_TRUE(dialin.paths.empty());
  EXPECT_EQ(1u, CountText(dialin.log, "No class QORVEX_ServProc_DialProtocolEndpoint2 in the namespace."));
  EXPECT_EQ(1u, CountText(dialin.log, "TMgmtSetupPluginCallbacks::getDialinSettings completed."));
  const TRun alerts = RunReader(eAlerts, Dot("4.2.1.1", ItemReply({{0, 1, {1}}})), 1, bare);
  EXPECT_EQ(Strings{"4.2.1.1"}, alerts.paths);
  EXPECT_EQ(1u, CountText(alerts.log, "No class QORVEX_ServProc_DialProtocolEndpoint4 in the namespace."));
}

TEST(DialReaders, DialoutItemsAndSecrets) {
  // Eleven items with first id 1, in the order the reader walks them. Items 6, 7 and 10 are
  // DialoutPassword, PagerPIN and PPPPassword; the others must turn up as properties.
  const std::vector<uint8_t> reply = ItemReply({{1, 1, {2}},
                                                {1, 2, StringItemData(32, "5550123")},
                                                {1, 3, StringItemData(32, "Pager")},
                                                {1, 4, {8}},
                                                {1, 5, StringItemData(32, "ops-id")},
                                                {1, 6, StringItemData(16, "Pw-Q7z1x")},
                                                {1, 7, StringItemData(16, "48151623x")},
                                                {1, 8, StringItemData(64, "ops@example.invalid")},
                                                {1, 9, StringItemData(32, "ppp-id")},
                                                {1, 10, StringItemData(16, "ppp-S3cr3t")},
                                                {1, 11, {1}}});
  const TRun run = RunReader(eDialout, Dot("4.1.3.1.255", reply));
  ASSERT_EQ(1u, run.instances.size());
  const auto& i = run.instances[0];
  const char* expected[][2] = {{"DialStatus", "Valid and enabled"},
                               {"PhoneNumberLAN", "5550123"},
                               {"TextDescription", "Pager"},
                               {"ConnectionType", "Warden alert over a LAN connection"},
                               {"DialoutID", "ops-id"},
                               {"EmailAddress", "ops@example.invalid"},
                               {"PPPLoginID", "ppp-id"},
                               {"SelectiveAlertNotification", "Alert recipient receives all enabled alerts"}};
  for (const auto& e : expected)
    EXPECT_EQ(e[1], Value(i, e[0])) << e[0];
  for (const char* secret : {"DialoutPassword", "PagerPIN", "PPPPassword"}) {
    // A property that isn't there gives a null pointer. This is stricter than comparing Value()
    // with "", which a present property with a null value would satisfy as well.
    EXPECT_FALSE(i->GetProperty(secret)) << secret;
    const std::string name = std::string("[") + secret + "]";
    // The walk still logs three lines for such an item, its vector id, data length and maximum
    // length, because it has to step over it. What must be missing is the "name = value" line.
    EXPECT_EQ(3u, CountText(run.log, name)) << secret;
    EXPECT_EQ(0u, CountText(run.log, std::string(secret) + " = ")) << secret;
  }
  // Searches every line, the sender's included, for the values themselves, in case one is logged
  // under another name.
  for (const TLogLine& l : run.log)
    for (const char* s : {"Pw-Q7z1x", "48151623x", "ppp-S3cr3t"})
      EXPECT_EQ(std::string::npos, l.text.find(s));
  // The first item of the dial-out reply logs its vector id and value but no data length, like
  // BaudRate in the serial reply.
  EXPECT_EQ(0u, CountText(run.log, "[DialStatus] Data length"));
  EXPECT_EQ(1u, CountText(run.log, "TMgmtSetupPluginCallbacks::getDialoutSettings completed."));
}

TEST(DialReaders, DialInTable) {
  const std::string dialin =
      Dot("4.1.4.1.255",
          ItemReply({{2, 1, StringItemData(20, "abcdefgh")}, {2, 2, {0x03}}, {2, 3, StringItemData(20, "5550199")}}));
  // Authority bytes are read low byte first. 05 01 is 0x0105 = 261: bits 0 and 2 give DenyAlways
  // and ReadOnly, bit 8 AbilityToClearEventLogs. 05 02 is 517 and has bit 9,
  // AdvancedConfiguration, instead of bit 8; the third byte, 77, is ignored. A single byte 05
  // reads as 5, with the high byte 0. 00 FC sets only bits 10 to 15, so the two properties checked
  // there stay "Disabled".
  struct TCase {
    const char* label;
    // The log prints the time zone unsigned, while the CIM time takes it as signed minutes: D4 FE
    // is 0xFED4 = 65236 in the log and 65236 - 65536 = -300 in LastLogin. 00 80 is -32768, which
    // doesn't fit the three offset digits and leads to the default time. An unanswered time zone
    // counts as offset 0.
    std::string authority, timezone, lastLogin; // reply bytes, "" = unanswered
    // The login bytes are the year from 2000, month, day, one byte that doesn't show in the
    // result, hour, minute and second: 06 03 05 01 0E 05 09 gives 3/5/2006 14:5:9. Bytes that are
    // missing count as 0, so 06 03 has day 0, which is no valid date and ends in the default time.
    std::vector<std::pair<const char*, const char*>> values;
    std::vector<TLogLine> lines;
  } cases[] = {
      {"authority 05 01",
       "05 01",
       "",
       "06 03 05 01 0E 05 09",
       {{"DenyAlways", "Enabled"},
        {"Supervisor", "Disabled"},
        {"ReadOnly", "Enabled"},
        {"AbilityToClearEventLogs", "Enabled"},
        {"AdvancedConfiguration", "Disabled"},
        {"LastLogin", "20060305140509.000000+000"}},
       {{V, "Authority Levels value = 261"},
        {D, "No data retrieved for Timezone."},
        {D, "LastLogin = 3/5/2006 14:5:9 GMT offset (0)"}}},
      {"authority 05 02",
       "05 02 77",
       "2C 01",
       "06 03 05 01 0E 05 09",
       {{"AbilityToClearEventLogs", "Disabled"},
        {"AdvancedConfiguration", "Enabled"},
        {"LastLogin", "20060305140509.000000+300"}},
       {{V, "Authority Levels value = 517"},
        {V, "Timezone = 300"},
        {D, "LastLogin = 3/5/2006 14:5:9 GMT offset (300)"}}},
      {"all set, offset -300",
       "FF FF",
       "D4 FE",
       "FF 0C 1F 00 17 3B 3B",
       {{"DenyAlways", "Enabled"},
        {"BasicConfiguration", "Enabled"},
        {"AdvancedConfiguration", "Enabled"},
        {"LastLogin", "22551231235959.000000-300"}},
       {{V, "Authority Levels value = 65535"},
        {V, "Timezone = 65236"},
        {D, "LastLogin = 12/31/2255 23:59:59 GMT offset (65236)"}}},
      {"none set, offset out of range",
       "00 FC",
       "00 80",
       "06 03 05",
       {{"DenyAlways", "Disabled"}, {"AdvancedConfiguration", "Disabled"}, {"LastLogin", "19700102120000.000000+000"}},
       {{V, "Authority Levels value = 64512"},
        {V, "Timezone = 32768"},
        {D, "LastLogin = 3/5/2006 0:0:0 GMT offset (32768)"}}},
      {"one byte, a two-byte login",
       "05",
       "C4 FF",
       "06 03",
       {{"DenyAlways", "Enabled"},
        {"ReadOnly", "Enabled"},
        {"AbilityToClearEventLogs", "Disabled"},
        {"LastLogin", "19700102120000.000000+000"}},
       {{V, "Authority Levels value = 5"},
        {V, "Timezone = 65476"},
        {D, "LastLogin = 3/0/2006 0:0:0 GMT offset (65476)"}}},
      {"no last login",
       "",
       "C4 FF",
       "",
       {{"DenyAlways", ""}, {"LastLogin", ""}},
       {{D, "No data retrieved for Authority Levels."}, {D, "No data retrieved for Last Login."}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.label);
    // The settings reply is part of each case, so LoginID, LoginFlags and DialBackNumber must read
    // the same whatever happens to the other three commands.
    std::string statements = dialin;
    // An empty string leaves the line out, so the command goes unanswered rather than passing with
    // no bytes.
    if (!c.authority.empty())
      statements += "dot 0 2 4.1.4.1.9 -> pass " + c.authority + "\n";
    if (!c.timezone.empty())
      statements += "dot 0 2 4.4.2 -> pass " + c.timezone + "\n";
    if (!c.lastLogin.empty())
      statements += "dot 0 2 4.1.4.1.3 -> pass " + c.lastLogin + "\n";
    const TRun run = RunReader(eDialin, statements);
    ASSERT_EQ(1u, run.instances.size());
    const auto& i = run.instances[0];
    EXPECT_EQ("abcdefgh", Value(i, "LoginID"));
    EXPECT_EQ("Read only permission. Dial back enabled", Value(i, "LoginFlags"));
    EXPECT_EQ("5550199", Value(i, "DialBackNumber"));
    for (const auto& v : c.values)
      EXPECT_EQ(v.second, Value(i, v.first)) << v.first;
    std::string missing;
    EXPECT_TRUE(InOrder(run.log, c.lines, &missing)) << missing << Describe(run.log);
    // This works only while LastLogin is the last entry of `values`, so a new property has to go
    // before it. A rejected time must log the caught exception once; an accepted or absent one
    // must not log it.
    const bool rejected = std::string(c.values.back().second) == "19700102120000.000000+000";
    EXPECT_EQ(rejected ? 1u : 0u,
              CountText(run.log, "Setting LastLogin to default 1/2/1970 (due to caught exception "));
  }
}

// Two service processors: each gets its own alerts instance, neither with
// an Instance key.
TEST(DialReaders, TwoServiceProcessorsTwoAlertInstances) {
  // The * in place of 0 makes both processors give the same replies, so the two instances must be
  // kept apart by the processor they came from and not by their data.
  auto machine = Machine("probe dotcommand true\nprobe spcomm true\ninstances 2\ndot * 2 1.1 -> pass 00\n"
                         "dot * 2 4.2.1.1 -> pass " +
                         HexBytes(ItemReply({{0, 1, {1}}, {0, 2, {0}}})) + "\n");
  auto ns = Snapshot();
  std::vector<boost::shared_ptr<ICIMClass>> classes = Classes(ns, {kEndpoint + "4"});
  Plugin().GetData(ns, classes);
  const auto alerts = Instances(ns, kEndpoint + "4");
  ASSERT_EQ(2u, alerts.size());
  std::vector<std::string> names = {Value(alerts[0], "Name"), Value(alerts[1], "Name")};
  std::sort(names.begin(), names.end());
  // QI01D7Z is the machine type that Snapshot() uses by default, and the node number is the
  // processor's index plus 1. Sorting makes the order of enumeration irrelevant.
  EXPECT_EQ((Strings{"QI01D7Z-Node1", "QI01D7Z-Node2"}), names);
  for (const auto& a : alerts) {
    EXPECT_EQ("", Value(a, "Instance"));
    EXPECT_EQ("Enabled", Value(a, "Temperature"));
    EXPECT_EQ("Disabled", Value(a, "Voltage"));
  }
}

// ---------------------------------------------------------------------------
// The demo machine through the collector, and its secrets

namespace {

std::string Lower(std::string s) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF, and a plain char above 127 can be negative.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The secret as text and as hex dumps of its bytes.
std::vector<std::string> Forms(const std::string& secret) {
  // Gives seven forms: the text itself and its upper-case hex with six separators. "AB" becomes
  // AB, 4142, 41 42, 41:42, 41-42, 41.42 and 41,42.
  std::vector<std::string> forms = {secret};
  for (const char* separator : {"", " ", ":", "-", ".", ","}) {
    std::string hex;
    for (unsigned char c : secret) {
      // Two hex digits and the terminating zero; an unsigned char never needs more.
      char two[3];
      std::snprintf(two, sizeof two, "%02X", c);
      hex += (hex.empty() ? "" : separator) + std::string(two);
    }
    forms.push_back(hex);
  }
  return forms;
}

// The files under `dir`, reports' subdirectories included, as paths
// relative to it.
std::vector<std::string> Files(const std::string& dir, const std::string& prefix = "", int depth = 0) {
  std::vector<std::string> names;
  // A directory that can't be opened gives an empty list and no error, so the caller has to check
  // that it found what it needs.
  if (DIR* d = opendir((dir + "/" + prefix).c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..")
        continue;
      const std::string relative = prefix.empty() ? name : prefix + "/" + name;
      struct stat st;
      // lstat doesn't follow symbolic links, so a link is neither a directory nor a regular file
      // here and is left out. A link back to a parent therefore can't cause a loop.
      if (::lstat((dir + "/" + relative).c_str(), &st) != 0)
        continue;
      // The first call has depth 0, so files up to four directories below `dir` are found and
      // deeper ones are not.
      if (S_ISDIR(st.st_mode) && depth < 4) {
        for (const std::string& inner : Files(dir, relative, depth + 1))
          names.push_back(inner);
      } else if (S_ISREG(st.st_mode)) {
        names.push_back(relative);
      }
    }
    closedir(d);
  }
  return names;
}

} // namespace

TEST(DialDemo, HarvesterRunShowsTheSettingsAndNoSecret) {
  const std::string machine = std::string(TAVIX_DIST_DIR) + "/data/profiles/demo";
  tavixtest::TempDir tmp;
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0700));
  // The harvester runs as a child process. The machine profile, log level and log file reach it
  // through its environment, so its log is a file of its own and not the core log of this test
  // program.
  tavixtest::ChildOptions o;
  o.argv = {std::string(TAVIX_DIST_DIR) + "/harvester", "-b", "-v", "-text", "-d", out};
  o.env["TAVIX_MACHINE_PROFILE"] = machine;
  o.env["TAVIX_LOGLEVEL"] = "4";
  o.env["TAVIX_LOGFILE"] = tmp.file("core.log");
  o.stdinText = "";
  o.workDir = tmp.path();
  o.timeoutSeconds = 100;
  const tavixtest::ChildResult r = tavixtest::RunChild(o);
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);

  std::map<std::string, std::string> texts = {{"core.log", tavixtest::ReadFile(tmp.file("core.log"))},
                                              {"stdout", r.out}};
  const std::string result = tavixtest::ResultFileOf(r);
  for (const std::string& name : Files(out)) {
    // The result file is packed, so its text can be searched only after unpacking; the other files
    // are read as they are.
    const std::string path = out + "/" + name;
    texts[name] = path == result ? tavixtest::UnpackResultFile(path) : tavixtest::ReadFile(path);
  }
  ASSERT_FALSE(result.empty());
  // Finding no secret proves little if the texts are empty or the entry was never read. demo-ops
  // is the DialoutID of entry 1 and has to show up first. Each comparison adds 0 or 1 to the
  // count.
  size_t withDialData = 0;
  for (const auto& t : texts)
    withDialData += t.second.find("demo-ops") != std::string::npos;
  EXPECT_GE(withDialData, 3u); // the log, the result file and the reports show the entry
  // The log must also reach past the end of the dial-out reader, which is the one that walks over
  // the secret items.
  ASSERT_NE(texts["core.log"].find("TMgmtSetupPluginCallbacks::getDialoutSettings completed."), std::string::npos);
  for (const auto& t : texts)
    for (const char* secret : {"Pw-Q7z1x", "48151623x", "ppp-S3cr3t"})
      for (const std::string& form : Forms(secret)) {
        EXPECT_EQ(std::string::npos, t.second.find(form)) << t.first << ": " << form;
        // Forms() writes its hex in upper case; lowering both sides also finds a lower-case dump
        // or a text whose case was changed.
        EXPECT_EQ(std::string::npos, Lower(t.second).find(Lower(form))) << t.first << ": " << form;
      }

  // Loads the result file into an empty namespace, so the values checked below are those the
  // collector wrote and not those of a reader run in this process.
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromXMLFile(ns, result);
  const auto serial = Instances(ns, kEndpoint + "3");
  ASSERT_EQ(1u, serial.size());
  EXPECT_EQ("1", Value(serial[0], "Instance"));
  EXPECT_EQ("QI01D7Z-Node1", Value(serial[0], "Name"));
  EXPECT_EQ("115200", Value(serial[0], "BaudRate"));
  EXPECT_EQ("ATH0", Value(serial[0], "ModemHangupString"));
  size_t set = 0;
  serial[0]->EnumerateProperties([&](boost::shared_ptr<ICIMProperty> p) {
    set += !p->GetValue().IsNull();
    return true;
  });
  // Six identifying properties, CreationClassName, SourceNode, Name, SystemCreationClassName,
  // SystemName and Instance, plus one for each of the 16 serial items. A property added to the
  // serial reader changes this sum.
  EXPECT_EQ(6u + 16u, set);

  const auto dialout = Instances(ns, kEndpoint + "1");
  ASSERT_EQ(2u, dialout.size());
  for (const auto& d : dialout) {
    for (const char* secret : {"DialoutPassword", "PagerPIN", "PPPPassword"})
      EXPECT_FALSE(d->GetProperty(secret));
    // The entries are told apart by Instance and not by their place in the list. The other entry
    // shows "Invalid", the text of status code 0.
    if (Value(d, "Instance") == "1") {
      EXPECT_EQ("Valid and enabled", Value(d, "DialStatus"));
      EXPECT_EQ("demo-ops", Value(d, "DialoutID"));
      EXPECT_EQ("ops@demo.invalid", Value(d, "EmailAddress"));
      EXPECT_EQ("demo-ppp", Value(d, "PPPLoginID"));
    } else {
      EXPECT_EQ("Invalid", Value(d, "DialStatus"));
    }
  }
  const auto dialin = Instances(ns, kEndpoint + "2");
  ASSERT_EQ(1u, dialin.size());
  EXPECT_EQ("Enabled", Value(dialin[0], "AbilityToClearEventLogs"));
  // The offset is -60 minutes, written with three digits as -060.
  EXPECT_EQ("20060305140509.000000-060", Value(dialin[0], "LastLogin"));
  const auto alerts = Instances(ns, kEndpoint + "4");
  ASSERT_EQ(1u, alerts.size());
  EXPECT_EQ("", Value(alerts[0], "Instance"));
  EXPECT_EQ("Enabled", Value(alerts[0], "Temperature"));
  EXPECT_EQ("Disabled", Value(alerts[0], "Voltage"));
}
