/*
 * Runs the operating system layer, TOSSpecific, against real files, pipes and a pseudo-terminal.
 * Many tests are tables: a row is set up in a temporary directory, the call goes through StatusOf,
 * which gives 0 for a normal return or the thrown status, and the result and what is left on disk
 * are compared. The fixture empties the core log around each test, so log checks see that test's
 * entries alone. Several calls change state of the whole process, such as standard input, working
 * directory, root path, fixed time and console writer, and a test has to put these back before it
 * ends.
 */
#include <algorithm>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/Console.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using tavixtest::ReadFile;
using tavixtest::TempDir;
using tavixtest::WriteFile;

namespace {

using tavixtest::StatusOf;

// The status of the TTAVIXException that `call` throws; 0 when it returns.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains `from` is not
  // replaced again. `from` must not be empty, or the loop would not end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Whether the core log holds an entry of `severity` whose text contains
// every one of `parts`.
bool Logged(ILogger::ETAVIXLogSeverity severity, const std::vector<std::string>& parts) {
  for (const ILogger::TLogEntry& entry : TRootObject::GetCoreLogger()->GetLogEntries()) {
    if (entry.severity != severity)
      continue;
    // The parts must all be found in the same entry; parts spread over two entries do not match.
    bool all = true;
    for (const std::string& part : parts)
      all = all && entry.message.find(part) != std::string::npos;
    if (all)
      return true;
  }
  return false;
}

class OSSpecificTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The logger has to be initialized before the core logger is asked for its entries.
    TLogger::Initialize();
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
  }
  void TearDown() override { TRootObject::GetCoreLogger()->ReleaseLogEntries(); }
};

// Puts another file descriptor on standard input and restores it.
class TStdinSwap {
public:
  // The initializer runs before the body, so the original input is duplicated before dup2 closes
  // it. The caller keeps ownership of fd and closes it itself.
  explicit TStdinSwap(int fd) : fSaved(::dup(STDIN_FILENO)) { ::dup2(fd, STDIN_FILENO); }
  ~TStdinSwap() {
    ::dup2(fSaved, STDIN_FILENO);
    ::close(fSaved);
  }

private:
  int fSaved;
};

// Changes the working directory for one scope. It is state of the whole process, so later tests
// would otherwise resolve relative paths in a directory that may be gone.
class TWorkingDir {
public:
  explicit TWorkingDir(const std::string& dir) {
    // With a null buffer glibc allocates one of the needed size, which has to be freed here. If
    // the directory cannot be determined, "/" is the place to return to.
    char* cwd = ::getcwd(nullptr, 0);
    fSaved = cwd ? cwd : "/";
    std::free(cwd);
    if (::chdir(dir.c_str()) != 0)
      ADD_FAILURE() << "chdir " << dir;
  }
  ~TWorkingDir() {
    if (::chdir(fSaved.c_str()) != 0)
      ADD_FAILURE() << "chdir back " << fSaved;
  }

private:
  std::string fSaved;
};

// ---- Command line ----------------------------------------------------------

TEST_F(OSSpecificTest, ExpandCommandLineWildcards) {
  TempDir tmp;
  // "-x" is a real file, so the rows can tell an argument that is left alone as an option from one
  // that merely matched nothing.
  for (const char* name : {"a1.log", "a2.log", "b.txt", "-x"})
    ASSERT_TRUE(WriteFile(tmp.file(name), "x"));
  // "@" stands for the temporary directory.
  struct TCase {
    // Matches take the place of their pattern in sorted order. Overlapping patterns are expanded
    // separately, so b.txt appears twice in the third row. A pattern without a match stays as
    // typed, an argument starting with "-" is never expanded, and neither is the program name in
    // front.
    std::vector<std::string> args, expected;
  } cases[] = {
      {{"prog", "@/*.log"}, {"prog", "@/a1.log", "@/a2.log"}},
      {{"prog", "-v", "@/a?.log", "-d", "@/b.txt"}, {"prog", "-v", "@/a1.log", "@/a2.log", "-d", "@/b.txt"}},
      {{"prog", "@/[ab]*", "@/*.txt"}, {"prog", "@/a1.log", "@/a2.log", "@/b.txt", "@/b.txt"}},
      {{"prog", "@/none*.xml"}, {"prog", "@/none*.xml"}},
      {{"prog", "-?", "-*"}, {"prog", "-?", "-*"}},
      {{"prog", "?x"}, {"prog", "-x"}}, // relative: the working directory is the temp dir
      {{"@/*.log", "plain"}, {"@/*.log", "plain"}},
      {{"prog"}, {"prog"}},
  };
  // Declared after tmp and so destroyed before it: the process leaves the directory before the
  // directory is removed.
  TWorkingDir inTmp(tmp.path());
  for (const TCase& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args)
      args.push_back(Replace(a, "@", tmp.path()));
    SCOPED_TRACE(args.size() > 1 ? args[1] : args[0]);
    // These pointers lead into the strings of args, which must not be changed or moved until the
    // call is done. The null at the end makes it the shape main receives.
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(&a[0]);
    argv.push_back(nullptr);

    int newArgc = -1;
    char** newArgv = nullptr;
    TOSSpecific::ExpandCommandLineWildcards(static_cast<int>(args.size()), argv.data(), &newArgc, &newArgv);
    std::vector<std::string> got(newArgv, newArgv + newArgc);
    std::vector<std::string> expected;
    for (const std::string& e : c.expected)
      expected.push_back(Replace(e, "@", tmp.path()));
    EXPECT_EQ(expected, got);
    // The new list ends in a null pointer just as the old one does, and that null is not part of
    // the count.
    EXPECT_EQ(nullptr, newArgv[newArgc]);
  }
}

TEST_F(OSSpecificTest, ExpandedListOutlivesItsInput) {
  std::string arg0 = "prog", arg1 = "value";
  char* argv[] = {&arg0[0], &arg1[0], nullptr};
  int newArgc = 0;
  char** newArgv = nullptr;
  TOSSpecific::ExpandCommandLineWildcards(2, argv, &newArgc, &newArgv);
  // Overwrites the text that argv[1] pointed to; "value" surviving in the new list shows that the
  // call made its own copy.
  arg1 = "changed";
  ASSERT_EQ(2, newArgc);
  EXPECT_STREQ("value", newArgv[1]);

  // A missing place for either result, or a null list with a count of 1, is refused with status 3
  // before anything is expanded.
  EXPECT_EQ(3, StatusOf([&] { TOSSpecific::ExpandCommandLineWildcards(2, argv, nullptr, &newArgv); }));
  EXPECT_EQ(3, StatusOf([&] { TOSSpecific::ExpandCommandLineWildcards(2, argv, &newArgc, nullptr); }));
  EXPECT_EQ(3, StatusOf([&] { TOSSpecific::ExpandCommandLineWildcards(1, nullptr, &newArgc, &newArgv); }));
}

TEST_F(OSSpecificTest, RelocateRelativePath) {
  // An absolute path ignores the base, an empty path stays empty instead of becoming the base, and
  // a base with or without its final "/" gives exactly one separator.
  struct TCase {
    const char *base, *path, *expected;
  } cases[] = {
      {"", "out", "out"},
      {"/opt/run", "out", "/opt/run/out"},
      {"/opt/run/", "out/x", "/opt/run/out/x"},
      {"/opt/run", "/abs/out", "/abs/out"},
      {"/opt/run", "", ""},
      {"rel", "a/b", "rel/a/b"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(c.expected, TOSSpecific::RelocateRelativePath(c.base, c.path)) << c.base << " + " << c.path;
}

// ---- Files and directories -------------------------------------------------

// The fixture tree of the error-code tests: dir/, file (5 bytes), empty.
struct TTree {
  // Removes the tree together with the object, so each test starts from its own files.
  TempDir tmp;
  TTree() {
    ::mkdir(tmp.file("dir").c_str(), 0755);
    WriteFile(tmp.file("file"), "hello");
    WriteFile(tmp.file("empty"), "");
  }
};

TEST_F(OSSpecificTest, DirExists) {
  TTree t;
  // Only a path where nothing exists gives false; whatever else is no directory throws 11.
  struct TCase {
    std::string path;
    int status; // expected exception status, 0 for none
    bool exists;
  } cases[] = {
      {"dir", 0, true},
      {"dir/", 0, true},
      {"missing", 0, false},
      {"dir/missing", 0, false},
      {"file", 11, false},     // something, but not a directory
      {"file/sub", 11, false}, // a component is a file: not a valid path
      {"", 11, false},
      {std::string("dir\0x", 5), 11, false},
      {std::string(PATH_MAX + 10, 'a'), 11, false},
  };
  // The row with a zero byte is built with its length of 5. Cut at that byte it would read "dir",
  // which exists, so the call has to look at the whole string.
  for (const TCase& c : cases) {
    // The empty path and the overlong one are passed as they are, the latter recognised by its
    // first letter. A new row whose name starts with "a" would skip the tree as well.
    std::string path = c.path.empty() || c.path[0] == 'a' ? c.path : t.tmp.file(c.path);
    // Shortened, because one path is longer than PATH_MAX.
    SCOPED_TRACE(c.path.substr(0, 20));
    bool result = false;
    EXPECT_EQ(c.status, StatusOf([&] { result = TOSSpecific::DirExists(path); }));
    if (c.status == 0) {
      EXPECT_EQ(c.exists, result);
    }
  }
  EXPECT_TRUE(TOSSpecific::DirExists("/"));
}

TEST_F(OSSpecificTest, CreateDir) {
  TTree t;
  // Only the last component is created, so a missing parent is status 11. A directory that is
  // already there has its own status, 12, which lets a caller accept it, while a file of that name
  // is 11.
  struct TCase {
    std::string path;
    int status;
  } cases[] = {
      {"new", 0}, {"dir/new/", 0}, {"dir", 12}, {"missing/new", 11}, {"file", 11}, {"file/new", 11}, {"", 11},
  };
  // The rows share one tree and run in order, so a row sees the directories made by those before
  // it.
  for (const TCase& c : cases) {
    std::string path = c.path.empty() ? c.path : t.tmp.file(c.path);
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.status, StatusOf([&] { TOSSpecific::CreateDir(path); }));
    if (c.status == 0) {
      EXPECT_TRUE(TOSSpecific::DirExists(path));
    }
  }
}

TEST_F(OSSpecificTest, GetFileSizeAndCaptureFile) {
  TTree t;
  // The length is given because the second byte is zero. The rest would show a text conversion: a
  // carriage return with a line feed and a byte outside ASCII.
  std::string binary("a\0b\r\n\xff", 6);
  ASSERT_TRUE(WriteFile(t.tmp.file("binary"), binary));
  // Both calls must give the same status. Nothing at the path, even below a file, is 26 here,
  // while DirExists calls "file/sub" invalid with 11; a directory and an empty path are 11 in
  // both.
  struct TCase {
    std::string path;
    int status;
    uint64_t size;
    std::string text;
  } cases[] = {
      {"file", 0, 5, "hello"}, {"empty", 0, 0, ""}, {"binary", 0, 6, binary}, {"missing", 26, 0, ""},
      {"file/sub", 26, 0, ""}, {"dir", 11, 0, ""},  {"", 11, 0, ""},
  };
  for (const TCase& c : cases) {
    std::string path = c.path.empty() ? c.path : t.tmp.file(c.path);
    SCOPED_TRACE(c.path);
    // No row expects 99, so a size that was never assigned is noticed, even for the empty file.
    uint64_t size = 99;
    EXPECT_EQ(c.status, StatusOf([&] { size = TOSSpecific::GetFileSize(path); }));
    std::string text;
    EXPECT_EQ(c.status, StatusOf([&] { text = TOSSpecific::CaptureFile(path); }));
    if (c.status == 0) {
      EXPECT_EQ(c.size, size);
      EXPECT_EQ(c.text, text);
    }
  }
  // A captured file is a regular one: what stands there instead is named,
  // never opened or followed.
  ASSERT_EQ(0, ::mkfifo(t.tmp.file("fifo").c_str(), 0600));
  ASSERT_EQ(0, ::symlink(t.tmp.file("file").c_str(), t.tmp.file("link").c_str()));
  const std::pair<std::string, std::string> refused[] = {{t.tmp.file("fifo"), "a FIFO, not a regular file"},
                                                         {t.tmp.file("link"), "a symbolic link, not a regular file"},
                                                         {"/dev/zero", "a character device, not a regular file"}};
  // Opening a FIFO without a writer would block, and /dev/zero has no end, so a check that came
  // after the opening or reading would hang this test. The second argument receives the reason in
  // words.
  for (const auto& c : refused) {
    std::string reason;
    EXPECT_EQ(11, StatusOf([&] { TOSSpecific::CaptureFile(c.first, reason); })) << c.first;
    EXPECT_EQ(c.second, reason);
  }
}

TEST_F(OSSpecificTest, AccessDenied) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "running as root: permissions are not enforced";
  TTree t;
  ::mkdir(t.tmp.file("locked").c_str(), 0755);
  // The contents are made before the directory gets mode 0, since nothing can be created in it
  // afterwards. The mode is given back at the end so that the temporary tree can be removed; the
  // unreadable file needs no such step, as deleting depends on its directory.
  WriteFile(t.tmp.file("locked/file"), "x");
  ::mkdir(t.tmp.file("locked/sub").c_str(), 0755);
  WriteFile(t.tmp.file("unreadable"), "x");
  ::chmod(t.tmp.file("unreadable").c_str(), 0);
  ::chmod(t.tmp.file("locked").c_str(), 0);
  // Whether reading, creating or searching is what the system denies, the status is the same 27,
  // distinct from a missing file or an invalid path.
  struct TCase {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"DirExists", [&] { TOSSpecific::DirExists(t.tmp.file("locked/sub")); }},
      {"CreateDir", [&] { TOSSpecific::CreateDir(t.tmp.file("locked/new")); }},
      {"GetFileSize", [&] { TOSSpecific::GetFileSize(t.tmp.file("locked/file")); }},
      {"CaptureFile", [&] { TOSSpecific::CaptureFile(t.tmp.file("unreadable")); }},
      {"FileCopy", [&] { TOSSpecific::FileCopy(t.tmp.file("unreadable"), t.tmp.file("copy")); }},
      {"DirCopy", [&] { TOSSpecific::DirCopy(t.tmp.file("locked"), t.tmp.file("copydir"), true); }},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(27, StatusOf(c.call)) << c.what;
  ::chmod(t.tmp.file("locked").c_str(), 0755);
}

TEST_F(OSSpecificTest, FileCopy) {
  TTree t;
  // Large enough to need several reads with an ordinary buffer. As 7 is odd, the pattern goes
  // through all 256 byte values, zero included.
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(WriteFile(t.tmp.file("big"), data));
  // The five bytes of "hello" are copied over these 300000, so without truncation the tail of "z"
  // would remain.
  ASSERT_TRUE(WriteFile(t.tmp.file("long"), std::string(300000, 'z')));

  TOSSpecific::FileCopy(t.tmp.file("big"), t.tmp.file("copy"));
  EXPECT_EQ(data, ReadFile(t.tmp.file("copy")));
  // A longer destination is replaced, not overwritten in part.
  TOSSpecific::FileCopy(t.tmp.file("file"), t.tmp.file("long"));
  EXPECT_EQ("hello", ReadFile(t.tmp.file("long")));

  // A missing source is 26; all other refusals are 11. "dir/../file" names the source in another
  // spelling, so comparing the two paths as text would not be enough.
  struct TCase {
    const char *source, *destination;
    int status;
  } cases[] = {
      {"missing", "out", 26},      {"dir", "out", 11},
      {"file", "file", 11}, // onto itself: the contents must survive
      {"file", "dir/../file", 11}, {"file", "missing/out", 11},
      {"file", "dir", 11},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " -> " + c.destination);
    EXPECT_EQ(c.status, StatusOf([&] { TOSSpecific::FileCopy(t.tmp.file(c.source), t.tmp.file(c.destination)); }));
  }
  // Opening the destination for writing empties it, so this holds only if the two files are
  // compared before that happens.
  EXPECT_EQ("hello", ReadFile(t.tmp.file("file")));
}

// A medium's root opened once takes a file and a tree, though its path
// was moved away and a link to another directory put there meanwhile.
TEST_F(OSSpecificTest, CopiesGoIntoTheDirectoryOpenedOnce) {
  TempDir tmp;
  ASSERT_EQ(0, ::mkdir(tmp.file("medium").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(tmp.file("victim").c_str(), 0700));
  ASSERT_EQ(0, ::mkdir(tmp.file("tree").c_str(), 0755));
  ASSERT_TRUE(WriteFile(tmp.file("tree/page.html"), "<html/>"));
  ASSERT_TRUE(WriteFile(tmp.file("result"), "snapshot"));
  // The descriptor stands for the directory itself and not for its name, so it still leads there
  // after the rename below.
  const int root = ::open(tmp.file("medium").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  ASSERT_EQ(0, ::rename(tmp.file("medium").c_str(), tmp.file("moved").c_str()));
  // From here on the path leads to the victim directory. Both copies are given that path as well
  // as the descriptor, and have to write through the descriptor.
  ASSERT_EQ(0, ::symlink(tmp.file("victim").c_str(), tmp.file("medium").c_str()));

  TOSSpecific::FileCopyAt(tmp.file("result"), root, tmp.file("medium"), "r.xml.gz");
  TOSSpecific::DirCopyAt(tmp.file("tree"), root, tmp.file("medium"), "html", true);
  ::close(root);
  EXPECT_EQ("snapshot", ReadFile(tmp.file("moved/r.xml.gz")));
  EXPECT_EQ("<html/>", ReadFile(tmp.file("moved/html/page.html")));
  // rmdir succeeds only on an empty directory, which makes it the check that nothing was written
  // there.
  EXPECT_EQ(0, ::rmdir(tmp.file("victim").c_str())) << "written through the path";
}

TEST_F(OSSpecificTest, DirCopy) {
  TempDir tmp;
  std::string src = tmp.file("src");
  ASSERT_EQ(0, ::mkdir(src.c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((src + "/sub").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((src + "/sub/deeper").c_str(), 0755));
  // Three levels of depth, and one file whose first byte is zero, hence the explicit length.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"index.html", "<html/>"},
      {"sub/b.bin", std::string("\0\1\2", 3)},
      {"sub/deeper/c.txt", "deep"},
  };
  for (const auto& f : files)
    ASSERT_TRUE(WriteFile(src + "/" + f.first, f.second));
  // Links leading out of the tree: neither may be followed.
  ASSERT_EQ(0, ::symlink("/etc", (src + "/outdir").c_str()));
  ASSERT_EQ(0, ::symlink("/etc/hostname", (src + "/sub/outfile").c_str()));

  // An existing destination is filled and a missing one is created. Without recursion only the
  // files directly in the source are copied, so "flat" gets index.html alone.
  struct TCase {
    const char* destination;
    bool recursive;
    bool precreate; // the caller made the destination already
  } cases[] = {{"all", true, true}, {"fresh", true, false}, {"flat", false, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.destination);
    std::string dst = tmp.file(c.destination);
    if (c.precreate) {
      ASSERT_EQ(0, ::mkdir(dst.c_str(), 0755));
    }
    TOSSpecific::DirCopy(src, dst, c.recursive);
    for (const auto& f : files) {
      // A name without "/" lies at the top and is expected in all three copies; the others only in
      // the recursive ones.
      bool top = f.first.find('/') == std::string::npos;
      struct stat st;
      bool present = ::lstat((dst + "/" + f.first).c_str(), &st) == 0;
      EXPECT_EQ(top || c.recursive, present) << f.first;
      if (present) {
        EXPECT_EQ(f.second, ReadFile(dst + "/" + f.first)) << f.first;
      }
    }
    struct stat st;
    // lstat does not follow links, so a link that was copied as a link would be found here as well
    // as a copied target.
    EXPECT_NE(0, ::lstat((dst + "/outdir").c_str(), &st));
    EXPECT_NE(0, ::lstat((dst + "/sub/outfile").c_str(), &st));
  }
  // Skipped links do not fail the copy; each leaves a warning that names it.
  EXPECT_TRUE(Logged(ILogger::eWarning, {"outdir"}));
  EXPECT_TRUE(Logged(ILogger::eWarning, {"outfile"}));
}

// A tree copied onto a destination someone prepared: each entry the
// destination refuses (a link, a second name of another file, a link where
// a directory goes) is left as it is and out of the copy, and all the rest
// is copied. With a list the refusals are named there; without one they
// fail the copy once the rest is done.
TEST_F(OSSpecificTest, ATreeCopyGoesOnPastWhatTheDestinationRefuses) {
  TempDir tmp;
  const std::string src = tmp.file("src");
  ASSERT_EQ(0, ::mkdir(src.c_str(), 0755));
  for (const char* dir : {"sub", "other"})
    ASSERT_EQ(0, ::mkdir((src + "/" + dir).c_str(), 0755));
  for (const char* file : {"index.html", "page.html", "style.css", "sub/a.txt", "other/b.txt"})
    ASSERT_TRUE(WriteFile(src + "/" + file, file));
  ASSERT_TRUE(WriteFile(tmp.file("victim"), "keep"));
  ASSERT_EQ(0, ::mkdir(tmp.file("victim-dir").c_str(), 0700));
  // Each pass gets its own medium with the same three obstacles, so both ways of reporting are
  // compared on equal ground.
  for (bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "listed" : "thrown");
    const std::string medium = tmp.file(listed ? "listed" : "thrown");
    const std::string tree = medium + "/html";
    ASSERT_EQ(0, ::mkdir(medium.c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(tree.c_str(), 0755));
    ASSERT_EQ(0, ::symlink(tmp.file("victim").c_str(), (tree + "/index.html").c_str()));
    // To lstat a hard link is an ordinary file, so a check for symbolic links does not catch it,
    // yet truncating it would empty the victim.
    ASSERT_EQ(0, ::link(tmp.file("victim").c_str(), (tree + "/page.html").c_str()));
    ASSERT_EQ(0, ::symlink(tmp.file("victim-dir").c_str(), (tree + "/sub").c_str()));
    const int root = ::open(medium.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    if (listed) {
      const int source = ::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_GE(source, 0);
      std::vector<std::string> leftOut;
      TOSSpecific::DirCopyFromFd(source, src, root, medium, "html", true, &leftOut);
      ::close(source);
      // Directories are read in no fixed order, so the list is sorted before it is compared.
      std::sort(leftOut.begin(), leftOut.end());
      // The names start at the destination's own name, "html", and a directory ends in "/". Its
      // contents are not listed one by one: sub/a.txt is covered by "html/sub/".
      EXPECT_EQ((std::vector<std::string>{"html/index.html", "html/page.html", "html/sub/"}), leftOut);
    } else {
      EXPECT_EQ(11, StatusOf([&] { TOSSpecific::DirCopyAt(src, root, medium, "html", true); }));
    }
    ::close(root);
    // Checked in both passes: the copy that throws has also brought over everything it could
    // before it did.
    EXPECT_EQ("style.css", ReadFile(tree + "/style.css"));
    EXPECT_EQ("other/b.txt", ReadFile(tree + "/other/b.txt"));
    EXPECT_EQ("keep", ReadFile(tmp.file("victim")));
    struct stat st;
    // The link is still a link, so it was neither followed nor replaced by a regular file.
    ASSERT_EQ(0, ::lstat((tree + "/index.html").c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    struct stat victim;
    ASSERT_EQ(0, ::lstat((tree + "/page.html").c_str(), &st));
    ASSERT_EQ(0, ::lstat(tmp.file("victim").c_str(), &victim));
    // The same inode number means the name still belongs to the victim; a new file moved over it
    // would have its own.
    EXPECT_EQ(victim.st_ino, st.st_ino) << "renamed over a second name of another file";
  }
  EXPECT_EQ(0, ::rmdir(tmp.file("victim-dir").c_str())) << "written through a link";
}

TEST_F(OSSpecificTest, DirCopyIntoItselfAndErrors) {
  TempDir tmp;
  std::string src = tmp.file("src");
  ASSERT_EQ(0, ::mkdir(src.c_str(), 0755));
  ASSERT_TRUE(WriteFile(src + "/a.txt", "a"));
  ASSERT_TRUE(WriteFile(tmp.file("plain"), "p"));

  // A destination inside the source ends: the copy does not copy itself.
  TOSSpecific::DirCopy(src, src + "/backup", true);
  EXPECT_EQ("a", ReadFile(src + "/backup/a.txt"));
  struct stat st;
  // The new directory lies in the tree being read, so a walk that did not leave it out would go on
  // one level deeper each time.
  EXPECT_NE(0, ::lstat((src + "/backup/backup").c_str(), &st));

  // A missing source directory is 11 here, not the 26 that FileCopy gives for a missing file. The
  // last two rows copy the source onto itself, once in another spelling.
  struct TCase {
    std::string source, destination;
    int status;
  } cases[] = {
      {tmp.file("missing"), tmp.file("out1"), 11},
      {tmp.file("plain"), tmp.file("out2"), 11},
      {src, tmp.file("plain"), 11},
      {src, tmp.file("missing/out"), 11},
      {src, src, 11},
      {src, src + "/../src/", 11},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.destination);
    EXPECT_EQ(c.status, StatusOf([&] { TOSSpecific::DirCopy(c.source, c.destination, true); }));
  }
  EXPECT_EQ("a", ReadFile(src + "/a.txt"));
}

// ---- Time ------------------------------------------------------------------

TEST_F(OSSpecificTest, LocalTimeIsTheClockUnlessFixed) {
  // One offset on each side of UTC. The second time is fixed without UseClock in between, so it
  // simply replaces the first.
  for (const char* text : {"20110302070509.123456+060", "19991231235959.000000-300"}) {
    SCOPED_TRACE(text);
    const TCIMDateTime stamp{std::string(text)};
    TOSSpecific::FixLocalTime(stamp);
    EXPECT_EQ(stamp, TOSSpecific::GetLocalTime());
    EXPECT_EQ(stamp, TOSSpecific::GetLocalTime()) << "fixed until the clock is taken back";
  }
  // An interval is no time stamp: refused, and the time fixed before stays.
  EXPECT_EQ(TTAVIXStatusCode::eStatusInvalidDate,
            StatusOf([] { TOSSpecific::FixLocalTime(TCIMDateTime(std::string("00000001020304.000000:000"))); }));
  EXPECT_EQ(TCIMDateTime(std::string("19991231235959.000000-300")), TOSSpecific::GetLocalTime());
  // The fixed time belongs to the process, so it has to be lifted here or later tests would read
  // it as well.
  TOSSpecific::UseClock();
  const TCIMDateTime now = TOSSpecific::GetLocalTime();
  EXPECT_FALSE(now.IsInterval());
  EXPECT_GE(now.GetYear(), 2020);
}

// Not microseconds (too short) and not seconds: 120 of those would take
// two minutes, which no load stretches 120 ms to.
TEST_F(OSSpecificTest, USleepCountsMilliseconds) {
  // The steady clock does not jump when the system time is set, so the difference is the time that
  // really passed.
  auto start = std::chrono::steady_clock::now();
  TOSSpecific::USleep(120);
  // Zero is allowed and has to return.
  TOSSpecific::USleep(0);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(120));
  EXPECT_LT(elapsed, std::chrono::seconds(60));
}

// ---- Keyboard --------------------------------------------------------------

TEST_F(OSSpecificTest, IsKeyWaitingAndGetKeyboardChar) {
  TempDir tmp;
  ASSERT_TRUE(WriteFile(tmp.file("keys"), "q"));
  ASSERT_TRUE(WriteFile(tmp.file("none"), ""));
  enum ESource { eDevNull, eEmptyPipe, ePipeWithByte, eClosedPipe, eFileWithByte, eEmptyFile };
  // In the rows, end of input never counts as a waiting key, though poll reports such a descriptor
  // as readable. A caller can therefore wait on IsKeyWaiting without taking a closed input for a
  // key press.
  struct TCase {
    const char* name;
    ESource source;
    bool waiting;
    int key; // what GetKeyboardChar then gives; not read for an open empty pipe
  } cases[] = {
      {"/dev/null", eDevNull, false, TOSSpecific::kEndOfInput},
      {"empty pipe", eEmptyPipe, false, 0},
      {"pipe with a byte", ePipeWithByte, true, 'k'},
      {"pipe at end of input", eClosedPipe, false, TOSSpecific::kEndOfInput},
      {"file with a byte", eFileWithByte, true, 'q'},
      {"empty file", eEmptyFile, false, TOSSpecific::kEndOfInput},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // -1 marks a descriptor that is not open, which the clean-up below relies on.
    int fds[2] = {-1, -1};
    int in = -1;
    switch (c.source) {
    case eDevNull:
      in = ::open("/dev/null", O_RDONLY);
      break;
    case eFileWithByte:
      in = ::open(tmp.file("keys").c_str(), O_RDONLY);
      break;
    case eEmptyFile:
      in = ::open(tmp.file("none").c_str(), O_RDONLY);
      break;
    // The three pipe rows share this branch: the write end stays open for an empty pipe, gets one
    // byte, or is closed so that the reader sees the end.
    default:
      ASSERT_EQ(0, ::pipe(fds));
      in = fds[0];
      if (c.source == ePipeWithByte) {
        ASSERT_EQ(1, ::write(fds[1], "k", 1));
      }
      if (c.source == eClosedPipe) {
        ::close(fds[1]);
        // Marked as closed, so it is not closed a second time, when its number might already
        // belong to something else.
        fds[1] = -1;
      }
    }
    ASSERT_GE(in, 0);
    {
      TStdinSwap swap(in);
      // Asking must not take the byte: GetKeyboardChar still has to find it.
      EXPECT_EQ(c.waiting, TOSSpecific::IsKeyWaiting());
      // With the write end open and nothing written, a read would block for good.
      if (c.source != eEmptyPipe) {
        EXPECT_EQ(c.key, TOSSpecific::GetKeyboardChar());
        EXPECT_FALSE(TOSSpecific::IsKeyWaiting());
      }
    }
    ::close(in);
    if (fds[1] >= 0)
      ::close(fds[1]);
  }
}

// On a terminal the mode hands over single keys without echo for as long
// as it lives: a key typed before it (an unfinished line) is a key at once,
// one typed during it is not echoed, and the terminal's mode is as before
// once it goes, or once a handler restored it early; put back into line
// mode meanwhile, it is resumed. Other input, and a second mode while one
// lives, change nothing.
TEST_F(OSSpecificTest, SingleKeyModeOnATerminalOnly) {
  int master = -1, slave = -1;
  ASSERT_EQ(0, ::openpty(&master, &slave, nullptr, nullptr, nullptr));
  // Collects what the terminal sent back to its master side until 50 ms pass without more. An
  // empty result therefore always costs that wait.
  auto echoed = [&] {
    std::string out;
    char buffer[64];
    pollfd ready{master, POLLIN, 0};
    while (::poll(&ready, 1, 50) == 1) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n <= 0)
        break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  };
  // Typed bytes reach the terminal's reader after a moment.
  auto keyArrives = [] {
    // At most 2000 tries of one millisecond, so a key that does not arrive fails the test after a
    // few seconds instead of hanging it.
    for (int i = 0; i < 2000; ++i) {
      if (TOSSpecific::IsKeyWaiting())
        return true;
      TOSSpecific::USleep(1);
    }
    return false;
  };
  struct termios before, after;
  // The reference for the comparisons below: after each block the terminal has to be in this mode
  // again.
  ASSERT_EQ(0, ::tcgetattr(slave, &before));
  {
    TStdinSwap swap(slave);
    ASSERT_EQ(1, ::write(master, "x", 1));
    // The call also drains the echo. Left unread, this "x" would turn up in the later check that
    // expects no echo at all.
    EXPECT_EQ("x", echoed()) << "the terminal echoes in its line mode";
    EXPECT_FALSE(TOSSpecific::IsKeyWaiting()) << "an unfinished line is no key in line mode";
    {
      // The "x" typed above is still held as an unfinished line; leaving line mode makes it
      // readable without a newline.
      const TOSSpecific::TSingleKeyMode keys;
      ASSERT_TRUE(keys.Active());
      // It finds a mode already living and stays inactive. It is destroyed before `keys`, so the
      // end of an inactive mode comes first here.
      const TOSSpecific::TSingleKeyMode second;
      EXPECT_FALSE(second.Active());
      ASSERT_TRUE(keyArrives());
      EXPECT_EQ('x', TOSSpecific::GetKeyboardChar());
      ASSERT_EQ(1, ::write(master, "y", 1));
      ASSERT_TRUE(keyArrives());
      EXPECT_EQ('y', TOSSpecific::GetKeyboardChar());
      // Neither reading "x" nor typing "y" may have put anything on the screen.
      EXPECT_EQ("", echoed());
    }
    ASSERT_EQ(0, ::tcgetattr(slave, &after));
    EXPECT_TRUE(tavixtest::SameTerminalMode(before, after));
    {
      const TOSSpecific::TSingleKeyMode keys;
      ASSERT_TRUE(keys.Active());
      // Restores the terminal while `keys` still lives. Its destructor runs later all the same,
      // and the check after the block shows that the terminal still ends as it began.
      TOSSpecific::RestoreKeyboardMode();
      ASSERT_EQ(0, ::tcgetattr(slave, &after));
      EXPECT_TRUE(tavixtest::SameTerminalMode(before, after));
      // Back in line mode with echo: the next mode may begin.
      const TOSSpecific::TSingleKeyMode next;
      EXPECT_TRUE(next.Active());
    }
    ASSERT_EQ(0, ::tcgetattr(slave, &after));
    EXPECT_TRUE(tavixtest::SameTerminalMode(before, after));
    {
      // Put back into line mode meanwhile, as a shell does for a job it
      // stopped: resumed, a key typed in line mode is a key, and the end
      // still gives back the mode of the start.
      const TOSSpecific::TSingleKeyMode keys;
      ASSERT_TRUE(keys.Active());
      ASSERT_EQ(0, ::tcsetattr(slave, TCSANOW, &before));
      // Typed in line mode, so it is echoed and, without a newline, is not yet a key.
      ASSERT_EQ(1, ::write(master, "z", 1));
      EXPECT_EQ("z", echoed());
      TOSSpecific::ResumeKeyboardMode();
      ASSERT_TRUE(keyArrives());
      EXPECT_EQ('z', TOSSpecific::GetKeyboardChar());
      ASSERT_EQ(0, ::tcgetattr(slave, &after));
      // Line mode and echo are both off again, which is what resuming has to bring about.
      EXPECT_EQ(0u, after.c_lflag & (ICANON | ECHO));
    }
    ASSERT_EQ(0, ::tcgetattr(slave, &after));
    EXPECT_TRUE(tavixtest::SameTerminalMode(before, after));
    // With no mode living it changes nothing.
    TOSSpecific::ResumeKeyboardMode();
    ASSERT_EQ(0, ::tcgetattr(slave, &after));
    EXPECT_TRUE(tavixtest::SameTerminalMode(before, after));
  }
  // A pipe has no terminal mode to change, so the object is made but stays inactive.
  int fds[2];
  ASSERT_EQ(0, ::pipe(fds));
  {
    TStdinSwap swap(fds[0]);
    const TOSSpecific::TSingleKeyMode keys;
    EXPECT_FALSE(keys.Active());
  }
  for (int fd : {master, slave, fds[0], fds[1]})
    ::close(fd);
}

// ---- Process and provider libraries -----------------------------------------

TEST_F(OSSpecificTest, IsAdminFollowsEffectiveUser) { EXPECT_EQ(::geteuid() == 0, TOSSpecific::IsAdmin()); }

TEST_F(OSSpecificTest, GetTAVIXRootPath) {
  // The link /proc/self/exe leads to the running program. With a null buffer realpath allocates
  // the result, which is freed once it is copied.
  char* exe = ::realpath("/proc/self/exe", nullptr);
  ASSERT_NE(nullptr, exe);
  std::string exePath = exe;
  std::free(exe);
  std::string programDir = exePath.substr(0, exePath.rfind('/'));

  // This default is expected before any path is set, so a test that sets one has to clear it
  // again.
  EXPECT_EQ(programDir, TOSSpecific::GetTAVIXRootPath());
  struct TCase {
    // A final "/" is cut off, except where it is the whole path.
    const char *set, *expected;
  } cases[] = {{"/opt/tavix/", "/opt/tavix"}, {"/opt/x", "/opt/x"}, {"/", "/"}};
  for (const TCase& c : cases) {
    TOSSpecific::SetTAVIXRootPath(c.set);
    EXPECT_EQ(c.expected, TOSSpecific::GetTAVIXRootPath()) << c.set;
  }
  // An empty path takes the setting back and the program's directory counts again.
  TOSSpecific::SetTAVIXRootPath("");
  EXPECT_EQ(programDir, TOSSpecific::GetTAVIXRootPath());
}

TEST_F(OSSpecificTest, FindNSPsInByteOrder) {
  TempDir tmp;
  // Only a name that ends in ".nsp.so" with something before it counts: a version or ".txt" behind
  // it, the bare suffix and "libnsp.so", which lacks the dot, do not. A directory with a fitting
  // name is left out too.
  for (const char* name : {"b.nsp.so", "a.nsp.so", "B.nsp.so", "_z.nsp.so", "x.so", "c.nsp.so.1", "notes.nsp.so.txt",
                           ".nsp.so", "libnsp.so"})
    ASSERT_TRUE(WriteFile(tmp.file(name), "not a library"));
  ASSERT_EQ(0, ::mkdir(tmp.file("dir.nsp.so").c_str(), 0755));
  ASSERT_EQ(0, ::symlink("a.nsp.so", tmp.file("linked.nsp.so").c_str()));
  ASSERT_EQ(0, ::symlink("missing", tmp.file("dangling.nsp.so").c_str()));

  // Static, so that the writer can use it without capturing anything; it is cleared because it
  // would keep its text if the test ran twice in one process.
  static std::string console;
  console.clear();
  SetConsoleWriter([](const std::string& text) { console += text; });

  // A link among them is no provider, whatever it points at.
  const std::vector<std::string> expected = {tmp.file("B.nsp.so"), tmp.file("_z.nsp.so"), tmp.file("a.nsp.so"),
                                             tmp.file("b.nsp.so")};
  EXPECT_EQ(expected, TOSSpecific::FindNSPs(tmp.path()));
  // A final "/" on the directory must not lead to a double one in the results.
  EXPECT_EQ(expected, TOSSpecific::FindNSPs(tmp.path() + "/"));

  // The plain form looks in the program directory.
  TOSSpecific::SetTAVIXRootPath(tmp.path());
  EXPECT_EQ(expected, TOSSpecific::FindNSPs());
  TOSSpecific::SetTAVIXRootPath("");

  // Each link is said once however often the directory is walked.
  for (const char* name : {"linked.nsp.so", "dangling.nsp.so"}) {
    const std::string text = "namespace provider library " + tmp.file(name) + " is a symbolic link: it is not loaded.";
    // The directory was walked three times by now, so a warning given per walk would count 3.
    size_t logged = 0;
    for (const ILogger::TLogEntry& entry : TRootObject::GetCoreLogger()->GetLogEntries())
      logged += entry.severity == ILogger::eWarning && entry.message == text;
    EXPECT_EQ(1u, logged) << text;
    // First and last position agree when the text occurs once, but also when it does not occur at
    // all; the next check excludes that.
    EXPECT_EQ(console.find("WARNING: " + text + "\n"), console.rfind("WARNING: " + text + "\n")) << console;
    EXPECT_NE(std::string::npos, console.find("WARNING: " + text + "\n")) << console;
  }
  // The writer is shared by the process, so the capture is ended before the remaining calls.
  SetConsoleWriter(nullptr);

  // A missing directory gives an empty list and an error in the log, not an exception.
  EXPECT_TRUE(TOSSpecific::FindNSPs(tmp.file("missing")).empty());
  EXPECT_TRUE(Logged(ILogger::eError, {tmp.file("missing")}));
  // The directory is the program's own, never one a link at its name
  // points at.
  ASSERT_EQ(0, ::symlink(tmp.path().c_str(), tmp.file("linked").c_str()));
  EXPECT_TRUE(TOSSpecific::FindNSPs(tmp.file("linked")).empty());
  EXPECT_TRUE(Logged(ILogger::eError, {"'" + tmp.file("linked") + "': a symbolic link, not a directory"}));
}

TEST_F(OSSpecificTest, LoadNSPLibrary) {
  TempDir tmp;
  ASSERT_TRUE(WriteFile(tmp.file("fake.nsp.so"), "this is no shared object\n"));
  // A text file, a missing file, a directory and an empty path all fail in the same way: the
  // result is false, nothing is thrown and the log names the path in quotes. The last row loads a
  // real library and must log no such error.
  struct TCase {
    std::string path;
    bool loaded;
  } cases[] = {
      {tmp.file("fake.nsp.so"), false},
      {tmp.file("missing.nsp.so"), false},
      {tmp.path(), false},
      {"", false},
      {std::string(TAVIX_DIST_DIR) + "/libtavixcore.so", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path);
    TRootObject::GetCoreLogger()->ReleaseLogEntries();
    // Starts as the opposite of what is expected, so a call that gives no result cannot pass.
    bool loaded = !c.loaded;
    EXPECT_EQ(0, StatusOf([&] { loaded = TOSSpecific::LoadNSPLibrary(c.path); }));
    EXPECT_EQ(c.loaded, loaded);
    EXPECT_EQ(!c.loaded, Logged(ILogger::eError, {"'" + c.path + "'"}));
  }
}

TEST_F(OSSpecificTest, FileSeparator) { EXPECT_STREQ("/", TOSSpecific::kFileSeparator); }

} // namespace
