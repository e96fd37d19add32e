// The diagnostics run of the real harvester on the demo machines, from a
// copy of the run directory. The demo devices are synthetic (the demo
// machine's device set); the expected texts are the providers' own.
#include <functional>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include "testing/Text.h"

#include "HarvesterRuns.h"
#include "SnapshotHelpers.h"
#include "testing/ChildProcess.h"
#include "testing/DeviceSet.h"
#include "testing/TempDir.h"

#include <tavixcore/CIMDateTime.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/TAVIXException.h>

using namespace harvestertest;

namespace {

const std::string kMedium =
    "Medium not detected. Actions: 1) Install media in the tape drive. 2) Replace the current media. 3) "
    "Contact your QORV technical support representative.";

// The demo machine's pairings in the order the providers deliver them.
const std::vector<std::string> kExpectedLines = {
    "   sg0 - PresenceTest",         "   sg0 - LoadTest",     "   sg0 - SelfTest", "   sg0 - AlertCheck",
    "   sg2 - PresenceTest",         "   sg2 - LoadTest",     "   sg2 - SelfTest", "   sg2 - AlertCheck",
    "   sg4 - PresenceTest",         "   sg4 - LoadTest",     "   sg4 - SelfTest", "   sg4 - AlertCheck",
    "   sg5 - PresenceTest",         "   sg5 - LoadTest",     "   sg5 - SelfTest", "   sg5 - AlertCheck",
    "   sg3 - VerifyMediaInstalled", "   sg3 - ReadErrorTest"};

struct TDiagsRun {
  tavixtest::ChildResult result;
  std::string consoleLog;
  std::string deviceLog;
  std::string resultFile;
};

struct TDiagsSetup {
  std::vector<std::string> extraArgs;
  std::map<std::string, std::string> env;
  // Changes the copy of the run directory before the run.
  std::function<void(const std::string& dist)> prepare;
  // Without -b: the run waits at its closing prompt, where its console log
  // (removed at the end of every run) is read.
  bool readConsoleLog = false;
};

const char kPrompt[] = "\nPress enter to continue...\n";

// A file of the copy replaced by `text`; the copy's files are hard links
// into build/dist, so the link goes first.
void ReplaceFile(const std::string& path, const std::string& text) {
  ::unlink(path.c_str());
  ASSERT_TRUE(tavixtest::WriteFile(path, text)) << path;
}

// `profile` is a machine below the copy's data/profiles.
TDiagsRun RunDiags(const tavixtest::TempDir& tmp, const std::string& profile,
                   const TDiagsSetup& setup = TDiagsSetup()) {
  const std::string dist = tmp.file("dist");
  tavixtest::MirrorTree(kDist, dist);
  if (setup.prepare)
    setup.prepare(dist);
  const std::string out = tmp.file("out");
  ::mkdir(out.c_str(), 0700);
  std::vector<std::string> args = {"-v", "-text", "-diags", "-d", out};
  if (!setup.readConsoleLog)
    args.insert(args.begin(), "-b");
  args.insert(args.end(), setup.extraArgs.begin(), setup.extraArgs.end());
  tavixtest::ChildOptions o = HarvesterOptions(dist + "/harvester", args, tmp.path());
  o.env.erase("TAVIX_DEVICES");
  o.env["TAVIX_MACHINE_PROFILE"] = dist + "/data/profiles/" + profile;
  o.env["TAVIX_DEVICES_LOG"] = tmp.file("devices.log");
  for (const auto& kv : setup.env)
    o.env[kv.first] = kv.second;
  o.timeoutSeconds = 120;
  TDiagsRun run;
  if (setup.readConsoleLog) {
    tavixtest::ChildProcess child(o);
    EXPECT_TRUE(child.Started()) << child.StartError();
    EXPECT_TRUE(child.WaitForOutput(std::string(kSuccess) + kPrompt, 120)) << child.Output();
    run.consoleLog = tavixtest::ReadFile(out + "/TAVIX_Output_" + kStamp + ".txt");
    child.Write("\n");
    run.result = child.Wait(30);
  } else {
    run.result = tavixtest::RunChild(o);
  }
  run.deviceLog = tavixtest::ReadFile(tmp.file("devices.log"));
  run.resultFile = out + "/" + kResultName;
  return run;
}

// The lines the console shows between "Running Diagnostics." and the next
// step.
std::vector<std::string> DiagnosticsLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "Running Diagnostics.") {
      inside = true;
      continue;
    }
    if (inside && line.compare(0, 3, "   ") != 0)
      break;
    if (inside)
      lines.push_back(line);
  }
  return lines;
}

TEST(HarvesterDiags, RunsEveryPairingOfTheDemoMachineAndKeepsItsRecords) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir tmp;
  TDiagsSetup setup;
  setup.readConsoleLog = true;
  TDiagsRun run = RunDiags(tmp, "demo", setup);
  ASSERT_TRUE(run.result.exited && run.result.exitStatus == 0) << tavixtest::Describe(run.result);
  const std::vector<std::string> lines = DiagnosticsLines(run.result.out);
  const std::vector<std::string> expected = kExpectedLines;
  EXPECT_EQ(expected, lines) << run.result.out;
  // Progress only: the lines stay out of the console log, the step's own
  // line does not.
  const std::string standIns =
      StandInsLine("the machine profile '" + tmp.file("dist/data/profiles/demo") + "', " + NoSMBios(tmp.path()));
  EXPECT_TRUE(Contains(run.consoleLog,
                       "\nRunning Diagnostics.\n" + standIns + TestSettingsLine() + "Adding QORV TAVIX log entries"))
      << run.consoleLog;
  for (const std::string& line : expected)
    EXPECT_FALSE(Contains(run.consoleLog, line)) << run.consoleLog;
  EXPECT_FALSE(Contains(run.result.out, "ERROR")) << run.result.out;

  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> snapshot = Load(run.resultFile);
  ASSERT_TRUE(snapshot);
  std::vector<TProperties> records = Instances(snapshot, "QORVEX_TAVIXDiagnosticLogRecord");
  ASSERT_EQ(expected.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const TProperties& r = records[i];
    // "   sgN - Test" names the record's device and test.
    const std::string device = lines[i].substr(3, lines[i].find(" - ") - 3);
    const std::string test = lines[i].substr(lines[i].find(" - ") + 3);
    EXPECT_EQ(6u, r.size());
    EXPECT_EQ("QORVEX_TAVIXDiagnosticLogRecord", r.at("CreationClassName"));
    EXPECT_EQ("QORVEX_TAVIXMessageLog", r.at("LogCreationClassName"));
    EXPECT_EQ(test, r.at("LogName"));
    EXPECT_EQ(device, r.at("RecordID"));
    EXPECT_TRUE(r.count("Message") && r.count("MessageTimestamp")) << device << " " << test;
    if (device == "sg0" && test == "PresenceTest") {
      EXPECT_EQ("Test Passed", r.at("Message"));
    }
    if (device == "sg2" && test == "LoadTest") {
      EXPECT_EQ(kMedium, r.at("Message"));
    }
    // The healthy VS160 drive passes its alert check; the Quantum drive's
    // TapeAlert page asks for a cleaning soon.
    if (device == "sg4" && test == "AlertCheck") {
      EXPECT_EQ("Test Passed", r.at("Message"));
    }
    if (device == "sg5" && test == "AlertCheck") {
      EXPECT_TRUE(Contains(r.at("Message"), "The tape drive needs cleaning soon.")) << r.at("Message");
    }
  }
  // The providers stamp their records with the run's fixed clock. (That
  // each time stamp is its record's own is shown by the runner's test in
  // the test process, where the records can be looked at.)
  const std::string stamp = NQORVTAVIX20::TCIMValue(NQORVTAVIX20::TCIMDateTime(std::string(kFixedTime))).ToString();
  for (const TProperties& r : records)
    EXPECT_EQ(stamp, r.at("MessageTimestamp"));

  for (const std::string& path : tavixtest::OpenedDevices(run.deviceLog))
    EXPECT_TRUE(path == "/dev/sg0" || path == "/dev/sg1" || path == "/dev/sg2" || path == "/dev/sg3" ||
                path == "/dev/sg4" || path == "/dev/sg5" || path == "/dev/hda" || path == "/dev/hdb")
        << path;
  // The drives are listed once for the run, however often the tests look
  // one of them up.
  std::map<std::string, int> attributeOpens;
  std::istringstream log(run.deviceLog);
  for (std::string line; std::getline(log, line);)
    if (line.compare(0, 29, "open /sys/class/scsi_generic/") == 0)
      ++attributeOpens[line];
  EXPECT_EQ(16u, attributeOpens.size()) << run.deviceLog.substr(0, 4000);
  for (const auto& opened : attributeOpens)
    EXPECT_EQ(1, opened.second) << opened.first;
}

TEST(HarvesterDiags, AMachineWithoutDevicesRunsNothing) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir tmp;
  TDiagsRun run = RunDiags(tmp, "demo-chip");
  ASSERT_TRUE(run.result.exited && run.result.exitStatus == 0) << tavixtest::Describe(run.result);
  const std::string standIns =
      StandInsLine("the machine profile '" + tmp.file("dist/data/profiles/demo-chip") + "', " + NoSMBios(tmp.path()));
  EXPECT_TRUE(Contains(run.result.out,
                       "Running Diagnostics.\n" + standIns + TestSettingsLine() + "Adding QORV TAVIX log entries"))
      << run.result.out;
  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> snapshot = Load(run.resultFile);
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(Instances(snapshot, "QORVEX_TAVIXDiagnosticLogRecord").empty());
}

TEST(HarvesterDiags, AnEarlierResultFileRunsNoDiagnostics) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir first;
  TDiagsRun earlier = RunDiags(first, "demo-chip");
  ASSERT_EQ(0, earlier.result.exitStatus) << tavixtest::Describe(earlier.result);
  tavixtest::TempDir tmp;
  TDiagsSetup setup;
  setup.extraArgs = {"-i", earlier.resultFile};
  TDiagsRun run = RunDiags(tmp, "demo", setup);
  ASSERT_TRUE(run.result.exited && run.result.exitStatus == 0) << tavixtest::Describe(run.result);
  EXPECT_FALSE(Contains(run.result.out, "Running Diagnostics.")) << run.result.out;
  EXPECT_EQ(std::string::npos, run.deviceLog.find("open /dev/sg")) << run.deviceLog;
}

// ---- A test its provider refuses ---------------------------------------------

// The test provider and device plug-in of the diagnostics framework's own
// tests (two synthetic devices, a passing and a failing test each), added to
// the copy of a machine without devices; the provider refuses one pairing.
void AddTestProvider(const std::string& dist) {
  for (const std::string& module : {std::string(TESTDIAG_MODULE), std::string(TESTDEVICE_MODULE)}) {
    const std::string target = dist + module.substr(module.rfind('/'));
    ASSERT_TRUE(tavixtest::WriteFile(target, tavixtest::ReadFile(module))) << target;
    ASSERT_EQ(0, ::chmod(target.c_str(), 0755));
  }
  ASSERT_TRUE(tavixtest::WriteFile(dist + "/data/schema/90_testdiag.xml", tavixtest::ReadFile(TESTDIAG_SCHEMA)));
}

TEST(HarvesterDiags, ARefusedTestIsSkippedOnceAndTheOthersAreKept) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir tmp;
  TDiagsSetup setup;
  setup.prepare = AddTestProvider;
  setup.env["TAVIX_TEST_REFUSE"] = "dev0:FailTest";
  TDiagsRun run = RunDiags(tmp, "demo-chip", setup);
  ASSERT_TRUE(run.result.exited && run.result.exitStatus == 0) << tavixtest::Describe(run.result);
  EXPECT_EQ(std::vector<std::string>({"   Drive dev0 - PassTest", "   Drive dev0 - FailTest",
                                      "   Drive dev1 - PassTest", "   Drive dev1 - FailTest"}),
            DiagnosticsLines(run.result.out))
      << run.result.out;
  EXPECT_FALSE(Contains(run.result.out, "ERROR")) << run.result.out;
  EXPECT_TRUE(Contains(run.result.out, kSuccess)) << run.result.out;

  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> snapshot = Load(run.resultFile);
  ASSERT_TRUE(snapshot);
  std::vector<std::string> kept;
  for (const TProperties& r : Instances(snapshot, "QORVEX_TAVIXDiagnosticLogRecord"))
    kept.push_back(r.at("RecordID") + " " + r.at("LogName") + " " + r.at("Message"));
  EXPECT_EQ(std::vector<std::string>({"Drive dev0 PassTest Test Passed", "Drive dev1 PassTest Test Passed",
                                      "Drive dev1 FailTest Device dev1 did not answer"}),
            kept);
  size_t skipped = 0;
  for (const TProperties& r : LogRecords(snapshot))
    for (const auto& kv : r)
      if (Contains(kv.second, "Diagnostics: test FailTest on device Drive dev0 skipped"))
        ++skipped;
  EXPECT_EQ(1u, skipped);
}

// ---- Failures ----------------------------------------------------------------

// The provider that takes the place of a real one (FailingProvider.cpp) is
// copied into the run directory under a name that sorts after theirs.
const std::string kFailingProvider = FAILING_NSP;

struct TFailureCase {
  const char* name;
  const char* failing; // TAVIX_TEST_FAILING_NSP; nullptr: the real providers
  const char* removed; // a provider library left out of the copy
  const char* prefix;
  int status; // the status whose text follows the prefix
};

void PrintTo(const TFailureCase& c, std::ostream* os) { *os << c.name; }

const char kUnion[] = "Failed allocating union namespace. Reason = ";
const char kRepository[] = "Failed allocating cmpi repository namespace. Reason = ";
const char kCmpi[] = "Failed allocating cmpi namespace. Reason = ";

// An allocation that throws gives the exception's text; one that gives no
// namespace counts as a failure (3), a provider that is not there as "not
// found" (15).
const TFailureCase kFailures[] = {
    {"UnionThrows", "union throw", nullptr, kUnion, 27},
    {"UnionGivesNothing", "union empty", nullptr, kUnion, 3},
    {"UnionMissing", nullptr, "libunion.nsp.so", kUnion, 15},
    {"RepositoryThrows", "scratch throw", nullptr, kRepository, 27},
    {"RepositoryGivesNothing", "scratch empty", nullptr, kRepository, 3},
    {"CmpiThrows", "cmpi throw", nullptr, kCmpi, 27},
    {"CmpiGivesNothing", "cmpi empty", nullptr, kCmpi, 3},
};

class HarvesterDiagsFailure : public ::testing::TestWithParam<TFailureCase> {};

TEST_P(HarvesterDiagsFailure, EndsTheRunWithTheReason) {
  const TFailureCase& c = GetParam();
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir tmp;
  TDiagsSetup setup;
  setup.prepare = [&c](const std::string& dist) {
    if (c.failing) {
      ASSERT_TRUE(tavixtest::WriteFile(dist + "/libzzfailing.nsp.so", tavixtest::ReadFile(kFailingProvider)));
      ASSERT_EQ(0, ::chmod((dist + "/libzzfailing.nsp.so").c_str(), 0755));
    }
    if (c.removed) {
      ASSERT_EQ(0, ::unlink((dist + "/" + c.removed).c_str()));
    }
  };
  if (c.failing)
    setup.env["TAVIX_TEST_FAILING_NSP"] = c.failing;
  TDiagsRun run = RunDiags(tmp, "demo", setup);
  EXPECT_TRUE(run.result.exited && run.result.exitStatus == 1) << tavixtest::Describe(run.result);
  const std::string reason = NQORVTAVIX20::TTAVIXException(c.status).what();
  // Nothing runs and nothing follows.
  EXPECT_TRUE(tavixtest::EndsWith(run.result.out, std::string("\nRunning Diagnostics.\n") + c.prefix + reason + "\n"))
      << run.result.out;
}

INSTANTIATE_TEST_SUITE_P(Steps, HarvesterDiagsFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<TFailureCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(HarvesterDiags, ASchemaWithoutTheLogRecordClassEndsAtTheFirstRecord) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir tmp;
  TDiagsSetup setup;
  setup.prepare = [](const std::string& dist) {
    const std::string path = dist + "/data/schema/20_logs.xml";
    std::string schema = tavixtest::ReadFile(path);
    const std::string::size_type at = schema.find("<CLASS NAME=\"QORVEX_TAVIXDiagnosticLogRecord\"");
    ASSERT_NE(std::string::npos, at) << schema;
    const std::string open = "<VALUE.OBJECT>\n", close = "</VALUE.OBJECT>\n";
    const std::string::size_type from = schema.rfind(open, at);
    const std::string::size_type to = schema.find(close, at);
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
    schema.erase(from, to + close.size() - from);
    ReplaceFile(path, schema);
  };
  TDiagsRun run = RunDiags(tmp, "demo", setup);
  EXPECT_TRUE(run.result.exited && run.result.exitStatus == 1) << tavixtest::Describe(run.result);
  // The first test has run and shown its line; no later one runs.
  EXPECT_TRUE(tavixtest::EndsWith(run.result.out, "\nRunning Diagnostics.\n   sg0 - PresenceTest\n"
                                                  "ERROR: Couldn't find QORVEX_TAVIXDiagnosticLogRecord\n"))
      << run.result.out;
}

} // namespace
