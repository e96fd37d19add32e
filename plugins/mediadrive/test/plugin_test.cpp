// The tape and disk collector's entry object: its association pass over a
// namespace of synthetic instances, its routing and identity through the
// plug-in manager, and its load hook.
#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>
#include <unistd.h>
#include <gtest/gtest.h>
#include <boost/pointer_cast.hpp>
#include <devseam/DeviceSeam.h>
#include <plugin/PluginManager.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "Associations.h"
#include "testing/PluginRun.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::NMediaDrive;
using Strings = std::vector<std::string>;
using TProps = std::vector<std::pair<std::string, std::string>>; // "" name = leave unset

namespace {

// The tests fill a namespace with the schema's classes, seed it with hand-made device and data
// instances, and compare the association instances with fixed tie lists. The first group calls
// BuildAssociations directly. The second sends the same seed through the plug-in manager and
// compares only the number delivered, so both groups depend on the same lists. The manager tests
// share one run, built on first use by MediaRun and released by the test environment. The last
// test loads the library in a child process that has no manager.
const std::string kSchema = TAVIX_DIST_DIR "/data/schema";

// Instances stay in the namespace they were added to, so a test case that must start empty calls
// this again instead of reusing an earlier namespace.
boost::shared_ptr<ICIMNamespace> SchemaNamespace() {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromDirectory(ns, kSchema);
  return ns;
}

// The class must already exist in the namespace, because the result of GetClass is used unchecked.
// Key properties are set before AddToNamespace, which is the step that makes the instance visible
// to enumeration.
void Add(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& cls, const TProps& props) {
  boost::shared_ptr<ICIMInstance> i = ns->GetClass(cls)->AllocateInstance();
  // Each value goes in as a string. A property that props does not list is never set, which is how
  // d5 in Seed gets no serial.
  for (const auto& p : props)
    i->SetPropertyValue(p.first, TCIMValue(p.second));
  i->AddToNamespace();
}

// The device and data instances of the first pass and of another collector.
void Seed(const boost::shared_ptr<ICIMNamespace>& ns) {
  const std::string log = "QORVEX_IDESMARTErrorLog";
  // The name carries blanks on both sides while d1's serial has none, so the tie cannot come from
  // comparing the two for equality.
  Add(ns, log, {{"CreationClassName", log}, {"Name", "  WD-123     "}});
  Add(ns, log, {{"CreationClassName", log}, {"Name", "XYZ987"}});
  for (const char* id : {"  WD-123      9", "  WD-123      194", "XYZ987 1"})
    Add(ns, "QORVEX_IDESMARTAttrib", {{"InstanceID", id}});
  Add(ns, "QORVEX_ATADevice", {{"Name", "d1"}, {"serialNum", "WD-123"}});
  Add(ns, "QORVEX_ATADevice", {{"Name", "d2"}, {"serialNum", ""}});
  Add(ns, "QORVEX_ATADevice", {{"Name", "d3"}, {"serialNum", "123"}}); // part of a serial
  // The 9 occurs in XYZ987, which ties d4 to that log. It is also an attribute id in the WD-123
  // rows, where it must not tie.
  Add(ns, "QORVEX_ATADevice", {{"Name", "d4"}, {"serialNum", "9"}});
  Add(ns, "QORVEX_ATADevice", {{"Name", "d5"}}); // no serial
  Add(ns, "QORVEX_SCSISenseRawData", {{"instanceID", "Port:0|Target:5|Bus:0|Lun:1|Page:0"}});
  Add(ns, "QORVEX_SCSISenseRawData", {{"instanceID", "Port:0|Target:5|Bus:0|Lun:12|Page:0"}});
  Add(ns, "QORVEX_DDS5SensePageData", {{"instanceID", "Port:0|Target:5|Bus:0|Lun:1"}});
  Add(ns, "QORVEX_SCSIDevice", {{"Name", "s1"}, {"deviceId", "Port:0|Target:5|Bus:0|Lun:1"}});
  Add(ns, "QORVEX_SCSIDevice", {{"Name", "s2"}, {"deviceId", ""}});
  // Lun:1 is a textual prefix of Lun:12. The pair s1 and s3 shows that an id has to end at a
  // component border to match.
  Add(ns, "QORVEX_SCSIDevice", {{"Name", "s3"}, {"deviceId", "Port:0|Target:5|Bus:0|Lun:12"}});
  Add(ns, "QORVEX_SCSIDevice", {{"Name", "s4"}, {"deviceId", "Target:5"}});
}

// Reads one key out of a reference value. A reference without such a key gives "?", so a wrong end
// shows up as a readable mismatch in the tie list.
std::string Key(const TCIMValue& value, const char* name) {
  std::string text = "?";
  static_cast<TCIMReference>(value).EnumerateKeyBindings([&](const std::string& key, const TCIMValue& v) {
    // Key names compare without case, so instanceID and InstanceID both find their binding
    // whichever spelling the class uses.
    if (strcasecmp(key.c_str(), name) == 0)
      text = static_cast<std::string>(v);
    return true;
  });
  return text;
}

// "device>data" for each association instance, in the order they were made.
Strings Ties(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& association) {
  // The association class decides which properties hold the two ends and which key names the data
  // end. Statistics is the remaining case when neither flag is set.
  const bool page = association == kPageAssociationClass;
  const bool log = association == kLogAssociationClass;
  Strings ties;
  ns->GetClass(association)
      ->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> i) {
            const TCIMValue device = i->GetProperty(log ? "Dependent" : "ManagedElement")->GetValue();
            const TCIMValue data = i->GetProperty(log ? "Antecedent" : "Stats")->GetValue();
            ties.push_back(Key(device, "Name") + ">" + Key(data, page ? "instanceID" : log ? "Name" : "InstanceID"));
            return true;
          },
          false);
  return ties;
}

// Containment decides: "  WD-123     " contains both WD-123 and 123, giving d1 and d3, and XYZ987
// contains 9, giving d4. The empty serial of d2 and the unset one of d5 tie to nothing.
const Strings kLogTies = {"d1>  WD-123     ", "d3>  WD-123     ", "d4>XYZ987"};
// The rows ending in 9 and 194 list no d4 although its serial is 9, so the attribute id behind the
// serial takes no part in the match.
const Strings kStatisticsTies = {"d1>  WD-123      9", "d3>  WD-123      9", "d1>  WD-123      194",
                                 "d3>  WD-123      194", "d4>XYZ987 1"};
// The order is data instance first, then device: raw pages before the DDS5 page, and s1 or s3
// before s4. Target:5 is a whole component of each id, so s4 ties to all three.
const Strings kPageTies = {"s1>Port:0|Target:5|Bus:0|Lun:1|Page:0",  "s4>Port:0|Target:5|Bus:0|Lun:1|Page:0",
                           "s3>Port:0|Target:5|Bus:0|Lun:12|Page:0", "s4>Port:0|Target:5|Bus:0|Lun:12|Page:0",
                           "s1>Port:0|Target:5|Bus:0|Lun:1",         "s4>Port:0|Target:5|Bus:0|Lun:1"};

// Each case checks all three kinds, so a pass that builds more than the requested association
// fails as well as one that builds too little.
TEST(Associations, EachKindTiesItsEndsByTheirKeys) {
  struct Case {
    Strings requested;
    Strings log, statistics, pages; // the ties of each kind afterwards
  } cases[] = {
      {{kLogAssociationClass}, kLogTies, {}, {}},
      {{kStatisticsAssociationClass}, {}, kStatisticsTies, {}},
      {{kPageAssociationClass}, {}, {}, kPageTies},
      // Only the first requested class counts.
      {{kLogAssociationClass, kPageAssociationClass}, kLogTies, {}, {}},
      {{"QORVEX_IDESMARTErrorLog", kLogAssociationClass}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
    Seed(ns);
    TClassList requested;
    for (const std::string& name : c.requested)
      requested.push_back(ns->GetClass(name));
    BuildAssociations(ns, requested);
    // The vectors compare element by element, which makes the order of creation part of the
    // expectation.
    EXPECT_EQ(Ties(ns, kLogAssociationClass), c.log) << c.requested[0];
    EXPECT_EQ(Ties(ns, kStatisticsAssociationClass), c.statistics) << c.requested[0];
    EXPECT_EQ(Ties(ns, kPageAssociationClass), c.pages) << c.requested[0];
  }
}

TEST(Associations, MissingEndsAndClassesGiveNothing) {
  boost::shared_ptr<ICIMNamespace> schema = SchemaNamespace();
  // No device instances at all.
  Seed(schema);
  boost::shared_ptr<ICIMNamespace> noDevices = SchemaNamespace();
  Add(noDevices, "QORVEX_IDESMARTErrorLog", {{"CreationClassName", "QORVEX_IDESMARTErrorLog"}, {"Name", "WD-1"}});
  // A namespace without the classes: the requested class comes from elsewhere.
  boost::shared_ptr<ICIMNamespace> bare = TCIMRepository::AllocateNamespace();
  for (const char* association : {kLogAssociationClass, kStatisticsAssociationClass, kPageAssociationClass}) {
    // The class object comes from the schema namespace even when the target is bare, so the pass
    // gets a valid request whose classes its namespace lacks.
    TClassList requested{schema->GetClass(association)};
    EXPECT_NO_THROW(BuildAssociations(noDevices, requested)) << association;
    EXPECT_TRUE(Ties(noDevices, association).empty()) << association;
    // Only the absence of an exception is checked here. Ties would look the association class up
    // in the bare namespace and use the result unchecked.
    EXPECT_NO_THROW(BuildAssociations(bare, requested)) << association;
  }
  TClassList none;
  EXPECT_NO_THROW(BuildAssociations(schema, none));
}

// ---------------------------------------------------------------------------
// Through the plug-in manager

std::unique_ptr<tavixtest::PluginRun> run;
// The run's TAVIX_DEVICES points into this directory, so it has to outlive the run. A local
// namespace in an earlier test has the same name and hides this one there.
std::unique_ptr<tavixtest::TempDir> noDevices;

class TRunEnvironment : public ::testing::Environment {
public:
  // The run goes first because its environment still names the directory. Doing it here ends both
  // before static destruction begins.
  void TearDown() override {
    run.reset();
    noDevices.reset();
  }
};
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TRunEnvironment);

// Builds the shared run on the first call and returns the same one afterwards. Tests that never
// call it start no plug-in manager.
tavixtest::PluginRun& MediaRun() {
  if (!run) {
    noDevices.reset(new tavixtest::TempDir);
    tavixtest::PluginRunOptions options;
    options.distDir = TAVIX_DIST_DIR;
    options.keepPlugins = {"libmediadrive.pi.so"};
    options.env["TAVIX_DEVICES"] = noDevices->path(); // a machine without devices
    ::unsetenv("TAVIX_MACHINE_PROFILE");
    run.reset(new tavixtest::PluginRun(options));
    run->Keeper();
    // Clears whatever device requests the start-up made, so that later checks of the request list
    // see only what the tests caused.
    devseam::Reset();
  }
  return *run;
}

boost::shared_ptr<IProvider> MediaProvider(const tavixtest::PluginRun::Namespaces& n) {
  return tavixtest::FindProvider(n, "libmediadrive");
}

using tavixtest::Delivered;

TEST(TapePlugin, RegistersWithItsIdentity) {
  tavixtest::PluginRun& r = MediaRun();
  boost::shared_ptr<TPluginManagerNamespace> manager =
      boost::dynamic_pointer_cast<TPluginManagerNamespace>(r.Keeper().plugins);
  ASSERT_TRUE(manager);
  // The manager finds the plug-in by its display name, while GetName below returns the library
  // name. Both spellings are part of the identity under test.
  TPluginManagerProvider* record = manager->SearchForPluginByName("Tape/HDD Collector");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetType(), eCollector);
  EXPECT_EQ(record->GetName(), "libmediadrive");
  EXPECT_EQ(record->GetPath(), r.Dir() + "/libmediadrive.pi.so");
  boost::shared_ptr<IProvider> provider = MediaProvider(r.Keeper());
  ASSERT_TRUE(provider);
  Strings classes;
  provider->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
    classes.push_back(c->GetName());
    return true;
  });
  for (const char* c :
       {"QORVEX_SCSISenseRawData", "QORVEX_DDS5SensePageData", "QORVEX_IDESMARTAttrib", "QORVEX_IDESMARTLogCmdData",
        kLogAssociationClass, kStatisticsAssociationClass, kPageAssociationClass})
    EXPECT_NE(std::find(classes.begin(), classes.end(), c), classes.end()) << c;
  // The device class belongs to another collector, so this provider must not claim it even though
  // its associations point at such instances.
  EXPECT_EQ(std::find(classes.begin(), classes.end(), "QORVEX_ATADevice"), classes.end());
}

TEST(TapePlugin, AssociationRequestsTieSeededInstances) {
  tavixtest::PluginRun& r = MediaRun();
  tavixtest::PluginRun::Namespaces n = r.Allocate();
  Seed(n.repository);
  boost::shared_ptr<IProvider> provider = MediaProvider(n);
  ASSERT_TRUE(provider);
  size_t mark = tavixtest::CoreLogSize();
  EXPECT_EQ(Delivered(provider, kLogAssociationClass), kLogTies.size());
  EXPECT_EQ(Delivered(provider, kStatisticsAssociationClass), kStatisticsTies.size());
  EXPECT_EQ(Delivered(provider, kPageAssociationClass), kPageTies.size());
  Strings log = tavixtest::CoreLogMessages(mark);
  EXPECT_EQ(std::count(log.begin(), log.end(), "Calling collectSCSISenseData"), 0);
  // The request list is cleared when MediaRun builds the run, not per test. The test that walks
  // devices therefore has to come after this one.
  EXPECT_TRUE(devseam::Requests().empty());
}

TEST(TapePlugin, OrdinaryRequestsGoToTheCollectionRoads) {
  tavixtest::PluginRun& r = MediaRun();
  tavixtest::PluginRun::Namespaces n = r.Allocate();
  boost::shared_ptr<IProvider> provider = MediaProvider(n);
  ASSERT_TRUE(provider);
  struct Case {
    const char* cls;
    Strings log;
  } cases[] = {
      {"QORVEX_SCSISenseRawData",
       {"Calling collectSCSISenseData", "Initializing SCSI Tapes Drives ...", "Calling collectIDESMARTData"}},
      {"QORVEX_IDESMARTAttrib", {"Calling collectSCSISenseData", "Calling collectIDESMARTData"}},
  };
  for (const Case& c : cases) {
    size_t mark = tavixtest::CoreLogSize();
    EXPECT_EQ(Delivered(provider, c.cls), 0u) << c.cls;
    Strings log = tavixtest::CoreLogMessages(mark);
    Strings ours;
    // Other log lines are dropped before comparing, so the expectation covers only which roads
    // were called, in which order, and whether the tape road started its work.
    std::copy_if(log.begin(), log.end(), std::back_inserter(ours), [](const std::string& s) {
      return s.find("collect") != std::string::npos || s.find("Initializing") != std::string::npos;
    });
    EXPECT_EQ(ours, c.log) << c.cls;
  }
  // The roads walk the device numbers of a machine without devices.
  for (const std::string& request : devseam::Requests())
    EXPECT_EQ(request.substr(request.size() - 7), " ENOENT") << request;
}

TEST(LoadHook, WithoutAPluginManagerTheLibraryStaysLoadedAndIdle) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  const std::string expected = "Tape/HDD Collector: no plug-in manager to register with";
  // The child exits with 2 when the library does not load and with 3 when the log differs from the
  // single expected line. _Exit skips static destructors, so the code reflects the load alone.
  EXPECT_EXIT(
      {
        size_t mark = tavixtest::CoreLogSize();
        void* handle = ::dlopen(TAVIX_DIST_DIR "/libmediadrive.pi.so", RTLD_NOW);
        if (!handle)
          std::_Exit(2);
        Strings log = tavixtest::CoreLogMessages(mark);
        std::_Exit(log == Strings{expected} ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
