/*
 * Two abstract bases pass the object model's class and namespace operations to an inner object, so
 * a derived class overrides just the answers it wants to differ. The class base owns its inner
 * object from construction, while the namespace base asks a virtual Inner() for it at the time of
 * each call. Reads go straight through; a write first passes the private Writable() check, which
 * consults the mode set at construction. Results are the inner model's own objects, not wrapped
 * ones, so a decorator that must stay in place while a caller moves through the model has to wrap
 * them itself.
 */
#pragma once
// Bases of the decorators of the object model: a class or namespace that
// shows another one with a few of its answers changed derives from one of
// these and writes only what it changes. Every operation it leaves alone
// goes to the inner object with the same arguments, and whatever that
// answers or throws comes back unchanged.
//
// A decorator may refuse the writes instead (eWritesRefused): each of them
// then throws status 31 (eStatusNotSupported) and the inner object is not
// asked. The writes of a class are the operations that change it or its
// place, or make an element of it: AddQualifier, AddToNamespace,
// RemoveFromNamespace, ModifyClass, both AllocatePropertyDecl,
// SetPropertyValue, both AllocateInstance, both AllocateMethodDecl and
// AddAssociationClass. Those of a namespace: SetUpcallNamespace,
// AddUnderlyingNamespace and both AllocateClass and AllocateQualifierDecl.
#include <tavixcore/Export.h>
#include <string>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>

namespace NQORVTAVIX20 {

// What a decorator does with the writes.
enum EWrites { eWritesForwarded, eWritesRefused };

// Forwarding runs one way. When the inner class calls its own operations while answering, those
// calls reach the inner class and not the overrides of the decorator. Changing one answer
// therefore leaves related ones as they were: a property hidden in GetPropertyDecl is still
// delivered by EnumeratePropertyDecls until that is overridden too.
class TAVIXCORE_EXPORT TForwardingClass : public ICIMClass {
public:
  ~TForwardingClass() override;

  // The class behind this one.
  const boost::shared_ptr<ICIMClass>& Inner() const { return fInner; }

  // The context is taken by value here and in the operations below. Default arguments follow the
  // static type of the call, so each override has to repeat them for calls made through this type.
  void Validate(TContextMap context = TContextMap()) const override;
  void AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) override;
  // The three AllocateQualifier forms are not counted as writes: they go through even under
  // eWritesRefused, and it is AddQualifier that is refused. A derived class overriding one form
  // hides the other two for calls through its own type unless it adds a using declaration.
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                     const TCIMValue& value) const override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                     const TCIMValue& value,
                                                     ICIMQualifierDecl::EFlavor flavor) const override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifier> qualifier) const override;
  // This override would hide other GetQualifier overloads of ICIMClass from callers holding this
  // type; the using declaration below brings them back.
  boost::shared_ptr<const ICIMQualifier> GetQualifier(const std::string& name) const override;
  boost::shared_ptr<const ICIMQualifier> LookupQualifier(const std::string& name) const override;
  void EnumerateQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const override;
  using ICIMClass::GetQualifier;

  void AddToNamespace(TContextMap context = TContextMap()) override;
  void RemoveFromNamespace(TContextMap context = TContextMap()) override;
  // The argument is handed on as it is, so a decorator passed as `cls` reaches the inner class
  // still wrapped.
  void ModifyClass(boost::shared_ptr<ICIMClass> cls, TContextMap context = TContextMap()) override;
  // The reference is the one the inner class returned. Holding the inner class through fInner
  // keeps that object alive as long as this decorator.
  const std::string& GetName(TContextMap context = TContextMap()) const override;
  // Answers with the inner class's namespace. A decorating namespace that hands out decorated
  // classes has to override this, or callers step from the class back into the plain namespace.
  boost::shared_ptr<ICIMNamespace> GetNamespace(TContextMap context = TContextMap()) const override;
  bool IsAssociation(TContextMap context = TContextMap()) const override;
  bool IsAbstract(TContextMap context = TContextMap()) const override;
  bool IsRootClass(TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMClass> GetSuperClass(TContextMap context = TContextMap()) const override;
  // The classes delivered are the inner model's own. If a decorator D stands over A and A has the
  // subclass B, WalkClassTree started at D enters D and then plain B, whose answers and writes no
  // longer pass through any decorator made for A.
  void EnumerateSubClasses(const TEnumerateCallback<ICIMClass>& callback, bool deep,
                           TContextMap context = TContextMap()) override;
  bool IsSubclassOf(boost::shared_ptr<const ICIMClass> other, TContextMap context = TContextMap()) const override;
  void Associators(const TEnumerateCallback<ICIMClass>& callback, const std::string& assocClass,
                   const std::string& resultClass, const std::string& role, const std::string& resultRole,
                   TContextMap context = TContextMap()) override;
  void References(const TEnumerateCallback<ICIMClass>& callback, const std::string& resultClass,
                  const std::string& role, TContextMap context = TContextMap()) override;
  void EnumerateKeyNames(const TEnumerateKeyNamesCallback& callback,
                         TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMPropertyDecl> AllocatePropertyDecl(const std::string& name, const TCIMValue& value,
                                                           TContextMap context = TContextMap()) override;
  // Counts as a write although it is const, as does the AllocateInstance form that takes an
  // instance; this is why Writable() is const as well.
  boost::shared_ptr<ICIMPropertyDecl> AllocatePropertyDecl(boost::shared_ptr<const ICIMPropertyDecl> declaration,
                                                           TContextMap context = TContextMap()) const override;
  boost::shared_ptr<const ICIMPropertyDecl> GetPropertyDecl(const std::string& name,
                                                            TContextMap context = TContextMap()) const override;
  void EnumeratePropertyDecls(const TEnumerateCallback<ICIMPropertyDecl>& callback,
                              TContextMap context = TContextMap()) const override;
  // Not a write, so it is forwarded in both modes. The refusal covers calls on this decorator, not
  // calls a caller makes on the property it gets back.
  boost::shared_ptr<ICIMProperty> GetProperty(const std::string& name, TContextMap context = TContextMap()) override;
  // The inner class's const form.
  boost::shared_ptr<const ICIMProperty> GetProperty(const std::string& name,
                                                    TContextMap context = TContextMap()) const override;
  void SetPropertyValue(const std::string& name, const TCIMValue& value, TContextMap context = TContextMap()) override;
  void EnumerateStaticProperties(const TEnumerateCallback<ICIMProperty>& callback,
                                 TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMInstance> AllocateInstance(TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMInstance> AllocateInstance(boost::shared_ptr<const ICIMInstance> instance,
                                                   TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMInstance> GetInstance(const TCIMReference& reference,
                                              TContextMap context = TContextMap()) const override;
  // The callback goes to the inner class unwrapped. A decorator that filters wraps it and returns
  // true for an element it leaves out, since false would end the enumeration instead of skipping
  // one.
  void EnumerateInstances(const TEnumerateCallback<ICIMInstance>& callback, bool deep,
                          TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMMethodDecl> AllocateMethodDecl(const std::string& name, TCIMValue::TCIMType type,
                                                       TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMMethodDecl> AllocateMethodDecl(boost::shared_ptr<const ICIMMethodDecl> declaration,
                                                       TContextMap context = TContextMap()) override;
  boost::shared_ptr<const ICIMMethodDecl> GetMethodDecl(const std::string& name,
                                                        TContextMap context = TContextMap()) const override;
  void EnumerateMethodDecls(const TEnumerateCallback<ICIMMethodDecl>& callback,
                            TContextMap context = TContextMap()) const override;
  // The inner class is compared with `other` as given; a decorator on the right-hand side is not
  // unwrapped first. An override that changes equality should change operator< with it, or ordered
  // containers and equality tests disagree.
  bool operator==(boost::shared_ptr<const ICIMClass> other) const override;
  bool operator<(boost::shared_ptr<const ICIMClass> other) const override;
  void AddAssociationClass(boost::shared_ptr<ICIMClass> cls) override;

protected:
  // Protected, so that only derived decorators can be made. Both values are settled here, with no
  // setter to change them later, and `inner` must be a real object because the forwarded answers
  // come from it.
  TForwardingClass(boost::shared_ptr<ICIMClass> inner, EWrites writes);

private:
  // Throws 31 when the writes are refused.
  void Writable() const;

  // Constness of this object does not carry through the pointer: in a const method fInner still
  // points to a non-const class. The const GetProperty therefore has to select the inner const
  // overload explicitly.
  boost::shared_ptr<ICIMClass> fInner;
  EWrites fWrites;
};

// Unlike the class base, this one stores no inner pointer, which leaves ownership to the derived
// class: it may hold its inner namespace strongly, weakly or look it up.
class TAVIXCORE_EXPORT TForwardingNamespace : public ICIMNamespace {
public:
  ~TForwardingNamespace() override;

  boost::shared_ptr<INamespaceProvider> GetNamespaceProvider(TContextMap context = TContextMap()) const override;
  void SetUpcallNamespace(boost::shared_ptr<ICIMNamespace> ns) override;
  void AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context = TContextMap()) override;
  // The superclass is passed on without unwrapping, and the new class comes back as the inner
  // namespace made it. With writes forwarded, a decorator that wants new classes decorated wraps
  // the result here and in the overload below.
  boost::shared_ptr<ICIMClass> AllocateClass(const std::string& name, boost::shared_ptr<ICIMClass> superclass,
                                             TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> AllocateClass(boost::shared_ptr<ICIMClass> cls,
                                             TContextMap context = TContextMap()) override;
  // GetClass, LookupClass, GetRootClass and EnumerateRootClasses are forwarded separately, so a
  // decorator that wraps or hides classes has to treat these ways to a class alike.
  boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> LookupClass(const std::string& name, TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> GetRootClass() override;
  void EnumerateRootClasses(const TEnumerateCallback<ICIMClass>& callback,
                            TContextMap context = TContextMap()) override;
  void EnumerateProviders(const TEnumerateCallback<IProvider>& callback, TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(const std::string& name, const TCIMValue& value,
                                                             ICIMQualifierDecl::EScope scope,
                                                             ICIMQualifierDecl::EFlavor flavor,
                                                             TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(boost::shared_ptr<ICIMQualifierDecl> declaration,
                                                             TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMQualifierDecl> GetQualifierDecl(const std::string& name,
                                                        TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMQualifierDecl> LookupQualifierDecl(const std::string& name,
                                                           TContextMap context = TContextMap()) const override;
  void EnumerateQualifierDecls(const TEnumerateCallback<ICIMQualifierDecl>& callback,
                               TContextMap context = TContextMap()) const override;
  // Goes through even when writes are refused. Instances then reach the callback directly from the
  // inner namespace, without passing this decorator again.
  void Subscribe(boost::shared_ptr<ICIMIndicationFilter> filter,
                 const TEnumerateCallback<ICIMInstance>& callback) override;

protected:
  // Inner() is pure virtual and must not be called while this base is being constructed or
  // destroyed, when the derived part does not exist.
  explicit TForwardingNamespace(EWrites writes);
  // The namespace behind this one, asked for anew by every operation that
  // goes to it (a decorator that holds its inner namespace weakly throws
  // from here once it is gone).
  virtual boost::shared_ptr<ICIMNamespace> Inner() const = 0;

private:
  // Private like its counterpart in the class base, so an override of a write cannot call it and
  // has to apply a refusal of its own, or call the base operation, which includes the check.
  void Writable() const;

  EWrites fWrites;
};

} // namespace NQORVTAVIX20
