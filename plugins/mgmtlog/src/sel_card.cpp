// libmgmtlog.pi: the management card's log.
#include "sel_support.h"

#include <pluginsupport/CardZone.h>

using namespace NQORVTAVIX20;
using namespace mgmtlog;

// ===========================================================================
// The management card's log

std::string getDayTime(int day) {
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  // The day number counts from 1: 1 gives Sunday and 7 Saturday, while 0 or 8 never reaches the
  // table.
  if (day < 1 || day > 7)
    return "Unknown";
  return kDays[day - 1];
}

int checkForNULL(char* buffer, int start, int length) {
  // Blanks replace the NULs because the text is later handed on with c_str(), which would end at
  // the first one. The range is not checked here; BuildEntry cuts it to the reply beforehand.
  for (int i = 0; i < length; ++i)
    if (buffer[start + i] == '\0')
      buffer[start + i] = ' ';
  return 1;
}

void checkReturnChar(std::string* text) {
  const size_t cr = text->find('\r');
  if (cr != std::string::npos)
    text->erase(cr, 1);
}

bool LayoutFilePath(const std::string& pluginPath, std::string* layoutPath) {
  // Cuts the path at the first place the plug-in's file name occurs: the text before it is kept,
  // and whatever follows the name is dropped.
  const size_t at = pluginPath.find(kPluginFile);
  if (at == std::string::npos)
    return false;
  *layoutPath = pluginPath.substr(0, at) + kLayoutFile;
  return true;
}

int ZoneOffsetMinutes(const unsigned char* bytes) { return pluginsupport::CardZoneMinutes(bytes, 2); }

void ParseLayoutLine(const std::string& line, TLayoutLine* fields) {
  // Up to three fields; runs of "|" are one separator, leading ones skipped.
  std::vector<std::string> parts;
  // "b||1|Year" gives "b", "1" and "Year". A fourth field is ignored, and a line with fewer fields
  // leaves the remaining members alone, which lets length and description carry over.
  size_t pos = 0;
  while (parts.size() < 3) {
    pos = line.find_first_not_of('|', pos);
    if (pos == std::string::npos)
      break;
    const size_t end = line.find('|', pos);
    parts.push_back(line.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos)
      break;
    pos = end;
  }
  if (parts.size() > 0) {
    fields->hasType = true;
    fields->type = parts[0][0];
  }
  if (parts.size() > 1) {
    fields->length = parts[1];
    checkReturnChar(&fields->length);
  }
  if (parts.size() > 2) {
    fields->description = parts[2];
    checkReturnChar(&fields->description);
  }
}

int64_t LayoutFieldLength(const std::string& lengthText, int replyLength, int64_t offset) {
  if (!lengthText.empty() && lengthText[0] == 'x') {
    // With a reply of 50 bytes and an offset of 12 this gives 37; from offset 49 onwards the
    // result is 0.
    const int64_t rest = static_cast<int64_t>(replyLength) - offset - 1;
    return rest < 0 ? 0 : rest;
  }
  // Decimal as atoi reads it, held to the int range; a negative length
  // would move the offset backwards, so it counts as none.
  errno = 0;
  // Text that does not start with a number gives 0, and "99999999999" is held to INT_MAX.
  long long v = std::strtoll(lengthText.c_str(), nullptr, 10);
  if (v > INT_MAX)
    v = INT_MAX;
  return v < 0 ? 0 : v;
}

namespace {

// The layout is a few dozen lines; anything this large is not one.
const size_t kMaxLayoutFileSize = 1024 * 1024;

// The layout file's text read line by line the way a stream's getline
// reads it, so the file is read once per run and walked once per entry.
class TLayoutLines {
public:
  // Keeps a reference, so the text has to outlive this object and stay unchanged;
  // TCardReader::layoutText does.
  explicit TLayoutLines(const std::string& text) : fText(text) {}
  // The next line without its "\n"; `eof` as the stream would set it: at
  // a last line without line end, or when nothing was left.
  void Next(std::string& line) {
    line.clear();
    // For "a\nb" the first call gives "a" and the second "b" with eof set; for "a\n" the second
    // call gives an empty line with eof set.
    if (fAt >= fText.size()) {
      fEof = true;
      return;
    }
    const size_t end = fText.find('\n', fAt);
    if (end == std::string::npos) {
      line.assign(fText, fAt, std::string::npos);
      fAt = fText.size();
      fEof = true;
      return;
    }
    line.assign(fText, fAt, end - fAt);
    fAt = end + 1;
  }
  bool eof() const { return fEof; }

private:
  const std::string& fText;
  size_t fAt = 0;
  bool fEof = false;
};

// One processor's clock as the card reader needs it.
struct TCardClock {
  bool usable = false;
  // Direction of the difference: true when the processor's clock is earlier than the system's, so
  // the difference has to be added to entries.
  bool behind = false;
  TCIMDateTime difference;
  // Stays 0 when the zone could not be read. The processor's clock and its entries are built with
  // the same offset.
  int zoneOffset = 0;
};

// State shared by one run over the discovered processors. Send overwrites the one reply buffer, so
// whatever is needed from a reply has to be taken before the next command. The record number and
// the counters run on from one processor to the next.
struct TCardReader {
  SPLibrary& sp;
  IMgmtLogOutput& out;
  std::string layoutPath;
  std::vector<unsigned char> reply = std::vector<unsigned char>(kReplyCapacity, 0);
  int replyLength = 1;
  int recordNumber = 0;
  int defaulted = 0;
  int notNormalized = 0;
  int processors = 0;
  // The layout's length and description carry over from entry to entry.
  TLayoutLine layout;
  // The layout file's text, read at the first entry.
  bool layoutRead = false;
  std::string layoutText;

  static const int kReplyCapacity = 2048;
  static const int kEntryLimit = 4096;

  TCardReader(SPLibrary& s, IMgmtLogOutput& o, const std::string& path) : sp(s), out(o), layoutPath(path) {}

  bool Send(int type, const unsigned char* path, int pathLength, int instance) {
    // Cleared beforehand so that bytes or a length from the previous reply cannot pass for part of
    // this one.
    std::fill(reply.begin(), reply.end(), 0);
    replyLength = 0;
    dotCmd command(type, pathLength, 0, path, nullptr);
    return sp.sendDotCommand(&command, reply.data(), &replyLength, instance, kReplyCapacity);
  }

  TCardClock CheckClock(int instance) {
    TCardClock clock;
    const TCIMDateTime osTime = TOSSpecific::GetLocalTime();
    static const unsigned char kClockPath[] = {4, 4, 1};
    static const unsigned char kZonePath[] = {4, 4, 2};
    // Byte 6 is the last one used, hence at least 7. With a shorter reply the clock stays unusable
    // and entries keep the card's own time.
    if (!Send(2, kClockPath, 3, instance) || replyLength < 7) {
      Log(ILogger::eWarning, "could not read SP clock - can not normalize datetime in log entry");
      return clock;
    }
    const unsigned int year = 2000 + reply[0];
    // Taken out of the reply before the zone is requested, because that request clears the buffer.
    // Byte 3 is not used.
    const unsigned short month = reply[1], day = reply[2], hour = reply[4], minute = reply[5], second = reply[6];
    if (Send(2, kZonePath, 3, instance) && replyLength >= 2)
      clock.zoneOffset = ZoneOffsetMinutes(reply.data());
    else
      Log(ILogger::eWarning, "could not read SP timezone - will try to normalize without timezone");
    try {
      const TCIMDateTime spTime(year, month, day, hour, minute, second, 0, static_cast<short>(clock.zoneOffset));
      const TCIMDateTime oneDay(1u, 0, 0, 0, 0u);
      clock.difference = osTime - spTime;
      clock.behind = spTime < osTime;
      clock.usable = true;
      Log(ILogger::eStatus, "Normalizing ZDK Event logs by " + clock.difference.ToUIString() + ".");
      Log(ILogger::eStatus, "System clock is " + osTime.ToUIString() + " (UTC offset " + Int(osTime.GetUTCOffset()) +
                                "). SP clock is " + spTime.ToUIString() + " (UTC offset " + Int(spTime.GetUTCOffset()) +
                                ").");
      if (oneDay < clock.difference)
        Log(ILogger::eHeavyHitter, "The difference between the System clock and SP clock is greater than 24 hours.");
    } catch (const TTAVIXException& e) {
      Log(ILogger::eStatus, std::string("Could not obtain time difference between OS and SP clocks (due to caught "
                                        "exception ") +
                                e.what() + ").");
      // Needed because the flag is already true while the texts for the log are being made, and an
      // exception there lands here as well.
      clock.usable = false;
    }
    return clock;
  }

  // Adds a property; on failure logs `failure` and gives false.
  bool Add(const std::string& name, const std::string& value, const char* failure) {
    if (Failed(out.AddProperty(name.c_str(), value.c_str()))) {
      Log(ILogger::eError, failure);
      return false;
    }
    return true;
  }

  // Works in three steps that fail differently: an unusable date is replaced by the default, a
  // failed shift keeps the unshifted time, and a caught exception while filling the record leaves
  // the property out. The entry survives these; a refused property gives false and ends it.
  bool AddTimeStamp(const TCardClock& clock, int year, int month, int day, int hour, int minute, int second) {
    TCIMDateTime entry;
    bool shift = clock.usable;
    try {
      entry = TCIMDateTime(2000u + year, month, day, hour, minute, second, 0, static_cast<short>(clock.zoneOffset));
    } catch (const TTAVIXException& e) {
      Log(ILogger::eDebug, std::string(kDefaultMessage) + e.what() + ").");
      entry = TCIMDateTime(1970u, 1, 2, 12, 0, 0, 0u, 0);
      ++defaulted;
      // Shifting the default would move it off 1/2/1970, the value the closing warning names.
      shift = false;
    }
    if (shift) {
      try {
        // With the processor at 10:00 and the system at 10:05, an entry from 09:00 becomes 09:05;
        // with the clocks the other way round it becomes 08:55.
        entry = clock.behind ? entry + clock.difference : entry - clock.difference;
      } catch (const TTAVIXException& e) {
        Log(ILogger::eDebug, std::string("Unable to add DiffTime due to caught exception ") + e.what() + ".");
        ++notNormalized;
      }
    }
    try {
      TDateTimeRecord record;
      qpxSetDateTime(record.get(), entry.GetYear(), entry.GetMonth(), entry.GetDay(), entry.GetHour(),
                     entry.GetMinute(), entry.GetSecond(), 0, entry.GetUTCOffset());
      if (Failed(out.AddDateTimeProperty("MessageTimestamp", record.get()))) {
        Log(ILogger::eError, "Error adding MessageTimestamp for QORVEX_MgmtLog");
        return false;
      }
    } catch (const TTAVIXException& e) {
      Log(ILogger::eDebug, std::string("Unable to add DateTimeProperty due to caught exception ") + e.what() + ".");
    }
    return true;
  }

  // One instance from the entry in the reply; false when it could not be built.
  bool BuildEntry(const TCardClock& clock, int instance) {
    // Opens the instance that the following Add calls fill and AddInstance completes. A false
    // return on the way skips AddInstance, and ReadCardLogs then gives up the whole read.
    if (Failed(out.GetInstance(kCardClass))) {
      Log(ILogger::eError, "Error adding QORVEX_MgmtLog");
      return false;
    }
    ++recordNumber;
    if (!Add("CreationClassName", kCardClass, "Error adding ClassCreationName field for QORVEX_MgmtLog") ||
        !Add("LogCreationClassName", " ", "Error adding LogCreationClassName field for QORVEX_MgmtLog") ||
        !Add("LogName", "ZDKEvent", "Error adding LogName field for QORVEX_MgmtLog") ||
        !Add("RecordID", Int(recordNumber), "Error adding RecordID field for QORVEX_MgmtLog"))
      return false;

    Log(ILogger::eDebug, " parsing mgmtlogentry.txt ");
    // Read when the first entry arrives, so an empty log does not need the file. The flag marks it
    // as read, so even an empty file is not read again.
    if (!layoutRead) {
      if (!ReadWholeFile(layoutPath, kMaxLayoutFileSize, layoutText)) {
        Log(ILogger::eError, "Failed to open mgmtlogentry.txt!");
        return false;
      }
      layoutRead = true;
    }
    TLayoutLines file(layoutText);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // 64 bits wide because a field length can be INT_MAX, and two such lengths would overflow an
    // int.
    int64_t offset = 0;
    layout.hasType = false;
    std::string line;
    file.Next(line);
    // Every line is read once; the loop ends at the end of the file at the latest.
    for (;;) {
      Log(ILogger::eDebug, "mgmtlog::getDotcommandlog() parsing for data type, length , description");
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      ParseLayoutLine(line, &layout);
      const char type = layout.hasType ? layout.type : 0;
      if (type == 'd')
        break;
      if (type == 'b' || type == 'a') {
        const int64_t length = LayoutFieldLength(layout.length, replyLength, offset);
        const std::string& what = layout.description;
        if (type == 'b') {
          Log(ILogger::eDebug, "mgmtlog::getDotcommandlog() parsing binary data");
          // The value is the field's first byte however long the field is; a field that starts
          // behind the reply counts as 0.
          const int first = offset < replyLength ? reply[static_cast<size_t>(offset)] : 0;
          // Several of these names just store a value for a later line, so the layout's order
          // matters: Year and Month have to come before Date, and Hours and Minutes before
          // Seconds, or the composed texts show the initial 0. Bytes 9, 3 and 15 for Year, Month
          // and Date give "3/15/9".
          if (what == "Year") {
            year = first;
          } else if (what == "Month") {
            month = first;
          } else if (what == "Date") {
            day = first;
            if (!Add("Date", Int(month) + "/" + Int(day) + "/" + Int(year), "Error adding Date for QORVEX_MgmtLog"))
              return false;
          } else if (what == "Day") {
            if (!Add("Day", getDayTime(first), "Error adding Day for QORVEX_MgmtLog"))
              return false;
          } else if (what == "Hours") {
            hour = first;
          } else if (what == "Minutes") {
            minute = first;
          } else if (what == "Seconds") {
            // 7, 5 and 9 give "7:5:9" without padding. The time stamp is built here too, so the
            // date lines also have to come before this one.
            second = first;
            if (!Add("Time", Int(hour) + ":" + Int(minute) + ":" + Int(second), "Error adding Time for QORVEX_MgmtLog"))
              return false;
            if (!AddTimeStamp(clock, year, month, day, hour, minute, second))
              return false;
          } else if (!Add(what, Int(first), "Error adding data for QORVEX_MgmtLog")) {
            return false;
          }
        } else {
          // A text field ends at the reply's end at the latest.
          std::string text;
          // A field behind the reply's end is still added, with an empty text.
          if (offset < replyLength) {
            const int start = static_cast<int>(offset);
            // With a reply of 50 bytes, offset 40 and length 20, 10 bytes are taken.
            const int count = static_cast<int>(std::min<int64_t>(length, replyLength - offset));
            checkForNULL(reinterpret_cast<char*>(reply.data()), start, count);
            text.assign(reinterpret_cast<const char*>(reply.data()) + start, static_cast<size_t>(count));
          }
          if (what == "LoggingSource" && processors > 1)
            text = "Node " + Int(instance + 1) + ": " + text;
          if (!Add(what, text, "Error adding data for QORVEX_MgmtLog"))
            return false;
        }
        // Advances by the laid-out length, not by the bytes taken, so fields behind a cut one
        // start past the reply and come out as 0 or empty.
        offset += length;
        file.Next(line);
        // A last line without line end sets eof as it is read and is dropped here, so a field line
        // after the first needs its "\n" to count.
        if (file.eof())
          break;
        continue;
      }
      // A line of no known type is passed over, so no line is read twice.
      if (file.eof())
        break;
      file.Next(line);
      if (file.eof())
        break;
    }
    out.AddInstance();
    return true;
  }
};

} // namespace

// Walks the processors one after another: clock first, then entries until an empty reply, a failed
// command or the limit. Those three move on to the next processor, while an entry that cannot be
// built ends the run with kFailed and without the closing warnings. With no processor found,
// nothing is added and kOk is returned.
qpxStatus ReadCardLogs(SPLibrary& sp, const std::string& layoutPath, IMgmtLogOutput& output) {
  TCardReader r(sp, output, layoutPath);
  r.processors = sp.discoverSPs();
  static const unsigned char kLogPath[] = {3, 2};
  for (int i = 0; i < r.processors; ++i) {
    const TCardClock clock = r.CheckClock(i);
    bool first = true;
    for (int entries = 0;; ++entries) {
      // Bounds the loop for a card that never sends an empty reply.
      if (entries == TCardReader::kEntryLimit) {
        Log(ILogger::eWarning, "mgmtlog: the log of service processor " + Int(i + 1) + " was read up to " +
                                   Int(TCardReader::kEntryLimit) + " entries; the rest is left out");
        break;
      }
      // Type 2 asks for the first entry and type 3 for the ones after it. The path is the same, so
      // the request itself carries no position in the log.
      const bool sent = r.Send(first ? 2 : 3, kLogPath, 2, i);
      first = false;
      if (!sent) {
        Log(ILogger::eError, " cmd failed ");
        break;
      }
      if (r.replyLength == 0) {
        Log(ILogger::eDebug, "No more log entries to be read ");
        break;
      }
      if (!r.BuildEntry(clock, i))
        return Status(kFailed);
    }
  }
  if (r.defaulted)
    Log(ILogger::eWarning, Int(r.defaulted) + " ZDK log entries were set to the default value of 1/2/1970" +
                               " due to error in obtaining the date/time.");
  if (r.notNormalized)
    Log(ILogger::eWarning, Int(r.notNormalized) + " ZDK log entries were not normalized to the system clock " +
                               " due to error in adding the time difference between SP clock and system clock.");
  Log(ILogger::eDebug, "mgmtlog::getDotcommandlog() returning ..");
  return Status(kOk);
}

qpxStatus getDotcommandlog(SPLibrary* sp, TCPluginCallbacks* plugin, qpxiIOHandle* output, const char**, int) {
  const char* path = nullptr;
  // The layout file is looked for beside the plug-in, so without a usable path no log is read. The
  // class names are ignored because getMgmtLog has already checked them.
  if (Failed(qpxGetPluginPath(plugin, &path)) || !path) {
    Log(ILogger::eError, "qpxGetPluginPath failed! ");
    return Status(kFailed);
  }
  std::string layoutPath;
  if (!LayoutFilePath(path, &layoutPath)) {
    Log(ILogger::eError, "Incorrect path name ");
    return Status(kFailed);
  }
  TQpxOutput out(output);
  return ReadCardLogs(*sp, layoutPath, out);
}
