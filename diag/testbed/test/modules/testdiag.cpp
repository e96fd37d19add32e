// Test CMPI provider on the diagnostics framework: two tests ("PassTest"
// passes, "FailTest" fails) on every QORVEX_TestDevice. Its instance
// factory also enumerates CIM_DiagnosticService through the broker, which
// reaches this provider again while it is being loaded. Each factory call
// is logged as "testdiag: instance factory". TAVIX_TEST_REFUSE, set to
// "<DeviceID>:<test Name>", makes the provider refuse that one pairing with
// CMPI status 1 and make no record, as a provider in trouble does.
#include <cstdlib>
#include <string>
#include <testbed/CimNameSpace.h>
#include <testbed/DiagInstances.h>
#include <testbed/Factories.h>
#include "testdiag.h"

using namespace NQORVTAVIX20;

namespace {

void Say(const CMPIBroker* b, const std::string& text) {
  CMLogMessage(b, CMPI_SEV_INFO, "testdiag", text.c_str(), nullptr);
}

class TTestService : public DiagService {
public:
  TTestService(const std::string& name, bool passes, std::string installDate, std::string systemName)
      : DiagService("QORVEX_TestDiagService", "QORVEX_TestDiagRecord", "QORVEX_TestUseOfLog", installDate, systemName),
        fPasses(passes) {
    (*this)["Name"] = name;
    (*this)["Caption"] = name;
    (*this)["Description"] = name + " of a test device";
    (*this)["ElementName"] = name;
  }
  CMPIStatus invokeMethod(const CMPIBroker* b, const CMPIContext* context, const CMPIResult* result,
                          const CMPIObjectPath* path, std::string methodName, const CMPIArgs* in,
                          CMPIArgs* out) override {
    const char* refuse = std::getenv("TAVIX_TEST_REFUSE");
    if (refuse && in && methodName == "RunDiagnostic") {
      CMPIData element = CMGetArg(in, "ManagedElement", nullptr);
      if (element.type == CMPI_ref && element.value.ref) {
        CMPIData id = CMGetKey(element.value.ref, "DeviceID", nullptr);
        const char* deviceId =
            id.type == CMPI_string && id.value.string ? CMGetCharsPtr(id.value.string, nullptr) : nullptr;
        if (deviceId && std::string(deviceId) + ":" + (*this)["Name"] == refuse) {
          CMPIStatus failed = {CMPI_RC_ERR_FAILED, nullptr};
          return failed;
        }
      }
    }
    return DiagService::invokeMethod(b, context, result, path, methodName, in, out);
  }
  CMPIUint32 RunDiagnostic(DiagUser& user, DiagnosticRecord& record) override {
    if (fPasses)
      record.pass(1);
    else
      record.fail(1, "3", 1, "Device " + user["DeviceID"] + " did not answer");
    return 0;
  }

private:
  bool fPasses;
};

class TTestFactory : public ServiceFactory {
protected:
  DiagService** CreateServicesImpl(std::string installDate, std::string systemName, unsigned int& count) override {
    count = 2;
    DiagService** services = new DiagService*[2];
    services[0] = new TTestService("PassTest", true, installDate, systemName);
    services[1] = new TTestService("FailTest", false, installDate, systemName);
    return services;
  }
};

} // namespace

void TTestDiag::Initialize(const CMPIBroker* b, const CMPIContext* ctx) {
  Say(b, "instance factory");
  CMPIObjectPath* services = CMNewObjectPath(b, cimNameSpace.c_str(), "CIM_DiagnosticService", nullptr);
  CMPIEnumeration* again = CBEnumInstances(b, ctx, services, nullptr, nullptr);
  unsigned int seen = 0;
  while (again && CMHasNext(again, nullptr) && seen < 1000) {
    CMGetNext(again, nullptr);
    ++seen;
  }
  Say(b, "re-entrant enumeration gave " + std::to_string(seen));

  TTestFactory factory;
  RegisterProviderInstances(b, ctx, factory, "QORVEX_TestDevice", "QORVEX_AvailableTestDiagService", nullptr, nullptr);
}
