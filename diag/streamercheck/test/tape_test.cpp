// The tape provider's device layer, tests and record texts over the fake
// device target. Every device set here is synthetic, written inline.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>
#include <gtest/gtest.h>
#include <devseam/DeviceSeam.h>
#include "TapeServices.h"
#include "TapeTests.h"
#include "testing/ChildProcess.h"
#include "testing/DeviceSet.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using tavixtest::DeviceSet;
using tavixtest::ScopedDeviceSet;
using Strings = std::vector<std::string>;

namespace {

// GoogleTest runs SetUp before the first test and owns the object registered below. Clearing the
// variables keeps settings of the calling shell out of the run.
// OnTheRealDevicesNothingButSgNodesIsWritten depends on this, since it asserts that the seam is
// not fake.
struct Environment : ::testing::Environment {
  void SetUp() override {
    ::unsetenv("TAVIX_DEVICES");
    ::unsetenv("TAVIX_MACHINE_PROFILE");
    ::unsetenv("TAVIX_DEVICES_LOG");
  }
};
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// An array, not a std::string, so joining it to a literal needs a std::string on one side first.
// The wrapped operands in kUnrecognized and in the texts of TestsOverTheFakeTarget are there for
// that reason.
const char kContact[] = "Contact your QORV technical support representative.";
// The record text expected when no more specific text fits the sense code. The packed codes
// 0x20401, 0 and -1 lead to it in the cases below.
const std::string kUnrecognized = std::string("Unrecognized Error. Actions: 1) Replace the current media. 2) Clean "
                                              "the tape drive. 3) Ensure your drive has the current firmware. 4) ") +
                                  kContact;

// Builds the hex text of a 36-byte standard INQUIRY reply. The buffer starts out as spaces, so a
// name shorter than its field is padded: "QDRIVE" fills bytes 8 to 13 and leaves 14 and 15 blank.
// The product field starts at byte 16 and has 16 bytes. A longer name would run into the revision
// field at byte 32, and beyond 20 characters it would leave the buffer.
std::string Inquiry(int version, const std::string& product, int type = 1) {
  std::vector<uint8_t> b(36, ' ');
  // Device type 1 is sequential access, which means tape. The 0x80 in the next byte marks
  // removable media.
  b[0] = static_cast<uint8_t>(type);
  b[1] = 0x80;
  b[2] = static_cast<uint8_t>(version);
  b[3] = 0x02;
  // The additional length counts the bytes after this one, 36 - 5 = 31, so it has to change
  // together with the buffer size.
  b[4] = 31;
  b[5] = b[6] = b[7] = 0;
  const std::string vendor = "QDRIVE";
  std::copy(vendor.begin(), vendor.end(), b.begin() + 8);
  std::copy(product.begin(), product.end(), b.begin() + 16);
  return tavixtest::HexText(b);
}

// A TapeAlert page with the given flags set, of all 64 or of `count` flags.
std::string AlertPage(const std::vector<int>& set, int count = 64, int pageLength = -1) {
  // The header is the page code 0x2e, a zero byte and a two-byte length, which is filled in once
  // the parameters are in place.
  std::vector<uint8_t> b = {0x2e, 0x00, 0x00, 0x00};
  for (int n = 1; n <= count; ++n) {
    // The flags are looked up by number, so order and duplicates in the list make no difference,
    // and a number outside 1 to count is ignored.
    bool on = std::find(set.begin(), set.end(), n) != set.end();
    // One parameter takes five bytes: the flag number in two, a control byte, the value length 1
    // and the value. The high byte of the number is fixed at zero, so count has to stay below 256.
    b.insert(b.end(), {0x00, static_cast<uint8_t>(n), 0xc0, 0x01, static_cast<uint8_t>(on ? 1 : 0)});
  }
  // The length leaves out the four header bytes. A given pageLength replaces it without cutting
  // the data: AlertPage({3}, 3, 10) carries three parameters but declares the ten bytes of two,
  // which puts flag 3 outside the page.
  int length = pageLength >= 0 ? pageLength : static_cast<int>(b.size()) - 4;
  // The length is stored high byte first: 64 flags take 320 bytes, 0x140, so the two bytes become
  // 01 and 40.
  b[2] = static_cast<uint8_t>(length >> 8);
  b[3] = static_cast<uint8_t>(length);
  return tavixtest::HexText(b);
}

// Compares whole lines, so an expected request has to spell out its size and the full command
// bytes.
size_t Count(const Strings& log, const std::string& line) {
  return static_cast<size_t>(std::count(log.begin(), log.end(), line));
}

// A log line shorter than the prefix does not match: compare then sees just the characters that
// exist and finds them unequal.
size_t CountPrefix(const Strings& log, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(
      log.begin(), log.end(), [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; }));
}

// Selects the scsitapeTest method that RunTest calls. kEject and kRWSelf have no record index of
// their own there and are recorded under the presence index.
enum ETest { kPresence, kLoad, kSelf, kAlert, kEject, kRWSelf };

// What is kept of one run. The values outlive the tape object and the record, so callers can check
// them after both are gone.
struct TRun {
  result codes;
  std::string errorCode, recordData;
  bool passed = false;
  Strings log;
  std::string err;
};

// Runs one test on a new tape object and gathers its codes, its record and its trace. The seam is
// reset first because callers compare exact request counts, which lines of an earlier run would
// upset. The inner block destroys the tape object before the log is read, and that is how the
// closing of the node gets into the log.
TRun RunTest(const std::string& path, ETest which) {
  TRun run;
  devseam::Reset();
  ::testing::internal::CaptureStderr();
  {
    scsitapeTest test(path);
    // Stays in force for kPresence, kEject and kRWSelf. The index affects the wording of a
    // failure: status 14 gives the TapeAlert text with the alert index but a sense code text with
    // the load index.
    int index = TestIndex_PresenceTest;
    switch (which) {
    case kPresence:
      test.presenceTest();
      break;
    case kLoad:
      test.loadTapeTest();
      index = TestIndex_LoadTest;
      break;
    case kSelf:
      test.driveSelfTest();
      index = TestIndex_SelfTest;
      break;
    case kAlert:
      test.tapeAlertCheck();
      index = TestIndex_AlertCheck;
      break;
    case kEject:
      test.ejectTapeTest();
      break;
    case kRWSelf:
      test.driveRWSelfTest();
      break;
    }
    run.codes = test.codes();
    DiagnosticRecord record("QORVEX_TapeDiagServiceRecord");
    // The record is made from the codes and the index, without the device, which lets
    // CodesTextsAndIndices call the same function with codes it sets by hand.
    TapeService::SetRecordResult(record, run.codes, index);
    run.passed = record["RecordData"] == "Test Passed";
    run.errorCode = record["ErrorCode"];
    run.recordData = record["RecordData"];
  }
  // This also ends the capture started above. GoogleTest allows one stderr capture at a time, so a
  // return added in between would break the next run.
  run.err = ::testing::internal::GetCapturedStderr();
  run.log = devseam::Requests();
  return run;
}

// The copies end in a newline, so another script line can be appended directly: five copies plus
// "sgio 00 ok\n" make a script of six answers. Zero times gives an empty string.
std::string Repeat(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i)
    out += line + "\n";
  return out;
}

// The cases share one procedure: set up a single node, run one test on it, then compare codes,
// record and request log. In a logged write the number after the path is the size written, the
// 36-byte sg header plus the command. So 42 is a six-byte command and 46 the ten-byte LOG SENSE,
// and the hex bytes that follow are the command itself.
TEST(TapeLayer, TestsOverTheFakeTarget) {
  // The status tells both the test and its outcome: 1 and 2 for presence, 3 and 4 for load, 8 and
  // 9 for the self test. The alert check gives 13 with no flag found, 14 with a flag and 12 for an
  // unreadable page. A drive that stays not ready before the self test gives 15, and a failed
  // setup gives 5. A senseKey of -1 means no sense code was stored and appears in the error code
  // as 0xffffffff.
  struct TCase {
    const char* what;
    std::string conf;
    std::map<std::string, std::string> files;
    ETest test;
    int status;
    int senseKey;
    std::string errorCode; // "" = the record passes
    std::string recordData;
    std::vector<std::pair<std::string, size_t>> logged; // request line, times
  };
  // The three drives separate the two SEND DIAGNOSTIC forms: 0x04 is the self test bit, and 0x14
  // adds the page format bit 0x10. Version 3 is expected to start with 0x14 and version 5 with
  // 0x04. The DAT72 reports version 3 as well but expects 0x04, because a DAT drive counts as
  // version 2.
  const std::string v3 = Inquiry(3, "ULTRIUM 3"), v5 = Inquiry(5, "ULTRIUM 5"), dat = Inquiry(3, "DAT72");
  const std::string medium = "Medium not detected. Actions: 1) Install media in the tape drive. 2) Replace the current "
                             "media. 3) " +
                             std::string(kContact);
  // Expected for 0x52400 and 0x252400 alike. The text follows the low four bits of the sense byte,
  // here 5, while the packed code keeps the whole byte.
  const std::string illegal =
      "Software Error--Illegal Request. Actions: 1) Retry the diagnostic test. 2) " + std::string(kContact);
  // Goes with sense 04/40/80, which packs as 0x04 << 16 | 0x40 << 8 | 0x80 = 0x44080.
  const std::string hardware = "Drive Hardware Error. Actions: 1) Reload media in the drive. 2) Clean the tape drive. "
                               "3) " +
                               std::string(kContact);
  // Goes with status 12, whatever kept the page from being read. The error code still tells the
  // causes apart: 0x52400 when the drive refused the command, 0xffffffff when no usable page came
  // back.
  const std::string unreadable = "The TapeAlert log page could not be read. Actions: 1) Retry the diagnostic test. "
                                 "2) Ensure your drive firmware is current. 3) " +
                                 std::string(kContact);
  // Begins with a space because it follows the text of the flag. Flag 25 has no text, so two
  // spaces in a row are expected in that case.
  const std::string alertActions = " Actions: 1) Replace the current media. 2) Clean the tape drive. 3) Ensure your "
                                   "drive firmware is current. 4) " +
                                   std::string(kContact);
  // The number after "short" counts reply bytes including the 36-byte header. Short 50 leaves 14
  // bytes, the page header and flags 1 and 2, so flag 1 is found and flag 3 is not; short 39
  // leaves three, less than a page header. The load counts fit one TEST UNIT READY before each
  // sleep, one after the last sleep and one more for the test itself: 5 sleeps go with 7 writes
  // and 30 with 32.
  const TCase cases[] = {
      {"version 3: the PF form",
       "",
       {{"inquiry.hex", v3}},
       kSelf,
       8,
       -1,
       "",
       "Test Passed",
       {{"write /dev/sg0 42 1d 14 00 00 00 00", 1}, {"write /dev/sg0 42 1d 04 00 00 00 00", 0}}},
      {"version 5: the plain form",
       "",
       {{"inquiry.hex", v5}},
       kSelf,
       8,
       -1,
       "",
       "Test Passed",
       {{"write /dev/sg0 42 1d 04 00 00 00 00", 1}, {"write /dev/sg0 42 1d 14 00 00 00 00", 0}}},
      {"a DAT drive: the plain form",
       "",
       {{"inquiry.hex", dat}},
       kSelf,
       8,
       -1,
       "",
       "Test Passed",
       {{"write /dev/sg0 42 1d 04 00 00 00 00", 1}}},
      {"not ready five times",
       Repeat("sgio 00 check 70 02 04 01", 5) + "sgio 00 ok\n",
       {{"inquiry.hex", v5}},
       kLoad,
       3,
       -1,
       "",
       "Test Passed",
       {{"sleep 2", 5}, {"write /dev/sg0 42 00 00 00 00 00 00", 7}}},
      {"no medium",
       "sgio 00 check 70 02 3a 00\n",
       {{"inquiry.hex", v5}},
       kLoad,
       4,
       0x23a00,
       "StatusCode = 4 SenseKey = 0x23a00",
       medium,
       {{"sleep 2", 0}, {"write /dev/sg0 42 00 00 00 00 00 00", 2}}},
      {"not ready to the end",
       "sgio 00 check 70 02 04 01\n",
       {{"inquiry.hex", v5}},
       kLoad,
       4,
       0x20401,
       "StatusCode = 4 SenseKey = 0x20401",
       kUnrecognized,
       {{"sleep 2", 30}, {"write /dev/sg0 42 00 00 00 00 00 00", 32}}},
      {"self test on a drive that stays not ready",
       "sgio 00 check 70 02 04 01\n",
       {{"inquiry.hex", v5}},
       kSelf,
       15,
       0x20401,
       "StatusCode = 15 SenseKey = 0x20401",
       kUnrecognized,
       {{"write /dev/sg0 42 1d 04 00 00 00 00", 0}}},
      {"0x04 refused, 0x14 taken",
       "sgio 1d04 check 05/24/00\n",
       {{"inquiry.hex", v5}},
       kSelf,
       8,
       -1,
       "",
       "Test Passed",
       {{"write /dev/sg0 42 1d 04 00 00 00 00", 1}, {"write /dev/sg0 42 1d 14 00 00 00 00", 1}}},
      {"both forms refused",
       "sgio 1d check 05/24/00\n",
       {{"inquiry.hex", v5}},
       kSelf,
       9,
       0x52400,
       "StatusCode = 9 SenseKey = 0x52400",
       illegal,
       {{"write /dev/sg0 42 1d 04 00 00 00 00", 1}, {"write /dev/sg0 42 1d 14 00 00 00 00", 1}}},
      {"hardware error 4/40/80",
       "sgio 1d check 04/40/80\n",
       {{"inquiry.hex", v5}},
       kSelf,
       9,
       0x44080,
       "StatusCode = 9 SenseKey = 0x44080",
       hardware,
       {}},
      {"sense byte 0x25: no second form",
       "sgio 1d check 25/24/00\n",
       {{"inquiry.hex", v5}},
       kSelf,
       9,
       0x252400,
       "StatusCode = 9 SenseKey = 0x252400",
       illegal,
       {{"write /dev/sg0 42 1d 14 00 00 00 00", 0}}},
      {"TapeAlert flag 20",
       "",
       {{"inquiry.hex", v5}, {"log-2e.hex", AlertPage({20})}},
       kAlert,
       14,
       -1,
       "TapeAlert error code = 20",
       "Error found in TapeAlert log page: The tape drive needs cleaning immediately." + alertActions,
       {{"write /dev/sg0 46 4d 00 6e 00 00 00 00 02 00 00", 1}}},
      {"TapeAlert flag 25, which has no text",
       "",
       {{"inquiry.hex", v5}, {"log-2e.hex", AlertPage({25})}},
       kAlert,
       14,
       -1,
       "TapeAlert error code = 25",
       "Error found in TapeAlert log page: " + alertActions,
       {}},
      {"TapeAlert flags 34 and 3: the lowest",
       "",
       {{"inquiry.hex", v5}, {"log-2e.hex", AlertPage({34, 3})}},
       kAlert,
       14,
       -1,
       "TapeAlert error code = 3",
       "Error found in TapeAlert log page: Operation stopped because of a read or write error." + alertActions,
       {}},
      {"no TapeAlert flag",
       "",
       {{"inquiry.hex", v5}, {"log-2e.hex", AlertPage({})}},
       kAlert,
       13,
       -1,
       "",
       "Test Passed",
       {}},
      {"a flag past the page length",
       "",
       {{"inquiry.hex", v5}, {"log-2e.hex", AlertPage({3}, 3, 10)}},
       kAlert,
       13,
       -1,
       "",
       "Test Passed",
       {}},
      // A page that was not read whole shows no clean drive: the check fails.
      {"a flag past the bytes read",
       "sgio 4d short 50\n",
       {{"inquiry.hex", v5}, {"log-2e.hex", AlertPage({3}, 3)}},
       kAlert,
       12,
       -1,
       "StatusCode = 12 SenseKey = 0xffffffff",
       unreadable,
       {}},
      {"a flag before the cut",
       "sgio 4d short 50\n",
       {{"inquiry.hex", v5}, {"log-2e.hex", AlertPage({1}, 3)}},
       kAlert,
       14,
       -1,
       "TapeAlert error code = 1",
       "Error found in TapeAlert log page: Read performance degraded." + alertActions,
       {}},
      {"three bytes of the page",
       "sgio 4d short 39\n",
       {{"inquiry.hex", v5}, {"log-2e.hex", AlertPage({})}},
       kAlert,
       12,
       -1,
       "StatusCode = 12 SenseKey = 0xffffffff",
       unreadable,
       {}},
      {"another page",
       "",
       {{"inquiry.hex", v5}, {"log-2e.hex", "2f" + AlertPage({}).substr(2)}},
       kAlert,
       12,
       -1,
       "StatusCode = 12 SenseKey = 0xffffffff",
       unreadable,
       {}},
      {"LOG SENSE refused",
       "",
       {{"inquiry.hex", v5}},
       kAlert,
       12,
       0x52400,
       "StatusCode = 12 SenseKey = 0x52400",
       unreadable,
       {}},
      {"LOG SENSE unanswered",
       "sgio 4d noreply\n",
       {{"inquiry.hex", v5}, {"log-2e.hex", AlertPage({})}},
       kAlert,
       12,
       -1,
       "StatusCode = 12 SenseKey = 0xffffffff",
       unreadable,
       {}},
      {"LOG SENSE lost by the adapter",
       "sgio 4d host 1\n",
       {{"inquiry.hex", v5}, {"log-2e.hex", AlertPage({})}},
       kAlert,
       12,
       -1,
       "StatusCode = 12 SenseKey = 0xffffffff",
       unreadable,
       {}},
      {"TEST UNIT READY lost by the adapter",
       "sgio 00 host 3\n",
       {{"inquiry.hex", v5}},
       kLoad,
       4,
       0,
       "StatusCode = 4 SenseKey = 0x0",
       kUnrecognized,
       {}},
      {"a short reply header",
       "sgio 12 short 20\n",
       {{"inquiry.hex", v5}},
       kLoad,
       5,
       -1,
       "StatusCode = 5 SenseKey = 0xffffffff",
       kUnrecognized,
       {{"write /dev/sg0 42 00 00 00 00 00 00", 0}}},
      {"no reply",
       "sgio 00 noreply\n",
       {{"inquiry.hex", v5}},
       kLoad,
       4,
       0,
       "StatusCode = 4 SenseKey = 0x0",
       kUnrecognized,
       {{"sleep 2", 0}}},
      {"second INQUIRY unanswered",
       "sgio 12 ok\nsgio 12 check 05/24/00\n",
       {{"inquiry.hex", v5}},
       kPresence,
       2,
       -1,
       "StatusCode = 2 SenseKey = 0xffffffff",
       kUnrecognized,
       {}},
      {"present", "", {{"inquiry.hex", v5}}, kPresence, 1, -1, "", "Test Passed", {}},
      {"unload",
       "",
       {{"inquiry.hex", v5}},
       kEject,
       6,
       -1,
       "",
       "Test Passed",
       {{"write /dev/sg0 42 1b 00 00 00 00 00", 1}}},
      {"read-write self test, version 3",
       "",
       {{"inquiry.hex", v3}},
       kRWSelf,
       10,
       -1,
       "",
       "Test Passed",
       {{"write /dev/sg0 42 1d 15 00 00 00 00", 1}}},
  };
  for (const TCase& c : cases) {
    // Declared before the ScopedDeviceSet that takes it, so it is destroyed after it.
    DeviceSet set;
    // The lines of the case follow the address line. Its third number, 4, is the target id that
    // has to come back as "scsiId".
    set.Node("sg0", "scsi-id 1 0 4 0\n" + c.conf, c.files);
    ScopedDeviceSet devices(set);
    TRun run = RunTest("/dev/sg0", c.test);
    std::string log;
    for (const std::string& l : run.log)
      log += l + "\n";
    EXPECT_EQ(run.codes.getCode("statusCode"), c.status) << c.what << "\n" << log;
    EXPECT_EQ(run.codes.getCode("senseKey"), c.senseKey) << c.what;
    EXPECT_EQ(run.errorCode, c.errorCode) << c.what;
    EXPECT_EQ(run.recordData, c.recordData) << c.what;
    // In the case with status 5 the first INQUIRY gets no usable reply, and the id is expected to
    // be still unset.
    EXPECT_EQ(run.codes.getCode("scsiId"), c.status == 5 ? -1 : 4) << c.what;
    // A count of 0 is a check as well: that request must not have been sent. An empty list leaves
    // the requests of the case unchecked here.
    for (const auto& l : c.logged)
      EXPECT_EQ(Count(run.log, l.first), l.second) << c.what << ": " << l.first << "\n" << log;
    // Every channel sets its timeout, and the node is closed at the end.
    EXPECT_EQ(Count(run.log, "ioctl /dev/sg0 SG_SET_TIMEOUT 60000"), 1u) << c.what;
    EXPECT_EQ(run.log.back(), "close /dev/sg0") << c.what;
  }
}

TEST(TapeLayer, NodesThatAreNoScsiGenericNodeAreNotWritten) {
  DeviceSet set;
  const std::string inquiry = Inquiry(5, "ULTRIUM 5");
  // The nodes all have a good INQUIRY reply ready, so a refusal has to come from looking at the
  // node itself. sg0 is a block device, sg1 a character device with major number 9 where Linux
  // gives sg 21, sg2 reports version 20000, and sg3 fails the version query.
  set.Node("sg0", "rdev b 8 0\n", {{"inquiry.hex", inquiry}})
      .Node("sg1", "rdev c 9 1\n", {{"inquiry.hex", inquiry}})
      .Node("sg2", "sg-version 20000\n", {{"inquiry.hex", inquiry}})
      .Node("sg3", "sg-version fail\n", {{"inquiry.hex", inquiry}});
  ScopedDeviceSet devices(set);
  // /dev/sg7 is not in the set, so opening it fails, and the message differs from that of a node
  // that opens but turns out not to be an sg node.
  struct TCase {
    const char* path;
    const char* message;
  } cases[] = {
      {"/dev/sg0", "Not a SCSI generic device: /dev/sg0\n"},      {"/dev/sg1", "Not a SCSI generic device: /dev/sg1\n"},
      {"/dev/sg2", "Not a SCSI generic device: /dev/sg2\n"},      {"/dev/sg3", "Not a SCSI generic device: /dev/sg3\n"},
      {"/dev/sg7", "Need read/write permissions for dev sgc \n"}, {"", "Need read/write permissions for dev sgc \n"},
  };
  for (const TCase& c : cases) {
    TRun run = RunTest(c.path, kLoad);
    EXPECT_EQ(run.codes.getCode("statusCode"), 5) << c.path;
    EXPECT_EQ(run.codes.getCode("QORVerrorCode"), 1) << c.path;
    EXPECT_EQ(run.codes.getCode("senseKey"), -1) << c.path;
    EXPECT_EQ(run.codes.getCode("tapeAlertFlag"), -1) << c.path;
    EXPECT_EQ(run.errorCode, "StatusCode = 5 SenseKey = 0xffffffff") << c.path;
    EXPECT_EQ(run.recordData, kUnrecognized) << c.path;
    // Nothing reaches a node: without a descriptor every command is refused.
    EXPECT_EQ(CountPrefix(run.log, "write "), 0u) << c.path;
    EXPECT_EQ(CountPrefix(run.log, "ioctl " + std::string(c.path) + " SG_SET_TIMEOUT"), 0u) << c.path;
    // The comparison is anchored at position 0: the reason for the refusal has to be printed
    // before the lines about refused commands.
    EXPECT_EQ(run.err.compare(0, std::strlen(c.message), c.message), 0) << c.path << ": " << run.err;
    // Each refused command names its operation code; the INQUIRY first.
    EXPECT_NE(run.err.find("write(generic) result = 0x0 cmd = 0x12\n"), std::string::npos) << run.err;
  }
}

TEST(TapeLayer, OnTheRealDevicesNothingButSgNodesIsWritten) {
  devseam::Reset(); // no settings: the C library
  // An ASSERT, because on a fake target the rest would say nothing about real files.
  ASSERT_FALSE(devseam::IsFake());
  tavixtest::TempDir dir;
  const std::string file = dir.path() + "/tape";
  ASSERT_TRUE(tavixtest::WriteFile(file, "precious bytes\n"));
  // Both paths can be opened for reading and writing, so the refusal has to rest on the kind of
  // file. The self test is used since it would send a command, which on the ordinary file would
  // overwrite its bytes.
  for (const std::string& path : {std::string("/dev/null"), file}) {
    TRun run = RunTest(path, kSelf);
    EXPECT_EQ(run.codes.getCode("statusCode"), 5) << path;
    EXPECT_NE(run.err.find("Not a SCSI generic device: " + path + "\n"), std::string::npos) << run.err;
  }
  EXPECT_EQ(tavixtest::ReadFile(file), "precious bytes\n");
}

TEST(TapeLayer, CommandLimits) {
  DeviceSet set;
  set.Node("sg0", "", {{"inquiry.hex", Inquiry(5, "ULTRIUM 5")}});
  ScopedDeviceSet devices(set);
  genericScsi channel("/dev/sg0");
  channel.initialize();
  // Larger than the longest transfer asked for below, so the limit under test is that of the
  // channel and not of this buffer.
  std::vector<char> data(40000);
  char cdb[12] = {0x12, 0, 0, 0, 0x24, 0};
  // A command length of zero is refused with -1.
  EXPECT_EQ(channel.execScsiCommand(0, cdb, 0, nullptr, 36, data.data()), -1);
  // The reply is the 36-byte header plus the data and may take 32768 bytes: 32733 + 36 = 32769 is
  // one too many, while 32732 below fits exactly.
  EXPECT_EQ(channel.execScsiCommand(6, cdb, 0, nullptr, 32733, data.data()), -1);
  EXPECT_EQ(CountPrefix(devseam::Requests(), "write "), 0u);
  EXPECT_EQ(channel.execScsiCommand(6, cdb, 0, nullptr, 32732, data.data()), 0);
  EXPECT_EQ(Count(devseam::Requests(), "read /dev/sg0 32768"), 1u);
  // The data is delivered without the sg header, so the vendor name sits at byte 8 as in the
  // INQUIRY reply.
  EXPECT_EQ(std::string(data.data() + 8, 6), "QDRIVE");
  // The twelve-byte mark: a vendor command of 12 bytes is taken whole.
  char vendor[12] = {static_cast<char>(0xc1), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // 0xc1 lies in the vendor range, where the operation code does not imply a command length, so
  // the length has to be passed on. The fake drive answers with check condition 5/20, an unknown
  // operation code, and the call returns 1 instead of the -1 of a refused call.
  EXPECT_EQ(channel.execScsiCommand(12, vendor, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(Count(devseam::Requests(), "write /dev/sg0 48 c1 01 02 03 04 05 06 07 08 09 0a 0b"), 1u);
  EXPECT_EQ(channel.getSenseKey(), 5);
  EXPECT_EQ(channel.getASC(), 0x20);
}

TEST(TapeLayer, CodesTextsAndIndices) {
  // The values are pinned because the index is handed over as a plain number; the table further
  // down passes 3, 1 and 2 directly.
  EXPECT_EQ(TestIndex_PresenceTest, 0);
  EXPECT_EQ(TestIndex_LoadTest, 1);
  EXPECT_EQ(TestIndex_SelfTest, 2);
  EXPECT_EQ(TestIndex_AlertCheck, 3);
  EXPECT_EQ(TestIndex_Count, 4);

  result r;
  r.setCode("senseKey", 5);
  EXPECT_EQ(r.getCode("senseKey"), 5);
  // Code names are case-sensitive. An unknown name reads as -1, and setting "SenseKey" leaves
  // "senseKey" alone.
  EXPECT_EQ(r.getCode("SenseKey"), -1);
  r.setCode("SenseKey", 9);
  EXPECT_EQ(r.getCode("senseKey"), 5);

  tapeAlert texts;
  // Numbers without a text, inside or outside 1 to 64, give an empty string and not a null
  // pointer, so callers can append the result directly.
  for (int none : {0, 25, 28, 35, 65, -1})
    EXPECT_STREQ(texts.getStringFromCode(none), "") << none;
  EXPECT_STREQ(texts.getStringFromCode(34), "The firware download failed.");
  EXPECT_STREQ(texts.getStringFromCode(26), "The tape drives cooling fan has failed.");

  // The first row shows that error 0 passes whatever the other codes say. In the second the load
  // index keeps flag 20 out of the text. In the third the sense byte 0x83 counts as key 3, a media
  // error. The fourth has additional code 3a but key 0, so it does not get the missing medium text
  // that 0x23a00 gets.
  struct TCase {
    int status, senseKey, flag, error, index;
    std::string errorCode, problem;
  } cases[] = {
      {14, 0x23a00, 20, 0, 3, "", "Test Passed"},
      {14, -1, 20, 199, 1, "StatusCode = 14 SenseKey = 0xffffffff", "Unrecognized Error."},
      {9, 0x831100, -1, 199, 2, "StatusCode = 9 SenseKey = 0x831100", "Media Error."},
      {9, 0x3a00, -1, 199, 2, "StatusCode = 9 SenseKey = 0x3a00", "Unrecognized Error."},
  };
  for (const TCase& c : cases) {
    result codes;
    codes.setCode("statusCode", c.status);
    codes.setCode("senseKey", c.senseKey);
    codes.setCode("tapeAlertFlag", c.flag);
    codes.setCode("QORVerrorCode", c.error);
    DiagnosticRecord record("QORVEX_TapeDiagServiceRecord");
    TapeService::SetRecordResult(record, codes, c.index);
    // Compares the beginning only, since the list of actions follows the problem text on a
    // failure.
    EXPECT_EQ(record["RecordData"].compare(0, c.problem.size(), c.problem), 0) << record["RecordData"];
    if (c.error) {
      EXPECT_EQ(record["ErrorCode"], c.errorCode);
      EXPECT_EQ(record["LoopsFailed"], "1");
      EXPECT_EQ(record["ErrorCount"], "1");
    } else {
      EXPECT_EQ(record["LoopsPassed"], "1");
    }
  }
}

// Lets the Oracle tests skip on a machine without the sg3-utils programs.
bool Installed(const char* path) { return ::access(path, X_OK) == 0; }

// Runs a program and returns its standard output. The check is an EXPECT because a GoogleTest
// ASSERT cannot be used in a function that returns a value; after a failure the caller goes on
// with whatever output there is.
std::string Tool(const std::vector<std::string>& argv) {
  tavixtest::ChildOptions o;
  o.argv = argv;
  tavixtest::ChildResult r = tavixtest::RunChild(o);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  return r.out;
}

// The text after "<label>: " on its line.
std::string After(const std::string& out, const std::string& label) {
  std::string::size_type at = out.find(label + ": ");
  if (at == std::string::npos)
    return "<none>";
  at += label.size() + 2;
  // On a last line without a newline, find gives npos and substr stops at the end of the text.
  return out.substr(at, out.find('\n', at) - at);
}

const std::string kDemoDevices = std::string(TAVIX_SOURCE_DIR) + "/data/profiles/demo/devices";

TEST(Oracle, SenseCodesPackAsSgDecodeSenseReadsThem) {
  if (!Installed("/usr/bin/sg_decode_sense"))
    GTEST_SKIP() << "sg3-utils is not installed";
  struct TCase {
    const char* sense; // as the device sets write them
    int packed;
    const char* key;
    const char* additional;
  } cases[] = {
      {"02/3a/00", 0x23a00, "Not Ready", "Medium not present"},
      {"02/04/01", 0x20401, "Not Ready", "Logical unit is in process of becoming ready"},
      {"04/40/80", 0x44080, "Hardware Error", "Diagnostic failure on component [0x80]"},
      {"05/24/00", 0x52400, "Illegal Request", "Invalid field in cdb"},
      {"25/24/00", 0x252400, "Illegal Request", "Invalid field in cdb"},
      {"83/11/00", 0x831100, "Medium Error", "Unrecovered read error"},
  };
  // The sense bytes go through the tape code into a packed number, are unpacked into raw sense
  // data and are then decoded by sg_decode_sense. A mistake in the packing order would show up as
  // a different key or text.
  for (const TCase& c : cases) {
    DeviceSet set;
    set.Node("sg0", std::string("sgio 00 check ") + c.sense + "\n", {{"inquiry.hex", Inquiry(5, "ULTRIUM 5")}});
    ScopedDeviceSet devices(set);
    TRun run = RunTest("/dev/sg0", kLoad);
    const int packed = run.codes.getCode("senseKey");
    EXPECT_EQ(packed, c.packed) << c.sense;
    // The sense bytes the drive sent, fixed format, from the packed code.
    char bytes[96];
    // Fixed format sense data has 18 bytes, with the sense key in byte 2 and the additional code
    // and its qualifier in bytes 12 and 13. For 0x23a00 these become 02, 3a and 00.
    std::snprintf(bytes, sizeof(bytes), "70 00 %02x 00 00 00 00 0a 00 00 00 00 %02x %02x 00 00 00 00",
                  (packed >> 16) & 0xff, (packed >> 8) & 0xff, packed & 0xff);
    std::vector<std::string> argv = {"/usr/bin/sg_decode_sense"};
    std::istringstream words(bytes);
    // sg_decode_sense takes the bytes as separate arguments, so the line is split at its spaces.
    for (std::string w; words >> w;)
      argv.push_back(w);
    const std::string out = Tool(argv);
    EXPECT_EQ(After(out, "Sense key"), c.key) << out;
    EXPECT_EQ(After(out, "Additional sense"), c.additional) << out;
    // Bit 0x20 of the sense byte is the incorrect length indicator. It is set in 0x25 and clear in
    // 0x83, which shows that the packed code keeps the bits above the key.
    EXPECT_EQ(out.find(" ILI") != std::string::npos, ((packed >> 16) & 0x20) != 0) << out;
  }
}

TEST(Oracle, TheDemoTapesAgreeWithSgInqAndSgLogs) {
  if (!Installed("/usr/bin/sg_inq") || !Installed("/usr/bin/sg_logs"))
    GTEST_SKIP() << "sg3-utils is not installed";
  ::setenv("TAVIX_MACHINE_PROFILE", (std::string(TAVIX_SOURCE_DIR) + "/data/profiles/demo").c_str(), 1);
  for (const char* node : {"sg0", "sg2"}) {
    // Comes after the profile variable is set, so that the seam starts again with the demo
    // profile.
    devseam::Reset();
    const std::string out = Tool({"/usr/bin/sg_inq", "--inhex=" + kDemoDevices + "/" + node + "/inquiry.hex"});
    int flag = 0;
    std::string vendor, product;
    int version = -1;
    {
      scsitapeTest test(std::string("/dev/") + node);
      vendor = test.getVendor();
      product = test.getProduct();
      version = test.getVersion();
      flag = test.tapeAlert();
    }
    EXPECT_EQ(After(out, "Vendor identification"), vendor) << node;
    EXPECT_EQ(After(out, "Product identification"), product) << node;
    // The low three bits of the version byte, except that a DAT drive counts as version 2.
    const std::string::size_type at = out.find("version=0x");
    ASSERT_NE(at, std::string::npos) << out;
    // Skips the ten characters of "version=0x" and reads two hex digits.
    const int raw = std::stoi(out.substr(at + 10, 2), nullptr, 16);
    EXPECT_EQ(version, product.find("DAT") != std::string::npos ? 2 : (raw & 7)) << out;

    // sg_logs names the 64 flags in order, one a line, with 0 or 1.
    std::istringstream logs(Tool({"/usr/bin/sg_logs", "--inhex=" + kDemoDevices + "/" + node + "/log-2e.hex"}));
    // lowest starts at -1, the value tapeAlert has to return for a drive with no flag set.
    int number = 0, lowest = -1;
    std::string line;
    std::getline(logs, line); // the page's title
    for (; std::getline(logs, line) && number < 64;) {
      ++number;
      // The size test comes first because size() - 3 is unsigned and would wrap on a shorter line.
      // Once lowest is set, later flags no longer change it.
      if (line.size() > 3 && line.compare(line.size() - 3, 3, ": 1") == 0 && lowest < 0)
        lowest = number;
    }
    EXPECT_EQ(number, 64) << node;
    EXPECT_EQ(flag, lowest) << node;
  }
  ::unsetenv("TAVIX_MACHINE_PROFILE");
  // Needed after the variable is cleared, so that later tests do not go on with the demo profile.
  devseam::Reset();
}

} // namespace
