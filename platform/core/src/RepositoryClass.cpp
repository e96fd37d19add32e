// Classes of the repository with their property and method declarations.
#include <cstring>
#include <set>
#include "RepositoryImpl.h"

namespace NQORVTAVIX20 {
namespace NRepository {

namespace {
// Holds a repository class's own property and method declarations and answers questions about them
// along the superclass chain. Declarations are added to the class that owns them, and adding one
// moves the schema generation on; InEffect then merges the chain into one list of properties and
// keys, which lookups, enumerations and CanonicalPath read. A list cached under an older
// generation is rebuilt when next asked for. Pointers handed out for a declaration or static
// property share ownership of a class, so holding one keeps its owner alive. Subclass walks,
// association queries and instance enumeration work on copies or held lists, because their
// callbacks may change the repository meanwhile.
const char kReferenceClassKey[] = "ReferenceClass";

// The repository class behind a class pointer, or null for another kind.
const TRepClass* AsRep(const boost::shared_ptr<ICIMClass>& cls) { return dynamic_cast<const TRepClass*>(cls.get()); }
} // namespace

// ---------------------------------------------------------------------------
// Property declarations

TRepPropertyDecl::TRepPropertyDecl(TRepClass* cls, const std::string& name, const TCIMValue& defaultValue,
                                   const std::string& refClassName, const TRepPropertyDecl* overridden)
    : fClass(cls), fName(name), fType(defaultValue.GetType()), fDefault(defaultValue), fRefClassName(refClassName),
      fOverridden(overridden) {
  // The referenced class is looked up by name when needed: holding it here
  // would tie classes to each other in cycles.
  if (IsReference()) {
    // Either branch leaves a stored default without a class pointer. GetDefaultValue puts the
    // class back, on the value it returns and not on the stored one.
    if (fDefault.IsNull())
      fDefault = TCIMValue::Null(fType);
    else
      fDefault.SetReferencedClass(boost::shared_ptr<ICIMClass>());
  }
}

void TRepPropertyDecl::AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) { AddOwnQualifier(qualifier); }

boost::shared_ptr<ICIMQualifier>
TRepPropertyDecl::AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                    const TCIMValue& value) const {
  // The flavor is read from the declaration below, so a null one has to fail here. The overload
  // that is given a flavor passes its declaration straight on to MakeQualifier.
  if (!declaration)
    Throw(TTAVIXStatusCode::eStatusFailed);
  return MakeQualifier(declaration, value, declaration->GetFlavor());
}

boost::shared_ptr<ICIMQualifier>
TRepPropertyDecl::AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration, const TCIMValue& value,
                                    ICIMQualifierDecl::EFlavor flavor) const {
  return MakeQualifier(declaration, value, flavor);
}

boost::shared_ptr<ICIMQualifier>
TRepPropertyDecl::AllocateQualifier(boost::shared_ptr<const ICIMQualifier> qualifier) const {
  return CopyQualifier(qualifier);
}

boost::shared_ptr<const ICIMQualifier> TRepPropertyDecl::GetQualifier(const std::string& name) const {
  return GetEffectiveQualifier(name);
}

boost::shared_ptr<const ICIMQualifier> TRepPropertyDecl::LookupQualifier(const std::string& name) const {
  return LookupEffectiveQualifier(name);
}

void TRepPropertyDecl::EnumerateQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const {
  EnumerateEffectiveQualifiers(callback);
}

void TRepPropertyDecl::EnumerateOwnQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const {
  EnumerateOwn(callback);
}

const std::string& TRepPropertyDecl::GetName(TContextMap) const { return fName; }

// fClass is a plain pointer back to the owner. It stays good because the class owns its
// declarations through fOwnDecls, and the pointers handed out for them share the class's
// ownership.
boost::shared_ptr<ICIMClass> TRepPropertyDecl::GetClass(TContextMap) const { return fClass->Self(); }

// For a reference, the stored default carries no class, so the class is resolved on each call and
// set on a copy. While the class cannot be found, the stored default is returned as it is, without
// one.
TCIMValue TRepPropertyDecl::GetDefaultValue() const {
  if (!IsReference())
    return fDefault;
  boost::shared_ptr<ICIMClass> cls = GetReferencedClass();
  if (!cls)
    return fDefault;
  if (fDefault.IsNull())
    return TCIMValue::NullReference(cls, fType.IsArray());
  TCIMValue v = fDefault;
  v.SetReferencedClass(cls);
  return v;
}

// Build asks this of each declaration in effect when it fills the key list, so a cached key list
// reflects the answer given when that list was built.
bool TRepPropertyDecl::IsKey() const { return EffectiveQualifierIsTrue("Key"); }

// Resolves the class by name on first use and remembers it weakly, so the declaration never keeps
// it alive. The answer is null for a declaration that is no reference, for an empty class name,
// for a namespace that is gone and for a name the namespace does not know.
boost::shared_ptr<ICIMClass> TRepPropertyDecl::GetReferencedClass() const {
  if (!IsReference())
    return boost::shared_ptr<ICIMClass>();
  if (boost::shared_ptr<ICIMClass> cls = fRefClass.lock())
    return cls;
  if (fRefClassName.empty())
    return boost::shared_ptr<ICIMClass>();
  boost::shared_ptr<TRepNamespace> ns = fClass->PeekNamespace();
  if (!ns)
    return boost::shared_ptr<ICIMClass>();
  boost::shared_ptr<TRepClass> cls = ns->FindClass(fRefClassName);
  // A failed lookup stores an empty pointer, which the lock above does not accept, so the next
  // call searches again and finds a class added in the meantime.
  fRefClass = cls;
  return cls;
}

// The referenced class is null for a declaration that is no reference, and also for one whose
// class cannot be found yet; ConvertToDeclared gets it either way.
TCIMValue TRepPropertyDecl::Convert(const TCIMValue& value) const {
  return ConvertToDeclared(value, fType, GetReferencedClass());
}

boost::shared_ptr<TRepNamespace> TRepPropertyDecl::QualifierNamespace() const { return fClass->PeekNamespace(); }

// ---------------------------------------------------------------------------
// Method declarations

TRepMethodDecl::TRepMethodDecl(TRepClass* cls, const std::string& name, const TCIMValue::TCIMType& type)
    : fClass(cls), fName(name), fType(type) {}

void TRepMethodDecl::AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) { AddOwnQualifier(qualifier); }

boost::shared_ptr<ICIMQualifier>
TRepMethodDecl::AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                  const TCIMValue& value) const {
  if (!declaration)
    Throw(TTAVIXStatusCode::eStatusFailed);
  return MakeQualifier(declaration, value, declaration->GetFlavor());
}

boost::shared_ptr<ICIMQualifier>
TRepMethodDecl::AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration, const TCIMValue& value,
                                  ICIMQualifierDecl::EFlavor flavor) const {
  return MakeQualifier(declaration, value, flavor);
}

boost::shared_ptr<ICIMQualifier>
TRepMethodDecl::AllocateQualifier(boost::shared_ptr<const ICIMQualifier> qualifier) const {
  return CopyQualifier(qualifier);
}

boost::shared_ptr<const ICIMQualifier> TRepMethodDecl::GetQualifier(const std::string& name) const {
  return GetEffectiveQualifier(name);
}

boost::shared_ptr<const ICIMQualifier> TRepMethodDecl::LookupQualifier(const std::string& name) const {
  return LookupEffectiveQualifier(name);
}

void TRepMethodDecl::EnumerateQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const {
  EnumerateEffectiveQualifiers(callback);
}

const std::string& TRepMethodDecl::GetName(TContextMap) const { return fName; }

boost::shared_ptr<ICIMClass> TRepMethodDecl::GetClass(TContextMap) const { return fClass->Self(); }

boost::shared_ptr<TRepNamespace> TRepMethodDecl::QualifierNamespace() const { return fClass->PeekNamespace(); }

// ---------------------------------------------------------------------------
// Classes

TRepClass::TRepClass(const boost::weak_ptr<TRepNamespace>& ns, const std::string& name,
                     const boost::shared_ptr<TRepClass>& superclass, bool isRoot)
    : fNamespace(ns), fName(name), fSuper(superclass), fIsRoot(isRoot), fInNamespace(isRoot),
      fDepth(superclass && !superclass->fIsRoot ? superclass->fDepth + 1 : 0), fKeepsInEffect(false),
      fAssociationGeneration(0), fAssociation(false) {}

TRepClass::~TRepClass() {}

// The class holds its namespace weakly, so the namespace may go first; the call then fails with
// eStatusNotFound. Callers that go on using the namespace keep the returned pointer, which holds
// it alive until they are done. PeekNamespace is used instead where a missing namespace is an
// answer and not an error.
boost::shared_ptr<TRepNamespace> TRepClass::LockNamespace() const {
  boost::shared_ptr<TRepNamespace> ns = fNamespace.lock();
  if (!ns)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  return ns;
}

void TRepClass::Validate(TContextMap) const { LockNamespace(); }

void TRepClass::AddQualifier(boost::shared_ptr<ICIMQualifier> qualifier) { AddOwnQualifier(qualifier); }

boost::shared_ptr<ICIMQualifier> TRepClass::AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                              const TCIMValue& value) const {
  if (!declaration)
    Throw(TTAVIXStatusCode::eStatusFailed);
  return MakeQualifier(declaration, value, declaration->GetFlavor());
}

boost::shared_ptr<ICIMQualifier> TRepClass::AllocateQualifier(boost::shared_ptr<const ICIMQualifierDecl> declaration,
                                                              const TCIMValue& value,
                                                              ICIMQualifierDecl::EFlavor flavor) const {
  return MakeQualifier(declaration, value, flavor);
}

boost::shared_ptr<ICIMQualifier> TRepClass::AllocateQualifier(boost::shared_ptr<const ICIMQualifier> qualifier) const {
  return CopyQualifier(qualifier);
}

boost::shared_ptr<const ICIMQualifier> TRepClass::GetQualifier(const std::string& name) const {
  return GetEffectiveQualifier(name);
}

boost::shared_ptr<const ICIMQualifier> TRepClass::LookupQualifier(const std::string& name) const {
  return LookupEffectiveQualifier(name);
}

void TRepClass::EnumerateQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const {
  EnumerateEffectiveQualifiers(callback);
}

void TRepClass::EnumerateOwnQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const {
  EnumerateOwn(callback);
}

// A namespace that is gone fails even for a class already added. Adding twice does nothing the
// second time, and neither does adding the root class, whose fInNamespace is set from
// construction.
void TRepClass::AddToNamespace(TContextMap) {
  boost::shared_ptr<TRepNamespace> ns = LockNamespace();
  if (fInNamespace)
    return;
  ns->AddClass(Self());
}

void TRepClass::RemoveFromNamespace(TContextMap) { Throw(TTAVIXStatusCode::eStatusNotSupported); }

void TRepClass::ModifyClass(boost::shared_ptr<ICIMClass>, TContextMap) { Throw(TTAVIXStatusCode::eStatusNotSupported); }

const std::string& TRepClass::GetName(TContextMap) const { return fName; }

boost::shared_ptr<ICIMNamespace> TRepClass::GetNamespace(TContextMap) const { return LockNamespace(); }

bool TRepClass::IsAssociation(TContextMap) const {
  // Asked of every instance stored: the walk is made once per schema.
  const uint64_t generation = SchemaGeneration();
  // The cached answer counts only for the generation it was worked out in; any later schema change
  // sends the next call through the walk again.
  if (fAssociationGeneration == generation)
    return fAssociation;
  bool association = false;
  // The nearest class that states the qualifier decides, whatever its value. If a class says true
  // and its subclass says false, the subclass and those below it are no associations, since the
  // walk stops at the first one found.
  for (const TRepClass* c = this; c && !c->fIsRoot; c = c->fSuper.get()) {
    if (boost::shared_ptr<const TRepQualifier> q = c->FindOwnQualifier("Association")) {
      association = IsTrue(q->GetValue());
      break;
    }
  }
  fAssociation = association;
  fAssociationGeneration = generation;
  return association;
}

// Only the class's own qualifier counts, unlike in IsAssociation: a subclass of an abstract class
// is not abstract unless it says so itself.
bool TRepClass::IsAbstract(TContextMap) const {
  boost::shared_ptr<const TRepQualifier> q = FindOwnQualifier("Abstract");
  return q && IsTrue(q->GetValue());
}

// Besides the root itself, this is true for a class without a RealSuper, which is the same
// condition under which GetSuperClass answers null.
bool TRepClass::IsRootClass(TContextMap) const { return fIsRoot || !RealSuper(); }

boost::shared_ptr<ICIMClass> TRepClass::GetSuperClass(TContextMap) const {
  if (TRepClass* super = RealSuper())
    return super->Self();
  return boost::shared_ptr<ICIMClass>();
}

// Subclasses are held weakly, so those that have died are skipped here, as are those allocated but
// not added to the namespace. The result holds the rest alive and does not change when fSubclasses
// does, which the walks with callbacks depend on.
std::vector<boost::shared_ptr<TRepClass>> TRepClass::SubClasses() const {
  std::vector<boost::shared_ptr<TRepClass>> result;
  result.reserve(fSubclasses.size());
  for (const boost::weak_ptr<TRepClass>& w : fSubclasses)
    if (boost::shared_ptr<TRepClass> sub = w.lock())
      if (sub->fInNamespace)
        result.push_back(sub);
  return result;
}

namespace {

// Calls `visit` for each class below `top`, depth first, each class before
// its subclasses, until it answers false (then false). A work list, not a
// frame per level: a document decides how deep a hierarchy goes.
template <class F> bool EachClassBelow(const TRepClass& top, F visit) {
  // Each entry is one level of the hierarchy: the siblings there and the index of the next to
  // visit. With A and B below `top` and A1 below A, the visits go A, A1, B: A1's level is pushed
  // after A and popped before B is reached.
  std::vector<std::pair<std::vector<boost::shared_ptr<TRepClass>>, size_t>> path;
  path.emplace_back(top.SubClasses(), 0);
  while (!path.empty()) {
    std::pair<std::vector<boost::shared_ptr<TRepClass>>, size_t>& level = path.back();
    if (level.second == level.first.size()) {
      path.pop_back();
      continue;
    }
    // The index moves on before the visit, so returning to this level continues with the next
    // sibling. `level` must not be used after the emplace_back below, which may reallocate `path`
    // and leave the reference dangling.
    const boost::shared_ptr<TRepClass> sub = level.first[level.second++];
    if (!visit(sub))
      return false;
    // The subclasses are listed after the visit, so one that the visitor adds below `sub` is still
    // walked. One added to a level that is already listed is not.
    path.emplace_back(sub->SubClasses(), 0);
  }
  return true;
}

} // namespace

void TRepClass::Descendants(std::vector<boost::shared_ptr<TRepClass>>& out) const {
  EachClassBelow(*this, [&out](const boost::shared_ptr<TRepClass>& sub) {
    out.push_back(sub);
    return true;
  });
}

// Answers false as soon as the callback does, and nothing further is visited. The direct case
// loops over the copy that SubClasses returns, so the callback may add subclasses without
// disturbing it.
bool TRepClass::EnumerateSubClassesFrom(const TEnumerateCallback<ICIMClass>& callback, bool deep) {
  if (deep)
    return EachClassBelow(*this, [&callback](const boost::shared_ptr<TRepClass>& sub) { return callback(sub); });
  for (const boost::shared_ptr<TRepClass>& sub : SubClasses())
    if (!callback(sub))
      return false;
  return true;
}

void TRepClass::EnumerateSubClasses(const TEnumerateCallback<ICIMClass>& callback, bool deep, TContextMap) {
  // Keeps this class alive for the whole enumeration, even if the callback drops the last other
  // pointer to it.
  boost::shared_ptr<TRepClass> self = Self();
  EnumerateSubClassesFrom(callback, deep);
}

// A class is not a subclass of itself, since the walk starts at its superclass. Classes are
// compared by address, after conversion to the interface type that `other` points to; a null
// `other` gives false.
bool TRepClass::IsSubclassOf(boost::shared_ptr<const ICIMClass> other, TContextMap) const {
  if (!other)
    return false;
  for (const TRepClass* c = RealSuper(); c; c = c->RealSuper())
    if (static_cast<const ICIMClass*>(c) == other.get())
      return true;
  return false;
}

// Unlike IsSubclassOf, this includes the class itself, and it follows fSuper to the end of the
// chain. Filters by class name rely on that to accept the named class as well as those below it.
bool TRepClass::IsA(const TRepClass* other) const {
  for (const TRepClass* c = this; c; c = c->fSuper.get())
    if (c == other)
      return true;
  return false;
}

namespace {
// The association classes that may refer to a class: those of the namespace
// and those named to it with AddAssociationClass, each once.
std::vector<boost::shared_ptr<TRepClass>> AssociationCandidates(const TRepNamespace& ns, const TRepClass& cls,
                                                                std::set<const TRepClass*>& extra) {
  std::vector<boost::shared_ptr<TRepClass>> result;
  std::set<const TRepClass*> seen;
  // Candidates from the namespace must be associations. Those taken from the extra list below are
  // not asked whether they are.
  for (const boost::shared_ptr<TRepClass>& c : ns.AllClasses())
    if (c->IsAssociation() && seen.insert(c.get()).second)
      result.push_back(c);
  for (const boost::weak_ptr<ICIMClass>& w : cls.ExtraAssociationClasses()) {
    boost::shared_ptr<TRepClass> c = boost::dynamic_pointer_cast<TRepClass>(w.lock());
    // An extra class counts only while it is alive, is a TRepClass and belongs to this same
    // namespace. The list holds weak pointers and is not checked when filled, so this is where it
    // is sorted out.
    if (c && c->InNamespace() && c->PeekNamespace().get() == &ns) {
      // Recorded even when the namespace loop has already delivered the class. The callers pass
      // this membership to ReferringDecls as `anyReference`, so a class named with
      // AddAssociationClass counts although its references point elsewhere.
      extra.insert(c.get());
      if (seen.insert(c.get()).second)
        result.push_back(c);
    }
  }
  return result;
}

// The reference declarations of `assoc` (matching `role`) through which it
// refers to `target` or one of its superclasses; with `anyReference` every
// reference declaration matching `role` counts.
std::vector<const TRepPropertyDecl*> ReferringDecls(const TRepClass& assoc, const TRepClass& target,
                                                    const std::string& role, bool anyReference) {
  std::vector<const TRepPropertyDecl*> result;
  // Needed only while the list is read. The declarations returned belong to their classes and not
  // to this merged list, so they outlive it.
  const TRepClass::TInEffectPtr effective = assoc.InEffect();
  for (const TRepPropertyDecl* d : effective->decls) {
    if (!d->IsReference() || (!role.empty() && !EqualNoCase(d->Name(), role)))
      continue;
    const TRepClass* r = AsRep(d->GetReferencedClass());
    if (anyReference || (r && target.IsA(r)))
      result.push_back(d);
  }
  return result;
}
} // namespace

// For each candidate association, finds the references that lead to this class, then delivers the
// classes its other references name. `role` limits the references on this side and `resultRole`
// those on the far side.
void TRepClass::Associators(const TEnumerateCallback<ICIMClass>& callback, const std::string& assocClass,
                            const std::string& resultClass, const std::string& role, const std::string& resultRole,
                            TContextMap) {
  boost::shared_ptr<TRepNamespace> ns = LockNamespace();
  boost::shared_ptr<TRepClass> assocFilter, resultFilter;
  // An unknown class name in a filter gives no results rather than an error, since nothing could
  // match it. The same holds for the result class and in References.
  if (!assocClass.empty() && !(assocFilter = ns->FindClass(assocClass)))
    return;
  if (!resultClass.empty() && !(resultFilter = ns->FindClass(resultClass)))
    return;
  std::set<const TRepClass*> extra;
  std::set<const TRepClass*> delivered;
  for (const boost::shared_ptr<TRepClass>& assoc : AssociationCandidates(*ns, *this, extra)) {
    if (assocFilter && !assoc->IsA(assocFilter.get()))
      continue;
    std::vector<const TRepPropertyDecl*> mine = ReferringDecls(*assoc, *this, role, extra.count(assoc.get()) != 0);
    if (mine.empty())
      continue;
    // Held for the loop: the callback may change the schema, and the list being walked must
    // survive even when InEffect puts another in its place.
    const TInEffectPtr effective = assoc->InEffect();
    for (const TRepPropertyDecl* q : effective->decls) {
      if (!q->IsReference() || (!resultRole.empty() && !EqualNoCase(q->Name(), resultRole)))
        continue;
      // The one reference that leads here is not itself a result. When two lead here, both stay
      // in: with two references that both name this class, `mine` has two entries, and the class
      // is delivered as its own associate.
      if (mine.size() == 1 && mine[0] == q)
        continue;
      boost::shared_ptr<ICIMClass> result = q->GetReferencedClass();
      const TRepClass* r = AsRep(result);
      if (!r || (resultFilter && !r->IsA(resultFilter.get())))
        continue;
      // Several associations, or several references of one, may lead to the same class; the
      // callback gets it once. A false answer ends the whole search, not just this association.
      if (delivered.insert(r).second && !callback(result))
        return;
    }
  }
}

// Delivers the association classes themselves rather than what they lead to. No record of those
// delivered is needed, because AssociationCandidates lists each class once.
void TRepClass::References(const TEnumerateCallback<ICIMClass>& callback, const std::string& resultClass,
                           const std::string& role, TContextMap) {
  boost::shared_ptr<TRepNamespace> ns = LockNamespace();
  boost::shared_ptr<TRepClass> filter;
  if (!resultClass.empty() && !(filter = ns->FindClass(resultClass)))
    return;
  std::set<const TRepClass*> extra;
  for (const boost::shared_ptr<TRepClass>& assoc : AssociationCandidates(*ns, *this, extra)) {
    if (filter && !assoc->IsA(filter.get()))
      continue;
    if (ReferringDecls(*assoc, *this, role, extra.count(assoc.get()) != 0).empty())
      continue;
    if (!callback(assoc))
      return;
  }
}

// Merges the declarations from the top of the chain down to this class. An override takes the
// place of what it replaces, so positions stay as inherited: with A and B in the superclass and b
// and C here, the list is A, b, C, where b is this class's declaration.
void TRepClass::Build(TInEffect& out) const {
  std::vector<const TRepClass*> chain;
  // A class directly below the root has depth 0 and a chain of two, itself and the root. At depth
  // 2 the chain is three classes and the root, which is 4.
  chain.reserve(fDepth + 2);
  for (const TRepClass* c = this; c; c = c->fSuper.get())
    chain.push_back(c);
  // The total of all own declarations is an upper bound, as overrides share a place, so the list
  // does not have to grow while it is filled.
  size_t own = 0;
  for (const TRepClass* c : chain)
    own += c->fOwnDecls.size();
  out.decls.reserve(own);
  // Index entries are positions counted from 1, because 0 is what Find answers for a name it
  // lacks. `at` follows the same convention in the scan without an index.
  auto nameAt = [&out](size_t entry) -> const std::string& { return out.decls[entry - 1]->Name(); };
  // Names are looked for only once there are enough of them; an override
  // keeps the name, without case, of what it replaces.
  bool indexed = false;
  // The chain was collected from this class upwards, so it is read backwards to meet superclasses
  // first. Read the other way, an inherited declaration would replace its own override.
  for (size_t i = chain.size(); i-- > 0;) {
    for (const std::unique_ptr<TRepPropertyDecl>& d : chain[i]->fOwnDecls) {
      size_t at = 0;
      if (indexed) {
        at = out.index.Find(d->Name(), nameAt);
      } else {
        for (size_t j = 0; j < out.decls.size() && !at; ++j)
          if (EqualNoCase(out.decls[j]->Name(), d->Name()))
            at = j + 1;
      }
      if (at) {
        out.decls[at - 1] = d.get();
        continue;
      }
      out.decls.push_back(d.get());
      if (indexed) {
        out.index.Insert(d->Name(), out.decls.size(), nameAt);
      } else if (out.decls.size() > kExactScanDecls) {
        // On passing the limit, the names gathered so far, including the one just added, go into
        // the index together. FindDecl uses the index for lists above the same kExactScanDecls, so
        // both tests must agree or it would search an index that was never filled.
        for (size_t j = 0; j < out.decls.size(); ++j)
          out.index.Insert(out.decls[j]->Name(), j + 1, nameAt);
        indexed = true;
      }
    }
  }
  // Keys are picked after the merge, so a replaced declaration cannot leave a key behind, and they
  // keep the order of the full list.
  for (const TRepPropertyDecl* d : out.decls)
    if (d->IsKey())
      out.keys.push_back(d);
}

// Returns the merged list, from the cache when it is of the current generation. A published list
// is not altered afterwards: a schema change leads to a new one, and whoever holds the old one can
// finish reading it.
TRepClass::TInEffectPtr TRepClass::InEffect() const {
  const uint64_t generation = SchemaGeneration();
  if (fInEffect && fInEffect->generation == generation)
    return fInEffect;
  std::shared_ptr<TInEffect> built = std::make_shared<TInEffect>();
  Build(*built);
  built->generation = generation;
  // Without fKeepsInEffect the list belongs to the caller alone and is built anew on each call.
  if (fKeepsInEffect)
    fInEffect = built;
  return built;
}

// Spares the copy of the shared pointer when the cache is current. `hold` then stays empty and the
// reference is good only until the cached list is replaced, so code that runs a caller's callback
// in between should use the other overload.
const TRepClass::TInEffect& TRepClass::InEffect(TInEffectPtr& hold) const {
  if (fKeepsInEffect && fInEffect && fInEffect->generation == SchemaGeneration())
    return *fInEffect;
  hold = InEffect();
  return *hold;
}

const TRepPropertyDecl* TRepClass::FindDecl(const std::string& name, size_t* index) const {
  if (index)
    *index = TNameIndex::npos;
  // A class that keeps no merged list is searched from itself upwards, which finds the same
  // declaration because the nearest one wins. There is no position to give: `index` stays npos
  // even when a declaration is returned.
  if (!fKeepsInEffect) {
    // The nearest class that declares the name.
    for (const TRepClass* c = this; c; c = c->fSuper.get())
      if (const TRepPropertyDecl* d = c->FindOwnDecl(name))
        return d;
    return nullptr;
  }
  TInEffectPtr hold;
  const TInEffect& effective = InEffect(hold);
  const std::vector<const TRepPropertyDecl*>& decls = effective.decls;
  // The names in effect differ without case, so the one found as written
  // is the one the index would give.
  if (decls.size() <= kExactScanDecls) {
    for (size_t i = 0; i < decls.size(); ++i) {
      const std::string& declared = decls[i]->Name();
      if (declared.size() == name.size() && std::memcmp(declared.data(), name.data(), name.size()) == 0) {
        if (index)
          *index = i;
        return decls[i];
      }
    }
    // Reached only by a name spelled in another case or not declared at all, so the usual exact
    // spelling costs no case folding.
    for (size_t i = 0; i < decls.size(); ++i) {
      if (EqualNoCase(decls[i]->Name(), name)) {
        if (index)
          *index = i;
        return decls[i];
      }
    }
    return nullptr;
  }
  // Entries count from 1, as Build stored them; the position given out is one less, and 0 means
  // the name is not there.
  const size_t at =
      effective.index.Find(name, [&decls](size_t entry) -> const std::string& { return decls[entry - 1]->Name(); });
  if (!at)
    return nullptr;
  if (index)
    *index = at - 1;
  return decls[at - 1];
}

// This index counts from 0 and answers npos for a missing name, unlike the one in TInEffect, which
// counts from 1 and answers 0. The two results must not be tested alike.
const TRepPropertyDecl* TRepClass::FindOwnDecl(const std::string& name) const {
  const size_t at = fOwnDeclIndex.Find(name, fOwnDecls.size(),
                                       [this](size_t i) -> const std::string& { return fOwnDecls[i]->Name(); });
  return at == TNameIndex::npos ? nullptr : fOwnDecls[at].get();
}

// Rebuilds the reference in one fixed form before its text is made: this class's name, then the
// keys in effect in their own order, spelling and type. References that differ only in key order
// or spelling thus come to the same path, and bindings that are no keys are left out. False means
// there is no namespace, a value does not convert, or IndexText refuses.
bool TRepClass::CanonicalPath(const TCIMReference& reference, bool enter, std::string& path) const {
  boost::shared_ptr<TRepNamespace> ns = PeekNamespace();
  if (!ns)
    return false;
  TCIMReference canonical(fName);
  TInEffectPtr hold;
  for (const TRepPropertyDecl* key : InEffect(hold).keys) {
    bool found = false;
    TCIMValue value;
    if (reference.HasKey(key->Name())) {
      value = reference.GetKeyValue(key->Name());
      found = true;
    } else {
      // A binding spelled in another case is accepted too. Returning false ends the enumeration,
      // so the first match is taken.
      reference.EnumerateKeyBindings([&](const std::string& name, const TCIMValue& v) {
        if (!EqualNoCase(name, key->Name()))
          return true;
        value = v;
        found = true;
        return false;
      });
    }
    if (found && !value.IsNull()) {
      try {
        // A value that cannot be brought to the key's declared type makes the whole reference
        // unusable; the exception becomes a plain false for the caller.
        value = ConvertToDeclared(value, key->GetType(), boost::shared_ptr<ICIMClass>());
      } catch (const TTAVIXException&) {
        return false;
      }
    } else {
      // A key left out and a key given as null are treated alike: both enter as a null of the
      // declared type, so the form has every key.
      value = TCIMValue::Null(key->GetType());
    }
    canonical.AddKeyValue(key->Name(), value);
  }
  return ns->IndexText(canonical, enter, path);
}

void TRepClass::EnumerateKeyNames(const TEnumerateKeyNamesCallback& callback, TContextMap) const {
  const TInEffectPtr effective = InEffect();
  for (const TRepPropertyDecl* key : effective->keys)
    if (!callback(&key->Name()))
      return;
}

// Adds a declaration to this class and links it to the one it overrides. An empty name, a value
// without a type and a name this class already declares fail with eStatusFailed; a name declared
// only in a superclass is an override.
boost::shared_ptr<ICIMPropertyDecl> TRepClass::DeclareProperty(const std::string& name, const TCIMValue& value,
                                                               const std::string& refClassName) {
  if (name.empty() || value.GetType().GetCode() == TCIMValue::TCIMType::eNone)
    Throw(TTAVIXStatusCode::eStatusFailed);
  if (FindOwnDecl(name))
    Throw(TTAVIXStatusCode::eStatusFailed);
  // The declaration in effect in the superclass, found along the
  // superclasses' own lists: a name no class of the namespace declares is
  // in none of them.
  boost::shared_ptr<TRepNamespace> ns = PeekNamespace();
  const TRepPropertyDecl* overridden = nullptr;
  // Asking the namespace first spares the walk for a name that is new. Without a namespace there
  // is nothing to ask, and the chain is walked.
  if (!ns || ns->Declares(name))
    for (const TRepClass* c = fSuper.get(); c && !overridden; c = c->fSuper.get())
      overridden = c->FindOwnDecl(name);
  fOwnDecls.push_back(
      std::unique_ptr<TRepPropertyDecl>(new TRepPropertyDecl(this, name, value, refClassName, overridden)));
  // Told after the push_back, because both the new count and the name lookup must already include
  // the declaration.
  fOwnDeclIndex.Added(fOwnDecls.size(), [this](size_t i) -> const std::string& { return fOwnDecls[i]->Name(); });
  if (ns && fInNamespace)
    ns->Declared(fOwnDecls.back().get());
  // Makes what was cached under the old generation stale, here and in subclasses that inherit the
  // new declaration.
  BumpSchemaGeneration();
  // The pointer refers to the declaration but shares ownership of the class. The declaration sits
  // in its own unique_ptr, so its address stays the same when fOwnDecls grows.
  return boost::shared_ptr<ICIMPropertyDecl>(Self(), fOwnDecls.back().get());
}

boost::shared_ptr<ICIMPropertyDecl> TRepClass::AllocatePropertyDecl(const std::string& name, const TCIMValue& value,
                                                                    TContextMap context) {
  std::string refClassName;
  // The element type is tested, so an array of references needs a class name just as a single one
  // does.
  if (value.GetType().GetElementCode() == TCIMValue::TCIMType::eReference) {
    boost::shared_ptr<ICIMClass> referenced;
    try {
      // A value that throws here counts as one without a class, and the name is then taken from
      // the context if it is given there.
      referenced = value.GetReferencedClass();
    } catch (const TTAVIXException&) {
    }
    if (referenced) {
      refClassName = referenced->GetName();
    } else {
      TContextMap::const_iterator it = context.find(kReferenceClassKey);
      if (it != context.end() && !it->second.IsNull())
        refClassName = static_cast<std::string>(it->second);
    }
  }
  return DeclareProperty(name, value, refClassName);
}

boost::shared_ptr<ICIMPropertyDecl>
TRepClass::AllocatePropertyDecl(boost::shared_ptr<const ICIMPropertyDecl> declaration, TContextMap context) const {
  if (!declaration)
    Throw(TTAVIXStatusCode::eStatusFailed);
  std::string refClassName;
  // For a declaration of this repository's own kind the stored name is copied without resolving
  // it, so the copy keeps its class name even when that class cannot be found now.
  if (const TRepPropertyDecl* rep = dynamic_cast<const TRepPropertyDecl*>(declaration.get())) {
    refClassName = rep->ReferenceClassName();
  } else if (declaration->GetType().GetElementCode() == TCIMValue::TCIMType::eReference) {
    if (boost::shared_ptr<ICIMClass> referenced = declaration->GetReferencedClass())
      refClassName = referenced->GetName();
  }
  // Although the method is const, the copy is declared in this class and changes its schema.
  TRepClass* self = const_cast<TRepClass*>(this);
  boost::shared_ptr<ICIMPropertyDecl> copy =
      self->DeclareProperty(declaration->GetName(context), declaration->GetDefaultValue(), refClassName);
  // Only qualifiers stated on the source itself are copied. Copying propagated ones would turn
  // them into own qualifiers of the new declaration.
  declaration->EnumerateQualifiers([&](boost::shared_ptr<ICIMQualifier> q) {
    if (!q->IsPropagated())
      copy->AddQualifier(copy->AllocateQualifier(q));
    return true;
  });
  return copy;
}

boost::shared_ptr<const ICIMPropertyDecl> TRepClass::GetPropertyDecl(const std::string& name, TContextMap) const {
  const TRepPropertyDecl* d = FindDecl(name, nullptr);
  if (!d)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  // The owner may be a superclass, so it is the declaring class that is kept alive and not the one
  // asked.
  return boost::shared_ptr<const ICIMPropertyDecl>(d->DeclaringClass()->Self(), d);
}

void TRepClass::EnumeratePropertyDecls(const TEnumerateCallback<ICIMPropertyDecl>& callback, TContextMap) const {
  // Held: the callback may declare properties, which makes another.
  const TInEffectPtr effective = InEffect();
  for (const TRepPropertyDecl* d : effective->decls) {
    boost::shared_ptr<ICIMPropertyDecl> p(d->DeclaringClass()->Self(), const_cast<TRepPropertyDecl*>(d));
    if (!callback(p))
      return;
  }
}

void TRepClass::EnumerateOwnPropertyDecls(const TEnumerateCallback<ICIMPropertyDecl>& callback, TContextMap) const {
  // Those there when it began: the callback may declare more.
  boost::shared_ptr<TRepClass> self = Self();
  const size_t count = fOwnDecls.size();
  // Walked by index because a declaration made by the callback may reallocate fOwnDecls, which
  // would break an iterator.
  for (size_t i = 0; i < count; ++i)
    if (!callback(boost::shared_ptr<ICIMPropertyDecl>(self, fOwnDecls[i].get())))
      return;
}

// Makes the property on first use, starting from the declared default. Values are kept per class
// and per declaration: one set through a superclass is not seen through a subclass, and an
// override starts with a property of its own.
TRepProperty* TRepClass::StaticProperty(const TRepPropertyDecl* decl) {
  for (const std::unique_ptr<TRepProperty>& p : fStatic)
    if (p->Decl() == decl)
      return p.get();
  fStatic.push_back(std::unique_ptr<TRepProperty>(new TRepProperty(nullptr, decl, decl->GetDefaultValue())));
  return fStatic.back().get();
}

// An unknown name gives null here, whereas SetPropertyValue and GetPropertyDecl throw
// eStatusNotFound for it.
boost::shared_ptr<ICIMProperty> TRepClass::GetProperty(const std::string& name, TContextMap) {
  const TRepPropertyDecl* d = FindDecl(name, nullptr);
  if (!d)
    return boost::shared_ptr<ICIMProperty>();
  return boost::shared_ptr<ICIMProperty>(Self(), StaticProperty(d));
}

// Reading through a const class may still add the property to fStatic, as the first use does in
// the other overload.
boost::shared_ptr<const ICIMProperty> TRepClass::GetProperty(const std::string& name, TContextMap context) const {
  return const_cast<TRepClass*>(this)->GetProperty(name, context);
}

void TRepClass::SetPropertyValue(const std::string& name, const TCIMValue& value, TContextMap) {
  const TRepPropertyDecl* d = FindDecl(name, nullptr);
  if (!d)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  StaticProperty(d)->SetValue(value);
}

void TRepClass::EnumerateStaticProperties(const TEnumerateCallback<ICIMProperty>& callback, TContextMap) {
  const TInEffectPtr effective = InEffect();
  boost::shared_ptr<TRepClass> self = Self();
  for (const TRepPropertyDecl* d : effective->decls)
    if (!callback(boost::shared_ptr<ICIMProperty>(self, StaticProperty(d))))
      return;
}

boost::shared_ptr<ICIMInstance> TRepClass::AllocateInstance(TContextMap) {
  // Called for its exception only: no instance is made once the namespace is gone.
  LockNamespace();
  if (fIsRoot)
    Throw(TTAVIXStatusCode::eStatusNotSupported);
  return boost::make_shared<TRepInstance>(Self());
}

boost::shared_ptr<ICIMInstance> TRepClass::AllocateInstance(boost::shared_ptr<const ICIMInstance> instance,
                                                            TContextMap context) const {
  boost::shared_ptr<TRepNamespace> ns = LockNamespace();
  // A null source is allowed and gives a new instance with nothing copied into it.
  boost::shared_ptr<ICIMInstance> copy = const_cast<TRepClass*>(this)->AllocateInstance(context);
  if (instance)
    CopySetProperties(*boost::const_pointer_cast<ICIMInstance>(instance), *copy, ns);
  return copy;
}

boost::shared_ptr<ICIMInstance> TRepClass::GetInstance(const TCIMReference& reference, TContextMap) const {
  boost::shared_ptr<TRepNamespace> ns = LockNamespace();
  TRepInstance* instance = ns->Resolve(reference, this);
  if (!instance)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  return instance->Self();
}

bool TRepClass::EnumerateInstancesFrom(const TEnumerateCallback<ICIMInstance>& callback, bool deep) {
  // A copy: the callback may add or remove instances.
  const std::vector<boost::shared_ptr<TRepInstance>> instances(fInstances.begin(), fInstances.end());
  // The copy may still hold an instance that an earlier callback removed, so each is checked just
  // before it is delivered.
  for (const boost::shared_ptr<TRepInstance>& instance : instances)
    if (instance->InNamespace() && !callback(instance))
      return false;
  if (!deep)
    return true;
  // The walk reaches each class below by itself, so each is asked for its own instances only.
  // Passing `deep` on would deliver instances of lower classes repeatedly.
  return EachClassBelow(*this, [&callback](const boost::shared_ptr<TRepClass>& sub) {
    return sub->EnumerateInstancesFrom(callback, false);
  });
}

void TRepClass::EnumerateInstances(const TEnumerateCallback<ICIMInstance>& callback, bool deep, TContextMap) {
  // Holds the namespace while the callbacks run, after checking that it is still there.
  boost::shared_ptr<TRepNamespace> ns = LockNamespace();
  EnumerateInstancesFrom(callback, deep);
}

boost::shared_ptr<ICIMMethodDecl> TRepClass::AllocateMethodDecl(const std::string& name, TCIMValue::TCIMType type,
                                                                TContextMap) {
  if (name.empty())
    Throw(TTAVIXStatusCode::eStatusFailed);
  // Method names must differ without case within one class. Superclasses are not looked at, so
  // repeating one of their names overrides that method.
  for (const std::unique_ptr<TRepMethodDecl>& m : fOwnMethods)
    if (EqualNoCase(m->Name(), name))
      Throw(TTAVIXStatusCode::eStatusFailed);
  fOwnMethods.push_back(std::unique_ptr<TRepMethodDecl>(new TRepMethodDecl(this, name, type)));
  BumpSchemaGeneration();
  return boost::shared_ptr<ICIMMethodDecl>(Self(), fOwnMethods.back().get());
}

boost::shared_ptr<ICIMMethodDecl> TRepClass::AllocateMethodDecl(boost::shared_ptr<const ICIMMethodDecl> declaration,
                                                                TContextMap context) {
  if (!declaration)
    Throw(TTAVIXStatusCode::eStatusFailed);
  boost::shared_ptr<ICIMMethodDecl> copy =
      AllocateMethodDecl(declaration->GetName(context), declaration->GetType(), context);
  declaration->EnumerateQualifiers([&](boost::shared_ptr<ICIMQualifier> q) {
    if (!q->IsPropagated())
      copy->AddQualifier(copy->AllocateQualifier(q));
    return true;
  });
  return copy;
}

boost::shared_ptr<const ICIMMethodDecl> TRepClass::GetMethodDecl(const std::string& name, TContextMap) const {
  // Searches from this class upwards, so an override is found before the method it replaces. The
  // root is left out, as it is in EnumerateMethodDecls.
  for (const TRepClass* c = this; c && !c->fIsRoot; c = c->fSuper.get())
    for (const std::unique_ptr<TRepMethodDecl>& m : c->fOwnMethods)
      if (EqualNoCase(m->Name(), name))
        return boost::shared_ptr<const ICIMMethodDecl>(c->Self(), m.get());
  Throw(TTAVIXStatusCode::eStatusNotFound);
}

// Lists superclass methods first and lets an override take the place of what it replaces. With
// Start and Stop above and stop and Reset here, the order is Start, stop, Reset, where stop is
// this class's own.
void TRepClass::EnumerateMethodDecls(const TEnumerateCallback<ICIMMethodDecl>& callback, TContextMap) const {
  std::vector<const TRepClass*> chain;
  for (const TRepClass* c = this; c && !c->fIsRoot; c = c->fSuper.get())
    chain.insert(chain.begin(), c);
  std::vector<TRepMethodDecl*> methods;
  for (const TRepClass* c : chain) {
    for (const std::unique_ptr<TRepMethodDecl>& m : c->fOwnMethods) {
      bool replaced = false;
      // `seen` refers to the slot in `methods`, so assigning to it replaces the entry where it
      // stands.
      for (TRepMethodDecl*& seen : methods) {
        if (EqualNoCase(seen->Name(), m->Name())) {
          seen = m.get();
          replaced = true;
          break;
        }
      }
      if (!replaced)
        methods.push_back(m.get());
    }
  }
  for (TRepMethodDecl* m : methods)
    if (!callback(boost::shared_ptr<ICIMMethodDecl>(m->DeclaringClass()->Self(), m)))
      return;
}

bool TRepClass::operator==(boost::shared_ptr<const ICIMClass> other) const {
  return other.get() == static_cast<const ICIMClass*>(this);
}

// Orders by ownership, not by name or hierarchy: pointers that share one owner are equivalent.
// This suits keys of ordered containers, but the order means nothing to a reader.
bool TRepClass::operator<(boost::shared_ptr<const ICIMClass> other) const {
  boost::shared_ptr<const ICIMClass> self = Self();
  return self.owner_before(other);
}

void TRepClass::AddAssociationClass(boost::shared_ptr<ICIMClass> cls) {
  if (!cls)
    Throw(TTAVIXStatusCode::eStatusFailed);
  // Naming a class twice has no effect. The pointers are weak, so the list keeps no association
  // class alive, and entries that died stay until AssociationCandidates passes over them.
  for (const boost::weak_ptr<ICIMClass>& w : fAssociationClasses)
    if (w.lock() == cls)
      return;
  fAssociationClasses.push_back(cls);
}

// Lets go of the instances and of the static values. An instance held elsewhere outlives the
// clear, so its flag is taken back first; enumerations working on a copied list then skip it.
void TRepClass::Detach() {
  for (const boost::shared_ptr<TRepInstance>& instance : fInstances)
    instance->fInNamespace = false;
  fInstances.clear();
  // Static properties may be held from outside; only their values go.
  for (const std::unique_ptr<TRepProperty>& p : fStatic)
    p->Restore(TCIMValue::Null(p->Decl()->GetType()), false);
}

} // namespace NRepository
} // namespace NQORVTAVIX20
