// The RAID analysis as the collector reaches it: loaded by the plug-in
// manager, and run by the real harvester over a synthetic result file
// (test/data/raid-snapshot.xml, made by make_snapshot.py beside it).
#include <memory>
#include <sys/stat.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>
#include "testing/ChildProcess.h"
#include "testing/ModelBuilder.h"
#include "testing/PluginRun.h"
#include "testing/ResultFile.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;

namespace {

const std::string kDist = TAVIX_DIST_DIR;
const std::string kData = TAVIX_TEST_DATA_DIR;
const char kPlugin[] = "libarrayreview.pi.so";

bool IsOtherPlugin(const std::string& relative) {
  return relative.find('/') == std::string::npos && relative.compare(0, 3, "lib") == 0 &&
         tavixtest::EndsWith(relative, ".pi.so") && relative != kPlugin;
}

// The messages of the instances of one class of a namespace, in order.
std::vector<std::string> Messages(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& cls) {
  std::vector<std::string> messages;
  ns->GetClass(cls)->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> i) {
        messages.push_back(i->GetProperty("Message")->ToString());
        return true;
      },
      false);
  return messages;
}

TEST(ArrayReviewPlugin, FindingsArriveThroughThePluginManager) {
  tavixtest::PluginRunOptions options;
  options.distDir = kDist;
  options.keepPlugins = {kPlugin};
  tavixtest::PluginRun run(options);
  run.Keeper();
  tavixtest::PluginRun::Namespaces n = run.Allocate();
  // The manager loaded the schema into the repository; the snapshot's data
  // goes there as a collector's would.
  tavixtest::AddInstance(
      n.repository, "QORVEX_BadStripeData",
      {{"ControllerNum", TCIMValue("0")}, {"LogicalDrive", TCIMValue("2")}, {"NumBadStripes", TCIMValue("1")}});

  boost::shared_ptr<IProvider> provider = tavixtest::FindProvider(n, "libarrayreview");
  ASSERT_TRUE(provider);
  EXPECT_EQ("Vtray Analysis", provider->GetDisplayName());
  std::vector<std::string> classes;
  const size_t mark = tavixtest::CoreLogSize();
  size_t instances = 0;
  provider->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
    classes.push_back(c->GetName());
    c->EnumerateInstances(
        [&](boost::shared_ptr<ICIMInstance>) {
          ++instances;
          return true;
        },
        false);
    return true;
  });
  EXPECT_EQ(std::vector<std::string>{"QORVEX_VTRAYHeavyHittersAnalysis"}, classes);
  EXPECT_EQ(0u, instances);
  std::vector<std::pair<int, std::string>> expected = {
      {ILogger::eHeavyHitter, "Vaultray: Logical drive 2 on controller 0 has 1 bad stripes"}};
  EXPECT_EQ(expected, tavixtest::CoreLogEntries(mark));
}

TEST(ArrayReviewPlugin, HarvesterReportsTheFindingsOfAnInputFile) {
  tavixtest::TempDir tmp;
  const std::string dir = tmp.file("run");
  // Only this plug-in beside the program: no other one can touch the machine.
  tavixtest::MirrorTree(kDist, dir, [](const std::string& relative) { return !IsOtherPlugin(relative); });
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0700));
  tavixtest::ChildOptions options;
  options.argv = {dir + "/harvester", "-b", "-i", kData + "/raid-snapshot.xml", "-d", out};
  options.env["TAVIX_INCLUDE"] = "libarrayreview";
  options.env["TAVIX_SMBIOS_DUMP"] = tmp.file("no-smbios-dump.bin");
  options.stdinText = "";
  options.workDir = tmp.path();
  options.timeoutSeconds = 60;
  tavixtest::ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  EXPECT_EQ(std::string::npos, r.out.find("threw exception")) << r.out;

  // The file is named after the snapshot's system and the time of the run.
  const std::string result = tavixtest::ResultFileOf(r);
  ASSERT_EQ(0u, result.find(out + "/0000RAID_SYNTH001_")) << r.out;
  ASSERT_TRUE(tavixtest::EndsWith(result, ".xml.gz")) << r.out;
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromXMLFile(ns, result);
  EXPECT_EQ(tavixtest::Lines(tavixtest::ReadFile(kData + "/raid-snapshot.findings.txt")),
            Messages(ns, "QORVEX_HeavyHittersLogRecord"));
  for (const std::string& m : Messages(ns, "QORVEX_TAVIXLogRecord")) {
    EXPECT_EQ(std::string::npos, m.find("threw exception")) << m;
    EXPECT_EQ(std::string::npos, m.find("Arrayreview")) << m;
  }
}

} // namespace
