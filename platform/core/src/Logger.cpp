#include <tavixcore/Console.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "LocalTime.h"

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

  void ReleaseLogEntries() override { fEntries.clear(); }

private:
  bool IsKept(int severity) const {
    if (severity >= eError && severity <= eVerbose)
      return severity <= fLevel;
    return true;
  }

  void WriteToFile(const TLogEntry& entry) {
    std::string line = entry.timestamp.ToUIString() + " " + TLogger::SeverityName(entry.severity) + ": " +
                       LogLineText(entry.message) + '\n';
    // A full or broken log file must not stop the run; that it no longer
    // holds what follows is said once.
    if (WriteAll(fFile, line) || fWriteFailed)
      return;
    fWriteFailed = true;
    ConsoleWarning("Couldn't write to log file " + fPath + ": " + std::strerror(errno) +
                   "; later entries are not in it.");
  }

  // A message as one line of the log: what it quotes from devices, files
  // and servers is shown as the reports show it, and its own line feeds
  // too, so no outside text can end a line and forge the next.
  static std::string LogLineText(const std::string& message) {
    const std::size_t size = !message.empty() && message.back() == '\n' ? message.size() - 1 : message.size();
    if (message.find('\n') >= size && IsPlainDisplayText(message))
      return message.substr(0, size);
    std::string text;
    for (std::size_t at = 0; at <= size;) {
      std::size_t end = message.find('\n', at);
      if (end == std::string::npos || end > size)
        end = size;
      const std::string piece = message.substr(at, end - at);
      text += IsPlainDisplayText(piece) ? piece : DisplayText(piece);
      if (end < size)
        text += "\\x0a";
      at = end + 1;
    }
    return text;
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

void TLogger::Initialize() { CoreLogger(); }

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
