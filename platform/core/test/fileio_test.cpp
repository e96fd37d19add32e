#include <tavixcore/FileIO.h>
#include <tavixcore/TAVIXException.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/Status.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using tavixtest::ReadFile;
using tavixtest::StatusOf;
using tavixtest::TempDir;
using tavixtest::WriteFile;

namespace {

struct ReadCase {
  const char* name;
  TFileReadError::EKind kind;
};

TEST(FileIOTest, ReadWholeFileRefusesWhatIsNotAWholeRegularFileAtOnce) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.file("plain"), "abc"));
  ASSERT_TRUE(WriteFile(dir.file("big"), std::string(65, 'x')));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.file("dir").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("plain", dir.file("link").c_str()), 0);
  const ReadCase cases[] = {
      {"plain", TFileReadError::eNone},      {"link", TFileReadError::eNone},
      {"big", TFileReadError::eTooLarge},    {"fifo", TFileReadError::eNotRegular},
      {"dir", TFileReadError::eNotRegular},  {"missing", TFileReadError::eNotFound},
      {"plain/x", TFileReadError::eNotFound}};
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = "left over";
    TFileReadError error;
    const bool ok = ReadWholeFile(dir.file(c.name), 64, bytes, &error);
    EXPECT_EQ(ok, c.kind == TFileReadError::eNone);
    EXPECT_EQ(error.fKind, c.kind);
    if (ok) {
      EXPECT_EQ(bytes, "abc");
    } else {
      EXPECT_EQ(bytes, "");
      EXPECT_NE(error.Text().find(dir.file(c.name)), std::string::npos) << error.Text();
    }
  }
  // A device node is not a data file either.
  std::string bytes;
  TFileReadError error;
  EXPECT_FALSE(ReadWholeFile("/dev/zero", 64, bytes, &error));
  EXPECT_EQ(error.fKind, TFileReadError::eNotRegular);
}

TEST(FileIOTest, AtomicFileAppearsWholeOrNotAtAll) {
  TempDir dir;
  const std::string target = dir.file("result");
  {
    TAtomicFile file(target);
    file.Write("first");
    EXPECT_NE(::access(file.TemporaryPath().c_str(), F_OK), -1);
    EXPECT_EQ(::access(target.c_str(), F_OK), -1) << "visible before its commit";
  }
  EXPECT_EQ(::access(target.c_str(), F_OK), -1) << "an uncommitted file is removed";
  {
    TAtomicFile file(target);
    file.Write("first");
    file.Commit();
  }
  EXPECT_EQ(ReadFile(target), "first");
  // Without replace the earlier file stays and the commit says so.
  {
    TAtomicFile file(target);
    file.Write("second");
    EXPECT_EQ(StatusOf([&] { file.Commit(); }), TTAVIXStatusCode::eStatusDirectoryExists);
  }
  EXPECT_EQ(ReadFile(target), "first");
  {
    TAtomicFile file(target);
    file.Write("third");
    file.Commit(true, true);
  }
  EXPECT_EQ(ReadFile(target), "third");
}

TEST(FileIOTest, AtomicFileNeverWritesThroughAPlantedLink) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.file("victim"), "keep"));
  ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("report").c_str()), 0);
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    TAtomicFile file(dir.file("report"));
    file.Write("overwritten");
    EXPECT_NE(StatusOf([&] { file.Commit(replace); }), 0);
  }
  EXPECT_EQ(ReadFile(dir.file("victim")), "keep");
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("report").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(FileIOTest, RenameNoReplaceMovesDirectoriesOnlyToAFreeName) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("fresh").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("taken").c_str(), 0700), 0);
  EXPECT_FALSE(RenameNoReplace(dir.file("fresh"), dir.file("taken")));
  EXPECT_TRUE(RenameNoReplace(dir.file("fresh"), dir.file("tree")));
  struct stat st;
  EXPECT_EQ(::stat(dir.file("tree").c_str(), &st), 0);
}

} // namespace
