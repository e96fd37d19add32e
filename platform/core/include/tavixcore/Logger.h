#pragma once
#include <tavixcore/Export.h>
#include <list>
#include <string>
#include <sys/stat.h>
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

// How the line feeds of a log record's text are shown.
enum class ELogLines {
  eOneLine, // every one as \x0a: the log has a line a record (request logs)
  eOwnLines // the text's own continue the record on lines of their own
};

// One record of a log file as it is written: `head` (the log's own: a time
// stamp and a severity), `text`, and a line end. Every log of the system
// (the core log, the device and the service-processor request logs) writes
// its records through this one writer. The text is shown as a line of a
// log shows it (LineText): every control, every byte that is not text and
// every character that ends a line or turns its direction as \xNN, so that
// nothing a device, a file or a server said can act on the terminal that
// shows the log or forge a line for a program that reads it. Line feeds at
// its end are the record's own end. With eOwnLines, a line feed between
// two lines that are both shown as they are is the message's own: what
// follows goes on a line of its own, indented with blanks as wide as the
// head (at least one), so no line of a record can pass for a record of its
// own. A line that holds what only outside text brings (a control, a byte
// that is no UTF-8, a line control) is outside text, and the line feeds on
// both sides of it stay \x0a, as every line feed does with eOneLine.
TAVIXCORE_EXPORT std::string LogRecordText(const std::string& head, const std::string& text, ELogLines lines);

// Appends LogRecordText(head, text, lines) to the log open at `fd` in one
// write; false, with errno set, when it could not be written whole.
TAVIXCORE_EXPORT bool WriteLogRecord(int fd, const std::string& head, const std::string& text, ELogLines lines);

class TAVIXCORE_EXPORT TLogger {
public:
  // Creates the core logger if it does not exist yet; safe to call more than
  // once and from load-time constructors.
  static void Initialize();
  // Text of a level or severity ("Error", "Warning", "Status", "Debug",
  // "Verbose", "HeavyHitter"; other numbers give their decimal text).
  static std::string SeverityName(int severity);
  // The status of the core logger's log file, through the descriptor it
  // writes by; false when none is set.
  static bool LogFileStatus(struct stat& st);
};

} // namespace NQORVTAVIX20
