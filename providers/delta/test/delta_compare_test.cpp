// Comparisons of fixture snapshots through the delta namespace, as the
// collector runs them: records, old values, aliases and the failures that
// end a comparison.
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "DeltaClass.h"
#include "DeltaNamespace.h"
#include <tavixcore/TAVIXException.h>
#include "DeltaTestSupport.h"
#include "testing/ModelBuilder.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace deltatest;

namespace {

// Rules over the fixture schema: disks compare everything (the subclasses
// inherit that; tapes then narrow it to Density), adapters and bindings are
// matched without their host name, fans are not listed but case fans are.
const char* const kRules = "<DifftoolSpec version=\"1.0\">\n"
                           "<class name=\"QORVEX_OperatingSystem\" default=\"include\"/>\n"
                           "<class name=\"QORVEX_Disk\" default=\"include\"/>\n"
                           "<class name=\"QORVEX_SCSITape\"><includelist><value>Density</value></includelist></class>\n"
                           "<class name=\"QORVEX_Adapter\" excludekeys=\"SystemName\">\n"
                           "  <includelist><value>Firmware</value></includelist>\n"
                           "</class>\n"
                           "<class name=\"QORVEX_Binding\" default=\"include\" excludekeys=\"SystemName\"/>\n"
                           "<class name=\"QORVEX_CaseFan\" default=\"include\"/>\n"
                           "</DifftoolSpec>\n";

// Gives each test its own directory with a rules file holding kRules. A test that needs other
// rules overwrites deltaspec.xml before it compares, since the comparison reads the file by that
// name.
class CompareTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tavixtest::WriteFile(fDir.file("deltaspec.xml"), kRules));
    // The core log outlives a single test. Emptying it here keeps errors of an earlier test out of
    // the exact log checks made later.
    TakeErrorLog();
  }

  // A delta namespace over the given snapshots, compared.
  boost::shared_ptr<TDeltaNamespace> Compare(const std::vector<boost::shared_ptr<ICIMNamespace>>& snapshots) {
    boost::shared_ptr<TDeltaNamespace> delta = NewDeltaNamespace();
    delta->SetSpecFileName(fDir.file("deltaspec.xml"));
    // The position in this list becomes the snapshot's index in the records and in "nsIndex". The
    // first, index 0, is the current snapshot, and the others are the earlier ones it is compared
    // with.
    for (const boost::shared_ptr<ICIMNamespace>& ns : snapshots)
      delta->AddNamespaceToCompareList(ns);
    // Nothing is caught here, so a comparison that throws fails the calling test. Tests that
    // expect a failure use CompareStatus.
    delta->FindDifferences();
    return delta;
  }

  // The status FindDifferences ends with.
  int CompareStatus(const std::vector<boost::shared_ptr<ICIMNamespace>>& snapshots,
                    boost::shared_ptr<TDeltaNamespace>* out = nullptr) {
    boost::shared_ptr<TDeltaNamespace> delta = NewDeltaNamespace();
    // Handed out before the comparison starts, so the caller can still read the records written up
    // to the point where FindDifferences throws.
    if (out)
      *out = delta;
    delta->SetSpecFileName(fDir.file("deltaspec.xml"));
    for (const boost::shared_ptr<ICIMNamespace>& ns : snapshots)
      delta->AddNamespaceToCompareList(ns);
    // Only TTAVIXException is turned into a status. Any other exception leaves the helper and
    // fails the test, and 0 means the comparison ran to its end.
    try {
      delta->FindDifferences();
    } catch (const TTAVIXException& e) {
      return e.GetCode();
    }
    return 0;
  }

  tavixtest::TempDir fDir;
};

// The class is taken from the path itself, so "QORVEX_Disk.DeviceID=\"d2\"" is looked up in
// QORVEX_Disk. This goes straight to a snapshot and does not pass through the delta namespace or
// its aliases.
boost::shared_ptr<ICIMInstance> Instance(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& path) {
  TCIMReference reference = TCIMReference::ParsePath(path);
  return ns->GetClass(reference.GetClassName())->GetInstance(reference);
}

// The snapshots are fixture numbers, while the last field of a record holds positions in the
// compared list. In the case {0, 0} index 1 therefore means the second copy of snap0.xml.
struct TCompareCase {
  std::vector<int> snapshots;
  std::vector<std::string> records;
};
// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as raw bytes.
void PrintTo(const TCompareCase& c, std::ostream* os) { *os << "snapshots " << ::testing::PrintToString(c.snapshots); }

class CompareFixturesTest : public CompareTest, public ::testing::WithParamInterface<TCompareCase> {};

// The vectors are compared whole, so the order counts as much as the content: classes first, then
// the type within a class, then the instance path. The log must stay empty too, as an ordinary
// difference is not an error.
TEST_P(CompareFixturesTest, RecordsEveryDifferenceByClassThenKindThenPath) {
  std::vector<boost::shared_ptr<ICIMNamespace>> snapshots;
  for (int n : GetParam().snapshots)
    snapshots.push_back(Snapshot(n));
  boost::shared_ptr<TDeltaNamespace> delta = Compare(snapshots);
  EXPECT_EQ(GetParam().records, Records(delta));
  EXPECT_TRUE(TakeErrorLog().empty());
}

// Type 1 is an instance the earlier snapshot lacks, 2 one that only the earlier snapshot has, and
// 4 a changed property, which is the only type that fills the Property field. Equal findings share
// one record that lists all their snapshots: with {0, 1, 2, 3}, d3 is missing from 1 and 3 and
// gives "1,3". Model and Size of d2 stay separate records because each property has its own, and
// Size differs only in 1.
INSTANTIATE_TEST_SUITE_P(
    Snapshots, CompareFixturesTest,
    ::testing::Values(
        TCompareCase{{0, 1},
                     {"QORVEX_Disk|1|QORVEX_Disk.DeviceID=\"d3\"||1", "QORVEX_Disk|2|QORVEX_Disk.DeviceID=\"d4\"||1",
                      "QORVEX_Disk|4|QORVEX_Disk.DeviceID=\"d2\"|Model|1",
                      "QORVEX_Disk|4|QORVEX_Disk.DeviceID=\"d2\"|Size|1",
                      "QORVEX_SCSIDisk|4|QORVEX_SCSIDisk.DeviceID=\"s1\"|Bus|1",
                      "QORVEX_SCSITape|4|QORVEX_SCSITape.DeviceID=\"t1\"|Density|1",
                      "QORVEX_Adapter|2|QORVEX_Adapter.DeviceID=\"a3\"||1",
                      "QORVEX_Adapter|4|QORVEX_Adapter.DeviceID=\"a1\"|Firmware|1",
                      "QORVEX_CaseFan|4|QORVEX_CaseFan.DeviceID=\"cf1\"|Speed|1",
                      "QORVEX_Binding|4|QORVEX_Binding.Name=\"b1\"|Target|1"}},
        TCompareCase{{0, 1, 2},
                     {"QORVEX_Disk|1|QORVEX_Disk.DeviceID=\"d3\"||1", "QORVEX_Disk|2|QORVEX_Disk.DeviceID=\"d4\"||1",
                      "QORVEX_Disk|2|QORVEX_Disk.DeviceID=\"d5\"||2",
                      "QORVEX_Disk|4|QORVEX_Disk.DeviceID=\"d2\"|Model|1",
                      "QORVEX_Disk|4|QORVEX_Disk.DeviceID=\"d2\"|Size|1",
                      "QORVEX_SCSIDisk|4|QORVEX_SCSIDisk.DeviceID=\"s1\"|Bus|1",
                      "QORVEX_SCSITape|4|QORVEX_SCSITape.DeviceID=\"t1\"|Density|1",
                      "QORVEX_Adapter|2|QORVEX_Adapter.DeviceID=\"a3\"||1",
                      "QORVEX_Adapter|4|QORVEX_Adapter.DeviceID=\"a1\"|Firmware|1",
                      "QORVEX_CaseFan|4|QORVEX_CaseFan.DeviceID=\"cf1\"|Speed|1",
                      "QORVEX_Binding|4|QORVEX_Binding.Name=\"b1\"|Target|1"}},
        TCompareCase{{0, 1, 2, 3},
                     {"QORVEX_Disk|1|QORVEX_Disk.DeviceID=\"d3\"||1,3", "QORVEX_Disk|2|QORVEX_Disk.DeviceID=\"d4\"||1",
                      "QORVEX_Disk|2|QORVEX_Disk.DeviceID=\"d5\"||2,3",
                      "QORVEX_Disk|4|QORVEX_Disk.DeviceID=\"d2\"|Model|1,3",
                      "QORVEX_Disk|4|QORVEX_Disk.DeviceID=\"d2\"|Size|1",
                      "QORVEX_SCSIDisk|4|QORVEX_SCSIDisk.DeviceID=\"s1\"|Bus|1",
                      "QORVEX_SCSITape|4|QORVEX_SCSITape.DeviceID=\"t1\"|Density|1",
                      "QORVEX_Adapter|2|QORVEX_Adapter.DeviceID=\"a3\"||1",
                      "QORVEX_Adapter|4|QORVEX_Adapter.DeviceID=\"a1\"|Firmware|1",
                      "QORVEX_CaseFan|4|QORVEX_CaseFan.DeviceID=\"cf1\"|Speed|1",
                      "QORVEX_Binding|4|QORVEX_Binding.Name=\"b1\"|Target|1"}},
        // The same snapshot twice: only the second adapter that reaches the
        // path of a2 differs, from the first one, which stands for a2.
        TCompareCase{{0, 0}, {"QORVEX_Adapter|4|QORVEX_Adapter.DeviceID=\"a2\"|Firmware|1"}}));

// The ten differences between these snapshots fall into six classes. The four records of
// QORVEX_Disk share one class record, and the subclasses of the disk have their own.
TEST_F(CompareTest, OneClassRecordPerClassWithDifferences) {
  boost::shared_ptr<TDeltaNamespace> delta = Compare({Snapshot(0), Snapshot(1)});
  EXPECT_EQ((std::vector<std::string>{"QORVEX_Disk", "QORVEX_SCSIDisk", "QORVEX_SCSITape", "QORVEX_Adapter",
                                      "QORVEX_CaseFan", "QORVEX_Binding"}),
            ClassRecords(delta));
}

// What the rules leave out of each class a snapshot has instances of,
// whole classes among them; a class compared whole, or without instances,
// gets no record.
TEST_F(CompareTest, TheRecordsNameWhatTheRulesLeaveOut) {
  // The second field tells whether the class was compared at all. QORVEX_Fan has no rule, so it is
  // false and even its key is listed. A tape is compared by Density and matched by DeviceID, so
  // neither appears, while its inherited Model and Size do. DateTimeOfCollection is left out even
  // where the default is to include everything.
  const std::vector<std::string> expected = {"QORVEX_Disk|true|DateTimeOfCollection",
                                             "QORVEX_SCSIDisk|true|DateTimeOfCollection",
                                             // Keys match the instances; only the key left out of matching is left out.
                                             "QORVEX_SCSITape|true|Model,Size,DateTimeOfCollection,Bus",
                                             "QORVEX_Adapter|true|SystemName,Slot", "QORVEX_Fan|false|DeviceID,Speed"};
  boost::shared_ptr<TDeltaNamespace> delta = Compare({Snapshot(0), Snapshot(1)});
  EXPECT_EQ(expected, UncomparedRecords(delta));
  // With a single snapshot no comparison takes place, so there is nothing to report as left out of
  // it.
  EXPECT_TRUE(UncomparedRecords(Compare({Snapshot(0)})).empty());
  // A class whose instances only an earlier snapshot holds is named as
  // well (a live run adds its log records only after the comparison).
  boost::shared_ptr<ICIMNamespace> current = Snapshot(0);
  // The fans are collected first and removed in a second loop, so the class is not changed while
  // it is being enumerated.
  std::vector<boost::shared_ptr<ICIMInstance>> fans;
  current->GetClass("QORVEX_Fan")
      ->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> fan) {
            fans.push_back(fan);
            return true;
          },
          false);
  // If the fixture had no fans, nothing would be removed and the last check would only repeat the
  // first one.
  ASSERT_FALSE(fans.empty());
  for (const boost::shared_ptr<ICIMInstance>& fan : fans)
    fan->RemoveFromNamespace();
  // Only snapshot 1 still holds fans, yet the expected list is the same, QORVEX_Fan included.
  EXPECT_EQ(expected, UncomparedRecords(Compare({current, Snapshot(1)})));
}

TEST_F(CompareTest, TwoSnapshotsStoreTheEarlierValueInTheCurrentSnapshot) {
  // The old values are written to the instances of the current snapshot itself, not to the delta
  // namespace. The test keeps its own pointer to that snapshot and can discard what Compare
  // returns.
  boost::shared_ptr<ICIMNamespace> current = Snapshot(0);
  Compare({current, Snapshot(1)});
  boost::shared_ptr<ICIMInstance> d2 = Instance(current, "QORVEX_Disk.DeviceID=\"d2\"");
  // Fatal, so that the old value is not read from a property that has none.
  ASSERT_TRUE(d2->GetProperty("Model")->HasOldValue());
  EXPECT_EQ("M2b", d2->GetProperty("Model")->GetOldValue().ToString());
  EXPECT_EQ("M2", d2->GetProperty("Model")->GetValue().ToString());
  EXPECT_EQ("250", d2->GetProperty("Size")->GetOldValue().ToString());
  // Not compared, or equal: no old value.
  EXPECT_FALSE(d2->GetProperty("DateTimeOfCollection")->HasOldValue());
  EXPECT_FALSE(d2->GetProperty("DeviceID")->HasOldValue());
  // QORVEX_Fan is outside the rules, so its instances are not touched. Of the binding's two
  // references only Target differs, and only Target gets an old value.
  EXPECT_FALSE(Instance(current, "QORVEX_Fan.DeviceID=\"fan0\"")->GetProperty("Speed")->HasOldValue());
  EXPECT_FALSE(Instance(current, "QORVEX_Binding.Name=\"b1\"")->GetProperty("Source")->HasOldValue());
  EXPECT_TRUE(Instance(current, "QORVEX_Binding.Name=\"b1\"")->GetProperty("Target")->HasOldValue());
}

TEST_F(CompareTest, ThreeSnapshotsStoreNoOldValue) {
  boost::shared_ptr<ICIMNamespace> current = Snapshot(0);
  // Model of d2 still differs from snapshot 1, as in the test with two snapshots, but matches
  // snapshot 2. The number of snapshots decides here, not whether a difference was found.
  Compare({current, Snapshot(1), Snapshot(2)});
  boost::shared_ptr<ICIMInstance> d2 = Instance(current, "QORVEX_Disk.DeviceID=\"d2\"");
  EXPECT_FALSE(d2->GetProperty("Model")->HasOldValue());
  EXPECT_FALSE(d2->GetProperty("Size")->HasOldValue());
}

// A record names its instance by its path text, less the keys the rules
// leave out, the same for every record of it; each snapshot's class view
// finds its own instance by that name, through an alias where the rules
// leave keys out of the path.
TEST_F(CompareTest, EachSnapshotFindsTheInstanceByItsRecordsName) {
  // "nsIndex" in the context selects the snapshot whose classes the delta namespace shows: 0 is
  // the current one, 1 the earlier one.
  boost::shared_ptr<TDeltaNamespace> delta = Compare({Snapshot(0), Snapshot(1)});
  TContextMap first, second;
  first["nsIndex"] = TCIMValue(static_cast<unsigned short>(0));
  second["nsIndex"] = TCIMValue(static_cast<unsigned short>(1));
  // The same context goes to both calls, so the class view and the lookup in it refer to one
  // snapshot.
  auto lookUp = [&](const std::string& className, const std::string& name, const TContextMap& context) {
    return delta->GetClass(className, context)->GetInstance(TCIMReference::ParsePath(name), context);
  };
  // Two properties of one disk changed: two records, one name.
  const std::vector<std::string> disks = InstanceNames(delta, "QORVEX_Disk", 4);
  // The size is checked fatally before the elements are used, here and below, because indexing a
  // shorter vector is undefined.
  ASSERT_EQ(2u, disks.size());
  EXPECT_EQ(disks[0], disks[1]);
  EXPECT_EQ("QORVEX_Disk.DeviceID=\"d2\"", disks[0]);
  EXPECT_EQ("M2", lookUp("QORVEX_Disk", disks[0], first)->GetProperty("Model")->ToString());
  EXPECT_EQ("M2b", lookUp("QORVEX_Disk", disks[0], second)->GetProperty("Model")->ToString());
  // Without excluded keys the earlier snapshot's own instance is found by
  // the path it names, and by its object path as ever.
  const std::vector<std::string> added = InstanceNames(delta, "QORVEX_Disk", 2);
  ASSERT_EQ(1u, added.size());
  EXPECT_EQ("QORVEX_Disk.DeviceID=\"d4\"", added[0]);
  EXPECT_EQ("M4", lookUp("QORVEX_Disk", added[0], second)->GetProperty("Model")->ToString());
  EXPECT_EQ("M4", lookUp("QORVEX_Disk", "QORVEX_Disk.DeviceID=\"d4\"", second)->GetProperty("Model")->ToString());

  // A changed adapter, matched without its host's name: both snapshots.
  const std::vector<std::string> changed = InstanceNames(delta, "QORVEX_Adapter", 4);
  ASSERT_EQ(1u, changed.size());
  EXPECT_EQ("QORVEX_Adapter.DeviceID=\"a1\"", changed[0]);
  // The two snapshots hold a1 under different values of the key SystemName. The record's name
  // leaves that key out, so it is not the full path of either instance, and one name still has to
  // lead to hostA in the first snapshot and hostB in the second.
  EXPECT_EQ("hostA", lookUp("QORVEX_Adapter", changed[0], first)->GetProperty("SystemName")->ToString());
  EXPECT_EQ("hostB", lookUp("QORVEX_Adapter", changed[0], second)->GetProperty("SystemName")->ToString());
  // A new one: only the snapshot that holds it.
  const std::vector<std::string> extra = InstanceNames(delta, "QORVEX_Adapter", 2);
  ASSERT_EQ(1u, extra.size());
  EXPECT_EQ("QORVEX_Adapter.DeviceID=\"a3\"", extra[0]);
  EXPECT_EQ("hostB", lookUp("QORVEX_Adapter", extra[0], second)->GetProperty("SystemName")->ToString());
  // The failure is recorded only if the lookup returns. For an instance the snapshot lacks, the
  // lookup must throw with code 15, not return a null pointer or the other snapshot's a3.
  try {
    lookUp("QORVEX_Adapter", extra[0], first);
    ADD_FAILURE() << "the current snapshot has no instance for one it lacks";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(15, e.GetCode());
  }
}

// The earlier snapshot loads binding.xml although it has no bindings of its own. The rules compare
// QORVEX_Binding, and a compared class that a snapshot lacks would end the comparison with status
// 37.
TEST_F(CompareTest, MissingAlsoRegistersTheCurrentSnapshotsInstance) {
  // Against a snapshot without adapters, both current adapters are missing.
  boost::shared_ptr<TDeltaNamespace> delta =
      Compare({Snapshot(0), LoadSnapshot({"schema.xml", "binding.xml", "os-linux.xml"})});
  TContextMap first;
  first["nsIndex"] = TCIMValue(static_cast<unsigned short>(0));
  const std::vector<std::string> missing = InstanceNames(delta, "QORVEX_Adapter", 1);
  // Instances are counted by their path without SystemName. The {0, 0} case shows two adapters
  // that share the path of a2, so a1 and a2 give two records. The second name is then looked up in
  // the current snapshot, which works only if an alias was made for a missing instance too.
  ASSERT_EQ(2u, missing.size());
  EXPECT_EQ("hostA", delta->GetClass("QORVEX_Adapter", first)
                         ->GetInstance(TCIMReference::ParsePath(missing[1]), first)
                         ->GetProperty("SystemName")
                         ->ToString());
}

TEST_F(CompareTest, DifferentOperatingSystemTypesAreRefusedBeforeTheRules) {
  // The rules file is not even read.
  ASSERT_TRUE(tavixtest::WriteFile(fDir.file("deltaspec.xml"), "not xml"));
  // The third snapshot alone has another system type, and that refuses the whole comparison,
  // including the pair that matches. Status 37 is also used for schema mismatches, so the log text
  // is what identifies the cause. The absent binding.xml plays no part, as the classes are not
  // reached.
  EXPECT_EQ(37, CompareStatus({Snapshot(0), Snapshot(1), LoadSnapshot({"schema.xml", "os-windows.xml"})}));
  EXPECT_EQ(std::vector<std::string>{"TCIMDiffEngine: These containers being compared are not equal\n"},
            TakeErrorLog());
}

TEST_F(CompareTest, ASnapshotWithoutOperatingSystemFailsTheSchemaCheck) {
  // schema.xml declares the classes but brings no operating system instance to read the type from.
  // This gives status 3, apart from the 37 for types that were read and differ.
  EXPECT_EQ(3, CompareStatus({Snapshot(0), LoadSnapshot({"schema.xml"})}));
  EXPECT_EQ(std::vector<std::string>{"TCIMDiffEngine: Failed to get all properties to check Schema match\n"},
            TakeErrorLog());
}

TEST_F(CompareTest, AMissingClassEndsTheComparisonKeepingEarlierRecords) {
  boost::shared_ptr<TDeltaNamespace> delta;
  // The third snapshot is loaded without binding.xml, so it has no QORVEX_Binding. The message
  // names it as namespace 2, its position in the list counted from zero.
  EXPECT_EQ(37, CompareStatus({Snapshot(0), Snapshot(1), LoadSnapshot({"schema.xml", "os-linux.xml"})}, &delta));
  EXPECT_EQ(
      std::vector<std::string>{
          "TCIMDiffEngine: Schema do not match. (Couldn't find class QORVEX_Binding in namespace 2)\n"},
      TakeErrorLog());
  // Every class before the bindings was compared and recorded.
  EXPECT_EQ((std::vector<std::string>{"QORVEX_Disk", "QORVEX_SCSIDisk", "QORVEX_SCSITape", "QORVEX_Adapter",
                                      "QORVEX_CaseFan"}),
            ClassRecords(delta));
}

// This earlier snapshot lacks QORVEX_Binding as well, but the rules name only QORVEX_Disk. The two
// subclasses appear because they inherit that rule. It has no disks either, so the current ones
// are recorded as missing and each of the three classes gets a record.
TEST_F(CompareTest, AMissingClassThatIsNotComparedDoesNoHarm) {
  ASSERT_TRUE(tavixtest::WriteFile(fDir.file("deltaspec.xml"),
                                   "<DifftoolSpec><class name=\"QORVEX_Disk\" default=\"include\"/></DifftoolSpec>"));
  boost::shared_ptr<TDeltaNamespace> delta = Compare({Snapshot(0), LoadSnapshot({"schema.xml", "os-linux.xml"})});
  EXPECT_EQ((std::vector<std::string>{"QORVEX_Disk", "QORVEX_SCSIDisk", "QORVEX_SCSITape"}), ClassRecords(delta));
}

TEST_F(CompareTest, ASingleSnapshotIsNotComparedAndItsRulesFileNotRead) {
  // Were the file parsed, the comparison would throw and Compare would let the exception through,
  // failing the test.
  ASSERT_TRUE(tavixtest::WriteFile(fDir.file("deltaspec.xml"), "not xml"));
  boost::shared_ptr<TDeltaNamespace> delta = Compare({Snapshot(0)});
  EXPECT_TRUE(ClassRecords(delta).empty());
  EXPECT_TRUE(TakeErrorLog().empty());
}

TEST_F(CompareTest, ARuleForAPropertyThatOneSnapshotLacksIsAReportedFailure) {
  using namespace tavixtest;
  // The earlier snapshot's schema is older: its disks have no Model.
  boost::shared_ptr<ICIMNamespace> current = LoadSnapshot({"schema.xml", "os-linux.xml"});
  // An empty list gives a namespace without classes, so the test can declare an older schema. The
  // qualifiers are declared first because the key properties of the classes below rely on them.
  boost::shared_ptr<ICIMNamespace> earlier = LoadSnapshot({});
  DeclareStandardQualifiers(earlier);
  AddClass(earlier, "QORVEX_OperatingSystem", "",
           {KeyProp("Name", TCIMValue("")), Prop("OSType", TCIMValue(static_cast<unsigned short>(0)))});
  AddClass(earlier, "QORVEX_Disk", "", {KeyProp("DeviceID", TCIMValue(""))});
  // OSType has to agree with os-linux.xml. Otherwise the comparison would stop at the check of the
  // system types, also with status 37, and never reach the missing property.
  AddInstance(earlier, "QORVEX_OperatingSystem",
              {{"Name", TCIMValue("Linux")}, {"OSType", TCIMValue(static_cast<unsigned short>(36))}});
  AddInstance(earlier, "QORVEX_Disk", {{"DeviceID", TCIMValue("d1")}});
  AddInstance(current, "QORVEX_Disk", {{"DeviceID", TCIMValue("d1")}, {"Model", TCIMValue("M1")}});
  // Model is named in an include list here. Such an explicit rule makes the missing property an
  // error, while a property that is only taken in by default="include" is skipped, as the next
  // test shows.
  ASSERT_TRUE(WriteFile(fDir.file("deltaspec.xml"),
                        "<DifftoolSpec><class name=\"QORVEX_Disk\"><includelist><value>Model</value>"
                        "</includelist></class></DifftoolSpec>"));
  EXPECT_EQ(37, CompareStatus({current, earlier}));
  EXPECT_EQ(std::vector<std::string>{"TCIMDiffEngine: Schema do not match. (Couldn't find property Model of class "
                                     "QORVEX_Disk in namespace 1)\n"},
            TakeErrorLog());
}

// Rules that take in every property: one that an older snapshot's class
// lacks is left out of the comparison with it, the others are compared.
TEST_F(CompareTest, APropertyTakenInByDefaultThatOneSnapshotLacksIsLeftOut) {
  using namespace tavixtest;
  // Both snapshots come from the same steps and differ only in whether QORVEX_Disk declares Model,
  // so no other schema difference can influence the result.
  auto snapshot = [](bool withModel) {
    boost::shared_ptr<ICIMNamespace> ns = LoadSnapshot({});
    DeclareStandardQualifiers(ns);
    AddClass(ns, "QORVEX_OperatingSystem", "",
             {KeyProp("Name", TCIMValue("")), Prop("OSType", TCIMValue(static_cast<unsigned short>(0)))});
    AddInstance(ns, "QORVEX_OperatingSystem",
                {{"Name", TCIMValue("Linux")}, {"OSType", TCIMValue(static_cast<unsigned short>(36))}});
    // The declared default also fixes the type of Size. The instances below pass uint64_t values
    // to match it.
    std::vector<TPropertySpec> properties = {KeyProp("DeviceID", TCIMValue("")), Prop("Size", TCIMValue(uint64_t(0)))};
    if (withModel)
      properties.push_back(Prop("Model", TCIMValue("")));
    AddClass(ns, "QORVEX_Disk", "", properties);
    return ns;
  };
  boost::shared_ptr<ICIMNamespace> current = snapshot(true);
  boost::shared_ptr<ICIMNamespace> earlier = snapshot(false);
  AddInstance(current, "QORVEX_Disk",
              {{"DeviceID", TCIMValue("d1")}, {"Size", TCIMValue(uint64_t(2))}, {"Model", TCIMValue("M1")}});
  AddInstance(earlier, "QORVEX_Disk", {{"DeviceID", TCIMValue("d1")}, {"Size", TCIMValue(uint64_t(1))}});
  ASSERT_TRUE(WriteFile(fDir.file("deltaspec.xml"),
                        "<DifftoolSpec><class name=\"QORVEX_Disk\" default=\"include\"/></DifftoolSpec>"));
  boost::shared_ptr<TDeltaNamespace> delta;
  // Size is 2 now and 1 earlier, which gives the single record. The current M1 has no counterpart
  // in the earlier class and produces neither a record nor an error.
  EXPECT_EQ(0, CompareStatus({current, earlier}, &delta));
  EXPECT_EQ(std::vector<std::string>{"QORVEX_Disk|4|QORVEX_Disk.DeviceID=\"d1\"|Size|1"}, Records(delta));
  EXPECT_TRUE(TakeErrorLog().empty());
}

TEST_F(CompareTest, TheComparedSnapshotsGoAwayWithTheDeltaNamespace) {
  // Weak pointers watch the objects without keeping them alive. If the delta namespace, its views
  // and the snapshots held each other in a cycle of shared pointers, some of them would survive
  // the block and expired() would return false.
  boost::weak_ptr<ICIMNamespace> current, earlier, viewed;
  boost::weak_ptr<TDeltaNamespace> weakDelta;
  {
    boost::shared_ptr<ICIMNamespace> c = Snapshot(0), e = Snapshot(1);
    current = c;
    earlier = e;
    // Aliases make class views during the comparison; a reader makes more.
    boost::shared_ptr<TDeltaNamespace> delta = Compare({c, e});
    weakDelta = delta;
    TContextMap context;
    context["nsIndex"] = TCIMValue(static_cast<unsigned short>(1));
    // A view of a subclass is taken on purpose: asking it for its superclass involves a second
    // class, so links between views are covered as well.
    boost::shared_ptr<ICIMClass> view = delta->GetClass("QORVEX_SCSITape", context);
    EXPECT_TRUE(view->GetSuperClass(context));
    viewed = view->GetNamespace();
  }
  EXPECT_TRUE(weakDelta.expired());
  EXPECT_TRUE(current.expired());
  EXPECT_TRUE(earlier.expired());
  EXPECT_TRUE(viewed.expired());
}

TEST_F(CompareTest, AViewKeepsItsDeltaNamespaceAndItsAliases) {
  // Declared outside the block so that it is the only owner left when the block ends. The names
  // are read inside, while the delta namespace is still at hand.
  boost::shared_ptr<ICIMClass> view;
  boost::weak_ptr<TDeltaNamespace> weakDelta;
  TContextMap context;
  context["nsIndex"] = TCIMValue(static_cast<unsigned short>(1));
  std::vector<std::string> changed;
  {
    boost::shared_ptr<TDeltaNamespace> delta = Compare({Snapshot(0), Snapshot(1)});
    weakDelta = delta;
    view = delta->GetClass("QORVEX_Adapter", context);
    changed = InstanceNames(delta, "QORVEX_Adapter", 4);
  }
  // The view alone now keeps the delta namespace alive. The alias for a1 must work through it too,
  // although the test holds no other pointer to the comparison.
  ASSERT_FALSE(weakDelta.expired());
  ASSERT_EQ(1u, changed.size());
  EXPECT_EQ("hostB",
            view->GetInstance(TCIMReference::ParsePath(changed[0]), context)->GetProperty("SystemName")->ToString());
  // While a view is in use, asking for the same class and index returns that same object. The
  // pointer from lock() is a temporary that ends with this statement, so resetting the view
  // afterwards releases the last owner.
  EXPECT_EQ(view, weakDelta.lock()->GetClass("QORVEX_Adapter", context));
  view.reset();
  EXPECT_TRUE(weakDelta.expired());
}

TEST_F(CompareTest, AliasesOutliveTheViewsThatRecordedThem) {
  boost::shared_ptr<TDeltaNamespace> delta = Compare({Snapshot(0), Snapshot(1)});
  // No view is held between the comparison and this lookup.
  TContextMap context;
  // Unlike the test above, this one asks for the view only after the comparison is over. The views
  // used during it may be gone by then, so the alias from a1 to the adapter on hostB has to be
  // kept somewhere that lasts as long as the delta namespace.
  context["nsIndex"] = TCIMValue(static_cast<unsigned short>(1));
  const std::vector<std::string> changed = InstanceNames(delta, "QORVEX_Adapter", 4);
  ASSERT_EQ(1u, changed.size());
  EXPECT_EQ("hostB", delta->GetClass("QORVEX_Adapter", context)
                         ->GetInstance(TCIMReference::ParsePath(changed[0]), context)
                         ->GetProperty("SystemName")
                         ->ToString());
}

} // namespace
