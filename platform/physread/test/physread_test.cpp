// Tests of the physical-memory reader. Every image here is synthetic and
// written inline; the memory device is stood in for by a sparse regular
// file, so this machine's own memory is never read.

#include <physread/PhysRead.h>

#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "PhysSource.h"
#include "testing/MachineProfile.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;

namespace {

// Segments at 0x40C (a 4-byte word), 0x9FC00 (16 bytes) and 0xFFC (8 bytes,
// across the page end at 0x1000), and one ending exactly at 4 GiB.
const char* const kGoodImage = "# synthetic: test image\n"
                               "@40C\n"
                               "C0 9F 00 00\n"
                               "\n"
                               "# the EBDA\n"
                               "@9fc00\n"
                               "01 02 03 04 05 06 07 08\n"
                               "  09 0a 0B 0c 0d 0e 0f 10  \n"
                               "@FFC\n"
                               "A1 A2 A3 A4 A5 A6 A7 A8\n"
                               "@FFFFFFFC\n"
                               "F1 F2 F3 F4\n";

// Drives the C entry points, whose state is shared by the whole process, so each test has to begin
// with no source open and no settings left over.
class PhysReadTest : public ::testing::Test {
protected:
  void SetUp() override {
    TLogger::Initialize();
    fLog = TRootObject::GetCoreLogger();
    fLog->ReleaseLogEntries();
    fEnv.Unset("TAVIX_PHYSMEM_IMAGE");
    fEnv.Unset("TAVIX_MACHINE_PROFILE");
    // An open source is kept whatever the settings say later, so one left open by an earlier test
    // would answer in place of this test's image.
    PhysReadClose();
  }
  void TearDown() override { PhysReadClose(); }

  // Picks out only the error entries, so messages of other severities do not disturb the
  // comparisons.
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const ILogger::TLogEntry& e : fLog->GetLogEntries())
      if (e.severity == ILogger::eError)
        errors.push_back(e.message);
    return errors;
  }

  // An image file with its own name, so each case is parsed afresh.
  std::string WriteImage(const std::string& text) {
    const std::string path = fDir.file("image" + std::to_string(++fCount));
    EXPECT_TRUE(tavixtest::WriteFile(path, text));
    return path;
  }

  ILogger* fLog = nullptr;
  tavixtest::ScopedEnv fEnv;
  tavixtest::TempDir fDir;
  int fCount = 0;
};

// One read and its outcome. An empty expected list means a return of 0, with the first len bytes
// zeroed.
struct TReadCase {
  const char* what;
  uint32_t addr;
  uint32_t len;
  std::vector<uint8_t> expected; // empty: refused
};

// Checks the range rules through the C interface, with an image whose segments sit at the edges
// that matter: a page end, a segment end and the 4 GiB limit.
TEST_F(PhysReadTest, ReadsOnlyWholeRangesInsideOneSegmentAndPage) {
  fEnv.Set("TAVIX_PHYSMEM_IMAGE", WriteImage(kGoodImage));
  ASSERT_EQ(PhysReadIsInitialized(), 1);
  std::vector<uint8_t> buffer(8192, 0xEE);
  // PhysReadIsInitialized parses the image but opens nothing, so this read is still refused.
  EXPECT_EQ(PhysReadRead(buffer.data(), 0x40C, 4), 0) << "a read needs an open source";
  EXPECT_EQ(buffer[0], 0) << "a refused read is zeroed";
  ASSERT_EQ(PhysReadOpen(), 1);

  // The refusals have different causes. 0x9FC0E has offset 14 in a 16-byte segment, and 14 + 4
  // passes its end. 0xFFE lies in a segment that holds all four bytes, but the range crosses the
  // page at 0x1000. 0x408 is below the lowest segment.
  const TReadCase cases[] = {
      {"BIOS word", 0x40C, 4, {0xC0, 0x9F, 0x00, 0x00}},
      {"inside a segment", 0x9FC06, 3, {0x07, 0x08, 0x09}},
      {"to the segment's end", 0x9FC0C, 4, {0x0D, 0x0E, 0x0F, 0x10}},
      {"across the segment's end", 0x9FC0E, 4, {}},
      {"before any segment", 0x408, 4, {}},
      {"page tail", 0xFFC, 4, {0xA1, 0xA2, 0xA3, 0xA4}},
      {"across a page", 0xFFE, 4, {}},
      {"length 0", 0x40C, 0, {}},
      {"length 4097", 0x40C, 4097, {}},
      {"last bytes below 4 GiB", 0xFFFFFFFC, 4, {0xF1, 0xF2, 0xF3, 0xF4}},
      {"past 4 GiB", 0xFFFFFFFE, 4, {}},
  };
  for (const TReadCase& c : cases) {
    // Refilled each time so that zeros found after a refusal come from this call, not from an
    // earlier one.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    const int ok = PhysReadRead(buffer.data(), c.addr, c.len);
    EXPECT_EQ(ok != 0, !c.expected.empty()) << c.what;
    if (!c.expected.empty()) {
      EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.len), c.expected) << c.what;
    } else {
      for (uint32_t i = 0; i < c.len; ++i)
        ASSERT_EQ(buffer[i], 0) << c.what << " byte " << i;
    }
    // For length 0 this looks at the first byte, which shows that such a call leaves dest alone.
    // For length 4097 it is still inside the 8192-byte buffer.
    EXPECT_EQ(buffer[c.len], 0xEE) << c.what << ": nothing written past len";
  }
  EXPECT_EQ(PhysReadSearch("RG", 2, 0, 0x1000, nullptr), 0);
  EXPECT_EQ(PhysReadClose(), 1);
  EXPECT_EQ(PhysReadClose(), 0);
  // Refused reads only return 0; they log no error.
  EXPECT_TRUE(Errors().empty());
}

// The text of a broken image and the end of the message it must produce, after the prefix and the
// file's path.
struct TBadCase {
  const char* text;
  const char* reason; // "line <n>: <reason>"
};

// Each case breaks one rule of the format and must be reported with the line at fault. In the two
// overlap cases that is the later '@' line, whether its segment starts above or below the other.
TEST_F(PhysReadTest, BadImageIsRefusedWithItsLineNamed) {
  const TBadCase cases[] = {
      {"@40C\nC0\n", "line 1: the first line must say synthetic or recorded <date>"},
      {"", "line 1: the first line must say synthetic or recorded <date>"},
      {"# synthetic\nC0 9F\n", "line 2: bytes before the first segment"},
      {"# synthetic\n@40C\nC0 9\n", "line 3: not a two-digit hex byte"},
      {"# synthetic\n@40C\nC0 9FF\n", "line 3: not a two-digit hex byte"},
      {"# synthetic\n@40C\nC0 zz\n", "line 3: not a two-digit hex byte"},
      {"# synthetic\n@\n", "line 2: bad segment address"},
      {"# synthetic\n@1 2\n", "line 2: bad segment address"},
      {"# synthetic\n@100000000\n00\n", "line 2: bad segment address"},
      {"# synthetic\n@FFFFFFFF\n00 01\n", "line 3: segment runs past 4 GiB"},
      {"# recorded 2026-01-02\n@40C\n00 01 02 03\n@40E\n00\n", "line 4: segment overlaps another"},
      {"# synthetic\n@500\n00\n@4FF\n00 01\n", "line 4: segment overlaps another"},
      {"# synthetic\n@40C\n@500\n00\n", "line 3: empty segment before this one"},
      {"# synthetic\n", "line 1: no segment"},
  };
  for (const TBadCase& c : cases) {
    fLog->ReleaseLogEntries();
    // A new path for each case matters: the parse result is kept by path, so a reused name would
    // return the earlier verdict without reading the new text.
    const std::string path = WriteImage(c.text);
    fEnv.Set("TAVIX_PHYSMEM_IMAGE", path);
    EXPECT_EQ(PhysReadIsInitialized(), 0) << c.text;
    EXPECT_EQ(PhysReadOpen(), 0) << c.text;
    // Exactly one entry is expected although both calls above failed, because the second reuses
    // the kept result and does not log again.
    EXPECT_EQ(Errors(), std::vector<std::string>{"physical-memory image " + path + " " + c.reason}) << c.text;
  }
}

// Both images hold different bytes at 0x40C, so the first byte read tells which source was chosen.
TEST_F(PhysReadTest, SettingWinsOverTheProfilesImage) {
  tavixtest::MachineProfile profile;
  profile.SetFile("physmem.image", "# synthetic\n@40C\n11 22 33 44\n");
  fEnv.Set("TAVIX_PHYSMEM_IMAGE", WriteImage("# synthetic\n@40C\n55 66 77 88\n"));
  ASSERT_EQ(PhysReadOpen(), 1);
  uint8_t word[4] = {};
  ASSERT_EQ(PhysReadRead(word, 0x40C, 4), 1);
  EXPECT_EQ(word[0], 0x55);
  // Needed before the setting changes: PhysReadOpen returns 1 at once while a source is open and
  // would go on serving the first image.
  PhysReadClose();

  fEnv.Unset("TAVIX_PHYSMEM_IMAGE");
  ASSERT_EQ(PhysReadOpen(), 1);
  ASSERT_EQ(PhysReadRead(word, 0x40C, 4), 1);
  EXPECT_EQ(word[0], 0x11);
}

// A missing profile image is found by looking for the file before any parsing, so the source is
// unusable without an error being logged.
TEST_F(PhysReadTest, ProfileWithoutImageHasNoMemory) {
  tavixtest::MachineProfile profile; // no physmem.image: never the device instead
  EXPECT_EQ(PhysReadIsInitialized(), 0);
  EXPECT_EQ(PhysReadOpen(), 0);
  // Starts non-zero so that the check below shows the refused read cleared it.
  uint8_t word[4] = {1, 2, 3, 4};
  EXPECT_EQ(PhysReadRead(word, 0x40C, 4), 0);
  EXPECT_EQ(word[0], 0);
  EXPECT_TRUE(Errors().empty()) << "a machine without memory to read is no error";
}

// With both settings unset the choice falls on the memory device, so the result depends on the
// machine and the test is skipped where one exists.
TEST_F(PhysReadTest, NoImageAndNoDeviceIsNotInitialized) {
  struct stat info;
  if (::stat("/dev/mem", &info) == 0 && S_ISCHR(info.st_mode))
    GTEST_SKIP() << "this machine has a memory device";
  EXPECT_EQ(PhysReadIsInitialized(), 0);
  EXPECT_EQ(PhysReadOpen(), 0);
}

// Uses TPhysDevice directly, since the C entry points accept only a character device. Open itself
// does not ask for one, which lets a regular file be mapped here.
TEST(PhysDeviceTest, MapsThePageHoldingTheBytes) {
  // A sparse regular file stands in for the device: 2 MiB, bytes written
  // near its end and at a page tail.
  tavixtest::TempDir dir;
  const std::string path = dir.file("mem");
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 2 * 1024 * 1024), 0);
  const uint8_t mark[] = {0xDE, 0xAD, 0xBE, 0xEF};
  // These are the last four bytes of the 2 MiB file: page 0x1FF000, offset 0xFFC. The second mark
  // lies in the middle of a page, at offset 0x344 of 0x12000.
  ASSERT_EQ(::pwrite(fd, mark, 4, 0x1FFFFC), 4);
  ASSERT_EQ(::pwrite(fd, mark, 4, 0x12344), 4);
  ::close(fd);

  TPhysDevice device(path);
  EXPECT_FALSE(device.IsCharacterDevice());
  uint8_t out[4] = {};
  EXPECT_FALSE(device.Read(out, 0x12344, 4)) << "not open";
  ASSERT_TRUE(device.Open());
  ASSERT_TRUE(device.Read(out, 0x1FFFFC, 4));
  EXPECT_EQ(0, std::memcmp(out, mark, 4));
  ASSERT_TRUE(device.Read(out, 0x12344, 4));
  EXPECT_EQ(0, std::memcmp(out, mark, 4));
  // Offset 0xFFE plus 4 is 0x1002, past the page end, so the range check refuses it before
  // anything is mapped.
  EXPECT_FALSE(device.Read(out, 0x1FFFFE, 4)) << "across a page";
  EXPECT_FALSE(device.Read(out, 0x12344, 0));
  EXPECT_TRUE(device.Close());
  // The second close finds no descriptor and reports false, so the destructor's own Close does
  // nothing more.
  EXPECT_FALSE(device.Close());
}

} // namespace
