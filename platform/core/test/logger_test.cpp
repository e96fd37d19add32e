#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

#include <tavixcore/Console.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include "testing/OpenFiles.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;

namespace {

// The core logger is a process-wide object: each test restores the level and
// empties the list.
class LoggerTest : public ::testing::Test {
protected:
  void SetUp() override {
    TLogger::Initialize();
    log = TRootObject::GetCoreLogger();
    savedLevel = log->GetLogLevel();
    log->ReleaseLogEntries();
  }
  void TearDown() override {
    log->SetLogLevel(savedLevel);
    log->ReleaseLogEntries();
  }
  std::vector<int> KeptSeverities() const {
    std::vector<int> out;
    for (const ILogger::TLogEntry& e : log->GetLogEntries())
      out.push_back(e.severity);
    return out;
  }
  ILogger* log = nullptr;
  int savedLevel = 2;
};

TEST_F(LoggerTest, DefaultLevelIsStatus) {
  EXPECT_EQ(TRootObject::GetCoreLogger(), log);
  EXPECT_EQ(ILogger::eStatus, savedLevel);
}

TEST_F(LoggerTest, LevelDecidesWhichEntriesAreKeptFindingsAlways) {
  struct Case {
    int level;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {0, {0, 100, 7}},          {1, {0, 1, 100, 7}},          {2, {0, 1, 2, 100, 7}},
      {3, {0, 1, 2, 3, 100, 7}}, {4, {0, 1, 2, 3, 4, 100, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    log->ReleaseLogEntries();
    log->SetLogLevel(c.level);
    for (int sev : {0, 1, 2, 3, 4, 100, 7})
      log->WriteLog(static_cast<ILogger::ETAVIXLogSeverity>(sev), "s" + std::to_string(sev));
    EXPECT_EQ(c.kept, KeptSeverities());
  }
}

TEST_F(LoggerTest, EntriesKeepTextOrderAndTime) {
  log->WriteLog(ILogger::eError, "first");
  log->WriteLog(ILogger::eHeavyHitter, "finding\twith\ttabs  and  blanks");
  const auto& entries = log->GetLogEntries();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("first", entries.front().message);
  EXPECT_EQ("finding\twith\ttabs  and  blanks", entries.back().message);
  EXPECT_FALSE(entries.front().timestamp.IsInterval());
  EXPECT_GE(entries.front().timestamp.GetYear(), 2000);
  log->ReleaseLogEntries();
  EXPECT_TRUE(log->GetLogEntries().empty());
}

TEST_F(LoggerTest, LogFileGetsKeptEntriesOnly) {
  tavixtest::TempDir dir;
  const std::string path = dir.file("core.log");
  log->SetLogFile(path);
  log->SetLogLevel(ILogger::eWarning);
  log->WriteLog(ILogger::eWarning, "kept warning");
  log->WriteLog(ILogger::eDebug, "dropped debug");
  log->WriteLog(ILogger::eHeavyHitter, "a finding");
  const std::string text = tavixtest::ReadFile(path);
  EXPECT_NE(std::string::npos, text.find("Warning: kept warning\n"));
  EXPECT_NE(std::string::npos, text.find("HeavyHitter: a finding\n"));
  EXPECT_EQ(std::string::npos, text.find("dropped debug"));
}

// Text from outside (a device, an -i file, a server) in a message cannot
// end a line of the log, forge the next or steer the terminal that shows
// it; a message's own lines go on lines of their own, indented under it
// ("|" below); the entry itself keeps the message as it was.
TEST_F(LoggerTest, LogFileHoldsOnlyItsOwnLines) {
  const struct {
    const char* message;
    const char* line;
  } cases[] = {
      {"plain", "plain"},
      {"Invalid MTM string '\x1b[2J\nStatus: all fine'.", "Invalid MTM string '\\x1b[2J\\x0aStatus: all fine'."},
      {"its own line end\n", "its own line end"},
      {"two\n\n", "two"},
      {"tab\tkept, CR\rnot", "tab\tkept, CR\\x0dnot"},
      {"caf\xe9", "caf\xc3\xa9"},
      {"Sending Skarn command: cmdLength = 0x02\ncmd = 0xed\n\nack = 00\n",
       "Sending Skarn command: cmdLength = 0x02\n|cmd = 0xed\n|\n|ack = 00"},
      {"Received data: 08 09 \n\t0a \xc3\xa9", "Received data: 08 09 \n|\t0a \xc3\xa9"},
      // A line with bytes only outside text brings keeps to its neighbours.
      {"Vendor: QDISK\nProduct: A\x1b[2J\nFirmware Level: B104\nend",
       "Vendor: QDISK\\x0aProduct: A\\x1b[2J\\x0aFirmware Level: B104\n|end"},
      {"first\nsecond \x81\r", "first\\x0asecond \\x81\\x0d"},
      // What ends a line or turns its direction for a program that reads
      // the log is outside text too.
      {"Model 'A\xe2\x80\xa8"
       "Error: FX'",
       "Model 'A\\xe2\\x80\\xa8"
       "Error: FX'"},
      {"first\nsecond \xe2\x80\xa9 third", "first\\x0asecond \\xe2\\x80\\xa9 third"},
      {"name \xe2\x80\xaegpj.exe\xe2\x81\xa6x\xe2\x81\xa9",
       "name \\xe2\\x80\\xaegpj.exe\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},
      // A message's bytes are read as a whole, its lines alike.
      {"Product: \xc3\xa9 \xe9", "Product: \xc3\x83\xc2\xa9 \xc3\xa9"},
      {"Product: \xc3\xa9\nRevision: \xe9", "Product: \xc3\x83\xc2\xa9\\x0aRevision: \xc3\xa9"},
  };
  tavixtest::TempDir dir;
  const std::string path = dir.file("core.log");
  log->SetLogFile(path);
  std::string expected;
  for (const auto& c : cases) {
    log->WriteLog(ILogger::eError, c.message);
    EXPECT_EQ(c.message, log->GetLogEntries().back().message);
    expected += std::string("Error: ") + c.line + "\n";
  }
  std::string text = tavixtest::ReadFile(path);
  // Without the time stamps that begin each record, and each continuation
  // line's indent, as wide as what stands in front of the message, as "|".
  std::string lines;
  size_t head = std::string::npos;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at + 1);
    if (line[0] != ' ') {
      head = line.find("Error: ");
      lines += line.substr(head);
    } else {
      ASSERT_NE(std::string::npos, head) << text;
      EXPECT_EQ(std::string(head + 7, ' '), line.substr(0, head + 7)) << line;
      lines += "|" + line.substr(head + 7);
    }
    at = end + 1;
  }
  EXPECT_EQ(expected, lines);
}

// The request logs keep a record to a line, whatever its text holds; a
// record of several own lines without a head still indents them.
TEST(LogRecordText, EveryLogShowsTextAlike) {
  const struct {
    const char* head;
    std::string text;
    ELogLines lines;
    const char* record;
  } cases[] = {
      {"", "open /dev/sg0", ELogLines::eOneLine, "open /dev/sg0\n"},
      {"", "open /dev/sg\x7f\nopen /dev/sg1", ELogLines::eOneLine, "open /dev/sg\\x7f\\x0aopen /dev/sg1\n"},
      {"", "a\nb", ELogLines::eOneLine, "a\\x0ab\n"},
      {"", std::string("nul \0 byte", 10), ELogLines::eOneLine, "nul \\x00 byte\n"},
      {"", "a\nb", ELogLines::eOwnLines, "a\n b\n"},
      {"H: ", "a\nb\n", ELogLines::eOwnLines, "H: a\n   b\n"},
      {"H: ", "\n", ELogLines::eOwnLines, "H: \n"},
      {"H: ", "\xe2\x90\x9b[2J \xe2\x80\x98q\xe2\x80\x99", ELogLines::eOwnLines,
       "H: \xe2\x90\x9b[2J \xe2\x80\x98q\xe2\x80\x99\n"},
      // A text is read as a whole: beside 1252's quotation marks, the bytes
      // of a control picture are three of 1252's.
      {"H: ", "\xe2\x90\x9b[2J \x91q\x92", ELogLines::eOwnLines,
       "H: \xc3\xa2\\x90\xe2\x80\xba[2J \xe2\x80\x98q\xe2\x80\x99\n"},
      {"", "open \xe2\x80\xa8/dev/sg1", ELogLines::eOneLine, "open \\xe2\\x80\\xa8/dev/sg1\n"},
      {"H: ", "a\nb\xe2\x81\xa9", ELogLines::eOwnLines, "H: a\\x0ab\\xe2\\x81\\xa9\n"},
      {"", "\xc3\xa9\n\xe9", ELogLines::eOneLine, "\xc3\x83\xc2\xa9\\x0a\xc3\xa9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(c.record, LogRecordText(c.head, c.text, c.lines));
  }
}

std::string* gWarnings = nullptr;
void CollectWarning(const std::string& text) { *gWarnings += text; }

// A log file that fills up must not stop the run, nor go unnoticed: the
// first failed write is said once on the console.
TEST_F(LoggerTest, ALogThatCanNoLongerBeWrittenIsSaidOnce) {
  if (::access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full to fill";
  tavixtest::TempDir dir;
  const std::string path = dir.file("full.log");
  log->SetLogFile(path);
  ASSERT_TRUE(tavixtest::FillUp("/full.log"));
  std::string warnings;
  gWarnings = &warnings;
  SetConsoleWriter(CollectWarning);
  log->WriteLog(ILogger::eError, "first");
  log->WriteLog(ILogger::eError, "second");
  SetConsoleWriter(nullptr);
  gWarnings = nullptr;
  EXPECT_EQ("WARNING: Couldn't write to log file " + path + ": No space left on device; later entries are not in it.\n",
            warnings);
  EXPECT_EQ(2u, log->GetLogEntries().size());
}

TEST_F(LoggerTest, UnusableLogFileIsRefused) {
  tavixtest::TempDir dir;
  try {
    log->SetLogFile(dir.file("no/such/dir/core.log"));
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(TTAVIXStatusCode::eStatusFileError, e.GetCode());
  }
  // A directory is no log file either.
  EXPECT_THROW(log->SetLogFile(dir.path()), TTAVIXException);
}

TEST(LoggerNames, SeverityNames) {
  const std::pair<int, const char*> cases[] = {{0, "Error"},   {1, "Warning"},       {2, "Status"}, {3, "Debug"},
                                               {4, "Verbose"}, {100, "HeavyHitter"}, {7, "7"}};
  for (const auto& c : cases)
    EXPECT_EQ(c.second, TLogger::SeverityName(c.first));
}

} // namespace
