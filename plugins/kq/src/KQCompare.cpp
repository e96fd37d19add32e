// The second half of the update-level check: which packages apply to this
// machine, what kind each one is, and one result per comparison; and the
// readers every step shares, which see every value as text.
#include "KQPlugin.h"

#include <iostream>
#include <sstream>
#include <tavixcore/Callbacks.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;
using NKQ::Log;

namespace {

const char kResultClass[] = "QORVEX_KQResult";
// The type given to every result that Compare delivers.
const char kFirmware[] = "Firmware";
const char kBIOSClass[] = "QORVEX_SystemBIOSElement";
const char kDiagnosticsClass[] = "QORVEX_DiagnosticVPD";
// Read for both management cards and for the service processor, so the callers must test what it
// returns before they deliver a result.
const char kSPROMClass[] = "QORVEX_SPROMFirmwareVPDMain";
const char kIPMIClass[] = "QORVEX_IPMIFirmwareElement";
// The CIM operating-system type of Linux.
const unsigned short kOSTypeLinux = 36;

// The class, or empty when the namespace has none; a lookup failing for
// another reason counts as none as well.
boost::shared_ptr<ICIMClass> FindClass(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name,
                                       bool* notFound) {
  *notFound = false;
  // A null class and a not-found exception both set notFound. Another exception leaves it false,
  // which lets DeliverInstance tell a missing class from a failed lookup.
  try {
    boost::shared_ptr<ICIMClass> cls = ns->GetClass(name, TContextMap());
    *notFound = !cls;
    return cls;
  } catch (const TTAVIXException& e) {
    *notFound = e.GetCode() == TTAVIXStatusCode::eStatusNotFound;
  }
  return boost::shared_ptr<ICIMClass>();
}

// Levels are compared by their first four characters; a shorter text takes
// part whole.
bool SameLeadingFour(const std::string& a, const std::string& b) { return a.substr(0, 4) == b.substr(0, 4); }

// The kind decides which class the installed level is read from and what must hold before a result
// is delivered.
enum EKind { eNoKind, eSystemBIOS, eDiagnostics, eCardII, eCard, eSPGroup };

} // namespace

// Narrows the packages to this machine, gives each a kind by its texts, and delivers at most one
// result per package. It does not judge which level is newer: both go into the result side by
// side. The osName argument matters only in "_live_" mode.
void TKQPluginCallbacks::Compare(boost::shared_ptr<ICIMNamespace> ns, const std::string& machineType,
                                 const std::string& osName, const std::string& mode, TInstances packages) {
  packages = MatchMachineInstances(machineType, packages);
  // A fetched index lists packages for every system; a directory the user
  // gave is taken to be meant for this one.
  if (mode == "_live_")
    packages = MatchOSInstances(osName, packages);
  if (packages.empty()) {
    Log(ILogger::eWarning, "Warning: Kestrelpack comparison, no supported software updates found");
    return;
  }

  for (const boost::shared_ptr<ICIMInstance>& package : packages) {
    // The first test that fits wins, so a package with category "BIOS" and "Diagnostic" in its
    // description counts as system BIOS. The searches are case-sensitive.
    EKind kind = eNoKind;
    if (PropertyContains(package, "description", "BIOS Update") || PropertyContains(package, "category", "BIOS") ||
        PropertyContains(package, "description", "Flash BIOS"))
      kind = eSystemBIOS;
    else if (PropertyContains(package, "installDirectory", "/PKGS/DIAG") ||
             PropertyContains(package, "description", "Diagnostic"))
      kind = eDiagnostics;
    // The second card's name holds the first one's: it is tested first.
    else if (PropertyContains(package, "installDirectory", "/PKGS/KVB2") ||
             PropertyContains(package, "description", "Kevab Management Card II"))
      kind = eCardII;
    else if (PropertyContains(package, "installDirectory", "/PKGS/KEVABCRD") ||
             PropertyContains(package, "description", "Kevab Management Card"))
      kind = eCard;
    else if (PropertyContains(package, "category", "BMC/H8"))
      kind = eSPGroup;

    switch (kind) {
    case eSystemBIOS: {
      const std::string level = ExtractVersion(GetPropertyValue(package, "Version"));
      const std::string installed = getStringPropertyFromContainer(ns, kBIOSClass, "Version");
      // Delivered even when no installed level was found; the row then has an empty
      // InstalledVersion. The cards and service processors below need an installed level.
      DeliverInstance(ns, kFirmware, "System BIOS", installed, level);
      break;
    }
    case eDiagnostics: {
      const std::string level = ExtractVersion(GetPropertyValue(package, "Version"));
      const std::string installed = getStringPropertyFromContainer(ns, kDiagnosticsClass, "BuildNumber");
      DeliverInstance(ns, kFirmware, "Diagnostics", installed, level);
      break;
    }
    case eCardII:
    case eCard: {
      const std::string installed = getStringPropertyFromContainer(ns, kSPROMClass, "BuildNumber");
      const std::string level = ExtractVersion(GetPropertyValue(package, "Version"));
      const std::string name = getStringPropertyFromContainer(ns, kSPROMClass, "Name");
      // Both card kinds read the same class, so the leading four characters decide whether the
      // package fits: installed "ABCD12" and level "ABCD34" give a result, "ABCE34" does not. The
      // test for empty comes first because an empty installed level would equal an empty package
      // level.
      if (!installed.empty() && SameLeadingFour(installed, level))
        DeliverInstance(ns, kFirmware, name, installed, level);
      break;
    }
    case eSPGroup: {
      const std::string level = ExtractVersion(GetPropertyValue(package, "Version"));
      // One category covers two kinds of controller, so the description picks the class to read. A
      // package that fits neither text gives no result.
      if (PropertyContains(package, "description", "Veloma Service")) {
        const std::string installed = getStringPropertyFromContainer(ns, kSPROMClass, "BuildNumber");
        const std::string name = getStringPropertyFromContainer(ns, kSPROMClass, "Name");
        // The name must confirm the processor, because this class is also the one read for the
        // management cards.
        if (!installed.empty() && name.find("QORV Veloma Service Processor") != std::string::npos)
          DeliverInstance(ns, kFirmware, name, installed, level);
      } else if (PropertyContains(package, "description", "Baseboard Management Controller")) {
        // This class is asked for its level under Version, unlike the BuildNumber used for the
        // service processor above.
        const std::string installed = getStringPropertyFromContainer(ns, kIPMIClass, "Version");
        const std::string name = getStringPropertyFromContainer(ns, kIPMIClass, "Name");
        if (!installed.empty())
          DeliverInstance(ns, kFirmware, name, installed, level);
      }
      break;
    }
    case eNoKind:
      break;
    }
  }
}

// A missing or null property reads as empty text and so contains nothing but an empty search text.
// Array values arrive joined by GetValue, so a hit in any element counts.
bool TKQPluginCallbacks::PropertyContains(boost::shared_ptr<ICIMInstance> instance, std::string name,
                                          std::string text) {
  Log(ILogger::eVerbose, "In PropertyContains");
  return GetPropertyValue(instance, name).find(text) != std::string::npos;
}

TKQPluginCallbacks::TInstances TKQPluginCallbacks::MatchMachineInstances(std::string machineType, TInstances packages) {
  Log(ILogger::eVerbose, "In MatchMachineInstances");
  // The marks around the type keep a short type from matching inside a longer one: "-[884]-" is
  // not found in "-[8840]-".
  const std::string token = "-[" + machineType + "]-";
  TInstances kept;
  for (const boost::shared_ptr<ICIMInstance>& package : packages)
    if (PropertyContains(package, "applicableMachineTypes", token))
      kept.push_back(package);
  return kept;
}

// A plain substring search, so "Linux" also fits a longer system name that contains it. An empty
// osName, such as getOSType returns for a system it does not recognise, is found in every text and
// keeps all packages.
TKQPluginCallbacks::TInstances TKQPluginCallbacks::MatchOSInstances(std::string osName, TInstances packages) {
  Log(ILogger::eVerbose, "In MatchOSInstances");
  TInstances kept;
  for (const boost::shared_ptr<ICIMInstance>& package : packages)
    if (PropertyContains(package, "applicableOperatingSystems", osName))
      kept.push_back(package);
  return kept;
}

// Gives a name for Linux and two Windows versions. A missing class, no instances or another
// version gives empty text.
std::string TKQPluginCallbacks::getOSType(boost::shared_ptr<ICIMNamespace> ns) {
  Log(ILogger::eVerbose, "In getOSType");
  bool notFound = false;
  boost::shared_ptr<ICIMClass> cls = FindClass(ns, "QORVEX_OperatingSystem", &notFound);
  if (!cls)
    return std::string();
  TInstances systems;
  cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(systems), true, TContextMap());
  if (systems.empty())
    return std::string();
  std::string version;
  bool isLinux = false;
  // Each pass overwrites both values, so with several instances the last one decides.
  for (const boost::shared_ptr<ICIMInstance>& system : systems) {
    version = GetPropertyValue(system, "Version");
    // An instance without a type says nothing about Linux; its version
    // still decides the rest.
    boost::shared_ptr<ICIMProperty> osType = system->GetProperty("OSType", TContextMap());
    const TCIMValue value = osType ? osType->GetValue() : TCIMValue();
    // The null test must come before the cast, as a missing property leaves an empty value here.
    isLinux = !value.IsNull() && static_cast<unsigned short>(value) == kOSTypeLinux;
  }
  // The type is tested before the version, so a Linux system whose version is "5.0" is not taken
  // for Windows.
  if (isLinux)
    return "Linux";
  // The whole text must be equal: "5.2.1" would not match.
  if (version == "5.2")
    return "Windows 2003";
  if (version == "5.0")
    return "Windows 2000";
  return std::string();
}

// Array elements are joined with a blank after each, the last included: "-[8840]-" and "-[8841]-"
// become "-[8840]- -[8841]- ". Null values and empty arrays both give empty text.
std::string TKQPluginCallbacks::GetValue(const TCIMValue& value) {
  Log(ILogger::eVerbose, "In GetValue");
  if (value.IsNull())
    return std::string();
  if (value.IsArray()) {
    std::ostringstream text;
    for (const TCIMValue& element : value.GetArrayElements())
      text << element.ToString(10) << ' ';
    return text.str();
  }
  return value.ToString(10);
}

// A missing property, a null value and a failed read all come back as empty text, so callers
// cannot tell them apart. A failed read also leaves a line on standard output. Exceptions of other
// types pass through.
std::string TKQPluginCallbacks::GetPropertyValue(boost::shared_ptr<ICIMInstance> instance, std::string name) {
  Log(ILogger::eVerbose, "In GetPropertyValue");
  try {
    boost::shared_ptr<ICIMProperty> property = instance->GetProperty(name, TContextMap());
    if (!property)
      return std::string();
    const TCIMValue value = property->GetValue();
    if (value.IsNull())
      return std::string();
    return GetValue(value);
  } catch (const TTAVIXException&) {
    std::cout << "Error with property" << std::endl << std::flush;
  }
  return std::string();
}

// With several instances the last one's value is returned, even if it is empty and an earlier one
// was not. No class or no instances gives empty text.
std::string TKQPluginCallbacks::getStringPropertyFromContainer(boost::shared_ptr<ICIMNamespace> ns,
                                                               std::string className, std::string name) {
  Log(ILogger::eVerbose, "In getStringPropertyFromContainer");
  bool notFound = false;
  boost::shared_ptr<ICIMClass> cls = FindClass(ns, className, &notFound);
  if (!cls)
    return std::string();
  TInstances instances;
  // Unlike the class lookup, this call is not guarded: an exception from it leaves Compare and
  // ends the remaining comparisons.
  cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), true, TContextMap());
  std::string text;
  for (const boost::shared_ptr<ICIMInstance>& instance : instances)
    text = GetPropertyValue(instance, name);
  return text;
}

// Takes the text between the first pair of marks: in "BIOS -[ABC123]- x" the opening is at 5,
// start is 7 and close is 13, which gives "ABC123". If either mark is missing, the text is
// returned whole.
std::string TKQPluginCallbacks::ExtractVersion(std::string text) {
  const std::string::size_type open = text.find("-[");
  const std::string::size_type close = text.find("]-");
  if (open == std::string::npos || close == std::string::npos)
    return text;
  const std::string::size_type start = open + 2;
  // The first closing mark can lie before or overlap the opening one: "A]-[B" has close 1 and
  // start 4. Everything after the opening mark is then returned, here "B", and the unsigned
  // subtraction below is not reached with a negative difference.
  if (close < start)
    return text.substr(start);
  return text.substr(start, close - start);
}

// Turns one comparison into an instance of the result class. The levels are stored as passed, so
// the caller has to run ExtractVersion on the package's text first.
void TKQPluginCallbacks::DeliverInstance(boost::shared_ptr<ICIMNamespace> ns, std::string type, std::string name,
                                         std::string installed, std::string packageLevel) {
  Log(ILogger::eVerbose, "In DeliverInstance");
  bool notFound = false;
  boost::shared_ptr<ICIMClass> cls = FindClass(ns, kResultClass, &notFound);
  if (!cls) {
    // Only a class that is really absent is reported with this message; after another lookup
    // failure the function just returns.
    if (notFound)
      Log(ILogger::eError, "QORVEX_KQResult not found");
    return;
  }
  boost::shared_ptr<ICIMInstance> result = cls->AllocateInstance(TContextMap());
  // The values are set before the instance is added, as adding is what makes the row part of the
  // namespace.
  result->SetPropertyValue("Type", TCIMValue(type), TContextMap());
  result->SetPropertyValue("Name", TCIMValue(name), TContextMap());
  result->SetPropertyValue("InstalledVersion", TCIMValue(installed), TContextMap());
  result->SetPropertyValue("KQVersion", TCIMValue(packageLevel), TContextMap());
  // Just the adding is guarded; an exception from allocating the instance or setting a value goes
  // straight to the caller. A status other than eStatusFailed is thrown on as well, which ends
  // Compare's loop.
  try {
    result->AddToNamespace(TContextMap());
  } catch (const TTAVIXException& e) {
    // Keys taken: an earlier package of the same kind and level gave this
    // very row (the installed level is read from the same snapshot), so
    // nothing is lost, and the packages after it still count.
    if (e.GetCode() != TTAVIXStatusCode::eStatusFailed)
      throw;
    Log(ILogger::eVerbose, "KQ: result (" + type + ", " + name + ", " + packageLevel + ") already delivered");
  }
}
