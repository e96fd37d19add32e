// The optical provider's device layer, tests and record texts over the fake
// device target and, for the refusals, over the real device calls. Every
// device set and disc image here is synthetic, made at test time.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <devseam/DeviceSeam.h>
#include "OpticalServices.h"
#include "testing/DeviceSet.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using tavixtest::DeviceSet;
using tavixtest::ScopedDeviceSet;
using Strings = std::vector<std::string>;

namespace {

// Clears the three variables once, before the first test runs, so that values inherited from the
// shell cannot reach a case. The registering call below hands the object to GoogleTest, which
// deletes it.
struct Environment : ::testing::Environment {
  void SetUp() override {
    ::unsetenv("TAVIX_DEVICES");
    ::unsetenv("TAVIX_MACHINE_PROFILE");
    ::unsetenv("TAVIX_DEVICES_LOG");
  }
};
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

const char kOpticalInquiry[] = "05 80 05 02 1f 00 00 00 51 4f 50 54 49 43 20 20\n"
                               "44 56 44 2d 52 57 20 20 20 20 20 20 20 20 20 20\n";
const char kToc[] = "00 12 01 01 00 14 01 00 00 00 00 00 00 14 aa 00 00 00 00 08\n";
// Shared by Capacity, which reports the last block as kBlocks - 1 = 7, and by Image, which makes 8
// * 2048 = 16384 bytes. Change both through this constant, or the reported size and the bytes
// behind it no longer agree.
const int kBlocks = 8;

// Builds the eight-byte READ CAPACITY reply: the last block's address, then the block length, both
// big-endian. A length of 2048 ends in 00 00 08 00 and one of 40000 in 00 00 9c 40. The first
// field is the last address, not the number of blocks, hence the minus one.
std::string Capacity(unsigned long blockLength) {
  std::vector<uint8_t> b = {0,
                            0,
                            0,
                            kBlocks - 1,
                            static_cast<uint8_t>(blockLength >> 24),
                            static_cast<uint8_t>(blockLength >> 16),
                            static_cast<uint8_t>(blockLength >> 8),
                            static_cast<uint8_t>(blockLength)};
  return tavixtest::HexText(b);
}

// kBlocks blocks of 2048 bytes, each byte telling its place.
std::string Image() {
  std::string image(kBlocks * 2048, '\0');
  // The factor 7 alone repeats every 256 bytes, and 2048 is a multiple of 256, so without the i /
  // 2048 term all blocks would be identical and a read of the wrong block would go unseen. With it
  // block 0 starts with 0, block 1 with 1 and block 2 with 2.
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>((i * 7 + i / 2048) & 0xff);
  return image;
}

size_t Count(const Strings& log, const std::string& line) {
  return static_cast<size_t>(std::count(log.begin(), log.end(), line));
}

// The comparison covers at most prefix.size() characters, so a log line shorter than the prefix
// simply does not match.
size_t CountPrefix(const Strings& log, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(
      log.begin(), log.end(), [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; }));
}

enum ETest { kVerify, kRead, kEject, kSelf };

struct TRun {
  Results results;
  std::string recordData, errorCode;
  Strings log;
  std::string out;
};

// Runs one test on a fresh device object and gathers all it leaves behind: the codes, the record
// made from them, the seam's request log and standard output. The seam is reset first so that the
// counts belong to this run alone.
TRun RunTest(const std::string& path, ETest which) {
  TRun run;
  devseam::Reset();
  ::testing::internal::CaptureStdout();
  {
    // The inner scope destroys the device object before the capture ends and before the log is
    // fetched, so output and requests from its destructor are included in what the cases check.
    OpticalTests tests(path);
    switch (which) {
    case kVerify:
      run.results = tests.VerifyMediaInstalled();
      break;
    case kRead:
      run.results = tests.ReadErrorTest();
      break;
    case kEject:
      run.results = tests.EjectTest();
      break;
    case kSelf:
      run.results = tests.SelfTest();
      break;
    }
  }
  run.out = ::testing::internal::GetCapturedStdout();
  DiagnosticRecord record("QORVEX_OpticalDiagServiceRecord");
  SetRecordResult(record, run.results);
  run.recordData = record["RecordData"];
  run.errorCode = record.find("ErrorCode") == record.end() ? "<none>" : record["ErrorCode"];
  run.log = devseam::Requests();
  return run;
}

// In these log lines the decimal number is the size of the whole request, here 36 header bytes
// plus a 10-byte command block, and the hex bytes after it are the command. Six-byte commands
// therefore show as 42.
const char kRead10[] = "write /dev/sg0 46 28 ";
const char kNotReadyLine[] = " Cdrom device not ready , check device and try again \n";

// Table-driven: each row describes a drive, the test to run on it and the codes, text and requests
// that must come out. Scripted replies to one opcode are used in order and the last one stays in
// force, so the single line for opcode 00 in the "no disc" row fails all four readiness checks,
// while the self test row refuses once and then succeeds.
TEST(OpticalLayer, TestsOverTheFakeTarget) {
  // The image flag decides whether medium.img is written behind the table of contents. An empty
  // recordData skips the text comparison, and an empty logged list asks nothing about the
  // requests.
  struct TCase {
    const char* what;
    std::string node;
    std::string conf;
    std::map<std::string, std::string> files;
    bool image;
    ETest test;
    int action, status;
    std::string recordData;
    // A count of 0 asserts that a request was not made. The "no disc" row uses it to show that the
    // table of contents is not asked for once the drive has stayed not ready through four checks
    // with three sleeps between them.
    std::vector<std::pair<std::string, size_t>> logged; // request line (or prefix with "*"), times
  };
  const std::map<std::string, std::string> disc = {
      {"inquiry.hex", kOpticalInquiry}, {"capacity.hex", Capacity(2048)}, {"toc.hex", kToc}};
  // Copies the good disc's files and replaces just the named one, so a row built with it differs
  // from a good disc in a single reply.
  auto with = [&](const std::string& name, const std::string& text) {
    std::map<std::string, std::string> files = disc;
    files[name] = text;
    return files;
  };
  const std::string readError = "A read error was encountered.Try other media in the drive.";
  // A good disc is read 2002 times: twice in each of 1001 rounds counted from 0. Round n makes
  // reads 2n + 1 and 2n + 2, so round 500 ends with read 1002, the one the flip line alters, and
  // the run stops there. The "short" rows give the reply's full size: 36 is a header with no data,
  // and 42 is a header with six of the eight capacity bytes.
  const TCase cases[] = {
      {"a good disc",
       "sg0",
       "",
       disc,
       true,
       kRead,
       1,
       1,
       "Test Passed",
       {{std::string("*") + kRead10, 2002},
        {"write /dev/sg0 46 43 00 00 00 00 00 00 04 00 00", 1},
        {"write /dev/sg0 42 00 00 00 00 00 00", 1}}},
      {"a ready drive, asked twice",
       "sg0",
       "",
       disc,
       true,
       kVerify,
       1,
       1,
       "Test Passed",
       {{"write /dev/sg0 42 00 00 00 00 00 00", 2}, {"*sleep", 0}}},
      {"one byte differs in the second read of iteration 500",
       "sg0",
       "flip 1002 17\n",
       disc,
       true,
       kRead,
       4,
       4,
       "Read miscompare.Try other media in the drive.",
       {{std::string("*") + kRead10, 1002}}},
      {"no disc",
       "sg0",
       "sgio 00 check 70 02 3a 00\n",
       disc,
       false,
       kRead,
       5,
       5,
       "Could not access the device.Device not ready.",
       {{"sleep 10", 3}, {"write /dev/sg0 42 00 00 00 00 00 00", 4}, {"*write /dev/sg0 46 43", 0}}},
      {"no image behind the table of contents",
       "sg0",
       "",
       disc,
       false,
       kRead,
       4,
       6,
       readError,
       {{std::string("*") + kRead10, 1}}},
      {"eject refused: removal prevented",
       "sg0",
       "sgio 1b check 70 05 53 02\n",
       disc,
       true,
       kEject,
       7,
       8,
       "Disk may be in use by the operating system.Wait for disk to no longer be in use or unmount the disk and try "
       "again.",
       {{"write /dev/sg0 42 1b 00 00 00 02 00", 1}}},
      {"eject refused otherwise",
       "sg0",
       "sgio 1b check 70 05 24 00\n",
       disc,
       true,
       kEject,
       2,
       2,
       "Unable to communicate with driver.Verify that device is connected and driver properly installed.",
       {}},
      {"block length 0",
       "sg0",
       "",
       with("capacity.hex", Capacity(0)),
       true,
       kRead,
       4,
       6,
       readError,
       {{std::string("*") + kRead10, 0}}},
      {"block length 40000",
       "sg0",
       "",
       with("capacity.hex", Capacity(40000)),
       true,
       kRead,
       4,
       6,
       readError,
       {{std::string("*") + kRead10, 0}}},
      {"no capacity",
       "sg0",
       "",
       with("capacity.hex", "# none\n"),
       true,
       kRead,
       4,
       6,
       readError,
       {{std::string("*") + kRead10, 0}}},
      // Replies without their bytes are no reads: two empty buffers would
      // compare equal.
      {"every block read comes back empty",
       "sg0",
       "sgio 28 short 36\n",
       disc,
       true,
       kRead,
       4,
       6,
       readError,
       {{std::string("*") + kRead10, 1}}},
      {"six bytes of the capacity",
       "sg0",
       "sgio 25 short 42\n",
       disc,
       true,
       kRead,
       4,
       6,
       readError,
       {{std::string("*") + kRead10, 0}}},
      {"GOOD from a command the adapter lost", "sg0", "sgio 00 host 1\n", disc, true, kVerify, 2, 2, "", {}},
      {"self test: refused once, the check fails once",
       "sg0",
       "sgio 1d check 70 05 24 00\nsgio 1d ok\nsgio 00 check 70 05 24 00\nsgio 00 ok\n",
       disc,
       true,
       kSelf,
       1,
       1,
       "Test Passed",
       {{"sleep 12", 2}, {"write /dev/sg0 42 1d 04 00 00 00 00", 2}}},
      {"IDE: tray open",
       "hdc",
       "disc-status 2\n",
       {},
       false,
       kVerify,
       3,
       3,
       "Drive media not installed.Insert media into drive",
       {{"ioctl /dev/hdc CDROM_DISC_STATUS", 2}}},
      {"IDE: drive not ready",
       "hdc",
       "disc-status 3\n",
       {},
       false,
       kVerify,
       3,
       3,
       "Drive media not installed.Insert media into drive",
       {}},
      {"IDE: no disc",
       "hdc",
       "disc-status 0\n",
       {},
       false,
       kVerify,
       3,
       3,
       "Drive media not installed.Insert media into drive",
       {}},
      {"IDE: disc ok", "hdc", "disc-status 4\n", {}, false, kVerify, 1, 1, "Test Passed", {}},
      {"IDE: audio disc", "hdc", "disc-status 100\n", {}, false, kVerify, 1, 1, "Test Passed", {}},
      {"IDE: status fails",
       "hdc",
       "disc-status fail\n",
       {},
       false,
       kVerify,
       3,
       3,
       "Drive media not installed.Insert media into drive",
       {}},
      {"IDE: no disc, read",
       "hdc",
       "disc-status 0\ntoc-header fail\n",
       {},
       false,
       kRead,
       4,
       6,
       "A read error was encountered.Try other media in the drive.",
       {}},
      {"IDE: read",
       "hdc",
       "disc-status 4\ntoc-header 1 1\n",
       {},
       false,
       kRead,
       1,
       1,
       "Test Passed",
       {{"ioctl /dev/hdc CDROMREADTOCHDR", 1}}},
      {"IDE: eject",
       "hdc",
       "disc-status 4\neject ok\n",
       {},
       false,
       kEject,
       1,
       1,
       "Test Passed",
       {{"ioctl /dev/hdc CDROMEJECT", 1}}},
      {"IDE: eject refused",
       "hdc",
       "disc-status 4\neject fail\n",
       {},
       false,
       kEject,
       7,
       8,
       "Disk may be in use by the operating system.Wait for disk to no longer be in use or unmount the disk and try "
       "again.",
       {}},
  };
  for (const TCase& c : cases) {
    // Each row gets a device set of its own, so scripted replies used up by one row cannot affect
    // the next.
    DeviceSet set;
    set.Node(c.node, c.conf, c.files);
    ScopedDeviceSet devices(set);
    if (c.image) {
      // The assertion leaves the whole test when the image cannot be written; the rows after it
      // are then not run.
      ASSERT_TRUE(tavixtest::WriteFile(devices.Dir() + "/" + c.node + "/medium.img", Image()));
    }
    TRun run = RunTest("/dev/" + c.node, c.test);
    EXPECT_EQ(run.results.actionCode, c.action) << c.what;
    EXPECT_EQ(run.results.statusCode, c.status) << c.what;
    if (!c.recordData.empty()) {
      EXPECT_EQ(run.recordData, c.recordData) << c.what;
    }
    // A passing record must carry no ErrorCode at all, and any failing one carries "0" whatever
    // its status. Similarly, only status 5 may print a line on standard output.
    EXPECT_EQ(run.errorCode, c.status == 1 ? "<none>" : "0") << c.what;
    EXPECT_EQ(run.out, c.status == 5 ? kNotReadyLine : "") << c.what;
    for (const auto& l : c.logged) {
      // The marker is stripped before matching, so "*sleep" counts lines that begin with "sleep",
      // whatever the duration.
      const bool prefix = l.first[0] == '*';
      EXPECT_EQ(prefix ? CountPrefix(run.log, l.first.substr(1)) : Count(run.log, l.first), l.second)
          << c.what << ": " << l.first;
    }
    // The optical channel leaves the driver's timeout alone.
    EXPECT_EQ(CountPrefix(run.log, "ioctl /dev/sg0 SG_SET_TIMEOUT"), 0u) << c.what;
  }
}

TEST(OpticalLayer, ReadingPicksOneBlockBelowTheLastAndReadsItTwiceEachRound) {
  DeviceSet set;
  // The capacity names 0 as the last block and 0x930 = 2352 as the block length. With a single
  // possible block the full read command is known beforehand and can be matched exactly, where the
  // table above has to settle for a prefix.
  set.Node("sg0", "",
           {{"inquiry.hex", kOpticalInquiry}, {"capacity.hex", "00 00 00 00 00 00 09 30"}, {"toc.hex", kToc}});
  ScopedDeviceSet devices(set);
  ASSERT_TRUE(tavixtest::WriteFile(devices.Dir() + "/sg0/medium.img", Image()));
  TRun run = RunTest("/dev/sg0", kRead);
  EXPECT_EQ(run.results.statusCode, 1);
  // Last block 0: block 0 is read, 2352 bytes at a time.
  EXPECT_EQ(Count(run.log, "write /dev/sg0 46 28 00 00 00 00 00 00 00 01 00"), 2002u);
  // 2388 is the 36-byte reply header plus one block of 2352 bytes.
  EXPECT_EQ(Count(run.log, "read /dev/sg0 2388"), 2002u);
}

// The first readiness check is answered with sense key 6 and ASC 29h, the second with GOOD. The
// outcome must be a pass, with codes 1 and 1, yet the sense fields still hold what the first reply
// said.
TEST(OpticalLayer, UnitAttentionThenReadyKeepsTheFirstSense) {
  DeviceSet set;
  set.Node("sg0", "sgio 00 check 70 06 29 00\nsgio 00 ok\n", {{"inquiry.hex", kOpticalInquiry}});
  ScopedDeviceSet devices(set);
  UsbMass drive("/dev/sg0");
  Results r;
  EXPECT_EQ(drive.CheckVerify(&r), 0);
  EXPECT_EQ(r.statusCode, 1);
  EXPECT_EQ(r.actionCode, 1);
  EXPECT_EQ(r.senseKey, 6);
  EXPECT_EQ(r.asc, 0x29);
  EXPECT_EQ(Count(devseam::Requests(), "sleep 10"), 1u);
}

TEST(OpticalLayer, ThePathChoosesTheDeviceClass) {
  ScopedDeviceSet devices(
      DeviceSet().Node("hdc", "disc-status 4\n").Node("sg1", "", {{"inquiry.hex", kOpticalInquiry}}));
  struct TCase {
    const char* path;
    bool ide;
  } cases[] = {{"/dev/hdc", true}, {"/mnt/dev/hdx", true}, {"/dev/sg1", false}, {"/dev/scd0", false}};
  // The class follows from the text of the path alone: /mnt/dev/hdx is in no device set and does
  // not begin with /dev, yet it is treated as IDE and an open is tried. /dev/scd0 is missing from
  // the set too, but the SCSI class finds that out without opening it.
  for (const TCase& c : cases) {
    TRun run = RunTest(c.path, kVerify);
    // The IDE class opens the path read-only at once; the SCSI class looks first.
    EXPECT_EQ(CountPrefix(run.log, std::string("open ") + c.path), c.ide || std::string(c.path) == "/dev/sg1" ? 1u : 0u)
        << c.path;
    // Only hdc both takes the IDE class and exists, so it alone gets as far as the status request,
    // which a verify makes twice.
    EXPECT_EQ(CountPrefix(run.log, "ioctl " + std::string(c.path) + " CDROM_DISC_STATUS"),
              std::string(c.path) == "/dev/hdc" ? 2u : 0u)
        << c.path;
  }
}

TEST(OpticalLayer, OnTheRealDevicesNothingButSgNodesIsWritten) {
  devseam::Reset();
  // The rest of the test proves nothing about real device calls if a fake target is active, so it
  // stops here in that case.
  ASSERT_FALSE(devseam::IsFake());
  tavixtest::TempDir dir;
  const std::string file = dir.path() + "/disc";
  ASSERT_TRUE(tavixtest::WriteFile(file, "precious bytes\n"));
  // One path is a character device of another driver and the other a plain file. Both must be
  // refused with codes 2 and 2 whichever test is asked for, and the file's content is compared
  // afterwards.
  for (const std::string& path : {std::string("/dev/null"), file}) {
    for (ETest test : {kVerify, kRead, kEject}) {
      TRun run = RunTest(path, test);
      EXPECT_EQ(run.results.statusCode, 2) << path << " " << test;
      EXPECT_EQ(run.results.actionCode, 2) << path << " " << test;
    }
  }
  EXPECT_EQ(tavixtest::ReadFile(file), "precious bytes\n");

  // A legacy IDE name in front of a node that is no CD-ROM drive at all.
  ASSERT_EQ(::mkdir((dir.path() + "/dev").c_str(), 0755), 0);
  const std::string link = dir.path() + "/dev/hdq";
  ASSERT_EQ(::symlink("/dev/null", link.c_str()), 0);
  // The link opens without trouble, since /dev/null accepts it, but it answers none of the CD-ROM
  // requests. This reaches the failures that come after a successful open.
  idecdrom drive(link);
  Results verify, read, eject;
  // The calls return 0 even though all three operations fail; the outcome is found only in the
  // Results they fill.
  EXPECT_EQ(drive.CheckVerify(&verify), 0);
  EXPECT_EQ(drive.Read(&read), 0);
  EXPECT_EQ(drive.EjectMedia(&eject), 0);
  EXPECT_EQ(std::make_pair(verify.actionCode, verify.statusCode), std::make_pair(3, 3));
  EXPECT_EQ(std::make_pair(read.actionCode, read.statusCode), std::make_pair(4, 6));
  // Here the eject gives 2 and 2, unlike the 7 and 8 of the table's refused eject, where the drive
  // had reported a disc before it refused.
  EXPECT_EQ(std::make_pair(eject.actionCode, eject.statusCode), std::make_pair(2, 2));
}

TEST(OpticalLayer, RecordTexts) {
  EXPECT_STREQ(STATUS_CODE_MSG[0], "");
  EXPECT_STREQ(STATUS_CODE_MSG[7], "The media tray is open.");
  EXPECT_STREQ(ACTION_CODE_MSG[6], "Close the media tray.");
  Results r;
  // Status 1 alone decides that the record is a pass. The action code is set to 2 on purpose, to
  // show that its text is not appended to "Test Passed".
  r.statusCode = 1;
  r.actionCode = 2;
  DiagnosticRecord passed("QORVEX_OpticalDiagServiceRecord");
  SetRecordResult(passed, r);
  EXPECT_EQ(passed["RecordData"], "Test Passed");
  EXPECT_EQ(passed["LoopsPassed"], "1");
  // On failure the status text and the action text are joined with nothing between them, which is
  // why the expected string has no space after the full stop.
  r.statusCode = 3;
  r.actionCode = 3;
  DiagnosticRecord failed("QORVEX_OpticalDiagServiceRecord");
  SetRecordResult(failed, r);
  EXPECT_EQ(failed["RecordData"], "Drive media not installed.Insert media into drive");
  EXPECT_EQ(failed["ErrorCode"], "0");
  EXPECT_EQ(failed["ErrorCount"], "1");
  EXPECT_EQ(failed["LoopsFailed"], "1");
}

} // namespace
