// The self-test plug-in's units against inline machine profiles (synthetic)
// and the synthetic SMBIOS dumps of data/ (make_fixtures.py).
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include <mgmtdriver/RequestLog.h>
#include <mgmtdriver/SPLibrary.h>
#include "POSTSTAT.h"
#include "POSTSTATCollector.h"
#include "POSTSTATMessage.h"
#include "POSTSTATPlugin.h"
#include "POSTSTATXMLBuilder.h"
#include "SPBuilder.h"
#include "SystemFirmware.h"
#include "testing/IpmiSim.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"
#include "testing/MachineProfile.h"
#include "testing/ModelBuilder.h"
#include "testing/PluginRun.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::mgmtdriver;

namespace {

const std::string kData = TAVIX_TEST_DATA_DIR;
const std::string kHead = "tavix-machine-profile 1\n# synthetic\n";

// Resets the state that outlives a single test: the core logger's entries, the request log and the
// SMBIOS dump named in the environment. The helpers read the log or a namespace back, so that
// expectations can be written on texts, names and property values.
class PoststatTest : public ::testing::Test {
protected:
  void SetUp() override {
    TLogger::Initialize();
    TRootObject::GetCoreLogger()->SetLogLevel(4);
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
    ClearRequestLog();
    // The default machine has no IPMI device record and so no BMC; tests that need one switch to
    // ipmi38.bin before they detect anything.
    SetSMBios("no38.bin");
  }
  void TearDown() override { unsetenv("TAVIX_SMBIOS_DUMP"); }

  static void SetSMBios(const std::string& fixture) { setenv("TAVIX_SMBIOS_DUMP", (kData + "/" + fixture).c_str(), 1); }

  // The shipped schema with one system of the given machine type.
  static boost::shared_ptr<ICIMNamespace> Schema(const std::string& machineType = "QI01") {
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    TNamespacePopulator::PopulateFromDirectory(ns, std::string(TAVIX_SOURCE_DIR) + "/data/schema");
    // The model is the type plus a suffix, QI01 giving QI01-ABC. The Name box1 is the prefix of
    // the service processor names expected below, such as box1:BMC_Node01.
    tavixtest::AddInstance(ns, "QORVEX_ComputerSystem",
                           {{"CreationClassName", TCIMValue("QORVEX_ComputerSystem")},
                            {"Name", TCIMValue("box1")},
                            {"MachineTypeModel", TCIMValue(machineType + "-ABC")}});
    return ns;
  }

  static std::vector<std::pair<int, std::string>> Log() { return tavixtest::CoreLogEntries(); }
  // Compares the complete text, trailing newlines included; a negative severity accepts an entry
  // of any level. Use LoggedStart where the end of the message varies, as with an exception's
  // text.
  static bool Logged(const std::string& text, int severity = -1) {
    for (const auto& e : Log())
      if (e.second == text && (severity < 0 || e.first == severity))
        return true;
    return false;
  }
  static bool LoggedStart(const std::string& text) {
    for (const auto& e : Log())
      if (e.second.compare(0, text.size(), text) == 0)
        return true;
    return false;
  }
  // Gives the names in enumeration order, which callers compare as a list. The instances must have
  // a Name property.
  static std::vector<std::string> Names(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& cls) {
    std::vector<std::string> names;
    ns->GetClass(cls)->EnumerateInstances(
        [&](boost::shared_ptr<ICIMInstance> i) {
          names.push_back(i->GetProperty("Name")->ToString());
          return true;
        },
        false);
    return names;
  }
  // Reads prop from the first instance met; returning false ends the enumeration there. With no
  // instance the result is -1, which no unsigned char value of 0 to 255 can equal, so the caller
  // can tell a missing instance from a zero.
  static int U8(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& cls, const std::string& prop) {
    int value = -1;
    ns->GetClass(cls)->EnumerateInstances(
        [&](boost::shared_ptr<ICIMInstance> i) {
          value = static_cast<unsigned char>(i->GetProperty(prop)->GetValue());
          return false;
        },
        false);
    return value;
  }
};

// ---- facade and record -----------------------------------------------------

TEST_F(PoststatTest, FacadeDropsEmptyTextsAndPassesSeveritiesThrough) {
  POSTSTATMessage* log = POSTSTATMessage::getInstance();
  EXPECT_EQ(log, POSTSTATMessage::getInstance());
  log->writeDebug("");
  log->writeHeavyHitter("");
  log->writeHeavyHitter("hh");
  log->writeVerbose("v");
  log->writeError("e");
  // Five writes leave three entries. Comparing the whole list also proves their order and that no
  // extra line was logged.
  const std::vector<std::pair<int, std::string>> expected = {{100, "hh"}, {4, "v"}, {0, "e"}};
  EXPECT_EQ(Log(), expected);
}

TEST_F(PoststatTest, RecordIsAPlainValue) {
  TPOSTSTATDataContainer r;
  EXPECT_EQ(r.GetSPType(), eNoSPType);
  EXPECT_EQ(r.GetSPNode(), 0);
  EXPECT_EQ(r.GetIPMIByte2(), 0);
  EXPECT_TRUE(r.GetData().empty());
  // The vector is changed after SetData and the record is changed after the copy: 7 must not reach
  // either record, and the new {0} must not reach the copy, so the data is held by value at both
  // steps.
  std::vector<unsigned char> d = {1, 0, 1};
  r.SetData(d);
  d[0] = 7;
  TPOSTSTATDataContainer copy = r;
  r.SetData({0});
  EXPECT_EQ(copy.GetData(), (std::vector<unsigned char>{1, 0, 1}));
  EXPECT_EQ(r.GetData(), (std::vector<unsigned char>{0}));
}

// ---- detection -------------------------------------------------------------

struct TDetectCase {
  const char* name;
  // Goes straight to DetermineSPPopulation, without the -ABC suffix. The schema's own system stays
  // QI01 in every row, so this field is what varies the machine.
  const char* machineType;
  const char* smbios;
  std::string profile;
  int pciGeneration; // 0 none, 1 first, 2 second (USB + PCI form)
  // expected
  bool bmc, ipmi, vtc, vtcViaKVB, skarn, skarnDriver, kvb1, kvb2, kvbComm, warden;
  const char* kvbType;
  const char* line; // one line that must be logged
};

// The rows show which inputs feed which flag. Card communication is expected with dotcommand and
// spcomm together, and not with dotcommand alone, where the card is found but counts as silent.
// The chip's driver follows the skarn probe, and wdnstop true turns WardenRunning off. An unknown
// machine type leaves the flags false although the skarn probe succeeds.
TEST_F(PoststatTest, DetectionTable) {
  const std::vector<TDetectCase> cases = {
      {"bmc machine with chip type", "QS01", "ipmi38.bin", kHead + "ipmi-driver 1\n", 0, true, true, false, false,
       false, false, false, false, false, false, "", "IPMI drivers installed."},
      {"bmc without driver", "QI01", "ipmi38.bin", kHead, 0, true, false, false, false, false, false, false, false,
       false, false, "", "IPMI drivers are not installed."},
      {"vtc, card without driver", "QV02", "no38.bin", kHead, 1, false, false, true, false, false, false, true, false,
       false, false, "QORV Kevab Management Card", "No VTC communication because KVB drivers are not installed."},
      {"vtc via card", "QV02", "no38.bin", kHead + "probe dotcommand true\nprobe spcomm true\n", 1, false, false, true,
       true, false, false, true, false, true, false, "QORV Kevab Management Card", "VTC communication via KVB."},
      {"card silent", "QS03", "no38.bin", kHead + "probe dotcommand true\n", 2, false, false, false, false, true, false,
       false, true, false, false, "QORV Kevab Management Card II",
       "No Skarn communication because Skarn drivers are not installed."},
      {"chip, agent stopped", "QS01", "no38.bin",
       kHead + "probe skarn true\nprobe wdnstop true\nprobe zdklibrary true\n", 0, false, false, false, false, true,
       true, false, false, false, false, "", "Warden is not running."},
      {"chip, agent running", "QS01", "no38.bin", kHead + "probe skarn true\nprobe zdklibrary true\n", 0, false, false,
       false, false, true, true, false, false, false, true, "",
       "POSTSTAT is not being collected because QORV Warden is running."},
      {"unknown machine", "Unknown MachineType", "no38.bin", kHead + "probe skarn true\n", 0, false, false, false,
       false, false, false, false, false, false, false, "", "Exiting DetermineSPPopulation."},
  };
  for (const TDetectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share the logger and the request log; a line left by the previous row would otherwise
    // satisfy the Logged checks at the end of this one.
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
    ClearRequestLog();
    SetSMBios(c.smbios);
    tavixtest::MachineProfile profile(c.profile);
    boost::shared_ptr<ICIMNamespace> ns = Schema();
    // A PCI controller with vendor FFF0 and device 010F is enough for the first generation; no
    // subsystem ids are set.
    if (c.pciGeneration == 1)
      tavixtest::AddInstance(ns, "CIM_PCIController",
                             {{"DeviceID", TCIMValue("p1")},
                              {"VendorID", TCIMValue((unsigned short)0xFFF0)},
                              {"PciDeviceID", TCIMValue((unsigned short)0x010F)}});
    // The second generation is set up as two adapters, a USB device and a PCI controller whose
    // vendor and device ids are completed by the subsystem pair FFF0 and 029A. The row expects
    // KVB2Present and not KVB1Present.
    if (c.pciGeneration == 2) {
      tavixtest::AddInstance(ns, "QORVEX_USBDevice",
                             {{"DeviceID", TCIMValue("u1")},
                              {"VendorID", TCIMValue((unsigned short)0xFFF1)},
                              {"USBDeviceID", TCIMValue((unsigned short)0x4003)}});
      tavixtest::AddInstance(ns, "CIM_PCIController",
                             {{"DeviceID", TCIMValue("p2")},
                              {"VendorID", TCIMValue((unsigned short)0x1002)},
                              {"PciDeviceID", TCIMValue((unsigned short)0x5159)},
                              {"SubsystemVendorID", TCIMValue((unsigned short)0xFFF0)},
                              {"SubsystemID", TCIMValue((unsigned short)0x029A)}});
    }
    SPLibrary library;
    TPOSTSTAT run(ns, &library, true, true, true, true);
    run.DetermineSPPopulation(c.machineType);
    EXPECT_EQ(run.BMCPresent(), c.bmc);
    EXPECT_EQ(run.IPMIDriverInstalled(), c.ipmi);
    EXPECT_EQ(run.VTCPresent(), c.vtc);
    EXPECT_EQ(run.VTCViaKVB(), c.vtcViaKVB);
    EXPECT_EQ(run.SkarnPresent(), c.skarn);
    EXPECT_EQ(run.SkarnDriverInstalled(), c.skarnDriver);
    EXPECT_EQ(run.KVB1Present(), c.kvb1);
    EXPECT_EQ(run.KVB2Present(), c.kvb2);
    EXPECT_EQ(run.KVBCommunication(), c.kvbComm);
    EXPECT_EQ(run.WardenRunning(), c.warden);
    EXPECT_EQ(run.KVBType(), c.kvbType);
    EXPECT_TRUE(Logged(c.line)) << c.line;
    // Holds for every row, the unknown machine included, so this line does not depend on the
    // machine type.
    EXPECT_TRUE(Logged("osType = 0.", 3));
  }
}

TEST_F(PoststatTest, AdapterScans) {
  tavixtest::MachineProfile profile(kHead);
  // A namespace of its own: the PCI class lacks the subsystem ids, the USB
  // base class its vendor id (a subclass has it), so "missing" is real.
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  const unsigned short u16 = 0;
  tavixtest::AddClass(ns, "CIM_PCIController", "",
                      {tavixtest::KeyProp("DeviceID", TCIMValue("")), tavixtest::Prop("VendorID", TCIMValue(u16)),
                       tavixtest::Prop("PciDeviceID", TCIMValue(u16))});
  tavixtest::AddClass(ns, "QORVEX_USBDevice", "",
                      {tavixtest::KeyProp("DeviceID", TCIMValue("")), tavixtest::Prop("USBDeviceID", TCIMValue(u16))});
  // Enumerating the base class also delivers instances of this subclass, so one USB search can
  // meet devices with and without a vendor id property.
  tavixtest::AddClass(ns, "QORVEX_USBDeviceWithVendor", "QORVEX_USBDevice",
                      {tavixtest::Prop("VendorID", TCIMValue(u16))});
  SPLibrary library;
  TPOSTSTAT run(ns, &library, false, false, false, false);
  EXPECT_FALSE(run.FindPCIAdapter(0xFFF0, 0x010F, 0, 0));
  EXPECT_TRUE(Log().empty());
  EXPECT_FALSE(run.IsExpectedPCIAdapter(boost::shared_ptr<ICIMInstance>(), 1, 2, 0, 0));
  // A null vendor id is skipped without a message; the next one is found.
  tavixtest::AddInstance(ns, "CIM_PCIController", {{"DeviceID", TCIMValue("a")}});
  tavixtest::AddInstance(ns, "CIM_PCIController",
                         {{"DeviceID", TCIMValue("b")},
                          {"VendorID", TCIMValue((unsigned short)0xFFF0)},
                          {"PciDeviceID", TCIMValue((unsigned short)0x010F)}});
  boost::shared_ptr<ICIMInstance> found = run.FindPCIAdapter(0xFFF0, 0x010F, 0, 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->GetProperty("DeviceID")->ToString(), "b");
  EXPECT_TRUE(Log().empty());
  // Missing subsystem ids match only while their arguments are 0.
  EXPECT_FALSE(run.FindPCIAdapter(0xFFF0, 0x010F, 0xFFF0, 0));
  EXPECT_TRUE(Logged("didn't find SubsystemVendorID property", 3));
  EXPECT_FALSE(run.FindPCIAdapter(0xFFF0, 0x010F, 0, 0x029A));
  EXPECT_TRUE(Logged("didn't find SubsystemID property", 3));
  // The wanted USB device is found while it comes first; a device without a
  // vendor id before it ends the search.
  tavixtest::AddInstance(ns, "QORVEX_USBDeviceWithVendor",
                         {{"DeviceID", TCIMValue("u1")},
                          {"VendorID", TCIMValue((unsigned short)0xFFF1)},
                          {"USBDeviceID", TCIMValue((unsigned short)0x4001)}});
  EXPECT_TRUE(run.FindUSBDevice(0xFFF1, 0x4001));
  // u0 is added after u1 but met before it, since it belongs to the base class itself and u1 to a
  // subclass. It has no VendorID property, and the USB search stops there, whereas the PCI search
  // above went on past an instance with a null vendor id.
  tavixtest::AddInstance(ns, "QORVEX_USBDevice", {{"DeviceID", TCIMValue("u0")}});
  EXPECT_FALSE(run.FindUSBDevice(0xFFF1, 0x4001));
  EXPECT_TRUE(Logged("basic analysis: didn't find VenderID property in QORVEX_USBDevice class.", 3));
}

// Identifiers are 16 bits wide; a wider value is no identifier, logged and
// passed over, and the search goes on.
TEST_F(PoststatTest, AVendorIdOfThirtyTwoBitsIsNoMatch) {
  tavixtest::MachineProfile profile(kHead);
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  const unsigned short u16 = 0;
  const unsigned int u32 = 0;
  tavixtest::AddClass(ns, "CIM_PCIController", "",
                      {tavixtest::KeyProp("DeviceID", TCIMValue("")), tavixtest::Prop("VendorID", TCIMValue(u16)),
                       tavixtest::Prop("PciDeviceID", TCIMValue(u16))});
  // The subclass redeclares VendorID with 32 bits, so its instances turn up in the same PCI
  // enumeration as the 16-bit ones.
  tavixtest::AddClass(ns, "TEST_WidePCIController", "CIM_PCIController", {tavixtest::Prop("VendorID", TCIMValue(u32))});
  tavixtest::AddClass(ns, "QORVEX_USBDevice", "",
                      {tavixtest::KeyProp("DeviceID", TCIMValue("")), tavixtest::Prop("VendorID", TCIMValue(u32)),
                       tavixtest::Prop("USBDeviceID", TCIMValue(u16))});
  SPLibrary library;
  TPOSTSTAT run(ns, &library, false, false, false, false);

  // The number FFF0 equals the wanted vendor and the device id matches too; the type of the value
  // is the sole difference, so a hit here would mean that the width is ignored.
  tavixtest::AddInstance(ns, "TEST_WidePCIController",
                         {{"DeviceID", TCIMValue("wide")},
                          {"VendorID", TCIMValue(0xFFF0u)},
                          {"PciDeviceID", TCIMValue((unsigned short)0x010F)}});
  EXPECT_FALSE(run.FindPCIAdapter(0xFFF0, 0x010F, 0, 0));
  EXPECT_TRUE(Logged("VendorID wasn't a uint16", 3));
  tavixtest::AddInstance(ns, "CIM_PCIController",
                         {{"DeviceID", TCIMValue("narrow")},
                          {"VendorID", TCIMValue((unsigned short)0xFFF0)},
                          {"PciDeviceID", TCIMValue((unsigned short)0x010F)}});
  boost::shared_ptr<ICIMInstance> found = run.FindPCIAdapter(0xFFF0, 0x010F, 0, 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->GetProperty("DeviceID")->ToString(), "narrow");

  // For USB the wide type sits in the class itself. This is the one device present, so the
  // expectations cover the refusal and its message, not whether the search continues.
  tavixtest::AddInstance(ns, "QORVEX_USBDevice",
                         {{"DeviceID", TCIMValue("u1")},
                          {"VendorID", TCIMValue(0xFFF1u)},
                          {"USBDeviceID", TCIMValue((unsigned short)0x4001)}});
  EXPECT_FALSE(run.FindUSBDevice(0xFFF1, 0x4001));
  EXPECT_TRUE(Logged("basic analysis: VendorID property in QORVEX_USBDevice class wasn't a uint16", 3));
}

// ---- queries ---------------------------------------------------------------

struct TQueryCase {
  std::string reply;  // the ipmi line's right-hand side
  const char* status; // the Status line expected, empty: success
  // Bits of the second data byte, lowest first: 81 hex is 1000 0001, giving 1, six zeros and 1.
  std::vector<unsigned char> data;
  // The first data byte, kept apart from the bits and read back by GetIPMIByte2; 0 in the failing
  // rows, where it is not compared.
  int code;
};

TEST_F(PoststatTest, IPMISelfTest) {
  // The value after cc is the completion code, the rest is data. The length is judged before the
  // code: C1 without data is reported as a length error that mentions the code, C1 with two bytes
  // as a plain command error. Extra data is refused as well, three bytes being as wrong as none.
  // Codes 80 and D6 have no text of their own and share the unknown-error line. Some texts end in
  // a newline, which the exact comparison needs.
  const std::vector<TQueryCase> cases = {
      {"cc 0 55 00", "", {0, 0, 0, 0, 0, 0, 0, 0}, 0x55},
      {"cc 0 57 81", "", {1, 0, 0, 0, 0, 0, 0, 1}, 0x57},
      {"cc 0 57 81 00",
       "Incorrect IPMI response length. Get Self Test Results (netfn 0x06, command 0x04) answered 3 data bytes, 2 "
       "expected.",
       {},
       0},
      {"cc 0xC1",
       "Incorrect IPMI response length. Get Self Test Results (netfn 0x06, command 0x04) answered 0 data bytes, 2 "
       "expected; completion code 0xC1: Invalid Command.",
       {},
       0},
      {"cc 0xC1 00 00", "IPMI error in obtaining system event log entry: Invalid Command.", {}, 0},
      {"cc 0xD5 00 00",
       "IPMI error in obtaining system event log entry: Cannot execute command. Command, or request parameter(s), "
       "not supported in present state.",
       {},
       0},
      {"cc 0x81 00 00",
       "IPMI error in obtaining system event log entry: Cannot execute command, SEL erase in progress.\n",
       {},
       0},
      {"cc 0x80 00 00", "IPMI error in obtaining system event log entry: Unknown error\n", {}, 0},
      {"cc 0xD6 00 00", "IPMI error in obtaining system event log entry: Unknown error\n", {}, 0},
      {"noanswer", "IPMI command failed to send successfully.", {}, 0},
  };
  for (const TQueryCase& c : cases) {
    SCOPED_TRACE(c.reply);
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
    tavixtest::MachineProfile profile(kHead + "ipmi-driver 1\nipmi 6 4 -> " + c.reply + "\n");
    SPLibrary library;
    TPOSTSTATCollector collector(&library);
    std::vector<TPOSTSTATDataContainer> results;
    // An empty status string marks a row that must succeed. The other rows must throw code 3, log
    // their line with severity 2 and leave results empty, whether the send, the length or the
    // completion code failed.
    if (*c.status) {
      try {
        collector.GetIPMIData(&results);
        ADD_FAILURE() << "no exception";
      } catch (const TTAVIXException& e) {
        EXPECT_EQ(e.GetCode(), 3);
      }
      EXPECT_TRUE(Logged(c.status, 2));
      EXPECT_TRUE(results.empty());
    } else {
      collector.GetIPMIData(&results);
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].GetSPType(), eBMC);
      EXPECT_EQ(results[0].GetSPNode(), 1);
      EXPECT_EQ(results[0].GetIPMIByte2(), c.code);
      EXPECT_EQ(results[0].GetData(), c.data);
    }
  }
  // The request went through the shared block: 06/04, no data.
  bool sent = false;
  for (const TRequestRecord& r : RequestLogRecords())
    sent = sent || (r.kind == ERequestKind::eIPMI && r.netFn == 6 && r.type == 4 && r.data.empty());
  EXPECT_TRUE(sent);
}

// Real peer: OpenIPMI's simulated controller (the driver's synthetic set-up)
// over IPMI LAN, and ipmitool sending it the same request. Where the
// controller answers the self test, the plug-in's result is ipmitool's;
// where it refuses it (this simulator answers C1h), both refuse and the
// plug-in keeps no record.
TEST_F(PoststatTest, SelfTestOfASimulatedControllerAgreesWithIpmitool) {
  if (!tavixtest::IpmiSim::Installed())
    GTEST_SKIP() << "ipmi_sim is not installed";
  tavixtest::IpmiSim sim(TAVIX_BMC_COMMANDS);
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  tavixtest::TempDir dir;
  tavixtest::ScopedEnv env;
  // The device path lies in the fresh temporary directory and is not created by the test, so a
  // local IPMI device cannot answer in the simulator's place.
  tavixtest::UseIpmiSim(sim, env, dir.file("no-ipmi-device"));
  SPLibrary library;
  TPOSTSTATCollector collector(&library);
  std::vector<TPOSTSTATDataContainer> results;
  // Stays 0 unless the query throws; the judgement has to wait until ipmitool has shown whether
  // the controller answers or refuses.
  int status = 0;
  try {
    collector.GetIPMIData(&results);
  } catch (const TTAVIXException& e) {
    status = e.GetCode();
  }
  bool sent = false;
  for (const TRequestRecord& r : RequestLogRecords())
    sent = sent || (r.kind == ERequestKind::eIPMI && r.netFn == 6 && r.type == 4 && r.data.empty());
  EXPECT_TRUE(sent);

  const tavixtest::IpmiToolReply tool = tavixtest::IpmitoolRaw(sim, 0x06, 0x04);
  if (tool.missing)
    GTEST_SKIP() << "ipmitool is not installed: the self-test result is not compared";
  if (!tool.ok) {
    EXPECT_NE(tool.error.find("rsp=0xc1"), std::string::npos) << tool.error;
    EXPECT_EQ(status, 3);
    EXPECT_TRUE(results.empty());
    return;
  }
  ASSERT_EQ(status, 0);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_EQ(tool.data.size(), 2u);
  EXPECT_EQ(results[0].GetSPType(), eBMC);
  EXPECT_EQ(results[0].GetIPMIByte2(), tool.data[0]);
  std::vector<unsigned char> bits;
  // Rebuilds the plug-in's layout from the raw byte, bit 0 first: 08 hex sets element 3 and
  // nothing else.
  for (int i = 0; i < 8; ++i)
    bits.push_back((tool.data[1] >> i) & 1);
  EXPECT_EQ(results[0].GetData(), bits);
}

TEST_F(PoststatTest, IPMIReplyDumpStartsAtTheStatusByte) {
  tavixtest::MachineProfile profile(kHead + "ipmi-driver 1\nipmi 6 4 -> cc 0 57 08\n");
  SPLibrary library;
  TPOSTSTATCollector collector(&library);
  std::vector<TPOSTSTATDataContainer> results;
  collector.GetIPMIData(&results);
  // The dump begins with the completion code 00, followed by 57 and, after a line break and tab,
  // 08. In the sent block the network function 06 is the third byte and the command 04 the fifth.
  // Spaces and breaks count, because the texts are compared in full, and both lines have severity
  // 4, which the log level set in SetUp has to let through.
  EXPECT_TRUE(Logged("Received response data: 00 57 \n\t08 ", 4));
  EXPECT_TRUE(Logged("Sending command data: 01 20 06 00 04 00 00 00 00 00 00 00 00 00 00 ", 4));
}

TEST_F(PoststatTest, ChipSelfTestDirectly) {
  struct TCase {
    const char* reply;
    bool ok;
    std::vector<unsigned char> data;
  };
  // The third answer byte carries six flags, lowest bit first: 25 hex is 10 0101 and becomes 1, 0,
  // 1, 0, 0, 1. C0 has just its two top bits set, which lie outside the six, so the result is
  // zeros. Three bytes instead of four are refused.
  const std::vector<TCase> cases = {{"pass 00 00 25 00", true, {1, 0, 1, 0, 0, 1}},
                                    {"pass 00 00 C0 00", true, {0, 0, 0, 0, 0, 0}},
                                    {"pass 00 00 25", false, {}},
                                    {"fail", false, {}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.reply);
    tavixtest::MachineProfile profile(kHead + "skarn 0xA0 -> " + c.reply + "\n");
    SPLibrary library;
    TPOSTSTATCollector collector(&library);
    std::vector<TPOSTSTATDataContainer> results;
    unsigned char h8[255] = {0};
    if (c.ok) {
      collector.GetH8DataViaSkarn(&results, h8);
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].GetSPType(), eSkarn);
      EXPECT_EQ(results[0].GetData(), c.data);
    } else {
      EXPECT_THROW(collector.GetH8DataViaSkarn(&results, h8), TTAVIXException);
      EXPECT_TRUE(results.empty());
    }
  }
  // The log gathers the requests of the rows, which ask for the same command, so the last record
  // can stand for them. The checksum complements the command to a full byte: A0 + 60 = 100 hex.
  std::vector<TRequestRecord> records = RequestLogRecords();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().type, 0xA0);
  EXPECT_EQ(records.back().checksum, 0x60);
  EXPECT_EQ(records.back().expectedCmd, 0xA0);
}

TEST_F(PoststatTest, CardQueries) {
  // Two instances, the first failing its liveness check: one record, node 2.
  {
    // Instances in a profile count from 0 and nodes from 1, so the surviving instance 1 is
    // reported as node 2. An instance that fails the check is skipped without an exception.
    tavixtest::MachineProfile profile(kHead + "instances 2\ndot 0 2 1.1 -> fail\ndot 1 2 1.1 -> pass\n"
                                              "dot * 2 2.5.2.1 -> pass FF 02 00 00\n");
    SPLibrary library;
    TPOSTSTATCollector collector(&library);
    std::vector<TPOSTSTATDataContainer> results;
    collector.GetKVBData(&results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].GetSPNode(), 2);
    EXPECT_EQ(results[0].GetSPType(), eKVB);
    // Ten flags from two bytes, lowest bit first: FF gives eight ones, and the low two bits of 02
    // give 0 and 1.
    EXPECT_EQ(results[0].GetData(), (std::vector<unsigned char>{1, 1, 1, 1, 1, 1, 1, 1, 0, 1}));
  }
  // The second instance answering 3 bytes: the first record stays.
  {
    // The chip's command A0 travels inside a dot command to each instance. The first answer's FF
    // is cut to six ones, as in the direct query. Its record is stored before the second answer is
    // judged, so the exception cannot take it away.
    tavixtest::MachineProfile profile(kHead + "instances 2\ndot * 2 1.1 -> pass\n"
                                              "dot 0 0 255.15.5 data 02 A0 60 -> pass 00 00 FF 00\n"
                                              "dot 1 0 255.15.5 data 02 A0 60 -> pass 00 00 FF\n");
    SPLibrary library;
    TPOSTSTATCollector collector(&library);
    std::vector<TPOSTSTATDataContainer> results;
    EXPECT_THROW(collector.GetH8DataViaKVB(&results), TTAVIXException);
    EXPECT_TRUE(Logged("Incorrect return data length.", 2));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].GetData(), (std::vector<unsigned char>{1, 1, 1, 1, 1, 1}));
  }
  // The controller's replies of 4 and 5 bytes are taken, 3 and 6 not.
  const std::vector<std::pair<const char*, bool>> vtc = {
      {"00 00 F8 00", true}, {"00 00 F8 00 00", true}, {"00 00 F8", false}, {"00 00 F8 00 00 00", false}};
  for (const auto& c : vtc) {
    SCOPED_TRACE(c.first);
    // The request bytes end in EE 12, and EE + 12 = 100 hex, the same complement as A0 and 60 for
    // the chip.
    tavixtest::MachineProfile profile(kHead +
                                      "instances 1\ndot * 2 1.1 -> pass\n"
                                      "dot * 0 255.14.5 data 01 02 EE 12 -> pass " +
                                      c.first + "\n");
    SPLibrary library;
    TPOSTSTATCollector collector(&library);
    std::vector<TPOSTSTATDataContainer> results;
    if (c.second) {
      collector.GetVTCDataViaKVB(&results);
      ASSERT_EQ(results.size(), 1u);
      // Four flags from the low half of the third byte, lowest bit first: F8 hex is 1111 1000,
      // whose low four bits give 0, 0, 0, 1. The optional fifth byte changes nothing.
      EXPECT_EQ(results[0].GetData(), (std::vector<unsigned char>{0, 0, 0, 1}));
    } else {
      EXPECT_THROW(collector.GetVTCDataViaKVB(&results), TTAVIXException);
    }
  }
}

TEST_F(PoststatTest, Dravel) {
  tavixtest::MachineProfile profile(kHead);
  SPLibrary library;
  TPOSTSTATCollector collector(&library);
  // The same collector is used throughout: the setter must also be able to take the flag back, as
  // the last call shows.
  for (const char* type : {"QS09", "QS10"}) {
    collector.SetIsDravel(type);
    EXPECT_TRUE(collector.GetIsDravel());
  }
  collector.SetIsDravel("");
  EXPECT_FALSE(collector.GetIsDravel());
  // A null library is refused in the constructor, so the query methods can rely on having one.
  EXPECT_THROW(TPOSTSTATCollector(nullptr), TTAVIXException);
}

// ---- candidates and mapping ----------------------------------------------

TEST_F(PoststatTest, CandidateForms) {
  struct TCase {
    const char* name;
    bool bmc, vtc, skarn, kvb1, comm;
    const char* instances;
    std::string kvbType;
    std::vector<std::string> expected;
  };
  // With a card that communicates, the instance count sets the nodes: card and chip alternate, and
  // the single VTC or BMC follows as Node1. A count of 0 then leaves the BMC alone, which goes
  // before the VTC. Without communication the count of 3 is ignored and one node of each is made.
  // Without a card there is a single processor, named with two digits as Node01, and the chip wins
  // over the BMC.
  const std::vector<TCase> cases = {
      {"nothing", false, false, false, false, false, "3", "", {}},
      {"card without communication", false, false, true, true, false, "3", "", {"box1:KVB_Node1", "box1:Skarn_Node1"}},
      {"three nodes and bmc",
       true,
       false,
       true,
       true,
       true,
       "3",
       "X",
       {"box1:KVB_Node1", "box1:Skarn_Node1", "box1:KVB_Node2", "box1:Skarn_Node2", "box1:KVB_Node3",
        "box1:Skarn_Node3", "box1:BMC_Node1"}},
      {"no nodes", true, true, false, true, true, "0", "X", {"box1:BMC_Node1"}},
      {"controller", false, true, false, true, true, "1", "X", {"box1:KVB_Node1", "box1:VTC_Node1"}},
      {"single chip over bmc", true, false, true, false, false, "0", "", {"box1:Skarn_Node01"}},
      {"single vtc", false, true, false, false, false, "0", "", {"box1:VTC_Node01"}},
      {"single bmc", true, false, false, false, false, "0", "", {"box1:BMC_Node01"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    tavixtest::MachineProfile profile(kHead + "instances " + c.instances + "\n");
    SPLibrary library;
    ClearRequestLog();
    TSPBuilder builder(c.bmc, c.vtc, c.skarn, c.kvb1, false, false, false, false, c.comm, c.kvbType, &library,
                       Schema());
    std::vector<std::string> names;
    for (const auto& i : builder.CreateSPInstances()) {
      names.push_back(i->GetProperty("Name")->ToString());
      if (names.back().find("KVB") != std::string::npos) {
        // The card's Description comes from the type text and stays null when that text is empty,
        // as in the row without communication.
        EXPECT_EQ(i->GetProperty("Description")->GetValue().IsNull(), c.kvbType.empty());
      }
    }
    EXPECT_EQ(names, c.expected);
  }
}

TEST_F(PoststatTest, UnknownSystemName) {
  tavixtest::MachineProfile profile(kHead);
  // Built by hand instead of with Schema(), which would add the system instance: here the classes
  // are loaded but no computer system is added, so reading its name fails.
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromDirectory(ns, std::string(TAVIX_SOURCE_DIR) + "/data/schema");
  SPLibrary library;
  TSPBuilder builder(true, false, false, false, false, false, false, false, false, "", &library, ns);
  auto list = builder.CreateSPInstances();
  ASSERT_EQ(list.size(), 1u);
  // The name falls back to a fixed text and the candidate is still made, so a missing system does
  // not stop the collection.
  EXPECT_EQ(list[0]->GetProperty("Name")->ToString(), "Unknown SystemName:BMC_Node01");
  EXPECT_TRUE(LoggedStart("Unable to obtain SystemName due to caught exception "));
}

TEST_F(PoststatTest, Mapping) {
  struct TCase {
    ESPType kind;
    unsigned char code;
    std::vector<unsigned char> data;
    const char* cls;
    const char* prop;
    int expected; // -1: not added
  };
  // For the BMC the code decides first. 55 gives 2 even though element 3 of the data is 1; 57
  // takes the property's own element, so SELDevice reads element 7 and gets 1; 56, 58 and 00 add
  // no instance. The chip needs six flags: with five nothing is added, with six RAMError reads
  // element 2.
  const std::vector<TCase> cases = {
      {eBMC, 0x55, {0, 0, 0, 1, 0, 0, 0, 0}, "QORVEX_BMC_ComputerSystem", "SDRRepositoryNonEmpty", 2},
      {eBMC, 0x57, {0, 0, 0, 0, 0, 0, 0, 1}, "QORVEX_BMC_ComputerSystem", "SELDevice", 1},
      {eBMC, 0x56, {0, 0, 0, 0, 0, 0, 0, 1}, "QORVEX_BMC_ComputerSystem", "SELDevice", -1},
      {eBMC, 0x58, {0, 0, 0, 0, 0, 0, 0, 1}, "QORVEX_BMC_ComputerSystem", "SELDevice", -1},
      {eBMC, 0x00, {0, 0, 0, 0, 0, 0, 0, 1}, "QORVEX_BMC_ComputerSystem", "SELDevice", -1},
      {eSkarn, 0, {1, 0, 1, 0, 0}, "QORVEX_Skarn_ComputerSystem", "FlashError", -1},
      {eSkarn, 0, {1, 0, 1, 0, 0, 0}, "QORVEX_Skarn_ComputerSystem", "RAMError", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.code));
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
    tavixtest::MachineProfile profile(kHead);
    boost::shared_ptr<ICIMNamespace> ns = Schema();
    SPLibrary library;
    TSPBuilder builder(c.kind == eBMC, false, c.kind == eSkarn, false, false, false, false, false, false, "", &library,
                       ns);
    // The candidates are not yet part of the namespace; ExportXML adds those it has a usable
    // record for. That is why a -1 from U8 shows that a record was turned down.
    std::vector<boost::shared_ptr<ICIMInstance>> candidates = builder.CreateSPInstances();
    std::vector<TPOSTSTATDataContainer> records(1);
    records[0].SetSPType(c.kind);
    records[0].SetSPNode(1);
    records[0].SetIPMIByte2(c.code);
    records[0].SetData(c.data);
    TPOSTSTATXMLBuilder mapper;
    mapper.ExportXML(&records, &candidates);
    EXPECT_EQ(U8(ns, c.cls, c.prop), c.expected);
    if (c.kind == eSkarn && c.data.size() == 5) {
      EXPECT_TRUE(Logged("Num_POSTSTAT_Strings <> DataVector->size(): 6 <> 5.", 3));
      EXPECT_TRUE(Logged("BMC data vector incorrect size.", 3));
    }
  }
}

TEST_F(PoststatTest, DeviceSpecificCodeKeepsItsQuotationBytes) {
  tavixtest::MachineProfile profile(kHead);
  std::vector<TPOSTSTATDataContainer> records(1);
  records[0].SetSPType(eBMC);
  records[0].SetSPNode(1);
  records[0].SetIPMIByte2(0x60);
  records[0].SetData(std::vector<unsigned char>(8, 0));
  // No candidates are given: the text for a device-specific code, here 60, is logged from the
  // record alone. The eight zero flags give the record the size a BMC answer has.
  std::vector<boost::shared_ptr<ICIMInstance>> none;
  TPOSTSTATXMLBuilder().ExportXML(&records, &none);
  // The log keeps the raw bytes 91 and 92. A hex escape runs on as long as hex digits follow; here
  // the letter i and the space end it.
  EXPECT_TRUE(Logged("Device-specific \x91internal\x92 failure.", 2));
}

// ---- firmware associations -------------------------------------------------

// Each association's (GroupComponent, PartComponent) as text.
std::vector<std::pair<std::string, std::string>> Links(const boost::shared_ptr<ICIMClass>& assoc) {
  // Kept in enumeration order, which the fallback test below relies on when it looks at links[0]
  // and links[1].
  std::vector<std::pair<std::string, std::string>> links;
  assoc->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> i) {
        links.emplace_back(i->GetProperty("GroupComponent")->ToString(), i->GetProperty("PartComponent")->ToString());
        return true;
      },
      false);
  return links;
}

TEST_F(PoststatTest, FirmwareAssociations) {
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  auto cs = [&](const char* cls, const char* name) {
    tavixtest::AddInstance(ns, cls,
                           {{"CreationClassName", TCIMValue(cls)},
                            {"Name", TCIMValue(name)},
                            {"SourceNode", TCIMValue((unsigned char)1)}});
  };
  cs("QORVEX_BMC_ComputerSystem", "box1:BMC_Node01");
  cs("QORVEX_KVB_ComputerSystem", "box1:KVB_Node1");
  cs("QORVEX_VTC_ComputerSystem", "box1:VTC_Node01");
  // The second element matches no description: skipped, the third still
  // gets its association.
  tavixtest::AddInstance(ns, "QORVEX_SPROMFirmwareVPDMain", {{"Name", TCIMValue("a Kevab Management Card ROM")}});
  tavixtest::AddInstance(ns, "QORVEX_SPROMFirmwareVPDMain", {{"Name", TCIMValue("something else")}});
  // This name holds the card's text as well as the controller's, yet gets one link, to the
  // controller: with the link of the first element that makes the 2 expected below.
  tavixtest::AddInstance(ns, "QORVEX_SPROMFirmwareVPDMain",
                         {{"Name", TCIMValue("Kevab Management Card and Baseboard Management Controller")}});
  tavixtest::AddInstance(ns, "QORVEX_IPMIFirmwareElement", {{"Name", TCIMValue("Veloma Service Chip firmware")}});
  boost::shared_ptr<ICIMClass> assoc = ns->GetClass("QORVEX_SPSystemFirmware");
  TSystemFirmware firmware(assoc, nullptr, ns);
  EXPECT_TRUE(firmware.GetCIMInstances());
  const std::vector<std::pair<std::string, std::string>> links = Links(assoc);
  // The chip class enumerates without instances: no link, and the
  // controller class is not tried.
  ASSERT_EQ(links.size(), 2u);
  auto has = [&](const char* group, const char* part) {
    return std::any_of(links.begin(), links.end(), [&](const std::pair<std::string, std::string>& l) {
      return l.first.find(group) != std::string::npos && l.second.find(part) != std::string::npos;
    });
  };
  EXPECT_TRUE(has("KVB_Node1", "a Kevab Management Card ROM"));
  EXPECT_TRUE(has("BMC_Node01", "Baseboard Management Controller"));
  EXPECT_TRUE(Logged("Exiting TSystemFirmware::MakeAssociation", 3));
}

// A namespace without the chip's class: the chip's firmware goes to the
// management controller that stands in for it, and only there.
TEST_F(PoststatTest, ChipFirmwareFallsBackToTheControllerWhenTheChipClassIsMissing) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  const unsigned char u8 = 0;
  // The card's system class exists beside the controller's, so a link that went to the wrong
  // processor would show up in the loop over the links.
  for (const char* cls : {"QORVEX_VTC_ComputerSystem", "QORVEX_KVB_ComputerSystem"})
    tavixtest::AddClass(ns, cls, "",
                        {tavixtest::KeyProp("CreationClassName", TCIMValue("")),
                         tavixtest::KeyProp("Name", TCIMValue("")), tavixtest::Prop("SourceNode", TCIMValue(u8))});
  // The second firmware class is declared but stays without instances, so both links below stem
  // from IPMI firmware elements.
  for (const char* cls : {"QORVEX_IPMIFirmwareElement", "QORVEX_SPROMFirmwareVPDMain"})
    tavixtest::AddClass(ns, cls, "", {tavixtest::KeyProp("Name", TCIMValue(""))});
  boost::shared_ptr<ICIMClass> assoc =
      tavixtest::AddClass(ns, "QORVEX_SPSystemFirmware", "",
                          {tavixtest::RefProp("GroupComponent", "QORVEX_VTC_ComputerSystem"),
                           tavixtest::RefProp("PartComponent", "QORVEX_IPMIFirmwareElement")},
                          true);
  // The prefix QORVEX_ has seven characters, so cls[7] is the first letter after it: V selects the
  // name box1:VTC_Node01, K selects box1:KVB_Node01.
  for (const char* cls : {"QORVEX_VTC_ComputerSystem", "QORVEX_KVB_ComputerSystem"})
    tavixtest::AddInstance(ns, cls,
                           {{"CreationClassName", TCIMValue(cls)},
                            {"Name", TCIMValue(std::string("box1:") + (cls[7] == 'V' ? "VTC" : "KVB") + "_Node01")},
                            {"SourceNode", TCIMValue((unsigned char)1)}});
  // Two wordings for the chip's firmware, Service Chip and Service Processor. Both must reach the
  // one controller instance, giving 2 x 1 = 2 links.
  tavixtest::AddInstance(ns, "QORVEX_IPMIFirmwareElement", {{"Name", TCIMValue("Veloma Service Chip firmware")}});
  tavixtest::AddInstance(ns, "QORVEX_IPMIFirmwareElement", {{"Name", TCIMValue("Veloma Service Processor ROM")}});

  TSystemFirmware firmware(assoc, nullptr, ns);
  EXPECT_TRUE(firmware.GetCIMInstances());
  const std::vector<std::pair<std::string, std::string>> links = Links(assoc);
  ASSERT_EQ(links.size(), 2u);
  for (const auto& link : links) {
    EXPECT_NE(link.first.find("VTC_Node01"), std::string::npos) << link.first;
    EXPECT_EQ(link.first.find("KVB"), std::string::npos) << link.first;
  }
  EXPECT_NE(links[0].second.find("Veloma Service Chip firmware"), std::string::npos) << links[0].second;
  EXPECT_NE(links[1].second.find("Veloma Service Processor ROM"), std::string::npos) << links[1].second;
  // The replacement is silent; nothing says the enumeration failed.
  for (const auto& e : Log())
    EXPECT_EQ(e.second.find("encountered an error"), std::string::npos) << e.second;
}

// ---- shell -----------------------------------------------------------------

TEST_F(PoststatTest, Identity) {
  // There is no plug-in manager in this test, so the constructor logs an error and leaves the
  // object unregistered, but the identity calls still work.
  TPOSTSTATPluginCallbacks* plugin = new TPOSTSTATPluginCallbacks();
  EXPECT_FALSE(plugin->Registered());
  EXPECT_TRUE(Logged("POSTSTAT: no plug-in manager to register with", 0));
  EXPECT_EQ(plugin->GetName(), "POSTSTAT");
  EXPECT_EQ(plugin->GetType(), 0);
  EXPECT_EQ(plugin->GetVersion(), "1.0");
  EXPECT_EQ(plugin->GetInterfaceVersion(), "1.0");
  // The last call on the pointer: the tests do not delete the plug-in themselves.
  plugin->PrepareForUnload();
  POSTSTATPluginInit(); // nothing registered, nothing leaks
}

TEST_F(PoststatTest, DispatchAndPrecedence) {
  SetSMBios("ipmi38.bin");
  // 08 hex is bit 3, so with code 57 SDRRepositoryNonEmpty must read 1 and SELDevice, bit 7, must
  // read 0.
  tavixtest::MachineProfile profile(kHead + "ipmi-driver 1\nipmi 6 4 -> cc 0 57 08\n");
  TPOSTSTATPluginCallbacks* plugin = new TPOSTSTATPluginCallbacks();
  // The association class suppresses the self-test run.
  {
    boost::shared_ptr<ICIMNamespace> ns = Schema();
    // The BMC class is listed first and is still not collected: the association class need not
    // come first to take precedence.
    std::vector<boost::shared_ptr<ICIMClass>> classes = {ns->GetClass("QORVEX_BMC_ComputerSystem"),
                                                         ns->GetClass("QORVEX_SPSystemFirmware")};
    // Emptied right before the call, so that an empty log afterwards proves that the call itself
    // sent no request.
    ClearRequestLog();
    plugin->GetData(ns, classes);
    EXPECT_TRUE(RequestLogRecords().empty());
    EXPECT_TRUE(Names(ns, "QORVEX_BMC_ComputerSystem").empty());
    EXPECT_TRUE(Logged("Data not collected for QORVEX_SPSystemFirmware class", 3));
  }
  {
    boost::shared_ptr<ICIMNamespace> ns = Schema();
    std::vector<boost::shared_ptr<ICIMClass>> classes = {ns->GetClass("QORVEX_BMC_ComputerSystem")};
    plugin->GetData(ns, classes);
    EXPECT_EQ(Names(ns, "QORVEX_BMC_ComputerSystem"), std::vector<std::string>{"box1:BMC_Node01"});
    EXPECT_EQ(U8(ns, "QORVEX_BMC_ComputerSystem", "SDRRepositoryNonEmpty"), 1);
    EXPECT_EQ(U8(ns, "QORVEX_BMC_ComputerSystem", "SELDevice"), 0);
    EXPECT_TRUE(Logged("Finished collecting POSTSTAT data.", 3));
  }
  // Not requested: the candidate exists but no query runs, nothing is added.
  {
    boost::shared_ptr<ICIMNamespace> ns = Schema();
    std::vector<boost::shared_ptr<ICIMClass>> classes;
    ClearRequestLog();
    plugin->GetData(ns, classes);
    EXPECT_TRUE(Names(ns, "QORVEX_BMC_ComputerSystem").empty());
    // Detection still runs and may send requests of its own, so the log is searched for the self
    // test's kind rather than expected empty.
    for (const TRequestRecord& r : RequestLogRecords())
      EXPECT_NE(r.kind, ERequestKind::eIPMI);
  }
  plugin->PrepareForUnload();
}

// The collector asks once per class, and each ask detects the population
// anew: what the detection tells is told once per snapshot, and again for
// the next one.
TEST_F(PoststatTest, DetectionFindingsAreToldOncePerSnapshot) {
  tavixtest::MachineProfile profile(kHead);
  TPOSTSTATPluginCallbacks* plugin = new TPOSTSTATPluginCallbacks();
  const std::string finding = "No VTC communication because KVB drivers are not installed.";
  // The log is not emptied between the rounds, so the count is cumulative: four asks per namespace
  // must give 1 after the first round and 2 after the second.
  for (size_t snapshot = 1; snapshot <= 2; ++snapshot) {
    SCOPED_TRACE(snapshot);
    boost::shared_ptr<ICIMNamespace> ns = Schema("QV02");
    for (const char* name : {"QORVEX_BMC_ComputerSystem", "QORVEX_KVB_ComputerSystem", "QORVEX_Skarn_ComputerSystem",
                             "QORVEX_VTC_ComputerSystem"}) {
      std::vector<boost::shared_ptr<ICIMClass>> classes = {ns->GetClass(name)};
      plugin->GetData(ns, classes);
    }
    size_t told = 0;
    for (const auto& e : Log())
      told += e.second == finding && e.first == ILogger::eStatus ? 1 : 0;
    EXPECT_EQ(snapshot, told);
  }
  plugin->PrepareForUnload();
}

// IPMI over LAN configured, on a machine with an IPMI device record: a
// controller that cannot be used is the driver's to explain, not a missing
// driver. The self test is asked for, so that the driver counts the request
// it refuses and the plug-in says what the snapshot lacks.
TEST_F(PoststatTest, AnUnusableLanControllerIsNoMissingDriver) {
  SetSMBios("ipmi38.bin");
  tavixtest::TempDir dir;
  tavixtest::ScopedEnv env;
  // With a machine profile set, synthetic answers could take the place of the driver's own path,
  // so both profile variables are removed before the library is made.
  env.Unset("TAVIX_MACHINE_PROFILE");
  env.Unset("TAVIX_MACHINE_PROFILE_RECORD");
  env.Set("TAVIX_IPMI_DEVICE", dir.file("no-ipmi-device"));
  // Refused before any packet is sent.
  env.Set("TAVIX_IPMI_HOST", "no such host");
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  SPLibrary library;
  TPOSTSTAT run(ns, &library, true, true, true, true);
  run.DetermineSPPopulation("QI01");
  // The record in the SMBIOS dump makes the BMC present. The driver counts as installed because a
  // LAN host is configured, though that host cannot be used.
  EXPECT_TRUE(run.BMCPresent());
  EXPECT_TRUE(run.IPMIDriverInstalled());
  EXPECT_FALSE(Logged("IPMI drivers are not installed."));
}

TEST_F(PoststatTest, FailingBMCQueryStopsNeitherCardQueryNorMapping) {
  SetSMBios("ipmi38.bin");
  tavixtest::MachineProfile profile(kHead + "ipmi-driver 1\nipmi 6 4 -> noanswer\nprobe dotcommand true\n"
                                            "probe spcomm true\ninstances 1\ndot * 2 1.1 -> pass\n"
                                            "dot * 2 2.5.2.1 -> pass 01 00 00 00\n");
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  tavixtest::AddInstance(ns, "CIM_PCIController",
                         {{"DeviceID", TCIMValue("p1")},
                          {"VendorID", TCIMValue((unsigned short)0xFFF0)},
                          {"PciDeviceID", TCIMValue((unsigned short)0x00DC)}});
  SPLibrary library;
  // Two of the four requests are on: the BMC's, whose query gets no answer, and the card's, which
  // must go ahead all the same.
  TPOSTSTAT run(ns, &library, false, false, true, true);
  run.CollectPOSTSTATData("QI01");
  EXPECT_TRUE(LoggedStart("Unable to obtain BMC Data due to caught exception "));
  EXPECT_EQ(Names(ns, "QORVEX_KVB_ComputerSystem"), std::vector<std::string>{"box1:KVB_Node1"});
  // The answer byte 01 has bit 0 set, and NVRAM reads that flag.
  EXPECT_EQ(U8(ns, "QORVEX_KVB_ComputerSystem", "NVRAM"), 1);
  // The BMC candidate had no record to fill it, so it was not added to the namespace.
  EXPECT_TRUE(Names(ns, "QORVEX_BMC_ComputerSystem").empty());
}

} // namespace
