// The association pass of the tape and disk collector: it ties the page,
// error-log and attribute instances of the first pass to the device
// instances of another collector.
#include "Associations.h"
#include <tavixcore/Callbacks.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {
namespace NMediaDrive {

const char kPageAssociationClass[] = "QORVEX_SCSISensePageDataForDevice";
const char kLogAssociationClass[] = "QORVEX_IDESMARTUseOfMessageLog";
const char kStatisticsAssociationClass[] = "QORVEX_IDESMARTElementStatisticalData";

boost::shared_ptr<ICIMClass> FindClass(ICIMNamespace& ns, const std::string& name) {
  try {
    return ns.GetClass(name, TContextMap());
  } catch (const TTAVIXException& e) {
    if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
      throw;
  }
  return boost::shared_ptr<ICIMClass>();
}

namespace {

enum class EMatch {
  kAnywhere,        // the device key anywhere in the data key
  kBeforeLastBlank, // ... in the part before the last blank (serial, blank, attribute id)
  kWholeFields,     // ... ending at the data key's end or before a "|"
};

struct TKind {
  const char* association;
  const char* dataClass;
  const char* dataKey;
  const char* deviceClass;
  const char* deviceKey;
  const char* deviceRole;
  const char* dataRole;
  EMatch match;
};

const TKind kKinds[] = {
    {kLogAssociationClass, "QORVEX_IDESMARTErrorLog", "Name", "QORVEX_ATADevice", "serialNum", "Dependent",
     "Antecedent", EMatch::kAnywhere},
    {kStatisticsAssociationClass, "QORVEX_IDESMARTAttrib", "InstanceID", "QORVEX_ATADevice", "serialNum",
     "ManagedElement", "Stats", EMatch::kBeforeLastBlank},
    // Page keys are read under another letter case than they are written;
    // property names do not depend on it.
    {kPageAssociationClass, "QORVEX_SCSISensePageData", "instanceId", "QORVEX_SCSIDevice", "deviceId", "ManagedElement",
     "Stats", EMatch::kWholeFields},
};

// The key as text; false when the instance has no such property or no text in it.
bool KeyText(ICIMInstance& instance, const char* name, std::string& text) {
  boost::shared_ptr<ICIMProperty> property = instance.GetProperty(name, TContextMap());
  if (!property)
    return false;
  const TCIMValue& value = property->GetValue();
  if (value.IsNull() || value.GetType().GetCode() != TCIMValue::TCIMType::eString)
    return false;
  text = static_cast<std::string>(value);
  return true;
}

bool Matches(const std::string& dataKey, const std::string& deviceKey, EMatch match) {
  if (match == EMatch::kAnywhere)
    return dataKey.find(deviceKey) != std::string::npos;
  if (match == EMatch::kBeforeLastBlank) {
    const std::string::size_type blank = dataKey.rfind(' ');
    return dataKey.substr(0, blank).find(deviceKey) != std::string::npos;
  }
  // "...|Lun:1" must not tie to "...|Lun:12|Page:0".
  for (std::string::size_type at = dataKey.find(deviceKey); at != std::string::npos;
       at = dataKey.find(deviceKey, at + 1)) {
    const std::string::size_type end = at + deviceKey.size();
    if (end == dataKey.size() || dataKey[end] == '|')
      return true;
  }
  return false;
}

std::vector<boost::shared_ptr<ICIMInstance>> InstancesOf(ICIMClass& cls) {
  std::vector<boost::shared_ptr<ICIMInstance>> instances;
  cls.EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), true, TContextMap());
  return instances;
}

void BuildKind(ICIMNamespace& ns, const TKind& kind) {
  boost::shared_ptr<ICIMClass> dataClass = FindClass(ns, kind.dataClass);
  boost::shared_ptr<ICIMClass> deviceClass = FindClass(ns, kind.deviceClass);
  // A schema without one of the three classes gets no association of the kind.
  if (!dataClass || !deviceClass || !FindClass(ns, kind.association))
    return;
  const std::vector<boost::shared_ptr<ICIMInstance>> data = InstancesOf(*dataClass);
  const std::vector<boost::shared_ptr<ICIMInstance>> devices = InstancesOf(*deviceClass);
  for (const boost::shared_ptr<ICIMInstance>& datum : data) {
    std::string dataKey;
    if (!KeyText(*datum, kind.dataKey, dataKey))
      continue;
    for (const boost::shared_ptr<ICIMInstance>& device : devices) {
      std::string deviceKey;
      // An empty key would occur in every data key.
      if (!KeyText(*device, kind.deviceKey, deviceKey) || deviceKey.empty())
        continue;
      if (!Matches(dataKey, deviceKey, kind.match))
        continue;
      boost::shared_ptr<ICIMClass> association = ns.GetClass(kind.association, TContextMap());
      boost::shared_ptr<ICIMInstance> tie = association->AllocateInstance(TContextMap());
      tie->SetPropertyValue(kind.deviceRole, TCIMValue(device->GetReference(TContextMap())), TContextMap());
      tie->SetPropertyValue(kind.dataRole, TCIMValue(datum->GetReference(TContextMap())), TContextMap());
      tie->AddToNamespace(TContextMap());
    }
  }
}

} // namespace

void BuildAssociations(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested) {
  if (requested.empty() || !ns)
    return;
  for (const TKind& kind : kKinds) {
    if (requested.front()->GetName(TContextMap()) == kind.association) {
      BuildKind(*ns, kind);
      return;
    }
  }
}

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
