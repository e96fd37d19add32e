// What the report driver asks of a writer: for a snapshot, and for a
// comparison namespace whose compared classes need "nsIndex".
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>
#include <report/Report.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>
#include "RecordingWriter.h"
#include "testing/AllocationCount.h"
#include "testing/ModelBuilder.h"
#include "testing/Sanitizer.h"

using namespace NQORVTAVIX20;
using namespace reporttest;
using tavixtest::AddClass;
using tavixtest::AddInstance;
using tavixtest::KeyProp;
using tavixtest::Prop;
using tavixtest::RefProp;

namespace {

typedef TCIMValue::TCIMType T;
typedef boost::shared_ptr<ICIMInstance> TInstancePtr;
typedef std::vector<std::string> TCalls;

TCIMValue Stamp(unsigned short hour, short offset) {
  return TCIMValue(TCIMDateTime(2022, 6, 1, hour, 0, 0, 0, offset));
}

void DeclareSystemClasses(const boost::shared_ptr<ICIMNamespace>& ns) {
  AddClass(ns, "QORVEX_ComputerSystem", "",
           {KeyProp("CreationClassName", TCIMValue::Null(T::eString)), KeyProp("Name", TCIMValue::Null(T::eString)),
            Prop("MachineTypeModel", TCIMValue::Null(T::eString)), Prop("SerialNumber", TCIMValue::Null(T::eString)),
            Prop("ProductName", TCIMValue::Null(T::eString))});
  AddClass(ns, "QORVEX_OperatingSystem", "",
           {KeyProp("Name", TCIMValue::Null(T::eString)), Prop("OSType", TCIMValue::Null(T::eUint16))});
}

void AddSystem(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name) {
  AddInstance(ns, "QORVEX_ComputerSystem",
              {{"CreationClassName", TCIMValue("QORVEX_ComputerSystem")},
               {"Name", TCIMValue(name)},
               {"MachineTypeModel", TCIMValue("8863-1RU")},
               {"SerialNumber", TCIMValue("SN<1>")},
               {"ProductName", TCIMValue("Server")}});
  AddInstance(ns, "QORVEX_OperatingSystem", {{"Name", TCIMValue("Linux")}, {"OSType", TCIMValue((unsigned short)36)}});
}

// A snapshot touching every kind of page the driver writes.
boost::shared_ptr<ICIMNamespace> MakeSnapshot() {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  ns->AllocateQualifierDecl("DisplayName", TCIMValue::Null(T::eString), ICIMQualifierDecl::eScopeAny,
                            ICIMQualifierDecl::eFlavorDefault);
  DeclareSystemClasses(ns);
  AddSystem(ns, "host1");

  AddClass(ns, "QORVEX_LogRecord", "",
           {KeyProp("LogName", TCIMValue::Null(T::eString)), KeyProp("RecordID", TCIMValue::Null(T::eString)),
            KeyProp("MessageTimestamp", TCIMValue::Null(T::eDateTime)), Prop("Message", TCIMValue::Null(T::eString))});
  AddClass(ns, "QORVEX_TAVIXLogRecord", "QORVEX_LogRecord", {Prop("Type", TCIMValue::Null(T::eUint16))});
  // In UTC: 09:00, 08:00 (the earliest) and 08:30.
  const std::vector<std::pair<const char*, TCIMValue>> records = {
      {"0", Stamp(9, 0)}, {"1", Stamp(10, 120)}, {"2", Stamp(9, 30)}};
  for (const auto& r : records)
    AddInstance(ns, "QORVEX_TAVIXLogRecord",
                {{"LogName", TCIMValue("core")},
                 {"RecordID", TCIMValue(r.first)},
                 {"MessageTimestamp", r.second},
                 {"Message", TCIMValue(std::string("entry ") + r.first)}});

  boost::shared_ptr<ICIMClass> device =
      AddClass(ns, "T_Device", "",
               {KeyProp("DeviceID", TCIMValue::Null(T::eString)), Prop("Label", TCIMValue::Null(T::eString)),
                Prop("Unused", TCIMValue::Null(T::eString))});
  tavixtest::AddQualifier(*device, ns, "DisplayName", TCIMValue("Devices"));
  AddClass(ns, "T_Disk", "T_Device", {Prop("Paths", TCIMValue::Null(T::eString | T::eArrayFlag))});
  AddInstance(ns, "T_Device", {{"DeviceID", TCIMValue("dev-b")}, {"Label", TCIMValue("B")}});
  AddInstance(ns, "T_Device", {{"DeviceID", TCIMValue("dev-a")}, {"Label", TCIMValue("A")}});
  TInstancePtr disk =
      AddInstance(ns, "T_Disk", {{"DeviceID", TCIMValue("disk0")}, {"Paths", Strings({"/dev/sda", "/dev/sg0"})}});
  disk->GetProperty("Label")->SetValue(TCIMValue("now"));
  disk->GetProperty("Label")->SetOldValue(TCIMValue("before"));

  AddClass(ns, "QORVEX_SP_NumericSensor", "",
           {KeyProp("DeviceID", TCIMValue::Null(T::eString)), Prop("SensorDescription", TCIMValue::Null(T::eString)),
            Prop("CurrentReading", TCIMValue::Null(T::eSint32)), Prop("UnitModifier", TCIMValue::Null(T::eSint32)),
            Prop("BaseUnits", TCIMValue::Null(T::eUint16))});
  for (const char* id : {"v1", "v2"})
    AddInstance(ns, "QORVEX_SP_NumericSensor",
                {{"DeviceID", TCIMValue(id)},
                 {"SensorDescription", TCIMValue("12V rail")},
                 {"CurrentReading", TCIMValue(id[1] == '1' ? 1250 : 1190)},
                 {"UnitModifier", TCIMValue(-2)},
                 {"BaseUnits", TCIMValue((unsigned short)5)}});

  AddClass(ns, "T_Dump", "",
           {KeyProp("Name", TCIMValue::Null(T::eString)), Prop("rawData", TCIMValue::Null(T::eUint8 | T::eArrayFlag))});
  AddInstance(ns, "T_Dump", {{"Name", TCIMValue("page0")}, {"rawData", Bytes({1, 2, 255})}});
  AddInstance(ns, "T_Dump", {{"Name", TCIMValue("page1")}, {"rawData", Bytes({})}});

  AddClass(ns, "QORVEX_vrController", "",
           {KeyProp("ControllerNum", TCIMValue::Null(T::eString)),
            Prop("HexHardEvent", TCIMValue::Null(T::eString | T::eArrayFlag))});
  AddInstance(ns, "QORVEX_vrController", {{"ControllerNum", TCIMValue("1")}, {"HexHardEvent", Strings({"0a", "0b"})}});

  AddClass(ns, "T_Nothing", "", {KeyProp("Name", TCIMValue::Null(T::eString))});
  // Instances, but not one value among them.
  AddClass(ns, "T_Blank", "", {Prop("Note", TCIMValue::Null(T::eString))});
  AddInstance(ns, "T_Blank", {});
  return ns;
}

TContextMap Context(const std::string& filename, int namespaces = 1) {
  TContextMap context;
  context["filename"] = TCIMValue(filename);
  context["nNamespaces"] = TCIMValue(static_cast<unsigned short>(namespaces));
  return context;
}

TEST(ReportDriverTest, SnapshotIndexAndPages) {
  boost::shared_ptr<ICIMNamespace> ns = MakeSnapshot();
  TRecordingWriter writer;
  TReport report(ns, Context("/out/base"), "/root");
  report.Write(&writer, Context("/out/base"));
  SCOPED_TRACE(writer.Dump());

  ASSERT_FALSE(writer.calls.empty());
  EXPECT_EQ(writer.calls[0], "Initialize(/out/base|/root)");
  const TCalls index = writer.Only({"Index", "NavLink", "MergedLog", "VrRawDataReport"});
  const TCalls expectedIndex = {
      "IndexHeader",
      "IndexCategory(System)",
      "NavLink(system_overview|System Overview|1)",
      "IndexLine",
      "IndexCategory(Comparison)",
      "NavLink(changes|Changed Values|1)",
      "IndexLine",
      "IndexCategory(Inventory)",
      "NavLink(class_T_Device|Devices|1)",
      "NavLink(class_QORVEX_SP_NumericSensor|QORVEX_SP_NumericSensor|1)",
      "NavLink(class_T_Dump|T_Dump|1)",
      "NavLink(class_T_Blank|T_Blank|1)",
      "IndexLine",
      "IndexCategory(RAID)",
      "VrRawDataReport",
      "NavLink(vr|Vaultray Information|1)",
      "IndexLine",
      "IndexCategory(Logs)",
      "MergedLog(Log Records|logs|QORVEX_LogRecord:MessageTimestamp=15%,LogName=15%,Message=70%,)",
      "IndexLine",
      "IndexFooter",
  };
  EXPECT_EQ(index, expectedIndex);

  // Every page is opened under the output directory, headed, titled and closed.
  const TCalls pages = writer.Only({"OpenReport", "CloseReport"});
  const TCalls expectedPages = {
      "OpenReport(/out/base/system_overview)",
      "CloseReport",
      "OpenReport(/out/base/changes)",
      "CloseReport",
      "OpenReport(/out/base/class_T_Device)",
      "CloseReport",
      "OpenReport(/out/base/class_QORVEX_SP_NumericSensor)",
      "CloseReport",
      "OpenReport(/out/base/class_T_Dump)",
      "CloseReport",
      "OpenReport(/out/base/class_T_Blank)",
      "CloseReport",
      "OpenReport(/out/base/vr)",
      "CloseReport",
  };
  EXPECT_EQ(pages, expectedPages);
  EXPECT_TRUE(writer.Has("ReportTitle(Vaultray Information| - [Show Raw Data Report]|vr_rawData_index)"));

  // The overview: the facts (quoted for the writer), then the system's tables.
  const int overview = writer.Find("OpenReport(/out/base/system_overview)");
  const TCalls facts = {"String(host1)",    "String(8863-1RU)",
                        "String(SN&lt;1>)", "String(Server)",
                        "String(Linux)",    "String(" + TCIMDateTime(2022, 6, 1, 10, 0, 0, 0, 120).ToUIString() + ")"};
  int at = overview;
  for (const std::string& fact : facts) {
    at = writer.Find(fact, static_cast<size_t>(at));
    EXPECT_GT(at, overview) << fact;
  }
  EXPECT_GT(writer.Find("TableTitle(QORVEX_OperatingSystem)", static_cast<size_t>(overview)), overview);

  // The group of T_Device: a column table of its own two instances in key
  // order (unused columns left out), then the subclass's one instance as
  // a row table with its array one value a line.
  const int devices = writer.Find("OpenReport(/out/base/class_T_Device)");
  const TCalls deviceTable = {"TableTitle(Devices)", "ColTable(100%|T_Device|1)", "HeaderRow", "Label(DeviceID|50%)",
                              "Label(Label|50%)", "RowEnd", "HeaderFooter", "Row", "Value(DeviceID=dev-a)",
                              "Value(Label=A)", "RowEnd", "Row", "Value(DeviceID=dev-b)", "Value(Label=B)", "RowEnd",
                              // The subclass does not take the label of its superclass.
                              "TableFooter", "TableTitle(T_Disk)", "RowTable(100%|30%|T_Disk)"};
  ASSERT_GT(devices, 0);
  for (size_t i = 0; i < deviceTable.size(); ++i)
    EXPECT_EQ(writer.calls.at(static_cast<size_t>(devices) + 3 + i), deviceTable[i]) << i;
  EXPECT_TRUE(writer.Has("Value(Paths=/dev/sda<br>/dev/sg0)"));
  EXPECT_TRUE(writer.Has("Value(Label=now|old=before)"));
  EXPECT_FALSE(writer.Has("Label(Unused|50%)"));

  // Sensors show their reading, without the scale columns.
  EXPECT_TRUE(writer.Has("Sensor(12.50 Volts)"));
  EXPECT_TRUE(writer.Has("Sensor(11.90 Volts)"));
  EXPECT_TRUE(writer.Has("Label(Reading|34%)") || writer.Has("Label(Reading|33%)"));
  EXPECT_FALSE(writer.Has("Label(UnitModifier|33%)") || writer.Has("Label(BaseUnits|33%)"));

  // Raw data goes through its own slot, in row tables.
  EXPECT_TRUE(writer.Has("RawData(01 02 ff)"));
  EXPECT_TRUE(writer.Has("RawData()"));
  EXPECT_TRUE(writer.Has("RowTable(100%|30%|T_Dump)"));

  // RAID: the event log through its slot, the events not as a column.
  EXPECT_TRUE(writer.Has("VrEventLog(Hard Event Log|vrHardEventLog|1)"));
  EXPECT_FALSE(writer.Has("Value(HexHardEvent=0a<br>0b)"));

  // The changed value, with its earlier one in a column of its own (and
  // not again as an old text beside the current one).
  EXPECT_TRUE(writer.Has("  T_Disk # T_Disk.DeviceID=\"disk0\" # Label # now # before"));

  // The log records: every one, newest first.
  ASSERT_EQ(writer.lastLogInstances.size(), 3u);
  std::string order;
  for (const auto& record : writer.lastLogInstances)
    order += static_cast<std::string>(record->GetProperty("RecordID")->GetValue());
  EXPECT_EQ(order, "021");

  // Nothing for a class without instances, nor for the log classes as such.
  EXPECT_FALSE(writer.Has("OpenReport(/out/base/class_T_Nothing)"));
  const int blank = writer.Find("OpenReport(/out/base/class_T_Blank)");
  EXPECT_EQ(writer.Find("SubTitle(1 instance without values to show|i)"), blank + 4);
  EXPECT_FALSE(writer.Has("OpenReport(/out/base/class_QORVEX_LogRecord)"));
}

TEST(ReportDriverTest, AnEmptyNamespaceStillHasItsOverview) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TRecordingWriter writer;
  TReport(ns, Context("dir"), "").Write(&writer, Context("dir"));
  SCOPED_TRACE(writer.Dump());
  EXPECT_EQ(writer.Only({"Index", "NavLink", "Open"}),
            (TCalls{"IndexHeader", "IndexCategory(System)", "OpenReport(dir/system_overview)",
                    "NavLink(system_overview|System Overview|1)", "IndexLine", "IndexFooter"}));
  EXPECT_TRUE(writer.Has("String(Unknown)"));
}

// The collection time is the first entry of the core log; a device's log
// (here a card event two days older) is not the collection.
TEST(ReportDriverTest, CollectionTimeIsTheCoreLogsFirstEntry) {
  struct TCase {
    const char* name;
    bool coreRecords;
    std::string shown;
  };
  const std::vector<TCase> cases = {
      {"core log and a card event", true, TCIMDateTime(2022, 6, 1, 10, 0, 0, 0, 120).ToUIString()},
      {"a card event alone", false, "Unknown"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    boost::shared_ptr<ICIMNamespace> ns = MakeSnapshot();
    if (!c.coreRecords) {
      std::vector<TInstancePtr> records;
      ns->GetClass("QORVEX_TAVIXLogRecord")->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(records), false);
      for (const TInstancePtr& record : records)
        record->RemoveFromNamespace();
    }
    AddClass(ns, "T_CardLogRecord", "QORVEX_LogRecord", {});
    AddInstance(ns, "T_CardLogRecord",
                {{"LogName", TCIMValue("card")},
                 {"RecordID", TCIMValue("7")},
                 {"MessageTimestamp", TCIMValue(TCIMDateTime(2022, 5, 30, 6, 0, 0, 0, 0))},
                 {"Message", TCIMValue("card event")}});
    TRecordingWriter writer;
    TReport(ns, Context("/out"), "").Write(&writer, Context("/out"));
    const int label = writer.Find("Label(Collection time)");
    ASSERT_GT(label, 0) << writer.Dump();
    EXPECT_EQ(writer.calls.at(static_cast<size_t>(label) + 1), "String(" + c.shown + ")") << writer.Dump();
  }
}

// The operating system's event log gets its own view beside the merged
// log when the snapshot holds any of its records, with the columns its
// class declares.
TEST(ReportDriverTest, WindowsEventsGetTheirView) {
  for (bool events : {true, false}) {
    SCOPED_TRACE(events ? "with events" : "without events");
    boost::shared_ptr<ICIMNamespace> ns = MakeSnapshot();
    AddClass(ns, "QORVEX_WindowsSystemEventLogRecord", "QORVEX_LogRecord",
             {Prop("EventID", TCIMValue::Null(T::eString)), Prop("Type", TCIMValue::Null(T::eUint16)),
              Prop("BinaryData", TCIMValue::Null(T::eUint8 | T::eArrayFlag))});
    if (events)
      AddInstance(ns, "QORVEX_WindowsSystemEventLogRecord",
                  {{"LogName", TCIMValue("System")},
                   {"RecordID", TCIMValue("5")},
                   {"MessageTimestamp", Stamp(9, 0)},
                   {"Message", TCIMValue("disk event")},
                   {"EventID", TCIMValue("11")},
                   {"BinaryData", Bytes({1, 2})}});
    TRecordingWriter writer;
    TReport(ns, Context("/out"), "").Write(&writer, Context("/out"));
    const TCalls logs = writer.Only({"IndexCategory(Logs)", "MergedLog", "WindowsLog", "IndexLine"});
    TCalls expected = {"IndexCategory(Logs)",
                       "MergedLog(Log Records|logs|QORVEX_LogRecord:MessageTimestamp=15%,LogName=15%,Message=70%,)"};
    if (events)
      expected.push_back("WindowsLog(Windows Event Log|winlog|QORVEX_WindowsSystemEventLogRecord:RecordID=8%,"
                         "MessageTimestamp=18%,Type=7%,EventID=7%,Message=48%,)");
    expected.push_back("IndexLine");
    EXPECT_EQ(TCalls(logs.end() - static_cast<long>(expected.size()), logs.end()), expected) << writer.Dump();
  }
}

TEST(ReportDriverTest, WriterExceptionsPassOut) {
  boost::shared_ptr<ICIMNamespace> ns = MakeSnapshot();
  TRecordingWriter writer;
  writer.failOn = "/out/base/class_T_Device";
  try {
    TReport(ns, Context("/out/base"), "").Write(&writer, Context("/out/base"));
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(e.GetCode(), 11);
  }
  EXPECT_EQ(writer.calls.back(), "OpenReport(/out/base/class_T_Device)");
}

TEST(ReportDriverTest, LinkNamesAreSafeFileNamesAndUnique) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  // Class names from an earlier result file are outside input (a name that
  // has instances holds no dot or blank: its instances' paths could not).
  for (const char* name : {"A/<>/B", "A____B_2", "A?**?B", "x'y"}) {
    AddClass(ns, name, "", {KeyProp("K", TCIMValue::Null(T::eString))});
    AddInstance(ns, name, {{"K", TCIMValue("x")}});
  }
  TRecordingWriter writer;
  TReport(ns, Context("d"), "").Write(&writer, Context("d"));
  EXPECT_EQ(writer.Only({"OpenReport(d/class"}), (TCalls{"OpenReport(d/class_A____B)", "OpenReport(d/class_A____B_2)",
                                                         "OpenReport(d/class_A____B_3)", "OpenReport(d/class_x_y)"}));
}

// Classes whose names share their first 100 bytes share the base of their
// page names, and a snapshot can hold thousands of them: each gets a page of
// its own, named as before, at a cost per page that stays the same however
// many came before (counted in allocations, which a loaded machine does not
// change).
TEST(ReportDriverTest, ClassesSharingALongPrefixGetPagesOfTheirOwnAtASteadyCost) {
  const std::string prefix = "QORVEX_" + std::string(120, 'P');
  const std::string base = "class_" + prefix.substr(0, 100);
  auto pagesOf = [&](unsigned classes, std::uint64_t& perPage) {
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    tavixtest::DeclareStandardQualifiers(ns);
    for (unsigned i = 0; i < classes; ++i) {
      AddClass(ns, prefix + std::to_string(i), "", {KeyProp("K", TCIMValue::Null(T::eString))});
      AddInstance(ns, prefix + std::to_string(i), {{"K", TCIMValue("x")}});
    }
    TRecordingWriter writer;
    const std::uint64_t before = tavixtest::AllocationsSoFar();
    TReport(ns, Context("d"), "").Write(&writer, Context("d"));
    perPage = (tavixtest::AllocationsSoFar() - before) / classes;
    const TCalls pages = writer.Only({"OpenReport(d/class_"});
    return std::set<std::string>(pages.begin(), pages.end());
  };
  std::uint64_t few = 0, many = 0;
  std::set<std::string> expected = {"OpenReport(d/" + base + ")"};
  for (unsigned n = 2; n <= 250; ++n)
    expected.insert("OpenReport(d/" + base + "_" + std::to_string(n) + ")");
  EXPECT_EQ(expected, pagesOf(250, few));
  EXPECT_EQ(2000u, pagesOf(2000, many).size());
  // A probe from the start for each page costs each page all the pages
  // before it: eight times the pages would take some four times as much.
  EXPECT_LT(many, few + few / 4) << few << " allocations per page for 250 pages, " << many << " for 2000";
}

// A class of many properties set in one instance, and a class of many
// instances: what the report holds while it writes them grows by a bound
// for each more column or instance, one a good part under what the model
// holds for it. Each column is held once, small, its name the
// declaration's; each instance's sort key is no list of its own.
// (Counted in heap bytes above what was held before the report, which a
// loaded machine does not change; the fixed costs of the report cancel
// out between the two sizes of each case.)
TEST(ReportDriverTest, AReportHoldsLittleForEachColumnAndInstance) {
  if (tavixtest::kAddressSanitizer)
    GTEST_SKIP() << "the sanitizer's heap pads blocks and holds freed ones back";
  // Names longer than a string keeps in itself: a copy of one costs a block.
  const std::string longName = "PropertyOfAWideClass_";
  struct TCase {
    const char* what;
    unsigned few, many;
    std::function<void(const boost::shared_ptr<ICIMNamespace>&, unsigned)> fill;
    std::uint64_t bytesEach; // at most, above the model's
  };
  const std::vector<TCase> cases = {
      {"column", 1000, 5000,
       [&](const boost::shared_ptr<ICIMNamespace>& ns, unsigned n) {
         std::vector<tavixtest::TPropertySpec> properties = {KeyProp("Id", TCIMValue::Null(T::eString))};
         std::vector<std::pair<std::string, TCIMValue>> values = {{"Id", TCIMValue("w")}};
         for (unsigned i = 0; i < n; ++i) {
           properties.push_back(Prop(longName + std::to_string(i), TCIMValue::Null(T::eString)));
           values.push_back({longName + std::to_string(i), TCIMValue("v")});
         }
         AddClass(ns, "T_Wide", "", properties);
         AddInstance(ns, "T_Wide", values);
       },
       64},
      {"instance", 1000, 8000,
       [](const boost::shared_ptr<ICIMNamespace>& ns, unsigned n) {
         AddClass(ns, "T_Many", "",
                  {KeyProp("Id", TCIMValue::Null(T::eString)), Prop("Count", TCIMValue::Null(T::eUint32))});
         for (unsigned i = 0; i < n; ++i)
           AddInstance(ns, "T_Many", {{"Id", TCIMValue(std::to_string(i))}, {"Count", TCIMValue(7u)}});
       },
       72},
  };
  for (const TCase& c : cases) {
    // The model's bytes and the report's above them, for n of the case.
    auto measure = [&](unsigned n, std::uint64_t& model, std::uint64_t& report) {
      const std::uint64_t empty = tavixtest::HeapBytesInUse();
      boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
      tavixtest::DeclareStandardQualifiers(ns);
      DeclareSystemClasses(ns);
      AddSystem(ns, "host1");
      c.fill(ns, n);
      TRecordingWriter writer;
      writer.keepCalls = false;
      const std::uint64_t before = tavixtest::HeapBytesInUse();
      model = before - empty;
      tavixtest::ResetHeapPeak();
      TReport(ns, Context("d"), "").Write(&writer, Context("d"));
      report = tavixtest::HeapPeakBytes() - before;
      return writer.callCount;
    };
    std::uint64_t modelFew = 0, reportFew = 0, modelMany = 0, reportMany = 0;
    const size_t callsFew = measure(c.few, modelFew, reportFew);
    const size_t callsMany = measure(c.many, modelMany, reportMany);
    const unsigned more = c.many - c.few;
    EXPECT_GE(callsMany - callsFew, more) << "every " << c.what << " is written";
    const std::uint64_t modelEach = (modelMany - modelFew) / more;
    const std::uint64_t reportEach = reportMany > reportFew ? (reportMany - reportFew) / more : 0;
    EXPECT_LE(reportEach, c.bytesEach) << c.what << ": the report holds " << reportEach << " bytes for each, the model "
                                       << modelEach;
    EXPECT_LT(reportEach, modelEach / 2) << c.what;
  }
}

// ---- A comparison namespace ---------------------------------------------------

class TFakeDeltaProvider : public INamespaceProvider {
public:
  const std::string& GetName(TContextMap) const override {
    static const std::string name("delta");
    return name;
  }
  int GetType(TContextMap) const override { return 1; }
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(TContextMap) const override {
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotSupported);
  }
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(boost::shared_ptr<const ICIMNamespace>,
                                                     TContextMap) const override {
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotSupported);
  }
};

// Serves the difference records of its result namespace without
// "nsIndex", and the classes of container "nsIndex" otherwise, as the
// comparison namespace does; it refuses everything else.
class TFakeDeltaNamespace : public ICIMNamespace {
public:
  boost::shared_ptr<ICIMNamespace> result;
  std::vector<boost::shared_ptr<ICIMNamespace>> containers;
  mutable std::vector<std::string> lookups; // name and the nsIndex asked with ("-" for none)

  boost::shared_ptr<INamespaceProvider> GetNamespaceProvider(TContextMap) const override {
    return boost::shared_ptr<INamespaceProvider>(new TFakeDeltaProvider);
  }
  void SetUpcallNamespace(boost::shared_ptr<ICIMNamespace>) override { Refuse(); }
  void AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace>, TContextMap) override { Refuse(); }
  boost::shared_ptr<ICIMClass> AllocateClass(const std::string&, boost::shared_ptr<ICIMClass>, TContextMap) override {
    Refuse();
  }
  boost::shared_ptr<ICIMClass> AllocateClass(boost::shared_ptr<ICIMClass>, TContextMap) override { Refuse(); }
  boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TContextMap context) override {
    auto index = context.find("nsIndex");
    lookups.push_back(name + "@" + (index == context.end() ? "-" : index->second.ToString(10)));
    try {
      return result->GetClass(name, context);
    } catch (const TTAVIXException& e) {
      if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
        throw;
    }
    if (index == context.end())
      throw TTAVIXException(TTAVIXStatusCode::eStatusMissingNamespaceIndex);
    const unsigned short k = static_cast<unsigned short>(index->second);
    if (k >= containers.size())
      throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
    return containers[k]->GetClass(name, context);
  }
  boost::shared_ptr<ICIMClass> GetRootClass() override { Refuse(); }
  void EnumerateRootClasses(const TEnumerateCallback<ICIMClass>&, TContextMap) override { Refuse(); }
  void EnumerateProviders(const TEnumerateCallback<IProvider>&, TContextMap) override { Refuse(); }
  boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(const std::string&, const TCIMValue&,
                                                             ICIMQualifierDecl::EScope, ICIMQualifierDecl::EFlavor,
                                                             TContextMap) override {
    Refuse();
  }
  boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(boost::shared_ptr<ICIMQualifierDecl>,
                                                             TContextMap) override {
    Refuse();
  }
  boost::shared_ptr<ICIMQualifierDecl> GetQualifierDecl(const std::string&, TContextMap) const override { Refuse(); }
  void EnumerateQualifierDecls(const TEnumerateCallback<ICIMQualifierDecl>&, TContextMap) const override { Refuse(); }
  void Subscribe(boost::shared_ptr<ICIMIndicationFilter>, const TEnumerateCallback<ICIMInstance>&) override {
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotImplemented);
  }

private:
  [[noreturn]] static void Refuse() { throw TTAVIXException(TTAVIXStatusCode::eStatusNotSupported); }
};

// A snapshot of disks; disk2 and disk3 name their device. With an hour, its
// core log began then.
boost::shared_ptr<ICIMNamespace> MakeContainer(const std::vector<std::pair<std::string, unsigned>>& disks,
                                               const std::string& host, int hour = -1) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  DeclareSystemClasses(ns);
  AddSystem(ns, host);
  AddClass(ns, "T_Disk", "",
           {KeyProp("DeviceID", TCIMValue::Null(T::eString)), Prop("Size", TCIMValue::Null(T::eUint32)),
            Prop("deviceNode", TCIMValue::Null(T::eString)), Prop("deviceModel", TCIMValue::Null(T::eString))});
  for (const auto& d : disks) {
    std::vector<std::pair<std::string, TCIMValue>> values = {{"DeviceID", TCIMValue(d.first)},
                                                             {"Size", TCIMValue(d.second)}};
    if (d.first == "disk2")
      values.insert(values.end(), {{"deviceNode", TCIMValue("sg1")}, {"deviceModel", TCIMValue("QDISK SAS 300GB")}});
    if (d.first == "disk3")
      values.insert(values.end(), {{"deviceNode", TCIMValue("sg4")}, {"deviceModel", TCIMValue("QTAPE LTO")}});
    AddInstance(ns, "T_Disk", values);
  }
  if (hour >= 0) {
    AddClass(ns, "QORVEX_LogRecord", "",
             {KeyProp("RecordID", TCIMValue::Null(T::eString)), Prop("LogName", TCIMValue::Null(T::eString)),
              Prop("MessageTimestamp", TCIMValue::Null(T::eDateTime)), Prop("Message", TCIMValue::Null(T::eString))});
    AddClass(ns, "QORVEX_TAVIXLogRecord", "QORVEX_LogRecord", {});
    AddInstance(ns, "QORVEX_TAVIXLogRecord",
                {{"RecordID", TCIMValue("0")},
                 {"LogName", TCIMValue("core")},
                 {"MessageTimestamp", Stamp(static_cast<unsigned short>(hour), 0)},
                 {"Message", TCIMValue("started on " + host)}});
  }
  return ns;
}

void AddDifference(const boost::shared_ptr<ICIMNamespace>& result, const TInstancePtr& classRecord, unsigned char type,
                   const std::string& instanceName, const std::string& property,
                   const std::vector<unsigned short>& indices) {
  std::vector<TCIMValue> elements;
  for (unsigned short i : indices)
    elements.push_back(TCIMValue(i));
  TInstancePtr delta = AddInstance(result, "QORVEX_Delta",
                                   {{"Type", TCIMValue(type)},
                                    {"InstanceName", TCIMValue(instanceName)},
                                    {"Property", TCIMValue(property)},
                                    {"NamespaceIndices", TCIMValue(T(T::eUint16 | T::eArrayFlag),
                                                                   static_cast<unsigned>(elements.size()), elements)}});
  AddInstance(result, "QORVEX_DeltaClassAssocToDelta",
              {{"Class", TCIMValue(classRecord->GetReference())}, {"Delta", TCIMValue(delta->GetReference())}});
}

// The result namespace of a comparison, without records.
boost::shared_ptr<ICIMNamespace> MakeDeltaResult() {
  boost::shared_ptr<ICIMNamespace> result = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(result);
  AddClass(result, "QORVEX_DeltaClass", "", {KeyProp("ClassName", TCIMValue::Null(T::eString))});
  AddClass(result, "QORVEX_Delta", "",
           {KeyProp("Type", TCIMValue::Null(T::eUint8)), KeyProp("InstanceName", TCIMValue::Null(T::eString)),
            KeyProp("Property", TCIMValue::Null(T::eString)),
            Prop("NamespaceIndices", TCIMValue::Null(T::eUint16 | T::eArrayFlag))});
  AddClass(result, "QORVEX_DeltaClassAssocToDelta", "",
           {RefProp("Class", "QORVEX_DeltaClass"), RefProp("Delta", "QORVEX_Delta")}, true);
  AddClass(result, "QORVEX_DeltaUncompared", "",
           {KeyProp("ClassName", TCIMValue::Null(T::eString)), Prop("Compared", TCIMValue::Null(T::eBoolean)),
            Prop("Properties", TCIMValue::Null(T::eString | T::eArrayFlag))});
  return result;
}

// What the rules left out: a property of one class, a whole other class.
void AddUncompared(const boost::shared_ptr<ICIMNamespace>& result) {
  AddInstance(result, "QORVEX_DeltaUncompared",
              {{"ClassName", TCIMValue("T_Sensor")},
               {"Compared", TCIMValue(true)},
               {"Properties", Strings({"CurrentReading", "SystemName"})}});
  AddInstance(result, "QORVEX_DeltaUncompared",
              {{"ClassName", TCIMValue("QORVEX_TAVIXLogRecord")},
               {"Compared", TCIMValue(false)},
               {"Properties", Strings({"RecordID", "Message"})}});
}

const TCalls kUncomparedRows = {
    "TableTitle(Left out by the comparison rules)", "Cooked(3x2|header|delta)", "  Class # Properties left out",
    "  QORVEX_TAVIXLogRecord # All: its instances are not compared", "  T_Sensor # CurrentReading, SystemName"};

// The calls from `first` on, as many as `expected` holds.
TCalls CallsFrom(const TRecordingWriter& writer, const std::string& first, size_t count) {
  const int at = writer.Find(first);
  if (at < 0)
    return TCalls();
  return TCalls(writer.calls.begin() + at,
                writer.calls.begin() + static_cast<long>(std::min(writer.calls.size(), at + count)));
}

boost::shared_ptr<TFakeDeltaNamespace> MakeComparison() {
  boost::shared_ptr<TFakeDeltaNamespace> delta(new TFakeDeltaNamespace);
  delta->containers = {MakeContainer({{"disk1", 100}, {"disk2", 5}}, "host-now", 12),
                       MakeContainer({{"disk1", 50}}, "host-then", 9),
                       MakeContainer({{"disk1", 70}, {"disk3", 9}}, "older", 7)};
  boost::shared_ptr<ICIMNamespace> result = MakeDeltaResult();
  AddUncompared(result);
  TInstancePtr record = AddInstance(result, "QORVEX_DeltaClass", {{"ClassName", TCIMValue("T_Disk")}});
  AddDifference(result, record, 4, "T_Disk.DeviceID=\"disk1\"", "Size", {1, 2});
  AddDifference(result, record, 2, "T_Disk.DeviceID=\"disk3\"", "", {2});
  AddDifference(result, record, 1, "T_Disk.DeviceID=\"disk2\"", "", {1, 2});
  delta->result = result;
  return delta;
}

// Several earlier snapshots: the report is the current snapshot's (its
// banner, overview, inventory and logs), its overview names the earlier
// snapshots by the numbers every page uses, and each class with
// differences has a page that sets the snapshots side by side.
TEST(ReportDriverTest, ComparisonNamespace) {
  boost::shared_ptr<TFakeDeltaNamespace> delta = MakeComparison();
  TContextMap context = Context("/cmp", 3);
  context["compareFiles"] =
      TCIMValue(T(T::eString), 0, std::vector<TCIMValue>{TCIMValue("then.xml.gz"), TCIMValue("older.xml.gz")});
  TRecordingWriter writer;
  TReport(delta, context, "").Write(&writer, context);
  SCOPED_TRACE(writer.Dump());

  EXPECT_EQ("Server Linux", writer.banner);
  EXPECT_EQ(writer.Only({"Index", "NavLink"}),
            (TCalls{"IndexHeader", "IndexCategory(System)", "NavLink(system_overview|System Overview|1)", "IndexLine",
                    "IndexCategory(Comparison)", "NavLink(changes|Changed Values|1)", "NavLink(delta_T_Disk|T_Disk|1)",
                    "IndexLine", "IndexCategory(Inventory)", "NavLink(class_T_Disk|T_Disk|1)", "IndexLine",
                    "IndexCategory(Logs)", "IndexLine", "IndexFooter"}));
  // The current snapshot's overview and the list of the earlier ones.
  EXPECT_TRUE(writer.Has("String(host-now)"));
  EXPECT_TRUE(writer.Has("String(3)"));
  EXPECT_EQ(CallsFrom(writer, "TableTitle(Earlier snapshots)", 5),
            (TCalls{"TableTitle(Earlier snapshots)", "Cooked(3x3|header)", "  Snapshot # File # Collection time",
                    "  Earlier snapshot 1 # then.xml.gz # " + static_cast<TCIMDateTime>(Stamp(9, 0)).ToUIString(),
                    "  Earlier snapshot 2 # older.xml.gz # " + static_cast<TCIMDateTime>(Stamp(7, 0)).ToUIString()}));
  // The changes page: what was found, and what the rules left out.
  EXPECT_EQ(CallsFrom(writer, "OpenReport(/cmp/changes)", 4),
            (TCalls{"OpenReport(/cmp/changes)", "ReportHeader", "ReportTitle(Changed Values||)",
                    "TableTitle(1 class differs from the earlier snapshots; each has a page of its own)"}));
  EXPECT_EQ(CallsFrom(writer, kUncomparedRows.front(), kUncomparedRows.size()), kUncomparedRows);

  // A column per snapshot, the snapshots a difference concerns in bold; a
  // device named by its node and model.
  EXPECT_EQ(CallsFrom(writer, "Cooked(4x6|header|delta)", 5),
            (TCalls{"Cooked(4x6|header|delta)",
                    "  Difference # Instance # Property # Current snapshot # Earlier snapshot 1 # Earlier snapshot 2",
                    "  Added # sg1, QDISK SAS 300GB<br>T_Disk.DeviceID=\"disk2\" #  # (present) # *(absent)* # "
                    "*(absent)*",
                    "  Removed # sg4, QTAPE LTO<br>T_Disk.DeviceID=\"disk3\" #  # (absent) # (absent) # *(present)*",
                    "  Changed # T_Disk.DeviceID=\"disk1\" # Size # 100 # *50* # *70*"}));

  // The instances concerned, from each snapshot.
  const TCalls snapshots = writer.Only({"TableTitle(Current", "TableTitle(Earlier snapshot", "Value(DeviceID"});
  const TCalls deltaPage(std::find(snapshots.begin(), snapshots.end(), "TableTitle(Current snapshot)"),
                         snapshots.end());
  EXPECT_EQ(deltaPage, (TCalls{"TableTitle(Current snapshot)", "Value(DeviceID=disk1)", "Value(DeviceID=disk2)",
                               "TableTitle(Earlier snapshot 1)", "Value(DeviceID=disk1)",
                               "TableTitle(Earlier snapshot 2)", "Value(DeviceID=disk1)", "Value(DeviceID=disk3)",
                               "Value(DeviceID=disk1)", "Value(DeviceID=disk2)"}));
  // The log records of the current snapshot.
  ASSERT_EQ(1u, writer.lastLogInstances.size());
  EXPECT_EQ("started on host-now", writer.lastLogInstances[0]->GetProperty("Message")->ToString());
  EXPECT_FALSE(writer.Has("SubTitle(0 instances added, 0 removed since the earlier snapshot|i)"));

  // Difference records without "nsIndex", compared classes always with one.
  for (const std::string& lookup : delta->lookups) {
    const bool record = lookup.compare(0, 11, "QORVEX_Delt") == 0;
    EXPECT_EQ(lookup.find("@-") != std::string::npos, record) << lookup;
  }
}

// Two snapshots: the report is the current snapshot's, read from container
// 0, with its changed value beside the earlier one, what was added and what
// vanished, and on the class page how many of each.
TEST(ReportDriverTest, TwoSnapshotsAreReportedAsTheCurrentOneWithWhatDiffers) {
  boost::shared_ptr<TFakeDeltaNamespace> delta = MakeComparison();
  delta->containers = {MakeContainer({{"disk1", 100}, {"disk2", 5}}, "host-now"),
                       MakeContainer({{"disk1", 50}, {"disk3", 9}}, "host-then")};
  delta->result = MakeDeltaResult();
  AddUncompared(delta->result);
  TInstancePtr record = AddInstance(delta->result, "QORVEX_DeltaClass", {{"ClassName", TCIMValue("T_Disk")}});
  AddDifference(delta->result, record, 4, "T_Disk.DeviceID=\"disk1\"", "Size", {1});
  AddDifference(delta->result, record, 2, "T_Disk.DeviceID=\"disk3\"", "", {1});
  AddDifference(delta->result, record, 1, "T_Disk.DeviceID=\"disk2\"", "", {1});
  delta->containers[0]
      ->GetClass("T_Disk")
      ->GetInstance(TCIMReference::ParsePath("T_Disk.DeviceID=\"disk1\""))
      ->GetProperty("Size")
      ->SetOldValue(TCIMValue(50u));
  TContextMap context = Context("/cmp", 2);
  context["compareFiles"] = TCIMValue("then.xml.gz");
  TRecordingWriter writer;
  TReport(delta, context, "").Write(&writer, context);
  SCOPED_TRACE(writer.Dump());

  EXPECT_EQ(writer.Only({"Index", "NavLink"}),
            (TCalls{"IndexHeader", "IndexCategory(System)", "NavLink(system_overview|System Overview|1)", "IndexLine",
                    "IndexCategory(Comparison)", "NavLink(changes|Changed Values|1)", "IndexLine",
                    "IndexCategory(Inventory)", "NavLink(class_T_Disk|T_Disk|1)", "IndexLine", "IndexFooter"}));
  EXPECT_TRUE(writer.Has("String(host-now)"));
  EXPECT_TRUE(writer.Has("String(2)"));
  // Each value once, in its own column.
  EXPECT_TRUE(writer.Has("  T_Disk # T_Disk.DeviceID=\"disk1\" # Size # 100 # 50"));
  const int oneSided = writer.Find("TableTitle(Instances in only one of the snapshots)");
  ASSERT_GT(oneSided, 0);
  EXPECT_EQ(TCalls(writer.calls.begin() + oneSided + 1, writer.calls.begin() + oneSided + 5),
            (TCalls{"Cooked(3x3|header|delta)", "  Difference # Class # Instance",
                    "  Added # T_Disk # sg1, QDISK SAS 300GB<br>T_Disk.DeviceID=\"disk2\"",
                    "  Removed # T_Disk # sg4, QTAPE LTO<br>T_Disk.DeviceID=\"disk3\""}));
  TCalls pageEnd = kUncomparedRows;
  pageEnd.insert(pageEnd.end(), {"ReportFooter", "CloseReport"});
  EXPECT_EQ(CallsFrom(writer, kUncomparedRows.front(), pageEnd.size()), pageEnd);
  EXPECT_FALSE(writer.Has("TableTitle(No differences from then.xml.gz)"));
  // The class page: the current instances, the changed value with its earlier one, the counts.
  EXPECT_TRUE(writer.Has("Value(Size=100|old=50)"));
  EXPECT_GT(writer.Find("SubTitle(1 instance added, 1 removed since the earlier snapshot|i)"),
            writer.Find("OpenReport(/cmp/class_T_Disk)"));
  // Difference records without "nsIndex".
  for (const std::string& lookup : delta->lookups) {
    if (lookup.compare(0, 11, "QORVEX_Delt") == 0) {
      EXPECT_NE(lookup.find("@-"), std::string::npos) << lookup;
    }
  }
}

// A class whose every instance vanished, and a comparison that found
// nothing, still say so.
TEST(ReportDriverTest, TwoSnapshotsWithoutDifferencesOrWithAClassGone) {
  struct TCase {
    const char* name;
    std::vector<std::pair<std::string, unsigned>> now;
    bool removed; // a record of disk1 vanished
    std::vector<std::string> shown;
  };
  const std::vector<TCase> cases = {
      {"nothing differs",
       {{"disk1", 100}},
       false,
       // Not without a word of why: what the rules leave out.
       {"TableTitle(No differences from then.xml.gz)", "TableTitle(Left out by the comparison rules)",
        "  T_Sensor # CurrentReading, SystemName",
        "SubTitle(0 instances added, 0 removed since the earlier snapshot|i)"}},
      {"every disk gone",
       {},
       true,
       {"NavLink(class_T_Disk|T_Disk|1)", "TableTitle(T_Disk)", "  Removed # T_Disk # T_Disk.DeviceID=\"disk1\"",
        "SubTitle(0 instances added, 1 removed since the earlier snapshot|i)"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    boost::shared_ptr<TFakeDeltaNamespace> delta = MakeComparison();
    delta->containers = {MakeContainer(c.now, "host-now"), MakeContainer({{"disk1", 100}}, "host-then")};
    boost::shared_ptr<ICIMNamespace> result = MakeDeltaResult();
    AddUncompared(result);
    if (c.removed)
      AddDifference(result, AddInstance(result, "QORVEX_DeltaClass", {{"ClassName", TCIMValue("T_Disk")}}), 2,
                    "T_Disk.DeviceID=\"disk1\"", "", {1});
    delta->result = result;
    TContextMap context = Context("/cmp", 2);
    context["compareFiles"] = TCIMValue("then.xml.gz");
    TRecordingWriter writer;
    TReport(delta, context, "").Write(&writer, context);
    for (const std::string& call : c.shown)
      EXPECT_TRUE(writer.Has(call)) << call << "\n" << writer.Dump();
  }
}

} // namespace
