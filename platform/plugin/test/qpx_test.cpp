// The plain-function interface called directly, and registrations made
// outside a library load.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <gtest/gtest.h>
#include <boost/pointer_cast.hpp>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include <plugin/PluginManager.h>
#include <plugin/qpx.h>
#include "PluginTestSupport.h"

using namespace NQORVTAVIX20;
using namespace plugintest;

// The records are laid out for this platform, not for the 32-bit one.
static_assert(sizeof(qpxPluginCallbacks) == 6 * sizeof(void*), "callbacks record layout");
static_assert(sizeof(qpxStatus) == 4, "status record layout");

namespace {

qpxStatus Ok(TCPluginCallbacks*) { return qpxStatus{0}; }
qpxStatus NoData(TCPluginCallbacks*, qpxiIOHandle*, const char**, int) { return qpxStatus{0}; }
// Both version fields stay null from the memset. The type differs from the eCollector of
// TDirectPlugin, so the scenario below can tell the two records apart by type as well as by name.
qpxPluginInfo Info(TCPluginCallbacks*) {
  qpxPluginInfo info;
  std::memset(&info, 0, sizeof(info));
  info.name = "Direct Plain";
  info.type = eAnalyzer;
  return info;
}

// A complete record that registration accepts. Tests copy it and spoil one field, so a refusal can
// be traced to that field.
qpxPluginCallbacks Callbacks() {
  qpxPluginCallbacks c;
  std::memset(&c, 0, sizeof(c));
  c.size = sizeof(c);
  c.Init = Ok;
  c.DeInit = Ok;
  c.GetData = NoData;
  c.GetInfo = Info;
  return c;
}

} // namespace

// Runs a table of calls that each have one thing wrong and expects eStatusFailed as a returned
// status, not as an exception.
TEST(Qpx, NullArgumentsAndBadRecordsAreRefused) {
  qpxPluginCallbacks good = Callbacks();
  qpxPluginCallbacks small = good;
  small.size = 24;
  qpxPluginCallbacks noData = good;
  noData.GetData = nullptr;
  qpxPluginCallbacks noInfo = good;
  noInfo.GetInfo = nullptr;
  TCPluginCallbacks* handle = nullptr;
  const TPluginManagerProvider* record = nullptr;
  const char* path = nullptr;
  // A real date-time, so that in its row the null output is the only reason to refuse.
  TCIMDateTime stamp;
  struct Case {
    const char* what;
    // The lambdas capture by reference and run only in the loop below, so the records and out
    // variables above must stay in scope and unchanged until then.
    std::function<qpxStatus()> call;
  } cases[] = {
      {"register null record", [&] { return qpxRegisterPlugin(nullptr, &handle); }},
      {"register null handle", [&] { return qpxRegisterPlugin(&good, nullptr); }},
      {"register 32-bit size", [&] { return qpxRegisterPlugin(&small, &handle); }},
      {"register without GetData", [&] { return qpxRegisterPlugin(&noData, &handle); }},
      {"register without GetInfo", [&] { return qpxRegisterPlugin(&noInfo, &handle); }},
      {"handle of null plug-in", [&] { return qpxGetHandle(nullptr, &record); }},
      {"path of null plug-in", [&] { return qpxGetPluginPath(nullptr, &path); }},
      {"instance in null output", [&] { return qpxGetInstance(nullptr, "TEST_Plain"); }},
      {"property in null output", [&] { return qpxAddProperty(nullptr, "Name", "x"); }},
      {"date-time in null output", [&] { return qpxAddDateTimeProperty(nullptr, "Stamp", &stamp); }},
      {"add to null output", [&] { return qpxAddInstance(nullptr); }},
      {"new date-time into null", [&] { return qpxNewCIMDateTime(nullptr); }},
      {"set null date-time", [&] { return qpxSetDateTime(nullptr, 2011, 1, 1, 0, 0, 0, 0, 0); }},
      {"new array into null", [&] { return qpxNewCIMValueArray(nullptr); }},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.call().status, static_cast<uint32_t>(TTAVIXStatusCode::eStatusFailed)) << c.what;
  // The refused registrations that were given this handle must not have written to it.
  EXPECT_EQ(handle, nullptr);
}

// Checks the text form of valid dates, then that each invalid one throws, and last that both kinds
// of record can be made and deleted.
TEST(Qpx, DateTimeRecordsTakeTimeStampsAndRefuseInvalidOnes) {
  TCIMDateTime* record = nullptr;
  ASSERT_EQ(qpxNewCIMDateTime(&record).status, 0u);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(qpxSetDateTime(record, 1970, 1, 2, 12, 0, 0, 0, 0).status, 0u);
  EXPECT_EQ(record->ToString(), "19700102120000.000000+000");
  // The last two arguments are microseconds and the UTC offset in minutes: 250 prints as the six
  // digits 000250, and -300, five hours west, as -300.
  EXPECT_EQ(qpxSetDateTime(record, 2011, 3, 2, 7, 5, 9, 250, -300).status, 0u);
  EXPECT_EQ(record->ToString(), "20110302070509.000250-300");
  struct Case {
    const char* what;
    uint16_t month;
    uint32_t day;
    uint16_t hour;
  } bad[] = {
      {"month 13", 13, 1, 0},
      {"month 0", 0, 1, 0},
      {"day 0", 1, 0, 0},
      {"February 30", 2, 30, 0},
      {"hour 25", 1, 1, 25},
      // Would wrap round to day 1 in a 16-bit day.
      {"day 65537", 1, 65537, 0},
  };
  for (const Case& c : bad) {
    try {
      // An invalid date throws, while a null record in the test above returns a status. The line
      // after this one is reached only when the date was accepted, and then fails the test.
      qpxSetDateTime(record, 2011, c.month, c.day, c.hour, 0, 0, 0, 0);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const TTAVIXException& e) {
      EXPECT_EQ(e.GetCode(), TTAVIXStatusCode::eStatusInvalidDate) << c.what;
    }
  }
  qpxDeleteCIMDateTime(record);
  // Deleting null must be harmless; the test has only to get past this call.
  qpxDeleteCIMDateTime(nullptr);

  TCIMValueArray* array = nullptr;
  ASSERT_EQ(qpxNewCIMValueArray(&array).status, 0u);
  ASSERT_NE(array, nullptr);
  // Puts an element in, so that the delete has to deal with an array that is not empty.
  array->values.push_back(TCIMValue(1u));
  qpxDeleteCIMValueArray(array);
  qpxDeleteCIMValueArray(nullptr);
}

TEST(Qpx, WriteLogWritesOneEntryWithTheSeverity) {
  TLogger::Initialize();
  TRootObject::GetCoreLogger()->SetLogLevel(4);
  // Taken after the logger is set up, so the count below covers just the two qpxWriteLog calls.
  size_t mark = tavixtest::CoreLogSize();
  qpxWriteLog(ILogger::eHeavyHitter, "qpx finding");
  // A null text must add no entry, which is why the log may grow by one and not by two.
  qpxWriteLog(ILogger::eError, nullptr);
  const auto& entries = TRootObject::GetCoreLogger()->GetLogEntries();
  // Fatal on purpose: with at least one entry proved, the calls to back() below are valid.
  ASSERT_EQ(entries.size(), mark + 1);
  EXPECT_EQ(entries.back().message, "qpx finding");
  EXPECT_EQ(entries.back().severity, ILogger::eHeavyHitter);
}

// ---------------------------------------------------------------------------
// Registrations outside a library load (a process of its own: they join the
// plug-ins of the process for good)

namespace {

// Counts its Init calls in an int owned by the scenario, so the count can be read without touching
// the plug-in. That int must outlive the last Init call.
class TDirectPlugin : public IPluginCallbacks, public IPluginBasicQueryCallbacks {
public:
  explicit TDirectPlugin(int* calls) : fCalls(calls) {}
  qpxPluginType GetType() override { return eCollector; }
  std::string GetName() override { return "Direct Object"; }
  std::string GetVersion() override { return kPluginVersion; }
  std::string GetInterfaceVersion() override { return qpxPluginInterfaceVersion; }
  void PrepareForUnload() override { delete this; }
  void Init() override { ++*fCalls; }
  void DeInit() override {}
  void GetData(boost::shared_ptr<ICIMNamespace>, std::vector<boost::shared_ptr<ICIMClass>>&) override {}

private:
  int* fCalls;
};

// Runs in the child process of the death test. Failures recorded by gtest there would not reach
// the parent, so each failed check is printed to stderr and counted, and the count is returned.
int OutsideLoadScenario() {
  int failures = 0;
  auto expect = [&](bool ok, const std::string& what) {
    if (!ok) {
      std::cerr << "FAILED: " << what << "\n";
      ++failures;
    }
  };
  boost::shared_ptr<TPluginManagerNamespace> manager =
      boost::dynamic_pointer_cast<TPluginManagerNamespace>(TestRun().Keeper().plugins);
  int inits = 0;
  TDirectPlugin* object = new TDirectPlugin(&inits);
  TPluginManagerProvider* record = manager->RegisterPlugin(object);
  expect(record != nullptr, "object registered");
  // Registration goes by the object's address: a second call gives back the existing record and
  // makes no new one.
  expect(manager->RegisterPlugin(object) == record, "registering again gives the same record");
  expect(manager->RegisterPlugin(nullptr) == nullptr, "null refused");
  expect(inits == 0, "no Init inside RegisterPlugin");

  qpxPluginCallbacks callbacks = Callbacks();
  TCPluginCallbacks* handle = nullptr;
  expect(qpxRegisterPlugin(&callbacks, &handle).status == 0 && handle, "plain plug-in registered");

  // Asking for the names is the first use of the manager after the registrations, and it starts
  // the waiting plug-ins: inits is 0 just before this call and 1 after it.
  std::vector<std::string> names = ProviderNames(TestRun().Keeper().plugins);
  expect(inits == 1, "Init before the first use");
  // The size is tested first because size() - 2 is unsigned and would wrap to a huge index with
  // fewer than two names. Other plug-ins may stand before these two.
  expect(names.size() >= 2 && names[names.size() - 2] == "Direct Object" && names.back() == "Direct Plain",
         "offered last, under their display names");
  expect(record->GetPath().empty(), "no library path");
  const char* path = nullptr;
  // The same lack of a library shows in two ways: the object's record has an empty path, while the
  // plain function returns status 3.
  expect(qpxGetPluginPath(handle, &path).status == 3, "plain plug-in without a path");
  const TPluginManagerProvider* plainRecord = nullptr;
  expect(qpxGetHandle(handle, &plainRecord).status == 0 && plainRecord &&
             plainRecord->GetDisplayName() == "Direct Plain" && plainRecord->GetType() == eAnalyzer,
         "plain record");
  expect(manager->SearchForPluginByName("Direct Object") == record, "found by display name");
  return failures;
}

} // namespace

TEST(QpxDeathTest, PluginsRegisteredOutsideALoadJoinAtTheNextUse) {
  // In this style the child starts the test program anew and runs only this test, so it does not
  // inherit the parent's threads or state.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The count is reduced to 0 or 1 because an exit status keeps only its low 8 bits on POSIX
  // systems: 256 failures would otherwise read as success. The empty pattern accepts whatever the
  // child prints.
  EXPECT_EXIT(std::exit(OutsideLoadScenario() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
