#include <tavixcore/Console.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "LocalTime.h"
#include "Utf8.h"

namespace NQORVTAVIX20 {

ILogger::~ILogger() {}

namespace {

class TCoreLogger : public ILogger {
public:
  void WriteLog(ETAVIXLogSeverity severity, const std::string& text) override {
    if (!IsKept(severity))
      return;
    TLogEntry entry{severity, text, detail::CurrentLocalTime()};
    if (fFile >= 0)
      WriteToFile(entry);
    fEntries.push_back(std::move(entry));
  }

  void SetLogLevel(int level) override {
    if (level < eError)
      level = eError;
    if (level > eVerbose)
      level = eVerbose;
    fLevel = level;
  }

  int GetLogLevel() const override { return fLevel; }

  void SetLogFile(const std::string& path) override {
    // The log may be named in a directory others can write to: what stands
    // at the name is written only when it is this user's own log.
    TWriteRefusal refusal;
    const int fd = OpenOwnFileForWriting(path, EExistingFile::eAppend, 0644, &refusal);
    if (fd < 0) {
      WriteLog(eError, "Log file refused: " + refusal.Text() + ".");
      throw TTAVIXException(refusal.Status());
    }
    if (fFile >= 0)
      ::close(fFile);
    fFile = fd;
    fPath = path;
    fWriteFailed = false;
  }

  const std::list<TLogEntry>& GetLogEntries() const override { return fEntries; }

  bool FileStatus(struct stat& st) const { return fFile >= 0 && ::fstat(fFile, &st) == 0; }

  void ReleaseLogEntries() override { fEntries.clear(); }

private:
  bool IsKept(int severity) const {
    if (severity >= eError && severity <= eVerbose)
      return severity <= fLevel;
    return true;
  }

  void WriteToFile(const TLogEntry& entry) {
    const std::string head = entry.timestamp.ToUIString() + " " + TLogger::SeverityName(entry.severity) + ": ";
    // A full or broken log file must not stop the run; that it no longer
    // holds what follows is said once.
    if (WriteLogRecord(fFile, head, entry.message, ELogLines::eOwnLines) || fWriteFailed)
      return;
    fWriteFailed = true;
    ConsoleWarning("Couldn't write to log file " + fPath + ": " + std::strerror(errno) +
                   "; later entries are not in it.");
  }

  int fLevel = eStatus;
  int fFile = -1;
  std::string fPath;
  bool fWriteFailed = false;
  std::list<TLogEntry> fEntries;
};

TCoreLogger& CoreLogger() {
  // Never destroyed: libraries may log from their own static destructors.
  static TCoreLogger* logger = new TCoreLogger;
  return *logger;
}

} // namespace

std::string LogRecordText(const std::string& head, const std::string& text, ELogLines lines) {
  std::size_t size = text.size();
  while (size > 0 && text[size - 1] == '\n')
    --size;
  std::string record = head;
  record.reserve(head.size() + size + 1);
  const std::string indent(std::max<std::size_t>(head.size(), 1), ' ');
  // Each line of the text once, shown as it is appended, its bytes read as
  // the whole text's are; whether the line feed in front of it is the
  // message's own needs it and the line before.
  const bool utf8 = detail::ReadsAsUtf8(text.data(), size);
  bool plainBefore = false;
  std::string shown;
  for (std::size_t at = 0; at <= size;) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos || end > size)
      end = size;
    shown.clear();
    const bool plain = detail::AppendShown(shown, text.data() + at, end - at, utf8, true);
    if (at > 0)
      record += lines == ELogLines::eOwnLines && plain && plainBefore ? "\n" + indent : std::string("\\x0a");
    record += shown;
    plainBefore = plain;
    at = end + 1;
  }
  record += '\n';
  return record;
}

bool WriteLogRecord(int fd, const std::string& head, const std::string& text, ELogLines lines) {
  return WriteAll(fd, LogRecordText(head, text, lines));
}

void TLogger::Initialize() { CoreLogger(); }

bool TLogger::LogFileStatus(struct stat& st) { return CoreLogger().FileStatus(st); }

std::string TLogger::SeverityName(int severity) {
  switch (severity) {
  case ILogger::eError:
    return "Error";
  case ILogger::eWarning:
    return "Warning";
  case ILogger::eStatus:
    return "Status";
  case ILogger::eDebug:
    return "Debug";
  case ILogger::eVerbose:
    return "Verbose";
  case ILogger::eHeavyHitter:
    return "HeavyHitter";
  default:
    return std::to_string(severity);
  }
}

ILogger* TRootObject::GetCoreLogger() { return &CoreLogger(); }

} // namespace NQORVTAVIX20
