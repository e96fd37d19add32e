// The collector on the demo machine: the tape and disk collector loads,
// answers its association classes in the second pass, and reaches no device
// outside the machine's synthetic device set.
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"

namespace {

const std::string kDist = TAVIX_DIST_DIR;

struct TDemoRun {
  tavixtest::ChildResult result;
  std::string coreLog;
  std::string deviceLog;
};

TDemoRun RunOn(const std::string& profile, const tavixtest::TempDir& tmp) {
  const std::string out = tmp.file("out");
  ::mkdir(out.c_str(), 0700);
  tavixtest::ChildOptions o;
  o.argv = {kDist + "/harvester", "-b", "-v", "-text", "-d", out};
  o.env["TAVIX_MACHINE_PROFILE"] = profile;
  o.env["TAVIX_DEVICES_LOG"] = tmp.file("devices.log");
  o.env["TAVIX_LOGLEVEL"] = "3";
  o.env["TAVIX_LOGFILE"] = tmp.file("core.log");
  o.env["TAVIX_SMBIOS_DUMP"] = tmp.file("no-smbios-dump.bin");
  o.stdinText = "";
  o.workDir = tmp.path();
  o.timeoutSeconds = 100;
  TDemoRun run;
  run.result = tavixtest::RunChild(o);
  run.coreLog = tavixtest::ReadFile(tmp.file("core.log"));
  run.deviceLog = tavixtest::ReadFile(tmp.file("devices.log"));
  return run;
}

TEST(DemoRun, TheTapeAndDiskCollectorRunsOnBothDemoMachines) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir demo;
  TDemoRun run = RunOn(kDist + "/data/profiles/demo", demo);
  ASSERT_TRUE(run.result.exited && run.result.exitStatus == 0) << tavixtest::Describe(run.result);
  EXPECT_NE(run.coreLog.find("Loaded plugin libmediadrive: Tape/HDD Collector"), std::string::npos) << run.coreLog;
  for (const char* association : {"QORVEX_IDESMARTUseOfMessageLog", "QORVEX_IDESMARTElementStatisticalData",
                                  "QORVEX_SCSISensePageDataForDevice"})
    EXPECT_NE(run.coreLog.find(std::string("Calling makeAssociations for ") + association), std::string::npos)
        << association;
  // Whatever the collector opens lies inside the demo machine's set.
  std::istringstream requests(run.deviceLog);
  for (std::string line; std::getline(requests, line);) {
    if (line.compare(0, 5, "open ") != 0)
      continue;
    const std::string path = line.substr(5, line.find(' ', 5) - 5);
    EXPECT_TRUE(path == "/dev/sg0" || path == "/dev/sg1" || path == "/dev/sg2" || path == "/dev/sg3" ||
                path == "/dev/hda" || path == "/dev/hdb")
        << line;
  }

  // The chip demo machine has no devices/: nothing is opened at all.
  tavixtest::TempDir bare;
  TDemoRun none = RunOn(kDist + "/data/profiles/demo-chip", bare);
  ASSERT_TRUE(none.result.exited && none.result.exitStatus == 0) << tavixtest::Describe(none.result);
  EXPECT_EQ(none.deviceLog.find("open "), std::string::npos) << none.deviceLog;
}

} // namespace
