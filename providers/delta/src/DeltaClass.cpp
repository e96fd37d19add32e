/*
 * Wraps one container class so that a caller who starts in the delta namespace stays in it. Reads
 * go to the wrapped class. A class met on the way, such as a superclass or an enumeration result,
 * is looked up again by name in fNamespace with the caller's context, and a class passed in for
 * comparison is unwrapped first. Instance requests try the alias map before the container, and the
 * namespace can hand the same map to a later view of the class.
 */
#include "DeltaClass.h"
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {
// Being noreturn lets the refusing methods below end without a return value.
[[noreturn]] void NotSupported() { throw TTAVIXException(TTAVIXStatusCode::eStatusNotSupported); }
} // namespace

// Starts with a map of its own. Both constructors leave the map non-null, which GetInstance and
// AddObjectPathAlias rely on.
TDeltaClass::TDeltaClass(boost::shared_ptr<TDeltaNamespace> ns, boost::shared_ptr<ICIMClass> cls)
    : TForwardingClass(cls, eWritesRefused), fNamespace(ns), fObjectPathAliases(new TDeltaNamespace::TAliasMap()) {}

// An alias added through this view is also found through other views made over the same map, even
// after this view is gone.
TDeltaClass::TDeltaClass(boost::shared_ptr<TDeltaNamespace> ns, boost::shared_ptr<ICIMClass> cls,
                         boost::shared_ptr<TDeltaNamespace::TAliasMap> aliases)
    : TForwardingClass(cls, eWritesRefused), fNamespace(ns),
      fObjectPathAliases(aliases ? aliases
                                 : boost::shared_ptr<TDeltaNamespace::TAliasMap>(new TDeltaNamespace::TAliasMap())) {}

TDeltaClass::~TDeltaClass() {}

void TDeltaClass::AddObjectPathAlias(std::string path, const TCIMReference& reference) {
  AddObjectPathAlias(TCIMValue::StoredString(path), reference);
}

void TDeltaClass::AddObjectPathAlias(const TCIMValue& path, const TCIMReference& reference) {
  // insert keeps the first alias of a path
  fObjectPathAliases->insert(TDeltaNamespace::TAliasMap::value_type(path, reference));
}

// Removes one layer of view; an empty pointer comes back empty.
boost::shared_ptr<const ICIMClass> TDeltaClass::Underlying(const boost::shared_ptr<const ICIMClass>& other) const {
  boost::shared_ptr<const TDeltaClass> view = boost::dynamic_pointer_cast<const TDeltaClass>(other);
  if (view)
    return view->Inner();
  return other;
}

// The caller's answer goes back to the underlying enumeration unchanged. The lookup can throw, for
// example when fContext has no nsIndex and the result namespace lacks the name, and that exception
// leaves through the enumeration.
bool TCallbackWrapClass::operator()(boost::shared_ptr<ICIMClass> cls) {
  const std::string name = cls->GetName(TContextMap());
  boost::shared_ptr<ICIMClass> view = fNamespace->GetClass(name, fContext);
  return (*fCallback)(view);
}

void TDeltaClass::AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) { Inner()->AddQualifier(qualifier); }

void TDeltaClass::SetPropertyValue(const std::string& name, const TCIMValue& value, TContextMap context) {
  Inner()->SetPropertyValue(name, value, context);
}

boost::shared_ptr<ICIMQualifier> TDeltaClass::AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl>,
                                                                const TCIMValue&) const {
  NotSupported();
}

boost::shared_ptr<ICIMQualifier> TDeltaClass::AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl>,
                                                                const TCIMValue&, ICIMQualifierDecl::EFlavor) const {
  NotSupported();
}

boost::shared_ptr<ICIMQualifier> TDeltaClass::AllocateQualifier(boost::shared_ptr<const ICIMQualifier>) const {
  NotSupported();
}

boost::shared_ptr<ICIMClass> TDeltaClass::GetSuperClass(TContextMap context) const {
  boost::shared_ptr<ICIMClass> superclass = Inner()->GetSuperClass(context);
  if (!superclass)
    return superclass;
  const std::string name = superclass->GetName(TContextMap());
  return fNamespace->GetClass(name, context);
}

void TDeltaClass::EnumerateSubClasses(const TEnumerateCallback<ICIMClass>& callback, bool deep, TContextMap context) {
  Inner()->EnumerateSubClasses(TCallbackWrapClass(fNamespace, &callback, context), deep, context);
}

bool TDeltaClass::IsSubclassOf(boost::shared_ptr<const ICIMClass> other, TContextMap context) const {
  return Inner()->IsSubclassOf(Underlying(other), context);
}

void TDeltaClass::Associators(const TEnumerateCallback<ICIMClass>& callback, const std::string& assocClass,
                              const std::string& resultClass, const std::string& role, const std::string& resultRole,
                              TContextMap context) {
  Inner()->Associators(TCallbackWrapClass(fNamespace, &callback, context), assocClass, resultClass, role, resultRole,
                       TContextMap());
}

void TDeltaClass::References(const TEnumerateCallback<ICIMClass>& callback, const std::string& resultClass,
                             const std::string& role, TContextMap context) {
  Inner()->References(TCallbackWrapClass(fNamespace, &callback, context), resultClass, role, context);
}

boost::shared_ptr<const ICIMProperty> TDeltaClass::GetProperty(const std::string& name, TContextMap context) const {
  return Inner()->GetProperty(name, context);
}

boost::shared_ptr<ICIMInstance> TDeltaClass::GetInstance(const TCIMReference& reference, TContextMap context) const {
  // With no aliases the path text need not be built.
  if (!fObjectPathAliases->empty()) {
    const std::string path = reference.GetPath();
    // The search key points into path, so path has to outlive the search.
    TDeltaNamespace::TAliasMap::const_iterator alias = fObjectPathAliases->find(std::string_view(path));
    if (alias != fObjectPathAliases->end())
      return Inner()->GetInstance(alias->second, context);
  }
  return Inner()->GetInstance(reference, context);
}

// Tests identity, not content: two views over one container class are equal, while classes of the
// same name held as separate objects by two containers are not.
bool TDeltaClass::operator==(boost::shared_ptr<const ICIMClass> other) const {
  return Underlying(other).get() == static_cast<const ICIMClass*>(Inner().get());
}

// Orders by owning control block, so the order says nothing about names or inheritance.
bool TDeltaClass::operator<(boost::shared_ptr<const ICIMClass> other) const {
  return Inner().owner_before(Underlying(other));
}

} // namespace NQORVTAVIX20
