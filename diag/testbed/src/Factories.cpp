// Service and availability factories.
#include <testbed/Factories.h>

#include <testbed/Constants.h>
#include <testbed/DiagInstances.h>

namespace NQORVTAVIX20 {

namespace {

// A broker's enumeration is outside input: bound the walk over it.
const unsigned int kMaxDevices = 100000;

} // namespace

ServiceFactory::~ServiceFactory() {}

DiagService** ServiceFactory::CreateServices(const CMPIBroker* broker, const CMPIContext* context,
                                             unsigned int& count) {
  const std::string installDate = CMPIUtil::GetDateTimeString(broker);
  const std::string systemName = CMPIUtil::GetSystemName(broker, context);
  return CreateServicesImpl(installDate, systemName, count);
}

CMPIEnumeration* AvailServiceFactory::EnumerateUsers(const CMPIBroker* broker, const CMPIContext* context,
                                                     std::string className) {
  CMPIObjectPath* path = CMNewObjectPath(broker, cimNameSpace.c_str(), className.c_str(), nullptr);
  if (!path)
    return nullptr;
  return CBEnumInstances(broker, context, path, nullptr, nullptr);
}

void AvailServiceFactory::CreateAvailableServices(const CMPIBroker* broker, const CMPIContext* context,
                                                  InstanceImpl* service, std::string deviceClass,
                                                  std::string assocClass, unsigned int start, unsigned int step) {
  if (!broker || !service)
    return;
  InstanceRegistry* registry = InstanceRegistry::Singleton();
  CMPIEnumeration* devices = EnumerateUsers(broker, context, deviceClass);
  if (!devices)
    return;
  for (unsigned int n = 0; n < kMaxDevices && CMHasNext(devices, nullptr); ++n) {
    CMPIData next = CMGetNext(devices, nullptr);
    if (next.type != CMPI_instance || (next.state & (CMPI_nullValue | CMPI_notFound)) || !next.value.inst)
      continue;
    CMPIObjectPath* devicePath = CMGetObjectPath(next.value.inst, nullptr);
    if (!devicePath)
      continue;
    AvailableDiagnosticService* association = new AvailableDiagnosticService(assocClass);
    (*association)["EstimatedDurationOfService"] = "3";
    (*association)["EstimatedDurationQualifier"] = "0";
    (*association)["ServiceProvided"] = service->getObjectPath();
    (*association)["UserOfService"] = CMPIUtil::GetObjectPathString(devicePath);
    (*association)["EnumOrder"] = std::to_string(start);
    start += step;
    registry->RegisterInstance(broker, context, association);
  }
}

} // namespace NQORVTAVIX20
