#pragma once
// The CIM object model: namespaces holding classes, qualifier declarations
// and instances, and the parts of classes and instances.
//
// Every model object is held through boost::shared_ptr. Operations take the
// context map by value (an empty map when the caller has nothing to pass) and
// report failures as TTAVIXException:
//   15 (eStatusNotFound)      a class, instance, declaration or qualifier that
//                             is not there; also any operation of an element
//                             whose namespace has gone away
//   3  (eStatusFailed)        a value that cannot take the declared type, a
//                             name that is already taken (class, qualifier
//                             declaration, instance keys: see AddToNamespace)
//   31 (eStatusNotSupported)  an operation this kind of namespace refuses
//   1  (eStatusNotImplemented) an operation it does not implement at all
// Enumerations hand each element to a callback until it returns false.
//
// Names of classes, properties, qualifiers and methods are matched without
// regard to case (ASCII); every name is reported as it was declared.
//
// The virtual slot order of ICIMNamespace, ICIMElement, ICIMNamedElement and
// ICIMClass is fixed: other libraries implement these interfaces themselves.
// Reorder nothing; a new slot goes after the last one of a class nothing in
// the model derives from, with a body here, so an implementation that does
// not know it keeps working.
//
// "Absent" is a normal answer for a qualifier, a class or a qualifier
// declaration: the Lookup forms answer it with an empty pointer and keep the
// exceptions for faults, which a report or a reader asking thousands of
// times per run cannot afford to unwind through.
#include <tavixcore/Export.h>
#include <string>
#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMReference.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/Fwd.h>

namespace NQORVTAVIX20 {

class ICIMIndicationFilter;

// Receives a pointer to each key name; the text belongs to the class that
// delivers it and stays valid as long as that class.
typedef boost::function<bool(const std::string*)> TEnumerateKeyNamesCallback;

// A qualifier declaration of a namespace: name, type with default value,
// where the qualifier may stand (scope) and how it is passed on (flavor).
class TAVIXCORE_EXPORT ICIMQualifierDecl {
public:
  enum EScope {
    eScopeNone = 0x00,
    eScopeClass = 0x01,
    eScopeAssociation = 0x02,
    eScopeIndication = 0x04,
    eScopeProperty = 0x08,
    eScopeReference = 0x10,
    eScopeMethod = 0x20,
    eScopeParameter = 0x40,
    eScopeAny = 0x7F
  };
  enum EFlavor {
    eFlavorNone = 0x00,
    eFlavorOverridable = 0x01,
    eFlavorToSubclass = 0x02, // subclasses (and overriding property declarations) see it
    eFlavorTranslatable = 0x04,
    eFlavorToInstance = 0x08,
    eFlavorDefault = eFlavorOverridable | eFlavorToSubclass
  };

  virtual ~ICIMQualifierDecl();
  virtual const std::string& GetName() const = 0;
  virtual TCIMValue::TCIMType GetType() const = 0; // element code + 16 for arrays
  virtual bool IsArray() const = 0;
  virtual const TCIMValue& GetValue() const = 0; // the default value, possibly null
  virtual EScope GetScope() const = 0;
  virtual EFlavor GetFlavor() const = 0;
};

inline ICIMQualifierDecl::EScope operator|(ICIMQualifierDecl::EScope a, ICIMQualifierDecl::EScope b) {
  return static_cast<ICIMQualifierDecl::EScope>(static_cast<int>(a) | static_cast<int>(b));
}
inline ICIMQualifierDecl::EFlavor operator|(ICIMQualifierDecl::EFlavor a, ICIMQualifierDecl::EFlavor b) {
  return static_cast<ICIMQualifierDecl::EFlavor>(static_cast<int>(a) | static_cast<int>(b));
}

// A qualifier of a class, property declaration or method declaration.
// A propagated qualifier is one the element does not carry itself but sees
// from its superclass (or from the property declaration it overrides).
class TAVIXCORE_EXPORT ICIMQualifier {
public:
  virtual ~ICIMQualifier();
  virtual const std::string& GetName() const = 0;
  virtual TCIMValue::TCIMType GetType() const = 0;
  virtual bool IsArray() const = 0;
  virtual const TCIMValue& GetValue() const = 0;
  virtual ICIMQualifierDecl::EFlavor GetFlavor() const = 0;
  virtual bool IsPropagated() const = 0;
  // The namespace's declaration of the qualifier; empty when it has none.
  virtual boost::shared_ptr<const ICIMQualifierDecl> GetQualifierDecl() const = 0;
};

// Base of the model objects that live in a namespace.
class TAVIXCORE_EXPORT ICIMElement {
public:
  virtual ~ICIMElement();
  // Throws when the element cannot be used: 15 when its namespace is gone.
  virtual void Validate(TContextMap context = TContextMap()) const = 0;
};

// Elements that carry qualifiers. The qualifiers of an element come in
// declaration order, its own before the propagated ones.
class TAVIXCORE_EXPORT ICIMNamedElement {
public:
  virtual ~ICIMNamedElement();
  // Adds the qualifier to the element; one of the element's own with the same
  // name is replaced in its place.
  virtual void AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) = 0;
  // A new qualifier for this element, not yet added. The value is converted
  // to the declaration's type (3 when it cannot be); the flavor is the
  // declaration's unless given.
  virtual boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                             const TCIMValue& value) const = 0;
  virtual boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                             const TCIMValue& value,
                                                             ICIMQualifierDecl::EFlavor flavor) const = 0;
  // A copy of a qualifier (of any namespace) for this element, not yet added.
  virtual boost::shared_ptr<ICIMQualifier>
  AllocateQualifier(boost::shared_ptr<const ICIMQualifier> qualifier) const = 0;
  // The element's own or propagated qualifier; 15 when it has neither.
  virtual boost::shared_ptr<const ICIMQualifier> GetQualifier(const std::string& name) const = 0;
  virtual void EnumerateQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const = 0;

  boost::shared_ptr<const ICIMQualifier> GetQualifier(const std::string& name, TContextMap) const {
    return GetQualifier(name);
  }
};

// A property declaration of a class. A subclass sees the declarations of its
// superclasses as they are (GetClass names the declaring class) unless it
// overrides one by declaring the same name again.
class TAVIXCORE_EXPORT ICIMPropertyDecl : public ICIMNamedElement {
public:
  virtual ~ICIMPropertyDecl();
  virtual const std::string& GetName(TContextMap context = TContextMap()) const = 0;
  // The class that declares it (the class of origin).
  virtual boost::shared_ptr<ICIMClass> GetClass(TContextMap context = TContextMap()) const = 0;
  virtual TCIMValue::TCIMType GetType() const = 0; // element code + 16 for arrays
  virtual bool IsArray() const = 0;
  // The value an unset property holds; for a reference type it carries the
  // referenced class (GetReferencedClass of the value).
  virtual TCIMValue GetDefaultValue() const = 0;
  // True when the `Key` qualifier (own or propagated) is true.
  virtual bool IsKey() const = 0;
  // The class a reference-typed property refers to; empty for other types
  // or when that class is not (yet) in the namespace.
  virtual boost::shared_ptr<ICIMClass> GetReferencedClass() const = 0;
  // As GetQualifier, but empty when there is none.
  virtual boost::shared_ptr<const ICIMQualifier> LookupQualifier(const std::string& name) const;
  // The declaration's own qualifiers alone, in their order: those
  // EnumerateQualifiers gives that are not propagated, without walking
  // what it overrides.
  virtual void EnumerateOwnQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const;
};

// A method declaration of a class (no parameters are modelled).
class TAVIXCORE_EXPORT ICIMMethodDecl : public ICIMNamedElement {
public:
  virtual ~ICIMMethodDecl();
  virtual const std::string& GetName(TContextMap context = TContextMap()) const = 0;
  virtual TCIMValue::TCIMType GetType() const = 0; // the return type
  virtual boost::shared_ptr<ICIMClass> GetClass(TContextMap context = TContextMap()) const = 0;
  // As GetQualifier, but empty when there is none.
  virtual boost::shared_ptr<const ICIMQualifier> LookupQualifier(const std::string& name) const;
};

// One property of an instance (or a static property of a class).
//
// A property that nobody set reports IsPropagated() true and holds the
// declaration's default value; SetValue, even with a null value, makes it
// set. Only set properties are copied and written.
class TAVIXCORE_EXPORT ICIMProperty {
public:
  virtual ~ICIMProperty();
  virtual const std::string& GetName() const = 0;  // as declared
  virtual TCIMValue::TCIMType GetType() const = 0; // the declared type
  virtual bool IsArray() const = 0;
  virtual const TCIMValue& GetValue() const = 0;
  // Converts the value to the declared type (3 when it cannot); a reference
  // value is bound to the declaration's referenced class.
  virtual void SetValue(const TCIMValue& value) = 0;
  // ToString of the value; "" for a null value.
  virtual std::string ToString(int radix = 10) const = 0;
  virtual bool IsPropagated() const = 0;
  virtual boost::shared_ptr<const ICIMPropertyDecl> GetPropertyDecl() const = 0;
  // The value of an earlier snapshot, kept for the comparison's reports; it
  // is stored as given and changes neither the value nor the set state.
  virtual void SetOldValue(const TCIMValue& value) = 0;
  virtual bool HasOldValue() const = 0;
  virtual const TCIMValue& GetOldValue() const = 0; // a null value when there is none
};

// A CIM class. One class object per class and namespace: callers compare
// classes by identity.
//
// Top-level classes answer IsRootClass() true and GetSuperClass() empty;
// they are the direct subclasses of the namespace's synthetic root
// (ICIMNamespace::GetRootClass), which is never enumerated, copied or written
// and has no instances of its own (AllocateInstance: 31).
class TAVIXCORE_EXPORT ICIMClass : public ICIMElement, public ICIMNamedElement {
public:
  virtual ~ICIMClass();
  // Slots 2-4: place in the namespace. A class from AllocateClass becomes
  // visible with AddToNamespace; a name already taken gives 3.
  virtual void AddToNamespace(TContextMap context = TContextMap()) = 0;
  virtual void RemoveFromNamespace(TContextMap context = TContextMap()) = 0;
  // Part of the published interface; nothing here calls it.
  virtual void ModifyClass(boost::shared_ptr<ICIMClass> cls, TContextMap context = TContextMap()) = 0;
  // Slots 5-12: identity and hierarchy.
  virtual const std::string& GetName(TContextMap context = TContextMap()) const = 0;
  virtual boost::shared_ptr<ICIMNamespace> GetNamespace(TContextMap context = TContextMap()) const = 0;
  // True when the `Association` qualifier is true on the class or, failing
  // one of its own, on the nearest superclass that has one.
  virtual bool IsAssociation(TContextMap context = TContextMap()) const = 0;
  virtual bool IsAbstract(TContextMap context = TContextMap()) const = 0; // own `Abstract` qualifier
  virtual bool IsRootClass(TContextMap context = TContextMap()) const = 0;
  virtual boost::shared_ptr<ICIMClass> GetSuperClass(TContextMap context = TContextMap()) const = 0;
  // Direct subclasses in the order they were added; deep: depth first, each
  // class before its subclasses.
  virtual void EnumerateSubClasses(const TEnumerateCallback<ICIMClass>& callback, bool deep,
                                   TContextMap context = TContextMap()) = 0;
  // True when `other` is a proper superclass (at any depth) of this class.
  virtual bool IsSubclassOf(boost::shared_ptr<const ICIMClass> other, TContextMap context = TContextMap()) const = 0;
  // Slots 13-14: classes associated with this one through association
  // classes whose reference properties refer to it (or to a superclass);
  // an empty filter text leaves that filter open.
  virtual void Associators(const TEnumerateCallback<ICIMClass>& callback, const std::string& assocClass,
                           const std::string& resultClass, const std::string& role, const std::string& resultRole,
                           TContextMap context = TContextMap()) = 0;
  virtual void References(const TEnumerateCallback<ICIMClass>& callback, const std::string& resultClass,
                          const std::string& role, TContextMap context = TContextMap()) = 0;
  // Slot 15: key property names, inherited keys first.
  virtual void EnumerateKeyNames(const TEnumerateKeyNamesCallback& callback,
                                 TContextMap context = TContextMap()) const = 0;
  // Slots 16-20: the qualifier operations of ICIMNamedElement again.
  virtual boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                             const TCIMValue& value) const = 0;
  virtual boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                             const TCIMValue& value,
                                                             ICIMQualifierDecl::EFlavor flavor) const = 0;
  virtual boost::shared_ptr<ICIMQualifier>
  AllocateQualifier(boost::shared_ptr<const ICIMQualifier> qualifier) const = 0;
  virtual boost::shared_ptr<const ICIMQualifier> GetQualifier(const std::string& name) const = 0;
  virtual void EnumerateQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const = 0;
  // Slots 21-24: property declarations. AllocatePropertyDecl declares the
  // property in this class at once (3 when the class itself already declares
  // the name; redeclaring an inherited name overrides it). The default value
  // gives the type; for a reference type its referenced class, or else the
  // context key "ReferenceClass" (a string naming a class that may be added
  // later), names the referenced class.
  virtual boost::shared_ptr<ICIMPropertyDecl> AllocatePropertyDecl(const std::string& name, const TCIMValue& value,
                                                                   TContextMap context = TContextMap()) = 0;
  // A copy of a declaration of any class (with its own qualifiers) declared
  // in this class.
  virtual boost::shared_ptr<ICIMPropertyDecl>
  AllocatePropertyDecl(boost::shared_ptr<const ICIMPropertyDecl> declaration,
                       TContextMap context = TContextMap()) const = 0;
  // 15 when the class neither declares nor inherits the name.
  virtual boost::shared_ptr<const ICIMPropertyDecl> GetPropertyDecl(const std::string& name,
                                                                    TContextMap context = TContextMap()) const = 0;
  // Inherited declarations first (in their classes' order, an override in
  // the place of what it overrides), then the class's own.
  virtual void EnumeratePropertyDecls(const TEnumerateCallback<ICIMPropertyDecl>& callback,
                                      TContextMap context = TContextMap()) const = 0;
  // Slots 25-28: static properties, one per declared property; empty pointer
  // for an undeclared name (SetPropertyValue: 15).
  virtual boost::shared_ptr<ICIMProperty> GetProperty(const std::string& name, TContextMap context = TContextMap()) = 0;
  virtual boost::shared_ptr<const ICIMProperty> GetProperty(const std::string& name,
                                                            TContextMap context = TContextMap()) const = 0;
  virtual void SetPropertyValue(const std::string& name, const TCIMValue& value,
                                TContextMap context = TContextMap()) = 0;
  // Part of the published interface; nothing here calls it.
  virtual void EnumerateStaticProperties(const TEnumerateCallback<ICIMProperty>& callback,
                                         TContextMap context = TContextMap()) = 0;
  // Slots 29-32: instances. AllocateInstance gives an instance that is not
  // yet in the namespace and already has every declared property (inherited
  // ones too), unset, with its default value. The second form also takes the
  // set properties of an instance of any namespace (by name).
  virtual boost::shared_ptr<ICIMInstance> AllocateInstance(TContextMap context = TContextMap()) = 0;
  virtual boost::shared_ptr<ICIMInstance> AllocateInstance(boost::shared_ptr<const ICIMInstance> instance,
                                                           TContextMap context = TContextMap()) const = 0;
  // The instance the reference names (its class is this class or a subclass;
  // key names without regard to case, values converted to the key types);
  // 15 when there is none.
  virtual boost::shared_ptr<ICIMInstance> GetInstance(const TCIMReference& reference,
                                                      TContextMap context = TContextMap()) const = 0;
  // The class's instances in the order they were added; deep: then those of
  // each subclass, depth first, each class once.
  virtual void EnumerateInstances(const TEnumerateCallback<ICIMInstance>& callback, bool deep,
                                  TContextMap context = TContextMap()) = 0;
  // Slots 33-36: method declarations.
  virtual boost::shared_ptr<ICIMMethodDecl> AllocateMethodDecl(const std::string& name, TCIMValue::TCIMType type,
                                                               TContextMap context = TContextMap()) = 0;
  virtual boost::shared_ptr<ICIMMethodDecl> AllocateMethodDecl(boost::shared_ptr<const ICIMMethodDecl> declaration,
                                                               TContextMap context = TContextMap()) = 0;
  // Part of the published interface; nothing here calls it.
  virtual boost::shared_ptr<const ICIMMethodDecl> GetMethodDecl(const std::string& name,
                                                                TContextMap context = TContextMap()) const = 0;
  virtual void EnumerateMethodDecls(const TEnumerateCallback<ICIMMethodDecl>& callback,
                                    TContextMap context = TContextMap()) const = 0;
  // Slots 37-38: identity, and the owner-based order of shared pointers.
  virtual bool operator==(boost::shared_ptr<const ICIMClass> other) const = 0;
  virtual bool operator<(boost::shared_ptr<const ICIMClass> other) const = 0;
  // Slot 39: names an association class that refers to this class, for
  // Associators and References beyond those found from the declarations.
  // Part of the published interface; nothing here calls it.
  virtual void AddAssociationClass(boost::shared_ptr<ICIMClass> cls) = 0;
  // Slot 40: as GetQualifier, but empty when there is none.
  virtual boost::shared_ptr<const ICIMQualifier> LookupQualifier(const std::string& name) const;
  // Slots 41-42: what the class itself declares, in its order: the property
  // declarations EnumeratePropertyDecls gives whose GetClass is this class,
  // and the qualifiers EnumerateQualifiers gives that are not propagated.
  // A walk over every class of a hierarchy that wants only what each class
  // says (a writer) takes these, in time of what the class says rather
  // than of all it inherits.
  virtual void EnumerateOwnPropertyDecls(const TEnumerateCallback<ICIMPropertyDecl>& callback,
                                         TContextMap context = TContextMap()) const;
  virtual void EnumerateOwnQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const;

  boost::shared_ptr<const ICIMQualifier> GetQualifier(const std::string& name, TContextMap) const {
    return GetQualifier(name);
  }
};

// One object of a class. Instances of a namespace are live: changing a
// property of a stored instance changes the stored object.
class TAVIXCORE_EXPORT ICIMInstance : public ICIMElement {
public:
  virtual ~ICIMInstance();
  // Commits the instance to its class's namespace. An instance of a class
  // with key properties whose key values are taken by a stored instance of
  // the same class is refused with status 3 (eStatusFailed); instances of
  // classes without keys are never refused. Adding a stored instance again
  // changes nothing.
  virtual void AddToNamespace(TContextMap context = TContextMap()) = 0;
  // Takes the instance out of its namespace (15 when it is not in one); the
  // object stays usable and may be added again.
  virtual void RemoveFromNamespace(TContextMap context = TContextMap()) = 0;
  virtual boost::shared_ptr<ICIMClass> GetClass(TContextMap context = TContextMap()) const = 0;
  virtual boost::shared_ptr<ICIMNamespace> GetNamespace(TContextMap context = TContextMap()) const = 0;
  // The canonical object path: the class and the key properties' values (a
  // null key as empty text), bound to the namespace.
  virtual TCIMReference GetReference(TContextMap context = TContextMap()) const = 0;
  // Name matched without regard to case; empty pointer when the class
  // declares no such property.
  virtual boost::shared_ptr<ICIMProperty> GetProperty(const std::string& name, TContextMap context = TContextMap()) = 0;
  virtual boost::shared_ptr<const ICIMProperty> GetProperty(const std::string& name,
                                                            TContextMap context = TContextMap()) const = 0;
  // As GetProperty(name)->SetValue(value); 15 for an undeclared name, 3 when
  // the value cannot take the declared type. Changing a key of a stored
  // instance to keys that another stored instance has gives 3 and keeps the
  // old value.
  virtual void SetPropertyValue(const std::string& name, const TCIMValue& value,
                                TContextMap context = TContextMap()) = 0;
  // Every property, set or not, in the order of the class's declarations.
  virtual void EnumerateProperties(const TEnumerateCallback<ICIMProperty>& callback,
                                   TContextMap context = TContextMap()) = 0;
  // Instances at the other ends of the association instances that refer to
  // this one. Filters (empty text = open): the association class (or a
  // subclass), the result class (or a subclass), the property through which
  // the association refers to this instance (role) and to the result
  // (resultRole). Each result once.
  virtual void Associators(const TEnumerateCallback<ICIMInstance>& callback, const std::string& assocClass,
                           const std::string& resultClass, const std::string& role, const std::string& resultRole,
                           TContextMap context = TContextMap()) = 0;
  // The association instances that refer to this one, filtered by their
  // class (or a subclass) and the referring property's name.
  virtual void References(const TEnumerateCallback<ICIMInstance>& callback, const std::string& resultClass,
                          const std::string& role, TContextMap context = TContextMap()) = 0;
};

// A namespace: classes, qualifier declarations and instances.
class TAVIXCORE_EXPORT ICIMNamespace {
public:
  virtual ~ICIMNamespace();
  virtual boost::shared_ptr<INamespaceProvider> GetNamespaceProvider(TContextMap context = TContextMap()) const = 0;
  virtual void SetUpcallNamespace(boost::shared_ptr<ICIMNamespace> ns) = 0;
  virtual void AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context = TContextMap()) = 0;
  // A new class, not yet in the namespace (see ICIMClass::AddToNamespace);
  // an empty superclass makes a top-level class. A superclass of another
  // namespace is found by name here (15 when it is not).
  virtual boost::shared_ptr<ICIMClass> AllocateClass(const std::string& name, boost::shared_ptr<ICIMClass> superclass,
                                                     TContextMap context = TContextMap()) = 0;
  // A copy of a class of any namespace (own qualifiers, property and method
  // declarations), its superclass found by name here; not yet added.
  virtual boost::shared_ptr<ICIMClass> AllocateClass(boost::shared_ptr<ICIMClass> cls,
                                                     TContextMap context = TContextMap()) = 0;
  // 15 when the namespace has no such class (a repository namespace never
  // answers with an empty pointer; callers of other kinds test for both).
  virtual boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TContextMap context = TContextMap()) = 0;
  virtual boost::shared_ptr<ICIMClass> GetRootClass() = 0;
  // The top-level classes, in the order they were added.
  virtual void EnumerateRootClasses(const TEnumerateCallback<ICIMClass>& callback,
                                    TContextMap context = TContextMap()) = 0;
  virtual void EnumerateProviders(const TEnumerateCallback<IProvider>& callback,
                                  TContextMap context = TContextMap()) = 0;
  // Declares a qualifier in the namespace at once; 3 when the name is taken
  // or the value has no type.
  virtual boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(const std::string& name, const TCIMValue& value,
                                                                     ICIMQualifierDecl::EScope scope,
                                                                     ICIMQualifierDecl::EFlavor flavor,
                                                                     TContextMap context = TContextMap()) = 0;
  virtual boost::shared_ptr<ICIMQualifierDecl> AllocateQualifierDecl(boost::shared_ptr<ICIMQualifierDecl> declaration,
                                                                     TContextMap context = TContextMap()) = 0;
  virtual boost::shared_ptr<ICIMQualifierDecl>
  GetQualifierDecl(const std::string& name, TContextMap context = TContextMap()) const = 0; // 15 when absent
  // In declaration order.
  virtual void EnumerateQualifierDecls(const TEnumerateCallback<ICIMQualifierDecl>& callback,
                                       TContextMap context = TContextMap()) const = 0;
  // Part of the published interface; nothing here calls it.
  virtual void Subscribe(boost::shared_ptr<ICIMIndicationFilter> filter,
                         const TEnumerateCallback<ICIMInstance>& callback) = 0;
  // As GetClass and GetQualifierDecl, but empty when the namespace has no
  // such class or declaration; other faults still throw.
  virtual boost::shared_ptr<ICIMClass> LookupClass(const std::string& name, TContextMap context = TContextMap());
  virtual boost::shared_ptr<ICIMQualifierDecl> LookupQualifierDecl(const std::string& name,
                                                                   TContextMap context = TContextMap()) const;
};

// A provider of a namespace: for the plug-in manager's namespace, one
// plug-in.
class TAVIXCORE_EXPORT IProvider {
public:
  virtual ~IProvider();
  virtual std::string GetName(TContextMap context = TContextMap()) const = 0;
  virtual std::string GetDisplayName(TContextMap context = TContextMap()) const = 0;
  // The classes the provider serves.
  virtual void EnumerateClasses(const TEnumerateCallback<ICIMClass>& callback, TContextMap context = TContextMap()) = 0;
};

} // namespace NQORVTAVIX20
