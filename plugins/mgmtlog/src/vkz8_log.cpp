// Decoders of the chip's event-log entries and the BIOS event-code table.
#include "vkz8_log.h"

#include <cstring>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <mgmtdriver/SPLibrary.h>

using namespace NQORVTAVIX20;

namespace {

// Box identifiers the layouts tell apart; anything else takes the layout of
// the "other" rows.
unsigned char BoxId(SPLibrary* sp) { return sp ? sp->getskarnBoxID() : 0xFF; }

// Tests the box identifier against the families that share a layout. BoxId gives 0xFF when there
// is no driver, and no list in the decoders holds 255, so a call without a driver ends in each
// decoder's last branch.
bool IsBox(unsigned char box, std::initializer_list<int> boxes) {
  for (int b : boxes)
    if (box == b)
      return true;
  return false;
}

// Reads data byte Dn: D(cmd, 0) is data[5], the byte right after the entry type. Callers must keep
// n below 95 to stay inside the 100-byte array; the mask decoders use small fixed offsets and
// external_log_text limits its loop count.
unsigned char D(const tag_VKZ8_CMD_STRUCT* cmd, int n) { return cmd->data[kVKZ8DataOffset + n]; }
// Joins two data bytes into one 16-bit mask. Both offsets are given because the halves need not be
// neighbours: the DASD layout keeps them three bytes apart, so D0 = 0x0F and D3 = 0x01 become
// 0x010F.
unsigned int D16(const tag_VKZ8_CMD_STRUCT* cmd, int low, int high) {
  return D(cmd, low) | (static_cast<unsigned int>(D(cmd, high)) << 8);
}

// Appends to the caller's text buffer; whatever would pass the buffer's
// last text character is dropped.
void Append(char* text, const std::string& more) {
  // The bounded count keeps `used` at 99 or less, so the subtraction for `room` cannot wrap
  // around. With 90 characters in the buffer and 20 more to add, room is 9, nine are copied and
  // the terminator lands on index 99, the last byte.
  size_t used = strnlen(text, kVKZ8TextMax);
  size_t room = kVKZ8TextMax - used;
  size_t n = more.size() < room ? more.size() : room;
  std::memcpy(text + used, more.data(), n);
  text[used + n] = '\0';
}

// Must run after the last Append, because it measures the finished text. The result lies between 1
// and 100, which fits the byte, and an empty text still gives 1; that keeps 0 free as
// parse_log_text's sign for a type without a decoder.
void Finish(tag_SP_LOG_ENTRY_HEADER* header, const char* text) {
  header->length = static_cast<unsigned char>(strnlen(text, kVKZ8TextMax) + 1);
}

// Lists the numbers with a separator between neighbours, so {1, 3} becomes "1, 3" and an empty
// list becomes an empty text.
std::string Numbers(const std::vector<int>& numbers) {
  std::string out;
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i)
      out += ", ";
    out += std::to_string(numbers[i]);
  }
  return out;
}

// The names of the set bits of a fixed-name list: a name is followed by a
// separator when a higher bit of the mask is set (named or not), except the
// last name of the row.
std::string Named(unsigned int mask, const std::vector<const char*>& names) {
  // Finds the last position that has a real name. Empty names are placeholders that keep a name's
  // index equal to its bit number, so they may stand in the middle of the row or at its end and
  // must not be removed.
  int last = -1;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] && *names[i])
      last = static_cast<int>(i);
  std::string out;
  for (int i = 0; i <= last; ++i) {
    if (!(mask & (1u << i)) || !names[i] || !*names[i])
      continue;
    out += names[i];
    // Looks at the mask's higher bits, not at the names still to come. With the names s-error,
    // p-error, CPU 1 error and CPU 2 error, mask 0x03 gives "s-error, p-error", while 0x11 gives
    // "s-error, " because bit 4 is set but has no name.
    if (i != last && (mask >> (i + 1)) != 0)
      out += ", ";
  }
  return out;
}

// Every set bit of the mask in turn, an empty name where the list has none.
std::string Joined(unsigned int mask, int bits, const std::vector<const char*>& names) {
  // Unlike Named, this places a separator before every set bit but the first, so an unnamed sensor
  // still leaves its place in the list. With the eleven names of box 3, mask 0x0005 gives "CPU 1,
  // CPU 3" and mask 0x1001 gives "CPU 1, ".
  std::string out;
  bool first = true;
  for (int i = 0; i < bits; ++i) {
    if (!(mask & (1u << i)))
      continue;
    if (!first)
      out += ", ";
    first = false;
    // The name list may be shorter than `bits`, as with eleven names for sixteen bits, so the
    // index is checked before the list is read.
    if (static_cast<size_t>(i) < names.size() && names[i])
      out += names[i];
  }
  return out;
}

// Picks the singular prefix for exactly one item: {2} gives "Fan 2" and {2, 4} gives "Fans 2, 4".
// An empty list would yield the plural prefix without a number, which is why callers test for
// empty first.
std::string Counted(const std::vector<int>& items, const char* one, const char* more) {
  return std::string(items.size() == 1 ? one : more) + Numbers(items);
}

void CoreLog(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

// Codes are matched as whole texts, so leading zeros count and "00180700" is a different code from
// "180700". The FFFFFFFF row is an ordinary row, found when an entry carries that very code; a
// code that matches no row gets its own wording in external_log_text.
const TVLMAlert kAlertRows[] = {
    {"062", "Three consecutive boot failures. Using default CMOS config"},
    {"101", "System and processor error"},
    {"102", "System and processor error"},
    {"106", "System and processor error"},
    {"111", "Channel check error"},
    {"114", "Adapter ROM error"},
    {"129", "Internal cache error"},
    {"151", "Real time clock error"},
    {"161", "Real time clock battery error"},
    {"162", "Device configuration error"},
    {"163", "Real time clock error"},
    {"164", "Memory configuration changed"},
    {"175", "Hardware error"},
    {"176", "Cover or cable removed"},
    {"177", "Security hardware error"},
    {"178", "Security hardware error"},
    {"184", "Power On password corrupted"},
    {"185", "Drive startup sequence info corrupted"},
    {"186", "Security hardware control logic failed"},
    {"187", "VPD serial number not set"},
    {"188", "Bad EEPROM CRC #2"},
    {"189", "Attempt to access system with bad password"},
    {"201", "Memory test error"},
    {"229", "Cache error"},
    {"262", "DRAM parity config error"},
    {"289", "DIMM disabled by POST or User"},
    {"301", "Keyboard or keyboard controller error"},
    {"303", "Keyboard controller error"},
    {"602", "Invalid diskette boot record"},
    {"604", "Diskette drive error"},
    {"605", "Diskette drive unlock failure"},
    {"662", "Diskette drive config error"},
    {"762", "Coprocessor config error"},
    {"962", "Parallel port error"},
    {"11XX", "Serial port 1 or 2 error"},
    {"1301", "I2C cable to front panel not found"},
    {"1302", "I2C cable from system board to power on and reset"},
    {"1303", "I2C cable from system board to power backplane not found"},
    {"1304", "I2C cable to Diagnostic LED panel not detected."},
    {"1600", "The Service Processor is not functioning"},
    {"1601", "The Service Processor is not responding"},
    {"1762", "Fixed Disk config error"},
    {"178X", "Fixed Disk error"},
    {"1962", "Drive has no boot sector"},
    {"2400", "Video adapter error"},
    {"2462", "Video memory config error"},
    {"5962", "IDE CD-ROM config error"},
    {"0001200", "Machine check architecture error"},
    {"0001295", "ECC circuit check error"},
    {"00019501", "Processor P01 is not functioning"},
    {"00019502", "Processor P02 is not functioning"},
    {"00019701", "Processor P01 failed POSTSTAT"},
    {"00019702", "Processor P02 failed POSTSTAT"},
    {"00151700", "Started Hot Spare Memory copy"},
    {"00151710", "Completed Hot Spare Memory copy"},
    {"00180100", "No room for PCI option ROM"},
    {"00180200", "No more IO space avail PCI adapter"},
    {"00180300", "No more memory above 1M for PCI adapter"},
    {"00180400", "No more memory below 1M for PCI adapter"},
    {"00180500", "PCI option ROM checksum error"},
    {"00180600", "PCI device POSTSTAT test failure"},
    {"00180700", "General PCI error"},
    {"00180800", "General PCI error"},
    {"01295085", "ECC checking hardware test error"},
    {"01298001", "No update data for Processor 01"},
    {"01298002", "No update data for Processor 02"},
    {"01298101", "Bad update data for Processor 01"},
    {"01298102", "Bad update data for Processor 02"},
    {"I9990301", "Fixed Boot Sector error"},
    {"I9990305", "Fixed Boot Sector error, no operating system installed"},
    {"8603", "Pointing device error"},
    {"I9990650", "AC power has been restored."},
    {"00150000", "Single bit error detected"},
    {"00150100", "Multi bit error detected"},
    {"00150200", "SERR: Addr. or Spec. Cyc. DPE"},
    {"00150300", "SERR: Received Target Abort"},
    {"00150400", "SERR: Device Signaled SERR"},
    {"00150500", "PERR: Master Read parity error"},
    {"00150600", "PERR: Master Write parity error"},
    {"00150700", "PERR: Slave signaled parity error"},
    {"00150800", "SERR Detected on PCI bus"},
    {"00150900", "PERR Detected on PCI bus"},
    {"00151000", "SERR: Signaled Target Abort"},
    {"00151100", "MCA: Recoverable Error Detected"},
    {"00151200", "MCA: Unrecoverable Error Detected"},
    {"00151300", "MCA: Excessive Recoverable Errors"},
    {"00151400", "Rebuilding PCI BUS Map"},
    {"00151500", "Excessive Single Bit Errors Detected"},
    {"00151600", "WARNING: Memory Socket ECC Failure"},
    {"00151720", "Parity Error Detected on Processor Bus"},
    {"FFFFFFFF", "Message not found"},
};

} // namespace

// Copies the rows above into the shared table. Both objects are built at load time in the order
// they stand in this source, so the array has to stay above the vector. The extern declaration in
// the header gives this const object its external linkage.
const std::vector<TVLMAlert> fVLMAlerts(std::begin(kAlertRows), std::end(kAlertRows));

// Sets class 4 before dispatching, so a decoder touches the class only to change it to 51. A
// decoder called directly therefore leaves the caller's class in place unless it makes that
// change. The decoders' own return values are not used.
int parse_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, SPLibrary* sp) {
  header->entryClass = kEntryClassLog;
  switch (cmd->data[kVKZ8TypeOffset]) {
  case kVKZ8Fan:
    fan_log_text(cmd, header, text, sp);
    break;
  case kVKZ8Power:
    power_log_text(cmd, header, text, sp);
    break;
  case kVKZ8Temperature:
    temp_log_text(cmd, header, text, sp);
    break;
  case kVKZ8Dasd:
    dasd_log_text(cmd, header, text, sp);
    break;
  case kVKZ8Voltage:
    volt_log_text(cmd, header, text, sp);
    break;
  case kVKZ8VoltageFault:
    volt_fault_log_text(cmd, header, text, sp);
    break;
  case kVKZ8Watchdog:
    wdog_log_text(cmd, header, text, sp);
    break;
  case kVKZ8Smi:
    smi_log_text(cmd, header, text, sp);
    break;
  case kVKZ8External:
    external_log_text(cmd, header, text, sp);
    break;
  default:
    // The text buffer is left alone here, and the zero length tells the caller that no decoder
    // ran.
    header->length = 0;
    break;
  }
  return 4;
}

// Reads three masks, configured, present and failed, whose place and width depend on the box, then
// names the fans that are configured but absent or failed. A fan can appear in both lists, since
// the two tests are independent.
int fan_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, SPLibrary* sp) {
  const unsigned char box = BoxId(sp);
  unsigned int configured, present, failed;
  if (IsBox(box, {1, 2})) {
    configured = D(cmd, 0), present = D(cmd, 1), failed = D(cmd, 2);
  } else if (IsBox(box, {4, 5, 6})) {
    configured = D(cmd, 1), present = D(cmd, 2), failed = D(cmd, 3);
  } else {
    // The remaining boxes use 16-bit masks in byte pairs that start at D2. The two branches above
    // read single bytes, so their bits 8 to 15 are zero and the shared sixteen-bit loop passes
    // over them.
    configured = D16(cmd, 2, 3), present = D16(cmd, 4, 5), failed = D16(cmd, 6, 7);
  }
  std::vector<int> missing, broken;
  int fan = 0;
  for (int bit = 0; bit < 16; ++bit) {
    if (!(configured & (1u << bit)))
      continue;
    // Fans are numbered by counting configured bits, not by bit position. With configured 0x0B and
    // present 0x03, bits 0, 1 and 3 are fans 1, 2 and 3, and the text reads "Fan 3 missing. ". The
    // count must advance before either test, so that both lists use the same number.
    ++fan;
    if (!(present & (1u << bit)))
      missing.push_back(fan);
    if (failed & (1u << bit))
      broken.push_back(fan);
  }
  if (missing.empty() && broken.empty()) {
    Append(text, "All fans present and functioning.");
    header->entryClass = kEntryClassNormal;
  } else {
    if (!missing.empty())
      Append(text, Counted(missing, "Fan ", "Fans ") + " missing. ");
    if (!broken.empty())
      Append(text, Counted(broken, "Fan ", "Fans ") + " failed.");
  }
  Finish(header, text);
  return 0;
}

// Compares four one-byte masks. Supplies are numbered by bit position plus one, unlike the fans,
// so a gap in the installed mask leaves a gap in the numbers.
int power_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, SPLibrary* sp) {
  const unsigned char box = BoxId(sp);
  const unsigned int installed = D(cmd, 0), present = D(cmd, 1), acRemoved = D(cmd, 3);
  unsigned int inOrder = D(cmd, 2);
  if (IsBox(box, {4, 5, 6})) {
    // A supply without AC power reports itself out of order; that is not a
    // fault of its own.
    for (int bit = 0; bit < 2; ++bit) {
      // For example, present 0x03, inOrder 0x01 and acRemoved 0x02 raise inOrder to 0x03, and the
      // text is just "Power supply 2 has AC Power Removed." The present bit is required, so an
      // absent supply keeps its cleared in-order bit.
      const unsigned int b = 1u << bit;
      if ((present & b) && !(inOrder & b) && (acRemoved & b))
        inOrder |= b;
    }
  }
  std::vector<int> missing, fault, noAC;
  for (int bit = 0; bit < 8; ++bit) {
    const unsigned int b = 1u << bit;
    if (!(installed & b))
      continue;
    if (!(present & b))
      missing.push_back(bit + 1);
    // On box 2 the in-order mask plays no part in the result. On the other boxes an absent supply
    // whose in-order bit is clear enters both lists: installed 0x03 with present and inOrder 0x01
    // gives "Power supply 2 missing. Power supply 2 Fault. ".
    if (!(inOrder & b) && box != 2)
      fault.push_back(bit + 1);
    if (acRemoved & b)
      noAC.push_back(bit + 1);
  }
  if (missing.empty() && fault.empty() && noAC.empty()) {
    Append(text, "All power supplies present and functioning.");
    header->entryClass = kEntryClassNormal;
  } else {
    if (!missing.empty())
      Append(text, Counted(missing, "Power supply ", "Power supplies ") + " missing. ");
    if (!fault.empty())
      Append(text, Counted(fault, "Power supply ", "Power supplies ") + " Fault. ");
    if (!noAC.empty())
      Append(text, Counted(noAC, "Power supply ", "Power supplies ") + (noAC.size() == 1 ? " has" : " have") +
                       " AC Power Removed.");
  }
  Finish(header, text);
  return 0;
}

// Reads one mask per level of overheating, picks the name rows of the box and reports one level.
// Names and masks must change together, since a name's index is its bit number.
int temp_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, SPLibrary* sp) {
  const unsigned char box = BoxId(sp);
  unsigned int warning, shutdown, powerOff, trip;
  int bits;
  std::vector<const char*> names, tripNames;
  if (box == 3) {
    warning = D16(cmd, 0, 1), shutdown = D16(cmd, 2, 3), powerOff = D16(cmd, 4, 5), trip = D(cmd, 6);
    bits = 16;
    names = {"CPU 1",  "CPU 2",  "CPU 3",   "CPU 4",    "DASD 1",  "DASD 2",
             "DASD 3", "DASD 4", "Ambient", "CPU Area", "PCI Area"};
    // Thermal trips have eight bits but four processors here, so bits 0 and 4 both name CPU 1. A
    // trip mask of 0x11 thus gives "CPU 1, CPU 1".
    tripNames = {"CPU 1", "CPU 2", "CPU 3", "CPU 4", "CPU 1", "CPU 2", "CPU 3", "CPU 4"};
  } else {
    warning = D(cmd, 0), shutdown = D(cmd, 1), powerOff = D(cmd, 2), trip = D(cmd, 3);
    bits = 8;
    if (IsBox(box, {1, 2})) {
      names = {"Rsrvd", "CPU 1", "CPU 2", "DASD 1", "DASD 2", "DASD 3"};
      tripNames = {"Rsrvd", "CPU 1", "CPU 2", "DASD 1", "DASD 2", "DASD 3"};
    } else {
      names = {"Rsrvd", "CPU 1", "CPU 2", "DASD 1"};
      tripNames = {"CPU 1", "CPU 2", "Rsrvd", "Rsrvd", "CPU 1", "CPU 2", "Rsrvd", "Rsrvd"};
    }
  }
  // The tests run from the gravest level down, and the first nonzero mask decides the whole text.
  // On box 1, warning 0x02 together with shutdown 0x02 reports just the shutdown of CPU 1; testing
  // the warning first would hide the graver state.
  if (!warning && !shutdown && !powerOff && !trip) {
    Append(text, "System temperatures operating in normal range");
    header->entryClass = kEntryClassNormal;
  } else if (trip) {
    Append(text, "Over temperature: " + Joined(trip, 8, tripNames) + " thermal trip");
  } else if (powerOff) {
    Append(text, "Over temperature: " + Joined(powerOff, bits, names) + ". Server is powering off now");
  } else if (shutdown) {
    Append(text, "Over temperature: " + Joined(shutdown, bits, names) + ". Shutting down O/S and powering off server");
  } else {
    Append(text, "Over temperature: " + Joined(warning, bits, names) + ". Warning threshold reached");
  }
  Finish(header, text);
  return 0;
}

// Each mask covers two backplanes: the low byte is the first and the high byte the second, with
// the high bytes stored together in D3 to D5.
int dasd_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, SPLibrary*) {
  const unsigned int installed = D16(cmd, 0, 3), present = D16(cmd, 1, 4), failed = D16(cmd, 2, 5);
  if (present == installed && failed == 0) {
    Append(text, "All DASD backplanes and devices present and functioning.");
    header->entryClass = kEntryClassNormal;
    Finish(header, text);
    return 0;
  }
  std::vector<int> missing[2], broken[2];
  for (int bit = 0; bit < 16; ++bit) {
    const unsigned int b = 1u << bit;
    if (!(installed & b))
      continue;
    const int plane = bit < 8 ? 0 : 1;
    // Devices of the first backplane are numbered 0 to 7 and those of the second 12 to 19. Bit 9,
    // for instance, gives 13 and the text "DASD backplane 2: device 13 missing. ".
    const int device = bit < 8 ? bit : bit + 4;
    if (!(present & b))
      missing[plane].push_back(device);
    if (failed & b)
      broken[plane].push_back(device);
  }
  for (int plane = 0; plane < 2; ++plane)
    if (!missing[plane].empty())
      Append(text, "DASD backplane " + std::to_string(plane + 1) + ": " +
                       Counted(missing[plane], "device ", "devices ") + " missing. ");
  for (int plane = 0; plane < 2; ++plane)
    if (!broken[plane].empty())
      Append(text, "DASD backplane " + std::to_string(plane + 1) + ": " +
                       Counted(broken[plane], "device ", "devices ") + " failed.");
  Finish(header, text);
  return 0;
}

int volt_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, SPLibrary* sp) {
  const unsigned char box = BoxId(sp);
  const unsigned int board = D(cmd, 0), vrms = D(cmd, 1);
  if (!board && !vrms) {
    Append(text, "All system board voltages within normal ranges. ");
    Append(text, "All VRMs present and functioning.");
    header->entryClass = kEntryClassNormal;
  }
  if (board) {
    Append(text, "System board voltages not in normal range. ");
    header->entryClass = kEntryClassNormal;
  }
  // Separate from the board test, so one entry can carry both sentences; the board sentence ends
  // with a blank to make room for this one.
  if (vrms) {
    if (IsBox(box, {1, 2, 3})) {
      // Clearing the lowest set bit leaves zero exactly when one bit was set. For 0x04 the result
      // is 0 and the text starts "VRM on "; 0x05 leaves 0x04, giving "VRMs on CPU 1, CPU 3
      // failed".
      const bool one = (vrms & (vrms - 1)) == 0;
      Append(text, std::string(one ? "VRM on " : "VRMs on ") +
                       Named(vrms, {"CPU 1", "CPU 2", "CPU 3", "CPU 4", "Planar", "Memory"}) + " failed");
    } else {
      Append(text, Named(vrms, {"VRM 1", "VRM 2", "VRM 3"}) + " failed");
    }
  }
  Finish(header, text);
  return 0;
}

int volt_fault_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, SPLibrary* sp) {
  const unsigned char box = BoxId(sp);
  const unsigned int mask = D(cmd, 0);
  if (!mask) {
    Append(text, "No voltage faults reported");
    header->entryClass = kEntryClassNormal;
    Finish(header, text);
    return 0;
  }
  // The empty names hold the place of bits without a name. On box 1, mask 0x41 gives "12V A,
  // Non-Redundant". Even the fullest row, the last one with all eight bits set, makes 86
  // characters and fits the buffer.
  std::vector<const char*> names;
  if (box == 1)
    names = {"12V A", "5V A", "12V B", "", "", "", "Non-Redundant", "Overspec"};
  else if (box == 2)
    names = {"240V-Amps", "", "", "", "", "", "Non-Redundant", "Overspec"};
  else if (IsBox(box, {4, 5, 6}))
    names = {"Emergency Power", "OverSpec", "", "", "", "", "", "Non-Redundant"};
  else
    names = {"Emergency Power", "5V A", "12V A", "12V B", "12V C", "12V D", "12V E", "Non-Redundant"};
  Append(text, "Voltage fault: " + Named(mask, names));
  Finish(header, text);
  return 0;
}

int wdog_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, SPLibrary*) {
  // D0 is a plain value here, not a bit mask. There is no all-is-well case, so the class set by
  // parse_log_text stays.
  switch (D(cmd, 0)) {
  case 0:
    Append(text, "Server restarted:  POST watchdog timed out");
    break;
  case 1:
    Append(text, "Server restarted:  O/S watchdog timed out");
    break;
  default:
    Append(text, "Server restarted:  Unknown Watchdog Triggered.");
    break;
  }
  Finish(header, text);
  return 0;
}

int smi_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, SPLibrary* sp) {
  const unsigned char box = BoxId(sp);
  const unsigned int mask = D(cmd, 0);
  // For boxes 4, 5 and 6 the names carry "SMI" themselves, because the configuration name must
  // appear without it; the other branches put it once in front of the list.
  if (box == 3)
    Append(text, "SMI " + Named(mask, {"CPU 1 i-error", "CPU 2 i-error", "CPU 3 i-error", "CPU 4 i-error",
                                       "PCI 0 error", "PCI 1 error", "PCI 2 error"}));
  else if (IsBox(box, {4, 5, 6}))
    Append(text, Named(mask, {"SMI CPU 1 Ierror", "SMI CPU 2 Ierror", "", "", "", "",
                              "Invalid configuration of microprocessors or VRMs", "SMI RTC Update"}));
  else
    Append(text, "SMI " + Named(mask, {"s-error", "p-error", "CPU 1 error", "CPU 2 error"}));
  Finish(header, text);
  return 0;
}

int external_log_text(tag_VKZ8_CMD_STRUCT* cmd, tag_SP_LOG_ENTRY_HEADER* header, char* text, SPLibrary*) {
  CoreLog(ILogger::eDebug, "MGMTLOG::external_log_text()::Entered.");
  // 0xFF in the first byte marks an entry without a code, so the table is not searched.
  if (D(cmd, 0) == 0xFF) {
    Append(text, "Invalid log entry.");
    Finish(header, text);
    return 0;
  }
  // The code runs from D0 to the first zero byte; the copy never passes the
  // data area, whatever length the structure claims.
  std::string code;
  // A length below 5 makes this negative, and the loop then takes nothing. The room is 100 - 5 =
  // 95 bytes, so a claimed length of 255 gives 250 and is held to 95.
  const int claimed = static_cast<int>(cmd->length) - 5;
  const int room = static_cast<int>(sizeof(cmd->data)) - kVKZ8DataOffset;
  const int count = claimed < room ? claimed : room;
  for (int i = 0; i < count && D(cmd, i) != 0; ++i)
    code += static_cast<char>(D(cmd, i));

  CoreLog(ILogger::eDebug, "MGMTLOG::external_log_text()::num_items = " + std::to_string(fVLMAlerts.size()));
  std::string result;
  bool found = false;
  // The search does not stop at a match: each row is written to the verbose log, and a code listed
  // twice would add both messages.
  for (size_t i = 0; i < fVLMAlerts.size(); ++i) {
    const TVLMAlert& row = fVLMAlerts[i];
    CoreLog(ILogger::eVerbose, "i = " + std::to_string(i) + ". BIOS is " + row.code + ". Text is " + row.message + ".");
    if (row.code == code) {
      CoreLog(ILogger::eDebug, "MGMTLOG::external_log_text()::The BIOS code found is " + code + ". Text is " +
                                   row.message + ". Size is " + std::to_string(row.message.size()) + ".");
      result += row.message + ".";
      found = true;
    }
  }
  CoreLog(ILogger::eDebug, std::string("MGMTLOG::external_log_text()::FoundCode = ") + (found ? "1" : "0"));
  // An unknown code is shown in the text itself, so 999 becomes "BIOS message: BIOS code not
  // found: 999".
  if (!found) {
    CoreLog(ILogger::eDebug, "MGMTLOG::external_log_text()::This BIOS code was not found: " + code + ".");
    result += "BIOS code not found: " + code;
  }
  const std::string message = "BIOS message: " + result;
  CoreLog(ILogger::eDebug, "MGMTLOG::external_log_text()::BIOSMessageStr = " + message);
  Append(text, message);
  // Logs the buffer after Append, so a message cut at 99 characters shows its cut form here, while
  // the line before it logged the full one.
  CoreLog(ILogger::eDebug, std::string("MGMTLOG::external_log_text()::Final log_text is: ") + text);
  Finish(header, text);
  return 0;
}
