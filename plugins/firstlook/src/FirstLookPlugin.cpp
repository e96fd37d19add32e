// The entry object of the basic analysis: identity, registration, the rule
// driver, the machine caveat, and the helpers every rule shares.
#include "FirstLookPlugin.h"

#include <boost/pointer_cast.hpp>
#include <pluginsupport/MachineTables.h>
#include <plugin/PluginManager.h>
#include <plugin/Registration.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;

namespace NFirstLook {

const char kAnalysisClass[] = "QORVEX_HeavyHittersAnalysis";
const char kPluginName[] = "Basic Analysis";
const char kPatternFile[] = "messages.xml";

// GetCoreLogger is asked anew on every call and no pointer to the logger is kept here. Findings
// and debug lines both pass through this function and differ only in severity.
void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

void Finding(const std::string& text) { Log(ILogger::eHeavyHitter, text); }

// Only the not-found status becomes an empty pointer, so a caller that tests the pointer can treat
// the class as absent.
boost::shared_ptr<ICIMClass> FindClass(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& name) {
  try {
    return ns->GetClass(name, TContextMap());
  } catch (const TTAVIXException& e) {
    if (e.GetCode() == TTAVIXStatusCode::eStatusNotFound)
      return boost::shared_ptr<ICIMClass>();
    // The new exception is built from the status code alone, so callers can rely on the code but
    // not on the type or text of what was caught.
    throw TTAVIXException(e.GetCode());
  }
}

// The callback fills the local vector, so the full list is in memory before a caller sees its
// first instance. An exception from the enumeration is not caught here and no partial list comes
// back.
TInstances InstancesOf(const boost::shared_ptr<ICIMClass>& cls) {
  TInstances instances;
  cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), true, TContextMap());
  return instances;
}

EPropertyRead ReadProperty(const boost::shared_ptr<ICIMInstance>& instance, const std::string& name, int type,
                           TCIMValue& value) {
  // Only the lookup is guarded below; an exception from GetValue would reach the caller.
  boost::shared_ptr<ICIMProperty> property;
  try {
    property = instance->GetProperty(name, TContextMap());
  } catch (const TTAVIXException&) {
    return EPropertyRead::eMissing;
  }
  if (!property)
    return EPropertyRead::eMissing;
  value = property->GetValue();
  // Null is tested before the type, so a null is reported as eNull whatever its declared type.
  if (value.IsNull())
    return EPropertyRead::eNull;
  // With eNone this test is off. When a uint16 is wanted and a string is stored, the result is
  // eMistyped and `value` holds the string.
  if (type != TCIMValue::TCIMType::eNone && value.GetType().GetCode() != type)
    return EPropertyRead::eMistyped;
  return EPropertyRead::eFound;
}

// Callers compare the result with kOSTypeLinux (36), so 0 takes their non-Linux path. A rule that
// must stop on an unreadable type has to ask the schema helper itself, as DeviceListAnalysis does.
unsigned short OperatingSystemTypeOrZero(const boost::shared_ptr<ICIMNamespace>& ns) {
  try {
    return TCIMSchemaHelper::GetOperatingSystemType(ns);
  } catch (const TTAVIXException&) {
    return 0;
  }
}

// Counts must not be negative, because the cast to size_t would turn -1 into a huge length. The
// pieces {"a", 2, 1} and {"b", 0, 0} give "a", two blanks, one tab, "b".
std::string JoinPieces(const std::vector<TFindingPiece>& pieces) {
  std::string text;
  for (const TFindingPiece& piece : pieces) {
    text += piece.text;
    text.append(static_cast<size_t>(piece.blanks), ' ');
    text.append(static_cast<size_t>(piece.tabs), '\t');
  }
  return text;
}

} // namespace NFirstLook

using namespace NFirstLook;

namespace {

const char kCaveat[] = "For the Sorvane 386 and Wrenbench K74 systems, the PCI Information report may misrepresent "
                       "which slot a PCI device is in due to an SMBIOS issue.";

} // namespace

TFirstLookPluginCallbacks::TFirstLookPluginCallbacks() { RegisterWithPluginManager(this, kPluginName); }

TFirstLookPluginCallbacks::~TFirstLookPluginCallbacks() {}

qpxPluginType TFirstLookPluginCallbacks::GetType() { return eAnalyzer; }
std::string TFirstLookPluginCallbacks::GetName() { return kPluginName; }
std::string TFirstLookPluginCallbacks::GetVersion() { return kPluginVersion; }
std::string TFirstLookPluginCallbacks::GetInterfaceVersion() { return qpxPluginInterfaceVersion; }
// The object must have been created with new, and nothing may use it after this call. An object on
// the stack, such as one built with TUnregistered, must not get this call.
void TFirstLookPluginCallbacks::PrepareForUnload() { delete this; }
void TFirstLookPluginCallbacks::Init() {}
void TFirstLookPluginCallbacks::DeInit() {}

void TFirstLookPluginCallbacks::GetData(boost::shared_ptr<ICIMNamespace> ns,
                                        std::vector<boost::shared_ptr<ICIMClass>>& requested) {
  // No handler here: a rule lets through only what should end the series.
  for (const boost::shared_ptr<ICIMClass>& cls : requested) {
    // The check is made per class inside the loop, so a wrong second entry throws after the rules
    // have already run for the first. An empty list runs nothing.
    if (!cls || cls->GetName(TContextMap()) != kAnalysisClass)
      throw TTAVIXException(TTAVIXStatusCode::eStatusUnsupportedClass);
    // Findings reach the log in this order. An exception from one rule, such as a status passed on
    // by FindClass, skips the rules after it and the remaining classes.
    ClusterAnalysis(ns);
    FibreChannelAnalysis(ns);
    MgmtDriverAnalysis(ns);
    MgmtLogAnalysis(ns);
    iANSAnalysis(ns);
    DeviceListAnalysis(ns);
    ZintraCriticalMessage(ns);
  }
}

void TFirstLookPluginCallbacks::ZintraCriticalMessage(TNamespace ns) {
  try {
    // The table decides which machines get the caveat while the text names the models, so a change
    // to one calls for a look at the other.
    const std::string machineType = TCIMSchemaHelper::GetMachineType(ns);
    if (pluginsupport::IsListedMachineType(machineType, kFirstLookCaveatMachineTypes))
      Finding(kCaveat);
  } catch (const TTAVIXException&) {
    // A machine whose type cannot be told is not one of the models.
  }
}
