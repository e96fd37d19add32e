// The event-log rule: the pattern-file parser on inline documents, the
// search of log entries on synthetic snapshots, and every pattern of the
// shipped messages.xml against messages worded as the event-log plug-in
// words them (synthetic samples).
#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include <boost/regex.hpp>
#include <gtest/gtest.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/TAVIXException.h>
#include "FirstLookTestSupport.h"
#include "testing/FailingNamespace.h"
#include "testing/Status.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace firstlooktest;
using tavixtest::AddInstance;

namespace {

const int kError = ILogger::eError;
const std::string kLinePrefix = "SP Data SPDD Parser line ";

// Pairs of plain strings and vectors compare with == and build from braced lists, so the tests can
// write expected records inline and hand them straight to EXPECT_EQ.
typedef std::vector<std::pair<std::string, std::vector<std::string>>> TRecords;

// Keeps the order of the list and any repeated class names, because the parser tests check both.
// Sorting or merging here would hide a second record of the same log.
TRecords Records(const std::vector<TSPHeavyHitterLogMessages>& list) {
  TRecords out;
  for (const TSPHeavyHitterLogMessages& r : list)
    out.push_back({r.fClassName, r.fPatterns});
  return out;
}

// What one parse left behind. The errors are the eError entries again, with prefix and line number
// cut off; entries holds the whole log as written, trace lines included, for the one test that
// checks line numbers.
struct TParsed {
  TRecords records;
  std::vector<std::string> errors; // without the line prefix
  TEntries entries;
};

// Runs a new parser over a private copy of the text and collects what it logs. The mark is set
// before the parser exists, so messages from its construction onwards are in reach. Each call
// builds its own parser, so pattern lists of one document can't leak into the next.
TParsed Parse(const std::string& text) {
  TLogMark mark;
  TMgmtLogDataParser parser;
  std::vector<char> buffer(text.begin(), text.end());
  // Parse gets a writable pointer and no length, so the terminator is the only thing that tells it
  // where the text ends. A std::vector gives the writable copy that the const string can't.
  buffer.push_back('\0');
  parser.Parse(buffer.data());
  TParsed parsed;
  parsed.records = Records(parser.getSPHeavyHitterMessages());
  parsed.entries = mark.Entries();
  for (const TEntry& e : parsed.entries) {
    if (e.first != kError)
      continue;
    const std::string::size_type colon = e.second.find(':');
    EXPECT_EQ(0u, e.second.find(kLinePrefix)) << e.second;
    parsed.errors.push_back(colon == std::string::npos ? e.second : e.second.substr(colon + 1));
  }
  return parsed;
}

// Supplies the root element with its version, so a table case sees only the errors its own body
// causes. A case about the root itself has to write out its whole text, as "no version" does.
std::string Doc(const std::string& body) {
  return "<?xml version=\"1.0\"?>\n<loganalysis version=\"1.0\">\n" + body + "</loganalysis>\n";
}

// A log entry of `className` in a schema namespace.
void AddEntry(const TNs& ns, const std::string& className, int id, const std::string& stamp,
              const std::string& message) {
  AddInstance(ns, className,
              {{"CreationClassName", S(className)},
               {"LogCreationClassName", S("Log")},
               {"LogName", S("Event")},
               {"RecordID", S(std::to_string(id))},
               {"MessageTimestamp", TCIMValue(TCIMDateTime(stamp))},
               {"Message", S(message)}});
}

// Formats an expected time through the same class that parses the stamp. That alone would not
// notice a change of format, so one test also pins the result to a literal string.
std::string UI(const std::string& stamp) { return TCIMDateTime(stamp).ToUIString(); }

// Walks a text for a regular-expression search and counts every look at a
// character: the work a search does, the same on a loaded machine as on an
// idle one.
class TCountingIterator {
public:
  // std::iterator_traits reads these five names, and through it the regex library. The
  // random-access tag is a promise that jumps, differences and ordering work, which is why the
  // operators below are all there.
  typedef std::random_access_iterator_tag iterator_category;
  typedef char value_type;
  typedef std::ptrdiff_t difference_type;
  typedef const char* pointer;
  typedef const char& reference;

  TCountingIterator() = default;
  // The counter belongs to the caller and must outlive the iterator. The search copies iterators
  // freely; since copies share the pointer, their looks all add up in one number.
  TCountingIterator(const char* at, size_t* looks) : fAt(at), fLooks(looks) {}

  reference operator*() const { return Look(fAt); }
  pointer operator->() const { return &Look(fAt); }
  reference operator[](difference_type n) const { return Look(fAt + n); }
  TCountingIterator& operator++() { return ++fAt, *this; }
  // Builds the returned iterator from the old position while the member moves on. Moving is not
  // counted, only reading a character is.
  TCountingIterator operator++(int) { return TCountingIterator(fAt++, fLooks); }
  TCountingIterator& operator--() { return --fAt, *this; }
  TCountingIterator operator--(int) { return TCountingIterator(fAt--, fLooks); }
  TCountingIterator& operator+=(difference_type n) { return fAt += n, *this; }
  TCountingIterator& operator-=(difference_type n) { return fAt -= n, *this; }
  TCountingIterator operator+(difference_type n) const { return TCountingIterator(fAt + n, fLooks); }
  friend TCountingIterator operator+(difference_type n, const TCountingIterator& i) { return i + n; }
  TCountingIterator operator-(difference_type n) const { return TCountingIterator(fAt - n, fLooks); }
  // Differences and comparisons use the position alone and ignore the counter, so they make sense
  // only between iterators over the same text.
  difference_type operator-(const TCountingIterator& other) const { return fAt - other.fAt; }
  bool operator==(const TCountingIterator& other) const { return fAt == other.fAt; }
  bool operator!=(const TCountingIterator& other) const { return fAt != other.fAt; }
  bool operator<(const TCountingIterator& other) const { return fAt < other.fAt; }
  bool operator>(const TCountingIterator& other) const { return fAt > other.fAt; }
  bool operator<=(const TCountingIterator& other) const { return fAt <= other.fAt; }
  bool operator>=(const TCountingIterator& other) const { return fAt >= other.fAt; }

private:
  // Every read goes through here: *, -> and [] alike. It can be const because it changes the
  // number pointed to and not the iterator itself.
  reference Look(const char* at) const {
    ++*fLooks;
    return *at;
  }

  const char* fAt = nullptr;
  // Null after default construction. Such an iterator may be assigned to or compared, but reading
  // through it would dereference this pointer.
  size_t* fLooks = nullptr;
};

// A pattern that tries a bounded stretch from each start looks at a
// character a few dozen times at most; one that backtracks over the rest
// of the text from each start looks at it thousands of times.
const size_t kMaxLooksPerCharacter = 100;

// Runs the rule for one log class and returns what it logged, in order, without its own trace
// line. The mark is set after the plug-in is built, so messages from its construction do not
// count. An empty result therefore means neither a finding nor a warning nor an error.
TEntries Analyze(const TNs& ns, const std::string& className, const std::vector<std::string>& patterns) {
  TFirstLookPluginCallbacks plugin(kNoManager);
  TSPHeavyHitterLogMessages record{className, patterns};
  TLogMark mark;
  plugin.AnalyzeMgmtLog(ns, record);
  TEntries out;
  for (const TEntry& e : mark.Entries())
    if (e.second != "in AnalyzeMgmtLog")
      out.push_back(e);
  return out;
}

} // namespace

// ---- Parser --------------------------------------------------------------------

TEST(FirstLookPatternFile, ParserTable) {
  const std::string zdk = "QORVEX_ZDKLog", vlm = "QORVEX_VLMLog", ipmi = "QORVEX_IPMILogRecord";
  // The expected values spell out how the parser keeps state. Patterns gather in one list per log
  // kind for the whole document, and a record is a copy of the list as it stood when its log
  // ended: two ZDK logs with "a" and "b" give {a} and then {a, b}. A logentry outside a log, or in
  // one with an unknown name, joins the kind selected last. An unknown attribute is an error only
  // before the wanted one, and an unknown element is reported twice, at its start and at its end.
  struct Case {
    const char* what;
    std::string text;
    TRecords records;
    std::vector<std::string> errors;
  } cases[] = {
      {"IPMI, ZDK, VLM order",
       Doc("<log name=\"QORVEX_IPMILogRecord\"><logentry message=\"i\"/></log>\n"
           "<log name=\"QORVEX_ZDKLog\"><logentry message=\"z1\"/><logentry message=\"z2\"/></log>\n"
           "<log name=\"QORVEX_VLMLog\"><logentry message=\"v\"/></log>\n"),
       {{ipmi, {"i"}}, {zdk, {"z1", "z2"}}, {vlm, {"v"}}},
       {}},
      {"element names in capitals",
       Doc("<LOG name=\"QORVEX_VLMLog\"><LogEntry message=\"v\"/></LOG>\n"),
       {{vlm, {"v"}}},
       {}},
      {"NAME in capitals",
       Doc("<log NAME=\"QORVEX_VLMLog\"><logentry message=\"v\"/></log>\n"),
       {},
       {"Unrecognized Attribute.", "No Name Specified for Object identifier", "No Name Specified for LOG identifier"}},
      {"log name in small letters, nothing selected before",
       Doc("<log name=\"qorvex_vlmlog\"><logentry message=\"v\"/></log>\n"),
       {},
       {"Unrecognized Log Name", "No Name Specified for Object identifier", "No Name Specified for LOG identifier"}},
      {"log name in small letters after a selected one",
       Doc("<log name=\"QORVEX_ZDKLog\"><logentry message=\"a\"/></log>\n"
           "<log name=\"qorvex_vlmlog\"><logentry message=\"b\"/></log>\n"),
       {{zdk, {"a"}}, {zdk, {"a", "b"}}},
       {"Unrecognized Log Name", "No Name Specified for Object identifier"}},
      {"aa before name",
       Doc("<log aa=\"1\" name=\"QORVEX_ZDKLog\"><logentry message=\"z\"/></log>\n"),
       {{zdk, {"z"}}},
       {"Unrecognized Attribute."}},
      {"zz after name",
       Doc("<log name=\"QORVEX_ZDKLog\" zz=\"1\"><logentry message=\"z\" zz=\"2\"/></log>\n"),
       {{zdk, {"z"}}},
       {}},
      {"aa before message",
       Doc("<log name=\"QORVEX_ZDKLog\"><logentry aa=\"1\" message=\"z\"/></log>\n"),
       {{zdk, {"z"}}},
       {"Unrecognized Attribute."}},
      {"logentry outside any log",
       Doc("<log name=\"QORVEX_ZDKLog\"><logentry message=\"a\"/></log>\n<logentry message=\"b\"/>\n"
           "<log name=\"QORVEX_VLMLog\"></log>\n<log name=\"QORVEX_ZDKLog\"></log>\n"),
       {{zdk, {"a"}}, {vlm, {}}, {zdk, {"a", "b"}}},
       {}},
      {"two log of one kind",
       Doc("<log name=\"QORVEX_ZDKLog\"><logentry message=\"a\"/></log>\n"
           "<log name=\"QORVEX_ZDKLog\"><logentry message=\"b\"/></log>\n"),
       {{zdk, {"a"}}, {zdk, {"a", "b"}}},
       {}},
      {"no version",
       "<loganalysis><log name=\"QORVEX_VLMLog\"><logentry message=\"v\"/></log></loganalysis>",
       {{vlm, {"v"}}},
       {"No Version Specified for LOGANALYSIS identifier"}},
      {"empty log", Doc("<log name=\"QORVEX_IPMILogRecord\"/>\n"), {{ipmi, {}}}, {}},
      {"logentry without message",
       Doc("<log name=\"QORVEX_IPMILogRecord\"><logentry/></log>\n"),
       {{ipmi, {}}},
       {"No Name Specified for LOG identifier"}},
      {"other element",
       Doc("<log name=\"QORVEX_VLMLog\"><pattern/><logentry message=\"v\"/></log>\n"),
       {{vlm, {"v"}}},
       {"Unrecognized identifier", "Unrecognized identifier"}},
  };
  // Records and errors are compared as whole lists, so order and repetition matter, while the line
  // numbers are already cut off. The case name is printed because the loop would otherwise not
  // tell which row failed.
  for (const Case& c : cases) {
    TParsed p = Parse(c.text);
    EXPECT_EQ(c.records, p.records) << c.what;
    EXPECT_EQ(c.errors, p.errors) << c.what;
  }
}

TEST(FirstLookPatternFile, SyntaxErrorsKeepTheRecordsBeforeThem) {
  // Left open on purpose: the root is not closed, so each case can append its own broken second
  // log. The first log is complete, and its record has to survive the error.
  const std::string complete =
      "<loganalysis version=\"1.0\">\n<log name=\"QORVEX_ZDKLog\"><logentry message=\"a\"/></log>\n";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut mid-tag", complete + "<log name=\"QORVEX_VLMLog\"><logentry mess"},
      {"syntax error after a complete log", complete + "<log name=\"QORVEX_VLMLog\"><logentry message=v/></log>\n"},
  };
  for (const Case& c : cases) {
    TParsed p = Parse(c.text);
    // The broken VLM log must leave no record, not even an empty one. For the error only the count
    // is checked, not the wording.
    EXPECT_EQ((TRecords{{"QORVEX_ZDKLog", {"a"}}}), p.records) << c.what;
    ASSERT_EQ(1u, p.errors.size()) << c.what;
  }
}

TEST(FirstLookPatternFile, TraceLinesAndLineNumbers) {
  TParsed p = Parse("<loganalysis version=\"1.0\">\n<log name=\"QORVEX_ZDKLog\" zz=\"q\">\n<bad/>\n</log>\n"
                    "</loganalysis>");
  const int kVerbose = ILogger::eVerbose;
  // The full list in order: an opening trace, one line for each attribute, then the closing trace.
  // The attribute zz is traced though it causes no error, and the self-closing element bad still
  // gives a start and an end, each followed by its error.
  EXPECT_EQ((TEntries{{kVerbose, kLinePrefix + "1:++ ELEMENT: loganalysis"},
                      {kVerbose, kLinePrefix + "1:    version:1.0"},
                      {kVerbose, kLinePrefix + "2:++ ELEMENT: log"},
                      {kVerbose, kLinePrefix + "2:    name:QORVEX_ZDKLog"},
                      {kVerbose, kLinePrefix + "2:    zz:q"},
                      {kVerbose, kLinePrefix + "3:++ ELEMENT: bad"},
                      {kError, kLinePrefix + "3:Unrecognized identifier"},
                      {kVerbose, kLinePrefix + "3:-- ELEMENT: bad"},
                      {kError, kLinePrefix + "3:Unrecognized identifier"},
                      {kVerbose, kLinePrefix + "4:-- ELEMENT: log"},
                      {kVerbose, kLinePrefix + "5:-- ELEMENT: loganalysis"}}),
            p.entries);
}

// ---- Matching ------------------------------------------------------------------

TEST(FirstLookLogMatching, DistinctMessagesWithTheirEarliestTime) {
  // The stamps are CIM datetimes whose last part is the offset from UTC in minutes. So -060 is
  // shown as -0100, and the clock time stays as written.
  TNs ns = Schema();
  const std::string early = "20110228194715.000000-060", middle = "20110301080000.000000-060",
                    late = "20110302043510.000000-060";
  // Added out of time order: the rule sorts them.
  AddEntry(ns, "QORVEX_ZDKLog", 1, middle, "Fan 2 speed below threshold");
  // Same text as record 1 but the earliest of the three stamps, and neither first nor last to be
  // added. The single finding has to carry this time, 19:47:15 on 28 February.
  AddEntry(ns, "QORVEX_ZDKLog", 2, early, "Fan 2 speed below threshold");
  AddEntry(ns, "QORVEX_ZDKLog", 3, late, "Fan 2 speed below threshold");
  AddEntry(ns, "QORVEX_ZDKLog", 4, late, "Power supply 1 failed");
  AddEntry(ns, "QORVEX_ZDKLog", 5, early, "Management login accepted");
  // Differs from the pattern "overheat" only in case and must not be found, which pins the search
  // as case-sensitive.
  AddEntry(ns, "QORVEX_ZDKLog", 6, middle, "CPU 2 OVERHEAT");
  // Both "Fan \d" and "below" match the fan message, yet it is expected once: a message is
  // reported once however many patterns find it or entries repeat it. The findings come in order
  // of time.
  EXPECT_EQ((TEntries{{kFinding, "KVB: (2011-02-28 19:47:15 -0100) Fan 2 speed below threshold"},
                      {kFinding, "KVB: (" + UI(late) + ") Power supply 1 failed"}}),
            Analyze(ns, "QORVEX_ZDKLog", {"Fan \\d", "below", "Power supply", "overheat"}));
  EXPECT_EQ(UI(early), "2011-02-28 19:47:15 -0100");
}

TEST(FirstLookLogMatching, PrefixesByLogClass) {
  // Two log classes in one namespace, each searched on its own. VLM findings carry no prefix and
  // IPMI findings start with "IPMI: ", beside the "KVB: " that other tests expect for ZDK.
  TNs ns = Schema();
  const std::string stamp = "20061104120015.000000+060";
  AddEntry(ns, "QORVEX_VLMLog", 1, stamp, "Over temperature: CPU 1. Warning threshold reached");
  AddEntry(ns, "QORVEX_IPMILogRecord", 1, stamp, "Fan FAN1 Lower Critical going low");
  EXPECT_EQ((TEntries{{kFinding, "(" + UI(stamp) + ") Over temperature: CPU 1. Warning threshold reached"}}),
            Analyze(ns, "QORVEX_VLMLog", {"temperature"}));
  EXPECT_EQ((TEntries{{kFinding, "IPMI: (" + UI(stamp) + ") Fan FAN1 Lower Critical going low"}}),
            Analyze(ns, "QORVEX_IPMILogRecord", {"Critical"}));
}

TEST(FirstLookLogMatching, BadPatternsAndCostlySearches) {
  TNs ns = Schema();
  const std::string stamp = "20061104120015.000000+060";
  AddEntry(ns, "QORVEX_ZDKLog", 1, stamp, "Fan 2 failed");
  {
    // The open parenthesis is never closed, so the first pattern does not compile. It has to cost
    // one error entry and nothing more: the second pattern still runs and finds the message.
    TEntries got = Analyze(ns, "QORVEX_ZDKLog", {"Fan (", "failed"});
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(kError, got[0].first);
    // Position 0 means that the entry begins with this text. What follows the last colon is left
    // unchecked, so the test does not depend on how the reason is worded.
    EXPECT_EQ(0u, got[0].second.find("Bad pattern in messages.xml: Fan (: ")) << got[0].second;
    EXPECT_EQ((TEntry{kFinding, "KVB: (" + UI(stamp) + ") Fan 2 failed"}), got[1]);
  }
  // No instances: no pattern is compiled, so no error.
  EXPECT_TRUE(Analyze(ns, "QORVEX_VLMLog", {"Fan ("}).empty());
  // No class, or an empty class pointer: silent.
  EXPECT_TRUE(Analyze(Bare(), "QORVEX_ZDKLog", {"Fan"}).empty());
  EXPECT_TRUE(Analyze(tavixtest::FailingClassNamespace(ns, "QORVEX_ZDKLog", 0), "QORVEX_ZDKLog", {"Fan"}).empty());
  TFirstLookPluginCallbacks plugin(kNoManager);
  TSPHeavyHitterLogMessages record{"QORVEX_ZDKLog", {"Fan"}};
  // With a status of 27 in place of 0 the failure must reach the caller and not end as an empty
  // result. The plug-in is called directly here because StatusOf needs the call itself.
  EXPECT_EQ(27, tavixtest::StatusOf(
                    [&] { plugin.AnalyzeMgmtLog(tavixtest::FailingClassNamespace(ns, "QORVEX_ZDKLog", 27), record); }));

  // A pattern that backtracks without end over a long message is given up
  // on: one Warning, no finding from it, the other patterns still count.
  AddEntry(ns, "QORVEX_ZDKLog", 2, stamp, std::string(64 * 1024, 'a'));
  // The nested repeat can split a run of 65,536 letters in a vast number of ways, and with no "b"
  // in the text each of them fails. The "!" makes this a second distinct message, so the expected
  // single Warning also shows that the pattern is not reported again for the next long message.
  AddEntry(ns, "QORVEX_ZDKLog", 3, stamp, std::string(64 * 1024, 'a') + "!");
  TEntries got = Analyze(ns, "QORVEX_ZDKLog", {"(a+)+b", "Fan"});
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(ILogger::eWarning, got[0].first);
  EXPECT_EQ(0u, got[0].second.find("Pattern in messages.xml gave up on a log message: (a+)+b: ")) << got[0].second;
  EXPECT_EQ((TEntry{kFinding, "KVB: (" + UI(stamp) + ") Fan 2 failed"}), got[1]);
}

TEST(FirstLookLogMatching, MalformedEntriesArePassedOver) {
  TNs ns = Schema();
  const std::string stamp = "20061104120015.000000+060";
  AddEntry(ns, "QORVEX_ZDKLog", 1, stamp, "Fan 1 failed");
  // An entry with every property but Message. The pattern "^$" would match an empty string, so a
  // finding for record 2 would appear if a missing message were read as empty text.
  AddInstance(ns, "QORVEX_ZDKLog",
              {{"CreationClassName", S("QORVEX_ZDKLog")},
               {"LogCreationClassName", S("Log")},
               {"LogName", S("Event")},
               {"RecordID", S("2")},
               {"MessageTimestamp", TCIMValue(TCIMDateTime(stamp))}});
  EXPECT_EQ((TEntries{{kFinding, "KVB: (" + UI(stamp) + ") Fan 1 failed"}}),
            Analyze(ns, "QORVEX_ZDKLog", {"Fan", "^$"}));
}

// ---- The shipped file ----------------------------------------------------------

TEST(FirstLookPatternFile, EveryShippedPatternFindsItsSampleAndNotItsNearMiss) {
  // class, pattern, a message it must find, one it must not.
  struct Sample {
    // Log name and pattern have to equal the shipped ones character for character, as they are
    // compared with the file at the end of the test.
    const char* log;
    const char* pattern;
    const char* match;
    const char* miss;
  };
  // Within one log the rows must stand in the order of messages.xml, because the lists are
  // compared in order. A new or changed pattern there needs its row here. A good near miss differs
  // in one detail: "Failure deasserted" fails only because the pattern wants a blank right before
  // "asserted".
  const Sample samples[] = {
      {"QORVEX_ZDKLog", "Fan \\d{1,3} (speed below threshold|failed|removed)", "Fan 2 speed below threshold",
       "Fan 2 speed restored"},
      {"QORVEX_ZDKLog", "Power supply \\d{1,3} (failed|removed|fault)", "Power supply 2 failed",
       "Power supply 1 restored"},
      {"QORVEX_ZDKLog", "Voltage [^ ]{1,16} (above|below) (warning|critical) (threshold|limit)",
       "Voltage +12V above critical limit", "Voltage +12V within limits"},
      {"QORVEX_ZDKLog", "Temperature [^ ]{1,16}( \\d{1,3})? above (warning|critical) (threshold|limit)",
       "Temperature CPU 1 above warning threshold", "Temperature CPU 1 back below warning threshold"},
      {"QORVEX_ZDKLog", "(Memory|DIMM \\d{1,3}) (error|failure|failed)", "DIMM 3 failed", "DIMM 3 enabled"},
      {"QORVEX_ZDKLog", "(CPU|Processor) \\d{1,3} (error|failed|disabled)", "CPU 2 error", "CPU 2 enabled"},
      {"QORVEX_ZDKLog", "System board (fault|failure|error)", "System board fault", "System board OK"},
      {"QORVEX_VLMLog", "Fan \\d{1,3} (missing|failed)", "Fan 2 missing. ", "All fans present and functioning."},
      {"QORVEX_VLMLog", "Power supply \\d{1,3} (failed|missing|removed)", "Power supply 2 failed",
       "All power supplies present and functioning."},
      {"QORVEX_VLMLog", "Voltage fault: |System board voltages not in normal range", "Voltage fault: +5V",
       "All system board voltages within normal ranges. "},
      {"QORVEX_VLMLog", "Over temperature: ", "Over temperature: CPU 1. Warning threshold reached",
       "System temperatures operating in normal range"},
      {"QORVEX_VLMLog",
       "Multi bit error detected|Memory test error|Memory Socket ECC Failure|Excessive Single Bit Errors Detected",
       "BIOS message: Multi bit error detected", "Memory configuration changed"},
      {"QORVEX_VLMLog",
       "Processor P\\d{2} (is not functioning|failed POSTSTAT)|CPU \\d (i-)?error|MCA: Unrecoverable Error Detected",
       "BIOS message: Processor P01 is not functioning.", "No update data for Processor 01"},
      {"QORVEX_VLMLog", "System and processor error", "BIOS message: System and processor error",
       "System temperatures operating in normal range"},
      {"QORVEX_IPMILogRecord", "Fan [^ ]{1,16} (Lower|Upper) (Critical|Non-recoverable) going (low|high)",
       "Fan FAN1 Lower Critical going low", "Fan FAN1 Lower Non-critical going low"},
      {"QORVEX_IPMILogRecord", "Power Supply [^ ]{1,16} (Failure detected|Predictive failure|AC lost)",
       "Power Supply PS2 Failure detected", "Power Supply PS2 Presence detected"},
      {"QORVEX_IPMILogRecord", "Voltage [^ ]{1,16} (Lower|Upper) (Critical|Non-recoverable) going (low|high)",
       "Voltage 12V Upper Critical going high", "Voltage 12V Upper Non-critical going high"},
      {"QORVEX_IPMILogRecord", "Temperature [^ ]{1,16} Upper (Critical|Non-recoverable) going high",
       "Temperature Ambient Upper Critical going high", "Temperature Ambient Lower Critical going low"},
      {"QORVEX_IPMILogRecord", "Memory [^ ]{1,16} (Uncorrectable ECC|Correctable ECC logging limit reached)",
       "Memory DIMM3 Uncorrectable ECC", "Memory DIMM3 Presence detected"},
      {"QORVEX_IPMILogRecord", "Processor [^ ]{1,16} (IERR|Thermal Trip|FRB1/BIST failure)", "Processor CPU1 IERR",
       "Processor CPU1 Presence detected"},
      {"QORVEX_IPMILogRecord", "System Board [^ ]{1,16} (Failure|Fault) asserted", "System Board SB1 Failure asserted",
       "System Board SB1 Failure deasserted"},
  };
  TParsed p = Parse(tavixtest::ReadFile(FIRSTLOOK_PATTERN_FILE));
  EXPECT_TRUE(p.errors.empty());
  // Exactly one log per kind: a second would double its findings.
  ASSERT_EQ(3u, p.records.size());
  std::map<std::string, std::vector<std::string>> shipped;
  for (const auto& r : p.records) {
    // Checked before the assignment, which would silently replace the patterns of an earlier
    // record with the same name.
    EXPECT_EQ(0u, shipped.count(r.first)) << r.first;
    shipped[r.first] = r.second;
  }
  std::map<std::string, std::vector<std::string>> sampled;
  for (const Sample& s : samples) {
    sampled[s.log].push_back(s.pattern);
    const boost::regex re(s.pattern, boost::regex::normal);
    // The search may match anywhere in the message, which is why samples with "BIOS message: " in
    // front are found by patterns that don't mention it.
    EXPECT_TRUE(boost::regex_search(std::string(s.match), re)) << s.pattern << " / " << s.match;
    EXPECT_FALSE(boost::regex_search(std::string(s.miss), re)) << s.pattern << " / " << s.miss;
    // No pattern may take long over a long message of near misses: a
    // search looks at each character a bounded number of times, not once
    // for every place it starts from.
    const std::string longText = std::string(64 * 1024, s.match[0]) + s.miss;
    // Starts at zero for each pattern. The text is 65,536 copies of the sample's first letter and
    // then the near miss, so for the fan pattern nearly every position looks like a possible
    // start.
    size_t looks = 0;
    // Boost.Regex throws when a search grows too complex, and that counts as a failure of the
    // pattern. Both ends of the range share one counter, so it covers the whole search.
    EXPECT_NO_THROW(boost::regex_search(TCountingIterator(longText.data(), &looks),
                                        TCountingIterator(longText.data() + longText.size(), &looks), re))
        << s.pattern;
    // For the near miss "Fan 2 speed restored" the text has 65,536 + 20 characters and the limit
    // is 6,555,600 looks. A search that ran to the end from each start would need about two
    // thousand million.
    EXPECT_LE(looks, kMaxLooksPerCharacter * longText.size()) << s.pattern;
  }
  // Works in both directions: a shipped pattern without a sample fails, and so does a sample whose
  // pattern is no longer shipped.
  EXPECT_EQ(sampled, shipped) << "every shipped pattern has its samples here";
}

TEST(FirstLookPatternFile, TheDemoCardLogHasAFinding) {
  // The card entries of the demo machine, as the event-log plug-in makes
  // them (see data/profiles/demo/sp.profile).
  TNs ns = Schema();
  // The stamp of the one entry that should be found. The other two carry a repair and a login,
  // which the shipped patterns must leave alone.
  const std::string stamp = "20110228194715.000000-060";
  AddEntry(ns, "QORVEX_ZDKLog", 1, "20110227132010.000000-060", "Power supply 1 restored");
  AddEntry(ns, "QORVEX_ZDKLog", 2, stamp, "Fan 2 speed below threshold");
  AddEntry(ns, "QORVEX_ZDKLog", 3, "20110302043510.000000-060", "Management login accepted");
  TParsed p = Parse(tavixtest::ReadFile(FIRSTLOOK_PATTERN_FILE));
  ASSERT_FALSE(p.records.empty());
  // Ties the test to the file: the ZDK log has to come first in messages.xml, since its patterns
  // are taken from records[0] below. The check before it keeps that index valid.
  ASSERT_EQ("QORVEX_ZDKLog", p.records[0].first);
  EXPECT_EQ((TEntries{{kFinding, "KVB: (" + UI(stamp) + ") Fan 2 speed below threshold"}}),
            Analyze(ns, "QORVEX_ZDKLog", p.records[0].second));
}
