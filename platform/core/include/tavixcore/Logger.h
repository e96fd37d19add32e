#pragma once
#include <tavixcore/Export.h>
#include <list>
#include <string>
#include <tavixcore/CIMDateTime.h>

namespace NQORVTAVIX20 {

// The core logger. Entries of severities Error..Verbose (0-4) are kept, and
// written to the log file when one is set, only when their severity is at
// most the level; findings (HeavyHitter, 100) and any other severity are
// always kept and written.
class TAVIXCORE_EXPORT ILogger {
public:
  // Any int is a valid severity: the list keeps what callers pass (7, 65541...).
  enum ETAVIXLogSeverity : int { eError = 0, eWarning = 1, eStatus = 2, eDebug = 3, eVerbose = 4, eHeavyHitter = 100 };

  struct TLogEntry {
    ETAVIXLogSeverity severity;
    std::string message;
    TCIMDateTime timestamp;
  };

  virtual ~ILogger();
  virtual void WriteLog(ETAVIXLogSeverity severity, const std::string& text) = 0;
  virtual void SetLogLevel(int level) = 0; // 0..4; other values are clamped
  virtual int GetLogLevel() const = 0;     // default 2 (Status)
  // Appends every later kept entry to the file; throws TTAVIXException
  // (27 access denied, 11 otherwise) when the file cannot be opened.
  virtual void SetLogFile(const std::string& path) = 0;
  virtual const std::list<TLogEntry>& GetLogEntries() const = 0;
  virtual void ReleaseLogEntries() = 0; // empties the list
};

class TAVIXCORE_EXPORT TLogger {
public:
  // Creates the core logger if it does not exist yet; safe to call more than
  // once and from load-time constructors.
  static void Initialize();
  // Text of a level or severity ("Error", "Warning", "Status", "Debug",
  // "Verbose", "HeavyHitter"; other numbers give their decimal text).
  static std::string SeverityName(int severity);
};

} // namespace NQORVTAVIX20
