// The consumer "html" as the collector reaches it: through the consumer
// manager, from the library in the run directory.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <consumerbase/NamespaceConsumer.h>
#include <consumerbase/NamespaceConsumerManager.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/TAVIXException.h>
#include "HtmlTestSupport.h"

namespace {

using namespace htmltest;

// The root path is set before the manager is asked, so that the lookup runs against the run
// directory. The result may be null, which is why each test asserts it before the first use.
boost::shared_ptr<INamespaceConsumer> Consumer() {
  TOSSpecific::SetTAVIXRootPath(TAVIX_DIST_DIR);
  return TNamespaceConsumerManager::GetInstance()->GetConsumer("html");
}

// A null mode leaves the "mode" key out of the context altogether, which is a different input from
// a mode with some other text; the mode tests cover both.
TContextMap Context(const std::string& dir, const char* mode = nullptr) {
  TContextMap context;
  context["filename"] = TCIMValue(dir);
  context["nNamespaces"] = TCIMValue(static_cast<unsigned short>(1));
  if (mode)
    context["mode"] = TCIMValue(mode);
  return context;
}

// The status of a consumer call made by a process without the rights of
// the test (the test runs as root, and root may write anywhere).
int StatusWithoutRights(const std::function<void()>& call) {
  // Empties the stdio buffers before the fork, so that the child does not inherit pending output
  // that it could write a second time.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int status = 0;
    // The group has to go first: once the user id is given up, the process may no longer change
    // its group. Exit status 100 marks a failure of this step and 101, below, an exception of
    // another type, so neither is mistaken for the 27 that the callers expect.
    if (setgid(65534) != 0 || setuid(65534) != 0)
      _exit(100);
    try {
      call();
    } catch (const TTAVIXException& e) {
      // The code travels to the parent as an exit status, which keeps only the low eight bits, so
      // this helper can tell apart codes up to 255.
      status = e.GetCode();
    } catch (...) {
      status = 101;
    }
    // The child has to end here and must not return into the test. _exit also skips the exit
    // handlers and static destructors that belong to the parent's run.
    _exit(status);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A child ended by a signal gives -1, which no exit status (0 to 255) can equal.
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// The name does not depend on the context: an empty one and one with a directory and a mode give
// the same answer.
TEST(HtmlConsumer, ManagerFindsTheConsumerByName) {
  boost::shared_ptr<INamespaceConsumer> consumer = Consumer();
  ASSERT_TRUE(consumer);
  EXPECT_EQ("html", consumer->GetName(TContextMap()));
  EXPECT_EQ("html", consumer->GetName(Context("/nowhere", "qel")));
}

TEST(HtmlConsumer, WritesTheReportTreeOfASnapshot) {
  boost::shared_ptr<INamespaceConsumer> consumer = Consumer();
  ASSERT_TRUE(consumer);
  tavixtest::TempDir tmp;
  const std::string out = tmp.file("report");
  consumer->ConsumeNamespace(LoadSnapshot(), Context(out));
  for (const char* name :
       {"index.html", "logo.html", "navbar.html", "system_overview.html", "global.css", "banner_left.jpg",
        "banner_right.jpg", "e.gif", "i.gif", "w.gif", "vr.html", "vr_rawData_index.html", "vr_rawData_results0.txt",
        "vrHardEventLog1.dat", "logs.html", "logs.1024.html"})
    EXPECT_TRUE(FileExists(out + "/" + name)) << name;
  // This context has no mode, so the sort script is not copied; HtmlConsumerMode covers the mode
  // that does copy it.
  EXPECT_FALSE(FileExists(out + "/tavix_sort.js"));
  const std::string nav = tavixtest::ReadFile(out + "/navbar.html");
  EXPECT_NE(std::string::npos, nav.find("<a href=system_overview.html target=\"data_frame\">System Overview</a>"));
  EXPECT_NE(std::string::npos, nav.find("<a href=logs.1024.html target=\"data_frame\">Log Records</a>"));
  EXPECT_EQ(kHtmlIndexFooter, nav.substr(nav.size() - kHtmlIndexFooter.size()));
  EXPECT_EQ("Controller 1: optimal\nCache: 512 MB\n", tavixtest::ReadFile(out + "/vr_rawData_results0.txt"));
  // The expected file is a line with 2, then two records of four bytes as lower-case hex digits,
  // one record to a line and no line end after the last.
  EXPECT_EQ("2\n0a0b0c0d\n01020304", tavixtest::ReadFile(out + "/vrHardEventLog1.dat"));
}

struct ModeCase {
  const char* mode; // null: no "mode" key
  bool sortScript;
};

// Lets googletest print a readable parameter. A null mode is replaced by a text because streaming
// a null char pointer is undefined.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << (c.mode ? c.mode : "none"); }

class HtmlConsumerMode : public ::testing::TestWithParam<ModeCase> {};

// The script file in the directory and the reference to it in the page have to agree: a page
// naming a script that was not copied would fail, and so would a copy no page uses. The header
// stands at offset 0 in every mode, so the script text can only follow it.
TEST_P(HtmlConsumerMode, OnlyQelCopiesAndUsesTheSortScript) {
  boost::shared_ptr<INamespaceConsumer> consumer = Consumer();
  ASSERT_TRUE(consumer);
  tavixtest::TempDir tmp;
  consumer->ConsumeNamespace(LoadSnapshot(), Context(tmp.path(), GetParam().mode));
  EXPECT_EQ(GetParam().sortScript, FileExists(tmp.file("tavix_sort.js")));
  const std::string page = tavixtest::ReadFile(tmp.file("system_overview.html"));
  EXPECT_EQ(GetParam().sortScript, page.find(kHtmlSortScript) != std::string::npos);
  EXPECT_EQ(0u, page.find(kHtmlHeader));
}

// "QEL" expects no script, which pins the comparison of the mode as case-sensitive.
INSTANTIATE_TEST_SUITE_P(Modes, HtmlConsumerMode,
                         ::testing::Values(ModeCase{"qel", true}, ModeCase{"QEL", false}, ModeCase{"default", false},
                                           ModeCase{nullptr, false}));

TEST(HtmlConsumer, WithoutFilenameWritesNothingAndFails32) {
  boost::shared_ptr<INamespaceConsumer> consumer = Consumer();
  ASSERT_TRUE(consumer);
  // The core log is shared by the whole process, so entries of earlier tests are dropped first;
  // otherwise LogHas could find an old one.
  ClearLog();
  TContextMap context;
  context["mode"] = TCIMValue("qel");
  try {
    consumer->ConsumeNamespace(LoadSnapshot(), context);
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(32, e.GetCode());
  }
  EXPECT_TRUE(LogHas(ILogger::eError, "HTML: 'filename' not passed via context"));
}

// One consumer object serves both calls, the first with "qel" and the second without. A mode kept
// from the first call would put the script into the second tree. The navigation bar and the index
// page do not depend on the mode and must be identical.
TEST(HtmlConsumer, TwoCallsWriteTwoIndependentTrees) {
  boost::shared_ptr<INamespaceConsumer> consumer = Consumer();
  ASSERT_TRUE(consumer);
  tavixtest::TempDir tmp;
  consumer->ConsumeNamespace(LoadSnapshot(), Context(tmp.file("one"), "qel"));
  consumer->ConsumeNamespace(LoadSnapshot(), Context(tmp.file("two")));
  EXPECT_TRUE(FileExists(tmp.file("one/tavix_sort.js")));
  EXPECT_FALSE(FileExists(tmp.file("two/tavix_sort.js")));
  EXPECT_EQ(tavixtest::ReadFile(tmp.file("one/navbar.html")), tavixtest::ReadFile(tmp.file("two/navbar.html")));
  EXPECT_EQ(tavixtest::ReadFile(tmp.file("one/index.html")), tavixtest::ReadFile(tmp.file("two/index.html")));
}

// The directory the caller hands over takes the tree, whatever its path
// leads to by the time the consumer runs: a tree of its own, and the pages
// of a directory written into (a web site).
TEST(HtmlConsumer, WritesInsideTheDirectoryHandedOver) {
  boost::shared_ptr<INamespaceConsumer> consumer = Consumer();
  ASSERT_TRUE(consumer);
  for (const char* tree : {"report", ""}) {
    SCOPED_TRACE(*tree ? "its own tree" : "a web site");
    tavixtest::TempDir tmp;
    ASSERT_EQ(0, ::mkdir(tmp.file("out").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir(tmp.file("victim").c_str(), 0700));
    // The descriptor is taken before the rename and therefore stays with the directory now called
    // "moved", while the old path becomes a link to "victim". Path and descriptor now lead to
    // different places, and the files show which of them the consumer followed.
    const int out = ::open(tmp.file("out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    ASSERT_EQ(0, ::rename(tmp.file("out").c_str(), tmp.file("moved").c_str()));
    ASSERT_EQ(0, ::symlink(tmp.file("victim").c_str(), tmp.file("out").c_str()));
    // With "report" the path names a subdirectory to be made below the descriptor's directory.
    // With the empty name the path ends in a slash and the pages go straight into that directory.
    TContextMap context = Context(tmp.file("out") + "/" + tree, *tree ? nullptr : "qel");
    context[kConsumerDirectoryKey] = TCIMValue(out);
    consumer->ConsumeNamespace(LoadSnapshot(), context);
    ::close(out);
    const std::string written = tmp.file("moved") + (*tree ? "/report" : "");
    EXPECT_TRUE(FileExists(written + "/index.html"));
    EXPECT_TRUE(FileExists(written + "/system_overview.html"));
    // rmdir succeeds only on an empty directory, so this one call proves that nothing at all was
    // written by way of the link.
    EXPECT_EQ(0, ::rmdir(tmp.file("victim").c_str())) << "written through the path";
  }
}

// The new page must start at offset 0, which shows that the stale text was replaced and not added
// to.
TEST(HtmlConsumer, AnExistingDirectoryIsWrittenInto) {
  boost::shared_ptr<INamespaceConsumer> consumer = Consumer();
  ASSERT_TRUE(consumer);
  tavixtest::TempDir tmp;
  ASSERT_TRUE(tavixtest::WriteFile(tmp.file("index.html"), "stale"));
  consumer->ConsumeNamespace(LoadSnapshot(), Context(tmp.path()));
  EXPECT_EQ(0u, tavixtest::ReadFile(tmp.file("index.html")).find("<HTML>\n<HEAD>\n"));
}

// The parent "missing" does not exist, and the consumer is expected to report that with status 11
// and a log entry instead of making the parents itself.
TEST(HtmlConsumer, ADirectoryThatCannotBeMadeFailsWithItsStatus) {
  boost::shared_ptr<INamespaceConsumer> consumer = Consumer();
  ASSERT_TRUE(consumer);
  tavixtest::TempDir tmp;
  ClearLog();
  try {
    consumer->ConsumeNamespace(LoadSnapshot(), Context(tmp.file("missing/report")));
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(11, e.GetCode());
  }
  EXPECT_TRUE(LogHas(ILogger::eError, "HTML: Failed to create html output directory"));
}

TEST(HtmlConsumer, AccessDeniedGives27) {
  boost::shared_ptr<INamespaceConsumer> consumer = Consumer();
  ASSERT_TRUE(consumer);
  tavixtest::TempDir tmp;
  // Mode 0755 lets a process of another user pass through the directory but not create anything in
  // it, which is what the child below needs to meet the right error.
  ASSERT_EQ(0, chmod(tmp.path().c_str(), 0755));
  ASSERT_EQ(0, mkdir(tmp.file("existing").c_str(), 0755));
  // Loaded before any fork, so that the child without rights does not have to read the fixture
  // file.
  boost::shared_ptr<ICIMNamespace> ns = LoadSnapshot();
  // Root is not held back by permission bits, so the calls run in a child that has given up its
  // ids. For an ordinary user, taking the write bit from the directory is enough.
  if (geteuid() == 0) {
    // The directory cannot be made; an existing one cannot be written into.
    EXPECT_EQ(27, StatusWithoutRights([&] { consumer->ConsumeNamespace(ns, Context(tmp.file("report"))); }));
    EXPECT_EQ(27, StatusWithoutRights([&] { consumer->ConsumeNamespace(ns, Context(tmp.file("existing"))); }));
  } else {
    ASSERT_EQ(0, chmod(tmp.file("existing").c_str(), 0555));
    try {
      consumer->ConsumeNamespace(ns, Context(tmp.file("existing")));
      FAIL() << "no exception";
    } catch (const TTAVIXException& e) {
      EXPECT_EQ(27, e.GetCode());
    }
    chmod(tmp.file("existing").c_str(), 0755);
  }
}

TEST(HtmlConsumer, EachFactoryCallMakesAConsumer) {
  // A copy of the library of its own, so that the manager's consumer stays.
  tavixtest::TempDir tmp;
  const std::string copy = tmp.file("libhtmlcopy.nsc.so");
  TOSSpecific::FileCopy(std::string(TAVIX_DIST_DIR) + "/libhtml.nsc.so", copy);
  void* handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(handle) << dlerror();
  // The symbol is looked up by its plain name, so the library has to export it unmangled. Both
  // consumers have to be used before dlclose, because their code lives in the library.
  TCreateINamespaceConsumerFunc factory =
      reinterpret_cast<TCreateINamespaceConsumerFunc>(dlsym(handle, "html_CreateINamespaceConsumer"));
  ASSERT_TRUE(factory);
  INamespaceConsumer* first = factory();
  ASSERT_TRUE(first);
  EXPECT_EQ("html", first->GetName(TContextMap()));
  INamespaceConsumer* second = factory();
  ASSERT_TRUE(second);
  // The second consumer writes a complete report while the first still exists, so the two must not
  // depend on each other.
  second->ConsumeNamespace(LoadSnapshot(), Context(tmp.file("report")));
  EXPECT_TRUE(FileExists(tmp.file("report/index.html")));
  dlclose(handle);
}

} // namespace
