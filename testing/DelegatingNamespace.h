/*
 * Wraps a namespace so that a test can watch and alter class lookups while the rest of the model
 * behaves as usual. GetClass is the one method with logic of its own: it counts the lookup and
 * lets the hook decide the answer, handing it a way to ask the wrapped namespace. The other
 * overrides pass their arguments on unchanged and touch neither the hook nor the counter. Code
 * under test must therefore be given the wrapper, not the inner namespace, for its lookups to be
 * seen.
 */
#pragma once
// A namespace that hands every call to another one, except that a test may
// step in on class lookups (to fail the n-th one, or answer with an empty
// pointer as some namespaces do). Header-only.
#include <functional>
#include <string>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>

namespace tavixtest {

// Sees only calls made on this object. When the inner namespace looks up a class on itself, its
// own GetClass runs and the hook is not asked.
class TDelegatingNamespace : public NQORVTAVIX20::ICIMNamespace {
public:
  // Called for every GetClass with the name and the number of the lookup
  // (1 for the first); it may throw, return a class, or return the inner
  // namespace's answer through `inner`.
  typedef std::function<boost::shared_ptr<NQORVTAVIX20::ICIMClass>(
      const std::string& name, int lookup, const std::function<boost::shared_ptr<NQORVTAVIX20::ICIMClass>()>& inner)>
      TGetClassHook;

  // An empty `hook` is allowed and leaves a wrapper that only counts. `inner` must not be null,
  // since the forwarding methods dereference it without a check.
  TDelegatingNamespace(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> inner, TGetClassHook hook)
      : fInner(inner), fHook(hook) {}

  // Counts lookups of all names together, including those for which the hook threw.
  int Lookups() const { return fLookups; }

  boost::shared_ptr<NQORVTAVIX20::INamespaceProvider> GetNamespaceProvider(NQORVTAVIX20::TContextMap c) const override {
    return fInner->GetNamespaceProvider(c);
  }
  void SetUpcallNamespace(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns) override { fInner->SetUpcallNamespace(ns); }
  void AddUnderlyingNamespace(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns, NQORVTAVIX20::TContextMap c) override {
    fInner->AddUnderlyingNamespace(ns, c);
  }
  boost::shared_ptr<NQORVTAVIX20::ICIMClass> AllocateClass(const std::string& n,
                                                           boost::shared_ptr<NQORVTAVIX20::ICIMClass> s,
                                                           NQORVTAVIX20::TContextMap c) override {
    return fInner->AllocateClass(n, s, c);
  }
  boost::shared_ptr<NQORVTAVIX20::ICIMClass> AllocateClass(boost::shared_ptr<NQORVTAVIX20::ICIMClass> cls,
                                                           NQORVTAVIX20::TContextMap c) override {
    return fInner->AllocateClass(cls, c);
  }
  boost::shared_ptr<NQORVTAVIX20::ICIMClass> GetClass(const std::string& name, NQORVTAVIX20::TContextMap c) override {
    // Counted before the hook runs, so the first lookup is number 1 and a hook that throws still
    // uses up its number: a hook failing on 2 lets a retry through as 3.
    ++fLookups;
    // Captures `name` and `c` by reference, so the hook may call it several times or not at all
    // during this lookup, but must not keep it for later.
    auto inner = [&] { return fInner->GetClass(name, c); };
    return fHook ? fHook(name, fLookups, inner) : inner();
  }
  boost::shared_ptr<NQORVTAVIX20::ICIMClass> GetRootClass() override { return fInner->GetRootClass(); }
  void EnumerateRootClasses(const NQORVTAVIX20::TEnumerateCallback<NQORVTAVIX20::ICIMClass>& cb,
                            NQORVTAVIX20::TContextMap c) override {
    fInner->EnumerateRootClasses(cb, c);
  }
  void EnumerateProviders(const NQORVTAVIX20::TEnumerateCallback<NQORVTAVIX20::IProvider>& cb,
                          NQORVTAVIX20::TContextMap c) override {
    fInner->EnumerateProviders(cb, c);
  }
  boost::shared_ptr<NQORVTAVIX20::ICIMQualifierDecl> AllocateQualifierDecl(
      const std::string& n, const NQORVTAVIX20::TCIMValue& v, NQORVTAVIX20::ICIMQualifierDecl::EScope s,
      NQORVTAVIX20::ICIMQualifierDecl::EFlavor f, NQORVTAVIX20::TContextMap c) override {
    return fInner->AllocateQualifierDecl(n, v, s, f, c);
  }
  boost::shared_ptr<NQORVTAVIX20::ICIMQualifierDecl> AllocateQualifierDecl(
      boost::shared_ptr<NQORVTAVIX20::ICIMQualifierDecl> d, NQORVTAVIX20::TContextMap c) override {
    return fInner->AllocateQualifierDecl(d, c);
  }
  boost::shared_ptr<NQORVTAVIX20::ICIMQualifierDecl> GetQualifierDecl(const std::string& n,
                                                                      NQORVTAVIX20::TContextMap c) const override {
    return fInner->GetQualifierDecl(n, c);
  }
  void EnumerateQualifierDecls(const NQORVTAVIX20::TEnumerateCallback<NQORVTAVIX20::ICIMQualifierDecl>& cb,
                               NQORVTAVIX20::TContextMap c) const override {
    fInner->EnumerateQualifierDecls(cb, c);
  }
  void Subscribe(boost::shared_ptr<NQORVTAVIX20::ICIMIndicationFilter> f,
                 const NQORVTAVIX20::TEnumerateCallback<NQORVTAVIX20::ICIMInstance>& cb) override {
    fInner->Subscribe(f, cb);
  }

private:
  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> fInner;
  // Called through a const-free path only, from GetClass; the const methods never reach it.
  TGetClassHook fHook;
  // A plain int without locking: lookups from several threads at once need their own
  // synchronization.
  int fLookups = 0;
};

} // namespace tavixtest
