#include <mgmtdriver/RequestLog.h>

#include <mutex>

namespace NQORVTAVIX20 {
namespace mgmtdriver {

namespace {

// Made on first use and never destroyed, so a driver object deleted during
// exit still finds it.
struct TRequestLog {
  std::mutex lock;
  std::vector<TRequestRecord> records;
  std::vector<TProbeRecord> probes;
};

TRequestLog& Log() {
  static TRequestLog* log = new TRequestLog();
  return *log;
}

} // namespace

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
}

std::vector<TProbeRecord> ProbeLogRecords() {
  TRequestLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  return log.probes;
}

void AppendProbeLog(const TProbeRecord& record) {
  TRequestLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  log.probes.push_back(record);
}

void AppendRequestLog(const TRequestRecord& record) {
  TRequestLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  log.records.push_back(record);
}

} // namespace mgmtdriver
} // namespace NQORVTAVIX20
