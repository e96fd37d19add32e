#include <mgmtdriver/RequestLog.h>

#include <pluginsupport/Dump.h>

#include <tavixcore/Console.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Settings.h>

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace NQORVTAVIX20 {
namespace mgmtdriver {

using pluginsupport::HexByte;
using pluginsupport::HexDump;
using pluginsupport::PathText;

namespace {

// Made on first use and never destroyed, so a driver object deleted during
// exit still finds it.
struct TRequestLog {
  std::mutex lock;
  std::vector<TRequestRecord> records;
  std::vector<TProbeRecord> probes;
  std::size_t dropped = 0;
};

TRequestLog& Log() {
  static TRequestLog* log = new TRequestLog();
  return *log;
}

std::string Bytes(const std::vector<unsigned char>& bytes) {
  if (bytes.empty())
    return std::string();
  std::string text = HexDump(bytes.data(), bytes.size(), 0, bytes.size());
  text.pop_back(); // the blank after the last byte
  return " data " + text;
}

std::string Path(const std::vector<unsigned char>& path) {
  std::string text = PathText(path.data(), path.size(), static_cast<int>(path.size()));
  if (text.empty())
    return "-";
  text.pop_back(); // the dot after the last byte
  return text;
}

std::string Hex(int value) { return "0x" + HexByte(static_cast<unsigned>(value) & 0xFFu); }

std::string Outcome(const TRequestRecord& r, const char* passed, const char* failed) {
  return std::string(r.result ? passed : failed) + (r.result ? " " + std::to_string(r.length) : std::string()) +
         " of " + std::to_string(r.capacity);
}

// Appends the line to TAVIX_SP_REQUEST_LOG, if set; called under the lock,
// so lines of several threads never mix.
void AppendToFile(const TRequestRecord& record) {
  const char* file = SettingValue(ESetting::eSPRequestLog);
  if (!file || !*file)
    return;
  // The log's directory is opened once for the name, and each record opens
  // the log inside it: a directory swapped later is never written into.
  static std::string gPath;
  static std::string gName;
  static int gDirFd = -1;
  static TWriteRefusal gDirRefusal;
  if (gPath != file) {
    if (gDirFd >= 0)
      ::close(gDirFd);
    gPath = file;
    gDirRefusal = TWriteRefusal();
    gDirFd = OpenDirectoryOf(gPath, gName, &gDirRefusal);
  }
  TWriteRefusal refusal = gDirRefusal;
  // Only this user's own log, or a new one: the name may lie in a shared
  // directory, and the program runs as root. A refusal is said once.
  const int fd =
      gDirFd < 0 ? -1 : OpenOwnFileForWritingAt(gDirFd, gName, gPath, EExistingFile::eAppend, 0644, &refusal);
  if (fd < 0) {
    WarnOncePerProcess("service-processor request log " + refusal.Text() + ": no request is written to it.");
    return;
  }
  (void)WriteLogRecord(fd, std::string(), FormatRequestRecord(record), ELogLines::eOneLine);
  ::close(fd);
}

// Keeps `record` unless the log is full; called under the lock.
template <class TRecord> void Keep(TRequestLog& log, std::vector<TRecord>& records, const TRecord& record) {
  if (records.size() < kMaxRequestRecords) {
    records.push_back(record);
    return;
  }
  if (log.dropped++ > 0)
    return;
  try {
    TRootObject::GetCoreLogger()->WriteLog(
        ILogger::eWarning, "The service-processor request log holds " + std::to_string(kMaxRequestRecords) +
                               " records: later requests of this process are not kept.");
  } catch (...) {
    // Nothing left to report with.
  }
}

} // namespace

std::string FormatRequestRecord(const TRequestRecord& r) {
  switch (r.kind) {
  case ERequestKind::eDot:
    return "dot " + std::to_string(r.instance) + " " + std::to_string(r.type) + " " + Path(r.path) + Bytes(r.data) +
           " -> " + Outcome(r, "pass", "fail");
  case ERequestKind::eSkarn:
    return "skarn " + Hex(r.type) + " length " + std::to_string(r.frameLength) + " expect " + Hex(r.expectedCmd) +
           " checksum " + Hex(r.checksum) + " ack " + (r.ack ? "1" : "0") + " read " + (r.readFlag ? "1" : "0") +
           Bytes(r.data) + " -> " + Outcome(r, "pass", "fail");
  case ERequestKind::eIPMI:
    return "ipmi " + Hex(r.netFn) + " " + Hex(r.type) + " lun " + std::to_string(r.lun) + " flag " +
           (r.ack ? "1" : "0") + Bytes(r.data) + " -> " +
           (r.notSent.empty() ? Outcome(r, "answered", "no answer") : "not sent: " + r.notSent);
  case ERequestKind::eDotList:
    return std::string("dotlist -> ") + (r.result ? "built" : "not built");
  case ERequestKind::eComponent:
    return "component " + Path(r.path) + " -> " + std::to_string(r.length);
  }
  return "unknown -> ?";
}

std::vector<TRequestRecord> RequestLogRecords() {
  TRequestLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.records;
}

void ClearRequestLog() {
  TRequestLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  log.records.clear();
  log.records.shrink_to_fit();
  log.probes.clear();
  log.probes.shrink_to_fit();
  log.dropped = 0;
}

std::size_t RequestLogDropped() {
  TRequestLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.dropped;
}

std::vector<TProbeRecord> ProbeLogRecords() {
  TRequestLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.probes;
}

void AppendProbeLog(const TProbeRecord& record) {
  TRequestLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  Keep(log, log.probes, record);
}

void AppendRequestLog(const TRequestRecord& record) {
  TRequestLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  Keep(log, log.records, record);
  AppendToFile(record);
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
