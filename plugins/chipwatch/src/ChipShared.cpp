/*
 * Works out from a class's schema which machines it fits and which of its properties hold
 * registers. QualifierValue turns a failed lookup into a null value, so callers test for null
 * instead of catching exceptions. SupportsMachine builds on it, while RegisterDecls goes by the
 * class that declared each property. Nothing is kept between calls.
 */
#include <tavixcore/Callbacks.h>
#include <tavixcore/TAVIXException.h>
#include "ChipData.h"

using namespace NQORVTAVIX20;

namespace root_cwutil {

TCIMValue QualifierValue(const ICIMNamedElement& element, const std::string& name) {
  try {
    boost::shared_ptr<const ICIMQualifier> qualifier = element.GetQualifier(name);
    if (qualifier)
      return qualifier->GetValue();
  } catch (const TTAVIXException&) {
  }
  return TCIMValue();
}

bool SupportsMachine(const boost::shared_ptr<ICIMClass>& cls, const std::string& machineType) {
  // A machine nobody identified is no machine of any list: matching it
  // would send OEM requests to a controller of unknown kind.
  if (!cls || machineType.empty())
    return false;
  TCIMValue types = QualifierValue(*cls, "SupportedMachineTypes");
  if (types.IsNull() || !types.IsArray())
    return false;
  isSubString contains;
  for (const TCIMValue& element : types.GetArrayElements()) {
    if (element.IsNull())
      continue;
    if (contains(static_cast<std::string>(element), machineType))
      return true;
  }
  return false;
}

std::vector<std::pair<TRegisterDecl, bool>> RegisterDecls(const boost::shared_ptr<ICIMClass>& cls,
                                                          bool excludeElementName) {
  std::vector<boost::shared_ptr<ICIMPropertyDecl>> decls;
  cls->EnumeratePropertyDecls(TAddToVectorCallback<ICIMPropertyDecl>(decls));
  boost::shared_ptr<ICIMClass> super = cls->GetSuperClass();
  const std::string superName = super ? super->GetName() : std::string();
  std::vector<std::pair<TRegisterDecl, bool>> result;
  for (const auto& decl : decls) {
    TRegisterDecl entry;
    entry.decl = decl;
    entry.name = decl->GetName();
    boost::shared_ptr<ICIMClass> origin = decl->GetClass();
    entry.classOrigin = origin ? origin->GetName() : std::string();
    entry.superClass = superName;
    // Only the class and its direct parent count: if A derives from B and B from C, a property
    // that originates in C is no register of A. The test for an empty superName keeps a property
    // without a known origin, whose classOrigin is empty too, from matching a class that has no
    // parent.
    bool own = entry.classOrigin == cls->GetName() || (!superName.empty() && superName == entry.classOrigin);
    bool excluded = entry.name == machineTypeProp || entry.name == "DateTimeOfCollection" ||
                    entry.name == statisticalTimeProp || entry.name == instanceIDProp ||
                    (excludeElementName && entry.name == elementNameProp);
    result.emplace_back(entry, own && !excluded);
  }
  return result;
}

} // namespace root_cwutil
