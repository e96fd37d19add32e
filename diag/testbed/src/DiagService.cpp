// Diagnostic services, their records and the element a run is aimed at.
#include <testbed/DiagService.h>

#include <algorithm>
#include <memory>
#include <testbed/Constants.h>

namespace NQORVTAVIX20 {

namespace {

// Models a diagnostic service as a property map whose RunDiagnostic method tests one device and
// publishes a record of the outcome. The device reference comes in as an argument, its path is
// parsed into a DiagUser, and the test fills a fresh DiagnosticRecord. The record is then labelled
// from the service's own properties, registered under a path no earlier record holds as long as
// suffixes last, and its path is handed back. The last record id and the next suffix are kept
// between runs, so runs that share a clock tick do not try used suffixes again.
CMPIStatus StatusOf(CMPIrc rc) {
  CMPIStatus s = {rc, nullptr};
  return s;
}

// Looks the name up with find because operator[] would add an empty entry to the model, which
// would then be built as a property.
std::string TextOf(InstanceImpl& model, const std::string& name) {
  InstanceImpl::TPropertyMap::iterator it = model.find(name);
  return it == model.end() ? std::string() : it->second;
}

// Records of one run get distinct paths even when two runs share a clock
// tick; bounded so a broker that refuses every path cannot loop forever.
const unsigned int kMaxRecordSuffix = 10000;

const char kRecordArgument[] = "DiagnosticRecord";

} // namespace

// ---------------------------------------------------------------------------

DiagUser::~DiagUser() {}
void DiagUser::init() {}

// ---------------------------------------------------------------------------

DiagnosticRecord::DiagnosticRecord(std::string recordClassName) : InstanceImpl(recordClassName) {
  DiagnosticRecord::init();
}

DiagnosticRecord::~DiagnosticRecord() {}

void DiagnosticRecord::init() {
  (*this)["RecordFormat"] = "";
  (*this)["Locale"] = "en";
  (*this)["RecordType"] = "2";
  (*this)["LoopsFailed"] = "0";
  (*this)["LoopsPassed"] = "0";
}

// Meant for a fresh record: LoopsFailed keeps the "0" from init, and an ErrorCode left by an
// earlier fail would remain.
void DiagnosticRecord::pass(unsigned int loops) {
  (*this)["LoopsPassed"] = std::to_string(loops);
  (*this)["ErrorCount"] = "0";
  (*this)["RecordData"] = "Test Passed";
}

void DiagnosticRecord::fail(unsigned int loops, std::string errorCode, unsigned int errorCount,
                            std::string recordText) {
  (*this)["LoopsFailed"] = std::to_string(loops);
  (*this)["ErrorCode"] = errorCode;
  (*this)["ErrorCount"] = std::to_string(errorCount);
  (*this)["RecordData"] = recordText;
}

// ---------------------------------------------------------------------------

DiagService::DiagService(std::string className, std::string recordClassName, std::string logUseClassName,
                         std::string installDate, std::string systemName)
    : InstanceImpl(className), fRecordClassName(recordClassName), fLogUseClassName(logUseClassName),
      fInstallDate(installDate), fSystemName(systemName) {
  // Runs after the member initialisers, since init copies fInstallDate and fSystemName into the
  // properties.
  DiagService::init();
}

DiagService::~DiagService() {}

void DiagService::init() {
  (*this)["InstallDate"] = fInstallDate;
  (*this)["OperationalStatus"] = "2";
  (*this)["StatusDescriptions"] = "Status OK";
  (*this)["Status"] = "OK";
  (*this)["EnabledState"] = "2";
  (*this)["OtherEnabledState"] = "Enabled";
  (*this)["RequestedState"] = "5";
  (*this)["EnabledDefault"] = "2";
  (*this)["TimeOfLastStateChange"] = "0";
  (*this)["SystemCreationClassName"] = "QORVEX_ComputerSystem";
  (*this)["SystemName"] = fSystemName;
  (*this)["CreationClassName"] = getClassName();
  (*this)["PrimaryOwnerName"] = "QORV";
  (*this)["PrimaryOwnerContact"] = "QORV";
  (*this)["StartMode"] = "Automatic";
  (*this)["Started"] = "1";
}

// The returned status tells only whether the call could be carried out. The outcome of the test
// travels separately, as the uint32 return value and in the record, so a failed test still ends
// with CMPI_RC_OK.
CMPIStatus DiagService::invokeMethod(const CMPIBroker* broker, const CMPIContext* context, const CMPIResult* result,
                                     const CMPIObjectPath*, std::string methodName, const CMPIArgs* in, CMPIArgs* out) {
  if (methodName != "RunDiagnostic")
    return StatusOf(CMPI_RC_ERR_METHOD_NOT_FOUND);
  InstanceRegistry* registry = InstanceRegistry::Singleton();

  // Without a device reference there is nothing to test: no run, no record.
  if (!in)
    return StatusOf(CMPI_RC_ERR_INVALID_PARAMETER);
  CMPIStatus argStatus = {CMPI_RC_OK, nullptr};
  CMPIData element = CMGetArg(in, "ManagedElement", &argStatus);
  // Type and state are checked before value.ref is read, because value is a union and ref means
  // something only for a non-null reference.
  if (argStatus.rc != CMPI_RC_OK || element.type != CMPI_ref || (element.state & (CMPI_nullValue | CMPI_notFound)) ||
      !element.value.ref)
    return StatusOf(CMPI_RC_ERR_INVALID_PARAMETER);

  std::string pathText = CMPIUtil::GetObjectPathString(element.value.ref);
  TestbedLog(broker, CMPI_DEV_DEBUG, "^^^^ opString = " + pathText);
  DiagUser user;
  CMPIUtil::ParseObjectPath(pathText, user);
  // The record is owned here until the registry takes it, so an exception from the test or the
  // registration frees it.
  std::unique_ptr<DiagnosticRecord> record(new DiagnosticRecord(fRecordClassName));

  CMPIUint32 code = RunDiagnostic(user, *record);
  // The type tag makes the broker read a 32-bit unsigned value through the pointer, so code has to
  // stay a CMPIUint32.
  CMReturnData(result, &code, CMPI_uint32);
  CMReturnDone(result);

  const std::string now = CMPIUtil::GetDateTimeString(broker);
  (*record)["Caption"] = "Result for " + TextOf(*this, "Caption");
  (*record)["Description"] = "Result for " + TextOf(*this, "Description");
  (*record)["ElementName"] = "Result for " + TextOf(*this, "ElementName");
  (*record)["ServiceName"] = TextOf(*this, "Name");
  (*record)["ManagedElementName"] = TextOf(user, "DeviceID");
  const std::string id = getClassName() + ":" + TextOf(*this, "Name") + ":" + now;
  (*record)["CreationTimeStamp"] = now;

  // Suffix 1 is the id as it is.
  DiagnosticRecord* made = record.get();
  // Continues where the previous run with the same id stopped. If the first run registers with n =
  // 1, the remembered suffix is 2, and a second run in the same tick starts at id + ":2".
  unsigned int n = id == fLastRecordId ? fNextRecordSuffix : 1;
  for (;; ++n) {
    (*record)["InstanceID"] = n == 1 ? id : id + ":" + std::to_string(n);
    // At 10000 the search stops and the record is registered with replacement, taking over the
    // path if it is in use. The remembered suffix is capped at the same number, so further runs in
    // that tick land here at once.
    if (n >= kMaxRecordSuffix) {
      registry->RegisterInstance(broker, context, record.get());
      record.release();
      break;
    }
    // A false result means the path is taken and the record is still ours, so the loop changes
    // InstanceID and tries again. On true the registry holds the pointer and ownership must be
    // given up.
    if (registry->RegisterNewInstance(broker, context, record.get())) {
      record.release();
      break;
    }
  }
  // A record whose instance could not be built takes no path and is not
  // served: nothing to remember or to give back.
  if (CMPIObjectPath* path = registry->GetObjectPath(made)) {
    fLastRecordId = id;
    fNextRecordSuffix = std::min(n + 1, kMaxRecordSuffix);
    // The caller may pass no out arguments; the record is registered all the same.
    if (out) {
      CMPIValue value;
      value.ref = path;
      CMAddArg(out, kRecordArgument, &value, CMPI_ref);
    }
  }
  return StatusOf(CMPI_RC_OK);
}

} // namespace NQORVTAVIX20
