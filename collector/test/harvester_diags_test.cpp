// The diagnostics run of the real harvester on the demo machines, from a
// copy of the run directory. The demo devices are synthetic (the demo
// machine's device set); the expected texts are the providers' own.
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

using namespace harvestertest;

namespace {

const std::string kMedium =
    "Medium not detected. Actions: 1) Install media in the tape drive. 2) Replace the current media. 3) "
    "Contact your QORV technical support representative.";

// The demo machine's pairings in the order the providers deliver them.
const std::vector<std::string> kExpectedLines = {
    "   sg0 - PresenceTest", "   sg0 - LoadTest",   "   sg0 - SelfTest",
    "   sg0 - AlertCheck",   "   sg2 - PresenceTest", "   sg2 - LoadTest",
    "   sg2 - SelfTest",     "   sg2 - AlertCheck", "   sg3 - VerifyMediaInstalled",
    "   sg3 - ReadErrorTest"};

struct TDiagsRun {
  tavixtest::ChildResult result;
  std::string consoleLog;
  std::string deviceLog;
  std::string resultFile;
};

// `profile` is a machine below the copy's data/profiles.
TDiagsRun RunDiags(const tavixtest::TempDir& tmp, const std::string& profile,
                   const std::vector<std::string>& extra = {}) {
  const std::string dist = tmp.file("dist");
  tavixtest::ChildOptions copy;
  copy.argv = {"/bin/cp", "-a", kDist, dist};
  copy.stdinText = "";
  EXPECT_EQ(0, tavixtest::RunChild(copy).exitStatus);
  const std::string out = tmp.file("out");
  ::mkdir(out.c_str(), 0700);
  std::vector<std::string> args = {"-b", "-v", "-text", "-diags", "-d", out};
  args.insert(args.end(), extra.begin(), extra.end());
  tavixtest::ChildOptions o = HarvesterOptions(dist + "/harvester", args, tmp.path());
  o.env.erase("TAVIX_DEVICES");
  o.env["TAVIX_MACHINE_PROFILE"] = dist + "/data/profiles/" + profile;
  o.env["TAVIX_DEVICES_LOG"] = tmp.file("devices.log");
  o.timeoutSeconds = 120;
  TDiagsRun run;
  run.result = tavixtest::RunChild(o);
  for (const std::string& name : DirectoryEntries(out))
    if (name.compare(0, 12, "TAVIX_Output") == 0)
      run.consoleLog = tavixtest::ReadFile(out + "/" + name);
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
  TDiagsRun run = RunDiags(tmp, "demo");
  ASSERT_TRUE(run.result.exited && run.result.exitStatus == 0) << tavixtest::Describe(run.result);
  const std::vector<std::string> lines = DiagnosticsLines(run.result.out);
  const std::vector<std::string> expected = kExpectedLines;
  EXPECT_EQ(expected, lines) << run.result.out;
  // Progress only: the lines stay out of the console log.
  EXPECT_FALSE(Contains(run.consoleLog, " - PresenceTest")) << run.consoleLog;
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
  }
  // The time stamps are the records' own: made during the run, on the
  // fixed clock.
  EXPECT_EQ(records.front().at("MessageTimestamp"), records.back().at("MessageTimestamp"));

  for (const std::string& path : tavixtest::OpenedDevices(run.deviceLog))
    EXPECT_TRUE(path == "/dev/sg0" || path == "/dev/sg1" || path == "/dev/sg2" || path == "/dev/sg3" ||
                path == "/dev/hda" || path == "/dev/hdb")
        << path;
}

TEST(HarvesterDiags, AMachineWithoutDevicesRunsNothing) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir tmp;
  TDiagsRun run = RunDiags(tmp, "demo-chip");
  ASSERT_TRUE(run.result.exited && run.result.exitStatus == 0) << tavixtest::Describe(run.result);
  EXPECT_TRUE(Contains(run.result.out, "Running Diagnostics.\nAdding QORV TAVIX log entries"))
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
  TDiagsRun run = RunDiags(tmp, "demo", {"-i", earlier.resultFile});
  ASSERT_TRUE(run.result.exited && run.result.exitStatus == 0) << tavixtest::Describe(run.result);
  EXPECT_FALSE(Contains(run.result.out, "Running Diagnostics.")) << run.result.out;
  EXPECT_EQ(std::string::npos, run.deviceLog.find("open /dev/sg")) << run.deviceLog;
}

} // namespace
