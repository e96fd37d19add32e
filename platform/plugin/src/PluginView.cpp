// The objects of a "plugin" namespace view: classes, declarations and
// instances of the repositories underneath, shown so that they lead back to
// the view and so that reads merge the up-call side with the provider side.
#include <set>
#include <boost/make_shared.hpp>
#include <tavixcore/Callbacks.h>
#include <tavixcore/ForwardingModel.h>
#include "PluginSession.h"

namespace NQORVTAVIX20 {
namespace NPluginManager {

namespace {

[[noreturn]] void Throw(int code) { throw TTAVIXException(code); }

// The views hold their session weakly, so a class or instance kept by a caller does not keep the
// session alive. Once the session is gone, lock() yields null and the call fails with
// eStatusNotFound instead of going on with a null pointer. The result must stay in a variable for
// as long as the session is needed.
boost::shared_ptr<TSession> Lock(const boost::weak_ptr<TSession>& session) {
  boost::shared_ptr<TSession> s = session.lock();
  if (!s)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  return s;
}

// A declaration of a repository underneath, shown in the view: it answers
// for the declaration it wraps, with classes leading back to the view.
template <class TDecl> class TViewDecl : public TDecl {
public:
  TViewDecl(const boost::weak_ptr<TSession>& session, EView view, const boost::shared_ptr<const TDecl>& inner)
      : fSession(session), fView(view), fInner(inner) {}

  void AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) override {
    // A declaration of the view is the repository's own; changing it through
    // the view changes the schema as any other holder would.
    boost::const_pointer_cast<TDecl>(fInner)->AddQualifier(qualifier);
  }
  // Qualifiers are not wrapped by the view, so the calls that make, find or list them go straight
  // to the inner declaration and need no session.
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> d,
                                                     const TCIMValue& v) const override {
    return fInner->AllocateQualifier(d, v);
  }
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> d, const TCIMValue& v,
                                                     ICIMQualifierDecl::EFlavor f) const override {
    return fInner->AllocateQualifier(d, v, f);
  }
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifier> q) const override {
    return fInner->AllocateQualifier(q);
  }
  boost::shared_ptr<const ICIMQualifier> GetQualifier(const std::string& name) const override {
    return fInner->GetQualifier(name);
  }
  boost::shared_ptr<const ICIMQualifier> LookupQualifier(const std::string& name) const override {
    return fInner->LookupQualifier(name);
  }
  void EnumerateQualifiers(const TEnumerateCallback<ICIMQualifier>& cb) const override {
    fInner->EnumerateQualifiers(cb);
  }
  using ICIMNamedElement::GetQualifier;

  const std::string& GetName(TContextMap context) const override { return fInner->GetName(context); }
  // The only call of this template that needs the session: the class is wrapped for the same
  // fView, so that going from a declaration to its class stays inside the view. With the session
  // gone it throws, while name, type and qualifiers still answer.
  boost::shared_ptr<ICIMClass> GetClass(TContextMap context) const override {
    return Lock(fSession)->WrapClass(fView, fInner->GetClass(context));
  }
  TCIMValue::TCIMType GetType() const override { return fInner->GetType(); }

  const boost::shared_ptr<const TDecl>& Inner() const { return fInner; }

protected:
  boost::weak_ptr<TSession> fSession;
  EView fView;
  // Held as const because declarations also arrive from const getters. AddQualifier casts that
  // away, since a qualifier has to land on the repository's own object.
  boost::shared_ptr<const TDecl> fInner;
};

class TViewPropertyDecl : public TViewDecl<ICIMPropertyDecl> {
public:
  using TViewDecl::TViewDecl;

  bool IsArray() const override { return fInner->IsArray(); }
  TCIMValue GetDefaultValue() const override { return fInner->GetDefaultValue(); }
  bool IsKey() const override { return fInner->IsKey(); }
  boost::shared_ptr<ICIMClass> GetReferencedClass() const override {
    return Lock(fSession)->WrapClass(fView, fInner->GetReferencedClass());
  }
};

class TViewMethodDecl : public TViewDecl<ICIMMethodDecl> {
public:
  using TViewDecl::TViewDecl;
};

// A declaration that is no view wrapper comes back as it is, null included, because dynamic_cast
// of a null pointer gives null. Callers can therefore unwrap whatever they are handed without
// asking first.
boost::shared_ptr<const ICIMPropertyDecl> UnwrapDecl(const boost::shared_ptr<const ICIMPropertyDecl>& d) {
  if (const TViewPropertyDecl* v = dynamic_cast<const TViewPropertyDecl*>(d.get()))
    return v->Inner();
  return d;
}

boost::shared_ptr<const ICIMMethodDecl> UnwrapMethod(const boost::shared_ptr<const ICIMMethodDecl>& d) {
  if (const TViewMethodDecl* v = dynamic_cast<const TViewMethodDecl*>(d.get()))
    return v->Inner();
  return d;
}

} // namespace

// ---------------------------------------------------------------------------
// Classes

class TViewClass : public TForwardingClass {
public:
  // The base class becomes Inner() of the forwarding class, and writes not overridden here reach
  // it. The bound entry may be null, which EnumerateInstances tests for, and it is not owned here.
  TViewClass(const boost::shared_ptr<TSession>& session, EView view, const boost::shared_ptr<ICIMClass>& base,
             TPluginEntry* bound)
      : TForwardingClass(base, eWritesForwarded), fSession(session), fView(view), fBound(bound) {}

  // ICIMElement
  void Validate(TContextMap context) const override {
    // Called only for its exception: a class whose session is gone is refused before the base is
    // validated. The returned pointer is dropped at once.
    Lock(fSession);
    TForwardingClass::Validate(context);
  }

  // Place in the namespace
  void ModifyClass(boost::shared_ptr<ICIMClass> cls, TContextMap context) override {
    // The incoming class may itself be a view. It is unwrapped so that the repository works with a
    // class of its own and not with a wrapper.
    Inner()->ModifyClass(UnwrapClass(cls), context);
  }

  // Identity and hierarchy
  boost::shared_ptr<ICIMNamespace> GetNamespace(TContextMap) const override { return Lock(fSession)->Face(fView); }
  boost::shared_ptr<ICIMClass> GetSuperClass(TContextMap context) const override {
    return Lock(fSession)->WrapClass(fView, Inner()->GetSuperClass(context));
  }
  void EnumerateSubClasses(const TEnumerateCallback<ICIMClass>& cb, bool deep, TContextMap context) override {
    // This strong pointer lives until the enumeration ends, so the lambda can use the session even
    // if its last other owner lets go meanwhile. The lambda passes on the result of cb, which is
    // how a caller's false gets back to the repository's enumeration.
    boost::shared_ptr<TSession> s = Lock(fSession);
    EView view = fView;
    Inner()->EnumerateSubClasses([&](boost::shared_ptr<ICIMClass> c) { return cb(s->WrapClass(view, c)); }, deep,
                                 context);
  }
  bool IsSubclassOf(boost::shared_ptr<const ICIMClass> other, TContextMap context) const override {
    // By name: the other class may be of either side of the view.
    if (!other)
      return false;
    const std::string& name = other->GetName();
    // The walk starts at the superclass, so a class is no subclass of itself. With C below B below
    // A, asking C about "a" compares B, then A, and gives true, as case is ignored; asking A about
    // "A" compares nothing and gives false. The walk stays on the inner classes, so no wrappers
    // are made on the way.
    for (boost::shared_ptr<ICIMClass> c = Inner()->GetSuperClass(context); c; c = c->GetSuperClass(context))
      if (EqualNoCase(c->GetName(), name))
        return true;
    return false;
  }
  void Associators(const TEnumerateCallback<ICIMClass>& cb, const std::string& assocClass,
                   const std::string& resultClass, const std::string& role, const std::string& resultRole,
                   TContextMap context) override {
    // Only the resulting classes are wrapped. The filters are plain names and go down unchanged,
    // and the session is held for the whole call as in EnumerateSubClasses.
    boost::shared_ptr<TSession> s = Lock(fSession);
    EView view = fView;
    Inner()->Associators([&](boost::shared_ptr<ICIMClass> c) { return cb(s->WrapClass(view, c)); }, assocClass,
                         resultClass, role, resultRole, context);
  }
  void References(const TEnumerateCallback<ICIMClass>& cb, const std::string& resultClass, const std::string& role,
                  TContextMap context) override {
    boost::shared_ptr<TSession> s = Lock(fSession);
    EView view = fView;
    Inner()->References([&](boost::shared_ptr<ICIMClass> c) { return cb(s->WrapClass(view, c)); }, resultClass, role,
                        context);
  }

  // Property declarations
  boost::shared_ptr<ICIMPropertyDecl> AllocatePropertyDecl(const std::string& name, const TCIMValue& value,
                                                           TContextMap context) override {
    return WrapDecl(Inner()->AllocatePropertyDecl(name, value, context));
  }
  boost::shared_ptr<ICIMPropertyDecl> AllocatePropertyDecl(boost::shared_ptr<const ICIMPropertyDecl> declaration,
                                                           TContextMap context) const override {
    // Goes both ways: the model declaration is unwrapped on the way down and the new one is
    // wrapped on the way up, so neither side meets the other's kind of object.
    return WrapDecl(Inner()->AllocatePropertyDecl(UnwrapDecl(declaration), context));
  }
  boost::shared_ptr<const ICIMPropertyDecl> GetPropertyDecl(const std::string& name,
                                                            TContextMap context) const override {
    return WrapDecl(Inner()->GetPropertyDecl(name, context));
  }
  void EnumeratePropertyDecls(const TEnumerateCallback<ICIMPropertyDecl>& cb, TContextMap context) const override {
    Inner()->EnumeratePropertyDecls([&](boost::shared_ptr<ICIMPropertyDecl> d) { return cb(WrapDecl(d)); }, context);
  }

  // Instances
  boost::shared_ptr<ICIMInstance> AllocateInstance(TContextMap context) override {
    return Lock(fSession)->WrapInstance(fView, Inner()->AllocateInstance(context));
  }
  boost::shared_ptr<ICIMInstance> AllocateInstance(boost::shared_ptr<const ICIMInstance> instance,
                                                   TContextMap context) const override {
    // The model instance may come from this view, so it is unwrapped before the repository sees
    // it. The new instance is wrapped, which is what makes its later AddToNamespace go through the
    // session's records.
    return Lock(fSession)->WrapInstance(fView, Inner()->AllocateInstance(UnwrapInstance(instance), context));
  }
  boost::shared_ptr<ICIMInstance> GetInstance(const TCIMReference& reference, TContextMap context) const override {
    return Lock(fSession)->ReadInstance(fView, Inner(), reference, context);
  }
  void EnumerateInstances(const TEnumerateCallback<ICIMInstance>& cb, bool deep, TContextMap context) override {
    boost::shared_ptr<TSession> s = Lock(fSession);
    // Only a bound class read without subclasses goes to its plug-in entry. A bound class read
    // deep and an unbound class read either way both take ReadInstances. Serve is given no deep
    // flag, so a deep request must not be sent there.
    if (fBound && !deep)
      s->Serve(fBound, Inner(), cb, context);
    else
      s->ReadInstances(fView, Inner(), cb, deep, context);
  }

  // Method declarations
  boost::shared_ptr<ICIMMethodDecl> AllocateMethodDecl(const std::string& name, TCIMValue::TCIMType type,
                                                       TContextMap context) override {
    return WrapMethod(Inner()->AllocateMethodDecl(name, type, context));
  }
  boost::shared_ptr<ICIMMethodDecl> AllocateMethodDecl(boost::shared_ptr<const ICIMMethodDecl> declaration,
                                                       TContextMap context) override {
    return WrapMethod(Inner()->AllocateMethodDecl(UnwrapMethod(declaration), context));
  }
  boost::shared_ptr<const ICIMMethodDecl> GetMethodDecl(const std::string& name, TContextMap context) const override {
    return WrapMethod(Inner()->GetMethodDecl(name, context));
  }
  void EnumerateMethodDecls(const TEnumerateCallback<ICIMMethodDecl>& cb, TContextMap context) const override {
    Inner()->EnumerateMethodDecls([&](boost::shared_ptr<ICIMMethodDecl> d) { return cb(WrapMethod(d)); }, context);
  }

  // Identity: the view's class stands for the repository's.
  bool operator==(boost::shared_ptr<const ICIMClass> other) const override {
    // Compares the inner objects, not the wrappers. Two wrappers of one repository class have
    // different addresses and still compare equal, and a wrapper equals the bare class it stands
    // for.
    return Inner().get() == UnwrapClass(other).get();
  }
  bool operator<(boost::shared_ptr<const ICIMClass> other) const override {
    // Orders by shared ownership, not by name or address. Each wrapper has a control block of its
    // own, so without unwrapping two wrappers of the same class would count as different keys in
    // an ordered container.
    return boost::shared_ptr<const ICIMClass>(Inner()).owner_before(UnwrapClass(other));
  }
  void AddAssociationClass(boost::shared_ptr<ICIMClass> cls) override {
    Inner()->AddAssociationClass(UnwrapClass(cls));
  }

private:
  // A template because the repository returns both const and non-const pointers, and either
  // converts to the const one a wrapper stores. Null stays null, so a caller testing for a missing
  // declaration is not handed a wrapper around nothing.
  template <class D> boost::shared_ptr<TViewPropertyDecl> WrapDecl(const boost::shared_ptr<D>& d) const {
    if (!d)
      return boost::shared_ptr<TViewPropertyDecl>();
    return boost::make_shared<TViewPropertyDecl>(fSession, fView, d);
  }
  template <class D> boost::shared_ptr<TViewMethodDecl> WrapMethod(const boost::shared_ptr<D>& d) const {
    if (!d)
      return boost::shared_ptr<TViewMethodDecl>();
    return boost::make_shared<TViewMethodDecl>(fSession, fView, d);
  }

  // Weak for the reason given at Lock. Wrapped declarations get a copy of it, so they outlive this
  // class without holding the session.
  boost::weak_ptr<TSession> fSession;
  EView fView;
  TPluginEntry* fBound; // the plug-in whose provider delivered this class
};

// ---------------------------------------------------------------------------
// Instances

namespace {

// Stands for one repository instance. Classes, namespace and related instances are led back to the
// view, while property objects are the inner instance's own, so a value set through one of them
// changes the inner instance directly.
class TViewInstance : public ICIMInstance {
public:
  TViewInstance(const boost::shared_ptr<TSession>& session, EView view, const boost::shared_ptr<ICIMInstance>& inner)
      : fSession(session), fView(view), fInner(inner) {}

  const boost::shared_ptr<ICIMInstance>& Inner() const { return fInner; }

  void Validate(TContextMap context) const override {
    Lock(fSession);
    fInner->Validate(context);
  }
  void AddToNamespace(TContextMap context) override {
    // Locked first, so that a missing session is found before the repository is changed.
    // RecordAdded comes last, so an instance whose adding threw is never recorded.
    boost::shared_ptr<TSession> s = Lock(fSession);
    fInner->AddToNamespace(context);
    s->RecordAdded(fInner);
  }
  void RemoveFromNamespace(TContextMap context) override {
    // Same order as for adding: session, repository, then record. If the removal throws, the
    // session's record stays as it was.
    boost::shared_ptr<TSession> s = Lock(fSession);
    fInner->RemoveFromNamespace(context);
    s->ForgetAdded(*fInner);
  }
  boost::shared_ptr<ICIMClass> GetClass(TContextMap context) const override {
    return Lock(fSession)->WrapClass(fView, fInner->GetClass(context));
  }
  boost::shared_ptr<ICIMNamespace> GetNamespace(TContextMap) const override { return Lock(fSession)->Face(fView); }
  TCIMReference GetReference(TContextMap context) const override {
    TCIMReference ref = fInner->GetReference(context);
    // Locks without throwing, unlike the other calls. A reference can still be had after the
    // session has gone; it then keeps the namespace the inner instance gave it. Otherwise the
    // namespace is replaced by the view's face, so that the path leads back here.
    if (boost::shared_ptr<TSession> s = fSession.lock())
      ref.SetNamespace(s->Face(fView));
    return ref;
  }
  boost::shared_ptr<ICIMProperty> GetProperty(const std::string& name, TContextMap context) override {
    return fInner->GetProperty(name, context);
  }
  boost::shared_ptr<const ICIMProperty> GetProperty(const std::string& name, TContextMap context) const override {
    // fInner points to a non-const instance even inside a const method, so a plain call would pick
    // the non-const overload. The cast selects the const one.
    return static_cast<const ICIMInstance&>(*fInner).GetProperty(name, context);
  }
  void SetPropertyValue(const std::string& name, const TCIMValue& value, TContextMap context) override {
    fInner->SetPropertyValue(name, value, context);
  }
  void EnumerateProperties(const TEnumerateCallback<ICIMProperty>& cb, TContextMap context) override {
    fInner->EnumerateProperties(cb, context);
  }
  void Associators(const TEnumerateCallback<ICIMInstance>& cb, const std::string& assocClass,
                   const std::string& resultClass, const std::string& role, const std::string& resultRole,
                   TContextMap context) override {
    // The lambda takes the instance as a parameter because Related may run it twice, on this
    // instance and on its counterpart.
    Related(cb, context, [&](ICIMInstance& i, const TEnumerateCallback<ICIMInstance>& collect) {
      i.Associators(collect, assocClass, resultClass, role, resultRole, context);
    });
  }
  void References(const TEnumerateCallback<ICIMInstance>& cb, const std::string& resultClass, const std::string& role,
                  TContextMap context) override {
    Related(cb, context, [&](ICIMInstance& i, const TEnumerateCallback<ICIMInstance>& collect) {
      i.References(collect, resultClass, role, context);
    });
  }

private:
  // Runs `query` on this instance's counterpart on each side of the view
  // (itself on its own side, the instance of the same path on the other)
  // and merges the results as enumerations do.
  template <class Q> void Related(const TEnumerateCallback<ICIMInstance>& cb, const TContextMap& context, Q query) {
    boost::shared_ptr<TSession> s = Lock(fSession);
    // Both sides are collected in full before cb is called for the first time. A false from cb
    // thus ends the delivery but does not save a query.
    std::vector<boost::shared_ptr<ICIMInstance>> upcall, provider;
    TAddToVectorCallback<ICIMInstance> toUpcall(upcall), toProvider(provider);
    // Decides which vector this instance's own results belong to; the counterpart's go to the
    // other one. The distinction matters below, where only provider results can be hidden.
    const bool inProvider = s->InProviderRepository(*fInner);
    if (s->HasUpcall()) {
      boost::shared_ptr<ICIMInstance> other = Counterpart(*s, context);
      if (inProvider) {
        if (other)
          query(*other, toUpcall);
        query(*fInner, toProvider);
      } else {
        query(*fInner, toUpcall);
        if (other)
          query(*other, toProvider);
      }
    } else {
      // Without an up-call side there is no counterpart to look for and nothing to hide, so the
      // instance's own results are all there is.
      query(*fInner, toProvider);
    }
    // Keyed by object address, which is sound because the two vectors keep the instances alive, so
    // no address is used again. Two objects with the same path count as different here. Example:
    // up-call results A, B, A and provider results C, D, with C hidden, reach cb as A, B, D.
    std::set<const ICIMInstance*> seen;
    for (const auto& i : upcall)
      if (seen.insert(i.get()).second && !cb(s->WrapInstance(fView, i)))
        return;
    for (const auto& i : provider) {
      // Checked before the set, and only when there is an up-call side. Up-call results were
      // delivered first, so they take precedence over what the provider side adds.
      if (s->HasUpcall() && s->Hidden(*i))
        continue;
      if (seen.insert(i.get()).second && !cb(s->WrapInstance(fView, i)))
        return;
    }
  }

  // The instance of the same path on the other side; empty when none.
  boost::shared_ptr<ICIMInstance> Counterpart(TSession& s, const TContextMap& context) const {
    // A TTAVIXException on the way, such as from GetInstance, counts as having no counterpart, so
    // Related goes on with this side alone. Exceptions of other types pass through.
    try {
      boost::shared_ptr<ICIMClass> cls = fInner->GetClass(context);
      const std::string& name = cls->GetName();
      // Looks on the side this instance is not on: one from the provider repository is sought
      // among the up-call classes, any other among the provider classes. The sides share class
      // names, not class objects.
      boost::shared_ptr<ICIMClass> other =
          s.InProviderRepository(*fInner) ? s.UpcallClass(name) : s.ProviderClass(name);
      if (!other)
        return boost::shared_ptr<ICIMInstance>();
      // The path still names this side's namespace. It must be replaced by that of the other class
      // before GetInstance, while the rest of the path stays the same and selects the counterpart.
      TCIMReference ref = fInner->GetReference(context);
      ref.SetNamespace(other->GetNamespace());
      return other->GetInstance(ref, context);
    } catch (const TTAVIXException&) {
      return boost::shared_ptr<ICIMInstance>();
    }
  }

  boost::weak_ptr<TSession> fSession;
  EView fView;
  boost::shared_ptr<ICIMInstance> fInner;
};

} // namespace

// Declared outside the unnamed namespace, so other files can get at the repository class without
// knowing the wrapper type. A class that is no view, or null, is returned unchanged.
boost::shared_ptr<ICIMClass> UnwrapClass(const boost::shared_ptr<ICIMClass>& cls) {
  if (TViewClass* v = dynamic_cast<TViewClass*>(cls.get()))
    return v->Inner();
  return cls;
}

boost::shared_ptr<const ICIMClass> UnwrapClass(const boost::shared_ptr<const ICIMClass>& cls) {
  if (const TViewClass* v = dynamic_cast<const TViewClass*>(cls.get()))
    return v->Inner();
  return cls;
}

// Only a const form exists, which is enough for AllocateInstance, where the instance serves as a
// model and is not altered.
boost::shared_ptr<const ICIMInstance> UnwrapInstance(const boost::shared_ptr<const ICIMInstance>& i) {
  if (const TViewInstance* v = dynamic_cast<const TViewInstance*>(i.get()))
    return v->Inner();
  return i;
}

// Makes a new wrapper on each call, so wrappers must be compared with the class operators and not
// by address. A null bound entry gives a class whose instances are always read through
// ReadInstances.
boost::shared_ptr<ICIMClass> MakeViewClass(const boost::shared_ptr<TSession>& session, EView view,
                                           const boost::shared_ptr<ICIMClass>& base, TPluginEntry* bound) {
  return boost::make_shared<TViewClass>(session, view, base, bound);
}

boost::shared_ptr<ICIMInstance> MakeViewInstance(const boost::shared_ptr<TSession>& session, EView view,
                                                 const boost::shared_ptr<ICIMInstance>& inner) {
  return boost::make_shared<TViewInstance>(session, view, inner);
}

} // namespace NPluginManager
} // namespace NQORVTAVIX20
