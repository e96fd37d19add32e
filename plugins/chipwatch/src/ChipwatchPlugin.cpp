/*
 * Turns a request for chipset classes into instances in the namespace. GetData first finds the
 * machine type, then picks for the base classes a subclass that supports this machine, and finally
 * serves the requested classes one by one through TKRZErrorData or V4ErrorData. The collectors
 * return plain records, and buildCIMInstances makes instances of them. The two steps share fClass,
 * which must hold the class to instantiate before buildCIMInstances runs.
 */
#include "ChipwatchPlugin.h"
#include <algorithm>
#include <boost/pointer_cast.hpp>
#include <mgmtdriver/RequestsNotSent.h>
#include <plugin/PluginManager.h>
#include <plugin/Registration.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;
using namespace root_cwutil;

namespace {

// A class the namespace reports by exception as unavailable becomes an empty pointer, so one
// absent class doesn't end the whole collection.
boost::shared_ptr<ICIMClass> ClassOrEmpty(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name) {
  try {
    return ns->GetClass(name);
  } catch (const TTAVIXException&) {
    return boost::shared_ptr<ICIMClass>();
  }
}

} // namespace

TCHIPWATCHRegPluginCallbacks::TCHIPWATCHRegPluginCallbacks() : fPluginInstance(nullptr), fLog(nullptr) {
  fPluginInstance = RegisterWithPluginManager(this, "Engineering Information Collector");
  LogMessage::setPluginInstance(fPluginInstance);
  fLog = LogMessage::getInstance();
}

TCHIPWATCHRegPluginCallbacks::~TCHIPWATCHRegPluginCallbacks() {}

qpxPluginType TCHIPWATCHRegPluginCallbacks::GetType() { return eCollector; }
std::string TCHIPWATCHRegPluginCallbacks::GetName() { return "Engineering Information Collector"; }
std::string TCHIPWATCHRegPluginCallbacks::GetVersion() { return kPluginVersion; }
std::string TCHIPWATCHRegPluginCallbacks::GetInterfaceVersion() { return qpxPluginInterfaceVersion; }
// The object frees itself here, so it must have been created with new, and nothing may use it
// after this call.
void TCHIPWATCHRegPluginCallbacks::PrepareForUnload() { delete this; }
void TCHIPWATCHRegPluginCallbacks::Init() { fLog->writeDebug("Initializing Engineering Information Collector"); }
void TCHIPWATCHRegPluginCallbacks::DeInit() { fLog->writeDebug("De-Initializing Engineering Information Collector"); }

void TCHIPWATCHRegPluginCallbacks::GetData(boost::shared_ptr<ICIMNamespace> ns,
                                           std::vector<boost::shared_ptr<ICIMClass>>& requested) {
  const TIPMIRequestsNotSentNotice notSent("libchipwatchreg", "the chipset registers are missing from this snapshot");
  // The member outlives the call, so a type from an earlier snapshot is dropped first. If the
  // lookup throws, the type stays empty and SupportsMachine matches nothing: no delegate is found,
  // the V4 classes are skipped and no collector is built.
  fMachineType.clear();
  try {
    fMachineType = TCIMSchemaHelper::GetMachineType(ns);
  } catch (const TTAVIXException&) {
    fMachineType.clear();
    fLog->writeDebug("Machine type unknown: no chipset class is collected.");
  }
  const std::vector<std::string> baseList = {orlundErrorData, tollanErrorData, quillonErrorData};
  const std::vector<std::string> v4List = {bexterErrorData, morvathErrorData};
  std::vector<std::string> classList = baseList;
  std::map<std::string, std::string> childMap;
  for (const std::string& name : baseList) {
    fLog->writeDebug("Collecting delegates for class " + name);
    boost::shared_ptr<ICIMClass> base = ClassOrEmpty(ns, name);
    if (!base)
      continue;
    std::string delegate = delegateRequest(base, fMachineType);
    if (!delegate.empty()) {
      fLog->writeDebug("Adding class " + delegate + " in Class list");
      classList.push_back(delegate);
      fLog->writeDebug("Adding class " + delegate + " in child map");
      // Maps base to delegate. The loop below searches it by value, because a request names the
      // delegate while the collector also needs the base class.
      childMap.insert(std::make_pair(name, delegate));
    }
  }
  for (const boost::shared_ptr<ICIMClass>& cls : requested) {
    const std::string className = cls->GetName();
    fLog->writeDebug("Entering collection for requested class " + className);
    if (std::find(classList.begin(), classList.end(), className) != classList.end()) {
      fLog->writeDebug("Collecting KRZErrorData.");
      fClass.reset();
      for (const auto& pair : childMap) {
        if (pair.second == className) {
          fClass = ClassOrEmpty(ns, pair.first);
          break;
        }
      }
      // A request for a base class itself passes the classList test but is no delegate in
      // childMap, so fClass is still empty and the class is skipped. Only the supporting subclass
      // yields records.
      if (!fClass)
        continue;
      fLog->writeDebug("Calling error data");
      TRecords records;
      {
        // The inner scope destroys the collector, and with it its request object, before any
        // instance is built.
        TKRZErrorData collector(fClass, cls);
        records = collector.getData();
      }
      fLog->writeDebug("Total Instances collected are " +
                       dataToString<unsigned int>(static_cast<unsigned int>(records.size())));
      fLog->writeDebug("Building CIM instances.");
      // Up to here fClass held the base class, which supplies the names in the records. The
      // instances must be of the requested subclass, so it is switched before building.
      fClass = cls;
      buildCIMInstances(records);
      fLog->writeDebug("Normal exit from Engineering Information collector...");
    } else if (std::find(v4List.begin(), v4List.end(), className) != v4List.end()) {
      fLog->writeDebug("Requested class " + className);
      if (!SupportsMachine(cls, fMachineType))
        continue;
      fClass = cls;
      TRecords records;
      {
        V4ErrorData collector(cls);
        records = collector.getData();
      }
      buildCIMInstances(records);
    } else {
      fLog->writeDebug("Collector received an invalid collection request." + className);
    }
  }
}

std::string TCHIPWATCHRegPluginCallbacks::delegateRequest(boost::shared_ptr<ICIMClass> base,
                                                          const std::string& machineType) const {
  std::vector<boost::shared_ptr<ICIMClass>> subclasses;
  base->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(subclasses), true);
  // The first match in enumeration order wins; later subclasses that also support the machine are
  // not considered. An empty result means there is no delegate.
  for (const auto& sub : subclasses) {
    if (SupportsMachine(sub, machineType))
      return sub->GetName();
  }
  return std::string();
}

void TCHIPWATCHRegPluginCallbacks::buildCIMInstances(const TRecords& records) const {
  fLog->writeDebug("In buildCIMInstances.");
  for (const TRecord& record : records) {
    if (record.empty())
      continue;
    boost::shared_ptr<ICIMInstance> instance = fClass->AllocateInstance();
    for (const auto& value : record) {
      // Null values are left unset, so a register that could not be read is absent from the
      // instance instead of carrying a made-up value.
      if (value.second.IsNull())
        continue;
      fLog->writeVerbose("valueIt->first = " + value.first + ". valueIt->second = " + value.second.ToString(10) + ".");
      instance->SetPropertyValue(value.first, value.second);
    }
    instance->AddToNamespace();
  }
  fLog->writeDebug("Completed buildCIMInstances.");
}

void TCHIPWATCHPluginCallbacksInit() { StartPlugin<TCHIPWATCHRegPluginCallbacks>("Engineering Information Collector"); }
