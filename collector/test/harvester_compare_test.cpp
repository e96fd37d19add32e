// The comparison with earlier result files (-r), run as a user would, on
// real result files of this collector: one snapshot as the collector took
// it, and the same snapshot changed the way a later one could differ (a
// property changed, a sensor more), or taken on another operating system.
// The "html" consumer is a stand-in that writes down what the comparison
// left in the namespace it receives.
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include <tavixcore/CIMModel.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/TAVIXException.h>

#include "HarvesterRuns.h"
#include "SnapshotHelpers.h"
#include "testing/ChildProcess.h"
#include "testing/ModelBuilder.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace harvestertest;
using NQORVTAVIX20::ICIMClass;
using NQORVTAVIX20::ICIMInstance;
using NQORVTAVIX20::ICIMNamespace;
using NQORVTAVIX20::TCIMValue;
using tavixtest::ChildOptions;
using tavixtest::ChildResult;
using tavixtest::TempDir;

namespace {

const std::string kBase = "Unknown_Unknown_" + kStamp;

using tavixtest::EndsWith;
using tavixtest::Fill;
using tavixtest::Lines;

// Every instance of a class itself.
std::vector<boost::shared_ptr<ICIMInstance>> InstancesOf(const boost::shared_ptr<ICIMNamespace>& ns,
                                                         const std::string& className) {
  std::vector<boost::shared_ptr<ICIMInstance>> found;
  ns->GetClass(className)->EnumerateInstances(
      [&found](boost::shared_ptr<ICIMInstance> instance) {
        found.push_back(instance);
        return true;
      },
      false);
  return found;
}

// The result files every case compares, made once: a snapshot of this
// machine and two altered copies of it, all written by the collector's
// own writer.
struct TEarlierFiles {
  TempDir dir;
  std::string dist;    // a run directory with stand-in consumers
  std::string taken;   // as the collector wrote it
  std::string changed; // data-source version 3 and one sensor more
  std::string otherOS; // the operating system of another type
  std::string hostName;
  std::string failure; // why the files could not be made
};

TEarlierFiles* gFiles = nullptr;

void MakeEarlierFiles(TEarlierFiles& f) {
  f.dist = f.dir.file("dist");
  tavixtest::MirrorTree(kDist, f.dist, [](const std::string& rel) { return rel.find(".nsc.so") == std::string::npos; });
  tavixtest::MirrorTree(FAKE_CONSUMER_DIR, f.dist);

  const std::string first = f.dir.file("first");
  ::mkdir(first.c_str(), 0755);
  ChildResult r = tavixtest::RunChild(HarvesterOptions(f.dist + "/harvester", {"-b", "-d", first}, f.dir.path()));
  if (r.exitStatus != 0) {
    f.failure = "the first snapshot failed:\n" + tavixtest::Describe(r);
    return;
  }
  f.taken = f.dir.file("taken.xml.gz");
  if (::rename((first + "/" + kResultName).c_str(), f.taken.c_str()) != 0) {
    f.failure = "no result file from the first snapshot";
    return;
  }

  boost::shared_ptr<ICIMNamespace> changed = Load(f.taken);
  std::vector<boost::shared_ptr<ICIMInstance>> systems = InstancesOf(changed, "QORVEX_ComputerSystem");
  std::vector<boost::shared_ptr<ICIMInstance>> sources = InstancesOf(changed, "QORVEX_DataSource");
  if (systems.size() != 1 || sources.size() != 1) {
    f.failure = "the snapshot has no single system and data source";
    return;
  }
  f.hostName = systems[0]->GetProperty("Name")->ToString();
  sources[0]->SetPropertyValue("MajorVersion", TCIMValue("3"));
  tavixtest::AddInstance(changed, "QORVEX_SP_NumericSensor",
                         {{"CreationClassName", TCIMValue("QORVEX_SP_NumericSensor")},
                          {"SystemCreationClassName", TCIMValue("QORVEX_ComputerSystem")},
                          {"SystemName", TCIMValue(f.hostName)},
                          {"DeviceID", TCIMValue("fan-7")},
                          {"BaseUnits", TCIMValue(static_cast<unsigned short>(19))}});
  f.changed = f.dir.file("changed.xml.gz");
  if (!WriteResultFile(changed, f.changed)) {
    f.failure = "cannot write " + f.changed;
    return;
  }

  boost::shared_ptr<ICIMNamespace> otherOS = Load(f.taken);
  std::vector<boost::shared_ptr<ICIMInstance>> systemsOS = InstancesOf(otherOS, "QORVEX_OperatingSystem");
  if (systemsOS.size() != 1) {
    f.failure = "the snapshot has no single operating system";
    return;
  }
  // 58: a Windows type, where the snapshot's own is 36 (Linux).
  systemsOS[0]->SetPropertyValue("OSType", TCIMValue(static_cast<unsigned short>(58)));
  f.otherOS = f.dir.file("otheros.xml.gz");
  if (!WriteResultFile(otherOS, f.otherOS))
    f.failure = "cannot write " + f.otherOS;
}

struct TCompareCase {
  const char* name;
  // {taken}, {changed}, {otheros}, {out}, {tmp}, and {firmware}: the
  // checkout's result file of a program whose schema lacks a class the
  // rules name.
  std::vector<std::string> args;
  int status;
  // The end of the console; {base}, {host}, {standins}, {settings}, the above, and
  // {rules} with {rulesline}: the run's rules file and the line of its rule
  // for that class.
  std::string tail;
  // What the stand-in "html" consumer received: its call line, and what
  // the comparison left in the namespace. Empty: not called.
  std::string call;
  std::vector<std::string> differences;
  std::vector<std::string> left; // what stays in the output directory
  std::string coreLog = "";      // a line the core log must hold; {rulesline} as above
  // The tail is followed by the usage text, which ends the console.
  bool thenUsage = false;
};

void PrintTo(const TCompareCase& c, std::ostream* os) { *os << c.name; }

class HarvesterCompare : public ::testing::TestWithParam<TCompareCase> {
protected:
  static void SetUpTestSuite() {
    if (::geteuid() != 0)
      return;
    gFiles = new TEarlierFiles;
    MakeEarlierFiles(*gFiles);
  }
  static void TearDownTestSuite() {
    delete gFiles;
    gFiles = nullptr;
  }
  void SetUp() override {
    if (!gFiles)
      GTEST_SKIP() << "taking the earlier snapshot needs administrator rights";
    ASSERT_EQ("", gFiles->failure);
  }
  TempDir fTmp;
};

const char kUsageEnd[] = "\nNote: All options must be separated with one or more spaces.\n";
const char kCompareNeedsHtml[] = "ERROR: You should specify -v with -r.  Using -r alone will result in no output.\n\n";
const char kCompareNoText[] = "ERROR: Only -v is supported with -r.  The difference engine does "
                              "not support text output.\n\n";
const std::string kReportLine = "Writing HTML files to directory {out}/{base}\n";

// The rule of the class the firmware file's schema lacks.
const char kLackedRule[] = "<class name=\"QORVEX_ServProc_DialProtocolEndpoint\"";

// The line of `path` where `text` first stands; 0 when it does not.
size_t LineOf(const std::string& path, const std::string& text) {
  const std::string whole = tavixtest::ReadFile(path);
  const size_t at = whole.find(text);
  return at == std::string::npos ? 0 : 1 + static_cast<size_t>(std::count(whole.begin(), whole.begin() + at, '\n'));
}

std::string MismatchText() {
  return NQORVTAVIX20::TTAVIXException(NQORVTAVIX20::TTAVIXStatusCode::eStatusSchemaMismatch).what();
}

TEST_P(HarvesterCompare, ShowsTheDifferences) {
  const TCompareCase& c = GetParam();
  const std::string out = fTmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0755));
  auto fill = [&](std::string text) {
    text = Fill(text, "{taken}", gFiles->taken);
    text = Fill(text, "{changed}", gFiles->changed);
    text = Fill(text, "{otheros}", gFiles->otherOS);
    text = Fill(text, "{out}", out);
    text = Fill(text, "{tmp}", fTmp.path());
    text = Fill(text, "{host}", gFiles->hostName);
    text = Fill(text, "{standins}", StandInsLine(NoDevices(gFiles->dir.path()) + ", " + NoSMBios(gFiles->dir.path())));
    text = Fill(text, "{settings}", TestSettingsLine());
    text = Fill(text, "{firmware}", std::string(TAVIX_SOURCE_DIR) + "/plugins/kq/test/data/firmware-snapshot.xml");
    text = Fill(text, "{rules}", gFiles->dist + "/data/deltaspec.xml");
    text = Fill(text, "{rulesline}", std::to_string(LineOf(gFiles->dist + "/data/deltaspec.xml", kLackedRule)));
    return Fill(text, "{base}", kBase);
  };
  std::vector<std::string> args;
  for (const std::string& a : c.args)
    args.push_back(fill(a));
  ChildOptions options = HarvesterOptions(gFiles->dist + "/harvester", args, fTmp.path());
  const std::string calls = fTmp.file("calls.txt");
  const std::string differences = fTmp.file("differences.txt");
  const std::string coreLog = fTmp.file("core.log");
  options.env["TAVIX_TEST_CONSUMER_RECORD"] = calls;
  options.env["TAVIX_TEST_CONSUMER_DIFFERENCES"] = differences;
  options.env["TAVIX_LOGFILE"] = coreLog;
  ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(c.status, r.exitStatus) << tavixtest::Describe(r);
  const std::string tail = fill(c.tail);
  if (c.thenUsage) {
    EXPECT_TRUE(Contains(r.out, tail + "Syntax:\n") && EndsWith(r.out, kUsageEnd))
        << "expected\n"
        << tail << "\nand the usage text in\n"
        << r.out;
  } else {
    EXPECT_TRUE(EndsWith(r.out, tail)) << "expected the end\n" << tail << "\nin\n" << r.out;
  }

  std::vector<std::string> expectedCalls;
  if (!c.call.empty())
    expectedCalls.push_back(fill(c.call));
  EXPECT_EQ(expectedCalls, Lines(WithoutStaging(tavixtest::ReadFile(calls))));
  std::vector<std::string> expectedDifferences;
  for (const std::string& line : c.differences)
    expectedDifferences.push_back(fill(line));
  EXPECT_EQ(expectedDifferences, Lines(tavixtest::ReadFile(differences)));
  std::vector<std::string> left;
  for (const std::string& name : c.left)
    left.push_back(fill(name));
  EXPECT_EQ(left, DirectoryEntries(out));
  if (!c.coreLog.empty()) {
    EXPECT_TRUE(Contains(tavixtest::ReadFile(coreLog), fill(c.coreLog))) << tavixtest::ReadFile(coreLog);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HarvesterCompare,
    ::testing::Values(
        // The usual road: this machine now against an earlier file. The
        // consumer gets the differences, what vanished among them (the
        // sensor is only in the earlier file); the snapshot itself, the
        // comparison's container 0, carries the earlier values and the
        // run's own log (added after the comparison), as a plain run's
        // does. The earlier file is named for the report.
        TCompareCase{"OneEarlierFile",
                     {"-b", "-r", "{changed}", "-v", "-d", "{out}"},
                     0,
                     "Reading input file for comparison. ({changed})\nRunning DiffEngine\n" + kReportLine +
                         kBatchSuccess,
                     "html logs=1 compareFiles=string:{changed} directory=directory filename=string:{out}/{base} "
                     "nNamespaces=uint16:2",
                     {"class QORVEX_DataSource", "class QORVEX_SP_NumericSensor",
                      "delta 2 QORVEX_SP_NumericSensor.CreationClassName=\"QORVEX_SP_NumericSensor\","
                      "DeviceID=\"fan-7\",SystemCreationClassName=\"QORVEX_ComputerSystem\",SystemName=\"{host}\"  1",
                      "delta 4 QORVEX_DataSource.Name=\"Harvester\" MajorVersion 1",
                      "old QORVEX_DataSource.MajorVersion 2 <- 3"},
                     {"{base}"}},
        // Two earlier files: the consumer gets the differences themselves.
        // The sensor is only in the first earlier file, the version differs
        // there; the second earlier file is the snapshot as it was.
        TCompareCase{"TwoEarlierFiles",
                     {"-b", "-r", "{changed}", "{taken}", "-v", "-d", "{out}"},
                     0,
                     "Reading input file for comparison. ({changed})\n"
                     "Reading input file for comparison. ({taken})\nRunning DiffEngine\n" +
                         kReportLine + kBatchSuccess,
                     "html logs=1 compareFiles=string:{changed},{taken} directory=directory "
                     "filename=string:{out}/{base} nNamespaces=uint16:3",
                     {"class QORVEX_DataSource", "class QORVEX_SP_NumericSensor",
                      "delta 2 QORVEX_SP_NumericSensor.CreationClassName=\"QORVEX_SP_NumericSensor\","
                      "DeviceID=\"fan-7\",SystemCreationClassName=\"QORVEX_ComputerSystem\",SystemName=\"{host}\"  1",
                      "delta 4 QORVEX_DataSource.Name=\"Harvester\" MajorVersion 1"},
                     {"{base}"}},
        // An earlier file read with -i against another: the sensor is new
        // in the file that stands for now.
        TCompareCase{"InputAgainstEarlierFile",
                     {"-b", "-i", "{changed}", "-r", "{taken}", "-v", "-d", "{out}"},
                     0,
                     "Reading input file.\n{standins}{settings}Reading input file for comparison. ({taken})\n"
                     "Running DiffEngine\n" +
                         kReportLine + kBatchSuccess,
                     // The log records are the earlier run's, read with the file.
                     "html logs=1 compareFiles=string:{taken} directory=directory filename=string:{out}/{base} "
                     "nNamespaces=uint16:2",
                     {"class QORVEX_DataSource", "class QORVEX_SP_NumericSensor",
                      "delta 1 QORVEX_SP_NumericSensor.CreationClassName=\"QORVEX_SP_NumericSensor\","
                      "DeviceID=\"fan-7\",SystemCreationClassName=\"QORVEX_ComputerSystem\",SystemName=\"{host}\"  1",
                      "delta 4 QORVEX_DataSource.Name=\"Harvester\" MajorVersion 1",
                      "old QORVEX_DataSource.MajorVersion 3 <- 2"},
                     {"{base}"}},
        // Snapshots of different operating systems do not compare: the run
        // ends at once, without the key wait even outside batch mode, and
        // leaves its console log.
        TCompareCase{"OtherOperatingSystem",
                     {"-r", "{otheros}", "-v", "-d", "{out}"},
                     1,
                     "Running DiffEngine\nERROR: DiffEngine returned exception code " + MismatchText() +
                         "\n       earlier snapshot 1 is of another operating system (OSType 58, not 36)\n",
                     "",
                     {},
                     {"TAVIX_Output_" + kStamp + ".txt"},
                     "TCIMDiffEngine: These containers being compared are not equal"},
        // A file whose schema lacks a class the rules name, compared with
        // itself: the rules file's line names the class.
        TCompareCase{
            "RulesNameAClassTheSchemaLacks",
            {"-i", "{firmware}", "-r", "{firmware}", "-v", "-d", "{out}"},
            1,
            "Running DiffEngine\nERROR: DiffEngine returned exception code " +
                std::string(NQORVTAVIX20::TTAVIXException(NQORVTAVIX20::TTAVIXStatusCode::eStatusParseError).what()) +
                "\n       {rules} line {rulesline}: class 'QORVEX_ServProc_DialProtocolEndpoint' is not in "
                "the current snapshot's schema\n",
            "",
            {},
            {"TAVIX_Output_" + kStamp + ".txt"},
            "Class specified on line {rulesline} was not found in the schema"},
        TCompareCase{"EarlierFileMissing",
                     {"-b", "-r", "{tmp}/gone.xml.gz", "-v", "-d", "{out}"},
                     1,
                     "Reading input file for comparison. ({tmp}/gone.xml.gz)\n"
                     "ERROR: File '{tmp}/gone.xml.gz' not found.\n",
                     "",
                     {},
                     {}},
        TCompareCase{"WithoutHtml",
                     {"-b", "-r", "{taken}", "-d", "{out}"},
                     1,
                     kBanner + kCompareNeedsHtml,
                     "",
                     {},
                     {},
                     "",
                     true},
        TCompareCase{"WithText",
                     {"-b", "-r", "{taken}", "-v", "-text", "-d", "{out}"},
                     1,
                     kBanner + kCompareNoText,
                     "",
                     {},
                     {},
                     "",
                     true}),
    [](const ::testing::TestParamInfo<TCompareCase>& info) { return info.param.name; });

} // namespace
