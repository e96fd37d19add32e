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
  const char* reason; // what the refusal says after the path
};

TEST(FileIOTest, ReadWholeFileRefusesWhatIsNotAWholeRegularFileAtOnce) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.file("plain"), "abc"));
  ASSERT_TRUE(WriteFile(dir.file("big"), std::string(65, 'x')));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(dir.file("dir").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("plain", dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.file("device-link").c_str()), 0);
  ASSERT_EQ(::symlink("nothing", dir.file("dangling").c_str()), 0);
  const ReadCase cases[] = {{"plain", TFileReadError::eNone, ""},
                            {"link", TFileReadError::eNotRegular, "a symbolic link, not a regular file"},
                            {"device-link", TFileReadError::eNotRegular, "a symbolic link, not a regular file"},
                            {"dangling", TFileReadError::eNotRegular, "a symbolic link, not a regular file"},
                            {"big", TFileReadError::eTooLarge, "larger than 64 bytes"},
                            {"fifo", TFileReadError::eNotRegular, "a FIFO, not a regular file"},
                            {"dir", TFileReadError::eNotRegular, "a directory, not a regular file"},
                            {"missing", TFileReadError::eNotFound, "does not exist"},
                            {"plain/x", TFileReadError::eNotFound, "does not exist"},
                            {"/dev/zero", TFileReadError::eNotRegular, "a character device, not a regular file"}};
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.name[0] == '/' ? c.name : dir.file(c.name);
    std::string bytes = "left over";
    TFileReadError error;
    const bool ok = ReadWholeFile(path, 64, bytes, &error);
    EXPECT_EQ(ok, c.kind == TFileReadError::eNone);
    EXPECT_EQ(error.fKind, c.kind);
    if (ok) {
      EXPECT_EQ(bytes, "abc");
    } else {
      EXPECT_EQ(bytes, "");
      EXPECT_EQ(error.Text(), path + ": " + c.reason);
    }
  }
}

TEST(FileIOTest, AReadableFileIsReadThroughItsOwnDescriptor) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.file("data"), "first"));
  TReadableFile file;
  ASSERT_TRUE(file.Open(dir.file("data"), 64));
  EXPECT_EQ(file.Size(), 5u);
  EXPECT_TRUE(S_ISREG(file.Status().st_mode));
  // The name given to something else once the file is open changes
  // nothing of what is read.
  ASSERT_EQ(::rename(dir.file("data").c_str(), dir.file("moved").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("data").c_str(), 0600), 0);
  std::string bytes;
  ASSERT_TRUE(file.ReadAll(bytes));
  EXPECT_EQ(bytes, "first");

  // Relative to a directory, as a tree copy opens its files.
  const int dirFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  EXPECT_TRUE(file.OpenAt(dirFd, "moved", 64));
  EXPECT_EQ(file.Size(), 5u);
  TFileReadError error;
  EXPECT_FALSE(file.OpenAt(dirFd, "data", 64, &error));
  EXPECT_EQ(error.Reason(), "a FIFO, not a regular file");
  EXPECT_FALSE(file.IsOpen());
  ::close(dirFd);

  // A file without read permission is refused as such (not for root).
  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(dir.file("moved").c_str(), 0), 0);
    EXPECT_FALSE(file.Open(dir.file("moved"), 64, &error));
    EXPECT_EQ(error.fKind, TFileReadError::eAccessDenied);
  }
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

TEST(FileIOTest, AtomicOutputStreamBuffersAndAppearsOnlyByItsCommit) {
  TempDir dir;
  const std::string target = dir.file("page.html");
  const TWriteCounts before = WriteCountsSoFar();
  {
    TAtomicOutputStream out(target);
    for (int line = 0; line < 10000; ++line)
      out << "<tr><td>line " << line << "</td></tr>" << '\n';
    out.flush();
    EXPECT_EQ(::access(target.c_str(), F_OK), -1) << "visible before its commit";
    out.Commit();
  }
  const TWriteCounts after = WriteCountsSoFar();
  const std::string written = ReadFile(target);
  EXPECT_EQ(written.substr(0, 25), "<tr><td>line 0</td></tr>\n");
  EXPECT_EQ(after.fBytes - before.fBytes, written.size());
  // A line per call would be 10,000 calls; a buffer's worth per call is a few.
  EXPECT_LE(after.fCalls - before.fCalls, written.size() / TAtomicOutputStream::kBufferSize + 2);

  // Abandoned or dropped unwritten: nothing under the final name, no leftover.
  {
    TAtomicOutputStream out(dir.file("dropped"));
    out << "never";
  }
  TAtomicOutputStream reused;
  EXPECT_FALSE(reused.IsOpen());
  reused.Open(dir.file("first"));
  reused << "one";
  reused.Open(dir.file("second"));
  reused << "two";
  reused.Commit();
  EXPECT_EQ(ReadFile(dir.file("second")), "two");
  for (const char* name : {"dropped", "first"})
    EXPECT_EQ(::access(dir.file(name).c_str(), F_OK), -1) << name;
}

TEST(FileIOTest, AtomicOutputStreamFailsWhenAWriteFails) {
  TempDir dir;
  if (::access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full to fill";
  // The stream's file takes the lowest free descriptor; /dev/full put in
  // its place makes every later write fail as on a full disk.
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  TAtomicOutputStream out(dir.file("full"));
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ASSERT_GE(::dup2(full, lowest), 0);
  ::close(full);
  out << std::string(3 * TAtomicOutputStream::kBufferSize, 'x');
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(StatusOf([&] { out.Commit(); }), TTAVIXStatusCode::eStatusFileError);
  EXPECT_EQ(::access(dir.file("full").c_str(), F_OK), -1);
}

TEST(FileIOTest, AtomicDirectoryAppearsWholeOrNotAtAll) {
  TempDir dir;
  const std::string target = dir.file("report");
  std::string leftover;
  {
    TAtomicDirectory tree(target);
    leftover = tree.Path();
    ASSERT_EQ(::mkdir((tree.Path() + "/sub").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(tree.Path() + "/sub/page.html", "x"));
    ASSERT_TRUE(WriteFile(tree.Path() + "/index.html", "x"));
    EXPECT_EQ(::access(target.c_str(), F_OK), -1);
  }
  EXPECT_EQ(::access(leftover.c_str(), F_OK), -1) << "an uncommitted tree is removed";
  {
    TAtomicDirectory tree(target);
    ASSERT_TRUE(WriteFile(tree.Path() + "/index.html", "first"));
    tree.Commit();
  }
  EXPECT_EQ(ReadFile(target + "/index.html"), "first");
  // Never onto what is there: a tree, or a link planted at the name.
  ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("planted").c_str()), 0);
  for (const char* name : {"report", "planted"}) {
    SCOPED_TRACE(name);
    TAtomicDirectory tree(dir.file(name));
    ASSERT_TRUE(WriteFile(tree.Path() + "/index.html", "second"));
    EXPECT_EQ(StatusOf([&] { tree.Commit(); }), TTAVIXStatusCode::eStatusDirectoryExists);
  }
  EXPECT_EQ(ReadFile(target + "/index.html"), "first");
  EXPECT_EQ(::access(dir.file("elsewhere/index.html").c_str(), F_OK), -1);
}

TEST(FileIOTest, ExamineOutputTargetRefusesWhatAWriterMustNotUse) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.file("file"), "x"));
  ASSERT_EQ(::mkdir(dir.file("dir").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("file", dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("dir", dir.file("dirlink").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    EOutputTarget expected;
  } cases[] = {{"missing", EOutputTarget::eFree},    {"file", EOutputTarget::eOurFile},
               {"dir", EOutputTarget::eOurDir},      {"link", EOutputTarget::eRefused},
               {"dirlink", EOutputTarget::eRefused}, {"fifo", EOutputTarget::eRefused}};
  for (const auto& c : cases)
    EXPECT_EQ(ExamineOutputTarget(dir.file(c.name)), c.expected) << c.name;
  // Another user's file: /etc/passwd belongs to root, unless the test is root.
  if (::geteuid() != 0) {
    EXPECT_EQ(ExamineOutputTarget("/etc/passwd"), EOutputTarget::eNotOurs);
  }
}

} // namespace
