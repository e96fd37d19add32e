// One text model through every output: a text's bytes through the result
// file's writer and reader, a standard XML parser (xmllint), and the HTML
// and text reports of the real program. The byte strings are synthetic;
// so is the demo machine (data/profiles/demo), whose LED description is
// given a UTF-8 LED name here beside the Latin-1 host name its service
// processor answers with.
#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cimdoc/CimDoc.h>
#include <tavixcore/Repository.h>

#include "DemoRun.h"
#include "testing/ModelBuilder.h"
#include "testing/ResultFile.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;
using namespace systemtest;

namespace {

typedef TCIMValue::TCIMType T;
typedef boost::shared_ptr<ICIMNamespace> TNs;

const char kXmllint[] = "/usr/bin/xmllint";

bool HaveXmllint() { return ::access(kXmllint, X_OK) == 0; }

// What xmllint reads for an XPath expression of string value in `file`
// (without the line end it prints after it); false when it refuses the
// document.
bool XmllintReads(const std::string& file, const std::string& xpath, std::string& text) {
  tavixtest::ChildOptions o;
  o.argv = {kXmllint, "--xpath", xpath, file};
  o.stdinText = "";
  o.timeoutSeconds = 60;
  const tavixtest::ChildResult r = tavixtest::RunChild(o);
  text = tavixtest::EndsWith(r.out, "\n") ? r.out.substr(0, r.out.size() - 1) : r.out;
  return r.exited && r.exitStatus == 0;
}

// The cells of a page's tables, without the line ends around their texts.
std::vector<std::string> Cells(const std::string& page) {
  std::vector<std::string> cells = CellTexts(page);
  for (std::string& cell : cells) {
    const size_t first = cell.find_first_not_of('\n');
    const size_t last = cell.find_last_not_of('\n');
    cell = first == std::string::npos ? std::string() : cell.substr(first, last - first + 1);
  }
  return cells;
}

// The characters of a UTF-8 text: the columns it takes in the text report.
size_t Characters(const std::string& text) {
  return static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string Write(const TNs& ns) {
  std::ostringstream out;
  TCimDoc doc(out);
  doc.WriteNamespace(ns);
  return out.str();
}

struct TTextCase {
  const char* name;  // the key of the instance that holds it
  std::string bytes; // the value given
  // What the model keeps (UTF-8) and a standard XML parser reads from the
  // result file.
  std::string xmlRead;
  std::string shown; // what the reports show
};

const TTextCase kCases[] = {
    {"ascii", "plain text 1.5", "plain text 1.5", "plain text 1.5"},
    {"utf8_two", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
    {"utf8_three", "snow \xe2\x98\x83 \xe2\x82\xac", "snow \xe2\x98\x83 \xe2\x82\xac",
     "snow \xe2\x98\x83 \xe2\x82\xac"},
    {"utf8_four", "clef \xf0\x9d\x84\x9e", "clef \xf0\x9d\x84\x9e", "clef \xf0\x9d\x84\x9e"},
    // A device's single bytes: code page 1252 characters for every reader.
    {"latin1", "d\xe9mo-sp1", "d\xc3\xa9mo-sp1", "d\xc3\xa9mo-sp1"},
    {"cp1252_quotes", "\x91internal\x92", "\xe2\x80\x98internal\xe2\x80\x99", "\xe2\x80\x98internal\xe2\x80\x99"},
    {"cut_utf8", "cut \xe2\x98", "cut \xc3\xa2\xcb\x9c", "cut \xc3\xa2\xcb\x9c"},
    {"carriage_return", "over\rwritten", "over\rwritten", "over\\x0dwritten"},
    // Controls XML cannot hold, as their pictures.
    {"escape_and_bell", "red\x1b[31m\a", "red\xe2\x90\x9b[31m\xe2\x90\x87", "red\xe2\x90\x9b[31m\xe2\x90\x87"},
    {"delete", "del\x7f", "del\xe2\x90\xa1", "del\xe2\x90\xa1"},
};

// The installed schema with the cases as instances of a class of their own.
TNs CaseNamespace(const std::vector<const TTextCase*>& cases) {
  TNs ns = InstalledSchema();
  tavixtest::AddClass(
      ns, "T_Text", "",
      {tavixtest::KeyProp("Name", TCIMValue::Null(T::eString)), tavixtest::Prop("Text", TCIMValue::Null(T::eString))});
  for (const TTextCase* c : cases)
    tavixtest::AddInstance(ns, "T_Text", {{"Name", TCIMValue(c->name)}, {"Text", TCIMValue(c->bytes)}});
  // The program reads only files that say which version of it wrote them.
  tavixtest::AddInstance(ns, "QORVEX_DataSource", {{"Name", TCIMValue("Harvester")}, {"MajorVersion", TCIMValue("2")}});
  return ns;
}

// Every case in one snapshot, read (-i) by the program, which writes its
// result file and both reports of it.
struct TTableRun {
  tavixtest::TempDir dir;
  THarvesterRun input;
  TNs again; // its result file, read back
  std::string html;
  std::string text;
};

const TTableRun& TableRun() {
  static const std::unique_ptr<TTableRun> run = [] {
    std::unique_ptr<TTableRun> r(new TTableRun);
    std::vector<const TTextCase*> all;
    for (const TTextCase& c : kCases)
      all.push_back(&c);
    const std::string file = r->dir.file("cases.xml");
    tavixtest::WriteFile(file, Write(CaseNamespace(all)));
    r->input = RunHarvester(r->dir.path(), "out", "", {"-b", "-i", file, "-v", "-text"});
    if (!r->input.resultFile.empty())
      r->again = Load(r->input.resultFile);
    for (const std::string& f : FilesBelow(r->input.out)) {
      const std::string bytes = tavixtest::ReadFile(r->input.out + "/" + f);
      if (tavixtest::EndsWith(f, "/class_T_Text.html"))
        r->html = bytes;
      else if (tavixtest::EndsWith(f, ".txt") && f.find('/') == std::string::npos)
        r->text = bytes;
    }
    return r;
  }();
  return *run;
}

class TextThroughEveryOutput : public ::testing::TestWithParam<TTextCase> {};

TEST_P(TextThroughEveryOutput, ReadsAsWritten) {
  const TTextCase& c = GetParam();
  const TTableRun& r = TableRun();
  ASSERT_TRUE(r.input.child.exited && r.input.child.exitStatus == 0) << tavixtest::Describe(r.input.child);
  ASSERT_TRUE(r.again) << r.input.child.out;

  // The reader gives back the model's text, after a second writer and
  // reader.
  bool found = false;
  for (const TProperties& p : Instances(r.again, "T_Text"))
    if (p.at("Name") == c.name) {
      found = true;
      EXPECT_EQ(c.xmlRead, p.at("Text"));
    }
  EXPECT_TRUE(found) << c.name << " is not in " << r.input.resultFile;

  // The HTML report: the text in the cell beside its name (no case holds
  // a character the page would write as an entity).
  const std::vector<std::string> cells = Cells(r.html);
  const auto at = std::find(cells.begin(), cells.end(), c.name);
  ASSERT_TRUE(at != cells.end() && at + 1 != cells.end()) << r.html;
  EXPECT_EQ(c.shown, *(at + 1));

  // The text report likewise; the row keeps the table's width.
  std::string row, border;
  for (const std::string& line : tavixtest::Lines(r.text)) {
    if (line.compare(0, 2, "+-") == 0)
      border = line;
    if (line.compare(0, 3 + std::string(c.name).size(), "| " + std::string(c.name) + " ") == 0) {
      row = line;
      break;
    }
  }
  ASSERT_FALSE(row.empty()) << r.text;
  EXPECT_TRUE(Contains(row, "|" + c.shown + " ")) << row;
  EXPECT_EQ(Characters(border), Characters(row)) << row;

  // A standard XML parser, on a document of this text alone.
  if (!HaveXmllint()) {
    std::cout << "xmllint is not installed (Debian package libxml2-utils): not read by it\n";
    return;
  }
  tavixtest::TempDir dir;
  const std::string file = dir.file("one.xml");
  tavixtest::WriteFile(file, Write(CaseNamespace({&c})));
  std::string read;
  EXPECT_TRUE(XmllintReads(file, "string(//INSTANCE/PROPERTY[@NAME='Text']/VALUE)", read)) << read;
  EXPECT_EQ(c.xmlRead, read);
}

INSTANTIATE_TEST_SUITE_P(Table, TextThroughEveryOutput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TTextCase>& info) { return std::string(info.param.name); });

// The demo's LED "information" renamed in a copy of the run directory:
// two-, three- and four-byte UTF-8 beside the host name's Latin-1 0xE9.
const char kLedName[] = "Info caf\xc3\xa9 \xe2\x98\x83 \xf0\x9d\x84\x9e";
const char kHostNameShown[] = "d\xc3\xa9mo-sp1";

// What a run over the demo wrote, and what its outputs say of the two names.
void NamesReadRight(const THarvesterRun& run) {
  ASSERT_TRUE(run.child.exited && run.child.exitStatus == 0) << tavixtest::Describe(run.child);
  ASSERT_FALSE(run.resultFile.empty()) << run.child.out;
  const TNs snapshot = Load(run.resultFile);
  std::vector<std::string> leds, hosts;
  for (const TProperties& p : Instances(snapshot, "QORVEX_SP_LED"))
    leds.push_back(p.count("OtherIdentifyingString") ? p.at("OtherIdentifyingString") : "");
  for (const TProperties& p : Instances(snapshot, "QORVEX_ServProc_IPProtocolEndpoint"))
    hosts.push_back(p.count("HostName") ? p.at("HostName") : "");
  EXPECT_EQ(1, std::count(leds.begin(), leds.end(), kLedName)) << ::testing::PrintToString(leds);
  // The service processor's byte is UTF-8 in the model.
  EXPECT_EQ(1, std::count(hosts.begin(), hosts.end(), kHostNameShown)) << ::testing::PrintToString(hosts);

  bool ledPage = false, hostPage = false;
  std::string textReport;
  for (const std::string& f : FilesBelow(run.out)) {
    const std::string bytes = tavixtest::ReadFile(run.out + "/" + f);
    if (tavixtest::EndsWith(f, ".txt") && f.find('/') == std::string::npos)
      textReport = bytes;
    if (!tavixtest::EndsWith(f, ".html"))
      continue;
    const std::vector<std::string> cells = Cells(bytes);
    ledPage = ledPage || std::count(cells.begin(), cells.end(), kLedName) > 0;
    hostPage = hostPage || std::count(cells.begin(), cells.end(), kHostNameShown) > 0;
    // The UTF-8 read as single bytes, as it once was.
    EXPECT_FALSE(Contains(bytes, "caf\xc3\x83\xc2\xa9")) << f;
  }
  EXPECT_TRUE(ledPage) << "no page shows the LED's name in a cell";
  EXPECT_TRUE(hostPage) << "no page shows the host name in a cell";
  EXPECT_TRUE(Contains(textReport, std::string("|") + kLedName + " ")) << run.out;
  EXPECT_TRUE(Contains(textReport, std::string("|") + kHostNameShown + " ")) << run.out;

  if (!HaveXmllint()) {
    std::cout << "xmllint is not installed (Debian package libxml2-utils): the result file is not read by it\n";
    return;
  }
  const std::string plain = run.out + "/result.xml";
  ASSERT_TRUE(tavixtest::WriteFile(plain, tavixtest::UnpackResultFile(run.resultFile)));
  std::string count;
  EXPECT_TRUE(
      XmllintReads(plain,
                   std::string("count(//INSTANCE[@CLASSNAME='QORVEX_SP_LED']/PROPERTY[@NAME='OtherIdentifyingString']"
                               "/VALUE[.='") +
                       kLedName + "'])",
                   count));
  EXPECT_EQ("1", count);
  EXPECT_TRUE(XmllintReads(plain,
                           std::string("count(//INSTANCE[@CLASSNAME='QORVEX_ServProc_IPProtocolEndpoint']"
                                       "/PROPERTY[@NAME='HostName']/VALUE[.='") +
                               kHostNameShown + "'])",
                           count));
  EXPECT_EQ("1", count);
}

TEST(DemoTextModel, Utf8AndDeviceBytesReadRightInEveryOutput) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir dir;
  const std::string runDir = dir.file("run");
  const std::string description = "glowboard.pnldd.xml";
  // Hard links to the run directory's files: the description is a new file.
  tavixtest::MirrorTree(kDist, runDir, [&](const std::string& relative) { return relative != description; });
  const std::string installed = tavixtest::ReadFile(kDist + "/" + description);
  const std::string fixture =
      tavixtest::Fill(installed, "name=\"information\"", std::string("name=\"") + kLedName + "\"");
  ASSERT_NE(installed, fixture);
  ASSERT_TRUE(tavixtest::WriteFile(runDir + "/" + description, fixture));

  const THarvesterRun collect = RunHarvester(dir.path(), "collect", "demo", {"-b", "-v", "-text"}, {}, runDir);
  {
    SCOPED_TRACE("the collecting run");
    NamesReadRight(collect);
  }
  if (collect.resultFile.empty())
    return;
  SCOPED_TRACE("the -i run of its result file");
  NamesReadRight(RunHarvester(dir.path(), "input", "", {"-b", "-i", collect.resultFile, "-v", "-text"}, {}, runDir));
}

} // namespace
