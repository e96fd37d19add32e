#pragma once
// The four tape drive tests as diagnostic services, and the provider's
// settings and capabilities.
#include <string>
#include <cmpi/Cmpi.h>
#include <testbed/DiagInstances.h>
#include <testbed/DiagService.h>
#include <testbed/Factories.h>
#include "ScsiGeneric.h"

// The broker of the latest factory call.
extern "C" __attribute__((visibility("protected"))) const CMPIBroker* broker;

namespace NQORVTAVIX20 {

// Positions of the tests in the factory's array, numbered as this header is
// read, in every unit that includes it.
static int TestIndex_Count = 0;
static const int TestIndex_PresenceTest = TestIndex_Count++;
static const int TestIndex_LoadTest = TestIndex_Count++;
static const int TestIndex_SelfTest = TestIndex_Count++;
static const int TestIndex_AlertCheck = TestIndex_Count++;

extern const char kTapeAssociationClass[]; // QORVEX_AvailableTapeDiagService

class TapeService : public DiagService {
public:
  TapeService(std::string installDate, std::string systemName);
  ~TapeService() override;
  CMPIUint32 RunDiagnostic(DiagUser& user, DiagnosticRecord& record) override = 0;

  static void SetRecordResult(DiagnosticRecord& record, result& codes, int testIndex);

protected:
  // False when the device is not one this test was offered for: the run
  // then fails as on a node that cannot be opened, and nothing is opened.
  bool MayRunOn(const std::string& deviceId);
  // The codes of a run on a node that cannot be opened.
  static result Unopened();
};

class TapeService_PresenceTest : public TapeService {
public:
  TapeService_PresenceTest(std::string installDate, std::string systemName);
  CMPIUint32 RunDiagnostic(DiagUser& user, DiagnosticRecord& record) override;
};

class TapeService_LoadTest : public TapeService {
public:
  TapeService_LoadTest(std::string installDate, std::string systemName);
  CMPIUint32 RunDiagnostic(DiagUser& user, DiagnosticRecord& record) override;
};

class TapeService_SelfTest : public TapeService {
public:
  TapeService_SelfTest(std::string installDate, std::string systemName);
  CMPIUint32 RunDiagnostic(DiagUser& user, DiagnosticRecord& record) override;
};

class TapeService_AlertCheck : public TapeService {
public:
  TapeService_AlertCheck(std::string installDate, std::string systemName);
  CMPIUint32 RunDiagnostic(DiagUser& user, DiagnosticRecord& record) override;
};

class TapeServiceFactory : public ServiceFactory {
protected:
  DiagService** CreateServicesImpl(std::string installDate, std::string systemName, unsigned int& count) override;
};

class TapeSettingData : public DiagServiceSettingData {
public:
  TapeSettingData() : DiagServiceSettingData("QORVEX_TapeDiagServiceSettings") {}
};

class TapeCapabilities : public DiagServiceCapabilitiesData {
public:
  TapeCapabilities() : DiagServiceCapabilitiesData("QORVEX_TapeDiagServiceCapabilities") {}
};

class TapeInstanceImpl {
public:
  static void Initialize(const CMPIBroker* broker, const CMPIContext* context);

private:
  TapeInstanceImpl() = delete;
};

} // namespace NQORVTAVIX20
