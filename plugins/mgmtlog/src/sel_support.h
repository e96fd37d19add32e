#pragma once
// What the parts of libmgmtlog.pi share: statuses, names, the log call, the
// request's output handle and the manager's records freed on every path.
#include "sel.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <tavixcore/FileIO.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include <smbios/SMBios.h>
#include <pluginsupport/ByteOrder.h>
#include <pluginsupport/MachineTables.h>
#include <mgmtdriver/SPLibrary.h>
#include "vkz8_log.h"

namespace mgmtlog {

using namespace NQORVTAVIX20;

const uint32_t kOk = 0;
const uint32_t kFailed = 3;
inline qpxStatus Status(uint32_t code) { return qpxStatus{code}; }
inline bool Failed(qpxStatus s) { return s.status == kFailed; }

const char kName[] = "mgmtlog";
const char kVersion[] = "1.0";
const char kCardClass[] = "QORVEX_ZDKLog";
const char kChipClass[] = "QORVEX_VLMLog";
const char kPluginFile[] = "libmgmtlog.pi.so";
const char kLayoutFile[] = "mgmtlogentry.txt";
// Both readers say so when an entry's date cannot be read.
const char kDefaultMessage[] = "Setting the Log Entry date/time to default 1/2/1970 (due to caught exception ";

inline void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) { qpxWriteLog(severity, text.c_str()); }

// The request's output handle behind the reader's output.
class TQpxOutput : public IMgmtLogOutput {
public:
  explicit TQpxOutput(qpxiIOHandle* output) : fOutput(output) {}
  qpxStatus GetInstance(const char* className) override { return qpxGetInstance(fOutput, className); }
  qpxStatus AddProperty(const char* name, const char* value) override { return qpxAddProperty(fOutput, name, value); }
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
inline std::string Int(long long v) { return std::to_string(v); }

} // namespace mgmtlog
