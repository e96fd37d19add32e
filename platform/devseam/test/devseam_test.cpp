// The device seam: target choice, and the fake device target's paths,
// texts, listings, parser and scripts. Every device set here is synthetic,
// written inline.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <gtest/gtest.h>
#include <devseam/DeviceSeam.h>
#include "testing/DeviceSet.h"
#include "testing/MachineProfile.h"
#include "testing/PluginRun.h"
#include "testing/TempDir.h"

using tavixtest::DeviceSet;
using tavixtest::ScopedDeviceSet;
using Strings = std::vector<std::string>;

namespace {

// A tape: type 01h, vendor "TAVIX   ", product "DAT72 gen5" padded.
const char kTapeInquiry[] = "01 80 05 02 1f 00 00 00\n"
                            "54 41 56 49 58 20 20 20   # TAVIX\n"
                            "44 41 54 37 32 20 67 65,6e,35 20 20 20 20 20 20\n"
                            "31 2e 30 30\n";

// Four nodes, two sg and two hd. Only sg0 has INQUIRY bytes, so the tests can set a node that has
// answers against sg1, which has none.
DeviceSet TwoNodes() {
  DeviceSet set;
  set.Node("sg0", "scsi-id 2 0 5 1\n", {{"inquiry.hex", kTapeInquiry}, {"log-00.hex", "00 00 00 02 00 2e\n"}})
      .Node("sg1", "")
      .Node("hda", "cdrom yes\n")
      .Node("hd1", "");
  return set;
}

// These variables decide which target answers and where requests are logged. With them gone, a
// Reset leads to the real machine.
void ClearEnvironment() {
  ::unsetenv("TAVIX_DEVICES");
  ::unsetenv("TAVIX_MACHINE_PROFILE");
  ::unsetenv("TAVIX_DEVICES_LOG");
}

// gtest runs SetUp before the first test, so settings inherited from the calling shell do not
// choose the target.
struct Environment : ::testing::Environment {
  void SetUp() override { ClearEnvironment(); }
};
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

// A failure comes back as text in angle brackets, so a table can hold the expected error beside
// the expected contents. It reads once, at most 64 bytes; a longer text would be cut.
std::string ReadAll(const char* path) {
  int fd = devseam::Open(path, O_RDONLY);
  if (fd < 0)
    return "<" + std::string(std::strerror(errno)) + ">";
  char buffer[64] = {};
  ssize_t n = devseam::Read(fd, buffer, sizeof(buffer));
  devseam::Close(fd);
  return n < 0 ? "<read failed>" : std::string(buffer, static_cast<size_t>(n));
}

TEST(DeviceSeam, PathsMapOntoTheNodesOfTheSet) {
  ScopedDeviceSet devices(TwoNodes());
  ASSERT_TRUE(devseam::IsFake());
  // Paths are matched as written: "/dev/sg0/../sg1" is not resolved to sg1, and "sg0" without its
  // directory is unknown. /etc/passwd has to fail too, which shows that the fake does not pass
  // unknown paths on to the machine.
  struct Case {
    const char* path;
    int error; // 0 = opens
  } cases[] = {
      {"/dev/sg0", 0},         {"/dev/sg1", 0},
      {"/dev/hda", 0},         {"/dev/hd1", 0},
      {"/dev/sg2", ENOENT},    {"/dev/hdb", ENOENT},
      {"/dev/sgab", ENOENT},   {"/dev/sg", ENOENT},
      {"/dev/sda", ENOENT},    {"/dev/sg0/../sg1", ENOENT},
      {"sg0", ENOENT},         {"/dev/mem", ENOENT},
      {"/etc/passwd", ENOENT}, {"/dev", EISDIR},
  };
  for (const Case& c : cases) {
    // Cleared so that an errno left by an earlier row cannot satisfy this one.
    errno = 0;
    int fd = devseam::Open(c.path, O_RDONLY | O_NONBLOCK);
    if (c.error == 0) {
      EXPECT_GE(fd, 0) << c.path;
      EXPECT_EQ(devseam::Close(fd), 0) << c.path;
    } else {
      EXPECT_EQ(fd, -1) << c.path;
      EXPECT_EQ(errno, c.error) << c.path;
    }
  }
  // A descriptor that the seam did not hand out is refused.
  EXPECT_EQ(devseam::Close(12345), -1);
  Strings log = devseam::Requests();
  // The first two entries come from the first row. A request that succeeds is logged bare, a
  // failed one with the name of its errno at the end.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0], "open /dev/sg0");
  EXPECT_EQ(log[1], "close /dev/sg0");
  EXPECT_NE(std::find(log.begin(), log.end(), "open /etc/passwd ENOENT"), log.end());
}

TEST(DeviceSeam, SysfsTextsListingsAndStatFollowTheSet) {
  ScopedDeviceSet devices(TwoNodes());
  // The texts are cut from the INQUIRY bytes: the first byte, 01h, gives "1", the next fields give
  // the vendor at 8 characters and the model at 16, padding kept, with a newline added. There is
  // no rev file, although the INQUIRY data has those bytes.
  struct Text {
    const char* path;
    const char* text;
  } texts[] = {
      {"/sys/class/scsi_generic/sg0/device/type", "1\n"},
      {"/sys/class/scsi_generic/sg0/device/vendor", "TAVIX   \n"},
      {"/sys/class/scsi_generic/sg0/device/model", "DAT72 gen5      \n"},
      {"/sys/class/scsi_generic/sg1/device/type", "<No such file or directory>"}, // no INQUIRY data
      {"/sys/class/scsi_generic/sg0/device/rev", "<No such file or directory>"},
      {"/sys/class/scsi_generic/hda/device/type", "<No such file or directory>"},
  };
  for (const Text& t : texts)
    EXPECT_EQ(ReadAll(t.path), t.text) << t.path;

  // Names are expected in sorted order, and a trailing slash makes no difference. The device
  // directory of sg1 exists but is empty, as its texts would need INQUIRY data; an unknown
  // directory gives -1 and leaves the names empty.
  struct Listing {
    const char* path;
    int result;
    Strings names;
  } listings[] = {
      {"/dev", 0, {"hd1", "hda", "sg0", "sg1"}},
      {"/dev/", 0, {"hd1", "hda", "sg0", "sg1"}},
      {"/sys/class/scsi_generic", 0, {"sg0", "sg1"}},
      {"/sys/class/scsi_generic/sg0", 0, {"device"}},
      {"/sys/class/scsi_generic/sg0/device", 0, {"model", "type", "vendor"}},
      {"/sys/class/scsi_generic/sg1/device", 0, {}},
      {"/sys/class", -1, {}},
      {"/tmp", -1, {}},
  };
  for (const Listing& l : listings) {
    Strings names;
    EXPECT_EQ(devseam::ListDirectory(l.path, names), l.result) << l.path;
    EXPECT_EQ(names, l.names) << l.path;
  }

  struct Stat {
    const char* path;
    mode_t type; // 0 = missing
    // An sg node gets major 21 and its own number as minor; hda is 3, 0 and hd1 is 3, 64, as the
    // first two IDE disks have on Linux. The system's major and minor are function-like macros, so
    // these fields, with no parenthesis after them, are not expanded.
    unsigned major, minor;
  } stats[] = {
      {"/dev/sg0", S_IFCHR, 21, 0},
      {"/dev/sg1", S_IFCHR, 21, 1},
      {"/dev/hda", S_IFBLK, 3, 0},
      {"/dev/hd1", S_IFBLK, 3, 64},
      {"/dev/sg7", 0, 0, 0},
      {"/dev", S_IFDIR, 0, 0},
      {"/sys/class/scsi_generic/sg0/device/vendor", S_IFREG, 0, 0},
  };
  for (const Stat& s : stats) {
    struct stat info;
    int r = devseam::Stat(s.path, &info);
    // A failed Stat leaves nothing in info to compare, so the row ends here.
    if (!s.type) {
      EXPECT_EQ(r, -1) << s.path;
      continue;
    }
    ASSERT_EQ(r, 0) << s.path;
    EXPECT_EQ(info.st_mode & S_IFMT, s.type) << s.path;
    if (s.type == S_IFCHR || s.type == S_IFBLK) {
      EXPECT_EQ(major(info.st_rdev), s.major) << s.path;
      EXPECT_EQ(minor(info.st_rdev), s.minor) << s.path;
    }
  }
  // Fstat on a descriptor has to report the same device as Stat does on its path.
  int fd = devseam::Open("/dev/sg1", O_RDONLY);
  struct stat info;
  ASSERT_EQ(devseam::Fstat(fd, &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(minor(info.st_rdev), 1u);
  devseam::Close(fd);
}

TEST(DeviceSeam, AFaultyFileIsNamedWithItsLineAndTheNodeDoesNotOpen) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;
    std::string conf;
    const char* message; // the Error entry, after the set's directory
  } cases[] = {
      {"unknown setting", {}, "cdrom yes\n\nspeed 5\n", "/sg0/device.conf:3: unknown setting \"speed\""},
      {"bad version", {}, "sg-version many\n", "/sg0/device.conf:1: sg-version takes a number or fail"},
      {"bad sense",
       {},
       "sgio 12 check 5/24\n",
       "/sg0/device.conf:1: check takes key/asc/ascq or the sense bytes in hex"},
      {"odd prefix", {}, "sgio 4d0 ok\n", "/sg0/device.conf:1: sgio takes a hex CDB prefix and an answer"},
      {"bad answer",
       {},
       "# comment\nsgio 12 maybe\n",
       "/sg0/device.conf:2: sgio answers ok, refuse, noreply, check <sense> [host N], short N, host N or driver N"},
      {"scsi-id", {}, "scsi-id 1 2 3\n", "/sg0/device.conf:1: scsi-id takes four numbers or fail"},
      {"hex byte", {{"inquiry.hex", "01 00\n# x\n0g\n"}}, "", "/sg0/inquiry.hex:3: not a hex byte: \"0g\""},
      {"three digits", {{"log-2e.hex", "2e 00 100\n"}}, "", "/sg0/log-2e.hex:1: not a hex byte: \"100\""},
      {"upper-case page", {{"log-2E.hex", "2e\n"}}, "", "/sg0/log-2E.hex: page codes are written in lower-case hex"},
  };
  for (const Case& c : cases) {
    DeviceSet set;
    // The second node has no fault and shows that one bad file costs just its own node.
    set.Node("sg0", c.conf, c.files).Node("sg1", "");
    ScopedDeviceSet devices(set);
    // Entries logged before this point belong to earlier rows and are left out of the count below.
    size_t mark = tavixtest::CoreLogSize();
    ::testing::internal::CaptureStderr();
    errno = 0;
    EXPECT_EQ(devseam::Open("/dev/sg0", O_RDONLY), -1) << c.what;
    EXPECT_EQ(errno, EIO) << c.what;
    // Said once: asking again, by another path or a listing, adds nothing.
    struct stat info;
    // The faulty node still exists: Stat finds it and the listing names it, while opening it gives
    // EIO and its sysfs texts are absent.
    EXPECT_EQ(devseam::Stat("/dev/sg0", &info), 0) << c.what;
    EXPECT_EQ(devseam::Open("/dev/sg0", O_RDONLY), -1) << c.what;
    EXPECT_EQ(ReadAll("/sys/class/scsi_generic/sg0/device/type"), "<No such file or directory>") << c.what;
    Strings names;
    EXPECT_EQ(devseam::ListDirectory("/dev", names), 0);
    EXPECT_EQ(names, (Strings{"sg0", "sg1"})) << c.what;
    int fd = devseam::Open("/dev/sg1", O_RDONLY);
    EXPECT_GE(fd, 0) << c.what << ": the other node still opens";
    devseam::Close(fd);
    // This ends the capture. gtest allows one at a time, so the next row could not start its own
    // otherwise.
    const std::string console = ::testing::internal::GetCapturedStderr();
    Strings log = tavixtest::CoreLogMessages(mark);
    ASSERT_EQ(log.size(), 1u) << c.what;
    EXPECT_EQ(log[0], "Device set: " + devices.Dir() + c.message) << c.what;
    // The console names the device, the file and its line; the reason is
    // the log's.
    const std::string place = std::string(c.message).substr(0, std::string(c.message).find(": "));
    const size_t colon = place.find(':');
    const std::string file = devices.Dir() + place.substr(0, colon);
    const std::string line = colon == std::string::npos ? std::string() : " line " + place.substr(colon + 1);
    EXPECT_EQ(console, "WARNING: device /dev/sg0 is left out: " + file + line + " is wrong (see the log)\n") << c.what;
  }
}

TEST(DeviceSeam, TheSetIsReadOnceAndEveryRequestIsStillLogged) {
  DeviceSet set;
  set.Node("sg0", "", {{"inquiry.hex", kTapeInquiry}});
  ScopedDeviceSet devices(set);
  int fd = devseam::Open("/dev/sg0", O_RDONLY);
  ASSERT_GE(fd, 0);
  devseam::Close(fd);
  // Changes after the first request are not seen until the target is chosen again.
  ASSERT_TRUE(DeviceSet().Node("sg0", "speed 5\n").WriteTo(devices.Dir()));
  // The rewritten device.conf holds an unknown setting, so these opens would fail if the files
  // were read again.
  for (int round = 0; round < 3; ++round) {
    fd = devseam::Open("/dev/sg0", O_RDONLY);
    EXPECT_GE(fd, 0);
    devseam::Close(fd);
  }
  // One open and close before the rewrite and three pairs after it make 8 requests: reading the
  // set once does not shorten the log.
  EXPECT_EQ(devseam::Requests().size(), 8u);
  size_t mark = tavixtest::CoreLogSize();
  ::testing::internal::CaptureStderr();
  // Reset drops what was read. The next open meets the rewritten file, fails, and reports the
  // fault once.
  devseam::Reset();
  EXPECT_EQ(devseam::Open("/dev/sg0", O_RDONLY), -1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(tavixtest::CoreLogMessages(mark).size(), 1u);
}

// A run of many devices makes requests without end: the process keeps the
// latest of them, the log file every one.
TEST(DeviceSeam, ALongRunKeepsItsLatestRequestsInMemoryAndEveryOneInTheLogFile) {
  tavixtest::TempDir tmp;
  // The log file is named before the device set is put in place, so that it holds the very first
  // request, which the last check looks for.
  const std::string file = tmp.file("devices.log");
  ::setenv("TAVIX_DEVICES_LOG", file.c_str(), 1);
  ScopedDeviceSet devices(TwoNodes());
  // A pause is only logged; its length tells the requests apart.
  unsigned made = 0;
  // Goes on until the requests add up to more than twice the bound, so memory cannot hold them
  // all. A request counts as its text plus one byte: "sleep 0" is 7 + 1 = 8. Afterwards made is
  // the number of requests, and the last one was "sleep made-1".
  for (size_t bytes = 0; bytes <= 2 * devseam::kMaxRequestLogBytes; ++made) {
    devseam::Sleep(made);
    bytes += ("sleep " + std::to_string(made)).size() + 1;
  }
  ::unsetenv("TAVIX_DEVICES_LOG");
  const Strings kept = devseam::Requests();
  ASSERT_FALSE(kept.empty());
  // Measured as in the loop above, text plus one byte, so that the sum can be held against the
  // bound.
  size_t keptBytes = 0;
  Strings latest;
  for (const std::string& request : kept)
    keptBytes += request.size() + 1;
  // What is kept has to be an unbroken run up to the newest request. With 1000 made and 400 kept,
  // the expected list runs from "sleep 600" to "sleep 999".
  for (unsigned n = made - static_cast<unsigned>(kept.size()); n < made; ++n)
    latest.push_back("sleep " + std::to_string(n));
  EXPECT_LE(keptBytes, devseam::kMaxRequestLogBytes);
  // At least half the bound, less the request the cut fell in.
  EXPECT_GE(keptBytes + 16, devseam::kMaxRequestLogBytes / 2);
  // On a failure the two ends of the kept run show where it was cut. Both exist, since an empty
  // list has ended the test above.
  EXPECT_TRUE(latest == kept) << kept.front() << " ... " << kept.back();
  const std::string logged = tavixtest::ReadFile(file);
  // One newline a request, and the oldest at the start: the file is not trimmed along with the
  // memory.
  EXPECT_EQ(made, static_cast<unsigned>(std::count(logged.begin(), logged.end(), '\n')));
  EXPECT_EQ(0u, logged.find("sleep 0\nsleep 1\n"));
}

// A name asked for may hold anything (a device set's own names, a caller's
// bytes): the log keeps a line a request, shown as every log shows text.
TEST(DeviceSeam, TheLogFileShowsEveryNameOnTheLineOfItsRequest) {
  tavixtest::TempDir tmp;
  const std::string file = tmp.file("devices.log");
  ::setenv("TAVIX_DEVICES_LOG", file.c_str(), 1);
  ScopedDeviceSet devices(TwoNodes());
  // Control bytes are shown as a backslash, x and two hex digits, so the newline inside the second
  // name cannot start a line of its own. Bytes that are not valid UTF-8 come out as Windows-1252
  // has them, 80h as the euro sign and E9h as an accented e. Valid UTF-8 passes unchanged.
  const struct {
    std::string name;
    const char* line;
  } cases[] = {
      {"/dev/sg\x7f", "open /dev/sg\\x7f ENOENT"},
      {"/dev/sg\x1b[2J\nclose /dev/sg0", "open /dev/sg\\x1b[2J\\x0aclose /dev/sg0 ENOENT"},
      {"/dev/sg\x80\xe9", "open /dev/sg\xe2\x82\xac\xc3\xa9 ENOENT"},
      {"/dev/sg\xc3\xa9", "open /dev/sg\xc3\xa9 ENOENT"},
  };
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_EQ(devseam::Open(c.name.c_str(), O_RDONLY), -1);
    expected += std::string(c.line) + "\n";
  }
  ::unsetenv("TAVIX_DEVICES_LOG");
  // The whole file is compared, so an extra or a split line fails as well.
  EXPECT_EQ(tavixtest::ReadFile(file), expected);
  // In the process the requests are what was asked.
  EXPECT_EQ(devseam::Requests().back(), "open /dev/sg\xc3\xa9 ENOENT");
}

// Sends a standard INQUIRY for 36 bytes through SG_IO. data must have room for 36 bytes and sense
// for 32. The caller keeps h to read the statuses, and h.cmdp still points at the command block
// after the return, which is why cdb is static.
int SendInquiry(int fd, sg_io_hdr_t& h, unsigned char* data, unsigned char* sense) {
  static unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
  // Clears the statuses and the residual count of the call before, as the tests use one header
  // again and again.
  std::memset(&h, 0, sizeof(h));
  h.interface_id = 'S';
  h.dxfer_direction = SG_DXFER_FROM_DEV;
  h.cmd_len = 6;
  h.mx_sb_len = 32;
  h.dxfer_len = 36;
  h.dxferp = data;
  h.cmdp = cdb;
  h.sbp = sense;
  return devseam::Ioctl(fd, SG_IO, &h);
}

TEST(DeviceSeam, ScriptsRunInOrderAndTheirLastAnswerRepeats) {
  DeviceSet set;
  // Each "sgio 12" line answers one INQUIRY, from the top down. Once the last line is reached it
  // answers all that follow.
  set.Node("sg0",
           "sgio 12 check 06/29/00\n"
           "sgio 12 short 10\n"
           "sgio 12 refuse\n"
           "sgio 12 host 7\n"
           "sgio 12 ok\n",
           {{"inquiry.hex", kTapeInquiry}});
  ScopedDeviceSet devices(set);
  int fd = devseam::Open("/dev/sg0", O_RDONLY);
  ASSERT_GE(fd, 0);
  sg_io_hdr_t h;
  unsigned char data[36], sense[32];

  // The ioctl itself succeeds and the check condition is in the header. masked_status is the
  // status shifted right by one, 02h to 01h, and driver status 08h says that sense data is
  // present. The sense is in the fixed format, 70h, with the key in byte 2 and the additional code
  // in byte 12, here 06h and 29h from "06/29/00".
  ASSERT_EQ(SendInquiry(fd, h, data, sense), 0);
  EXPECT_TRUE(h.info & SG_INFO_CHECK);
  EXPECT_EQ(h.status, 0x02);
  EXPECT_EQ(h.masked_status, 0x01);
  EXPECT_EQ(h.driver_status, 0x08);
  EXPECT_EQ(h.sb_len_wr, 18);
  EXPECT_EQ(sense[0], 0x70);
  EXPECT_EQ(sense[2], 0x06);
  EXPECT_EQ(sense[12], 0x29);

  // The fill makes untouched bytes visible. Of 36 bytes asked for 10 arrive, so resid is 26,
  // data[8] is the first letter of the vendor and data[10] keeps its EEh.
  std::memset(data, 0xee, sizeof(data));
  ASSERT_EQ(SendInquiry(fd, h, data, sense), 0);
  EXPECT_FALSE(h.info & SG_INFO_CHECK);
  EXPECT_EQ(h.resid, 26);
  EXPECT_EQ(data[8], 'T');
  EXPECT_EQ(data[10], 0xee); // nothing past the bytes sent

  // A refused command fails the ioctl, unlike the check before it, which was reported in the
  // header.
  errno = 0;
  EXPECT_EQ(SendInquiry(fd, h, data, sense), -1);
  EXPECT_EQ(errno, EIO);

  // A host error also leaves the ioctl successful; a caller that looks at the return value alone
  // would miss it.
  ASSERT_EQ(SendInquiry(fd, h, data, sense), 0);
  EXPECT_EQ(h.host_status, 7);
  EXPECT_TRUE(h.info & SG_INFO_CHECK);

  // The first round reaches the fifth and last line, the second goes past it and gets the same
  // answer. The product starts at byte 16 of the INQUIRY data.
  for (int repeat = 0; repeat < 2; ++repeat) {
    ASSERT_EQ(SendInquiry(fd, h, data, sense), 0);
    EXPECT_EQ(h.info & SG_INFO_CHECK, 0u);
    EXPECT_EQ(h.resid, 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 16, 10), "DAT72 gen5");
  }
  // Cursors are per process: a new descriptor goes on where the last stopped.
  devseam::Close(fd);
  fd = devseam::Open("/dev/sg0", O_RDONLY);
  ASSERT_EQ(SendInquiry(fd, h, data, sense), 0);
  EXPECT_EQ(h.info & SG_INFO_CHECK, 0u);
  devseam::Close(fd);
  // ...until a reset.
  devseam::Reset();
  fd = devseam::Open("/dev/sg0", O_RDONLY);
  ASSERT_EQ(SendInquiry(fd, h, data, sense), 0);
  EXPECT_TRUE(h.info & SG_INFO_CHECK);
  devseam::Close(fd);
  // Reset also empties the request list, so just the three requests made since are in it. The
  // command block is logged in hex, 36 as 24.
  EXPECT_EQ(devseam::Requests(),
            (Strings{"open /dev/sg0", "ioctl /dev/sg0 SG_IO 12 00 00 00 24 00", "close /dev/sg0"}));
}

TEST(DeviceSeam, CommandsAnswerFromTheByteFiles) {
  DeviceSet set;
  set.Node("sg0", "sg-version 29999\nemulated 1\nscsi-id 4 1 6 2\n",
           {{"inquiry.hex", kTapeInquiry}, {"log-00.hex", "00 00 00 02 00 2e"}, {"log-2e.hex", "2e 00 00 00"}})
      .Node("sg1", "sg-version fail\nemulated fail\nscsi-id fail\n")
      .Node("hda", "status f4 2c\nata b0 d1 fail\n", {{"identify.hex", "40 00 ff"}, {"smart-data.hex", "10 00 01"}})
      .Node("hdb", "cdrom yes\n");
  ScopedDeviceSet devices(set);
  int sg0 = devseam::Open("/dev/sg0", O_RDONLY), sg1 = devseam::Open("/dev/sg1", O_RDONLY);
  int hda = devseam::Open("/dev/hda", O_RDONLY), hdb = devseam::Open("/dev/hdb", O_RDONLY);
  int value = -1;
  EXPECT_EQ(devseam::Ioctl(sg0, SG_GET_VERSION_NUM, &value), 0);
  EXPECT_EQ(value, 29999);
  EXPECT_EQ(devseam::Ioctl(sg0, SG_EMULATED_HOST, &value), 0);
  EXPECT_EQ(value, 1);
  sg_scsi_id id;
  ASSERT_EQ(devseam::Ioctl(sg0, SG_GET_SCSI_ID, &id), 0);
  // The four numbers of "scsi-id 4 1 6 2" are host, channel, id and lun, in this order. The type
  // is not among them; the 1 expected below is the first INQUIRY byte.
  EXPECT_EQ(id.host_no, 4);
  EXPECT_EQ(id.channel, 1);
  EXPECT_EQ(id.scsi_id, 6);
  EXPECT_EQ(id.lun, 2);
  EXPECT_EQ(id.scsi_type, 1);
  EXPECT_EQ(devseam::Ioctl(sg1, SG_GET_VERSION_NUM, &value), -1);
  EXPECT_EQ(devseam::Ioctl(sg1, SG_EMULATED_HOST, &value), -1);
  EXPECT_EQ(devseam::Ioctl(sg1, SG_GET_SCSI_ID, &id), -1);
  EXPECT_EQ(devseam::Ioctl(sg1, SG_GET_SCSI_ID + 1, &id), -1);

  // LOG SENSE of one page at a time (parameter pointer 0), cut at the
  // allocation length; anything else is an invalid field, a command the
  // fake does not know an invalid operation code.
  struct Sense {
    // Byte 2 holds the page control in its top two bits and the page in the other six: 40h is
    // control 1 with page 00h, 6Eh control 1 with page 2Eh. Bytes 5 and 6 are the parameter
    // pointer, bytes 7 and 8 the allocation length, high byte first, so 02 00 is 512.
    std::vector<unsigned char> cdb;
    // 24h is an invalid field in the command block, 20h an unknown operation code.
    int asc; // -1 = answered
    size_t bytes;
  } commands[] = {
      {{0x4d, 0, 0x40, 0, 0, 0, 0, 0xff, 0xff, 0}, -1, 6},
      {{0x4d, 0, 0x6e, 0, 0, 0, 0, 0xff, 0xff, 0}, -1, 4},
      {{0x4d, 0, 0x42, 0, 0, 0, 0, 0xff, 0xff, 0}, 0x24, 0},    // no such page
      {{0x4d, 0, 0x00, 0, 0, 0, 0, 0xff, 0xff, 0}, 0x24, 0},    // page control 0
      {{0x4d, 0, 0x40, 0, 0, 0, 0, 0x02, 0x00, 0}, -1, 6},      // another allocation length
      {{0x4d, 0, 0x40, 0, 0, 0, 0, 0x00, 0x04, 0}, -1, 4},      // cut at it
      {{0x4d, 0, 0x40, 0, 0, 0x01, 0, 0x02, 0x00, 0}, 0x24, 0}, // parameter pointer
      {{0x4d, 0, 0x40, 0, 0, 0, 0, 0xff, 0xff}, 0x24, 0},
      {{0x12, 1, 0x80, 0, 36, 0}, 0x24, 0},
      {{0x00, 0, 0, 0, 0, 0}, -1, 0}, // TEST UNIT READY: GOOD
      {{0x1a, 0, 0x3f, 0, 0xff, 0}, 0x20, 0},
  };
  for (const Sense& c : commands) {
    unsigned char data[64] = {}, sense[32] = {};
    std::vector<unsigned char> cdb = c.cdb;
    sg_io_hdr_t h;
    std::memset(&h, 0, sizeof(h));
    h.interface_id = 'S';
    h.dxfer_direction = SG_DXFER_FROM_DEV;
    // Taken from the row, so the LOG SENSE block with nine bytes instead of ten is sent at that
    // length and refused.
    h.cmd_len = static_cast<unsigned char>(cdb.size());
    h.mx_sb_len = sizeof(sense);
    h.dxfer_len = sizeof(data);
    h.dxferp = data;
    h.cmdp = cdb.data();
    h.sbp = sense;
    ASSERT_EQ(devseam::Ioctl(sg0, SG_IO, &h), 0);
    if (c.asc < 0) {
      EXPECT_EQ(h.info & SG_INFO_CHECK, 0u);
      // resid is what was left of the buffer: six bytes sent into 64 leave 58, and 64 - 58 = 6.
      EXPECT_EQ(static_cast<size_t>(h.dxfer_len - h.resid), c.bytes);
    } else {
      EXPECT_EQ(h.status, 0x02);
      // Key 05h is an illegal request, the key that goes with both additional codes in the table.
      EXPECT_EQ(sense[2], 0x05);
      EXPECT_EQ(sense[12], c.asc);
      EXPECT_EQ(sense[13], 0);
    }
  }

  // HDIO_DRIVE_CMD uses one buffer both ways: four bytes of command, sector, feature and sector
  // count, then room for the sector that comes back.
  unsigned char args[4 + 512];
  struct Ata {
    unsigned char command, sector, feature;
    int result;
    // The first data byte tells which file answered, 40h for identify.hex and 10h for
    // smart-data.hex. The d1 row fails because device.conf says so; the last two rows have no
    // answer in this set.
    unsigned char first;
  } ata[] = {
      {0xec, 0, 0, 0, 0x40},  {0xb0, 0, 0xd0, 0, 0x10}, {0xb0, 1, 0xd1, -1, 0},
      {0xb0, 1, 0xd5, -1, 0}, {0xa1, 0, 0, -1, 0},
  };
  for (const Ata& a : ata) {
    std::memset(args, 0xaa, sizeof(args));
    args[0] = a.command;
    args[1] = a.sector;
    args[2] = a.feature;
    args[3] = 1;
    EXPECT_EQ(devseam::Ioctl(hda, HDIO_DRIVE_CMD, args), a.result) << int(a.feature);
    if (a.result == 0) {
      EXPECT_EQ(args[4], a.first);
      // Both files hold three bytes, so the fourth is the first one padded. The AAh fill above
      // proves that the zeros were written by the command.
      EXPECT_EQ(args[4 + 3], 0); // the sector is padded with zeros
      EXPECT_EQ(args[4 + 511], 0);
    }
  }
  // Bytes 4 and 5 are the cylinder registers, which carry 4F C2 into a SMART status command. The
  // "status f4 2c" line of hda replaces them in the answer, while hdb has no such line and gives
  // back what was sent.
  unsigned char task[7] = {0xb0, 0xda, 0, 0, 0x4f, 0xc2, 0};
  ASSERT_EQ(devseam::Ioctl(hda, HDIO_DRIVE_TASK, task), 0);
  EXPECT_EQ(task[4], 0xf4);
  EXPECT_EQ(task[5], 0x2c);
  unsigned char echo[7] = {0xb0, 0xda, 0, 0, 0x4f, 0xc2, 0};
  ASSERT_EQ(devseam::Ioctl(hdb, HDIO_DRIVE_TASK, echo), 0);
  EXPECT_EQ(echo[4], 0x4f);
  EXPECT_EQ(echo[5], 0xc2);
  // CDROM_GET_CAPABILITY answers on hdb alone, the node with "cdrom yes".
  EXPECT_LT(devseam::Ioctl(hda, CDROM_GET_CAPABILITY, nullptr), 0);
  EXPECT_GT(devseam::Ioctl(hdb, CDROM_GET_CAPABILITY, nullptr), 0);

  devseam::Sleep(5);
  Strings log = devseam::Requests();
  EXPECT_NE(std::find(log.begin(), log.end(), "ioctl /dev/hda HDIO_DRIVE_CMD b0 00 d0 01"), log.end());
  // The log shows the registers as they were sent, 4f c2, and not the f4 2c that came back.
  EXPECT_NE(std::find(log.begin(), log.end(), "ioctl /dev/hda HDIO_DRIVE_TASK b0 da 00 00 4f c2 00"), log.end());
  EXPECT_EQ(log.back(), "sleep 5");
  for (int fd : {sg0, sg1, hda, hdb})
    devseam::Close(fd);
}

// sg version 2: a header and the command block written, the reply read.
struct TV2 {
  // The -1 stays where no complete reply header arrived, so it can be told from a status of 0.
  int target = -1, host = -1, driver = -1;
  unsigned char sense[16] = {};
  std::vector<unsigned char> data;
  ssize_t written = 0, got = 0;
  int readErrno = 0, writeErrno = 0;
};

// Runs one command the version 2 way. The write carries a header followed by the command block,
// and the read brings back a header followed by dataIn bytes. It returns early when the write
// fails or the reply is shorter than a header.
TV2 Command(int fd, std::vector<unsigned char> cdb, size_t dataIn) {
  TV2 r;
  struct sg_header h;
  std::memset(&h, 0, sizeof(h));
  // The reply length includes the header: 36 bytes and 40 of data make 76.
  h.reply_len = static_cast<int>(sizeof(h) + dataIn);
  std::vector<unsigned char> request(sizeof(h));
  std::memcpy(request.data(), &h, sizeof(h));
  request.insert(request.end(), cdb.begin(), cdb.end());
  r.written = devseam::Write(fd, request.data(), request.size());
  // errno is saved at once, before another call can change it.
  r.writeErrno = r.written < 0 ? errno : 0;
  if (r.written < 0)
    return r;
  std::vector<unsigned char> reply(sizeof(h) + dataIn);
  r.got = devseam::Read(fd, reply.data(), reply.size());
  r.readErrno = r.got < 0 ? errno : 0;
  // The cast keeps the comparison signed. Against a plain sizeof, a got of -1 would turn into a
  // huge unsigned number and the empty reply would be parsed.
  if (r.got < static_cast<ssize_t>(sizeof(h)))
    return r;
  std::memcpy(&h, reply.data(), sizeof(h));
  r.target = h.target_status;
  r.host = h.host_status;
  r.driver = h.driver_status;
  std::memcpy(r.sense, h.sense_buffer, sizeof(r.sense));
  r.data.assign(reply.begin() + sizeof(h), reply.begin() + r.got);
  return r;
}

// Found by fuzzing (synthetic bytes): a sector file with comments only once
// copied from no buffer at all.
TEST(DeviceSeam, ASectorFileWithoutBytesAnswersZeros) {
  DeviceSet set;
  // Both files exist but yield no bytes, and the commands have to succeed all the same, with a
  // sector of padding alone.
  set.Node("hda", "", {{"identify.hex", "# synthetic: no bytes\n"}, {"smart-data.hex", ""}});
  ScopedDeviceSet devices(set);
  int hda = devseam::Open("/dev/hda", O_RDONLY);
  ASSERT_GE(hda, 0);
  // Feature 0 stands for the identify command ECh, D0h for reading the SMART data through B0h.
  for (unsigned char feature : {0x00, 0xd0}) {
    unsigned char args[4 + 512];
    std::memset(args, 0xaa, sizeof(args));
    args[0] = feature ? 0xb0 : 0xec;
    args[1] = 0;
    args[2] = feature;
    args[3] = 1;
    ASSERT_EQ(devseam::Ioctl(hda, HDIO_DRIVE_CMD, args), 0) << int(feature);
    // The command leaves the drive's status in the first byte, here 50h: ready, 40h, with seek
    // complete, 10h.
    EXPECT_EQ(args[0], 0x50);
    // A byte the command had left alone would still be AAh and lower the count.
    EXPECT_EQ(std::count(args + 4, args + sizeof(args), 0), 512) << int(feature);
  }
  devseam::Close(hda);
}

TEST(DeviceSeam, TheVersion2TransportAndTheDiscCommands) {
  DeviceSet set;
  set.Node("sg0",
           "sgio 00 check 70 02 3a 00\nsgio 00 ok\nsgio 1b noreply\nsgio 1d short 20\nsgio 5a refuse\nflip 2 5\n",
           {{"inquiry.hex", kTapeInquiry},
            {"capacity.hex", "00 00 00 01 00 00 08 00"},
            {"toc.hex", "00 0a 01 01 00 14 01 00 00 00 00 00"}})
      .Node("sg1", "", {{"inquiry.hex", kTapeInquiry}})
      .Node("sg2", "rdev b 8 16\n")
      .Node("hdc", "disc-status 100\neject fail\ntoc-header 2 5\n")
      .Node("hdd", "");
  ScopedDeviceSet devices(set);
  // Two blocks of 2048 bytes. The pattern repeats after 251 bytes, which does not divide 2048, so
  // the second block starts with 2048 % 251 = 40 and cannot be mistaken for the first.
  std::string image(2 * 2048, '\0');
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>(i % 251);
  // The image goes straight into the node's directory, which exists once the set is in place. It
  // has to be there before the first open, since the set is read once.
  ASSERT_TRUE(tavixtest::WriteFile(devices.Dir() + "/sg0/medium.img", image));
  int sg0 = devseam::Open("/dev/sg0", O_RDWR), sg1 = devseam::Open("/dev/sg1", O_RDWR);
  ASSERT_GE(sg0, 0);

  TV2 inquiry = Command(sg0, {0x12, 0, 0, 0, 36, 0}, 40);
  // 36 bytes of header and 6 of command. The reply is 36 + 40 although the command asks for 36
  // bytes of data; the last four are zeros.
  EXPECT_EQ(inquiry.written, 42);
  EXPECT_EQ(inquiry.got, 36 + 40); // the whole reply, as the driver gives it
  EXPECT_EQ(inquiry.target, 0);
  EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 13), "TAVIX");
  EXPECT_EQ(inquiry.data[39], 0);
  unsigned char buffer[64];
  EXPECT_EQ(devseam::Read(sg0, buffer, sizeof(buffer)), -1); // nothing written: nothing to read
  EXPECT_EQ(errno, EINVAL);

  // Takes the first "sgio 00" line. Its sense bytes 70 02 3a 00 come back with the key in byte 2
  // and the additional code in byte 12. target is the shifted status, so a check condition is 1
  // here and not 2.
  TV2 noMedium = Command(sg0, {0, 0, 0, 0, 0, 0}, 0);
  EXPECT_EQ(noMedium.target, 1);
  EXPECT_EQ(noMedium.driver, 0x08);
  EXPECT_EQ(noMedium.sense[2], 0x02);
  EXPECT_EQ(noMedium.sense[12], 0x3a);
  // The same command again moves on to the second line, which answers ok.
  EXPECT_EQ(Command(sg0, {0, 0, 0, 0, 0, 0}, 0).target, 0);
  // With noreply the write is accepted and the read fails; with refuse, further down, the write
  // itself fails and there is nothing to read.
  TV2 lost = Command(sg0, {0x1b, 0, 0, 0, 2, 0}, 0);
  EXPECT_EQ(lost.written, 42);
  EXPECT_EQ(lost.got, -1);
  EXPECT_EQ(lost.readErrno, EIO);
  // A reply of 20 bytes is shorter than the header, so Command reports its length and parses
  // nothing.
  EXPECT_EQ(Command(sg0, {0x1d, 4, 0, 0, 0, 0}, 0).got, 20);
  TV2 refused = Command(sg0, {0x5a, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0);
  EXPECT_EQ(refused.written, -1);
  EXPECT_EQ(refused.writeErrno, EIO);

  TV2 capacity = Command(sg0, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
  EXPECT_EQ(capacity.data, (std::vector<unsigned char>{0, 0, 0, 1, 0, 0, 8, 0}));
  // The command's allocation length is 4, so the first four bytes of toc.hex arrive and the
  // remaining eight of the reply stay zero, in spite of the 14 01 in the file.
  TV2 toc = Command(sg0, {0x43, 0, 0, 0, 0, 0, 0, 0, 4, 0}, 12);
  EXPECT_EQ(toc.data, (std::vector<unsigned char>{0, 0x0a, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
  std::vector<unsigned char> block(image.begin() + 2048, image.end());
  // READ(10) of one block at address 1, the second block of the image.
  TV2 first = Command(sg0, {0x28, 0, 0, 0, 0, 1, 0, 0, 1, 0}, 2048);
  EXPECT_EQ(first.data, block);
  // "flip 2 5" takes effect on the second read: byte 5 comes back inverted, and the other bytes
  // are unchanged.
  TV2 second = Command(sg0, {0x28, 0, 0, 0, 0, 1, 0, 0, 1, 0}, 2048);
  block[5] = static_cast<unsigned char>(~block[5]);
  EXPECT_EQ(second.data, block);
  // The image has blocks 0 and 1, so address 2 is out of range: key 05h, additional code 21h.
  TV2 beyond = Command(sg0, {0x28, 0, 0, 0, 0, 2, 0, 0, 1, 0}, 2048);
  EXPECT_EQ(beyond.target, 1);
  EXPECT_EQ(beyond.sense[2], 0x05);
  EXPECT_EQ(beyond.sense[12], 0x21);
  // sg1 has no capacity, table of contents or image, and these commands answer as a drive without
  // a disc: not ready, 02h, with 3Ah, medium not present.
  for (unsigned char opcode : {0x25, 0x43, 0x28}) {
    TV2 none = Command(sg1, {opcode, 0, 0, 0, 0, 0, 0, 0, 1, 0}, 2048);
    EXPECT_EQ(none.target, 1) << int(opcode);
    EXPECT_EQ(none.sense[2], 0x02) << int(opcode);
    EXPECT_EQ(none.sense[12], 0x3a) << int(opcode);
  }
  int timeout = 6000;
  EXPECT_EQ(devseam::Ioctl(sg0, SG_SET_TIMEOUT, &timeout), 0);

  struct stat info;
  ASSERT_EQ(devseam::Stat("/dev/sg2", &info), 0);
  // The rdev line overrides what the name would give: without it an sg node is a character device
  // with major 21.
  EXPECT_TRUE(S_ISBLK(info.st_mode));
  EXPECT_EQ(major(info.st_rdev), 8u);
  EXPECT_EQ(minor(info.st_rdev), 16u);
  int sg2 = devseam::Open("/dev/sg2", O_RDWR);
  ASSERT_EQ(devseam::Fstat(sg2, &info), 0);
  EXPECT_EQ(info.st_rdev, makedev(8, 16));

  int hdc = devseam::Open("/dev/hdc", O_RDONLY | O_NONBLOCK), hdd = devseam::Open("/dev/hdd", O_RDONLY);
  // A disc-status line is the ioctl's own return value, whereas "eject fail" gives -1 with EIO.
  EXPECT_EQ(devseam::Ioctl(hdc, CDROM_DISC_STATUS, nullptr), 100);
  EXPECT_EQ(devseam::Ioctl(hdc, CDROMEJECT, nullptr), -1);
  EXPECT_EQ(errno, EIO);
  cdrom_tochdr header = {0, 0};
  EXPECT_EQ(devseam::Ioctl(hdc, CDROMREADTOCHDR, &header), 0);
  EXPECT_EQ(header.cdth_trk0, 2);
  EXPECT_EQ(header.cdth_trk1, 5);
  // hdd has no settings, so these requests are unknown to it and give ENOTTY, not the EIO of a
  // scripted failure.
  for (unsigned long request : {CDROM_DISC_STATUS, CDROMEJECT}) {
    EXPECT_EQ(devseam::Ioctl(hdd, request, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
  }

  Strings log = devseam::Requests();
  // A write is logged with its full length and then the command block alone: 36 + 6 = 42 for the
  // INQUIRY, 36 + 10 = 46 for the READ(10).
  for (const char* line :
       {"write /dev/sg0 42 12 00 00 00 24 00", "read /dev/sg0 76", "ioctl /dev/sg0 SG_SET_TIMEOUT 6000",
        "write /dev/sg0 46 28 00 00 00 00 01 00 00 01 00", "ioctl /dev/hdc CDROM_DISC_STATUS",
        "ioctl /dev/hdc CDROMEJECT", "ioctl /dev/hdc CDROMREADTOCHDR"})
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  for (int fd : {sg0, sg1, sg2, hdc, hdd})
    devseam::Close(fd);

  // The new lines are read as strictly as the others.
  for (const char* wrong : {"flip 0 1", "flip 1", "rdev x 1 2", "rdev c 1", "eject maybe", "disc-status x",
                            "toc-header 1", "sgio 00 noreply 1", "sgio 00 check 70 02 3a"}) {
    // Each line gets a set of its own, since one fault is enough to keep the node shut. Reads are
    // counted from 1, so "flip 0 1" is refused, as are values left out, words that are not numbers
    // and arguments after noreply.
    ScopedDeviceSet bad(DeviceSet().Node("sg0", std::string(wrong) + "\n"));
    EXPECT_EQ(devseam::Open("/dev/sg0", O_RDWR), -1) << wrong;
    EXPECT_EQ(errno, EIO) << wrong;
  }
}

TEST(DeviceSeam, TheTargetComesFromTheSettings) {
  tavixtest::MachineProfile profile;
  tavixtest::TempDir log;
  // A machine profile without devices/: no devices at all.
  ::setenv("TAVIX_DEVICES_LOG", log.file("requests.txt").c_str(), 1);
  // The target is chosen again here, with the settings now in place.
  devseam::Reset();
  EXPECT_TRUE(devseam::IsFake());
  // No directory, yet still the fake: a profile without devices hides the machine's own nodes.
  EXPECT_EQ(devseam::FakeDirectory(), "");
  EXPECT_EQ(devseam::Open("/dev/sg0", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  // The name put in beforehand shows that a listing replaces what the caller's vector held.
  Strings names{"x"};
  EXPECT_EQ(devseam::ListDirectory("/dev", names), 0);
  EXPECT_TRUE(names.empty());
  // The listing above has left no line: of the two calls the log holds the open.
  EXPECT_EQ(tavixtest::ReadFile(log.file("requests.txt")), "open /dev/sg0 ENOENT\n");

  // Its devices/ directory...
  TwoNodes().AddTo(profile);
  EXPECT_EQ(devseam::FakeDirectory(), profile.Path("devices"));
  int fd = devseam::Open("/dev/sg0", O_RDONLY);
  EXPECT_GE(fd, 0);
  devseam::Close(fd);

  // ...gives way to TAVIX_DEVICES.
  {
    DeviceSet other;
    other.Node("sg3", "");
    ScopedDeviceSet devices(other);
    // The profile still has its sg0, but while this set is in force the node cannot be opened.
    EXPECT_EQ(devseam::FakeDirectory(), devices.Dir());
    EXPECT_EQ(devseam::Open("/dev/sg0", O_RDONLY), -1);
  }
  ::unsetenv("TAVIX_DEVICES_LOG");
}

TEST(DeviceSeam, WithoutSettingsTheMachineAnswers) {
  ClearEnvironment();
  devseam::Reset();
  EXPECT_FALSE(devseam::IsFake());
  // The list is empty after the reset, with no request made since.
  EXPECT_TRUE(devseam::Requests().empty());
}

TEST(DeviceSeam, TheRealSeamIsTheCLibrary) {
  ClearEnvironment();
  devseam::Reset();
  ASSERT_FALSE(devseam::IsFake());
  tavixtest::TempDir dir;
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("b.txt"), "bytes"));
  ASSERT_TRUE(tavixtest::WriteFile(dir.file("a.txt"), ""));
  int fd = devseam::Open(dir.file("b.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[16] = {};
  // The file is 5 bytes long, so a read into 16 returns 5, and the zeroed buffer ends the string.
  EXPECT_EQ(devseam::Read(fd, buffer, sizeof(buffer)), 5);
  EXPECT_STREQ(buffer, "bytes");
  struct stat info;
  EXPECT_EQ(devseam::Fstat(fd, &info), 0);
  EXPECT_EQ(info.st_size, 5);
  int value = 0;
  EXPECT_EQ(devseam::Ioctl(fd, SG_GET_VERSION_NUM, &value), -1); // a plain file is no sg node
  EXPECT_EQ(devseam::Write(fd, "x", 1), -1);                     // opened read-only
  EXPECT_EQ(devseam::Close(fd), 0);
  EXPECT_EQ(devseam::Stat(dir.file("a.txt").c_str(), &info), 0);
  EXPECT_EQ(devseam::Stat(dir.file("c.txt").c_str(), &info), -1);
  Strings names;
  EXPECT_EQ(devseam::ListDirectory(dir.path().c_str(), names), 0);
  // The files were made in the order b, a, so the listing is sorted, and it leaves out the "." and
  // ".." entries.
  EXPECT_EQ(names, (Strings{"a.txt", "b.txt"}));
  devseam::Sleep(0);
}

} // namespace
