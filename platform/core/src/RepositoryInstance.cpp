// Instances of the repository and their properties.
#include <set>
#include "RepositoryImpl.h"

namespace NQORVTAVIX20 {
namespace NRepository {

// ---------------------------------------------------------------------------
// Properties

TRepProperty::TRepProperty(TRepInstance* owner, const TRepPropertyDecl* decl, const TCIMValue& initial)
    : fOwner(owner), fDecl(decl), fValue(initial), fSet(false) {}

const std::string& TRepProperty::GetName() const { return fDecl->Name(); }

TCIMValue::TCIMType TRepProperty::GetType() const { return fDecl->GetType(); }

bool TRepProperty::IsArray() const { return fDecl->IsArray(); }

// The value is brought to the declared type before anything is stored. With an owner the write
// goes through TRepInstance::Assign, which keeps the namespace's indexes in step when the property
// is a key or a reference; storing directly here would leave those indexes on the old value.
// Without an owner there is no index to keep.
void TRepProperty::SetValue(const TCIMValue& value) {
  TCIMValue converted = fDecl->Convert(value);
  if (fOwner)
    fOwner->Assign(this, converted);
  else
    Store(converted);
}

std::string TRepProperty::ToString(int radix) const {
  if (fValue.IsNull())
    return std::string();
  return fValue.ToString(radix);
}

// Shares ownership with the declaring class while pointing at the declaration, so a caller that
// keeps the result keeps the whole class alive and the pointer valid.
boost::shared_ptr<const ICIMPropertyDecl> TRepProperty::GetPropertyDecl() const {
  return boost::shared_ptr<const ICIMPropertyDecl>(fDecl->DeclaringClass()->Self(), fDecl);
}

void TRepProperty::SetOldValue(const TCIMValue& value) { fOld.reset(new TCIMValue(value)); }

// Without an old value this returns one shared null value. It is allocated once and not deleted,
// so the returned reference stays valid even while static objects are being destroyed.
const TCIMValue& TRepProperty::GetOldValue() const {
  static const TCIMValue* const kNone = new TCIMValue();
  return fOld ? *fOld : *kNone;
}

// ---------------------------------------------------------------------------
// Instances

TRepInstance::TRepInstance(const boost::shared_ptr<TRepClass>& cls)
    : fClass(cls), fInNamespace(false), fIndexedReferences(false) {
  fClass->fKeepsInEffect = true;
  const TRepClass::TInEffectPtr effective = fClass->InEffect();
  // Room for every declaration is taken up front, so filling the vector moves no property.
  // Property i belongs to declaration i, which is what makes the index hint of FindProperty work.
  fProps.reserve(effective->decls.size());
  for (const TRepPropertyDecl* d : effective->decls)
    fProps.emplace_back(this, d, d->GetDefaultValue());
}

// Tries the hinted slot, then the properties made with the instance, then the late ones, and last
// adds a late property with the default value. It therefore does not return null, and a lookup can
// grow fLate even through a const instance. A hint of fProps.size() fails the first test and goes
// straight to the scan. Late properties are held by pointer, so their addresses survive the growth
// of fLate.
TRepProperty* TRepInstance::FindProperty(const TRepPropertyDecl* decl, size_t hint) const {
  if (hint < fProps.size() && fProps[hint].Decl() == decl)
    return &fProps[hint];
  for (TRepProperty& p : fProps)
    if (p.Decl() == decl)
      return &p;
  for (const std::unique_ptr<TRepProperty>& p : fLate)
    if (p->Decl() == decl)
      return p.get();
  // Declared after the instance was made.
  fLate.push_back(
      std::unique_ptr<TRepProperty>(new TRepProperty(const_cast<TRepInstance*>(this), decl, decl->GetDefaultValue())));
  return fLate.back().get();
}

void TRepInstance::Validate(TContextMap) const { fClass->LockNamespace(); }

// Adding an instance a second time does nothing. The class must itself have been added to the
// namespace first, and the root class takes no instances. The duplicate check on the key path is
// left to TRepNamespace::AddInstance.
void TRepInstance::AddToNamespace(TContextMap) {
  boost::shared_ptr<TRepNamespace> ns = fClass->LockNamespace();
  if (fInNamespace)
    return;
  if (fClass->IsRoot())
    Throw(TTAVIXStatusCode::eStatusNotSupported);
  if (!fClass->InNamespace())
    Throw(TTAVIXStatusCode::eStatusNotFound);
  ns->AddInstance(Self());
}

void TRepInstance::RemoveFromNamespace(TContextMap) {
  boost::shared_ptr<TRepNamespace> ns = fClass->LockNamespace();
  if (!fInNamespace)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  // RemoveInstance erases the class's list entry, which may be the last owner of this object. The
  // local pointer keeps the instance alive until the call is over.
  boost::shared_ptr<TRepInstance> self = Self();
  ns->RemoveInstance(this);
}

boost::shared_ptr<ICIMClass> TRepInstance::GetClass(TContextMap) const { return fClass; }

boost::shared_ptr<ICIMNamespace> TRepInstance::GetNamespace(TContextMap) const { return fClass->LockNamespace(); }

// Builds the text under which the namespace indexes this instance: class name plus key values,
// with long key strings replaced by numbers. With `enter` false, a long text the namespace has no
// number for gives an empty string. Without a namespace the plain reference path is returned. A
// path of 400 bytes may keep 164 spare bytes (400 / 4 + 64) before it is shrunk.
std::string TRepInstance::BuildPath(bool enter) const {
  TCIMReference ref(fClass->Name());
  // Declared ahead of the loop so that what InEffect hands out stays held while the keys are
  // walked.
  TRepClass::TInEffectPtr hold;
  for (const TRepPropertyDecl* key : fClass->InEffect(hold).keys)
    ref.AddKeyValue(key->Name(), FindProperty(key, fProps.size())->GetValue());
  boost::shared_ptr<TRepNamespace> ns = fClass->PeekNamespace();
  std::string path;
  if (!ns)
    return ref.GetPath();
  if (!ns->IndexText(ref, enter, path))
    return std::string();
  // An instance keeps its path for life: a long one without the room its
  // text grew into.
  if (path.capacity() - path.size() > path.size() / 4 + 64)
    path.shrink_to_fit();
  return path;
}

// Carries the key values themselves, not the numbers that BuildPath may put in place of long
// texts, so the result can be used outside the index. The namespace is attached only if it still
// exists.
TCIMReference TRepInstance::GetReference(TContextMap) const {
  boost::shared_ptr<TRepNamespace> ns = fClass->PeekNamespace();
  TCIMReference ref = ns ? TCIMReference(fClass->Name(), ns) : TCIMReference(fClass->Name());
  TRepClass::TInEffectPtr hold;
  for (const TRepPropertyDecl* key : fClass->InEffect(hold).keys)
    ref.AddKeyValue(key->Name(), FindProperty(key, fProps.size())->GetValue());
  return ref;
}

// An unknown name gives a null pointer here, while SetPropertyValue throws for it. The result
// shares ownership with the instance, so a held property keeps its instance alive.
boost::shared_ptr<ICIMProperty> TRepInstance::GetProperty(const std::string& name, TContextMap) {
  size_t index = 0;
  const TRepPropertyDecl* d = fClass->FindDecl(name, &index);
  if (!d)
    return boost::shared_ptr<ICIMProperty>();
  return boost::shared_ptr<ICIMProperty>(Self(), FindProperty(d, index));
}

boost::shared_ptr<const ICIMProperty> TRepInstance::GetProperty(const std::string& name, TContextMap context) const {
  return const_cast<TRepInstance*>(this)->GetProperty(name, context);
}

void TRepInstance::SetPropertyValue(const std::string& name, const TCIMValue& value, TContextMap) {
  size_t index = 0;
  const TRepPropertyDecl* d = fClass->FindDecl(name, &index);
  if (!d)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  FindProperty(d, index)->SetValue(value);
}

// The instance and one list of declarations are held for the whole walk, so the index stays a
// matching hint whatever the callback does. The walk ends when the callback returns false.
void TRepInstance::EnumerateProperties(const TEnumerateCallback<ICIMProperty>& callback, TContextMap) {
  boost::shared_ptr<TRepInstance> self = Self();
  const TRepClass::TInEffectPtr effective = fClass->InEffect();
  const std::vector<const TRepPropertyDecl*>& decls = effective->decls;
  for (size_t i = 0; i < decls.size(); ++i)
    if (!callback(boost::shared_ptr<ICIMProperty>(self, FindProperty(decls[i], i))))
      return;
}

// An instance outside a namespace, or one whose namespace is gone, has no index to maintain and
// just stores the value. Otherwise UpdateStored does the write, and it throws if a new key value
// would collide with another instance.
void TRepInstance::Assign(TRepProperty* property, const TCIMValue& value) {
  boost::shared_ptr<TRepNamespace> ns = fInNamespace ? fClass->PeekNamespace() : boost::shared_ptr<TRepNamespace>();
  if (!ns) {
    property->Store(value);
    return;
  }
  ns->UpdateStored(this, property, value);
}

namespace {
typedef std::vector<std::pair<boost::shared_ptr<TRepInstance>, const TRepProperty*>> TReferrerList;

// The association instances that refer to `path`, held while the caller's
// callbacks run (they may remove them from the namespace).
TReferrerList HeldReferrers(const TRepNamespace& ns, const std::string& path) {
  // Referrers returns a copy of its list, so this loop does not depend on the index staying
  // unchanged. Each property pointer lies inside the instance held beside it and is good only as
  // long as that instance is held.
  TReferrerList result;
  for (const auto& entry : ns.Referrers(path))
    result.push_back(std::make_pair(entry.first->Self(), entry.second));
  return result;
}
} // namespace

// Goes from this instance to the associations that refer to it, and from each of those through its
// other reference properties to the far instances. If an association has Left naming us and Right
// naming B, the referrer list holds the pair (association, Left); Left is skipped, Right is
// resolved and B is delivered. An unknown class name in a filter gives no results, not an error.
void TRepInstance::Associators(const TEnumerateCallback<ICIMInstance>& callback, const std::string& assocClass,
                               const std::string& resultClass, const std::string& role, const std::string& resultRole,
                               TContextMap) {
  boost::shared_ptr<TRepInstance> self = Self();
  boost::shared_ptr<TRepNamespace> ns = fClass->LockNamespace();
  boost::shared_ptr<TRepClass> assocFilter, resultFilter;
  if (!assocClass.empty() && !(assocFilter = ns->FindClass(assocClass)))
    return;
  if (!resultClass.empty() && !(resultFilter = ns->FindClass(resultClass)))
    return;
  // A stored instance has its path at hand. Otherwise the path is built without entering long key
  // texts, so a mere query does not grow the namespace's table.
  const TReferrerList referrers = HeldReferrers(*ns, fInNamespace ? fPath : BuildPath(false));
  std::set<const TRepInstance*> seen;
  std::set<const TRepInstance*> delivered;
  for (const auto& entry : referrers) {
    TRepInstance* assoc = entry.first.get();
    // The list has one entry per referring property, so an association with two references to us
    // turns up twice but is handled once. The namespace test is repeated here because an earlier
    // callback may have removed the association.
    if (!seen.insert(assoc).second || !assoc->InNamespace())
      continue;
    if (assocFilter && !assoc->Class()->IsA(assocFilter.get()))
      continue;
    // The properties through which this association refers to us.
    std::vector<const TRepProperty*> mine;
    for (const auto& other : referrers)
      if (other.first.get() == assoc && (role.empty() || EqualNoCase(other.second->GetName(), role)))
        mine.push_back(other.second);
    if (mine.empty())
      continue;
    const TRepClass::TInEffectPtr effective = assoc->Class()->InEffect();
    const std::vector<const TRepPropertyDecl*>& decls = effective->decls;
    for (size_t i = 0; i < decls.size(); ++i) {
      const TRepPropertyDecl* d = decls[i];
      if (!d->IsScalarReference() || (!resultRole.empty() && !EqualNoCase(d->Name(), resultRole)))
        continue;
      const TRepProperty* far = assoc->FindProperty(d, i);
      // Skips the near end only when a single property leads to us. If Left and Right both name us
      // and no role is given, `mine` has two entries, neither is skipped, and this instance is
      // delivered as its own associate.
      if (mine.size() == 1 && mine[0] == far)
        continue;
      if (far->GetValue().IsNull())
        continue;
      // The class is taken from the reference itself. A reference whose target is not stored
      // resolves to null and is passed over.
      TRepInstance* result = ns->Resolve(static_cast<TCIMReference>(far->GetValue()), nullptr);
      if (!result || (resultFilter && !result->Class()->IsA(resultFilter.get())))
        continue;
      // Two associations may lead to the same instance; it is reported once, and marked before the
      // callback runs.
      if (delivered.insert(result).second && !callback(result->Self()))
        return;
    }
  }
}

// Reports each referring association once, however many of its properties lead here. As in
// Associators, the referrers are collected and held before the first callback, and an unknown
// result class yields nothing.
void TRepInstance::References(const TEnumerateCallback<ICIMInstance>& callback, const std::string& resultClass,
                              const std::string& role, TContextMap) {
  boost::shared_ptr<TRepInstance> self = Self();
  boost::shared_ptr<TRepNamespace> ns = fClass->LockNamespace();
  boost::shared_ptr<TRepClass> filter;
  if (!resultClass.empty() && !(filter = ns->FindClass(resultClass)))
    return;
  const TReferrerList referrers = HeldReferrers(*ns, fInNamespace ? fPath : BuildPath(false));
  std::set<const TRepInstance*> delivered;
  for (const auto& entry : referrers) {
    TRepInstance* assoc = entry.first.get();
    if (!assoc->InNamespace() || delivered.count(assoc))
      continue;
    // A failed role test must not mark the association as delivered: a later entry for the same
    // association may come from the property with the wanted role.
    if (!role.empty() && !EqualNoCase(entry.second->GetName(), role))
      continue;
    if (filter && !assoc->Class()->IsA(filter.get()))
      continue;
    delivered.insert(assoc);
    if (!callback(entry.first))
      return;
  }
}

} // namespace NRepository
} // namespace NQORVTAVIX20
