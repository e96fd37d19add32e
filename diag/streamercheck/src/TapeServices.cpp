/*
 * Offers four tape drive tests as diagnostic services. Each RunDiagnostic asks MayRunOn whether
 * its service is offered for the user's device and passes the answer to Run, which either performs
 * the test or leaves the drive alone and uses the codes from Unopened. Both ways end in
 * SetRecordResult, which turns the codes into a pass or into an error code, a problem text and
 * numbered actions. The factory creates the services and TapeInstanceImpl registers them under the
 * association class that MayRunOn later looks up.
 */
#include "TapeServices.h"
#include <cstdio>
#include <testbed/CimNameSpace.h>
#include "TapeTests.h"

namespace NQORVTAVIX20 {

const char kTapeAssociationClass[] = "QORVEX_AvailableTapeDiagService";

namespace {

const char kContact[] = "Contact your QORV technical support representative";
// Sense key 2, ASC 3Ah and ASCQ 0, packed in the way scsidev stores them under "senseKey".
const unsigned int kMediumNotPresent = 0x23A00;

void Describe(TapeService& service, const char* caption, const char* description, const char* name) {
  service["Caption"] = caption;
  service["Description"] = description;
  service["ElementName"] = name;
  service["Name"] = name;
}

std::string Hex(int value) {
  char text[16];
  // The cast makes a sense of -1 print as ffffffff. Eight digits and the terminator fit easily in
  // the 16 characters.
  std::snprintf(text, sizeof(text), "%x", static_cast<unsigned int>(value));
  return text;
}

// Runs one test operation on the drive the user names.
CMPIUint32 Run(bool allowed, DiagUser& user, DiagnosticRecord& record, int index, void (scsitapeTest::*operation)(),
               result unopened) {
  // The test object is constructed only after this check, so a device that was not allowed is not
  // touched. The return value is 0 either way, and the failure shows only in the record.
  if (!allowed) {
    TapeService::SetRecordResult(record, unopened, index);
    return 0;
  }
  scsitapeTest test(user["DeviceID"]);
  (test.*operation)();
  TapeService::SetRecordResult(record, test.codes(), index);
  return 0;
}

} // namespace

TapeService::TapeService(std::string installDate, std::string systemName)
    : DiagService("QORVEX_TapeDiagService", "QORVEX_TapeDiagServiceRecord", "QORVEX_TapeUseOfLog", installDate,
                  systemName) {}

TapeService::~TapeService() {}

bool TapeService::MayRunOn(const std::string& deviceId) {
  if (InstanceRegistry::Singleton()->IsServiceAvailableFor(kTapeAssociationClass, getObjectPath(), deviceId))
    return true;
  // The broker is needed only for the log message; without one the refusal still stands, just
  // unlogged.
  if (broker)
    CMLogMessage(broker, CMPI_SEV_WARNING, "streamercheck",
                 ("RunDiagnostic " + (*this)["Name"] + ": \"" + deviceId +
                  "\" is no tape drive this test is offered for; not run")
                     .c_str(),
                 nullptr);
  return false;
}

// Codes for a test that was not run. The QORVerrorCode of 1 makes SetRecordResult take its failure
// path, and the sense of -1 matches no known key, so the record reads "StatusCode = 5 SenseKey =
// 0xffffffff" with the text "Unrecognized Error."
result TapeService::Unopened() {
  result codes;
  codes.setCode("statusCode", 5);
  codes.setCode("senseKey", -1);
  codes.setCode("tapeAlertFlag", -1);
  codes.setCode("QORVerrorCode", 1);
  codes.setCode("scsiId", -1);
  return codes;
}

void TapeService::SetRecordResult(DiagnosticRecord& record, result& codes, int testIndex) {
  // This code alone separates pass from failure; the status, sense and flag only choose the
  // wording of a failure.
  if (codes.getCode("QORVerrorCode") == 0) {
    record.pass(1);
    return;
  }
  std::string errorCode, problem;
  std::vector<std::string> actions;
  const int status = codes.getCode("statusCode");
  // The test index matters as well as the status: a 14 from any other test is explained by its
  // sense data and not by a TapeAlert flag.
  if (status == 14 && testIndex == TestIndex_AlertCheck) {
    const int flag = codes.getCode("tapeAlertFlag");
    tapeAlert texts;
    errorCode = "TapeAlert error code = " + std::to_string(flag);
    problem = std::string("Error found in TapeAlert log page: ") + texts.getStringFromCode(flag);
    actions = {"Replace the current media", "Clean the tape drive", "Ensure your drive firmware is current", kContact};
  } else if (status == kStatusAlertUnreadable && testIndex == TestIndex_AlertCheck) {
    errorCode = "StatusCode = " + std::to_string(status) + " SenseKey = 0x" + Hex(codes.getCode("senseKey"));
    problem = "The TapeAlert log page could not be read.";
    actions = {"Retry the diagnostic test", "Ensure your drive firmware is current", kContact};
  } else {
    const int sense = codes.getCode("senseKey");
    errorCode = "StatusCode = " + std::to_string(status) + " SenseKey = 0x" + Hex(sense);
    // The key sits above the two lower bytes, so 0x31100 gives key 3. The mask drops the flag bits
    // that share a byte with the key, and -1 is set apart first because masking would turn it into
    // key 15.
    const int key = sense == -1 ? -1 : (sense >> 16) & 0x0f;
    // Compared as a whole value, since key 2 has no branch of its own. Another not-ready sense
    // such as 0x20401 ends as "Unrecognized Error."
    if (static_cast<unsigned int>(sense) == kMediumNotPresent) {
      problem = "Medium not detected.";
      actions = {"Install media in the tape drive", "Replace the current media", kContact};
    } else if (key == 3) {
      problem = "Media Error.";
      actions = {"Replace the current media", "Clean the tape drive", kContact};
    } else if (key == 4) {
      problem = "Drive Hardware Error.";
      actions = {"Reload media in the drive", "Clean the tape drive", kContact};
    } else if (key == 5) {
      problem = "Software Error--Illegal Request.";
      actions = {"Retry the diagnostic test", kContact};
    } else {
      problem = "Unrecognized Error.";
      actions = {"Replace the current media", "Clean the tape drive", "Ensure your drive has the current firmware",
                 kContact};
    }
  }
  std::string text = problem;
  if (!actions.empty())
    text += " Actions:";
  // Numbers the actions from 1, giving for key 5: "Software Error--Illegal Request. Actions: 1)
  // Retry the diagnostic test. 2) " and then the contact line.
  for (size_t i = 0; i < actions.size(); ++i)
    text += " " + std::to_string(i + 1) + ") " + actions[i] + ".";
  record.fail(1, errorCode, 1, text);
}

TapeService_PresenceTest::TapeService_PresenceTest(std::string installDate, std::string systemName)
    : TapeService(installDate, systemName) {
  Describe(*this, "Tape Drive - Presence test", "Diagnostic that verifies a tape drive is present.", "PresenceTest");
}

CMPIUint32 TapeService_PresenceTest::RunDiagnostic(DiagUser& user, DiagnosticRecord& record) {
  return Run(MayRunOn(user["DeviceID"]), user, record, TestIndex_PresenceTest, &scsitapeTest::presenceTest, Unopened());
}

TapeService_LoadTest::TapeService_LoadTest(std::string installDate, std::string systemName)
    : TapeService(installDate, systemName) {
  Describe(*this, "Tape Drive - Load test", "Diagnostic that verifies a tape is loaded.", "LoadTest");
}

CMPIUint32 TapeService_LoadTest::RunDiagnostic(DiagUser& user, DiagnosticRecord& record) {
  return Run(MayRunOn(user["DeviceID"]), user, record, TestIndex_LoadTest, &scsitapeTest::loadTapeTest, Unopened());
}

TapeService_SelfTest::TapeService_SelfTest(std::string installDate, std::string systemName)
    : TapeService(installDate, systemName) {
  Describe(*this, "Tape Drive - Self test", "Diagnostic that executes a tape drive's self test.", "SelfTest");
}

CMPIUint32 TapeService_SelfTest::RunDiagnostic(DiagUser& user, DiagnosticRecord& record) {
  return Run(MayRunOn(user["DeviceID"]), user, record, TestIndex_SelfTest, &scsitapeTest::driveSelfTest, Unopened());
}

TapeService_AlertCheck::TapeService_AlertCheck(std::string installDate, std::string systemName)
    : TapeService(installDate, systemName) {
  Describe(*this, "Tape Drive - Alert check", "Diagnostic that reads the Tape Alert (2Eh) page.", "AlertCheck");
}

CMPIUint32 TapeService_AlertCheck::RunDiagnostic(DiagUser& user, DiagnosticRecord& record) {
  // The index and the member function have to name the same test, because SetRecordResult uses the
  // index to decide whether the alert texts apply.
  return Run(MayRunOn(user["DeviceID"]), user, record, TestIndex_AlertCheck, &scsitapeTest::tapeAlertCheck, Unopened());
}

DiagService** TapeServiceFactory::CreateServicesImpl(std::string installDate, std::string systemName,
                                                     unsigned int& count) {
  count = 4;
  // The array and the four services are handed to the caller, and no pointer is kept here. The
  // TestIndex_ values serve as positions, so they must be exactly 0 to 3; a gap would leave a slot
  // uninitialised.
  DiagService** services = new DiagService*[4];
  services[TestIndex_PresenceTest] = new TapeService_PresenceTest(installDate, systemName);
  services[TestIndex_LoadTest] = new TapeService_LoadTest(installDate, systemName);
  services[TestIndex_SelfTest] = new TapeService_SelfTest(installDate, systemName);
  services[TestIndex_AlertCheck] = new TapeService_AlertCheck(installDate, systemName);
  return services;
}

void TapeInstanceImpl::Initialize(const CMPIBroker* b, const CMPIContext* context) {
  TapeServiceFactory factory;
  // The association class given here must be the one MayRunOn queries, or no drive would be found
  // on offer and every test would be refused.
  RegisterProviderInstances(b, context, factory, "QORVEX_SCSITapeDrive", kTapeAssociationClass,
                            std::unique_ptr<InstanceImpl>(new TapeSettingData()),
                            std::unique_ptr<InstanceImpl>(new TapeCapabilities()));
}

} // namespace NQORVTAVIX20
