// Service and availability factories.
#include <testbed/Factories.h>

#include <testbed/Constants.h>
#include <testbed/DiagInstances.h>
#include <testbed/InstanceModel.h>

namespace NQORVTAVIX20 {

namespace {

// A broker's enumeration is outside input: bound the walk over it.
const unsigned int kMaxDevices = 100000;

} // namespace

ServiceFactory::~ServiceFactory() {}

// Looks up the date and system name once, so the services of one call share the same values, then
// leaves construction to CreateServicesImpl. The caller receives the array and its objects and has
// to dispose of whatever it does not pass on.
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

// Links one service to each usable device of deviceClass by registering an association per device.
// The service must have been registered before, since its object path is set by that step and is
// copied into ServiceProvided.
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
    // Entries that are not real instances are passed over without using up an order number, though
    // they do count towards kMaxDevices.
    if (next.type != CMPI_instance || (next.state & (CMPI_nullValue | CMPI_notFound)) || !next.value.inst)
      continue;
    CMPIObjectPath* devicePath = CMGetObjectPath(next.value.inst, nullptr);
    if (!devicePath)
      continue;
    std::unique_ptr<AvailableDiagnosticService> association(new AvailableDiagnosticService(assocClass));
    (*association)["EstimatedDurationOfService"] = "3";
    (*association)["EstimatedDurationQualifier"] = "0";
    (*association)["ServiceProvided"] = service->getObjectPath();
    (*association)["UserOfService"] = CMPIUtil::GetObjectPathString(devicePath);
    (*association)["EnumOrder"] = std::to_string(start);
    // With start 2 and step 100 the devices get EnumOrder 2, 102, 202. The service index is the
    // start, so with up to 100 services a sorted listing shows all services of the first device
    // before those of the second.
    start += step;
    // Registration comes before release, so a throw inside it still frees the association.
    registry->RegisterInstance(broker, context, association.get());
    association.release();
  }
}

void RegisterProviderInstances(const CMPIBroker* broker, const CMPIContext* context, ServiceFactory& services,
                               const std::string& deviceClass, const std::string& assocClass,
                               std::unique_ptr<InstanceImpl> settings, std::unique_ptr<InstanceImpl> capabilities) {
  // The factory's array and the services not yet handed to the registry
  // are ours until they are.
  struct TMade {
    // Deletes only the services from next onwards. With three services and a throw while
    // registering index 1, next is 1: services 1 and 2 are deleted here and service 0 stays with
    // the registry.
    ~TMade() {
      for (unsigned int i = next; i < count; ++i)
        delete services[i];
      delete[] services;
    }
    DiagService** services = nullptr;
    unsigned int count = 0;
    unsigned int next = 0;
  } made;
  made.services = services.CreateServices(broker, context, made.count);
  InstanceRegistry* registry = InstanceRegistry::Singleton();
  AvailServiceFactory avail;
  for (unsigned int i = 0; i < made.count; ++i) {
    DiagService* service = made.services[i];
    // This order is needed twice over: next may move only after the registry has accepted the
    // service, and the associations below need the path that registration sets.
    registry->RegisterInstance(broker, context, service);
    // The registry's from here on.
    made.next = i + 1;
    avail.CreateAvailableServices(broker, context, service, deviceClass, assocClass, i, 100);
  }
  // The registry ignores a null model, so either pointer may be empty.
  for (std::unique_ptr<InstanceImpl>* model : {&settings, &capabilities}) {
    registry->RegisterInstance(broker, context, model->get());
    model->release();
  }
}

} // namespace NQORVTAVIX20
