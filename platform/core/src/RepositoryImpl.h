#pragma once
// Inner classes of the in-memory repository (TCIMRepository).
//
// Ownership, so that a namespace and everything in it goes away with its
// last outside holder:
//   namespace -> classes, qualifier declarations (strong)
//   class     -> its stored instances, own declarations, superclass (strong)
//   class     -> namespace, subclasses (weak)
//   instance  -> class (strong); properties live inside the instance
//   declarations and properties are handed out as aliasing pointers that
//   keep their owning class or instance alive, so their raw back pointers
//   stay valid for as long as anyone can reach them.
// Values may hold classes strongly (the referenced class of a reference), so
// the namespace empties every class's instance list when it goes.
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>
#include <boost/enable_shared_from_this.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {
namespace NRepository {

struct TNoCaseHash {
  size_t operator()(const std::string& s) const;
};
struct TNoCaseEqual {
  bool operator()(const std::string& a, const std::string& b) const { return EqualNoCase(a, b); }
};
template <class V> using TNoCaseMap = std::unordered_map<std::string, V, TNoCaseHash, TNoCaseEqual>;

// An open-addressed table of (hash, entry) pairs over items kept
// elsewhere: each entry's key is read from its item (keyOf), so the table
// holds no copy of a key. E() marks a free slot and is never an entry. An
// item's key must stay what it was entered under for as long as its entry
// is in.
template <class E, class Hash, class Equal> class TOpenIndex {
public:
  template <class KeyOf> E Find(const std::string& key, const KeyOf& keyOf) const {
    if (fSlots.empty())
      return E();
    const size_t hash = Hash()(key);
    const size_t mask = fSlots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const TSlot& slot = fSlots[i];
      if (slot.entry == E())
        return E();
      if (slot.hash == hash && Equal()(keyOf(slot.entry), key))
        return slot.entry;
    }
  }
  // False, and nothing changed, when an entry of that key is there.
  template <class KeyOf> bool Insert(const std::string& key, E entry, const KeyOf& keyOf) {
    if ((fUsed + 1) * 2 > fSlots.size())
      Grow();
    const size_t hash = Hash()(key);
    const size_t mask = fSlots.size() - 1;
    size_t i = hash & mask;
    for (; !(fSlots[i].entry == E()); i = (i + 1) & mask)
      if (fSlots[i].hash == hash && Equal()(keyOf(fSlots[i].entry), key))
        return false;
    fSlots[i].hash = hash;
    fSlots[i].entry = entry;
    ++fUsed;
    return true;
  }
  // Takes `entry`, entered under `key`, out; nothing when it is not in.
  void Erase(const std::string& key, E entry) {
    if (fSlots.empty())
      return;
    const size_t mask = fSlots.size() - 1;
    size_t i = Hash()(key) & mask;
    for (; !(fSlots[i].entry == entry); i = (i + 1) & mask)
      if (fSlots[i].entry == E())
        return;
    // The entries after it that would no longer be reached from their home
    // slot move back into the gap.
    for (size_t j = (i + 1) & mask; !(fSlots[j].entry == E()); j = (j + 1) & mask) {
      const size_t home = fSlots[j].hash & mask;
      const bool between = i < j ? (home > i && home <= j) : (home > i || home <= j);
      if (!between) {
        fSlots[i] = fSlots[j];
        i = j;
      }
    }
    fSlots[i] = TSlot();
    --fUsed;
  }

private:
  struct TSlot {
    size_t hash = 0;
    E entry = E();
  };
  void Grow() {
    std::vector<TSlot> old(fSlots.empty() ? 16 : fSlots.size() * 2);
    old.swap(fSlots);
    const size_t mask = fSlots.size() - 1;
    for (const TSlot& slot : old) {
      if (slot.entry == E())
        continue;
      size_t i = slot.hash & mask;
      while (!(fSlots[i].entry == E()))
        i = (i + 1) & mask;
      fSlots[i] = slot;
    }
  }

  std::vector<TSlot> fSlots; // a power of two, at most half of them used
  size_t fUsed = 0;
};

// Finds an item of a list by its name without case: a list of a few is
// scanned, a longer one is given an index of positions (a class or a
// declaration may have hundreds of thousands of them in a document).
class TNameIndex {
public:
  static const size_t kScanned = 24;
  static const size_t npos = size_t(-1);

  // The position of `name` among the `count` names of the list, nameAt(i)
  // the one at i; npos when it has none of that name.
  template <class NameAt> size_t Find(const std::string& name, size_t count, const NameAt& nameAt) const {
    if (!fIndex) {
      for (size_t i = 0; i < count; ++i)
        if (EqualNoCase(nameAt(i), name))
          return i;
      return npos;
    }
    return fIndex->Find(name, [&](size_t entry) -> const std::string& { return nameAt(entry - 1); }) - 1;
  }
  // The list has taken a last item, of a name it had not: now `count`.
  template <class NameAt> void Added(size_t count, const NameAt& nameAt) {
    if (count <= kScanned)
      return;
    auto keyOf = [&](size_t entry) -> const std::string& { return nameAt(entry - 1); };
    if (!fIndex) {
      fIndex.reset(new TIndex);
      for (size_t i = 0; i + 1 < count; ++i)
        fIndex->Insert(nameAt(i), i + 1, keyOf);
    }
    fIndex->Insert(nameAt(count - 1), count, keyOf);
  }

private:
  // Entries are positions plus one: 0 marks a free slot.
  typedef TOpenIndex<size_t, TNoCaseHash, TNoCaseEqual> TIndex;
  std::unique_ptr<TIndex> fIndex;
};

[[noreturn]] void Throw(int code);

// Moves on whenever a declaration or qualifier changes anywhere; classes
// rebuild their cached declaration lists when it has moved.
uint64_t SchemaGeneration();
void BumpSchemaGeneration();

// `value` as a property or qualifier of declared type `type` holds it: null
// stays null (of that type), anything else goes through ConvertTo (status 3
// when it cannot); reference values get `refClass` as referenced class.
TCIMValue ConvertToDeclared(const TCIMValue& value, const TCIMValue::TCIMType& type,
                            const boost::shared_ptr<ICIMClass>& refClass);
// True for a non-null boolean true.
bool IsTrue(const TCIMValue& value);
// Reference values (scalar or array) bound to `ns`; others unchanged.
TCIMValue RebindReferences(const TCIMValue& value, const boost::shared_ptr<ICIMNamespace>& ns);
// Sets on `target` every set property of `source`, by name.
void CopySetProperties(ICIMInstance& source, ICIMInstance& target,
                       const boost::shared_ptr<ICIMNamespace>& targetNamespace);

class TRepNamespace;
class TRepClass;
class TRepInstance;
class TRepPropertyDecl;

class TRepQualifierDecl : public ICIMQualifierDecl {
public:
  TRepQualifierDecl(const std::string& name, const TCIMValue& value, EScope scope, EFlavor flavor);
  const std::string& GetName() const override { return fName; }
  TCIMValue::TCIMType GetType() const override { return fValue.GetType(); }
  bool IsArray() const override { return fValue.IsArray(); }
  const TCIMValue& GetValue() const override { return fValue; }
  EScope GetScope() const override { return fScope; }
  EFlavor GetFlavor() const override { return fFlavor; }

private:
  std::string fName;
  TCIMValue fValue;
  EScope fScope;
  EFlavor fFlavor;
};

class TRepQualifier : public ICIMQualifier {
public:
  TRepQualifier(const std::string& name, const TCIMValue& value, ICIMQualifierDecl::EFlavor flavor,
                const boost::shared_ptr<const ICIMQualifierDecl>& decl, bool propagated);
  const std::string& GetName() const override { return fName; }
  TCIMValue::TCIMType GetType() const override { return fValue.GetType(); }
  bool IsArray() const override { return fValue.IsArray(); }
  const TCIMValue& GetValue() const override { return fValue; }
  ICIMQualifierDecl::EFlavor GetFlavor() const override { return fFlavor; }
  bool IsPropagated() const override { return fPropagated; }
  boost::shared_ptr<const ICIMQualifierDecl> GetQualifierDecl() const override { return fDecl; }

  bool PassesOn() const { return (fFlavor & ICIMQualifierDecl::eFlavorToSubclass) != 0; }
  boost::shared_ptr<TRepQualifier> AsPropagated() const;

private:
  std::string fName;
  TCIMValue fValue;
  ICIMQualifierDecl::EFlavor fFlavor;
  boost::shared_ptr<const ICIMQualifierDecl> fDecl;
  bool fPropagated;
};

// The own qualifiers of a class or declaration and the rule by which it sees
// those of its parent (the superclass, or the declaration it overrides): the
// nearest own qualifier of a name decides, and passes on only when its
// flavor says to-subclass.
class TQualifierHolder {
public:
  virtual ~TQualifierHolder();

  boost::shared_ptr<const TRepQualifier> FindOwnQualifier(const std::string& name) const;
  boost::shared_ptr<const TRepQualifier> FindEffectiveQualifier(const std::string& name, bool& propagated) const;
  bool EffectiveQualifierIsTrue(const std::string& name) const;

protected:
  virtual const TQualifierHolder* QualifierParent() const = 0;
  // The namespace whose qualifier declarations copies are matched with.
  virtual boost::shared_ptr<TRepNamespace> QualifierNamespace() const = 0;

  void AddOwnQualifier(const boost::shared_ptr<ICIMQualifier>& qualifier);
  boost::shared_ptr<ICIMQualifier> MakeQualifier(const boost::shared_ptr<const ICIMQualifierDecl>& decl,
                                                 const TCIMValue& value, ICIMQualifierDecl::EFlavor flavor) const;
  boost::shared_ptr<ICIMQualifier> CopyQualifier(const boost::shared_ptr<const ICIMQualifier>& q) const;
  boost::shared_ptr<const ICIMQualifier> GetEffectiveQualifier(const std::string& name) const;
  boost::shared_ptr<const ICIMQualifier> LookupEffectiveQualifier(const std::string& name) const;
  void EnumerateEffectiveQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const;
  void EnumerateOwn(const TEnumerateCallback<ICIMQualifier>& callback) const;

private:
  void CollectEffective(std::vector<std::pair<boost::shared_ptr<TRepQualifier>, bool>>& out) const;
  struct TQualifierName {
    const std::vector<boost::shared_ptr<TRepQualifier>>& qualifiers;
    const std::string& operator()(size_t i) const { return qualifiers[i]->GetName(); }
  };
  TQualifierName QualifierNames() const { return TQualifierName{fQualifiers}; }

  std::vector<boost::shared_ptr<TRepQualifier>> fQualifiers;
  TNameIndex fQualifierIndex;
};

class TRepPropertyDecl : public ICIMPropertyDecl, public TQualifierHolder {
public:
  TRepPropertyDecl(TRepClass* cls, const std::string& name, const TCIMValue& defaultValue,
                   const std::string& refClassName, const TRepPropertyDecl* overridden);

  // ICIMNamedElement
  void AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                     const TCIMValue& value) const override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                     const TCIMValue& value,
                                                     ICIMQualifierDecl::EFlavor flavor) const override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifier> qualifier) const override;
  boost::shared_ptr<const ICIMQualifier> GetQualifier(const std::string& name) const override;
  boost::shared_ptr<const ICIMQualifier> LookupQualifier(const std::string& name) const override;
  void EnumerateQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const override;
  using ICIMNamedElement::GetQualifier;

  // ICIMPropertyDecl
  void EnumerateOwnQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const override;
  const std::string& GetName(TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMClass> GetClass(TContextMap context = TContextMap()) const override;
  TCIMValue::TCIMType GetType() const override { return fType; }
  bool IsArray() const override { return fType.IsArray(); }
  TCIMValue GetDefaultValue() const override;
  bool IsKey() const override;
  boost::shared_ptr<ICIMClass> GetReferencedClass() const override;

  TRepClass* DeclaringClass() const { return fClass; }
  const std::string& Name() const { return fName; }
  const std::string& ReferenceClassName() const { return fRefClassName; }
  bool IsReference() const { return fType.GetElementCode() == TCIMValue::TCIMType::eReference; }
  bool IsScalarReference() const { return IsReference() && !fType.IsArray(); }
  // `value` converted to this declaration's type and referenced class.
  TCIMValue Convert(const TCIMValue& value) const;

private:
  const TQualifierHolder* QualifierParent() const override { return fOverridden; }
  boost::shared_ptr<TRepNamespace> QualifierNamespace() const override;

  TRepClass* fClass;
  std::string fName;
  TCIMValue::TCIMType fType;
  TCIMValue fDefault;
  std::string fRefClassName;
  mutable boost::weak_ptr<ICIMClass> fRefClass;
  const TRepPropertyDecl* fOverridden;
};

class TRepMethodDecl : public ICIMMethodDecl, public TQualifierHolder {
public:
  TRepMethodDecl(TRepClass* cls, const std::string& name, const TCIMValue::TCIMType& type);

  void AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                     const TCIMValue& value) const override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                     const TCIMValue& value,
                                                     ICIMQualifierDecl::EFlavor flavor) const override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifier> qualifier) const override;
  boost::shared_ptr<const ICIMQualifier> GetQualifier(const std::string& name) const override;
  boost::shared_ptr<const ICIMQualifier> LookupQualifier(const std::string& name) const override;
  void EnumerateQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const override;
  using ICIMNamedElement::GetQualifier;

  const std::string& GetName(TContextMap context = TContextMap()) const override;
  TCIMValue::TCIMType GetType() const override { return fType; }
  boost::shared_ptr<ICIMClass> GetClass(TContextMap context = TContextMap()) const override;

  TRepClass* DeclaringClass() const { return fClass; }
  const std::string& Name() const { return fName; }

private:
  const TQualifierHolder* QualifierParent() const override { return nullptr; }
  boost::shared_ptr<TRepNamespace> QualifierNamespace() const override;

  TRepClass* fClass;
  std::string fName;
  TCIMValue::TCIMType fType;
};

// A property of an instance (owner set) or a static property of a class.
class TRepProperty : public ICIMProperty {
public:
  TRepProperty(TRepInstance* owner, const TRepPropertyDecl* decl, const TCIMValue& initial);

  const std::string& GetName() const override;
  TCIMValue::TCIMType GetType() const override;
  bool IsArray() const override;
  const TCIMValue& GetValue() const override { return fValue; }
  void SetValue(const TCIMValue& value) override;
  std::string ToString(int radix = 10) const override;
  bool IsPropagated() const override { return !fSet; }
  boost::shared_ptr<const ICIMPropertyDecl> GetPropertyDecl() const override;
  void SetOldValue(const TCIMValue& value) override;
  bool HasOldValue() const override { return fOld != nullptr; }
  const TCIMValue& GetOldValue() const override;

  const TRepPropertyDecl* Decl() const { return fDecl; }
  bool IsSet() const { return fSet; }
  // Takes an already converted value; the index bookkeeping is the caller's.
  void Store(const TCIMValue& value) {
    fValue = value;
    fSet = true;
  }
  void Restore(const TCIMValue& value, bool set) {
    fValue = value;
    fSet = set;
  }

private:
  TRepInstance* fOwner;
  const TRepPropertyDecl* fDecl;
  TCIMValue fValue;
  std::unique_ptr<TCIMValue> fOld;
  bool fSet;
};

class TRepClass : public ICIMClass, public TQualifierHolder, public boost::enable_shared_from_this<TRepClass> {
public:
  TRepClass(const boost::weak_ptr<TRepNamespace>& ns, const std::string& name,
            const boost::shared_ptr<TRepClass>& superclass, bool isRoot);
  ~TRepClass() override;

  // ICIMElement
  void Validate(TContextMap context = TContextMap()) const override;

  // ICIMNamedElement and slots 16-20
  void AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                     const TCIMValue& value) const override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                     const TCIMValue& value,
                                                     ICIMQualifierDecl::EFlavor flavor) const override;
  boost::shared_ptr<ICIMQualifier> AllocateQualifier(boost::shared_ptr<const ICIMQualifier> qualifier) const override;
  boost::shared_ptr<const ICIMQualifier> GetQualifier(const std::string& name) const override;
  boost::shared_ptr<const ICIMQualifier> LookupQualifier(const std::string& name) const override;
  void EnumerateQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const override;
  using ICIMClass::GetQualifier;

  // ICIMClass
  void AddToNamespace(TContextMap context = TContextMap()) override;
  void RemoveFromNamespace(TContextMap context = TContextMap()) override;
  void ModifyClass(boost::shared_ptr<ICIMClass> cls, TContextMap context = TContextMap()) override;
  const std::string& GetName(TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMNamespace> GetNamespace(TContextMap context = TContextMap()) const override;
  bool IsAssociation(TContextMap context = TContextMap()) const override;
  bool IsAbstract(TContextMap context = TContextMap()) const override;
  bool IsRootClass(TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMClass> GetSuperClass(TContextMap context = TContextMap()) const override;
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
  boost::shared_ptr<ICIMPropertyDecl> AllocatePropertyDecl(boost::shared_ptr<const ICIMPropertyDecl> declaration,
                                                           TContextMap context = TContextMap()) const override;
  boost::shared_ptr<const ICIMPropertyDecl> GetPropertyDecl(const std::string& name,
                                                            TContextMap context = TContextMap()) const override;
  void EnumeratePropertyDecls(const TEnumerateCallback<ICIMPropertyDecl>& callback,
                              TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMProperty> GetProperty(const std::string& name, TContextMap context = TContextMap()) override;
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
  bool operator==(boost::shared_ptr<const ICIMClass> other) const override;
  bool operator<(boost::shared_ptr<const ICIMClass> other) const override;
  void AddAssociationClass(boost::shared_ptr<ICIMClass> cls) override;
  void EnumerateOwnPropertyDecls(const TEnumerateCallback<ICIMPropertyDecl>& callback,
                                 TContextMap context = TContextMap()) const override;
  void EnumerateOwnQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const override;

  // Inner interface.
  const std::string& Name() const { return fName; }
  bool IsRoot() const { return fIsRoot; }
  bool InNamespace() const { return fInNamespace; }
  TRepClass* Super() const { return fSuper.get(); }
  // The superclass seen from outside: empty for top-level classes and the root.
  TRepClass* RealSuper() const { return fSuper && !fSuper->fIsRoot ? fSuper.get() : nullptr; }
  boost::shared_ptr<TRepNamespace> PeekNamespace() const { return fNamespace.lock(); }
  boost::shared_ptr<TRepNamespace> LockNamespace() const; // 15 when gone
  // This class, or a class below `other`.
  bool IsA(const TRepClass* other) const;
  // Up to this many declarations in effect, a name is first looked for as
  // written: it mostly is, and comparing a few lengths costs less than
  // hashing the name without case.
  static const size_t kExactScanDecls = 24;

  // The declarations in effect (inherited first, in their classes' order,
  // an override in the place of what it overrides, then the class's own)
  // and, of them, the keys. A class that has made an instance keeps them
  // until the schema changes: each of its instances holds a property for
  // every one anyway. Any other class puts them together from its own and
  // its superclasses' lists on each call and keeps nothing: kept in every
  // class, they would copy every inherited declaration into each class of
  // a wide or deep hierarchy. What is handed out stays as it was for its
  // holder, whatever the schema does meanwhile.
  struct TInEffect {
    std::vector<const TRepPropertyDecl*> decls;
    std::vector<const TRepPropertyDecl*> keys;
    TOpenIndex<size_t, TNoCaseHash, TNoCaseEqual> index; // positions + 1, once there are more than a few
    uint64_t generation = 0;
  };
  typedef std::shared_ptr<const TInEffect> TInEffectPtr;
  TInEffectPtr InEffect() const;
  // The same for a caller that runs nothing that could change the schema
  // meanwhile: what the class keeps without a copy of its pointer, or else
  // what was built for `hold`.
  const TInEffect& InEffect(TInEffectPtr& hold) const;
  // The declaration of `name` in effect and its place among them (npos
  // where the class keeps none: it was found along the superclasses).
  const TRepPropertyDecl* FindDecl(const std::string& name, size_t* index) const;
  // This class's own declaration of `name`; null when it has none.
  const TRepPropertyDecl* FindOwnDecl(const std::string& name) const;
  bool HasKeys() const {
    TInEffectPtr hold;
    return !InEffect(hold).keys.empty();
  }
  // The index text of the instance of this class that `reference` names
  // (TLongKeys, `enter` as there); false when a key value cannot take its
  // key's type, or the namespace is gone.
  bool CanonicalPath(const TCIMReference& reference, bool enter, std::string& path) const;
  // Direct subclasses still alive and in the namespace.
  std::vector<boost::shared_ptr<TRepClass>> SubClasses() const;
  // This class's subclasses, depth first (not the class itself).
  void Descendants(std::vector<boost::shared_ptr<TRepClass>>& out) const;
  // Instance storage, kept by the namespace.
  std::list<boost::shared_ptr<TRepInstance>>& Instances() { return fInstances; }
  // The namespace is going away: drop what could hold classes back.
  void Detach();
  boost::shared_ptr<ICIMPropertyDecl> DeclareProperty(const std::string& name, const TCIMValue& value,
                                                      const std::string& refClassName);
  const std::vector<boost::weak_ptr<ICIMClass>>& ExtraAssociationClasses() const { return fAssociationClasses; }
  boost::shared_ptr<TRepClass> Self() const { return boost::const_pointer_cast<TRepClass>(shared_from_this()); }

private:
  friend class TRepNamespace;
  friend class TRepInstance;
  const TQualifierHolder* QualifierParent() const override { return RealSuper(); }
  boost::shared_ptr<TRepNamespace> QualifierNamespace() const override { return PeekNamespace(); }
  void Build(TInEffect& out) const;
  bool EnumerateSubClassesFrom(const TEnumerateCallback<ICIMClass>& callback, bool deep);
  bool EnumerateInstancesFrom(const TEnumerateCallback<ICIMInstance>& callback, bool deep);
  TRepProperty* StaticProperty(const TRepPropertyDecl* decl);

  boost::weak_ptr<TRepNamespace> fNamespace;
  std::string fName;
  boost::shared_ptr<TRepClass> fSuper;
  bool fIsRoot;
  bool fInNamespace;
  std::vector<boost::weak_ptr<TRepClass>> fSubclasses;
  std::vector<std::unique_ptr<TRepPropertyDecl>> fOwnDecls;
  TNameIndex fOwnDeclIndex;
  std::vector<std::unique_ptr<TRepMethodDecl>> fOwnMethods;
  std::list<boost::shared_ptr<TRepInstance>> fInstances;
  std::vector<std::unique_ptr<TRepProperty>> fStatic;
  std::vector<boost::weak_ptr<ICIMClass>> fAssociationClasses;

  size_t fDepth; // superclasses below the root
  // Set by its first instance; then fInEffect is kept.
  bool fKeepsInEffect;
  mutable std::shared_ptr<TInEffect> fInEffect;
  // Whether it is an association, as of that schema generation.
  mutable uint64_t fAssociationGeneration;
  mutable bool fAssociation;
};

class TRepInstance : public ICIMInstance, public boost::enable_shared_from_this<TRepInstance> {
public:
  explicit TRepInstance(const boost::shared_ptr<TRepClass>& cls);

  void Validate(TContextMap context = TContextMap()) const override;
  void AddToNamespace(TContextMap context = TContextMap()) override;
  void RemoveFromNamespace(TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> GetClass(TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMNamespace> GetNamespace(TContextMap context = TContextMap()) const override;
  TCIMReference GetReference(TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMProperty> GetProperty(const std::string& name, TContextMap context = TContextMap()) override;
  boost::shared_ptr<const ICIMProperty> GetProperty(const std::string& name,
                                                    TContextMap context = TContextMap()) const override;
  void SetPropertyValue(const std::string& name, const TCIMValue& value, TContextMap context = TContextMap()) override;
  void EnumerateProperties(const TEnumerateCallback<ICIMProperty>& callback,
                           TContextMap context = TContextMap()) override;
  void Associators(const TEnumerateCallback<ICIMInstance>& callback, const std::string& assocClass,
                   const std::string& resultClass, const std::string& role, const std::string& resultRole,
                   TContextMap context = TContextMap()) override;
  void References(const TEnumerateCallback<ICIMInstance>& callback, const std::string& resultClass,
                  const std::string& role, TContextMap context = TContextMap()) override;

  // Inner interface.
  TRepClass* Class() const { return fClass.get(); }
  bool InNamespace() const { return fInNamespace; }
  // The index text (TLongKeys) it is stored under.
  const std::string& Path() const { return fPath; }
  // The property of `decl` (created when the class declared it later).
  TRepProperty* FindProperty(const TRepPropertyDecl* decl, size_t hint) const;
  // Its index text; with `enter` false, empty when no stored instance can
  // have it.
  std::string BuildPath(bool enter = true) const;
  // A property of this instance takes a converted value.
  void Assign(TRepProperty* property, const TCIMValue& value);
  boost::shared_ptr<TRepInstance> Self() const { return boost::const_pointer_cast<TRepInstance>(shared_from_this()); }

private:
  friend class TRepNamespace;
  friend class TRepClass;

  boost::shared_ptr<TRepClass> fClass;
  // Built once with exactly the declarations in effect, never grown, so that
  // the addresses handed out stay put; later declarations go to fLate.
  mutable std::vector<TRepProperty> fProps;
  mutable std::vector<std::unique_ptr<TRepProperty>> fLate;
  bool fInNamespace;
  bool fIndexedReferences;
  std::string fPath;
  std::list<boost::shared_ptr<TRepInstance>>::iterator fPosition;
  // Where each reference property of a stored association is indexed.
  std::vector<std::pair<const TRepProperty*, std::string>> fReferencePaths;
};

// The long string keys of a namespace's instances, each held once. The
// index text of an instance or a reference is its path text with each such
// key, at any depth, written as its number ("#7", which no path text holds
// there): the paths that the index and the associations keep, and those of
// the associations that refer to instances of long keys, then copy none of
// them. A number names one text for the namespace's life.
class TLongKeys {
public:
  // A string key longer than this is named by its number.
  static const size_t kLongKeyBytes = 64;
  // With `enter` a long key without a number is given one; without, false
  // when one has none: no stored instance can then have that index text.
  bool IndexText(const TCIMReference& reference, bool enter, std::string& out);

private:
  bool Append(const TCIMReference& reference, bool enter, std::string& out);
  std::deque<TCIMValue> fTexts; // number n at n - 1, each sharing its payload
  std::unordered_map<std::string_view, size_t> fNumbers;
  std::unordered_map<const char*, size_t> fByBytes; // the bytes of fTexts, each while it holds them
};

// A namespace's keyed instances by path, each path read from its instance.
// A namespace of a hundred thousand instances found the node-per-entry
// map's growth and chain walks, each a pointer chased through the whole
// model, the largest cost of reading it. An instance's path must be its own
// Path() whenever another entry is looked up.
class TPathIndex {
public:
  TRepInstance* Find(const std::string& path) const { return fIndex.Find(path, PathOf); }
  // False, and nothing changed, when an instance of that path is there.
  bool Insert(const std::string& path, TRepInstance* instance) { return fIndex.Insert(path, instance, PathOf); }
  // Takes `instance`, entered under `path`, out; nothing when it is not in.
  void Erase(const std::string& path, const TRepInstance* instance) {
    fIndex.Erase(path, const_cast<TRepInstance*>(instance));
  }

private:
  static const std::string& PathOf(const TRepInstance* instance) { return instance->Path(); }
  TOpenIndex<TRepInstance*, std::hash<std::string>, std::equal_to<std::string>> fIndex;
};

class TRepNamespace : public ICIMNamespace, public boost::enable_shared_from_this<TRepNamespace> {
public:
  explicit TRepNamespace(const boost::shared_ptr<INamespaceProvider>& provider);
  ~TRepNamespace() override;
  void Initialize(); // after the shared pointer exists

  boost::shared_ptr<INamespaceProvider> GetNamespaceProvider(TContextMap context = TContextMap()) const override;
  void SetUpcallNamespace(boost::shared_ptr<ICIMNamespace> ns) override;
  void AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> AllocateClass(const std::string& name, boost::shared_ptr<ICIMClass> superclass,
                                             TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> AllocateClass(boost::shared_ptr<ICIMClass> cls,
                                             TContextMap context = TContextMap()) override;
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
  void Subscribe(boost::shared_ptr<ICIMIndicationFilter> filter,
                 const TEnumerateCallback<ICIMInstance>& callback) override;

  // Inner interface.
  boost::shared_ptr<TRepClass> FindClass(const std::string& name) const; // empty when absent
  boost::shared_ptr<TRepQualifierDecl> FindQualifierDecl(const std::string& name) const;
  const boost::shared_ptr<TRepClass>& Root() const { return fRoot; }
  void AddClass(const boost::shared_ptr<TRepClass>& cls);
  void AddInstance(const boost::shared_ptr<TRepInstance>& instance);
  void RemoveInstance(TRepInstance* instance);
  // A stored instance's key or reference property takes a new value.
  void UpdateStored(TRepInstance* instance, TRepProperty* property, const TCIMValue& value);
  // The stored instance `reference` names, of `within` or below (any class
  // when null); null when there is none.
  TRepInstance* Resolve(const TCIMReference& reference, const TRepClass* within) const;
  // The text under which references to the instance `reference` names are
  // indexed: that instance's path when it is stored, else the canonical
  // (or, for an unknown class, the plain) index text.
  std::string ReferenceKey(const TCIMReference& reference) const;
  // TLongKeys::IndexText of the namespace's long keys.
  bool IndexText(const TCIMReference& reference, bool enter, std::string& out) const {
    return fLongKeys.IndexText(reference, enter, out);
  }
  // (association instance, referring property) pairs that refer to `path`.
  std::vector<std::pair<TRepInstance*, const TRepProperty*>> Referrers(const std::string& path) const;
  std::vector<boost::shared_ptr<TRepClass>> AllClasses() const; // depth first from the root
  // Whether a class of the namespace declares a property of that name. A
  // declaration of a name none declares overrides nothing, which spares it
  // a walk of its superclasses (all of them are in the namespace).
  bool Declares(const std::string& name) const {
    return fDeclaredNames.Find(name, [](const TRepPropertyDecl* d) -> const std::string& { return d->Name(); });
  }
  // A class of the namespace declares `decl`.
  void Declared(const TRepPropertyDecl* decl) {
    fDeclaredNames.Insert(decl->Name(), decl,
                          [](const TRepPropertyDecl* d) -> const std::string& { return d->Name(); });
  }

private:
  TRepInstance* ResolveIn(const TRepClass* cls, const TCIMReference& reference) const;
  void IndexReferences(TRepInstance* instance);
  void UnindexReferences(TRepInstance* instance);
  void IndexReference(TRepInstance* instance, const TRepProperty* property);
  void UnindexReference(TRepInstance* instance, const TRepProperty* property);

  boost::shared_ptr<INamespaceProvider> fProvider;
  boost::shared_ptr<TRepClass> fRoot;
  TNoCaseMap<boost::shared_ptr<TRepClass>> fClasses;
  std::vector<boost::shared_ptr<TRepQualifierDecl>> fQualifierDecls;
  TNoCaseMap<size_t> fQualifierDeclIndex;
  TPathIndex fInstancesByPath;
  mutable TLongKeys fLongKeys; // entered by lookups of references too
  // A declaration of each property name the namespace's classes declare.
  TOpenIndex<const TRepPropertyDecl*, TNoCaseHash, TNoCaseEqual> fDeclaredNames;
  std::unordered_map<std::string, std::vector<std::pair<TRepInstance*, const TRepProperty*>>> fReferrers;
};

} // namespace NRepository
} // namespace NQORVTAVIX20
