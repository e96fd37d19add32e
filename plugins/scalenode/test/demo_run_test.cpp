// The collector on the two demo machines: on "demo" (a synthetic memory
// image of two nodes whose cables are swapped) the result file holds the
// ports, the cables and the two findings, and the report shows them; on
// "demo-chip" (no memory image) the plug-in says why there is nothing.
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include "testing/ResultFile.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"

namespace {

const std::string kDist = TAVIX_DIST_DIR;

struct TDemoRun {
  tavixtest::ChildResult result;
  std::string coreLog;
  std::string resultFile; // the snapshot, unpacked
  std::string report;     // the text report
};

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

TDemoRun RunOn(const std::string& profile, const tavixtest::TempDir& tmp) {
  const std::string out = tmp.file("out");
  ::mkdir(out.c_str(), 0700);
  tavixtest::ChildOptions o;
  o.argv = {kDist + "/harvester", "-b", "-v", "-text", "-d", out};
  o.env["TAVIX_MACHINE_PROFILE"] = profile;
  o.env["TAVIX_LOGLEVEL"] = "3";
  o.env["TAVIX_LOGFILE"] = tmp.file("core.log");
  o.env["TAVIX_SMBIOS_DUMP"] = tmp.file("no-smbios-dump.bin");
  o.stdinText = "";
  o.workDir = tmp.path();
  o.timeoutSeconds = 100;
  TDemoRun run;
  run.result = tavixtest::RunChild(o);
  run.coreLog = tavixtest::ReadFile(tmp.file("core.log"));
  run.resultFile = tavixtest::UnpackResultFile(tavixtest::ResultFileOf(run.result));
  if (DIR* d = ::opendir(out.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
        run.report = tavixtest::ReadFile(out + "/" + name);
    }
    ::closedir(d);
  }
  return run;
}

TEST(DemoRun, PortsCablesAndFindingsOfTheDemoMachines) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir demo;
  TDemoRun run = RunOn(kDist + "/data/profiles/demo", demo);
  ASSERT_TRUE(run.result.exited && run.result.exitStatus == 0) << tavixtest::Describe(run.result);
  EXPECT_NE(run.coreLog.find("Loaded plugin libscalenode: ZELTA Port Information Collector"), std::string::npos);
  // Ten ports (three per scalability chip, two per remote I/O chip) and
  // the two cables between the nodes.
  EXPECT_EQ(Count(run.resultFile, "<INSTANCE CLASSNAME=\"QORVEX_ZELTAPort\""), 10u) << run.resultFile.size();
  EXPECT_EQ(Count(run.resultFile, "<INSTANCE CLASSNAME=\"QORVEX_ZELTAConnection\""), 2u);
  const std::string guide = "Please refer Installation Guide for ZELTA Port connection of Chassis 2 ";
  for (const char* port :
       {"Scalability Controller SMP Expansion Port 1", "Scalability Controller SMP Expansion Port 2"}) {
    const std::string finding = guide + port;
    EXPECT_NE(run.resultFile.find(finding + "<"), std::string::npos) << finding;
    EXPECT_NE(run.report.find("heavy hitters log |" + finding), std::string::npos) << finding;
  }
  EXPECT_NE(run.report.find("QORVEX_ZELTAConnection"), std::string::npos);

  tavixtest::TempDir chip;
  TDemoRun none = RunOn(kDist + "/data/profiles/demo-chip", chip);
  ASSERT_TRUE(none.result.exited && none.result.exitStatus == 0) << tavixtest::Describe(none.result);
  EXPECT_NE(none.coreLog.find("Status: PHYSREAD.DLL failed to initialize properly"), std::string::npos) << none.coreLog;
  EXPECT_EQ(Count(none.resultFile, "<INSTANCE CLASSNAME=\"QORVEX_ZELTAPort\""), 0u);
  EXPECT_FALSE(none.resultFile.empty());
}

} // namespace
