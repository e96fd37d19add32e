// The RAID analysis on small synthetic snapshots: the driver and each of the
// ten checks, on namespaces that hold the system's own schema (or, where a
// case needs a class without one of its properties, a few classes of their
// own), with the entries of the core logger as the result.
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "ArrayReviewPlugin.h"
#include "testing/FailingNamespace.h"
#include "testing/ModelBuilder.h"
#include "testing/PluginRun.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using tavixtest::AddClass;
using tavixtest::AddInstance;
using tavixtest::KeyProp;
using tavixtest::Prop;

namespace {

// An expected log entry as severity and text. The tests compare whole lists of these pairs, so an
// extra, missing or reordered entry fails a case just as a wrong text does.
typedef std::pair<int, std::string> TEntry;
typedef std::vector<TEntry> TEntries;
// Property names with their values, for cases that assemble an instance in a loop instead of
// writing it out as a braced list.
typedef std::vector<std::pair<std::string, TCIMValue>> TValues;

// One text serves both a class and a property that cannot be read. The driver writes it at Error
// when it ends a request, while check 6 writes the same text at Debug, so the severity in the pair
// tells the two apart.
const char kLookupFailed[] = "Arrayreview: Error getting class or property";
// Copied into plain ints because TEntry keeps its severity as an int.
const int kError = ILogger::eError;
const int kDebug = ILogger::eDebug;
const int kFinding = ILogger::eHeavyHitter;

TCIMValue S(const std::string& text) { return TCIMValue(text); }
// A default-constructed value stands for a null property in the case tables, which is not the same
// as an empty string: an empty device code is reported by check 1, a null one is not.
const TCIMValue kNull;

// Builds an expected finding with the prefix that GetData sets. The findings of check 4 carry no
// such prefix, so its cases write the pair with kFinding themselves.
TEntry F(const std::string& text) { return TEntry(kFinding, "Vaultray: " + text); }

// Each call loads the schema into a newly allocated namespace, so instances added by one case
// cannot show up in the next. The classes are there, but a test has to add the instances it wants
// the checks to see.
boost::shared_ptr<ICIMNamespace> Schema() {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromDirectory(ns, std::string(TAVIX_SOURCE_DIR) + "/data/schema");
  return ns;
}

// A namespace with the standard qualifiers only, for classes of a case's own.
boost::shared_ptr<ICIMNamespace> Bare() {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  return ns;
}

// Declares string properties whose default is a typed null: the null fixes the type as string
// without giving a value. Leaving a name out of the list is how a case gets a class that lacks
// that property.
std::vector<tavixtest::TPropertySpec> Texts(const std::vector<std::string>& names) {
  std::vector<tavixtest::TPropertySpec> specs;
  for (const std::string& n : names)
    specs.push_back(Prop(n, TCIMValue::Null(TCIMValue::TCIMType::eString)));
  return specs;
}

// The class the collector asks for, and the same name in capitals, each in
// a request namespace of its own (a namespace matches names without regard
// to case): GetData only reads their names.
struct TRequest {
  // The two namespaces have to stay declared ahead of the two classes. Members are initialised in
  // declaration order, and the class initialisers below already use both pointers.
  boost::shared_ptr<ICIMNamespace> ns = Bare();
  boost::shared_ptr<ICIMNamespace> other = Bare();
  boost::shared_ptr<ICIMClass> analysis = AddClass(ns, NArrayReview::kAnalysisClass, "", {});
  boost::shared_ptr<ICIMClass> capitals = AddClass(other, "QORVEX_VTRAYHEAVYHITTERSANALYSIS", "", {});
};

// One plug-in object, with the log entries it writes after its creation.
class TAnalysis {
public:
  // The constructor also raises the level of the shared core logger, and nothing here lowers it
  // again. Debug entries expected by the checks would be missing from the lists without this.
  TAnalysis() : fMark(tavixtest::CoreLogSize()) {
    // Debug entries are kept only at a level that asks for them.
    TRootObject::GetCoreLogger()->SetLogLevel(ILogger::eVerbose);
    // Set the prefix as a request does, for checks called one by one.
    std::vector<boost::shared_ptr<ICIMClass>> none;
    // An empty class list runs no check and writes no entry, so the call only leaves its set-up
    // behind. Without it, a check called directly would write its findings without the prefix that
    // F() expects.
    fPlugin.GetData(Bare(), none);
  }
  TArrayReviewPluginCallbacks& operator*() { return fPlugin; }
  TArrayReviewPluginCallbacks* operator->() { return &fPlugin; }
  // Returns everything logged since the mark, without moving the mark. A second call on the same
  // object therefore repeats the earlier entries and adds the new ones after them.
  TEntries Entries() const { return tavixtest::CoreLogEntries(fMark); }
  // Runs a full request for the analysis class `times` times in one call.
  TEntries Request(const boost::shared_ptr<ICIMNamespace>& ns, int times = 1) {
    TRequest r;
    // The same class pointer is repeated, and each occurrence starts a full pass over the checks.
    // With times at 2, a snapshot that gives one finding per pass gives two.
    std::vector<boost::shared_ptr<ICIMClass>> classes(static_cast<size_t>(times), r.analysis);
    fPlugin.GetData(ns, classes);
    return Entries();
  }

private:
  TArrayReviewPluginCallbacks fPlugin;
  // Has to stay declared after fPlugin. Members are initialised in declaration order, so the mark
  // is taken once the plug-in's constructor has logged that it has no manager. In the other order,
  // that Error entry would head the list of every test using this class.
  size_t fMark;
};

// Keeps the findings in their logged order and drops the diagnostics, so comparing the result with
// the full list shows whether anything but findings was written.
TEntries Findings(const TEntries& entries) {
  TEntries found;
  for (const TEntry& e : entries)
    if (e.first == kFinding)
      found.push_back(e);
  return found;
}

// The count is passed as a value rather than a number, so that a case can give null or text that
// is only partly numeric.
void AddBadStripes(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& controller, const std::string& drive,
                   const TCIMValue& count) {
  AddInstance(ns, "QORVEX_BadStripeData",
              {{"ControllerNum", S(controller)}, {"LogicalDrive", S(drive)}, {"NumBadStripes", count}});
}

// ---- Shell and driver ----------------------------------------------------------

TEST(ArrayReviewShell, IdentityAndUnregisteredConstruction) {
  // The mark is taken before construction, unlike in TAnalysis, because the entry under test is
  // written by the constructor itself. Construction without a manager has to succeed and leave the
  // object unregistered.
  const size_t mark = tavixtest::CoreLogSize();
  TArrayReviewPluginCallbacks plugin;
  EXPECT_FALSE(plugin.Registered());
  EXPECT_EQ((TEntries{{kError, "Arrayreview: no plug-in manager to register with"}}), tavixtest::CoreLogEntries(mark));
  EXPECT_EQ(1, plugin.GetType());
  EXPECT_EQ("Vtray Analysis", plugin.GetName());
  EXPECT_EQ("1.0", plugin.GetVersion());
  EXPECT_EQ("1.0", plugin.GetInterfaceVersion());
}

// The name is compared with regard to case, so the class in capitals starts nothing. It also does
// not stop the walk: in the last case it stands between two matching classes and both of those
// still run, giving 2 findings.
TEST(ArrayReviewDriver, OnlyTheExactClassNameRunsTheChecks) {
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  // One drive with one bad stripe gives exactly one finding per pass, and the other checks are
  // silent on this namespace. The number of entries therefore counts how often the checks ran.
  AddBadStripes(ns, "0", "2", S("1"));
  TRequest r;
  struct Case {
    const char* what;
    std::vector<boost::shared_ptr<ICIMClass>> classes;
    size_t findings;
  } cases[] = {
      {"no class", {}, 0},
      {"another name", {r.capitals}, 0},
      {"the name", {r.analysis}, 1},
      {"the name twice", {r.analysis, r.capitals, r.analysis}, 2},
  };
  for (Case& c : cases) {
    TAnalysis a;
    a->GetData(ns, c.classes);
    const TEntries entries = a.Entries();
    EXPECT_EQ(c.findings, entries.size()) << c.what;
    // The size alone would also be met by an error entry in place of a finding, so this shows that
    // the entries are all findings.
    EXPECT_EQ(Findings(entries), entries) << c.what;
  }
}

// The namespace has no classes, so the very first lookup fails. One entry rather than one per
// check shows that the request stops there, and Request() returning at all shows that the failure
// does not leave GetData as an exception.
TEST(ArrayReviewDriver, AMissingClassEndsTheRequestWithOneError) {
  TAnalysis a;
  EXPECT_EQ((TEntries{{kError, kLookupFailed}}), a.Request(TCIMRepository::AllocateNamespace()));
}

// Status 0 stands for a lookup that does not throw but hands back an empty pointer. It must be
// treated like a missing class, not dereferenced. The bad stripe record would give a finding in a
// later check, so its absence shows the rest was skipped.
TEST(ArrayReviewDriver, AnEmptyClassPointerCountsAsNotFound) {
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  AddBadStripes(ns, "0", "2", S("1"));
  TAnalysis a;
  EXPECT_EQ((TEntries{{kError, kLookupFailed}}),
            a.Request(tavixtest::FailingClassNamespace(ns, "QORVEX_vrDiskDrive", 0)));
}

// Two passes are requested. In each, check 1 reports the disk, then check 2 fails on the missing
// property and ends that pass only. The second listed class starts again at check 1, which gives
// finding, error, finding, error.
TEST(ArrayReviewDriver, FindingsBeforeAFailureStayAndTheRestIsSkipped) {
  // The disk class lacks the serial number that check 2 reads.
  boost::shared_ptr<ICIMNamespace> ns = Bare();
  std::vector<tavixtest::TPropertySpec> props = Texts({"DeviceType", "DeviceCode"});
  // The key goes to the front of the list that Texts() made, giving ScsiId, DeviceType and
  // DeviceCode: enough for check 1 but not for check 2.
  props.insert(props.begin(), KeyProp("ScsiId", S("")));
  AddClass(ns, "QORVEX_vrDiskDrive", "", props);
  AddInstance(ns, "QORVEX_vrDiskDrive", {{"ScsiId", S("1")}, {"DeviceType", S("Hard disk")}, {"DeviceCode", S("X")}});
  TAnalysis a;
  const TEntry finding = F("Disk with device code \"x\" may not be supported.");
  EXPECT_EQ((TEntries{finding, {kError, kLookupFailed}, finding, {kError, kLookupFailed}}), a.Request(ns, 2));
}

// Where a missing class is logged and swallowed, these codes must reach the caller as an exception
// with the same status. The disk class is the first one needed, so nothing has been logged by
// then, and the second listed class is not run either.
TEST(ArrayReviewDriver, OtherStatusesLeaveWithTheirCode) {
  for (int status : {3, 4, 31}) {
    TAnalysis a;
    TRequest r;
    std::vector<boost::shared_ptr<ICIMClass>> classes = {r.analysis, r.analysis};
    boost::shared_ptr<ICIMNamespace> ns = tavixtest::FailingClassNamespace(Schema(), "QORVEX_vrDiskDrive", status);
    EXPECT_EQ(status, tavixtest::StatusOf([&] { a->GetData(ns, classes); }));
    EXPECT_TRUE(a.Entries().empty()) << status;
  }
}

// ---- Checks 1 to 3: disks --------------------------------------------------------

void AddDisk(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& id, const TCIMValue& type,
             const TCIMValue& code) {
  // Controller and channel are fixed at 0, so the id has to differ between the disks of one
  // namespace. The serial number is filled in because check 2 reads it when a full request is run.
  AddInstance(ns, "QORVEX_vrDiskDrive",
              {{"ControllerNum", S("0")},
               {"Channel", S("0")},
               {"ScsiId", S(id)},
               {"DeviceType", type},
               {"DeviceCode", code},
               {"DeviceSerialNum", S("SN" + id)}});
}

// The type must be exactly "Hard disk", while the vendor code is looked for anywhere in the device
// code and without regard to case. "Q0RV" has a zero and does not count. An empty code is reported
// with empty quotes, a null one is passed over, and a repeated code is reported again for each
// disk.
TEST(ArrayReviewDisks, UnsupportedHardDisksAreReportedInLowerCase) {
  struct Case {
    TCIMValue type;
    TCIMValue code;
    const char* finding; // null: none
  } cases[] = {
      {S("Hard disk"), S("QORV ST3146"), nullptr}, // vendor code in capitals
      {S("Hard disk"), S("xxvtrayyy"), nullptr},   // in the middle
      {S("Hard disk"), S("ABC-TAVIX"), nullptr},   // at the end
      {S("Hard disk"), S("Maxtor ATLAS"), "maxtor atlas"},
      {S("Hard disk"), S(""), ""},
      {S("Hard disk"), S("\xC9TUDE Q0RV"), "\xC3\x89tude q0rv"}, // the byte is UTF-8 in the model, kept
      {S("Hard disk"), S("Maxtor ATLAS"), "maxtor atlas"},       // the same code again
      {S("hard disk"), S("Maxtor"), nullptr},
      {S("Hard Disk"), S("Maxtor"), nullptr},
      {S("Tape"), S("Maxtor"), nullptr},
      {kNull, S("Maxtor"), nullptr},
      {S("Hard disk"), kNull, nullptr},
  };
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  TEntries expected;
  int id = 0;
  // The expected list is built in the order the disks are added, which is also the order in which
  // the findings have to arrive.
  for (const Case& c : cases) {
    AddDisk(ns, std::to_string(id++), c.type, c.code);
    if (c.finding)
      expected.push_back(F(std::string("Disk with device code \"") + c.finding + "\" may not be supported."));
  }
  TAnalysis a;
  // Checks 2 and 3 read the same disks and write nothing.
  EXPECT_EQ(expected, a.Request(ns));
}

// The three checks are called directly rather than through a request, so each is shown to be
// silent by itself on classes without instances, including the associations check 3 follows.
TEST(ArrayReviewDisks, NoDisksNoFinding) {
  TAnalysis a;
  a->DiskSupportedAnalysis(Schema());
  a->DiskMemberOfBadLotAnalysis(Schema());
  a->DiskFirmwareUpToDateAnalysis(Schema());
  EXPECT_TRUE(a.Entries().empty());
}

// A disk with its firmware version, as the association links them.
void AddDiskWithVersion(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& id) {
  // Both instances must exist before the association is made, since it is built from their
  // references. The version is the Antecedent and the disk the Dependent.
  boost::shared_ptr<ICIMInstance> disk = AddInstance(
      ns, "QORVEX_vrDiskDrive", {{"ScsiId", S(id)}, {"DeviceType", S("Hard disk")}, {"DeviceCode", S("QORV")}});
  boost::shared_ptr<ICIMInstance> version = AddInstance(ns, "QORVEX_vrDiskDriveVersion", {{"ScsiId", S(id)}});
  AddInstance(ns, "QORVEX_vrDiskDriveFirmware",
              {{"Antecedent", TCIMValue(version->GetReference())}, {"Dependent", TCIMValue(disk->GetReference())}});
}

// Check 3 writes nothing when it succeeds, so the entries of the later checks show how far the
// request came. If check 3 passes, check 4 logs its missing controller class and goes on, then
// check 5 ends the request. If Version cannot be read, check 3 itself ends it, leaving a single
// error.
TEST(ArrayReviewDisks, FirmwareCheckReadsTheAssociatedVersion) {
  struct Case {
    const char* what;
    bool versionDeclared;
    bool associated;
    TEntries entries;
  } cases[] = {
      // Check 4 then finds no controller class, and check 5 ends the request.
      {"version read, nothing written",
       true,
       true,
       {{kError, "Unabled to get class QORVEX_vrSCSIProtocolController"}, {kError, kLookupFailed}}},
      {"no version ends the check quietly",
       true,
       false,
       {{kError, "Unabled to get class QORVEX_vrSCSIProtocolController"}, {kError, kLookupFailed}}},
      {"a version class without Version", false, true, {{kError, kLookupFailed}}},
  };
  for (const Case& c : cases) {
    boost::shared_ptr<ICIMNamespace> ns = Bare();
    // Declares all that checks 1 to 3 read from a disk, so that a failure can only come from the
    // version class.
    AddClass(ns, "QORVEX_vrDiskDrive", "",
             {KeyProp("ScsiId", S("")), Prop("DeviceType", S("")), Prop("DeviceCode", S("")),
              Prop("DeviceSerialNum", S(""))});
    std::vector<tavixtest::TPropertySpec> version = {KeyProp("ScsiId", S(""))};
    if (c.versionDeclared)
      version.push_back(Prop("Version", S("")));
    AddClass(ns, "QORVEX_vrDiskDriveVersion", "", version);
    AddClass(ns, "QORVEX_vrDiskDriveFirmware", "",
             {tavixtest::RefProp("Antecedent", "QORVEX_vrDiskDriveVersion"),
              tavixtest::RefProp("Dependent", "QORVEX_vrDiskDrive")},
             true);
    if (c.associated) {
      AddDiskWithVersion(ns, "1");
    } else {
      // The same disk as in the other branch but with no version linked to it, which check 3 must
      // take as nothing to do rather than as an error.
      AddInstance(ns, "QORVEX_vrDiskDrive",
                  {{"ScsiId", S("1")}, {"DeviceType", S("Hard disk")}, {"DeviceCode", S("QORV")}});
    }
    TAnalysis a;
    TRequest r;
    std::vector<boost::shared_ptr<ICIMClass>> classes = {r.analysis};
    a->GetData(ns, classes);
    EXPECT_EQ(c.entries, a.Entries()) << c.what;
  }
}

// ---- Check 4: adapters without the management package ---------------------------

const std::string kAdapterFinding =
    "A Vaultray 6d, 6m or 5r adapter is present but Vaultray Manager is not installed.  "
    "\t\t\t\t\t\t\tVaultray Manager report and logs will not be available without Vaultray Manager.";
// The tabs and double blanks are part of the logged text and are compared character by character,
// so they must not be tidied here alone.
const std::string kControllerFinding = "A Vaultray adapter is present but Vaultray Manager is not installed.  "
                                       "\t\t\t\t\t\t\t\t Vaultray Manager logs will not be available.";

// The ids are unsigned short because the type of the C++ value decides the CIM type of the
// property. Check 4 accepts a uint16 only and logs an error for a wider vendor id.
struct TPci {
  unsigned short vendor;
  unsigned short device;
};

// Builds the input of check 4 on the full schema. The counter runs on from the devices into the
// packages: with two devices, the first package gets version "2". Packages with equal or null
// names thus still differ from each other.
boost::shared_ptr<ICIMNamespace> PackageSnapshot(int controllers, const std::vector<TPci>& pci,
                                                 const std::vector<TCIMValue>& packages) {
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  for (int i = 0; i < controllers; ++i)
    AddInstance(ns, "QORVEX_vrSCSIProtocolController", {{"ControllerNum", S(std::to_string(i))}});
  int id = 0;
  for (const TPci& p : pci)
    AddInstance(ns, "QORVEX_PCIDevice",
                {{"DeviceID", S(std::to_string(id++))},
                 {"VendorID", TCIMValue(p.vendor)},
                 {"PciDeviceID", TCIMValue(p.device)}});
  for (const TCIMValue& name : packages)
    AddInstance(ns, "QORVEX_InstalledRPM", {{"ProductName", name}, {"Version", S(std::to_string(id++))}});
  return ns;
}

// Vendor 0x9005 counts as an adapter with device 0x0285 or 0x0286, but not with 0x0287 or under
// vendor 0x8086. An adapter decides the text even if a controller is present too. A package whose
// name contains "vaultdesk", in either case, silences both findings, but "vault desk" does not.
TEST(ArrayReviewPackage, AdaptersControllersAndThePackage) {
  const TPci other = {0x8086, 0x0285};
  const TPci sixD = {0x9005, 0x0285};
  const TPci fiveR = {0x9005, 0x0286};
  struct Case {
    const char* what;
    int controllers;
    std::vector<TPci> pci;
    std::vector<TCIMValue> packages;
    TEntries entries;
  } cases[] = {
      {"nothing RAID", 0, {other}, {}, {}},
      {"controllers only", 2, {other}, {}, {{kFinding, kControllerFinding}}},
      {"an adapter only", 0, {other, fiveR}, {}, {{kFinding, kAdapterFinding}}},
      {"an adapter takes precedence", 1, {sixD}, {}, {{kFinding, kAdapterFinding}}},
      {"the package in capitals", 1, {sixD}, {S("VAULTDESK Manager")}, {}},
      {"the package inside a word", 1, {}, {S("myvaultdesktool")}, {}},
      {"a blank inside the key", 1, {}, {S("vault desk")}, {{kFinding, kControllerFinding}}},
      {"a null name is passed over", 1, {}, {kNull, S("vaultdesk")}, {}},
      {"a device of the vendor with another id", 0, {{0x9005, 0x0287}}, {}, {}},
  };
  for (const Case& c : cases) {
    TAnalysis a;
    a->CheckVaultRay(PackageSnapshot(c.controllers, c.pci, c.packages));
    EXPECT_EQ(c.entries, a.Entries()) << c.what;
  }
}

// The package lookup is made to fail in both halves. Without RAID hardware that goes unnoticed
// even for status 3, which would otherwise be thrown, so the lookup cannot have been made. With
// one controller, 15 ends the check and 3 is passed on, and neither is logged.
TEST(ArrayReviewPackage, ThePackageClassIsOnlyLookedUpForRaidHardware) {
  for (int status : {15, 3}) {
    TAnalysis a;
    a->CheckVaultRay(tavixtest::FailingClassNamespace(PackageSnapshot(0, {}, {}), "QORVEX_InstalledRPM", status));
    EXPECT_TRUE(a.Entries().empty());
    TAnalysis b;
    boost::shared_ptr<ICIMNamespace> ns =
        tavixtest::FailingClassNamespace(PackageSnapshot(1, {}, {}), "QORVEX_InstalledRPM", status);
    // StatusOf gives 0 when nothing was thrown, so the expected value for the tolerated status 15
    // is 0.
    EXPECT_EQ(status == 15 ? 0 : status, tavixtest::StatusOf([&] { b->CheckVaultRay(ns); }));
    EXPECT_TRUE(b.Entries().empty()) << status;
  }
}

// The error is written for each status, whether or not the exception then leaves the check. A
// failed lookup also ends the check instead of counting as no hardware: with the PCI class
// failing, the controller alone would still have called for a finding.
TEST(ArrayReviewPackage, ClassLookupFailuresAreLoggedBeforeTheirStatusIsTested) {
  struct Case {
    const char* cls;
    int status;
    const char* text;
  } cases[] = {
      {"QORVEX_vrSCSIProtocolController", 15, "Unabled to get class QORVEX_vrSCSIProtocolController"},
      {"QORVEX_vrSCSIProtocolController", 0, "Unabled to get class QORVEX_vrSCSIProtocolController"},
      {"QORVEX_vrSCSIProtocolController", 3, "Unabled to get class QORVEX_vrSCSIProtocolController"},
      {"QORVEX_PCIDevice", 15, "Unabled to get class QORVEX_PCIDevice"},
      {"QORVEX_PCIDevice", 4, "Unabled to get class QORVEX_PCIDevice"},
  };
  for (const Case& c : cases) {
    TAnalysis a;
    // Controllers and an adapter, which would otherwise give a finding.
    boost::shared_ptr<ICIMNamespace> ns =
        tavixtest::FailingClassNamespace(PackageSnapshot(1, {{0x9005, 0x0285}}, {}), c.cls, c.status);
    // A missing class (15) and an empty pointer (0) are swallowed after logging. The other
    // statuses come out unchanged.
    EXPECT_EQ(c.status == 15 || c.status == 0 ? 0 : c.status, tavixtest::StatusOf([&] { a->CheckVaultRay(ns); }));
    EXPECT_EQ((TEntries{{kError, c.text}}), a.Entries()) << c.cls << " " << c.status;
  }
}

// The wide device carries the number 0x9005, yet it must not match, because its type is tested
// before its value. Each of the two device ids sought costs one error, hence the pair of equal
// entries.
TEST(ArrayReviewPackage, OddlyTypedIdsNeverMatchAndTheWalkStopsAtAMatch) {
  // Deep enumeration delivers the devices of the class itself first, then
  // those of the subclass, whose VendorID is a uint32.
  struct Case {
    const char* what;
    TPci first;
    TEntries entries;
  } cases[] = {
      {"a uint32 vendor id after no match: Error for each identity",
       {0x8086, 0x1000},
       {{kError, "vtray analysis: VendorID wasn't a uint16 in QORVEX_PCIDevice"},
        {kError, "vtray analysis: VendorID wasn't a uint16 in QORVEX_PCIDevice"}}},
      {"devices after a match are not tested", {0x9005, 0x0286}, {{kFinding, kAdapterFinding}}},
  };
  for (const Case& c : cases) {
    boost::shared_ptr<ICIMNamespace> ns = PackageSnapshot(0, {c.first}, {});
    // The subclass declares VendorID again with an unsigned int default, which makes it a uint32.
    // This is how a namespace comes to hold an instance that check 4 finds oddly typed.
    AddClass(ns, "TEST_WidePCIDevice", "QORVEX_PCIDevice", {Prop("VendorID", TCIMValue(0u))});
    AddInstance(ns, "TEST_WidePCIDevice",
                {{"DeviceID", S("wide")}, {"VendorID", TCIMValue(0x9005u)}, {"PciDeviceID", TCIMValue(0x0285)}});
    TAnalysis a;
    a->CheckVaultRay(ns);
    EXPECT_EQ(c.entries, a.Entries()) << c.what;
  }
}

// A missing id property means no adapter match, but the walk goes on and logs once for each
// identity tried. The controller still calls for a package, and "vaultdesk" is installed, so no
// finding follows. A missing package name ends the check at the first package, without any
// finding.
TEST(ArrayReviewPackage, MissingPropertiesOfDevicesAndPackages) {
  struct Case {
    const char* what;
    std::vector<std::string> pciProps;
    bool packageName;
    TEntries entries;
  } cases[] = {
      {"no VendorID: Debug for each identity",
       {"PciDeviceID"},
       true,
       {{kDebug, "vtray analysis: didn't find VendorID property in QORVXE_PCIDevice"},
        {kDebug, "vtray analysis: didn't find VendorID property in QORVXE_PCIDevice"}}},
      {"no PciDeviceID",
       {"VendorID"},
       true,
       {{kDebug, "vtray analysis: didn't find PciDeviceID property in QORVEX_PCIDevice"},
        {kDebug, "vtray analysis: didn't find PciDeviceID property in QORVEX_PCIDevice"}}},
      {"a package without a name ends the check",
       {"VendorID", "PciDeviceID"},
       false,
       {{kDebug, "basic analysis: didn't find ProductName property"}}},
  };
  for (const Case& c : cases) {
    boost::shared_ptr<ICIMNamespace> ns = Bare();
    AddClass(ns, "QORVEX_vrSCSIProtocolController", "", {KeyProp("ControllerNum", S(""))});
    std::vector<tavixtest::TPropertySpec> pci = {KeyProp("DeviceID", S(""))};
    // The cast keeps the declared type at uint16. A bare 0 is an int and would bring in the type
    // error, which is a different case.
    for (const std::string& p : c.pciProps)
      pci.push_back(Prop(p, TCIMValue(static_cast<unsigned short>(0))));
    AddClass(ns, "QORVEX_PCIDevice", "", pci);
    AddClass(ns, "QORVEX_InstalledRPM", "", c.packageName ? Texts({"ProductName"}) : Texts({"Vendor"}));
    // The controller makes the check go on to the packages even in the cases where no adapter can
    // be recognised.
    AddInstance(ns, "QORVEX_vrSCSIProtocolController", {{"ControllerNum", S("0")}});
    TValues device = {{"DeviceID", S("1")}};
    // Gives the device only the properties its class declares. With both present the ids are
    // 0x9005 and 0x0285, a match, so the third case reaches the package list with an adapter as
    // well.
    for (const std::string& p : c.pciProps)
      device.push_back({p, TCIMValue(static_cast<unsigned short>(p == "VendorID" ? 0x9005 : 0x0285))});
    AddInstance(ns, "QORVEX_PCIDevice", device);
    // A later package would have matched.
    AddInstance(ns, "QORVEX_InstalledRPM", {{c.packageName ? "ProductName" : "Vendor", S("x")}});
    AddInstance(ns, "QORVEX_InstalledRPM", {{c.packageName ? "ProductName" : "Vendor", S("vaultdesk")}});
    TAnalysis a;
    a->CheckVaultRay(ns);
    EXPECT_EQ(c.entries, a.Entries()) << c.what;
  }
}

// The predicate is static and needs no plug-in object. A null in either id means no match, even
// when the other id is the one sought.
TEST(ArrayReviewPackage, AdapterTestsVendorFirstAndNeedsBothIds) {
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  auto device = [&](const std::string& id, const TCIMValue& vendor, const TCIMValue& pciId) {
    return AddInstance(ns, "QORVEX_PCIDevice", {{"DeviceID", S(id)}, {"VendorID", vendor}, {"PciDeviceID", pciId}});
  };
  const unsigned short v = 0x9005, d = 0x0285;
  EXPECT_TRUE(TArrayReviewPluginCallbacks::IsExpectedPCIAdapter(device("a", TCIMValue(v), TCIMValue(d)), v, d));
  EXPECT_FALSE(TArrayReviewPluginCallbacks::IsExpectedPCIAdapter(device("b", kNull, TCIMValue(d)), v, d));
  EXPECT_FALSE(TArrayReviewPluginCallbacks::IsExpectedPCIAdapter(device("c", TCIMValue(v), kNull), v, d));
  EXPECT_FALSE(TArrayReviewPluginCallbacks::IsExpectedPCIAdapter(
      device("e", TCIMValue(static_cast<unsigned short>(0x1000)), TCIMValue(d)), v, d));
}

// ---- Check 5: the controllers' error counters -----------------------------------

struct TDevice {
  // The fields are values rather than numbers or strings, so that a case can null each of them.
  // Device() fills them by position and they all share one type, so a change of order here would
  // compile and put counters in the wrong places.
  TCIMValue controller, channel, id, parity, soft, hard, pfa, misc;
};

TDevice Device(const std::string& controller, const std::string& channel, const std::string& id,
               const std::string& parity, const std::string& soft, const std::string& hard, const std::string& pfa,
               const std::string& misc) {
  return TDevice{S(controller), S(channel), S(id), S(parity), S(soft), S(hard), S(pfa), S(misc)};
}

// The class name can be replaced to add the data as an instance of a subclass, which is delivered
// after those of the class itself.
void AddDeviceData(const boost::shared_ptr<ICIMNamespace>& ns, const TDevice& d,
                   const std::string& cls = "QORVEX_vrSCSIDeviceData") {
  AddInstance(ns, cls,
              {{"ControllerNum", d.controller},
               {"Channel", d.channel},
               {"ScsiId", d.id},
               {"NumParityErrors", d.parity},
               {"NumSoftErrors", d.soft},
               {"NumHardErrors", d.hard},
               {"PFA", d.pfa},
               {"Misc", d.misc}});
}

void AddController(const boost::shared_ptr<ICIMNamespace>& ns, const TCIMValue& number, const TCIMValue& cluster) {
  AddInstance(ns, "QORVEX_vrSCSIProtocolController", {{"ControllerNum", number}, {"PartOfCluster", cluster}});
}

// This note has two blanks between its sentences and the misc note has one. They are separate
// constants for that reason and cannot be merged.
const char kSoftNote[] =
    ":  This adapter is currently part of a shared storage configuration.  These events are normal.";
const char kMiscNote[] =
    ":  This adapter is currently part of a shared storage configuration. These events are normal.";

// Storage is shared when the controller is in a cluster and a disk with the same controller,
// channel and id exists. Only soft and misc findings get the note. A PFA of "yes", "Yes " or
// "Yess" is not reported, and neither is a parity count of -1, while 99999999999 hard errors are
// capped at 2147483647.
TEST(ArrayReviewCounters, FindingsInRuleOrderWithNotesOnSharedStorage) {
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  AddController(ns, S("1"), S("Yes"));
  AddController(ns, S("2"), S("No"));
  AddClass(ns, "TEST_DeviceData", "QORVEX_vrSCSIDeviceData", {});
  AddDisk(ns, "9", S("Hard disk"), S("QORV")); // controller 0: not shared
  // Only this disk makes 1/0/3 shared. Id 4 on the same controller has no disk, so its soft and
  // misc findings come without a note.
  AddInstance(ns, "QORVEX_vrDiskDrive", {{"ControllerNum", S("1")}, {"Channel", S("0")}, {"ScsiId", S("3")}});
  AddDeviceData(ns, Device("1", "0", "3", "2", "0", "1", "Yes", "0")); // shared; no noted rule holds
  AddDeviceData(ns, Device("1", "0", "3", "0", "4", "0", "No", "5"), "TEST_DeviceData");
  AddDeviceData(ns, Device("1", "0", "4", "0", "4", "0", "yes", "5"));  // no disk of that id: not shared
  AddDeviceData(ns, Device("2", "0", "3", "0", "4", "0", "Yes ", "5")); // unshared controller
  AddDeviceData(ns, Device("0", "0", "9", "-1", "0", "99999999999", "Yess", "0"));
  TAnalysis a;
  a->VtrayEventLogAnalysys(ns);
  EXPECT_EQ((TEntries{
                F("Controller 1 Channel 0 Scsi ID 3 reported a PFA error"),
                F("Controller 1 Channel 0 Scsi ID 3 reported 2 parity errors"),
                F("Controller 1 Channel 0 Scsi ID 3 reported 1 hard errors"),
                F("Controller 1 Channel 0 Scsi ID 4 reported 4 soft errors"),
                F("Controller 1 Channel 0 Scsi ID 4 reported 5 misc errors"),
                F("Controller 2 Channel 0 Scsi ID 3 reported 4 soft errors"),
                F("Controller 2 Channel 0 Scsi ID 3 reported 5 misc errors"),
                F("Controller 0 Channel 0 Scsi ID 9 reported 2147483647 hard errors"),
                // The subclass's instance, delivered after the class's own.
                F(std::string("Controller 1 Channel 0 Scsi ID 3 reported 4 soft errors") + kSoftNote),
                F(std::string("Controller 1 Channel 0 Scsi ID 3 reported 5 misc errors") + kMiscNote),
            }),
            a.Entries());
}

// The cluster text only needs to contain "Yes", spelled with that case. The disk and the counter
// are the same in each case, so the note alone changes, and a null text counts as not clustered.
TEST(ArrayReviewCounters, WhichControllersShareStorage) {
  struct Case {
    TCIMValue cluster;
    bool shared;
  } cases[] = {
      {S("Yes"), true}, {S("Cluster: Yes (2 nodes)"), true}, {S("yes"), false}, {S("No"), false}, {kNull, false},
  };
  for (const Case& c : cases) {
    boost::shared_ptr<ICIMNamespace> ns = Schema();
    AddController(ns, S("7"), c.cluster);
    AddInstance(ns, "QORVEX_vrDiskDrive", {{"ControllerNum", S("7")}, {"Channel", S("1")}, {"ScsiId", S("2")}});
    AddDeviceData(ns, Device("7", "1", "2", "0", "1", "0", "No", "0"));
    TAnalysis a;
    a->VtrayEventLogAnalysys(ns);
    EXPECT_EQ((TEntries{F(std::string("Controller 7 Channel 1 Scsi ID 2 reported 1 soft errors") +
                          (c.shared ? kSoftNote : ""))}),
              a.Entries())
        << c.cluster.ToString();
  }
}

// The second controller is of a subclass, so that two instances can carry the number 7. The
// finding must still come once, with one note.
TEST(ArrayReviewCounters, TheSameControllerNumberTwiceChangesNothing) {
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  AddController(ns, S("7"), S("Yes"));
  AddClass(ns, "TEST_Controller", "QORVEX_vrSCSIProtocolController", {});
  AddInstance(ns, "TEST_Controller", {{"ControllerNum", S("7")}, {"PartOfCluster", S("Yes")}});
  AddInstance(ns, "QORVEX_vrDiskDrive", {{"ControllerNum", S("7")}, {"Channel", S("1")}, {"ScsiId", S("2")}});
  AddDeviceData(ns, Device("7", "1", "2", "0", "0", "0", "No", "1"));
  TAnalysis a;
  a->VtrayEventLogAnalysys(ns);
  EXPECT_EQ((TEntries{F(std::string("Controller 7 Channel 1 Scsi ID 2 reported 1 misc errors") + kMiscNote)}),
            a.Entries());
}

// One null among the eight properties is enough to drop the whole device, although its other
// counters would each give a finding. The second device is intact and must still be reported, so
// the walk goes on after the null.
TEST(ArrayReviewCounters, ANullCounterSilencesItsDevice) {
  for (int field = 0; field < 8; ++field) {
    boost::shared_ptr<ICIMNamespace> ns = Schema();
    TDevice d = Device("1", "2", "3", "1", "1", "1", "Yes", "1");
    // Pointers into d, in member order, so that field picks the property to null. This has to
    // happen before AddDeviceData hands the values to the instance.
    TCIMValue* fields[] = {&d.controller, &d.channel, &d.id, &d.parity, &d.soft, &d.hard, &d.pfa, &d.misc};
    *fields[field] = kNull;
    AddDeviceData(ns, d);
    AddDeviceData(ns, Device("4", "0", "0", "0", "0", "1", "No", "0"));
    TAnalysis a;
    a->VtrayEventLogAnalysys(ns);
    EXPECT_EQ((TEntries{F("Controller 4 Channel 0 Scsi ID 0 reported 1 hard errors")}), a.Entries()) << field;
  }
}

// Each number is given its longest form as a 32-bit value, 11 characters for -2147483648, so a
// text buffer that is too short would show up as a truncated finding.
TEST(ArrayReviewCounters, TheLongestFindingArrivesWhole) {
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  const std::string min = "-2147483648";
  AddController(ns, S(min), S("Yes"));
  AddInstance(ns, "QORVEX_vrDiskDrive", {{"ControllerNum", S(min)}, {"Channel", S(min)}, {"ScsiId", S(min)}});
  // The id -99999999999 is capped to -2147483648 and then equals the id of the disk above. The
  // expected note shows that ids are matched as converted numbers, not as text.
  AddDeviceData(ns, Device(min, min, "-99999999999", "0", "2147483647", "0", "No", "2147483647"));
  TAnalysis a;
  a->VtrayEventLogAnalysys(ns);
  const std::string head = "Controller " + min + " Channel " + min + " Scsi ID " + min + " reported 2147483647 ";
  EXPECT_EQ((TEntries{F(head + "soft errors" + kSoftNote), F(head + "misc errors" + kMiscNote)}), a.Entries());
}

// A controller in a cluster is not a finding by itself; without device data there is nothing to
// report on.
TEST(ArrayReviewCounters, NoDeviceDataNoFinding) {
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  AddController(ns, S("1"), S("Yes"));
  TAnalysis a;
  a->VtrayEventLogAnalysys(ns);
  EXPECT_TRUE(a.Entries().empty());
}

// ---- Check 6: the system event log -------------------------------------------------

void AddEvent(const boost::shared_ptr<ICIMNamespace>& ns, int record, const TCIMValue& id, const TCIMValue& message) {
  // The record number is what tells the events of one test apart, so callers must not repeat it.
  AddInstance(ns, "QORVEX_WindowsSystemEventLogRecord",
              {{"CreationClassName", S("QORVEX_WindowsSystemEventLogRecord")},
               {"LogName", S("System")},
               {"RecordID", S(std::to_string(record))},
               {"EventID", id},
               {"Message", message}});
}

TEST(ArrayReviewSystemLog, DriverEventsAreReportedOneByOne) {
  struct Case {
    TCIMValue id;
    TCIMValue message;
    const char* finding;
  } cases[] = {
      {S("9"), S("C:\\Windows\\System32\\drivers\\vaultray.sys reset the bus"),
       "RAID driver vaultray.sys reported event ID 9 in the system event log"},
      {S("11"), S("vtraysas.sys: controller error"),
       "RAID driver vtraysas.sys reported event ID 11 in the system event log"},
      {S("50"), S("vtraysas.sys and vaultray.sys"),
       "RAID driver vaultray.sys reported event ID 50 in the system event log"},
      {S(" +51 (warning)"), S("vaultray.sys"), "RAID driver vaultray.sys reported event ID 51 in the system event log"},
      {S("15"), S("vaultray.sys"), "RAID driver vaultray.sys reported event ID 15 in the system event log"},
      {S("26"), S("vaultray.sys"), "RAID driver vaultray.sys reported event ID 26 in the system event log"},
      {S("10"), S("vaultray.sys"), nullptr},
      {S("4294967305"), S("vaultray.sys"), nullptr}, // 9 in the low 32 bits
      {S("3221225481"), S("vaultray.sys"), nullptr}, // an error-severity id
      {S("-9"), S("vaultray.sys"), nullptr},
      {S("9"), S("VAULTRAY.SYS"), nullptr},
      {S("9"), S("vaultray.sy"), nullptr},
      {S("9"), kNull, nullptr},
      {kNull, S("vaultray.sys"), nullptr},
  };
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  TEntries expected;
  int record = 0;
  for (const Case& c : cases) {
    AddEvent(ns, record++, c.id, c.message);
    if (c.finding)
      expected.push_back(F(c.finding));
  }
  TAnalysis a;
  a->SystemEventLogAnalysys(ns);
  EXPECT_EQ(expected, a.Entries());
}

// Check 6 handles its own failures, unlike the checks before it. Even status 3, which elsewhere
// leaves GetData as an exception, becomes a Debug entry here, and the bad stripe finding that
// follows shows that the later checks still run.
TEST(ArrayReviewSystemLog, ItsOwnLookupFailuresAreDebugEntriesAndTheRequestGoesOn) {
  for (int status : {15, 3, 0}) {
    boost::shared_ptr<ICIMNamespace> ns = Schema();
    AddBadStripes(ns, "0", "2", S("1"));
    TAnalysis a;
    EXPECT_EQ((TEntries{{kDebug, kLookupFailed}, F("Logical drive 2 on controller 0 has 1 bad stripes")}),
              a.Request(tavixtest::FailingClassNamespace(ns, "QORVEX_WindowsSystemEventLogRecord", status)))
        << status;
  }
}

TEST(ArrayReviewSystemLog, MissingProperties) {
  struct Case {
    const char* what;
    std::vector<std::string> props;
    TEntries entries;
  } cases[] = {
      {"no Message: every record passed over", {"EventID"}, {}},
      {"no EventID: the check ends at the first record", {"Message"}, {{kDebug, kLookupFailed}}},
  };
  for (const Case& c : cases) {
    boost::shared_ptr<ICIMNamespace> ns = Bare();
    std::vector<tavixtest::TPropertySpec> props = Texts(c.props);
    props.insert(props.begin(), KeyProp("RecordID", S("")));
    AddClass(ns, "QORVEX_WindowsSystemEventLogRecord", "", props);
    // Two records are needed to tell passing over a record from ending the check: without EventID
    // one Debug entry is expected, not two.
    for (int r = 0; r < 2; ++r) {
      TValues values = {{"RecordID", S(std::to_string(r))}};
      for (const std::string& p : c.props)
        values.push_back({p, S(p == "EventID" ? "9" : "vaultray.sys")});
      AddInstance(ns, "QORVEX_WindowsSystemEventLogRecord", values);
    }
    TAnalysis a;
    a->SystemEventLogAnalysys(ns);
    EXPECT_EQ(c.entries, a.Entries()) << c.what;
  }
}

// ---- Check 7: BIOS against driver ---------------------------------------------------

void AddVersionPair(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& number, const std::string& type,
                    const std::string& driver, const std::string& recordName, const std::string& bios,
                    const std::string& recordClass = "QORVEX_vrBiosVersion") {
  // An empty type adds the BIOS record alone. That allows several records for one controller, or a
  // record added after its controller, without a duplicate controller instance.
  if (!type.empty())
    AddInstance(ns, "QORVEX_vrSCSIProtocolController",
                {{"ControllerNum", S(number)}, {"ControllerType", S(type)}, {"DeviceDriverVersion", S(driver)}});
  AddInstance(ns, recordClass, {{"Name", S(recordName)}, {"Version", S(bios)}});
}

// Builds the finding in the plug-in's own wording, compared letter by letter. The defaults are the
// controller number and type that the table of version pairs uses.
std::string Mismatch(const std::string& bios, const std::string& driver, const std::string& number = "1",
                     const std::string& type = "Vaultray 5i") {
  return "Bios version: " + bios + " Doesn't match with device driver version: " + driver + " for controller number " +
         number + " controller type " + type;
}

// A diagnostic only: the two versions are still compared afterwards, and a mismatch gives its
// finding as well.
const char kNotComparable[] = "Bios or devicedriver not in comparable format";

// The pairs fix where the comparison stops. "4.10.08" agrees with "4.10-01" although they differ
// after "4.10", but "4.1-0" does not agree with "4.1-02". For versions such as "3.1" the
// diagnostic is written first and then whole texts are compared, so "3.1" against "3.2" gives two
// entries and "3.1" against itself only one.
TEST(ArrayReviewVersions, HowMuchOfTheTwoVersionsMustAgree) {
  struct Case {
    const char* bios;
    const char* driver;
    bool diagnostic;
    bool finding;
  } cases[] = {
      {"5.2-0", "5.20", false, false},
      {"6.10", "6.21", false, true},
      {"4.10.08", "4.10-01", false, false},
      {"4.1-0", "4.1-0", false, false},
      {"4.1-0", "4.10-1", false, true},
      {"4.1-0", "4.1-02", false, true},
      {"4.1-0", "4.1-", false, true}, // D too short for its dash: whole
      {"4.10", "4.1-0", false, true}, // a dash at d+2 is not looked for: D cut at d+3
      {"7", "7.0", false, true},
      {"2.00", "3.00", false, true},
      {"3.1", "3.1", true, false},
      {"3.1", "3.2", true, true},
      {"6.", "6.1", true, true},
      // A major that is no number: incomparable by rule, compared whole.
      {"A.1", "A.1", true, false},
      {"A.1", "A.2", true, true},
      {".1", ".2", true, true},
      {" 5.1", " 5.1", true, false},
  };
  for (const Case& c : cases) {
    boost::shared_ptr<ICIMNamespace> ns = Schema();
    AddVersionPair(ns, "1", "Vaultray 5i", c.driver, "Vaultray1 BIOS", c.bios);
    TAnalysis a;
    a->BiosDriverVersionMatchAnalysis(ns);
    TEntries expected;
    // The diagnostic has to be pushed before the finding, as the lists are compared in order.
    if (c.diagnostic)
      expected.push_back({kDebug, kNotComparable});
    if (c.finding)
      expected.push_back(F(Mismatch(c.bios, c.driver)));
    EXPECT_EQ(expected, a.Entries()) << c.bios << " / " << c.driver;
  }
}

// A record belongs to a controller only if its name is exactly "Vaultray", the number and " BIOS",
// so an inner or trailing blank excludes it. Controller 12 has two records and each is compared.
// Controllers 5 and 6 have a null type or driver version and are passed over.
TEST(ArrayReviewVersions, RecordsByNameExemptModelAndNulls) {
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  // The subclass makes room for a second record with the same name and puts it after the first in
  // the expected order.
  AddClass(ns, "TEST_BiosVersion", "QORVEX_vrBiosVersion", {});
  AddVersionPair(ns, "12", "Vaultray 5i", "2.00", "Vaultray 12 BIOS", "3.0"); // a blank: not its record
  AddVersionPair(ns, "", "", "", "Vaultray12 BIOS", "2.10");
  AddVersionPair(ns, "", "", "", "Vaultray12 BIOS", "2.20", "TEST_BiosVersion");      // two records of one name
  // "Vaultray 6m" inside the type exempts the controller before any comparison. Otherwise 3.1
  // against 3.2 would give both a diagnostic and a finding, as it does in the table above.
  AddVersionPair(ns, "3", "A QORV Vaultray 6m card", "3.2", "Vaultray3 BIOS", "3.1"); // exempt
  AddVersionPair(ns, "4", "Vaultray 5i", "1.0", "Vaultray4 BIOS", "2.0");
  AddInstance(ns, "QORVEX_vrSCSIProtocolController",
              {{"ControllerNum", S("5")}, {"ControllerType", kNull}, {"DeviceDriverVersion", S("1.0")}});
  AddInstance(ns, "QORVEX_vrBiosVersion", {{"Name", S("Vaultray5 BIOS")}, {"Version", S("2.0")}});
  AddInstance(ns, "QORVEX_vrSCSIProtocolController",
              {{"ControllerNum", S("6")}, {"ControllerType", S("X")}, {"DeviceDriverVersion", kNull}});
  AddInstance(ns, "QORVEX_vrBiosVersion", {{"Name", S("Vaultray6 BIOS")}, {"Version", S("2.0")}});
  AddInstance(ns, "QORVEX_vrBiosVersion", {{"Name", S("Vaultray4 BIOS ")}, {"Version", S("9.0")}});
  TAnalysis a;
  a->BiosDriverVersionMatchAnalysis(ns);
  EXPECT_EQ((TEntries{F(Mismatch("2.10", "2.00", "12")),
                      F(Mismatch("2.20", "2.00", "12")),
                      {kDebug, kNotComparable},
                      F(Mismatch("2.0", "1.0", "4"))}),
            a.Entries());
}

// "v" gives no major number, which must not stop the request. The scrubbing finding of check 8
// comes last and shows that the checks after the version comparison are still reached.
TEST(ArrayReviewVersions, ANonNumericMajorNoLongerEndsTheRequest) {
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  AddInstance(ns, "QORVEX_vrSCSIProtocolController",
              {{"ControllerNum", S("1")},
               {"ControllerType", S("X")},
               {"DeviceDriverVersion", S("v.2")},
               {"DataScrubbing", S("Disabled")}});
  AddInstance(ns, "QORVEX_vrBiosVersion", {{"Name", S("Vaultray1 BIOS")}, {"Version", S("v.1")}});
  TAnalysis a;
  // Check 4 reports the controller first: the snapshot has no package list.
  EXPECT_EQ((TEntries{{kFinding, kControllerFinding},
                      {kDebug, kNotComparable},
                      F(Mismatch("v.1", "v.2", "1", "X")),
                      F("Data scrubbing for controller number 1 controller type X is disabled")}),
            a.Request(ns));
}

// ---- Checks 8 to 10 -------------------------------------------------------------------

TEST(ArrayReviewSettings, DataScrubbingSwitchedOff) {
  // Only "Disabled" and "No" count as switched off, compared whole and with their case; other
  // words, an empty text and null are silent.
  struct Case {
    TCIMValue state;
    bool finding;
  } cases[] = {
      {S("Disabled"), true}, {S("No"), true},       {S("disabled"), false}, {S("Disabled "), false},
      {S("Off"), false},     {S("Enabled"), false}, {S(""), false},         {kNull, false},
  };
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  TEntries expected;
  int n = 0;
  for (const Case& c : cases) {
    const std::string number = std::to_string(n++);
    AddInstance(ns, "QORVEX_vrSCSIProtocolController",
                {{"ControllerNum", S(number)}, {"ControllerType", S("X")}, {"DataScrubbing", c.state}});
    if (c.finding)
      expected.push_back(F("Data scrubbing for controller number " + number + " controller type X is disabled"));
  }
  // Switched off, but with no controller type given, so no finding is expected for it.
  AddInstance(ns, "QORVEX_vrSCSIProtocolController", {{"ControllerNum", S("99")}, {"DataScrubbing", S("No")}});
  TAnalysis a;
  a->DataScrubbingEnabledAnalysis(ns);
  EXPECT_EQ(expected, a.Entries());
}

// The count is read as a number only to test whether it is above zero. The finding then quotes the
// original text: "3x" is reported as 3x, and 99999999999 appears uncapped. "abc" reads as 0 and is
// silent.
TEST(ArrayReviewSettings, BadStripesAreQuotedAsRead) {
  struct Case {
    TCIMValue count;
    bool finding;
  } cases[] = {
      {S("1"), true},    {S("0"), false},          {S("-2"), false}, {S("3x"), true},
      {S("abc"), false}, {S("99999999999"), true}, {S(" 7"), true},  {kNull, false},
  };
  boost::shared_ptr<ICIMNamespace> ns = Schema();
  TEntries expected;
  int n = 0;
  for (const Case& c : cases) {
    const std::string drive = std::to_string(n++);
    AddBadStripes(ns, "0", drive, c.count);
    if (c.finding)
      expected.push_back(F("Logical drive " + drive + " on controller 0 has " + c.count.ToString() + " bad stripes"));
  }
  TAnalysis a;
  a->BadStripesAnalysis(ns);
  a->BatteryChargeLevelAnalysis(ns);
  // The battery check must neither write nor throw, even where its classes do not exist. Its
  // silence is covered by the one comparison below, which holds stripe findings only.
  a->BatteryChargeLevelAnalysis(TCIMRepository::AllocateNamespace());
  EXPECT_EQ(expected, a.Entries());
}

// With the schema loaded but no instances, a full request has to find each class and property it
// looks up and still leave the log empty. A lookup that the schema cannot serve would show here as
// an entry.
TEST(ArrayReviewSettings, NothingToReadNothingWritten) {
  TAnalysis a;
  EXPECT_TRUE(a.Request(Schema()).empty());
}

// ---- Helpers -----------------------------------------------------------------------------

TEST(ArrayReviewHelpers, NumbersAreReadAsStrtolReadsThem) {
  // Leading blanks and a sign are accepted, reading stops at the first character that is no digit,
  // and text without digits gives 0. The 32-bit form caps instead of wrapping: 4294967305 becomes
  // INT32_MAX, not 9. The table relies on a long of 64 bits, since that number does not fit in 32.
  struct Case {
    const char* text;
    long asLong;
    int32_t asInt32;
  } cases[] = {
      {"12", 12, 12},
      {"  -7z", -7, -7},
      {"+3", 3, 3},
      {"x1", 0, 0},
      {"", 0, 0},
      {"4294967305", 4294967305L, INT32_MAX},
      {"-99999999999", -99999999999L, INT32_MIN},
      {"99999999999999999999", LONG_MAX, INT32_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.asLong, NArrayReview::TextToLong(c.text)) << c.text;
    EXPECT_EQ(c.asInt32, NArrayReview::TextToInt32(c.text)) << c.text;
  }
}

} // namespace
