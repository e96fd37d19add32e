// The start-up every plug-in library shares: with and without a manager.
#include <plugin/Registration.h>

#include <stdexcept>
#include <gtest/gtest.h>
#include <tavixcore/Logger.h>
#include "PluginTestSupport.h"

using namespace NQORVTAVIX20;

namespace {

// Log entries as pairs of severity and message, in the order they were written.
typedef std::vector<std::pair<int, std::string>> TEntries;

// Shared by the tests because a start function is a plain function pointer and can carry no state;
// each case sets it to 0 first.
int gStarts = 0;
void CountStart() { ++gStarts; }
void ThrowingStart() { throw std::runtime_error("no tables"); }
void OddStart() { throw 7; }

TEST(PluginRegistration, WithoutAManagerNothingIsMadeAndThatIsSaidOnce) {
  // Each case runs in a process of its own: no "plugin" namespace lives here.
  ASSERT_FALSE(FindPluginManager());
  const size_t mark = tavixtest::CoreLogSize();
  gStarts = 0;
  StartPlugin("Counter", CountStart);
  EXPECT_EQ(0, gStarts);
  EXPECT_EQ(nullptr, RegisterWithPluginManager(nullptr, "Direct"));
  EXPECT_EQ((TEntries{{ILogger::eError, "Counter: no plug-in manager to register with"},
                      {ILogger::eError, "Direct: no plug-in manager to register with"}}),
            tavixtest::CoreLogEntries(mark));
}

TEST(PluginRegistration, WithAManagerTheStartRunsAndNothingItThrowsGetsOut) {
  // Kept in a named variable to the end of the test, since FindPluginManager and StartPlugin below
  // need the manager that comes with these namespaces.
  tavixtest::PluginRun::Namespaces live = plugintest::Fresh();
  ASSERT_TRUE(FindPluginManager());
  // The throwing functions leave the counter alone, so their expected count is 0 although they are
  // called; the logged error is what shows the call.
  struct TCase {
    void (*start)();
    int starts;
    TEntries logged;
  } cases[] = {
      {CountStart, 1, {}},
      {ThrowingStart, 0, {{ILogger::eError, "Thrower: registration failed: no tables"}}},
      {OddStart, 0, {{ILogger::eError, "Thrower: registration failed: unknown exception"}}},
  };
  for (const TCase& c : cases) {
    gStarts = 0;
    const size_t mark = tavixtest::CoreLogSize();
    // The name given here becomes the prefix of the logged message, so it must match the texts in
    // the table.
    StartPlugin(c.start == CountStart ? "Counter" : "Thrower", c.start);
    EXPECT_EQ(c.starts, gStarts);
    TEntries errors;
    // Entries of other severities are left out, so only errors can make a case fail.
    for (const auto& e : tavixtest::CoreLogEntries(mark))
      if (e.first == ILogger::eError)
        errors.push_back(e);
    EXPECT_EQ(c.logged, errors);
  }
}

} // namespace
