#pragma once
// Factories a provider runs while it initialises: all its services with one
// install date and system name, and one availability association per
// service and device.
#include <testbed/Export.h>
#include <memory>
#include <string>
#include <cmpi/Cmpi.h>
#include <testbed/DiagService.h>

namespace NQORVTAVIX20 {

class TESTBED_EXPORT ServiceFactory {
public:
  virtual ~ServiceFactory(); // the key function: one typeinfo and vtable, in libtestbed
  // A new[]-allocated array of `count` new services; the array is the
  // caller's, each service goes to the registry once registered.
  DiagService** CreateServices(const CMPIBroker* broker, const CMPIContext* context, unsigned int& count);

protected:
  virtual DiagService** CreateServicesImpl(std::string installDate, std::string systemName, unsigned int& count) = 0;
};

class TESTBED_EXPORT AvailServiceFactory {
public:
  virtual ~AvailServiceFactory() {}
  // For each instance of `deviceClass` the broker enumerates, registers an
  // `assocClass` association of `service` (registered already) with the
  // device; EnumOrder start, start + step, ...
  void CreateAvailableServices(const CMPIBroker* broker, const CMPIContext* context, InstanceImpl* service,
                               std::string deviceClass, std::string assocClass, unsigned int start, unsigned int step);

protected:
  // The broker's enumeration of the class in "root/cimv2".
  virtual CMPIEnumeration* EnumerateUsers(const CMPIBroker* broker, const CMPIContext* context, std::string className);
};

// What a diagnostics provider registers when it starts: the services of
// `services`, each followed by its `assocClass` associations with the
// devices of `deviceClass` (EnumOrder from its position, 100 apart), then
// `settings` and `capabilities` (either may be empty). Whatever throws on
// the way, nothing made here is lost: what was registered is the
// registry's, everything else is deleted.
TESTBED_EXPORT void RegisterProviderInstances(const CMPIBroker* broker, const CMPIContext* context,
                                              ServiceFactory& services, const std::string& deviceClass,
                                              const std::string& assocClass, std::unique_ptr<InstanceImpl> settings,
                                              std::unique_ptr<InstanceImpl> capabilities);

} // namespace NQORVTAVIX20
