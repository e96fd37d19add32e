// Tests of the SMBIOS reader. Every fixture in data/ is synthetic, written by
// data/make_fixtures.py; none comes from a real machine. Each test points
// TAVIX_SMBIOS_DUMP at a fixture or at a missing file, or reads the kernel
// layout from fixture files, so this machine's own tables never matter.

#include <smbios/SMBios.h>

#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "SMBiosTable.h"
#include "testing/ChildProcess.h"
#include "testing/MachineProfile.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;

namespace {

// An empty name gives the data directory itself, which one test uses as a dump that cannot be
// read.
std::string Fixture(const std::string& name) { return std::string(TAVIX_TEST_DATA_DIR) + "/" + name; }

// The structure bytes smBiosGetFirst copied, with its status.
struct TCopy {
  TSMBiosStatus status = -1;
  std::vector<uint8_t> bytes;
};

TCopy GetFirst(TSMBiosHandle handle, int32_t type, int32_t capacity = 1024) {
  TCopy copy;
  // At least one byte is allocated so that a capacity of 0 still passes a real buffer. The filler
  // 0xEE makes bytes the call did not write stand out.
  copy.bytes.assign(static_cast<size_t>(capacity > 0 ? capacity : 1), 0xEE);
  int32_t length = capacity;
  copy.status = smBiosGetFirst(handle, type, copy.bytes.data(), &length);
  // Cut to the length the call reported, and to nothing on failure, so no filler ends up in a
  // comparison.
  copy.bytes.resize(length > 0 && copy.status == kSMBiosSuccess ? static_cast<size_t>(length) : 0);
  return copy;
}

// Text of string field `field` (a byte of the formatted area holding a string
// number), absent when the structure has no such string.
std::optional<std::string> StringField(const std::vector<uint8_t>& s, size_t field) {
  if (field >= s.size())
    return std::nullopt;
  // The byte at `field` is the number of a string and not its text: byte 5 of a system structure
  // says which string of the set is the product name.
  const char* text = smBiosGetString(s.data(), static_cast<int32_t>(s.size()), s[field]);
  if (!text)
    return std::nullopt;
  return std::string(text);
}

// What a test reads of one table: the fields dmidecode can decode too.
struct TDecoded {
  // Optional, so that a structure without the field differs from one whose text is empty.
  std::optional<std::string> product, serial, ipmiInterface, ipmiBase;
};

// Interface names and base address as dmidecode prints them.
std::optional<std::string> IPMIInterface(const std::vector<uint8_t>& s) {
  static const char* const kNames[] = {"Unknown", "KCS (Keyboard Control Style)",
                                       "SMIC (Server Management Interface Chip)", "BT (Block Transfer)",
                                       "SSIF (SMBus System Interface)"};
  if (s.size() < 5)
    return std::nullopt;
  // The interface type is used as an index into the names, so 1 gives KCS. Values from 5 up have
  // no name and get the text dmidecode prints for them.
  return s[4] < 5 ? kNames[s[4]] : "<OUT OF SPEC>";
}

// Expects a whole structure as GetFirst copies it. The base address takes the bytes 0x08 to 0x0F,
// so a formatted length below 0x10 has none, and interface type 4 (SSIF) is left without one here.
std::optional<std::string> IPMIBase(const std::vector<uint8_t>& s) {
  if (s.size() < 0x10 || s[1] < 0x10 || s[4] == 4)
    return std::nullopt;
  uint32_t low = 0, high = 0;
  // Runs from the highest byte down, which puts the little-endian halves together without regard
  // to the host's byte order.
  for (int i = 3; i >= 0; --i) {
    low = low << 8 | s[0x08 + i];
    high = high << 8 | s[0x0C + i];
  }
  // Bit 0 of the stored address is the I/O flag, and the address's real lowest bit is bit 4 of the
  // byte at 0x10, which exists from a formatted length of 0x12 on. A stored 0xCA3 with that bit
  // clear therefore prints as 0xCA2 (I/O).
  unsigned lsb = s[1] >= 0x12 ? (s[0x10] >> 4) & 1 : 0;
  char text[64];
  std::snprintf(text, sizeof text, "0x%08X%08X (%s)", high, (low & ~1u) | lsb, low & 1 ? "I/O" : "Memory-mapped");
  return std::string(text);
}

// A type that is not in the table leaves its fields absent and is no failure by itself, so tables
// with and without an IPMI device go through the same code.
TDecoded DecodeOurs(TSMBiosHandle handle) {
  TDecoded out;
  TCopy system = GetFirst(handle, kSMBiosTypeSystem);
  if (system.status == kSMBiosSuccess) {
    out.product = StringField(system.bytes, 5);
    out.serial = StringField(system.bytes, 7);
  }
  TCopy ipmi = GetFirst(handle, kSMBiosTypeIPMIDevice);
  if (ipmi.status == kSMBiosSuccess) {
    out.ipmiInterface = IPMIInterface(ipmi.bytes);
    out.ipmiBase = IPMIBase(ipmi.bytes);
  }
  return out;
}

// The first executable path wins. The empty result means that dmidecode is not installed, and
// callers then leave out the comparison.
std::string DmidecodePath() {
  for (const char* path : {"/usr/sbin/dmidecode", "/sbin/dmidecode", "/usr/bin/dmidecode"})
    if (::access(path, X_OK) == 0)
      return path;
  return "";
}

// dmidecode's reading of a dump: the first section of each title, fields
// taken from lines "\tKey: Value".
TDecoded DecodeWithDmidecode(const std::string& dmidecode, const std::string& file, std::string& output) {
  tavixtest::ChildOptions options;
  options.argv = {dmidecode, "--from-dump", file};
  options.timeoutSeconds = 30;
  tavixtest::ChildResult result = tavixtest::RunChild(options);
  // Handed back even when nothing could be parsed, so that a failing test can show what dmidecode
  // said.
  output = tavixtest::Describe(result);
  TDecoded out;
  std::istringstream lines(result.out);
  std::string line, section;
  // The parser keeps its state from line to line: a "Handle" line ends the section before it, the
  // next line is the new section's title, and tabbed lines after that are its fields.
  bool afterHandle = false, seenSystem = false, seenIPMI = false, inSystem = false, inIPMI = false;
  while (std::getline(lines, line)) {
    if (line.rfind("Handle ", 0) == 0) {
      afterHandle = true;
      inSystem = inIPMI = false;
      continue;
    }
    if (afterHandle) {
      afterHandle = false;
      // The seen flags stay set, so a second section of the same title is skipped. That matches
      // smBiosGetFirst, which hands out the first structure of a type.
      if (line == "System Information" && !seenSystem)
        inSystem = seenSystem = true;
      if (line == "IPMI Device Information" && !seenIPMI)
        inIPMI = seenIPMI = true;
      continue;
    }
    if (line.empty() || line[0] != '\t')
      continue;
    // Lines without a colon and space, such as the heading of a list, hold no value to compare.
    size_t colon = line.find(": ");
    if (colon == std::string::npos)
      continue;
    // The key starts behind the tab: "\tSerial Number: KQ12345" has its colon at 14, which gives
    // the 13 characters "Serial Number" and the value "KQ12345".
    std::string key = line.substr(1, colon - 1), value = line.substr(colon + 2);
    if (inSystem && key == "Product Name")
      out.product = value;
    if (inSystem && key == "Serial Number")
      out.serial = value;
    if (inIPMI && key == "Interface Type")
      out.ipmiInterface = value;
    if (inIPMI && key == "Base Address")
      out.ipmiBase = value;
  }
  return out;
}

// The quotes keep a real text of (none) apart from an absent field.
std::string Show(const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : "(none)"; }

// Uses EXPECT and not ASSERT, so that one run reports all four fields, and `who` tells which
// reader disagreed.
void ExpectSame(const TDecoded& expected, const TDecoded& actual, const std::string& who) {
  EXPECT_EQ(Show(expected.product), Show(actual.product)) << who << ": product name";
  EXPECT_EQ(Show(expected.serial), Show(actual.serial)) << who << ": serial number";
  EXPECT_EQ(Show(expected.ipmiInterface), Show(actual.ipmiInterface)) << who << ": IPMI interface";
  EXPECT_EQ(Show(expected.ipmiBase), Show(actual.ipmiBase)) << who << ": IPMI base address";
}

// Closes what a test loaded, whatever way it ends.
struct TLoaded {
  TSMBiosHandle handle = nullptr;
  TSMBiosStatus status = -1;
  TLoaded() { status = smBiosLoad(nullptr, &handle); }
  // Also runs after a failed load, where the handle is null; closing that is a valid call, as
  // LoadAndCloseAcceptNullsSafely checks.
  ~TLoaded() { smBiosClose(&handle); }
};

// The core logger and TAVIX_SMBIOS_DUMP are process-wide: each test keeps
// every log entry and restores both afterwards.
class SMBiosTest : public ::testing::Test {
protected:
  void SetUp() override {
    TLogger::Initialize();
    fLog = TRootObject::GetCoreLogger();
    fSavedLevel = fLog->GetLogLevel();
    // The count of structures and the absence of tables are logged at debug level, so the tests
    // need the lower levels kept as well.
    fLog->SetLogLevel(ILogger::eVerbose);
    // Entries left by an earlier test would otherwise answer for this one.
    fLog->ReleaseLogEntries();
    const char* dump = std::getenv("TAVIX_SMBIOS_DUMP");
    // Copied into a string, because the pointer from getenv need not stay valid once a test calls
    // setenv.
    if (dump)
      fSavedDump = dump;
  }
  void TearDown() override {
    // A variable that was unset is removed again and not set to an empty text, so the environment
    // ends as it began.
    if (fSavedDump)
      ::setenv("TAVIX_SMBIOS_DUMP", fSavedDump->c_str(), 1);
    else
      ::unsetenv("TAVIX_SMBIOS_DUMP");
    fLog->SetLogLevel(fSavedLevel);
    fLog->ReleaseLogEntries();
  }
  static void UseDump(const std::string& path) { ::setenv("TAVIX_SMBIOS_DUMP", path.c_str(), 1); }

  // Whether an entry of `severity` contains every one of `parts`.
  bool Logged(ILogger::ETAVIXLogSeverity severity, const std::vector<std::string>& parts) const {
    for (const ILogger::TLogEntry& entry : fLog->GetLogEntries()) {
      if (entry.severity != severity)
        continue;
      bool all = true;
      for (const std::string& part : parts)
        all = all && entry.message.find(part) != std::string::npos;
      if (all)
        return true;
    }
    return false;
  }
  // Compares for this exact severity, so an error entry does not count as a warning.
  bool AnyLogged(ILogger::ETAVIXLogSeverity severity) const {
    for (const ILogger::TLogEntry& entry : fLog->GetLogEntries())
      if (entry.severity == severity)
        return true;
    return false;
  }
  std::string LogText() const {
    std::string text;
    for (const ILogger::TLogEntry& entry : fLog->GetLogEntries())
      text += TLogger::SeverityName(entry.severity) + ": " + entry.message + "\n";
    return text;
  }

  ILogger* fLog = nullptr;
  int fSavedLevel = ILogger::eStatus;
  std::optional<std::string> fSavedDump;
};

// --- what each fixture yields, checked against dmidecode ----------------------

struct TDecodeCase {
  const char* fixture;
  TDecoded expected;
};

// Lets GoogleTest name a parameter by its fixture instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const TDecodeCase& c) { return out << c.fixture; }

const TDecoded kMain{"Server Q3850 Z5 -[Q145AC1]-", "KQ12345", "KCS (Keyboard Control Style)",
                     "0x0000000000000CA2 (I/O)"};
// The same system as kMain in tables whose IPMI structure is not reached, because of damage or
// because the entry point counts fewer structures.
const TDecoded kMainWithoutIPMI{"Server Q3850 Z5 -[Q145AC1]-", "KQ12345", std::nullopt, std::nullopt};
const TDecoded kNothing{};

class SMBiosDecodeTest : public SMBiosTest, public ::testing::WithParamInterface<TDecodeCase> {};

TEST_P(SMBiosDecodeTest, OursAndDmidecodeReadTheSameFields) {
  const TDecodeCase& c = GetParam();
  const std::string file = Fixture(c.fixture);
  UseDump(file);
  {
    TLoaded loaded;
    // Success and a handle must come together: neither a status of success without a handle nor a
    // failure that leaves one behind is accepted.
    EXPECT_EQ(loaded.status == kSMBiosSuccess, loaded.handle != nullptr);
    // A load that failed is compared as a table without fields, which is what the fixtures with a
    // bad entry point expect.
    TDecoded ours = loaded.handle ? DecodeOurs(loaded.handle) : TDecoded{};
    ExpectSame(c.expected, ours, "libsmbios");
  }

  const std::string dmidecode = DmidecodePath();
  // Comes after our own reading has been checked, so a machine without dmidecode still tests the
  // library.
  if (dmidecode.empty())
    GTEST_SKIP() << "dmidecode is not installed: the comparison with it is skipped";
  std::string output;
  TDecoded theirs = DecodeWithDmidecode(dmidecode, file, output);
  ExpectSame(c.expected, theirs, "dmidecode");
  // The output is added once for the whole test, when any field above differed.
  if (HasFailure())
    ADD_FAILURE() << "dmidecode said:\n" << output;
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, SMBiosDecodeTest,
    ::testing::Values(
        TDecodeCase{"smbios27-system.bin", kMain},
        // The IPMI device lies after the end-of-table structure.
        TDecodeCase{"smbios30-system.bin", {"Tower 3 -[Q870XYZ]-", "S3X000777", std::nullopt, std::nullopt}},
        TDecodeCase{"smbios27-count-two.bin", kMainWithoutIPMI}, TDecodeCase{"truncated-table.bin", kMainWithoutIPMI},
        TDecodeCase{"short-length.bin", kMainWithoutIPMI}, TDecodeCase{"overlong-structure.bin", kMainWithoutIPMI},
        TDecodeCase{"unterminated-strings.bin", kMainWithoutIPMI}, TDecodeCase{"bad-checksum.bin", kNothing},
        TDecodeCase{"bad-intermediate-checksum.bin", kNothing}, TDecodeCase{"bad-intermediate-anchor.bin", kNothing},
        TDecodeCase{"bad-checksum-30.bin", kNothing}, TDecodeCase{"unknown-anchor.bin", kNothing},
        TDecodeCase{"short-entry-point.bin", kNothing}, TDecodeCase{"table-beyond-file.bin", kNothing}),
    [](const ::testing::TestParamInfo<TDecodeCase>& info) {
      // GoogleTest allows letters, digits and underscores in a test name, so the extension is cut
      // and the rest replaced: "smbios27-count-two.bin" becomes "smbios27_count_two".
      std::string name = info.param.fixture;
      name = name.substr(0, name.find('.'));
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
          ch = '_';
      return name;
    });

// --- the structures a table hands out ------------------------------------------

TEST_F(SMBiosTest, SystemStructureComesWithItsStringSet) {
  UseDump(Fixture("smbios27-system.bin"));
  TLoaded loaded;
  ASSERT_EQ(kSMBiosSuccess, loaded.status) << LogText();
  TCopy system = GetFirst(loaded.handle, kSMBiosTypeSystem);
  ASSERT_EQ(kSMBiosSuccess, system.status);
  // An ASSERT, because the lines below index the header and step 0x1B bytes into the copy.
  ASSERT_GE(system.bytes.size(), 0x1Bu);
  EXPECT_EQ(1, system.bytes[0]);
  EXPECT_EQ(0x1B, system.bytes[1]);
  EXPECT_EQ(0x0001, system.bytes[2] | system.bytes[3] << 8);
  // Formatted area, six texts with their NULs, the set's closing NUL.
  const std::string set = std::string("Synthetic Systems Inc.") + '\0' + "Server Q3850 Z5 -[Q145AC1]-" + '\0' + "07" +
                          '\0' + "KQ12345" + '\0' + "Q145AC1" + '\0' + "Server Q" + '\0' + '\0';
  // The set is 80 bytes long, so the whole structure takes 0x1B + 80 = 107 bytes, or 0x6B. A wrong
  // size here would mean that the walk ended the string set in the wrong place.
  ASSERT_EQ(0x1B + set.size(), system.bytes.size());
  EXPECT_EQ(set, std::string(system.bytes.begin() + 0x1B, system.bytes.end()));
  EXPECT_EQ("Synthetic Systems Inc.", StringField(system.bytes, 4).value_or("(none)"));
  EXPECT_EQ("07", StringField(system.bytes, 6).value_or("(none)"));
  // This line is written at the end of the walk, so it also shows that all four structures were
  // listed.
  EXPECT_TRUE(Logged(ILogger::eDebug, {"SMBIOS 2.7", "4 structures"})) << LogText();
  EXPECT_FALSE(AnyLogged(ILogger::eWarning)) << LogText();
}

TEST_F(SMBiosTest, FailedLoadsLeaveNoHandle) {
  struct TCase {
    std::string file;
    std::string why;
  } cases[] = {
      {Fixture("no-such-dump.bin"), "cannot be read (No such file or directory)"},
      {Fixture("bad-checksum.bin"), "entry point with a wrong checksum"},
      {Fixture("bad-intermediate-checksum.bin"), "_DMI_ part has a wrong checksum"},
      {Fixture("bad-intermediate-anchor.bin"), "without its _DMI_ part"},
      {Fixture("bad-checksum-30.bin"), "SMBIOS 3 entry point with a wrong checksum"},
      {Fixture("unknown-anchor.bin"), "does not start with an SMBIOS entry point"},
      {Fixture("short-entry-point.bin"), "too short for an SMBIOS entry point"},
      {Fixture("table-beyond-file.bin"), "holds no structure table at offset 0x4000"},
      {Fixture(""), "cannot be read"}, // a directory
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.file);
    // Cleared for each case, or the warning of an earlier file could satisfy a later check.
    fLog->ReleaseLogEntries();
    UseDump(c.file);
    TSMBiosHandle handle = reinterpret_cast<TSMBiosHandle>(&handle); // must be overwritten
    // All these causes share one status; the caller can tell them apart by the log alone, which is
    // why the reason is checked below.
    EXPECT_EQ(kSMBiosNoTable, smBiosLoad(nullptr, &handle));
    EXPECT_EQ(nullptr, handle);
    EXPECT_TRUE(Logged(ILogger::eWarning, {"No SMBIOS data", c.file, c.why})) << LogText();
    EXPECT_EQ(kSMBiosSuccess, smBiosClose(&handle));
  }
}

// The walk stops at the first structure it cannot delimit, as it then has no way to find the next
// one. The system structure is 0x6B bytes long, which is the offset where three of these tables
// break.
TEST_F(SMBiosTest, DamagedTablesGiveTheStructuresBeforeTheDamage) {
  struct TCase {
    const char* fixture;
    // The absent types show that nothing behind the stop is handed out. A count of two or an
    // end-of-table structure is a regular stop, so those two cases expect no warning.
    std::vector<int> present, absent;
    const char* warning; // null: none expected
  } cases[] = {
      {"truncated-table.bin", {0, 1}, {38, 127}, "truncated: 179 of 199 bytes"},
      {"unterminated-strings.bin", {1}, {11}, "strings of the SMBIOS structure of type 11 at offset 0x6B"},
      {"overlong-structure.bin", {1}, {38}, "type 38 at offset 0x6B"},
      {"short-length.bin", {1}, {38, 127}, "broken at offset 0x6B"},
      {"smbios27-count-two.bin", {0, 1}, {38, 127}, nullptr},
      {"smbios30-system.bin", {1, 127}, {38}, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.fixture);
    fLog->ReleaseLogEntries();
    UseDump(Fixture(c.fixture));
    TLoaded loaded;
    // Damage in the table is no load failure: the status is success, and the warning is the sign
    // that something was cut off.
    ASSERT_EQ(kSMBiosSuccess, loaded.status) << LogText();
    for (int type : c.present)
      EXPECT_EQ(kSMBiosSuccess, GetFirst(loaded.handle, type).status) << type;
    // The status must be the one for an absent type, the same as for a type the table never had.
    for (int type : c.absent)
      EXPECT_EQ(kSMBiosNotFound, GetFirst(loaded.handle, type).status) << type;
    if (c.warning) {
      EXPECT_TRUE(Logged(ILogger::eWarning, {c.warning, Fixture(c.fixture)})) << LogText();
    } else {
      EXPECT_FALSE(AnyLogged(ILogger::eWarning)) << LogText();
    }
  }
}

TEST_F(SMBiosTest, KernelLayoutReadsTheSameTableAsTheDump) {
  std::unique_ptr<TSMBiosTable> kernel =
      TSMBiosTable::ReadSystem(Fixture("sysfs-smbios_entry_point"), Fixture("sysfs-DMI"));
  std::unique_ptr<TSMBiosTable> dump = TSMBiosTable::ReadDump(Fixture("smbios27-system.bin"));
  ASSERT_TRUE(kernel) << LogText();
  ASSERT_TRUE(dump) << LogText();
  EXPECT_EQ("2.7", kernel->Version());
  // Checked before the loop, which uses one index for both lists.
  ASSERT_EQ(dump->Structures().size(), kernel->Structures().size());
  for (size_t i = 0; i < dump->Structures().size(); ++i) {
    const TSMBiosTable::TStructure& a = dump->Structures()[i];
    const TSMBiosTable::TStructure& b = kernel->Structures()[i];
    ASSERT_EQ(a.type, b.type);
    // Sizes must agree before the bytes are compared, since memcmp reads a.size bytes from both
    // tables.
    ASSERT_EQ(a.size, b.size);
    EXPECT_EQ(0, std::memcmp(dump->Bytes(a), kernel->Bytes(b), a.size)) << "structure " << i;
  }
  EXPECT_FALSE(AnyLogged(ILogger::eWarning)) << LogText();
}

TEST_F(SMBiosTest, MachineWithoutTablesIsNoWarning) {
  tavixtest::TempDir dir;
  // The directory is new and empty, so the entry point file is the first one missed and the table
  // file is not asked for.
  EXPECT_FALSE(TSMBiosTable::ReadSystem(dir.file("smbios_entry_point"), dir.file("DMI")));
  EXPECT_TRUE(Logged(ILogger::eDebug, {"No SMBIOS data", dir.file("smbios_entry_point")})) << LogText();
  EXPECT_FALSE(AnyLogged(ILogger::eWarning)) << LogText();

  // An entry point without its table file is a damaged machine, not a bare one.
  ASSERT_TRUE(
      tavixtest::WriteFile(dir.file("smbios_entry_point"), tavixtest::ReadFile(Fixture("sysfs-smbios_entry_point"))));
  fLog->ReleaseLogEntries();
  // With the entry point present, the missing table file is logged as a warning whatever severity
  // the caller chose for missing entry points.
  EXPECT_FALSE(TSMBiosTable::ReadSystem(dir.file("smbios_entry_point"), dir.file("DMI")));
  EXPECT_TRUE(Logged(ILogger::eWarning, {"No SMBIOS data", dir.file("DMI")})) << LogText();
}

TEST_F(SMBiosTest, EntryPointLengthOutsideItsRangeIsRefused) {
  std::string good = tavixtest::ReadFile(Fixture("smbios27-system.bin"));
  std::string good3 = tavixtest::ReadFile(Fixture("smbios30-system.bin"));
  // Both files must hold 0x20 bytes, because each case copies that many.
  ASSERT_GE(good.size(), 0x20u);
  ASSERT_GE(good3.size(), 0x20u);
  struct TCase {
    std::string* base;
    // The two versions keep these fields at different places: bytes 5 and 4 in 2.x, 6 and 5 in
    // 3.x. In 2.x both lie before 0x10, so the _DMI_ part and its own checksum stay as they are.
    size_t lengthAt, checksumAt;
    uint8_t length;
    bool accepted;
  } cases[] = {
      {&good, 5, 4, 0x21, false},  {&good, 5, 4, 0x1D, false},  {&good, 5, 4, 0x1E, true},  {&good, 5, 4, 0x20, true},
      {&good3, 6, 5, 0x17, false}, {&good3, 6, 5, 0x21, false}, {&good3, 6, 5, 0x20, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + (c.base == &good ? " in 2.x" : " in 3.x"));
    std::vector<uint8_t> ep(c.base->begin(), c.base->begin() + 0x20);
    ep[c.lengthAt] = c.length;
    // Keep the checksum right over the announced length, so only the length
    // decides.
    ep[c.checksumAt] = 0;
    uint8_t sum = 0;
    // An announced length of 0x21 is one more than the copy holds, so the sum stops at the end of
    // the copy.
    for (size_t i = 0; i < std::min<size_t>(c.length, ep.size()); ++i)
      sum = static_cast<uint8_t>(sum + ep[i]);
    // The negative of the sum brings the total to zero modulo 256: a sum of 0x30 gives 0xD0.
    ep[c.checksumAt] = static_cast<uint8_t>(-sum);
    TSMBiosEntryPoint parsed;
    std::string why;
    EXPECT_EQ(c.accepted, ParseSMBiosEntryPoint(ep.data(), ep.size(), parsed, why)) << why;
    // Makes sure the refusal came from the length field and not from another check that would hide
    // a missing limit.
    if (!c.accepted) {
      EXPECT_NE(std::string::npos, why.find("impossible length")) << why;
    }
  }
}

// --- the calls' contracts ---------------------------------------------------------

TEST_F(SMBiosTest, GetFirstReportsSizeAndMisuse) {
  UseDump(Fixture("smbios27-system.bin"));
  TLoaded loaded;
  ASSERT_EQ(kSMBiosSuccess, loaded.status) << LogText();
  const int32_t ipmiSize = 0x12 + 2; // formatted area and an empty string set

  std::vector<uint8_t> buffer(64, 0xEE);
  // One byte short is the tightest buffer that must fail; the call then reports the size needed,
  // so the caller can try again with a larger one.
  int32_t length = ipmiSize - 1;
  EXPECT_EQ(kSMBiosBufferTooSmall, smBiosGetFirst(loaded.handle, 38, buffer.data(), &length));
  EXPECT_EQ(ipmiSize, length);
  EXPECT_EQ(0xEE, buffer[0]) << "nothing is copied into a buffer that is too small";

  length = ipmiSize;
  EXPECT_EQ(kSMBiosSuccess, smBiosGetFirst(loaded.handle, 38, buffer.data(), &length));
  EXPECT_EQ(ipmiSize, length);
  EXPECT_EQ(38, buffer[0]);
  // The buffer is larger than the length passed in, so the byte behind the structure shows whether
  // the call kept to its size.
  EXPECT_EQ(0xEE, buffer[static_cast<size_t>(ipmiSize)]) << "nothing is written past the structure";

  struct TCase {
    const char* what;
    TSMBiosHandle handle;
    // Wider than the type byte in the table, so the range has to be checked before the value is
    // narrowed: 1 + 256 cut to 8 bits would be 1, a type this table has.
    int32_t type;
    void* buffer;
    int32_t length;
    TSMBiosStatus status;
  } cases[] = {
      {"absent type", loaded.handle, 17, buffer.data(), 64, kSMBiosNotFound},
      {"null handle", nullptr, 1, buffer.data(), 64, kSMBiosInvalidArgument},
      {"null buffer", loaded.handle, 1, nullptr, 64, kSMBiosInvalidArgument},
      {"negative length", loaded.handle, 1, buffer.data(), -1, kSMBiosInvalidArgument},
      {"type above 255", loaded.handle, 1 + 256, buffer.data(), 64, kSMBiosInvalidArgument},
      {"negative type", loaded.handle, -1, buffer.data(), 64, kSMBiosInvalidArgument},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, as the call writes its answer through the pointer and the case itself is const.
    int32_t len = c.length;
    EXPECT_EQ(c.status, smBiosGetFirst(c.handle, c.type, c.buffer, &len));
    // For these failures the length comes back as 0. The needed size is reported when the buffer
    // is too small, as checked above.
    EXPECT_EQ(0, len);
  }
  // Without a length there is no way to know the buffer's size or to report one, so this is
  // refused as misuse.
  EXPECT_EQ(kSMBiosInvalidArgument, smBiosGetFirst(loaded.handle, 1, buffer.data(), nullptr));
}

// One call of a reader that wants one structure: exactly the bytes
// smBiosGetFirst copies, the load's status kept apart from the look-up's.
TEST_F(SMBiosTest, ReadFirstGivesOneStructureAtItsOwnSize) {
  const int32_t ipmiSize = 0x12 + 2;
  struct TCase {
    const char* what;
    const char* fixture;
    int32_t type;
    // The caller's limit on the structure's size. The cases ipmiSize and ipmiSize - 1 sit on both
    // sides of it: an exact fit is accepted.
    int32_t maxSize;
    // Differs from `status` when the table loaded but the look-up failed. Without a table both
    // carry the load's status.
    TSMBiosStatus load;
    TSMBiosStatus status;
  } cases[] = {
      {"system structure", "smbios27-system.bin", kSMBiosTypeSystem, 1024, kSMBiosSuccess, kSMBiosSuccess},
      {"at its size", "smbios27-system.bin", kSMBiosTypeIPMIDevice, ipmiSize, kSMBiosSuccess, kSMBiosSuccess},
      {"above the caller's limit", "smbios27-system.bin", kSMBiosTypeIPMIDevice, ipmiSize - 1, kSMBiosSuccess,
       kSMBiosBufferTooSmall},
      {"absent type", "smbios27-system.bin", 17, 1024, kSMBiosSuccess, kSMBiosNotFound},
      {"type above 255", "smbios27-system.bin", 256, 1024, kSMBiosSuccess, kSMBiosInvalidArgument},
      {"no table", "no-such-dump.bin", kSMBiosTypeSystem, 1024, kSMBiosNoTable, kSMBiosNoTable},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    UseDump(Fixture(c.fixture));
    const TSMBiosLookup found = smBiosReadFirst(nullptr, c.type, c.maxSize);
    EXPECT_EQ(c.load, found.fLoadStatus);
    EXPECT_EQ(c.status, found.fStatus);
    if (c.status != kSMBiosSuccess) {
      EXPECT_TRUE(found.fStructure.empty());
      continue;
    }
    // A second, separate load gives the reference bytes, so the one-call reader is compared with
    // the step-by-step calls.
    TLoaded loaded;
    ASSERT_EQ(kSMBiosSuccess, loaded.status) << LogText();
    const TCopy copy = GetFirst(loaded.handle, c.type);
    ASSERT_EQ(kSMBiosSuccess, copy.status);
    EXPECT_EQ(copy.bytes, found.fStructure);
  }
}

TEST_F(SMBiosTest, LoadAndCloseAcceptNullsSafely) {
  UseDump(Fixture("smbios27-system.bin"));
  EXPECT_EQ(kSMBiosInvalidArgument, smBiosLoad(nullptr, nullptr));
  EXPECT_EQ(kSMBiosInvalidArgument, smBiosClose(nullptr));
  TSMBiosHandle handle = nullptr;
  // Closing a null handle succeeds, unlike passing no handle pointer at all, so clean-up code may
  // run whatever the load gave.
  EXPECT_EQ(kSMBiosSuccess, smBiosClose(&handle));
  EXPECT_EQ(nullptr, handle);

  // Two handles at once are independent of each other.
  TSMBiosHandle first = nullptr, second = nullptr;
  ASSERT_EQ(kSMBiosSuccess, smBiosLoad(nullptr, &first));
  ASSERT_EQ(kSMBiosSuccess, smBiosLoad(nullptr, &second));
  EXPECT_NE(first, second);
  EXPECT_EQ(kSMBiosSuccess, smBiosClose(&first));
  EXPECT_EQ(nullptr, first);
  // The second handle must still answer after the first is closed, which would fail if both shared
  // one table.
  EXPECT_EQ(kSMBiosSuccess, GetFirst(second, 1).status);
  EXPECT_EQ(kSMBiosSuccess, smBiosClose(&second));
  EXPECT_EQ(nullptr, second);
}

TEST_F(SMBiosTest, GetStringStaysInsideTheStructure) {
  // Type 1 with a formatted area of 8 bytes and the texts "A", "BC", "D".
  const std::string s =
      std::string("\x01\x08\x00\x00\x01\x02\x03\x00", 8) + "A" + '\0' + "BC" + '\0' + "D" + '\0' + '\0';
  // 16 bytes: the formatted area at 0 to 7, "A" at 8, "BC" at 10 and 11 with its NUL at 12, "D" at
  // 13, then the two NULs at 14 and 15.
  const int32_t full = static_cast<int32_t>(s.size());
  struct TCase {
    // `length` is what the caller claims to hold. With 12 bytes the text "A" is whole, but "BC"
    // ends at index 11 and its NUL lies outside, so it must not be returned.
    int32_t length, number;
    const char* text; // null: no text
  } cases[] = {
      {full, 0, nullptr}, {full, 1, "A"},      {full, 2, "BC"},  {full, 3, "D"},
      {full, 4, nullptr}, {full, -1, nullptr}, {12, 2, nullptr}, // "BC" cut before its NUL
      {12, 1, "A"},       {8, 1, nullptr},     {7, 1, nullptr},  // formatted area longer than the bytes
      {3, 1, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + "/" + std::to_string(c.number));
    const char* text = smBiosGetString(s.data(), c.length, c.number);
    if (c.text) {
      ASSERT_NE(nullptr, text);
      EXPECT_STREQ(c.text, text);
    } else {
      EXPECT_EQ(nullptr, text);
    }
  }
  EXPECT_EQ(nullptr, smBiosGetString(nullptr, full, 1));
  // A formatted length below the header's own size.
  std::string broken = s;
  // The strings would seem to start inside the header, so the structure is refused even though its
  // bytes are all there.
  broken[1] = 2;
  EXPECT_EQ(nullptr, smBiosGetString(broken.data(), full, 1));
  // No strings at all: the set is two NULs.
  const std::string bare = std::string("\x7f\x04\x00\x00\x00\x00", 6);
  EXPECT_EQ(nullptr, smBiosGetString(bare.data(), 6, 1));
}

// Which table a load reads under TAVIX_SMBIOS_DUMP and a machine profile:
// the dump setting wins, a profile's smbios.bin comes next, and a profile
// without one is a machine without SMBIOS, never this machine's table.
TEST_F(SMBiosTest, DumpSettingBeatsTheMachineProfileWhichBeatsThisMachine) {
  const char* const k27 = "Server Q3850 Z5 -[Q145AC1]-";
  const char* const k30 = "Tower 3 -[Q870XYZ]-";
  // No case leaves out both the dump and the profile, because the load would then read the tables
  // of the machine that runs the test.
  struct TCase {
    const char* name;
    const char* dump;    // null: unset; "missing": a file that does not exist
    bool profile;        // TAVIX_MACHINE_PROFILE set
    bool profileSMBios;  // the profile holds smbios.bin (the 3.0 fixture)
    const char* product; // null: kSMBiosNoTable
  } cases[] = {
      {"dump alone", "smbios27-system.bin", false, false, k27},
      {"dump beats the profile", "smbios27-system.bin", true, true, k27},
      {"a missing dump still wins", "missing", true, true, nullptr},
      {"empty dump setting", "", true, true, k30},
      {"profile smbios.bin", nullptr, true, true, k30},
      {"profile without smbios.bin", nullptr, true, false, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new empty directory for each case, so that "missing" names a path that cannot exist by
    // chance.
    tavixtest::TempDir empty;
    if (!c.dump) {
      ::unsetenv("TAVIX_SMBIOS_DUMP");
    } else if (std::string(c.dump) == "missing") {
      UseDump(empty.file("missing.bin"));
    } else if (*c.dump) {
      UseDump(Fixture(c.dump));
    } else {
      UseDump("");
    }
    std::unique_ptr<tavixtest::MachineProfile> profile;
    if (c.profile) {
      // Created before the load and kept until the end of the loop body, because the load is what
      // looks at the profile.
      profile.reset(new tavixtest::MachineProfile());
      if (c.profileSMBios)
        profile->CopySMBiosFixture(Fixture("smbios30-system.bin"));
    }
    fLog->ReleaseLogEntries();
    TLoaded loaded;
    if (!c.product) {
      EXPECT_EQ(kSMBiosNoTable, loaded.status);
      // A profile without the file stands for a machine without SMBIOS, so it is no cause for a
      // warning. A dump that was asked for and is missing does warn, which is why that case is
      // left out here.
      if (c.profile && !c.profileSMBios) {
        EXPECT_FALSE(AnyLogged(ILogger::eWarning)) << LogText();
      }
      continue;
    }
    ASSERT_EQ(kSMBiosSuccess, loaded.status) << LogText();
    EXPECT_EQ(Show(std::string(c.product)), Show(DecodeOurs(loaded.handle).product));
  }
  ::unsetenv("TAVIX_MACHINE_PROFILE");
}

// The writer turns the kernel's layout into the dump layout: for the
// fixture pair that is exactly the dump fixture of the same table.
TEST_F(SMBiosTest, WriterCopiesTheSystemTableAsADump) {
  tavixtest::TempDir dir;
  const std::string out = dir.file("smbios.bin");
  ASSERT_EQ(kSMBiosSuccess,
            smBiosWriteDump(Fixture("sysfs-smbios_entry_point").c_str(), Fixture("sysfs-DMI").c_str(), out.c_str()))
      << LogText();
  // Byte for byte, so the redone address, both checksums and the padding must match the fixture as
  // well as the table.
  EXPECT_EQ(tavixtest::ReadFile(Fixture("smbios27-system.bin")), tavixtest::ReadFile(out));
  struct stat info;
  ASSERT_EQ(0, ::stat(out.c_str(), &info));
  // The dump holds serial numbers, so its owner alone may read it.
  EXPECT_EQ(0600u, info.st_mode & 0777);
  UseDump(out);
  TLoaded loaded;
  ASSERT_EQ(kSMBiosSuccess, loaded.status) << LogText();
  const std::string dmidecode = DmidecodePath();
  if (!dmidecode.empty()) {
    std::string output;
    // Here dmidecode gives the expected values, and its output serves as the label of a mismatch.
    ExpectSame(DecodeWithDmidecode(dmidecode, out, output), DecodeOurs(loaded.handle), output);
  }

  // A 3.0 entry point: its address and maximum size are redone as well.
  const std::string three = tavixtest::ReadFile(Fixture("smbios30-system.bin"));
  const std::vector<uint8_t> bytes(three.begin(), three.end());
  // Ends at 0x18, without the padding, so MakeSMBiosDump has to fill up to 0x20 with zeros by
  // itself.
  std::vector<uint8_t> entry(bytes.begin(), bytes.begin() + 0x18);
  // The checksum is left unadjusted on purpose: the function does not check its input, and the
  // result can equal the fixture only if address and checksum are both redone.
  entry[0x10] = 0x30; // some physical address
  EXPECT_EQ(bytes, MakeSMBiosDump(entry, std::vector<uint8_t>(bytes.begin() + 0x20, bytes.end())));

  // A symbolic link at the target is replaced, not written through.
  const std::string other = dir.file("other");
  ASSERT_TRUE(tavixtest::WriteFile(other, "keep"));
  const std::string link = dir.file("link.bin");
  ASSERT_EQ(0, ::symlink(other.c_str(), link.c_str()));
  ASSERT_EQ(kSMBiosSuccess,
            smBiosWriteDump(Fixture("sysfs-smbios_entry_point").c_str(), Fixture("sysfs-DMI").c_str(), link.c_str()));
  EXPECT_EQ("keep", tavixtest::ReadFile(other));
  // lstat looks at the name itself; stat would follow a link that was still there and report the
  // regular file behind it.
  ASSERT_EQ(0, ::lstat(link.c_str(), &info));
  EXPECT_TRUE(S_ISREG(info.st_mode));

  // No source, no file; an unwritable place, no file either.
  EXPECT_EQ(kSMBiosNoTable,
            smBiosWriteDump(dir.file("none").c_str(), Fixture("sysfs-DMI").c_str(), dir.file("x.bin").c_str()));
  // The directory "no" does not exist. Both sources are readable, so the failure is the write's
  // and has its own status.
  EXPECT_EQ(kSMBiosWriteFailed, smBiosWriteDump(Fixture("sysfs-smbios_entry_point").c_str(),
                                                Fixture("sysfs-DMI").c_str(), dir.file("no/x.bin").c_str()));
  EXPECT_EQ(kSMBiosInvalidArgument, smBiosWriteDump(nullptr, nullptr, nullptr));
  // The source is read before the target is touched, so a failed read must leave no file, not even
  // an empty one.
  EXPECT_EQ(-1, ::access(dir.file("x.bin").c_str(), F_OK));
}

} // namespace
