#include "Diagnostics.h"

#include <cstdint>
#include <iostream>
#include <map>
#include <vector>

#include <boost/pointer_cast.hpp>

#include <cmpi/CMPINamespace.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

#include "Harvester.h"

namespace NQORVTAVIX20 {

namespace {

const char kLogRecordClass[] = "QORVEX_TAVIXDiagnosticLogRecord";
const char kMessageLogClass[] = "QORVEX_TAVIXMessageLog";

// An empty provider or namespace is as much a failure as a thrown one: the
// run cannot go on without it.
boost::shared_ptr<ICIMNamespace> Allocate(const std::string& providerName,
                                          const TContextMap& context) {
  boost::shared_ptr<INamespaceProvider> provider =
      TRootObject::GetNamespaceProviderManager()->GetProvider(providerName);
  if (!provider)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  boost::shared_ptr<ICIMNamespace> ns = provider->AllocateNamespace(context);
  if (!ns)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  return ns;
}

TCIMValue Address(const boost::shared_ptr<ICIMNamespace>& holder) {
  return TCIMValue(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&holder)));
}

void Warn(const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning, text);
}

// The text of a property, or false when the instance has none of that name.
bool Text(const boost::shared_ptr<ICIMInstance>& instance, const std::string& name,
          std::string& text) {
  boost::shared_ptr<ICIMProperty> property = instance->GetProperty(name, TContextMap());
  if (!property)
    return false;
  text = property->ToString();
  return true;
}

bool Reference(const boost::shared_ptr<ICIMInstance>& instance, const std::string& name,
               TCIMReference& reference) {
  boost::shared_ptr<ICIMProperty> property = instance->GetProperty(name, TContextMap());
  if (!property || property->GetValue().IsNull())
    return false;
  reference = static_cast<TCIMReference>(property->GetValue());
  return true;
}

std::vector<boost::shared_ptr<ICIMInstance>> AllInstances(const boost::shared_ptr<ICIMNamespace>& ns,
                                                          const std::string& className) {
  std::vector<boost::shared_ptr<ICIMInstance>> instances;
  boost::shared_ptr<ICIMClass> cls = ns->GetClass(className, TContextMap());
  if (cls)
    cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), true, TContextMap());
  else
    Warn("Diagnostics: class " + className + " not found");
  return instances;
}

} // namespace

TDiagsRunner::TDiagsRunner(THarvester* collector,
                           boost::shared_ptr<ICIMNamespace> collectorNamespace,
                           boost::shared_ptr<ICIMNamespace> outputRepository)
    : fCollector(collector), fOutputRepository(outputRepository) {
  try {
    fUnionNamespace = Allocate("union", TContextMap());
  } catch (const TTAVIXException& e) {
    fCollector->CaptureConsole(std::string("Failed allocating union namespace. Reason = ") +
                               e.what() + "\n");
    fCollector->WaitForKeyAndExit(1);
  }
  boost::shared_ptr<ICIMNamespace> repository;
  try {
    repository = Allocate("scratch", TContextMap());
  } catch (const TTAVIXException& e) {
    fCollector->CaptureConsole(
        std::string("Failed allocating cmpi repository namespace. Reason = ") + e.what() + "\n");
    fCollector->WaitForKeyAndExit(1);
  }
  TContextMap context;
  context["repository"] = Address(repository);
  context["upcall"] = Address(fUnionNamespace);
  boost::shared_ptr<ICIMNamespace> cmpiNamespace;
  try {
    cmpiNamespace = Allocate("cmpi", TContextMap(context));
  } catch (const TTAVIXException& e) {
    fCollector->CaptureConsole(std::string("Failed allocating cmpi namespace. Reason = ") +
                               e.what() + "\n");
    fCollector->WaitForKeyAndExit(1);
  }
  fUnionNamespace->AddUnderlyingNamespace(collectorNamespace, TContextMap());
  fUnionNamespace->AddUnderlyingNamespace(cmpiNamespace, TContextMap());
}

void TDiagsRunner::Run() {
  const std::vector<boost::shared_ptr<ICIMInstance>> associations =
      AllInstances(fUnionNamespace, "CIM_AvailableDiagnosticService");
  for (const boost::shared_ptr<ICIMInstance>& association : associations) {
    // A pairing that lacks a part is skipped: the others can still run.
    auto skip = [&](const std::string& what) {
      boost::shared_ptr<ICIMClass> cls = association->GetClass(TContextMap());
      const std::string name = cls ? cls->GetName(TContextMap()) : std::string("?");
      Warn("Diagnostics: association " + name + " skipped: " + what);
    };
    TCIMReference serviceRef, deviceRef;
    if (!Reference(association, "ServiceProvided", serviceRef)) {
      skip("no ServiceProvided");
      continue;
    }
    if (!Reference(association, "UserOfService", deviceRef)) {
      skip("no UserOfService");
      continue;
    }
    boost::shared_ptr<ICIMClass> deviceClass = deviceRef.GetClass();
    boost::shared_ptr<TCMPIClass> serviceClass =
        boost::dynamic_pointer_cast<TCMPIClass>(serviceRef.GetClass());
    if (!deviceClass) {
      skip("no device class");
      continue;
    }
    if (!serviceClass) {
      skip("no cmpi service class");
      continue;
    }
    boost::shared_ptr<ICIMInstance> device = deviceClass->GetInstance(deviceRef, TContextMap());
    boost::shared_ptr<TCMPIInstance> service = boost::dynamic_pointer_cast<TCMPIInstance>(
        serviceClass->GetInstance(serviceRef, TContextMap()));
    if (!device) {
      skip("no device instance");
      continue;
    }
    if (!service) {
      skip("no cmpi service instance");
      continue;
    }
    std::string deviceName, serviceName, deviceId;
    if (!Text(device, "Name", deviceName)) {
      skip("no device Name");
      continue;
    }
    if (!Text(service, "Name", serviceName)) {
      skip("no service Name");
      continue;
    }
    if (!Text(device, "DeviceID", deviceId)) {
      skip("no device DeviceID");
      continue;
    }

    // Kept out of the console log on purpose: it shows progress only.
    std::cout << "   " << deviceName << " - " << serviceName << std::endl;

    std::map<std::string, TCIMValue> in;
    in["ManagedElement"] = TCIMValue(deviceRef);
    service->InvokeMethod("RunDiagnostic", in, TContextMap());

    // The registry keeps every record made so far; those of this test and
    // device are picked by their names.
    for (const boost::shared_ptr<ICIMInstance>& record :
         AllInstances(fUnionNamespace, "CIM_DiagnosticRecord")) {
      std::string text;
      if (!Text(record, "ServiceName", text) || text != serviceName)
        continue;
      if (!Text(record, "ManagedElementName", text) || text != deviceId)
        continue;
      AddDiagnosticLogToContainer(record, deviceName);
    }
  }
}

void TDiagsRunner::AddDiagnosticLogToContainer(boost::shared_ptr<ICIMInstance> record,
                                               std::string deviceName) {
  boost::shared_ptr<ICIMClass> cls;
  try {
    cls = fOutputRepository->GetClass(kLogRecordClass, TContextMap());
  } catch (const TTAVIXException& e) {
    if (e.GetStatusCode() != TTAVIXStatusCode::eStatusNotFound)
      throw;
  }
  if (!cls) {
    fCollector->CaptureConsole(std::string("ERROR: Couldn't find ") + kLogRecordClass + "\n");
    fCollector->WaitForKeyAndExit(1);
  }
  try {
    auto property = [&](const std::string& name) {
      boost::shared_ptr<ICIMProperty> p = record->GetProperty(name, TContextMap());
      if (!p)
        throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
      return p;
    };
    boost::shared_ptr<ICIMInstance> entry = cls->AllocateInstance(TContextMap());
    entry->SetPropertyValue("CreationClassName", TCIMValue(std::string(kLogRecordClass)),
                            TContextMap());
    entry->SetPropertyValue("LogCreationClassName", TCIMValue(std::string(kMessageLogClass)),
                            TContextMap());
    entry->SetPropertyValue("LogName", TCIMValue(property("ServiceName")->ToString()),
                            TContextMap());
    entry->SetPropertyValue("RecordID", TCIMValue(deviceName), TContextMap());
    entry->SetPropertyValue("Message", TCIMValue(property("RecordData")->ToString()),
                            TContextMap());
    entry->SetPropertyValue("MessageTimestamp", TCIMValue(property("CreationTimestamp")->GetValue()),
                            TContextMap());
    entry->AddToNamespace(TContextMap());
  } catch (const std::exception& e) {
    fCollector->CaptureConsole(std::string("ERROR: Exception ") + e.what() +
                               " thrown when adding Diagnostics log entries.\n");
  }
}

} // namespace NQORVTAVIX20
