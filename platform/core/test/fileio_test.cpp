#include <tavixcore/FileIO.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/TAVIXException.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <iterator>
#include <linux/fs.h>
#include <string>
#include <thread>
#include <vector>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileIOImpl.h"
#include "testing/Acl.h"
#include "testing/OpenFiles.h"
#include "testing/ProcessWrites.h"
#include "testing/Status.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using tavixtest::ReadFile;
using tavixtest::StatusOf;
using tavixtest::TempDir;
using tavixtest::WriteFile;

namespace {

// A directory opened as a writer is given one.
int OpenDirectory(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// A fresh directory, and that opened.
struct TOpenTempDir : TempDir {
  const TFileDescriptor fd{OpenDirectory(path())};
};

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
    file.Commit(TAtomicFile::EReplace::eOurFile, TAtomicFile::ESync::eDataAndName);
  }
  EXPECT_EQ(ReadFile(target), "third");
}

// A link planted at the name, or a second name of another file there: a
// file that replaces its own earlier one takes neither, whatever it may
// replace.
TEST(FileIOTest, AtomicFileNeverWritesThroughAPlantedLinkNorRenamesOverAHardLink) {
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.file("victim"), "keep"));
    if (hard)
      ASSERT_EQ(::link(dir.file("victim").c_str(), dir.file("report").c_str()), 0);
    else
      ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("report").c_str()), 0);
    for (TAtomicFile::EReplace replace :
         {TAtomicFile::EReplace::eNever, TAtomicFile::EReplace::eOurFile, TAtomicFile::EReplace::eOurFileOrLink}) {
      if (!hard && replace == TAtomicFile::EReplace::eOurFileOrLink)
        continue;
      TAtomicFile file(dir.file("report"));
      file.Write("overwritten");
      EXPECT_NE(StatusOf([&] { file.Commit(replace); }), 0);
    }
    EXPECT_EQ(ReadFile(dir.file("victim")), "keep");
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("report").c_str(), &st), 0);
    EXPECT_EQ(hard ? 2u : 1u, st.st_nlink);
    EXPECT_EQ(hard, S_ISREG(st.st_mode));
  }
}

// A file that replaces only what its writer put at the name before, as it
// left it: not a file put there since, even one that took the same inode
// number, and no name that leads out of the directory it was given.
TEST(FileIOTest, AtomicFileReplacesOnlyItsOwnEarlierFile) {
  TempDir dir;
  const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat earlier;
  {
    TAtomicFile first(fd, dir.path(), "dump");
    first.Write("first");
    first.Commit();
    ASSERT_EQ(::stat(dir.file("dump").c_str(), &earlier), 0);
  }
  {
    TAtomicFile second(fd, dir.path(), "dump");
    second.Write("second");
    second.CommitOver(earlier);
  }
  EXPECT_EQ(ReadFile(dir.file("dump")), "second");
  // What is there now is not `earlier`, whatever number it has.
  ASSERT_EQ(::unlink(dir.file("dump").c_str()), 0);
  ASSERT_TRUE(WriteFile(dir.file("dump"), "someone else's"));
  {
    TAtomicFile third(fd, dir.path(), "dump");
    third.Write("third");
    EXPECT_EQ(StatusOf([&] { third.CommitOver(earlier); }), TTAVIXStatusCode::eStatusFileError);
  }
  EXPECT_EQ(ReadFile(dir.file("dump")), "someone else's");
  for (const char* name : {"../escaped", "/escaped", "sub/name", "..", ""})
    EXPECT_EQ(StatusOf([&] { TAtomicFile file(fd, dir.path(), name); }), TTAVIXStatusCode::eStatusFileError) << name;
  ::close(fd);
  EXPECT_EQ(::access(dir.file("../escaped").c_str(), F_OK), -1);
  EXPECT_EQ(::access("/escaped", F_OK), -1);
}

// A file or a directory moved to a free name and refused a taken one, with
// the kernel's rename and with the stand-ins of a file system without it.
TEST(FileIOTest, RenameNoReplaceMovesOnlyToAFreeNameWithOrWithoutTheKernelsFlag) {
  for (bool standIn : {false, true}) {
    SCOPED_TRACE(standIn ? "stand-ins" : "kernel");
    const auto rename = standIn ? detail::RenameNoReplaceByStandInAt : detail::RenameNoReplaceAt;
    TOpenTempDir dir;
    ASSERT_GE(dir.fd.get(), 0);
    ASSERT_EQ(::mkdir(dir.file("fresh").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file("taken").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(dir.file("file"), "mine"));
    ASSERT_TRUE(WriteFile(dir.file("theirs"), "theirs"));
    ASSERT_EQ(::symlink(dir.file("theirs").c_str(), dir.file("link").c_str()), 0);
    const struct {
      const char* from;
      const char* to;
      bool moved;
    } cases[] = {{"fresh", "taken", false}, {"fresh", "link", false}, {"fresh", "tree", true},
                 {"file", "theirs", false}, {"file", "link", false},  {"file", "placed", true}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
      errno = 0;
      EXPECT_EQ(rename(dir.fd.get(), c.from, dir.fd.get(), c.to), c.moved);
      if (!c.moved) {
        EXPECT_EQ(errno, EEXIST);
      }
    }
    struct stat st;
    EXPECT_EQ(::stat(dir.file("tree").c_str(), &st), 0);
    EXPECT_EQ(ReadFile(dir.file("placed")), "mine");
    EXPECT_EQ(::lstat(dir.file("placed").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << "the old name is gone";
    EXPECT_EQ(::access(dir.file("file").c_str(), F_OK), -1);
    EXPECT_EQ(ReadFile(dir.file("theirs")), "theirs");
    // From one open directory into another: each name is taken in its own.
    ASSERT_EQ(::mkdir(dir.file("moved").c_str(), 0700), 0);
    const TFileDescriptor into(OpenDirectory(dir.file("moved")));
    ASSERT_GE(into.get(), 0);
    EXPECT_FALSE(rename(dir.fd.get(), "placed", dir.fd.get(), "theirs"));
    EXPECT_TRUE(rename(dir.fd.get(), "placed", into.get(), "again"));
    EXPECT_EQ(ReadFile(dir.file("moved/again")), "mine");
  }
}

// The stand-in of a file system without the kernel's flag links the file
// under its new name and then removes the old one; where the old name
// cannot go, the new one goes again and the move fails, so the file never
// has two names. The old directory is made append-only, which takes links
// out of it but removes none (a file system without the attribute skips).
TEST(FileIOTest, RenameStandInTakesBackTheNewNameWhenTheOldCannotGo) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only root sets a directory append-only";
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("from").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("to").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(dir.file("from/file"), "mine"));
  struct TAppendOnly {
    int fd;
    int flags = 0;
    bool set = false;
    explicit TAppendOnly(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY)) {
      if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return;
      int appended = flags | FS_APPEND_FL;
      set = ::ioctl(fd, FS_IOC_SETFLAGS, &appended) == 0;
    }
    ~TAppendOnly() {
      if (set)
        (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
      if (fd >= 0)
        ::close(fd);
    }
  };
  {
    TAppendOnly appendOnly(dir.file("from"));
    if (!appendOnly.set)
      GTEST_SKIP() << "no append-only directories on this file system";
    const TFileDescriptor from(OpenDirectory(dir.file("from")));
    const TFileDescriptor to(OpenDirectory(dir.file("to")));
    ASSERT_GE(from.get(), 0);
    ASSERT_GE(to.get(), 0);
    errno = 0;
    EXPECT_FALSE(detail::RenameNoReplaceByStandInAt(from.get(), "file", to.get(), "file"));
    EXPECT_EQ(errno, EPERM);
  }
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("from/file").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(::access(dir.file("to/file").c_str(), F_OK), -1);
}

// A file made in a directory opened before lands there, whatever the
// directory's name leads to by the commit.
TEST(FileIOTest, AtomicFileMadeInAnOpenDirectoryStaysInIt) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("victim").c_str(), 0700), 0);
  const int fd = ::open(dir.file("out").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  {
    TAtomicFile file(fd, dir.file("out"), "result");
    EXPECT_EQ(file.FinalPath(), dir.file("out/result"));
    file.Write("whole");
    ASSERT_EQ(::rename(dir.file("out").c_str(), dir.file("moved").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("out").c_str()), 0);
    file.Commit(TAtomicFile::EReplace::eNever, TAtomicFile::ESync::eDataAndName);
  }
  {
    TAtomicDirectory tree(fd, dir.file("out"), "tree", 0700);
    EXPECT_EQ(tree.FinalPath(), dir.file("out/tree"));
    tree.Commit();
  }
  ::close(fd);
  EXPECT_EQ(ReadFile(dir.file("moved/result")), "whole");
  struct stat st;
  EXPECT_EQ(::lstat(dir.file("moved/tree").c_str(), &st), 0);
  EXPECT_EQ(::rmdir(dir.file("victim").c_str()), 0) << "written through the name";
}

// A file made in a staging directory lies nowhere near its name until it is
// whole, and goes from there, committed or not.
TEST(FileIOTest, AtomicFileMadeInAStagingDirectoryLeavesNothingBesideItsName) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("staging").c_str(), 0700), 0);
  const TFileDescriptor out(OpenDirectory(dir.file("out")));
  const TFileDescriptor staging(OpenDirectory(dir.file("staging")));
  auto entries = [&](const std::string& name) {
    std::vector<std::string> names;
    EXPECT_EQ(ListDirectory(dir.file(name), names), 0);
    return names.size();
  };
  {
    TAtomicFile abandoned(out.get(), dir.file("out"), "result", 0600, staging.get());
    abandoned.Write("half");
    EXPECT_EQ(entries("staging"), 1u);
  }
  EXPECT_EQ(entries("staging"), 0u);
  struct stat first;
  {
    TAtomicFile file(out.get(), dir.file("out"), "result", 0600, staging.get());
    EXPECT_EQ(file.TemporaryPath(), "");
    file.Write("whole");
    EXPECT_EQ(entries("out"), 0u);
    file.Commit(TAtomicFile::EReplace::eNever, TAtomicFile::ESync::eDataAndName);
  }
  EXPECT_EQ(ReadFile(dir.file("out/result")), "whole");
  ASSERT_EQ(::lstat(dir.file("out/result").c_str(), &first), 0);
  {
    TAtomicFile again(out.get(), dir.file("out"), "result", 0600, staging.get());
    again.Write("again");
    again.CommitOver(first);
  }
  EXPECT_EQ(ReadFile(dir.file("out/result")), "again");
  {
    TAtomicOutputStream stream;
    stream.OpenAt(out.get(), dir.file("out"), "page", 0644, staging.get());
    stream << "page";
    EXPECT_EQ(entries("out"), 1u);
    stream.Commit(true);
  }
  EXPECT_EQ(ReadFile(dir.file("out/page")), "page");
  EXPECT_EQ(entries("staging"), 0u);
}

// A tree is emptied through the descriptor it was opened by, never through
// a link in it, and its entry goes only while it still names that tree.
TEST(FileIOTest, RemovingATreeThroughItsDescriptorTakesThatTreeOnly) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(dir.file("elsewhere/keep"), "keep"));
  for (const char* name : {"gone", "swapped"}) {
    ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(dir.file(std::string(name) + "/tree").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(dir.file(std::string(name) + "/tree/page.html"), "x"));
    ASSERT_TRUE(WriteFile(dir.file(std::string(name) + "/file"), "x"));
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file(std::string(name) + "/link").c_str()), 0);
  }
  // Enough entries that the listing takes several reads.
  for (int i = 0; i < 200; ++i)
    ASSERT_TRUE(WriteFile(dir.file("gone/page" + std::to_string(i) + ".html"), "x"));
  const TFileDescriptor parent(OpenDirectory(dir.path()));
  const TFileDescriptor gone(OpenDirectory(dir.file("gone")));
  EXPECT_TRUE(RemoveTreeThrough(parent.get(), "gone", gone.get()));
  struct stat st;
  EXPECT_NE(::lstat(dir.file("gone").c_str(), &st), 0);

  // Another directory at the name by the time it is removed: that one stays.
  const TFileDescriptor swapped(OpenDirectory(dir.file("swapped")));
  ASSERT_EQ(::rename(dir.file("swapped").c_str(), dir.file("moved").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("swapped").c_str(), 0700), 0);
  EXPECT_FALSE(RemoveTreeThrough(parent.get(), "swapped", swapped.get()));
  EXPECT_EQ(::lstat(dir.file("swapped").c_str(), &st), 0);
  EXPECT_EQ(ReadFile(dir.file("elsewhere/keep")), "keep");
}

TEST(FileIOTest, AtomicOutputStreamBuffersAndAppearsOnlyByItsCommit) {
  TOpenTempDir dir;
  ASSERT_GE(dir.fd.get(), 0);
  const std::string target = dir.file("page.html");
  auto writeLines = [](std::ostream& out) {
    for (int line = 0; line < 10000; ++line)
      out << "<tr><td>line " << line << "</td></tr>" << '\n';
  };
  // The process's count is the stream's alone only once this code has run:
  // the sanitizers' runtime writes to a pipe of its own the first time it
  // checks a type.
  {
    TAtomicOutputStream warmUp;
    warmUp.OpenAt(dir.fd.get(), dir.path(), "warm-up.html");
    writeLines(warmUp);
  }
  const tavixtest::ProcessWrites before = tavixtest::ProcessWritesSoFar();
  ASSERT_TRUE(before.known) << "/proc/self/io cannot be read";
  {
    TAtomicOutputStream out;
    out.OpenAt(dir.fd.get(), dir.path(), "page.html");
    EXPECT_EQ(out.FinalPath(), target);
    writeLines(out);
    out.flush();
    EXPECT_EQ(::access(target.c_str(), F_OK), -1) << "visible before its commit";
    out.Commit();
  }
  const tavixtest::ProcessWrites after = tavixtest::ProcessWritesSoFar();
  const std::string written = ReadFile(target);
  EXPECT_EQ(written.substr(0, 25), "<tr><td>line 0</td></tr>\n");
  EXPECT_EQ(after.bytes - before.bytes, written.size());
  // A line per call would be 10,000 calls; a buffer's worth per call is a few.
  EXPECT_LE(after.calls - before.calls, written.size() / detail::kAtomicStreamBufferSize + 2);

  // Abandoned or dropped unwritten: nothing under the final name, no leftover.
  {
    TAtomicOutputStream out;
    out.OpenAt(dir.fd.get(), dir.path(), "dropped");
    out << "never";
  }
  TAtomicOutputStream reused;
  EXPECT_FALSE(reused.IsOpen());
  reused.OpenAt(dir.fd.get(), dir.path(), "first");
  reused << "one";
  reused.OpenAt(dir.fd.get(), dir.path(), "second");
  reused << "two";
  reused.Commit();
  EXPECT_EQ(ReadFile(dir.file("second")), "two");
  for (const char* name : {"dropped", "first"})
    EXPECT_EQ(::access(dir.file(name).c_str(), F_OK), -1) << name;
}

TEST(FileIOTest, AtomicOutputStreamWritesEveryPieceInItsPlace) {
  TOpenTempDir dir;
  ASSERT_GE(dir.fd.get(), 0);
  // Pieces that fit what is left of the buffer, fill it exactly, come to a
  // full buffer, run over its end, or are longer than all of it; each of
  // other bytes than its neighbours, so a piece out of place shows.
  const size_t buffer = detail::kAtomicStreamBufferSize;
  const size_t sizes[] = {buffer - 1, 1, 1, buffer, 3 * buffer, 5, 0, buffer + 1, buffer - 6, 2};
  std::string expected;
  TAtomicOutputStream out;
  out.OpenAt(dir.fd.get(), dir.path(), "pieces");
  char fill = 'a';
  for (size_t size : sizes) {
    const std::string piece(size, fill++);
    out << piece;
    expected += piece;
  }
  out.put('.');
  expected += '.';
  EXPECT_FALSE(out.fail());
  out.Commit();
  const std::string written = ReadFile(dir.file("pieces"));
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected)
      << "the bytes differ from offset "
      << std::distance(expected.begin(),
                       std::mismatch(expected.begin(), expected.end(), written.begin(), written.end()).first);
}

TEST(FileIOTest, AtomicOutputStreamFailsWhenAWriteFails) {
  TOpenTempDir dir;
  ASSERT_GE(dir.fd.get(), 0);
  if (::access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full to fill";
  // /dev/full put in the place of the stream's file makes every later
  // write fail as on a full disk.
  TAtomicOutputStream out;
  out.OpenAt(dir.fd.get(), dir.path(), "full");
  ASSERT_TRUE(tavixtest::FillUp("/full.partial."));
  out << std::string(3 * detail::kAtomicStreamBufferSize, 'x');
  EXPECT_TRUE(out.fail());
  // A full disk is told as such, not as any file error.
  EXPECT_EQ(out.WriteFailure(), TTAVIXStatusCode::eStatusNoSpace);
  EXPECT_EQ(StatusOf([&] { out.Commit(); }), TTAVIXStatusCode::eStatusNoSpace);
  EXPECT_EQ(::access(dir.file("full").c_str(), F_OK), -1);
}

TEST(FileIOTest, AtomicDirectoryAppearsWholeOrNotAtAll) {
  TOpenTempDir dir;
  ASSERT_GE(dir.fd.get(), 0);
  const std::string target = dir.file("report");
  std::string leftover;
  {
    TAtomicDirectory tree(dir.fd.get(), dir.path(), "report");
    leftover = tree.Path();
    ASSERT_EQ(::mkdir((tree.Path() + "/sub").c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(tree.Path() + "/sub/page.html", "x"));
    ASSERT_TRUE(WriteFile(tree.Path() + "/index.html", "x"));
    EXPECT_EQ(::access(target.c_str(), F_OK), -1);
  }
  EXPECT_EQ(::access(leftover.c_str(), F_OK), -1) << "an uncommitted tree is removed";
  // Only the tree it made: another directory at its name meanwhile stays.
  {
    TAtomicDirectory tree(dir.fd.get(), dir.path(), "report");
    leftover = tree.Path();
    ASSERT_EQ(::rename(leftover.c_str(), dir.file("moved").c_str()), 0);
    ASSERT_EQ(::mkdir(leftover.c_str(), 0700), 0);
    ASSERT_TRUE(WriteFile(leftover + "/keep", "keep"));
  }
  EXPECT_EQ(ReadFile(leftover + "/keep"), "keep");
  {
    TAtomicDirectory tree(dir.fd.get(), dir.path(), "report");
    ASSERT_TRUE(WriteFile(tree.Path() + "/index.html", "first"));
    tree.Commit();
  }
  EXPECT_EQ(ReadFile(target + "/index.html"), "first");
  // Never onto what is there: a tree, or a link planted at the name.
  ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("planted").c_str()), 0);
  for (const char* name : {"report", "planted"}) {
    SCOPED_TRACE(name);
    TAtomicDirectory tree(dir.fd.get(), dir.path(), name);
    ASSERT_TRUE(WriteFile(tree.Path() + "/index.html", "second"));
    EXPECT_EQ(StatusOf([&] { tree.Commit(); }), TTAVIXStatusCode::eStatusDirectoryExists);
  }
  EXPECT_EQ(ReadFile(target + "/index.html"), "first");
  EXPECT_EQ(::access(dir.file("elsewhere/index.html").c_str(), F_OK), -1);
}

// What the writers make has the mode meant, narrowed by a stricter umask
// only: neither a umask of 0 nor a default ACL of the directory (which the
// kernel applies in place of the umask) lets anyone else write it.
TEST(FileIOTest, WhatIsMadeHasTheModeMeantWhateverTheUmaskOrADefaultAcl) {
  struct TMaker {
    const char* name;
    unsigned meant;
    std::function<void(int dirFd, const std::string& dir)> make; // makes dir/made
  };
  const TMaker makers[] = {
      {"atomic file", 0644,
       [](int dirFd, const std::string& dir) {
         TAtomicFile file(dirFd, dir, "made");
         file.Write(std::string("x"));
         file.Commit();
       }},
      {"private atomic file", 0600,
       [](int dirFd, const std::string& dir) {
         TAtomicFile file(dirFd, dir, "made", 0600);
         file.Commit();
       }},
      {"atomic directory", 0755,
       [](int dirFd, const std::string& dir) { TAtomicDirectory(dirFd, dir, "made").Commit(); }},
      {"staging directory", 0700,
       [](int dirFd, const std::string& dir) { TAtomicDirectory(dirFd, dir, "made", 0700).Commit(); }},
      {"log", 0644,
       [](int, const std::string& dir) {
         const TFileDescriptor fd(OpenOwnFileForWriting(dir + "/made", EExistingFile::eAppend, 0644));
         ASSERT_GE(fd.get(), 0);
       }},
      {"report directory", 0755,
       [](int, const std::string& dir) {
         const TFileDescriptor fd(OpenOwnDirectory(dir + "/made", 0755));
         ASSERT_GE(fd.get(), 0);
       }},
      {"created directory", 0755, [](int, const std::string& dir) { TOSSpecific::CreateDir(dir + "/made"); }},
  };
  // Group and others may write all through the ACL, a named user too.
  const std::vector<tavixtest::AclEntry> open = {{tavixtest::kAclUserObj, 07, 0},
                                                 {tavixtest::kAclGroupObj, 07, 0},
                                                 {tavixtest::kAclOther, 07, 0},
                                                 {tavixtest::kAclUser, 07, 65534},
                                                 {tavixtest::kAclMask, 07, 0}};
  struct TRestoredUmask {
    mode_t fMask;
    ~TRestoredUmask() { ::umask(fMask); }
  } restored{::umask(0)};
  for (const bool acl : {false, true}) {
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
      for (const TMaker& maker : makers) {
        SCOPED_TRACE(std::string(maker.name) + (acl ? ", default ACL" : "") + ", umask 0" + std::to_string(mask));
        TOpenTempDir dir;
        std::string why;
        if (acl && !tavixtest::SetDefaultAcl(dir.path(), open, why))
          GTEST_SKIP() << why;
        ::umask(mask);
        maker.make(dir.fd.get(), dir.path());
        ::umask(0);
        struct stat st;
        ASSERT_EQ(::lstat(dir.file("made").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, maker.meant & ~mask);
      }
    }
  }
}

TEST(FileIOTest, ExamineOutputTargetRefusesWhatAWriterMustNotUse) {
  TOpenTempDir dir;
  ASSERT_GE(dir.fd.get(), 0);
  ASSERT_TRUE(WriteFile(dir.file("file"), "x"));
  ASSERT_EQ(::mkdir(dir.file("dir").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("file", dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("dir", dir.file("dirlink").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(WriteFile(dir.file("linked"), "x"));
  ASSERT_EQ(::link(dir.file("linked").c_str(), dir.file("second-name").c_str()), 0);
  const struct {
    const char* name;
    EOutputTarget expected;
  } cases[] = {{"missing", EOutputTarget::eFree},     {"file", EOutputTarget::eOurFile},
               {"dir", EOutputTarget::eOurDir},       {"link", EOutputTarget::eRefused},
               {"dirlink", EOutputTarget::eRefused},  {"fifo", EOutputTarget::eRefused},
               {"linked", EOutputTarget::eHardLinked}};
  for (const auto& c : cases)
    EXPECT_EQ(ExamineOutputTargetAt(dir.fd.get(), c.name), c.expected) << c.name;
  // Another user's file: /etc/passwd belongs to root, unless the test is root.
  if (::geteuid() != 0) {
    const TFileDescriptor etc(OpenDirectory("/etc"));
    EXPECT_EQ(ExamineOutputTargetAt(etc.get(), "passwd"), EOutputTarget::eNotOurs);
  }
}

TEST(FileIOTest, TemporaryNamesCannotBeGuessedCarryTheProcessIdAndFitTheirDirectory) {
  TOpenTempDir dir;
  ASSERT_GE(dir.fd.get(), 0);
  const std::string target = dir.file("result");
  TAtomicFile first(target);
  TAtomicFile second(target);
  TAtomicDirectory tree(dir.fd.get(), dir.path(), "tree");
  // A name at the bound of a directory entry is still written.
  const std::string longest(NAME_MAX, 'n');
  TAtomicFile bound(dir.fd.get(), dir.path(), longest);
  const std::string marker = ".partial." + std::to_string(::getpid()) + ".";
  for (const std::string& path : {first.TemporaryPath(), second.TemporaryPath(), tree.Path(), bound.TemporaryPath()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(0, ::access(path.c_str(), F_OK));
    const std::string::size_type at = path.rfind(marker);
    ASSERT_NE(at, std::string::npos);
    const std::string token = path.substr(at + marker.size());
    EXPECT_EQ(token.size(), 12u);
    for (char c : token)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << token;
  }
  EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
  bound.Write("whole");
  bound.Commit();
  EXPECT_EQ("whole", ReadFile(dir.file(longest)));
}

// What is at a log's name before the program opens it. {victim} is a file
// of the test's that stands for one the program must never write.
struct TLogCase {
  const char* name;
  // "file", "link", "hard link", "dangling", "fifo", "dir", "other user",
  // "" for nothing; "own dir link", "their dir link": the log's directory
  // is a link to {victimdir}, made by the test or by another user
  const char* plant;
  EExistingFile existing;
  TWriteRefusal::EKind refused;
  const char* after; // what the log then holds
};

TEST(FileIOTest, ALogIsWrittenOnlyAsANewFileOrAsThisUsersOwn) {
  const TLogCase cases[] = {
      {"new", "", EExistingFile::eAppend, TWriteRefusal::eNone, "line\n"},
      {"appended", "file", EExistingFile::eAppend, TWriteRefusal::eNone, "before\nline\n"},
      {"emptied", "file", EExistingFile::eEmpty, TWriteRefusal::eNone, "line\n"},
      {"link", "link", EExistingFile::eAppend, TWriteRefusal::eLink, nullptr},
      {"hard link", "hard link", EExistingFile::eEmpty, TWriteRefusal::eHardLinked, "keep"},
      {"dangling link", "dangling", EExistingFile::eEmpty, TWriteRefusal::eLink, nullptr},
      {"fifo", "fifo", EExistingFile::eAppend, TWriteRefusal::eNotAFile, nullptr},
      {"directory", "dir", EExistingFile::eAppend, TWriteRefusal::eNotAFile, nullptr},
      {"other user", "other user", EExistingFile::eEmpty, TWriteRefusal::eNotOurs, "before\n"},
      {"own directory link", "own dir link", EExistingFile::eAppend, TWriteRefusal::eNone, "line\n"},
      {"their directory link", "their dir link", EExistingFile::eAppend, TWriteRefusal::eLink, nullptr},
  };
  for (const TLogCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string plant = c.plant;
    const bool viaLink = plant == "own dir link" || plant == "their dir link";
    const std::string log = dir.file(viaLink ? "via/log" : "log");
    ASSERT_TRUE(WriteFile(dir.file("victim"), "keep"));
    ASSERT_EQ(::mkdir(dir.file("victimdir").c_str(), 0700), 0);
    if ((plant == "other user" || plant == "their dir link") && ::geteuid() != 0) {
      std::cout << "[  SKIPPED ] another user's file: only root can make one\n";
      continue;
    }
    int planted = 0;
    if (plant == "file" || plant == "other user")
      planted = WriteFile(log, "before\n") ? 0 : -1;
    if (plant == "other user")
      planted = ::chown(log.c_str(), 65534, 65534);
    if (plant == "link")
      planted = ::symlink(dir.file("victim").c_str(), log.c_str());
    if (plant == "hard link")
      planted = ::link(dir.file("victim").c_str(), log.c_str());
    if (plant == "dangling")
      planted = ::symlink(dir.file("made").c_str(), log.c_str());
    if (plant == "fifo")
      planted = ::mkfifo(log.c_str(), 0600);
    if (plant == "dir")
      planted = ::mkdir(log.c_str(), 0700);
    if (viaLink)
      planted = ::symlink(dir.file("victimdir").c_str(), dir.file("via").c_str());
    if (plant == "their dir link")
      planted = ::lchown(dir.file("via").c_str(), 65534, 65534);
    ASSERT_EQ(planted, 0);

    TWriteRefusal refusal;
    const int fd = OpenOwnFileForWriting(log, c.existing, 0600, &refusal);
    EXPECT_EQ(refusal.fKind, c.refused) << refusal.Text();
    if (c.refused == TWriteRefusal::eNone) {
      ASSERT_GE(fd, 0);
      EXPECT_TRUE(WriteAll(fd, std::string("line\n")));
      ::close(fd);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(refusal.Text().find(viaLink ? dir.file("via") + " " : log), 0u) << refusal.Text();
    }
    if (c.after) {
      EXPECT_EQ(ReadFile(log), c.after);
    }
    EXPECT_EQ(ReadFile(dir.file("victim")), "keep");
    EXPECT_EQ(::access(dir.file("made").c_str(), F_OK), -1) << "made through a dangling link";
    EXPECT_EQ(::access(dir.file("victimdir/log").c_str(), F_OK), plant == "own dir link" ? 0 : -1);
  }
}

TEST(FileIOTest, ADirectoryIsEnteredOnlyWhenItIsNoLinkAndThisUsers) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("ours").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("link").c_str()), 0);
  ASSERT_TRUE(WriteFile(dir.file("file"), "x"));
  const struct {
    const char* name;
    TWriteRefusal::EKind refused;
  } cases[] = {
      {"ours", TWriteRefusal::eNone},          {"made", TWriteRefusal::eNone},
      {"link", TWriteRefusal::eLink},          {"link/below", TWriteRefusal::eNone}, // the test's own link on the way
      {"file", TWriteRefusal::eNotADirectory}, {"file/below", TWriteRefusal::eNotADirectory}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TWriteRefusal refusal;
    const int fd = OpenOwnDirectory(dir.file(c.name), 0700, &refusal);
    EXPECT_EQ(refusal.fKind, c.refused) << refusal.Text();
    EXPECT_EQ(fd >= 0, c.refused == TWriteRefusal::eNone);
    if (fd >= 0)
      ::close(fd);
  }
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(dir.file("ours").c_str(), 65534, 65534), 0);
    TWriteRefusal refusal;
    EXPECT_EQ(OpenOwnDirectory(dir.file("ours"), 0700, &refusal), -1);
    EXPECT_EQ(refusal.fKind, TWriteRefusal::eNotOurs);
    EXPECT_EQ(refusal.Status(), TTAVIXStatusCode::eStatusAccessDenied);
    // Another user's link on the way is not followed.
    ASSERT_EQ(::lchown(dir.file("link").c_str(), 65534, 65534), 0);
    EXPECT_EQ(OpenOwnDirectory(dir.file("link/theirs"), 0700, &refusal), -1);
    EXPECT_EQ(refusal.fKind, TWriteRefusal::eLink);
    EXPECT_EQ(refusal.fPath, dir.file("link"));
    EXPECT_EQ(::access(dir.file("elsewhere/theirs").c_str(), F_OK), -1);
  }
}

// What a run's output directory may be. {victim} stands for a directory
// only root may write.
TEST(FileIOTest, AnOutputDirectoryIsNoLinkAndNoOneElsesToSwap) {
  TempDir dir;
  const bool root = ::geteuid() == 0;
  ASSERT_EQ(::mkdir(dir.file("ours").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("victim").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.file("open").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(dir.file("sticky").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.file("sticky").c_str(), 01777), 0);
  ASSERT_EQ(::mkdir(dir.file("theirs").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(dir.file("victim").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("their-victim").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir.file("their-victim").c_str(), dir.file("their-link").c_str()), 0);
  ASSERT_TRUE(WriteFile(dir.file("file"), "x"));
  // Above the directory: writable by root's group, by another group, and
  // another user's holding one of root's (reached too through root's link,
  // which the path does not show).
  for (const char* above : {"rootgroup", "group"}) {
    ASSERT_EQ(::mkdir(dir.file(above).c_str(), 0775), 0);
    ASSERT_EQ(::chmod(dir.file(above).c_str(), 0775), 0);
    ASSERT_EQ(::mkdir(dir.file(std::string(above) + "/in").c_str(), 0755), 0);
  }
  ASSERT_EQ(::mkdir(dir.file("theirs/in").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(dir.file("theirs/in").c_str(), dir.file("to-theirs-in").c_str()), 0);
  if (root) {
    ASSERT_EQ(::chown(dir.file("theirs").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::lchown(dir.file("their-link").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(dir.file("rootgroup").c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(dir.file("group").c_str(), 0, 65534), 0);
  }
  const struct {
    const char* name;
    bool create;
    TWriteRefusal::EKind refused;
    const char* named; // the path the refusal names
    bool needsRoot;
  } cases[] = {
      {"ours", false, TWriteRefusal::eNone, "", false},
      {"ours/", false, TWriteRefusal::eNone, "", false},
      {"sticky", false, TWriteRefusal::eNone, "", false},
      {"made/deeper", true, TWriteRefusal::eNone, "", false},
      {"link/made", true, TWriteRefusal::eNone, "", false}, // the run's own link on the way
      {"missing", false, TWriteRefusal::eOpenFailed, "missing", false},
      {"link", false, TWriteRefusal::eLink, "link", false},
      {"link", true, TWriteRefusal::eLink, "link", false},
      {"file", true, TWriteRefusal::eNotADirectory, "file", false},
      {"open", false, TWriteRefusal::eOthersWrite, "open", false},
      {"theirs", false, TWriteRefusal::eNotOurs, "theirs", true},
      {"their-link/made", true, TWriteRefusal::eLink, "their-link", true},
      {"rootgroup/in", false, TWriteRefusal::eNone, "", true},
      {"group/in", false, TWriteRefusal::eOthersWrite, "group", true},
      {"theirs/in", false, TWriteRefusal::eNotOurs, "theirs", true},
      {"theirs/in/made", true, TWriteRefusal::eNotOurs, "theirs", true},
      {"to-theirs-in/made", true, TWriteRefusal::eNotOurs, "theirs", true},
      {"open/made", true, TWriteRefusal::eOthersWrite, "open", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.create ? " -c" : ""));
    if (c.needsRoot && !root)
      continue;
    TWriteRefusal refusal;
    const int fd = OpenOutputDirectory(dir.file(c.name), c.create, 0777, &refusal);
    EXPECT_EQ(refusal.fKind, c.refused) << refusal.Text();
    EXPECT_EQ(fd >= 0, c.refused == TWriteRefusal::eNone);
    if (fd >= 0)
      ::close(fd);
    else
      EXPECT_EQ(refusal.fPath, dir.file(c.named));
  }
  struct stat st;
  ASSERT_EQ(::lstat(dir.file("made/deeper").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << "made writable by everyone";
  EXPECT_EQ(::rmdir(dir.file("victim/made").c_str()), 0);
  EXPECT_EQ(::rmdir(dir.file("their-victim").c_str()), 0) << "made through another user's link";
  EXPECT_EQ(::rmdir(dir.file("theirs/in").c_str()), 0) << "made in another user's directory";
  EXPECT_EQ(::rmdir(dir.file("open").c_str()), 0) << "made in a directory anyone may write";
}

// Whether a path may steer a run of root, as the one walk decides. In the
// test's directory: "code" root's (or this user's) of mode 0755 with
// "lib.so" in it, and beside it what each row's name says. {nobody} is a
// user other than root and this one.
TEST(FileIOTest, APathIsTrustedOnlyWhenNobodyElseCanChangeItFromTheRootDown) {
  TempDir dir;
  const bool root = ::geteuid() == 0;
  const unsigned nobody = 65534;
  auto directory = [&](const char* name, mode_t mode) {
    ASSERT_EQ(::mkdir(dir.file(name).c_str(), 0700), 0) << name;
    ASSERT_EQ(::chmod(dir.file(name).c_str(), mode), 0) << name;
  };
  auto file = [&](const char* name, mode_t mode) {
    ASSERT_TRUE(WriteFile(dir.file(name), name));
    ASSERT_EQ(::chmod(dir.file(name).c_str(), mode), 0) << name;
  };
  auto link = [&](const std::string& target, const char* name) {
    ASSERT_EQ(::symlink(target.c_str(), dir.file(name).c_str()), 0) << name;
  };
  for (const char* name : {"code", "open", "sticky", "rootgroup", "group", "theirs", "sub"})
    directory(name, 0755);
  ASSERT_EQ(::chmod(dir.file("open").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.file("sticky").c_str(), 01777), 0);
  ASSERT_EQ(::chmod(dir.file("rootgroup").c_str(), 0775), 0);
  ASSERT_EQ(::chmod(dir.file("group").c_str(), 0775), 0);
  for (const char* name : {"open/in", "sticky/in", "rootgroup/in", "group/in", "theirs/in"})
    directory(name, 0755);
  for (const char* name : {"code/lib.so", "sticky/lib.so", "theirfile.so"})
    file(name, 0644);
  file("groupfile.so", 0664);
  file("openfile.so", 0646);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  link(dir.file("code"), "rootlink");
  link("code", "rellink");
  link(dir.file("code/lib.so"), "liblink.so");
  link(dir.file("code"), "theirlink");
  link("theirlink", "chain");
  link(dir.file("theirs/in"), "to-theirs-in");
  link("..", "sub/up");
  link("loop", "loop");
  link("nothing", "dangling.so");
  if (root) {
    ASSERT_EQ(::chown(dir.file("rootgroup").c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(dir.file("group").c_str(), 0, nobody), 0);
    ASSERT_EQ(::chown(dir.file("theirs").c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown(dir.file("theirfile.so").c_str(), nobody, nobody), 0);
    ASSERT_EQ(::lchown(dir.file("theirlink").c_str(), nobody, nobody), 0);
  }
  // Writers an ACL adds to what the mode shows: a named user and a named
  // group; a named user the mask leaves reading only; this user and root's
  // group, who may write; an owning group that may not write although the
  // group bits, which are then the mask, say it may; a sticky directory
  // above; files.
  using tavixtest::AclEntry;
  using tavixtest::AclOf;
  const AclEntry them = {tavixtest::kAclUser, 07, nobody};
  const AclEntry theirGroup = {tavixtest::kAclGroup, 07, nobody};
  const AclEntry us = {tavixtest::kAclUser, 07, ::geteuid()};
  const AclEntry rootGroup = {tavixtest::kAclGroup, 07, 0};
  for (const char* name : {"acl-user", "acl-group", "acl-masked", "acl-ours", "acl-groupobj", "acl-sticky"})
    directory(name, 0755);
  ASSERT_EQ(::chmod(dir.file("acl-sticky").c_str(), 01755), 0);
  for (const char* name : {"acl-user/in", "acl-sticky/in"})
    directory(name, 0755);
  file("acl-file.so", 0644);
  file("acl-rootgroup.so", 0644);
  const struct {
    const char* name;
    std::vector<AclEntry> entries;
  } acls[] = {
      {"acl-user", AclOf({them})},
      {"acl-group", AclOf({theirGroup})},
      {"acl-masked", AclOf({them}, 05)},
      {"acl-ours", AclOf({us, rootGroup})},
      {"acl-groupobj", AclOf({us}, 07, 05)},
      {"acl-sticky", AclOf({them})},
      {"acl-file.so",
       {{tavixtest::kAclUserObj, 06, 0},
        {tavixtest::kAclGroupObj, 04, 0},
        them,
        {tavixtest::kAclMask, 06, 0},
        {tavixtest::kAclOther, 04, 0}}},
      {"acl-rootgroup.so",
       {{tavixtest::kAclUserObj, 06, 0},
        {tavixtest::kAclGroupObj, 04, 0},
        rootGroup,
        {tavixtest::kAclMask, 06, 0},
        {tavixtest::kAclOther, 04, 0}}},
  };
  std::string noAcl;
  for (const auto& acl : acls)
    if (noAcl.empty())
      tavixtest::SetAccessAcl(dir.file(acl.name), acl.entries, noAcl);
  if (root && noAcl.empty()) {
    ASSERT_EQ(::chown(dir.file("acl-groupobj").c_str(), 0, nobody), 0);
  }

  enum ENeeds { eAnyone, eRoot, eAcl };
  const ETrustedTarget D = ETrustedTarget::eDirectory, F = ETrustedTarget::eFile;
  const struct {
    const char* path;
    ETrustedTarget target;
    TWriteRefusal::EKind refused;
    const char* named; // what the refusal names
    ENeeds needs;
  } cases[] = {
      // Mode bits; sticky directories.
      {"code", D, TWriteRefusal::eNone, "", eAnyone},
      {"code/lib.so", F, TWriteRefusal::eNone, "", eAnyone},
      {"open", D, TWriteRefusal::eOpenToOthers, "open", eAnyone},
      {"open/in", D, TWriteRefusal::eOthersWrite, "open", eAnyone},
      {"sticky", D, TWriteRefusal::eOpenToOthers, "sticky", eAnyone}, // its every entry would be taken
      {"sticky/in", D, TWriteRefusal::eNone, "", eAnyone},
      {"sticky/lib.so", F, TWriteRefusal::eNone, "", eAnyone},
      {"rootgroup", D, TWriteRefusal::eNone, "", eRoot},
      {"rootgroup/in", D, TWriteRefusal::eNone, "", eRoot},
      {"group", D, TWriteRefusal::eOpenToOthers, "group", eRoot},
      {"group/in", D, TWriteRefusal::eOthersWrite, "group", eRoot},
      {"groupfile.so", F, TWriteRefusal::eOpenToOthers, "groupfile.so", eAnyone},
      {"openfile.so", F, TWriteRefusal::eOpenToOthers, "openfile.so", eAnyone},
      {"theirs", D, TWriteRefusal::eNotOurs, "theirs", eRoot},
      {"theirs/in", D, TWriteRefusal::eNotOurs, "theirs", eRoot},
      {"theirfile.so", F, TWriteRefusal::eNotOurs, "theirfile.so", eRoot},
      // What is no directory, no file, or nothing.
      {"code/lib.so", D, TWriteRefusal::eNotADirectory, "code/lib.so", eAnyone},
      {"code", F, TWriteRefusal::eNotAFile, "code", eAnyone},
      {"fifo", F, TWriteRefusal::eNotAFile, "fifo", eAnyone},
      {"missing/lib.so", F, TWriteRefusal::eOpenFailed, "missing", eAnyone},
      // ACLs on the last component and on one above.
      {"acl-user", D, TWriteRefusal::eAclWrite, "acl-user", eAcl},
      {"acl-user/in", D, TWriteRefusal::eAclWrite, "acl-user", eAcl},
      {"acl-group", D, TWriteRefusal::eAclWrite, "acl-group", eAcl},
      {"acl-masked", D, TWriteRefusal::eNone, "", eAcl},
      {"acl-ours", D, TWriteRefusal::eNone, "", eAcl},
      {"acl-groupobj", D, TWriteRefusal::eNone, "", eAcl},
      {"acl-sticky", D, TWriteRefusal::eAclWrite, "acl-sticky", eAcl},
      {"acl-sticky/in", D, TWriteRefusal::eNone, "", eAcl},
      {"acl-file.so", F, TWriteRefusal::eAclWrite, "acl-file.so", eAcl},
      {"acl-rootgroup.so", F, TWriteRefusal::eAclWrite, "acl-rootgroup.so", eAcl},
      // Links, by whom they were made, and their targets walked alike.
      {"rootlink", D, TWriteRefusal::eNone, "", eAnyone},
      {"rootlink/lib.so", F, TWriteRefusal::eNone, "", eAnyone},
      {"rellink/lib.so", F, TWriteRefusal::eNone, "", eAnyone},
      {"liblink.so", F, TWriteRefusal::eNone, "", eAnyone},
      {"sub/up/code/lib.so", F, TWriteRefusal::eNone, "", eAnyone},
      {"theirlink", D, TWriteRefusal::eLink, "theirlink", eRoot},
      {"theirlink/lib.so", F, TWriteRefusal::eLink, "theirlink", eRoot},
      {"chain/lib.so", F, TWriteRefusal::eLink, "theirlink", eRoot},
      {"to-theirs-in", D, TWriteRefusal::eNotOurs, "theirs", eRoot},
      {"loop", D, TWriteRefusal::eOpenFailed, "loop", eAnyone},
      {"dangling.so", F, TWriteRefusal::eOpenFailed, "nothing", eAnyone},
  };
  if (!root)
    std::cout << "[  SKIPPED ] other users' entries: only root can make them\n";
  if (!noAcl.empty())
    std::cout << "[  SKIPPED ] ACL rows: " << noAcl << "\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.target == F ? " (file)" : " (directory)"));
    if ((c.needs == eRoot && !root) || (c.needs == eAcl && !noAcl.empty()))
      continue;
    TWriteRefusal refusal;
    const TFileDescriptor fd(OpenTrustedPath(dir.file(c.path), c.target, &refusal));
    EXPECT_EQ(refusal.fKind, c.refused) << refusal.Text();
    EXPECT_EQ(fd.get() >= 0, c.refused == TWriteRefusal::eNone);
    if (fd.get() < 0 || c.refused != TWriteRefusal::eNone) {
      EXPECT_EQ(refusal.fPath, dir.file(c.named));
      EXPECT_EQ(refusal.Untrusted(), c.refused != TWriteRefusal::eOpenFailed && c.refused != TWriteRefusal::eNotAFile &&
                                         c.refused != TWriteRefusal::eNotADirectory);
      continue;
    }
    // What the path names, and opened as what it is.
    struct stat opened, named;
    ASSERT_EQ(::fstat(fd.get(), &opened), 0);
    ASSERT_EQ(::stat(dir.file(c.path).c_str(), &named), 0);
    EXPECT_EQ(opened.st_ino, named.st_ino);
    if (c.target == F) {
      char byte = 0;
      EXPECT_EQ(::pread(fd.get(), &byte, 1, 0), 1);
    } else {
      EXPECT_TRUE(S_ISDIR(opened.st_mode));
    }
  }

  // A swap during the walk: while "code" and another user's directory of
  // the same layout change places over and over, every walk either refuses
  // the other user's or opens root's own file, never theirs.
  if (!root)
    return;
  directory("their-code", 0755);
  file("their-code/lib.so", 0644);
  ASSERT_EQ(::chown(dir.file("their-code/lib.so").c_str(), nobody, nobody), 0);
  ASSERT_EQ(::chown(dir.file("their-code").c_str(), nobody, nobody), 0);
  struct stat ours;
  ASSERT_EQ(::stat(dir.file("code/lib.so").c_str(), &ours), 0);
  std::atomic<bool> stop(false);
  std::atomic<unsigned> swaps(0);
  std::thread swapper([&] {
    while (!stop)
      if (::renameat2(AT_FDCWD, dir.file("code").c_str(), AT_FDCWD, dir.file("their-code").c_str(), RENAME_EXCHANGE) ==
          0)
        ++swaps;
  });
  unsigned opened = 0, refused = 0;
  for (int walk = 0; walk < 2000 && (opened == 0 || refused == 0 || walk < 200); ++walk) {
    TWriteRefusal refusal;
    const TFileDescriptor fd(OpenTrustedPath(dir.file("code/lib.so"), F, &refusal));
    struct stat st;
    if (fd.get() >= 0) {
      ++opened;
      ASSERT_EQ(::fstat(fd.get(), &st), 0);
      ASSERT_EQ(st.st_ino, ours.st_ino) << "another user's file was opened";
    } else {
      ++refused;
      ASSERT_EQ(refusal.fKind, TWriteRefusal::eNotOurs) << refusal.Text();
      ASSERT_EQ(refusal.fPath, dir.file("code"));
    }
  }
  stop = true;
  swapper.join();
  EXPECT_GT(swaps.load(), 0u);
  if (opened == 0 || refused == 0)
    std::cout << "the swaps met " << opened << " walks that opened and " << refused << " that refused\n";
}

TEST(FileIOTest, AFullDiskHasAStatusOfItsOwn) {
  for (int err : {ENOSPC, EDQUOT, EFBIG})
    EXPECT_EQ(StatusOfWriteError(err), TTAVIXStatusCode::eStatusNoSpace) << err;
  EXPECT_EQ(StatusOfWriteError(EACCES), TTAVIXStatusCode::eStatusAccessDenied);
  EXPECT_EQ(StatusOfWriteError(EIO), TTAVIXStatusCode::eStatusFileError);
  const int passed[] = {TTAVIXStatusCode::eStatusNoSpace, TTAVIXStatusCode::eStatusAccessDenied};
  for (int code : passed)
    EXPECT_EQ(WriteFailureStatus(code), code);
  EXPECT_EQ(WriteFailureStatus(TTAVIXStatusCode::eStatusFailed), TTAVIXStatusCode::eStatusFileError);
}

} // namespace
