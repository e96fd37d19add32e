// The collector's path and name helpers and its console log file.
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/TAVIXException.h>

#include "ConsoleLog.h"
#include "Harvester.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;

namespace {

// Checks the collector's static string helpers against tables of cases, and its directory and
// console-log code against real files in a temporary directory. Each table row becomes one
// parameterized test that passes its input to a THarvester function and compares the result. The
// console-log tests open the log through one shared helper, then read the files back to see what
// reached the disk. One of them first plants something other than a regular file under the log's
// name.
struct TSplitCase {
  const char* path;
  bool keep;
  std::vector<std::string> parts;
};

class SplitPathTest : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(SplitPathTest, SplitsAtEverySeparator) {
  // The element already present shows that SplitPath appends to the vector and does not clear it.
  std::vector<std::string> parts{"earlier"};
  THarvester::SplitPath(GetParam().path, parts, "/", GetParam().keep);
  std::vector<std::string> expected{"earlier"};
  expected.insert(expected.end(), GetParam().parts.begin(), GetParam().parts.end());
  EXPECT_EQ(expected, parts);
}

// With keep true each part carries its separator, so "a//b" gives "a/", "/" and "b"; with keep
// false the gap between the two slashes remains as an empty part. A trailing separator adds no
// empty part at the end when kept: "a/b/" gives just two.
INSTANTIATE_TEST_SUITE_P(Paths, SplitPathTest,
                         ::testing::Values(TSplitCase{"/var/log/x", true, {"/", "var/", "log/", "x"}},
                                           TSplitCase{"a//b", true, {"a/", "/", "b"}},
                                           TSplitCase{"a/b/", true, {"a/", "b/"}}, TSplitCase{"", true, {}},
                                           TSplitCase{"a//b", false, {"a", "", "b"}},
                                           TSplitCase{"name", false, {"name"}}, TSplitCase{"/", true, {"/"}}));

struct TNameCase {
  const char* path;
  const char* name;
};

class GetFileNameTest : public ::testing::TestWithParam<TNameCase> {};

TEST_P(GetFileNameTest, TakesThePartAfterTheLastSlash) {
  EXPECT_EQ(GetParam().name, THarvester::GetFileName(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Paths, GetFileNameTest,
                         ::testing::Values(TNameCase{"/media/x/A_B_C.xml.gz", "A_B_C.xml.gz"},
                                           TNameCase{"name.txt", "name.txt"}, TNameCase{"/a/b/", ""},
                                           TNameCase{"", ""}));

struct TStampCase {
  TCIMDateTime time;
  const char* text;
};

class TimeStampTest : public ::testing::TestWithParam<TStampCase> {};

TEST_P(TimeStampTest, IsFifteenCharactersWithLeadingZeros) {
  std::string text = THarvester::TimeStampText(GetParam().time);
  EXPECT_EQ(GetParam().text, text);
  EXPECT_EQ(15u, text.size());
}

// The last two arguments leave the text unchanged: 999999 does not round 23:59:59 up, and neither
// 60 nor -300 shifts the hour. Year 5 is padded to four digits.
INSTANTIATE_TEST_SUITE_P(Times, TimeStampTest,
                         ::testing::Values(TStampCase{TCIMDateTime(2011, 3, 2, 7, 5, 9, 0, 60), "20110302-070509"},
                                           TStampCase{TCIMDateTime(1999, 12, 31, 23, 59, 59, 999999, -300),
                                                      "19991231-235959"},
                                           TStampCase{TCIMDateTime(5, 1, 1, 0, 0, 0, 0, 0), "00050101-000000"}));

struct TPartCase {
  std::string text;
  std::string part;
};

class FileNamePartTest : public ::testing::TestWithParam<TPartCase> {};

TEST_P(FileNamePartTest, KeepsTheNameInsideTheOutputDirectory) {
  EXPECT_EQ(GetParam().part, THarvester::FileNamePart(GetParam().text));
}

// Slashes and NUL bytes become dashes while dots and blanks stay, so "../../etc/cron.d/x" turns
// into a single name. The explicit length 3 is needed because a string built from the bare literal
// would end at the NUL.
INSTANTIATE_TEST_SUITE_P(Names, FileNamePartTest,
                         ::testing::Values(TPartCase{"88631RU", "88631RU"}, TPartCase{"Unknown", "Unknown"},
                                           TPartCase{"../../etc/cron.d/x", "..-..-etc-cron.d-x"},
                                           TPartCase{"/abs", "-abs"}, TPartCase{std::string("a\0b", 3), "a-b"},
                                           TPartCase{"with blank", "with blank"}));

TEST(MkDirHierTest, CreatesEveryMissingLevel) {
  tavixtest::TempDir dir;
  std::string deep = dir.file("a/b//c");
  // Nobody else may write a level made, whatever the umask.
  const mode_t mask = ::umask(0);
  THarvester::MkDirHier(deep);
  ::umask(mask);
  for (const char* level : {"a", "a/b", "a/b/c"}) {
    struct stat st;
    ASSERT_EQ(0, ::stat(dir.file(level).c_str(), &st)) << level;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << level;
    // The mask drops the file-type bits but keeps setuid, setgid and sticky, so an unexpected
    // special bit also fails the comparison.
    EXPECT_EQ(0755u, st.st_mode & 07777) << level;
  }
  THarvester::MkDirHier(deep); // all there already: nothing to do
}

TEST(MkDirHierTest, AFileInTheWayIsAnError) {
  tavixtest::TempDir dir;
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("f"), "x"));
  try {
    THarvester::MkDirHier(dir.file("f/sub"));
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(TTAVIXStatusCode::eStatusFileError, e.GetCode());
  }
}

// Opens the console log `name` in `dir` as the run does, inside the
// directory it opened.
bool OpenConsoleLog(TConsoleLog& log, const tavixtest::TempDir& dir, const std::string& name) {
  // The directory descriptor is needed only during Open; callers go on writing to the log after it
  // is closed here.
  const int dirFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0)
    return false;
  const bool opened = log.Open(dirFd, name, dir.file(name));
  ::close(dirFd);
  return opened;
}

TEST(ConsoleLogTest, TruncatesAnEarlierLogAndWritesThrough) {
  tavixtest::TempDir dir;
  std::string path = dir.file("log.txt");
  // Longer than everything written below, so without truncation its tail would still follow the
  // new lines.
  ASSERT_TRUE(tavixtest::WriteFile(path, "an older and longer text"));
  TConsoleLog log;
  ASSERT_TRUE(OpenConsoleLog(log, dir, "log.txt"));
  log.Write("one\n");
  EXPECT_EQ("one\n", tavixtest::ReadFile(path)); // no buffering
  log.Write("two\n");
  log.Close();
  EXPECT_FALSE(log.IsOpen());
  EXPECT_EQ("one\ntwo\n", tavixtest::ReadFile(path));
}

enum EPlanted { eSymlink, eDanglingSymlink, eFifo, eDirectory };

class ConsoleLogRefusal : public ::testing::TestWithParam<EPlanted> {};

TEST_P(ConsoleLogRefusal, RefusesAnythingButARegularFile) {
  tavixtest::TempDir dir;
  std::string target = dir.file("target");
  ASSERT_TRUE(tavixtest::WriteFile(target, "precious"));
  std::string path = dir.file("TAVIX_Output_x.txt");
  switch (GetParam()) {
  case eSymlink:
    ASSERT_EQ(0, ::symlink(target.c_str(), path.c_str()));
    break;
  case eDanglingSymlink:
    // An open that creates files and follows links would make "nothing" here, which the last check
    // detects.
    ASSERT_EQ(0, ::symlink(dir.file("nothing").c_str(), path.c_str()));
    break;
  case eFifo:
    // Opening a FIFO for writing normally waits for a reader, so a wrong open would hang the test
    // instead of failing it.
    ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
    break; // must not block
  case eDirectory:
    ASSERT_EQ(0, ::mkdir(path.c_str(), 0700));
    break;
  }
  TConsoleLog log;
  EXPECT_FALSE(OpenConsoleLog(log, dir, "TAVIX_Output_x.txt"));
  EXPECT_FALSE(log.IsOpen());
  // Writing to a log that failed to open must do nothing, and the linked target must keep its
  // text.
  log.Write("ignored");
  EXPECT_EQ("precious", tavixtest::ReadFile(target));
  struct stat st;
  EXPECT_NE(0, ::stat(dir.file("nothing").c_str(), &st)) << "followed a dangling link";
}

INSTANTIATE_TEST_SUITE_P(Planted, ConsoleLogRefusal, ::testing::Values(eSymlink, eDanglingSymlink, eFifo, eDirectory));

} // namespace
