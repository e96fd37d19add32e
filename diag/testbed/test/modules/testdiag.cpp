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
#include <testbed/Handlers.h>

using namespace NQORVTAVIX20;

extern "C" {
__attribute__((visibility("default"))) const CMPIBroker* broker = nullptr;
}

namespace {

void Say(const CMPIBroker* b, const std::string& text) {
  CMLogMessage(b, CMPI_SEV_INFO, "testdiag", text.c_str(), nullptr);
}

class TTestService : public DiagService {
public:
  TTestService(const std::string& name, bool passes, std::string installDate, std::string systemName)
      : DiagService("QORVEX_TestDiagService", "QORVEX_TestDiagRecord", "QORVEX_TestUseOfLog", installDate,
                    systemName),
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

void Initialize(const CMPIBroker* b, const CMPIContext* ctx) {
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
  unsigned int count = 0;
  DiagService** list = factory.CreateServices(b, ctx, count);
  InstanceRegistry* registry = InstanceRegistry::Singleton();
  AvailServiceFactory avail;
  for (unsigned int p = 0; p < count; ++p) {
    registry->RegisterInstance(b, ctx, list[p]);
    avail.CreateAvailableServices(b, ctx, list[p], "QORVEX_TestDevice", "QORVEX_AvailableTestDiagService", p, 100);
  }
  delete[] list;
}

CMPIStatus Cleanup(CMPIInstanceMI* mi, const CMPIContext* c, CMPIBoolean t) {
  return DiagServiceProviderCommonCleanup(broker, mi, c, t);
}
CMPIStatus EnumNames(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r, const CMPIObjectPath* op) {
  return DiagServiceProviderCommonEnumInstanceNames(broker, mi, c, r, op);
}
CMPIStatus Enum(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r, const CMPIObjectPath* op,
                const char** p) {
  return DiagServiceProviderCommonEnumInstances(broker, mi, c, r, op, p);
}
CMPIStatus Get(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r, const CMPIObjectPath* op,
               const char** p) {
  return DiagServiceProviderCommonGetInstance(broker, mi, c, r, op, p);
}
CMPIStatus Create(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r, const CMPIObjectPath* op,
                  const CMPIInstance* i) {
  return DiagServiceProviderCommonCreateInstance(broker, mi, c, r, op, i);
}
CMPIStatus Modify(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r, const CMPIObjectPath* op,
                  const CMPIInstance* i, const char** p) {
  return DiagServiceProviderCommonModifyInstance(broker, mi, c, r, op, i, p);
}
CMPIStatus Delete(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r, const CMPIObjectPath* op) {
  return DiagServiceProviderCommonDeleteInstance(broker, mi, c, r, op);
}
CMPIStatus Query(CMPIInstanceMI* mi, const CMPIContext* c, const CMPIResult* r, const CMPIObjectPath* op,
                 const char* q, const char* l) {
  return DiagServiceProviderCommonExecQuery(broker, mi, c, r, op, q, l);
}
CMPIStatus MethodCleanup(CMPIMethodMI* mi, const CMPIContext* c, CMPIBoolean t) {
  return DiagServiceProviderCommonMethodCleanup(broker, mi, c, t);
}
CMPIStatus Invoke(CMPIMethodMI* mi, const CMPIContext* c, const CMPIResult* r, const CMPIObjectPath* op,
                  const char* m, const CMPIArgs* in, CMPIArgs* out) {
  return DiagServiceProviderCommonInvokeMethod(broker, mi, c, r, op, m, in, out);
}
CMPIStatus AssocCleanup(CMPIAssociationMI* mi, const CMPIContext* c, CMPIBoolean t) {
  return DiagServiceProviderCommonAssociationCleanup(broker, mi, c, t);
}
CMPIStatus Associators(CMPIAssociationMI* mi, const CMPIContext* c, const CMPIResult* r, const CMPIObjectPath* op,
                       const char* a, const char* rc, const char* ro, const char* rr, const char** p) {
  return DiagServiceProviderCommonAssociators(broker, mi, c, r, op, a, rc, ro, rr, p);
}
CMPIStatus AssociatorNames(CMPIAssociationMI* mi, const CMPIContext* c, const CMPIResult* r,
                           const CMPIObjectPath* op, const char* a, const char* rc, const char* ro, const char* rr) {
  return DiagServiceProviderCommonAssociatorNames(broker, mi, c, r, op, a, rc, ro, rr);
}
CMPIStatus References(CMPIAssociationMI* mi, const CMPIContext* c, const CMPIResult* r, const CMPIObjectPath* op,
                      const char* rc, const char* ro, const char** p) {
  return DiagServiceProviderCommonReferences(broker, mi, c, r, op, rc, ro, p);
}
CMPIStatus ReferenceNames(CMPIAssociationMI* mi, const CMPIContext* c, const CMPIResult* r,
                          const CMPIObjectPath* op, const char* rc, const char* ro) {
  return DiagServiceProviderCommonReferenceNames(broker, mi, c, r, op, rc, ro);
}

const CMPIInstanceMIFT kInstanceFT = {CMPI_VERSION, CMPI_VERSION, "instancetestdiag", Cleanup, EnumNames, Enum,
                                      Get, Create, Modify, Delete, Query};
const CMPIMethodMIFT kMethodFT = {CMPI_VERSION, CMPI_VERSION, "methodtestdiag", MethodCleanup, Invoke};
const CMPIAssociationMIFT kAssociationFT = {CMPI_VERSION, CMPI_VERSION, "associationtestdiag", AssocCleanup,
                                            Associators, AssociatorNames, References, ReferenceNames};
CMPIInstanceMI gInstanceMI = {nullptr, &kInstanceFT};
CMPIMethodMI gMethodMI = {nullptr, &kMethodFT};
CMPIAssociationMI gAssociationMI = {nullptr, &kAssociationFT};

} // namespace

extern "C" {

__attribute__((visibility("default"))) CMPIInstanceMI* testdiag_Create_InstanceMI(const CMPIBroker* b,
                                                                                  const CMPIContext* ctx) {
  broker = b;
  Initialize(broker, ctx);
  return &gInstanceMI;
}

__attribute__((visibility("default"))) CMPIMethodMI* testdiag_Create_MethodMI(const CMPIBroker* b, const CMPIContext*) {
  broker = b;
  return &gMethodMI;
}

__attribute__((visibility("default"))) CMPIAssociationMI* testdiag_Create_AssociationMI(const CMPIBroker* b,
                                                                                        const CMPIContext*) {
  broker = b;
  return &gAssociationMI;
}

} // extern "C"
