#include "DeltaClass.h"
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {
[[noreturn]] void NotSupported() { throw TTAVIXException(TTAVIXStatusCode::eStatusNotSupported); }
} // namespace

TDeltaClass::TDeltaClass(boost::shared_ptr<TDeltaNamespace> ns, boost::shared_ptr<ICIMClass> cls)
    : fNamespace(ns), fClass(cls), fObjectPathAliases(new TDeltaNamespace::TAliasMap()) {}

TDeltaClass::TDeltaClass(boost::shared_ptr<TDeltaNamespace> ns, boost::shared_ptr<ICIMClass> cls,
                         boost::shared_ptr<TDeltaNamespace::TAliasMap> aliases)
    : fNamespace(ns), fClass(cls),
      fObjectPathAliases(aliases ? aliases
                                 : boost::shared_ptr<TDeltaNamespace::TAliasMap>(new TDeltaNamespace::TAliasMap())) {}

TDeltaClass::~TDeltaClass() {}

void TDeltaClass::AddObjectPathAlias(std::string path, const TCIMReference& reference) {
  // insert keeps the first alias of a path
  fObjectPathAliases->insert(TDeltaNamespace::TAliasMap::value_type(path, reference));
}

boost::shared_ptr<const ICIMClass> TDeltaClass::Underlying(const boost::shared_ptr<const ICIMClass>& other) const {
  boost::shared_ptr<const TDeltaClass> view = boost::dynamic_pointer_cast<const TDeltaClass>(other);
  if (view)
    return view->fClass;
  return other;
}

bool TCallbackWrapClass::operator()(boost::shared_ptr<ICIMClass> cls) {
  const std::string name = cls->GetName(TContextMap());
  boost::shared_ptr<ICIMClass> view = fNamespace->GetClass(name, fContext);
  return (*fCallback)(view);
}

void TDeltaClass::Validate(TContextMap context) const { fClass->Validate(context); }
void TDeltaClass::AddToNamespace(TContextMap) { NotSupported(); }
void TDeltaClass::RemoveFromNamespace(TContextMap) { NotSupported(); }
void TDeltaClass::ModifyClass(boost::shared_ptr<ICIMClass>, TContextMap) { NotSupported(); }

const std::string& TDeltaClass::GetName(TContextMap context) const { return fClass->GetName(context); }

boost::shared_ptr<ICIMNamespace> TDeltaClass::GetNamespace(TContextMap context) const {
  return fClass->GetNamespace(context);
}

bool TDeltaClass::IsAssociation(TContextMap context) const { return fClass->IsAssociation(context); }
bool TDeltaClass::IsAbstract(TContextMap context) const { return fClass->IsAbstract(context); }
bool TDeltaClass::IsRootClass(TContextMap context) const { return fClass->IsRootClass(context); }

boost::shared_ptr<ICIMClass> TDeltaClass::GetSuperClass(TContextMap context) const {
  boost::shared_ptr<ICIMClass> superclass = fClass->GetSuperClass(context);
  if (!superclass)
    return superclass;
  const std::string name = superclass->GetName(TContextMap());
  return fNamespace->GetClass(name, context);
}

void TDeltaClass::EnumerateSubClasses(const TEnumerateCallback<ICIMClass>& callback, bool deep, TContextMap context) {
  fClass->EnumerateSubClasses(TCallbackWrapClass(fNamespace, &callback, context), deep, context);
}

bool TDeltaClass::IsSubclassOf(boost::shared_ptr<const ICIMClass> other, TContextMap context) const {
  return fClass->IsSubclassOf(Underlying(other), context);
}

void TDeltaClass::Associators(const TEnumerateCallback<ICIMClass>& callback, const std::string& assocClass,
                              const std::string& resultClass, const std::string& role, const std::string& resultRole,
                              TContextMap context) {
  fClass->Associators(TCallbackWrapClass(fNamespace, &callback, context), assocClass, resultClass, role, resultRole,
                      TContextMap());
}

void TDeltaClass::References(const TEnumerateCallback<ICIMClass>& callback, const std::string& resultClass,
                             const std::string& role, TContextMap context) {
  fClass->References(TCallbackWrapClass(fNamespace, &callback, context), resultClass, role, context);
}

void TDeltaClass::EnumerateKeyNames(const TEnumerateKeyNamesCallback& callback, TContextMap context) const {
  fClass->EnumerateKeyNames(callback, context);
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

boost::shared_ptr<const ICIMQualifier> TDeltaClass::GetQualifier(const std::string& name) const {
  return fClass->GetQualifier(name);
}

boost::shared_ptr<const ICIMQualifier> TDeltaClass::LookupQualifier(const std::string& name) const {
  return fClass->LookupQualifier(name);
}

void TDeltaClass::EnumerateQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const {
  fClass->EnumerateQualifiers(callback);
}

void TDeltaClass::AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) {
  static_cast<ICIMNamedElement&>(*fClass).AddQualifier(qualifier);
}

boost::shared_ptr<ICIMPropertyDecl> TDeltaClass::AllocatePropertyDecl(const std::string&, const TCIMValue&,
                                                                      TContextMap) {
  NotSupported();
}

boost::shared_ptr<ICIMPropertyDecl> TDeltaClass::AllocatePropertyDecl(boost::shared_ptr<const ICIMPropertyDecl>,
                                                                      TContextMap) const {
  NotSupported();
}

boost::shared_ptr<const ICIMPropertyDecl> TDeltaClass::GetPropertyDecl(const std::string& name,
                                                                       TContextMap context) const {
  return fClass->GetPropertyDecl(name, context);
}

void TDeltaClass::EnumeratePropertyDecls(const TEnumerateCallback<ICIMPropertyDecl>& callback,
                                         TContextMap context) const {
  fClass->EnumeratePropertyDecls(callback, context);
}

boost::shared_ptr<ICIMProperty> TDeltaClass::GetProperty(const std::string& name, TContextMap context) {
  return fClass->GetProperty(name, context);
}

boost::shared_ptr<const ICIMProperty> TDeltaClass::GetProperty(const std::string& name, TContextMap context) const {
  return fClass->GetProperty(name, context);
}

void TDeltaClass::SetPropertyValue(const std::string& name, const TCIMValue& value, TContextMap context) {
  fClass->SetPropertyValue(name, value, context);
}

void TDeltaClass::EnumerateStaticProperties(const TEnumerateCallback<ICIMProperty>& callback, TContextMap context) {
  fClass->EnumerateStaticProperties(callback, context);
}

boost::shared_ptr<ICIMInstance> TDeltaClass::AllocateInstance(TContextMap) { NotSupported(); }

boost::shared_ptr<ICIMInstance> TDeltaClass::AllocateInstance(boost::shared_ptr<const ICIMInstance>,
                                                              TContextMap) const {
  NotSupported();
}

boost::shared_ptr<ICIMInstance> TDeltaClass::GetInstance(const TCIMReference& reference, TContextMap context) const {
  TDeltaNamespace::TAliasMap::const_iterator alias = fObjectPathAliases->find(reference.GetPath());
  if (alias != fObjectPathAliases->end())
    return fClass->GetInstance(alias->second, context);
  return fClass->GetInstance(reference, context);
}

void TDeltaClass::EnumerateInstances(const TEnumerateCallback<ICIMInstance>& callback, bool deep, TContextMap context) {
  fClass->EnumerateInstances(callback, deep, context);
}

boost::shared_ptr<ICIMMethodDecl> TDeltaClass::AllocateMethodDecl(const std::string&, TCIMValue::TCIMType,
                                                                  TContextMap) {
  NotSupported();
}

boost::shared_ptr<ICIMMethodDecl> TDeltaClass::AllocateMethodDecl(boost::shared_ptr<const ICIMMethodDecl>,
                                                                  TContextMap) {
  NotSupported();
}

boost::shared_ptr<const ICIMMethodDecl> TDeltaClass::GetMethodDecl(const std::string& name, TContextMap context) const {
  return fClass->GetMethodDecl(name, context);
}

void TDeltaClass::EnumerateMethodDecls(const TEnumerateCallback<ICIMMethodDecl>& callback, TContextMap context) const {
  fClass->EnumerateMethodDecls(callback, context);
}

bool TDeltaClass::operator==(boost::shared_ptr<const ICIMClass> other) const {
  return Underlying(other).get() == static_cast<const ICIMClass*>(fClass.get());
}

bool TDeltaClass::operator<(boost::shared_ptr<const ICIMClass> other) const {
  return fClass.owner_before(Underlying(other));
}

void TDeltaClass::AddAssociationClass(boost::shared_ptr<ICIMClass>) { NotSupported(); }

} // namespace NQORVTAVIX20
