// The port reader over synthetic physical-memory images (written by
// data/make_images.py): the walk to the port table, its entries and their
// guards, the selectors and the register reads. No test reads this
// machine's memory: every reader runs on an image named by
// TAVIX_PHYSMEM_IMAGE or on a machine directory without one.
#include <string>
#include <utility>
#include <vector>
#include <gtest/gtest.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include "ScalenodePort.h"
#include "testing/MachineProfile.h"
#include "testing/PluginRun.h"
#include "testing/ScopedEnv.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::NScalenode;
using Strings = std::vector<std::string>;

namespace {

const std::string kData = TAVIX_TEST_DATA_DIR;
const unsigned kNone = 0xFFFFFFFF;
const unsigned kChip0 = 0x01000000;

class ReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    TLogger::Initialize();
    TRootObject::GetCoreLogger()->SetLogLevel(4);
    fEnv.Unset("TAVIX_MACHINE_PROFILE");
  }

  // Loads the reader over the image; the test fails when it cannot.
  void Open(TScalenodePort& port, const std::string& image) {
    fEnv.Set("TAVIX_PHYSMEM_IMAGE", kData + "/" + image);
    ASSERT_TRUE(port.Init()) << image;
  }

  // The collection's own lines (the selectors' Begin/End left out).
  static Strings CollectionLines(size_t mark) {
    Strings lines;
    for (const std::string& m : tavixtest::CoreLogMessages(mark))
      if (m.find("GetPortData") == std::string::npos)
        lines.push_back(m);
    return lines;
  }

  tavixtest::ScopedEnv fEnv;
};

const std::string kBegin = "TScalenodePort::CollectPortData: Begin";
const std::string kEnd = "TScalenodePort::CollectPortData: End";
const std::string kNotFound = "TScalenodePort::CollectPortData: RG structure not found.";
const std::string kIgnored = "TScalenodePort::CollectPortData: entry ignored.";

TEST_F(ReaderTest, TablesThatCannotBeReadGiveNoPorts) {
  struct Case {
    const char* image;
    Strings lines;
  } cases[] = {
      {"link0.image", {kBegin, kNotFound, kEnd}},
      {"size0.image", {kBegin, kNotFound, kEnd}},
      // Each block links to the other: the walk notices the first one again.
      {"circular.image", {kBegin, kNotFound, kEnd}},
      // The area is 1 KiB, the table lies behind a link to 0x500.
      {"past1k-size1.image", {kBegin, kNotFound, kEnd}},
      // The header promises a second entry that memory does not hold.
      {"truncated.image", {kBegin, kNotFound, kEnd}},
      {"version4.image", {kBegin, "TScalenodePort::CollectPortData: RG structure version not supported.", kEnd}},
  };
  for (const Case& c : cases) {
    TScalenodePort port;
    Open(port, c.image);
    size_t mark = tavixtest::CoreLogSize();
    EXPECT_FALSE(port.CollectPortData()) << c.image;
    EXPECT_EQ(CollectionLines(mark), c.lines) << c.image;
    // Nothing half-read is left behind.
    for (unsigned short i : {0, 1, 3, 24})
      EXPECT_EQ(port.GetPortData(0, i), kNone) << c.image << " port " << i;
    EXPECT_EQ(port.GetPortData(13, 0), 0u) << c.image;
    EXPECT_TRUE(port.DeInit()) << c.image;
  }
  // The same table within a 2 KiB area is found.
  TScalenodePort port;
  Open(port, "past1k-size2.image");
  EXPECT_TRUE(port.CollectPortData());
  EXPECT_EQ(port.GetPortData(0, 0), 1u);
  EXPECT_TRUE(port.DeInit());
}

TEST_F(ReaderTest, VersionOneTableFillsItsRecordsAndPeers) {
  TScalenodePort port;
  Open(port, "v1.image");
  size_t mark = tavixtest::CoreLogSize();
  ASSERT_TRUE(port.CollectPortData());
  EXPECT_EQ(CollectionLines(mark), (Strings{kBegin, kEnd}));
  struct Row {
    unsigned short selector, port;
    unsigned value;
  } rows[] = {
      // Chip 0 (ports 0-2) and chip 1 (3-5), all on node 1.
      {0, 0, 1},
      {0, 5, 1},
      {2, 2, 0},
      {2, 3, 1},
      {3, 1, 0},
      {20, 0, kChip0},
      {20, 3, 0x01200000},
      {1, 4, 1},
      {7, 1, 0},
      {7, 3, 1},
      {8, 0, 255},
      {30, 0, 0},
      {31, 0, kNone},
      // Chip 0's port 0 names chip 7, which no entry lists; its port 2 goes to
      // chip 1's port 0; chip 1's port 0 goes to chip 0's port 2.
      {4, 0, 7},
      {6, 0, 255},
      {4, 2, 1},
      {6, 2, 3},
      {5, 3, 2},
      {6, 3, 2},
      {6, 1, 255},
      // The remote I/O chip of type 2 on node 1: records 24 and 25.
      {0, 24, 1},
      {1, 25, 1},
      {3, 24, 0x11},
      {7, 25, 2},
      {20, 25, 0x02000000},
      {13, 0, 1},
      // Absent ports.
      {20, 10, 0},
      {0, 10, kNone},
      {6, 10, kNone},
      {12, 10, 1},
      {13, 10, 1},
      {16, 10, 255},
      {22, 10, 0},
      {23, 0, 0},
      {12, 0, 1},
      {16, 0, 255},
      // Ports beyond the table and selectors it does not list.
      {0, 72, kNone},
      {9, 72, 0},
      {20, 72, 0},
      {25, 72, kNone},
      {17, 0, kNone},
      {21, 0, kNone},
      {26, 0, kNone},
      // External ports with scalability entries.
      {25, 0, 1},
      {25, 23, 1},
      {25, 24, 0},
      {25, 27, 1},
      {25, 41, 1},
      {25, 42, 0},
      {25, 56, 1},
      {25, 57, 0},
      // The identification register is not in memory: family and word unknown.
      {14, 0, kNone},
      {15, 0, 255},
      {9, 0, kNone},
  };
  for (const Row& r : rows)
    EXPECT_EQ(port.GetPortData(r.selector, r.port), r.value) << "selector " << r.selector << " port " << r.port;
  EXPECT_TRUE(port.DeInit());
}

TEST_F(ReaderTest, VersionThreeTableOnABexterChip) {
  TScalenodePort port;
  Open(port, "v3-bexter.image");
  ASSERT_TRUE(port.CollectPortData());
  struct Row {
    unsigned short selector, port;
    unsigned value;
  } rows[] = {
      // The node comes from byte 11 of the scalability entry and byte 14 of
      // the remote I/O entry; remote I/O type 2 on node 5 fills 32 and 33.
      {0, 0, 2},
      {13, 0, 2},
      {0, 32, 5},
      {0, 33, 5},
      {2, 33, 0},
      {3, 32, 0x22},
      {7, 32, 2},
      {0, 34, kNone},
      {0, 24, 1},
      {3, 25, 0x23},
      // Chip id 0x103E: family 21. The word has revision 1, and is known.
      {14, 0, 21},
      {14, 50, 21},
      {15, 1, 0x0001103E},
      // Bexter scalability registers, little-endian 32-bit.
      {9, 1, 0x11223344},
      {10, 1, 0x55667788},
      {11, 1, 0xA1B2C3D4},
      // A Bexter remote I/O port is never read.
      {9, 24, 255},
      {15, 24, 255},
      // Once the chip is a Bexter, no remote I/O port is external, but the
      // even ports from 56 on still are.
      {25, 0, 1},
      {25, 27, 0},
      {25, 41, 0},
      {25, 56, 1},
  };
  for (const Row& r : rows)
    EXPECT_EQ(port.GetPortData(r.selector, r.port), r.value) << "selector " << r.selector << " port " << r.port;
  EXPECT_TRUE(port.DeInit());
}

TEST_F(ReaderTest, RegistersByByteOrderAndWordOrder) {
  TScalenodePort port;
  Open(port, "v2-quillon.image");
  ASSERT_TRUE(port.CollectPortData());
  const unsigned id = kChip0 + 0x8C0A0;
  EXPECT_EQ(port.r32(0x4000, id), 0x00011031u);
  EXPECT_EQ(port.r32(0, id), 0x31100100u);
  EXPECT_EQ(port.r64(0xC800, id), 0x0001103100000000ull);
  EXPECT_EQ(port.r64(0x4000, id), 0x0000000000011031ull);
  bool ok = true;
  EXPECT_EQ(port.r32(0x4000, 0x7000000, &ok), 0u);
  EXPECT_FALSE(ok);
  struct Row {
    unsigned short selector, port;
    unsigned value;
  } rows[] = {
      {14, 0, 11},
      {15, 0, 0x00011031},
      // A Quillon scalability port: low half of a 64-bit register whose
      // high word comes first.
      {9, 1, 0x12345678},
      // Remote I/O type 4 on node 1 (records 40, 41): big-endian words, low
      // word first.
      {7, 40, 4},
      {9, 40, 0x11223344},
      // Registers not in memory.
      {10, 1, kNone},
      {11, 40, kNone},
  };
  for (const Row& r : rows)
    EXPECT_EQ(port.GetPortData(r.selector, r.port), r.value) << "selector " << r.selector << " port " << r.port;
  EXPECT_TRUE(port.DeInit());
}

TEST_F(ReaderTest, EntriesOutsideTheTableAreIgnored) {
  struct Case {
    const char* image;
    unsigned ignored;
  } cases[] = {{"chip30.image", 1}, {"badrio.image", 2}};
  for (const Case& c : cases) {
    TScalenodePort port;
    Open(port, c.image);
    size_t mark = tavixtest::CoreLogSize();
    ASSERT_TRUE(port.CollectPortData()) << c.image;
    Strings lines = CollectionLines(mark);
    Strings expected{kBegin};
    expected.insert(expected.end(), c.ignored, kIgnored);
    expected.push_back(kEnd);
    EXPECT_EQ(lines, expected) << c.image;
    // Chip 0's records keep their own values.
    for (unsigned short i : {0, 1, 2}) {
      EXPECT_EQ(port.GetPortData(2, i), 0u) << c.image << " port " << i;
      EXPECT_EQ(port.GetPortData(3, i), 0u) << c.image << " port " << i;
      EXPECT_EQ(port.GetPortData(7, i), 0u) << c.image << " port " << i;
    }
    EXPECT_EQ(port.GetPortData(0, 20), kNone) << c.image;
    EXPECT_TRUE(port.DeInit()) << c.image;
  }
}

TEST_F(ReaderTest, RegistersAreReadOnlyAtValidatedAddresses) {
  // Chip 0's registers lie below 1 MiB (the image holds them all the same),
  // or are missing from memory.
  for (const char* image : {"lowbase.image", "noregs.image"}) {
    TScalenodePort port;
    Open(port, image);
    ASSERT_TRUE(port.CollectPortData()) << image;
    EXPECT_EQ(port.GetPortData(14, 0), kNone) << image;
    EXPECT_EQ(port.GetPortData(15, 0), 255u) << image;
    EXPECT_EQ(port.GetPortData(9, 0), kNone) << image;
    EXPECT_EQ(port.GetPortData(11, 24), kNone) << image;
    EXPECT_TRUE(port.DeInit()) << image;
  }
  // Before the table is read nothing is, whatever the image holds.
  TScalenodePort port;
  Open(port, "v3-bexter.image");
  EXPECT_EQ(port.GetPortData(14, 0), kNone);
  EXPECT_EQ(port.GetPortData(9, 1), kNone);
  EXPECT_TRUE(port.DeInit());
}

TEST_F(ReaderTest, WithoutPhysicalMemoryInitFails) {
  // A machine directory without physmem.image: no memory to read, and this
  // machine's is never tried instead.
  fEnv.Unset("TAVIX_PHYSMEM_IMAGE");
  tavixtest::MachineProfile machine;
  TScalenodePort port;
  size_t mark = tavixtest::CoreLogSize();
  EXPECT_FALSE(port.Init());
  EXPECT_EQ(tavixtest::CoreLogMessages(mark), (Strings{"PHYSREAD.DLL failed to initialize properly"}));
  // Without the reader, a read says so and gives nothing.
  bool ok = true;
  EXPECT_EQ(port.r32(0x4000, 0x40C, &ok), 0u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(tavixtest::CoreLogMessages(mark).back(), "PhysReadRead Failed to open PHYSREAD driver");
}

TEST(ReaderHelpers, ByteSwapAndTextIndex) {
  EXPECT_EQ(TScalenodePort::lesw(0x11223344), 0x44332211u);
  EXPECT_EQ(TScalenodePort::lesw(0), 0u);
  const std::pair<unsigned, unsigned> text[] = {{0, 0},  {5, 5},   {6, 0},   {23, 5},  {24, 6},  {27, 9}, {28, 6},
                                                {39, 9}, {40, 10}, {55, 13}, {56, 14}, {71, 17}, {72, 0}, {1000, 0}};
  for (const auto& t : text)
    EXPECT_EQ(TScalenodePort::n72tom18(t.first), t.second) << t.first;
}

} // namespace
