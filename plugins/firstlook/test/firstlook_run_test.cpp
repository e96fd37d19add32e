// The basic analysis as the collector reaches it: loaded by the plug-in
// manager beside its pattern file, and run by the real harvester over the
// synthetic demo machines (data/profiles/demo and demo-chip).
#include <dirent.h>
#include <dlfcn.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>
#include "FirstLookTestSupport.h"
#include "testing/ResultFile.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;
using namespace firstlooktest;

namespace {

const std::string kDist = TAVIX_DIST_DIR;
const char kPlugin[] = "libfirstlook.pi.so";

// Asks the plug-in for its classes through the manager, as the analyzer
// pass does; returns the class names.
std::vector<std::string> RunAnalysis(const tavixtest::PluginRun::Namespaces& n) {
  // A provider that is not found gives an empty class list, which the caller's comparison of names
  // then reports as a failure.
  boost::shared_ptr<IProvider> provider = tavixtest::FindProvider(n, "libfirstlook");
  std::vector<std::string> classes;
  if (!provider)
    return classes;
  EXPECT_EQ("Basic Analysis", provider->GetDisplayName());
  provider->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
    classes.push_back(c->GetName());
    size_t instances = 0;
    // The findings go to the core log as a side effect; the analysis class itself must deliver no
    // instances.
    c->EnumerateInstances(
        [&](boost::shared_ptr<ICIMInstance>) {
          ++instances;
          return true;
        },
        false);
    EXPECT_EQ(0u, instances);
    return true;
  });
  return classes;
}

// Names that begin with a dot are left out, which also drops the directory's own two entries. A
// directory that cannot be opened gives an empty list, and the order is whatever readdir delivers.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.')
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// Returns the full path of the first match, or an empty string. Only names that begin with
// TAVIX_Output are passed over; one that has it further on still counts.
std::string FileEndingIn(const std::string& dir, const std::string& ending) {
  for (const std::string& name : Entries(dir))
    if (tavixtest::EndsWith(name, ending) && name.find("TAVIX_Output") != 0)
      return dir + "/" + name;
  return "";
}

// The messages of the heavy-hitter records of a result file.
std::vector<std::string> HeavyHitters(const std::string& file) {
  // The file is loaded into a namespace of its own, so the records returned come from that file
  // alone.
  TNs ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromXMLFile(ns, file);
  std::vector<std::string> out;
  ns->GetClass("QORVEX_HeavyHittersLogRecord")
      ->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> i) {
            out.push_back(i->GetProperty("Message")->GetValue().ToString());
            return true;
          },
          false);
  return out;
}

bool Holds(const std::vector<std::string>& list, const std::string& text) {
  for (const std::string& s : list)
    if (s == text)
      return true;
  return false;
}

} // namespace

// Runs the plug-in twice through the manager, first with the pattern file in place and then with
// it moved away, and takes the logged findings as the result.
TEST(FirstLookPlugin, FindingsArriveThroughThePluginManager) {
  tavixtest::PluginRunOptions options;
  options.distDir = kDist;
  options.keepPlugins = {kPlugin};
  tavixtest::PluginRun run(options);
  run.Keeper();
  tavixtest::PluginRun::Namespaces n = run.Allocate();
  // A machine type that draws the caveat, so a finding from a later rule shows that the series
  // went on after the log rule.
  Machine(n.repository, "QI01", 36);
  const std::string stamp = "20110228194715.000000-060";
  tavixtest::AddInstance(n.repository, "QORVEX_ZDKLog",
                         {{"CreationClassName", S("QORVEX_ZDKLog")},
                          {"LogCreationClassName", S("Log")},
                          {"LogName", S("ZDKEvent")},
                          {"RecordID", S("1")},
                          {"MessageTimestamp", TCIMValue(TCIMDateTime(stamp))},
                          {"Message", S("Fan 2 speed below threshold")}});
  // The display time is made from the same stamp by the same conversion the rule uses, so the
  // expectation does not spell out a time format.
  const std::string finding = "KVB: (" + TCIMDateTime(stamp).ToUIString() + ") Fan 2 speed below threshold";
  {
    TLogMark mark;
    EXPECT_EQ(std::vector<std::string>{"QORVEX_HeavyHittersAnalysis"}, RunAnalysis(n));
    // The order matters here: the log rule reports before the caveat does.
    EXPECT_EQ(Findings({finding, kCaveat}), mark.Findings());
    EXPECT_TRUE(mark.Only(ILogger::eError).empty());
  }
  // Without the pattern file the log rule says so and the series goes on.
  const std::string file = run.Dir() + "/messages.xml";
  // The rename must succeed before the second half means anything, hence ASSERT; the file gets its
  // name back at the end of the case.
  ASSERT_EQ(0, std::rename(file.c_str(), (file + ".away").c_str()));
  {
    // This fresh snapshot holds no log message, so it is the status entry that shows the pattern
    // file was not found.
    tavixtest::PluginRun::Namespaces again = run.Allocate();
    Machine(again.repository, "QI01", 36);
    TLogMark mark;
    RunAnalysis(again);
    EXPECT_EQ(Findings({kCaveat}), mark.Findings());
    EXPECT_EQ((TEntries{{ILogger::eStatus, "Cannot open messages.xml file"}}), mark.Only(ILogger::eStatus));
  }
  ASSERT_EQ(0, std::rename((file + ".away").c_str(), file.c_str()));
}

TEST(FirstLookPlugin, ALoadWithoutAManagerLogsAndKeepsTheLibrary) {
  // A process of its own, so that no plug-in manager exists yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Loading a library runs its static initialisers before dlopen returns, so the mark has to be
  // set first. The child exits with 0 only if the library stayed loaded and exactly one entry, the
  // expected error, was written.
  EXPECT_EXIT(
      {
        TLogMark mark;
        void* library = dlopen((kDist + "/" + kPlugin).c_str(), RTLD_NOW | RTLD_LOCAL);
        const TEntries entries = mark.Entries();
        const std::string expected = "Basic Analysis: no plug-in manager to register with";
        const bool ok =
            library && entries.size() == 1 && entries[0].first == ILogger::eError && entries[0].second == expected;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

namespace {

// What one harvester run leaves behind. The findings stay empty when no result file is known, and
// the text stays empty when the folder has no .txt file, so an absent output shows up as a failed
// expectation.
struct THarvesterRun {
  tavixtest::ChildResult result;
  std::vector<std::string> findings;
  std::string text;
};

// Runs the built harvester as a child process in the given folder, which should be empty
// beforehand because the text report is found there by its ending alone. The machine profile and
// the local time come from the environment, which keeps runs comparable.
THarvesterRun Harvester(const std::string& machine, const std::string& dir) {
  tavixtest::ChildOptions o;
  o.argv = {kDist + "/harvester", "-b", "-v", "-text", "-d", dir};
  o.env["TAVIX_MACHINE_PROFILE"] = kDist + "/data/profiles/" + machine;
  o.env["TAVIX_TEST_LOCAL_TIME"] = "20110302070509.000000+060";
  o.stdinText = "";
  o.workDir = dir;
  o.timeoutSeconds = 90;
  THarvesterRun run;
  run.result = tavixtest::RunChild(o);
  const std::string result = tavixtest::ResultFileOf(run.result);
  if (!result.empty())
    run.findings = HeavyHitters(result);
  const std::string text = FileEndingIn(dir, ".txt");
  if (!text.empty())
    run.text = tavixtest::ReadFile(text);
  return run;
}

} // namespace

TEST(FirstLookHarvester, DemoMachines) {
  const std::string f1 = NFirstLook::FindingF1();
  const std::vector<std::string> driverFindings = {f1,
                                                   NFirstLook::FindingF2(),
                                                   NFirstLook::FindingF3(),
                                                   NFirstLook::FindingF4(),
                                                   NFirstLook::FindingF5(),
                                                   NFirstLook::FindingF6()};
  {
    tavixtest::TempDir dir;
    THarvesterRun run = Harvester("demo", dir.path());
    // ASSERT stops the case here with a description of the child, since the checks below would
    // only repeat a failed run.
    ASSERT_TRUE(run.result.exited && run.result.exitStatus == 0) << tavixtest::Describe(run.result);
    EXPECT_TRUE(Holds(run.findings, kCaveat));
    bool kvb = false;
    // The time between the opening bracket and the closing one is left open; only the prefix and
    // the message itself are compared.
    for (const std::string& f : run.findings)
      kvb |= f.find("KVB: (") == 0 && tavixtest::EndsWith(f, ") Fan 2 speed below threshold");
    EXPECT_TRUE(kvb);
    for (const std::string& f : driverFindings)
      EXPECT_FALSE(Holds(run.findings, f));
    EXPECT_NE(std::string::npos, run.text.find("Fan 2 speed below threshold"));
    EXPECT_NE(std::string::npos, run.text.find("the PCI Information report may misrepresent"));
  }
  {
    tavixtest::TempDir dir;
    THarvesterRun run = Harvester("demo-chip", dir.path());
    ASSERT_TRUE(run.result.exited && run.result.exitStatus == 0) << tavixtest::Describe(run.result);
    EXPECT_FALSE(Holds(run.findings, kCaveat));
    // This text arises only in the H8 check on a Linux system without the qorvsmb driver, so it
    // shows that the whole path to that check was taken.
    EXPECT_TRUE(Holds(run.findings, f1));
    // Only the opening sentence is looked for in the text report, so the runs of tabs and blanks
    // inside the finding play no part.
    EXPECT_NE(std::string::npos,
              run.text.find("There is an Veloma Service Processor (VLM) service processor persent,"));
  }
}
