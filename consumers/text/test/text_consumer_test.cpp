// The consumer "text" as the collector reaches it: loaded by the consumer
// manager from the run directory, writing <filename>.txt.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <consumerbase/NamespaceConsumer.h>
#include <consumerbase/NamespaceConsumerManager.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/TAVIXException.h>
#include "TextFixture.h"

using namespace NQORVTAVIX20;
using namespace texttest;
using tavixtest::AddClass;
using tavixtest::AddInstance;
using tavixtest::KeyProp;
using tavixtest::Prop;

namespace {

// A small snapshot: the system, its operating system, a group of classes,
// sensors and log records, with fixed times so the report is the same on
// every run.
boost::shared_ptr<ICIMNamespace> MakeSnapshot() {
  // The disk namespace already carries the standard qualifiers and T_Disk, so the classes below
  // are added to it rather than to an empty one.
  boost::shared_ptr<ICIMNamespace> ns = MakeDiskNamespace();
  AddClass(ns, "QORVEX_ComputerSystem", "",
           {KeyProp("CreationClassName", TCIMValue::Null(T::eString)), KeyProp("Name", TCIMValue::Null(T::eString)),
            Prop("MachineTypeModel", TCIMValue::Null(T::eString)), Prop("SerialNumber", TCIMValue::Null(T::eString)),
            Prop("ProductName", TCIMValue::Null(T::eString))});
  AddClass(ns, "QORVEX_OperatingSystem", "",
           {KeyProp("Name", TCIMValue::Null(T::eString)), Prop("OSType", TCIMValue::Null(T::eUint16))});
  AddInstance(ns, "QORVEX_ComputerSystem",
              {{"CreationClassName", TCIMValue("QORVEX_ComputerSystem")},
               {"Name", TCIMValue("host1")},
               {"MachineTypeModel", TCIMValue("8863-1RU")},
               {"SerialNumber", TCIMValue("KQ1234")},
               {"ProductName", TCIMValue("Test Server")}});
  AddInstance(ns, "QORVEX_OperatingSystem",
              {{"Name", TCIMValue("Debian GNU/Linux 12")}, {"OSType", TCIMValue((unsigned short)36)}});

  // disk1 goes in before disk0 and is the one with Paths; disk0 sets none, so the snapshot holds
  // both a filled and an unset array.
  AddInstance(ns, "T_Disk",
              {{"Name", TCIMValue("disk1")},
               {"Model", TCIMValue("ST4000")},
               {"Capacity", TCIMValue(4000u)},
               {"Paths", Strings({"/dev/sdb", "/dev/sg1", "/dev/disk/by-id/wwn-0x5000c500a1b2c3d4"})}});
  AddInstance(ns, "T_Disk",
              {{"Name", TCIMValue("disk0")}, {"Model", TCIMValue("ST2000")}, {"Capacity", TCIMValue(2000u)}});

  AddClass(ns, "QORVEX_SP_NumericSensor", "",
           {KeyProp("DeviceID", TCIMValue::Null(T::eString)), Prop("SensorDescription", TCIMValue::Null(T::eString)),
            Prop("CurrentReading", TCIMValue::Null(T::eSint32)), Prop("UnitModifier", TCIMValue::Null(T::eSint32)),
            Prop("BaseUnits", TCIMValue::Null(T::eUint16))});
  AddInstance(ns, "QORVEX_SP_NumericSensor",
              {{"DeviceID", TCIMValue("temp1")},
               {"SensorDescription", TCIMValue("Ambient")},
               {"CurrentReading", TCIMValue(23)},
               {"UnitModifier", TCIMValue(0)},
               {"BaseUnits", TCIMValue((unsigned short)2)}});
  // The reading is scaled by a power of ten: 1207 with modifier -2 is 1207 * 0.01 = 12.07, which
  // WritesTheReportOfASnapshot looks for as "12.07 Volts".
  AddInstance(ns, "QORVEX_SP_NumericSensor",
              {{"DeviceID", TCIMValue("volt1")},
               {"SensorDescription", TCIMValue("12V")},
               {"CurrentReading", TCIMValue(1207)},
               {"UnitModifier", TCIMValue(-2)},
               {"BaseUnits", TCIMValue((unsigned short)5)}});

  AddClass(ns, "QORVEX_LogRecord", "",
           {KeyProp("LogName", TCIMValue::Null(T::eString)), KeyProp("RecordID", TCIMValue::Null(T::eString)),
            KeyProp("MessageTimestamp", TCIMValue::Null(T::eDateTime)), Prop("Message", TCIMValue::Null(T::eString))});
  // The two record classes name QORVEX_LogRecord as their parent, so it is declared first and they
  // take its three keys from it.
  AddClass(ns, "QORVEX_TAVIXLogRecord", "QORVEX_LogRecord", {Prop("Type", TCIMValue::Null(T::eUint16))});
  AddClass(ns, "QORVEX_HeavyHittersLogRecord", "QORVEX_LogRecord", {});
  AddInstance(ns, "QORVEX_TAVIXLogRecord",
              {{"LogName", TCIMValue("QORV TAVIX core log")},
               {"RecordID", TCIMValue("0")},
               {"MessageTimestamp", TCIMValue(TCIMDateTime(2023, 5, 6, 7, 8, 9, 0, 120))},
               {"Message", TCIMValue("TAVIX was run with the following command line arguments: '-b -text '.")},
               {"Type", TCIMValue((unsigned short)2)}});
  // The text is 63 + 100 + 30 = 193 characters. A 100% table is 200 columns wide, so even a 97%
  // column, 194 - 2 = 192 columns, is one short of holding it on a single line.
  AddInstance(ns, "QORVEX_TAVIXLogRecord",
              {{"LogName", TCIMValue("QORV TAVIX core log")},
               {"RecordID", TCIMValue("1")},
               {"MessageTimestamp", TCIMValue(TCIMDateTime(2023, 5, 6, 7, 8, 10, 0, 120))},
               {"Message", TCIMValue("A message long enough to need a continuation line in its cell: " +
                                     std::string(100, '.') + " and this is where it goes on.")},
               {"Type", TCIMValue((unsigned short)1)}});
  // This time has offset 0 while the two above have 120 minutes. 07:08:10 there is 05:08:10 UTC,
  // so this record is 50 seconds later although its hour reads earlier.
  AddInstance(ns, "QORVEX_HeavyHittersLogRecord",
              {{"LogName", TCIMValue("QORV TAVIX heavy hitters log")},
               {"RecordID", TCIMValue("2")},
               {"MessageTimestamp", TCIMValue(TCIMDateTime(2023, 5, 6, 5, 9, 0, 0, 0))},
               {"Message", TCIMValue("(finding) A disk reports a predicted failure.")}});
  return ns;
}

class TextConsumerTest : public ::testing::Test {
protected:
  // Runs once, before the first SetUp, because the manager finds the consumer's library under this
  // root path.
  static void SetUpTestSuite() { TOSSpecific::SetTAVIXRootPath(TAVIX_DIST_DIR); }

  void SetUp() override {
    consumer = TNamespaceConsumerManager::GetInstance()->GetConsumer("text");
    // A fatal failure here keeps the test body from running, so the tests may use the pointer
    // without checking it.
    ASSERT_TRUE(consumer) << "libtext.nsc.so not loaded from " << TAVIX_DIST_DIR;
    // The name has no extension: the writer appends ".txt", which is why the tests read base +
    // ".txt".
    base = dir.file("8863-1RU_KQ1234_20230506-070809");
  }

  TContextMap Context(const std::string& filename) {
    // No directory descriptor is set here, so the writer opens the directory from the path itself;
    // a test that hands one over adds kConsumerDirectoryKey.
    TContextMap context;
    context["filename"] = TCIMValue(filename);
    context["nNamespaces"] = TCIMValue((unsigned short)1);
    return context;
  }

  // The status ConsumeNamespace throws, 0 when it returns.
  int Consume(const boost::shared_ptr<ICIMNamespace>& ns, const TContextMap& context) {
    // Only TTAVIXException becomes a status. Anything else leaves this method and fails the test
    // as an unexpected exception.
    try {
      consumer->ConsumeNamespace(ns, context);
      return 0;
    } catch (const TTAVIXException& e) {
      return e.GetCode();
    }
  }

  tavixtest::TempDir dir;
  std::string base;
  boost::shared_ptr<INamespaceConsumer> consumer;
};

TEST_F(TextConsumerTest, WritesTheReportOfASnapshot) {
  ASSERT_EQ(Consume(MakeSnapshot(), Context(base)), 0);
  const std::string text = tavixtest::ReadFile(base + ".txt");
  // The whole text is compared, so a change to the snapshot or the layout needs a new golden file.
  // The two searches below don't depend on that file and still hold after it is regenerated.
  ExpectGolden(text, "consumer_report.txt");
  EXPECT_NE(text.find(" System Overview\n"), std::string::npos);
  EXPECT_NE(text.find("12.07 Volts"), std::string::npos);
}

TEST_F(TextConsumerTest, ASecondRunRewritesTheFile) {
  // The old content is a single character the report doesn't use, so any of it left behind after
  // the run shows up in the search for '#'.
  ASSERT_TRUE(tavixtest::WriteFile(base + ".txt", std::string(100000, '#')));
  ASSERT_EQ(Consume(MakeSnapshot(), Context(base)), 0);
  const std::string first = tavixtest::ReadFile(base + ".txt");
  EXPECT_EQ(first.find('#'), std::string::npos);
  // This run meets a report the consumer wrote itself, and the equal text also shows that no table
  // state or output is carried over from the run before.
  ASSERT_EQ(Consume(MakeSnapshot(), Context(base)), 0);
  EXPECT_EQ(tavixtest::ReadFile(base + ".txt"), first);
}

// The directory the caller hands over takes the report, whatever its path
// leads to by the time the consumer runs.
TEST_F(TextConsumerTest, WritesInsideTheDirectoryHandedOver) {
  ASSERT_EQ(0, ::mkdir(dir.file("out").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir(dir.file("victim").c_str(), 0700));
  // The descriptor stays with the directory itself. After the rename it refers to "moved", while
  // the path "out" becomes a link to "victim".
  const int out = ::open(dir.file("out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(out, 0);
  ASSERT_EQ(0, ::rename(dir.file("out").c_str(), dir.file("moved").c_str()));
  ASSERT_EQ(0, ::symlink(dir.file("victim").c_str(), dir.file("out").c_str()));
  TContextMap context = Context(dir.file("out/report"));
  // With a descriptor in the context the writer doesn't open the path's directory; it takes only
  // the part after the last slash, "report.txt", and creates it there.
  context[kConsumerDirectoryKey] = TCIMValue(out);
  EXPECT_EQ(Consume(MakeSnapshot(), context), 0);
  ::close(out);
  EXPECT_NE(tavixtest::ReadFile(dir.file("moved/report.txt")).find(" System Overview\n"), std::string::npos);
  // rmdir succeeds only on an empty directory, so it also proves that nothing was left in
  // "victim".
  EXPECT_EQ(0, ::rmdir(dir.file("victim").c_str())) << "written through the path";
}

TEST_F(TextConsumerTest, NameAndFactory) {
  // The filename is a number on purpose: GetName must not depend on the context, and must return
  // the same string object each time, not just an equal one.
  TContextMap odd;
  odd["filename"] = TCIMValue(3);
  const std::string& name = consumer->GetName(TContextMap());
  EXPECT_EQ(name, "text");
  EXPECT_EQ(&consumer->GetName(odd), &name);

  // The manager has already loaded this library, so dlopen returns the loaded copy with one more
  // reference, and the factory's object can be compared with the manager's.
  void* library = ::dlopen(TNamespaceConsumerManager::LibraryPath("text").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(library) << ::dlerror();
  void* symbol = ::dlsym(library, "text_CreateINamespaceConsumer");
  ASSERT_TRUE(symbol) << "the factory is not exported unmangled";
  TCreateINamespaceConsumerFunc create = reinterpret_cast<TCreateINamespaceConsumerFunc>(symbol);
  INamespaceConsumer* first = create();
  EXPECT_EQ(create(), first);
  EXPECT_EQ(first, consumer.get());
  ::dlclose(library); // the manager keeps its own handle
}

TEST_F(TextConsumerTest, FailuresAreReported) {
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("plain"), "x"));
  TContextMap none;
  none["nNamespaces"] = TCIMValue((unsigned short)1);
  struct TCase {
    const char* what;
    TContextMap context;
    int status;
  };
  // Without a filename the writer stops before it touches any directory. The other two cases fail
  // while the report's directory is being opened.
  const std::vector<TCase> cases = {
      {"no filename", none, 32},
      {"below a regular file", Context(dir.file("plain") + "/x"), 11},
      {"in a missing directory", Context(dir.file("missing") + "/x"), 11},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Consume(MakeSnapshot(), c.context), c.status) << c.what;
  EXPECT_EQ(tavixtest::ReadFile(dir.file("plain")), "x");
  // stat has to fail: the missing directory must not have been created on the way to the error.
  struct stat info;
  EXPECT_NE(::stat((dir.file("missing")).c_str(), &info), 0);
}

TEST_F(TextConsumerTest, AFullDeviceIsStatus11) {
  if (::access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no writable /dev/full";
  // The writer turns away only a directory when it starts, so the link is refused later, when the
  // finished report is put in place, and that failure is the status expected here.
  ASSERT_EQ(::symlink("/dev/full", (base + ".txt").c_str()), 0);
  EXPECT_EQ(Consume(MakeSnapshot(), Context(base)), 11);
}

// Access denied needs a user whom permissions bind: as root the check runs
// as nobody in a child process.
TEST_F(TextConsumerTest, AccessDeniedIsStatus27) {
  const std::string locked = dir.file("locked");
  // Mode 0555 allows the directory to be opened and searched but not written, so the failure comes
  // from creating the file in it.
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  // The user nobody must be able to pass through the temporary directory, or the child would be
  // stopped before it reaches "locked".
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  if (::geteuid() != 0) {
    EXPECT_EQ(Consume(MakeSnapshot(), Context(locked + "/report")), 27);
    return;
  }
  boost::shared_ptr<ICIMNamespace> ns = MakeSnapshot();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 90 tells the parent that the switch of user failed; it must differ from the statuses the
    // consumer can give here.
    int code = 90;
    // The group is changed first, since after setuid the process no longer has the right to do it.
    // _exit then ends the child without running the parent's test cleanup a second time.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0)
      code = Consume(ns, Context(locked + "/report"));
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code means something only if the child ended normally, so this is checked before it
  // is read.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 90)
    GTEST_SKIP() << "cannot switch to the user nobody here";
  EXPECT_EQ(WEXITSTATUS(status), 27);
}

} // namespace
