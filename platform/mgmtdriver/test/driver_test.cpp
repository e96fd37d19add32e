// Tests of the driver over machine profiles. Every profile here is synthetic
// and written inline; no test reaches this machine's devices: each test runs
// under a MachineProfile (TAVIX_MACHINE_PROFILE set), so the device backend
// is never picked.

#include <mgmtdriver/IPMIRequest.h>
#include <mgmtdriver/RequestLog.h>
#include <mgmtdriver/SPLibrary.h>

#include <tavixcore/Console.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Profile.h"
#include "testing/GeneratedProfile.h"
#include "testing/MachineProfile.h"
#include "testing/PluginRun.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::mgmtdriver;
using tavixtest::MachineProfile;

namespace {

const std::string kHead = "tavix-machine-profile 1\n# synthetic\n";

// Fixture for tests that need a driver object. The core log and the request log outlive a single
// test, so both are emptied before each one; without that, the exact entry counts asserted below
// would depend on which tests ran earlier.
class DriverTest : public ::testing::Test {
protected:
  // The logger is initialized before the core logger is fetched from it. Entries are released here
  // as well as in TearDown, because plain TEST cases in the same process do not use this fixture
  // and clean up nothing.
  void SetUp() override {
    TLogger::Initialize();
    fLog = TRootObject::GetCoreLogger();
    fLog->ReleaseLogEntries();
    ClearRequestLog();
  }
  void TearDown() override { fLog->ReleaseLogEntries(); }

  std::vector<std::string> Lines(ILogger::ETAVIXLogSeverity severity) const {
    return tavixtest::CoreLogMessagesAt(severity);
  }
  // Counts entries of all severities, unlike Lines, so a test can require that nothing at all was
  // logged.
  size_t LogSize() const { return fLog->GetLogEntries().size(); }

  // Borrowed from TRootObject in SetUp; the fixture empties it but does not delete it.
  ILogger* fLog = nullptr;
};

// Outcome of one dot command: the driver's return value and the reply cut to the length the driver
// reported.
struct TDot {
  bool passed;
  std::vector<unsigned char> reply;
};

// Sends one dot command and packs its outcome for a single comparison. The capacity sizes a real
// buffer here, so it must not be negative; tests of zero or negative capacities call
// sendDotCommand themselves.
TDot Dot(SPLibrary& lib, int instance, unsigned char type, std::vector<unsigned char> path,
         std::vector<unsigned char> data = {}, int capacity = 256) {
  dotCmd cmd(type, static_cast<int>(path.size()), static_cast<int>(data.size()), path.data(), data.data());
  std::vector<unsigned char> reply(static_cast<size_t>(capacity), 0);
  // A start value no send may leave behind. The driver has to set the length on failure too, since
  // -7 cast to size_t would make the resize below throw.
  int length = -7;
  TDot out;
  out.passed = lib.sendDotCommand(&cmd, reply.data(), &length, instance, capacity);
  // Drops the zero padding after the reported bytes, so {0xAA} compares equal to a one-byte reply
  // in a 256-byte buffer. A failed send reports 0 and leaves an empty reply.
  reply.resize(static_cast<size_t>(length));
  out.reply = reply;
  return out;
}

// ---------------------------------------------------------------- parser

struct TParseCase {
  // Complete profile text, header included, because several rows test the header itself.
  const char* text;
  int badLine; // 0: the text parses
  // A fragment the error must contain; not looked at when badLine is 0.
  const char* reason;
};

// Runs the parser on text alone, without a file or a driver. The rows also fix which repeats are
// legal: two skarn lines for the same command form a sequence, while a second probe, component or
// header line is refused as given twice.
TEST(ProfileParser, GoodAndBadLines) {
  const TParseCase cases[] = {
      {"tavix-machine-profile 1\n# synthetic\n", 0, ""},
      {"# recorded 2026-12-15\ntavix-machine-profile 1\nprobe skarn true\n", 0, ""},
      {"tavix-machine-profile 1 # synthetic\n\n   \t\nprobe dotcommand false\n", 0, ""},
      {"tavix-machine-profile 1\n#synthetic\r\ninstances 0x10\r\nbox-id 2\n", 0, ""},
      {"tavix-machine-profile 1\n# synthetic\ncomponent 4.1.3 -1\ncomponent 4.1.4 32767\n", 0, ""},
      {"tavix-machine-profile 1\n# synthetic\ndot * 2 1.1 -> pass\ndot 0 3 4.1 data 00 -> pass 01 claim 9\n", 0, ""},
      {"tavix-machine-profile 1\n# synthetic\nipmi 0x06 0x01 -> cc 0 20 01\nipmi 6 1 data 01 -> noanswer\n", 0, ""},
      {"tavix-machine-profile 1\n# synthetic\nskarn 0xA6 -> fail\nskarn 0xA6 -> noanswer\n", 0, ""},
      {"", 1, "no 'tavix-machine-profile 1'"},
      {"# synthetic\n", 1, "no 'tavix-machine-profile 1'"},
      {"probe skarn true\n", 1, "first statement"},
      {"tavix-machine-profile 2\n# synthetic\n", 1, "unsupported profile version"},
      {"tavix-machine-profile 1\n", 1, "'synthetic' or 'recorded <date>'"},
      {"tavix-machine-profile 1\n# made by hand\n", 2, "first comment"},
      {"tavix-machine-profile 1\n# recorded\n", 2, "first comment"},
      {"tavix-machine-profile 1\n# synthetic\nprobe warp true\n", 3, "unknown probe"},
      {"tavix-machine-profile 1\n# synthetic\nprobe skarn yes\n", 3, "true or false"},
      {"tavix-machine-profile 1\n# synthetic\nprobe skarn true\nprobe skarn false\n", 4, "given twice"},
      {"tavix-machine-profile 1\n# synthetic\ninstances 256\n", 3, "out of range"},
      {"tavix-machine-profile 1\n# synthetic\ninstances 1 2\n", 3, "unexpected '2'"},
      {"tavix-machine-profile 1\n# synthetic\nbox-id 0xZZ\n", 3, "bad box id"},
      {"tavix-machine-profile 1\n# synthetic\nipmi-driver 2\n", 3, "0 or 1"},
      {"tavix-machine-profile 1\n# synthetic\ndotlist maybe\n", 3, "ok or fail"},
      {"tavix-machine-profile 1\n# synthetic\ncomponent 4.1 3\n", 3, "3 bytes"},
      {"tavix-machine-profile 1\n# synthetic\ncomponent 4.1.3 -2\n", 3, "out of range"},
      {"tavix-machine-profile 1\n# synthetic\ncomponent 4.1.3 1\ncomponent 4.1.3 2\n", 4, "given twice"},
      {"tavix-machine-profile 1\n# synthetic\ndot 0 2 1.256 -> pass\n", 3, "bad dot path"},
      {"tavix-machine-profile 1\n# synthetic\ndot 0 2 1..1 -> pass\n", 3, "bad dot path"},
      {"tavix-machine-profile 1\n# synthetic\ndot 0 2 1.1 pass\n", 3, "expected '->'"},
      {"tavix-machine-profile 1\n# synthetic\ndot 0 2 1.1 ->\n", 3, "missing reply"},
      {"tavix-machine-profile 1\n# synthetic\ndot 0 2 1.1 -> pass 1\n", 3, "bad byte '1'"},
      {"tavix-machine-profile 1\n# synthetic\ndot 0 2 1.1 -> pass 01 claim\n", 3, "missing length"},
      {"tavix-machine-profile 1\n# synthetic\ndot 0 2 1.1 -> pass claim -1\n", 3, "out of range"},
      {"tavix-machine-profile 1\n# synthetic\ndot 0 2 1.1 -> ok\n", 3, "pass, fail or noanswer"},
      {"tavix-machine-profile 1\n# synthetic\ndot 0 2 1.1 -> fail 01\n", 3, "after the reply"},
      {"tavix-machine-profile 1\n# synthetic\ndot x 2 1.1 -> fail\n", 3, "bad instance"},
      {"tavix-machine-profile 1\n# synthetic\nipmi 6 1 -> cc\n", 3, "missing completion code"},
      {"tavix-machine-profile 1\n# synthetic\nipmi 6 1 -> pass\n", 3, "cc or noanswer"},
      {"tavix-machine-profile 1\n# synthetic\nskarn 0x1A6 -> fail\n", 3, "out of range"},
      {"tavix-machine-profile 1\n# synthetic\nreboot\n", 3, "unknown statement"},
      {"tavix-machine-profile 1\n# synthetic\nprobe skarn\xe9 true\n", 3, "printable ASCII"},
      {"tavix-machine-profile 1\ntavix-machine-profile 1\n", 2, "given twice"},
  };
  for (const TParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Fresh for each row, so a value set by one text cannot make the next one look like a repeat.
    TMachineProfileData profile;
    std::string error;
    const bool ok = ParseMachineProfile(c.text, "/p/sp.profile", profile, error);
    if (c.badLine == 0) {
      EXPECT_TRUE(ok) << error;
    } else {
      EXPECT_FALSE(ok);
      // Finding the text at position 0 means the message must begin with the path and line number,
      // not merely contain them.
      EXPECT_EQ(0u, error.find("profile /p/sp.profile line " + std::to_string(c.badLine) + ": ")) << error;
      EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
    }
  }
}

// A single statement is made longer than the limit by its reply bytes alone, so its syntax is good
// and only its length can be the cause of the error.
TEST(ProfileParser, LongLinesAreRefused) {
  TMachineProfileData profile;
  std::string error;
  std::string bytes;
  // Each turn adds 3 bytes, so the loop stops after 5462 turns at 16386 bytes. With the 19
  // characters of the statement before them the line has 16405, over the limit of 16384.
  while (bytes.size() < 16 * 1024)
    bytes += " 00";
  EXPECT_FALSE(ParseMachineProfile(kHead + "dot 0 2 1.1 -> pass" + bytes + "\n", "p", profile, error));
  EXPECT_NE(std::string::npos, error.find("line 3: line longer than 16384 bytes")) << error;
}

// ---------------------------------------------------------------- replay

TEST_F(DriverTest, ProbesAndFacts) {
  // Created before the driver object, which has to find the profile setting in place. The same
  // order holds in the tests below.
  MachineProfile machine(kHead + "probe dotcommand true\nprobe spcomm true\nprobe skarn false\nprobe wdnstop true\n"
                                 "ipmi-driver 1\ninstances 3\nbox-id 0x02\n");
  SPLibrary lib;
  EXPECT_EQ(1, lib.fIPMIDriverPresent);
  EXPECT_TRUE(lib.isDotcommand());
  EXPECT_TRUE(lib.checkSPComm());
  EXPECT_FALSE(lib.isSkarn());
  EXPECT_TRUE(lib.isWdnStop());
  EXPECT_FALSE(lib.isZdklibrary()); // absent = false
  EXPECT_EQ(3, lib.discoverSPs());
  EXPECT_EQ(2, lib.getskarnBoxID());
  EXPECT_TRUE(Lines(ILogger::eError).empty());
}

// Two rules for choosing among lines that fit one request: a line naming the instance wins over
// "*", and a line with data applies only to exactly that data, leaving other data to the line
// without any.
TEST_F(DriverTest, ExactInstanceBeatsStarAndDataIsComparedWhenGiven) {
  MachineProfile machine(kHead + "probe dotcommand true\ninstances 2\n"
                                 "dot * 2 4.4.1 -> pass AA\n"
                                 "dot 1 2 4.4.1 -> pass BB\n"
                                 "dot * 0 255.15.5 data 01 02 -> pass 11\n"
                                 "dot * 0 255.15.5 -> pass 22\n");
  SPLibrary lib;
  // Instance 0 has no line of its own and falls back to "*"; instance 1 has one, so the next send
  // gets BB.
  EXPECT_EQ(std::vector<unsigned char>{0xAA}, Dot(lib, 0, 2, {4, 4, 1}).reply);
  EXPECT_EQ(std::vector<unsigned char>{0xBB}, Dot(lib, 1, 2, {4, 4, 1}).reply);
  EXPECT_EQ(std::vector<unsigned char>{0x11}, Dot(lib, 0, 0, {255, 15, 5}, {1, 2}).reply);
  // The data 01 03 differs from the recorded 01 02 in its last byte, so the line without data
  // answers with 22.
  EXPECT_EQ(std::vector<unsigned char>{0x22}, Dot(lib, 0, 0, {255, 15, 5}, {1, 3}).reply);
  // Another type or path is an unknown request: no answer.
  const TDot unknown = Dot(lib, 0, 3, {4, 4, 1});
  EXPECT_FALSE(unknown.passed);
  EXPECT_TRUE(unknown.reply.empty());
}

// Lines that repeat a request are its successive replies. Once they are used up the last one is
// given again, whether it is a pass or a fail.
TEST_F(DriverTest, SequencesRepeatTheirLastReplyAndEachObjectStartsAfresh) {
  MachineProfile machine(kHead + "dot 0 3 4.1 -> pass 01\n"
                                 "dot 0 3 4.1 -> pass 02\n"
                                 "dot 0 3 4.1 -> fail\n"
                                 "skarn 0x90 -> pass 10\nskarn 0x90 -> pass 20\n");
  // The second round builds a new driver under the same profile and expects 01 first again. The
  // place in a sequence therefore belongs to the driver object, not to the profile it replays.
  for (int object = 0; object < 2; ++object) {
    SPLibrary lib;
    EXPECT_EQ(std::vector<unsigned char>{1}, Dot(lib, 0, 3, {4, 1}).reply);
    EXPECT_EQ(std::vector<unsigned char>{2}, Dot(lib, 0, 3, {4, 1}).reply);
    // The first of these sends uses the third recorded line; the other two find no further line
    // and repeat its failure.
    for (int i = 0; i < 3; ++i)
      EXPECT_FALSE(Dot(lib, 0, 3, {4, 1}).passed);
    // Three sends against two recorded lines: 10, then 20, then 20 again as the repeated last
    // reply.
    for (unsigned char expected : {0x10, 0x20, 0x20}) {
      // The chip's event-log command as its callers send it: checksum 0x56
      // is recorded, not checked.
      SkarnCmd cmd(2, 0x90, 0x90, 0x56, nullptr, 0, false, true);
      // sendSkarnCommand takes no capacity, so the caller must offer room for the 255 bytes the
      // driver may write.
      unsigned char h8[255] = {0};
      int length = 0;
      EXPECT_TRUE(lib.sendSkarnCommand(&cmd, &length, h8));
      EXPECT_EQ(1, length);
      EXPECT_EQ(expected, h8[0]);
    }
  }
  // The log was not cleared between the two objects, so its last record is the final skarn send of
  // the second one.
  const std::vector<TRequestRecord> log = RequestLogRecords();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(ERequestKind::eSkarn, log.back().kind);
  EXPECT_EQ(0x56, log.back().checksum);
  EXPECT_EQ(0x90, log.back().type);
}

// Recorded data is a prefix for ipmi lines, not an exact match as for dot lines. The data 00 00 05
// 00 00 0F fits all three 0x23 lines, and the one with three bytes wins; 01 fits only the line
// without data and gets 0xCB.
TEST_F(DriverTest, IPMIMatchesTheLongestDataPrefix) {
  MachineProfile machine(kHead + "ipmi-driver 1\n"
                                 "ipmi 0x0A 0x23 -> cc 0xCB\n"
                                 "ipmi 0x0A 0x23 data 00 00 -> cc 0 01 00\n"
                                 "ipmi 0x0A 0x23 data 00 00 05 -> cc 0 FF FF 05\n"
                                 "ipmi 0x06 0x04 -> noanswer\n");
  SPLibrary lib;
  struct TCase {
    std::vector<unsigned char> data;
    unsigned char cc;
    std::vector<unsigned char> reply;
  } cases[] = {
      {{}, 0xCB, {}},
      {{0x00, 0x00, 0x01, 0x00}, 0, {0x01, 0x00}},
      {{0x00, 0x00, 0x05, 0x00, 0x00, 0x0F}, 0, {0xFF, 0xFF, 0x05}},
      {{0x01}, 0xCB, {}},
  };
  for (const TCase& c : cases) {
    // Request and reply share this block: the driver overwrites the request with its answer, so it
    // is written anew for each case.
    unsigned char block[64];
    ASSERT_TRUE(WriteIPMIRequest(block, sizeof block, 0x0A, 0, 0x23, c.data.data(), c.data.size()));
    int length = 99;
    // True even for the cases that expect 0xCB. A completion code other than zero is still an
    // answer; only noanswer makes the send fail.
    EXPECT_TRUE(lib.sendIPMICommand(block, &length, sizeof block, true));
    // In the request byte 4 held the command and byte 5 the data length; in the reply they hold
    // the completion code and the reply length.
    EXPECT_EQ(c.cc, block[4]);
    EXPECT_EQ(static_cast<int>(c.reply.size()), length);
    EXPECT_EQ(c.reply.size(), block[5]);
    EXPECT_EQ(0, block[8]); // the status byte
    // Reply bytes start at offset 9, where the request data was. The range is built from the
    // reported length, so a wrong length fails here as well.
    EXPECT_EQ(c.reply, std::vector<unsigned char>(block + 9, block + 9 + length));
  }
  unsigned char block[64];
  ASSERT_TRUE(WriteIPMIRequest(block, sizeof block, 0x06, 0, 0x04));
  int length = 5;
  EXPECT_FALSE(lib.sendIPMICommand(block, &length, sizeof block, false));
  EXPECT_EQ(0, length);
}

// A large synthetic profile loads, and every object of the run replays the
// one parse. How its load time grows with its lines is for the benchmark
// profile_bench to tell.
TEST_F(DriverTest, AProfileOfTwoHundredThousandLinesLoadsFastAndIsShared) {
  const size_t kLines = 200000;
  const std::string text = tavixtest::GeneratedMachineProfile(kLines);
  // Checks the generator first: the test would prove little if the text had fewer lines than its
  // name says.
  ASSERT_EQ(kLines, static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
  MachineProfile machine(text);
  {
    // All twenty objects are alive at the same time, and the block ends before the log is checked,
    // so errors logged while they are destroyed would be seen too.
    std::vector<std::unique_ptr<SPLibrary>> libs;
    for (int i = 0; i < 20; ++i)
      libs.emplace_back(new SPLibrary());
    // The same questions go to each object and must get the same replies. An object that moved
    // another one's place in a sequence would show up as a differing reply.
    for (const auto& lib : libs) {
      // The first and last distinct lines, a "*" line with its data, the
      // long sequence and the ipmi prefix of a late line.
      EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0, 0x11, 0x22, 0x33}), Dot(*lib, 0, 2, {0, 0, 0}).reply);
      EXPECT_EQ((std::vector<unsigned char>{0x03, 0x0D, 0x3B, 0, 0x11, 0x22, 0x33}),
                Dot(*lib, 3, 2, {3, 0x0D, 0x3B}).reply);
      EXPECT_EQ((std::vector<unsigned char>{0x01}), Dot(*lib, 3, 3, {0, 0, 1, 1}, {0, 1}).reply);
      // Same request as the line above except for the last data byte; with no line for that data
      // it gets no answer.
      EXPECT_FALSE(Dot(*lib, 3, 3, {0, 0, 1, 1}, {0, 2}).passed);
      EXPECT_EQ((std::vector<unsigned char>{0, 0, 3}), Dot(*lib, 3, 3, {3, 2}).reply);
      EXPECT_EQ((std::vector<unsigned char>{0, 0, 8}), Dot(*lib, 0, 3, {3, 2}).reply);
      unsigned char block[64];
      const unsigned char data[] = {0x02, 0xFF, 0x28, 0x77};
      ASSERT_TRUE(WriteIPMIRequest(block, sizeof block, 0x0A, 0, 0x23, data, sizeof data));
      int length = 0;
      EXPECT_TRUE(lib->sendIPMICommand(block, &length, sizeof block, false));
      EXPECT_EQ((std::vector<unsigned char>{0xFF, 0x28}), std::vector<unsigned char>(block + 9, block + 9 + length));
    }
  }
  EXPECT_TRUE(Lines(ILogger::eError).empty());
}

TEST_F(DriverTest, NoProfileFileIsASilentAbsentMachine) {
  MachineProfile machine; // a directory without sp.profile
  // Taken before the driver is built, so entries logged while it looks for the profile count as
  // well.
  const size_t before = LogSize();
  SPLibrary lib;
  EXPECT_EQ(0, lib.fIPMIDriverPresent);
  EXPECT_FALSE(lib.isDotcommand());
  EXPECT_FALSE(lib.isSkarn());
  EXPECT_EQ(0, lib.discoverSPs());
  // 0xFF is the box id given when the profile supplies none; 0 is not used for that.
  EXPECT_EQ(0xFF, lib.getskarnBoxID());
  EXPECT_FALSE(Dot(lib, 0, 2, {1, 1}).passed);
  EXPECT_EQ(before, LogSize());
}

// The setting must name a directory that holds sp.profile. Naming the file itself, naming nothing
// that exists, a FIFO and a text that does not parse each leave a machine without service
// processors and one error line.
TEST_F(DriverTest, ASettingNamingAFileOrABadProfileGivesOneErrorLine) {
  MachineProfile machine(kHead + "probe dotcommand true\ninstances 1\n");
  const std::string settings[] = {machine.Path("sp.profile"), machine.Path("missing")};
  for (const std::string& setting : settings) {
    SCOPED_TRACE(setting);
    // Entries of the previous setting are dropped, so the count of one below applies to this
    // setting alone.
    fLog->ReleaseLogEntries();
    ::setenv("TAVIX_MACHINE_PROFILE", setting.c_str(), 1);
    SPLibrary lib;
    EXPECT_FALSE(lib.isDotcommand());
    EXPECT_EQ(0, lib.discoverSPs());
    const std::vector<std::string> errors = Lines(ILogger::eError);
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find(setting)) << errors[0];
  }
  // An sp.profile that is no regular file (a FIFO would block a reader).
  MachineProfile fifo;
  ASSERT_EQ(0, ::mkfifo(fifo.Path("sp.profile").c_str(), 0600));
  fLog->ReleaseLogEntries();
  {
    SPLibrary lib;
    EXPECT_FALSE(lib.isDotcommand());
    EXPECT_EQ(1u, Lines(ILogger::eError).size());
  }
  ::setenv("TAVIX_MACHINE_PROFILE", machine.Dir().c_str(), 1);
  machine.SetSPProfile(kHead + "probe dotcommand true\ninstances one\n");
  fLog->ReleaseLogEntries();
  SPLibrary lib;
  EXPECT_FALSE(lib.isDotcommand());
  const std::vector<std::string> errors = Lines(ILogger::eError);
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("profile " + machine.Path("sp.profile") + " line 4: bad instance count 'one'", errors[0]);
}

// What the driver says on the console, in place of the program's console.
std::vector<std::string> gConsole;
// Adds one element per call, so the tests can count writes and not only compare text. The store is
// global because a plain function has no state of its own.
void CaptureConsole(const std::string& text) { gConsole.push_back(text); }

// A profile that cannot be used is said once on the console and once in
// the log, however many driver objects the run makes (one per plug-in).
TEST_F(DriverTest, ABadProfileIsOneConsoleWarningAndOneLogLinePerRun) {
  // Replaces the console writer for the whole process until the last line of the test sets it back
  // to null.
  SetConsoleWriter(CaptureConsole);
  MachineProfile machine(kHead + "probe dotcommand true\ninstances 1\n");
  MachineProfile badByte(kHead + "probe dotcommand true\ninstances 1\ndot 0 2 4.4.1 -> pass 0G\n");
  // The length is passed explicitly because the last byte is zero; built from a plain C string,
  // the text would lose it.
  MachineProfile binary(std::string("\x1f\x8b\x08\x00", 4));
  MachineProfile control(kHead + "probe dotcommand true\x01\n");
  MachineProfile fifo;
  ASSERT_EQ(0, ::mkfifo(fifo.Path("sp.profile").c_str(), 0600));
  const struct {
    std::string setting;
    std::string text;
  } cases[] = {
      {machine.Path("sp.profile"),
       "Machine profile " + machine.Path("sp.profile") + " is not a directory: the machine has no service processor."},
      {machine.Path("missing"),
       "Machine profile " + machine.Path("missing") + " does not exist: the machine has no service processor."},
      {badByte.Dir(), "profile " + badByte.Path("sp.profile") + " line 5: bad byte '0G'"},
      {binary.Dir(), "profile " + binary.Path("sp.profile") + " line 1: not a printable ASCII line"},
      {control.Dir(), "profile " + control.Path("sp.profile") + " line 3: not a printable ASCII line"},
      {fifo.Dir(), "profile " + fifo.Path("sp.profile") +
                       " cannot be read (a FIFO, not a regular file): the machine has no service processor."},
  };
  // The settings change within one process and each still gets its own warning, so saying it once
  // applies to each profile, not to the process as a whole.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    fLog->ReleaseLogEntries();
    gConsole.clear();
    ::setenv("TAVIX_MACHINE_PROFILE", c.setting.c_str(), 1);
    // Each of the fifteen objects is built, asked and destroyed in turn, so the memory of having
    // warned must outlive the object that gave the warning.
    for (int i = 0; i < 15; ++i) {
      SPLibrary lib;
      EXPECT_FALSE(lib.isDotcommand());
      EXPECT_EQ(0, lib.discoverSPs());
    }
    // Comparing whole vectors checks the number of messages together with their text. The console
    // gets the same text in one write, with a prefix and a line end.
    EXPECT_EQ(std::vector<std::string>{c.text}, Lines(ILogger::eError));
    EXPECT_EQ(std::vector<std::string>{"WARNING: " + c.text + "\n"}, gConsole);
  }
  // A good profile says nothing.
  gConsole.clear();
  fLog->ReleaseLogEntries();
  MachineProfile good(kHead + "probe dotcommand true\n");
  {
    SPLibrary lib;
    EXPECT_TRUE(lib.isDotcommand());
  }
  EXPECT_TRUE(gConsole.empty());
  EXPECT_TRUE(Lines(ILogger::eError).empty());
  SetConsoleWriter(nullptr);
}

// ---------------------------------------------------------------- bounds

// Sends with guard bytes around the reply area; the driver must write no
// byte outside [0, capacity) and report exactly what it wrote.
TEST_F(DriverTest, SendsStayInsideTheCapacity) {
  std::string replies;
  // 300 reply bytes for the skarn line, more than the 255 the driver may hand out.
  std::string big;
  for (int i = 0; i < 300; ++i)
    big += " 5A";
  MachineProfile machine(kHead +
                         "probe dotcommand true\nprobe skarn true\ninstances 1\n"
                         "dot 0 2 1.1 -> pass 01 02 03 04 05 06 07 08\n"
                         "dot 0 2 1.2 -> pass 01 02 claim 6\n"
                         "dot 0 2 1.3 -> pass 01 02 claim 300\n"
                         "dot 0 2 1.4 -> pass\n"
                         "dot 0 2 1.5 -> noanswer\n"
                         "skarn 0xA6 -> pass" +
                         big + "\n");
  SPLibrary lib;
  const size_t kGuard = 16;
  // The expected length is the claimed length, or the number of recorded bytes without a claim,
  // cut to the capacity: 8 bytes into 5 give 5, 2 bytes claiming 6 give 6, and a claim of 300 into
  // 10 gives 10. The path length is kept apart from the path so that it can disagree with it.
  struct TCase {
    const char* name;
    std::vector<unsigned char> path;
    int pathLength;
    int capacity;
    bool passed;
    int length;
  } cases[] = {
      {"reply larger than capacity", {1, 1}, 2, 5, true, 5},
      {"reply fits", {1, 1}, 2, 256, true, 8},
      {"claim past the bytes", {1, 2}, 2, 256, true, 6},
      {"claim past the capacity", {1, 3}, 2, 10, true, 10},
      {"no reply bytes", {1, 4}, 2, 10, true, 0},
      {"no answer", {1, 5}, 2, 10, false, 0},
      {"capacity 0", {1, 1}, 2, 0, false, 0},
      {"negative capacity", {1, 1}, 2, -4, false, 0},
      {"negative path length", {1, 1}, -1, 256, false, 0},
      {"path length above 255", {1, 1}, 300, 256, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> path = c.path;
    // Padded so that a command told to take 300 path bytes still reads memory the test owns.
    path.resize(300, 0);
    dotCmd cmd(2, c.pathLength, 0, path.data(), nullptr);
    // A negative capacity counts as no room at all: the buffer then consists of the two guards
    // alone, and a single written byte is noticed.
    const size_t room = c.capacity > 0 ? static_cast<size_t>(c.capacity) : 0;
    // Laid out as guard, reply area, guard. The fill value 0xEE occurs in none of the recorded
    // replies, so an untouched byte can be told from a written one.
    std::vector<unsigned char> buffer(room + 2 * kGuard, 0xEE);
    int length = -1;
    EXPECT_EQ(c.passed, lib.sendDotCommand(&cmd, buffer.data() + kGuard, &length, 0, c.capacity));
    EXPECT_EQ(c.length, length);
    for (size_t i = 0; i < kGuard; ++i) {
      EXPECT_EQ(0xEE, buffer[i]);
      EXPECT_EQ(0xEE, buffer[kGuard + room + i]);
    }
    // Path 1.1 is left out because its bytes after the second are real reply data. For 1.2 the
    // bytes 2 to 5 must be zero; as the buffer was filled with 0xEE, the driver has to write those
    // zeros itself.
    if (c.path[1] != 1) {
      // Past the given bytes a claimed length reads zeros.
      for (int i = 2; i < length; ++i)
        EXPECT_EQ(0, buffer[kGuard + static_cast<size_t>(i)]) << i;
    }
  }
  // The chip's reply of 300 bytes: the driver writes and reports 255.
  std::vector<unsigned char> h8(255 + kGuard, 0xEE);
  int length = 0;
  SkarnCmd cmd(2, 0xA6, 0xA6, 0x5A, nullptr, 0, false, true);
  EXPECT_TRUE(lib.sendSkarnCommand(&cmd, &length, h8.data()));
  EXPECT_EQ(255, length);
  EXPECT_EQ(0x5A, h8[254]);
  EXPECT_EQ(0xEE, h8[255]);
  // Null arguments fail and still set the length.
  length = 7;
  EXPECT_FALSE(lib.sendSkarnCommand(nullptr, &length, h8.data()));
  EXPECT_EQ(0, length);
  length = 7;
  EXPECT_FALSE(lib.sendDotCommand(nullptr, h8.data(), &length, 0, 10));
  EXPECT_EQ(0, length);
}

// Blocks that break a rule are refused with length 0. The block needs at least 15 bytes, the
// responder address must be 0x20, and the 9 bytes before the data plus the data length must fit
// the capacity.
TEST_F(DriverTest, IPMISendsFailUnsentOnABadBlock) {
  MachineProfile machine(kHead + "ipmi-driver 1\nipmi 6 1 -> cc 0 20 01 00 03 02 00 01\n");
  SPLibrary lib;
  // With a capacity of 64 there is room for 64 - 9 = 55 data bytes, so 55 is sent and 56 refused.
  // The recorded reply has 7 bytes; a capacity of 15 leaves 15 - 9 = 6 of them.
  struct TCase {
    const char* name;
    unsigned char rsAddr;
    uint32_t dataLength;
    int capacity;
    bool sent;
    int length;
  } cases[] = {
      {"sound", 0x20, 0, 64, true, 7},
      {"capacity below 15", 0x20, 0, 12, false, 0},
      {"capacity 15 cuts the reply", 0x20, 0, 15, true, 6},
      {"other responder", 0x22, 0, 64, false, 0},
      {"data longer than the buffer", 0x20, 56, 64, false, 0},
      {"data exactly filling the buffer", 0x20, 55, 64, true, 7},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<unsigned char> buffer(80, 0xEE);
    // The block starts 8 bytes in, and the largest capacity of 64 ends at offset 72, which leaves
    // 8 guard bytes on either side. Smaller capacities have a longer guard behind them.
    unsigned char* block = buffer.data() + 8;
    std::memset(block, 0, static_cast<size_t>(c.capacity));
    // Filled in by hand, so that a case can hold a foreign responder address or a data length that
    // does not fit.
    block[0] = 1;
    block[1] = c.rsAddr;
    block[2] = 6;
    block[4] = 1;
    block[5] = static_cast<unsigned char>(c.dataLength);
    int length = -3;
    EXPECT_EQ(c.sent, lib.sendIPMICommand(block, &length, c.capacity, true));
    EXPECT_EQ(c.length, length);
    for (size_t i = 0; i < 8; ++i)
      EXPECT_EQ(0xEE, buffer[i]);
    for (size_t i = 8 + static_cast<size_t>(c.capacity); i < buffer.size(); ++i)
      EXPECT_EQ(0xEE, buffer[i]);
  }
  int length = 4;
  EXPECT_FALSE(lib.sendIPMICommand(nullptr, &length, 64, true));
  EXPECT_EQ(0, length);
}

// Builds the three lists from the profile and looks counts up in them. Only the first three path
// bytes choose the component: 4.1.3.1.255 and 4.1.3.7.255 both give 2. A component the profile
// does not name gives 0, while -1 can be recorded on purpose, as for 4.2.1.
TEST_F(DriverTest, CommandListsRoundTrip) {
  MachineProfile machine(kHead + "dotlist ok\ncomponent 4.1.3 2\ncomponent 4.1.4 300\ncomponent 4.2.1 -1\n");
  SPLibrary lib;
  // Filled with 0xEE so that the lookups depend on what the build writes, not on memory that
  // happened to be zero.
  std::vector<unsigned char> l1(kDotCommandListSize, 0xEE), l2(kDotCommandListSize, 0xEE),
      l3(kDotCommandListSize, 0xEE);
  ASSERT_TRUE(lib.buildDotCommandList(l1.data(), l2.data(), l3.data()));
  struct TCase {
    std::vector<unsigned char> path;
    // The 300 case does not fit one byte, so the lists must carry a wider count through the round
    // trip.
    short count;
  } cases[] = {
      {{4, 1, 3, 1, 255}, 2}, {{4, 1, 3, 7, 255}, 2}, {{4, 1, 4, 1, 255}, 300},
      {{4, 2, 1, 1, 0}, -1},  {{4, 1, 2, 1, 255}, 0},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(c.count, lib.getComponentdotCmdList(c.path.data(), 5, l1.data(), l2.data(), l3.data()));
  }
  const unsigned char path[] = {4, 1, 3};
  // Two bytes cannot name a component, so the lookup gives -1 and not the 0 of an unknown one.
  EXPECT_EQ(-1, lib.getComponentdotCmdList(path, 2, l1.data(), l2.data(), l3.data()));
  EXPECT_EQ(-1, lib.getComponentdotCmdList(nullptr, 5, l1.data(), l2.data(), l3.data()));
  // Lists that were not built (a failed build clears them) give -1.
  MachineProfile noList(kHead + "component 4.1.3 2\n");
  SPLibrary other;
  // The same buffers still hold the good lists from above. After the failed build the lookup that
  // gave 2 must give -1, so old contents cannot pass for an answer.
  EXPECT_FALSE(other.buildDotCommandList(l1.data(), l2.data(), l3.data()));
  EXPECT_EQ(-1, other.getComponentdotCmdList(cases[0].path.data(), 5, l1.data(), l2.data(), l3.data()));
}

TEST_F(DriverTest, RequestLogHoldsRequestsButNoReplyBytes) {
  MachineProfile machine(kHead + "probe dotcommand true\ninstances 1\ndot 0 2 4.1.3.1.255 -> pass 70 61 73 73\n");
  SPLibrary lib;
  // Cleared after the driver is built, so the single record expected below can only come from the
  // send.
  ClearRequestLog();
  const TDot reply = Dot(lib, 0, 2, {4, 1, 3, 1, 255}, {}, 350);
  EXPECT_TRUE(reply.passed);
  const std::vector<TRequestRecord> log = RequestLogRecords();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(ERequestKind::eDot, log[0].kind);
  EXPECT_EQ(0, log[0].instance);
  EXPECT_EQ(2, log[0].type);
  EXPECT_EQ((std::vector<unsigned char>{4, 1, 3, 1, 255}), log[0].path);
  // The capacity is the one the caller offered, 350, while the length further down is the 4 bytes
  // that came back.
  EXPECT_EQ(350, log[0].capacity);
  EXPECT_TRUE(log[0].result);
  EXPECT_EQ(4, log[0].length);
  ClearRequestLog();
  EXPECT_TRUE(RequestLogRecords().empty());
}

// Builds records by hand and compares the formatted lines, so no driver or profile is needed.
// Fields a case leaves alone keep their defaults, and those show in the line too; the first case
// gets its word "dot" from the default kind.
TEST(RequestLogLine, NamesTheRequestBeforeItsOutcome) {
  struct TCase {
    TRequestRecord record;
    const char* line;
  };
  std::vector<TCase> cases(8);
  cases[0].record.instance = 0;
  cases[0].record.type = 2;
  cases[0].record.path = {4, 4, 1};
  cases[0].record.capacity = 256;
  cases[0].record.result = true;
  cases[0].record.length = 7;
  cases[0].line = "dot 0 2 4.4.1 -> pass 7 of 256";
  // Copied from the first case to keep its instance and capacity. A failed dot command shows the
  // capacity but no length.
  cases[1].record = cases[0].record;
  cases[1].record.type = 3;
  cases[1].record.path = {3, 2};
  cases[1].record.data = {0x01, 0xAB};
  cases[1].record.result = false;
  cases[1].record.length = 0;
  cases[1].line = "dot 0 3 3.2 data 01 ab -> fail of 256";
  cases[2].record.kind = ERequestKind::eSkarn;
  cases[2].record.type = 0x90;
  cases[2].record.frameLength = 2;
  cases[2].record.expectedCmd = 0x90;
  cases[2].record.checksum = 0x56;
  cases[2].record.readFlag = true;
  cases[2].record.capacity = 255;
  cases[2].record.result = true;
  cases[2].record.length = 11;
  cases[2].line = "skarn 0x90 length 2 expect 0x90 checksum 0x56 ack 0 read 1 -> pass 11 of 255";
  cases[3].record.kind = ERequestKind::eIPMI;
  cases[3].record.netFn = 0x04;
  cases[3].record.type = 0x2D;
  cases[3].record.data = {0xA0};
  cases[3].record.capacity = 64;
  cases[3].record.result = false;
  // The same false result is worded differently by kind: "no answer" for ipmi, "fail" for a dot
  // command.
  cases[3].line = "ipmi 0x04 0x2d lun 0 flag 0 data a0 -> no answer of 64";
  cases[4].record.kind = ERequestKind::eDotList;
  cases[4].record.result = true;
  cases[4].line = "dotlist -> built";
  cases[5].record.kind = ERequestKind::eComponent;
  cases[5].record.path = {4, 1, 3};
  // A component lookup has no pass or fail; its line ends in the count, which the record carries
  // in its length field.
  cases[5].record.length = -1;
  cases[5].line = "component 4.1.3 -> -1";
  // A dot command without a path (refused before sending) still has a line.
  cases[6].record.instance = -3;
  cases[6].line = "dot -3 0 - -> fail of 0";
  // One the driver never sent says so, and why, apart from one unanswered.
  cases[7].record = cases[3].record;
  // For an ipmi record this field prints as "flag"; a skarn record prints it as "ack".
  cases[7].record.ack = true;
  // A reason given here takes the place of the whole outcome, so neither "no answer" nor the
  // capacity appears in the line.
  cases[7].record.notSent = "the controller at 127.0.0.1:623 cannot be used";
  cases[7].line = "ipmi 0x04 0x2d lun 0 flag 1 data a0 -> not sent: the controller at 127.0.0.1:623 cannot be used";
  for (const TCase& c : cases)
    EXPECT_EQ(c.line, FormatRequestRecord(c.record));
}

// The process-wide log is bounded: past its size records are counted, not
// kept, and the first one left out is said once.
TEST_F(DriverTest, RequestLogHoldsAFixedNumberOfRecords) {
  TRequestRecord record;
  record.kind = ERequestKind::eDotList;
  TProbeRecord probe;
  // Five more than fit are appended to each of the two logs. The running number in the length
  // field identifies the record, so the test can tell which ones stayed.
  for (size_t i = 0; i < kMaxRequestRecords + 5; ++i) {
    record.length = static_cast<int>(i);
    AppendRequestLog(record);
    AppendProbeLog(probe);
  }
  const std::vector<TRequestRecord> kept = RequestLogRecords();
  ASSERT_EQ(kMaxRequestRecords, kept.size());
  // The last record kept is number kMaxRequestRecords - 1: the oldest records stay and later ones
  // are turned away.
  EXPECT_EQ(static_cast<int>(kMaxRequestRecords) - 1, kept.back().length);
  EXPECT_EQ(kMaxRequestRecords, ProbeLogRecords().size());
  // Five requests and five probes were left out: both logs have the same limit but share one
  // counter.
  EXPECT_EQ(10u, RequestLogDropped());
  const std::vector<std::string> warnings = Lines(ILogger::eWarning);
  // Ten records were left out across two logs, yet a single warning is written.
  ASSERT_EQ(1u, warnings.size());
  EXPECT_EQ("The service-processor request log holds " + std::to_string(kMaxRequestRecords) +
                " records: later requests of this process are not kept.",
            warnings[0]);
  // Clearing also resets the counter and makes room again, as the append after it shows.
  ClearRequestLog();
  EXPECT_EQ(0u, RequestLogDropped());
  AppendRequestLog(record);
  EXPECT_EQ(1u, RequestLogRecords().size());
}

TEST_F(DriverTest, RequestLogFileGetsEveryRequestAsItIsMade) {
  MachineProfile machine(kHead + "probe dotcommand true\ninstances 1\ndot 0 2 4.4.1 -> pass 06 0C\n");
  tavixtest::TempDir dir;
  tavixtest::ScopedEnv env;
  const std::string file = dir.file("sp-requests.log");
  // Text already in the file must survive, which shows that the driver appends and does not start
  // the file anew.
  tavixtest::WriteFile(file, "earlier line\n");
  env.Set("TAVIX_SP_REQUEST_LOG", file);
  SPLibrary lib;
  EXPECT_TRUE(Dot(lib, 0, 2, {4, 4, 1}).passed);
  // No line of the profile fits 4.4.2. The failed request is written all the same, with the
  // capacity of 16 given here.
  EXPECT_FALSE(Dot(lib, 0, 2, {4, 4, 2}, {}, 16).passed);
  lib.isDotcommand(); // a probe is no request
  EXPECT_EQ("earlier line\ndot 0 2 4.4.1 -> pass 2 of 256\ndot 0 2 4.4.2 -> fail of 16\n", tavixtest::ReadFile(file));
  // Without the setting, nothing more is written.
  env.Unset("TAVIX_SP_REQUEST_LOG");
  Dot(lib, 0, 2, {4, 4, 1});
  // The same driver object stops writing to the file once the variable is gone, so the setting is
  // not fixed when the object is built. The log in memory still takes the third request.
  EXPECT_EQ(3u, RequestLogRecords().size());
  EXPECT_EQ("earlier line\ndot 0 2 4.4.1 -> pass 2 of 256\ndot 0 2 4.4.2 -> fail of 16\n", tavixtest::ReadFile(file));
}

TEST_F(DriverTest, CommandsCopyTheirPathAndData) {
  MachineProfile machine(kHead + "dot 0 2 4.9.1.1.255 -> pass 01\n");
  SPLibrary lib;
  unsigned char path[] = {4, 9, 1, 1, 255, 0};
  // Takes 5 of the 6 bytes, which gives the path 4.9.1.1.255.
  dotCmd cmd(2, 5, 0, path, nullptr);
  // If the command kept only the pointer, the send would ask for 4.9.1.2.255, which the profile
  // does not know, and would fail.
  path[3] = 2; // callers rewrite their shared tables
  unsigned char reply[4] = {0};
  int length = 0;
  EXPECT_TRUE(lib.sendDotCommand(&cmd, reply, &length, 0, 4));
  EXPECT_EQ(1, length);
}

// The request block a driver exchange starts from; the bytes are synthetic.
TEST(IPMIRequest, Block) {
  const s_IPMI_REQUEST r = MakeIPMIRequest(0x06, 0, 0x04);
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&r);
  EXPECT_EQ((std::vector<unsigned char>{1, 0x20, 0x06, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
            std::vector<unsigned char>(b, b + 15));
  const unsigned char data[] = {0x34, 0x12, 0x00, 0x00, 0x00, 0x0F};
  unsigned char buffer[32];
  ASSERT_TRUE(WriteIPMIRequest(buffer, sizeof buffer, 0x0A, 0, 0x23, data, 6));
  EXPECT_EQ(6, buffer[5]);
  // The sixth data byte lands at 9 + 5 = 14. The byte after it must be zero although the buffer
  // was not initialized, so the writer clears what lies behind the data.
  EXPECT_EQ(0x0F, buffer[14]);
  EXPECT_EQ(0, buffer[15]);
  // 14 bytes are too few even without data, since the smallest block is 15 bytes long.
  EXPECT_FALSE(WriteIPMIRequest(buffer, 14, 0x0A, 0, 0x23));
  // Seven data bytes need 9 + 7 = 16 bytes and are refused. The array holds only six, so the
  // refusal has to come before the data is copied.
  EXPECT_FALSE(WriteIPMIRequest(buffer, 15, 0x0A, 0, 0x23, data, 7));
}

} // namespace

// Probes go to a log of their own, separate from requests, and are kept in call order. The answer
// is held in result for yes or no probes and in count for discoverSPs.
TEST_F(DriverTest, ProbesAreLoggedInTheOrderAsked) {
  MachineProfile machine(kHead + "probe skarn true\ninstances 3\n");
  SPLibrary lib;
  // Removes whatever building the driver may have logged, so exactly the three calls below are
  // counted.
  ClearRequestLog();
  lib.isSkarn();
  lib.isDotcommand();
  lib.discoverSPs();
  EXPECT_TRUE(RequestLogRecords().empty()); // nothing was sent
  const std::vector<TProbeRecord> log = ProbeLogRecords();
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ(EProbeKind::eSkarn, log[0].probe);
  EXPECT_TRUE(log[0].result);
  // The profile has no dotcommand line; the probe is logged all the same, with a false result.
  EXPECT_EQ(EProbeKind::eDotcommand, log[1].probe);
  EXPECT_FALSE(log[1].result);
  EXPECT_EQ(EProbeKind::eDiscoverSPs, log[2].probe);
  EXPECT_EQ(3, log[2].count);
  // One call empties both logs, the requests and the probes.
  ClearRequestLog();
  EXPECT_TRUE(ProbeLogRecords().empty());
}
