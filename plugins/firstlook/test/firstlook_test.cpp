// The basic analysis on small synthetic snapshots: the shell and rule
// driver, the look-ups, the inventory rules and the service-processor driver
// rule, on namespaces that hold the system's schema (or, where a case needs
// a property missing or of another type, classes of the case's own), with
// the core logger's entries as the result.
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <pluginsupport/MachineTables.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/TAVIXException.h>
#include "FirstLookConfig.h"
#include "FirstLookTestSupport.h"
#include "testing/FailingNamespace.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using namespace firstlooktest;
using tavixtest::AddClass;
using tavixtest::AddInstance;
using tavixtest::KeyProp;
using tavixtest::Prop;
using tavixtest::RefProp;

namespace {

const char kCluster[] = "MSCS clustering is installed on this machine.";

// The analysis class, its name in small letters and another class, each in
// a namespace of its own (names are matched without regard to case there).
struct TRequest {
  TNs a = Bare(), b = Bare(), c = Bare();
  boost::shared_ptr<ICIMClass> served = AddClass(a, "QORVEX_HeavyHittersAnalysis", "", {});
  boost::shared_ptr<ICIMClass> lower = AddClass(b, "qorvex_heavyhittersanalysis", "", {});
  boost::shared_ptr<ICIMClass> other = AddClass(c, "QORVEX_ZDKLog", "", {});
};

// Fits any class that has a Name, so the cases also use it for drivers, kernel modules and
// processes. A driver made this way has no CurrentState value, which is enough for FindDriver but
// not for a check of the state.
void AddService(const TNs& ns, const std::string& className, const std::string& name) {
  AddInstance(ns, className, {{"Name", S(name)}});
}

// The rules read PCI devices from two classes, CIM_PCIController for the management cards and
// QORVEX_PCIDevice for the fibre channel adapters, so the caller names the class. The id is the
// key and must differ between devices of one namespace.
TInst AddPCI(const TNs& ns, const std::string& className, const std::string& id, unsigned vendor, unsigned device,
             unsigned subVendor, unsigned sub) {
  return AddInstance(ns, className,
                     {{"DeviceID", S(id)},
                      {"VendorID", U16(vendor)},
                      {"PciDeviceID", U16(device)},
                      {"SubsystemVendorID", U16(subVendor)},
                      {"SubsystemID", U16(sub)}});
}

// Slots reach an adapter through an association of the test's own.
void DeclareSlotAssociation(const TNs& ns, const std::string& adapterClass) {
  AddClass(ns, "Test_AdapterSlot", "", {RefProp("Adapter", adapterClass), RefProp("Slot", "QORVEX_SystemSlot")}, true);
}

// Both instances must already be in the namespace, because the association holds references taken
// from them.
void PutInSlot(const TNs& ns, const TInst& adapter, const TInst& slot) {
  AddInstance(ns, "Test_AdapterSlot",
              {{"Adapter", TCIMValue(adapter->GetReference())}, {"Slot", TCIMValue(slot->GetReference())}});
}

// The designation is passed as a value, not as text, so that a case can hand in a null or a
// number.
TInst AddSlot(const TNs& ns, const std::string& tag, const TCIMValue& designation) {
  return AddInstance(ns, "QORVEX_SystemSlot", {{"Tag", S(tag)}, {"SlotDesignation", designation}});
}

} // namespace

// ---- Shell ---------------------------------------------------------------------

TEST(FirstLookShell, Identity) {
  // The plug-in is made without registering, so its identity can be read with no plug-in manager
  // in the process.
  TFirstLookPluginCallbacks plugin(kNoManager);
  EXPECT_EQ(1, plugin.GetType());
  EXPECT_EQ("Basic Analysis", plugin.GetName());
  EXPECT_EQ("1.0", plugin.GetVersion());
  EXPECT_EQ("1.0", plugin.GetInterfaceVersion());
  plugin.Init();
  plugin.DeInit();
}

TEST(FirstLookShell, RegistrationWithoutAManagerIsLoggedOnce) {
  // This process has no plug-in manager until a PluginRun makes one, so the
  // case runs in a process of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The list is compared as a whole, so a second entry of any severity would fail the case as
  // surely as a different text.
  const TEntries expected(1, TEntry(ILogger::eError, "Basic Analysis: no plug-in manager to register with"));
  // The child can report only its exit status: 0 when construction raised nothing and the log
  // matches, otherwise 1.
  EXPECT_EXIT(
      {
        TLogMark mark;
        const int status = tavixtest::StatusOf([] { TFirstLookPluginCallbacks plugin; });
        std::exit(status == 0 && mark.Entries() == expected ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The classes of a request are served in the order given. One that is not served ends the request
// with status 2, but findings already logged for earlier classes stay: served then other reports
// once and fails, other then served fails before anything is reported.
TEST(FirstLookShell, RequestedClassesDecideWhatRuns) {
  TNs ns = Schema();
  // Together with the cluster service below, this machine makes exactly two rules report, one
  // early and one late in the series, so a complete run is easy to tell from a partial one.
  Machine(ns, "QI01", 36);
  AddService(ns, "QORVEX_SystemServiceInfo", "clussvc");
  TRequest r;
  const TEntries once = Findings({kCluster, kCaveat});
  TEntries twice = once;
  // A class requested twice runs the whole series twice; nothing is remembered between the two, so
  // the pair of findings appears again in the same order.
  twice.insert(twice.end(), once.begin(), once.end());
  struct Case {
    const char* what;
    std::vector<boost::shared_ptr<ICIMClass>> classes;
    int status;
    TEntries findings;
  } cases[] = {
      {"empty list", {}, 0, {}},
      {"served, other", {r.served, r.other}, 2, once},
      {"other, served", {r.other, r.served}, 2, {}},
      {"small letters", {r.lower}, 2, {}},
      {"served twice", {r.served, r.served}, 0, twice},
  };
  for (Case& c : cases) {
    TFirstLookPluginCallbacks plugin(kNoManager);
    TLogMark mark;
    EXPECT_EQ(c.status, tavixtest::StatusOf([&] { plugin.GetData(ns, c.classes); })) << c.what;
    EXPECT_EQ(c.findings, mark.Findings()) << c.what;
    // An empty request must not leave even a debug entry, which the comparison of findings alone
    // would not show.
    if (c.classes.empty()) {
      EXPECT_TRUE(mark.Entries().empty());
    }
  }
}

TEST(FirstLookShell, ARuleThatThrowsStopsTheLaterRules) {
  TNs inner = Schema();
  Machine(inner, "QI01", 36);
  AddService(inner, "QORVEX_SystemServiceInfo", "clussvc");
  // The fibre channel rule looks up QORVEX_PCIDevice, so it throws after the cluster rule has
  // reported and before the caveat is reached. The machine type would draw the caveat, so its
  // absence shows that the series stopped.
  TNs ns = tavixtest::FailingClassNamespace(inner, "QORVEX_PCIDevice", 4);
  TRequest r;
  std::vector<boost::shared_ptr<ICIMClass>> classes{r.served};
  TFirstLookPluginCallbacks plugin(kNoManager);
  TLogMark mark;
  // The status of the exception reaches the caller of GetData unchanged.
  EXPECT_EQ(4, tavixtest::StatusOf([&] { plugin.GetData(ns, classes); }));
  EXPECT_EQ(Findings({kCluster}), mark.Findings());
}

// Calls the one rule directly and compares the entries of every severity, so a machine without the
// caveat must leave the log untouched.
TEST(FirstLookShell, CaveatMachineTypes) {
  struct Case {
    std::string machineType;
    TEntries findings;
  } cases[] = {
      {kFirstLookCaveatMachineTypes[0], Findings({kCaveat})},
      {kFirstLookCaveatMachineTypes[2], Findings({kCaveat})},
      {"QX01", {}},
      {"", {}}, // no system instance: the type cannot be told
  };
  for (const Case& c : cases) {
    TNs ns = Schema();
    Machine(ns, c.machineType, 36);
    TFirstLookPluginCallbacks plugin(kNoManager);
    TLogMark mark;
    plugin.ZintraCriticalMessage(ns);
    EXPECT_EQ(c.findings, mark.Entries()) << c.machineType;
  }
}

// Other cases pick entries by position, such as index 3 of the H8 list and index 5 of the tulvar
// list, so a shorter table would break them.
TEST(FirstLookShell, MachineTablesKeepTheirShape) {
  EXPECT_EQ(3u, sizeof(kFirstLookCaveatMachineTypes) / sizeof(kFirstLookCaveatMachineTypes[0]));
  EXPECT_EQ(10u, sizeof(kFirstLookH8MachineTypes) / sizeof(kFirstLookH8MachineTypes[0]));
  EXPECT_EQ(14u, sizeof(kFirstLookTulvarMachineTypes) / sizeof(kFirstLookTulvarMachineTypes[0]));
  for (const char* h8 : kFirstLookH8MachineTypes) {
    EXPECT_EQ(4u, std::string(h8).size());
    // No type may stand in both lists. H8DriverAnalysis tests the lists one after the other, so a
    // shared type would go through both checks and could get two findings.
    for (const char* tulvar : kFirstLookTulvarMachineTypes)
      EXPECT_NE(std::string(h8), tulvar);
  }
  EXPECT_EQ(std::string("QS01"), kFirstLookH8MachineTypes[0]);
  // The address is the last piece of the card findings; only its scheme is checked, so the rest
  // can change without touching this case.
  EXPECT_EQ(0, std::string(kFirstLookDriverDownloadAddress).find("https://"));
}

// ---- PCI look-ups --------------------------------------------------------------

TEST(FirstLookPCI, IsExpectedPCIAdapter) {
  const char* kVendorType = "basic analysis: VendorID wasn't a uint16";
  // The wanted ids are vendor, device, subsystem vendor and subsystem, in that order. A zero in
  // the last two skips that property without reading it, so a null, absent or wrongly typed one
  // leaves no debug entry. A zero in the first two is an ordinary value: wanted 0 does not match
  // vendor 0x1077 but does match vendor 0.
  struct Case {
    const char* what;
    TValues values;
    unsigned wanted[4];
    bool expected;
    // The ids are read one by one and the first that fails ends the comparison. With vendor 7
    // where 1 is wanted, the absent device id is not reached and nothing is logged; with the right
    // vendor the same gap gives a debug entry.
    std::vector<std::string> debug;
  } cases[] = {
      {"all four",
       {{"VendorID", U16(0x1077)},
        {"PciDeviceID", U16(0x2312)},
        {"SubsystemVendorID", U16(0x1077)},
        {"SubsystemID", U16(0x0101)}},
       {0x1077, 0x2312, 0x1077, 0x0101},
       true,
       {}},
      {"subsystems 0 and 0, none there", {{"VendorID", U16(1)}, {"PciDeviceID", U16(2)}}, {1, 2, 0, 0}, true, {}},
      {"subsystems 0 and 0, null and uint32",
       {{"VendorID", U16(1)}, {"PciDeviceID", U16(2)}, {"SubsystemVendorID", NullU16()}, {"SubsystemID", U32(3)}},
       {1, 2, 0, 0},
       true,
       {}},
      {"vendor 0 is no wildcard", {{"VendorID", U16(0x1077)}, {"PciDeviceID", U16(2)}}, {0, 2, 0, 0}, false, {}},
      {"vendor 0 matches 0", {{"VendorID", U16(0)}, {"PciDeviceID", U16(2)}}, {0, 2, 0, 0}, true, {}},
      {"subsystem vendor skipped, subsystem compared",
       {{"VendorID", U16(1)}, {"PciDeviceID", U16(2)}, {"SubsystemVendorID", U32(9)}, {"SubsystemID", U16(4)}},
       {1, 2, 0, 4},
       true,
       {}},
      {"subsystem differs",
       {{"VendorID", U16(1)}, {"PciDeviceID", U16(2)}, {"SubsystemID", U16(5)}},
       {1, 2, 0, 4},
       false,
       {}},
      {"wrong vendor, no device id", {{"VendorID", U16(7)}}, {1, 2, 0, 0}, false, {}},
      {"vendor uint32", {{"VendorID", U32(1)}, {"PciDeviceID", U16(2)}}, {1, 2, 0, 0}, false, {kVendorType}},
      {"subsystem uint32",
       {{"VendorID", U16(1)}, {"PciDeviceID", U16(2)}, {"SubsystemID", U32(4)}},
       {1, 2, 0, 4},
       false,
       {kVendorType}},
      {"subsystem vendor uint32",
       {{"VendorID", U16(1)}, {"PciDeviceID", U16(2)}, {"SubsystemVendorID", U32(3)}},
       {1, 2, 3, 0},
       false,
       {kVendorType}},
      {"device uint32",
       {{"VendorID", U16(1)}, {"PciDeviceID", U32(2)}},
       {1, 2, 0, 0},
       false,
       {"basic analysis: PciDeviceID wasn't a uint16"}},
      {"null device id", {{"VendorID", U16(1)}, {"PciDeviceID", NullU16()}}, {1, 2, 0, 0}, false, {}},
      {"no vendor id",
       {{"PciDeviceID", U16(2)}},
       {1, 2, 0, 0},
       false,
       {"basic analysis: didn't find VendorID property"}},
      {"no device id",
       {{"VendorID", U16(1)}},
       {1, 2, 0, 0},
       false,
       {"basic analysis: didn't find PciDeviceID property"}},
      {"no subsystem vendor id",
       {{"VendorID", U16(1)}, {"PciDeviceID", U16(2)}},
       {1, 2, 3, 0},
       false,
       {"basic analysis: didn't find SubsystemVendorID property"}},
      {"no subsystem id",
       {{"VendorID", U16(1)}, {"PciDeviceID", U16(2)}},
       {1, 2, 0, 4},
       false,
       {"basic analysis: didn't find SubsystemID property"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    TNs ns = Bare();
    TValues values = c.values;
    values.insert(values.begin(), {"Id", S("a")});
    // A property's type belongs to its class, so each case gets a class of its own, numbered to
    // keep the names apart.
    TInst adapter = OwnInstance(ns, "Test_Adapter" + std::to_string(n++), "", values);
    TFirstLookPluginCallbacks plugin(kNoManager);
    TLogMark mark;
    EXPECT_EQ(c.expected, plugin.IsExpectedPCIAdapter(adapter, static_cast<unsigned short>(c.wanted[0]),
                                                      static_cast<unsigned short>(c.wanted[1]),
                                                      static_cast<unsigned short>(c.wanted[2]),
                                                      static_cast<unsigned short>(c.wanted[3])))
        << c.what;
    // All severities are compared, so a null id, which is passed over quietly, is told apart from
    // an absent or wrongly typed one.
    EXPECT_EQ(Debugs(c.debug), mark.Entries()) << c.what;
  }
}

TEST(FirstLookPCI, FindPCIAdapter) {
  TFirstLookPluginCallbacks plugin(kNoManager);
  {
    // A namespace without the class is the same as a machine without adapters: no result, no
    // exception and no log entry.
    TLogMark mark;
    EXPECT_FALSE(plugin.FindPCIAdapter(Bare(), 1, 2, 0, 0)) << "no class";
    EXPECT_TRUE(mark.Entries().empty());
  }
  {
    TNs ns = Schema();
    // An instance with a null vendor comes first, to show that it is passed over and does not end
    // the search.
    AddInstance(ns, "CIM_PCIController", {{"DeviceID", S("null")}, {"VendorID", NullU16()}});
    TInst first = AddPCI(ns, "CIM_PCIController", "first", 1, 2, 7, 8);
    AddPCI(ns, "CIM_PCIController", "second", 1, 2, 7, 8);
    TLogMark mark;
    // Both adapters have subsystem ids 7 and 8, but the zeros ask for neither, so both match and
    // the one added first is returned.
    EXPECT_EQ(first, plugin.FindPCIAdapter(ns, 1, 2, 0, 0)) << "the first of two";
    EXPECT_FALSE(plugin.FindPCIAdapter(ns, 1, 3, 0, 0));
    EXPECT_TRUE(mark.Entries().empty());
  }
  {
    // The class's own instance has no VendorID; its subclass's instance,
    // delivered after it, has.
    TNs ns = Bare();
    AddClass(ns, "CIM_PCIController", "", {KeyProp("DeviceID", NullS()), Prop("PciDeviceID", NullU16())});
    AddClass(ns, "Test_PCIWithVendor", "CIM_PCIController", {Prop("VendorID", NullU16())});
    AddInstance(ns, "CIM_PCIController", {{"DeviceID", S("a")}, {"PciDeviceID", U16(2)}});
    TInst match =
        AddInstance(ns, "Test_PCIWithVendor", {{"DeviceID", S("b")}, {"VendorID", U16(1)}, {"PciDeviceID", U16(2)}});
    TLogMark mark;
    EXPECT_EQ(match, plugin.FindPCIAdapter(ns, 1, 2, 0, 0));
    // The absent property is logged once for the first instance and the search goes on to the
    // next. The look-ups by name and FindUnknownDevices differ here: an absent property ends them.
    EXPECT_EQ(Debugs({"basic analysis: didn't find VendorID property"}), mark.Entries());
  }
  {
    // Status 0 makes this namespace hand out an empty class pointer, while another number makes
    // the look-up throw with that status. The first counts as nothing found; the second must reach
    // the caller.
    TNs ns = tavixtest::FailingClassNamespace(Schema(), "CIM_PCIController", 0);
    EXPECT_FALSE(plugin.FindPCIAdapter(ns, 1, 2, 0, 0)) << "empty class pointer";
    TNs failing = tavixtest::FailingClassNamespace(Schema(), "CIM_PCIController", 27);
    EXPECT_EQ(27, tavixtest::StatusOf([&] { plugin.FindPCIAdapter(failing, 1, 2, 0, 0); }));
  }
}

// A slot name is returned only when exactly one slot is tied to the adapter. With none or with two
// the answer is an empty string, without a log entry.
TEST(FirstLookPCI, GetSlotForPCIAdapter) {
  struct Case {
    const char* what;
    std::vector<TCIMValue> slots;
    std::string expected;
    std::vector<std::string> debug;
  } cases[] = {
      {"one slot", {S("PCI 3")}, "PCI 3", {}},
      {"blanks kept", {S("  PCI 3 ")}, "  PCI 3 ", {}},
      {"no slot", {}, "", {}},
      {"two slots", {S("PCI 1"), S("PCI 2")}, "", {}},
      {"null designation", {NullS()}, "", {}},
      {"uint16 designation", {U16(3)}, "", {"basic analysis: SlotDesignation wasn't a string"}},
  };
  for (const Case& c : cases) {
    TNs ns = Bare();
    // The property is declared once for the case, so its type follows the first slot's value. A
    // null string still has the string type, which leaves only the number to select uint16; the
    // check for an empty list comes first because there may be no first slot.
    const bool ownSlot = !c.slots.empty() && c.slots[0].GetType() != TCIMValue::TCIMType::eString;
    AddClass(ns, "QORVEX_SystemSlot", "",
             {KeyProp("Tag", NullS()), Prop("SlotDesignation", ownSlot ? NullU16() : NullS())});
    AddClass(ns, "QORVEX_PCIDevice", "", {KeyProp("DeviceID", NullS())});
    DeclareSlotAssociation(ns, "QORVEX_PCIDevice");
    TInst adapter = AddInstance(ns, "QORVEX_PCIDevice", {{"DeviceID", S("a")}});
    int n = 0;
    // The running number becomes the slot's tag, which is its key, so two slots with the same
    // designation would remain two instances.
    for (const TCIMValue& designation : c.slots)
      PutInSlot(ns, adapter, AddSlot(ns, std::to_string(n++), designation));
    TFirstLookPluginCallbacks plugin(kNoManager);
    TLogMark mark;
    EXPECT_EQ(c.expected, plugin.GetSlotForPCIAdapter(adapter)) << c.what;
    EXPECT_EQ(Debugs(c.debug), mark.Entries()) << c.what;
  }
  // A slot class without the designation.
  TNs ns = Bare();
  // The slot can be reached but its class declares no designation, which is logged, unlike a
  // designation that is null.
  AddClass(ns, "QORVEX_SystemSlot", "", {KeyProp("Tag", NullS())});
  AddClass(ns, "QORVEX_PCIDevice", "", {KeyProp("DeviceID", NullS())});
  DeclareSlotAssociation(ns, "QORVEX_PCIDevice");
  TInst adapter = AddInstance(ns, "QORVEX_PCIDevice", {{"DeviceID", S("a")}});
  PutInSlot(ns, adapter, AddInstance(ns, "QORVEX_SystemSlot", {{"Tag", S("1")}}));
  TFirstLookPluginCallbacks plugin(kNoManager);
  TLogMark mark;
  EXPECT_EQ("", plugin.GetSlotForPCIAdapter(adapter));
  EXPECT_EQ(Debugs({"basic analysis: didn't find SlotDesignation property"}), mark.Entries());
}

// ---- Unknown devices -----------------------------------------------------------

TEST(FirstLookDevices, FindUnknownDevices) {
  struct Case {
    const char* what;
    std::vector<TCIMValue> classes;
    // Positions in the list of classes above, in the order the devices must be returned.
    std::vector<size_t> expected;
  } cases[] = {
      {"cases of the two words", {S("UNKNOWN"), S("Other"), S("unknown"), S("oThEr")}, {0, 1, 2, 3}},
      {"anything around the word",
       {S("unknown "), S("other devices"), S("others"), S(""), S(" other"), S("unknown\xC3\x9F")},
       {}},
      {"null then Other", {NullS(), S("Other")}, {1}},
      {"two unknown", {S("unknown"), S("unknown")}, {0, 1}},
      {"a number is read as its text", {U16(7), S("other")}, {1}},
  };
  for (const Case& c : cases) {
    TNs ns = Bare();
    // The base class leaves DeviceClass out so that each subclass can declare it with a type of
    // its own.
    AddClass(ns, "QORVEX_LogicalDevice", "", {KeyProp("DeviceID", NullS())});
    AddClass(ns, "Test_Text", "QORVEX_LogicalDevice", {Prop("DeviceClass", NullS())});
    AddClass(ns, "Test_Number", "QORVEX_LogicalDevice", {Prop("DeviceClass", NullU16())});
    std::vector<TInst> devices;
    int n = 0;
    // Text and null strings go into one subclass and numbers into the other. The number 7 is read
    // as the text 7, matches neither word and is passed over without an entry, so the scan still
    // reaches the device after it.
    for (const TCIMValue& v : c.classes)
      devices.push_back(AddInstance(ns, v.GetType() == TCIMValue::TCIMType::eString ? "Test_Text" : "Test_Number",
                                    {{"DeviceID", S(std::to_string(n++))}, {"DeviceClass", v}}));
    std::vector<TInst> expected;
    for (size_t i : c.expected)
      expected.push_back(devices[i]);
    TFirstLookPluginCallbacks plugin(kNoManager);
    TLogMark mark;
    std::vector<TInst> found = plugin.FindUnknownDevices(ns);
    EXPECT_EQ(expected, found) << c.what;
    // Neither a null nor a number is worth an entry here; only an absent property is.
    EXPECT_TRUE(mark.Entries().empty()) << c.what;
  }
}

TEST(FirstLookDevices, AMissingDeviceClassEndsTheScan) {
  // Deep enumeration delivers the subclasses' instances in the order the
  // subclasses were added: Unknown, then one without the property, then other.
  TNs ns = Bare();
  AddClass(ns, "QORVEX_LogicalDevice", "", {KeyProp("DeviceID", NullS())});
  AddClass(ns, "Test_A", "QORVEX_LogicalDevice", {Prop("DeviceClass", NullS())});
  AddClass(ns, "Test_B", "QORVEX_LogicalDevice", {});
  AddClass(ns, "Test_C", "QORVEX_LogicalDevice", {Prop("DeviceClass", NullS())});
  TInst unknown = AddInstance(ns, "Test_A", {{"DeviceID", S("1")}, {"DeviceClass", S("Unknown")}});
  AddInstance(ns, "Test_B", {{"DeviceID", S("2")}});
  AddInstance(ns, "Test_C", {{"DeviceID", S("3")}, {"DeviceClass", S("other")}});
  TFirstLookPluginCallbacks plugin(kNoManager);
  TLogMark mark;
  // What was found before the gap is kept, and the third device, which would match, is not
  // reached.
  EXPECT_EQ(std::vector<TInst>{unknown}, plugin.FindUnknownDevices(ns));
  EXPECT_EQ(Debugs({"basic analysis: didn't find DeviceClass property"}), mark.Entries());

  // The first instance without it: nothing, whatever follows.
  TNs first = Bare();
  AddClass(first, "QORVEX_LogicalDevice", "", {KeyProp("DeviceID", NullS())});
  AddClass(first, "Test_A", "QORVEX_LogicalDevice", {Prop("DeviceClass", NullS())});
  // The base class declares no DeviceClass, and its own instance is delivered before that of the
  // subclass.
  AddInstance(first, "QORVEX_LogicalDevice", {{"DeviceID", S("1")}});
  AddInstance(first, "Test_A", {{"DeviceID", S("2")}, {"DeviceClass", S("unknown")}});
  // A new mark starts counting after the entries of the first half, which the first one would
  // still include.
  TLogMark mark2;
  EXPECT_TRUE(plugin.FindUnknownDevices(first).empty());
  EXPECT_EQ(Debugs({"basic analysis: didn't find DeviceClass property"}), mark2.Entries());

  TLogMark mark3;
  EXPECT_TRUE(plugin.FindUnknownDevices(Bare()).empty()) << "no class";
  EXPECT_TRUE(plugin.FindUnknownDevices(Schema()).empty()) << "no instances";
  EXPECT_TRUE(mark3.Entries().empty());
}

// ---- Drivers, services, processes ------------------------------------------------

TEST(FirstLookNames, WholeNamesWithoutRegardToCase) {
  // The expected number is a position in the list of names. Matching folds ASCII letters only: the
  // two bytes C3 84 and C3 A4 are a capital and a small form of one letter in UTF-8, yet they
  // count as different.
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::string wanted;
    int expected; // index, -1 for none
  } cases[] = {
      {"capitals find small letters", {"clussvc"}, "CLUSSVC", 0},
      {"small letters find mixed case", {"ClusSvc"}, "clussvc", 0},
      {"a prefix is not the name", {"clussvc"}, "clus", -1},
      {"a name with a suffix is not the name", {"clussvc2"}, "clussvc", -1},
      {"bytes above 127 only when identical", {"qorv\xC3\x84"}, "QORV\xC3\x84", 0},
      {"bytes above 127 do not fold", {"qorv\xC3\xA4"}, "QORV\xC3\x84", -1},
      {"empty name finds only the empty name", {"a", ""}, "", 1},
      {"first of two equal apart from case", {"Ians", "IANS"}, "ians", 0},
  };
  for (const Case& c : cases) {
    TNs ns = Schema();
    std::vector<TInst> made;
    for (const std::string& n : c.names)
      made.push_back(AddInstance(ns, "QORVEX_SystemServiceInfo", {{"Name", S(n)}}));
    TFirstLookPluginCallbacks plugin(kNoManager);
    // A copy is passed and compared again after the search, which shows that folding the case does
    // not alter the caller's string.
    std::string wanted = c.wanted;
    TInst found = plugin.FindService(ns, wanted);
    // With Ians and IANS both present, a search for ians returns the one added first.
    EXPECT_EQ(c.expected < 0 ? TInst() : made[static_cast<size_t>(c.expected)], found) << c.what;
    EXPECT_EQ(c.wanted, wanted);
  }
}

TEST(FirstLookNames, ClassesAndUnreadableNames) {
  TFirstLookPluginCallbacks plugin(kNoManager);
  {
    // One namespace holds a name in each of three classes, so a hit shows which class was
    // searched. The operating-system type selects the driver class: 36 takes the kernel modules,
    // while 0, which also stands for unreadable, takes the device drivers.
    TNs ns = Schema();
    AddService(ns, "QORVEX_LinuxKernelModule", "ians");
    AddService(ns, "QORVEX_DeviceDriverInfo", "spw");
    AddService(ns, "QORVEX_Process", "qorvzdk");
    EXPECT_TRUE(plugin.FindDriver(ns, "ians", 36));
    EXPECT_FALSE(plugin.FindDriver(ns, "spw", 36)) << "never the other class on Linux";
    EXPECT_TRUE(plugin.FindDriver(ns, "spw", 0));
    EXPECT_FALSE(plugin.FindDriver(ns, "ians", 0));
    EXPECT_TRUE(plugin.FindProcess(ns, "QORVZDK"));
    EXPECT_FALSE(plugin.FindService(ns, "qorvzdk"));
  }
  {
    // Linux, kernel-module class missing: no fall-back to the other class.
    TNs ns = tavixtest::FailingClassNamespace(Schema(), "QORVEX_LinuxKernelModule", 15);
    // The wanted driver does exist in the class of the other systems, so a fall-back would find it
    // and fail the case.
    AddService(ns, "QORVEX_DeviceDriverInfo", "ians");
    TLogMark mark;
    EXPECT_FALSE(plugin.FindDriver(ns, "ians", 36));
    EXPECT_TRUE(mark.Entries().empty());
    TNs failing = tavixtest::FailingClassNamespace(Schema(), "QORVEX_Process", 11);
    // Status 15 above was taken as the class not being there and gave an empty result; this one is
    // a real failure and goes through to the caller.
    EXPECT_EQ(11, tavixtest::StatusOf([&] { plugin.FindProcess(failing, "x"); }));
  }
  // An unreadable name ends the search at once. The second instance carries the wanted name in
  // both cases and is still not returned; the difference is that a number is logged and a null is
  // not.
  struct Case {
    const char* what;
    TCIMValue first;
    std::vector<std::string> debug;
  } cases[] = {
      {"null name first", NullS(), {}},
      {"number name first", U16(5), {"basic analysis: Name wasn't a string"}},
  };
  for (const Case& c : cases) {
    TNs ns = Bare();
    // Name is left to the subclasses, because one class could not hold it as text on one instance
    // and as a number on the other.
    AddClass(ns, "QORVEX_Process", "", {KeyProp("Id", NullS())});
    AddClass(ns, "Test_First", "QORVEX_Process", {Prop("Name", TCIMValue::Null(c.first.GetType()))});
    AddClass(ns, "Test_Second", "QORVEX_Process", {Prop("Name", NullS())});
    AddInstance(ns, "Test_First", {{"Id", S("1")}, {"Name", c.first}});
    AddInstance(ns, "Test_Second", {{"Id", S("2")}, {"Name", S("qorvzdk")}});
    TLogMark mark;
    EXPECT_FALSE(plugin.FindProcess(ns, "qorvzdk")) << c.what;
    EXPECT_EQ(Debugs(c.debug), mark.Entries()) << c.what;
  }
  // Here the first instance comes from the base class and has no Name at all, which also ends the
  // search, this time with an entry.
  TNs missing = Bare();
  AddClass(missing, "QORVEX_Process", "", {KeyProp("Id", NullS())});
  AddClass(missing, "Test_Second", "QORVEX_Process", {Prop("Name", NullS())});
  AddInstance(missing, "QORVEX_Process", {{"Id", S("1")}});
  AddInstance(missing, "Test_Second", {{"Id", S("2")}, {"Name", S("qorvzdk")}});
  TLogMark mark;
  EXPECT_FALSE(plugin.FindProcess(missing, "qorvzdk"));
  EXPECT_EQ(Debugs({"basic analysis: didn't find Name property"}), mark.Entries());
}

// ---- USB -------------------------------------------------------------------------

TEST(FirstLookUSB, FindUSBDevice) {
  const std::string kNoVendor = "basic analysis: didn't find VenderID property in QORVEX_USBDevice class.";
  const std::string kVendorType = "basic analysis: VendorID property in QORVEX_USBDevice class wasn't a uint16";
  const std::string kNoDevice = "basic analysis: didn't find USBDeviceID property in QORVEX_USBDevice class";
  const std::string kDeviceType = "basic analysis: USBDeviceID property in QORVEX_USBDevice class wasn't a uint16";
  // Each device is one subclass of its own, so a property can be missing or
  // typed otherwise on one device only; they are delivered in this order.
  struct Case {
    const char* what;
    std::vector<TValues> devices;
    // Position in the list of devices, or -1 for none. Vendor and product must match on the same
    // device, not on two.
    int expected;
    // What an unreadable id does depends on where it stands. A null vendor or device id passes
    // over that device. An absent or wrongly typed vendor id is logged and ends the search, and so
    // is a device id on a device of the wanted vendor. On another vendor's device the device id is
    // not looked at, so its gaps stay silent and a later match is found.
    std::vector<std::string> debug;
  } cases[] = {
      {"vendor and device on one",
       {{{"VendorID", U16(kKVBUSBVendorID)}, {"USBDeviceID", U16(kKVB2USBProductID1)}}},
       0,
       {}},
      {"split over two",
       {{{"VendorID", U16(kKVBUSBVendorID)}, {"USBDeviceID", U16(kKVB2USBProductID2)}},
        {{"VendorID", U16(7)}, {"USBDeviceID", U16(kKVB2USBProductID1)}}},
       -1,
       {}},
      {"other vendor, device id unreadable",
       {{{"VendorID", U16(7)}},
        {{"VendorID", U16(7)}, {"USBDeviceID", U32(1)}},
        {{"VendorID", U16(kKVBUSBVendorID)}, {"USBDeviceID", U16(kKVB2USBProductID1)}}},
       2,
       {}},
      {"wanted vendor without a device id first",
       {{{"VendorID", U16(kKVBUSBVendorID)}},
        {{"VendorID", U16(kKVBUSBVendorID)}, {"USBDeviceID", U16(kKVB2USBProductID1)}}},
       -1,
       {kNoDevice}},
      {"nulls before the match",
       {{{"VendorID", NullU16()}, {"USBDeviceID", U16(kKVB2USBProductID1)}},
        {{"VendorID", U16(kKVBUSBVendorID)}, {"USBDeviceID", NullU16()}},
        {{"VendorID", U16(kKVBUSBVendorID)}, {"USBDeviceID", U16(kKVB2USBProductID1)}}},
       2,
       {}},
      {"vendor uint32",
       {{{"VendorID", U32(kKVBUSBVendorID)}},
        {{"VendorID", U16(kKVBUSBVendorID)}, {"USBDeviceID", U16(kKVB2USBProductID1)}}},
       -1,
       {kVendorType}},
      {"vendor string", {{{"VendorID", S("fff1")}}}, -1, {kVendorType}},
      {"no vendor id", {{{"USBDeviceID", U16(kKVB2USBProductID1)}}}, -1, {kNoVendor}},
      {"device id uint32",
       {{{"VendorID", U16(kKVBUSBVendorID)}, {"USBDeviceID", U32(kKVB2USBProductID1)}}},
       -1,
       {kDeviceType}},
  };
  for (const Case& c : cases) {
    TNs ns = Bare();
    AddClass(ns, "QORVEX_USBDevice", "", {KeyProp("DeviceID", NullS())});
    std::vector<TInst> made;
    int n = 0;
    // Taken by value, because the key is put in front of the case's own values before the instance
    // is made.
    for (TValues values : c.devices) {
      const std::string id = std::to_string(n++);
      values.insert(values.begin(), {"DeviceID", S(id)});
      std::vector<tavixtest::TPropertySpec> specs;
      // Starts at 1 because the value at 0 is the key, which the base class already declares.
      for (size_t i = 1; i < values.size(); ++i)
        specs.push_back(Prop(values[i].first, TCIMValue::Null(values[i].second.GetType())));
      AddClass(ns, "Test_USB" + id, "QORVEX_USBDevice", specs);
      made.push_back(AddInstance(ns, "Test_USB" + id, values));
    }
    TFirstLookPluginCallbacks plugin(kNoManager);
    // The same result and the same entries are expected for Linux and for two other types, so in
    // these cases the operating system has no influence.
    for (unsigned short os : {36, 0, 18}) {
      TLogMark mark;
      EXPECT_EQ(c.expected < 0 ? TInst() : made[static_cast<size_t>(c.expected)],
                plugin.FindUSBDevice(ns, kKVBUSBVendorID, kKVB2USBProductID1, os))
          << c.what;
      EXPECT_EQ(Debugs(c.debug), mark.Entries()) << c.what;
    }
  }
  TFirstLookPluginCallbacks plugin(kNoManager);
  TNs ns = Schema();
  AddInstance(ns, "QORVEX_USBDevice", {{"DeviceID", S("a")}, {"VendorID", U16(0)}, {"USBDeviceID", U16(65535)}});
  EXPECT_TRUE(plugin.FindUSBDevice(ns, 0, 65535, 0)) << "0 and 65535 are plain values";
  // Unlike the subsystem ids of a PCI adapter, a zero here is not a wildcard: product 0 does not
  // match the device with product 65535.
  EXPECT_FALSE(plugin.FindUSBDevice(ns, 0, 0, 0));
  EXPECT_FALSE(plugin.FindUSBDevice(Schema(), 0, 0, 0)) << "no instances";
  EXPECT_FALSE(plugin.FindUSBDevice(Bare(), 0, 0, 0)) << "no class";
}

// ---- Inventory rules --------------------------------------------------------------

TEST(FirstLookInventory, FibreChannelAdapters) {
  // The slot name is set between this text and the tail exactly as stored. An adapter without a
  // slot gives an empty name, so its finding reads with two blanks between slot and on.
  const std::string qla2342 = "A QLA2342 fibre channel adapter is installed in slot ";
  const std::string qla2200 = "A QLA2200 fibre channel adapter is installed in slot ";
  const std::string tail = " on this machine.";
  // The order of the ids is that of AddPCI: vendor, device, subsystem vendor, subsystem.
  struct Adapter {
    unsigned ids[4];
    const char* slot; // null: no slot
  };
  struct Case {
    const char* what;
    std::vector<Adapter> adapters;
    // One finding for each recognised adapter, in the order they were added, so two equal cards in
    // PCI 1 and PCI 2 give two findings. The same chip, 0x1077 and 0x2312, is told apart by its
    // subsystem ids: 0x0101 is named as a QLA2342, 0x100 as a QLA2340, and another subsystem
    // vendor gives a blade card or nothing.
    std::vector<std::string> findings;
  } cases[] = {
      {"row 5 in PCI 3", {{{0x1077, 0x2312, 0x1077, 0x0101}, "PCI 3"}}, {qla2342 + "PCI 3" + tail}},
      {"row 5 without a slot", {{{0x1077, 0x2312, 0x1077, 0x0101}, nullptr}}, {qla2342 + tail}},
      {"row 5 with a blank in the slot name",
       {{{0x1077, 0x2312, 0x1077, 0x0101}, " PCI  3"}},
       {qla2342 + " PCI  3" + tail}},
      {"another vendor's card", {{{0x1077, 0x2312, 0x1234, 0x0101}, "PCI 1"}}, {}},
      {"two QLA2200",
       {{{0x1077, 0x2200, 0x1077, 0x0002}, "PCI 1"}, {{0x1077, 0x2200, 0x1077, 0x0002}, "PCI 2"}},
       {qla2200 + "PCI 1" + tail, qla2200 + "PCI 2" + tail}},
      {"blade card",
       {{{0x1077, 0x2312, kKVBPCIVendorID, 0x02FB}, "PCI 4"}},
       {"An QORV Mirelle Stackhold Fibre Channel I/O Expansion Card is installed on this machine."}},
      {"SFF blade card",
       {{{0x1077, 0x2312, kKVBPCIVendorID, 0x027D}, nullptr}},
       {"An QORV Mirelle Stackhold SFF Fibre Channel I/O Expansion Card is installed on this machine."}},
      {"rows 1 to 4",
       {{{0x1077, 0x2100, 0x1077, 1}, "1"}, {{0x1077, 0x2300, 0x1077, 9}, "3"}, {{0x1077, 0x2312, 0x1077, 0x100}, "4"}},
       {"A QLA2100 fibre channel adapter is installed in slot 1" + tail,
        "A QLA2310 fibre channel adapter is installed in slot 3" + tail,
        "A QLA2340 fibre channel adapter is installed in slot 4" + tail}},
  };
  for (const Case& c : cases) {
    TNs ns = Schema();
    DeclareSlotAssociation(ns, "QORVEX_PCIDevice");
    int n = 0;
    for (const Adapter& a : c.adapters) {
      const std::string id = std::to_string(n++);
      TInst adapter = AddPCI(ns, "QORVEX_PCIDevice", id, a.ids[0], a.ids[1], a.ids[2], a.ids[3]);
      // Without a slot name no association is made, which is what the rule meets for an adapter
      // whose slot is not known.
      if (a.slot)
        PutInSlot(ns, adapter, AddSlot(ns, id, S(a.slot)));
    }
    TFirstLookPluginCallbacks plugin(kNoManager);
    TLogMark mark;
    plugin.FibreChannelAnalysis(ns);
    // Comparing every severity also shows that recognising an adapter, with or without a slot,
    // adds no debug entry.
    EXPECT_EQ(Findings(c.findings), mark.Entries()) << c.what;
  }
  TFirstLookPluginCallbacks plugin(kNoManager);
  TLogMark mark;
  plugin.FibreChannelAnalysis(Bare());
  // The second namespace hands out an empty class pointer instead of lacking the class; the rule
  // must take both as no adapters.
  plugin.FibreChannelAnalysis(tavixtest::FailingClassNamespace(Schema(), "QORVEX_PCIDevice", 0));
  EXPECT_TRUE(mark.Entries().empty()) << "no class";
}

TEST(FirstLookInventory, ClusterTeamingAndDevices) {
  const std::string ians = "The iANS software installed in this system is no longer supported by QORV or Intel.";
  const std::string device =
      "A device in Windows Device Manager has been detected for which no device driver is installed.";
  // The iANS rule reports only on Linux and the device rule only on a system known to be something
  // else. With the type unreadable neither reports, although the module and an unknown device are
  // there. The cluster rule does not depend on the system.
  struct Case {
    const char* what;
    int osType;                                                 // -1: unreadable
    std::vector<std::pair<std::string, std::string>> instances; // class, name
    std::vector<std::string> unknownDevices;
    std::vector<std::string> findings;
  } cases[] = {
      {"Linux with ians", 36, {{"QORVEX_LinuxKernelModule", "ians"}}, {}, {ians}},
      {"OS unreadable with ians",
       -1,
       {{"QORVEX_LinuxKernelModule", "ians"}, {"QORVEX_DeviceDriverInfo", "ians"}},
       {"unknown"},
       {}},
      {"other OS with ians", 18, {{"QORVEX_DeviceDriverInfo", "ians"}}, {}, {}},
      {"Linux with unknown devices", 36, {}, {"unknown", "Other"}, {}},
      {"type 0 with devices", 0, {}, {"unknown", "Other"}, {device}},
      {"type 18 with one device", 18, {}, {"UNKNOWN"}, {device}},
      {"cluster in capitals on any OS", 18, {{"QORVEX_SystemServiceInfo", "CLUSSVC"}}, {}, {kCluster}},
  };
  for (const Case& c : cases) {
    TNs ns = Schema();
    // With -1 no operating-system instance is made, which differs from type 0: the device rule
    // reports for 0 and stays quiet for -1.
    Machine(ns, "QX01", c.osType);
    for (const auto& i : c.instances)
      AddService(ns, i.first, i.second);
    int n = 0;
    for (const std::string& d : c.unknownDevices)
      AddInstance(ns, "QORVEX_LogicalDevice", {{"DeviceID", S(std::to_string(n++))}, {"DeviceClass", S(d)}});
    TFirstLookPluginCallbacks plugin(kNoManager);
    TLogMark mark;
    // The rules are called directly, so the machine-type caveat cannot mix into the entries.
    plugin.ClusterAnalysis(ns);
    plugin.iANSAnalysis(ns);
    plugin.DeviceListAnalysis(ns);
    // Two unknown devices still give one finding, because the text speaks of the machine and not
    // of a single device.
    EXPECT_EQ(Findings(c.findings), mark.Entries()) << c.what;
  }
}

// ---- Service-processor driver rule -------------------------------------------------

TEST(FirstLookDriverRule, FindingTexts) {
  // The address comes from the configuration, while the sentences and their spacing are spelled
  // out here, so a change to a piece or its tabs shows as a failure.
  const std::string address = kFirstLookDriverDownloadAddress;
  const std::string t8(8, '\t');
  // The sentence on the missing driver ends in two blanks before its tabs, the other two in one.
  // The two blanks after each run of tabs are what sets this text apart from FindingF2.
  EXPECT_EQ("There is an Veloma Service Processor (VLM) service processor persent, " + t8 +
                "  but the logs cannot be collected because of a missing driver.  " + t8 +
                "  Download and install the latest Hang Recovery device driver from " + t8 + "  " + address,
            NFirstLook::FindingF1());
  EXPECT_EQ("There is an Veloma Service Processor (VLM) service processor persent, \t\t\t\t\t\t\t\t but the logs "
            "cannot be collected because of a missing driver.  \t\t\t\t\t\t\t\t Download and install the latest "
            "Hang Recovery device driver from \t\t\t\t\t\t\t\t " +
                address,
            NFirstLook::FindingF2());
  EXPECT_EQ("There is an Zedka Console (ZDK) service processor present, " + t8 +
                "but the logs cannot be collected because of a missing driver.  " + t8 +
                "Download and install the latest Zedka Console device driver from " + t8 + address,
            NFirstLook::FindingF3());
  const std::string t6(6, '\t');
  // Six tabs and one blank after them; the other card findings use eight or nine tabs.
  EXPECT_EQ("There is a Kevab Management Card service processor present, " + t6 +
                " but the logs cannot be collected because of a missing driver.  " + t6 +
                " Download and install the latest Zedka Console device driver from " + t6 + " " + address,
            NFirstLook::FindingF4());
  const std::string t9(9, '\t');
  EXPECT_EQ("There is a Kevab Management Card II service processor present, " + t9 +
                "but the logs cannot be collected because of a missing driver.  " + t9 +
                "Download and install the latest Zedka Console device driver from " + t9 + address,
            NFirstLook::FindingF5());
  // Four line ends with one blank and eight tabs, then a last piece with nothing after it.
  EXPECT_EQ("There may be a Kevab Management Card II service processor present, " + t8 +
                "make sure that the USB cable from the Kevab Management Card II " + t8 +
                "is connected (if applicable for that model), and that the USB " + t8 +
                "setting in the Kevab Management Card II is set for the appropriate " + t8 +
                "operating system (Linux or Other).",
            NFirstLook::FindingF6());
}

namespace {

// One snapshot and the log it must produce. An empty machine type leaves out the system instance
// and an operating-system type of -1 the operating-system instance, so both kinds of unreadable
// data can be set up.
struct TDriverCase {
  const char* what;
  std::string machineType;
  int osType;
  std::vector<std::vector<unsigned>> pci;                 // CIM_PCIController ids
  std::vector<unsigned> usbProducts;                      // of the maker's USB vendor id
  std::vector<std::pair<std::string, std::string>> names; // class, name
  // These carry a state and go into the driver class that fits the operating system; names above
  // are for instances that need only be present.
  std::vector<std::pair<std::string, TCIMValue>> drivers; // name, CurrentState
  // Debug entries and findings together in the order written, so each row also fixes which checks
  // ran and in what order.
  TEntries expected;
};

const std::string kModule = "QORVEX_LinuxKernelModule";
const std::string kDriver = "QORVEX_DeviceDriverInfo";
const char kHalvik[] = "This machine has a halvik/merrow/ulfar on it";
const char kKVB2PCI[] = "This machine has an KVBII PCI on it";
const char kVantrel[] = "This machine has an KVBII vantrel on it";
const char kH8[] = "This machine has an H8 on it";
const char kTulvar[] = "This machine has a tulvar on it";
const char kZDK[] = "This machine has an ZDK on it";
const char kZDKDriver[] = "This machine has an ZDK and its driver on it";

TEntry D(const std::string& text) { return TEntry(kDebug, text); }
TEntry F(const std::string& text) { return TEntry(kFinding, text); }

} // namespace

TEST(FirstLookDriverRule, EveryPath) {
  using namespace NFirstLook;
  const std::string h8 = kFirstLookH8MachineTypes[3];
  const std::string tulvar = kFirstLookTulvarMachineTypes[5];
  const std::vector<unsigned> ulfar{kKVBPCIVendorID, kKVB1DeviceIDUlfar, 0, 0};
  // The subsystem ids are set to values of no meaning to show that a first-generation card is
  // recognised without them; the second-generation one below needs all four ids.
  const std::vector<unsigned> halvik{kKVBPCIVendorID, kKVB1DeviceIDHalvik, 0x1234, 0x5678};
  const std::vector<unsigned> kvb2{kKVB2GraphicsVendorID, kKVB2GraphicsDeviceID, kKVBPCIVendorID, kKVB2PCISubsystemID};
  const std::string noState = "basic analysis: didn't find CurrentState property";
  // A row traced through: ulfar on an H8 type under Linux with qorvzdk in state 2. The card is
  // logged, state 2 is not 4 and gives FindingF4, the card check answers false, the H8 check logs
  // the H8, finds no qorvsmb and adds FindingF1. With a null state the same path runs without
  // FindingF4.
  const TDriverCase cases[] = {
      {"nothing to recognise", "QX01", 36, {}, {}, {}, {}, {}},
      {"first generation, driver running", h8, 36, {halvik}, {}, {}, {{"qorvzdk", U16(4)}}, {D(kHalvik)}},
      {"first generation, driver stopped",
       "QX01",
       36,
       {halvik},
       {},
       {},
       {{"qorvzdk", U16(2)}},
       {D(kHalvik), F(FindingF4())}},
      {"first generation stopped, then the H8 check",
       h8,
       36,
       {ulfar},
       {},
       {},
       {{"qorvzdk", U16(2)}},
       {D(kHalvik), F(FindingF4()), D(kH8), F(FindingF1())}},
      {"first generation, null state",
       h8,
       36,
       {halvik},
       {},
       {},
       {{"qorvzdk", NullU16()}},
       {D(kHalvik), D(kH8), F(FindingF1())}},
      {"first generation, no driver instance", "QX01", 0, {ulfar}, {}, {}, {}, {D(kHalvik), F(FindingF4())}},
      {"first generation, other OS takes qorvspw", "QX01", 0, {ulfar}, {}, {}, {{"qorvspw", U16(4)}}, {D(kHalvik)}},
      {"both generations: only the first is looked at",
       "QX01",
       36,
       {ulfar, kvb2},
       {kKVB2USBProductID1},
       {},
       {{"qorvzdk", U16(4)}},
       {D(kHalvik)}},
      {"second generation PCI without USB",
       h8,
       18,
       {kvb2},
       {},
       {{"QORVEX_SystemServiceInfo", "qorvasrex"}},
       {},
       {F(FindingF6()), D(kH8)}},
      {"second generation PCI with USB, no service",
       "QX01",
       18,
       {kvb2},
       {kKVB2USBProductID1},
       {},
       {},
       {D(kKVB2PCI), F(FindingF5())}},
      {"second generation PCI with USB and the service",
       "QX01",
       18,
       {kvb2},
       {kKVB2USBProductID1},
       {{"QORVEX_SystemServiceInfo", "qorvspsvc"}},
       {},
       {D(kKVB2PCI)}},
      {"vantrel by the second product id, Linux process",
       h8,
       36,
       {},
       {kKVB2USBProductID2},
       {{"QORVEX_Process", "qorvzdk"}},
       {},
       {D(kVantrel)}},
      {"vantrel, no process", "QX01", 36, {}, {kKVB2USBProductID2}, {}, {}, {D(kVantrel), F(FindingF5())}},
      {"H8, other OS, qorvasrex", h8, 18, {}, {}, {{"QORVEX_SystemServiceInfo", "qorvasrex"}}, {}, {D(kH8)}},
      {"H8, other OS, qorvsmbus", h8, 18, {}, {}, {{"QORVEX_SystemServiceInfo", "qorvsmbus"}}, {}, {D(kH8)}},
      {"H8, other OS, neither", h8, 18, {}, {}, {}, {}, {D(kH8), F(FindingF2())}},
      {"H8, Linux, qorvsmb", h8, 36, {}, {}, {{kModule, "qorvsmb"}}, {}, {D(kH8)}},
      {"H8, Linux, no qorvsmb", h8, 36, {}, {}, {}, {}, {D(kH8), F(FindingF1())}},
      {"H8, OS unreadable: the service names", h8, -1, {}, {}, {}, {}, {D(kH8), F(FindingF2())}},
      {"tulvar, driver running", tulvar, 36, {}, {}, {}, {{"qorvzdk", U16(4)}}, {D(kTulvar), D(kZDK), D(kZDKDriver)}},
      {"tulvar, no driver", tulvar, 36, {}, {}, {}, {}, {D(kTulvar), D(kZDK), F(FindingF3())}},
      {"tulvar, driver stopped, other OS",
       tulvar,
       18,
       {},
       {},
       {},
       {{"qorvspw", U16(1)}},
       {D(kTulvar), D(kZDK), F(FindingF3())}},
      {"machine type unreadable", "", 36, {}, {}, {}, {}, {}},
  };
  for (const TDriverCase& c : cases) {
    TNs ns = Schema();
    Machine(ns, c.machineType, c.osType);
    // One counter serves PCI and USB devices alike, so no two devices of a case share an id.
    int n = 0;
    for (const std::vector<unsigned>& ids : c.pci)
      AddPCI(ns, "CIM_PCIController", std::to_string(n++), ids[0], ids[1], ids[2], ids[3]);
    for (unsigned product : c.usbProducts)
      AddInstance(
          ns, "QORVEX_USBDevice",
          {{"DeviceID", S(std::to_string(n++))}, {"VendorID", U16(kKVBUSBVendorID)}, {"USBDeviceID", U16(product)}});
    // Kernel modules such as qorvsmb can be made by name alone, since the H8 check on Linux asks
    // only whether the module is there.
    for (const auto& i : c.names)
      AddService(ns, i.first, i.second);
    // Has to make the same choice as FindDriver, or the driver would be put where the rule does
    // not look. An unreadable type goes with the systems other than Linux.
    const std::string driverClass = c.osType == 36 ? kModule : kDriver;
    for (const auto& d : c.drivers)
      AddInstance(ns, driverClass, {{"Name", S(d.first)}, {"CurrentState", d.second}});
    TFirstLookPluginCallbacks plugin(kNoManager);
    TLogMark mark;
    plugin.MgmtDriverAnalysis(ns);
    EXPECT_EQ(c.expected, mark.Entries()) << c.what;
  }
}

TEST(FirstLookDriverRule, DriverStateOfAnotherTypeOrMissing) {
  // The schema declares CurrentState a uint16, so these cases declare the
  // system, operating-system and driver classes themselves.
  const std::string tulvar = kFirstLookTulvarMachineTypes[0];
  struct Case {
    const char* what;
    // The declaration of the driver class; leaving CurrentState out of it makes the property
    // absent, not merely null.
    std::vector<tavixtest::TPropertySpec> props;
    TValues values;
    // No finding is expected: a state that cannot be read ends the check before FindingF3,
    // although the driver instance exists.
    TEntries expected;
  } cases[] = {
      {"state uint32",
       {KeyProp("Name", NullS()), Prop("CurrentState", TCIMValue::Null(TCIMValue::TCIMType::eUint32))},
       {{"Name", S("qorvspw")}, {"CurrentState", U32(4)}},
       {D(kTulvar), D(kZDK), D("basic analysis: CurrentState wasn't a uint16")}},
      {"no state property",
       {KeyProp("Name", NullS())},
       {{"Name", S("qorvspw")}},
       {D(kTulvar), D(kZDK), D("basic analysis: didn't find CurrentState property")}},
  };
  for (const Case& c : cases) {
    TNs ns = Bare();
    // Declares just the properties that the Machine helper fills in, since this namespace starts
    // without the system's schema.
    AddClass(ns, "QORVEX_ComputerSystem", "",
             {KeyProp("CreationClassName", NullS()), KeyProp("Name", NullS()), Prop("MachineTypeModel", NullS())});
    AddClass(ns, "QORVEX_OperatingSystem", "",
             {KeyProp("CSCreationClassName", NullS()), KeyProp("CSName", NullS()),
              KeyProp("CreationClassName", NullS()), KeyProp("Name", NullS()), Prop("OSType", NullU16())});
    // Type 18 is not Linux, so the rule looks for qorvspw among the device drivers, where the case
    // puts it.
    Machine(ns, tulvar, 18);
    AddClass(ns, kDriver, "", c.props);
    AddInstance(ns, kDriver, c.values);
    TFirstLookPluginCallbacks plugin(kNoManager);
    TLogMark mark;
    plugin.MgmtDriverAnalysis(ns);
    EXPECT_EQ(c.expected, mark.Entries()) << c.what;
  }
}

TEST(FirstLookDriverRule, ACardLookupThatFailsEndsTheRule) {
  // The search for a management card is the first step of the rule and stands outside the try
  // block of the H8 check, so its exception reaches the caller.
  TNs ns = tavixtest::FailingClassNamespace(Schema(), "CIM_PCIController", 11);
  // An H8 type under Linux would log at least the H8 entry, so an empty log shows that the second
  // check was not started.
  Machine(ns, kFirstLookH8MachineTypes[0], 36);
  TFirstLookPluginCallbacks plugin(kNoManager);
  TLogMark mark;
  EXPECT_EQ(11, tavixtest::StatusOf([&] { plugin.MgmtDriverAnalysis(ns); }));
  EXPECT_TRUE(mark.Entries().empty()) << "the H8 check does not run";
  // Inside the H8 check a failing look-up ends it quietly.
  TNs quiet = tavixtest::FailingClassNamespace(Schema(), "QORVEX_LinuxKernelModule", 11);
  // This time the card check finds nothing and passes, and the failing class is met only when the
  // H8 check looks for qorvsmb.
  Machine(quiet, kFirstLookH8MachineTypes[0], 36);
  TLogMark mark2;
  plugin.MgmtDriverAnalysis(quiet);
  // The entry written before the failure stays, but there is no FindingF1: a look-up that failed
  // does not prove that the driver is absent.
  EXPECT_EQ((TEntries{D(kH8)}), mark2.Entries());
}
