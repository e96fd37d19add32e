/*
 * Runs diagnostic tests through the CIM object model: an association is resolved to a device and a
 * test, the test's RunDiagnostic method is invoked on the device, and the records it left are
 * collected. ResolvePairing fills the TDiagPairing that TDiagRuns::Run needs, so it has to succeed
 * first. Run keeps a set of test and device pairs across its calls to decide between fetching one
 * record by its reference and reading the whole record class again. Missing parts and refused runs
 * become Warnings, while AllocateFromProvider throws.
 */
#include "DiagWalk.h"

#include <cstdint>
#include <exception>
#include <map>

#include <boost/pointer_cast.hpp>

#include <tavixcore/Callbacks.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

void Warn(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eWarning, text); }

bool PropertyReference(const boost::shared_ptr<ICIMInstance>& instance, const std::string& name,
                       TCIMReference& reference) {
  boost::shared_ptr<ICIMProperty> property = instance->GetProperty(name, TContextMap());
  if (!property || property->GetValue().IsNull())
    return false;
  reference = static_cast<TCIMReference>(property->GetValue());
  return true;
}

const char kRecordClass[] = "CIM_DiagnosticRecord";
// The output argument in which a test gives back the record its run made.
const char kRecordArgument[] = "DiagnosticRecord";

// Success means that no exception came out of InvokeMethod; its return value is dropped. Both
// handlers lead to the same Warning, so the reason lives in a string declared before the try.
bool Invoke(const TDiagPairing& pairing, const std::string& deviceName, const std::string& testName,
            std::map<std::string, TCIMValue>& out) {
  std::map<std::string, TCIMValue> in;
  in["ManagedElement"] = TCIMValue(pairing.deviceRef);
  std::string reason;
  try {
    pairing.service->InvokeMethod("RunDiagnostic", in, &out);
    return true;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "unknown exception";
  }
  Warn("Diagnostics: test " + testName + " on device " + deviceName + " skipped: " + reason);
  return false;
}

// The record a run gave back, when it is one of that test on that device;
// null when there is none to be had.
boost::shared_ptr<ICIMInstance> MadeRecord(const std::map<std::string, TCIMValue>& out, const std::string& serviceName,
                                           const std::string& deviceId) {
  // The argument is of use only if it is present, not null and a reference; the cast below relies
  // on that type check. Otherwise the null result sends Run to RecordsOf.
  auto given = out.find(kRecordArgument);
  if (given == out.end() || given->second.IsNull() || given->second.GetType() != TCIMValue::TCIMType::eReference)
    return boost::shared_ptr<ICIMInstance>();
  boost::shared_ptr<ICIMInstance> record;
  try {
    const TCIMReference reference = static_cast<TCIMReference>(given->second);
    if (boost::shared_ptr<ICIMClass> cls = reference.GetClass())
      record = cls->GetInstance(reference, TContextMap());
  } catch (const TTAVIXException&) {
    return boost::shared_ptr<ICIMInstance>();
  }
  std::string service, device;
  // The fetched record must name the same test and device as the run. These are the two
  // comparisons RecordsOf makes, so both ways to a record agree on what matches.
  if (!record || !PropertyText(record, "ServiceName", service) || service != serviceName ||
      !PropertyText(record, "ManagedElementName", device) || device != deviceId)
    return boost::shared_ptr<ICIMInstance>();
  return record;
}

} // namespace

boost::shared_ptr<ICIMNamespace> AllocateFromProvider(const std::string& providerName, const TContextMap& context) {
  boost::shared_ptr<INamespaceProvider> provider =
      TRootObject::GetNamespaceProviderManager()->GetProvider(providerName);
  if (!provider)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  boost::shared_ptr<ICIMNamespace> ns = provider->AllocateNamespace(context);
  if (!ns)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  return ns;
}

TCIMValue HolderAddress(const boost::shared_ptr<ICIMNamespace>& holder) {
  // The value is the address of the shared_ptr object itself, not of the namespace it points to.
  // The parameter is a reference, so this is the caller's own variable; a temporary would leave a
  // dangling address.
  return TCIMValue(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&holder)));
}

bool PropertyText(const boost::shared_ptr<ICIMInstance>& instance, const std::string& name, std::string& text) {
  boost::shared_ptr<ICIMProperty> property = instance->GetProperty(name, TContextMap());
  if (!property)
    return false;
  text = property->ToString();
  return true;
}

std::vector<boost::shared_ptr<ICIMInstance>> AllInstancesOf(const boost::shared_ptr<ICIMNamespace>& ns,
                                                            const std::string& className) {
  std::vector<boost::shared_ptr<ICIMInstance>> instances;
  boost::shared_ptr<ICIMClass> cls = ns->GetClass(className, TContextMap());
  if (cls)
    cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), true, TContextMap());
  else
    Warn("Diagnostics: class " + className + " not found");
  return instances;
}

void WarnPairingSkipped(const boost::shared_ptr<ICIMInstance>& association, const std::string& what) {
  boost::shared_ptr<ICIMClass> cls = association->GetClass(TContextMap());
  const std::string name = cls ? cls->GetName(TContextMap()) : std::string("?");
  Warn("Diagnostics: association " + name + " skipped: " + what);
}

bool ResolvePairing(const boost::shared_ptr<ICIMInstance>& association, TDiagPairing& pairing) {
  // Returning false from the helper lets each check log and leave in one statement. The pairing is
  // filled step by step, so after a false result it may be half filled.
  auto skip = [&](const std::string& what) {
    WarnPairingSkipped(association, what);
    return false;
  };
  if (!PropertyReference(association, "ServiceProvided", pairing.serviceRef))
    return skip("no ServiceProvided");
  if (!PropertyReference(association, "UserOfService", pairing.deviceRef))
    return skip("no UserOfService");
  boost::shared_ptr<ICIMClass> deviceClass = pairing.deviceRef.GetClass();
  // The cast gives null both for a missing class and for one that is not a TCMPIClass; the message
  // below covers both.
  boost::shared_ptr<TCMPIClass> serviceClass = boost::dynamic_pointer_cast<TCMPIClass>(pairing.serviceRef.GetClass());
  if (!deviceClass)
    return skip("no device class");
  if (!serviceClass)
    return skip("no cmpi service class");
  pairing.device = deviceClass->GetInstance(pairing.deviceRef, TContextMap());
  pairing.service =
      boost::dynamic_pointer_cast<TCMPIInstance>(serviceClass->GetInstance(pairing.serviceRef, TContextMap()));
  if (!pairing.device)
    return skip("no device instance");
  if (!pairing.service)
    return skip("no cmpi service instance");
  return true;
}

std::vector<boost::shared_ptr<ICIMInstance>> RecordsOf(const boost::shared_ptr<ICIMNamespace>& ns,
                                                       const std::string& serviceName, const std::string& deviceId) {
  // The providers keep every record made so far; those of this test and
  // device are picked by their names.
  std::vector<boost::shared_ptr<ICIMInstance>> matching;
  for (const boost::shared_ptr<ICIMInstance>& record : AllInstancesOf(ns, kRecordClass)) {
    std::string text;
    if (!PropertyText(record, "ServiceName", text) || text != serviceName)
      continue;
    if (!PropertyText(record, "ManagedElementName", text) || text != deviceId)
      continue;
    matching.push_back(record);
  }
  return matching;
}

TDiagRuns::TDiagRuns(const boost::shared_ptr<ICIMNamespace>& ns) : fNamespace(ns) {}

bool TDiagRuns::Run(const TDiagPairing& pairing, const std::string& deviceName, const std::string& serviceName,
                    const std::string& deviceId, std::vector<boost::shared_ptr<ICIMInstance>>& records) {
  records.clear();
  // The set must be filled before this run is made. Read afterwards, it could already hold the new
  // record's pair, and a first run would needlessly go through RecordsOf.
  if (!fReadAll) {
    fReadAll = true;
    for (const boost::shared_ptr<ICIMInstance>& record : AllInstancesOf(fNamespace, kRecordClass)) {
      std::string service, device;
      if (PropertyText(record, "ServiceName", service) && PropertyText(record, "ManagedElementName", device))
        fWithRecords.emplace(service, device);
    }
  }
  std::map<std::string, TCIMValue> out;
  if (!Invoke(pairing, deviceName, serviceName, out))
    return false;
  const std::pair<std::string, std::string> key(serviceName, deviceId);
  // For a pair not in the set, the record given back is the whole answer: one element, and the
  // pair joins the set. When the same pair runs again, the key is found and RecordsOf supplies the
  // old and the new record in the providers' order.
  if (!fWithRecords.count(key)) {
    if (boost::shared_ptr<ICIMInstance> made = MadeRecord(out, serviceName, deviceId)) {
      records.push_back(made);
      fWithRecords.insert(key);
      return true;
    }
  }
  // Also reached when a new pair gave back no usable record. If nothing is found here either, the
  // result is still true with `records` empty, and the pair stays out of the set.
  records = RecordsOf(fNamespace, serviceName, deviceId);
  if (!records.empty())
    fWithRecords.insert(key);
  return true;
}

} // namespace NQORVTAVIX20
