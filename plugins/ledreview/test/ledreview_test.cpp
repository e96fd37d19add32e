// The LED analysis: its message-file parser, the removal of earlier
// findings, and the analysis as the plug-in manager runs it. Every message
// file and LED here is synthetic.
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>
#include <plugin/PluginManager.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/Logger.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "LedReviewDataParser.h"
#include "LedReviewPlugin.h"
#include "testing/ChildProcess.h"
#include "testing/CimXmlNamespace.h"
#include "testing/ModelBuilder.h"
#include "testing/PluginRun.h"
#include "testing/ResultFile.h"
#include "testing/TempDir.h"
#include "testing/Text.h"
#include <sys/stat.h>
#include <tavixcore/NamespacePopulator.h>

using namespace NQORVTAVIX20;
using namespace NLedReview;

namespace {

// Both roots come from the build as macros: kDist holds the plug-ins and data as installed,
// kSchema points into the source tree.
const std::string kDist = TAVIX_DIST_DIR;
const std::string kSchema = std::string(TAVIX_SOURCE_DIR) + "/data/schema/";
const char kPlugin[] = "libledreview.pi.so";

// Log entries with the severity first and the text second.
typedef std::vector<std::pair<int, std::string>> TEntries;

// `mark` is a CoreLogSize() taken before the step under test, so entries of earlier cases do not
// count. The order of the log is kept, which lets callers compare entry by entry.
TEntries EntriesAt(size_t mark, int severity) {
  TEntries out;
  for (const auto& e : tavixtest::CoreLogEntries(mark))
    if (e.first == severity)
      out.push_back(e);
  return out;
}

// A record as "identifier/index:message|message".
std::string Show(const TPNLHeavyHitterLogMessages& r) {
  // to_string takes the unsigned char as an int, so index 7 shows as the digit 7 and not as a
  // control character.
  std::string text = r.identifier + "/" + std::to_string(r.sensorIndex) + ":";
  for (size_t k = 0; k < r.messages.size(); ++k)
    text += (k ? "|" : "") + r.messages[k];
  return text;
}

// One string for each record in list order, so a failed comparison prints readable records.
std::vector<std::string> Show(const std::vector<TPNLHeavyHitterLogMessages>& records) {
  std::vector<std::string> out;
  for (const auto& r : records)
    out.push_back(Show(r));
  return out;
}

// The parser and the entry object write to the core logger directly, so a test that drives them
// without a plug-in run calls this first.
void StartLogging() {
  TLogger::Initialize();
  TRootObject::GetCoreLogger()->SetLogLevel(4);
}

// What the parser puts ahead of the line number. A case appends the number and the text it
// expects, as in "2:Unrecognized identifier"; the empty document is matched by this prefix alone,
// which leaves its line number open.
const std::string kLine = "PNL Analysis PNL Parser line ";

// Runs each document through a parser of its own and compares both record lists and the error
// lines. In the first case SensorType is no known attribute, so the identifier stays empty and two
// errors are logged. The message then finds no open record and is dropped, yet the end tag still
// stores the record, which shows as "/0:".
TEST(LedReviewParser, Documents) {
  struct {
    const char* what;
    std::string xml;
    // Records in the form Show gives them: "fan/255:C" is type fan, index -1 cut to its low byte,
    // and the message C.
    std::vector<std::string> sensors, locations;
    std::vector<std::string> errors; // the eError lines, each matched as a prefix
  } cases[] = {
      {"names in capitals; an attribute name in capitals is not one",
       "<PNLANALYSIS version=\"1\"><ACTIVESENSOR SensorType=\"Fan\"><MESSAGE>m</MESSAGE></ACTIVESENSOR></PNLANALYSIS>",
       {"/0:"},
       {},
       {kLine + "1:Unrecognized Attribute.", kLine + "1:No Sensor Type Specified for Object identifier"}},
      {"values lower-cased, indices read, records of one type kept in order",
       "<pnlanalysis version=\"1\">\n<activesensor sensortype=\"FAN\" sensorindex=\" 7 \"><message>A {0}</message>"
       "<message>B</message></activesensor>\n<activesensor sensortype=\"fan\" sensorindex=\"-1\"><message>C</message>"
       "</activesensor>\n<activesensorlocation sensorlocation=\"Front\"><message>L</message></activesensorlocation>"
       "</pnlanalysis>",
       {"fan/7:A {0}|B", "fan/255:C"},
       {"front/0:L"},
       {}},
      {"a message outside any record is dropped; a location inside a sensor gives its message to the sensor",
       "<pnlanalysis version=\"1\"><message>lost</message><activesensor sensortype=\"2\"><activesensorlocation "
       "sensorlocation=\"3\"><message>in</message></activesensorlocation></activesensor></pnlanalysis>",
       {"2/0:in"},
       {"3/0:"},
       {}},
      {"a record without its end tag is none, and the reader stops at the broken document",
       "<pnlanalysis version=\"1\"><activesensor sensortype=\"2\"><message>m</message>\n</pnlanalysis>",
       {},
       {},
       {kLine + "2:"}},
      {"an empty message takes the character data before its end tag",
       "<pnlanalysis version=\"1\"><activesensor sensortype=\"2\">\n  <message/></activesensor></pnlanalysis>",
       {"2/0:\n  "},
       {},
       {}},
      {"an unknown element is reported at its start and at its end",
       "<pnlanalysis version=\"1\">\n<other/></pnlanalysis>",
       {},
       {},
       {kLine + "2:Unrecognized identifier", kLine + "2:Unrecognized identifier"}},
      {"a syntax error shows its line; completed records stay",
       "<pnlanalysis version=\"1\">\n<activesensor sensortype=\"2\"><message>m</message></activesensor>\n<a b=>\n",
       {"2/0:m"},
       {},
       {kLine + "3:"}},
      {"a root without its version",
       "<pnlanalysis/>",
       {},
       {},
       {kLine + "1:No Version Specified for LOGANALYSIS identifier"}},
      {"a root alone", "<pnlanalysis version=\"1.0\"/>", {}, {}, {}},
      {"an empty document", "", {}, {}, {kLine}},
  };
  StartLogging();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t mark = tavixtest::CoreLogSize();
    TLedReviewDataParser parser;
    // Parse wants a pointer to writable characters and the case is const, so it gets a copy. For
    // the empty document &text[0] is the address of the terminating null, which is valid to take.
    std::string text = c.xml;
    parser.Parse(&text[0]);
    EXPECT_EQ(c.sensors, Show(parser.getPNLHeavyHitterMessages()));
    EXPECT_EQ(c.locations, Show(parser.getPNLHeavyHitterLocationMessages()));
    const TEntries errors = EntriesAt(mark, ILogger::eError);
    // The loop below reads c.errors at each index of `errors`, so the sizes must agree first. A
    // mismatch ends the whole test here, and the cases after it are not run.
    ASSERT_EQ(c.errors.size(), errors.size());
    // A find result of 0 means that the line starts with the expected text. For syntax errors the
    // cases give the line number and leave the reader's wording open.
    for (size_t k = 0; k < errors.size(); ++k)
      EXPECT_EQ(0u, errors[k].second.find(c.errors[k])) << errors[k].second;
  }
}

// The cast accepts nothing but a whole number: "7a" has a character left over, "" has no digits,
// and " " is trimmed to "" first. The exception passes from StartElement through Parse to the
// caller instead of being logged like the other complaints.
TEST(LedReviewParser, AnIndexThatIsNoNumberLeavesTheParse) {
  StartLogging();
  for (const char* bad : {"7a", "", " "}) {
    std::string text = std::string("<pnlanalysis version=\"1\"><activesensor sensortype=\"2\" sensorindex=\"") + bad +
                       "\"/></pnlanalysis>";
    TLedReviewDataParser parser;
    EXPECT_THROW(parser.Parse(&text[0]), boost::bad_lexical_cast) << bad;
  }
}

// ------------------------------------------------------------- the entry

boost::shared_ptr<ICIMNamespace> LogNamespace() {
  // A new namespace for each call, so records added by one test do not show up in another. The
  // files supply the record, trigger and LED classes that the tests below look up by name.
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  for (const char* file : {"00_qualifiers.xml", "20_logs.xml", "41_leds.xml", "42_led_analysis.xml"})
    tavixtest::AddCimXml(ns, tavixtest::ReadFile(kSchema + file));
  return ns;
}

// The records differ in RecordID and in the message made from it. No Source is set, and
// InitializeMessageLog does not look for one: it decides by RecordID alone.
void AddRecord(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& id) {
  tavixtest::AddInstance(ns, "QORVEX_HeavyHittersLogRecord",
                         {{"CreationClassName", TCIMValue("QORVEX_HeavyHittersLogRecord")},
                          {"LogCreationClassName", TCIMValue("QORVEX_HeavyHittersMessageLog")},
                          {"LogName", TCIMValue("findings")},
                          {"RecordID", TCIMValue(id)},
                          {"Message", TCIMValue("finding " + id)}});
}

// Reads the IDs back after a removal, subclasses included, which is the same range that
// RemoveRecords enumerates.
std::vector<std::string> RecordIDs(const boost::shared_ptr<ICIMNamespace>& ns) {
  std::vector<std::string> ids;
  ns->GetClass("QORVEX_HeavyHittersLogRecord")
      ->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> i) {
            ids.push_back(i->GetProperty("RecordID")->ToString());
            return true;
          },
          true);
  return ids;
}

// Keeps the order and the repeats of `names`; the routing test depends on both. A name that the
// schema lacks is a mistake in the test, not a case it covers.
std::vector<boost::shared_ptr<ICIMClass>> Classes(const boost::shared_ptr<ICIMNamespace>& ns,
                                                  const std::vector<std::string>& names) {
  std::vector<boost::shared_ptr<ICIMClass>> classes;
  for (const std::string& n : names)
    classes.push_back(ns->GetClass(n));
  return classes;
}

TEST(LedReviewEntry, RemovesOnlyItsOwnEarlierFindings) {
  StartLogging();
  boost::shared_ptr<ICIMNamespace> ns = LogNamespace();
  // The four IDs are the exact words, the words inside a longer text, the words in capitals and a
  // plain number. The first two must go.
  for (const char* id : {"pnl analysis", "a pnl analysis b", "PNL ANALYSIS", "17"})
    AddRecord(ns, id);
  TLedReviewPluginCallbacks plugin;
  const size_t mark = tavixtest::CoreLogSize();
  plugin.InitializeMessageLog(ns);
  std::vector<std::string> ids = RecordIDs(ns);
  // Sorted so that the comparison does not depend on the order of enumeration; "17" comes ahead of
  // "PNL ANALYSIS" because digits sort before letters.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ((std::vector<std::string>{"17", "PNL ANALYSIS"}), ids);
  // Removing records leaves no trace in the log.
  EXPECT_TRUE(tavixtest::CoreLogEntries(mark).empty());

  // A namespace without any schema makes GetClass report not found. That has to end in exactly one
  // error entry, with no exception reaching the test.
  boost::shared_ptr<ICIMNamespace> bare = TCIMRepository::AllocateNamespace();
  const size_t mark2 = tavixtest::CoreLogSize();
  plugin.InitializeMessageLog(bare);
  EXPECT_EQ((TEntries{{ILogger::eError, "ERROR: Couldn't find QORVEX_HeavyHittersLogRecord\n"}}),
            tavixtest::CoreLogEntries(mark2));
}

// A result file written before findings named their writer keeps no mark
// of which heavy-hitter records are LED findings: their texts, as the
// message file makes them, tell.
TEST(LedReviewEntry, RecognisesItsOwnFindingsByTheirText) {
  // `fan` has one text with two marks and one with none, `error` a text that is a mark and nothing
  // else, and `board` a location text that happens to hold a mark.
  TPNLHeavyHitterLogMessages fan, error, board;
  fan.identifier = "10";
  fan.messages = {"Fan {0} failed ({0}).", "Third."};
  error.identifier = "2";
  error.messages = {"{0}"};
  board.identifier = "1";
  board.messages = {"Board {0} stays."};
  // The mark-only record is kept in a list of its own, so the same message can be tried with and
  // without it.
  const std::vector<TPNLHeavyHitterLogMessages> sensors = {fan}, withError = {fan, error}, locations = {board};
  // FilledFrom works by lengths. "Fan {0} failed ({0})." has 15 characters besides its two marks;
  // "Fan 12 failed (12)." has 19, so each index is (19 - 15) / 2 = 2 long and reads "12". "Fan 2
  // failed (3)." yields "2", but filling it in gives "(2)", so it does not match. "Fan  failed
  // ()." has just the 15 fixed characters and leaves no room for an index. With " And more."
  // added, the candidate is the six characters "2 fail", which is too long.
  struct {
    const char* message;
    bool withError;
    bool finding;
  } cases[] = {
      {"Fan 2 failed (2).", false, true},
      {"Fan 12 failed (12).", false, true},
      {"Fan 2 failed (3).", false, false},
      {"Fan 2 failed (2). And more.", false, false},
      {"Fan failed.", false, false},
      {"Fan  failed ().", false, false},
      {"Fan x failed (x).", false, false},       // an index is a number
      {"Fan 1234 failed (1234).", false, false}, // of at most three digits
      {"Third.", false, true},
      {"Third", false, false},
      {"Board {0} stays.", false, true}, // a location text is written as it stands
      {"Board 1 stays.", false, false},
      {"System error LED 1 is lit.", false, false},
      {"System error LED 1 is lit.", true, false}, // "{0}" alone would take any text: it takes none
      {"7", true, false},
      {"", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.finding, IsFindingOf(c.withError ? withError : sensors, locations, c.message)) << c.message;
  // Without records there is no text to compare with, so nothing is taken for a finding.
  EXPECT_FALSE(IsFindingOf({}, {}, "Third."));
}

TEST(LedReviewEntry, RoutesByExactClassName) {
  StartLogging();
  boost::shared_ptr<ICIMNamespace> ns = LogNamespace();
  TLedReviewPluginCallbacks plugin; // not loaded: no path, so the analysis stops at once
  // Compared with the number and not with eAnalyzer, so that a change of the enumerator's value
  // shows up here.
  EXPECT_EQ(1, plugin.GetType());
  EXPECT_EQ("Glow Board Analysis", plugin.GetName());
  const std::string noPath = "PNL Analysis: plug-in path unknown";
  // `analyses` is the number of PNLAnalysis calls, counted by the one complaint each of them logs
  // without a path. The second and third cases hold the same two classes in opposite order: with
  // the LED class first GetData throws before the trigger is reached, with the trigger first one
  // analysis has already run.
  struct {
    std::vector<std::string> classes;
    int analyses;
    bool throws;
  } cases[] = {
      {{"QORVEX_RecommendedActionLogRecord"}, 0, false},
      {{"QORVEX_SP_LED", "QORVEX_PNLHeavyHittersAnalysis"}, 0, true},
      {{"QORVEX_PNLHeavyHittersAnalysis", "QORVEX_SP_LED"}, 1, true},
      {{"QORVEX_PNLHeavyHittersAnalysis", "QORVEX_PNLHeavyHittersAnalysis"}, 2, false},
      {{}, 0, false},
  };
  for (const auto& c : cases) {
    std::vector<boost::shared_ptr<ICIMClass>> classes = Classes(ns, c.classes);
    const size_t mark = tavixtest::CoreLogSize();
    // Stays 0 when GetData returns normally, so one comparison covers both outcomes.
    int code = 0;
    try {
      plugin.GetData(ns, classes);
    } catch (const TTAVIXException& e) {
      code = e.GetCode();
    }
    // 2 is the number GetCode gives for eStatusUnsupportedClass, the status GetData throws for a
    // class it does not know.
    EXPECT_EQ(c.throws ? 2 : 0, code) << c.classes.size();
    int analyses = 0;
    for (const auto& e : tavixtest::CoreLogEntries(mark))
      analyses += e.second == noPath;
    EXPECT_EQ(c.analyses, analyses) << c.classes.size();
    // Where no analysis runs the log must stay empty: accepting the recommended-action class and
    // refusing the LED class both write nothing.
    if (c.analyses == 0) {
      EXPECT_TRUE(tavixtest::CoreLogEntries(mark).empty());
    }
  }
}

// ------------------------------------------------ the loaded plug-in

struct TLed {
  // One LED as Analyse builds it. A negative number leaves that property out of the instance; the
  // id becomes the DeviceID, which the analysis does not read.
  std::string id;
  int current, nominal, type, index, location;
};

class LedReviewRun : public ::testing::Test {
protected:
  // One plug-in run is shared by the tests of this fixture; it is built at first use and not
  // deleted. Its folder therefore keeps the message file of the test before, and a test has to
  // write or remove that file before it analyses anything.
  static tavixtest::PluginRun& Run() {
    static tavixtest::PluginRun* run = [] {
      tavixtest::PluginRunOptions options;
      options.distDir = kDist;
      options.keepPlugins = {kPlugin};
      auto* r = new tavixtest::PluginRun(options);
      r->Keeper();
      return r;
    }();
    return *run;
  }
  // PNLAnalysis looks for this name in the folder of the loaded library, so the file has to lie at
  // the top of the run's folder.
  std::string MessageFile() const { return Run().Dir() + "/pnlmsgs.xml"; }
  // The copy's files may be links to build/dist: a new file, never a write
  // through.
  void WriteMessages(const std::string& xml) const {
    std::remove(MessageFile().c_str());
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // an analysis reads it.
    std::ofstream(MessageFile()) << xml;
  }

  // Runs the analysis over these LEDs; the log entries it wrote. With
  // `records`, the snapshot holds heavy-hitter records of these messages
  // before (naming `writer` as theirs when it is given), and `records` ends
  // with the messages of those left after.
  TEntries Analyse(const std::vector<TLed>& leds, const std::string& trigger = "QORVEX_PNLHeavyHittersAnalysis",
                   std::vector<std::string>* records = nullptr, const char* writer = nullptr) {
    // Allocated anew for each call: LEDs with the same id can be used again, and records left by
    // one analysis do not reach the next.
    tavixtest::PluginRun::Namespaces n = Run().Allocate();
    // A null `records` ends the loop at once. The position serves as RecordID, and a plain number
    // does not hold "pnl analysis", so InitializeMessageLog leaves these records alone and what
    // disappears was removed by its text.
    for (size_t k = 0; records && k < records->size(); ++k) {
      std::vector<std::pair<std::string, TCIMValue>> values = {
          {"CreationClassName", TCIMValue("QORVEX_HeavyHittersLogRecord")},
          {"LogCreationClassName", TCIMValue("QORVEX_HeavyHittersMessageLog")},
          {"LogName", TCIMValue("QORV TAVIX heavy hitters log")},
          {"RecordID", TCIMValue(std::to_string(k))},
          {"Message", TCIMValue((*records)[k])}};
      // Without a writer the Source property is left unset, and ReplaceEarlierFindings goes on to
      // judge the record by its message.
      if (writer)
        values.push_back({"Source", TCIMValue(writer)});
      tavixtest::AddInstance(n.repository, "QORVEX_HeavyHittersLogRecord", values);
    }
    for (const TLed& l : leds) {
      std::vector<std::pair<std::string, TCIMValue>> values = {{"CreationClassName", TCIMValue("QORVEX_SP_LED")},
                                                               {"SystemCreationClassName", TCIMValue("QORVEX_SP")},
                                                               {"SystemName", TCIMValue("sp0")},
                                                               {"DeviceID", TCIMValue(l.id)}};
      // The five properties PNLAnalysis asks for; an LED for which one of them is missing is
      // passed over there.
      const std::pair<const char*, int> numbers[] = {{"CurrentState", l.current},
                                                     {"NominalState", l.nominal},
                                                     {"SensorType", l.type},
                                                     {"SensorIndex", l.index},
                                                     {"LocationName", l.location}};
      // -1 stands for a property that is absent. The others are stored as unsigned char, the type
      // PNLAnalysis casts the two states to.
      for (const auto& p : numbers)
        if (p.second >= 0)
          values.push_back({p.first, TCIMValue(static_cast<unsigned char>(p.second))});
      tavixtest::AddInstance(n.repository, "QORVEX_SP_LED", values);
    }
    // Taken after the set-up, so the entries returned are those written from the analysis on.
    const size_t mark = tavixtest::CoreLogSize();
    // The manager hands the plug-in the classes of its provider that are
    // asked for, as the collector's analyzer pass does.
    n.plugins->EnumerateProviders([&](boost::shared_ptr<IProvider> p) {
      if (p->GetName() == "libledreview")
        p->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
          // Asking for the instances of the trigger class is what leads to GetData and so to the
          // analysis. The visitor has nothing to do with what it is given, since the findings
          // arrive through the log.
          if (c->GetName() == trigger)
            c->EnumerateInstances([](boost::shared_ptr<ICIMInstance>) { return true; }, false);
          return true;
        });
      return true;
    });
    // Read after the analysis, so that its removals show. The findings of this run are not among
    // these records: the plug-in writes them to the log and creates no instances.
    if (records) {
      records->clear();
      n.repository->GetClass("QORVEX_HeavyHittersLogRecord")
          ->EnumerateInstances(
              [&](boost::shared_ptr<ICIMInstance> i) {
                records->push_back(i->GetProperty("Message")->ToString());
                return true;
              },
              true);
    }
    return tavixtest::CoreLogEntries(mark);
  }
  // The texts in the order they were logged. The tests compare them as lists and so also check
  // that sensor findings come before location findings.
  static std::vector<std::string> Findings(const TEntries& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
      if (e.first == ILogger::eHeavyHitter)
        out.push_back(e.second);
    return out;
  }
};

// Two records share sensor type 10, and the second holds two messages, so the tests show that both
// records apply and that a record can give more than one finding. The location text contains {0}
// to show that no index is filled in there.
const char kTwoKinds[] = "<pnlanalysis version=\"1.0\">\n"
                         "<activesensor sensortype=\"10\"><message>Fan {0} failed ({0}).</message></activesensor>\n"
                         "<activesensor sensortype=\"10\"><message>Second for fan {0}.</message>"
                         "<message>Third.</message></activesensor>\n"
                         "<activesensor sensortype=\"2\"><message>Error {0}.</message></activesensor>\n"
                         "<activesensorlocation sensorlocation=\"1\"><message>Board {0} stays.</message>"
                         "</activesensorlocation>\n"
                         "</pnlanalysis>\n";

TEST_F(LedReviewRun, FindingsOfOffNominalLeds) {
  WriteMessages(kTwoKinds);
  // In the first case type 2 with index 7 gives "Error 7." and location 0 has no record. In the
  // second, type 10 picks both fan records with index 2, and location 1 adds the board text
  // unchanged. In the fourth, the fan LED has no SensorIndex and is passed over, but the loop goes
  // on to the next LED.
  struct {
    const char* what;
    std::vector<TLed> leds;
    std::vector<std::string> findings;
  } cases[] = {
      {"one error LED", {{"2-0", 2, 3, 2, 7, 0}}, {"Error 7."}},
      {"a fan on the board: both fan records, then the location, whose {0} stays",
       {{"10-1", 2, 3, 10, 2, 1}},
       {"Fan 2 failed (2).", "Second for fan 2.", "Third.", "Board {0} stays."}},
      {"states equal: nothing", {{"10-1", 3, 3, 10, 2, 1}}, {}},
      {"an LED lacking a property is passed over", {{"10-1", 2, 3, 10, -1, 1}, {"2-0", 2, 3, 2, 4, 0}}, {"Error 4."}},
      {"an LED that matches nothing", {{"66-0", 2, 3, 66, 0, 4}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own namespaces, while the message file written above serves them all.
    EXPECT_EQ(c.findings, Findings(Analyse(c.leds)));
  }
}

// Findings read back from a file written before findings named their
// writer give way to this run's; the other heavy-hitter records stay.
// Records that name a writer are the collector's to replace, whatever
// their text. Without its message file the analysis does not run and
// replaces nothing.
TEST_F(LedReviewRun, ReplacesItsEarlierFindings) {
  WriteMessages(kTwoKinds);
  // Four of the five texts can be made from kTwoKinds. "Error 9." is one of them although this run
  // has no LED of type 2: a record is recognised by the message file, not by the LEDs present.
  const std::vector<std::string> earlier = {"Fan 2 failed (2).", "Another analysis found this.", "Third.",
                                            "Board {0} stays.", "Error 9."};
  // Analyse overwrites the list it is handed with what is left, so it gets a copy and `earlier`
  // can be used again.
  std::vector<std::string> records = earlier;
  const TEntries entries = Analyse({{"10-1", 2, 3, 10, 2, 1}}, "QORVEX_PNLHeavyHittersAnalysis", &records);
  EXPECT_EQ((std::vector<std::string>{"Another analysis found this."}), records);
  // The removal runs before the LEDs are judged, so the same texts are reported afresh: three
  // records went from the list above and came back as findings of this run, while "Error 9." did
  // not.
  EXPECT_EQ((std::vector<std::string>{"Fan 2 failed (2).", "Second for fan 2.", "Third.", "Board {0} stays."}),
            Findings(entries));
  // The number in the text is the count RemoveRecords returns, four of the five records. The entry
  // must appear once.
  EXPECT_EQ(1, std::count(entries.begin(), entries.end(),
                          TEntries::value_type(ILogger::eDebug, "PNL Analysis: 4 earlier findings replaced")));

  // Both sides are sorted, so the order in which the records are enumerated does not matter.
  std::vector<std::string> kept = earlier;
  std::sort(kept.begin(), kept.end());
  // The plug-in's own name is among the writers: a Source that is set makes the removal pass the
  // record by before its message is looked at, whichever name it holds.
  for (const char* writer : {"libfirstlook", "libledreview"}) {
    SCOPED_TRACE(writer);
    records = earlier;
    Analyse({{"10-1", 2, 3, 10, 2, 1}}, "QORVEX_PNLHeavyHittersAnalysis", &records, writer);
    std::sort(records.begin(), records.end());
    EXPECT_EQ(kept, records);
  }

  // With the file gone PNLAnalysis returns before it reaches the removal, so even the records
  // whose texts would match stay.
  std::remove(MessageFile().c_str());
  records = earlier;
  Analyse({{"10-1", 2, 3, 10, 2, 1}}, "QORVEX_PNLHeavyHittersAnalysis", &records);
  std::sort(records.begin(), records.end());
  EXPECT_EQ(kept, records);
}

TEST_F(LedReviewRun, TraceMissingAndEmptyFiles) {
  WriteMessages(kTwoKinds);
  // No LED is needed for the trace: the records are logged right after the parse, before the LEDs
  // are enumerated.
  TEntries entries = Analyse({});
  EXPECT_TRUE(Findings(entries).empty());
  std::vector<std::string> trace;
  // 11 is the length of "SensorType=", so the comparison is a test for that prefix.
  for (const auto& e : entries)
    if (e.first == ILogger::eDebug && e.second.compare(0, 11, "SensorType=") == 0)
      trace.push_back(e.second);
  // The trace shows the first message of a record, which is why "Third." is missing. Location
  // records follow the sensor records and carry the same "SensorType=" label, so the last line is
  // location 1.
  EXPECT_EQ((std::vector<std::string>{"SensorType=10  Message=Fan {0} failed ({0}).",
                                      "SensorType=10  Message=Second for fan {0}.", "SensorType=2  Message=Error {0}.",
                                      "SensorType=1  Message=Board {0} stays."}),
            trace);

  // No record comes out of an empty file, so there must be no trace line, and the LED gives no
  // finding although its states differ.
  WriteMessages("");
  entries = Analyse({{"2-0", 2, 3, 2, 7, 0}});
  EXPECT_TRUE(Findings(entries).empty());
  for (const auto& e : entries)
    EXPECT_NE(0u, e.second.find("SensorType=")) << e.second;

  // A file that is not there has to be told apart from an empty one: the warning names the full
  // path that was tried.
  std::remove(MessageFile().c_str());
  entries = Analyse({{"2-0", 2, 3, 2, 7, 0}});
  EXPECT_TRUE(Findings(entries).empty());
  bool warned = false;
  for (const auto& e : entries)
    warned |= e.first == ILogger::eWarning && e.second == "PNL Analysis: cannot read " + MessageFile();
  EXPECT_TRUE(warned);
}

// The shipped message file against the shipped schema: every code names a
// text of the LED class, and the file parses without a complaint.
TEST(LedReviewMessages, TheInstalledFileFitsTheSchema) {
  // The parser logs through the core logger, and the check for complaints below reads that log.
  StartLogging();
  std::string text = tavixtest::ReadFile(kDist + "/pnlmsgs.xml");
  const size_t mark = tavixtest::CoreLogSize();
  TLedReviewDataParser parser;
  // The parser logs its complaints and does not return them here, so the test looks for error
  // entries written after `mark`.
  parser.Parse(&text[0]);
  EXPECT_TRUE(EntriesAt(mark, ILogger::eError).empty());
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  for (const char* file : {"00_qualifiers.xml", "10_system.xml", "41_leds.xml"})
    tavixtest::AddCimXml(ns, tavixtest::ReadFile(kDist + "/data/schema/" + file));
  boost::shared_ptr<ICIMClass> led = ns->GetClass("QORVEX_SP_LED");
  // Counts the entries of the property's Values qualifier. The codes of the message file are
  // positions in that list, counted from 0, so a code has to be smaller than the count.
  auto valuesOf = [&](const std::string& property) {
    const TCIMValue& v = led->GetPropertyDecl(property)->GetQualifier("Values")->GetValue();
    return static_cast<const std::vector<TCIMValue>&>(v).size();
  };
  // `expected` follows the order of the file, so a record that is added, dropped or moved there
  // needs a change here as well.
  const struct {
    std::vector<TPNLHeavyHitterLogMessages> records;
    size_t size;
    std::vector<std::string> expected;
  } lists[] = {
      {parser.getPNLHeavyHitterMessages(), valuesOf("SensorType"), {"2", "5", "10", "13", "22", "35", "66", "87"}},
      {parser.getPNLHeavyHitterLocationMessages(), valuesOf("LocationName"), {"0", "1", "2", "3", "4"}}};
  for (const auto& l : lists) {
    std::vector<std::string> codes;
    for (const auto& r : l.records) {
      codes.push_back(r.identifier);
      // The bound is exclusive: with a size of 5 the codes 0 to 4 pass. An identifier that does
      // not start with a number makes stoul throw, which fails the test.
      EXPECT_LT(std::stoul(r.identifier), l.size) << r.identifier;
      // The next line reads the first message, so there must be one; a second message would fail
      // here too.
      ASSERT_EQ(1u, r.messages.size()) << r.identifier;
      EXPECT_FALSE(r.messages[0].empty());
    }
    EXPECT_EQ(l.expected, codes);
  }
  // A second opinion on the file from an independent XML parser; --noout keeps it from printing
  // the document back.
  tavixtest::ChildOptions lint;
  lint.argv = {"/usr/bin/xmllint", "--noout", kDist + "/pnlmsgs.xml"};
  lint.stdinText = "";
  // Placed last because a skip ends the test: the checks above have run by then, whether or not
  // the tool is there.
  if (::access(lint.argv[0].c_str(), X_OK) != 0)
    GTEST_SKIP() << "xmllint is not installed: the file is not checked by it";
  const tavixtest::ChildResult r = tavixtest::RunChild(lint);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
}

// A message file whose index is no number stops the analysis with the
// conversion's exception; the collector logs it and the run ends well.
TEST(LedReviewHarvester, ABrokenMessageFileDoesNotStopTheRun) {
  tavixtest::TempDir tmp;
  const std::string dir = tmp.file("run");
  // The filter passes this plug-in, whatever lies in a subfolder, and the files at the top that
  // are not plug-ins. The other .pi.so files at the top are left out.
  tavixtest::MirrorTree(kDist, dir, [](const std::string& relative) {
    return relative == kPlugin || relative.find('/') != std::string::npos || !tavixtest::EndsWith(relative, ".pi.so");
  });
  // Removed and then created anew, so that the write cannot reach the installed file should the
  // mirror hold a link to it.
  std::remove((dir + "/pnlmsgs.xml").c_str());
  // "two" comes through the trimming unchanged and cannot be cast to an int, so StartElement
  // throws.
  std::ofstream(dir + "/pnlmsgs.xml")
      << "<pnlanalysis version=\"1.0\"><activesensor sensortype=\"2\" sensorindex=\"two\"/></pnlanalysis>\n";
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0700));
  tavixtest::ChildOptions options;
  options.argv = {dir + "/harvester", "-b", "-d", out};
  options.env["TAVIX_INCLUDE"] = "libledreview";
  // Neither this file nor the one in the next line is created by the test.
  options.env["TAVIX_SMBIOS_DUMP"] = tmp.file("no-smbios-dump.bin");
  options.env["TAVIX_MACHINE_PROFILE"] = tmp.file("no-machine");
  options.stdinText = "";
  options.workDir = tmp.path();
  options.timeoutSeconds = 60;
  const tavixtest::ChildResult r = tavixtest::RunChild(options);
  // Checked with ASSERT because the steps below need the result file of a run that ended normally.
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  const std::string result = tavixtest::ResultFileOf(r);
  ASSERT_TRUE(tavixtest::EndsWith(result, ".xml.gz")) << r.out;
  // The result is read back into an empty namespace, so the log records seen below are those
  // stored in the file.
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromXMLFile(ns, result);
  bool logged = false;
  ns->GetClass("QORVEX_TAVIXLogRecord")
      ->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> i) {
            // One matching record is enough, and it has to start with this text. What follows, the
            // wording of the exception, is not checked.
            logged |= i->GetProperty("Message")->ToString().find("Plugin libledreview threw exception") == 0;
            return true;
          },
          false);
  EXPECT_TRUE(logged);
}

// Reads a result file back and gives its heavy-hitter records as pairs of RecordID and message, in
// the order of their numbers.
std::vector<std::pair<std::string, std::string>> HeavyHitters(const std::string& result) {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromXMLFile(ns, result);
  std::vector<std::pair<std::string, std::string>> out;
  ns->GetClass("QORVEX_HeavyHittersLogRecord")
      ->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> i) {
            out.push_back({i->GetProperty("RecordID")->ToString(), i->GetProperty("Message")->ToString()});
            return true;
          },
          false);
  // Compared as numbers, since as text "10" would come before "9". An ID that does not start with
  // digits makes stoul throw, and the test fails there.
  std::sort(out.begin(), out.end(),
            [](const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b) {
              return std::stoul(a.first) < std::stoul(b.first);
            });
  return out;
}

// The installed demo machine (synthetic): four LEDs lit against nominal off
// give their sensor-type and location findings, as decimal-numbered
// heavy-hitter records; the power LED, on as nominal, gives none. An input
// run of that file analyses the imported LEDs again, ends well, and holds
// each finding once.
TEST(LedReviewHarvester, TheDemoMachinesLitLeds) {
  tavixtest::TempDir tmp;
  const std::string out = tmp.file("out");
  ASSERT_EQ(0, ::mkdir(out.c_str(), 0700));
  tavixtest::ChildOptions options;
  options.argv = {kDist + "/harvester", "-b", "-v", "-text", "-d", out};
  // Selects the demo machine for the first run; it is dropped again below, before the input runs.
  options.env["TAVIX_MACHINE_PROFILE"] = kDist + "/data/profiles/demo";
  options.stdinText = "";
  options.workDir = tmp.path();
  options.timeoutSeconds = 100;
  tavixtest::ChildResult r = tavixtest::RunChild(options);
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  const std::string result = tavixtest::ResultFileOf(r);
  ASSERT_TRUE(tavixtest::EndsWith(result, ".xml.gz")) << r.out;
  // Two texts for each of the four LEDs, its sensor-type text and then its location text, which
  // makes eight. Both memory card LEDs give the same location text, so it is expected twice: equal
  // findings are not merged.
  const std::vector<std::string> expected = {
      "System error LED 1 is lit: read the service processor event log to find the failing component.",
      "An LED of the front panel is not in its normal state: look at the front panel for the lit LED.",
      "Fan LED 2 is lit: check fan 2 for a fault or a blocked air flow and replace it if it has failed.",
      "An LED of the system board is not in its normal state: open the cover and look for the lit LED on the board.",
      "Memory card LED 1 is lit: check memory card 1 and the memory modules on it.",
      "An LED of a memory card is lit: pull the memory card and look for the lit LED beside a module.",
      "Memory card LED 3 is lit: check memory card 3 and the memory modules on it.",
      "An LED of a memory card is lit: pull the memory card and look for the lit LED beside a module."};
  // Records without the word "LED" in their message are left out of the comparison, so other heavy
  // hitters in the result do not disturb it. A new LED text has to contain that word to be checked
  // here.
  std::vector<std::string> led;
  for (const auto& record : HeavyHitters(result)) {
    // HeavyHitters would still accept an ID such as "12a", because stoul stops at the first
    // character that is no digit; here each ID must be digits throughout.
    EXPECT_EQ(std::string::npos, record.first.find_first_not_of("0123456789")) << record.first;
    if (record.second.find("LED") != std::string::npos)
      led.push_back(record.second);
  }
  EXPECT_EQ(expected, led);

  // The input runs take their LEDs from the file given with -i, so the profile is no longer set.
  options.env.erase("TAVIX_MACHINE_PROFILE");
  options.env["TAVIX_INCLUDE"] = "libledreview";
  // Twice: each input run's findings take the place of those it read.
  std::string input = result;
  // Each round reads the file the round before wrote. Were earlier findings kept, the first round
  // would end with 16 LED records and the second with 24, instead of 8 each time.
  for (const char* name : {"again", "thrice"}) {
    SCOPED_TRACE(name);
    const std::string again = tmp.file(name);
    ASSERT_EQ(0, ::mkdir(again.c_str(), 0700));
    options.argv = {kDist + "/harvester", "-b", "-i", input, "-d", again};
    r = tavixtest::RunChild(options);
    ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
    // Becomes the input of the next round as well as the file examined now.
    input = tavixtest::ResultFileOf(r);
    ASSERT_TRUE(tavixtest::EndsWith(input, ".xml.gz")) << r.out;
    // Emptied first, or the findings of the run before would be counted with these.
    led.clear();
    for (const auto& record : HeavyHitters(input))
      if (record.second.find("LED") != std::string::npos)
        led.push_back(record.second);
    // The same eight texts in the same order as after the first run, so replacing findings changes
    // neither their number nor their sequence.
    EXPECT_EQ(expected, led);
  }
}

} // namespace
