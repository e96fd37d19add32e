/*
 * Passes class and namespace calls on to another object that answers the same interface, and can
 * turn away calls that change it. Each forwarding object gets an EWrites mode when built; methods
 * that add, set, remove, modify or allocate first call Writable(), which throws before the target
 * is reached. Reads go straight through, and so does the allocation of qualifiers.
 * TForwardingClass holds its target in fInner, while TForwardingNamespace asks Inner() for it on
 * each call. Results, exceptions and callbacks pass between caller and target as they are: nothing
 * returned is wrapped here.
 */
#include <tavixcore/ForwardingModel.h>

#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

// ---------------------------------------------------------------------------
// TForwardingClass

TForwardingClass::TForwardingClass(boost::shared_ptr<ICIMClass> inner, EWrites writes)
    : fInner(inner), fWrites(writes) {}

TForwardingClass::~TForwardingClass() {}

// Has to run ahead of the inner call, since a throw after it would come when the change is already
// made. It is const so that the const allocators can use it too. Only eWritesRefused throws; any
// other mode lets the call go on.
void TForwardingClass::Writable() const {
  if (fWrites == eWritesRefused)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotSupported);
}

void TForwardingClass::Validate(TContextMap context) const { fInner->Validate(context); }

void TForwardingClass::AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) {
  // A refused call ends here, so the inner class keeps its qualifiers as they were.
  Writable();
  fInner->AddQualifier(qualifier);
}

boost::shared_ptr<ICIMQualifier>
TForwardingClass::AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                    const TCIMValue& value) const {
  // Not checked, so a qualifier can be made even when writes are refused. Attaching it to the
  // class goes through AddQualifier, which is checked.
  return fInner->AllocateQualifier(declaration, value);
}

boost::shared_ptr<ICIMQualifier>
TForwardingClass::AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration, const TCIMValue& value,
                                    ICIMQualifierDecl::EFlavor flavor) const {
  // The flavor has to go along: the form without it would drop the caller's choice.
  return fInner->AllocateQualifier(declaration, value, flavor);
}

boost::shared_ptr<ICIMQualifier>
TForwardingClass::AllocateQualifier(boost::shared_ptr<const ICIMQualifier> qualifier) const {
  return fInner->AllocateQualifier(qualifier);
}

boost::shared_ptr<const ICIMQualifier> TForwardingClass::GetQualifier(const std::string& name) const {
  return fInner->GetQualifier(name);
}

boost::shared_ptr<const ICIMQualifier> TForwardingClass::LookupQualifier(const std::string& name) const {
  // Forwarded so that the inner class can use its own lookup. The default in ICIMClass would
  // instead walk all qualifiers through EnumerateQualifiers until the name matches.
  return fInner->LookupQualifier(name);
}

void TForwardingClass::EnumerateQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const {
  // The inner class gets the caller's own callback, so what the callback returns steers that
  // enumeration directly.
  fInner->EnumerateQualifiers(callback);
}

void TForwardingClass::AddToNamespace(TContextMap context) {
  // The operation is carried out on the inner class: it is that object, not this wrapper, that is
  // asked to join the namespace.
  Writable();
  fInner->AddToNamespace(context);
}

void TForwardingClass::RemoveFromNamespace(TContextMap context) {
  Writable();
  fInner->RemoveFromNamespace(context);
}

void TForwardingClass::ModifyClass(boost::shared_ptr<ICIMClass> cls, TContextMap context) {
  // The check concerns this object's mode only. The class given as the new definition is passed on
  // as it is, even when it is a wrapper itself.
  Writable();
  fInner->ModifyClass(cls, context);
}

// The reference comes straight from the inner class and no copy is kept here, so it is good only
// as long as that class keeps the string.
const std::string& TForwardingClass::GetName(TContextMap context) const { return fInner->GetName(context); }

boost::shared_ptr<ICIMNamespace> TForwardingClass::GetNamespace(TContextMap context) const {
  // Whatever namespace the inner class reports is returned. This object's write mode is not
  // carried over to it.
  return fInner->GetNamespace(context);
}

bool TForwardingClass::IsAssociation(TContextMap context) const { return fInner->IsAssociation(context); }
bool TForwardingClass::IsAbstract(TContextMap context) const { return fInner->IsAbstract(context); }
bool TForwardingClass::IsRootClass(TContextMap context) const { return fInner->IsRootClass(context); }

boost::shared_ptr<ICIMClass> TForwardingClass::GetSuperClass(TContextMap context) const {
  // As with the namespace, the superclass comes back as the inner class gives it, with no
  // forwarding class put around it.
  return fInner->GetSuperClass(context);
}

void TForwardingClass::EnumerateSubClasses(const TEnumerateCallback<ICIMClass>& callback, bool deep,
                                           TContextMap context) {
  fInner->EnumerateSubClasses(callback, deep, context);
}

bool TForwardingClass::IsSubclassOf(boost::shared_ptr<const ICIMClass> other, TContextMap context) const {
  // The inner class stands in for this object on the left side of the question, while the other
  // class is passed as given.
  return fInner->IsSubclassOf(other, context);
}

void TForwardingClass::Associators(const TEnumerateCallback<ICIMClass>& callback, const std::string& assocClass,
                                   const std::string& resultClass, const std::string& role,
                                   const std::string& resultRole, TContextMap context) {
  // All four filters are strings, so a swapped pair would still compile. The order is association
  // class, result class, role, result role.
  fInner->Associators(callback, assocClass, resultClass, role, resultRole, context);
}

void TForwardingClass::References(const TEnumerateCallback<ICIMClass>& callback, const std::string& resultClass,
                                  const std::string& role, TContextMap context) {
  // Here the result class comes first and the role second; there is no association class to name.
  fInner->References(callback, resultClass, role, context);
}

void TForwardingClass::EnumerateKeyNames(const TEnumerateKeyNamesCallback& callback, TContextMap context) const {
  fInner->EnumerateKeyNames(callback, context);
}

boost::shared_ptr<ICIMPropertyDecl>
TForwardingClass::AllocatePropertyDecl(const std::string& name, const TCIMValue& value, TContextMap context) {
  // Unlike qualifiers, property declarations are checked already when they are allocated, not only
  // when something is attached.
  Writable();
  return fInner->AllocatePropertyDecl(name, value, context);
}

boost::shared_ptr<ICIMPropertyDecl>
TForwardingClass::AllocatePropertyDecl(boost::shared_ptr<const ICIMPropertyDecl> declaration,
                                       TContextMap context) const {
  // Being const does not exempt a method: this one is refused under the same mode as its non-const
  // namesake.
  Writable();
  return fInner->AllocatePropertyDecl(declaration, context);
}

boost::shared_ptr<const ICIMPropertyDecl> TForwardingClass::GetPropertyDecl(const std::string& name,
                                                                            TContextMap context) const {
  return fInner->GetPropertyDecl(name, context);
}

void TForwardingClass::EnumeratePropertyDecls(const TEnumerateCallback<ICIMPropertyDecl>& callback,
                                              TContextMap context) const {
  fInner->EnumeratePropertyDecls(callback, context);
}

boost::shared_ptr<ICIMProperty> TForwardingClass::GetProperty(const std::string& name, TContextMap context) {
  return fInner->GetProperty(name, context);
}

boost::shared_ptr<const ICIMProperty> TForwardingClass::GetProperty(const std::string& name,
                                                                    TContextMap context) const {
  // A const method does not make the object behind fInner const, so a plain call would pick the
  // non-const GetProperty. The cast selects the const overload, and the inner class then answers
  // the same question this caller asked.
  return static_cast<const ICIMClass&>(*fInner).GetProperty(name, context);
}

void TForwardingClass::SetPropertyValue(const std::string& name, const TCIMValue& value, TContextMap context) {
  // The value is not looked at before the check, so with writes refused even setting a property to
  // the value it already has throws.
  Writable();
  fInner->SetPropertyValue(name, value, context);
}

void TForwardingClass::EnumerateStaticProperties(const TEnumerateCallback<ICIMProperty>& callback,
                                                 TContextMap context) {
  fInner->EnumerateStaticProperties(callback, context);
}

boost::shared_ptr<ICIMInstance> TForwardingClass::AllocateInstance(TContextMap context) {
  // New instances come from the inner class, which is why this counts as a change and is refused
  // along with the others.
  Writable();
  return fInner->AllocateInstance(context);
}

boost::shared_ptr<ICIMInstance> TForwardingClass::AllocateInstance(boost::shared_ptr<const ICIMInstance> instance,
                                                                   TContextMap context) const {
  Writable();
  return fInner->AllocateInstance(instance, context);
}

boost::shared_ptr<ICIMInstance> TForwardingClass::GetInstance(const TCIMReference& reference,
                                                              TContextMap context) const {
  // Fetching an existing instance passes in either mode; only AllocateInstance is checked.
  return fInner->GetInstance(reference, context);
}

void TForwardingClass::EnumerateInstances(const TEnumerateCallback<ICIMInstance>& callback, bool deep,
                                          TContextMap context) {
  fInner->EnumerateInstances(callback, deep, context);
}

boost::shared_ptr<ICIMMethodDecl> TForwardingClass::AllocateMethodDecl(const std::string& name,
                                                                       TCIMValue::TCIMType type, TContextMap context) {
  Writable();
  return fInner->AllocateMethodDecl(name, type, context);
}

boost::shared_ptr<ICIMMethodDecl>
TForwardingClass::AllocateMethodDecl(boost::shared_ptr<const ICIMMethodDecl> declaration, TContextMap context) {
  // The declaration to start from is handed on untouched; with writes refused the inner class
  // never sees it.
  Writable();
  return fInner->AllocateMethodDecl(declaration, context);
}

boost::shared_ptr<const ICIMMethodDecl> TForwardingClass::GetMethodDecl(const std::string& name,
                                                                        TContextMap context) const {
  return fInner->GetMethodDecl(name, context);
}

void TForwardingClass::EnumerateMethodDecls(const TEnumerateCallback<ICIMMethodDecl>& callback,
                                            TContextMap context) const {
  fInner->EnumerateMethodDecls(callback, context);
}

// Equality is whatever the inner class makes of it. Only the left side is unwrapped: if the other
// class is a wrapper, the inner class is compared with that wrapper.
bool TForwardingClass::operator==(boost::shared_ptr<const ICIMClass> other) const { return *fInner == other; }

// Ordered by the inner class as well, so that a wrapper sorts against a given class just as its
// inner class would.
bool TForwardingClass::operator<(boost::shared_ptr<const ICIMClass> other) const { return *fInner < other; }

void TForwardingClass::AddAssociationClass(boost::shared_ptr<ICIMClass> cls) {
  Writable();
  fInner->AddAssociationClass(cls);
}

// ---------------------------------------------------------------------------
// TForwardingNamespace

TForwardingNamespace::TForwardingNamespace(EWrites writes) : fWrites(writes) {}

TForwardingNamespace::~TForwardingNamespace() {}

// The namespace has a mode of its own. A class fetched from it is not bound by this one, only by
// the mode of whatever object is returned.
void TForwardingNamespace::Writable() const {
  if (fWrites == eWritesRefused)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotSupported);
}

boost::shared_ptr<INamespaceProvider> TForwardingNamespace::GetNamespaceProvider(TContextMap context) const {
  // The result of Inner() is used at once, here and in the methods below, so it has to yield a
  // namespace whenever one of them is called.
  return Inner()->GetNamespaceProvider(context);
}

void TForwardingNamespace::SetUpcallNamespace(boost::shared_ptr<ICIMNamespace> ns) {
  // The check comes before Inner(), so a refused call does not even ask for the target.
  Writable();
  Inner()->SetUpcallNamespace(ns);
}

void TForwardingNamespace::AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) {
  Writable();
  Inner()->AddUnderlyingNamespace(ns, context);
}

boost::shared_ptr<ICIMClass> TForwardingNamespace::AllocateClass(const std::string& name,
                                                                 boost::shared_ptr<ICIMClass> superclass,
                                                                 TContextMap context) {
  Writable();
  // The superclass goes to the inner namespace as given; a forwarding class is not replaced by its
  // inner one first.
  return Inner()->AllocateClass(name, superclass, context);
}

boost::shared_ptr<ICIMClass> TForwardingNamespace::AllocateClass(boost::shared_ptr<ICIMClass> cls,
                                                                 TContextMap context) {
  Writable();
  return Inner()->AllocateClass(cls, context);
}

boost::shared_ptr<ICIMClass> TForwardingNamespace::GetClass(const std::string& name, TContextMap context) {
  return Inner()->GetClass(name, context);
}

boost::shared_ptr<ICIMClass> TForwardingNamespace::LookupClass(const std::string& name, TContextMap context) {
  // Forwarded for the sake of a target with its own lookup. The default in ICIMNamespace calls
  // GetClass and catches the exception for a missing class, which costs more than an answer
  // without one.
  return Inner()->LookupClass(name, context);
}

boost::shared_ptr<ICIMClass> TForwardingNamespace::GetRootClass() { return Inner()->GetRootClass(); }

void TForwardingNamespace::EnumerateRootClasses(const TEnumerateCallback<ICIMClass>& callback, TContextMap context) {
  Inner()->EnumerateRootClasses(callback, context);
}

void TForwardingNamespace::EnumerateProviders(const TEnumerateCallback<IProvider>& callback, TContextMap context) {
  Inner()->EnumerateProviders(callback, context);
}

boost::shared_ptr<ICIMQualifierDecl> TForwardingNamespace::AllocateQualifierDecl(const std::string& name,
                                                                                 const TCIMValue& value,
                                                                                 ICIMQualifierDecl::EScope scope,
                                                                                 ICIMQualifierDecl::EFlavor flavor,
                                                                                 TContextMap context) {
  // Checked, although TForwardingClass lets a qualifier itself be allocated freely: this one asks
  // the namespace for a declaration.
  Writable();
  return Inner()->AllocateQualifierDecl(name, value, scope, flavor, context);
}

boost::shared_ptr<ICIMQualifierDecl>
TForwardingNamespace::AllocateQualifierDecl(boost::shared_ptr<ICIMQualifierDecl> declaration, TContextMap context) {
  Writable();
  return Inner()->AllocateQualifierDecl(declaration, context);
}

boost::shared_ptr<ICIMQualifierDecl> TForwardingNamespace::GetQualifierDecl(const std::string& name,
                                                                            TContextMap context) const {
  return Inner()->GetQualifierDecl(name, context);
}

boost::shared_ptr<ICIMQualifierDecl> TForwardingNamespace::LookupQualifierDecl(const std::string& name,
                                                                               TContextMap context) const {
  // As with LookupClass, the inner namespace decides how a missing declaration is found out,
  // rather than the default that catches an exception.
  return Inner()->LookupQualifierDecl(name, context);
}

void TForwardingNamespace::EnumerateQualifierDecls(const TEnumerateCallback<ICIMQualifierDecl>& callback,
                                                   TContextMap context) const {
  Inner()->EnumerateQualifierDecls(callback, context);
}

void TForwardingNamespace::Subscribe(boost::shared_ptr<ICIMIndicationFilter> filter,
                                     const TEnumerateCallback<ICIMInstance>& callback) {
  // Open in either mode. The inner namespace gets the callback itself, so deliveries do not pass
  // through this object.
  Inner()->Subscribe(filter, callback);
}

} // namespace NQORVTAVIX20
