// The update-level check's member operations, called on an entry object of
// the test's own over namespaces built here (synthetic data throughout).
#include <algorithm>
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "KQPlugin.h"
#include "testing/ModelBuilder.h"
#include "testing/PluginRun.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using tavixtest::AddInstance;

namespace {

// Property name and value pairs in the form AddInstance takes. A named type is needed where the
// list is extended after it is built, as OSType is in the operating system test.
typedef std::vector<std::pair<std::string, TCIMValue>> TValues;
// Log level and message text, so that a test can compare the whole core log, order included, and
// not just look for one message.
typedef std::pair<int, std::string> TEntry;
typedef std::vector<TEntry> TEntries;

// Both paths start at the source directory compiled in as TAVIX_SOURCE_DIR, so the tests read the
// real schema and definitions whatever the working directory is.
const std::string kSchema = std::string(TAVIX_SOURCE_DIR) + "/data/schema";
const std::string kDefinitions = std::string(TAVIX_SOURCE_DIR) + "/plugins/kq/data/kq.definitions.xml";

// Builds a string array value. The array flag has to be combined with the element type, and an
// empty list gives an array without elements, which is a different input from a null value.
TCIMValue Strings(const std::vector<std::string>& texts) {
  std::vector<TCIMValue> elements;
  for (const std::string& t : texts)
    elements.push_back(TCIMValue(t));
  return TCIMValue(TCIMValue::TCIMType(TCIMValue::TCIMType::eString | TCIMValue::TCIMType::eArrayFlag), 0, elements);
}

// GoogleTest constructs a new fixture for each test, so fPlugin starts afresh every time. The core
// logger is reached through a static call and outlives the fixture, which is why SetUp has to
// reset it.
class KQTest : public ::testing::Test {
protected:
  void SetUp() override {
    TLogger::Initialize();
    // The level must let verbose entries through, because several tests expect them in the log
    // next to the errors.
    TRootObject::GetCoreLogger()->SetLogLevel(4);
    // Drops what earlier tests logged. Without this the exact comparisons and the count of
    // messages would depend on the order in which the tests run.
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
  }
  // The system's schema, as the shared namespace holds it.
  static boost::shared_ptr<ICIMNamespace> Snapshot() {
    // Each call fills a new namespace, so instances added by one test or one table row can't show
    // up in another.
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    TNamespacePopulator::PopulateFromDirectory(ns, kSchema);
    return ns;
  }
  // The index's class, from the file installed beside the plug-in.
  static boost::shared_ptr<ICIMNamespace> Index() {
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    TNamespacePopulator::PopulateFromXMLFile(ns, kDefinitions);
    return ns;
  }
  // Adds a package with just the properties the two filters are tested on, and the id by which Ids
  // names it afterwards. The namespace must already hold the class, as the one from Index does.
  boost::shared_ptr<ICIMInstance> Package(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& id,
                                          const std::vector<std::string>& types,
                                          const std::vector<std::string>& systems) {
    return AddInstance(ns, "QORVUM_SystemUpdateElement",
                       {{"PackageID", TCIMValue(id)},
                        {"applicableMachineTypes", Strings(types)},
                        {"applicableOperatingSystems", Strings(systems)}});
  }
  // Reduces a filter's result to package ids in their original order, so comparing with a list
  // checks order and duplicates as well as membership.
  static std::vector<std::string> Ids(const TKQPluginCallbacks::TInstances& packages) {
    std::vector<std::string> ids;
    for (const auto& p : packages)
      ids.push_back(p->GetProperty("PackageID")->GetValue().ToString());
    return ids;
  }
  // (Type, Name, InstalledVersion, KQVersion) of every result, in order.
  static std::vector<std::vector<std::string>> Rows(const boost::shared_ptr<ICIMNamespace>& ns) {
    std::vector<std::vector<std::string>> rows;
    // The class is used without a check, so the namespace must declare QORVEX_KQResult. The test
    // that runs without that class looks at the log instead.
    ns->GetClass("QORVEX_KQResult")
        ->EnumerateInstances(
            [&](boost::shared_ptr<ICIMInstance> i) {
              std::vector<std::string> row;
              for (const char* name : {"Type", "Name", "InstalledVersion", "KQVersion"}) {
                const TCIMValue v = i->GetProperty(name)->GetValue();
                // Null gets a visible mark of its own, so a property that was never set can't pass
                // for one holding an empty text.
                row.push_back(v.IsNull() ? "<null>" : v.ToString());
              }
              rows.push_back(row);
              return true;
            },
            true);
    return rows;
  }

  TKQPluginCallbacks fPlugin; // unregistered: no plug-in manager in this process
};

TEST_F(KQTest, IdentityThroughEitherView) {
  EXPECT_FALSE(fPlugin.Registered());
  IPluginCallbacks& callbacks = fPlugin;
  IPluginAdvancedQueryCallbacks& query = fPlugin;
  EXPECT_EQ(1, callbacks.GetType());
  EXPECT_EQ("Kestrelpack Version Checker", callbacks.GetName());
  EXPECT_EQ("1.0", callbacks.GetVersion());
  EXPECT_EQ("1.0", callbacks.GetInterfaceVersion());
  EXPECT_EQ("", query.GetPropertySpecificationDocument());
  // Called on the object itself as well as through the interface, so the name must also resolve
  // without ambiguity in the concrete class.
  EXPECT_EQ("", fPlugin.GetPropertySpecificationDocument());
}

// Both markers must occur, or the text comes back whole: "-[open" and "close]-" are unchanged.
// With two pairs the first counts, so "-[1]--[2]-" gives "1". In "x]-y-[1.2" the closing marker
// stands before the opening one and doesn't bound the text, which then runs to the end.
TEST_F(KQTest, ExtractVersionTakesTheTextBetweenTheMarkers) {
  const std::pair<const char*, const char*> cases[] = {
      {"bios-[1.05]-", "1.05"}, {"1.07b", "1.07b"},   {"a-[]-b", ""}, {"x]-y-[1.2", "1.2"},
      {"-[1]--[2]-", "1"},      {"-[open", "-[open"}, {"", ""},       {"close]-", "close]-"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.second, fPlugin.ExtractVersion(c.first)) << c.first;
}

// Each array element is followed by a space, the last one included, so a and b give "a b " with a
// trailing blank. Typed and untyped nulls both read as empty, and a single string is neither
// trimmed nor padded.
TEST_F(KQTest, ValuesReadAsText) {
  const std::pair<TCIMValue, const char*> cases[] = {
      {TCIMValue(), ""},
      {TCIMValue::Null(TCIMValue::TCIMType(TCIMValue::TCIMType::eString)), ""},
      {Strings({"a", "b"}), "a b "},
      {Strings({}), ""},
      {TCIMValue(static_cast<unsigned short>(36)), "36"},
      {TCIMValue(" kept as written "), " kept as written "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.second, fPlugin.GetValue(c.first)) << c.second;
}

TEST_F(KQTest, PropertyValueOfANullOrUndeclaredPropertyIsEmptyAndSilent) {
  boost::shared_ptr<ICIMNamespace> ns = Index();
  boost::shared_ptr<ICIMInstance> p =
      AddInstance(ns, "QORVUM_SystemUpdateElement", {{"PackageID", TCIMValue("p")}, {"Version", TCIMValue("1")}});
  // Standard output is captured to prove the lookups print nothing. GoogleTest reports failures
  // there too, so a failed check before the capture ends makes the last one fail as well.
  testing::internal::CaptureStdout();
  EXPECT_EQ("", fPlugin.GetPropertyValue(p, "description"));
  EXPECT_EQ("", fPlugin.GetPropertyValue(p, "NoSuchProperty"));
  // The property was added as "Version", so this lookup shows that case doesn't matter in property
  // names.
  EXPECT_EQ("1", fPlugin.GetPropertyValue(p, "version"));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

// The machine type is sought with its brackets: 1234 is looked for as "-[1234]-", so neither
// "-[12345]-" nor the bare "1234,5678" matches. An empty machine type becomes "-[]-" and keeps
// only the package that literally lists it.
TEST_F(KQTest, MachineFilterLooksForTheBracketedToken) {
  boost::shared_ptr<ICIMNamespace> ns = Index();
  TKQPluginCallbacks::TInstances packages = {Package(ns, "pair", {"-[5678]--[1234]-"}, {}),
                                             Package(ns, "longer", {"-[12345]-"}, {}),
                                             Package(ns, "bare", {"1234,5678"}, {}),
                                             Package(ns, "two", {"-[9999]-", "-[1234]-"}, {}),
                                             Package(ns, "empty", {"-[]-"}, {}),
                                             Package(ns, "none", {}, {})};
  struct Case {
    const char* machineType;
    std::vector<std::string> kept;
  };
  const Case cases[] = {{"1234", {"pair", "two"}}, {"", {"empty"}}, {"5678", {"pair"}}, {"QI01", {}}};
  for (const Case& c : cases)
    EXPECT_EQ(c.kept, Ids(fPlugin.MatchMachineInstances(c.machineType, packages))) << c.machineType;
  // The filter returns a new list and leaves the caller's one at its full size, so the same
  // packages serve every case.
  EXPECT_EQ(6u, packages.size());
  EXPECT_TRUE(fPlugin.MatchMachineInstances("1234", {}).empty());
}

// A plain, case-sensitive substring search: "Windows 2003" is found in "Windows 2003 Server", but
// "Linux" isn't found in "linux". An empty name is contained in any text, so it keeps even the
// package that lists no system, unlike an empty machine type in the machine filter.
TEST_F(KQTest, SystemFilterSearchesTheNameUnchanged) {
  boost::shared_ptr<ICIMNamespace> ns = Index();
  TKQPluginCallbacks::TInstances packages = {Package(ns, "linux", {}, {"Linux"}), Package(ns, "small", {}, {"linux"}),
                                             Package(ns, "server", {}, {"Windows 2003 Server"}),
                                             Package(ns, "both", {}, {"Windows 2000", "Linux"}),
                                             Package(ns, "none", {}, {})};
  struct Case {
    const char* name;
    std::vector<std::string> kept;
  };
  const Case cases[] = {{"Linux", {"linux", "both"}},
                        {"Windows 2003", {"server"}},
                        {"Windows 2000", {"both"}},
                        {"", {"linux", "small", "server", "both", "none"}}};
  for (const Case& c : cases)
    EXPECT_EQ(c.kept, Ids(fPlugin.MatchOSInstances(c.name, packages))) << c.name;
  EXPECT_TRUE(fPlugin.MatchOSInstances("", {}).empty());
}

// Type 36 gives Linux whatever the version. Otherwise the version must equal 5.2 or 5.0 exactly,
// so 5.2.3790 yields an empty name. With several systems the last one wins: a Linux followed by a
// 5.0 gives "Windows 2000".
TEST_F(KQTest, OperatingSystemNameFromTheLastInstance) {
  struct System {
    TCIMValue osType;
    const char* version;
  };
  // Marks the rows whose instance is to be created without an OSType.
  const TCIMValue kNull;
  struct Case {
    const char* what;
    std::vector<System> systems;
    const char* name;
  };
  const TCIMValue onLinux(static_cast<unsigned short>(36));
  const TCIMValue other(static_cast<unsigned short>(18));
  const Case cases[] = {
      {"none", {}, ""},
      {"Linux whatever the version", {{onLinux, "5.2"}}, "Linux"},
      {"2003", {{other, "5.2"}}, "Windows 2003"},
      {"2000", {{other, "5.0"}}, "Windows 2000"},
      {"a longer version", {{other, "5.2.3790"}}, ""},
      {"the last one decides", {{onLinux, "6.1"}, {other, "5.0"}}, "Windows 2000"},
      {"no type: the version decides", {{kNull, "5.2"}}, "Windows 2003"},
      {"no type, no known version", {{kNull, "6.1"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new namespace for each row, since a system left over from the row before would take part
    // in the choice of the last one.
    boost::shared_ptr<ICIMNamespace> ns = Snapshot();
    // Numbers the systems os0, os1 and so on, which keeps two of them in one namespace distinct.
    int n = 0;
    for (const System& s : c.systems) {
      TValues values = {{"CSCreationClassName", TCIMValue("QORVEX_ComputerSystem")},
                        {"CSName", TCIMValue("host")},
                        {"CreationClassName", TCIMValue("QORVEX_OperatingSystem")},
                        {"Name", TCIMValue("os" + std::to_string(n++))},
                        {"Version", TCIMValue(s.version)}};
      // The property is left out altogether, not set to null, to cover a system that never
      // reported its type.
      if (!s.osType.IsNull())
        values.push_back({"OSType", s.osType});
      AddInstance(ns, "QORVEX_OperatingSystem", values);
    }
    EXPECT_EQ(c.name, fPlugin.getOSType(ns));
  }
  // A namespace without the class gives the same empty name as one without instances.
  EXPECT_EQ("", fPlugin.getOSType(TCIMRepository::AllocateNamespace()));
}

TEST_F(KQTest, ContainerPropertyOfTheLastInstance) {
  boost::shared_ptr<ICIMNamespace> ns = Snapshot();
  // The class is declared but has no instances here, while the next check names a class that
  // doesn't exist. Both end in an empty text, so a caller can't tell them apart.
  EXPECT_EQ("", fPlugin.getStringPropertyFromContainer(ns, "QORVEX_SystemBIOSElement", "Version"));
  EXPECT_EQ("", fPlugin.getStringPropertyFromContainer(ns, "QORVEX_NoSuchClass", "Version"));
  for (const char* v : {"1.01", "1.02", "1.03"})
    AddInstance(ns, "QORVEX_SystemBIOSElement",
                {{"Name", TCIMValue(std::string("bios ") + v)}, {"Version", TCIMValue(v)}});
  EXPECT_EQ("1.03", fPlugin.getStringPropertyFromContainer(ns, "QORVEX_SystemBIOSElement", "Version"));
  // Deep: the subclasses of the abstract firmware element count.
  AddInstance(ns, "QORVEX_IPMIFirmwareElement", {{"Name", TCIMValue("BMC")}, {"Version", TCIMValue("2")}});
  EXPECT_EQ("BMC", fPlugin.getStringPropertyFromContainer(ns, "QORVEX_SP_FirmwareElement", "Name"));
}

// The second call repeats the first and adds no row. The third differs only in the offered
// version, 1.06 against 1.05, and that is enough for a row of its own. The empty installed version
// must be stored as an empty text, which Rows would otherwise show as null.
TEST_F(KQTest, DeliveryKeepsEmptyTextsAndSkipsARepeatedRow) {
  boost::shared_ptr<ICIMNamespace> ns = Snapshot();
  fPlugin.DeliverInstance(ns, "Firmware", "System BIOS", "", "1.05");
  fPlugin.DeliverInstance(ns, "Firmware", "System BIOS", "", "1.05");
  fPlugin.DeliverInstance(ns, "Firmware", "System BIOS", "", "1.06");
  const std::vector<std::vector<std::string>> expected = {{"Firmware", "System BIOS", "", "1.05"},
                                                          {"Firmware", "System BIOS", "", "1.06"}};
  EXPECT_EQ(expected, Rows(ns));
  const std::vector<std::string> log = tavixtest::CoreLogMessages();
  // Exactly one message: the repeated call logs it, the two that store a row don't.
  EXPECT_EQ(1, std::count(log.begin(), log.end(), "KQ: result (Firmware, System BIOS, 1.05) already delivered"));
}

// A missing result class is logged and not thrown, and the failure isn't remembered: the second
// delivery tries again and logs the same pair of entries.
TEST_F(KQTest, DeliveryWithoutTheResultClassLogsEachTime) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  fPlugin.DeliverInstance(ns, "Firmware", "System BIOS", "1", "2");
  fPlugin.DeliverInstance(ns, "Firmware", "Diagnostics", "1", "2");
  const TEntries expected = {{ILogger::eVerbose, "In DeliverInstance"},
                             {ILogger::eError, "QORVEX_KQResult not found"},
                             {ILogger::eVerbose, "In DeliverInstance"},
                             {ILogger::eError, "QORVEX_KQResult not found"}};
  EXPECT_EQ(expected, tavixtest::CoreLogEntries());
}

TEST_F(KQTest, RequestWithoutKqPathIsRefusedWith32) {
  boost::shared_ptr<ICIMNamespace> ns = Snapshot();
  // The machine type is supplied so that the request can't end early for want of it, as it does in
  // the next test, and the missing kqPath is what gets reported.
  AddInstance(ns, "QORVEX_ComputerSystem",
              {{"CreationClassName", TCIMValue("QORVEX_ComputerSystem")},
               {"Name", TCIMValue("host")},
               {"MachineTypeModel", TCIMValue("QI01-1AB")}});
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  EXPECT_EQ(32, tavixtest::StatusOf([&] { fPlugin.GetData(ns, classes, {}); }));
  const std::vector<std::string> log = tavixtest::CoreLogMessages();
  // Searched for rather than compared with the whole log, so other entries may stand around it.
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "KQ: 'kqPath' not passed via context"));
  EXPECT_TRUE(Rows(ns).empty());
}

TEST_F(KQTest, RequestWithoutMachineTypeEndsQuietly) {
  boost::shared_ptr<ICIMNamespace> ns = Snapshot();
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  // Returns normally, where a missing kqPath raises a status. The path given doesn't exist, yet
  // the exact log below holds no complaint about it, so the request ends at the machine type.
  fPlugin.GetData(ns, classes, {{"kqPath", TCIMValue("/nonexistent")}});
  const TEntries expected = {{ILogger::eVerbose, "In RunQuery"}, {ILogger::eError, "Unable to determine machine type"}};
  EXPECT_EQ(expected, tavixtest::CoreLogEntries());
}

} // namespace
