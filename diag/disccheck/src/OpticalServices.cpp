/*
 * Presents the drive tests as diagnostic services and registers them with the framework. Each
 * service class describes itself in its constructor and, when run, passes a pointer to one
 * OpticalTests method to the shared Run. Run first asks the registry whether the test is offered
 * for the requested drive, then opens the drive, runs the test and has SetRecordResult turn the
 * numbers into a pass or a fail with text. The factory creates the media and read services, and
 * Initialize hands it to the registration together with the settings and capabilities.
 */
#include "OpticalServices.h"
#include <testbed/CimNameSpace.h>

namespace NQORVTAVIX20 {

// Indexed by Results::statusCode, so the order is fixed by the numbers set in the device layer; 4
// is a miscompare, 6 a read error.
const char* const STATUS_CODE_MSG[9] = {"",
                                        "Success.",
                                        "Unable to communicate with driver.",
                                        "Drive media not installed.",
                                        "Read miscompare.",
                                        "Could not access the device.",
                                        "A read error was encountered.",
                                        "The media tray is open.",
                                        "Disk may be in use by the operating system."};

// Indexed by Results::actionCode, independently of the status: a blocked eject sets action 7 with
// status 8.
const char* const ACTION_CODE_MSG[8] = {"",
                                        "No further action needed.",
                                        "Verify that device is connected and driver properly installed.",
                                        "Insert media into drive",
                                        "Try other media in the drive.",
                                        "Device not ready.",
                                        "Close the media tray.",
                                        "Wait for disk to no longer be in use or unmount the disk and try again."};

const char kOpticalAssociationClass[] = "QORVEX_AvailableOpticalDiagService";

namespace {

void Describe(OpticalService& service, const char* caption, const char* description, const char* name) {
  service["Caption"] = caption;
  service["Description"] = description;
  service["ElementName"] = name;
  service["Name"] = name;
}

// N is deduced from the table, so the bound follows its size. The sign is tested before the cast,
// which would turn -1 into a huge index.
template <size_t N> const char* TextAt(const char* const (&table)[N], int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? table[index] : "";
}

} // namespace

// Only status 1 passes; a Results left at its default 0 is recorded as a failure. For 3/3 the
// message is the "not installed" text followed by the "Insert media" text.
void SetRecordResult(DiagnosticRecord& record, Results results) {
  if (results.statusCode == 1) {
    record.pass(1);
    return;
  }
  record.fail(1, std::to_string(results.errorCode), 1,
              std::string(TextAt(STATUS_CODE_MSG, results.statusCode)) + TextAt(ACTION_CODE_MSG, results.actionCode));
}

OpticalService::OpticalService(std::string installDate, std::string systemName)
    : DiagService("QORVEX_OpticalDiagService", "QORVEX_OpticalDiagServiceRecord", "QORVEX_OpticalUseOfLog", installDate,
                  systemName) {}

OpticalService::~OpticalService() {}

// Returns 0 in every case, so the caller learns the outcome from the record only.
CMPIUint32 OpticalService::Run(DiagUser& user, DiagnosticRecord& record, Results (OpticalTests::*test)()) {
  const std::string device = user["DeviceID"];
  // This must come before OpticalTests is constructed, because the constructor already opens the
  // path the user supplied.
  if (!InstanceRegistry::Singleton()->IsServiceAvailableFor(kOpticalAssociationClass, getObjectPath(), device)) {
    if (broker)
      CMLogMessage(broker, CMPI_SEV_WARNING, "disccheck",
                   ("RunDiagnostic " + (*this)["Name"] + ": \"" + device +
                    "\" is no optical drive this test is offered for; not run")
                       .c_str(),
                   nullptr);
    // 2/2 is also what an IDE drive reports when its node could not be opened.
    Results refused;
    refused.actionCode = 2;
    refused.statusCode = 2;
    SetRecordResult(record, refused);
    return 0;
  }
  // A local object, so the drive is released when the run ends.
  OpticalTests tests(device);
  SetRecordResult(record, (tests.*test)());
  return 0;
}

OpticalService_VerifyMediaInstalled::OpticalService_VerifyMediaInstalled(std::string installDate,
                                                                         std::string systemName)
    : OpticalService(installDate, systemName) {
  Describe(*this, "Optical Drive - Verify media installed",
           "Diagnostic that verifies an optical (CD/DVD) drive contains a disc.", "VerifyMediaInstalled");
}

// The base class keeps RunDiagnostic pure, so each test supplies this override and differs only in
// the method it passes on.
CMPIUint32 OpticalService_VerifyMediaInstalled::RunDiagnostic(DiagUser& user, DiagnosticRecord& record) {
  return Run(user, record, &OpticalTests::VerifyMediaInstalled);
}

OpticalService_ReadErrorTest::OpticalService_ReadErrorTest(std::string installDate, std::string systemName)
    : OpticalService(installDate, systemName) {
  Describe(*this, "Optical Drive - Read test", "Diagnostic that reads a file on an optical (CD/DVD) disc.",
           "ReadErrorTest");
}

// On a SCSI drive this compares repeated reads of one block; on an IDE drive it reads the table of
// contents header.
CMPIUint32 OpticalService_ReadErrorTest::RunDiagnostic(DiagUser& user, DiagnosticRecord& record) {
  return Run(user, record, &OpticalTests::ReadErrorTest);
}

OpticalService_SelfTest::OpticalService_SelfTest(std::string installDate, std::string systemName)
    : OpticalService(installDate, systemName) {
  Describe(*this, "Optical Drive - Self test", "Diagnostic that invokes self-diagnostic.", "SelfTest");
}

CMPIUint32 OpticalService_SelfTest::RunDiagnostic(DiagUser& user, DiagnosticRecord& record) {
  return Run(user, record, &OpticalTests::SelfTest);
}

// count must equal the number of filled slots in the array. Both the array and the services come
// from new and no pointer to them is kept here.
DiagService** OpticalServiceFactory::CreateServicesImpl(std::string installDate, std::string systemName,
                                                        unsigned int& count) {
  count = 2;
  DiagService** services = new DiagService*[2];
  services[0] = new OpticalService_VerifyMediaInstalled(installDate, systemName);
  services[1] = new OpticalService_ReadErrorTest(installDate, systemName);
  return services;
}

// The factory lives only until this call returns, while the settings and capabilities objects are
// handed over with their ownership.
void OpticalInstanceImpl::Initialize(const CMPIBroker* b, const CMPIContext* context) {
  OpticalServiceFactory factory;
  RegisterProviderInstances(b, context, factory, "QORVEX_CDVDDevice", kOpticalAssociationClass,
                            std::unique_ptr<InstanceImpl>(new OpticalSettingData()),
                            std::unique_ptr<InstanceImpl>(new OpticalCapabilities()));
}

} // namespace NQORVTAVIX20
