#pragma once
// The optical drive tests as diagnostic services, and the provider's
// settings and capabilities.
#include <string>
#include <cmpi/Cmpi.h>
#include <testbed/DiagInstances.h>
#include <testbed/DiagService.h>
#include <testbed/Factories.h>
#include "OpticalDevice.h"

// The broker of the latest factory call.
extern "C" __attribute__((visibility("protected"))) const CMPIBroker* broker;

namespace NQORVTAVIX20 {

extern const char* const STATUS_CODE_MSG[9];
extern const char* const ACTION_CODE_MSG[8];
extern const char kOpticalAssociationClass[]; // QORVEX_AvailableOpticalDiagService

void SetRecordResult(DiagnosticRecord& record, Results results);

class OpticalService : public DiagService {
public:
  OpticalService(std::string installDate, std::string systemName);
  ~OpticalService() override;
  CMPIUint32 RunDiagnostic(DiagUser& user, DiagnosticRecord& record) override = 0;

protected:
  // Runs one test of OpticalTests on the user's drive, when this test was
  // offered for that drive; otherwise nothing is opened and the run fails
  // as on a device that cannot be opened.
  CMPIUint32 Run(DiagUser& user, DiagnosticRecord& record, Results (OpticalTests::*test)());
};

class OpticalService_VerifyMediaInstalled : public OpticalService {
public:
  OpticalService_VerifyMediaInstalled(std::string installDate, std::string systemName);
  CMPIUint32 RunDiagnostic(DiagUser& user, DiagnosticRecord& record) override;
};

class OpticalService_ReadErrorTest : public OpticalService {
public:
  OpticalService_ReadErrorTest(std::string installDate, std::string systemName);
  CMPIUint32 RunDiagnostic(DiagUser& user, DiagnosticRecord& record) override;
};

class OpticalService_SelfTest : public OpticalService {
public:
  OpticalService_SelfTest(std::string installDate, std::string systemName);
  CMPIUint32 RunDiagnostic(DiagUser& user, DiagnosticRecord& record) override;
};

class OpticalServiceFactory : public ServiceFactory {
protected:
  DiagService** CreateServicesImpl(std::string installDate, std::string systemName, unsigned int& count) override;
};

class OpticalSettingData : public DiagServiceSettingData {
public:
  OpticalSettingData() : DiagServiceSettingData("QORVEX_OpticalDiagServiceSettings") {}
};

class OpticalCapabilities : public DiagServiceCapabilitiesData {
public:
  OpticalCapabilities() : DiagServiceCapabilitiesData("QORVEX_OpticalDiagServiceCapabilities") {}
};

class OpticalInstanceImpl {
public:
  static void Initialize(const CMPIBroker* broker, const CMPIContext* context);

private:
  OpticalInstanceImpl() = delete;
};

} // namespace NQORVTAVIX20
