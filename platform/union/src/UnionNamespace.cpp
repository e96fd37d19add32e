// The "union" namespace provider: several namespaces shown as one.
//
// The union keeps its underlying namespaces alive, in the order they were
// added. A class is in the union when any of them has it; its schema is
// that of the first one that has it. Instances are never wrapped: a deep
// enumeration hands on those of every underlying namespace in order (two
// namespaces may both know a class, e.g. the collector's from the schema
// and the diagnostics' from their providers, so the first alone would lose
// instances), and GetInstance takes the first that has the instance.
// Writes give 31.
#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/ForwardingModel.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {
namespace {

// Because of [[noreturn]], functions that return a value can end in Throw without a return
// statement after it.
[[noreturn]] void Throw(int code) { throw TTAVIXException(code); }

// Declared ahead because TUnionNamespace hands out its provider, while the provider's own
// definition needs TUnionNamespace to allocate one.
boost::shared_ptr<INamespaceProvider> UnionProvider();

class TUnionNamespace;

// The schema is the first part's; the writes are refused.
class TUnionClass : public TForwardingClass {
public:
  // The parts must not be empty, since front() is taken as the schema class; Find, which builds
  // these objects, returns before this point when no part was found.
  TUnionClass(const boost::shared_ptr<TUnionNamespace>& ns, const std::vector<boost::shared_ptr<ICIMClass>>& parts)
      : TForwardingClass(parts.front(), eWritesRefused), fNamespace(ns), fParts(parts) {}

  // Union() is called only for its throw: once the namespace is gone the class is no longer valid,
  // whatever its first part says.
  void Validate(TContextMap context) const override {
    Union();
    TForwardingClass::Validate(context);
  }
  boost::shared_ptr<ICIMNamespace> GetNamespace(TContextMap) const override;
  boost::shared_ptr<ICIMClass> GetSuperClass(TContextMap context) const override;
  void EnumerateSubClasses(const TEnumerateCallback<ICIMClass>& callback, bool deep, TContextMap context) override;
  // The walk starts at the superclass, so a class does not count as its own subclass. It follows
  // the first part's chain, and the limit of 256 steps ends it even if that chain loops.
  bool IsSubclassOf(boost::shared_ptr<const ICIMClass> other, TContextMap context) const override {
    if (!other)
      return false;
    // By name: the other class may come from any of the namespaces.
    const std::string name = LowerCase(other->GetName());
    boost::shared_ptr<ICIMClass> c = Inner()->GetSuperClass(context);
    for (int depth = 0; c && depth < 256; ++depth, c = c->GetSuperClass(context))
      if (LowerCase(c->GetName()) == name)
        return true;
    return false;
  }
  // A part can report a miss with an empty pointer or with eStatusNotFound, and both lead on to
  // the next part. Another status is rethrown at once, so a failing namespace is not mistaken for
  // one without the instance.
  boost::shared_ptr<ICIMInstance> GetInstance(const TCIMReference& reference, TContextMap context) const override {
    for (const auto& part : fParts) {
      try {
        boost::shared_ptr<ICIMInstance> found = part->GetInstance(reference, context);
        if (found)
          return found;
      } catch (const TTAVIXException& e) {
        if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
          throw;
      }
    }
    Throw(TTAVIXStatusCode::eStatusNotFound);
  }
  // Duplicates are not filtered: an instance present in two parts reaches the callback twice.
  void EnumerateInstances(const TEnumerateCallback<ICIMInstance>& callback, bool deep, TContextMap context) override {
    bool more = true;
    // Returning false ends only the enumeration of the current part. The wrapper also keeps the
    // answer in more, so that the loop below can tell a stopped part from one that simply ran out
    // and skip the remaining parts.
    TEnumerateCallback<ICIMInstance> pass = [&](boost::shared_ptr<ICIMInstance> i) {
      more = callback(i);
      return more;
    };
    for (const auto& part : fParts) {
      part->EnumerateInstances(pass, deep, context);
      if (!more)
        return;
    }
  }
  // Equality is identity, which works because Find hands out the same object for a name while its
  // cache entry stands.
  bool operator==(boost::shared_ptr<const ICIMClass> other) const override { return other.get() == this; }
  bool operator<(boost::shared_ptr<const ICIMClass> other) const override {
    // std::less gives a total order even for unrelated pointers, which the built-in < does not
    // promise.
    return std::less<const ICIMClass*>()(this, other.get());
  }

private:
  // Locks the namespace for the caller, who keeps it alive as long as the returned pointer is
  // held.
  boost::shared_ptr<TUnionNamespace> Union() const {
    boost::shared_ptr<TUnionNamespace> ns = fNamespace.lock();
    if (!ns)
      Throw(TTAVIXStatusCode::eStatusNotFound);
    return ns;
  }

  // Weak because the namespace's fClasses owns this class; a strong pointer back would form a
  // cycle and neither would be freed. So a class does not keep its union alive, and the caller has
  // to.
  boost::weak_ptr<TUnionNamespace> fNamespace;
  // In the order the namespaces were added; the front one supplies the schema.
  std::vector<boost::shared_ptr<ICIMClass>> fParts;
};

// Must be owned by a shared_ptr before Find is called, because Find uses shared_from_this();
// AllocateNamespace sees to that.
class TUnionNamespace : public ICIMNamespace, public boost::enable_shared_from_this<TUnionNamespace> {
public:
  // The class in the union, empty when no underlying namespace has it.
  boost::shared_ptr<ICIMClass> Find(const std::string& name, const TContextMap& context) {
    // The parts are looked up on each call, cached or not, because the front one decides below
    // whether the cached wrapper still fits.
    std::vector<boost::shared_ptr<ICIMClass>> parts;
    for (const auto& ns : fUnderlying) {
      if (boost::shared_ptr<ICIMClass> c = ns->LookupClass(name, context))
        parts.push_back(c);
    }
    if (parts.empty())
      return boost::shared_ptr<ICIMClass>();
    // Lower case makes "Rec" and "rec" share one wrapper, and so compare equal.
    const std::string key = LowerCase(name);
    // operator[] inserts a missing entry, so this comes after the empty check; unknown names leave
    // nothing in the map.
    boost::shared_ptr<TUnionClass>& slot = fClasses[key];
    // The wrapper is kept while its schema class is still the same object, and replaced when the
    // first namespace to know the name now gives another one.
    if (!slot || slot->Inner() != parts.front())
      slot = boost::make_shared<TUnionClass>(shared_from_this(), parts);
    return slot;
  }

  boost::shared_ptr<INamespaceProvider> GetNamespaceProvider(TContextMap) const override { return UnionProvider(); }
  void SetUpcallNamespace(boost::shared_ptr<ICIMNamespace>) override { Throw(TTAVIXStatusCode::eStatusNotSupported); }
  // Refusing null here lets the loops over fUnderlying skip that check. The order of calls sets
  // precedence. Classes handed out earlier keep their old parts, so fetch them again after adding
  // a namespace.
  void AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap) override {
    if (!ns)
      Throw(TTAVIXStatusCode::eStatusFailed);
    fUnderlying.push_back(ns);
    // A class seen before may now have more parts.
    fClasses.clear();
  }
  boost::shared_ptr<ICIMClass> AllocateClass(const std::string&, boost::shared_ptr<ICIMClass>, TContextMap) override {
    Throw(TTAVIXStatusCode::eStatusNotSupported);
  }
  boost::shared_ptr<ICIMClass> AllocateClass(boost::shared_ptr<ICIMClass>, TContextMap) override {
    Throw(TTAVIXStatusCode::eStatusNotSupported);
  }
  boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TContextMap context) override {
    boost::shared_ptr<ICIMClass> c = Find(name, context);
    if (!c)
      Throw(TTAVIXStatusCode::eStatusNotFound);
    return c;
  }
  boost::shared_ptr<ICIMClass> LookupClass(const std::string& name, TContextMap context) override {
    return Find(name, context);
  }
  boost::shared_ptr<ICIMClass> GetRootClass() override {
    if (fUnderlying.empty())
      Throw(TTAVIXStatusCode::eStatusNotFound);
    return fUnderlying.front()->GetRootClass();
  }
  // Works in two passes: first the distinct root names, in order of first appearance, then a Find
  // for each, so that the callback gets union classes. With roots Rec in one namespace and Rec and
  // Only2 in the next, names becomes rec, only2 and the callback runs twice.
  void EnumerateRootClasses(const TEnumerateCallback<ICIMClass>& callback, TContextMap context) override {
    std::vector<std::string> names;
    for (const auto& ns : fUnderlying) {
      std::vector<boost::shared_ptr<ICIMClass>> roots;
      ns->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots), context);
      for (const auto& c : roots) {
        const std::string key = LowerCase(c->GetName());
        bool seen = false;
        for (const auto& n : names)
          seen = seen || n == key;
        if (!seen)
          names.push_back(key);
      }
    }
    for (const auto& n : names) {
      // Find can come back empty if the class has gone since its name was collected; such a name
      // is skipped.
      boost::shared_ptr<ICIMClass> c = Find(n, context);
      if (c && !callback(c))
        return;
    }
  }
  void EnumerateProviders(const TEnumerateCallback<IProvider>&, TContextMap) override {}
  boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(const std::string&, const TCIMValue&,
                                                             ICIMQualifierDecl::EScope, ICIMQualifierDecl::EFlavor,
                                                             TContextMap) override {
    Throw(TTAVIXStatusCode::eStatusNotSupported);
  }
  boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(boost::shared_ptr<ICIMQualifierDecl>,
                                                             TContextMap) override {
    Throw(TTAVIXStatusCode::eStatusNotSupported);
  }
  boost::shared_ptr<ICIMQualifierDecl> GetQualifierDecl(const std::string& name, TContextMap context) const override {
    boost::shared_ptr<ICIMQualifierDecl> d = LookupQualifierDecl(name, context);
    if (!d)
      Throw(TTAVIXStatusCode::eStatusNotFound);
    return d;
  }
  // As with classes, the first namespace that has the declaration wins, but here it is returned as
  // it is, without a wrapper.
  boost::shared_ptr<ICIMQualifierDecl> LookupQualifierDecl(const std::string& name,
                                                           TContextMap context) const override {
    for (const auto& ns : fUnderlying)
      if (boost::shared_ptr<ICIMQualifierDecl> d = ns->LookupQualifierDecl(name, context))
        return d;
    return boost::shared_ptr<ICIMQualifierDecl>();
  }
  void EnumerateQualifierDecls(const TEnumerateCallback<ICIMQualifierDecl>& callback,
                               TContextMap context) const override {
    if (!fUnderlying.empty())
      fUnderlying.front()->EnumerateQualifierDecls(callback, context);
  }
  void Subscribe(boost::shared_ptr<ICIMIndicationFilter>, const TEnumerateCallback<ICIMInstance>&) override {
    Throw(TTAVIXStatusCode::eStatusNotImplemented);
  }

private:
  std::vector<boost::shared_ptr<ICIMNamespace>> fUnderlying;
  // Keyed by lower-case name. It owns the wrappers, which keeps their identity stable between
  // calls.
  std::map<std::string, boost::shared_ptr<TUnionClass>> fClasses;
};

// Defined down here because converting to ICIMNamespace needs the complete TUnionNamespace.
boost::shared_ptr<ICIMNamespace> TUnionClass::GetNamespace(TContextMap) const { return Union(); }

// Maps the first part's superclass back into the union by name, so that climbing the hierarchy
// stays among union classes. A root class gives an empty pointer, and a superclass the union
// cannot find is returned unwrapped.
boost::shared_ptr<ICIMClass> TUnionClass::GetSuperClass(TContextMap context) const {
  boost::shared_ptr<ICIMClass> super = Inner()->GetSuperClass(context);
  if (!super)
    return super;
  boost::shared_ptr<ICIMClass> c = Union()->Find(super->GetName(), context);
  return c ? c : super;
}

void TUnionClass::EnumerateSubClasses(const TEnumerateCallback<ICIMClass>& callback, bool deep, TContextMap context) {
  // Held for the whole call, so a callback that drops the last outside reference cannot destroy
  // the union during the loop.
  boost::shared_ptr<TUnionNamespace> ns = Union();
  // The subclasses are collected first, so the callback runs only after the inner enumeration has
  // finished.
  std::vector<boost::shared_ptr<ICIMClass>> subs;
  Inner()->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(subs), deep, context);
  for (const auto& s : subs) {
    boost::shared_ptr<ICIMClass> c = ns->Find(s->GetName(), context);
    if (!callback(c ? c : s))
      return;
  }
}

class TUnionNamespaceProvider : public INamespaceProvider {
public:
  TUnionNamespaceProvider() : fName("union") {}
  const std::string& GetName(TContextMap) const override { return fName; }
  int GetType(TContextMap) const override { return 0; }
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(TContextMap) const override {
    return boost::make_shared<TUnionNamespace>();
  }
  boost::shared_ptr<ICIMNamespace> AllocateNamespace(boost::shared_ptr<const ICIMNamespace>,
                                                     TContextMap) const override {
    Throw(TTAVIXStatusCode::eStatusNotSupported);
  }

private:
  // A member, because GetName returns a reference that must outlive the call.
  std::string fName;
};

boost::shared_ptr<INamespaceProvider> UnionProvider() {
  // Created on first use and never deleted, so it stays usable while other statics are destroyed
  // at exit.
  static boost::shared_ptr<INamespaceProvider>* const provider =
      new boost::shared_ptr<INamespaceProvider>(new TUnionNamespaceProvider());
  return *provider;
}

} // namespace

// Callers pass this same name to GetProvider; it matches what GetName returns.
TAVIX_NAMESPACE_PROVIDER("union", UnionProvider)
} // namespace NQORVTAVIX20
