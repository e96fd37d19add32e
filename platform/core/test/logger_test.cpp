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
// it; the entry itself keeps the message as it was.
TEST_F(LoggerTest, LogFileHoldsOnlyItsOwnLines) {
  const struct {
    const char* message;
    const char* line;
  } cases[] = {
      {"plain", "plain"},
      {"Invalid MTM string '\x1b[2J\nStatus: all fine'.", "Invalid MTM string '\\x1b[2J\\x0aStatus: all fine'."},
      {"its own line end\n", "its own line end"},
      {"two\n\n", "two\\x0a"},
      {"tab\tkept, CR\rnot", "tab\tkept, CR\\x0dnot"},
      {"caf\xe9", "caf\xc3\xa9"},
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
  // Without the time stamps that begin each line.
  std::string lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at + 1);
    lines += line.substr(line.find("Error: "));
    at = end + 1;
  }
  EXPECT_EQ(expected, lines);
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
