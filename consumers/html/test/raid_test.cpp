// The RAID controllers' raw-data page, result files and event-log files.
#include <gtest/gtest.h>

#include <dirent.h>
#include <tavixcore/TAVIXException.h>
#include "HtmlTestSupport.h"

namespace {

using namespace htmltest;

// Builds a fresh namespace that declares both classes but holds no instances; the tests add those
// themselves. With numberIsText the ControllerNum key is a string instead of a uint16, so a test
// can store values such as "1/2" that no integer could hold.
boost::shared_ptr<ICIMNamespace> MakeRaidNamespace(bool numberIsText = false) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  tavixtest::AddClass(ns, "QORVEX_vrRawData", "",
                      {tavixtest::KeyProp("Command", TCIMValue::Null(T::eString)),
                       tavixtest::Prop("RawResults", TCIMValue::Null(T::eString | T::eArrayFlag))});
  tavixtest::AddClass(
      ns, "QORVEX_vrEventLog", "",
      {tavixtest::KeyProp("ControllerNum", numberIsText ? TCIMValue::Null(T::eString) : TCIMValue::Null(T::eUint16)),
       tavixtest::Prop("NumEntries", TCIMValue::Null(T::eUint32)),
       tavixtest::Prop("HexHardEvent", TCIMValue::Null(T::eString | T::eArrayFlag)),
       tavixtest::Prop("HexSoftEvent", TCIMValue::Null(T::eString | T::eArrayFlag))});
  return ns;
}

// Lists a directory without "." and "..". A directory that cannot be opened gives an empty vector,
// the same result as an empty directory, so compare against a list of names you expect to find.
std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order; sorting lets callers compare the whole vector with a fixed,
  // alphabetical list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(HtmlRaid, RawDataPageListsEachCommandWithItsResultFile) {
  boost::shared_ptr<ICIMNamespace> ns = MakeRaidNamespace();
  tavixtest::AddInstance(ns, "QORVEX_vrRawData",
                         {{"Command", TCIMValue("show all")}, {"RawResults", Strings({"line one", "line two"})}});
  // This command has no RawResults, so the property stays null, and its text needs HTML escaping.
  // It sits between two ordinary commands to show that it still takes number 1 and the next one
  // gets 2.
  tavixtest::AddInstance(ns, "QORVEX_vrRawData", {{"Command", TCIMValue("show <events> & more")}});
  tavixtest::AddInstance(ns, "QORVEX_vrRawData",
                         {{"Command", TCIMValue("show cache")}, {"RawResults", Strings({"512 MB"})}});
  TWriterRun run(ns, "qel");
  // Both strings are in-out arguments. Starting them with a marker proves that the writer replaces
  // the text rather than appending to it.
  std::string linkText = "unchanged";
  std::string linkName = "unchanged";
  run.writer.WriteVaultrayRawDataReport(linkText, linkName);
  EXPECT_EQ(" - [Show Raw Data Report]", linkText);
  EXPECT_EQ("vr_rawData_index", linkName);
  EXPECT_EQ("line one\nline two\n", run.Read("vr_rawData_results0.txt"));
  // Existence is checked apart from the content: a command without results still gets a file,
  // because its row on the page links to it.
  EXPECT_TRUE(FileExists(run.File("vr_rawData_results1.txt")));
  EXPECT_EQ("", run.Read("vr_rawData_results1.txt"));
  EXPECT_EQ("512 MB\n", run.Read("vr_rawData_results2.txt"));
  // The whole page is compared, so any change to the markup has to be repeated here. Row classes
  // alternate starting from the header: bg0 for the header, then bg1, bg0, bg1 for results 0, 1
  // and 2.
  EXPECT_EQ(kHtmlHeader + kHtmlSortScript +
                "<div class=\"pageheader\">Vaultray Information<font style=\"font-size:medium\"><a class=\"cyan\" "
                "href=vr.html target=\"data_frame\"> - [Show Standard Report]</a></font></div>\n"
                "<br><div class=\"tabletitle\">Commands Issued</div>\n"
                "<table class=\"coltable\" width=\"75%\" id=\"table_0\" border=\"0\" cellspacing=\"1\" "
                "cellpadding=\"1\">\n"
                "<tr class=\"bg0\">\n"
                "<th class=\"tableheader\" width=\"80%\">Command</th>\n"
                "<th class=\"tableheader\" width=\"20%\">Result</th>\n"
                "</tr>\n"
                "<tr class=\"bg1\">\n"
                "<td width=\"80%\"><font face=\"Courier\">show all</font></td>\n"
                "<td width=\"20%\"><a href=\"vr_rawData_results0.txt\">View Results</a></td>\n"
                "</tr>\n"
                "<tr class=\"bg0\">\n"
                "<td width=\"80%\"><font face=\"Courier\">show &lt;events&gt; &amp; more</font></td>\n"
                "<td width=\"20%\"><a href=\"vr_rawData_results1.txt\">View Results</a></td>\n"
                "</tr>\n"
                "<tr class=\"bg1\">\n"
                "<td width=\"80%\"><font face=\"Courier\">show cache</font></td>\n"
                "<td width=\"20%\"><a href=\"vr_rawData_results2.txt\">View Results</a></td>\n"
                "</tr>\n"
                "</table>\n"
                "</html>\n",
            run.Read("vr_rawData_index.html"));
}

TEST(HtmlRaid, NoCommandsWriteNothing) {
  // Covers two ways of having no commands: the class is declared without instances, or the
  // namespace does not know the class at all. In both, the caller's link strings must keep their
  // values, and neither the index page nor a first result file may appear.
  for (bool defineClass : {true, false}) {
    TWriterRun run(defineClass ? MakeRaidNamespace() : TCIMRepository::AllocateNamespace());
    std::string linkText = "keep";
    std::string linkName = "keep too";
    run.writer.WriteVaultrayRawDataReport(linkText, linkName);
    EXPECT_EQ("keep", linkText);
    EXPECT_EQ("keep too", linkName);
    EXPECT_FALSE(FileExists(run.File("vr_rawData_index.html")));
    EXPECT_FALSE(FileExists(run.File("vr_rawData_results0.txt")));
  }
}

// Adds the instances to ns and returns them in the order 1, 2. The namespace must come from
// MakeRaidNamespace with its default argument, since the keys are uint16. Controller 2 has zero
// entries and leaves both event arrays null.
std::vector<boost::shared_ptr<ICIMInstance>> TwoControllers(const boost::shared_ptr<ICIMNamespace>& ns) {
  return {tavixtest::AddInstance(ns, "QORVEX_vrEventLog",
                                 {{"ControllerNum", TCIMValue(static_cast<unsigned short>(1))},
                                  {"NumEntries", TCIMValue(2u)},
                                  {"HexHardEvent", Strings({"0a0b", "0c0d"})},
                                  {"HexSoftEvent", Strings({"ff"})}}),
          tavixtest::AddInstance(
              ns, "QORVEX_vrEventLog",
              {{"ControllerNum", TCIMValue(static_cast<unsigned short>(2))}, {"NumEntries", TCIMValue(0u)}})};
}

// One file name prefix with the exact data file contents expected for controllers 1 and 2.
struct PrefixCase {
  const char* prefix;
  const char* first;
  const char* second;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PrefixCase. Without it, failure messages would show the struct's raw bytes, which are pointers
// here.
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.prefix; }

class HtmlRaidEventLog : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(HtmlRaidEventLog, OneRowTablePerControllerAndADataFileEach) {
  boost::shared_ptr<ICIMNamespace> ns = MakeRaidNamespace();
  TWriterRun run(ns);
  run.Open();
  run.writer.WriteVaultrayEventLog(TwoControllers(ns), "Hard Event Log", GetParam().prefix);
  run.writer.CloseReport();
  const std::string prefix = GetParam().prefix;
  EXPECT_EQ(GetParam().first, run.Read(prefix + "1.dat"));
  EXPECT_EQ(GetParam().second, run.Read(prefix + "2.dat"));
  const std::string header = "<table class=\"rowtable\" width=\"30%\" id=\"Hard Event Log\" border=\"0\" "
                             "cellspacing=\"1\" cellpadding=\"1\">\n<tr class=\"bg0\">\n";
  // The title and table id come from the title argument and stay "Hard Event Log" for all three
  // prefixes. The prefix affects the page only through the link, for example vrSoftEventLog1.dat
  // for controller 1.
  EXPECT_EQ(
      "<br><div class=\"tabletitle\">Hard Event Log</div>\n" + header +
          "<td style=\"background-color: navy;color:white\" width=\"60%\">Controller Number 1</td><td><a href=\"" +
          prefix + "1.dat\">View Log</a></td></tr>\n" + header +
          "<td style=\"background-color: navy;color:white\" width=\"60%\">Controller Number 2</td><td><a href=\"" +
          prefix + "2.dat\">View Log</a></td></tr>\n</table>\n",
      run.Page());
}

// The prefix also selects the event array: hard, soft, or none for an unknown prefix. A data file
// starts with NumEntries and a newline, then the events joined by newlines with none after the
// last. The count is not taken from the array: the soft log of controller 1 says 2 but holds the
// single event "ff".
INSTANTIATE_TEST_SUITE_P(Prefixes, HtmlRaidEventLog,
                         ::testing::Values(PrefixCase{"vrHardEventLog", "2\n0a0b\n0c0d", "0\n"},
                                           PrefixCase{"vrSoftEventLog", "2\nff", "0\n"},
                                           PrefixCase{"vrOtherLog", "2\n", "0\n"}));

class HtmlRaidControllerNumber : public ::testing::TestWithParam<const char*> {};

TEST_P(HtmlRaidControllerNumber, OnlyDecimalNumbersNameAFile) {
  boost::shared_ptr<ICIMNamespace> ns = MakeRaidNamespace(true);
  tavixtest::TempDir tmp;
  // The output directory is nested inside "a" so that listing "a" would reveal a file written one
  // level too high.
  const std::string out = tmp.file("a/b");
  // mkdir creates a single level, so only "a" exists beforehand; "b" is left to the writer, and
  // the listing of "a" below expects it.
  ASSERT_EQ(0, mkdir(tmp.file("a").c_str(), 0755));
  THtmlWriter writer;
  TContextMap context;
  context["filename"] = TCIMValue(out);
  writer.Initialize(ns, context, AssetRoot());
  writer.OpenReport(out + "/page");
  // Drops messages logged during setup, so the count at the end covers just the event log call and
  // the closing steps.
  ClearLog();
  writer.WriteVaultrayEventLog(
      {tavixtest::AddInstance(ns, "QORVEX_vrEventLog",
                              {{"ControllerNum", TCIMValue(GetParam())}, {"NumEntries", TCIMValue(1u)}})},
      "Hard Event Log", "vrHardEventLog");
  writer.CloseReport();
  writer.Finish();
  EXPECT_EQ(std::vector<std::string>({"b"}), DirectoryEntries(tmp.file("a")));
  // An exact listing, so a stray data file of whatever name fails the test. It also names the
  // writer's own assets and pages, and must be updated when that set changes.
  EXPECT_EQ(std::vector<std::string>({"banner_left.jpg", "banner_right.jpg", "e.gif", "global.css", "i.gif",
                                      "index.html", "logo.html", "navbar.html", "page.html", "w.gif"}),
            DirectoryEntries(out));
  const std::string page = tavixtest::ReadFile(out + "/page.html");
  EXPECT_EQ(std::string::npos, page.find("View Log"));
  // The controller keeps its row, with the number escaped and the link cell empty; "<b>" shows up
  // as "&lt;b&gt;".
  EXPECT_NE(std::string::npos,
            page.find("Controller Number " + THtmlWriter::EscapeHtml(GetParam()) + "</td><td></td></tr>"));
  EXPECT_EQ(1, LogCount(ILogger::eWarning, "HTML: No event log file for controller number"));
}

// Longer than any name the file system takes.
const std::string kLongNumber(300, '7');

// Being all digits is not enough to name a file: "1234567890" and the 300 sevens are refused too,
// alongside values with path separators, letters, a leading space or markup. The parameters are
// plain pointers, so kLongNumber must be a namespace-scope string that outlives the tests.
INSTANTIATE_TEST_SUITE_P(Numbers, HtmlRaidControllerNumber,
                         ::testing::Values("../x", "../../a/evil", "/tmp/abs", "1/2", "1a", " 1", "", "<b>",
                                           "1234567890", kLongNumber.c_str()));

} // namespace
