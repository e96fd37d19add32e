// The plug-in's entry object made in the test process (no plug-in manager
// here, so it stays unregistered) and its data request over per-case
// machine profiles (synthetic, inline).
#include <gtest/gtest.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include "GlowBoardPlugin.h"
#include "ReaderTestSupport.h"
#include "testing/ModelBuilder.h"

using namespace NQORVTAVIX20;
using namespace glowtest;
using namespace readertest;

namespace {

// Checks the plug-in's entry object: what it says about itself, what it logs without a manager,
// and how its data request picks a way to read the LEDs. GetData() receives a namespace and the
// list of wanted classes; it goes on to the machine type when QORVEX_SP_LED is among them, and
// puts the LEDs it reads into the same namespace, where LEDs() counts them. The unregistered
// object logs its work only after StartLogging(), so that call has to come before the log is
// judged.
class GlowBoardShell : public ReaderTest {
protected:
  // The shipped schema with one system of the machine type.
  static boost::shared_ptr<ICIMNamespace> Schema(const std::string& machineType) {
    // A new namespace for each call, so LED instances of one case are not counted in the next.
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    TNamespacePopulator::PopulateFromDirectory(ns, std::string(TAVIX_SOURCE_DIR) + "/data/schema");
    // A case's machine type enters here and nowhere else: QD01 becomes the model QD01-ABC, and the
    // branch taken in GetData() follows from it.
    tavixtest::AddInstance(ns, "QORVEX_ComputerSystem",
                           {{"CreationClassName", TCIMValue("QORVEX_ComputerSystem")},
                            {"Name", TCIMValue("box1")},
                            {"MachineTypeModel", TCIMValue(machineType + "-ABC")}});
    return ns;
  }
  static std::vector<boost::shared_ptr<ICIMClass>> Classes(const boost::shared_ptr<ICIMNamespace>& ns,
                                                           const std::vector<std::string>& names) {
    std::vector<boost::shared_ptr<ICIMClass>> classes;
    // Order and duplicates of the names are kept; the case that lists the LED class twice relies
    // on that.
    for (const std::string& name : names)
      classes.push_back(ns->GetClass(name));
    return classes;
  }
  static size_t LEDs(const boost::shared_ptr<ICIMNamespace>& ns) {
    size_t n = 0;
    ns->GetClass("QORVEX_SP_LED")
        ->EnumerateInstances(
            [&](boost::shared_ptr<ICIMInstance>) {
              ++n;
              return true;
            },
            false);
    return n;
  }
};

TEST_F(GlowBoardShell, IdentityAndNoManager) {
  const size_t mark = LogMark();
  std::unique_ptr<TGlowBoardPluginCallbacks> plugin(new TGlowBoardPluginCallbacks());
  EXPECT_FALSE(plugin->Registered());
  EXPECT_EQ(TextsSince(mark), std::vector<std::string>{"GlowBoard: no plug-in manager to register with"});
  // A second mark leaves out the line the constructor wrote, so the silence of Init() and DeInit()
  // can be checked alone.
  const size_t made = LogMark();
  EXPECT_EQ(0, plugin->GetType());
  EXPECT_EQ("GlowBoard", plugin->GetName());
  EXPECT_EQ("1.0", plugin->GetVersion());
  EXPECT_EQ("1.0", plugin->GetInterfaceVersion());
  // Unregistered, the facade says nothing.
  plugin->Init();
  plugin->DeInit();
  EXPECT_TRUE(TextsSince(made).empty());
  // The second base reaches the same object.
  NQORVTAVIX20::IPluginBasicQueryCallbacks* query = plugin.get();
  // With two bases the pointers may differ in value; dynamic_cast to void pointer goes back to the
  // start of the complete object, which makes them comparable.
  EXPECT_EQ(static_cast<void*>(plugin.get()),
            dynamic_cast<void*>(static_cast<NQORVTAVIX20::IPluginBasicQueryCallbacks*>(query)));
  StartLogging();
  plugin->Init();
  // The older mark is enough: the first Init() was shown to log nothing, so this entry comes from
  // the second.
  EXPECT_TRUE(Logged(mark, "Initializing Glow Board Collector", ILogger::eDebug));
}

TEST_F(GlowBoardShell, Requests) {
  // One object serves all cases in turn, so nothing kept from an earlier request may change a
  // later one.
  std::unique_ptr<TGlowBoardPluginCallbacks> plugin(new TGlowBoardPluginCallbacks());
  StartLogging();
  struct Case {
    const char* what;
    std::string machineType;
    std::string profile;
    std::vector<std::string> classes;
    std::vector<std::pair<int, std::string>> log; // these entries, in this order, among the others
    std::vector<std::string> absent;              // and none of these
    size_t leds;
  };
  // On QD01 the single LED is read directly and the search for an access method is left out; a
  // failed read writes a Status line, leaves no instance and still ends with the usual closing
  // message. QN02 reads nothing, and QX01 looks for a method and finds none.
  const std::vector<Case> cases = {
      {"no LED class",
       "QI01",
       "",
       {"QORVEX_SP_BrennickSystem", "QORVEX_ComputerSystem"},
       {{ILogger::eDebug, "Collecting Glow Board data."},
        {ILogger::eDebug, "collectedClasses.size() = 2"},
        {ILogger::eDebug, "Current class = QORVEX_SP_BrennickSystem"},
        {ILogger::eDebug, "Current class = QORVEX_ComputerSystem"}},
       {"Getting MTM."},
       0},
      {"the blade whose LED read fails",
       "QD01",
       "ipmi-driver 1\n",
       {"QORVEX_SP_LED"},
       {{ILogger::eDebug, "Collecting data for Ostrand."},
        {ILogger::eStatus, "Failed to get Ostrand LED."},
        {ILogger::eHeavyHitter, "For this system, only one LED (Chassis Identify LED) is collected for GlowBoard."}},
       {"Determining access method."},
       0},
      {"the blade",
       "QD01",
       "ipmi-driver 1\nipmi 0x30 0x36 -> cc 0 03\n",
       {"QORVEX_SP_LED"},
       {{ILogger::eHeavyHitter, "For this system, only one LED (Chassis Identify LED) is collected for GlowBoard."}},
       {},
       1},
      {"no data from the controller",
       "QN02",
       "",
       {"QORVEX_SP_LED"},
       {{ILogger::eHeavyHitter, "For this system, no GlowBoard data is available from the BMC."}},
       {"Determining access method."},
       0},
      {"no access method, LED class twice",
       "QX01",
       "",
       {"QORVEX_SP_LED", "QORVEX_SP_LED"},
       {{ILogger::eDebug, "Determining access method."},
        {ILogger::eDebug, "AccessMethod obtained sp instance count: 0"},
        {ILogger::eDebug, "No access method to collect GlowBoard data."}},
       {"Getting tables from parser."},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine(c.profile);
    boost::shared_ptr<ICIMNamespace> ns = Schema(c.machineType);
    std::vector<boost::shared_ptr<ICIMClass>> classes = Classes(ns, c.classes);
    const size_t mark = LogMark();
    plugin->GetData(ns, classes);
    const std::vector<TEntry> entries = LogSince(mark);
    size_t at = 0;
    for (const auto& want : c.log) {
      // The index only moves forward, so the wanted entries must appear in the listed order with
      // others allowed between them. A missing entry drives it to the end, and the wanted entries
      // after it fail too.
      while (at < entries.size() && entries[at] != want)
        ++at;
      EXPECT_LT(at, entries.size()) << want.second;
    }
    for (const std::string& text : c.absent)
      EXPECT_FALSE(Logged(mark, text)) << text;
    EXPECT_EQ(c.leds, LEDs(ns));
    size_t determined = 0;
    for (const TEntry& e : entries)
      determined += e.second == "Determining access method.";
    // At most one, as several cases return before this step; the LED class listed twice must not
    // start a second round.
    EXPECT_LE(determined, 1u);
  }
}

} // namespace
