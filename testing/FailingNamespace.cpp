/*
 * Makes the lookup of one class fail on demand while the wrapped namespace answers everything
 * else. The factory at the end is the only way in, as the wrapper type is local to this source.
 * The decision is taken in GetClass, from the class name, a running count and the status given at
 * construction; the remaining methods just forward.
 */
#include "testing/FailingNamespace.h"

#include <strings.h>
#include <tavixcore/TAVIXException.h>

using namespace NQORVTAVIX20;

namespace tavixtest {

namespace {

// Only GetClass is affected. The chosen class can still be allocated, and it still turns up in
// enumerations or as the root class if the inner namespace delivers it there.
class TFailingNamespace : public ICIMNamespace {
public:
  TFailingNamespace(const boost::shared_ptr<ICIMNamespace>& inner, const std::string& className, int status,
                    int fromLookup)
      : fInner(inner), fClassName(className), fStatus(status), fFromLookup(fromLookup) {}

  boost::shared_ptr<INamespaceProvider> GetNamespaceProvider(TContextMap context) const override {
    return fInner->GetNamespaceProvider(context);
  }
  void SetUpcallNamespace(boost::shared_ptr<ICIMNamespace> ns) override { fInner->SetUpcallNamespace(ns); }
  void AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context) override {
    fInner->AddUnderlyingNamespace(ns, context);
  }
  boost::shared_ptr<ICIMClass> AllocateClass(const std::string& name, boost::shared_ptr<ICIMClass> superclass,
                                             TContextMap context) override {
    return fInner->AllocateClass(name, superclass, context);
  }
  boost::shared_ptr<ICIMClass> AllocateClass(boost::shared_ptr<ICIMClass> cls, TContextMap context) override {
    return fInner->AllocateClass(cls, context);
  }
  boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TContextMap context) override {
    // The order of the two conditions matters: the count grows only when the name matches, so
    // lookups of other classes do not bring the failure nearer. With `fromLookup` 3, the first two
    // lookups of the class reach the inner namespace, and the third and all later ones fail. A
    // value of 1 or less fails from the first.
    if (::strcasecmp(name.c_str(), fClassName.c_str()) == 0 && ++fLookups >= fFromLookup) {
      // Status 0 is not thrown; it selects the empty pointer, so callers that test the result and
      // callers that catch can both be exercised.
      if (fStatus == 0)
        return boost::shared_ptr<ICIMClass>();
      throw TTAVIXException(fStatus);
    }
    return fInner->GetClass(name, context);
  }
  boost::shared_ptr<ICIMClass> GetRootClass() override { return fInner->GetRootClass(); }
  void EnumerateRootClasses(const TEnumerateCallback<ICIMClass>& callback, TContextMap context) override {
    fInner->EnumerateRootClasses(callback, context);
  }
  void EnumerateProviders(const TEnumerateCallback<IProvider>& callback, TContextMap context) override {
    fInner->EnumerateProviders(callback, context);
  }
  boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(const std::string& name, const TCIMValue& value,
                                                             ICIMQualifierDecl::EScope scope,
                                                             ICIMQualifierDecl::EFlavor flavor,
                                                             TContextMap context) override {
    return fInner->AllocateQualifierDecl(name, value, scope, flavor, context);
  }
  boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(boost::shared_ptr<ICIMQualifierDecl> declaration,
                                                             TContextMap context) override {
    return fInner->AllocateQualifierDecl(declaration, context);
  }
  boost::shared_ptr<ICIMQualifierDecl> GetQualifierDecl(const std::string& name, TContextMap context) const override {
    return fInner->GetQualifierDecl(name, context);
  }
  void EnumerateQualifierDecls(const TEnumerateCallback<ICIMQualifierDecl>& callback,
                               TContextMap context) const override {
    fInner->EnumerateQualifierDecls(callback, context);
  }
  void Subscribe(boost::shared_ptr<ICIMIndicationFilter> filter,
                 const TEnumerateCallback<ICIMInstance>& callback) override {
    fInner->Subscribe(filter, callback);
  }

private:
  boost::shared_ptr<ICIMNamespace> fInner;
  std::string fClassName;
  int fStatus;
  // Number of the first failing lookup, counted from 1.
  int fFromLookup;
  // Not reset by anything, so once the failure has begun it lasts as long as the object. A test
  // that needs a fresh count wraps the namespace again.
  int fLookups = 0;
};

} // namespace

// The result shares ownership of `inner`, which must not be null: lookups that do not fail are
// passed to it unchecked.
boost::shared_ptr<ICIMNamespace> FailingClassNamespace(const boost::shared_ptr<ICIMNamespace>& inner,
                                                       const std::string& className, int status, int fromLookup) {
  return boost::shared_ptr<ICIMNamespace>(new TFailingNamespace(inner, className, status, fromLookup));
}

} // namespace tavixtest
