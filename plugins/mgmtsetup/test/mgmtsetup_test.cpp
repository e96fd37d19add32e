// The plug-in's shell, log facade, helpers, collection driver, computer
// system and dot-command sender. Every machine here is a synthetic profile.
#include <dlfcn.h>
#include <algorithm>
#include <climits>
#include <gtest/gtest.h>
#include <boost/pointer_cast.hpp>
#include <mgmtdriver/SPLibrary.h>
#include <plugin/PluginManager.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "MgmtSetupTables.h"
#include "MgmtSetupTestSupport.h"
#include "SPUtil.h"

using namespace NQORVTAVIX20;
using namespace mgmtsetuptest;

namespace {

// Short names for the severities, so an expected log line reads as {severity, text}. Comparisons
// cover both halves, so a message that keeps its wording but moves from debug to status still
// fails a test.
const int D = ILogger::eDebug, V = ILogger::eVerbose, S = ILogger::eStatus, W = ILogger::eWarning, E = ILogger::eError,
          H = ILogger::eHeavyHitter;

// Builds the exact multi-line text the driver logs for its eight request flags. The numbers in
// `on` are positions in the label table, not the digits in the names: Flags({1}) marks
// IPProtocolEndpoint2 and Flags({2}) marks IPProtocolEndpoint. The order of the labels is part of
// the expected text, so it has to follow the order in which the plug-in writes them.
std::string Flags(const std::vector<int>& on) {
  const char* labels[] = {"fSP_ComputerSystem = ",
                          "fServProc_IPProtocolEndpoint2 = ",
                          "fServProc_IPProtocolEndpoint = ",
                          "fServProc_DialProtocolEndpoint3 = ",
                          "fServProc_DialProtocolEndpoint1 = ",
                          "fServProc_DialProtocolEndpoint2 = ",
                          "fServProc_DialProtocolEndpoint4 = ",
                          "fSP_NumericSensor = "};
  std::string text;
  for (int i = 0; i < 8; ++i) {
    bool set = false;
    // A position listed twice changes nothing, and one outside 0 to 7 matches no label and is
    // silently dropped, so a mistyped index shows up only as a log mismatch.
    for (int o : on)
      set = set || o == i;
    // The newline goes in front of every label but the first, which leaves none at the end; a
    // trailing one would break the exact match with the logged text.
    text += std::string(i ? "\n" : "") + labels[i] + (set ? "1" : "0");
  }
  return text;
}

// Profile fragments are joined with +, so each has to end in a newline or its last line would run
// into the next fragment.
const char kCard[] = "probe dotcommand true\nprobe spcomm true\n";
const char kChip[] = "probe skarn true\nprobe wdnstop true\n";
// Scripts a reply as instance, request type and dotted path. This one answers the type 2 read of
// 1.1 that the driver sends to instance 0 before it collects from it; without a passing reply that
// instance is skipped.
const char kLive0[] = "dot 0 2 1.1 -> pass 00\n";

// Runs GetData on the test's entry object and returns what it logged.
std::vector<TLogLine> Collect(const boost::shared_ptr<ICIMNamespace>& ns, const Strings& classes) {
  // The class list is built before the log position is taken, so anything logged while preparing
  // it stays out of the result.
  std::vector<boost::shared_ptr<ICIMClass>> list = Classes(ns, classes);
  TMgmtSetupPluginCallbacks& plugin = Plugin();
  const size_t mark = tavixtest::CoreLogSize();
  plugin.GetData(ns, list);
  return LogSince(mark);
}

} // namespace

// ---------------------------------------------------------------------------
// Shell

TEST(MgmtSetupShell, LoadsRegistersAndAnswersThroughTheManager) {
  boost::shared_ptr<TPluginManagerNamespace> manager =
      boost::dynamic_pointer_cast<TPluginManagerNamespace>(TheRun().Keeper().plugins);
  // The pointer is used on the next line, so a failed cast has to end the test here rather than be
  // recorded and passed over.
  ASSERT_TRUE(manager);
  TPluginManagerProvider* record = manager->SearchForPluginByName("SP Configuration");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetPath(), TheRun().Dir() + "/libmgmtsetup.pi.so");
  EXPECT_EQ(record->GetType(), 0);

  // The manager reaches GetData through the second base of the object the
  // library registered: asking for the sensors runs it.
  auto machine = Machine(std::string(kCard) + "instances 1\n" + kLive0 + "dot 0 2 2.2.1.1 -> pass F6 01\n");
  tavixtest::PluginRun::Namespaces n = TheRun().Allocate();
  boost::shared_ptr<IProvider> provider = tavixtest::FindProvider(n, "libmgmtsetup");
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->GetDisplayName(), "SP Configuration");
  // Taken after the provider was found, so the log check at the end covers only what the
  // enumeration itself causes.
  const size_t mark = tavixtest::CoreLogSize();
  Strings classes;
  std::vector<std::string> ids;
  provider->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
    classes.push_back(c->GetName());
    // Instances are read for the sensor class alone, while the names of all enumerated classes are
    // gathered for the check that follows.
    if (c->GetName() == "QORVEX_SP_NumericSensor")
      c->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> i) {
            ids.push_back(Value(i, "DeviceID"));
            return true;
          },
          false);
    return true;
  });
  // The plug-in's classes (others join as its settings readers grow).
  for (const char* name : {"QORVEX_SP_NumericSensor", "QORVEX_SP_ComputerSystem",
                           "QORVEX_ServProc_DialProtocolEndpoint1", "QORVEX_ServProc_DialProtocolEndpoint4",
                           "QORVEX_ServProc_IPProtocolEndpoint2", "QORVEX_ServProc_IPProtocolEndpoint"})
    EXPECT_NE(std::find(classes.begin(), classes.end(), name), classes.end()) << name;
  // An exact comparison: the profile scripts one sensor reading, so exactly one sensor may appear.
  // Instance 0 shows up as Node1, because node names count from one.
  EXPECT_EQ(ids, Strings{"Planar Voltage +5v-Node1"});
  std::string missing;
  // The begin and complete lines together show that GetData ran through to its end. Other lines
  // may stand between them, since only the order is checked.
  EXPECT_TRUE(InOrder(LogSince(mark),
                      {{D, "MgmtSetup plugin begin execution."}, {D, "MgmtSetup plugin execution complete."}},
                      &missing))
      << missing << Describe(LogSince(mark));
}

TEST(MgmtSetupShell, IdentityAndLifeCycle) {
  TMgmtSetupPluginCallbacks& plugin = Plugin();
  EXPECT_NE(plugin.fPluginProvider, nullptr);
  EXPECT_EQ(plugin.GetType(), 0);
  EXPECT_EQ(plugin.GetName(), "SP Configuration");
  EXPECT_EQ(plugin.GetVersion(), "1.0");
  EXPECT_EQ(plugin.GetInterfaceVersion(), "1.0");
  IPluginCallbacks* base = &plugin;
  // With several base classes, each base may sit at a different address within the object. The
  // dynamic_cast has to cross from one base to the other at run time, and comparing it with the
  // compiler's own conversion shows that it arrives at the right subobject. It would yield null if
  // the class no longer derived from the second base.
  EXPECT_EQ(dynamic_cast<IPluginBasicQueryCallbacks*>(base), static_cast<IPluginBasicQueryCallbacks*>(&plugin));

  const size_t mark = tavixtest::CoreLogSize();
  plugin.Init();
  // The second call is deliberate: Init has no run-once guard and logs its line each time, which
  // the exact three-line comparison below relies on.
  plugin.Init();
  plugin.DeInit();
  EXPECT_EQ(LogSince(mark), (std::vector<TLogLine>{{D, "Initializing Service Processor Configuration Collector"},
                                                   {D, "Initializing Service Processor Configuration Collector"},
                                                   {D, "De-Initializing Service Processor Configuration Collector"}}));
  auto ns = Snapshot();
  // Counted beforehand so the check is that CreateQORVEXSystemDevice adds no sensor, whatever the
  // snapshot already holds.
  const size_t before = Instances(ns, "QORVEX_SP_NumericSensor").size();
  EXPECT_EQ(plugin.CreateQORVEXSystemDevice(ns), 0);
  EXPECT_EQ(Instances(ns, "QORVEX_SP_NumericSensor").size(), before);
}

// Without a plug-in manager the library loads, nothing registers and the
// plug-in is silent; an object made then deletes itself in PrepareForUnload.
TEST(MgmtSetupShellDeathTest, LoadsWithoutAManager) {
  // The threadsafe style runs the test binary afresh for the child process. A plain fork would
  // copy the parent, including a plug-in manager that earlier tests may have set up, and the case
  // with no manager could not be reproduced.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child can report only through its exit code, so each check has its own: 2 a manager exists
  // after all, 3 the library did not load, 4 the object got a provider, 6 the single notice is
  // missing or differs, 5 the facade logged something. Only 0, reached after PrepareForUnload
  // returns, passes. _exit ends the child without running static destructors or exit handlers. No
  // delete follows PrepareForUnload, as that would free the object twice.
  EXPECT_EXIT(
      {
        if (TRootObject::GetPluginManager())
          _exit(2);
        TLogger::Initialize();
        TRootObject::GetCoreLogger()->SetLogLevel(4);
        const std::string library = std::string(TAVIX_DIST_DIR) + "/libmgmtsetup.pi.so";
        if (!dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL))
          _exit(3);
        const size_t made = tavixtest::CoreLogSize();
        TMgmtSetupPluginCallbacks* plugin = new TMgmtSetupPluginCallbacks();
        if (plugin->fPluginProvider)
          _exit(4);
        // The one line that says so; then the facade stays silent.
        const auto said = tavixtest::CoreLogEntries(made);
        if (said.size() != 1 || said[0].second != "MgmtSetup: no plug-in manager to register with")
          _exit(6);
        const size_t mark = tavixtest::CoreLogSize();
        plugin->Init();
        for (int severity : {E, W, S, D, V, H})
          plugin->write("text", static_cast<ILogger::ETAVIXLogSeverity>(severity));
        plugin->writeError("e");
        plugin->writeHeavyHitter("h");
        if (tavixtest::CoreLogSize() != mark)
          _exit(5);
        plugin->PrepareForUnload();
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Calls every writer first with empty text and then with real text. The entries have to arrive
// unchanged: no prefix, no trimming and no splitting at a newline.
TEST(MgmtSetupFacade, DropsEmptyTextsAndAddsNothing) {
  TMgmtSetupPluginCallbacks& plugin = Plugin();
  const size_t mark = tavixtest::CoreLogSize();
  plugin.writeError("");
  plugin.writeWarning("");
  plugin.writeStatus("");
  plugin.writeDebug("");
  plugin.writeVerbose("");
  plugin.writeHeavyHitter("");
  plugin.write("", ILogger::eError);
  // Comparing the log size once after all seven calls is enough, because a single entry from any
  // of them would move it.
  EXPECT_EQ(tavixtest::CoreLogSize(), mark);
  // One space is not empty, so it has to be logged; a writer that trimmed its text before testing
  // for emptiness would drop it.
  plugin.writeError(" ");
  plugin.writeWarning("w");
  plugin.writeStatus("s");
  plugin.writeDebug("two\nlines");
  plugin.writeVerbose("same");
  plugin.writeHeavyHitter("same");
  // The severity is handed on as a plain number, so the entry has to carry 7 itself, not a value
  // clamped or mapped to one of the named levels.
  plugin.write("seven", static_cast<ILogger::ETAVIXLogSeverity>(7));
  EXPECT_EQ(
      LogSince(mark),
      (std::vector<TLogLine>{{E, " "}, {W, "w"}, {S, "s"}, {D, "two\nlines"}, {V, "same"}, {H, "same"}, {7, "seven"}}));
}

// ---------------------------------------------------------------------------
// Helpers and tables

TEST(MgmtSetupHelpers, TextFormsAndDeletion) {
  // The smallest int is the edge case for number formatting: its magnitude does not fit in an int,
  // so a conversion that negates first would overflow.
  EXPECT_EQ(root_sputil::dataToString<int>(INT_MIN), "-2147483648");
  EXPECT_EQ(root_sputil::dataToString<int>(-5), "-5");
  EXPECT_EQ(root_sputil::dataToString<int>(255), "255");
  EXPECT_EQ(root_sputil::dataToString<unsigned int>(0u), "0");
  // The largest unsigned value would come out as -1 if the conversion went through a signed int.
  EXPECT_EQ(root_sputil::dataToString<unsigned int>(4294967295u), "4294967295");
  EXPECT_EQ(root_sputil::dataToString<bool>(true), "1");
  EXPECT_EQ(root_sputil::dataToString<bool>(false), "0");
  // A flag passed by address is written as the flag, never as the address.
  bool on = true, off = false;
  EXPECT_EQ(root_sputil::dataToString<bool*>(&on), "1");
  EXPECT_EQ(root_sputil::dataToString<bool*>(&off), "0");
  // A null flag pointer reads as a cleared flag, so the conversion has to test the pointer before
  // it follows it.
  EXPECT_EQ(root_sputil::dataToString<bool*>(nullptr), "0");

  unsigned char* bytes = new unsigned char[4];
  // The helper takes the address of the pointer so that it can free the array and also set the
  // caller's variable to null. That is what makes the repeated call below harmless. Memory from
  // new[] belongs with this helper, and a single object from new, such as the frame below, with
  // deletePtr.
  root_sputil::deleteArrayPtr(&bytes);
  EXPECT_EQ(bytes, nullptr);
  root_sputil::deleteArrayPtr(&bytes);
  SkarnCmd* frame = new SkarnCmd(2, 0xA6, 0xA6, 0x5A, nullptr, 0, false, true);
  root_sputil::deletePtr(&frame);
  EXPECT_EQ(frame, nullptr);
  root_sputil::deletePtr(&frame);
}

TEST(MgmtSetupTables, MachineTypesAreSyntheticAndOrdered) {
  // Ties the real length of the table to the nine that the loop limit stands for. The loop alone
  // would not notice an extra entry, and with too few entries it would read past the end.
  EXPECT_EQ(sizeof(MachineTypeArray) / sizeof(MachineTypeArray[0]), 9u);
  // Position i holds the number i + 1, so position 0 is QS01 and position 8 is QS09. The fixed
  // "QS0" prefix works only up to nine entries; a tenth would be compared with QS010. The order
  // matters because the driver logs the position it matched.
  for (int i = 0; i < Max_Num_Machines; ++i)
    EXPECT_EQ(std::string(MachineTypeArray[i]), "QS0" + std::to_string(i + 1));
  // Spot checks of single positions in tables that are read by index: inserting or removing an
  // earlier entry shifts the values and fails here.
  EXPECT_EQ(cmd_DialinSettings[5], 0);
  EXPECT_EQ(cmd_DialoutAlerts[3], 0xFF);
  EXPECT_EQ(AuthorityLevelsStrings[9], "AdvancedConfiguration");
  EXPECT_EQ(serialPortStrings[6], "ModemHangupString");
}

// ---------------------------------------------------------------------------
// Collection driver and integrated-processor path

TEST(MgmtSetupDriver, LogSequences) {
  const std::string begin = "MgmtSetup plugin begin execution.";
  const std::string complete = "MgmtSetup plugin execution complete.";
  // The 72 is nine pointers of eight bytes, so this text holds for a 64-bit build and has to
  // change together with the number of machine types.
  const std::string sizes = "Max_Num_Machines = 9 sizeof(MachineTypeArray) = 72, sizeof(char*) = 8";
  const std::string cardOn = "KVB is present on board. Begin collecting TCPIP and dial settings data.";
  // The message is taken from the exception class itself, so the test pins which error number is
  // caught (15) without repeating its wording.
  const std::string noMtm = std::string("Unable to obtain MTM due to caught exception ") + TTAVIXException(15).what();
  const std::string heavy =
      "VLM environmental data is not being collected due to the presence of QORV Warden.\nTo stop Warden, use "
      "command net stop wdnipc.  Then run TAVIX.  Afterwards restart Warden with command net start wdnipc.";
  // One row is one collection run. The profile decides which path is taken: a card that answers
  // excludes the chip path, even when both are present. The class list decides what is collected,
  // and network, dial, and then sensors or computer system are tried in that order, so asking for
  // endpoints and sensors together runs only the endpoint branch, although the sensor exports
  // still run at the end. The rows where the card does not answer or no machine type matches leave
  // early: the destructor line appears but the completion line must not.
  struct Case {
    const char* what;
    std::string profile;
    Strings classes;
    std::string system; // "" : no system instance, so MTM and name fall back
    std::string mtm;
    std::vector<TLogLine> wanted; // in this order
    Strings absent;               // line beginnings that must not appear
  } cases[] = {
      {"empty class list",
       std::string(kCard) + "instances 1\n" + kLive0,
       {},
       "SYS",
       "QI01D7Z",
       {{D, begin},
        {D, "Obtained MTM."},
        {D, "QI01D7Z"},
        {D, "Obtained SystemName."},
        {D, "SYS"},
        {D, Flags({})},
        {V, "TSPEnviron() constructor entered."},
        {D, sizes},
        {D, cardOn},
        {D, "DiscoverSPs() found SPinstance#: 1"},
        {D, "Checking dotCmd for spInstance#: 0. cmd_passed = 1"},
        {D, "KVB collection complete."},
        {D, complete},
        {V, "TSPEnviron destructor entered."}},
       {"ExportKVB", "TMgmtSetupPluginCallbacks::", "CreateQORVEXComputerSystem"}},
      {"network and sensors: the network branch only, exports still run",
       std::string(kCard) + "instances 2\ndot * 2 1.1 -> pass 00\n",
       {"QORVEX_ServProc_IPProtocolEndpoint", "QORVEX_SP_NumericSensor", "Other_Class"},
       "SYS",
       "QI01D7Z",
       {{D, "Current class = QORVEX_ServProc_IPProtocolEndpoint"},
        {D, "Current class = QORVEX_SP_NumericSensor"},
        {D, "Current class = Other_Class"},
        {D, Flags({2, 7})},
        {D, "Checking dotCmd for spInstance#: 0. cmd_passed = 1"},
        {V, "TMgmtSetupPluginCallbacks::tcpipcommands entered."},
        {V, "TMgmtSetupPluginCallbacks::tcpipcommands completed."},
        {D, "Checking dotCmd for spInstance#: 1. cmd_passed = 1"},
        {V, "TMgmtSetupPluginCallbacks::tcpipcommands entered."},
        {V, "ExportKVBVoltages() entered."},
        {V, "ExportKVBTemps() entered."},
        {V, "ExportKVBFans() entered."},
        {D, "KVB collection complete."},
        {D, complete}},
       {"Begin collecting KVB", "GetKVB"}},
      {"dial before sensors and computer system",
       std::string(kCard) + "instances 1\n" + kLive0,
       {"QORVEX_SP_ComputerSystem", "QORVEX_ServProc_DialProtocolEndpoint4", "QORVEX_SP_NumericSensor"},
       "SYS",
       "QI01D7Z",
       {{D, Flags({0, 6, 7})},
        {V, "TMgmtSetupPluginCallbacks::dialcommands entered."},
        {V, "TMgmtSetupPluginCallbacks::dialcommands completed."},
        {D, complete}},
       {"CreateQORVEXComputerSystem", "Begin collecting KVB"}},
      {"a dead instance is skipped",
       std::string(kCard) + "instances 2\ndot 0 2 1.1 -> fail\ndot 1 2 1.1 -> pass 00\n",
       {"QORVEX_SP_ComputerSystem"},
       "SYS",
       "QI01D7Z",
       {{D, "Checking dotCmd for spInstance#: 0. cmd_passed = 0"},
        {D, "Checking dotCmd for spInstance#: 1. cmd_passed = 1"},
        {V, "CreateQORVEXComputerSystem() entered."},
        {V, "FinalSystemName = SYS:Node2"},
        {D, complete}},
       {"FinalSystemName = SYS:Node1"}},
      {"count 0",
       std::string(kCard) + "instances 0\n",
       {"QORVEX_SP_NumericSensor"},
       "SYS",
       "QI01D7Z",
       {{D, "DiscoverSPs() found SPinstance#: 0"},
        {V, "ExportKVBVoltages() entered."},
        {V, "ExportKVBFans() completed."},
        {D, "KVB collection complete."},
        {D, complete}},
       {"Checking dotCmd"}},
      {"card not answering",
       "probe dotcommand true\nprobe spcomm false\ninstances 1\n" + std::string(kLive0),
       {"QORVEX_SP_NumericSensor"},
       "SYS",
       "QI01D7Z",
       {{D, cardOn}, {E, "Could not communicate with KVB card."}, {V, "TSPEnviron destructor entered."}},
       {complete, "DiscoverSPs", "KVB collection complete."}},
      {"no machine: MTM and system name fall back",
       "",
       {"QORVEX_SP_NumericSensor"},
       "",
       "",
       {{D, begin},
        {S, noMtm},
        {S, std::string("Unable to obtain SystemName due to caught exception ") + TTAVIXException(15).what()},
        {D, Flags({7})},
        {D, "No KVB on board. No VLM on board."},
        {D, complete}},
       {"Obtained MTM.", "Obtained SystemName."}},
      {"integrated processor, sensors not requested",
       kChip,
       {"QORVEX_SP_ComputerSystem"},
       "SYS",
       "QS01A2B",
       {{D, "No KVB on board. No VLM on board."}, {D, complete}},
       {"VLM"}},
      {"integrated processor refused",
       "probe skarn true\nprobe wdnstop false\nprobe zdklibrary true\n",
       {"QORVEX_SP_NumericSensor"},
       "SYS",
       "QS01A2B",
       {{D, "VLM is present on board."},
        {D, "ZDK Library is present on board."},
        {H, heavy},
        {W, "Zdklibrary is present on the system. Cannot collect VLM data."},
        {D, complete},
        {V, "TSPEnviron destructor entered."}},
       {"Collecting VLM data.", "CurrentMachineTypeArray", "No KVB on board."}},
      {"no machine type match",
       kChip,
       {"QORVEX_SP_NumericSensor"},
       "",
       "",
       {{S, noMtm},
        {D, "VLM is present on board."},
        {D, "Collecting VLM data. (No Zdklibrary on board)."},
        {D, "CurrentMachineTypeArray = QS01"},
        {D, "CurrentMachineTypeArray = QS09"},
        {S, "No matching VLM machine was found."},
        {V, "TSPEnviron destructor entered."}},
       {complete, "GetSkarn", "Found matching"}},
      {"match at position 4",
       std::string(kChip) + "probe zdklibrary true\n",
       {"QORVEX_SP_NumericSensor"},
       "SYS",
       "QS05X1",
       {{D, "Collecting VLM data. (No Zdklibrary on board)."},
        {D, "CurrentMachineTypeArray = QS05"},
        {S, "Found matching VLM machine type"},
        {V, "VLM machine type index=4"},
        {D, "VLM_Type = 1"},
        {V, "GetSkarnVoltage() entered."},
        {V, "GetSkarnFan() entered."},
        {V, "GetSkarnTemperature() entered."},
        {V, "ExportSkarnVoltages() entered."},
        {V, "ExportSkarnFans() entered."},
        {V, "ExportSkarnTemps() entered."},
        {D, "Complete collection of VLM data."},
        {D, complete}},
       {"CurrentMachineTypeArray = QS06", "ZDK Library"}},
      {"card and chip: the card only",
       std::string(kCard) + kChip + "instances 1\n" + kLive0,
       {"QORVEX_SP_NumericSensor"},
       "SYS",
       "QS01A2B",
       {{D, cardOn}, {D, "Begin collecting KVB Environmental data."}, {D, complete}},
       {"VLM", "GetSkarn"}},
  };
  // Every row gets its own machine profile and snapshot but shares the one plug-in object, so the
  // rows also show that no state carries over from one run to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto machine = Machine(c.profile);
    std::vector<TLogLine> log = Collect(Snapshot(c.system, c.mtm), c.classes);
    std::string missing;
    // Only the listed lines and their order are required here, which lets a row name just the
    // lines that identify its path. Lines that would betray a wrong path are caught by the absent
    // list.
    EXPECT_TRUE(InOrder(log, c.wanted, &missing)) << "missing " << missing << "\n" << Describe(log);
    for (const std::string& a : c.absent)
      EXPECT_EQ(CountText(log, a), 0u) << a << "\n" << Describe(log);
    const std::string what = c.what;
    // These extra checks are chosen by the row's title, so renaming a row without changing the
    // text here drops its check without any failure.
    if (what == "empty class list") {
      // This row's wanted list is the complete log, so any added, missing or reordered line fails.
      EXPECT_EQ(log, c.wanted) << Describe(log);
    } else if (what == "no machine type match") {
      // Nine lines mean that every table entry was tried before the search gave up.
      EXPECT_EQ(CountText(log, "CurrentMachineTypeArray = "), 9u);
    } else if (what == "match at position 4") {
      // The machine type QS05X1 matches QS05 at position 4, so positions 0 to 4 are logged, five
      // lines in all, and the search has to stop there.
      EXPECT_EQ(CountText(log, "CurrentMachineTypeArray = "), 5u);
    }
  }
}

// The request flags are members of an object that outlives the call, so a flag left over from an
// earlier run would collect classes nobody asked for. Zero instances keep the runs short, as no
// card is queried.
TEST(MgmtSetupDriver, FlagsAreClearedAtEveryCall) {
  auto machine = Machine(std::string(kCard) + "instances 0\n");
  auto ns = Snapshot();
  Collect(ns, {"QORVEX_SP_NumericSensor", "QORVEX_SP_ComputerSystem"});
  // The flags can still be read after GetData returns. They are reset by the next call, not at the
  // end of the current one.
  EXPECT_TRUE(Plugin().fSP_NumericSensor && Plugin().fSP_ComputerSystem);
  // Two of these names only resemble known classes, one with an extra letter and one without its
  // prefix. Neither may set a flag, which shows that whole names are compared; only the endpoint
  // at position 1 is set.
  std::vector<TLogLine> log =
      Collect(ns, {"QORVEX_ServProc_IPProtocolEndpoint2", "QORVEX_SP_NumericSensorX", "SP_ComputerSystem"});
  EXPECT_FALSE(Plugin().fSP_NumericSensor || Plugin().fSP_ComputerSystem);
  std::string missing;
  EXPECT_TRUE(InOrder(log, {{D, Flags({1})}}, &missing)) << Describe(log);
}

TEST(MgmtSetupDriver, LivenessIsOneReadOfOneOnePerInstance) {
  auto machine = Machine(std::string(kCard) + "instances 3\ndot * 2 1.1 -> pass 00\n");
  // The request log keeps growing across tests, so it is emptied just before the run whose
  // requests are counted.
  mgmtdriver::ClearRequestLog();
  // With no class requested, the liveness reads are the only dot commands, so three instances have
  // to give exactly three requests.
  Collect(Snapshot(), {});
  std::vector<mgmtdriver::TRequestRecord> sent = DotRequests();
  // The loop indexes the list up to 2, so a shorter one has to end the test here.
  ASSERT_EQ(sent.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[i].instance, i);
    EXPECT_EQ(sent[i].type, 2);
    EXPECT_EQ(sent[i].path, (std::vector<unsigned char>{1, 1}));
    EXPECT_TRUE(sent[i].data.empty());
    EXPECT_EQ(sent[i].capacity, 4096);
  }
}

// ---------------------------------------------------------------------------
// Computer system

TEST(MgmtSetupComputerSystem, ClockAndZone) {
  // The bytes are plain binary, not decimal digits packed in hex: 06 gives 2006, 0C month 12, 1F
  // day 31, 17 hour 23, and 3B twice 59 minutes and 59 seconds. The fourth byte, 99, leaves no
  // trace in the expected 20061231235959.
  const std::string clock = "dot 0 2 4.4.1 -> pass 06 0C 1F 99 17 3B 3B\n";
  // The zone reply is a signed 16-bit count of minutes, low byte first: C4 FF is FFC4, or -60,
  // written -060, and 2C 01 is 012C, or 300, written +300. A failed or empty zone reply falls back
  // to +000 and the clock is still set. A failed clock read skips the zone request altogether. A
  // clock reply that passes but is too short still leads to the zone request; the error comes
  // later, and the clock stays unset.
  struct Case {
    const char* what;
    std::string replies;
    const char* spClock; // "" : not set
    std::vector<TLogLine> wanted;
    bool zoneAsked;
  } cases[] = {
      {"west of UTC",
       clock + "dot 0 2 4.4.2 -> pass C4 FF\n",
       "20061231235959.000000-060",
       {{D, "SPtime = 20061231235959.000000-060"}},
       true},
      {"east of UTC", clock + "dot 0 2 4.4.2 -> pass 2C 01\n", "20061231235959.000000+300", {}, true},
      {"zone fails",
       clock + "dot 0 2 4.4.2 -> fail\n",
       "20061231235959.000000+000",
       {{S, "Command to read SP timezone failed."}},
       true},
      {"zone empty",
       clock + "dot 0 2 4.4.2 -> pass\n",
       "20061231235959.000000+000",
       {{S, "Command to read SP timezone failed."}},
       true},
      {"clock fails",
       "dot 0 2 4.4.1 -> fail\ndot 0 2 4.4.2 -> pass C4 FF\n",
       "",
       {{W, "Command to read SP clock failed."}},
       false},
      {"clock of one byte",
       "dot 0 2 4.4.1 -> pass 06\ndot 0 2 4.4.2 -> pass C4 FF\n",
       "",
       {{W, std::string("Unable to set SP Clock due to caught exception ") + TTAVIXException(21).what()}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto machine = Machine(std::string(kCard) + "instances 1\n" + kLive0 + c.replies);
    auto ns = Snapshot();
    mgmtdriver::ClearRequestLog();
    std::vector<TLogLine> log = Collect(ns, {"QORVEX_SP_ComputerSystem"});
    auto systems = Instances(ns, "QORVEX_SP_ComputerSystem");
    // The instance has to exist in every row, including those where the clock could not be read: a
    // clock failure costs only the SPClock property.
    ASSERT_EQ(systems.size(), 1u) << Describe(log);
    EXPECT_EQ(Value(systems[0], "CreationClassName"), "QORVEX_SP_ComputerSystem");
    EXPECT_EQ(Value(systems[0], "Name"), "SYS:Node1");
    EXPECT_EQ(Value(systems[0], "SourceNode"), "1");
    // The text comparison above sees only "1", so the 8-bit type needs a check of its own.
    EXPECT_EQ(systems[0]->GetProperty("SourceNode")->GetValue().GetType(), TCIMValue::TCIMType::eUint8);
    EXPECT_EQ(Value(systems[0], "SPClock"), c.spClock);
    std::string missing;
    EXPECT_TRUE(InOrder(log, c.wanted, &missing)) << missing << "\n" << Describe(log);
    bool zoneAsked = false;
    for (const auto& r : DotRequests()) {
      // The filter is needed because the liveness read of 1.1 is in the same log and offers a
      // 4096-byte buffer, while the clock and zone reads offer 2048.
      if (r.path == std::vector<unsigned char>{4, 4, 1} || r.path == std::vector<unsigned char>{4, 4, 2}) {
        EXPECT_EQ(r.capacity, 2048);
        EXPECT_EQ(r.type, 2);
      }
      zoneAsked = zoneAsked || r.path == std::vector<unsigned char>{4, 4, 2};
    }
    EXPECT_EQ(zoneAsked, c.zoneAsked);
  }
}

// Calls the method directly, so the class check has to be made inside it and not only by the
// driver.
TEST(MgmtSetupComputerSystem, NotRequestedLogsOnlyTheEntry) {
  auto machine = Machine(std::string(kCard) + "instances 1\n" + kLive0);
  SPLibrary library;
  // Set by hand because GetData, which normally resets the flags, is not called here, and an
  // earlier test may have left this one set on the shared object.
  Plugin().fSP_ComputerSystem = false;
  auto ns = Snapshot();
  mgmtdriver::ClearRequestLog();
  const size_t mark = tavixtest::CoreLogSize();
  EXPECT_EQ(Plugin().CreateQORVEXComputerSystem(ns, "SYS", &library, 0), 0);
  // The method returns before its first request and writes no closing line, so the entry line is
  // the whole log.
  EXPECT_EQ(LogSince(mark), (std::vector<TLogLine>{{V, "CreateQORVEXComputerSystem() entered."}}));
  EXPECT_TRUE(DotRequests().empty());
  EXPECT_TRUE(Instances(ns, "QORVEX_SP_ComputerSystem").empty());
}

// ---------------------------------------------------------------------------
// Dot-command sender

TEST(MgmtSetupSender, LogsTheExchangeAndReturnsTheLength) {
  // The buffer is longer than some rows use; the length passed with it decides how much is sent.
  // Length 3 gives 255.15.5 and length 5 gives 255.15.5.4.9, with each byte written in decimal.
  const unsigned char path[] = {255, 15, 5, 4, 9};
  const unsigned char data[] = {0x41};
  // Each row lists the full log. The full stop after the command belongs to the path text, so an
  // empty path leaves two spaces before "Status", and a negative length is treated like zero. Both
  // still go out as a request and come back failed. Without a dot-command driver the sender stops
  // earlier: it logs that the command is not valid and writes no status line.
  struct Case {
    const char* what;
    std::string profile;
    int pathLength;
    int dataLength;
    uint8_t instance;
    std::vector<TLogLine> log;
    int length;
    bool passed;
  } cases[] = {
      {"answered",
       std::string(kCard) + "dot 7 2 255.15.5 -> pass 01 02 03\n",
       3,
       0,
       7,
       {{V, "TMgmtSetupPluginCallbacks::sendCommand entered."},
        {V, "Sent command: 255.15.5. Status: 1. ReturnDataLen:3 for spInstance#: 7."},
        {V, "TMgmtSetupPluginCallbacks::sendCommand completed."}},
       3,
       true},
      {"failed",
       std::string(kCard) + "dot 255 2 255.15.5.4.9 -> fail\n",
       5,
       0,
       255,
       {{V, "TMgmtSetupPluginCallbacks::sendCommand entered."},
        {V, "Sent command: 255.15.5.4.9. Status: 0. ReturnDataLen:0 for spInstance#: 255."},
        {D, "Unable to communicate with system management hardware for dot command: 255.15.5.4.9."},
        {V, "TMgmtSetupPluginCallbacks::sendCommand completed."}},
       0,
       false},
      {"empty path",
       kCard,
       0,
       0,
       0,
       {{V, "TMgmtSetupPluginCallbacks::sendCommand entered."},
        {V, "Sent command:  Status: 0. ReturnDataLen:0 for spInstance#: 0."},
        {D, "Unable to communicate with system management hardware for dot command: "},
        {V, "TMgmtSetupPluginCallbacks::sendCommand completed."}},
       0,
       false},
      {"negative path length",
       kCard,
       -3,
       0,
       0,
       {{V, "TMgmtSetupPluginCallbacks::sendCommand entered."},
        {V, "Sent command:  Status: 0. ReturnDataLen:0 for spInstance#: 0."},
        {D, "Unable to communicate with system management hardware for dot command: "},
        {V, "TMgmtSetupPluginCallbacks::sendCommand completed."}},
       0,
       false},
      {"no dot-command driver",
       "dot 0 2 255.15.5 -> pass 01\n",
       3,
       1,
       0,
       {{V, "TMgmtSetupPluginCallbacks::sendCommand entered."},
        {D, "This command is not a valid dot command: 255.15.5."},
        {V, "TMgmtSetupPluginCallbacks::sendCommand completed."}},
       0,
       false},
  };
  TMgmtSetupPluginCallbacks& plugin = Plugin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto machine = Machine(c.profile);
    // Created after the row's profile, and anew for each row, so that a library object from one
    // row is not reused with the next machine.
    SPLibrary library;
    unsigned char reply[256] = {};
    bool passed = true; // cleared by every call
    mgmtdriver::ClearRequestLog();
    const size_t mark = tavixtest::CoreLogSize();
    int length = plugin.sendCommand(2, c.pathLength, c.dataLength, path, data, reply, sizeof(reply), &passed, &library,
                                    c.instance);
    // Compared before any other check touches the log, and in full, so a stray line between entry
    // and completion fails as well.
    EXPECT_EQ(LogSince(mark), c.log) << Describe(LogSince(mark));
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(passed, c.passed);
    // The expected count comes from the profile: rows built on the card fragment contain
    // "dotcommand" and have to send exactly one request, even when it fails or the path is empty.
    // The last row lacks that word and must send none, although its profile scripts a reply.
    EXPECT_EQ(DotRequests().size(), c.profile.find("dotcommand") == std::string::npos ? 0u : 1u);
  }
}
