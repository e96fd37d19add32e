/*
 * Builds CIM instances of one served class from property maps and gives the plug-in's data classes
 * a common way to log. GetCIMInstances() asks the class for its name and passes it to the virtual
 * overload, where a derived class does the work. GenerateCIMInstance turns one property map into
 * one instance, and IsDuplicateInstance looks for an instance's reference among those its class
 * enumerates.
 */
#include "Scalenode.h"
#include <vector>
#include <tavixcore/Callbacks.h>
#include <tavixcore/CIMReference.h>
#include <tavixcore/RootObject.h>
#include "ScalenodeConstants.h"

namespace NQORVTAVIX20 {
namespace NScalenode {

// With no class set, GetCIMInstances() and GenerateCIMInstance() must not be called, since both
// dereference fCIMClass.
TScalenode::TScalenode() : fCIMClass(nullptr), fInfoHandle(nullptr) {}

TScalenode::TScalenode(boost::shared_ptr<ICIMClass> cls) : fCIMClass(cls.get()), fInfoHandle(nullptr) {}

TScalenode::TScalenode(boost::shared_ptr<ICIMClass> cls, TPluginManagerProvider* provider)
    : fCIMClass(cls.get()), fInfoHandle(provider) {}

TScalenode::~TScalenode() {}

bool TScalenode::GetCIMInstances() { return GetCIMInstances(fCIMClass->GetName(TContextMap())); }

ICIMInstance* TScalenode::GenerateCIMInstance(TPropertyMap properties, std::string className) {
  WriteVerbose("TScalenode::generateCIMInstance - Generating CIM instance for class " + className + ".");
  // Working keys of the port collection; they never reach an instance.
  const std::string skip[] = {PROP_CONNTO, PROP_NODEID, PROP_MACHINE};
  // className is checked only after the instance is filled, so a name that differs costs the
  // allocation and the property sets but adds nothing to the namespace.
  boost::shared_ptr<ICIMInstance> instance = fCIMClass->AllocateInstance(TContextMap());
  for (const auto& property : properties) {
    bool skipped = false;
    for (const std::string& s : skip)
      skipped = skipped || property.first == s;
    if (skipped)
      continue;
    WriteDebug("Setting property : " + property.first + " with " + property.second.ToString(10));
    instance->SetPropertyValue(property.first, property.second, TContextMap());
  }
  // The namespace keeps what it was given; an instance not added dies with
  // this function, so no pointer to it may leave.
  if (className != fCIMClass->GetName(TContextMap()))
    return nullptr;
  instance->AddToNamespace(TContextMap());
  return instance.get();
}

// Decides by reference alone; other property values are not compared. The instances are enumerated
// afresh on each call, so the cost grows with their number.
bool TScalenode::IsDuplicateInstance(ICIMInstance* instance) {
  boost::shared_ptr<ICIMClass> cls = instance->GetClass(TContextMap());
  const TCIMReference reference = instance->GetReference(TContextMap());
  std::vector<boost::shared_ptr<ICIMInstance>> instances;
  cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), false);
  for (const boost::shared_ptr<ICIMInstance>& other : instances)
    if (other->GetReference(TContextMap()) == reference)
      return true;
  return false;
}

void TScalenode::Write(const std::string& text, ILogger::ETAVIXLogSeverity severity) const {
  if (fInfoHandle && !text.empty())
    TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

} // namespace NScalenode
} // namespace NQORVTAVIX20
