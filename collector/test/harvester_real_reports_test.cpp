// The reports of real runs, written by the real "text" and "html"
// consumers of the run directory: the plain-text report, the HTML report
// tree, the report of an earlier result file for a web site (-website) and
// the report of a comparison (-r). A consumer that is not in the run
// directory skips its tests.
#include <cctype>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <tavixcore/CIMModel.h>
#include <tavixcore/CIMValue.h>

#include "HarvesterRuns.h"
#include "SnapshotHelpers.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace harvestertest;
using NQORVTAVIX20::ICIMInstance;
using NQORVTAVIX20::ICIMNamespace;
using NQORVTAVIX20::TCIMValue;
using tavixtest::ChildResult;
using tavixtest::ReadFile;
using tavixtest::TempDir;

namespace {

const std::string kBase = "Unknown_Unknown_" + kStamp;

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

using tavixtest::EndsWith;

// The text of every .html file directly in `dir`.
std::string AllPages(const std::string& dir) {
  std::string text;
  for (const std::string& name : DirectoryEntries(dir))
    if (EndsWith(name, ".html"))
      text += ReadFile(dir + "/" + name);
  return text;
}

// The text of the "Collection time" row of a report's overview page; empty
// when the page or the row is missing.
std::string CollectionTimeShown(const std::string& tree) {
  const std::string page = ReadFile(tree + "/system_overview.html");
  const size_t label = page.find("Collection time");
  if (label == std::string::npos)
    return std::string();
  const size_t begin = page.find("<td>", label);
  const size_t end = begin == std::string::npos ? std::string::npos : page.find("</td>", begin);
  return end == std::string::npos ? std::string() : page.substr(begin + 4, end - begin - 4);
}

class HarvesterRealReports : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot needs administrator rights";
    fOut = fTmp.file("out");
    ASSERT_EQ(0, ::mkdir(fOut.c_str(), 0755));
  }

  // Why a test of the consumer cannot run; empty when it can.
  static std::string Missing(const char* name) {
    const std::string library = kDist + "/lib" + name + ".nsc.so";
    if (Exists(library))
      return std::string();
    return library + " is not built: the \"" + name + "\" report is not tested";
  }

  ChildResult Run(const std::vector<std::string>& args) {
    return tavixtest::RunChild(HarvesterOptions(kDist + "/harvester", args, fTmp.path()));
  }

  TempDir fTmp;
  std::string fOut;
};

TEST_F(HarvesterRealReports, TextReportOfTheWholeSnapshot) {
  if (const std::string why = Missing("text"); !why.empty())
    GTEST_SKIP() << why;
  ChildResult r = Run({"-b", "-text", "-d", fOut});
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  ASSERT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_TRUE(EndsWith(r.out, "Writing Text report file " + fOut + "/" + kBase + ".txt\n" + kBatchSuccess)) << r.out;
  EXPECT_EQ((std::vector<std::string>{kBase + ".txt", kBase + ".xml.gz"}), DirectoryEntries(fOut));

  const std::string text = ReadFile(fOut + "/" + kBase + ".txt");
  ASSERT_FALSE(text.empty());
  // Readable: plain text lines, fixed-width tables, and what the snapshot
  // holds (the collector's own data-source record among it).
  for (char c : text)
    ASSERT_TRUE(c == '\n' || std::isprint(static_cast<unsigned char>(c)))
        << "byte " << static_cast<int>(static_cast<unsigned char>(c)) << " in the report";
  EXPECT_EQ('\n', text.back());
  EXPECT_TRUE(Contains(text, "\n+-")) << text;
  EXPECT_TRUE(Contains(text, "|Harvester")) << text;
  boost::shared_ptr<ICIMNamespace> snapshot = Load(fOut + "/" + kBase + ".xml.gz");
  std::vector<TProperties> systems = Instances(snapshot, "QORVEX_ComputerSystem");
  ASSERT_EQ(1u, systems.size());
  EXPECT_TRUE(Contains(text, "|" + systems[0]["Name"])) << "the system's name is missing";
}

TEST_F(HarvesterRealReports, TextReportThatCannotBeWrittenEndsTheRun) {
  if (const std::string why = Missing("text"); !why.empty())
    GTEST_SKIP() << why;
  // Another user, who may read the run directory and an earlier result
  // file but not write into the output directory.
  ChildResult taken = Run({"-b", "-d", fOut});
  ASSERT_EQ(0, taken.exitStatus) << tavixtest::Describe(taken);
  ASSERT_EQ(0, ::chmod(fTmp.path().c_str(), 0755));
  const std::string dist = fTmp.file("dist");
  tavixtest::MirrorTree(kDist, dist);
  const std::string input = fTmp.file("SYS_42.xml.gz");
  ASSERT_EQ(0, ::rename((fOut + "/" + kResultName).c_str(), input.c_str()));
  ASSERT_EQ(0, ::chmod(input.c_str(), 0644));
  const std::string locked = fTmp.file("locked");
  ASSERT_EQ(0, ::mkdir(locked.c_str(), 0555));

  tavixtest::ChildOptions options =
      HarvesterOptions(dist + "/harvester", {"-b", "-i", input, "-x", "-text", "-d", locked}, fTmp.path());
  options.uid = options.gid = kNobody;
  ChildResult r = tavixtest::RunChild(options);
  if (!r.started)
    GTEST_SKIP() << "cannot run as another user here: " << r.startError;
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(1, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_TRUE(EndsWith(r.out, "Writing Text report file " + locked + "/" + kBase +
                                  ".txt\nERROR: Access denied trying to write Text files.\n"))
      << r.out;
  EXPECT_EQ(std::vector<std::string>(), DirectoryEntries(locked));
}

TEST_F(HarvesterRealReports, HtmlReportTreeAndItsWebsiteForm) {
  if (const std::string why = Missing("html"); !why.empty())
    GTEST_SKIP() << why;
  ChildResult r = Run({"-b", "-v", "-d", fOut});
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  ASSERT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  const std::string tree = fOut + "/" + kBase;
  EXPECT_TRUE(EndsWith(r.out, "Writing HTML files to directory " + tree + "\n" + kBatchSuccess)) << r.out;
  EXPECT_TRUE(Exists(tree + "/index.html"));
  const std::string pages = AllPages(tree);
  EXPECT_TRUE(Contains(pages, "Harvester")) << "the data-source record is not in the report";
  // The sort script belongs to the web-site form only.
  EXPECT_FALSE(Exists(tree + "/tavix_sort.js"));

  // The same snapshot as a web site: into the directory itself, named after
  // the file, sortable tables.
  const std::string site = fTmp.file("site");
  ASSERT_EQ(0, ::mkdir(site.c_str(), 0755));
  ChildResult w = Run({"-b", "-website", "-i", fOut + "/" + kBase + ".xml.gz", "-v", "-d", site});
  ASSERT_TRUE(w.exited) << tavixtest::Describe(w);
  ASSERT_EQ(0, w.exitStatus) << tavixtest::Describe(w);
  EXPECT_TRUE(EndsWith(w.out, "Writing HTML files to directory " + site + "/\n" + kBatchSuccess)) << w.out;
  EXPECT_TRUE(Exists(site + "/index.html"));
  EXPECT_FALSE(Exists(site + "/" + kBase + ".xml.gz")) << "-website writes no result file";
  if (Exists(kDist + "/data/tavix_sort.js")) {
    EXPECT_EQ(ReadFile(kDist + "/data/tavix_sort.js"), ReadFile(site + "/tavix_sort.js"));
  }
  EXPECT_TRUE(Contains(AllPages(site), "sortable")) << "no sortable table in the web-site form";
}

TEST_F(HarvesterRealReports, ComparisonReportShowsNewAndOldValues) {
  if (const std::string why = Missing("html"); !why.empty())
    GTEST_SKIP() << why;
  // An earlier snapshot of this machine, with another data-source version.
  const std::string first = fTmp.file("first");
  ASSERT_EQ(0, ::mkdir(first.c_str(), 0755));
  ChildResult taken = Run({"-b", "-d", first});
  ASSERT_EQ(0, taken.exitStatus) << tavixtest::Describe(taken);
  boost::shared_ptr<ICIMNamespace> earlier = Load(first + "/" + kResultName);
  bool changed = false;
  earlier->GetClass("QORVEX_DataSource")
      ->EnumerateInstances(
          [&changed](boost::shared_ptr<ICIMInstance> source) {
            source->SetPropertyValue("MajorVersion", TCIMValue("3"));
            changed = true;
            return false;
          },
          false);
  ASSERT_TRUE(changed);
  const std::string earlierFile = fTmp.file("earlier.xml.gz");
  ASSERT_TRUE(WriteResultFile(earlier, earlierFile));

  ChildResult r = Run({"-b", "-r", earlierFile, "-v", "-d", fOut});
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  ASSERT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  const std::string tree = fOut + "/" + kBase;
  EXPECT_TRUE(EndsWith(r.out, "Running DiffEngine\nWriting HTML files to directory " + tree + "\n" + kBatchSuccess))
      << r.out;
  // A comparison writes no result file.
  EXPECT_EQ(std::vector<std::string>{kBase}, DirectoryEntries(fOut));
  const std::string pages = AllPages(tree);
  EXPECT_TRUE(Contains(pages, "<span class='new'> New: { 2 }</span><br><span class='old'>Old: { 3 }</span>"))
      << "the changed version is not shown with its old value";
}

// A snapshot's report shows when it was collected however it is made: by
// the collecting run, from the result file, as a web site, and compared
// with an earlier file by a run that reads it. A comparison that collects
// anew writes no result file; its report shows its own collection, taken
// from its own log, never an older log's entry nor "Unknown".
TEST_F(HarvesterRealReports, EveryReportOfOneSnapshotShowsOneCollectionTime) {
  if (const std::string why = Missing("html"); !why.empty())
    GTEST_SKIP() << why;
  ChildResult plain = Run({"-b", "-v", "-d", fOut});
  ASSERT_EQ(0, plain.exitStatus) << tavixtest::Describe(plain);
  const std::string file = fOut + "/" + kResultName;
  const std::string expected = CollectionTimeShown(fOut + "/" + kBase);
  ASSERT_NE("", expected) << "no collection time on the collecting run's overview";
  EXPECT_NE("Unknown", expected);

  struct TCase {
    const char* name;
    std::vector<std::string> args; // before "-d <dir>"
    bool website;                  // the report is the directory itself
    bool same;                     // a comparison of the file with itself
    bool anew;                     // a snapshot collected by the run itself
  };
  const std::vector<TCase> cases = {
      {"read back", {"-b", "-i", file, "-v"}, false, false, false},
      {"web site", {"-b", "-website", "-i", file, "-v"}, true, false, false},
      {"compared, collected anew", {"-b", "-r", file, "-v"}, false, false, true},
      {"compared, read back", {"-b", "-i", file, "-r", file, "-v"}, false, true, false},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = fTmp.file("run" + std::to_string(n++));
    ASSERT_EQ(0, ::mkdir(dir.c_str(), 0755));
    std::vector<std::string> args = c.args;
    args.push_back("-d");
    args.push_back(dir);
    ChildResult r = Run(args);
    ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
    ASSERT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
    const std::string shown = CollectionTimeShown(c.website ? dir : dir + "/" + kBase);
    if (c.anew) {
      EXPECT_NE("Unknown", shown);
      EXPECT_NE("", shown);
      EXPECT_GE(shown, expected) << "a collection after the first shows an earlier time";
    } else {
      EXPECT_EQ(expected, shown) << r.out;
    }
    // A comparison that found nothing says so, naming the earlier file.
    if (c.same) {
      const std::string changes = ReadFile(dir + "/" + kBase + "/changes.html");
      EXPECT_TRUE(Contains(changes, "No differences from " + file)) << changes;
    }
  }
}

// A snapshot with the operating system's event log (synthetic, see
// make_winlog_snapshot.py) gets the event-log view, both its views, and
// the navigation line to it.
TEST_F(HarvesterRealReports, WindowsEventsGetTheEventLogView) {
  if (const std::string why = Missing("html"); !why.empty())
    GTEST_SKIP() << why;
  ChildResult r = Run(
      {"-b", "-i", std::string(TAVIX_SOURCE_DIR) + "/consumers/html/test/data/winlog-snapshot.xml", "-v", "-d", fOut});
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  ASSERT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  std::string tree;
  for (const std::string& name : DirectoryEntries(fOut))
    if (Exists(fOut + "/" + name + "/index.html"))
      tree = fOut + "/" + name;
  ASSERT_NE("", tree) << r.out;
  for (const char* page :
       {"winlog_detail.html", "winlog.html", "winlog_list.html", "winlog.512.html", "winlog.512_list.html"})
    EXPECT_TRUE(Exists(tree + "/" + page)) << page;
  const std::string list = ReadFile(tree + "/winlog_list.html");
  // Newest first: the description as markup in a script literal, the data
  // bytes as texts of two hexadecimal digits.
  EXPECT_TRUE(Contains(list, "log_records[0] = new log_record(0, \"Service &quot;backup&quot; started.\", "
                             "new Array(\"10\",\"ff\"));"))
      << list;
  EXPECT_TRUE(Contains(list, "log_records[2] = new log_record(2, \"The device did not respond.\", "
                             "new Array(\"01\",\"02\",\"03\",\"04\",\"0a\",\"ff\"));"))
      << list;
  EXPECT_TRUE(Contains(AllPages(tree), "href=winlog.512.html")) << "no navigation line to the view";
}

} // namespace
