// probeshell run from the run directory, on the demo machines. Their
// devices are synthetic (the demo machine's device set); the test and
// record texts are the providers' own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavixcore/TAVIXException.h>

#include "testing/ChildProcess.h"
#include "testing/DeviceSet.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

namespace {

// Path of the run directory without a trailing slash: every use adds its own "/...". The constants
// of this file are built in the order they stand in, so one that is made from others, as kDemoRuns
// is from kSg0 and kLoad, has to come after them.
const std::string kDist = TAVIX_DIST_DIR;
// The two leading spaces join the hint to the error sentence, which the program writes without a
// line feed. The line feed at the end comes from the std::endl after the hint.
const std::string kHint = "  Use \"probeshell help\" for more information. \n";
// The last line, with the line end the program adds after the text.
const std::string kSuccess = "\nprobeshell completed successfully.  \n";
// The line of a run whose devices came from the machine profile `profile`.
std::string StandIns(const std::string& profile) {
  // WaitForKeyAndExit prints this line whatever the exit status is, ahead of the success text when
  // there is one. The profile is quoted as the program was given it, so the argument must match
  // TAVIX_MACHINE_PROFILE byte for byte.
  return "Devices were read from stand-ins, not from the hardware: the machine profile '" + profile + "'.\n";
}
// Builds the path in the same way as ProbeOptions does; if one of the two changes, the other has
// to follow or the comparisons of whole outputs fail.
std::string DemoStandIns(const std::string& machine) { return StandIns(kDist + "/data/profiles/" + machine); }
// The longer rule opens the listings and both opens and closes the output of a run.
const std::string kRule37 = "-------------------------------------\n";
// The shorter rule closes the output of "tests" and "devices" only.
const std::string kRule34 = "----------------------------------\n";
const std::string kMedium =
    "Medium not detected. Actions: 1) Install media in the tape drive. 2) Replace the current media. 3) "
    "Contact your QORV technical support representative.";
// The alert check's record of a drive whose TapeAlert page asks for a
// cleaning `when`.
std::string CleaningRecord(const std::string& when) {
  // Only the urgency differs between the two demo drives that need a cleaning: sg0 reports
  // "immediately" and sg5 "soon". The rest of the text must match the provider's record exactly.
  return "Error found in TapeAlert log page: The tape drive needs cleaning " + when +
         ". Actions: 1) Replace the current media. 2) Clean the tape drive. 3) Ensure your drive firmware is "
         "current. 4) Contact your QORV technical support representative.";
}
const std::string kCleaning = CleaningRecord("immediately");
const std::string kCleaningSoon = CleaningRecord("soon");

// Prepares a run without starting it, so that a test can still change the arguments or the
// environment. The child works in the directory of tmp, so the caller keeps tmp until the run has
// ended.
tavixtest::ChildOptions ProbeOptions(const tavixtest::TempDir& tmp, const std::vector<std::string>& args,
                                     const std::string& machine = "demo") {
  tavixtest::ChildOptions o;
  // The program's path must stay the first element: tests that run a copy replace argv[0], and one
  // test cuts the vector down to it.
  o.argv.push_back(kDist + "/probeshell");
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env["TAVIX_MACHINE_PROFILE"] = kDist + "/data/profiles/" + machine;
  o.stdinText = "";
  o.workDir = tmp.path();
  o.timeoutSeconds = 60;
  return o;
}

// The short way for tests that need no further settings. The temporary directory lives until
// RunChild has returned, so each call starts in a directory of its own.
tavixtest::ChildResult Probe(const std::vector<std::string>& args, const std::string& machine = "demo") {
  tavixtest::TempDir tmp;
  return tavixtest::RunChild(ProbeOptions(tmp, args, machine));
}

// What the commands print, line by line.
std::string Listing(const std::string& header, const std::vector<std::string>& lines) {
  // Follows what ListTests and ListTestsAndDevices write: an empty line, the header, the longer
  // rule, the lines, then the shorter rule and an empty line. With no lines the two rules follow
  // each other directly, which is the result for "devices" on demo-chip.
  std::string text = "\n" + header + "\n" + kRule37;
  for (const std::string& line : lines)
    text += line + "\n";
  return text + kRule34 + "\n";
}

// One pairing line and the records expected below it. An empty record list stands for a pairing
// that was announced but whose test was refused.
struct TRun {
  std::string pairing;
  std::vector<std::string> records;
};

// Follows RunTest: each pairing line is followed by its records, and each record by an empty line.
// A run with one record therefore adds three lines: pairing, record, empty line.
std::string RunOutput(const std::vector<TRun>& runs) {
  std::string text = "\nRunning Diagnostic Tests\n" + kRule37;
  for (const TRun& run : runs) {
    // The program prints the pairing before it starts the test, so the line is expected even when
    // no record follows.
    text += run.pairing + "\n";
    for (const std::string& record : run.records)
      text += record + "\n\n";
  }
  // The message ends in two line feeds, one in the text itself and one from std::endl. It is also
  // expected for a plain "run" on a machine without drives, although that run succeeds.
  if (runs.empty())
    text += "No matching diagnostic test or device found.\n\n";
  return text + kRule37 + "\n";
}

// The first half of a pairing line: device caption, then device name in brackets. kSg0 + kLoad
// gives "QDRIVE DAT160 Gen5 [sg0] - Tape Drive - Load test [LoadTest]". The -d option is compared
// with the bracketed name, here sg0.
const std::string kSg0 = "QDRIVE DAT160 Gen5 [sg0] - ";
const std::string kSg2 = "QDRIVE LTO5 HH [sg2] - ";
const std::string kSg3 = "QOPTIC DVD-RW DL [sg3] - ";
const std::string kSg4 = "QDRIVE VS160 TAPE [sg4] - ";
const std::string kSg5 = "QUANTUM QX800 TAPE [sg5] - ";
// The second half of a pairing line, and also a whole line of the "tests" listing. The -t option
// is compared with the bracketed name, here PresenceTest.
const std::string kPresence = "Tape Drive - Presence test [PresenceTest]";
const std::string kLoad = "Tape Drive - Load test [LoadTest]";
const std::string kSelf = "Tape Drive - Self test [SelfTest]";
const std::string kAlert = "Tape Drive - Alert check [AlertCheck]";
const std::string kVerify = "Optical Drive - Verify media installed [VerifyMediaInstalled]";
const std::string kRead = "Optical Drive - Read test [ReadErrorTest]";

// The demo machine's pairings in the providers' order, each with the
// record its run leaves.
const std::vector<TRun> kDemoRuns = {
    {kSg0 + kPresence, {"Test Passed"}}, {kSg0 + kLoad, {"Test Passed"}},     {kSg0 + kSelf, {"Test Passed"}},
    {kSg0 + kAlert, {kCleaning}},        {kSg2 + kPresence, {"Test Passed"}}, {kSg2 + kLoad, {kMedium}},
    {kSg2 + kSelf, {kMedium}},           {kSg2 + kAlert, {"Test Passed"}},    {kSg4 + kPresence, {"Test Passed"}},
    {kSg4 + kLoad, {"Test Passed"}},     {kSg4 + kSelf, {"Test Passed"}},     {kSg4 + kAlert, {"Test Passed"}},
    {kSg5 + kPresence, {"Test Passed"}}, {kSg5 + kLoad, {"Test Passed"}},     {kSg5 + kSelf, {"Test Passed"}},
    {kSg5 + kAlert, {kCleaningSoon}},    {kSg3 + kVerify, {"Test Passed"}},   {kSg3 + kRead, {"Test Passed"}},
};

// Drops the records and keeps the order. "devices" and "run" walk the same association class, so
// one table gives the expected lines of both.
std::vector<std::string> PairingLines(const std::vector<TRun>& runs) {
  std::vector<std::string> lines;
  for (const TRun& run : runs)
    lines.push_back(run.pairing);
  return lines;
}

// The order counts because whole outputs are compared. It differs from the order of the pairings
// in kDemoRuns, where the presence test of a drive comes first and its alert check last.
const std::vector<std::string> kAllTests = {
    "Tape Drive - Alert check [AlertCheck]",     "Tape Drive - Load test [LoadTest]",
    "Tape Drive - Presence test [PresenceTest]", "Tape Drive - Self test [SelfTest]",
    "Optical Drive - Read test [ReadErrorTest]", "Optical Drive - Verify media installed [VerifyMediaInstalled]",
};

// The status is 255 because GetCLIData returns -1 and the parent process sees only the low eight
// bits of an exit status.
TEST(ProbeshellCommandLine, ASyntaxErrorGivesOneLineAndStatus255) {
  const std::string command = "The syntax of the command is incorrect.";
  const std::string option = "The syntax of the option is incorrect.";
  // Parsing stops at the first option it refuses: "tests -x -q" gets this message for -x, and -q
  // is never looked at.
  const std::string runOnly = option + " This option only applies to the \"run\" command.";
  // A missing value is reported before the command is considered. "tests -d" therefore gets this
  // message, while "tests -d tape0" gets the run-only one.
  const std::string noComponent = option + " No component was specified.";
  const std::string noAction = option + " No action was specified.";
  // The command must match exactly: "Run" fails on its capital letter, and "run -d sg0" is a
  // single argument, not three. The one-character "x" is refused by the length check in
  // GetCLIData, before the parser is called.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, command},
      {{"x"}, command},
      {{"Run"}, command},
      {{"bogus"}, command},
      {{"run -d sg0"}, command},
      {{"tests", "-d"}, noComponent},
      {{"tests", "-d", "tape0"}, runOnly},
      {{"devices", "-t"}, noAction},
      {{"devices", "-t", "LoadTest"}, runOnly},
      {{"run", "-d"}, noComponent},
      {{"run", "-t"}, noAction},
      {{"help", "-x"}, runOnly},
      {{"tests", "-x", "-q"}, runOnly},
      {{"run", "-q"}, option},
      {{"run", "-D", "sg0"}, option},
      {{"run", "-q", "-t"}, option},
      {{"run", "-d", "sg0", "extra"}, option},
  };
  for (const auto& c : cases) {
    std::string args;
    // The quotes keep the arguments apart in a failure message, so that one argument holding
    // spaces can be told from several.
    for (const std::string& a : c.args)
      args += " '" + a + "'";
    const tavixtest::ChildResult r = Probe(c.args, "demo-chip");
    // The checks in this loop do not end the test, so one failing command line does not hide the
    // results of those after it.
    EXPECT_TRUE(r.exited) << args << "\n" << tavixtest::Describe(r);
    EXPECT_EQ(255, r.exitStatus) << args;
    EXPECT_EQ(c.message + kHint, r.out) << args;
  }
}

TEST(ProbeshellCommandLine, HelpPrintsTheUsageAndSucceeds) {
  // The words are padded to 19 columns after an indent of five, so "run" is followed by 16 spaces
  // before its dash. The last line takes HARVESTER_VERSION at compile time, so this test and the
  // program must be built with the same value.
  const std::string usage = "Executes QORV Lumencheck using the command line.\n"
                            "\n"
                            "probeshell <command> [-options]\n"
                            "\n"
                            "   commands:\n"
                            "     run                - Runs all tests\n"
                            "     tests              - Lists installed tests\n"
                            "     devices            - Lists devices and associated tests\n"
                            "     help               - Displays this message\n"
                            "\n"
                            "   options:\n"
                            "     -d <device>        - Specifies a device for the \"run\" commmand\n"
                            "     -t <test>          - Specifies a test for the \"run\" commmand\n"
                            "     -x                 - Enables the execution of destructive tests\n"
                            "\n"
                            "probeshell diagnostics command line, version " HARVESTER_VERSION "\n";
  const tavixtest::ChildResult r = Probe({"help"}, "demo-chip");
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(0, r.exitStatus);
  // The added line feed comes from the std::endl that follows the usage text, which already ends
  // in one of its own.
  EXPECT_EQ(usage + "\n" + kSuccess, r.out);
  // The usage has 16 lines. The three others are the empty line after it, the empty line that
  // starts the success text, and the success line itself.
  EXPECT_EQ(16u + 3u, tavixtest::Lines(r.out).size());
}

TEST(ProbeshellStartUp, OnlyOneDigitUpToFourSetsTheLogLevel) {
  // The providers log their traces at Debug; the default level (Status)
  // keeps them out of the log file.
  const struct {
    // "04" and " 3" are values that a lenient number parser would take as 4 and 3; here they must
    // leave the default level in place.
    const char* value;
    bool debug;
  } cases[] = {{"4", true}, {"3", true}, {"2", false}, {"5", false}, {"04", false}, {" 3", false}, {"", false}};
  // Each value gets its own directory and so its own log file; a shared one could carry Debug
  // lines over from an earlier case.
  for (const auto& c : cases) {
    tavixtest::TempDir tmp;
    tavixtest::ChildOptions o = ProbeOptions(tmp, {"tests"});
    o.env["TAVIX_LOGLEVEL"] = c.value;
    o.env["TAVIX_LOGFILE"] = tmp.file("core.log");
    const tavixtest::ChildResult r = tavixtest::RunChild(o);
    // A value that is not accepted is no error: the command still runs and succeeds.
    EXPECT_EQ(0, r.exitStatus) << "'" << c.value << "' " << tavixtest::Describe(r);
    const std::string log = tavixtest::ReadFile(tmp.file("core.log"));
    EXPECT_EQ(c.debug, log.find(" Debug: ") != std::string::npos) << "'" << c.value << "'\n" << log;
    EXPECT_TRUE(tavixtest::EndsWith(r.out, kSuccess)) << r.out;
  }
}

TEST(ProbeshellStartUp, ALogFileThatCannotBeOpenedEndsBeforeAnyNamespace) {
  tavixtest::TempDir tmp;
  // The directory "missing" is never created, so the log file cannot be opened there.
  const std::string path = tmp.file("missing/core.log");
  tavixtest::ChildOptions o = ProbeOptions(tmp, {"tests"});
  o.env["TAVIX_LOGFILE"] = path;
  // The loader names every library it starts: no namespace provider
  // library is loaded, so no namespace can have been allocated.
  o.env["LD_DEBUG"] = "files";
  // The loader writes its LD_DEBUG trace to standard error, so the libraries are looked for in
  // r.err while r.out holds only the program's own text.
  const tavixtest::ChildResult r = tavixtest::RunChild(o);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  EXPECT_EQ(1, r.exitStatus);
  EXPECT_EQ("ERROR: Could not open log file, " + path + "\n", r.out);
  for (const char* library : {"libscratch.nsp.so", "libplugin.nsp.so", "libunion.nsp.so", "libsystem.pi.so"})
    EXPECT_EQ(std::string::npos, r.err.find(std::string("calling init: ") + kDist + "/" + library)) << library;

  // The same check sees them when the start-up goes through, even for a
  // command line that is then refused.
  o.env.erase("TAVIX_LOGFILE");
  // Only the program's path is left, which is refused as a missing command. The provider libraries
  // are loaded before the command line is read, so they must show up in the trace all the same.
  o.argv.resize(1);
  const tavixtest::ChildResult refused = tavixtest::RunChild(o);
  EXPECT_EQ(255, refused.exitStatus);
  // libsystem.pi.so is not in this list, so nothing is asserted here about when it is loaded.
  for (const char* library : {"libscratch.nsp.so", "libplugin.nsp.so", "libunion.nsp.so"})
    EXPECT_NE(std::string::npos, refused.err.find(std::string("calling init: ") + kDist + "/" + library)) << library;
}

// A copy of the run directory with the test provider library that makes
// one allocation fail.
class ProbeshellFailures : public ::testing::Test {
protected:
  // The second call takes a single file from the directory that holds FAIL_NSP; cutting the path
  // at its last slash gives that directory. The library's name sorts after the real providers'
  // names, which it needs because it wraps a provider that is already registered.
  void SetUp() override {
    tavixtest::MirrorTree(kDist, fTmp.file("dist"));
    tavixtest::MirrorTree(std::string(FAIL_NSP).substr(0, std::string(FAIL_NSP).rfind('/')), fTmp.file("dist"),
                          [](const std::string& name) { return name == "libzzfail.nsp.so"; });
  }
  // The failure is in the form that failnsp.cpp reads from the environment when it is loaded:
  // provider, number of the allocation, then a status, or "class" with a class name and a status.
  tavixtest::ChildResult Run(const std::string& failure, const std::string& command) {
    tavixtest::ChildOptions o = ProbeOptions(fTmp, {command});
    // The program loads the providers from the directory of its own file, so the copy must be
    // started for the test library to be found. The machine profile still comes from the original
    // run directory.
    o.argv[0] = fTmp.file("dist/probeshell");
    o.env["TAVIX_TEST_FAIL_NAMESPACE"] = failure;
    return tavixtest::RunChild(o);
  }
  tavixtest::TempDir fTmp;
};

TEST_F(ProbeshellFailures, AFailedAllocationEndsWithItsStepsMessage) {
  // The expected reason is taken from the exception class itself, so a change of its wording does
  // not break this test.
  const std::string failed = NQORVTAVIX20::TTAVIXException(3).what();
  const std::string notSupported = NQORVTAVIX20::TTAVIXException(31).what();
  // Main allocates in the order union, scratch, plugin, scratch, cmpi. The two scratch allocations
  // are told apart by their count: "scratch 1" hits the plugin repository, and "scratch 2" lets
  // that one pass and hits the cmpi repository.
  const struct {
    std::string failure;
    std::string output;
  } cases[] = {
      {"union 1 3", "Failed allocating union namespace. Reason = " + failed},
      {"scratch 1 31", "Failed allocating tavix plugin repository namespace. Reason = " + notSupported},
      {"plugin 1 3", "Failed allocating tavix plugin namespace. Reason = " + failed},
      {"scratch 2 3", "Failed allocating cmpi repository namespace. Reason = " + failed},
      {"cmpi 1 31", "Failed allocating cmpi namespace. Reason = " + notSupported},
      // An empty answer fails as status 3 does.
      {"cmpi 1 0", "Failed allocating cmpi namespace. Reason = " + failed},
      {"union 1 0", "Failed allocating union namespace. Reason = " + failed},
  };
  for (const auto& c : cases) {
    // The command line is read only once every namespace stands.
    const tavixtest::ChildResult r = Run(c.failure, "help");
    ASSERT_TRUE(r.exited) << c.failure << "\n" << tavixtest::Describe(r);
    EXPECT_EQ(1, r.exitStatus) << c.failure;
    // The output holds the one message and nothing else, so the program must have stopped at the
    // failed step and not gone on to a later allocation or to the help text.
    EXPECT_EQ(c.output + "\n", r.out) << c.failure;
  }
  // The copy without a failure works as the run directory does.
  EXPECT_EQ(0, Run("none 1 3", "help").exitStatus);
}

TEST_F(ProbeshellFailures, AnExceptionFromACommandEndsWithItsText) {
  const std::string failed = NQORVTAVIX20::TTAVIXException(3).what();
  const struct {
    std::string command;
    // The class whose lookup throws. The allocation itself succeeds, so start-up goes through and
    // the failure comes up inside the command.
    std::string className;
    // What the command has already written when the exception leaves it. The closing rule is
    // missing because that line is never reached.
    std::string header;
    bool readDevices; // the stand-ins' line only once a device was read
  } cases[] = {
      {"devices", "CIM_AvailableDiagnosticService", "\nListing diagnostic tests and associated devices\n" + kRule37,
       false},
      {"tests", "CIM_DiagnosticService", "\nListing installed diagnostic tests:\n" + kRule37, false},
      // The record lookup after the first run.
      {"run", "CIM_DiagnosticRecord", "\nRunning Diagnostic Tests\n" + kRule37 + kSg0 + kPresence + "\n", true},
  };
  for (const auto& c : cases) {
    // For "tests" this gives "union 1 class CIM_DiagnosticService 3": the first union namespace is
    // handed out, but looking up that class in it throws status 3.
    const tavixtest::ChildResult r = Run("union 1 class " + c.className + " 3", c.command);
    ASSERT_TRUE(r.exited) << c.command << "\n" << tavixtest::Describe(r);
    EXPECT_EQ(1, r.exitStatus) << c.command;
    EXPECT_EQ(c.header + "ERROR: " + failed + "\n" + (c.readDevices ? DemoStandIns("demo") : std::string()), r.out)
        << c.command;
  }
}

TEST(ProbeshellListing, TestsAndDevicesOfBothDemoMachines) {
  const std::string tests = "Listing installed diagnostic tests:";
  const std::string devices = "Listing diagnostic tests and associated devices";
  const struct {
    std::string command;
    std::string machine;
    std::string expected;
  } cases[] = {
      {"tests", "demo", Listing(tests, kAllTests)},
      // The providers offer their tests whether or not a drive is there.
      {"tests", "demo-chip", Listing(tests, kAllTests)},
      {"devices", "demo", Listing(devices, PairingLines(kDemoRuns))},
      {"devices", "demo-chip", Listing(devices, {})},
  };
  for (const auto& c : cases) {
    const tavixtest::ChildResult r = Probe({c.command}, c.machine);
    ASSERT_TRUE(r.exited) << c.command << " " << c.machine << "\n" << tavixtest::Describe(r);
    EXPECT_EQ(0, r.exitStatus) << c.command << " " << c.machine;
    EXPECT_EQ(c.expected + DemoStandIns(c.machine) + kSuccess, r.out) << c.command << " " << c.machine;
  }
}

TEST(ProbeshellRun, FiltersChooseThePairingsThatRun) {
  const std::vector<TRun> none;
  // A device or test named that matches nothing ends with status 1 and
  // without the success line; a machine without drives has nothing to run.
  const struct {
    std::vector<std::string> args;
    std::string machine;
    // The pairings that must run, in the order of the providers. An empty list expects the message
    // that nothing matched.
    std::vector<TRun> runs;
    // Separate from the list because an empty list can go with either status: 1 when a device or
    // test was named, 0 for a plain "run" on demo-chip, where both filters are still "All".
    int status;
  } cases[] = {
      {{"run"}, "demo", kDemoRuns, 0},
      {{"run", "-d", "sg2", "-t", "LoadTest"}, "demo", {{kSg2 + kLoad, {kMedium}}}, 0},
      // Only "All" itself means every device.
      {{"run", "-d", "all"}, "demo", none, 1},
      // A device is chosen by its name, not its caption or id.
      {{"run", "-d", "QDRIVE LTO5 HH"}, "demo", none, 1},
      {{"run", "-d", "/dev/sg2"}, "demo", none, 1},
      {{"run", "-t", "PresenceTest"},
       "demo",
       {{kSg0 + kPresence, {"Test Passed"}},
        {kSg2 + kPresence, {"Test Passed"}},
        {kSg4 + kPresence, {"Test Passed"}},
        {kSg5 + kPresence, {"Test Passed"}}},
       0},
      {{"run", "-d", "sg3", "-t", "All"},
       "demo",
       {{kSg3 + kVerify, {"Test Passed"}}, {kSg3 + kRead, {"Test Passed"}}},
       0},
      // An empty value counts as none; the last of two counts.
      {{"run", "-d", "", "-t", "ReadErrorTest"}, "demo", {{kSg3 + kRead, {"Test Passed"}}}, 0},
      {{"run", "-d", "sg0", "-d", "sg3", "-t", "ReadErrorTest"}, "demo", {{kSg3 + kRead, {"Test Passed"}}}, 0},
      // The value after -d is taken as it is.
      {{"run", "-d", "-x"}, "demo", none, 1},
      // A device and a test that exist, but not together.
      {{"run", "-d", "sg3", "-t", "LoadTest"}, "demo", none, 1},
      {{"run", "-t", "NoSuchTest"}, "demo", none, 1},
      {{"run", "-d", "sg0"}, "demo-chip", none, 1},
      {{"run"}, "demo-chip", none, 0},
  };
  for (const auto& c : cases) {
    std::string args;
    for (const std::string& a : c.args)
      args += " '" + a + "'";
    const tavixtest::ChildResult r = Probe(c.args, c.machine);
    ASSERT_TRUE(r.exited) << args << "\n" << tavixtest::Describe(r);
    EXPECT_EQ(c.status, r.exitStatus) << args;
    // The comparison covers the whole output, so a pairing that ran without being chosen fails the
    // case just as a missing one does.
    EXPECT_EQ(RunOutput(c.runs) + DemoStandIns(c.machine) + (c.status == 0 ? kSuccess : std::string()), r.out) << args;
  }
}

TEST(ProbeshellRun, DestructiveFlagChangesNothing) {
  // No filter, a device alone and a test alone; each is run without -x, with -x at the end, and
  // with -x given twice in front of the filter.
  const std::vector<std::vector<std::string>> filters = {{}, {"-d", "sg2"}, {"-t", "SelfTest"}};
  for (const std::vector<std::string>& filter : filters) {
    std::vector<std::string> plain = {"run"};
    plain.insert(plain.end(), filter.begin(), filter.end());
    std::vector<std::string> destructive = plain;
    destructive.push_back("-x");
    std::vector<std::string> twice = {"run", "-x", "-x"};
    twice.insert(twice.end(), filter.begin(), filter.end());
    const tavixtest::ChildResult a = Probe(plain);
    const tavixtest::ChildResult b = Probe(destructive);
    const tavixtest::ChildResult c = Probe(twice);
    // Only the plain run is held against 0. The other two are compared with it, so this check
    // keeps three equal failures from passing.
    EXPECT_EQ(0, a.exitStatus) << tavixtest::Describe(a);
    // Works only as long as the output holds nothing that changes from run to run, such as a time.
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.exitStatus, b.exitStatus);
    EXPECT_EQ(a.out, c.out);
    EXPECT_EQ(a.exitStatus, c.exitStatus);
  }
}

// The diagnostics framework's own test provider and a provider of its two
// synthetic devices (a passing and a failing test each) in a copy of the run
// directory on a machine without devices; the test provider refuses one
// pairing.
TEST(ProbeshellRun, ARefusedTestIsSkippedOnceAndTheOthersRun) {
  tavixtest::TempDir tmp;
  const std::string dist = tmp.file("dist");
  tavixtest::MirrorTree(kDist, dist);
  // Each module path is split at its last slash: the part before it is the directory to copy from,
  // the part after it the one file name that the filter lets through.
  for (const std::string& module : {std::string(TESTDIAG_MODULE), std::string(TESTDRIVES_MODULE)})
    tavixtest::MirrorTree(module.substr(0, module.rfind('/')), dist,
                          [&module](const std::string& name) { return name == module.substr(module.rfind('/') + 1); });
  // The devices come from the CMPI provider, not from a plug-in.
  std::string schema = tavixtest::ReadFile(TESTDIAG_SCHEMA);
  const std::string plugin = "<VALUE>libtestdevice</VALUE>";
  // Must hold before the replacement below: std::string::replace throws when it is given npos as
  // its position.
  ASSERT_NE(std::string::npos, schema.find(plugin));
  schema.replace(schema.find(plugin), plugin.size(), "<VALUE>libtestdrives</VALUE>");
  ASSERT_TRUE(tavixtest::WriteFile(dist + "/data/schema/90_testdiag.xml", schema));
  // demo-chip has no drives of its own, so the output holds only the pairings of the two synthetic
  // devices.
  tavixtest::ChildOptions o = ProbeOptions(tmp, {"run"}, "demo-chip");
  o.argv[0] = dist + "/probeshell";
  o.env["TAVIX_MACHINE_PROFILE"] = dist + "/data/profiles/demo-chip";
  o.env["TAVIX_TEST_REFUSE"] = "dev0:FailTest";
  o.env["TAVIX_LOGFILE"] = tmp.file("core.log");
  const tavixtest::ChildResult r = tavixtest::RunChild(o);
  ASSERT_TRUE(r.exited) << tavixtest::Describe(r);
  // A refused test does not make the run fail: RunTest counts the pairing as matched before it
  // starts the test.
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  // The refused pairing, FailTest on dev0, keeps its line but has no record. FailTest on dev1 does
  // run, and its failure is shown as a record, not through the exit status.
  const std::vector<TRun> runs = {
      {"Test drive dev0 [Drive dev0] - PassTest [PassTest]", {"Test Passed"}},
      {"Test drive dev0 [Drive dev0] - FailTest [FailTest]", {}},
      {"Test drive dev1 [Drive dev1] - PassTest [PassTest]", {"Test Passed"}},
      {"Test drive dev1 [Drive dev1] - FailTest [FailTest]", {"Device dev1 did not answer"}},
  };
  EXPECT_EQ(RunOutput(runs) + StandIns(dist + "/data/profiles/demo-chip") + kSuccess, r.out);
  const std::string log = tavixtest::ReadFile(tmp.file("core.log"));
  const std::string warning = "Diagnostics: test FailTest on device Drive dev0 skipped";
  const std::string::size_type at = log.find(warning);
  EXPECT_NE(std::string::npos, at) << log;
  // Searching again from one character further on finds a second copy of the warning. If the first
  // search found nothing, at + 1 wraps round to 0, so this line is still well defined.
  EXPECT_EQ(std::string::npos, log.find(warning, at + 1)) << log;
}

// A synthetic tape drive whose INQUIRY model holds ESC, BEL and CR: the
// listing shows ESC and BEL as the model keeps them (their pictures), CR as
// \xNN, and sends none of them to the terminal.
TEST(ProbeshellListing, ControlBytesOfACaptionAreShownVisibly) {
  tavixtest::TempDir tmp;
  const std::vector<uint8_t> inquiry = {0x01, 0x80, 0x05, 0x02, 0x1f, 0x00, 0x00, 0x00, // tape, removable
                                        'D',  'E',  'M',  'O',  ' ',  ' ',  ' ',  ' ',  // vendor
                                        'T',  0x1b, '[',  '1',  'm',  0x07, 0x0d, 'a',
                                        'p',  'e',  ' ',  ' ',  ' ',  ' ',  ' ',  ' ', // model
                                        '0',  '0',  '0',  '1'};
  ASSERT_TRUE(tavixtest::DeviceSet()
                  .Node("sg0", "", {{"inquiry.hex", tavixtest::HexText(inquiry)}})
                  .WriteTo(tmp.file("devices")));
  tavixtest::ChildOptions o = ProbeOptions(tmp, {"devices"}, "demo-chip");
  // Added to the demo-chip profile, which lists no drives, so the pairing looked for below can
  // only come from this device set.
  o.env["TAVIX_DEVICES"] = tmp.file("devices");
  const tavixtest::ChildResult r = tavixtest::RunChild(o);
  ASSERT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  // The three-byte sequences are the UTF-8 forms of U+241B and U+2407, the pictures of ESC and
  // BEL. The doubled backslash stands for a printed one, so CR is expected as the four characters
  // \x0d.
  EXPECT_NE(std::string::npos, r.out.find("DEMO T\xe2\x90\x9b[1m\xe2\x90\x87\\x0dape [sg0] - ")) << r.out;
  // The cast is needed where char is signed: the byte 0xe2 of a picture would otherwise count as
  // -30 and fail the comparison with 0x20.
  for (char c : r.out)
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << static_cast<int>(c);
}

TEST(ProbeshellRun, OpensNothingOutsideTheDemoDevices) {
  tavixtest::TempDir tmp;
  tavixtest::ChildOptions o = ProbeOptions(tmp, {"run"});
  o.env["TAVIX_DEVICES_LOG"] = tmp.file("devices.log");
  const tavixtest::ChildResult r = tavixtest::RunChild(o);
  ASSERT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  const std::string log = tavixtest::ReadFile(tmp.file("devices.log"));
  // Shows that the log really records opened devices; with an empty log the loop below would have
  // nothing to check and would pass.
  EXPECT_NE(std::string::npos, log.find("open /dev/sg2")) << log.substr(0, 2000);
  // sg1 is allowed although no pairing in kDemoRuns belongs to it: opening it is accepted, but no
  // test is expected to be offered for it.
  for (const std::string& path : tavixtest::OpenedDevices(log))
    EXPECT_TRUE(path == "/dev/sg0" || path == "/dev/sg1" || path == "/dev/sg2" || path == "/dev/sg3" ||
                path == "/dev/sg4" || path == "/dev/sg5")
        << path;
}

} // namespace
