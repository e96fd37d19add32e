// The demo machine's diagnostics through both of their callers: the
// records harvester -diags keeps in its result file and the records
// probeshell run prints must tell the same for every pairing. The devices
// are synthetic (the demo machine's device set).
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "HarvesterRuns.h"
#include "SnapshotHelpers.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

namespace {

// (device name, test name) -> the record texts of that pairing.
typedef std::map<std::pair<std::string, std::string>, std::vector<std::string>> TRecordTexts;

TRecordTexts ProbeshellRecords(const std::string& out) {
  TRecordTexts texts;
  const std::regex pairing(R"(^.* \[([^\]]*)\] - .* \[([^\]]*)\]$)");
  std::pair<std::string, std::string> current;
  bool inRun = false;
  for (const std::string& line : tavixtest::Lines(out)) {
    std::smatch m;
    if (line == "-------------------------------------") {
      inRun = !inRun;
      continue;
    }
    if (!inRun)
      continue;
    if (std::regex_match(line, m, pairing)) {
      current = {m[1], m[2]};
      texts[current];
    } else if (!line.empty()) {
      texts[current].push_back(line);
    }
  }
  return texts;
}

TEST(ProbeshellOracle, HarvesterAndProbeshellKeepTheSameRecordTexts) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  const std::string profile = harvestertest::kDist + "/data/profiles/demo";
  tavixtest::TempDir tmp;
  const std::string out = tmp.file("out");
  ::mkdir(out.c_str(), 0700);
  tavixtest::ChildOptions h =
      harvestertest::HarvesterOptions(harvestertest::kDist + "/harvester", {"-b", "-diags", "-d", out}, tmp.path());
  h.env.erase("TAVIX_DEVICES");
  h.env["TAVIX_MACHINE_PROFILE"] = profile;
  h.timeoutSeconds = 120;
  const tavixtest::ChildResult harvester = tavixtest::RunChild(h);
  ASSERT_TRUE(harvester.exited && harvester.exitStatus == 0) << tavixtest::Describe(harvester);
  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> snapshot = harvestertest::Load(out + "/" + harvestertest::kResultName);
  ASSERT_TRUE(snapshot);
  TRecordTexts fromHarvester;
  for (const harvestertest::TProperties& r : harvestertest::Instances(snapshot, "QORVEX_TAVIXDiagnosticLogRecord"))
    fromHarvester[{r.at("RecordID"), r.at("LogName")}].push_back(r.at("Message"));

  tavixtest::ChildOptions p;
  p.argv = {harvestertest::kDist + "/probeshell", "run"};
  p.env["TAVIX_MACHINE_PROFILE"] = profile;
  p.stdinText = "";
  p.workDir = tmp.path();
  p.timeoutSeconds = 60;
  const tavixtest::ChildResult probeshell = tavixtest::RunChild(p);
  ASSERT_TRUE(probeshell.exited && probeshell.exitStatus == 0) << tavixtest::Describe(probeshell);
  const TRecordTexts fromProbeshell = ProbeshellRecords(probeshell.out);

  // Four tapes with four tests each and the DVD drive with two.
  EXPECT_EQ(18u, fromHarvester.size());
  EXPECT_EQ(fromHarvester, fromProbeshell) << harvester.out << "\n" << probeshell.out;
}

} // namespace
