// Namespaces of the repository: classes by name, qualifier declarations,
// and the instance indexes (by canonical path, and the association instances
// by the paths they refer to).
#include <algorithm>
#include <iterator>
#include <tavixcore/Repository.h>
#include "PathQuoting.h"
#include "RepositoryImpl.h"

namespace NQORVTAVIX20 {

namespace NRepository {

TRepNamespace::TRepNamespace(const boost::shared_ptr<INamespaceProvider>& provider) : fProvider(provider) {}

TRepNamespace::~TRepNamespace() {
  // Values may hold classes, so instances could keep their classes (and
  // each other) alive in cycles: empty every instance list.
  for (auto& entry : fClasses)
    entry.second->Detach();
  // The root class is not in fClasses, since AddClass refuses an empty name, so it is emptied
  // separately. It is null if Initialize was not called.
  if (fRoot)
    fRoot->Detach();
}

// Must run after construction, because shared_from_this needs an owning shared_ptr to exist
// already. The root class gets only a weak pointer back, so the namespace and its classes do not
// keep each other alive.
void TRepNamespace::Initialize() {
  fRoot = boost::make_shared<TRepClass>(boost::weak_ptr<TRepNamespace>(shared_from_this()), std::string(),
                                        boost::shared_ptr<TRepClass>(), true);
}

boost::shared_ptr<INamespaceProvider> TRepNamespace::GetNamespaceProvider(TContextMap) const { return fProvider; }

void TRepNamespace::SetUpcallNamespace(boost::shared_ptr<ICIMNamespace>) {
  Throw(TTAVIXStatusCode::eStatusNotSupported);
}

void TRepNamespace::AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace>, TContextMap) {
  Throw(TTAVIXStatusCode::eStatusNotSupported);
}

// The new class is only allocated: it cannot be found by name until AddClass registers it. No
// superclass means the root class.
boost::shared_ptr<ICIMClass> TRepNamespace::AllocateClass(const std::string& name,
                                                          boost::shared_ptr<ICIMClass> superclass, TContextMap) {
  if (name.empty())
    Throw(TTAVIXStatusCode::eStatusFailed);
  boost::shared_ptr<TRepClass> super = fRoot;
  if (superclass) {
    boost::shared_ptr<TRepClass> rep = boost::dynamic_pointer_cast<TRepClass>(superclass);
    // A superclass that is registered here is used as it is. One from another namespace, or one
    // not yet added, stands only for its name, and the class registered here under that name takes
    // its place.
    if (rep && rep->InNamespace() && rep->PeekNamespace().get() == this) {
      super = rep;
    } else {
      super = FindClass(superclass->GetName());
      if (!super)
        Throw(TTAVIXStatusCode::eStatusNotFound);
    }
  }
  return boost::make_shared<TRepClass>(boost::weak_ptr<TRepNamespace>(shared_from_this()), name, super, false);
}

// Copies a class, possibly from another namespace, taking only what it declares itself; inherited
// parts are to come from the superclass found here. That superclass must therefore be registered
// before its subclasses are copied, or the call throws before anything is allocated.
boost::shared_ptr<ICIMClass> TRepNamespace::AllocateClass(boost::shared_ptr<ICIMClass> cls, TContextMap context) {
  if (!cls)
    Throw(TTAVIXStatusCode::eStatusFailed);
  boost::shared_ptr<ICIMClass> super;
  if (!cls->IsRootClass(context)) {
    boost::shared_ptr<ICIMClass> sourceSuper = cls->GetSuperClass(context);
    if (sourceSuper) {
      super = FindClass(sourceSuper->GetName());
      if (!super)
        Throw(TTAVIXStatusCode::eStatusNotFound);
    }
  }
  const std::string name = cls->GetName(context);
  boost::shared_ptr<ICIMClass> copy = AllocateClass(name, super, context);
  // Propagated qualifiers are left out, since copying them would make inherited qualifiers the
  // copy's own.
  cls->EnumerateQualifiers([&](boost::shared_ptr<ICIMQualifier> q) {
    if (!q->IsPropagated())
      copy->AddQualifier(copy->AllocateQualifier(q));
    return true;
  });
  // A class view of another namespace may report its declarations' class as
  // the class it shows, so the class of origin is compared by name.
  cls->EnumeratePropertyDecls(
      [&](boost::shared_ptr<ICIMPropertyDecl> d) {
        // A declaration without a class of origin, or with one of another name, is taken as
        // inherited and not copied.
        boost::shared_ptr<ICIMClass> origin = d->GetClass(context);
        if (origin && EqualNoCase(origin->GetName(context), name))
          copy->AllocatePropertyDecl(d, context);
        return true;
      },
      context);
  cls->EnumerateMethodDecls(
      [&](boost::shared_ptr<ICIMMethodDecl> m) {
        boost::shared_ptr<ICIMClass> origin = m->GetClass(context);
        if (origin && EqualNoCase(origin->GetName(context), name))
          copy->AllocateMethodDecl(m, context);
        return true;
      },
      context);
  return copy;
}

// Returns null for an unknown name. LookupClass passes that null on, while GetClass turns it into
// an exception.
boost::shared_ptr<TRepClass> TRepNamespace::FindClass(const std::string& name) const {
  TNoCaseMap<boost::shared_ptr<TRepClass>>::const_iterator it = fClasses.find(name);
  return it == fClasses.end() ? boost::shared_ptr<TRepClass>() : it->second;
}

boost::shared_ptr<ICIMClass> TRepNamespace::GetClass(const std::string& name, TContextMap) {
  boost::shared_ptr<TRepClass> cls = FindClass(name);
  if (!cls)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  return cls;
}

boost::shared_ptr<ICIMClass> TRepNamespace::LookupClass(const std::string& name, TContextMap) {
  return FindClass(name);
}

boost::shared_ptr<ICIMClass> TRepNamespace::GetRootClass() { return fRoot; }

// Visits the direct subclasses of the root class only. The namespace holds itself during the walk,
// as a callback might drop the last outside pointer to it.
void TRepNamespace::EnumerateRootClasses(const TEnumerateCallback<ICIMClass>& callback, TContextMap) {
  boost::shared_ptr<TRepNamespace> self = shared_from_this();
  for (const boost::shared_ptr<TRepClass>& cls : fRoot->SubClasses())
    if (!callback(cls))
      return;
}

void TRepNamespace::EnumerateProviders(const TEnumerateCallback<IProvider>&, TContextMap) {}

// Unlike AllocateClass, this registers the declaration at once. A name already taken, in whatever
// case, is refused, as is a value without a type.
boost::shared_ptr<ICIMQualifierDecl>
TRepNamespace::AllocateQualifierDecl(const std::string& name, const TCIMValue& value, ICIMQualifierDecl::EScope scope,
                                     ICIMQualifierDecl::EFlavor flavor, TContextMap) {
  if (name.empty() || value.GetType().GetCode() == TCIMValue::TCIMType::eNone)
    Throw(TTAVIXStatusCode::eStatusFailed);
  if (fQualifierDeclIndex.count(name))
    Throw(TTAVIXStatusCode::eStatusFailed);
  boost::shared_ptr<TRepQualifierDecl> decl = boost::make_shared<TRepQualifierDecl>(name, value, scope, flavor);
  // The size before the push is the position the new declaration will have: with two declarations
  // present, the third is indexed as 2. Lookups rely on these positions, so entries must not be
  // removed from or reordered in fQualifierDecls.
  fQualifierDeclIndex[name] = fQualifierDecls.size();
  fQualifierDecls.push_back(decl);
  return decl;
}

boost::shared_ptr<ICIMQualifierDecl>
TRepNamespace::AllocateQualifierDecl(boost::shared_ptr<ICIMQualifierDecl> declaration, TContextMap context) {
  if (!declaration)
    Throw(TTAVIXStatusCode::eStatusFailed);
  return AllocateQualifierDecl(declaration->GetName(), declaration->GetValue(), declaration->GetScope(),
                               declaration->GetFlavor(), context);
}

boost::shared_ptr<TRepQualifierDecl> TRepNamespace::FindQualifierDecl(const std::string& name) const {
  TNoCaseMap<size_t>::const_iterator it = fQualifierDeclIndex.find(name);
  return it == fQualifierDeclIndex.end() ? boost::shared_ptr<TRepQualifierDecl>() : fQualifierDecls[it->second];
}

boost::shared_ptr<ICIMQualifierDecl> TRepNamespace::GetQualifierDecl(const std::string& name, TContextMap) const {
  boost::shared_ptr<TRepQualifierDecl> decl = FindQualifierDecl(name);
  if (!decl)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  return decl;
}

boost::shared_ptr<ICIMQualifierDecl> TRepNamespace::LookupQualifierDecl(const std::string& name, TContextMap) const {
  return FindQualifierDecl(name);
}

// Walks a copy of the list, so a callback may allocate further declarations; those are not visited
// in this run.
void TRepNamespace::EnumerateQualifierDecls(const TEnumerateCallback<ICIMQualifierDecl>& callback, TContextMap) const {
  const std::vector<boost::shared_ptr<TRepQualifierDecl>> decls = fQualifierDecls;
  for (const boost::shared_ptr<TRepQualifierDecl>& decl : decls)
    if (!callback(decl))
      return;
}

void TRepNamespace::Subscribe(boost::shared_ptr<ICIMIndicationFilter>, const TEnumerateCallback<ICIMInstance>&) {
  Throw(TTAVIXStatusCode::eStatusNotImplemented);
}

std::vector<boost::shared_ptr<TRepClass>> TRepNamespace::AllClasses() const {
  std::vector<boost::shared_ptr<TRepClass>> result;
  result.reserve(fClasses.size());
  fRoot->Descendants(result);
  return result;
}

// The name must be new here and the superclass must already be registered in this same namespace,
// so a hierarchy is added from the top down. All checks come before the first change, so a refused
// class leaves the namespace as it was.
void TRepNamespace::AddClass(const boost::shared_ptr<TRepClass>& cls) {
  if (cls->Name().empty() || FindClass(cls->Name()))
    Throw(TTAVIXStatusCode::eStatusFailed);
  TRepClass* super = cls->Super();
  if (!super || !super->InNamespace() || super->PeekNamespace().get() != this)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  fClasses[cls->Name()] = cls;
  super->fSubclasses.push_back(cls);
  cls->fInNamespace = true;
  // Handles the declarations the class received before it was added, once the class counts as part
  // of the namespace.
  for (const std::unique_ptr<TRepPropertyDecl>& d : cls->fOwnDecls)
    Declared(d.get());
}

// Links the instance into the path index, its class's list and, for associations, the referrer
// index. Only keyed classes use the path index, so a class without keys may have several instances
// with the same path. A duplicate key path throws before the instance is linked anywhere.
void TRepNamespace::AddInstance(const boost::shared_ptr<TRepInstance>& instance) {
  TRepClass* cls = instance->Class();
  std::string path = instance->BuildPath();
  const bool keyed = cls->HasKeys();
  if (keyed) {
    if (!fInstancesByPath.Insert(path, instance.get()))
      Throw(TTAVIXStatusCode::eStatusFailed);
  }
  cls->fInstances.push_back(instance);
  // Remembered so that RemoveInstance can erase the entry without searching. This needs a
  // container whose iterators stay valid while other instances come and go.
  instance->fPosition = std::prev(cls->fInstances.end());
  instance->fInNamespace = true;
  // From here on fPath must equal the text used in the path index, since RemoveInstance and
  // UpdateStored erase by it.
  instance->fPath.swap(path);
  // Done last, because indexing resolves each reference: an association that refers to itself is
  // found only once it is in the indexes and has its fPath.
  if (cls->IsAssociation()) {
    instance->fIndexedReferences = true;
    IndexReferences(instance.get());
  }
}

// The caller must hold the instance, as the last line may release its final owner in the class's
// list. Referrer entries that other associations have under this path are left in place: their
// references still name it, although it no longer resolves.
void TRepNamespace::RemoveInstance(TRepInstance* instance) {
  if (instance->fIndexedReferences) {
    UnindexReferences(instance);
    instance->fIndexedReferences = false;
  }
  fInstancesByPath.Erase(instance->fPath, instance);
  instance->fInNamespace = false;
  instance->Class()->fInstances.erase(instance->fPosition);
}

// Changes a value of a stored instance without letting the indexes go stale. Plain properties are
// just stored. A key may move the instance to another path, a scalar reference must move to
// another referrer list, and one property can be both.
void TRepNamespace::UpdateStored(TRepInstance* instance, TRepProperty* property, const TCIMValue& value) {
  TRepClass::TInEffectPtr hold;
  const std::vector<const TRepPropertyDecl*>& keys = instance->Class()->InEffect(hold).keys;
  const bool key = std::find(keys.begin(), keys.end(), property->Decl()) != keys.end();
  const bool reference = instance->fIndexedReferences && property->Decl()->IsScalarReference();
  if (!key && !reference) {
    property->Store(value);
    return;
  }
  // Kept so that a key collision can be undone completely, including whether the property counted
  // as set.
  const TCIMValue oldValue = property->GetValue();
  const bool oldSet = property->IsSet();
  if (reference)
    UnindexReference(instance, property);
  property->Store(value);
  if (key) {
    std::string path = instance->BuildPath();
    if (path != instance->fPath) {
      // Another instance already has the new path. Say Id goes from 1 to 2 while an instance with
      // 2 exists: the value 1 is put back, the reference is indexed again, and only then is the
      // error thrown, so the caller finds everything as before.
      if (fInstancesByPath.Find(path)) {
        property->Restore(oldValue, oldSet);
        if (reference)
          IndexReference(instance, property);
        Throw(TTAVIXStatusCode::eStatusFailed);
      }
      // The old entry has to be erased while fPath still holds the old text; the swap comes after
      // both index changes.
      fInstancesByPath.Erase(instance->fPath, instance);
      fInstancesByPath.Insert(path, instance);
      instance->fPath.swap(path);
    }
  }
  // Waits until the path is updated, because a reference to this same instance is indexed under
  // its current fPath.
  if (reference)
    IndexReference(instance, property);
}

TRepInstance* TRepNamespace::ResolveIn(const TRepClass* cls, const TCIMReference& reference) const {
  // Without keys a reference cannot tell instances apart, so the first one still in the namespace
  // is the answer. Subclasses are not searched in this case.
  if (!cls->HasKeys()) {
    for (const boost::shared_ptr<TRepInstance>& instance : cls->fInstances)
      if (instance->InNamespace())
        return instance.get();
    return nullptr;
  }
  std::string path;
  // Asks for the path without entering long key texts: a lookup should not add to the table, and a
  // text that has no number belongs to no indexed path.
  if (!cls->CanonicalPath(reference, false, path))
    return nullptr;
  if (TRepInstance* found = fInstancesByPath.Find(path))
    return found;
  // A reference may name an instance of a subclass by a superclass's name.
  const std::string keys = path.substr(cls->Name().size());
  // What follows the class name in the path is the same for subclasses with the same keys. For a
  // class Base, the path Base.Id=... leaves .Id=..., and for a subclass Sub the text Sub.Id=... is
  // looked up. The first subclass with a match wins.
  std::vector<boost::shared_ptr<TRepClass>> below;
  cls->Descendants(below);
  for (const boost::shared_ptr<TRepClass>& sub : below) {
    if (TRepInstance* found = fInstancesByPath.Find(sub->Name() + keys))
      return found;
  }
  return nullptr;
}

// Finds the stored instance a reference names, or null. `within` supplies the class when the
// reference names none, and otherwise limits the result to that class and its subclasses. With a
// null `within`, a reference without a class name resolves to nothing.
TRepInstance* TRepNamespace::Resolve(const TCIMReference& reference, const TRepClass* within) const {
  boost::shared_ptr<TRepClass> holder;
  const TRepClass* cls = within;
  if (!reference.GetClassName().empty()) {
    holder = FindClass(reference.GetClassName());
    // An unknown class name sets this to null on purpose; there is no falling back to `within`.
    cls = holder.get();
  }
  if (!cls || cls->IsRoot())
    return nullptr;
  if (within && !cls->IsA(within))
    return nullptr;
  return ResolveIn(cls, reference);
}

// Chooses the text a reference is indexed under, from best to last resort. A stored target gives
// its own path, so a reference made through a superclass name lands under the same key as one
// naming the real class. Without a target the named class gives its canonical path, and without a
// usable class the text is built from the reference alone.
std::string TRepNamespace::ReferenceKey(const TCIMReference& reference) const {
  if (TRepInstance* instance = Resolve(reference, nullptr))
    return instance->fPath;
  if (boost::shared_ptr<TRepClass> cls = FindClass(reference.GetClassName())) {
    std::string path;
    if (cls->CanonicalPath(reference, true, path))
      return path;
  }
  std::string path;
  // The result can be ignored: with `enter` true each unknown long text is given a number, so the
  // walk does not fail.
  IndexText(reference, true, path);
  return path;
}

// On false, `out` holds only the part written before the unknown text and must not be used as a
// path.
bool TLongKeys::IndexText(const TCIMReference& reference, bool enter, std::string& out) {
  out.clear();
  return Append(reference, enter, out);
}

// Appends the class name and key bindings, writing a string key longer than kLongKeyBytes as # and
// a number. Equal texts get the same number, so equal references still give equal paths while the
// index keys stay short. Returns false only when `enter` is false and a long text has no number
// yet.
bool TLongKeys::Append(const TCIMReference& reference, bool enter, std::string& out) {
  // The path text's own walk (TCIMReference::GetPath), keys in name order;
  // references nest no deeper than a reference may.
  out += reference.GetClassName();
  char separator = '.';
  bool known = true;
  reference.EnumerateKeyBindings([&](const std::string& name, const TCIMValue& value) {
    out += separator;
    separator = ',';
    out += name;
    out += '=';
    const bool scalar = !value.IsNull() && !value.IsArray();
    const int code = value.GetType().GetCode();
    // A reference as key value is written in brackets by the same rules. If a text inside it is
    // unknown, returning false ends the outer walk too.
    if (scalar && code == TCIMValue::TCIMType::eReference) {
      out += '(';
      known = Append(static_cast<TCIMReference>(value), enter, out);
      out += ')';
      return known;
    }
    // Nulls, arrays, other types and short strings are written out. The fixed radix of 10 makes
    // equal numbers give equal text, which path comparison depends on.
    if (!scalar || code != TCIMValue::TCIMType::eString || value.GetStringBytes().size() <= kLongKeyBytes) {
      AppendQuotedPathValue(out, value.ToString(10));
      return true;
    }
    const std::string_view text = value.GetStringBytes();
    // A copy of the text held here is known by where its bytes are, without
    // reading them.
    std::unordered_map<const char*, size_t>::const_iterator held = fByBytes.find(text.data());
    size_t number = held == fByBytes.end() ? 0 : held->second;
    // Zero means not found, as numbers start at 1. The second lookup compares contents, which
    // finds an equal text stored at a different address.
    if (!number) {
      std::unordered_map<std::string_view, size_t>::const_iterator found = fNumbers.find(text);
      number = found == fNumbers.end() ? 0 : found->second;
    }
    if (!number) {
      if (!enter) {
        known = false;
        return false;
      }
      // Both maps refer to the bytes of this stored value, by view and by address. Those bytes
      // must stay in place and alive as long as the map entries exist. The number is the size
      // after the push, so the first text is #1 and the third #3.
      fTexts.push_back(value);
      number = fTexts.size();
      fNumbers.emplace(fTexts.back().GetStringBytes(), number);
      fByBytes.emplace(fTexts.back().GetStringBytes().data(), number);
    }
    out += '#';
    out += std::to_string(number);
    return true;
  });
  return known;
}

// Returns a copy, so callers can add or remove associations while they go through the result.
std::vector<std::pair<TRepInstance*, const TRepProperty*>> TRepNamespace::Referrers(const std::string& path) const {
  auto it = fReferrers.find(path);
  if (it == fReferrers.end())
    return std::vector<std::pair<TRepInstance*, const TRepProperty*>>();
  return it->second;
}

void TRepNamespace::IndexReference(TRepInstance* instance, const TRepProperty* property) {
  if (property->GetValue().IsNull())
    return;
  // The key depends on what is stored at this moment and might come out differently later. It is
  // therefore recorded with the instance, and UnindexReference uses the recorded key instead of
  // computing it again.
  std::string key = ReferenceKey(static_cast<TCIMReference>(property->GetValue()));
  fReferrers[key].push_back(std::make_pair(instance, property));
  instance->fReferencePaths.push_back(std::make_pair(property, key));
}

// Removes the property's entries from both sides, the referrer lists and the instance's own
// record. The index does not advance after an erase, because the next entry has moved into that
// place.
void TRepNamespace::UnindexReference(TRepInstance* instance, const TRepProperty* property) {
  auto& paths = instance->fReferencePaths;
  for (size_t i = 0; i < paths.size();) {
    if (paths[i].first != property) {
      ++i;
      continue;
    }
    auto it = fReferrers.find(paths[i].second);
    if (it != fReferrers.end()) {
      auto& list = it->second;
      list.erase(std::remove(list.begin(), list.end(), std::make_pair(instance, property)), list.end());
      // Drops the empty list, so paths that are no longer referred to do not pile up in the map.
      if (list.empty())
        fReferrers.erase(it);
    }
    paths.erase(paths.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TRepNamespace::IndexReferences(TRepInstance* instance) {
  const TRepClass::TInEffectPtr effective = instance->Class()->InEffect();
  const std::vector<const TRepPropertyDecl*>& decls = effective->decls;
  for (size_t i = 0; i < decls.size(); ++i)
    if (decls[i]->IsScalarReference())
      IndexReference(instance, instance->FindProperty(decls[i], i));
}

void TRepNamespace::UnindexReferences(TRepInstance* instance) {
  // Each call erases at least the front entry, so the loop ends.
  while (!instance->fReferencePaths.empty())
    UnindexReference(instance, instance->fReferencePaths.front().first);
}

} // namespace NRepository

boost::shared_ptr<ICIMNamespace> TCIMRepository::AllocateNamespace(boost::shared_ptr<INamespaceProvider> provider) {
  boost::shared_ptr<NRepository::TRepNamespace> ns = boost::make_shared<NRepository::TRepNamespace>(provider);
  ns->Initialize();
  return ns;
}

} // namespace NQORVTAVIX20
