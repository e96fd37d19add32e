// The hand-over of the snapshot to the "html" and "text" consumers: what
// each one receives, and how their failures end the run. The consumers are
// stand-ins that record what they are given.
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "HarvesterRuns.h"
#include "SnapshotHelpers.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace harvestertest;
using tavixtest::ChildOptions;
using tavixtest::ChildResult;
using tavixtest::TempDir;

namespace {

const std::string kBase = "Unknown_Unknown_" + kStamp;

struct TReportCase {
  const char* name;
  std::vector<std::string> args; // {out} and {in} stand for the paths
  const char* fail;              // a status the consumers throw, or nullptr
  int status;
  // The end of the console; {out}, {base} as above, {standins} the line of
  // the stand-ins the runs take, {settings} that of the fixed clock.
  std::string tail;
  // The lines the consumers recorded, in call order.
  std::vector<std::string> calls;
  std::vector<std::string> left; // what stays in the output directory
  bool silent = false;           // the consumers return having written nothing
};

void PrintTo(const TReportCase& c, std::ostream* os) { *os << c.name; }

using tavixtest::Fill;
using tavixtest::Lines;

class ReportHandOver : public ::testing::TestWithParam<TReportCase> {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot needs administrator rights";
  }
  TempDir fTmp;
};

TEST_P(ReportHandOver, GivesEachConsumerItsContext) {
  const TReportCase& c = GetParam();
  std::string dist = fTmp.file("dist");
  tavixtest::MirrorTree(kDist, dist, [](const std::string& rel) { return rel.find(".nsc.so") == std::string::npos; });
  tavixtest::MirrorTree(FAKE_CONSUMER_DIR, dist);
  const std::string program = dist + "/harvester";

  // An earlier snapshot for the cases that read one.
  std::string first = fTmp.file("first");
  ASSERT_EQ(0, ::mkdir(first.c_str(), 0755));
  ChildResult collected = tavixtest::RunChild(HarvesterOptions(program, {"-b", "-d", first}, fTmp.path()));
  ASSERT_EQ(0, collected.exitStatus) << tavixtest::Describe(collected);
  std::string input = fTmp.file("SYS_42.xml.gz");
  ASSERT_EQ(0, ::rename((first + "/" + kResultName).c_str(), input.c_str()));

  std::string out = fTmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  const std::string standIns = StandInsLine(NoDevices(fTmp.path()) + ", " + NoSMBios(fTmp.path()));
  auto fill = [&](const std::string& text) {
    return Fill(Fill(Fill(Fill(Fill(text, "{out}", out), "{in}", input), "{base}", kBase), "{standins}", standIns),
                "{settings}", TestSettingsLine());
  };
  std::vector<std::string> args;
  for (const std::string& a : c.args)
    args.push_back(fill(a));
  ChildOptions options = HarvesterOptions(program, args, fTmp.path());
  const std::string record = fTmp.file("consumers.txt");
  options.env["TAVIX_TEST_CONSUMER_RECORD"] = record;
  if (c.fail)
    options.env["TAVIX_TEST_CONSUMER_THROW"] = c.fail;
  if (c.silent)
    options.env["TAVIX_TEST_CONSUMER_SILENT"] = "1";
  ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(c.status, r.exitStatus) << tavixtest::Describe(r);
  const std::string tail = fill(c.tail);
  EXPECT_TRUE(r.out.size() >= tail.size() && r.out.compare(r.out.size() - tail.size(), tail.size(), tail) == 0)
      << "expected the end\n"
      << tail << "\nin\n"
      << r.out;

  std::vector<std::string> calls;
  for (const std::string& line : c.calls)
    calls.push_back(fill(line));
  EXPECT_EQ(calls, Lines(WithoutStaging(tavixtest::ReadFile(record))));
  std::vector<std::string> left;
  for (const std::string& name : c.left)
    left.push_back(fill(name));
  EXPECT_EQ(left, DirectoryEntries(out));
}

const char kHtmlCall[] = "html logs=1 directory=directory filename=string:{out}/{base} nNamespaces=uint16:1";
const char kTextCall[] = "text logs=1 directory=directory filename=string:{out}/{base} nNamespaces=uint16:1";
const char kWritten[] = "Writing XML data to file {out}/{base}.xml.gz\n";
const char kHtmlLine[] = "Writing HTML files to directory {out}/{base}\n";
const char kTextLine[] = "Writing Text report file {out}/{base}.txt\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ReportHandOver,
    ::testing::Values(
        TReportCase{"Html",
                    {"-b", "-v", "-d", "{out}"},
                    nullptr,
                    0,
                    std::string(kWritten) + kHtmlLine + kBatchSuccess,
                    {kHtmlCall},
                    {"{base}", "{base}.xml.gz"}},
        TReportCase{"Text",
                    {"-b", "-text", "-d", "{out}"},
                    nullptr,
                    0,
                    std::string(kWritten) + kTextLine + kBatchSuccess,
                    {kTextCall},
                    {"{base}.txt", "{base}.xml.gz"}},
        TReportCase{"HtmlThenText",
                    {"-b", "-text", "-v", "-d", "{out}"},
                    nullptr,
                    0,
                    std::string(kWritten) + kHtmlLine + kTextLine + kBatchSuccess,
                    {kHtmlCall, kTextCall},
                    {"{base}", "{base}.txt", "{base}.xml.gz"}},
        // A consumer that returns without having made its report has not
        // written it: the run does not end as a success.
        TReportCase{"HtmlWritesNothing",
                    {"-b", "-v", "-text", "-d", "{out}"},
                    nullptr,
                    1,
                    std::string(kHtmlLine) + "ERROR: HTML WriteContainer returned exception code File error\n" +
                        "       '{out}/{base}' was not written: the report wrote nothing.\n",
                    {kHtmlCall},
                    {"{base}.xml.gz"},
                    true},
        // No result file, so no log records either.
        TReportCase{"WithoutResultFile",
                    {"-b", "-x", "-v", "-d", "{out}"},
                    nullptr,
                    0,
                    std::string("Running analyzer plug-ins pass 2.\n{standins}{settings}") + kHtmlLine + kBatchSuccess,
                    {"html logs=0 directory=directory filename=string:{out}/{base} nNamespaces=uint16:1"},
                    {"{base}"}},
        // The report of an earlier file, named after it, into the directory.
        TReportCase{"Website",
                    {"-website", "-i", "{in}", "-v", "-d", "{out}"},
                    nullptr,
                    0,
                    "Reading input file.\n{standins}{settings}Writing HTML files to directory {out}/\n" + kBatchSuccess,
                    {"html logs=1 directory=directory filename=string:{out}/ mode=string:qel nNamespaces=uint16:1 "
                     "staging=directory"},
                    {"index.html", "page.html"}},
        TReportCase{"HtmlAccessDenied",
                    {"-b", "-v", "-text", "-d", "{out}"},
                    "27",
                    1,
                    std::string(kHtmlLine) + "ERROR: Access denied trying to write HTML files.\n",
                    {kHtmlCall},
                    {"{base}.xml.gz"}},
        TReportCase{"HtmlFails",
                    {"-b", "-v", "-d", "{out}"},
                    "11",
                    1,
                    std::string(kHtmlLine) + "ERROR: HTML WriteContainer returned exception code File error\n",
                    {kHtmlCall},
                    {"{base}.xml.gz"}},
        TReportCase{"TextAccessDenied",
                    {"-b", "-text", "-d", "{out}"},
                    "27",
                    1,
                    std::string(kTextLine) + "ERROR: Access denied trying to write Text files.\n",
                    {kTextCall},
                    {"{base}.xml.gz"}},
        TReportCase{"TextFails",
                    {"-b", "-text", "-d", "{out}"},
                    "3",
                    1,
                    std::string(kTextLine) + "ERROR: Text WriteContainer returned exception code Operation failed\n",
                    {kTextCall},
                    {"{base}.xml.gz"}},
        // The dump file is gone before the reports, so a failed report
        // leaves none.
        TReportCase{"DumpGoneBeforeAFailedReport",
                    {"-b", "-dumpxml", "-v", "-d", "{out}"},
                    "11",
                    1,
                    std::string(kHtmlLine) + "ERROR: HTML WriteContainer returned exception code File error\n",
                    {kHtmlCall},
                    {"{base}.xml.gz"}}),
    [](const ::testing::TestParamInfo<TReportCase>& info) { return info.param.name; });

} // namespace
