// libmgmtlog.pi: the service-processor chip's log.
#include "sel_support.h"

#include <unistd.h>

#include <tavixcore/Settings.h>

using namespace NQORVTAVIX20;
using namespace mgmtlog;

// Reads the chip's log one entry per command and shows the progress on stdout. getskarnLog wraps
// the output handle and ReadChipLog runs the loop: one command fetches the first entry, another
// the entries after it, and BuildChipEntry turns a reply into an instance by way of ChipTimeStamp
// and parse_log_text. The loop ends at the entry limit, at a reply too short for an entry or after
// a failed command. This variable holds the limit and is also the divisor in printStatus, so it is
// set before the first progress call and must not be 0.
int skarnEntries = 30;

// ===========================================================================
// The chip's log

bool ChipTimeStamp(const unsigned char* bytes, TChipTime* time) {
  // 64-bit seconds: the chip's count runs to 2126.
  const int64_t seconds = static_cast<int64_t>(pluginsupport::ReadBE32(bytes, 4, 0)) + 631152000;
  // 631152000 is 7305 days of 86400 seconds, the span from 1970 to 1990, so a count of 86400 comes
  // out as 1990-01-02 00:00:00.
  const time_t t = static_cast<time_t>(seconds);
  struct tm fields;
  if (!gmtime_r(&t, &fields))
    return false;
  *time =
      TChipTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec};
  return true;
}

void printStatus(int count) { printStatus(count, ::isatty(STDOUT_FILENO) == 1); }

void printStatus(int count, bool terminal) {
  const double p = static_cast<double>(count) / skarnEntries * 100;
  // Cut, not rounded: 1 of 30 is 3.33 and shows 3%, 1 of 200 shows 0%.
  const int k = static_cast<int>(p);
  // Backspaces only redraw on a terminal; in a file or a pipe they would
  // stay as control bytes, so there the figures follow one another on the
  // plug-in's console line, which the final 100% ends as on a terminal.
  if (!terminal) {
    if (count == -1)
      std::fputs("100%", stdout);
    else
      std::printf("%d%% ", k);
    std::fflush(stdout);
    return;
  }
  std::printf("%d%%", k);
  std::fflush(stdout);
  if (count == -1) {
    // Steps back over the figure just printed for -1: with 30 entries that is -3.33, shown as
    // "-3%" and three characters wide; with 200 it is -0.5, shown as "0%" and two wide.
    std::fputs((k <= 99 && skarnEntries == 30) ? "\b\b\b" : "\b\b", stdout);
    std::fflush(stdout);
    std::fputs("100%", stdout);
  } else {
    // As many backspaces as characters printed, so the next figure overwrites this one: two for
    // "3%", three for "50%", four for "100%".
    std::fputs(p < 10 ? "\b\b" : p < 100 ? "\b\b\b" : "\b\b\b\b", stdout);
  }
  std::fflush(stdout);
}

namespace {

const int kChipReplySize = 255;
const int kChipReplyUsed = 33;

bool AddChip(IMgmtLogOutput& out, const char* name, const std::string& value, const char* failure) {
  if (Failed(out.AddProperty(name, value.c_str()))) {
    Log(ILogger::eError, failure);
    return false;
  }
  return true;
}

// Relies on a length from 4 to 33, which ReadChipLog ensures before the call. A false return skips
// AddInstance and ends the read with kFailed.
bool BuildChipEntry(SPLibrary& sp, IMgmtLogOutput& out, unsigned char* reply, int length, int entryNumber) {
  if (Failed(out.GetInstance(kChipClass))) {
    Log(ILogger::eError, "Error adding instance of QORVEX_MgmtLog Class");
    return false;
  }
  if (!AddChip(out, "CreationClassName", kChipClass, "Error adding CreationClassName field for QORVEX_MgmtLog") ||
      !AddChip(out, "LogCreationClassName", " ", "Error adding LogCreationClassName field for QORVEX_MgmtLog") ||
      !AddChip(out, "LogName", "VLMEvent", "Error adding LogName field for QORVEX_MgmtLog"))
    return false;
  TValueArray array;
  if (!array.ok()) {
    Log(ILogger::eError, "failed to create CIM value array");
    return false;
  }
  TDateTimeRecord record;
  if (!record.get()) {
    Log(ILogger::eError, "failed to create CIMDateTime");
    return false;
  }
  const short offset = TOSSpecific::GetLocalTime().GetUTCOffset();
  qpxStatus set{kOk};
  try {
    TChipTime t;
    // A stamp that cannot be converted throws to reach the default in the handler below; the
    // status check after it covers both ways.
    if (!ChipTimeStamp(reply + 2, &t))
      throw TTAVIXException(TTAVIXStatusCode::eStatusInvalidDate);
    set = qpxSetDateTime(record.get(), static_cast<uint16_t>(t.year), static_cast<uint16_t>(t.month),
                         static_cast<uint32_t>(t.day), static_cast<uint16_t>(t.hour), static_cast<uint16_t>(t.minute),
                         static_cast<uint16_t>(t.second), 0, offset);
  } catch (const TTAVIXException& e) {
    Log(ILogger::eDebug, std::string(kDefaultMessage) + e.what() + ").");
    set = qpxSetDateTime(record.get(), 1970, 1, 2, 12, 0, 0, 0, 0);
  }
  if (Failed(set)) {
    Log(ILogger::eError, "Error Setting DateTime for QORVEX_MgmtLog");
    return false;
  }
  if (Failed(out.AddDateTimeProperty("MessageTimestamp", record.get()))) {
    Log(ILogger::eError, "Error adding MessageTimestamp for QORVEX_MgmtLog");
    return false;
  }

  // Puts a NUL at the end of the entry. The copy below starts at byte 2 yet takes the full length,
  // so it reads up to index 34 at most, inside the 255-byte buffer.
  reply[length - 1] = 0;
  tag_VKZ8_CMD_STRUCT cmd;
  std::memset(&cmd, 0, sizeof(cmd));
  std::memcpy(cmd.data, reply + 2, static_cast<size_t>(length));
  cmd.length = static_cast<unsigned char>(length);
  tag_SP_LOG_ENTRY_HEADER header = {0, 0};
  char text[kVKZ8TextSize] = {};
  parse_log_text(&cmd, &header, text, &sp);
  const std::string message(text, strnlen(text, kVKZ8TextMax));

  if (!AddChip(out, "Message", message, "Error adding ErrorData field for QORVEX_MgmtLog") ||
      !AddChip(out, "RecordID", Int(entryNumber), "Error adding instance field for QORVEX_MgmtLog"))
    return false;
  Log(ILogger::eDebug, " added to xml file successfully ");
  out.AddInstance();
  return true;
}

} // namespace

qpxStatus ReadChipLog(SPLibrary& sp, IMgmtLogOutput& out) {
  std::vector<unsigned char> reply(kChipReplySize, 0);
  int length = 0;
  // The first-entry command carries the checksum the chip has always been
  // sent for it.
  SkarnCmd first(2, 0x90, 0x90, 0x56, nullptr, 0, true, false);
  SkarnCmd next(2, 0x10, 0x90, 0xF0, nullptr, 0, true, false);
  skarnEntries = SettingValue(ESetting::eFullChipLog) ? 200 : 30;
  int count = 0;
  bool firstSent = false;
  bool ok = true;
  while (ok && count < skarnEntries) {
    printStatus(count);
    // Raised before the command, so the entry's RecordID starts at 1.
    ++count;
    std::fill(reply.begin(), reply.end(), 0);
    length = kChipReplyUsed;
    if (firstSent) {
      ok = sp.sendSkarnCommand(&next, &length, reply.data());
    } else {
      firstSent = true;
      ok = sp.sendSkarnCommand(&first, &length, reply.data());
      if (!ok) {
        Log(ILogger::eStatus, "There are no VLM logs.");
        break;
      }
    }
    if (length < 4)
      break;
    // Nothing past the entry's bytes is read.
    if (length > kChipReplyUsed)
      length = kChipReplyUsed;
    if (!BuildChipEntry(sp, out, reply.data(), length, count))
      return Status(kFailed);
    printStatus(count);
  }
  // Closes the progress line with 100% also when the log ended early, say after 12 of 30 entries;
  // the kFailed return above skips it.
  printStatus(-1);
  Log(ILogger::eDebug, "mgmtlog::getSkarnlog() returning....");
  return Status(kOk);
}

qpxStatus getskarnLog(SPLibrary* sp, TCPluginCallbacks*, qpxiIOHandle* output, const char**, int) {
  TQpxOutput out(output);
  return ReadChipLog(*sp, out);
}
