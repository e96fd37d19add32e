// The comparison rules file and the rule sets it builds.
#include <fcntl.h>
#include <cctype>
#include <unistd.h>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "DiffEngine.h"
#include <tavixcore/Console.h>
#include <tavixcore/TAVIXException.h>
#include "DeltaTestSupport.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace deltatest;

namespace {

typedef TCIMDiffEngine::TDiffClassRules TRules;

// "default=..;props=name:KIND,..;keys=a,b;explicit=0|1"
std::string Describe(const boost::shared_ptr<TRules>& rules) {
  std::string text = "default=" + TCIMDiffEngine::strPropType(rules->fDefault) + ";props=";
  bool first = true;
  // Properties come out in name order, not in the order of the file: Size listed before Model
  // still gives "Model:..,Size:..".
  for (const auto& property : rules->fProperties) {
    text += (first ? "" : ",") + property.first + ":" + TCIMDiffEngine::strPropType(property.second);
    first = false;
  }
  text += ";keys=";
  first = true;
  // Excluded keys keep the order and the repetitions of the file, so "DeviceID  DeviceID" is
  // described as "DeviceID,DeviceID".
  for (const std::string& key : rules->fExcludedKeys) {
    text += (first ? "" : ",") + key;
    first = false;
  }
  return text + ";explicit=" + (rules->fExplicit ? "1" : "0");
}

class RulesFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    fMaster = Snapshot(0);
    // Only the path is formed here and no file is written. The test of a missing file depends on
    // that.
    fPath = fDir.file("deltaspec.xml");
    // Empties the log after the snapshot is built, so that a test sees only the entries of its own
    // rules file.
    TakeErrorLog();
  }

  // The rule set the reader builds from the text, read against the master.
  TCIMDiffEngine::TRuleset Read(const std::string& text) {
    // An ASSERT cannot be used in a function that returns a value, hence EXPECT; after a failed
    // write the read still goes on.
    EXPECT_TRUE(tavixtest::WriteFile(fPath, text));
    std::vector<boost::shared_ptr<ICIMNamespace>> single{fMaster};
    TCIMDiffEngine engine(boost::shared_ptr<ICIMNamespace>(), single, fPath);
    return engine.ReadSpecFile(fPath);
  }

  // The status a comparison of the master with itself ends with under the
  // rules file at fPath.
  int CompareStatus() {
    boost::shared_ptr<TDeltaNamespace> delta = NewDeltaNamespace();
    delta->SetSpecFileName(fPath);
    // The same namespace stands on both sides, so the data gives no reason to fail and a status
    // other than 0 comes from the rules file.
    delta->AddNamespaceToCompareList(fMaster);
    delta->AddNamespaceToCompareList(fMaster);
    try {
      delta->FindDifferences();
    } catch (const TTAVIXException& e) {
      // Only the library's own exception type becomes a status. Anything else leaves the function
      // and fails the test.
      return e.GetCode();
    }
    return 0;
  }

  tavixtest::TempDir fDir;
  boost::shared_ptr<ICIMNamespace> fMaster;
  // The file that CompareStatus hands to the comparison. A test may point it elsewhere before the
  // call.
  std::string fPath;
};

// ---- Errors ----------------------------------------------------------------

struct TErrorCase {
  const char* title;
  const char* text;
  // {what}: the text of status 9; {path}: the rules file. A line ending in
  // "*" is matched up to it (the parser library's own wording follows).
  std::vector<std::string> log;
};
// Lets GoogleTest show the title of a failing case instead of the struct's bytes.
void PrintTo(const TErrorCase& c, std::ostream* os) { *os << c.title; }

class RulesFileErrorTest : public RulesFileTest, public ::testing::WithParamInterface<TErrorCase> {};

std::string Expand(std::string line, const std::string& path) {
  // The wording of the status is fetched from the library, so the expected lines follow it when it
  // changes.
  const std::string what = TTAVIXStatusCode::TranslateStatusCode(TTAVIXStatusCode::eStatusParseError);
  // Both markers are six characters long, the count given to replace. The search starts from the
  // front each time, so neither inserted text may contain its own marker or the loop would not
  // end.
  for (std::string::size_type at; (at = line.find("{what}")) != std::string::npos;)
    line.replace(at, 6, what);
  for (std::string::size_type at; (at = line.find("{path}")) != std::string::npos;)
    line.replace(at, 6, path);
  return line;
}

TEST_P(RulesFileErrorTest, LogsWhatAndWhereThenFailsWithParseError) {
  ASSERT_TRUE(tavixtest::WriteFile(fPath, GetParam().text));
  EXPECT_EQ(9, CompareStatus());
  std::vector<std::string> log = TakeErrorLog();
  // The sizes must match before the loop, because it uses one index for both lists.
  ASSERT_EQ(GetParam().log.size(), log.size()) << ::testing::PrintToString(log);
  for (size_t i = 0; i < log.size(); ++i) {
    std::string expected = Expand(GetParam().log[i], fPath);
    if (!expected.empty() && expected.back() == '*')
      EXPECT_EQ(expected.substr(0, expected.size() - 1), log[i].substr(0, expected.size() - 1));
    else
      EXPECT_EQ(expected, log[i]);
  }
}

// The line number has to be a string literal, since it is joined to the text by the compiler. The
// two messages differ in wording and in the blank before the status text, and the log is compared
// character by character.
#define START_FAILED(line) "TDiffSaxReader: Thrown exception in StartElement {what} on line " line
#define END_FAILED(line) "TDiffSaxReader: Threw exception in EndElement{what} on line " line
#define PREVIOUS "Previous error was while parsing file '{path}'"

// A refusal by the reader logs three entries in order: the cause, the handler that threw, and the
// file. An error of the XML parser itself has no handler entry, so it logs two. Versions are
// compared as text, which makes "1.00" and "10" newer than "1.0". Attributes are taken in name
// order and the first bad one is reported: color comes before default, zone after name. Property
// names are checked when their value element ends, so those cases expect the EndElement message.
INSTANTIATE_TEST_SUITE_P(
    Texts, RulesFileErrorTest,
    ::testing::Values(
        TErrorCase{"root", "<Foo/>", {"Diff-XML Parser line 1:Unexpected element Foo", START_FAILED("1"), PREVIOUS}},
        TErrorCase{"root in lower case",
                   "<difftoolspec/>",
                   {"Diff-XML Parser line 1:Unexpected element difftoolspec", START_FAILED("1"), PREVIOUS}},
        TErrorCase{"newer version",
                   "<DifftoolSpec version=\"1.1\"/>",
                   {"Diff-XML Parser line 1:Unknown TCIMDiffEngineSpec version", START_FAILED("1"), PREVIOUS}},
        TErrorCase{"1.00 sorts after 1.0",
                   "<DifftoolSpec version=\"1.00\"/>",
                   {"Diff-XML Parser line 1:Unknown TCIMDiffEngineSpec version", START_FAILED("1"), PREVIOUS}},
        TErrorCase{"10 sorts after 1.0",
                   "<DifftoolSpec version=\"10\"/>",
                   {"Diff-XML Parser line 1:Unknown TCIMDiffEngineSpec version", START_FAILED("1"), PREVIOUS}},
        TErrorCase{"2",
                   "<DifftoolSpec version=\"2\"/>",
                   {"Diff-XML Parser line 1:Unknown TCIMDiffEngineSpec version", START_FAILED("1"), PREVIOUS}},
        TErrorCase{"another attribute",
                   "<DifftoolSpec revision=\"1.0\"/>",
                   {"Diff-XML Parser line 1:Unknown TCIMDiffEngineSpec version", START_FAILED("1"), PREVIOUS}},
        TErrorCase{"element in the root",
                   "<DifftoolSpec>\n<klass name=\"QORVEX_Disk\"/>\n</DifftoolSpec>",
                   {"Diff-XML Parser line 2:Unexpected element klass", START_FAILED("2"), PREVIOUS}},
        TErrorCase{"invalid default",
                   "<DifftoolSpec>\n<class name=\"QORVEX_Disk\" default=\"maybe\"/>\n</DifftoolSpec>",
                   {"Diff-XML Parser line 2:Invalid default specified on line 2\n", START_FAILED("2"), PREVIOUS}},
        TErrorCase{"default in upper case",
                   "<DifftoolSpec>\n\n<class name=\"QORVEX_Disk\" default=\"INCLUDE\"/>\n</DifftoolSpec>",
                   {"Diff-XML Parser line 3:Invalid default specified on line 3\n", START_FAILED("3"), PREVIOUS}},
        TErrorCase{"unknown parameter",
                   "<DifftoolSpec>\n<class name=\"QORVEX_Disk\" color=\"red\"/>\n</DifftoolSpec>",
                   {"Diff-XML Parser line 2:Unknown parameter specified on line 2\n", START_FAILED("2"), PREVIOUS}},
        TErrorCase{"unknown parameter sorting after name, invalid default",
                   "<DifftoolSpec>\n<class zone=\"1\" name=\"QORVEX_Disk\" default=\"maybe\"/>\n</DifftoolSpec>",
                   {"Diff-XML Parser line 2:Invalid default specified on line 2\n", START_FAILED("2"), PREVIOUS}},
        TErrorCase{"unknown parameter sorting before default, invalid default",
                   "<DifftoolSpec>\n<class color=\"red\" name=\"QORVEX_Disk\" default=\"maybe\"/>\n</DifftoolSpec>",
                   {"Diff-XML Parser line 2:Unknown parameter specified on line 2\n", START_FAILED("2"), PREVIOUS}},
        TErrorCase{"no name",
                   "<DifftoolSpec>\n<class default=\"include\"/>\n</DifftoolSpec>",
                   {"Diff-XML Parser line 2:Class specified on line 2has no name\n", START_FAILED("2"), PREVIOUS}},
        TErrorCase{"empty name",
                   "<DifftoolSpec>\n<class name=\"\"/>\n</DifftoolSpec>",
                   {"Diff-XML Parser line 2:Class specified on line 2has no name\n", START_FAILED("2"), PREVIOUS}},
        TErrorCase{"class not in the schema",
                   "<DifftoolSpec>\n<class name=\"QORVEX_Nothing\"/>\n</DifftoolSpec>",
                   {"Diff-XML Parser line 2:Class specified on line 2 was not found in the schema\n", START_FAILED("2"),
                    PREVIOUS}},
        TErrorCase{"element in a class",
                   "<DifftoolSpec>\n<class name=\"QORVEX_Disk\">\n<list/>\n</class>\n</DifftoolSpec>",
                   {"Diff-XML Parser line 3:Unexpected element list", START_FAILED("3"), PREVIOUS}},
        TErrorCase{"element in an include list",
                   "<DifftoolSpec>\n<class name=\"QORVEX_Disk\"><includelist>\n<item/>\n</includelist></class>\n"
                   "</DifftoolSpec>",
                   {"Diff-XML Parser line 3:Unexpected element item", START_FAILED("3"), PREVIOUS}},
        TErrorCase{"element in an exclude list",
                   "<DifftoolSpec>\n<class name=\"QORVEX_Disk\"><excludelist><Value/></excludelist></class>\n"
                   "</DifftoolSpec>",
                   {"Diff-XML Parser line 2:Unexpected element Value", START_FAILED("2"), PREVIOUS}},
        TErrorCase{
            "property not in the class",
            "<DifftoolSpec>\n<class name=\"QORVEX_Disk\"><includelist>\n<value>Nope</value>\n</includelist>"
            "</class>\n</DifftoolSpec>",
            {"Diff-XML Parser line 3:Invalid property \"Nope\" specified on line 3\n", END_FAILED("3"), PREVIOUS}},
        TErrorCase{
            "property of a subclass",
            "<DifftoolSpec>\n<class name=\"QORVEX_Disk\"><excludelist><value>Bus</value></excludelist>"
            "</class>\n</DifftoolSpec>",
            {"Diff-XML Parser line 2:Invalid property \"Bus\" specified on line 2\n", END_FAILED("2"), PREVIOUS}},
        TErrorCase{
            "blank before the name",
            "<DifftoolSpec>\n<class name=\"QORVEX_Disk\"><includelist><value> Model</value></includelist>"
            "</class>\n</DifftoolSpec>",
            {"Diff-XML Parser line 2:Invalid property \" Model\" specified on line 2\n", END_FAILED("2"), PREVIOUS}},
        TErrorCase{"not well formed",
                   "<DifftoolSpec>\n<class name=\"QORVEX_Disk\">\n</DifftoolSpec>",
                   {"Diff-XML Parser line 3:*", PREVIOUS}},
        TErrorCase{"no document", "", {"Diff-XML Parser line 1:*", PREVIOUS}}));

// The console writer is a plain function without state of its own, so what it receives is
// collected here. The list outlives a test and has to be cleared by each one that uses it.
std::vector<std::string> gConsole;
void CaptureConsole(const std::string& text) { gConsole.push_back(text); }

// Why a comparison cannot run is said once, by the program after its own
// line, in the words of the reader's refusals: the file, the line and the
// cause, naming the class. The reader itself says nothing on the console.
struct TCauseCase {
  const char* title;
  // A std::string rather than a char pointer, because one case contains a NUL, at which a C string
  // would end.
  std::string text;
  const char* reason; // after "<path> "
};
void PrintTo(const TCauseCase& c, std::ostream* os) { *os << c.title; }

class RulesFileCauseTest : public RulesFileTest, public ::testing::WithParamInterface<TCauseCase> {};

// Checks the three places a failure could be told: the reason kept by the delta namespace, the
// console, which must stay silent, and the error log, which must have entries.
TEST_P(RulesFileCauseTest, IsTheFileTheLineAndTheCause) {
  ASSERT_TRUE(tavixtest::WriteFile(fPath, GetParam().text));
  // The writer is set for the whole process. It is taken off again before the checks below, and
  // EXPECT_THROW does not leave the test on failure, so that line is reached either way.
  SetConsoleWriter(CaptureConsole);
  gConsole.clear();
  boost::shared_ptr<TDeltaNamespace> delta = NewDeltaNamespace();
  delta->SetSpecFileName(fPath);
  delta->AddNamespaceToCompareList(fMaster);
  delta->AddNamespaceToCompareList(fMaster);
  EXPECT_THROW(delta->FindDifferences(), TTAVIXException);
  SetConsoleWriter(nullptr);
  // The reason stays readable on the delta namespace after the exception. It starts with the path
  // of the rules file, followed by the text of the case.
  EXPECT_EQ(fPath + " " + GetParam().reason, delta->GetFailureReason());
  EXPECT_TRUE(gConsole.empty()) << ::testing::PrintToString(gConsole);
  // Taking the log also empties it for the next test.
  EXPECT_FALSE(TakeErrorLog().empty());
}

const std::string kWhole = "<DifftoolSpec>\n<class name=\"QORVEX_Disk\" default=\"include\"/>\n</DifftoolSpec>\n";

INSTANTIATE_TEST_SUITE_P(
    Causes, RulesFileCauseTest,
    ::testing::Values(
        TCauseCase{"class not in the schema", "<DifftoolSpec>\n\n<class name=\"QORVEX_Nothing\"/>\n</DifftoolSpec>",
                   "line 3: class 'QORVEX_Nothing' is not in the current snapshot's schema"},
        TCauseCase{"property not in the class",
                   "<DifftoolSpec>\n<class name=\"QORVEX_Disk\"><includelist>\n<value>Nope</value>\n</includelist>"
                   "</class>\n</DifftoolSpec>",
                   "line 3: class 'QORVEX_Disk' has no property 'Nope'"},
        TCauseCase{"newer version", "<DifftoolSpec version=\"1.1\"/>", "line 1: version '1.1' is newer than 1.0"},
        TCauseCase{"element in the root", "<DifftoolSpec>\n<klass name=\"QORVEX_Disk\"/>\n</DifftoolSpec>",
                   "line 2: element 'klass' is not expected in DifftoolSpec"},
        TCauseCase{"invalid default",
                   "<DifftoolSpec>\n<class name=\"QORVEX_Disk\" default=\"maybe\"/>\n</DifftoolSpec>",
                   "line 2: default 'maybe' is neither include nor exclude"},
        // A file cut short, or cut by a NUL: the NUL is the fault it is,
        // not the end of the document.
        TCauseCase{"cut short", kWhole.substr(0, kWhole.find("\n</")), "line 2: no element found"},
        TCauseCase{"with a NUL", kWhole.substr(0, kWhole.find("</D")) + '\0' + kWhole.substr(kWhole.find("</D")),
                   "line 3: not well-formed (invalid token)"}),
    [](const ::testing::TestParamInfo<TCauseCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so "cut short"
      // becomes "cutshort". Titles must still differ after that, as names have to be unique.
      std::string name;
      // The cast is needed because isalnum is undefined for negative values, which a plain char
      // can have.
      for (const char* p = info.param.title; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
          name += *p;
      return name;
    });

// The log has the parser's detail once, and which file it was.
TEST_F(RulesFileTest, ADamagedFileIsLoggedWithItsLine) {
  ASSERT_TRUE(tavixtest::WriteFile(fPath, kWhole.substr(0, kWhole.find("\n</"))));
  EXPECT_EQ(9, CompareStatus());
  // An error found by the parser gives just these two entries, without one for StartElement or
  // EndElement, since no handler refused anything.
  EXPECT_EQ((std::vector<std::string>{"Diff-XML Parser line 2:no element found", Expand(PREVIOUS, fPath)}),
            TakeErrorLog());
}

TEST_F(RulesFileTest, AMissingOrUnreadableFileIsAFileError) {
  // Nothing has been written to the path yet, so this is the missing file.
  EXPECT_EQ(11, CompareStatus());
  // A directory exists but cannot be read as a file. It has to end with the same status as a
  // missing one, and neither leaves an entry in the log.
  fPath = fDir.path();
  EXPECT_EQ(11, CompareStatus());
  EXPECT_TRUE(TakeErrorLog().empty());
}

TEST_F(RulesFileTest, AFileOverOneHundredMebibytesIsRefusedUnread) {
  const int fd = ::open(fPath.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_LE(0, fd);
  // 100 * 1024 * 1024 is 104857600, so this size is one byte over the limit.
  ASSERT_EQ(0, ::ftruncate(fd, 104857601)); // sparse: nothing is written
  ::close(fd);
  // The status is that of a parse error, but the log stays empty: a file the parser had started on
  // would have left a line number there.
  EXPECT_EQ(9, CompareStatus());
  EXPECT_TRUE(TakeErrorLog().empty());
}

// ---- Accepted files --------------------------------------------------------

struct TReadCase {
  const char* title;
  const char* text;
  const char* className;   // empty: the rule set must be empty
  const char* description; // Describe() of that class's rules
};
// Makes a failing case appear under its title.
void PrintTo(const TReadCase& c, std::ostream* os) { *os << c.title; }

class RulesFileReadTest : public RulesFileTest, public ::testing::WithParamInterface<TReadCase> {};

// The rules are read directly through the engine, without running a comparison, and a file that is
// accepted must leave no entry in the log.
TEST_P(RulesFileReadTest, BuildsTheRules) {
  TCIMDiffEngine::TRuleset rules = Read(GetParam().text);
  if (!*GetParam().className) {
    EXPECT_TRUE(rules.fRules.empty());
  } else {
    // The count is checked first, because operator[] on a missing class would insert a null
    // pointer and Describe would then dereference it.
    ASSERT_EQ(1u, rules.fRules.count(GetParam().className));
    EXPECT_EQ(GetParam().description, Describe(rules.fRules[GetParam().className]));
  }
  EXPECT_TRUE(TakeErrorLog().empty());
}

// Without a default attribute the default is EXCLUDE, and a class with its own element is always
// explicit. Where something is given twice the first wins, both for a property named in two lists
// and for a class listed twice. Tab and line feed are written as character references because an
// XML parser turns literal ones in an attribute into blanks, and the splitting at other white
// space would go untested.
INSTANTIATE_TEST_SUITE_P(
    Texts, RulesFileReadTest,
    ::testing::Values(
        TReadCase{"version 1.0", "<DifftoolSpec version=\"1.0\"/>", "", ""},
        TReadCase{"version 1", "<DifftoolSpec version=\"1\"/>", "", ""},
        TReadCase{"version 0.9", "<DifftoolSpec version=\"0.9\"></DifftoolSpec>", "", ""},
        TReadCase{"empty version", "<DifftoolSpec version=\"\"/>", "", ""},
        TReadCase{"no version", "<?xml version=\"1.0\"?>\n<DifftoolSpec/>", "", ""},
        TReadCase{"no properties", "<DifftoolSpec><class name=\"QORVEX_Adapter\"/></DifftoolSpec>", "QORVEX_Adapter",
                  "default=EXCLUDE;props=;keys=;explicit=1"},
        TReadCase{"lists",
                  "<DifftoolSpec>\n  <class name=\"QORVEX_Disk\" default=\"include\">\n"
                  "    <excludelist><value>Size</value></excludelist>\n"
                  "    <includelist>\n      <value>Model</value>\n    </includelist>\n  </class>\n</DifftoolSpec>",
                  "QORVEX_Disk", "default=INCLUDE;props=Model:INCLUDE,Size:EXCLUDE;keys=;explicit=1"},
        TReadCase{"first kind of a property stays",
                  "<DifftoolSpec><class name=\"QORVEX_Disk\"><includelist><value>Size</value></includelist>"
                  "<excludelist><value>Size</value></excludelist></class></DifftoolSpec>",
                  "QORVEX_Disk", "default=EXCLUDE;props=Size:INCLUDE;keys=;explicit=1"},
        TReadCase{"excluded keys split at any white space",
                  "<DifftoolSpec><class name=\"QORVEX_Adapter\" excludekeys=\"  SystemName  &#9;DeviceID&#10;\"/>"
                  "</DifftoolSpec>",
                  "QORVEX_Adapter", "default=EXCLUDE;props=;keys=SystemName,DeviceID;explicit=1"},
        TReadCase{"excluded keys kept twice",
                  "<DifftoolSpec><class name=\"QORVEX_Adapter\" excludekeys=\"DeviceID  DeviceID\"/></DifftoolSpec>",
                  "QORVEX_Adapter", "default=EXCLUDE;props=;keys=DeviceID,DeviceID;explicit=1"},
        TReadCase{"attributes of lists and values are ignored",
                  "<DifftoolSpec><class name=\"QORVEX_Disk\"><includelist kind=\"x\"><value of=\"y\">Model</value>"
                  "</includelist></class></DifftoolSpec>",
                  "QORVEX_Disk", "default=EXCLUDE;props=Model:INCLUDE;keys=;explicit=1"},
        TReadCase{"a class listed twice keeps its first rules",
                  "<DifftoolSpec><class name=\"QORVEX_Disk\" excludekeys=\"A\"><includelist><value>Model</value>"
                  "</includelist></class><class name=\"QORVEX_Disk\" default=\"include\" excludekeys=\"B\"/>"
                  "</DifftoolSpec>",
                  "QORVEX_Disk", "default=EXCLUDE;props=Model:INCLUDE;keys=A;explicit=1"}));

// ---- Inheritance down the class tree ---------------------------------------

struct TInheritCase {
  const char* title;
  const char* text;
  // Has to name each class that ends up with rules, not only those in the text, since the number
  // of entries is compared too.
  std::vector<std::pair<std::string, std::string>> rules; // class -> Describe()
};
// Prints the title when a case fails.
void PrintTo(const TInheritCase& c, std::ostream* os) { *os << c.title; }

class RulesInheritanceTest : public RulesFileTest, public ::testing::WithParamInterface<TInheritCase> {};

TEST_P(RulesInheritanceTest, EveryDescendantGetsRules) {
  TCIMDiffEngine::TRuleset rules = Read(GetParam().text);
  // Equal sizes, together with the lookups below, rule out entries for classes that should have
  // none.
  EXPECT_EQ(GetParam().rules.size(), rules.fRules.size());
  for (const auto& expected : GetParam().rules) {
    // Stops before operator[] could create a null entry for a class without rules.
    ASSERT_EQ(1u, rules.fRules.count(expected.first)) << expected.first;
    EXPECT_EQ(expected.second, Describe(rules.fRules[expected.first])) << expected.first;
  }
}

// Rules go down the tree only: the leaf case gives nothing to its superclasses. With the
// superclass first, QORVEX_SCSIDisk starts with Size:EXCLUDE and key A. Its own element then sets
// the default to EXCLUDE, adds Bus and turns Size to INCLUDE, while its key B is dropped.
// QORVEX_SCSITape follows it in all of this but stays explicit=0.
INSTANTIATE_TEST_SUITE_P(
    Orders, RulesInheritanceTest,
    ::testing::Values(TInheritCase{"superclass only",
                                   "<DifftoolSpec><class name=\"QORVEX_Disk\" default=\"include\" excludekeys=\"A\">"
                                   "<excludelist><value>Size</value></excludelist></class></DifftoolSpec>",
                                   {{"QORVEX_Disk", "default=INCLUDE;props=Size:EXCLUDE;keys=A;explicit=1"},
                                    {"QORVEX_SCSIDisk", "default=INCLUDE;props=Size:EXCLUDE;keys=A;explicit=0"},
                                    {"QORVEX_SCSITape", "default=INCLUDE;props=Size:EXCLUDE;keys=A;explicit=0"}}},
                      // The subclass's entry exists when its own element ends: its own
                      // default and properties go on top, its excluded keys stay those
                      // inherited.
                      TInheritCase{
                          "superclass first",
                          "<DifftoolSpec><class name=\"QORVEX_Disk\" default=\"include\" excludekeys=\"A\">"
                          "<excludelist><value>Size</value></excludelist></class>"
                          "<class name=\"QORVEX_SCSIDisk\" excludekeys=\"B\"><includelist><value>Bus</value>"
                          "<value>Size</value></includelist></class></DifftoolSpec>",
                          {{"QORVEX_Disk", "default=INCLUDE;props=Size:EXCLUDE;keys=A;explicit=1"},
                           {"QORVEX_SCSIDisk", "default=EXCLUDE;props=Bus:INCLUDE,Size:INCLUDE;keys=A;explicit=1"},
                           {"QORVEX_SCSITape", "default=EXCLUDE;props=Bus:INCLUDE,Size:INCLUDE;keys=A;explicit=0"}}},
                      // The explicit subclass stays as it was read; its own rules are
                      // passed on below it again.
                      TInheritCase{"subclass first",
                                   "<DifftoolSpec><class name=\"QORVEX_SCSIDisk\" excludekeys=\"B\"><includelist>"
                                   "<value>Bus</value></includelist></class>"
                                   "<class name=\"QORVEX_Disk\" default=\"include\" excludekeys=\"A\">"
                                   "<excludelist><value>Size</value></excludelist></class></DifftoolSpec>",
                                   {{"QORVEX_Disk", "default=INCLUDE;props=Size:EXCLUDE;keys=A;explicit=1"},
                                    {"QORVEX_SCSIDisk", "default=EXCLUDE;props=Bus:INCLUDE;keys=B;explicit=1"},
                                    {"QORVEX_SCSITape", "default=EXCLUDE;props=Bus:INCLUDE;keys=B;explicit=0"}}},
                      // CIM names are matched in any case: the rules stay under the
                      // file's spelling, the subclasses get them under the schema's.
                      TInheritCase{"class named in another case",
                                   "<DifftoolSpec><class name=\"qorvex_disk\" default=\"include\"/></DifftoolSpec>",
                                   {{"qorvex_disk", "default=INCLUDE;props=;keys=;explicit=1"},
                                    {"QORVEX_SCSIDisk", "default=INCLUDE;props=;keys=;explicit=0"},
                                    {"QORVEX_SCSITape", "default=INCLUDE;props=;keys=;explicit=0"}}},
                      TInheritCase{"leaf class",
                                   "<DifftoolSpec><class name=\"QORVEX_SCSITape\" default=\"include\"/></DifftoolSpec>",
                                   {{"QORVEX_SCSITape", "default=INCLUDE;props=;keys=;explicit=1"}}}));

// ---- Rule sets -------------------------------------------------------------

TEST(RulesetTest, AClassWithoutEntryGetsFreshDefaultRules) {
  TCIMDiffEngine::TRuleset rules;
  boost::shared_ptr<TRules> a = rules.getClassRules("X"), b = rules.getClassRules("X");
  // Two calls give two objects, and the last check shows that neither was stored. A change made to
  // rules obtained this way is not seen by the next call.
  EXPECT_NE(a, b);
  EXPECT_EQ("default=EXCLUDE;props=;keys=;explicit=0", Describe(a));
  EXPECT_FALSE(a->hasExcludedKeys());
  EXPECT_TRUE(rules.fRules.empty());
}

TEST(RulesetTest, ExcludedKeysAreMatchedExactly) {
  TRules rules;
  // An empty list adds no key at all, not even an empty one, so the class still counts as having
  // none.
  rules.excludeKeys("");
  EXPECT_FALSE(rules.hasExcludedKeys());
  EXPECT_FALSE(rules.isKeyExcluded("Name"));
  // The run of two blanks separates the names without producing an empty key between them, and the
  // repeated name is kept.
  rules.excludeKeys("Name  Name");
  EXPECT_EQ((std::vector<std::string>{"Name", "Name"}), rules.fExcludedKeys);
  EXPECT_TRUE(rules.isKeyExcluded("Name"));
  // Key names are compared with regard to case, unlike the class names in the rules file.
  EXPECT_FALSE(rules.isKeyExcluded("name"));
  // A further call appends to the keys already there, and white space at both ends is dropped.
  rules.excludeKeys("\tId\n");
  EXPECT_EQ((std::vector<std::string>{"Name", "Name", "Id"}), rules.fExcludedKeys);
}

TEST(RulesetTest, AnExplicitEntryNeverChanges) {
  TCIMDiffEngine::TRuleset rules;
  // The arguments are the default, the kinds by property name and the excluded keys.
  boost::shared_ptr<TRules> own(new TRules(TCIMDiffEngine::INCLUDE, {{"A", TCIMDiffEngine::EXCLUDE}}, {"K"}));
  // The last argument makes the entry explicit; the rules object itself was built without saying
  // so.
  rules.addToRuleset("X", own, true);
  boost::shared_ptr<TRules> stored = rules.getClassRules("X");
  // The set keeps a copy, so changing the object passed in does not reach the stored rules.
  EXPECT_NE(own, stored);
  // An existing entry is returned as the same object each time, in contrast to the fresh rules for
  // a class without one.
  EXPECT_EQ(stored, rules.getClassRules("X"));
  EXPECT_EQ("default=INCLUDE;props=A:EXCLUDE;keys=K;explicit=1", Describe(stored));
  boost::shared_ptr<TRules> other(new TRules(TCIMDiffEngine::EXCLUDE, {{"B", TCIMDiffEngine::INCLUDE}}, {}));
  // The same foreign rules are offered once as inherited and once as explicit. Neither call may
  // alter the default, the properties or the keys of the entry.
  rules.addToRuleset("X", other, false);
  rules.addToRuleset("X", other, true);
  EXPECT_EQ("default=INCLUDE;props=A:EXCLUDE;keys=K;explicit=1", Describe(rules.getClassRules("X")));
}

TEST(RulesetTest, AnInheritedEntryTakesMergedRulesAndMayBecomeExplicit) {
  TCIMDiffEngine::TRuleset rules;
  // Starts with an inherited entry: A and B are INCLUDE, the default is EXCLUDE and K is the
  // excluded key.
  rules.addToRuleset(
      "X",
      boost::shared_ptr<TRules>(
          new TRules(TCIMDiffEngine::EXCLUDE, {{"A", TCIMDiffEngine::INCLUDE}, {"B", TCIMDiffEngine::INCLUDE}}, {"K"})),
      false);
  rules.addToRuleset(
      "X", boost::shared_ptr<TRules>(new TRules(TCIMDiffEngine::INCLUDE, {{"B", TCIMDiffEngine::EXCLUDE}}, {"L"})),
      true);
  // The later rules set the default and overwrite B, while A stays because they do not mention it.
  // The keys are not merged: K remains and L is lost. The entry is now explicit, so further
  // additions would no longer change it.
  EXPECT_EQ("default=INCLUDE;props=A:INCLUDE,B:EXCLUDE;keys=K;explicit=1", Describe(rules.getClassRules("X")));
}

TEST(RulesetTest, TextsOfTheKinds) {
  EXPECT_EQ("INCLUDE", TCIMDiffEngine::strPropType(TCIMDiffEngine::INCLUDE));
  EXPECT_EQ("EXCLUDE", TCIMDiffEngine::strPropType(TCIMDiffEngine::EXCLUDE));
  // A value outside the enumeration is reported as EXCLUDE, like any kind other than INCLUDE.
  EXPECT_EQ("EXCLUDE", TCIMDiffEngine::strPropType(static_cast<TCIMDiffEngine::propType>(7)));
}

TEST(RulesetTest, PrintListsEveryClassInNameOrder) {
  TCIMDiffEngine::TRuleset rules;
  testing::internal::CaptureStdout();
  rules.print();
  // A set without entries prints nothing, not even an empty line.
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  // B is added before A, and Y stands before X in the rules of A, so the expected text can only
  // come from sorting by name.
  rules.addToRuleset("B", boost::shared_ptr<TRules>(new TRules()), true);
  rules.addToRuleset(
      "A",
      boost::shared_ptr<TRules>(
          new TRules(TCIMDiffEngine::INCLUDE, {{"Y", TCIMDiffEngine::EXCLUDE}, {"X", TCIMDiffEngine::INCLUDE}}, {"K"})),
      true);
  testing::internal::CaptureStdout();
  rules.print();
  // Each class ends with an empty line. The excluded key K of class A is not part of the printout.
  EXPECT_EQ("A\n\tDefault:\tINCLUDE\n\tX\tINCLUDE\n\tY\tEXCLUDE\n\nB\n\tDefault:\tEXCLUDE\n\n",
            testing::internal::GetCapturedStdout());
}

} // namespace
