/*
 * Links firmware elements to the service processors they belong to, as instances of an association
 * class. GetCIMInstances calls MakeAssociation for each firmware class and collects property maps;
 * only then does it turn each map into an instance and add it to the namespace. MakeAssociation
 * finds the processor class from text in the element's Name, through DescriptionTable, and
 * enumerates that class in the same namespace. Both ends must therefore be obtainable there before
 * a link can be made.
 */
#include "SystemFirmware.h"

#include <utility>
#include <tavixcore/Callbacks.h>
#include <tavixcore/CIMReference.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/StatusCode.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;

namespace {

const char* const kFirmwareClasses[] = {"QORVEX_IPMIFirmwareElement", "QORVEX_SPROMFirmwareVPDMain"};

void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

// Searched from the top, and the first row whose text occurs anywhere in the element's name wins.
// Both Zedka spellings are needed: a name with Consoles does not contain the text that has Console
// followed by a space.
std::vector<std::pair<std::string, std::string>> DescriptionTable() {
  return {{"Zedka Console Processor", "QORVEX_KVB_ComputerSystem"},
          {"Zedka Consoles Processor", "QORVEX_KVB_ComputerSystem"},
          {"Baseboard Management Controller", "QORVEX_BMC_ComputerSystem"},
          {"QORV Service Processor", "QORVEX_KVB_ComputerSystem"},
          {"Veloma Service Chip", "QORVEX_Skarn_ComputerSystem"},
          {"Veloma Service Processor", "QORVEX_Skarn_ComputerSystem"},
          {"Kevab Management Card", "QORVEX_KVB_ComputerSystem"}};
}

// Looks the class up and enumerates its own instances; false with the
// failure's text when either fails or the class is missing.
bool Enumerate(ICIMNamespace& ns, const std::string& className, std::vector<boost::shared_ptr<ICIMInstance>>& out,
               std::string& error) {
  try {
    boost::shared_ptr<ICIMClass> cls = ns.GetClass(className, TContextMap());
    if (!cls) {
      error = TTAVIXStatusCode::TranslateStatusCode(TTAVIXStatusCode::eStatusNotFound);
      return false;
    }
    // Instances are added to out, which is not emptied here, so a caller that reuses a vector must
    // clear it first.
    cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(out), false, TContextMap());
    return true;
  } catch (const TTAVIXException& e) {
    error = e.what();
    return false;
  }
}

} // namespace

// Only the raw pointer is taken from associationClass, so the caller's shared pointer has to
// outlive the use of this object; in GetData the classes vector holds it.
TSystemFirmware::TSystemFirmware(boost::shared_ptr<ICIMClass> associationClass, TPluginManagerProvider* provider,
                                 boost::shared_ptr<ICIMNamespace> ns)
    : fClass(associationClass.get()), fProvider(provider), fNamespace(ns) {}

bool TSystemFirmware::GetCIMInstances() {
  const std::string className = fClass->GetName();
  Log(ILogger::eDebug, "Entering TSystemFirmware::GetCIMInstances routine");
  // Becomes true with the first instance added and stays true if later ones fail; it is false when
  // there was nothing to link.
  bool result = false;
  std::vector<TPropertyMap> maps;
  for (const char* firmwareClass : kFirmwareClasses) {
    std::vector<TPropertyMap> some = MakeAssociation(firmwareClass);
    maps.insert(maps.end(), some.begin(), some.end());
  }
  for (const TPropertyMap& map : maps) {
    // Guarded per map, so one instance that cannot be made or added is logged and the rest are
    // still tried.
    try {
      boost::shared_ptr<ICIMInstance> instance = fClass->AllocateInstance(TContextMap());
      if (!instance)
        throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
      for (const auto& entry : map) {
        Log(ILogger::eDebug, "Setting property : " + entry.first + " with " + entry.second.ToString(10));
        instance->SetPropertyValue(entry.first, entry.second, TContextMap());
      }
      instance->AddToNamespace(TContextMap());
      result = true;
    } catch (const TTAVIXException& e) {
      Log(ILogger::eStatus, "System Management System-Firmware Association encountered an error" +
                                std::string(8, '\t') + "generating CIM instances for " + className +
                                " Error Code: " + e.what());
    }
  }
  Log(ILogger::eDebug, "Exiting TSystemFirmware::GetCIMInstances routine");
  return result;
}

std::vector<TSystemFirmware::TPropertyMap> TSystemFirmware::MakeAssociation(std::string firmwareClass) {
  Log(ILogger::eDebug, "Entering TSystemFirmware::MakeAssociation");
  std::vector<TPropertyMap> result;
  std::vector<boost::shared_ptr<ICIMInstance>> elements;
  std::vector<boost::shared_ptr<ICIMInstance>> processors;
  const std::vector<std::pair<std::string, std::string>> table = DescriptionTable();

  std::string error;
  const bool enumerated = Enumerate(*fNamespace, firmwareClass, elements, error);
  if (!enumerated)
    Log(ILogger::eDebug, "Error in QORVEX_SPSystemFirmware association in Enumerating Instances " + error);
  Log(ILogger::eDebug, "Number of instances " + std::to_string(static_cast<unsigned int>(elements.size())));
  // A class without instances is treated like a failed one: no maps come back, and GetCIMInstances
  // carries on with the next firmware class.
  if (!enumerated || elements.empty()) {
    Log(ILogger::eDebug, "Error in QORVEX_SPSystemFirmware association in Enumerating Instances or got no "
                         "instance enumerating CIM instances for " +
                             firmwareClass);
    return result;
  }

  for (const auto& element : elements) {
    std::string name;
    try {
      boost::shared_ptr<ICIMProperty> property = element->GetProperty("Name", TContextMap());
      if (property)
        name = property->ToString();
    } catch (const TTAVIXException& e) {
      Log(ILogger::eStatus, "QORVEX_SPSystemFirmware association encountered an error in getting Name of device" +
                                std::string(6, '\t') + "when collecting dependent properties. Error Code: " + e.what());
      continue;
    }
    if (name.empty()) {
      Log(ILogger::eDebug, "Could not find Name property for " + firmwareClass);
      continue;
    }
    std::string antecedent;
    // The match is by substring and case matters, so a name such as Veloma Service Chip Firmware
    // gives the Skarn class.
    for (const auto& row : table) {
      Log(ILogger::eDebug, "SPSystemFirmware Class Map Antecedenat class " + row.second);
      if (name.find(row.first) != std::string::npos) {
        antecedent = row.second;
        Log(ILogger::eDebug, "SPSystemFirmware Antecedenat class " + antecedent);
        break;
      }
    }
    // Emptied for each element, since otherwise processors found for the previous one would be
    // linked to this one as well.
    processors.clear();
    bool found = Enumerate(*fNamespace, antecedent, processors, error);
    // The fallback to VTC runs only when the Skarn class is missing or its lookup or enumeration
    // throws. A Skarn class with no instances counts as found and simply yields no links.
    if (!found && antecedent == "QORVEX_Skarn_ComputerSystem") {
      antecedent = "QORVEX_VTC_ComputerSystem";
      // The failed enumeration may already have added some instances.
      processors.clear();
      found = Enumerate(*fNamespace, antecedent, processors, error);
    }
    if (!found) {
      // One element we cannot place must not cost the later elements their
      // associations: skip it and go on.
      Log(ILogger::eDebug, "QORVEX_SPSystemFirmware association encountered an error" + std::string(8, '\t') +
                               "enumerating CIM instances for " + antecedent + " Error Code: " + error);
      continue;
    }
    Log(ILogger::eDebug,
        "SPSystemFirmware Antecedenat class " + antecedent + " Dependant class " + firmwareClass + "depName " + name);
    const TCIMReference part = element->GetReference(TContextMap());
    // Each element is linked to every instance of its processor class: one firmware element and 2
    // KVB instances give 2 maps sharing the same PartComponent.
    for (const auto& processor : processors) {
      Log(ILogger::eDebug, " Creating association for class " + firmwareClass);
      TPropertyMap map;
      map["GroupComponent"] = TCIMValue(processor->GetReference(TContextMap()));
      map["PartComponent"] = TCIMValue(part);
      result.push_back(map);
    }
  }
  Log(ILogger::eDebug, "Exiting TSystemFirmware::MakeAssociation");
  return result;
}
