#pragma once
// A diagnostic test (DiagService), the record of one run
// (DiagnosticRecord) and the element a run is aimed at (DiagUser).
//
// A provider derives one class per test from DiagService and implements
// RunDiagnostic: read the device from the DiagUser ("DeviceID"), run, mark
// the record with pass() or fail(), return the method's code. The method
// "RunDiagnostic" takes the reference argument "ManagedElement"; each call
// registers one record (InstanceID <service class>:<Name>:<time>, with
// ":2", ":3", ... appended when that record path is taken already) and
// gives its reference back as the output argument "DiagnosticRecord", so
// that a caller reads the record its run made without reading all of them.
#include <testbed/Export.h>
#include <string>
#include <testbed/InstanceModel.h>

namespace NQORVTAVIX20 {

class TESTBED_EXPORT DiagUser : public InstanceImpl {
public:
  DiagUser() {}
  ~DiagUser() override;
  void init() override;
};

class TESTBED_EXPORT DiagnosticRecord : public InstanceImpl {
public:
  explicit DiagnosticRecord(std::string recordClassName);
  ~DiagnosticRecord() override;
  // RecordFormat "", Locale "en", RecordType "2", LoopsFailed "0", LoopsPassed "0".
  void init() override;

  // LoopsPassed, ErrorCount "0", RecordData "Test Passed".
  void pass(unsigned int loops);
  // LoopsFailed, ErrorCode, ErrorCount, RecordData.
  void fail(unsigned int loops, std::string errorCode, unsigned int errorCount, std::string recordText);
};

class TESTBED_EXPORT DiagService : public InstanceImpl {
public:
  DiagService(std::string className, std::string recordClassName, std::string logUseClassName, std::string installDate,
              std::string systemName);
  ~DiagService() override;

  // "RunDiagnostic" (exact name; anything else 17). A missing or non-ref
  // "ManagedElement" gives 4 and runs nothing. The test's code goes back as
  // the CMPI_uint32 return value with status 0.
  CMPIStatus invokeMethod(const CMPIBroker* broker, const CMPIContext* context, const CMPIResult* result,
                          const CMPIObjectPath* path, std::string methodName, const CMPIArgs* in,
                          CMPIArgs* out) override;
  void init() override;
  virtual CMPIUint32 RunDiagnostic(DiagUser& user, DiagnosticRecord& record) = 0;

protected:
  std::string fRecordClassName;
  std::string fLogUseClassName;
  std::string fInstallDate;
  std::string fSystemName;

private:
  // The record id of this service's last run and the suffix a run in the
  // same clock tick tries first: records are never removed, so every
  // suffix below it is taken, and a tick of many runs does not try each of
  // them again.
  std::string fLastRecordId;
  unsigned int fNextRecordSuffix = 1;
};

} // namespace NQORVTAVIX20
