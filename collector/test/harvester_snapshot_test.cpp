// Whole runs of the real harvester on this machine: the result file, reading
// it back with -i, the version check, the dump file, and writes that fail.
#include <climits>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <saxreader/CIMSaxReader.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>

#include "Harvester.h"
#include "HarvesterRuns.h"
#include "SnapshotHelpers.h"
#include "testing/ChildProcess.h"
#include "testing/CimXmlNamespace.h"
#include "testing/FileSizeLimit.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;
using namespace harvestertest;
using tavixtest::ChildOptions;
using tavixtest::ChildResult;
using tavixtest::TempDir;

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// RecordID -> Message of every log record.
std::map<std::string, std::string> RecordMessages(const boost::shared_ptr<ICIMNamespace>& ns) {
  std::map<std::string, std::string> byId;
  for (TProperties& r : LogRecords(ns))
    byId[r["RecordID"]] = r["Message"];
  return byId;
}

// The RecordIDs are "0" to "n-1", each once.
void ExpectRecordsNumberedFromZero(const boost::shared_ptr<ICIMNamespace>& ns) {
  std::vector<TProperties> records = LogRecords(ns);
  std::set<std::string> ids;
  for (TProperties& r : records)
    ids.insert(r["RecordID"]);
  std::set<std::string> expected;
  for (size_t i = 0; i < records.size(); ++i)
    expected.insert(std::to_string(i));
  EXPECT_EQ(expected, ids);
}

class SnapshotRun : public ::testing::Test {
protected:
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "collecting a snapshot needs administrator rights";
  }

  std::string Dir(const std::string& name) {
    std::string dir = fTmp.file(name);
    EXPECT_EQ(0, ::mkdir(dir.c_str(), 0755));
    EXPECT_EQ(0, ::chmod(dir.c_str(), 0755));
    return dir;
  }

  ChildResult Run(const std::vector<std::string>& args) {
    return tavixtest::RunChild(HarvesterOptions(kDist + "/harvester", args, fTmp.path()));
  }

  // A whole snapshot into a new directory; the path of its result file.
  std::string Collect(const std::string& name) {
    std::string out = Dir(name);
    ChildResult r = Run({"-b", "-d", out});
    EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
    return out + "/" + kResultName;
  }

  TempDir fTmp;
};

TEST_F(SnapshotRun, CollectsAndWritesAResultFileThatReadsBack) {
  std::string out = Dir("out");
  ChildResult r = Run({"-b", "-d", out});
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_EQ("", r.err);

  // The steps in their order; the system plug-in's line names it.
  const std::vector<std::string> steps = {kBanner + Opened(out) +
                                              "Copying Schema...\n\nRunning collector plug-ins pass 1.\n",
                                          "   libsystem: ",
                                          "Running collector plug-ins pass 2.\n",
                                          "Running analyzer plug-ins pass 1.\n",
                                          "Running analyzer plug-ins pass 2.\n",
                                          "Adding QORV TAVIX log entries to XML file.\nWriting XML data to file " +
                                              out + "/" + kResultName + "\n" + kBatchSuccess};
  size_t at = 0;
  for (const std::string& step : steps) {
    size_t found = r.out.find(step, at);
    ASSERT_NE(std::string::npos, found) << "missing, in order: " << step << "\nin\n" << r.out;
    at = found + step.size();
  }
  EXPECT_EQ(r.out.size(), at) << r.out;

  // Only the result file stays: no console log, no partial file.
  EXPECT_EQ(std::vector<std::string>{kResultName}, DirectoryEntries(out));

  // Our reader takes in all of it: written again, it gives the same bytes.
  const std::string path = out + "/" + kResultName;
  const std::string text = Gunzip(path);
  ASSERT_FALSE(text.empty());
  boost::shared_ptr<ICIMNamespace> ns = Load(path);
  EXPECT_EQ(text, Document(ns));

  char host[256] = {0};
  ASSERT_EQ(0, ::gethostname(host, sizeof host - 1));
  std::vector<TProperties> systems = Instances(ns, "QORVEX_ComputerSystem");
  ASSERT_EQ(1u, systems.size());
  EXPECT_EQ(host, systems[0]["Name"]);
  // Without a machine type and model there is nothing to mark it with.
  EXPECT_EQ(0u, systems[0].count("CMCMTM"));
  std::vector<TProperties> systemsOS = Instances(ns, "QORVEX_OperatingSystem");
  ASSERT_EQ(1u, systemsOS.size());
  EXPECT_EQ("36", systemsOS[0]["OSType"]);
  EXPECT_GE(THarvester::LeadingInteger(TCIMSchemaHelper::GetDataSourceMajorVersion(ns)), 2);

  // The run's own log: the command line at Status, the unreadable machine
  // type and serial number at Error.
  EXPECT_EQ(1u, Instances(ns, "QORVEX_TAVIXMessageLog").size());
  EXPECT_EQ(1u, Instances(ns, "QORVEX_HeavyHittersMessageLog").size());
  ExpectRecordsNumberedFromZero(ns);
  std::map<std::string, std::string> typeOf;
  for (TProperties& record : LogRecords(ns))
    typeOf[record["Message"]] = record["Type"];
  EXPECT_EQ("2", typeOf["TAVIX was run with the following command line arguments: '-b -d " + out + " '."]);
  EXPECT_EQ("0", typeOf["Invalid MTM string '<NULL>'."]);
  EXPECT_EQ("0", typeOf["Invalid serial number '<NULL>'."]);
}

// With SMBIOS data the machine type and model and the serial number name
// the result file, the system instance carries its mark, and a file read
// with -i names the next result after that machine, not this one.
TEST_F(SnapshotRun, MachineTypeAndSerialNumberNameTheResultFile) {
  const std::string name = "Q8401RU_KQ9X2Z7_" + kStamp + ".xml.gz";
  std::string out = Dir("out");
  ChildOptions options = HarvesterOptions(kDist + "/harvester", {"-b", "-d", out}, fTmp.path());
  options.env["TAVIX_SMBIOS_DUMP"] = std::string(TAVIX_SOURCE_DIR) + "/plugins/system/test/data/system-mtm.bin";
  ChildResult r = tavixtest::RunChild(options);
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  ASSERT_EQ(std::vector<std::string>{name}, DirectoryEntries(out));
  std::vector<TProperties> systems = Instances(Load(out + "/" + name), "QORVEX_ComputerSystem");
  ASSERT_EQ(1u, systems.size());
  EXPECT_EQ("{CMCMTM}Q8401RU", systems[0]["CMCMTM"]);

  std::string again = Dir("again");
  ChildResult read = Run({"-b", "-i", out + "/" + name, "-d", again});
  EXPECT_EQ(0, read.exitStatus) << tavixtest::Describe(read);
  EXPECT_EQ(std::vector<std::string>{name}, DirectoryEntries(again));
}

TEST_F(SnapshotRun, ResultFileIsWellFormedForXmllint) {
  if (!Exists("/usr/bin/xmllint"))
    GTEST_SKIP() << "xmllint is not installed (Debian package libxml2-utils)";
  std::string path = Collect("out");
  std::string plain = fTmp.file("result.xml");
  ASSERT_TRUE(tavixtest::WriteFile(plain, Gunzip(path)));
  ChildOptions lint;
  lint.argv = {"/usr/bin/xmllint", "--noout", plain};
  lint.timeoutSeconds = 60;
  ChildResult r = tavixtest::RunChild(lint);
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_EQ("", r.err);
}

// -i reads the earlier file, gzip-compressed or plain, instead of
// collecting; no plug-in runs, and the file's log records are kept beside
// the new ones.
class InputFileRun : public SnapshotRun, public ::testing::WithParamInterface<bool> {};

TEST_P(InputFileRun, ReadsTheFileInsteadOfCollecting) {
  const bool compressed = GetParam();
  std::string earlier = Collect("first");
  if (!compressed) {
    std::string plain = fTmp.file("earlier.xml");
    ASSERT_TRUE(tavixtest::WriteFile(plain, Gunzip(earlier)));
    earlier = plain;
  }
  std::string out = Dir("second");
  ChildResult r = Run({"-b", "-i", earlier, "-d", out});
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  // The earlier run's readers took the settings' stand-ins, and its records say so.
  EXPECT_EQ(kBanner + Opened(out) + "Reading input file.\n" +
                StandInsLine(NoDevices(fTmp.path()) + ", " + NoSMBios(fTmp.path())) + TestSettingsLine() +
                "Adding QORV TAVIX log entries to XML file.\n"
                "Writing XML data to file " +
                out + "/" + kResultName + "\n" + kBatchSuccess,
            r.out);
  ASSERT_EQ(std::vector<std::string>{kResultName}, DirectoryEntries(out));

  boost::shared_ptr<ICIMNamespace> before = Load(fTmp.file("first/" + kResultName));
  boost::shared_ptr<ICIMNamespace> after = Load(out + "/" + kResultName);
  for (const char* cls : {"QORVEX_ComputerSystem", "QORVEX_OperatingSystem", "QORVEX_DataSource",
                          "QORVEX_TAVIXMessageLog", "QORVEX_HeavyHittersMessageLog"})
    EXPECT_EQ(Instances(before, cls), Instances(after, cls)) << cls;

  // Every earlier record under its own number, the new ones after them.
  std::map<std::string, std::string> old = RecordMessages(before);
  std::map<std::string, std::string> now = RecordMessages(after);
  for (const auto& kv : old)
    EXPECT_EQ(kv.second, now[kv.first]) << "record " << kv.first;
  EXPECT_GT(now.size(), old.size());
  ExpectRecordsNumberedFromZero(after);
  EXPECT_EQ("TAVIX was run with the following command line arguments: '-b -i " + earlier + " -d " + out + " '.",
            now[std::to_string(old.size())]);
}

INSTANTIATE_TEST_SUITE_P(Forms, InputFileRun, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Gzip" : "Plain"; });

struct TVersionCase {
  const char* name;
  const char* version; // nullptr: the file has no data-source instance
  int status;
};

void PrintTo(const TVersionCase& c, std::ostream* os) { *os << c.name; }

class VersionCheck : public SnapshotRun, public ::testing::WithParamInterface<TVersionCase> {};

TEST_P(VersionCheck, AcceptsOnlyDataOfVersionTwoAndLater) {
  const TVersionCase& c = GetParam();
  boost::shared_ptr<ICIMNamespace> ns = Load(Collect("first"));
  boost::shared_ptr<ICIMClass> source = ns->GetClass("QORVEX_DataSource");
  std::vector<boost::shared_ptr<ICIMInstance>> instances;
  source->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), false);
  ASSERT_EQ(1u, instances.size());
  if (c.version)
    instances[0]->SetPropertyValue("MajorVersion", TCIMValue(c.version));
  else
    instances[0]->RemoveFromNamespace();
  std::string file = fTmp.file("earlier.xml");
  ASSERT_TRUE(tavixtest::WriteFile(file, Document(ns)));

  std::string out = Dir("second");
  ChildResult r = Run({"-b", "-i", file, "-d", out});
  EXPECT_EQ(c.status, r.exitStatus) << tavixtest::Describe(r);
  std::string head = kBanner + Opened(out) + "Reading input file.\n";
  if (c.status == 0) {
    EXPECT_EQ(head, r.out.substr(0, head.size()));
    EXPECT_EQ(std::vector<std::string>{kResultName}, DirectoryEntries(out));
  } else if (c.version) {
    EXPECT_EQ(head + "ERROR: File '" + file + "' is from TAVIX version " + c.version +
                  ".\n       Only data from version 2 or higher is accepted.\n",
              r.out);
    EXPECT_TRUE(DirectoryEntries(out).empty());
  } else {
    EXPECT_EQ(head + "ERROR: Couldn't read the TAVIX version of file '" + file + "': Not found\n", r.out);
    EXPECT_TRUE(DirectoryEntries(out).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionCheck,
                         ::testing::Values(TVersionCase{"One", "1", 1}, TVersionCase{"Zero", "0", 1},
                                           TVersionCase{"NoDigits", "v2", 1}, TVersionCase{"Negative", "-3", 1},
                                           TVersionCase{"TwoPointFive", "2.5", 0}, TVersionCase{"Ten", "10", 0},
                                           TVersionCase{"Missing", nullptr, 1}),
                         [](const ::testing::TestParamInfo<TVersionCase>& info) { return info.param.name; });

TEST_F(SnapshotRun, InputFileMissing) {
  std::string out = Dir("out");
  std::string missing = fTmp.file("gone.xml.gz");
  ChildResult r = Run({"-b", "-i", missing, "-d", out});
  EXPECT_EQ(1, r.exitStatus);
  EXPECT_EQ(kBanner + Opened(out) + "Reading input file.\nERROR: File '" + missing + "' not found.\n", r.out);
}

TEST_F(SnapshotRun, InputFileNotADocument) {
  std::string out = Dir("out");
  std::string bad = fTmp.file("bad.xml");
  ASSERT_TRUE(tavixtest::WriteFile(bad, "<CIM><unclosed>"));
  ChildResult r = Run({"-b", "-i", bad, "-d", out});
  EXPECT_EQ(1, r.exitStatus);
  EXPECT_EQ(kBanner + Opened(out) +
                "Reading input file.\nERROR: PopulateContainerFromFile returned exception code "
                "XML parse error\n       line 1: unexpected element unclosed\n",
            r.out);
}

// A reference chain as deep as the reader takes, each level a reference key
// (synthetic, added to a snapshot of this machine): read, reported and
// written back whole.
TEST_F(SnapshotRun, ReferenceChainAtTheLimitIsReadReportedAndWrittenBack) {
  boost::shared_ptr<ICIMNamespace> ns = Load(Collect("first"));
  tavixtest::AddCimXml(ns, tavixtest::NestedReferencesDocument(TCIMSaxReader::kMaxReferenceDepth, false));
  const std::string deep = fTmp.file("deep.xml.gz");
  ASSERT_TRUE(WriteResultFile(ns, deep));
  std::string out = Dir("second");
  ChildResult r = Run({"-b", "-v", "-text", "-i", deep, "-d", out});
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_TRUE(Contains(r.out, kSuccess)) << r.out;
  boost::shared_ptr<ICIMNamespace> after = Load(out + "/" + kResultName);
  const std::vector<TProperties> chain = Instances(after, "R");
  EXPECT_EQ(Instances(ns, "R"), chain);
  ASSERT_EQ(1u, chain.size());
  // Each level adds its few bytes.
  EXPECT_LT(chain[0].at("Next").size(), 30u * TCIMSaxReader::kMaxReferenceDepth) << chain[0].at("Next");
}

// -i of a file that is not a result file, or one the reader refuses: the
// code, then the reason on a line of its own. The files are synthetic.
struct TRefusedInput {
  const char* name;
  std::string bytes;
  bool gzip;        // written gzip-compressed, then cut in half
  std::string tail; // the console after "Reading input file.\n"; {in}: the file
};

void PrintTo(const TRefusedInput& c, std::ostream* os) { *os << c.name; }

class RefusedInput : public SnapshotRun, public ::testing::WithParamInterface<TRefusedInput> {};

TEST_P(RefusedInput, SaysTheReaderReasonAfterTheCode) {
  const TRefusedInput& c = GetParam();
  const std::string input = fTmp.file(c.gzip ? "input.xml.gz" : "input.xml");
  if (c.gzip) {
    ASSERT_TRUE(WriteResultFile(EmptyNamespace(), fTmp.file("whole.xml.gz")));
    const std::string whole = tavixtest::ReadFile(fTmp.file("whole.xml.gz"));
    ASSERT_TRUE(tavixtest::WriteFile(input, whole.substr(0, whole.size() / 2)));
  } else {
    ASSERT_TRUE(tavixtest::WriteFile(input, c.bytes));
  }
  std::string out = Dir("out");
  ChildResult r = Run({"-b", "-i", input, "-d", out});
  EXPECT_EQ(1, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_EQ(kBanner + Opened(out) + "Reading input file.\n" + tavixtest::Fill(c.tail, "{in}", input), r.out);
}

const std::string kCode = "ERROR: PopulateContainerFromFile returned exception code ";

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInput,
    ::testing::Values(
        TRefusedInput{"TruncatedGzip", "", true,
                      kCode + "File error\n       truncated or unreadable: {in}: unexpected end of file\n"},
        TRefusedInput{"NotGzipNotXml", "BZh91AY&SY\x12\x34\x56\x78 data", false,
                      kCode + "XML parse error\n       line 1: not well-formed (invalid token)\n"},
        TRefusedInput{"EntityInTheDoctype",
                      "<?xml version=\"1.0\"?>\n<!DOCTYPE CIM [\n<!ENTITY a \"aaaa\">\n]>\n<CIM>&a;</CIM>\n", false,
                      kCode + "XML parse error\n       line 3: entity declarations are not allowed\n"},
        TRefusedInput{"ReferenceNestedTooDeeply",
                      tavixtest::NestedReferencesDocument(TCIMSaxReader::kMaxReferenceDepth + 1), false,
                      kCode + "XML parse error\n       reference nested too deeply at line 79 (more than " +
                          std::to_string(TCIMSaxReader::kMaxReferenceDepth) + " levels)\n"}),
    [](const ::testing::TestParamInfo<TRefusedInput>& info) { return std::string(info.param.name); });

// Names from a file are outside text: a refusal that quotes one shows it
// as the model reads it (an earlier file's control byte as its picture),
// its line feeds and other controls escaped and a long one cut, on the
// console and in the core log, each one line. The files are synthetic; the
// name stands at line 6 as the class of an instance, declared on line 5
// where `declared` says so.
struct THostileName {
  const char* name;
  std::string xml;   // the name as the file writes it
  bool declared;     // a class of that name is defined first
  std::string shown; // the reason after "line 6: "
};

void PrintTo(const THostileName& c, std::ostream* os) { *os << c.name; }

class HostileName : public SnapshotRun, public ::testing::WithParamInterface<THostileName> {};

TEST_P(HostileName, IsShownEscapedAndCutOnOneLine) {
  const THostileName& c = GetParam();
  const std::string input = fTmp.file("input.xml");
  const std::string head = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<CIM CIMVERSION=\"2.8\" DTDVERSION=\"2.1\">\n"
                           "<DECLARATION>\n<DECLGROUP>\n";
  const std::string cls = c.declared ? "<VALUE.OBJECT><CLASS NAME=\"" + c.xml + "\"></CLASS></VALUE.OBJECT>\n" : "\n";
  ASSERT_TRUE(tavixtest::WriteFile(input, head + cls + "<VALUE.OBJECT><INSTANCE CLASSNAME=\"" + c.xml +
                                              "\"></INSTANCE></VALUE.OBJECT>\n</DECLGROUP>\n</DECLARATION>\n</CIM>\n"));
  std::string out = Dir("out");
  ChildOptions options = HarvesterOptions(kDist + "/harvester", {"-b", "-i", input, "-d", out}, fTmp.path());
  options.env["TAVIX_LOGFILE"] = fTmp.file("core.log");
  ChildResult r = tavixtest::RunChild(options);
  EXPECT_EQ(1, r.exitStatus) << tavixtest::Describe(r);
  const std::string reason = "line 6: " + c.shown;
  EXPECT_EQ(kBanner + Opened(out) + "Reading input file.\n" + kCode + "XML parse error\n       " + reason + "\n",
            r.out);
  const std::string log = tavixtest::ReadFile(fTmp.file("core.log"));
  const std::string entry = " Error: CIM-XML: file '" + input + "' " + reason + "\n";
  EXPECT_NE(std::string::npos, log.find(entry)) << log;
  EXPECT_EQ(std::string::npos, log.find(entry, log.find(entry) + 1)) << "twice";
  for (const std::string& text : {r.out, log}) {
    EXPECT_EQ(std::string::npos, text.find_first_of(std::string("\x1b\r\x07\0", 4)));
    EXPECT_EQ(std::string::npos, text.find("\nforged")) << text;
    EXPECT_LT(text.size(), 4096u);
  }
}

// Long, but a tag of it stays within the reader's bound on markup.
const std::string kHuge(1 << 19, 'A');

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileName,
    ::testing::Values(
        THostileName{"TerminalEscapes", "A&#x1b;[2J&#x1b;[1;1Hforged&#x1b;]0;title&#x7;", false,
                     "instance of the unknown class 'A\xe2\x90\x9b[2J\xe2\x90\x9b[1;1Hforged\xe2\x90\x9b]0;"
                     "title\xe2\x90\x87'"},
        THostileName{"LineFeeds", "A&#xa;forged line&#xd;&#xa;forged&#x9;too", false,
                     "instance of the unknown class 'A\\x0aforged line\\x0d\\x0aforged\\x09too'"},
        THostileName{"Huge", kHuge, false,
                     "instance of the unknown class '" + kHuge.substr(0, TCIMSaxReader::kMaxQuotedBytes) + "...' (" +
                         std::to_string(kHuge.size()) + " bytes)"},
        THostileName{"HugeCutBeforeACharacter",
                     kHuge.substr(0, TCIMSaxReader::kMaxQuotedBytes - 1) + "\xc3\xa9" + kHuge, false,
                     "instance of the unknown class '" + kHuge.substr(0, TCIMSaxReader::kMaxQuotedBytes - 1) +
                         "...' (" + std::to_string(TCIMSaxReader::kMaxQuotedBytes + 1 + kHuge.size()) + " bytes)"},
        // What ends a line or turns its direction for a program that reads
        // the console or the log, spelt as a reference and as it is.
        THostileName{"LineAndDirectionControls", "A&#x2028;Error: forged\xe2\x80\xae\xe2\x81\xa6x", false,
                     "instance of the unknown class 'A\\xe2\\x80\\xa8"
                     "Error: forged\\xe2\\x80\\xae\\xe2\\x81\\xa6x'"},
        // A control's picture is a character a name may hold; a line feed
        // is not.
        THostileName{"DefinedWithEscapes", "A&#xa;[2J&#x1b;forged", true,
                     "no object path can hold the names of the class 'A\\x0a[2J\xe2\x90\x9b"
                     "forged' and its keys"}),
    [](const ::testing::TestParamInfo<THostileName>& info) { return std::string(info.param.name); });

// With -dumpxml the log records are added after every plug-in, on a clock
// that stands still: none of them may collide with an earlier one, and the
// dump file is gone at the end.
TEST_F(SnapshotRun, DumpXmlLeavesNoDumpFileAndLosesNoRecord) {
  std::string out = Dir("out");
  ChildResult r = Run({"-b", "-dumpxml", "-d", out});
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  EXPECT_TRUE(Contains(r.out, kBanner + Opened(out) + "Writing TAVIX data after each plugin runs to file:\n" + out +
                                  "/TAVIX_Output_" + kStamp + ".xml.gz\n\nCopying Schema..."))
      << r.out;
  EXPECT_FALSE(Contains(r.out, "thrown when adding")) << r.out;
  EXPECT_TRUE(Contains(r.out, kSuccess)) << r.out;
  EXPECT_EQ(std::vector<std::string>{kResultName}, DirectoryEntries(out));

  boost::shared_ptr<ICIMNamespace> ns = Load(out + "/" + kResultName);
  ExpectRecordsNumberedFromZero(ns);
  size_t echoes = 0;
  bool sawMtm = false;
  for (TProperties& record : LogRecords(ns)) {
    if (record["Message"].rfind("TAVIX was run with the following command line", 0) == 0)
      ++echoes;
    if (record["Message"] == "Invalid MTM string '<NULL>'.")
      sawMtm = true;
  }
  EXPECT_EQ(1u, echoes);
  EXPECT_TRUE(sawMtm) << "the entries after the last dump are records too";
}

// A disk that fills up while the result file, the dump file or a report is
// written: status 1, one line that says so, and nothing under the final
// name. The child's files may grow to 1 KiB, less than any snapshot.
struct TFullDiskCase {
  const char* name;
  std::vector<std::string> args; // after "-b -d {out}"
  const char* said;              // {out}, {base} and {stamp} stand for the names
};

void PrintTo(const TFullDiskCase& c, std::ostream* os) { *os << c.name; }

class FullDisk : public SnapshotRun, public ::testing::WithParamInterface<TFullDiskCase> {};

TEST_P(FullDisk, SaysSoAndLeavesNoFileUnderTheFinalName) {
  const TFullDiskCase& c = GetParam();
  std::string out = Dir("out");
  std::vector<std::string> args = {"-b", "-d", out};
  args.insert(args.end(), c.args.begin(), c.args.end());
  ChildResult r = tavixtest::RunChildWithFileSizeLimit(HarvesterOptions(kDist + "/harvester", args, fTmp.path()), 1024);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(1, r.exitStatus) << tavixtest::Describe(r);
  const std::string said = tavixtest::Fill(
      tavixtest::Fill(tavixtest::Fill(c.said, "{out}", out), "{base}", "Unknown_Unknown_{stamp}"), "{stamp}", kStamp);
  EXPECT_TRUE(Contains(r.out, said)) << "expected " << said << "in\n" << r.out;
  EXPECT_FALSE(Contains(r.out, "File error")) << r.out;
  EXPECT_FALSE(Contains(r.out, "completed successfully")) << r.out;
  EXPECT_TRUE(DirectoryEntries(out).empty()) << "left behind: " << DirectoryEntries(out).size();
}

INSTANTIATE_TEST_SUITE_P(
    Files, FullDisk,
    ::testing::Values(
        TFullDiskCase{"ResultFile", {}, "ERROR: XML file not written: no space left on '{out}/{base}.xml.gz'.\n"},
        TFullDiskCase{"DumpFile",
                      {"-dumpxml"},
                      "ERROR: XML file not written: no space left on '{out}/TAVIX_Output_{stamp}.xml.gz'.\n"},
        TFullDiskCase{"HtmlReport", {"-x", "-v"}, "ERROR: HTML files not written: no space left on '{out}/{base}'.\n"},
        TFullDiskCase{
            "TextReport", {"-x", "-text"}, "ERROR: Text report not written: no space left on '{out}/{base}.txt'.\n"}),
    [](const ::testing::TestParamInfo<TFullDiskCase>& info) { return info.param.name; });

// Runs without administrator rights, which only -i allows. Root ignores
// file permissions, so these run as "nobody" from a copy of the run
// directory that user can reach.
struct TDeniedCase {
  const char* name;
  bool readableInput;
  bool writableOutput;
  std::string tail; // after "Reading input file.\n"; {out}, {in}, {standins} and {settings} stand for the
                    // paths, the stand-ins line and the fixed clock's
};

void PrintTo(const TDeniedCase& c, std::ostream* os) { *os << c.name; }

class AccessDenied : public SnapshotRun, public ::testing::WithParamInterface<TDeniedCase> {};

using tavixtest::Fill;

TEST_P(AccessDenied, EndsWithTheReasonAndStatusOne) {
  const TDeniedCase& c = GetParam();
  ASSERT_EQ(0, ::chmod(fTmp.path().c_str(), 0755));
  std::string input = Collect("first");
  ASSERT_EQ(0, ::chmod(input.c_str(), c.readableInput ? 0644 : 0600));
  std::string out = Dir("out");
  if (c.writableOutput) {
    ASSERT_EQ(0, ::chmod(out.c_str(), 01777));
  }
  std::string dist = fTmp.file("dist");
  tavixtest::MirrorTree(kDist, dist);

  ChildOptions options = HarvesterOptions(dist + "/harvester", {"-b", "-i", input, "-d", out}, fTmp.path());
  options.uid = options.gid = kNobody;
  ChildResult r = tavixtest::RunChild(options);
  if (!r.started)
    GTEST_SKIP() << "cannot run as another user here: " << r.startError;
  EXPECT_EQ(1, r.exitStatus) << tavixtest::Describe(r);
  std::string log = out + "/TAVIX_Output_" + kStamp + ".txt";
  std::string head = c.writableOutput
                         ? kBanner + Opened(out)
                         : kBanner + "WARNING: Couldn't open file '" + log + "' for logging.\n\n" + Opened(out);
  const std::string standIns = StandInsLine(NoDevices(fTmp.path()) + ", " + NoSMBios(fTmp.path()));
  EXPECT_EQ(head + "Reading input file.\n" +
                Fill(Fill(Fill(Fill(c.tail, "{out}", out + "/" + kResultName), "{in}", input), "{standins}", standIns),
                     "{settings}", TestSettingsLine()),
            r.out);
  EXPECT_EQ("", r.err);
  EXPECT_TRUE(DirectoryEntries(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, AccessDenied,
                         ::testing::Values(TDeniedCase{"ReadOnlyOutputDirectory", true, false,
                                                       "{standins}{settings}"
                                                       "Adding QORV TAVIX log entries to XML file.\n"
                                                       "Writing XML data to file {out}\n"
                                                       "ERROR: Access denied trying to write XML files.\n"},
                                           TDeniedCase{
                                               "UnreadableInputFile", false, true,
                                               "ERROR: PopulateContainerFromFile returned exception code File error\n"
                                               "       Permission denied\n"}),
                         [](const ::testing::TestParamInfo<TDeniedCase>& info) { return info.param.name; });

} // namespace
