// The chip entry decoders and the BIOS event-code table. The entries are
// synthetic: bytes written here for each case.
#include <cstring>
#include <memory>
#include <set>
#include <gtest/gtest.h>
#include <mgmtdriver/SPLibrary.h>
#include "MgmtLogTestSupport.h"
#include "testing/MachineProfile.h"
#include "vkz8_log.h"

using namespace NQORVTAVIX20;
using namespace mgmtlogtest;

namespace {

// A chip entry as the chip reader hands it over: the data bytes after the
// type, then the reply's last byte, which the reader clears.
tag_VKZ8_CMD_STRUCT Entry(unsigned char type, const std::vector<unsigned char>& data) {
  // The structure is zeroed first, so data bytes that a case leaves out read as 0.
  tag_VKZ8_CMD_STRUCT cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  cmd.data[kVKZ8TypeOffset] = type;
  // Data that would run past the array is dropped, but the length below still counts all of it.
  for (size_t i = 0; i < data.size() && kVKZ8DataOffset + i < sizeof(cmd.data); ++i)
    cmd.data[kVKZ8DataOffset + i] = data[i];
  // Counts the seven bytes before the data and the last byte after it: the eight characters of
  // "00019501" give 16.
  cmd.length = static_cast<unsigned char>(7 + data.size() + 1);
  return cmd;
}

// No terminating zero is added; in Entry the zeroed bytes after the code follow it.
std::vector<unsigned char> Text(const std::string& code) {
  return std::vector<unsigned char>(code.begin(), code.end());
}

struct TDecoded {
  std::string text;
  tag_SP_LOG_ENTRY_HEADER header;
};

// Runs one entry through parse_log_text, which must return 4 whatever the type. The entry is
// passed by value, so a caller can change its own copy and decode again. The driver may be null
// for external entries (0xE1), which are decoded without one here.
TDecoded Decode(tag_VKZ8_CMD_STRUCT cmd, SPLibrary* sp) {
  TDecoded d;
  // Starting from zero shows which header values the decoder really sets: the class 4 expected for
  // an unknown type cannot be left over from here.
  d.header = {0, 0};
  char text[kVKZ8TextSize];
  std::memset(text, 0, sizeof(text));
  EXPECT_EQ(parse_log_text(&cmd, &d.header, text, sp), 4);
  // The last place in the buffer must still hold the terminating zero, which the conversion to a
  // string below relies on.
  EXPECT_EQ(text[kVKZ8TextMax], '\0');
  d.text = text;
  return d;
}

// A driver whose chip reports the box identifier.
class TBoxDriver {
public:
  explicit TBoxDriver(int box)
      : fProfile("tavix-machine-profile 1\n# synthetic\nprobe skarn true\nbox-id " + std::to_string(box) + "\n") {
    // The driver is created once the profile is in place. Members are destroyed in reverse order
    // of declaration, so it also goes before the profile; keep fProfile declared first.
    fDriver.reset(new SPLibrary());
  }
  // The pointer stays owned by this object and is valid as long as it lives.
  SPLibrary* get() { return fDriver.get(); }

private:
  tavixtest::MachineProfile fProfile;
  std::unique_ptr<SPLibrary> fDriver;
};

} // namespace

TEST(Decoders, EntriesGiveTheirTextsAndClassesByTypeAndBox) {
  struct Case {
    // The box decides both the layout and the wording. A fan entry has three data bytes for box 1
    // and eight for box 0, and a regulator failure names CPUs for box 2 but a VRM number for box
    // 5.
    int box;
    unsigned char type;
    // The data are mostly bit masks. For the power supplies of box 0, {0x07, 0x05, 0x01, 0x06}:
    // bit 1 is set in the first byte and clear in the second, so supply 2 is missing; bits 1 and 2
    // of the fourth byte report AC power removed for supplies 2 and 3. Supplies count from 1, but
    // backplane devices count from 0, with the second backplane starting at 12.
    std::vector<unsigned char> data;
    // Compared character by character, so trailing blanks, absent blanks between sentences and the
    // empty names of unnamed bits belong to the expected text. Tidying them here would break the
    // rows.
    const char* text;
    int entryClass;
  } cases[] = {
      // Fans
      {1, 0xA2, {0x0B, 0x09, 0x08}, "Fan 2 missing. Fan 3 failed.", 4},
      {0, 0xA2, {0, 0, 0x07, 0x00, 0x07, 0x00, 0x00, 0x00}, "All fans present and functioning.", 51},
      {5, 0xA2, {0xFF, 0x03, 0x01, 0x00}, "Fan 2 missing. ", 4},
      {3, 0xA2, {0, 0, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03}, "Fans 1, 2 missing. Fans 1, 2 failed.", 4},
      {255, 0xA2, {0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00}, "All fans present and functioning.", 51},
      // Power supplies
      {2, 0xA3, {0x01, 0x01, 0x00, 0x00}, "All power supplies present and functioning.", 51},
      {5, 0xA3, {0x01, 0x01, 0x00, 0x01}, "Power supply 1 has AC Power Removed.", 4},
      {0,
       0xA3,
       {0x07, 0x05, 0x01, 0x06},
       "Power supply 2 missing. Power supplies 2, 3 Fault. Power supplies 2, 3 have AC Power Removed.",
       4},
      {4, 0xA3, {0x04, 0x04, 0x00, 0x04}, "Power supply 3 Fault. Power supply 3 has AC Power Removed.", 4},
      // Temperatures
      {0, 0xA4, {0, 0, 0, 0}, "System temperatures operating in normal range", 51},
      {0, 0xA4, {0x02, 0, 0, 0x01}, "Over temperature: CPU 1 thermal trip", 4},
      {3, 0xA4, {0x00, 0x01, 0, 0, 0, 0, 0}, "Over temperature: Ambient. Warning threshold reached", 4},
      {1, 0xA4, {0x01, 0x08, 0x06, 0}, "Over temperature: CPU 1, CPU 2. Server is powering off now", 4},
      {0, 0xA4, {0, 0x30, 0, 0}, "Over temperature: , . Shutting down O/S and powering off server", 4},
      {3, 0xA4, {0, 0, 0, 0, 0, 0, 0x11}, "Over temperature: CPU 1, CPU 1 thermal trip", 4},
      // Disk backplanes
      {0, 0xA5, {0x01, 0x01, 0x00, 0x01, 0x00, 0x00}, "DASD backplane 2: device 12 missing. ", 4},
      {6, 0xA5, {0x03, 0x03, 0x00, 0x00, 0x00, 0x00}, "All DASD backplanes and devices present and functioning.", 51},
      {0, 0xA5, {0x01, 0x03, 0x00, 0x00, 0x00, 0x00}, "", 4},
      {0,
       0xA5,
       {0x0C, 0x04, 0x0C, 0x00, 0x00, 0x00},
       "DASD backplane 1: device 3 missing. DASD backplane 1: devices 2, 3 failed.",
       4},
      {0,
       0xA5,
       {0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
       "DASD backplane 1: device 0 failed.DASD backplane 2: device 12 failed.",
       4},
      // Voltages and regulators
      {2, 0xA6, {0x00, 0x03}, "VRMs on CPU 1, CPU 2 failed", 4},
      {5, 0xA6, {0x00, 0x01}, "VRM 1 failed", 4},
      {0, 0xA6, {0x00, 0x00}, "All system board voltages within normal ranges. All VRMs present and functioning.", 51},
      {1, 0xA6, {0x01, 0x20}, "System board voltages not in normal range. VRM on Memory failed", 51},
      {3, 0xA6, {0x00, 0xC1}, "VRMs on CPU 1,  failed", 4}, // bits 6 and 7 have no name
      {7, 0xA6, {0x00, 0x0C}, "VRM 3 failed", 4},
      // Voltage faults
      {0, 0xA7, {0x81}, "Voltage fault: Emergency Power, Non-Redundant", 4},
      {0, 0xA7, {0x00}, "No voltage faults reported", 51},
      {1, 0xA7, {0x09}, "Voltage fault: 12V A, ", 4},
      {2, 0xA7, {0xC0}, "Voltage fault: Non-Redundant, Overspec", 4},
      {6, 0xA7, {0x83}, "Voltage fault: Emergency Power, OverSpec, Non-Redundant", 4},
      {255, 0xA7, {0x02}, "Voltage fault: 5V A", 4},
      // Watchdog
      {0, 0xAD, {0}, "Server restarted:  POST watchdog timed out", 4},
      {0, 0xAD, {1}, "Server restarted:  O/S watchdog timed out", 4},
      {3, 0xAD, {7}, "Server restarted:  Unknown Watchdog Triggered.", 4},
      // System management interrupts
      {3, 0xAE, {0x00}, "SMI ", 4},
      {3, 0xAE, {0x03}, "SMI CPU 1 i-error, CPU 2 i-error", 4},
      {5, 0xAE, {0xC1}, "SMI CPU 1 Ierror, Invalid configuration of microprocessors or VRMs, SMI RTC Update", 4},
      {255, 0xAE, {0x0C}, "SMI CPU 1 error, CPU 2 error", 4},
      {0, 0xAE, {0x11}, "SMI s-error, ", 4}, // bit 4 has no name
      // External entries
      {0, 0xE1, Text("00019501"), "BIOS message: Processor P01 is not functioning.", 4},
      {0, 0xE1, Text("FFFFFFFF"), "BIOS message: Message not found.", 4},
      {0, 0xE1, Text("ZZ9"), "BIOS message: BIOS code not found: ZZ9", 4},
      {0, 0xE1, {0xFF, '1', '2'}, "Invalid log entry.", 4},
      // A type without a decoder
      {0, 0x55, {1, 2, 3}, "", 4},
  };
  // One driver per box, created when a row first needs it and kept to the end of the test.
  std::map<int, std::unique_ptr<TBoxDriver>> drivers;
  for (const Case& c : cases) {
    if (!drivers.count(c.box))
      drivers[c.box].reset(new TBoxDriver(c.box));
    // The expected texts hold for this box alone, so a driver that reports another one stops the
    // test.
    ASSERT_EQ(drivers[c.box]->get()->getskarnBoxID(), c.box);
    TDecoded d = Decode(Entry(c.type, c.data), drivers[c.box]->get());
    const std::string what = "box " + std::to_string(c.box) + " type " + std::to_string(c.type);
    EXPECT_EQ(d.text, c.text) << what;
    EXPECT_EQ(d.header.entryClass, c.entryClass) << what;
    // The length includes the terminating zero. The backplane row with an empty text therefore has
    // length 1, while the type without a decoder has 0.
    EXPECT_EQ(d.header.length, c.type == 0x55 ? 0u : std::strlen(c.text) + 1) << what;
  }
}

TEST(Decoders, TextsStopAtNinetyNineCharacters) {
  TBoxDriver driver(0);
  // All eight supplies are reported in all three sentences. The first two take 47 and 45
  // characters, which leaves 7 for the third, so the text ends in "Power s".
  TDecoded d = Decode(Entry(0xA3, {0xFF, 0x00, 0x00, 0xFF}), driver.get());
  const std::string full =
      "Power supplies 1, 2, 3, 4, 5, 6, 7, 8 missing. Power supplies 1, 2, 3, 4, 5, 6, 7, 8 Fault. "
      "Power supplies 1, 2, 3, 4, 5, 6, 7, 8 have AC Power Removed.";
  EXPECT_EQ(d.text, full.substr(0, 99));
  // 99 characters and the terminating zero.
  EXPECT_EQ(d.header.length, 100);
}

TEST(Decoders, ExternalEntriesReadTheirCodeOnlyWithinTheDataArea) {
  // A claimed length far beyond the entry: the code still ends at the data
  // area's end; a length under 5 copies nothing.
  tag_VKZ8_CMD_STRUCT cmd = Entry(0xE1, {});
  // Fills the whole data area, so no zero byte inside it ends the code early.
  std::memset(cmd.data + kVKZ8DataOffset, 'A', sizeof(cmd.data) - kVKZ8DataOffset);
  cmd.length = 255;
  // The fixed words before the code take 35 characters, which leaves room for 64 of the code
  // within the limit of 99.
  EXPECT_EQ(Decode(cmd, nullptr).text, "BIOS message: BIOS code not found: " + std::string(99 - 35, 'A'));
  cmd.length = 4;
  EXPECT_EQ(Decode(cmd, nullptr).text, "BIOS message: BIOS code not found: ");
}

TEST(Decoders, BiosTableHoldsItsRowsOnceInOrder) {
  // Stops here on another size, since the indexes below reach 90. A new row changes this number,
  // may shift the indexes below, and also affects the trace test, which expects 91 steps and code
  // 1601 at index 40.
  ASSERT_EQ(fVLMAlerts.size(), 91u);
  std::set<std::string> codes;
  for (const TVLMAlert& row : fVLMAlerts) {
    EXPECT_FALSE(row.code.empty());
    EXPECT_FALSE(row.message.empty()) << row.code;
    // The insertion reports false when the code is already in the set, which reveals a duplicate.
    EXPECT_TRUE(codes.insert(row.code).second) << row.code << " twice";
  }
  struct Row {
    size_t index;
    const char* code;
    // The message as stored in the table. Row 49 has no closing full stop here, while the decoded
    // text for 00019501 ends with one.
    const char* message;
  } rows[] = {
      {0, "062", "Three consecutive boot failures. Using default CMOS config"},
      {34, "11XX", "Serial port 1 or 2 error"},
      {49, "00019501", "Processor P01 is not functioning"},
      {71, "I9990650", "AC power has been restored."},
      {90, "FFFFFFFF", "Message not found"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(fVLMAlerts[r.index].code, r.code);
    EXPECT_EQ(fVLMAlerts[r.index].message, r.message);
  }
}

TEST(Decoders, ExternalEntriesTraceTheirWalkToTheCoreLog) {
  TLogWatch log;
  TDecoded found = Decode(Entry(0xE1, Text("1601")), nullptr);
  EXPECT_EQ(found.text, "BIOS message: The Service Processor is not responding.");
  EXPECT_EQ(log.Count(ILogger::eDebug, "MGMTLOG::external_log_text()::Entered."), 1);
  EXPECT_EQ(log.Count(ILogger::eDebug, "MGMTLOG::external_log_text()::num_items = 91"), 1);
  // The walk does not stop at a match: code 1601 is found at index 40, and all 91 rows are still
  // traced.
  EXPECT_EQ(log.CountPrefix(ILogger::eVerbose, "i = "), 91);
  EXPECT_EQ(log.Count(ILogger::eVerbose, "i = 40. BIOS is 1601. Text is The Service Processor is not responding."), 1);
  // The size 39 counts the message without its closing full stop.
  EXPECT_EQ(log.Count(ILogger::eDebug, "MGMTLOG::external_log_text()::The BIOS code found is 1601. Text is The "
                                       "Service Processor is not responding. Size is 39."),
            1);
  EXPECT_EQ(log.Count(ILogger::eDebug, "MGMTLOG::external_log_text()::FoundCode = 1"), 1);
  EXPECT_EQ(log.Count(ILogger::eDebug, "MGMTLOG::external_log_text()::Final log_text is: " + found.text), 1);

  TLogWatch missing;
  // A code without a row ends with FoundCode = 0 and is itself put into the text. FFFFFFFF
  // differs: it has a row of its own, whose message is "Message not found".
  Decode(Entry(0xE1, Text("0002")), nullptr);
  EXPECT_EQ(missing.Count(ILogger::eDebug, "MGMTLOG::external_log_text()::FoundCode = 0"), 1);
  EXPECT_EQ(missing.Count(ILogger::eDebug, "MGMTLOG::external_log_text()::This BIOS code was not found: 0002."), 1);
  EXPECT_EQ(missing.Count(ILogger::eDebug,
                          "MGMTLOG::external_log_text()::BIOSMessageStr = BIOS message: BIOS code not found: 0002"),
            1);
}
