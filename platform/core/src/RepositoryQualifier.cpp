// Helpers of the repository, qualifier declarations and qualifiers.
#include <atomic>
#include "RepositoryImpl.h"

namespace NQORVTAVIX20 {
namespace NRepository {

namespace {
std::atomic<uint64_t> gSchemaGeneration(1);

// Maps only A to Z and ignores the locale; other bytes, including those of multi-byte characters,
// pass unchanged. For Q the offset from A is 16, which added to a gives q.
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

// Names that differ only in ASCII case, such as Name and NAME, must hash alike, or a map that
// ignores case would look for them in different buckets.
size_t TNoCaseHash::operator()(const std::string& s) const {
  // FNV-1a over the lower-cased bytes.
  uint64_t h = 1469598103934665603ull;
  for (char c : s) {
    // The cast keeps a byte above 127 in the range 128 to 255. Where char is signed, such a byte
    // would otherwise be sign-extended and flip the upper bits of the hash as well.
    h ^= static_cast<unsigned char>(Lower(c));
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

// Does not return. Callers use it as the end of a failed check and go on to use the checked
// pointer without an else.
void Throw(int code) { throw TTAVIXException(code); }

// Relaxed ordering makes the count itself atomic but does not order the schema changes around it.
uint64_t SchemaGeneration() { return gSchemaGeneration.load(std::memory_order_relaxed); }
void BumpSchemaGeneration() { gSchemaGeneration.fetch_add(1, std::memory_order_relaxed); }

// Brings a value to a declared type. A declared type of eNone accepts the value as it is. A null
// stays null but takes on the declared type, and for references the referenced class as well, so
// its type can still be asked for.
TCIMValue ConvertToDeclared(const TCIMValue& value, const TCIMValue::TCIMType& type,
                            const boost::shared_ptr<ICIMClass>& refClass) {
  if (type.GetCode() == TCIMValue::TCIMType::eNone)
    return value;
  const bool isReference = type.GetElementCode() == TCIMValue::TCIMType::eReference;
  if (value.IsNull()) {
    if (isReference && refClass)
      return TCIMValue::NullReference(refClass, type.IsArray());
    return TCIMValue::Null(type);
  }
  TCIMValue converted = value.GetType() == type ? value : value.ConvertTo(type);
  // Applies even when no conversion was needed: equal types do not mean that the value already
  // carries the declared class.
  if (isReference && refClass)
    converted.SetReferencedClass(refClass);
  return converted;
}

// The type is checked before the cast, so a string or a number does not count as true, whatever it
// contains. Nulls and arrays are false as well.
bool IsTrue(const TCIMValue& value) {
  if (value.IsNull() || value.IsArray() || value.GetType().GetCode() != TCIMValue::TCIMType::eBoolean)
    return false;
  return static_cast<bool>(value);
}

// Returns a copy whose references point to the given namespace; the value passed in is not
// changed. The element type is tested, so one check covers single references and arrays.
TCIMValue RebindReferences(const TCIMValue& value, const boost::shared_ptr<ICIMNamespace>& ns) {
  if (value.IsNull() || value.GetType().GetElementCode() != TCIMValue::TCIMType::eReference)
    return value;
  if (!value.IsArray()) {
    TCIMReference ref = static_cast<TCIMReference>(value);
    ref.SetNamespace(ns);
    return TCIMValue(ref);
  }
  // Each element goes through this function again and takes the scalar branch, while a null
  // element comes back unchanged. The array is rebuilt with its original type and maximum size.
  std::vector<TCIMValue> elements = static_cast<std::vector<TCIMValue>>(value);
  for (TCIMValue& e : elements)
    e = RebindReferences(e, ns);
  return TCIMValue(value.GetType(), value.GetArrayMaxSize(), elements);
}

// ---------------------------------------------------------------------------

TRepQualifierDecl::TRepQualifierDecl(const std::string& name, const TCIMValue& value, EScope scope, EFlavor flavor)
    : fName(name), fValue(value), fScope(scope), fFlavor(flavor) {}

TRepQualifier::TRepQualifier(const std::string& name, const TCIMValue& value, ICIMQualifierDecl::EFlavor flavor,
                             const boost::shared_ptr<const ICIMQualifierDecl>& decl, bool propagated)
    : fName(name), fValue(value), fFlavor(flavor), fDecl(decl), fPropagated(propagated) {}

// Makes a marked copy, because the original is still the declaring element's own qualifier and
// must not be marked as propagated.
boost::shared_ptr<TRepQualifier> TRepQualifier::AsPropagated() const {
  return boost::make_shared<TRepQualifier>(fName, fValue, fFlavor, fDecl, true);
}

// ---------------------------------------------------------------------------

TQualifierHolder::~TQualifierHolder() {}

boost::shared_ptr<const TRepQualifier> TQualifierHolder::FindOwnQualifier(const std::string& name) const {
  const size_t at = fQualifierIndex.Find(name, fQualifiers.size(), QualifierNames());
  return at == TNameIndex::npos ? boost::shared_ptr<const TRepQualifier>() : fQualifiers[at];
}

// The element's own qualifier wins; otherwise the nearest ancestor that has the name decides.
// `propagated` is true only when an ancestor's qualifier is returned.
boost::shared_ptr<const TRepQualifier> TQualifierHolder::FindEffectiveQualifier(const std::string& name,
                                                                                bool& propagated) const {
  propagated = false;
  if (boost::shared_ptr<const TRepQualifier> own = FindOwnQualifier(name))
    return own;
  // Bounded by the depth of the hierarchy: every parent is a distinct,
  // older element.
  for (const TQualifierHolder* parent = QualifierParent(); parent; parent = parent->QualifierParent()) {
    if (boost::shared_ptr<const TRepQualifier> q = parent->FindOwnQualifier(name)) {
      // A qualifier that is not passed on still hides those above it. If the grandparent's would
      // pass on but the parent has one of that name that does not, the element gets none.
      if (!q->PassesOn())
        return boost::shared_ptr<const TRepQualifier>();
      propagated = true;
      return q;
    }
  }
  return boost::shared_ptr<const TRepQualifier>();
}

// A missing qualifier counts as false, the same as one with a null or non-boolean value.
bool TQualifierHolder::EffectiveQualifierIsTrue(const std::string& name) const {
  bool propagated = false;
  boost::shared_ptr<const TRepQualifier> q = FindEffectiveQualifier(name, propagated);
  return q && IsTrue(q->GetValue());
}

void TQualifierHolder::AddOwnQualifier(const boost::shared_ptr<ICIMQualifier>& qualifier) {
  if (!qualifier)
    Throw(TTAVIXStatusCode::eStatusFailed);
  // One of our own qualifiers is taken as it is and shared with the caller. A foreign or
  // propagated one is rebuilt as an unpropagated copy, since what is stored here has to count as
  // the element's own.
  boost::shared_ptr<TRepQualifier> own = boost::dynamic_pointer_cast<TRepQualifier>(qualifier);
  if (!own || own->IsPropagated())
    own = boost::make_shared<TRepQualifier>(qualifier->GetName(), qualifier->GetValue(), qualifier->GetFlavor(),
                                            qualifier->GetQualifierDecl(), false);
  if (own->GetName().empty())
    Throw(TTAVIXStatusCode::eStatusFailed);
  const size_t at = fQualifierIndex.Find(own->GetName(), fQualifiers.size(), QualifierNames());
  if (at != TNameIndex::npos) {
    // The same name without case: where the index has it.
    fQualifiers[at] = own;
  } else {
    // The index is told only after the push, because it is given the new count and reads the names
    // from the list. Replacing in the other branch keeps the position, so the index needs no
    // change there.
    fQualifiers.push_back(own);
    fQualifierIndex.Added(fQualifiers.size(), QualifierNames());
  }
  // Comes after the change, and for a replacement as well as for a new qualifier, since both can
  // alter what subclasses inherit.
  BumpSchemaGeneration();
}

// Converts the value to the declaration's type and returns a qualifier that is not attached yet;
// AddOwnQualifier does that.
boost::shared_ptr<ICIMQualifier> TQualifierHolder::MakeQualifier(const boost::shared_ptr<const ICIMQualifierDecl>& decl,
                                                                 const TCIMValue& value,
                                                                 ICIMQualifierDecl::EFlavor flavor) const {
  if (!decl)
    Throw(TTAVIXStatusCode::eStatusFailed);
  TCIMValue converted = ConvertToDeclared(value, decl->GetType(), boost::shared_ptr<ICIMClass>());
  return boost::make_shared<TRepQualifier>(decl->GetName(), converted, flavor, decl, false);
}

// The declaration is looked up by name in this element's namespace and not taken from the source,
// which may belong to another one. It stays null if there is no namespace or no such declaration.
boost::shared_ptr<ICIMQualifier>
TQualifierHolder::CopyQualifier(const boost::shared_ptr<const ICIMQualifier>& q) const {
  if (!q)
    Throw(TTAVIXStatusCode::eStatusFailed);
  boost::shared_ptr<const ICIMQualifierDecl> decl;
  if (boost::shared_ptr<TRepNamespace> ns = QualifierNamespace())
    decl = ns->FindQualifierDecl(q->GetName());
  return boost::make_shared<TRepQualifier>(q->GetName(), q->GetValue(), q->GetFlavor(), decl, false);
}

// An inherited qualifier is returned as a marked copy, an own one as the stored object, and a
// missing one as null.
boost::shared_ptr<const ICIMQualifier> TQualifierHolder::LookupEffectiveQualifier(const std::string& name) const {
  bool propagated = false;
  boost::shared_ptr<const TRepQualifier> q = FindEffectiveQualifier(name, propagated);
  if (q && propagated)
    return q->AsPropagated();
  return q;
}

boost::shared_ptr<const ICIMQualifier> TQualifierHolder::GetEffectiveQualifier(const std::string& name) const {
  boost::shared_ptr<const ICIMQualifier> q = LookupEffectiveQualifier(name);
  if (!q)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  return q;
}

// Lists the own qualifiers first, then what the parent has in effect, minus those not passed on
// and those hidden by an own qualifier of the same name. Each level filters in turn, which gives
// the same answer as FindEffectiveQualifier. The flag is true for inherited entries.
void TQualifierHolder::CollectEffective(std::vector<std::pair<boost::shared_ptr<TRepQualifier>, bool>>& out) const {
  for (const boost::shared_ptr<TRepQualifier>& q : fQualifiers)
    out.push_back(std::make_pair(q, false));
  if (const TQualifierHolder* parent = QualifierParent()) {
    std::vector<std::pair<boost::shared_ptr<TRepQualifier>, bool>> inherited;
    parent->CollectEffective(inherited);
    for (const auto& entry : inherited)
      if (entry.first->PassesOn() && !FindOwnQualifier(entry.first->GetName()))
        out.push_back(std::make_pair(entry.first, true));
  }
}

void TQualifierHolder::EnumerateOwn(const TEnumerateCallback<ICIMQualifier>& callback) const {
  // Those there when it began, each held: the callback may add or replace.
  const size_t count = fQualifiers.size();
  // The second bound protects the access should the list have become shorter during a callback.
  for (size_t i = 0; i < count && i < fQualifiers.size(); ++i) {
    boost::shared_ptr<ICIMQualifier> q = fQualifiers[i];
    if (!callback(q))
      return;
  }
}

// Collects everything before the first callback, so a callback may change qualifiers without
// disturbing the walk. It then still sees the state from the start.
void TQualifierHolder::EnumerateEffectiveQualifiers(const TEnumerateCallback<ICIMQualifier>& callback) const {
  std::vector<std::pair<boost::shared_ptr<TRepQualifier>, bool>> all;
  CollectEffective(all);
  for (const auto& entry : all) {
    boost::shared_ptr<ICIMQualifier> q = entry.second ? entry.first->AsPropagated() : entry.first;
    if (!callback(q))
      return;
  }
}

} // namespace NRepository
} // namespace NQORVTAVIX20
