// The chipset register plug-in against synthetic machine profiles: every
// reply below is made up here, none comes from a device.
#include <cstdlib>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <plugin/PluginManager.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/Logger.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include <mgmtdriver/RequestLog.h>
#include <mgmtdriver/SPLibrary.h>
#include <pluginsupport/ByteOrder.h>
#include <mgmtdriver/IPMIRequest.h>
#include "ChipwatchPlugin.h"
#include "testing/CimXmlNamespace.h"
#include "testing/IpmiSim.h"
#include "testing/MachineProfile.h"
#include "testing/PluginRun.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace root_cwutil;
namespace md = NQORVTAVIX20::mgmtdriver;
namespace ps = NQORVTAVIX20::pluginsupport;

namespace {

// Adds nothing to its base; the tests need only an object whose address can be handed to the log
// facade to switch it on.
class TTestRecord : public TPluginManagerProvider {};

// Opens the log at level 4 and registers the facade. The record is static so that its address
// stays valid after the function returns. Tests may call this repeatedly.
void StartLogging() {
  static TTestRecord record;
  TLogger::Initialize();
  TRootObject::GetCoreLogger()->SetLogLevel(4);
  LogMessage::setPluginInstance(&record);
}

// Returns the texts logged after mark, which is a CoreLogSize value taken earlier, and drops their
// levels. Taking a mark keeps entries from previous tests out of the comparison.
std::vector<std::string> TextsSince(size_t mark) {
  std::vector<std::string> texts;
  for (const auto& e : tavixtest::CoreLogEntries(mark))
    texts.push_back(e.second);
  return texts;
}

// Compares whole entries, so a text that is merely part of a longer entry does not count.
bool Logged(size_t mark, const std::string& text) {
  for (const std::string& t : TextsSince(mark))
    if (t == text)
      return true;
  return false;
}

// The shipped chipset schema over a system of the given machine type (none
// when empty).
boost::shared_ptr<ICIMNamespace> Schema(const std::string& machineType) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  for (const char* file : {"00_qualifiers.xml", "10_system.xml", "45_chipset.xml"})
    tavixtest::AddCimXml(ns, tavixtest::ReadFile(std::string(TAVIX_SOURCE_DIR) + "/data/schema/" + file));
  // The model string is the machine type with "-1AB" behind it, so QI01 is stored as QI01-1AB,
  // while the tests expect plain QI01 in the instance keys. With an empty type no computer system
  // instance is added, which is how a test gets an unknown machine.
  if (!machineType.empty())
    tavixtest::AddCimXml(ns, "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\"><DECLARATION>"
                             "<DECLGROUP><VALUE.OBJECT><INSTANCE CLASSNAME=\"QORVEX_ComputerSystem\">"
                             "<PROPERTY NAME=\"CreationClassName\" TYPE=\"string\"><VALUE>QORVEX_ComputerSystem"
                             "</VALUE></PROPERTY><PROPERTY NAME=\"Name\" TYPE=\"string\"><VALUE>host1</VALUE>"
                             "</PROPERTY><PROPERTY NAME=\"MachineTypeModel\" TYPE=\"string\"><VALUE>" +
                                 machineType +
                                 "-1AB</VALUE></PROPERTY></INSTANCE></VALUE.OBJECT></DECLGROUP></DECLARATION></CIM>");
  return ns;
}

std::vector<boost::shared_ptr<ICIMInstance>> Instances(const boost::shared_ptr<ICIMNamespace>& ns,
                                                       const std::string& cls) {
  // The class must exist in the namespace, since the result of GetClass is used without a check.
  // An empty vector therefore means that the class is there but has no instances.
  std::vector<boost::shared_ptr<ICIMInstance>> out;
  ns->GetClass(cls)->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(out), true);
  return out;
}

std::string Text(const boost::shared_ptr<ICIMInstance>& i, const std::string& name) {
  // Numbers come out in base 10, which is why the register byte 11h is expected as 17 further
  // down.
  return i->GetProperty(name)->ToString(10);
}

// Runs the plug-in's GetData for the named classes.
void Collect(const boost::shared_ptr<ICIMNamespace>& ns, const std::vector<std::string>& names) {
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  for (const std::string& n : names)
    classes.push_back(ns->GetClass(n));
  TCHIPWATCHRegPluginCallbacks* plugin = new TCHIPWATCHRegPluginCallbacks();
  // Registers the facade after the plug-in has been built, so the entries GetData writes reach the
  // log without relying on the calling test.
  StartLogging();
  plugin->GetData(ns, classes);
  // This is the last use of the plug-in pointer; nothing may touch it afterwards.
  plugin->PrepareForUnload();
}

// Counts requests of one command under network function 3Ah: 62h for register reads, 6Fh for clock
// reads. The count covers everything since the last ClearRequestLog, so a test clears the log
// before it collects.
int CountIPMI(int cmd) {
  int n = 0;
  for (const auto& r : md::RequestLogRecords())
    if (r.kind == md::ERequestKind::eIPMI && r.netFn == 0x3a && r.type == cmd)
      ++n;
  return n;
}

// A register reply of the profile: 14 data bytes, the register in 6..13.
std::string RegisterReply(const std::string& data, const std::string& registerBytes) {
  // data holds the four request bytes, chip and then address, that this reply answers. The six
  // zero bytes after the completion code fill positions 0 to 5, so registerBytes must supply
  // exactly eight for the reply to reach 14.
  return "ipmi 0x3a 0x62 data " + data + " -> cc 0 00 00 00 00 00 00 " + registerBytes + "\n";
}

// Every profile starts with these lines. Used alone they describe a machine with an IPMI driver
// but no management card; CardHead adds the lines for cards.
const char kHead[] = "tavix-machine-profile 1 # synthetic\nipmi-driver 1\n";

} // namespace

TEST(ChipwatchFacade, DropsUntilRegisteredAndEmptyTexts) {
  TLogger::Initialize();
  TRootObject::GetCoreLogger()->SetLogLevel(4);
  // Takes back any registration left by an earlier test, because the silent state can be checked
  // only while no plug-in instance is set.
  LogMessage::setPluginInstance(nullptr);
  size_t mark = tavixtest::CoreLogSize();
  LogMessage::getInstance()->writeDebug("silent");
  EXPECT_TRUE(TextsSince(mark).empty());
  StartLogging();
  EXPECT_EQ(LogMessage::getInstance(), LogMessage::getInstance());
  // An empty text is dropped but a single blank is not, so exactly one entry is expected, and
  // writeError gives it level 0.
  LogMessage::getInstance()->writeVerbose("");
  LogMessage::getInstance()->writeError(" ");
  EXPECT_EQ(std::vector<std::string>{" "}, TextsSince(mark));
  auto entries = tavixtest::CoreLogEntries(mark);
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(0, entries[0].first);
}

TEST(ChipwatchFacade, Helpers) {
  EXPECT_EQ("-5", dataToString<int>(-5));
  EXPECT_EQ("0", dataToString<unsigned int>(0));
  EXPECT_EQ("1", dataToString<bool>(true));
  EXPECT_EQ("65535", dataToString<unsigned short>(65535));
  EXPECT_EQ("abc", dataToString<const char*>("abc"));
  // Both helpers accept null. The template argument has to be written out, since no pointed-to
  // type can be deduced from nullptr.
  deletePtr<int>(nullptr);
  deleteArrayPtr<unsigned char>(nullptr);
}

// Checks which subclass of the PCI I/O bridge base is chosen for a machine type. An empty name
// means that none matches, as for QS01 and for an empty machine type.
TEST(ChipwatchSelection, MachineTypeMatch) {
  struct {
    const char* machine;
    std::string expectedDelegate; // PCI I/O bridge base
  } cases[] = {{"QI01", "QORVEX_PCIIOBRIDGE_QI_StatisticData"},
               {"QI02", "QORVEX_PCIIOBRIDGE_QI_StatisticData"},
               {"QI0", "QORVEX_PCIIOBRIDGE_QI_StatisticData"},
               {"QZ90", "QORVEX_PCIIOBRIDGE_QZ_StatisticData"},
               {"QS01", ""},
               {"", ""}};
  boost::shared_ptr<ICIMNamespace> ns = Schema("QI01");
  TCHIPWATCHRegPluginCallbacks* plugin = new TCHIPWATCHRegPluginCallbacks();
  for (const auto& c : cases)
    EXPECT_EQ(c.expectedDelegate, plugin->delegateRequest(ns->GetClass(orlundErrorData), c.machine)) << c.machine;
  plugin->PrepareForUnload();
  // A prefix of a listed type is part of "QI00 QI01 QI02"; a type of which
  // the element holds only the first digits is not.
  EXPECT_FALSE(SupportsMachine(ns->GetClass(bexterErrorData), "QI011"));
  EXPECT_TRUE(SupportsMachine(ns->GetClass(bexterErrorData), "QI01"));
  EXPECT_FALSE(SupportsMachine(ns->GetClass(bexterErrorData), ""));
  EXPECT_FALSE(SupportsMachine(ns->GetClass("QORVEX_ChipsetStatisticData"), "QI01")); // no qualifier
}

// A hand-made chipset model: one of the three KRZ bases only, under it two
// subclasses for the same machine and a third one level deeper.
TEST(ChipwatchSelection, FirstMatchWinsAndMissingBasesAreSkipped) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  for (const char* file : {"00_qualifiers.xml", "10_system.xml"})
    tavixtest::AddCimXml(ns, tavixtest::ReadFile(std::string(TAVIX_SOURCE_DIR) + "/data/schema/" + file));
  // Builds one class declaration as XML. An empty super makes a base class, and empty types leaves
  // out the qualifier, so that the class supports no machine.
  auto cls = [](const std::string& name, const std::string& super, const std::string& types) {
    std::string q;
    if (!types.empty())
      q = "<QUALIFIER NAME=\"SupportedMachineTypes\" TYPE=\"string\"><VALUE.ARRAY><VALUE>" + types +
          "</VALUE></VALUE.ARRAY></QUALIFIER>";
    return "<VALUE.OBJECT><CLASS NAME=\"" + name + "\"" + (super.empty() ? "" : " SUPERCLASS=\"" + super + "\"") + ">" +
           q + "</CLASS></VALUE.OBJECT>";
  };
  // The order matters: First_QI stands before Second_QI and both list QI01, so the result shows
  // which of two equal matches wins. Deeper_QZ hangs below Second_QI, whose own type does not
  // match QZ90, and is found only if the search goes on beneath a class that failed to match.
  tavixtest::AddCimXml(ns,
                       "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\"><DECLARATION><DECLGROUP>" +
                           cls(orlundErrorData, "", "") + cls("QORVEX_First_QI", orlundErrorData, "QI01") +
                           cls("QORVEX_Second_QI", orlundErrorData, "QI01") +
                           cls("QORVEX_Deeper_QZ", "QORVEX_Second_QI", "QZ90") + "</DECLGROUP></DECLARATION></CIM>");
  TCHIPWATCHRegPluginCallbacks* plugin = new TCHIPWATCHRegPluginCallbacks();
  EXPECT_EQ("QORVEX_First_QI", plugin->delegateRequest(ns->GetClass(orlundErrorData), "QI01"));
  EXPECT_EQ("QORVEX_Deeper_QZ", plugin->delegateRequest(ns->GetClass(orlundErrorData), "QZ90"));
  plugin->PrepareForUnload();
  tavixtest::MachineProfile profile{std::string(kHead)};
  StartLogging();
  size_t mark = tavixtest::CoreLogSize();
  // No class is requested, yet the delegates of the bases are still looked up. Two of those bases
  // are absent from this model, so the call also shows that a missing base does not stop the run.
  Collect(ns, {});
  EXPECT_TRUE(Logged(mark, "Collecting delegates for class " + tollanErrorData));
  EXPECT_TRUE(Logged(mark, "Collecting delegates for class " + quillonErrorData));
  EXPECT_FALSE(Logged(mark, "Adding class QORVEX_Second_QI in Class list"));
}

TEST(ChipwatchSelection, UnknownMachineSendsNothing) {
  // The profile does have a management card. The silence expected below can therefore come only
  // from the unknown machine type, not from a lack of hardware to ask.
  tavixtest::MachineProfile profile(std::string(kHead) + "probe dotcommand true\nprobe spcomm true\ninstances 1\n");
  boost::shared_ptr<ICIMNamespace> ns = Schema("");
  StartLogging();
  md::ClearRequestLog();
  size_t mark = tavixtest::CoreLogSize();
  Collect(ns,
          {bexterErrorData, morvathErrorData, "QORVEX_PCIIOBRIDGE_QI_StatisticData", "QORVEX_ChipsetStatisticData"});
  EXPECT_TRUE(Logged(mark, "Machine type unknown: no chipset class is collected."));
  EXPECT_TRUE(Logged(mark, "Collecting delegates for class QORVEX_L3Cache_StatisticData"));
  EXPECT_TRUE(Logged(mark, "Collector received an invalid collection request.QORVEX_PCIIOBRIDGE_QI_StatisticData"));
  // The whole request log must be empty, so neither IPMI nor card requests may have gone out.
  EXPECT_TRUE(md::RequestLogRecords().empty());
  EXPECT_TRUE(Instances(ns, "QORVEX_ChipsetStatisticData").empty());
}

TEST(ChipwatchV4, RegistersAndClock) {
  std::string text = std::string(kHead);
  // Memory controller: chip 0; bridges: chips 1 and 2.
  text += RegisterReply("00 00 10 00", "11 12 13 14 15 16 17 18");
  // ErrorStatus is read from 1000h, ErrorAddress from 1008h and 1010h. The second property thus
  // joins two replies into 16 bytes.
  text += RegisterReply("00 00 10 08", "21 22 23 24 25 26 27 28");
  text += RegisterReply("00 00 10 10", "31 32 33 34 35 36 37 38");
  text += RegisterReply("01 00 20 00", "41 42 43 44 45 46 47 48");
  // The second bridge refuses its only register, which leaves its record empty.
  text += "ipmi 0x3a 0x62 data 02 00 20 00 -> cc 0xC1\n";
  // The clock answers 4B000000h seconds, the 2009-11-15 13:20:00 expected in StatisticTime.
  text += "ipmi 0x3a 0x6f -> cc 0 4B 00 00 00\n";
  tavixtest::MachineProfile profile(text);
  ::setenv("TZ", "UTC0", 1);
  boost::shared_ptr<ICIMNamespace> ns = Schema("QI01");
  StartLogging();
  md::ClearRequestLog();
  size_t mark = tavixtest::CoreLogSize();
  Collect(ns, {bexterErrorData, morvathErrorData});
  auto mem = Instances(ns, bexterErrorData);
  ASSERT_EQ(1u, mem.size());
  EXPECT_EQ("QORVEX:QORVEX_QN_MEMCTL_StatisticData:QI01:0", Text(mem[0], "InstanceID"));
  EXPECT_EQ("Memory controller with integrated L4 cache module,0", Text(mem[0], "ElementName"));
  // The register bytes 11h to 18h in decimal. The reply's six leading zeros must not show up here.
  EXPECT_EQ("17,18,19,20,21,22,23,24", Text(mem[0], "ErrorStatus"));
  // The bytes of 1008h come first, then those of 1010h, in the order of the addresses in the
  // qualifier.
  EXPECT_EQ("33,34,35,36,37,38,39,40,49,50,51,52,53,54,55,56", Text(mem[0], "ErrorAddress"));
  EXPECT_EQ("20091115132000.000000+000", Text(mem[0], "StatisticTime"));
  auto bridges = Instances(ns, morvathErrorData);
  ASSERT_EQ(1u, bridges.size()); // chip 2 answers C1h: no instance
  EXPECT_EQ("PCI I/O bridge,0", Text(bridges[0], "ElementName"));
  EXPECT_TRUE(Logged(mark, "Command sent to the BMC failed."));
  // One clock read per instance with registers; the request carries chip and
  // the low 24 address bits.
  EXPECT_EQ(2, CountIPMI(0x6f));
  // The missing instance alone would not tell whether bridge 2 was asked. Finding the request with
  // chip 2 and address 2000h shows that it was asked and refused.
  bool sawBridge2 = false;
  for (const auto& r : md::RequestLogRecords())
    if (r.kind == md::ERequestKind::eIPMI && r.type == 0x62 && r.data == std::vector<unsigned char>{2, 0, 0x20, 0})
      sawBridge2 = true;
  EXPECT_TRUE(sawBridge2);
}

// Covers the two ways a register is lost: a good completion code with too little data, and one
// failed address out of two. ErrorStatus gets 8 data bytes where 14 are needed; ErrorAddress gets
// its first half but no answer for the second, and the good half must not be reported.
TEST(ChipwatchV4, ShortOrPartialRepliesGiveNoValue) {
  std::string text = std::string(kHead);
  text += "ipmi 0x3a 0x62 data 00 00 10 00 -> cc 0 00 00 00 00 00 00 11 12\n"; // 8 data bytes only
  text += RegisterReply("00 00 10 08", "21 22 23 24 25 26 27 28");
  text += "ipmi 0x3a 0x62 data 00 00 10 10 -> noanswer\n";
  // This clock answer is too short as well, but it is never requested because no register was
  // read.
  text += "ipmi 0x3a 0x6f -> cc 0 4B 00\n";
  tavixtest::MachineProfile profile(text);
  boost::shared_ptr<ICIMNamespace> ns = Schema("QI01");
  StartLogging();
  md::ClearRequestLog();
  Collect(ns, {bexterErrorData});
  EXPECT_TRUE(Instances(ns, bexterErrorData).empty());
  EXPECT_EQ(0, CountIPMI(0x6f)); // no register, no clock read
}

// Real peer: OpenIPMI's simulated controller knows no chipset requests. The
// register request goes out over IPMI LAN, the controller's completion code
// comes back and no register is reported; ipmi-raw gets the same code for the
// same bytes. The controller's set-up is the driver's synthetic one.
TEST(ChipwatchV4, SimulatedControllerRefusesTheChipsetRequest) {
  if (!tavixtest::IpmiSim::Installed())
    GTEST_SKIP() << "ipmi_sim is not installed";
  tavixtest::IpmiSim sim(TAVIX_BMC_COMMANDS);
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  tavixtest::TempDir dir;
  tavixtest::ScopedEnv env;
  tavixtest::UseIpmiSim(sim, env, dir.file("no-ipmi-device"));
  boost::shared_ptr<ICIMNamespace> ns = Schema("QI01");
  StartLogging();
  md::ClearRequestLog();
  size_t mark = tavixtest::CoreLogSize();
  Collect(ns, {bexterErrorData});
  EXPECT_TRUE(Instances(ns, bexterErrorData).empty());
  EXPECT_TRUE(Logged(mark, "Command sent to the BMC failed."));
  EXPECT_EQ(0, CountIPMI(0x6f));
  // Keeps only the first register request; the empty() test stops later ones from replacing it.
  std::vector<unsigned char> first;
  for (const auto& r : md::RequestLogRecords())
    if (r.kind == md::ERequestKind::eIPMI && r.netFn == 0x3a && r.type == 0x62 && first.empty())
      first = r.data;
  // Chip 0 and address 1000h. The extra parentheses keep the preprocessor from splitting the
  // braced list at its commas.
  ASSERT_EQ((std::vector<unsigned char>{0, 0, 0x10, 0}), first);
  // The same request once more, to see the completion code the plug-in
  // turned down, and the oracle's answer to it.
  unsigned char exchange[256] = {};
  md::WriteIPMIRequest(exchange, sizeof exchange, 0x3a, 0, 0x62, first.data(), first.size());
  int length = 0;
  // Sends through the driver library directly, because the plug-in reports only that a read failed
  // and not with which completion code.
  SPLibrary lib;
  ASSERT_TRUE(lib.sendIPMICommand(exchange, &length, sizeof exchange, true));
  const int code = ps::ReadU8(exchange, sizeof exchange, md::kIPMICompletionCodeOffset);
  EXPECT_NE(0, code);
  const tavixtest::IpmiToolReply tool = tavixtest::FreeIpmiRaw(sim, 0x3a, 0x62, first);
  // Skipping this late loses only the comparison; the checks on the plug-in itself have already
  // run.
  if (tool.missing)
    GTEST_SKIP() << "ipmi-raw is not installed: the completion code is not compared";
  ASSERT_TRUE(tool.ok) << tool.error;
  EXPECT_EQ(code, tool.completionCode);
}

// The controller's clock answer is the same in all three cases. Date and time must stay the same
// too, and only the offset at the end may follow TZ: EST5 lies 300 minutes west, IST-5:30 lies 330
// minutes east.
TEST(ChipwatchV4, ClockLabelledWithHostStandardOffset) {
  struct {
    const char* tz;
    const char* expected;
  } cases[] = {{"UTC0", "20091115132000.000000+000"},
               {"EST5", "20091115132000.000000-300"},
               {"IST-5:30", "20091115132000.000000+330"}};
  tavixtest::MachineProfile profile(std::string(kHead) + "ipmi 0x3a 0x6f -> cc 0 4B 00 00 00\n");
  boost::shared_ptr<ICIMNamespace> ns = Schema("QI01");
  const char* old = std::getenv("TZ");
  // The text is copied now because setenv may invalidate the pointer getenv returned. Afterwards
  // old serves only to tell whether TZ was set at all.
  std::string saved = old ? old : "";
  for (const auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    // Uses the collector directly, since getTimeStampValue needs nothing but the clock reply and
    // the profile holds no registers.
    V4ErrorData collector(ns->GetClass(bexterErrorData));
    EXPECT_EQ(c.expected, collector.getTimeStampValue().ToString(10)) << c.tz;
  }
  // A TZ that was unset before is removed again instead of being left as an empty string. The
  // tzset call below then makes the C library take up the restored setting.
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  tzset();
}

namespace {

// A chip-error block: time stamp 2026-12-15 10:20:30, then `fill` bytes.
std::vector<unsigned char> Block(size_t size, unsigned char month = 12) {
  std::vector<unsigned char> b(size);
  // Each byte holds the low eight bits of its own position, so an expected value tells where in
  // the block it was cut from.
  for (size_t k = 0; k < size; ++k)
    b[k] = static_cast<unsigned char>(k & 0xFF);
  // The first seven bytes are overwritten, which makes 7 the first byte that still follows the
  // pattern. The size must be at least 7, or these assignments run past the vector.
  b[0] = 1;
  b[1] = 26;
  b[2] = month;
  b[3] = 15;
  b[4] = 10;
  b[5] = 20;
  b[6] = 30;
  return b;
}

std::string DotLine(int instance, const std::vector<unsigned char>& block) {
  // The path 14.6 is decimal and shows up in the request log as the bytes 0E 06. An instance is
  // the number of a card, counted from 0.
  return "dot " + std::to_string(instance) + " 2 14.6 -> pass " + tavixtest::HexBytes(block) + "\n";
}

std::string CardHead(int instances) {
  // Adds the probe answers and the number of cards to kHead. A DotLine for each card normally
  // follows.
  return std::string(kHead) + "probe dotcommand true\nprobe spcomm true\ninstances " + std::to_string(instances) + "\n";
}

} // namespace

TEST(ChipwatchKRZ, CutsEveryChipOfEveryCard) {
  tavixtest::MachineProfile profile(CardHead(2) + DotLine(0, Block(4096)) + DotLine(1, Block(4096)));
  boost::shared_ptr<ICIMNamespace> ns = Schema("QI01");
  StartLogging();
  md::ClearRequestLog();
  Collect(ns, {"QORVEX_PCIIOBRIDGE_QI_StatisticData"});
  auto chips = Instances(ns, "QORVEX_PCIIOBRIDGE_QI_StatisticData");
  // Card 0 supplies keys 0 and 1, card 1 supplies 2 and 3. Both cards return the same block, so
  // the chips differ only in their numbers.
  ASSERT_EQ(4u, chips.size()); // two chips on each of two cards, keys numbered across them
  for (int k = 0; k < 4; ++k) {
    // The key carries the name of the base class, although the instances belong to the QI
    // subclass.
    EXPECT_EQ("QORVEX:QORVEX_PCIIOBRIDGE_StatisticData:QI01:" + std::to_string(k), Text(chips[k], "InstanceID"));
    EXPECT_EQ("PCI I/O bridge," + std::to_string(k), Text(chips[k], "ElementName"));
    EXPECT_EQ("20261215102030.000000+000", Text(chips[k], "StatisticTime"));
  }
  // ErrorStatus: Index 0, 8 bytes; chip 1 from 7 + 2048.
  EXPECT_EQ("7,8,9,10,11,12,13,14", Text(chips[0], "ErrorStatus"));
  EXPECT_EQ("7,8,9,10,11,12,13,14", Text(chips[1], "ErrorStatus")); // 2055 & FF = 7
  EXPECT_EQ(16u, chips[0]->GetProperty("ErrorLog")->GetValue().GetArraySize());
  int dots = 0;
  for (const auto& r : md::RequestLogRecords())
    if (r.kind == md::ERequestKind::eDot) {
      ++dots;
      EXPECT_EQ((std::vector<unsigned char>{0x0E, 0x06}), r.path);
      EXPECT_EQ((std::vector<unsigned char>{0, 0, 0x00, 0x10}), r.data);
      EXPECT_EQ(4096, r.capacity);
    }
  // One request per card: both chips of a card are cut from the same 4096-byte block.
  EXPECT_EQ(2, dots);
}

TEST(ChipwatchKRZ, ShortReplyKeepsFillAndBadDateDropsBlock) {
  // Card 0 sends 20 bytes only: the rest of the block stays "0" (48). Card 1
  // has month 0: its chips are lost, card 0's records stay.
  tavixtest::MachineProfile profile(CardHead(2) + DotLine(0, Block(20)) + DotLine(1, Block(4096, 0)));
  boost::shared_ptr<ICIMNamespace> ns = Schema("QI01");
  StartLogging();
  size_t mark = tavixtest::CoreLogSize();
  Collect(ns, {"QORVEX_PCIIOBRIDGE_QI_StatisticData"});
  auto chips = Instances(ns, "QORVEX_PCIIOBRIDGE_QI_StatisticData");
  // Both chips come from card 0. The invalid date on card 1 must not take away records that were
  // already made.
  ASSERT_EQ(2u, chips.size());
  EXPECT_EQ("7,8,9,10,11,12,13,14", Text(chips[0], "ErrorStatus"));
  EXPECT_EQ("48,48,48,48,48,48,48,48", Text(chips[1], "ErrorStatus"));
  bool sawException = false;
  // Compares only the beginning of the entry, because the exception's own text follows it.
  for (const std::string& t : TextsSince(mark))
    if (t.rfind("Unable to create chip instance due to caught exception ", 0) == 0)
      sawException = true;
  EXPECT_TRUE(sawException);
}

TEST(ChipwatchKRZ, CutsOutsideTheBlockAreLeftOut) {
  // A class of its own over the shipped qualifiers: chip 1 Index 4/MaxLen 2
  // gives block bytes 2059-2060; Index + MaxLen 2042 on chip 1 and anything
  // on chip 2 would read past the block.
  boost::shared_ptr<ICIMNamespace> ns = Schema("QI01");
  // A cut starts at 7 + 2048 * chip + Index. Small on chip 1 starts at 7 + 2048 + 4 = 2059. Wide
  // on chip 1 starts at 4055 and would end at 4097, one byte beyond the 4096 of the block, while
  // on chip 0 it ends at 2049 and fits. Chip 2 would start at 4103, which is outside whatever the
  // Index.
  tavixtest::AddCimXml(
      ns, "<?xml version=\"1.0\"?><CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\"><DECLARATION><DECLGROUP>"
          "<VALUE.OBJECT><CLASS NAME=\"QORVEX_MEMCTL_T_StatisticData\" SUPERCLASS=\"QORVEX_MEMCTL_StatisticData\">"
          "<QUALIFIER NAME=\"MaxInstanceCount\" TYPE=\"uint16\"><VALUE>3</VALUE></QUALIFIER>"
          "<PROPERTY.ARRAY NAME=\"Small\" TYPE=\"uint8\"><QUALIFIER NAME=\"Index\" "
          "TYPE=\"uint16\"><VALUE>4</VALUE></QUALIFIER>"
          "<QUALIFIER NAME=\"MaxLen\" TYPE=\"uint32\"><VALUE>2</VALUE></QUALIFIER></PROPERTY.ARRAY>"
          "<PROPERTY.ARRAY NAME=\"Wide\" TYPE=\"uint8\"><QUALIFIER NAME=\"Index\" "
          "TYPE=\"uint16\"><VALUE>2000</VALUE></QUALIFIER>"
          "<QUALIFIER NAME=\"MaxLen\" TYPE=\"uint32\"><VALUE>42</VALUE></QUALIFIER></PROPERTY.ARRAY>"
          "<PROPERTY.ARRAY NAME=\"Empty\" TYPE=\"uint8\"><QUALIFIER NAME=\"Index\" "
          "TYPE=\"uint16\"><VALUE>0</VALUE></QUALIFIER>"
          "<QUALIFIER NAME=\"MaxLen\" TYPE=\"uint32\"><VALUE>0</VALUE></QUALIFIER></PROPERTY.ARRAY>"
          "<PROPERTY.ARRAY NAME=\"NoIndex\" TYPE=\"uint8\">"
          "<QUALIFIER NAME=\"MaxLen\" TYPE=\"uint32\"><VALUE>2</VALUE></QUALIFIER></PROPERTY.ARRAY>"
          "</CLASS></VALUE.OBJECT></DECLGROUP></DECLARATION></CIM>");
  std::vector<unsigned char> block = Block(4096);
  tavixtest::MachineProfile profile(CardHead(1) + DotLine(0, block));
  StartLogging();
  size_t mark = tavixtest::CoreLogSize();
  // Built directly from the base class and the subclass, so the records can be examined before
  // they become instances.
  TKRZErrorData collector(ns->GetClass(tollanErrorData), ns->GetClass("QORVEX_MEMCTL_T_StatisticData"));
  TRecords records = collector.getData();
  // All three chips give a record, even chip 2, whose registers all lie outside the block.
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ("11,12", records[1].at("Small").ToString(10)); // 2059 & FF, 2060 & FF
  EXPECT_EQ(1u, records[0].count("Wide"));
  EXPECT_EQ(0u, records[1].count("Wide"));
  EXPECT_EQ(0u, records[2].count("Small"));
  EXPECT_EQ(0u, records[0].count("NoIndex"));
  // A MaxLen of 0 is a valid cut of no bytes: the property is present with an empty array, whereas
  // NoIndex, which lacks its qualifier, is left out.
  ASSERT_EQ(1u, records[0].count("Empty"));
  EXPECT_EQ(0u, records[0].at("Empty").GetArraySize());
  // The keys are set even where no register could be cut.
  EXPECT_EQ("QORVEX:QORVEX_MEMCTL_StatisticData:QI01:2", records[2].at("InstanceID").ToString(10));
  EXPECT_TRUE(Logged(mark, "Register Wide of chip 1 lies outside the chip-error data"));
}

TEST(ChipwatchKRZ, NoCardSendsNothing) {
  // Without probe answers and an instances line the plug-in finds no card to ask.
  tavixtest::MachineProfile profile{std::string(kHead)};
  boost::shared_ptr<ICIMNamespace> ns = Schema("QI01");
  StartLogging();
  md::ClearRequestLog();
  size_t mark = tavixtest::CoreLogSize();
  Collect(ns, {"QORVEX_MEMCTL_QI01_StatisticData"});
  EXPECT_TRUE(Logged(mark, "fSPInstances = 0."));
  EXPECT_TRUE(Logged(mark, "TKVBRequestChipwatchReg()::Is not Dotcommand."));
  EXPECT_TRUE(Instances(ns, "QORVEX_MEMCTL_QI01_StatisticData").empty());
  // Other kinds of request are allowed here; only the card command itself must not be sent.
  for (const auto& r : md::RequestLogRecords())
    EXPECT_NE(md::ERequestKind::eDot, r.kind);
}

namespace {

// The Verbose entries since `mark`, in order.
std::vector<std::string> VerboseSince(size_t mark) {
  std::vector<std::string> texts;
  for (const auto& e : tavixtest::CoreLogEntries(mark))
    if (e.first == ILogger::eVerbose)
      texts.push_back(e.second);
  return texts;
}

// True when `wanted` occur in `texts` in this order (others may lie between).
bool InOrder(const std::vector<std::string>& texts, const std::vector<std::string>& wanted) {
  // Walks through the log once and moves to the next wanted text after each match. A text wanted
  // twice must therefore occur twice, and an empty list always passes.
  size_t at = 0;
  for (const std::string& t : texts)
    if (at < wanted.size() && t == wanted[at])
      ++at;
  return at == wanted.size();
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  // The brackets make empty texts and blanks at either end visible in a failure message.
  for (const std::string& t : texts)
    all += "[" + t + "]\n";
  return all;
}

} // namespace

TEST(ChipwatchVerbose, CardRequestAndChipTexts) {
  tavixtest::MachineProfile profile(CardHead(1) + DotLine(0, Block(4096)));
  boost::shared_ptr<ICIMNamespace> ns = Schema("QI01");
  StartLogging();
  size_t mark = tavixtest::CoreLogSize();
  Collect(ns, {"QORVEX_PCIIOBRIDGE_QI_StatisticData"});
  const std::vector<std::string> texts = VerboseSince(mark);
  // No blank between the flag and "with".
  EXPECT_TRUE(
      InOrder(texts, {"sendCommand CmdStatus return 1with a returnDataLen of 4096", "In getCIMInstanceInfo()",
                      "chipDesc | instancdID = PCI I/O bridge,0 | QORVEX:QORVEX_PCIIOBRIDGE_StatisticData:QI01:0",
                      "Completed getCIMInstanceInfo()", "In getChipsetErrorRegisterValues()",
                      "Completed getChipsetErrorRegisterValues()"}))
      << Joined(texts);
  // These entries depend on the schema, so the test checks their form and counts them instead of
  // spelling each one out.
  size_t declarations = 0, values = 0;
  for (const std::string& t : texts) {
    if (t.rfind("propertyDecl = ", 0) == 0 && t.find(". classOrigin = ") != std::string::npos &&
        t.find(". superClass = ") != std::string::npos)
      ++declarations;
    // The prefix match guarantees that the text is not empty, which back() requires.
    if (t.rfind("valueIt->first = ", 0) == 0 && t.find(". valueIt->second = ") != std::string::npos && t.back() == '.')
      ++values;
  }
  EXPECT_GT(declarations, 0u) << Joined(texts);
  EXPECT_TRUE(InOrder(texts, {"valueIt->first = ElementName. valueIt->second = PCI I/O bridge,0."})) << Joined(texts);
  // More than one, since the ElementName entry checked above already accounts for one of them.
  EXPECT_GT(values, 1u) << Joined(texts);
}

TEST(ChipwatchVerbose, AnEmptyCardReplyNamesTheBufferSize) {
  // The card accepts the command but sends no bytes. The status is still 1, so the failure has to
  // be recognised from the returned length of 0.
  tavixtest::MachineProfile profile(CardHead(1) + "dot 0 2 14.6 -> pass\n");
  boost::shared_ptr<ICIMNamespace> ns = Schema("QI01");
  StartLogging();
  size_t mark = tavixtest::CoreLogSize();
  Collect(ns, {"QORVEX_PCIIOBRIDGE_QI_StatisticData"});
  EXPECT_TRUE(InOrder(VerboseSince(mark), {"sendCommand CmdStatus return 1with a returnDataLen of 0",
                                           " Send command failed with bufferSize == 4096"}))
      << Joined(VerboseSince(mark));
}

// The two controller reads trace differently: the register read names the
// driver's length before the completion code is looked at, the clock read
// the reply's own count and only after a good completion code.
TEST(ChipwatchVerbose, ControllerReadTraces) {
  const struct {
    const char* clock; // the clock read's answer
    std::string clockTrace;
    size_t clockTraces;
  } cases[] = {
      {"cc 0 4B 00 00 00", "Command completed checking success...\n\nThe response length is 4", 1},
      {"cc 0xC1", "Command completed checking success...\n", 1},
  };
  for (const auto& c : cases) {
    std::string text = std::string(kHead);
    text += RegisterReply("00 00 10 00", "11 12 13 14 15 16 17 18");
    text += RegisterReply("00 00 10 08", "21 22 23 24 25 26 27 28");
    text += RegisterReply("00 00 10 10", "31 32 33 34 35 36 37 38");
    text += std::string("ipmi 0x3a 0x6f -> ") + c.clock + "\n";
    tavixtest::MachineProfile profile(text);
    boost::shared_ptr<ICIMNamespace> ns = Schema("QI01");
    StartLogging();
    size_t mark = tavixtest::CoreLogSize();
    Collect(ns, {bexterErrorData});
    const std::vector<std::string> texts = VerboseSince(mark);
    size_t registers = 0, clocks = 0;
    for (const std::string& t : texts) {
      // Compares only the beginning, since the number that follows is the driver's own length
      // figure. The clock trace below is compared in full.
      if (t.rfind("command completed checking success...\n\nThe response length is ", 0) == 0)
        ++registers;
      if (t == c.clockTrace)
        ++clocks;
    }
    // Three register reads, one for each address of the memory controller: one for ErrorStatus and
    // two for ErrorAddress.
    EXPECT_EQ(3u, registers) << c.clock << "\n" << Joined(texts);
    EXPECT_EQ(c.clockTraces, clocks) << c.clock << "\n" << Joined(texts);
  }
}
