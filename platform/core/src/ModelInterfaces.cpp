// Key functions of the model interfaces: one typeinfo and vtable home for
// every library, linked or dlopen()ed.
#include <tavixcore/CIMModel.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/TAVIXException.h>
#include "RepositoryImpl.h"

namespace NQORVTAVIX20 {

ICIMQualifierDecl::~ICIMQualifierDecl() {}
ICIMQualifier::~ICIMQualifier() {}
ICIMElement::~ICIMElement() {}
ICIMNamedElement::~ICIMNamedElement() {}
ICIMPropertyDecl::~ICIMPropertyDecl() {}
ICIMMethodDecl::~ICIMMethodDecl() {}
ICIMProperty::~ICIMProperty() {}
ICIMClass::~ICIMClass() {}
ICIMInstance::~ICIMInstance() {}
ICIMNamespace::~ICIMNamespace() {}
IProvider::~IProvider() {}
INamespaceProvider::~INamespaceProvider() {}
INamespaceProviderManager::~INamespaceProviderManager() {}

namespace {

// The first of the element's qualifiers by that name: its own come before
// the propagated ones, as GetQualifier chooses.
template <class TElement>
boost::shared_ptr<const ICIMQualifier> FirstQualifierNamed(const TElement& element, const std::string& name) {
  // Stays empty when no name matches, which is how the Lookup forms report a missing qualifier
  // without throwing.
  boost::shared_ptr<const ICIMQualifier> found;
  element.EnumerateQualifiers([&](boost::shared_ptr<ICIMQualifier> q) {
    if (q && EqualNoCase(q->GetName(), name)) {
      // Returning false ends the enumeration here; going on would let a later propagated qualifier
      // of the same name replace the element's own.
      found = q;
      return false;
    }
    return true;
  });
  return found;
}

} // namespace

// An implementation that does not answer the Lookup forms itself is asked
// through the interfaces it does answer, without an exception where it can
// be avoided.
boost::shared_ptr<const ICIMQualifier> ICIMPropertyDecl::LookupQualifier(const std::string& name) const {
  // Rests on EnumerateQualifiers, so an implementation of that must not call this default in turn,
  // or the two would call each other without end.
  return FirstQualifierNamed(*this, name);
}

boost::shared_ptr<const ICIMQualifier> ICIMMethodDecl::LookupQualifier(const std::string& name) const {
  return FirstQualifierNamed(*this, name);
}

boost::shared_ptr<const ICIMQualifier> ICIMClass::LookupQualifier(const std::string& name) const {
  return FirstQualifierNamed(*this, name);
}

namespace {

void OwnQualifiersOf(const ICIMNamedElement& element, const TEnumerateCallback<ICIMQualifier>& callback) {
  // Null and propagated entries answer true, which moves on to the next; only for the rest does
  // the caller's callback decide. With own A, propagated B and own C, the callback sees A and, if
  // it returns true, C.
  element.EnumerateQualifiers(
      [&](boost::shared_ptr<ICIMQualifier> q) { return !q || q->IsPropagated() || callback(q); });
}

} // namespace

void ICIMPropertyDecl::EnumerateOwnQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const {
  OwnQualifiersOf(*this, callback);
}

void ICIMClass::EnumerateOwnQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const {
  OwnQualifiersOf(*this, callback);
}

void ICIMClass::EnumerateOwnPropertyDecls(const TEnumerateCallback<ICIMPropertyDecl>& callback,
                                          TContextMap context) const {
  EnumeratePropertyDecls(
      [&](boost::shared_ptr<ICIMPropertyDecl> d) {
        // A declaration is the class's own when its GetClass gives this very object. Addresses are
        // compared, so an equal class held in another object does not count.
        return !d || d->GetClass(context).get() != static_cast<const ICIMClass*>(this) || callback(d);
      },
      context);
}

boost::shared_ptr<ICIMClass> ICIMNamespace::LookupClass(const std::string& name, TContextMap context) {
  try {
    return GetClass(name, context);
  } catch (const TTAVIXException& e) {
    // Only a missing class becomes an empty pointer. Any other status is thrown on unchanged, so
    // that a failed lookup is not taken for an absent class.
    if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
      throw;
    return boost::shared_ptr<ICIMClass>();
  }
}

boost::shared_ptr<ICIMQualifierDecl> ICIMNamespace::LookupQualifierDecl(const std::string& name,
                                                                        TContextMap context) const {
  try {
    return GetQualifierDecl(name, context);
  } catch (const TTAVIXException& e) {
    // The same split as in LookupClass: absence is an answer, every other failure stays an
    // exception.
    if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
      throw;
    return boost::shared_ptr<ICIMQualifierDecl>();
  }
}

boost::shared_ptr<ICIMClass> TCIMReference::GetClass() const {
  // The reference does not keep its namespace alive. lock() holds it for the length of this call,
  // and a namespace already gone is reported as not found.
  boost::shared_ptr<ICIMNamespace> ns = fNamespace.lock();
  if (!ns)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  boost::shared_ptr<ICIMClass> cls = ns->GetClass(fClassName, TContextMap());
  // An empty result is turned into the same exception as a missing namespace, so callers can use
  // what is returned without testing it.
  if (!cls)
    throw TTAVIXException(TTAVIXStatusCode::eStatusNotFound);
  return cls;
}

} // namespace NQORVTAVIX20
