// The diagnostics runner in the test process, over the namespaces the
// collector gives it: the "plugin" namespace of a copy of the run directory
// (with the system plug-in) and a repository holding the schema. The
// devices are the demo machine's (synthetic). The providers load once per
// process and keep every record they make, so the runners of one test see
// the records of the runners before them, and each test needs a process of
// its own (as CTest runs them).
#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>

#include <gtest/gtest.h>

#include <tavixcore/CIMCopy.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/CIMReference.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

#include "Diagnostics.h"
#include "Harvester.h"
#include "SnapshotHelpers.h"
#include "testing/FixedLocalTime.h"
#include "testing/PluginRun.h"

using namespace NQORVTAVIX20;
using harvestertest::TProperties;

namespace {

typedef std::vector<boost::shared_ptr<ICIMInstance>> TInstances;
// Test, device id and time stamp of one result.
typedef std::tuple<std::string, std::string, std::string> TResult;

const char kLogRecord[] = "QORVEX_TAVIXDiagnosticLogRecord";

// The demo machine's pairings in the order the providers deliver them.
const std::vector<std::string> kPairings = {
    "   sg0 - PresenceTest",         "   sg0 - LoadTest",     "   sg0 - SelfTest", "   sg0 - AlertCheck",
    "   sg2 - PresenceTest",         "   sg2 - LoadTest",     "   sg2 - SelfTest", "   sg2 - AlertCheck",
    "   sg4 - PresenceTest",         "   sg4 - LoadTest",     "   sg4 - SelfTest", "   sg4 - AlertCheck",
    "   sg5 - PresenceTest",         "   sg5 - LoadTest",     "   sg5 - SelfTest", "   sg5 - AlertCheck",
    "   sg3 - VerifyMediaInstalled", "   sg3 - ReadErrorTest"};

boost::shared_ptr<INamespaceProvider> Provider(const std::string& name) {
  return TRootObject::GetNamespaceProviderManager()->GetProvider(name);
}

std::string Text(const boost::shared_ptr<ICIMInstance>& i, const std::string& name) {
  boost::shared_ptr<ICIMProperty> p = i->GetProperty(name);
  return p ? p->ToString() : "<none>";
}

TInstances Deep(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& cls) {
  TInstances found;
  ns->GetClass(cls)->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(found), true);
  return found;
}

// What the collector has made by the time its diagnostics step runs.
class DiagsRunnerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::unsetenv("TAVIX_DEVICES");
    tavixtest::PluginRunOptions options;
    options.distDir = TAVIX_DIST_DIR;
    options.keepPlugins = {"libsystem.pi.so"};
    options.env["TAVIX_MACHINE_PROFILE"] = TAVIX_DIST_DIR "/data/profiles/demo";
    options.env["TAVIX_OBJECTPATH_HOSTNAME"] = "runnerhost";
    fRun.reset(new tavixtest::PluginRun(options));
    // "cmpi" is linked into the collector's library and registered already.
    for (const char* lib : {"libscratch.nsp.so", "libunion.nsp.so"})
      ASSERT_TRUE(TOSSpecific::LoadNSPLibrary(fRun->Dir() + "/" + lib)) << lib;
    fCollector = fRun->Allocate();
    // The collector pass has run before the diagnostics.
    std::vector<boost::shared_ptr<IProvider>> providers;
    fCollector.plugins->EnumerateProviders(TAddToVectorCallback<IProvider>(providers));
    for (const auto& p : providers) {
      std::vector<boost::shared_ptr<ICIMClass>> classes;
      p->EnumerateClasses(TAddToVectorCallback<ICIMClass>(classes));
      for (const auto& c : classes)
        c->EnumerateInstances([](boost::shared_ptr<ICIMInstance>) { return true; }, false);
    }
  }

  void TearDown() override { TOSSpecific::UseClock(); }

  // An output repository as the collector's set-up leaves it: the schema
  // copied in.
  boost::shared_ptr<ICIMNamespace> OutputRepository() {
    boost::shared_ptr<ICIMNamespace> ns = Provider("scratch")->AllocateNamespace(TContextMap());
    TCIMCopy::CopyClasses(fCollector.plugins, ns);
    return ns;
  }

  // One diagnostics step at the clock `time`: what it printed.
  std::string RunDiagnostics(const char* time, const boost::shared_ptr<ICIMNamespace>& output,
                             const boost::shared_ptr<ICIMNamespace>& collector = nullptr) {
    tavixtest::FixLocalTime(time);
    ::testing::internal::CaptureStdout();
    {
      TDiagsRunner runner(&fHarvester, collector ? collector : fCollector.plugins, output);
      runner.Run();
    }
    return ::testing::internal::GetCapturedStdout();
  }

  // Every record the providers have made: a stack of its own over them.
  std::vector<TResult> ProviderRecords() {
    boost::shared_ptr<ICIMNamespace> top = Provider("union")->AllocateNamespace(TContextMap());
    boost::shared_ptr<ICIMNamespace> repository = Provider("scratch")->AllocateNamespace(TContextMap());
    TContextMap context;
    context["repository"] = TCIMValue(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&repository)));
    context["upcall"] = TCIMValue(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&top)));
    boost::shared_ptr<ICIMNamespace> cmpi = Provider("cmpi")->AllocateNamespace(context);
    top->AddUnderlyingNamespace(fCollector.plugins);
    top->AddUnderlyingNamespace(cmpi);
    std::vector<TResult> results;
    for (const auto& r : Deep(top, "CIM_DiagnosticRecord"))
      results.emplace_back(Text(r, "ServiceName"), Text(r, "ManagedElementName"), Text(r, "CreationTimeStamp"));
    std::sort(results.begin(), results.end());
    return results;
  }

  std::unique_ptr<tavixtest::PluginRun> fRun;
  tavixtest::PluginRun::Namespaces fCollector;
  THarvester fHarvester;
};

// The log records of a repository in the records' own terms.
std::vector<TResult> LogRecords(const boost::shared_ptr<ICIMNamespace>& ns) {
  std::vector<TResult> results;
  for (const TProperties& r : harvestertest::Instances(ns, kLogRecord)) {
    EXPECT_EQ(6u, r.size());
    EXPECT_EQ("QORVEX_TAVIXMessageLog", r.at("LogCreationClassName"));
    results.emplace_back(r.at("LogName"), "/dev/" + r.at("RecordID"), r.at("MessageTimestamp"));
  }
  std::sort(results.begin(), results.end());
  return results;
}

std::string Lines(const std::vector<std::string>& lines, const std::string& after = "") {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n" + after;
  return text;
}

size_t Warnings(size_t from) {
  size_t n = 0;
  for (const auto& e : tavixtest::CoreLogEntries(from))
    n += e.first == ILogger::eWarning && e.second.find("Diagnostics") != std::string::npos;
  return n;
}

TEST_F(DiagsRunnerTest, RunnersOneAfterAnotherCopyEveryMatchingRecordOnce) {
  const char kFirst[] = "20110302070509.000000+060";
  const char kSecond[] = "20110302070510.000000+060";
  const char kThird[] = "20110302070511.000000+060";
  const size_t mark = tavixtest::CoreLogSize();

  boost::shared_ptr<ICIMNamespace> first = OutputRepository();
  EXPECT_EQ(Lines(kPairings), RunDiagnostics(kFirst, first));
  std::vector<TResult> made = ProviderRecords();
  ASSERT_EQ(kPairings.size(), made.size());
  // Each log record keeps its record's time stamp.
  EXPECT_EQ(made, LogRecords(first));
  for (const TResult& r : made)
    EXPECT_EQ(TCIMValue(TCIMDateTime(kFirst)).ToString(), std::get<2>(r));

  // The first runner and everything it made are gone: the second one's
  // providers call up through its own namespaces. After each test both the
  // earlier record and the new one match; both are copied with their own
  // time stamps.
  boost::shared_ptr<ICIMNamespace> second = OutputRepository();
  EXPECT_EQ(Lines(kPairings), RunDiagnostics(kSecond, second));
  made = ProviderRecords();
  ASSERT_EQ(2 * kPairings.size(), made.size());
  EXPECT_EQ(made, LogRecords(second));

  // Into the first repository again: the earliest record of each pairing is
  // there already, so the repository refuses its copy (the keys are the
  // same); the run goes on and copies the two later ones.
  const std::string refused = std::string("ERROR: Exception ") +
                              TTAVIXException(TTAVIXStatusCode::eStatusFailed).what() +
                              " thrown when adding Diagnostics log entries.\n";
  EXPECT_EQ(Lines(kPairings, refused), RunDiagnostics(kThird, first));
  made = ProviderRecords();
  ASSERT_EQ(3 * kPairings.size(), made.size());
  EXPECT_EQ(made, LogRecords(first));
  EXPECT_EQ(0u, Warnings(mark));
}

// The records of a pairing come in the order the providers deliver them,
// which is that of their paths, not that of their making: with the clock
// set back before each runner, the last runner copies each pairing's
// records latest made first.
TEST_F(DiagsRunnerTest, EachPairingsRecordsComeInTheProvidersOrder) {
  const char* const kClocks[] = {"20110302070511.000000+060", "20110302070510.000000+060", "20110302070509.000000+060"};
  boost::shared_ptr<ICIMNamespace> output;
  for (const char* clock : kClocks) {
    output = OutputRepository();
    EXPECT_EQ(Lines(kPairings), RunDiagnostics(clock, output));
  }
  std::vector<std::string> expected, copied;
  for (const std::string& line : kPairings) {
    // "   sgN - Test"
    const std::string device = line.substr(3, line.find(" - ") - 3);
    const std::string test = line.substr(line.find(" - ") + 3);
    for (const char* clock : {kClocks[2], kClocks[1], kClocks[0]})
      expected.push_back(test + " " + device + " " + TCIMValue(TCIMDateTime(clock)).ToString());
  }
  for (const TProperties& r : harvestertest::Instances(output, kLogRecord))
    copied.push_back(r.at("LogName") + " " + r.at("RecordID") + " " + r.at("MessageTimestamp"));
  EXPECT_EQ(expected, copied);
}

// A runner reads the records the providers hold once, and after that only
// the record each run gives back: it does not read them all after every
// run, which made a run with many devices quadratic.
TEST_F(DiagsRunnerTest, ARunnerReadsTheRecordsOnceAndThenOnlyEachRunsOwn) {
  ILogger* logger = TRootObject::GetCoreLogger();
  const int level = logger->GetLogLevel();
  // The providers tell each request they serve at Debug.
  logger->SetLogLevel(ILogger::eDebug);
  const size_t mark = tavixtest::CoreLogSize();
  boost::shared_ptr<ICIMNamespace> output = OutputRepository();
  EXPECT_EQ(Lines(kPairings), RunDiagnostics("20110302070509.000000+060", output));
  logger->SetLogLevel(level);
  size_t runs = 0, enumerations = 0;
  for (const std::string& message : tavixtest::CoreLogMessages(mark)) {
    runs += message == "testbed: +++ InvokeMethod";
    enumerations += message == "testbed: +++ EnumInstances";
  }
  EXPECT_EQ(kPairings.size(), runs);
  // The associations and the records of the tape and the optical provider,
  // each read once.
  EXPECT_EQ(4u, enumerations);
  EXPECT_EQ(kPairings.size(), LogRecords(output).size());
}

// Pairings that lack a part: each is skipped with a warning, and the
// others run. They come from a repository beneath the collector namespace.
TEST_F(DiagsRunnerTest, APairingThatLacksAPartIsSkipped) {
  boost::shared_ptr<ICIMNamespace> extra = harvestertest::SchemaNamespace();
  auto reference = [](const std::string& cls, const boost::shared_ptr<ICIMNamespace>& ns,
                      const std::map<std::string, std::string>& keys) {
    TCIMReference ref(cls, ns);
    for (const auto& kv : keys)
      ref.AddKeyValue(kv.first, TCIMValue(kv.second));
    return ref;
  };
  const TCIMReference tape = reference("QORVEX_SCSITapeDrive", extra,
                                       {{"CreationClassName", "QORVEX_SCSITapeDrive"}, {"DeviceID", "/dev/sg0"}});
  const TCIMReference localService = reference("QORVEX_TapeDiagService", extra,
                                               {{"CreationClassName", "QORVEX_TapeDiagService"},
                                                {"Name", "PresenceTest"},
                                                {"SystemCreationClassName", "QORVEX_ComputerSystem"},
                                                {"SystemName", ""}});
  struct TCase {
    const TCIMReference* service; // nullptr: not set
    const TCIMReference* device;
  } cases[] = {{nullptr, &tape}, {&localService, nullptr}, {&localService, &tape}};
  boost::shared_ptr<ICIMClass> cls = extra->GetClass("CIM_AvailableDiagnosticService");
  for (const TCase& c : cases) {
    boost::shared_ptr<ICIMInstance> pairing = cls->AllocateInstance();
    if (c.service)
      pairing->SetPropertyValue("ServiceProvided", TCIMValue(*c.service));
    if (c.device)
      pairing->SetPropertyValue("UserOfService", TCIMValue(*c.device));
    pairing->AddToNamespace();
  }
  ASSERT_EQ(3u, Deep(extra, "CIM_AvailableDiagnosticService").size());
  boost::shared_ptr<ICIMNamespace> collector = Provider("union")->AllocateNamespace(TContextMap());
  collector->AddUnderlyingNamespace(fCollector.plugins);
  collector->AddUnderlyingNamespace(extra);

  const size_t mark = tavixtest::CoreLogSize();
  boost::shared_ptr<ICIMNamespace> output = OutputRepository();
  EXPECT_EQ(Lines(kPairings), RunDiagnostics("20110302070509.000000+060", output, collector));
  EXPECT_EQ(kPairings.size(), LogRecords(output).size());
  std::vector<std::string> warnings;
  for (const auto& e : tavixtest::CoreLogEntries(mark))
    if (e.first == ILogger::eWarning && e.second.find("Diagnostics") != std::string::npos)
      warnings.push_back(e.second);
  const std::string skipped = "Diagnostics: association CIM_AvailableDiagnosticService skipped: ";
  EXPECT_EQ((std::vector<std::string>{skipped + "no ServiceProvided", skipped + "no UserOfService",
                                      skipped + "no cmpi service class"}),
            warnings);
}

} // namespace
