// The tape and disk collector's device layer over the fake device target.
// Every device set is synthetic, written inline; the oracle tests decode
// the same files with sg3-utils and hdparm.
#include <algorithm>
#include <cstring>
#include <functional>
#include <unistd.h>
#include <gtest/gtest.h>
#include <devseam/DeviceSeam.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include "DeviceLayer.h"
#include "Fixtures.h"
#include "LogSense.h"
#include "Smart.h"
#include "testing/ChildProcess.h"
#include "testing/DeviceSet.h"
#include "testing/PluginRun.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::NMediaDrive;
using namespace mediadrivetest;
using tavixtest::DeviceSet;
using tavixtest::ScopedDeviceSet;
using Strings = std::vector<std::string>;

namespace {

// Clears device settings inherited from the shell once, before the first test runs, so the tests
// see the devices that they set up themselves.
struct Environment : ::testing::Environment {
  void SetUp() override {
    for (const char* v : {"TAVIX_DEVICES", "TAVIX_MACHINE_PROFILE", "TAVIX_DEVICES_LOG"})
      ::unsetenv(v);
    // Several tests compare the core log entry by entry, so the level is fixed here before a test
    // reads it.
    TRootObject::GetCoreLogger()->SetLogLevel(4);
  }
};
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// Counts entries equal to the whole text. A request with further arguments after the text does not
// match; CountPrefix is for those.
size_t Count(const Strings& list, const std::string& text) {
  return static_cast<size_t>(std::count(list.begin(), list.end(), text));
}

// Counts entries that start with the prefix. An entry shorter than the prefix compares unequal and
// is not counted, so no length check is needed.
size_t CountPrefix(const Strings& list, const std::string& prefix) {
  return static_cast<size_t>(std::count_if(
      list.begin(), list.end(), [&](const std::string& s) { return s.compare(0, prefix.size(), prefix) == 0; }));
}

// The first argument is byte 0 of the INQUIRY reply, where the low five bits give the device type,
// and 0x01 is a tape. The vendor is padded to its eight-byte field, and the tests expect those
// blanks to survive.
const std::string kTape = Inquiry(0x01, "TAVIX   ", "DAT72 gen5", "A1.0");

// ---------------------------------------------------------------------------
// Identification

TEST(Initialize, OutcomesFollowTheDeviceAndItsNumber) {
  // Result 1 is a usable tape or disk, 0 means skip this number and go on, and -1 ends a walk. For
  // a missing or refusing device the number decides: 31 still gives 0, 32 and 33 give -1. The
  // "short 12" reply stops four bytes into the vendor field at offset 8, which leaves "TAVI" and
  // an empty product. In "qualifier 1", 0x21 is type 1 with qualifier 1, and the device is skipped
  // although its type is tape.
  struct Case {
    const char* what;
    std::string conf, inquiry;
    const char* base;
    int number;
    int result;
    const char* vendor; // nullptr: not checked
    const char* product;
  } cases[] = {
      {"missing 31", "", "", "/dev/sg", 31, 0, nullptr, nullptr},
      {"missing 32", "", "", "/dev/sg", 32, -1, nullptr, nullptr},
      {"disk", "", Inquiry(0x00, "DISKCO", "BIGDISK", "1"), "/dev/sg", 0, 1, "DISKCO", "BIGDISK"},
      {"tape", "", kTape, "/dev/sg", 0, 1, "TAVIX   ", "DAT72 gen5"},
      {"cd-rom", "", Inquiry(0x05, "CD", "ROM", "1"), "/dev/sg", 0, 0, nullptr, nullptr},
      {"qualifier 1", "", Inquiry(0x21, "X", "Y", "1"), "/dev/sg", 0, 0, nullptr, nullptr},
      {"blank padded", "", Inquiry(0x01, "HP      ", "Ultrium 5-SCSI  ", "Z21 "), "/dev/sg", 0, 1, "HP      ",
       "Ultrium 5-SCSI  "},
      {"zero cut", "", Inquiry(0x01, std::string("AB\0CDEF ", 8), "P", "1"), "/dev/sg", 0, 1, "AB", "P"},
      {"all zero", "", Inquiry(0x01, "", "", ""), "/dev/sg", 0, 0, "", ""},
      {"short reply", "sgio 12 short 12\n", kTape, "/dev/sg", 0, 1, "TAVI", ""},
      {"refused at 2", "sgio 12 refuse\n", kTape, "/dev/sg", 2, 0, nullptr, nullptr},
      {"refused at 33", "sgio 12 refuse\n", kTape, "/dev/sg", 33, -1, nullptr, nullptr},
      {"old driver", "sg-version 20000\n", kTape, "/dev/sg", 4, 0, nullptr, nullptr},
      {"check condition", "sgio 12 check 05/24/00\n", kTape, "/dev/sg", 5, 0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    DeviceSet set;
    // Dropping the five characters of "/dev/" gives the node name in the set: "/dev/sg" with 31
    // becomes "sg31".
    std::string node = std::string(c.base).substr(5) + std::to_string(c.number);
    // A case with neither settings nor inquiry adds no node, and that is how the "missing" rows
    // get an absent device.
    if (!c.inquiry.empty() || !c.conf.empty())
      set.Node(node, c.conf, {{"inquiry.hex", c.inquiry}});
    // The set is declared before the device, so the device is destroyed first and the fake target
    // is still in place at that moment.
    ScopedDeviceSet devices(set);
    scsiDevice device;
    EXPECT_EQ(device.initialize(c.base, c.number), c.result) << c.what;
    if (c.vendor) {
      EXPECT_EQ(device.vendor, c.vendor) << c.what;
      EXPECT_EQ(device.product, c.product) << c.what;
    }
  }
}

// Walks the numbers as a collector would, with one object for the whole walk. The missing sg0 and
// sg1 and the refusing sg2 give 0, sg3 gives 1, 4 to 31 give 0, and 32 gives -1, which makes 33
// results.
TEST(Initialize, ARefusedInquiryHidesNoLaterDrive) {
  DeviceSet set;
  set.Node("sg2", "sgio 12 refuse\n", {{"inquiry.hex", kTape}})
      .Node("sg3", "scsi-id 1 0 3 0\n", {{"inquiry.hex", kTape}});
  ScopedDeviceSet devices(set);
  scsiDevice device;
  std::vector<int> results;
  // The bound of 40 lies past the expected end at 32, so a walk that fails to stop shows up as a
  // wrong count instead of an endless loop.
  for (int n = 0; n < 40; ++n) {
    int r = device.initialize("/dev/sg", n);
    results.push_back(r);
    if (r < 0)
      break;
  }
  ASSERT_EQ(results.size(), 33u);
  EXPECT_EQ(results[2], 0);
  EXPECT_EQ(results[3], 1);
  EXPECT_EQ(results[32], -1);
  EXPECT_EQ(std::count(results.begin(), results.end(), 1), 1);
  // Nothing stays open once the walk is over and the object is gone.
  Strings log = devseam::Requests();
  // The device object is still in scope here, so the single close of sg2 took place during the
  // walk and not in the destructor.
  EXPECT_EQ(Count(log, "open /dev/sg2"), 1u);
  EXPECT_EQ(Count(log, "close /dev/sg2"), 1u);
}

// Reusing one object replaces the type and the vendor, while the address stays as it was when the
// second query fails. The settings give host, channel, target and lun in that order, so 4 1 6 2
// from sg0 is still there after sg1.
TEST(Initialize, AFailedAddressQueryKeepsTheEarlierNumbers) {
  DeviceSet set;
  set.Node("sg0", "scsi-id 4 1 6 2\n", {{"inquiry.hex", kTape}})
      .Node("sg1", "scsi-id fail\n", {{"inquiry.hex", Inquiry(0x00, "DISKCO", "D", "1")}});
  ScopedDeviceSet devices(set);
  scsiDevice device;
  ASSERT_EQ(device.initialize("/dev/sg", 0), 1);
  EXPECT_EQ(device.deviceType, 1);
  ASSERT_EQ(device.initialize("/dev/sg", 1), 1);
  EXPECT_EQ(device.deviceType, 0);
  EXPECT_EQ(device.vendor, "DISKCO");
  EXPECT_EQ(device.host, 4);
  EXPECT_EQ(device.channel, 1);
  EXPECT_EQ(device.target, 6);
  EXPECT_EQ(device.lun, 2);
  // The sg path reports bus type 1; the IDE disks opened through /dev/hd report 3.
  EXPECT_EQ(device.getBusType(), 1);
}

// The letter form is a to z: past it no name of that form is asked for.
TEST(Initialize, NamesAreTriedByNumberThenByLetter) {
  // Number 1 tries "hd1" and then the second letter, "hdb"; 25 is the last with a letter, "hdz",
  // and 26 tries the number alone. For sg the letter is tried at 0 but not at 31. After a failure
  // deviceName holds the last name tried.
  struct Case {
    const char* node; // "" = none
    const char* base;
    int number;
    int result;
    const char* name;
    Strings opened; // the names asked for, in order
  } cases[] = {
      {"hdb", "/dev/hd", 1, 1, "/dev/hdb", {"/dev/hd1", "/dev/hdb"}},
      {"hd1", "/dev/hd", 1, 1, "/dev/hd1", {"/dev/hd1"}},
      {"", "/dev/hd", 1, -1, "/dev/hdb", {"/dev/hd1", "/dev/hdb"}},
      {"sg0", "/dev/sg", 0, 1, "/dev/sg0", {"/dev/sg0"}},
      {"", "/dev/sg", 0, -1, "/dev/sga", {"/dev/sg0", "/dev/sga"}},
      {"", "/dev/hd", 25, -1, "/dev/hdz", {"/dev/hd25", "/dev/hdz"}},
      {"", "/dev/hd", 26, -1, "/dev/hd26", {"/dev/hd26"}},
      {"", "/dev/sg", 31, -1, "/dev/sg31", {"/dev/sg31"}},
      {"", "/dev/hd", 129, -1, "/dev/hd129", {"/dev/hd129"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    DeviceSet set;
    // An empty node name leaves the set without devices, so both opens fail and GetDevice gives
    // -1.
    if (*c.node)
      set.Node(c.node, "");
    ScopedDeviceSet devices(set);
    scsiDevice device;
    EXPECT_EQ(device.GetDevice(c.base, c.number), c.result) << c.node;
    EXPECT_EQ(device.deviceName, c.name);
    Strings opened;
    // Takes the path out of an "open" request, from offset 5 to the next blank. Without a further
    // blank, find gives npos and substr stops at the end of the text, so both forms work.
    for (const std::string& request : devseam::Requests())
      if (request.rfind("open ", 0) == 0)
        opened.push_back(request.substr(5, request.find(' ', 5) - 5));
    EXPECT_EQ(opened, c.opened);
  }
  // The overload that takes an address instead of a name finds no device here. Its text fields
  // then hold the word "null", not an empty string.
  scsiDevice byAddress;
  EXPECT_EQ(byAddress.GetDevice(0, 1, 0), -1);
  EXPECT_EQ(byAddress.deviceName, "null");
  EXPECT_EQ(byAddress.vendor, "null");
}

// Three IDE outcomes on one object: a disk that answers IDENTIFY, a CD-ROM drive that is turned
// down before the command is sent, and a disk whose IDENTIFY fails. The last two both give 0, so
// the request counts at the end are what tells them apart.
TEST(Initialize, IdeDisksAnswerIdentifyDevice) {
  DeviceSet set;
  set.Node("hda", "", {{"identify.hex", Identify("A1B2", "TAVIX DISK 40")}})
      .Node("hdb", "cdrom yes\n", {{"identify.hex", Identify("CD", "CDROM")}})
      .Node("hdc", "ata ec 00 fail\n", {{"identify.hex", Identify("X", "Y")}});
  ScopedDeviceSet devices(set);
  scsiDevice device;
  size_t mark = tavixtest::CoreLogSize();
  EXPECT_EQ(device.initialize("/dev/hd", 0), 1);
  Strings log = tavixtest::CoreLogMessages(mark);
  // Indexing the log below needs exactly three entries, so a different count has to stop the test
  // here.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "Trying device: ");
  EXPECT_EQ(log[1], "/dev/hda");
  EXPECT_EQ(log[2], "TAVIX DISK 40");
  EXPECT_EQ(device.getBusType(), 3);
  // IDENTIFY supplies a model but no separate vendor, and the field keeps its "null" text.
  EXPECT_EQ(device.vendor, "null");
  EXPECT_EQ(device.initialize("/dev/hd", 1), 0);
  EXPECT_EQ(device.initialize("/dev/hd", 2), 0);
  Strings requests = devseam::Requests();
  EXPECT_EQ(Count(requests, "ioctl /dev/hdb HDIO_DRIVE_CMD ec 00 00 01"), 0u);
  EXPECT_EQ(Count(requests, "ioctl /dev/hdc HDIO_DRIVE_CMD ec 00 00 01"), 1u);
}

// ---------------------------------------------------------------------------
// Pass-through

struct TCommandRun {
  // 0 is success, 1 means the SG_IO call itself was refused, and -1 covers the driver checks and a
  // command that came back with a bad status.
  int result;
  Strings log;      // Debug entries
  Strings requests; // device requests
};

// Runs one command against a fresh tape at sg0. It opens the device with GetDevice, which sends no
// SG_IO, so the SG_IO requests counted by the callers belong to the command under test. The log is
// cut at a mark taken just before the command, while the requests also include those from opening.
TCommandRun RunCommand(const std::string& conf, const std::vector<unsigned char>& cdb) {
  DeviceSet set;
  set.Node("sg0", conf, {{"inquiry.hex", kTape}, {"log-00.hex", "00 00 00 02 00 2e"}});
  ScopedDeviceSet devices(set);
  scsiDevice device;
  EXPECT_EQ(device.GetDevice("/dev/sg", 0), 1);
  std::unique_ptr<scsiPassThrough> pass(new scsiPassThrough);
  size_t mark = tavixtest::CoreLogSize();
  TCommandRun r;
  r.result = pass->execSCSICommand(&device, cdb.data(), static_cast<int32_t>(cdb.size()));
  r.log = tavixtest::CoreLogMessages(mark);
  r.requests = devseam::Requests();
  return r;
}

// The lengths are those of the command blocks: six bytes for INQUIRY (12h) and ten for LOG SENSE
// (4dh). The "sgio 4d" settings in the cases below act on the second.
const std::vector<unsigned char> kInquiry(inquiry_cmd, inquiry_cmd + 6);
const std::vector<unsigned char> kLogSense(driveUsage_cmd, driveUsage_cmd + 10);

TEST(PassThrough, DriverChecksComeFirst) {
  // Driver version 30000 is the first one accepted, and a failed version query counts as too old.
  // On an emulated device a plain INQUIRY still goes through, but one with the vital product data
  // bit set in byte 1 is refused, as is LOG SENSE. A failed emulation query is treated like an
  // emulated device. The sgio column shows that a check which fails stops the command before it is
  // sent.
  struct Case {
    const char* conf;
    std::vector<unsigned char> cdb;
    int result;
    Strings log;
    size_t sgio;
  } cases[] = {
      {"sg-version 29999\n", kInquiry, -1, {"Device does not support SGIO"}, 0},
      {"sg-version 30000\n", kInquiry, 0, {}, 1},
      {"sg-version fail\n", kInquiry, -1, {"Device does not support SGIO"}, 0},
      {"emulated 1\n", kInquiry, 0, {}, 1},
      {"emulated 1\n", {0x12, 0x01, 0x80, 0, 36, 0}, -1, {"Device is emulated scsi"}, 0},
      {"emulated 1\n", kLogSense, -1, {"Device is emulated scsi"}, 0},
      {"emulated fail\n", kLogSense, -1, {"Device is emulated scsi"}, 0},
      {"emulated 0\n", kLogSense, 0, {}, 1},
      {"sgio 4d refuse\n", kLogSense, 1, {"SG IOCTL error"}, 1},
  };
  for (const Case& c : cases) {
    TCommandRun r = RunCommand(c.conf, c.cdb);
    EXPECT_EQ(r.result, c.result) << c.conf;
    EXPECT_EQ(r.log, c.log) << c.conf;
    EXPECT_EQ(CountPrefix(r.requests, "ioctl /dev/sg0 SG_IO"), c.sgio) << c.conf;
  }
}

TEST(PassThrough, BecomingReadyIsRetriedAndAnythingElseIsNot) {
  // Unit attention (key 6) and "becoming ready" (02/04/01) are worth another attempt, up to five
  // in total. Settings for the same command are used up in order, and the last one stays in force:
  // the first row has a single line, so all five attempts fail. A host error is not retried even
  // though the next answer would be good.
  struct Case {
    const char* conf;
    int result;
    size_t attempts;
  } cases[] = {
      {"sgio 4d check 06/29/00\n", -1, 5},
      {"sgio 4d check 02/04/01\nsgio 4d ok\n", 0, 2},
      {"sgio 4d check 06/28/00\nsgio 4d check 02/04/01\nsgio 4d ok\n", 0, 3},
      {"sgio 4d check 05/24/00\nsgio 4d ok\n", -1, 1},
      {"sgio 4d check 02/04/02\nsgio 4d ok\n", -1, 1},        // another "not ready" reason
      {"sgio 4d check 7206290000000000\nsgio 4d ok\n", 0, 2}, // descriptor sense, key 6
      {"sgio 4d check 720b040100000000\nsgio 4d ok\n", 0, 2}, // descriptor sense, 04h/01h
      {"sgio 4d host 7\nsgio 4d ok\n", -1, 1},
  };
  for (const Case& c : cases) {
    TCommandRun r = RunCommand(c.conf, kLogSense);
    EXPECT_EQ(r.result, c.result) << c.conf;
    EXPECT_EQ(CountPrefix(r.requests, "ioctl /dev/sg0 SG_IO"), c.attempts) << c.conf;
    // A success on attempt n follows n-1 waits. Giving up takes five, because the fifth failed
    // attempt is also logged and waited for. The remaining cases end at once with none.
    size_t retries = c.result == 0 ? c.attempts - 1 : (c.attempts == 5 ? 5 : 0);
    EXPECT_EQ(Count(r.requests, "sleep 5"), retries) << c.conf;
    EXPECT_EQ(Count(r.log, "Retry condition..."), retries) << c.conf;
  }
}

TEST(PassThrough, FailuresAreReportedWithTheirSenseAndStatus) {
  struct Case {
    const char* conf;
    Strings log;
  } cases[] = {
      // 18 fixed-format sense bytes, each without leading zeros; after them
      // the status numbers are in hex too.
      {"sgio 4d check 05/24/00 host 26\n",
       {"SCSI sense data: 70050000a00002400000", "SG SCSI status=2", "SG Host status=1a", "SG Driver status=8"}},
      {"sgio 4d host 26\n", {"SG Host status=26"}},
      {"sgio 4d driver 16\n", {"SG Driver status=16"}},
  };
  for (const Case& c : cases) {
    TCommandRun r = RunCommand(c.conf, kLogSense);
    EXPECT_EQ(r.result, -1) << c.conf;
    // For 05/24/00 the sense bytes are 70 00 05, four zeros, 0a, four zeros, 24 and five zeros.
    // Printed without leading zeros they join to 70050000a00002400000. That printing leaves the
    // stream in hex, so host 26 reads 1a there, while the rows without sense data print a decimal
    // 26.
    EXPECT_EQ(r.log, c.log) << c.conf;
  }
}

TEST(PassThrough, NoByteOfAnEarlierReplyPassesForData) {
  DeviceSet set;
  // The settings key matches the start of the command: 4d 00 42 is LOG SENSE for page 02h with 40h
  // added for the page control. The request for page 00h is therefore not shortened by this line.
  set.Node("sg0", "sgio 4d0042 short 5\n",
           {{"inquiry.hex", kTape},
            {"log-00.hex", "00 00 00 03 00 02 2e"},
            {"log-02.hex", "02 00 00 08 01 02 03 04 05 06 07 08"}});
  ScopedDeviceSet devices(set);
  scsiDevice device;
  ASSERT_EQ(device.GetDevice("/dev/sg", 0), 1);
  std::unique_ptr<scsiRequest> request(new scsiRequest);
  unsigned char* page = request->getLogSensePage(device, 0x02);
  // Two lengths are kept apart. Five bytes arrived, 02 00 00 08 01, while the page header
  // announces 8 bytes after its own 4, so the page length is 12. Byte 5 must read zero and not the
  // 02 that the device held back.
  EXPECT_EQ(request->getLastTransferLength(), 5);
  EXPECT_EQ(page[4], 0x01);
  EXPECT_EQ(page[5], 0x00);
  EXPECT_EQ(request->getLastLogSensePageLength(), 12);
  // The short answer counts: three codes announced, two sent.
  DeviceSet shorter;
  shorter.Node("sg0", "sgio 4d0040 short 6\n", {{"log-00.hex", "00 00 00 03 00 02 2e"}});
  ScopedDeviceSet again(shorter);
  scsiDevice other;
  ASSERT_EQ(other.GetDevice("/dev/sg", 0), 1);
  // Six bytes are the four-byte header and two codes, so 2e is announced but not delivered and
  // must not appear in the list.
  EXPECT_EQ(request->getSupportedLogSensePages(other), (std::vector<char>{0x00, 0x02}));
  // A whole page, then a reply cut after five bytes on the same request:
  // none of the whole page's bytes past the five are left.
  DeviceSet whole;
  whole.Node("sg0", "", {{"log-02.hex", "02 00 00 08 01 02 03 04 05 06 07 08"}});
  {
    // This set is confined to a block so that it is gone before the shortened one is put back in
    // place below.
    ScopedDeviceSet third(whole);
    scsiDevice full;
    ASSERT_EQ(full.GetDevice("/dev/sg", 0), 1);
    page = request->getLogSensePage(full, 0x02);
    EXPECT_EQ(request->getLastTransferLength(), 12);
    EXPECT_EQ(page[11], 0x08);
  }
  ScopedDeviceSet fourth(set);
  scsiDevice cut;
  ASSERT_EQ(cut.GetDevice("/dev/sg", 0), 1);
  page = request->getLogSensePage(cut, 0x02);
  EXPECT_EQ(request->getLastTransferLength(), 5);
  // The whole page had left 02 to 08 at these positions in the same buffer.
  for (int i = 5; i < 12; ++i)
    EXPECT_EQ(page[i], 0x00) << "byte " << i;
}

// ---------------------------------------------------------------------------
// Log sense

TEST(LogSense, RequestsAndLengths) {
  // A page's length is the big-endian number in its bytes 2 and 3 plus the four header bytes: 01
  // fc is 508 and gives 512, 00 fc gives 256. The largest value, ff ff, gives 65539, which no
  // longer fits in 16 bits.
  DeviceSet set;
  set.Node("sg0", "",
           {{"inquiry.hex", kTape},
            {"log-00.hex", "00 00 00 04 00 02 2e 0c"},
            {"log-02.hex", "02 00 01 fc"},
            {"log-03.hex", "03 00 00 fc"},
            {"log-2e.hex", "2e 00 ff ff"}})
      .Node("sg1", "", {{"log-00.hex", "00 00 00 00"}})
      .Node("sg2", "sgio 4d refuse\n", {{"log-00.hex", "00 00 00 01 00"}});
  ScopedDeviceSet devices(set);
  std::unique_ptr<scsiRequest> request(new scsiRequest);
  scsiDevice tape, empty, refusing;
  ASSERT_EQ(tape.GetDevice("/dev/sg", 0), 1);
  ASSERT_EQ(empty.GetDevice("/dev/sg", 1), 1);
  ASSERT_EQ(refusing.GetDevice("/dev/sg", 2), 1);

  EXPECT_EQ(request->getSupportedLogSensePages(tape), (std::vector<char>{0x00, 0x02, 0x2e, 0x0c}));
  struct Page {
    char code;
    int32_t length;
  } pages[] = {{0x02, 512}, {0x03, 256}, {0x2e, 65539}};
  for (const Page& p : pages) {
    unsigned char* data = request->getLogSensePage(tape, p.code);
    // The returned pointer is the request's own buffer, so the next call on the same request
    // overwrites the page; copy what must outlive it.
    EXPECT_EQ(data, request->data);
    EXPECT_EQ(data[0], static_cast<unsigned char>(p.code));
    EXPECT_EQ(request->getLastLogSensePageLength(), p.length) << int(p.code);
  }
  EXPECT_THROW(request->getLogSensePage(tape, 0x07), scsiException); // not supported
  // An announced length of zero is a valid answer with no pages. A refused request throws instead,
  // so a caller can tell the two apart.
  EXPECT_TRUE(request->getSupportedLogSensePages(empty).empty());
  try {
    request->getSupportedLogSensePages(refusing);
    ADD_FAILURE() << "a refused request must throw";
  } catch (const scsiException& e) {
    EXPECT_STREQ(e.what(), "");
  }
  Strings log = devseam::Requests();
  // Byte 2 is 40h plus the page code, so page 2eh is asked for as 6e, and ff ff asks for the
  // largest reply. Page 00h was requested once although four page reads followed: reading a page
  // does not fetch the list again.
  EXPECT_EQ(Count(log, "ioctl /dev/sg0 SG_IO 4d 00 40 00 00 00 00 ff ff 00"), 1u);
  EXPECT_EQ(Count(log, "ioctl /dev/sg0 SG_IO 4d 00 6e 00 00 00 00 ff ff 00"), 1u);
  EXPECT_EQ(Count(log, "ioctl /dev/sg1 SG_IO 4d 00 40 00 00 00 00 ff ff 00"), 1u);
}

TEST(LogSense, BundlesShareDescriptorAndPages) {
  DeviceSet set;
  set.Node("sg0", "", {{"inquiry.hex", kTape}});
  ScopedDeviceSet devices(set);
  // Bundles hold this pointer itself and not a copy of the bytes, so the array is declared outside
  // the block in which they live.
  unsigned char page[4] = {0x02, 0, 0, 0};
  {
    scsiDevice device;
    ASSERT_EQ(device.initialize("/dev/sg", 0), 1);
    std::vector<deviceLogs> bundles;
    bundles.push_back(deviceLogs(device, {{TCIMValue(static_cast<unsigned char>(2))}}, {page}));
    device = scsiDevice(); // the bundle's copy keeps the device open
    EXPECT_EQ(Count(devseam::Requests(), "close /dev/sg0"), 0u);
    deviceLogs copy = bundles[0];
    EXPECT_EQ(copy.getLogPages(), bundles[0].getLogPages());
    EXPECT_EQ(copy.getLogPages()[0], page);
    EXPECT_EQ(copy.getRawPages().size(), 1u);
    EXPECT_EQ(copy.getSCSIDevice().fd, bundles[0].getSCSIDevice().fd);
    EXPECT_EQ(copy.getSCSIDevice().product, "DAT72 gen5");
  }
  // The original bundle and its copy share one descriptor. It is closed once, when the last holder
  // goes at the end of the block.
  EXPECT_EQ(Count(devseam::Requests(), "close /dev/sg0"), 1u);
  // The constructor takes target, channel, lun and host, which differs from the host-first order
  // of the scsi-id setting. Four different values make a swapped pair visible.
  scsiAddress address(5, 1, 2, 3);
  EXPECT_EQ(address.target, 5);
  EXPECT_EQ(address.channel, 1);
  EXPECT_EQ(address.lun, 2);
  EXPECT_EQ(address.host, 3);
}

// ---------------------------------------------------------------------------
// ATA and SMART

TEST(Smart, CommandsAndTheirFailures) {
  // Builds three SMART sectors by hand. The attribute table starts at byte 2, and the raw value
  // runs from the lowest byte up, so 10 27 reads as 0x2710. The error count is stored the same
  // way: 2c 01 is 0x2c + 256 = 300.
  std::vector<uint8_t> data(512, 0), thresholds(512, 0), errors(512, 0);
  data[2] = 9;    // attribute 9
  data[3] = 0x33; // flags: pre-failure
  data[5] = 100;  // current
  data[6] = 99;   // worst
  data[7] = 0x10; // raw, least significant first
  data[8] = 0x27;
  data[362] = 0x82;
  data[363] = 0x00;
  thresholds[2] = 9;
  thresholds[3] = 20;
  errors[1] = 1;
  errors[452] = 0x2c;
  errors[453] = 0x01;
  DeviceSet set;
  set.Node("hda", "status f4 2c\n",
           {{"identify.hex", Identify("A1B2", "TAVIX DISK")},
            {"smart-data.hex", tavixtest::HexText(data)},
            {"smart-thresholds.hex", tavixtest::HexText(thresholds)},
            {"smart-log-01.hex", tavixtest::HexText(errors)}})
      .Node("hdb", "cdrom yes\nstatus c2 4f\n", {{"smart-data.hex", tavixtest::HexText(data)}})
      .Node("hdc", "ata ec 00 fail\nata b0 d0 fail\nata b0 da fail\nstatus 00 00\n");
  ScopedDeviceSet devices(set);
  scsiDevice hda, hdb, hdc;
  ASSERT_EQ(hda.GetDevice("/dev/hd", 0), 1);
  ASSERT_EQ(hdb.GetDevice("/dev/hd", 1), 1);
  ASSERT_EQ(hdc.GetDevice("/dev/hd", 2), 1);
  smartInterface smart;

  EXPECT_EQ(smart.getSerialNumber(&hda), "A1B2");
  std::unique_ptr<smartAttributeBuffer> attributes(new smartAttributeBuffer);
  smart.getSMARTAttribs(&hda, attributes.get());
  EXPECT_EQ(attributes->id(0), 9);
  // Bit 0 of the flags marks a pre-failure attribute, and it is set in 0x33.
  EXPECT_TRUE(attributes->preFailure(0));
  EXPECT_EQ(attributes->flags(0), 0x33);
  EXPECT_EQ(attributes->current(0), 100);
  EXPECT_EQ(attributes->worst(0), 99);
  EXPECT_EQ(attributes->rawValue(0), 0x2710u);
  EXPECT_EQ(attributes->raw(0, 1), 0x27);
  EXPECT_EQ(attributes->raw(0, 6), 0);
  EXPECT_EQ(attributes->id(1), 0);
  EXPECT_EQ(attributes->offlineCollectionStatus(), 0x82);
  // The sector holds 0x82 at offset 362, which offlineCollectionStatus returns. Byte covers the
  // attribute part before it and gives 0 from there on.
  EXPECT_EQ(attributes->Byte(362), 0); // past the block
  std::unique_ptr<_smartThreshold> limits(new _smartThreshold);
  smart.getSMARTThresholds(&hda, limits.get());
  EXPECT_EQ(limits->id(0), 9);
  EXPECT_EQ(limits->threshold(0), 20);
  std::unique_ptr<ata_smart_errorlog> log(new ata_smart_errorlog);
  smart.getSMARTLog(&hda, log.get());
  EXPECT_EQ(log->errorLogIndex(), 1);
  EXPECT_EQ(log->deviceErrorCount(), 300);

  // IDENTIFY is refused on a CD-ROM drive without being sent; SMART is not.
  size_t mark = tavixtest::CoreLogSize();
  // The call is caught by hand because the message matters too; EXPECT_THROW would check the type
  // alone.
  try {
    smart.getSerialNumber(&hdb);
    ADD_FAILURE() << "IDENTIFY reached a CD-ROM drive";
  } catch (const scsiException& e) {
    EXPECT_STREQ(e.what(), "device is a cdrom");
  }
  EXPECT_EQ(tavixtest::CoreLogMessages(mark), Strings{"Aborting inquiry to cdrom..."});
  smart.getSMARTAttribs(&hdb, attributes.get());
  EXPECT_EQ(attributes->id(0), 9);

  // Each command has to fail with its own text, which carries the feature byte in hex without
  // padding. IDENTIFY has feature 0, hence "ATA 0command". The same text must be logged exactly
  // once.
  struct Failure {
    std::function<void()> call;
    const char* text;
  } failures[] = {
      {[&] { smart.getSerialNumber(&hdc); }, "ATA 0command returned fail: "},
      {[&] { smart.getSMARTAttribs(&hdc, attributes.get()); }, "ATA d0command returned fail: "},
      {[&] { smart.getSMARTThresholds(&hdc, limits.get()); }, "ATA d1command returned fail: "}, // no sector
      {[&] { smart.getSMARTLog(&hdc, log.get()); }, "ATA d5command returned fail: "},
      {[&] { smart.getSMARTStatus(&hdc); }, "ATA dacommand returned fail: "},
  };
  for (const Failure& f : failures) {
    mark = tavixtest::CoreLogSize();
    try {
      f.call();
      ADD_FAILURE() << f.text;
    } catch (const scsiException& e) {
      EXPECT_STREQ(e.what(), f.text);
    }
    EXPECT_EQ(tavixtest::CoreLogMessages(mark), Strings{f.text});
  }
  Strings requests = devseam::Requests();
  EXPECT_EQ(Count(requests, "ioctl /dev/hdb HDIO_DRIVE_CMD ec 00 00 01"), 0u);
  // The four bytes are the command, the sector number, the feature and the sector count. For d5,
  // which reads a log, the sector number selects log 01h, the one the set supplies.
  EXPECT_EQ(Count(requests, "ioctl /dev/hda HDIO_DRIVE_CMD b0 01 d1 01"), 1u);
  EXPECT_EQ(Count(requests, "ioctl /dev/hda HDIO_DRIVE_CMD b0 01 d5 01"), 1u);
}

TEST(Smart, StatusPairs) {
  // The drive answers in two registers: 4f c2 left unchanged means healthy (0), f4 2c means a
  // threshold was exceeded (1), and other pairs give 2 with a log entry. The order matters, so c2
  // 4f is not recognized. With no status setting the fake drive answers as a healthy one.
  struct Case {
    const char* pair;
    int status;
    bool logged;
  } cases[] = {
      {"4f c2", 0, false}, {"f4 2c", 1, false}, {"c2 4f", 2, true}, {"00 00", 2, true}, {"", 0, false},
  };
  for (const Case& c : cases) {
    DeviceSet set;
    set.Node("hda", *c.pair ? std::string("status ") + c.pair + "\n" : "");
    ScopedDeviceSet devices(set);
    scsiDevice disk;
    ASSERT_EQ(disk.GetDevice("/dev/hd", 0), 1);
    size_t mark = tavixtest::CoreLogSize();
    EXPECT_EQ(smartInterface().getSMARTStatus(&disk), c.status) << c.pair;
    EXPECT_EQ(tavixtest::CoreLogMessages(mark),
              c.logged ? Strings{"SMART Status return something I didn't recognize..."} : Strings{})
        << c.pair;
    EXPECT_EQ(Count(devseam::Requests(), "ioctl /dev/hda HDIO_DRIVE_TASK b0 da 00 00 4f c2 00"), 1u);
  }
}

TEST(Ata, RepliesStayInsideTheirBlocks) {
  DeviceSet set;
  set.Node("hda", "status 11 22\n", {{"identify.hex", Identify("S", "M")}});
  ScopedDeviceSet devices(set);
  scsiDevice disk;
  ASSERT_EQ(disk.GetDevice("/dev/hd", 0), 1);
  ataInterface ata;
  // The feature comes first and the command last, while the driver request puts the command first:
  // this block goes out as b0 da 00 00 4f c2 00. The reply keeps the block's positions, so the two
  // status registers arrive at indexes 3 and 4.
  unsigned char status[7] = {0xda, 0, 0, 0x4f, 0xc2, 0, 0xb0};
  unsigned char reply[16];
  // Filling with 0xee, a value the reply does not contain, shows which bytes were written.
  std::memset(reply, 0xee, sizeof(reply));
  ata.executeCommand(disk.fd, status, reply, 10);
  EXPECT_EQ(reply[3], 0x11);
  EXPECT_EQ(reply[4], 0x22);
  EXPECT_EQ(reply[6], 0); // past the six registers: zero
  EXPECT_EQ(reply[9], 0);
  EXPECT_EQ(reply[10], 0xee); // past the length: untouched

  std::vector<unsigned char> big(1000, 0xee);
  unsigned char identify[7] = {0, 1, 0, 0, 0, 0, 0xec};
  ata.executeCommand(disk.fd, identify, big.data(), 1000);
  EXPECT_EQ(big[0], 0x40);
  // The caller offers 1000 bytes, but IDENTIFY returns one sector, so writing must stop after byte
  // 511.
  EXPECT_EQ(big[511], 0);
  EXPECT_EQ(big[512], 0xee);
  // A negative length has to return without throwing; nothing more is checked.
  ata.executePassThroughCmd(disk.fd, identify, big.data(), -5);
}

// ---------------------------------------------------------------------------
// The same bytes through the tools that know them

std::string Tool(const std::vector<std::string>& argv, const std::string& input = "") {
  tavixtest::ChildOptions o;
  o.argv = argv;
  o.stdinText = input;
  tavixtest::ChildResult r = tavixtest::RunChild(o);
  EXPECT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  return r.out;
}

// The text after "<label>: " on its line (trailing blanks kept).
std::string After(const std::string& out, const std::string& label) {
  std::string::size_type at = out.find(label);
  // The marker keeps a missing label apart from a label with an empty value, which gives "".
  if (at == std::string::npos)
    return "<none>";
  at += label.size();
  return out.substr(at, out.find('\n', at) - at);
}

// Checks that the file can be executed, so that a machine without the tool skips the comparison
// instead of failing it.
bool Installed(const char* path) { return ::access(path, X_OK) == 0; }

TEST(Oracle, InquiryTextsAgreeWithSgInq) {
  if (!Installed("/usr/bin/sg_inq"))
    GTEST_SKIP() << "sg3-utils is not installed";
  // The last entry has zero bytes inside both fields. The explicit length of 8 is needed there,
  // since a plain literal would end at the first zero.
  const std::string inquiries[] = {
      kTape,
      Inquiry(0x01, "HP      ", "Ultrium 5-SCSI  ", "Z21 "),
      Inquiry(0x00, std::string("AB\0CDEF ", 8), std::string("DISK\0   ", 8), "1.0"),
  };
  for (const std::string& inquiry : inquiries) {
    DeviceSet set;
    set.Node("sg0", "", {{"inquiry.hex", inquiry}});
    ScopedDeviceSet devices(set);
    scsiDevice device;
    ASSERT_EQ(device.initialize("/dev/sg", 0), 1);
    // The tool decodes the very file that the fake device answers from, so a difference can only
    // come from the decoding.
    std::string out = Tool({"/usr/bin/sg_inq", "--inhex=" + devices.Dir() + "/sg0/inquiry.hex"});
    EXPECT_EQ(After(out, "Vendor identification: "), device.vendor);
    EXPECT_EQ(After(out, "Product identification: "), device.product);
    EXPECT_EQ(After(out, "Product revision level: "), device.firmwareLevel);
  }
}

TEST(Oracle, SupportedPagesAgreeWithSgLogs) {
  if (!Installed("/usr/bin/sg_logs"))
    GTEST_SKIP() << "sg3-utils is not installed";
  DeviceSet set;
  set.Node("sg0", "", {{"log-00.hex", "00 00 00 06\n00 02 03 07 0c 2e\n"}});
  ScopedDeviceSet devices(set);
  scsiDevice device;
  ASSERT_EQ(device.GetDevice("/dev/sg", 0), 1);
  std::unique_ptr<scsiRequest> request(new scsiRequest);
  std::vector<char> ours = request->getSupportedLogSensePages(device);
  // There is no inquiry in this set, and the tool is told the device type, 1 for tape, on its
  // command line.
  std::string out = Tool({"/usr/bin/sg_logs", "--inhex=" + devices.Dir() + "/sg0/log-00.hex", "--pdt=1"});
  std::vector<char> theirs;
  // The search text is seven characters long, a newline, four blanks and "0x", so the two hex
  // digits of a page code start at offset 7.
  for (std::string::size_type at = out.find("\n    0x"); at != std::string::npos; at = out.find("\n    0x", at + 1))
    theirs.push_back(static_cast<char>(std::stoi(out.substr(at + 7, 2), nullptr, 16)));
  EXPECT_EQ(ours, theirs) << out;
  EXPECT_EQ(ours.size(), 6u);
}

TEST(Oracle, SerialNumberAgreesWithHdparm) {
  if (!Installed("/usr/sbin/hdparm") && !Installed("/sbin/hdparm"))
    GTEST_SKIP() << "hdparm is not installed";
  const char* hdparm = Installed("/usr/sbin/hdparm") ? "/usr/sbin/hdparm" : "/sbin/hdparm";
  // A plain serial, one with leading blanks and an empty one. The first two are laid out in the
  // 20-byte field; the empty one is passed on without padding.
  for (const std::string& serial : {std::string("A1B2 SERIAL"), std::string("  WD-WCC4E0123456"), std::string()}) {
    std::vector<uint8_t> bytes = IdentifyBytes(serial.empty() ? serial : Field(serial, 20), "TAVIX DISK");
    DeviceSet set;
    set.Node("hda", "", {{"identify.hex", tavixtest::HexText(bytes)}});
    ScopedDeviceSet devices(set);
    scsiDevice disk;
    ASSERT_EQ(disk.GetDevice("/dev/hd", 0), 1);
    std::string ours = smartInterface().getSerialNumber(&disk);
    // hdparm reads IDENTIFY as the kernel prints it: 256 words, 8 a line.
    std::string words;
    char word[8];
    for (int i = 0; i < 256; ++i) {
      // The lower byte of a word comes first in the sector, so the bytes 40 00 are printed as
      // 0040.
      std::snprintf(word, sizeof(word), "%04x", bytes[2 * i] + 256 * bytes[2 * i + 1]);
      words += word;
      words += i % 8 == 7 ? "\n" : " ";
    }
    std::string out = Tool({hdparm, "--Istdin"}, words);
    if (serial.empty()) {
      // For an empty serial hdparm prints no such line at all, so its absence is checked instead
      // of a value.
      EXPECT_EQ(ours, "");
      EXPECT_EQ(out.find("Serial Number:"), std::string::npos) << out;
    } else {
      // hdparm drops the leading blanks of the field, and keeps the rest.
      EXPECT_EQ(After(out, "Serial Number:      "), ours.substr(ours.find_first_not_of(' '))) << out;
      EXPECT_EQ(ours.size(), 20u);
    }
  }
}

TEST(Oracle, RetryDecisionsAgreeWithSgDecodeSense) {
  if (!Installed("/usr/bin/sg_decode_sense"))
    GTEST_SKIP() << "sg3-utils is not installed";
  // The fixed format (70h) has the key in byte 2 and the additional codes in bytes 12 and 13; the
  // descriptor format (72h) has them in bytes 1 to 3. The first and last rows both say 06/29/00,
  // once in each format, and must lead to the same decision.
  struct Case {
    const char* sense;
    const char* key;
    const char* additional;
    bool retried;
  } cases[] = {
      {"700006000000000a00000000290000000000", "Unit Attention", "Power on, reset, or bus device reset occurred", true},
      {"700002000000000a00000000040100000000", "Not Ready", "Logical unit is in process of becoming ready", true},
      {"700006000000000a00000000280000000000", "Unit Attention", "Not ready to ready change, medium may have changed",
       true},
      {"700005000000000a00000000240000000000", "Illegal Request", "Invalid field in cdb", false},
      {"7206290000000000", "Unit Attention", "Power on, reset, or bus device reset occurred", true},
  };
  for (const Case& c : cases) {
    tavixtest::TempDir dir;
    std::string hex;
    // The digits are split into byte pairs. The string needs an even number of them, or the step
    // of two would jump over its terminator.
    for (size_t i = 0; c.sense[i]; i += 2)
      hex += std::string(c.sense + i, 2) + " ";
    ASSERT_TRUE(tavixtest::WriteFile(dir.file("sense.hex"), hex + "\n"));
    std::string out = Tool({"/usr/bin/sg_decode_sense", "--file=" + dir.file("sense.hex")});
    EXPECT_EQ(After(out, "Sense key: "), c.key) << c.sense;
    EXPECT_NE(out.find(c.additional), std::string::npos) << out;
    // The second answer is a success, so a result of 0 shows that the command was sent again after
    // this sense data.
    TCommandRun r = RunCommand(std::string("sgio 4d check ") + c.sense + "\nsgio 4d ok\n", kLogSense);
    EXPECT_EQ(r.result == 0, c.retried) << c.sense;
  }
}

} // namespace

namespace {

TEST(DemoMachine, ItsTapeAndDiskAnswerInquiry) {
  ::setenv("TAVIX_MACHINE_PROFILE", TAVIX_DIST_DIR "/data/profiles/demo", 1);
  // The earlier tests used other device sets, so the seam is reset after the profile variable
  // changes, here and again at the end.
  devseam::Reset();
  struct Walk {
    const char* base;
    std::vector<int> results; // for numbers 0, 1, ...
  } walks[] = {
      {"/dev/sg", {1, 1, 1, 0, 1, 1}}, // tape, disk, tape without a cartridge, the DVD drive skipped, two tapes
      {"/dev/hd", {1, 0}},             // the IDE disk, then the CD-ROM drive
  };
  for (const Walk& w : walks) {
    scsiDevice device;
    std::vector<int> results;
    Strings vendors;
    // Number 32 is expected to end the walk with -1, which leaves 32 results. The higher bound
    // keeps the loop finite if that does not happen.
    for (int n = 0; n < 64; ++n) {
      int r = device.initialize(w.base, n);
      if (r < 0)
        break;
      results.push_back(r);
      if (r == 1)
        vendors.push_back(device.vendor + "|" + device.product);
    }
    ASSERT_EQ(results.size(), 32u) << w.base;
    // The numbers beyond those listed are cut off and their results are not compared.
    results.resize(w.results.size());
    EXPECT_EQ(results, w.results) << w.base;
    // Vendor and product are compared for the SCSI walk, one entry per result of 1 in walking
    // order, with the padding blanks kept. For the IDE walk the results alone are checked.
    if (std::string(w.base) == "/dev/sg") {
      EXPECT_EQ(vendors, (Strings{"QDRIVE  |DAT160 Gen5     ", "QDISK   |SAS 300GB 15K   ", "QDRIVE  |LTO5 HH         ",
                                  "QDRIVE  |VS160 TAPE      ", "QUANTUM |QX800 TAPE      "}));
    }
  }
  ::unsetenv("TAVIX_MACHINE_PROFILE");
  devseam::Reset();
}

} // namespace
