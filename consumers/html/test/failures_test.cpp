// Files of the tree that cannot be written out: every one is a failure.
#include <gtest/gtest.h>

#include <functional>
#include <sys/wait.h>
#include <unistd.h>
#include <tavixcore/TAVIXException.h>
#include "HtmlTestSupport.h"

namespace {

using namespace htmltest;
typedef TReportParameters::TReportProperty TProperty;

// A namespace with one event, one RAID command and one controller log.
boost::shared_ptr<ICIMNamespace> MakeNamespace() {
  // Every writer call in WriteEverything finds one instance to work on here, so each of the files
  // named in the cases below has a reason to be written.
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  tavixtest::DeclareStandardQualifiers(ns);
  tavixtest::AddClass(ns, "T_Events", "",
                      {tavixtest::KeyProp("RecordID", TCIMValue::Null(T::eUint32)),
                       tavixtest::Prop("Message", TCIMValue::Null(T::eString))});
  tavixtest::AddInstance(ns, "T_Events", {{"RecordID", TCIMValue(1u)}, {"Message", TCIMValue("m")}});
  tavixtest::AddClass(ns, "QORVEX_vrRawData", "",
                      {tavixtest::KeyProp("Command", TCIMValue::Null(T::eString)),
                       tavixtest::Prop("RawResults", TCIMValue::Null(T::eString | T::eArrayFlag))});
  tavixtest::AddInstance(ns, "QORVEX_vrRawData", {{"Command", TCIMValue("c")}, {"RawResults", Strings({"r"})}});
  tavixtest::AddClass(ns, "QORVEX_vrEventLog", "",
                      {tavixtest::KeyProp("ControllerNum", TCIMValue::Null(T::eUint16)),
                       tavixtest::Prop("NumEntries", TCIMValue::Null(T::eUint32))});
  tavixtest::AddInstance(ns, "QORVEX_vrEventLog",
                         {{"ControllerNum", TCIMValue(static_cast<unsigned short>(1))}, {"NumEntries", TCIMValue(3u)}});
  return ns;
}

// A report over T_Events with Message as its one column, at full width. The second argument,
// events, is the stem of the names events.html and events_list.html in the cases below.
TReportParameters Events() {
  TReportParameters parameters("Events", "events", TReportParameters::eLogReport);
  TReportParameters::TReportClass cls("T_Events");
  cls.AddProperty(TProperty("Message", "100%", "", "", ""));
  parameters.AddClass(cls);
  return parameters;
}

// The callback holds a reference to out and appends each instance to it. The class pointer is used
// unchecked, so the namespace must hold QORVEX_vrEventLog.
std::vector<boost::shared_ptr<ICIMInstance>> Controllers(const boost::shared_ptr<ICIMNamespace>& ns) {
  std::vector<boost::shared_ptr<ICIMInstance>> out;
  ns->GetClass("QORVEX_vrEventLog")->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(out), true);
  return out;
}

// Runs the whole tree's writing in order; the case names the file that
// lands on a full disk.
void WriteEverything(THtmlWriter& writer, const std::string& out, const boost::shared_ptr<ICIMNamespace>& ns,
                     const std::string& mode) {
  // The context entry filename carries the output directory, not a file. Initialize comes first,
  // the page calls stand between OpenReport and CloseReport, and Finish comes last. Nothing is
  // caught here, so a failure in any step reaches the calling test and ends the run there.
  TContextMap context;
  context["filename"] = TCIMValue(out);
  context["mode"] = TCIMValue(mode);
  writer.Initialize(ns, context, AssetRoot());
  writer.WriteIndexHeader();
  writer.WriteWindowsLogReport(Events());
  std::string text;
  std::string link;
  writer.WriteVaultrayRawDataReport(text, link);
  // The path has no extension; the page appears as vr.html.
  writer.OpenReport(out + "/vr");
  writer.WriteReportHeader();
  writer.WriteVaultrayEventLog(Controllers(ns), "Hard Event Log", "vrHardEventLog");
  writer.WriteReportFooter();
  writer.CloseReport();
  writer.WriteIndexFooter();
  writer.Finish();
}

class HtmlFullDisk : public ::testing::TestWithParam<const char*> {};

TEST_P(HtmlFullDisk, AFileThatCannotBeWrittenOutFailsWith11) {
  if (!FileExists("/dev/full"))
    GTEST_SKIP() << "no /dev/full on this machine";
  tavixtest::TempDir tmp;
  const std::string out = tmp.file("out");
  // The directory is made before the writer runs so that the obstacle is already in place when
  // Initialize starts.
  ASSERT_EQ(0, mkdir(out.c_str(), 0755));
  // A directory at the name: the finished file cannot take it.
  ASSERT_EQ(0, mkdir((out + "/" + GetParam()).c_str(), 0755));
  THtmlWriter writer;
  // The try block spans the whole run because the blocked file may come early, such as index.html,
  // or late, such as vr.html. FAIL returns from the test instead of throwing, so the catch below
  // does not see it.
  try {
    WriteEverything(writer, out, MakeNamespace(), "qel");
    FAIL() << "no exception";
  } catch (const TTAVIXException& e) {
    EXPECT_EQ(11, e.GetCode());
  }
}

// One test per name, each with its own directory: the first exception ends a run, so two blocked
// files in one run would test only the earlier one.
INSTANTIATE_TEST_SUITE_P(Files, HtmlFullDisk,
                         ::testing::Values("index.html", "logo.html", "navbar.html", "winlog_detail.html",
                                           "events.html", "events.512.html", "events_list.html",
                                           "vr_rawData_index.html", "vr_rawData_results0.txt", "vr.html",
                                           "vrHardEventLog1.dat"));

// The counterpart to the cases above: the same calls succeed when no name is blocked, so their
// failures come from the blocked name. The parameterized tests run as Files/HtmlFullDisk, which is
// why this plain test can use the same suite name.
TEST(HtmlFullDisk, TheWholeTreeIsWrittenWhenNothingFails) {
  tavixtest::TempDir tmp;
  THtmlWriter writer;
  WriteEverything(writer, tmp.file("out"), MakeNamespace(), "qel");
  for (const char* name : {"index.html", "logo.html", "navbar.html", "winlog_detail.html", "events.html",
                           "events.512.html", "events_list.html", "events.512_list.html", "vr_rawData_index.html",
                           "vr_rawData_results0.txt", "vr.html", "vrHardEventLog1.dat", "tavix_sort.js"})
    EXPECT_TRUE(FileExists(tmp.file("out/") + name)) << name;
}

// A file the writer may not create: 27. Root may create any file, so the
// call runs in a child process without root's rights.
class HtmlAccessDenied : public ::testing::TestWithParam<const char*> {};

TEST_P(HtmlAccessDenied, AFileThatMayNotBeCreatedFailsWith27) {
  tavixtest::TempDir tmp;
  // The child process gives up root's identity and must still be able to pass through this
  // directory to reach out.
  ASSERT_EQ(0, chmod(tmp.path().c_str(), 0755));
  const std::string out = tmp.file("out");
  boost::shared_ptr<ICIMNamespace> ns = MakeNamespace();
  THtmlWriter writer;
  TContextMap context;
  context["filename"] = TCIMValue(out);
  // Initialize has to run while the directory can still be written; the chmod below also needs the
  // directory to exist.
  writer.Initialize(ns, context, AssetRoot());
  // Reading and searching stay allowed, but no new entry can be created, so the next file the
  // writer tries to create is refused.
  ASSERT_EQ(0, chmod(out.c_str(), 0555));
  const std::string what = GetParam();
  // Shared by both branches below, so the same call is tested with and without a child process. It
  // lets exceptions through, as each branch reports them in its own way.
  auto call = [&] {
    if (what == "page")
      writer.OpenReport(out + "/page");
    else if (what == "detail")
      writer.WriteWindowsLogReport(Events());
    else if (what == "rawdata") {
      std::string text, link;
      writer.WriteVaultrayRawDataReport(text, link);
    } else if (what == "index")
      writer.WriteIndexFile(out);
  };
  // Stays -1 when the call returns normally, so a call that wrongly succeeds cannot pass for 27.
  int status = -1;
  if (geteuid() != 0) {
    try {
      call();
    } catch (const TTAVIXException& e) {
      status = e.GetCode();
    }
  } else {
    // Empties the stdio buffers before the fork, so the child holds no copy of pending output that
    // it could print a second time.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int code = 0;
      // The group goes first, because a process that has given up root's user id may no longer
      // change its group. Exit code 100 keeps a failure here apart from the codes of the call.
      if (setgid(65534) != 0 || setuid(65534) != 0)
        _exit(100);
      try {
        call();
      } catch (const TTAVIXException& e) {
        code = e.GetCode();
      } catch (...) {
        code = 101;
      }
      // Leaves at once, without running exit handlers or the destructors of the test's locals,
      // which belong to the parent. An exit status carries eight bits, so the code must stay below
      // 256; 27 fits.
      _exit(code);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  }
  EXPECT_EQ(27, status);
  // Gives back the write permission, without which an ordinary user could not remove the files
  // inside.
  chmod(out.c_str(), 0755);
}

// The names must match the comparisons in call. An unknown name would call nothing and fail with
// -1, or with 0 from the child.
INSTANTIATE_TEST_SUITE_P(Files, HtmlAccessDenied, ::testing::Values("page", "detail", "rawdata", "index"));

} // namespace
