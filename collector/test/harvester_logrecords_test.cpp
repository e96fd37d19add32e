// The core log as log records of a snapshot, and the version number of an
// earlier result file.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

#include "Harvester.h"
#include "SnapshotHelpers.h"
#include "testing/CimXmlNamespace.h"
#include "testing/ModelBuilder.h"
#include "testing/ResultFile.h"

using namespace NQORVTAVIX20;
using harvestertest::Instances;
using harvestertest::LogRecords;
using harvestertest::SchemaNamespace;
using harvestertest::TProperties;

namespace {

// Initialize runs on each call, and Log calls this twice, so a repeated Initialize must leave the
// logger and the entries collected so far alone. The tests log several entries in a row and count
// on finding them all.
ILogger* Logger() {
  TLogger::Initialize();
  return TRootObject::GetCoreLogger();
}

// Every test starts from an empty entry list, with every severity kept.
class LogRecordsTest : public ::testing::Test {
protected:
  // The core logger outlives a single test, so entries left by an earlier one, or written while
  // the fixture was constructed, would become records and shift the expected RecordIDs. The level
  // has to be set before the first Log call, which relies on its entry being kept.
  void SetUp() override {
    Logger()->SetLogLevel(ILogger::eVerbose);
    Logger()->ReleaseLogEntries();
    fNs = SchemaNamespace();
  }
  // Hands the shared logger on with an empty list and the level at eStatus, so that tests outside
  // this fixture don't inherit the verbose level.
  void TearDown() override {
    Logger()->ReleaseLogEntries();
    Logger()->SetLogLevel(ILogger::eStatus);
  }

  // The entry's time stamp.
  TCIMDateTime Log(int severity, const std::string& text) {
    // The severity comes in as an int so that a test can pass values without an enumerator, such
    // as 7 or 0x10005.
    Logger()->WriteLog(static_cast<ILogger::ETAVIXLogSeverity>(severity), text);
    // The last entry is the one just written only if the log level let it through. Were it
    // filtered out, back() would give an older entry's stamp, or be undefined on an empty list.
    return Logger()->GetLogEntries().back().timestamp;
  }

  boost::shared_ptr<ICIMNamespace> fNs;
  // Keeps state between calls, such as the writer set by NoteLogWriter. As gtest builds a new
  // fixture for each test, no writer carries over from one test to the next.
  THarvester fHarvester;
};

struct TSeverityCase {
  const char* name;
  int severity;
  // Also decides which log names the test expects and whether it expects a Source.
  const char* recordClass;
  const char* type; // nullptr: no Type property
};

// gtest finds this by argument-dependent lookup when it prints a parameter. Without it the struct
// would be shown as raw bytes, pointer values included.
void PrintTo(const TSeverityCase& c, std::ostream* os) { *os << c.name; }

class LogRecordSeverity : public LogRecordsTest, public ::testing::WithParamInterface<TSeverityCase> {};

TEST_P(LogRecordSeverity, BecomesARecordOfItsLog) {
  const TSeverityCase& c = GetParam();
  // The markup characters check that the message reaches the record unchanged, neither escaped nor
  // cut.
  const TCIMDateTime stamp = Log(c.severity, "a <message> & more");
  fHarvester.AddTAVIXLogToContainer(fNs);

  std::vector<TProperties> records = LogRecords(fNs);
  ASSERT_EQ(1u, records.size());
  // The whole property map is compared, so a property too many fails just as a missing or wrong
  // one does. That is how the heavy-hitter case proves that its record has neither Type nor
  // Source.
  TProperties expected;
  const bool core = std::string(c.recordClass) == "QORVEX_TAVIXLogRecord";
  expected["CreationClassName"] = c.recordClass;
  expected["LogName"] = core ? "QORV TAVIX core log" : "QORV TAVIX heavy hitters log";
  expected["LogCreationClassName"] = core ? "QORVEX_TAVIXMessageLog" : "QORVEX_HeavyHittersMessageLog";
  expected["Message"] = "a <message> & more";
  expected["MessageTimestamp"] = stamp.ToString();
  expected["RecordID"] = "0";
  if (core)
    expected["Source"] = "Core";
  if (c.type)
    expected["Type"] = c.type;
  EXPECT_EQ(expected, records[0]);
  // Adding the records also empties the entry list; otherwise a second call would add the same
  // entries again.
  EXPECT_TRUE(Logger()->GetLogEntries().empty());
}

// Type carries the severity as a number, and one without an enumerator passes through, as 7 does.
// Only the low 16 bits survive: 0x10005 is 65541, and 65541 - 65536 leaves 5. The heavy-hitter
// severity selects the other record class instead of giving a Type. The names become part of the
// test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Severities, LogRecordSeverity,
                         ::testing::Values(TSeverityCase{"Error", ILogger::eError, "QORVEX_TAVIXLogRecord", "0"},
                                           TSeverityCase{"Warning", ILogger::eWarning, "QORVEX_TAVIXLogRecord", "1"},
                                           TSeverityCase{"Status", ILogger::eStatus, "QORVEX_TAVIXLogRecord", "2"},
                                           TSeverityCase{"Debug", ILogger::eDebug, "QORVEX_TAVIXLogRecord", "3"},
                                           TSeverityCase{"Verbose", ILogger::eVerbose, "QORVEX_TAVIXLogRecord", "4"},
                                           TSeverityCase{"Other", 7, "QORVEX_TAVIXLogRecord", "7"},
                                           TSeverityCase{"LowBitsOnly", 0x10005, "QORVEX_TAVIXLogRecord", "5"},
                                           TSeverityCase{"HeavyHitter", ILogger::eHeavyHitter,
                                                         "QORVEX_HeavyHittersLogRecord", nullptr}),
                         [](const ::testing::TestParamInfo<TSeverityCase>& info) { return info.param.name; });

// One counter serves both record classes: the entries get 0, 1 and 2 in the order logged, so the
// core records hold 0 and 2 and the finding between them holds 1.
TEST_F(LogRecordsTest, EntriesAreNumberedOverBothLogs) {
  Log(ILogger::eStatus, "first");
  Log(ILogger::eHeavyHitter, "finding");
  Log(ILogger::eError, "third");
  fHarvester.AddTAVIXLogToContainer(fNs);

  std::vector<TProperties> core = Instances(fNs, "QORVEX_TAVIXLogRecord");
  std::vector<TProperties> findings = Instances(fNs, "QORVEX_HeavyHittersLogRecord");
  ASSERT_EQ(2u, core.size());
  ASSERT_EQ(1u, findings.size());
  EXPECT_EQ("0", core[0]["RecordID"]);
  EXPECT_EQ("2", core[0]["Type"]);
  EXPECT_EQ("2", core[1]["RecordID"]);
  EXPECT_EQ("0", core[1]["Type"]);
  EXPECT_EQ("1", findings[0]["RecordID"]);
  // Absence is tested with count, because operator[] would insert an empty value for the missing
  // key.
  EXPECT_EQ(0u, findings[0].count("Type"));
  EXPECT_EQ(0u, findings[0].count("Source"));

  // One log instance of each kind, with exactly its two properties.
  EXPECT_EQ(
      (std::vector<TProperties>{{{"CreationClassName", "QORVEX_TAVIXMessageLog"}, {"Name", "QORV TAVIX core log"}}}),
      Instances(fNs, "QORVEX_TAVIXMessageLog"));
  EXPECT_EQ((std::vector<TProperties>{
                {{"CreationClassName", "QORVEX_HeavyHittersMessageLog"}, {"Name", "QORV TAVIX heavy hitters log"}}}),
            Instances(fNs, "QORVEX_HeavyHittersMessageLog"));
}

TEST_F(LogRecordsTest, NoEntriesStillMakeBothLogs) {
  fHarvester.AddTAVIXLogToContainer(fNs);
  EXPECT_TRUE(LogRecords(fNs).empty());
  EXPECT_EQ(1u, Instances(fNs, "QORVEX_TAVIXMessageLog").size());
  EXPECT_EQ(1u, Instances(fNs, "QORVEX_HeavyHittersMessageLog").size());
}

// The check for an existing log goes by class, so no second instance appears beside the one with
// another name. The new record still carries the standard LogName, not the name of the log that
// was found.
TEST_F(LogRecordsTest, AnExistingLogIsKeptWhateverItsName) {
  boost::shared_ptr<ICIMInstance> log = fNs->GetClass("QORVEX_TAVIXMessageLog")->AllocateInstance();
  log->SetPropertyValue("CreationClassName", TCIMValue("QORVEX_TAVIXMessageLog"));
  log->SetPropertyValue("Name", TCIMValue("an older log"));
  log->AddToNamespace();
  Log(ILogger::eWarning, "new");
  fHarvester.AddTAVIXLogToContainer(fNs);

  std::vector<TProperties> logs = Instances(fNs, "QORVEX_TAVIXMessageLog");
  ASSERT_EQ(1u, logs.size());
  EXPECT_EQ("an older log", logs[0]["Name"]);
  std::vector<TProperties> records = LogRecords(fNs);
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("QORV TAVIX core log", records[0]["LogName"]);
}

// With -dumpxml the step runs after every plug-in: each call's records
// follow the earlier ones.
TEST_F(LogRecordsTest, RepeatedCallsNumberOnAndLoseNothing) {
  // Holds the messages in the order logged, so that a message's index is also the RecordID it must
  // get: "call 1 entry 0" has index 2.
  std::vector<std::string> messages;
  for (int call = 0; call < 3; ++call) {
    for (int i = 0; i < 2; ++i) {
      messages.push_back("call " + std::to_string(call) + " entry " + std::to_string(i));
      // Each call logs one entry for either log, so the numbering has to go on across both record
      // classes as well as across calls.
      Log(i == 0 ? ILogger::eStatus : ILogger::eHeavyHitter, messages.back());
    }
    // The step must print nothing, on the later calls too, when logs and records already exist.
    // Each capture has to be ended by GetCapturedStdout before the next one starts.
    testing::internal::CaptureStdout();
    fHarvester.AddTAVIXLogToContainer(fNs);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
  }

  std::vector<TProperties> records = LogRecords(fNs);
  ASSERT_EQ(messages.size(), records.size());
  // Records sharing a RecordID would collapse into one map entry, so the size check below detects
  // duplicates.
  std::map<std::string, std::string> byId;
  for (TProperties& r : records)
    byId[r["RecordID"]] = r["Message"];
  ASSERT_EQ(messages.size(), byId.size()) << "RecordIDs are not unique";
  for (size_t i = 0; i < messages.size(); ++i)
    EXPECT_EQ(messages[i], byId[std::to_string(i)]);
  EXPECT_EQ(1u, Instances(fNs, "QORVEX_TAVIXMessageLog").size());
}

// Records of an earlier run (read with -i) keep their numbers; the new ones
// count on after the highest number there, whatever other text a RecordID
// of that file holds. One earlier record even has the time stamp of the
// first new entry: numbered from 0 again, that entry would be refused as a
// duplicate and every entry after it lost.
TEST_F(LogRecordsTest, RecordsOfAnEarlierFileAreKept) {
  // Logged before the old records are built, because they take over this entry's time stamp.
  const TCIMDateTime first = Log(ILogger::eStatus, "new a");
  Log(ILogger::eHeavyHitter, "new b");
  struct TOld {
    const char* cls;
    const char* id;
  };
  // Only "0" and "4" count as numbers here, so the new entries get 5 and 6. If "007" were read as
  // 7 they would start at 8. The last text is too large for a 64-bit integer and must not push the
  // count up either.
  const TOld old[] = {{"QORVEX_TAVIXLogRecord", "0"},
                      {"QORVEX_HeavyHittersLogRecord", "4"},
                      {"QORVEX_TAVIXLogRecord", "007"},
                      {"QORVEX_TAVIXLogRecord", "x"},
                      {"QORVEX_TAVIXLogRecord", "99999999999999999999999"}};
  for (const TOld& o : old) {
    boost::shared_ptr<ICIMInstance> r = fNs->GetClass(o.cls)->AllocateInstance();
    r->SetPropertyValue("CreationClassName", TCIMValue(o.cls));
    r->SetPropertyValue("LogName", TCIMValue("QORV TAVIX core log"));
    r->SetPropertyValue("LogCreationClassName", TCIMValue("QORVEX_TAVIXMessageLog"));
    r->SetPropertyValue("Message", TCIMValue(std::string("old ") + o.id));
    // With the same stamp, class and log names, "old 0" and "new a" differ in their keys by
    // RecordID alone.
    r->SetPropertyValue("MessageTimestamp", TCIMValue(first));
    r->SetPropertyValue("RecordID", TCIMValue(o.id));
    r->AddToNamespace();
  }
  fHarvester.AddTAVIXLogToContainer(fNs);

  std::map<std::string, std::string> byId;
  for (TProperties& r : LogRecords(fNs))
    byId[r["RecordID"]] = r["Message"];
  std::map<std::string, std::string> expected = {{"0", "old 0"},
                                                 {"4", "old 4"},
                                                 {"007", "old 007"},
                                                 {"x", "old x"},
                                                 {"99999999999999999999999", "old 99999999999999999999999"},
                                                 {"5", "new a"},
                                                 {"6", "new b"}};
  EXPECT_EQ(expected, byId);
}

// What a plug-in logs is its own: a finding's record names it. What the
// collector notes itself names no writer, and a core record keeps "Core".
TEST_F(LogRecordsTest, AFindingNamesThePluginThatLoggedIt) {
  Log(ILogger::eHeavyHitter, "the collector's own");
  // Applies to what is logged from here on, until the next call. The entry above was written
  // earlier and must stay without a writer.
  fHarvester.NoteLogWriter("libone");
  Log(ILogger::eStatus, "one's status");
  Log(ILogger::eHeavyHitter, "one's finding");
  fHarvester.NoteLogWriter("");
  Log(ILogger::eHeavyHitter, "between the plug-ins");
  // A writer that logs nothing must leave no trace: neither the entry before it nor the one after
  // may be given its name.
  fHarvester.NoteLogWriter("libsilent");
  fHarvester.NoteLogWriter("");
  fHarvester.NoteLogWriter("libtwo");
  Log(ILogger::eHeavyHitter, "two's first");
  // The records are added, and the list released, while libtwo still writes.
  fHarvester.AddTAVIXLogToContainer(fNs);
  // No new NoteLogWriter call comes before this entry. The writer has to outlast the release of
  // the list, although the entries are then counted from the start again.
  Log(ILogger::eHeavyHitter, "two's second");
  fHarvester.NoteLogWriter("");
  Log(ILogger::eHeavyHitter, "after");
  fHarvester.AddTAVIXLogToContainer(fNs);

  std::map<std::string, std::string> writers; // "-": no Source
  for (TProperties& r : LogRecords(fNs))
    writers[r["Message"]] = r.count("Source") ? r["Source"] : "-";
  const std::map<std::string, std::string> expected = {{"the collector's own", "-"},
                                                       {"one's status", "Core"},
                                                       {"one's finding", "libone"},
                                                       {"between the plug-ins", "-"},
                                                       {"two's first", "libtwo"},
                                                       {"two's second", "libtwo"},
                                                       {"after", "-"}};
  EXPECT_EQ(expected, writers);
}

// A snapshot read from a file written before findings named their writer
// keeps that file's record class: the new findings go without the name.
TEST_F(LogRecordsTest, AnOlderRecordClassTakesFindingsWithoutTheirWriter) {
  boost::shared_ptr<ICIMNamespace> older = harvestertest::EmptyNamespace();
  // Writes out the schema of fNs, takes the writer property from the findings' class and reads the
  // result into the empty namespace, which then has the older form of the class.
  tavixtest::AddCimXml(older, tavixtest::WithoutFindingWriters(harvestertest::Document(fNs)));
  fHarvester.NoteLogWriter("libone");
  Log(ILogger::eHeavyHitter, "one's finding");
  fHarvester.NoteLogWriter("");
  // A writer is known here but the class has no property for it. The harvester must leave the name
  // out silently, and must not lose the finding over it.
  testing::internal::CaptureStdout();
  fHarvester.AddTAVIXLogToContainer(older);
  EXPECT_EQ("", testing::internal::GetCapturedStdout());

  std::vector<TProperties> findings = Instances(older, "QORVEX_HeavyHittersLogRecord");
  ASSERT_EQ(1u, findings.size());
  EXPECT_EQ("one's finding", findings[0]["Message"]);
  EXPECT_EQ(0u, findings[0].count("Source"));
}

// Before a plug-in runs again on a snapshot, the findings naming it go, and
// only those: another's, and those of an older file that name none, stay.
TEST_F(LogRecordsTest, ReplacingFindingsTakesOnlyThoseNamingTheWriter) {
  boost::shared_ptr<ICIMNamespace> older = harvestertest::EmptyNamespace();
  tavixtest::AddCimXml(older, tavixtest::WithoutFindingWriters(harvestertest::Document(fNs)));
  // "libonemore" and "LIBONE" show that the writer is compared as a whole and with regard to case;
  // a null writer stands for a finding without Source.
  const std::pair<const char*, const char*> earlier[] = {{"a", "libone"}, {"b", "libtwo"},     {"c", nullptr},
                                                         {"d", "libone"}, {"e", "libonemore"}, {"f", "LIBONE"}};
  for (const boost::shared_ptr<ICIMNamespace>& ns : {fNs, older}) {
    int id = 0;
    for (const auto& e : earlier) {
      boost::shared_ptr<ICIMInstance> r = ns->GetClass("QORVEX_HeavyHittersLogRecord")->AllocateInstance();
      r->SetPropertyValue("CreationClassName", TCIMValue("QORVEX_HeavyHittersLogRecord"));
      r->SetPropertyValue("LogName", TCIMValue("QORV TAVIX heavy hitters log"));
      r->SetPropertyValue("LogCreationClassName", TCIMValue("QORVEX_HeavyHittersMessageLog"));
      r->SetPropertyValue("Message", TCIMValue(e.first));
      r->SetPropertyValue("MessageTimestamp", TCIMValue(TCIMDateTime("20110302070509.000000+060")));
      // Class, log names and time stamp are the same for all six, so the number is what keeps
      // their keys apart within a namespace.
      r->SetPropertyValue("RecordID", TCIMValue(std::to_string(id++)));
      // The older class has no Source, so there even "a" and "d" are stored without a writer, and
      // all six must survive the call below.
      if (e.second && r->GetProperty("Source"))
        r->SetPropertyValue("Source", TCIMValue(e.second));
      r->AddToNamespace();
    }
    fHarvester.ReplaceFindingsOf(ns, "libone");
  }
  // Sorted, so that the comparison doesn't depend on the order in which the namespace returns the
  // instances that are left.
  auto messages = [](const boost::shared_ptr<ICIMNamespace>& ns) {
    std::vector<std::string> left;
    for (TProperties& r : Instances(ns, "QORVEX_HeavyHittersLogRecord"))
      left.push_back(r["Message"]);
    std::sort(left.begin(), left.end());
    return left;
  };
  EXPECT_EQ((std::vector<std::string>{"b", "c", "e", "f"}), messages(fNs));
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d", "e", "f"}), messages(older));
  // Nothing to replace in a namespace without the class.
  fHarvester.ReplaceFindingsOf(harvestertest::EmptyNamespace(), "libone");
  // SetUp emptied the list, so an error found here was logged during this test, for instance by a
  // removal that failed or by the namespace without the class.
  for (const ILogger::TLogEntry& entry : Logger()->GetLogEntries())
    EXPECT_NE(ILogger::eError, entry.severity) << entry.message;
}

TEST_F(LogRecordsTest, AMissingRecordClassEndsTheRun) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The two logs and the core records, but not the heavy-hitters records.
  boost::shared_ptr<ICIMNamespace> partial = harvestertest::EmptyNamespace();
  tavixtest::DeclareStandardQualifiers(partial);
  // A typed null gives a property its type without a default value.
  const TCIMValue text = TCIMValue::Null(TCIMValue::TCIMType::eString);
  for (const char* name : {"QORVEX_TAVIXMessageLog", "QORVEX_HeavyHittersMessageLog"})
    tavixtest::AddClass(partial, name, "",
                        {tavixtest::KeyProp("CreationClassName", text), tavixtest::KeyProp("Name", text)});
  tavixtest::AddClass(partial, "QORVEX_TAVIXLogRecord", "",
                      {tavixtest::KeyProp("CreationClassName", text), tavixtest::KeyProp("LogName", text),
                       tavixtest::KeyProp("LogCreationClassName", text), tavixtest::KeyProp("RecordID", text),
                       tavixtest::KeyProp("MessageTimestamp", TCIMValue::Null(TCIMValue::TCIMType::eDateTime)),
                       tavixtest::Prop("Message", text), tavixtest::Prop("Source", text),
                       tavixtest::Prop("Type", TCIMValue::Null(TCIMValue::TCIMType::eUint16))});
  // The threadsafe style runs the test again from its start in a child process, which builds its
  // own partial namespace. EXPECT_EXIT matches only stderr, so stdout is redirected there. With
  // stdin on /dev/null, a prompt reads end of file at once. If that redirection fails, abort ends
  // the child by a signal and the expected exit code 1 is not met.
  EXPECT_EXIT(
      {
        // The message goes to the console; the prompt must not wait.
        if (!std::freopen("/dev/null", "r", stdin))
          std::abort();
        ::dup2(2, 1);
        THarvester harvester;
        harvester.AddTAVIXLogToContainer(partial);
      },
      ::testing::ExitedWithCode(1), "ERROR: Couldn't find QORVEX_HeavyHittersLogRecord\n");
}

struct TVersionCase {
  const char* text;
  long long value;
};

class LeadingIntegerTest : public ::testing::TestWithParam<TVersionCase> {};

// LeadingInteger is static, so this needs neither a harvester nor a namespace.
TEST_P(LeadingIntegerTest, ReadsTheLeadingNumber) {
  EXPECT_EQ(GetParam().value, THarvester::LeadingInteger(GetParam().text));
}

// Leading blanks and one sign are accepted, and reading stops at the first character that is no
// digit: "2.5" gives 2. Text without a leading number gives 0, as does "- 7", where a blank parts
// the sign from the digit. Numbers out of range are clamped on both sides to the same magnitude,
// so the lower limit is -LLONG_MAX, one above LLONG_MIN.
INSTANTIATE_TEST_SUITE_P(Texts, LeadingIntegerTest,
                         ::testing::Values(TVersionCase{"2", 2}, TVersionCase{"10", 10}, TVersionCase{"2.5", 2},
                                           TVersionCase{"1", 1}, TVersionCase{"", 0}, TVersionCase{"x2", 0},
                                           TVersionCase{"  3 ", 3}, TVersionCase{"+4", 4}, TVersionCase{"-7", -7},
                                           TVersionCase{"- 7", 0}, TVersionCase{"99999999999999999999999", LLONG_MAX},
                                           TVersionCase{"-99999999999999999999999", -LLONG_MAX}));

} // namespace
