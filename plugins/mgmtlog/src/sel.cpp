// libmgmtlog.pi: registration, callbacks, machine-type check, dispatch and
// the two log readers.
#include "sel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include <smbios/SMBios.h>
#include <mgmtdriver/ByteOrder.h>
#include <mgmtdriver/CardZone.h>
#include <mgmtdriver/MachineTables.h>
#include <mgmtdriver/SPLibrary.h>
#include "vkz8_log.h"

using namespace NQORVTAVIX20;

TCPluginCallbacks* gMgmtLogHandle = nullptr;
int skarnEntries = 30;

namespace {

const uint32_t kOk = 0;
const uint32_t kFailed = 3;
qpxStatus Status(uint32_t code) { return qpxStatus{code}; }
bool Failed(qpxStatus s) { return s.status == kFailed; }

const char kName[] = "mgmtlog";
const char kVersion[] = "1.0";
const char kCardClass[] = "QORVEX_ZDKLog";
const char kChipClass[] = "QORVEX_VLMLog";
const char kPluginFile[] = "libmgmtlog.pi.so";
const char kLayoutFile[] = "mgmtlogentry.txt";
const char kFullLogVariable[] = "QPX_RETRIEVE_FULL_H8_LOGS";

void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) { qpxWriteLog(severity, text.c_str()); }

// The request's output handle behind the reader's output.
class TQpxOutput : public IMgmtLogOutput {
public:
  explicit TQpxOutput(qpxiIOHandle* output) : fOutput(output) {}
  qpxStatus GetInstance(const char* className) override { return qpxGetInstance(fOutput, className); }
  qpxStatus AddProperty(const char* name, const char* value) override {
    return qpxAddProperty(fOutput, name, value);
  }
  qpxStatus AddDateTimeProperty(const char* name, const TCIMDateTime* value) override {
    return qpxAddDateTimeProperty(fOutput, name, value);
  }
  qpxStatus AddInstance() override { return qpxAddInstance(fOutput); }

private:
  qpxiIOHandle* fOutput;
};

// A date-time record of the manager, freed on every path.
class TDateTimeRecord {
public:
  TDateTimeRecord() { qpxNewCIMDateTime(&fRecord); }
  ~TDateTimeRecord() { qpxDeleteCIMDateTime(fRecord); }
  TDateTimeRecord(const TDateTimeRecord&) = delete;
  TDateTimeRecord& operator=(const TDateTimeRecord&) = delete;
  TCIMDateTime* get() const { return fRecord; }

private:
  TCIMDateTime* fRecord = nullptr;
};

class TValueArray {
public:
  TValueArray() { fStatus = qpxNewCIMValueArray(&fArray); }
  ~TValueArray() { qpxDeleteCIMValueArray(fArray); }
  TValueArray(const TValueArray&) = delete;
  TValueArray& operator=(const TValueArray&) = delete;
  bool ok() const { return !Failed(fStatus) && fArray; }

private:
  TCIMValueArray* fArray = nullptr;
  qpxStatus fStatus{kFailed};
};

// A text the way "%i" prints it.
std::string Int(long long v) { return std::to_string(v); }

} // namespace

// ===========================================================================
// Registration and callbacks

void MgmtLogPluginInit() {
  qpxPluginCallbacks callbacks;
  std::memset(&callbacks, 0, sizeof(callbacks));
  callbacks.size = sizeof(callbacks);
  callbacks.Init = static_cast<qpxStatus (*)(TCPluginCallbacks*)>(MgmtLogPluginInit);
  callbacks.DeInit = MgmtLogPluginDeInit;
  callbacks.GetData = MgmtLogGetData;
  callbacks.GetInfo = MgmtLogGetInfo;
  if (qpxRegisterPlugin(&callbacks, &gMgmtLogHandle).status != kOk)
    Log(ILogger::eError, "Couldn't register plugin!");
}

qpxStatus MgmtLogPluginInit(TCPluginCallbacks*) { return Status(kOk); }

qpxStatus MgmtLogPluginDeInit(TCPluginCallbacks*) { return Status(kOk); }

qpxPluginInfo MgmtLogGetInfo(TCPluginCallbacks*) {
  qpxPluginInfo info;
  std::memset(&info, 0, sizeof(info));
  info.name = kName;
  info.version = kVersion;
  info.interfaceVersion = qpxPluginInterfaceVersion;
  info.type = eCollector;
  return info;
}

qpxStatus MgmtLogGetData(TCPluginCallbacks* plugin, qpxiIOHandle* output, const char** classNames,
                         int classCount) {
  // Nothing may leave a callback into the manager.
  try {
    if (classCount > 0) {
      std::string machineType;
      if (getMachineType(plugin, &machineType).status != kOk) {
        Log(ILogger::eWarning, "Could not obtain Machine Type via SMBIOS.");
        machineType = "No machine type found.";
      }
      Log(ILogger::eDebug, "Machine Type found is: " + machineType);
      if (IsBladeMachineType(machineType)) {
        Log(ILogger::eDebug, "This machine is a blade.");
        Log(ILogger::eHeavyHitter,
            "This system's system management log is only available from the Management Module.");
      } else if (getMgmtLog(plugin, output, classNames, classCount).status != kOk) {
        Log(ILogger::eError, "Error occurred while collecting sp firmware and vpd data");
      }
    }
    Log(ILogger::eDebug, "Returning from MgmtLogGetData");
  } catch (const std::exception& e) {
    Log(ILogger::eError, std::string("mgmtlog: GetData failed: ") + e.what());
  } catch (...) {
    Log(ILogger::eError, "mgmtlog: GetData failed");
  }
  return Status(kOk);
}

// ===========================================================================
// Machine type

std::vector<std::string> multiStringTok(char* start, unsigned int length, char separator) {
  std::vector<std::string> texts;
  if (!start)
    return texts;
  unsigned int pos = 0;
  while (pos < length) {
    const void* found = std::memchr(start + pos, separator, length - pos);
    if (!found)
      break; // a text without its terminator inside the area is not taken
    const unsigned int end = static_cast<unsigned int>(static_cast<const char*>(found) - start);
    if (end == pos)
      break; // the empty text that ends the set
    texts.emplace_back(start + pos, end - pos);
    pos = end + 1;
    separator = '\0';
  }
  return texts;
}

std::string MachineTypeFromProductName(const std::string& productName) {
  const size_t dash = productName.find('-');
  const size_t from = dash == std::string::npos ? 1 : dash + 2;
  if (from >= productName.size())
    return "0000";
  return productName.substr(from, 4);
}

bool IsBladeMachineType(const std::string& machineType) {
  return mgmtdriver::IsListedMachineType(machineType, kMgmtLogBladeMachineTypes);
}

std::string MachineTypeFromStructure(const char* structure, int32_t length) {
  if (!structure || length <= 1)
    return "0000";
  // The string set follows the formatted area; a formatted area that does
  // not end inside the structure leaves no texts.
  const unsigned int size = static_cast<unsigned int>(length);
  const unsigned int formatted = static_cast<unsigned char>(structure[1]);
  std::vector<std::string> texts;
  if (formatted < size)
    texts = multiStringTok(const_cast<char*>(structure) + formatted, size - formatted, '\0');
  const unsigned int product = formatted > 5 && size > 5 ? static_cast<unsigned char>(structure[5]) : 0;
  if (product >= 1 && product <= texts.size())
    return MachineTypeFromProductName(texts[product - 1]);
  return "0000";
}

qpxStatus getMachineType(TCPluginCallbacks* plugin, std::string* machineType) {
  Log(ILogger::eDebug, "getMachineType() entered.");
  std::string result = "0000";
  uint32_t status = kOk;
  const TPluginManagerProvider* record = nullptr;
  qpxGetHandle(plugin, &record);
  TSMBiosHandle reader = nullptr;
  const TSMBiosStatus opened = smBiosLoad(record, &reader);
  if (opened != kSMBiosSuccess) {
    Log(ILogger::eVerbose, "getMachineType: Unable to open SMBIOS lib error = " + Int(opened));
    return Status(kFailed);
  }
  if (!reader) {
    Log(ILogger::eDebug, "Unable to read machine type from SMBIOS. Invalid Handle was encountered.");
    status = kFailed;
  } else {
    const int32_t capacity = 1024;
    std::vector<char> buffer(capacity, 0);
    int32_t length = capacity;
    if (smBiosGetFirst(reader, kSMBiosTypeSystem, buffer.data(), &length) != kSMBiosSuccess || length <= 0) {
      Log(ILogger::eDebug, "Unable to read DMI structure type 1 from SMBIOS");
      status = kFailed;
    } else {
      result = MachineTypeFromStructure(buffer.data(), length < capacity ? length : capacity);
      Log(ILogger::eDebug, "Machine type detected: " + result);
    }
  }
  smBiosClose(&reader);
  *machineType = result;
  Log(ILogger::eDebug, "getMachineType() completed.");
  return Status(status);
}

// ===========================================================================
// Dispatch

qpxStatus getMgmtLog(TCPluginCallbacks* plugin, qpxiIOHandle* output, const char** classNames, int classCount) {
  std::unique_ptr<SPLibrary> sp(new SPLibrary());
  bool cardWanted = false, chipWanted = false;
  for (int i = 0; i < classCount; ++i) {
    const char* name = classNames[i] ? classNames[i] : "";
    Log(ILogger::eDebug, std::string("Current class = ") + name);
    if (std::strcmp(name, kCardClass) == 0)
      cardWanted = true;
    else if (std::strcmp(name, kChipClass) == 0)
      chipWanted = true;
  }
  const bool card = sp->isDotcommand();
  if (card && cardWanted) {
    Log(ILogger::eDebug, "isDotcommand().");
    if (!sp->checkSPComm()) {
      Log(ILogger::eError, "Unknown Error Code, Possible causes: Driver/SP failure!");
      return Status(kFailed);
    }
    Log(ILogger::eDebug, "Getting Dotcommand log");
    return getDotcommandlog(sp.get(), plugin, output, classNames, classCount);
  }
  if (!sp->isSkarn() || !chipWanted || card) {
    Log(ILogger::eDebug, " No SP's installed on the system ");
    return Status(kOk);
  }
  if (!sp->isWdnStop() && sp->isZdklibrary()) {
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eHeavyHitter, "VLM not collected due to Warden Service Active.");
    Log(ILogger::eHeavyHitter,
        "VLM logs are not being collected due to the presence of QORV Warden.\n"
        "To stop Warden, use command net stop wdnipc.  Then run TAVIX. Afterwards restart Warden with command "
        "net start wdnipc.");
    Log(ILogger::eWarning, "Zdklibrary present on the system..can not get VLM log");
    return Status(kOk);
  }
  Log(ILogger::eDebug, "Getting VLM log");
  return getskarnLog(sp.get(), plugin, output, classNames, classCount);
}

// ===========================================================================
// The management card's log

std::string getDayTime(int day) {
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  if (day < 1 || day > 7)
    return "Unknown";
  return kDays[day - 1];
}

int checkForNULL(char* buffer, int start, int length) {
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
  const size_t at = pluginPath.find(kPluginFile);
  if (at == std::string::npos)
    return false;
  *layoutPath = pluginPath.substr(0, at) + kLayoutFile;
  return true;
}

int ZoneOffsetMinutes(const unsigned char* bytes) {
  return mgmtdriver::CardZoneMinutes(bytes, 2);
}

void ParseLayoutLine(const std::string& line, TLayoutLine* fields) {
  // Up to three fields; runs of "|" are one separator, leading ones skipped.
  std::vector<std::string> parts;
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
    const int64_t rest = static_cast<int64_t>(replyLength) - offset - 1;
    return rest < 0 ? 0 : rest;
  }
  // Decimal as atoi reads it, held to the int range; a negative length
  // would move the offset backwards, so it counts as none.
  errno = 0;
  long long v = std::strtoll(lengthText.c_str(), nullptr, 10);
  if (v > INT_MAX)
    v = INT_MAX;
  return v < 0 ? 0 : v;
}

namespace {

const char kDefaultMessage[] = "Setting the Log Entry date/time to default 1/2/1970 (due to caught exception ";

// One processor's clock as the card reader needs it.
struct TCardClock {
  bool usable = false;
  bool behind = false;
  TCIMDateTime difference;
  int zoneOffset = 0;
};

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

  static const int kReplyCapacity = 2048;
  static const int kEntryLimit = 4096;

  TCardReader(SPLibrary& s, IMgmtLogOutput& o, const std::string& path) : sp(s), out(o), layoutPath(path) {}

  bool Send(int type, const unsigned char* path, int pathLength, int instance) {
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
    if (!Send(2, kClockPath, 3, instance) || replyLength < 7) {
      Log(ILogger::eWarning, "could not read SP clock - can not normalize datetime in log entry");
      return clock;
    }
    const unsigned int year = 2000 + reply[0];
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
                                "). SP clock is " + spTime.ToUIString() + " (UTC offset " +
                                Int(spTime.GetUTCOffset()) + ").");
      if (oneDay < clock.difference)
        Log(ILogger::eHeavyHitter, "The difference between the System clock and SP clock is greater than 24 hours.");
    } catch (const TTAVIXException& e) {
      Log(ILogger::eStatus, std::string("Could not obtain time difference between OS and SP clocks (due to caught "
                                        "exception ") +
                                e.what() + ").");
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

  bool AddTimeStamp(const TCardClock& clock, int year, int month, int day, int hour, int minute, int second) {
    TCIMDateTime entry;
    bool shift = clock.usable;
    try {
      entry = TCIMDateTime(2000u + year, month, day, hour, minute, second, 0, static_cast<short>(clock.zoneOffset));
    } catch (const TTAVIXException& e) {
      Log(ILogger::eDebug, std::string(kDefaultMessage) + e.what() + ").");
      entry = TCIMDateTime(1970u, 1, 2, 12, 0, 0, 0u, 0);
      ++defaulted;
      shift = false;
    }
    if (shift) {
      try {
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
    std::ifstream file(layoutPath);
    if (!file.is_open()) {
      Log(ILogger::eError, "Failed to open mgmtlogentry.txt!");
      return false;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int64_t offset = 0;
    layout.hasType = false;
    std::string line;
    std::getline(file, line);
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
          const int first = offset < replyLength ? reply[static_cast<size_t>(offset)] : 0;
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
          if (offset < replyLength) {
            const int start = static_cast<int>(offset);
            const int count = static_cast<int>(std::min<int64_t>(length, replyLength - offset));
            checkForNULL(reinterpret_cast<char*>(reply.data()), start, count);
            text.assign(reinterpret_cast<const char*>(reply.data()) + start, static_cast<size_t>(count));
          }
          if (what == "LoggingSource" && processors > 1)
            text = "Node " + Int(instance + 1) + ": " + text;
          if (!Add(what, text, "Error adding data for QORVEX_MgmtLog"))
            return false;
        }
        offset += length;
        std::getline(file, line);
        if (file.eof())
          break;
        continue;
      }
      // A line of no known type is passed over, so no line is read twice.
      if (file.eof())
        break;
      std::getline(file, line);
      if (file.eof())
        break;
    }
    file.close();
    out.AddInstance();
    return true;
  }
};

} // namespace

qpxStatus ReadCardLogs(SPLibrary& sp, const std::string& layoutPath, IMgmtLogOutput& output) {
  TCardReader r(sp, output, layoutPath);
  r.processors = sp.discoverSPs();
  static const unsigned char kLogPath[] = {3, 2};
  for (int i = 0; i < r.processors; ++i) {
    const TCardClock clock = r.CheckClock(i);
    bool first = true;
    for (int entries = 0;; ++entries) {
      if (entries == TCardReader::kEntryLimit) {
        Log(ILogger::eWarning, "mgmtlog: the log of service processor " + Int(i + 1) + " was read up to " +
                                   Int(TCardReader::kEntryLimit) + " entries; the rest is left out");
        break;
      }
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

// ===========================================================================
// The chip's log

bool ChipTimeStamp(const unsigned char* bytes, TChipTime* time) {
  // 64-bit seconds: the chip's count runs to 2126.
  const int64_t seconds = static_cast<int64_t>(mgmtdriver::ReadBE32(bytes, 4, 0)) + 631152000;
  const time_t t = static_cast<time_t>(seconds);
  struct tm fields;
  if (!gmtime_r(&t, &fields))
    return false;
  *time = TChipTime{fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
                    fields.tm_hour, fields.tm_min, fields.tm_sec};
  return true;
}

void printStatus(int count) { printStatus(count, ::isatty(STDOUT_FILENO) == 1); }

void printStatus(int count, bool terminal) {
  const double p = static_cast<double>(count) / skarnEntries * 100;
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
    std::fputs((k <= 99 && skarnEntries == 30) ? "\b\b\b" : "\b\b", stdout);
    std::fflush(stdout);
    std::fputs("100%", stdout);
  } else {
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
    if (!ChipTimeStamp(reply + 2, &t))
      throw TTAVIXException(TTAVIXStatusCode::eStatusInvalidDate);
    set = qpxSetDateTime(record.get(), static_cast<uint16_t>(t.year), static_cast<uint16_t>(t.month),
                         static_cast<uint32_t>(t.day), static_cast<uint16_t>(t.hour),
                         static_cast<uint16_t>(t.minute), static_cast<uint16_t>(t.second), 0, offset);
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
  skarnEntries = std::getenv(kFullLogVariable) ? 200 : 30;
  int count = 0;
  bool firstSent = false;
  bool ok = true;
  while (ok && count < skarnEntries) {
    printStatus(count);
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
  printStatus(-1);
  Log(ILogger::eDebug, "mgmtlog::getSkarnlog() returning....");
  return Status(kOk);
}

qpxStatus getskarnLog(SPLibrary* sp, TCPluginCallbacks*, qpxiIOHandle* output, const char**, int) {
  TQpxOutput out(output);
  return ReadChipLog(*sp, out);
}
