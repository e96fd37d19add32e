#include <saxreader/CIMSaxReader.h>

#include <cstring>
#include <set>
#include <functional>
#include <string>
#include <boost/make_shared.hpp>
#include <unordered_map>
#include <utility>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

typedef TCIMValue::TCIMType TType;
typedef std::map<std::string, std::string> TAttributes;

const size_t kTypeSlots = 32;

enum EElement {
  eNoElement,
  eCIM,
  eDeclaration,
  eDeclGroup,
  eQualifierDecl,
  eScope,
  eValueObject,
  eClass,
  eInstance,
  eQualifier,
  eProperty,
  ePropertyArray,
  ePropertyReference,
  eValue,
  eValueArray,
  eValueReference,
  eClassName,
  eInstanceName,
  eKeyBinding,
  eKeyValue
};

// Names here are a few bytes long and mostly differ in the first: a plain
// loop settles them sooner than a call of strlen or memcmp.
inline bool SameName(const char* a, const char* b) {
  for (; *a == *b; ++a, ++b)
    if (!*a) return true;
  return false;
}

inline bool SameName(const std::string& a, const char* b) {
  const size_t size = a.size();
  for (size_t i = 0; i < size; ++i)
    if (a[i] != b[i] || !b[i]) return false;
  return b[size] == '\0';
}

inline bool SameName(const std::string& a, const std::string& b) {
  const size_t size = a.size();
  if (b.size() != size) return false;
  for (size_t i = 0; i < size; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

struct TElementName {
  const char* name;
  EElement element;
};

// By initial, the most frequent first.
const TElementName kC[] = {{"CLASS", eClass}, {"CLASSNAME", eClassName}, {"CIM", eCIM}};
const TElementName kD[] = {{"DECLGROUP", eDeclGroup}, {"DECLARATION", eDeclaration}};
const TElementName kI[] = {{"INSTANCE", eInstance}, {"INSTANCENAME", eInstanceName}};
const TElementName kK[] = {{"KEYVALUE", eKeyValue}, {"KEYBINDING", eKeyBinding}};
const TElementName kP[] = {
    {"PROPERTY", eProperty}, {"PROPERTY.ARRAY", ePropertyArray}, {"PROPERTY.REFERENCE", ePropertyReference}};
const TElementName kQ[] = {{"QUALIFIER", eQualifier}, {"QUALIFIER.DECLARATION", eQualifierDecl}};
const TElementName kS[] = {{"SCOPE", eScope}};
const TElementName kV[] = {
    {"VALUE", eValue}, {"VALUE.OBJECT", eValueObject}, {"VALUE.ARRAY", eValueArray}, {"VALUE.REFERENCE", eValueReference}};

template <size_t N>
EElement LookupIn(const TElementName (&names)[N], const char* name) {
  for (const TElementName& e : names)
    if (SameName(e.name, name)) return e.element;
  return eNoElement;
}

EElement LookupElement(const char* name) {
  switch (name[0]) {
  case 'C': return LookupIn(kC, name);
  case 'D': return LookupIn(kD, name);
  case 'I': return LookupIn(kI, name);
  case 'K': return LookupIn(kK, name);
  case 'P': return LookupIn(kP, name);
  case 'Q': return LookupIn(kQ, name);
  case 'S': return LookupIn(kS, name);
  case 'V': return LookupIn(kV, name);
  default: return eNoElement;
  }
}

// Which element may stand inside which. Qualifiers of properties belong to
// class definitions only.
bool Allowed(EElement parent, EElement child, bool inClass) {
  switch (parent) {
  case eNoElement: return child == eCIM;
  case eCIM: return child == eDeclaration;
  case eDeclaration: return child == eDeclGroup;
  case eDeclGroup: return child == eQualifierDecl || child == eValueObject;
  case eQualifierDecl: return child == eScope || child == eValue || child == eValueArray;
  case eValueObject: return child == eClass || child == eInstance;
  case eClass:
    return child == eQualifier || child == eProperty || child == ePropertyArray || child == ePropertyReference;
  case eInstance: return child == eProperty || child == ePropertyArray || child == ePropertyReference;
  case eQualifier: return child == eValue || child == eValueArray;
  case eProperty: return (inClass && child == eQualifier) || child == eValue;
  case ePropertyArray: return (inClass && child == eQualifier) || child == eValueArray;
  case ePropertyReference: return (inClass && child == eQualifier) || child == eValueReference;
  case eValueArray: return child == eValue;
  case eValueReference: return child == eClassName || child == eInstanceName;
  case eInstanceName: return child == eKeyBinding;
  case eKeyBinding: return child == eKeyValue || child == eValueReference;
  default: return false;
  }
}

// A reference as the document spells it, typed once it is complete.
struct TRawReference;
struct TRawKey {
  std::string name;
  std::string valueType = "string";
  std::string text;
  bool hasValue = false;
  std::unique_ptr<TRawReference> reference;
};
struct TRawReference {
  std::string className;
  std::vector<TRawKey> keys;
};

// The value of a qualifier, declaration or property as read.
struct TRawValue {
  bool present = false;
  bool array = false;
  std::vector<std::string> texts; // the first `count` are this value's; the
  size_t count = 0;               // others keep their memory for the next
  std::unique_ptr<TRawReference> reference;
  void Clear() {
    present = false;
    array = false;
    count = 0;
    reference.reset();
  }
  // Takes the text; `text` is left with the memory of an earlier one.
  void Add(std::string& text) {
    if (count == texts.size()) texts.emplace_back();
    texts[count].swap(text);
    ++count;
  }
};

// A qualifier that has no declaration in the namespace: it carries its own
// type and flavor. The namespace copies it when it is added.
class TUndeclaredQualifier : public ICIMQualifier {
public:
  TUndeclaredQualifier(const std::string& name, const TCIMValue& value, ICIMQualifierDecl::EFlavor flavor)
      : fName(name), fValue(value), fFlavor(flavor) {}
  const std::string& GetName() const override { return fName; }
  TType GetType() const override { return fValue.GetType(); }
  bool IsArray() const override { return fValue.IsArray(); }
  const TCIMValue& GetValue() const override { return fValue; }
  ICIMQualifierDecl::EFlavor GetFlavor() const override { return fFlavor; }
  bool IsPropagated() const override { return false; }
  boost::shared_ptr<const ICIMQualifierDecl> GetQualifierDecl() const override {
    return boost::shared_ptr<const ICIMQualifierDecl>();
  }

private:
  std::string fName;
  TCIMValue fValue;
  ICIMQualifierDecl::EFlavor fFlavor;
};

struct TPendingQualifier {
  std::string name;
  boost::shared_ptr<const ICIMQualifierDecl> decl;
  TCIMValue value;
  ICIMQualifierDecl::EFlavor flavor;
};

bool IsBlank(const char* text, unsigned int length) {
  for (unsigned int i = 0; i < length; ++i)
    if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') return false;
  return true;
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

std::string StatusText(const TTAVIXException& e) {
  return std::string(e.what()) + " (status " + std::to_string(e.GetCode()) + ")";
}

bool SameQualifiers(const ICIMNamedElement& a, const ICIMNamedElement& b) {
  std::vector<boost::shared_ptr<ICIMQualifier>> qa, qb;
  a.EnumerateQualifiers([&](boost::shared_ptr<ICIMQualifier> q) {
    if (!q->IsPropagated()) qa.push_back(q);
    return true;
  });
  b.EnumerateQualifiers([&](boost::shared_ptr<ICIMQualifier> q) {
    if (!q->IsPropagated()) qb.push_back(q);
    return true;
  });
  if (qa.size() != qb.size()) return false;
  for (size_t i = 0; i < qa.size(); ++i) {
    if (qa[i]->GetName() != qb[i]->GetName() || qa[i]->GetType() != qb[i]->GetType() ||
        qa[i]->GetFlavor() != qb[i]->GetFlavor() || !(qa[i]->GetValue() == qb[i]->GetValue()))
      return false;
  }
  return true;
}

std::vector<boost::shared_ptr<ICIMPropertyDecl>> OwnDecls(const boost::shared_ptr<ICIMClass>& cls) {
  std::vector<boost::shared_ptr<ICIMPropertyDecl>> own;
  cls->EnumeratePropertyDecls([&](boost::shared_ptr<ICIMPropertyDecl> d) {
    if (d->GetClass().get() == cls.get()) own.push_back(d);
    return true;
  });
  return own;
}

std::string ReferencedName(const ICIMPropertyDecl& decl) {
  boost::shared_ptr<ICIMClass> cls = decl.GetReferencedClass();
  return cls ? cls->GetName() : std::string();
}

// Same superclass, same own qualifiers and same own property declarations
// in the same order: what a document can say about a class.
bool SameClass(const boost::shared_ptr<ICIMClass>& a, const boost::shared_ptr<ICIMClass>& b) {
  if (a->GetName() != b->GetName()) return false;
  boost::shared_ptr<ICIMClass> sa = a->GetSuperClass(), sb = b->GetSuperClass();
  if ((sa ? sa->GetName() : std::string()) != (sb ? sb->GetName() : std::string())) return false;
  if (!SameQualifiers(*a, *b)) return false;
  std::vector<boost::shared_ptr<ICIMPropertyDecl>> da = OwnDecls(a), db = OwnDecls(b);
  if (da.size() != db.size()) return false;
  for (size_t i = 0; i < da.size(); ++i) {
    if (da[i]->GetName() != db[i]->GetName() || da[i]->GetType() != db[i]->GetType() ||
        !(da[i]->GetDefaultValue() == db[i]->GetDefaultValue()) ||
        ReferencedName(*da[i]) != ReferencedName(*db[i]) || !SameQualifiers(*da[i], *db[i]))
      return false;
  }
  return true;
}

bool SameQualifierDecl(const ICIMQualifierDecl& existing, const std::string& name, const TCIMValue& value,
                       int scope, int flavor) {
  return existing.GetName() == name && existing.GetType() == value.GetType() &&
         existing.GetValue() == value && static_cast<int>(existing.GetScope()) == scope &&
         static_cast<int>(existing.GetFlavor()) == flavor;
}

} // namespace

struct TCIMSaxReader::TState {
  std::vector<EElement> stack;
  std::string text; // character data of the VALUE or KEYVALUE being read

  // QUALIFIER.DECLARATION
  struct {
    std::string name, type;
    bool isArray = false;
    unsigned int arraySize = 0;
    int flavor = 0;
    int scope = 0;
    TRawValue value;
  } decl;

  // QUALIFIER
  struct {
    std::string name, type;
    int flavor = 0;
    TRawValue value;
  } qualifier;

  // CLASS
  struct {
    boost::shared_ptr<ICIMClass> cls;
    boost::shared_ptr<ICIMClass> existing;
  } cls;

  // INSTANCE
  struct {
    boost::shared_ptr<ICIMClass> cls;
    boost::shared_ptr<ICIMInstance> instance;
  } instance;

  // PROPERTY, PROPERTY.ARRAY, PROPERTY.REFERENCE
  struct {
    EElement kind = eNoElement;
    std::string name, type, referenceClass;
    unsigned int arraySize = 0;
    std::vector<TPendingQualifier> qualifiers;
    TRawValue value;
  } property;

  // The references being read, innermost last.
  std::vector<TRawReference*> references;

  // Lookups repeated for every instance.
  std::unordered_map<std::string, boost::shared_ptr<ICIMClass>> classes;
  std::unordered_map<std::string, TType> keyTypes; // class + '\0' + key; eNone: undeclared
  struct TTypeSlot {
    bool known = false;
    std::string name;
    TType type;
  } types[kTypeSlots]; // types by name, see ParseType
  std::function<void(const std::string&)> fail;    // the reader's Fail

  // The update-index dialect.
  struct {
    std::vector<int> stack;  // what StartKQ402Element pushed, innermost last
    boost::shared_ptr<ICIMClass> cls;
    boost::shared_ptr<ICIMInstance> instance;
    std::set<std::string> ids;
    std::set<std::string> given;  // properties of the package so far
    std::string property;         // the declared name
    TType type;                   // its declared type
    std::string text;
    std::vector<TCIMValue> elements;
  } kq;

  bool InClass() const {
    for (EElement e : stack)
      if (e == eClass) return true;
    return false;
  }
  EElement Parent(size_t up = 0) const { return stack.size() > up ? stack[stack.size() - 1 - up] : eNoElement; }
};

namespace {

// Reads the value element's owner and the value it fills.
TRawValue& ValueOf(TCIMSaxReader::TState& s, EElement owner) {
  switch (owner) {
  case eQualifierDecl: return s.decl.value;
  case eQualifier: return s.qualifier.value;
  default: return s.property.value;
  }
}

} // namespace

TCIMSaxReader::TCIMSaxReader(boost::shared_ptr<ICIMNamespace> target)
    : fNamespace(target), fState(new TState), fKQ402Mode(false), fInstancesAdded(0), fErrorLine(0) {
  fState->fail = [this](const std::string& why) { Fail(why); };
  // The writer keeps arbitrary bytes as character references.
  SetByteCharRefs(true);
}

TCIMSaxReader::~TCIMSaxReader() {}

void TCIMSaxReader::SetDocumentName(const std::string& name) { fDocumentName = name; }

void TCIMSaxReader::SetKQ402Mode() {
  fKQ402Mode = true;
  // The index comes from elsewhere: its character references are characters.
  SetByteCharRefs(false);
}

void TCIMSaxReader::Fail(const std::string& reason) {
  fErrorMessage = reason;
  fErrorLine = GetCurLine();
  std::string text = "CIM-XML: ";
  if (!fDocumentName.empty()) text += "file '" + fDocumentName + "' ";
  text += "line " + std::to_string(fErrorLine) + ": " + reason;
  TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, text);
  throw TTAVIXException(TTAVIXStatusCode::eStatusParseError);
}

void TCIMSaxReader::FatalError(const char* message) { Fail(message ? message : "syntax error"); }

// --------------------------------------------------------------------------
// Building values

namespace {

class TBuilder {
public:
  TBuilder(TCIMSaxReader::TState& state, const boost::shared_ptr<ICIMNamespace>& ns,
           const std::function<void(const std::string&)>& fail)
      : fState(state), fNamespace(ns), fFail(fail) {}

  boost::shared_ptr<ICIMClass> FindClass(const std::string& name) {
    auto it = fState.classes.find(name);
    if (it != fState.classes.end()) return it->second;
    boost::shared_ptr<ICIMClass> cls = fNamespace->LookupClass(name);
    if (cls) fState.classes.emplace(name, cls);
    return cls;
  }

  boost::shared_ptr<ICIMQualifierDecl> FindQualifierDecl(const std::string& name) {
    return fNamespace->LookupQualifierDecl(name);
  }

  TType ParseType(const std::string& name) {
    // Each of the type names has a slot of its own here (any other name
    // shares one, and takes turns in it).
    const size_t slot =
        name.empty() ? 0
                     : (name.size() + static_cast<unsigned char>(name[0]) + 7u * static_cast<unsigned char>(name.back())) %
                           kTypeSlots;
    auto& cached = fState.types[slot];
    if (cached.known && SameName(cached.name, name)) return cached.type;
    TType type;
    try {
      type = TType(name);
    } catch (const TTAVIXException&) {
      fFail("unknown type " + Quoted(name));
    }
    cached.known = true;
    cached.name = name;
    cached.type = type;
    return type;
  }

  // The type a key of a class is declared with; eNone when the class or key
  // is unknown.
  TType KeyType(const std::string& className, const std::string& key) {
    std::string id = className;
    id += '\0';
    id += key;
    auto it = fState.keyTypes.find(id);
    if (it != fState.keyTypes.end()) return it->second;
    TType type;
    if (boost::shared_ptr<ICIMClass> cls = FindClass(className)) {
      try {
        type = cls->GetPropertyDecl(key)->GetType();
      } catch (const TTAVIXException& e) {
        if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound) throw;
      }
    }
    fState.keyTypes.emplace(id, type);
    return type;
  }

  TCIMValue Scalar(const TType& type, const std::string& text) {
    const int code = type.GetElementCode();
    if (code == TType::eString) return TCIMValue(text);
    if (code == TType::eReference) return PathValue(text);
    try {
      return TCIMValue::FromString(TType(code), text);
    } catch (const TTAVIXException&) {
      fFail("value " + Quoted(text) + " is not a valid " + TType(code).ToString());
    }
    return TCIMValue();
  }

  // A key value: typed by the referenced class when it declares the key,
  // else by what the document says.
  TCIMValue KeyValue(const std::string& className, const std::string& key, const std::string& valueType,
                     const std::string& text) {
    const TType declared = KeyType(className, key);
    const int code = declared.GetElementCode();
    if (code != TType::eNone && !declared.IsArray()) {
      if (code == TType::eString) return TCIMValue(text);
      if (text.empty() && code != TType::eChar16) return TCIMValue::Null(TType(code));
      if (code == TType::eReference) return PathValue(text);
      try {
        return TCIMValue::FromString(TType(code), text);
      } catch (const TTAVIXException&) {
        // Keeps the text as the document has it.
      }
    }
    if (valueType == "boolean") {
      try {
        return TCIMValue::FromString(TType(TType::eBoolean), text);
      } catch (const TTAVIXException&) {
      }
    } else if (valueType == "numeric") {
      for (int guess : {int(TType::eSint64), int(TType::eUint64), int(TType::eReal64)}) {
        try {
          return TCIMValue::FromString(TType(guess), text);
        } catch (const TTAVIXException&) {
        }
      }
    }
    return TCIMValue(text);
  }

  TCIMValue Reference(const TRawReference& raw) {
    TCIMReference ref(raw.className, fNamespace);
    for (const TRawKey& key : raw.keys) {
      if (key.reference)
        ref.AddKeyValue(key.name, Reference(*key.reference));
      else
        ref.AddKeyValue(key.name, KeyValue(raw.className, key.name, key.valueType, key.text));
    }
    return TCIMValue(ref);
  }

  // An element of a reference array: its path text, keys retyped by class.
  TCIMValue PathValue(const std::string& text) {
    TCIMReference parsed;
    try {
      parsed = TCIMReference::ParsePath(text);
    } catch (const TTAVIXException&) {
      fFail("malformed reference path " + Quoted(text));
    }
    const std::string className = parsed.GetClassName();
    TCIMReference ref(className, fNamespace);
    parsed.EnumerateKeyBindings([&](const std::string& key, const TCIMValue& value) {
      const std::string keyText = value.IsNull() ? std::string() : value.ToString(10);
      ref.AddKeyValue(key, KeyValue(className, key, "string", keyText));
      return true;
    });
    return TCIMValue(ref);
  }

  // `type` is the element type; `array` says whether the value is an array.
  TCIMValue Value(const TType& type, bool array, unsigned int arraySize, const TRawValue& raw) {
    const TType full(array ? (type.GetElementCode() | TType::eArrayFlag) : type.GetElementCode());
    if (!raw.present) {
      if (!array) return TCIMValue::Null(full);
      TCIMValue null; // SetNullValue always makes an array
      null.SetNullValue(full, arraySize);
      return null;
    }
    if (array) {
      if (!raw.array) fFail("an array takes a VALUE.ARRAY");
      std::vector<TCIMValue> elements;
      elements.reserve(raw.count);
      for (size_t i = 0; i < raw.count; ++i) elements.push_back(Scalar(type, raw.texts[i]));
      return TCIMValue(full, arraySize, elements);
    }
    if (raw.array) fFail("a single value takes no VALUE.ARRAY");
    if (type.GetElementCode() == TType::eReference) {
      if (!raw.reference) fFail("a reference takes a VALUE.REFERENCE");
      return Reference(*raw.reference);
    }
    if (raw.reference) fFail("only a reference takes a VALUE.REFERENCE");
    return Scalar(type, raw.count ? raw.texts.front() : std::string());
  }

private:
  TCIMSaxReader::TState& fState;
  const boost::shared_ptr<ICIMNamespace>& fNamespace;
  const std::function<void(const std::string&)>& fFail;
};

void EndPropertyDecl(TCIMSaxReader::TState& s, TBuilder& build,
                     const std::function<void(const std::string&)>& fail) {
  const auto& p = s.property;
  ICIMClass& cls = *s.cls.cls;
  TContextMap context;
  TCIMValue value;
  if (p.kind == ePropertyReference) {
    boost::shared_ptr<ICIMClass> refClass;
    if (!p.referenceClass.empty()) refClass = build.FindClass(p.referenceClass);
    value = build.Value(TType(TType::eReference), false, 0, p.value);
    if (refClass) {
      if (value.IsNull())
        value = TCIMValue::NullReference(refClass);
      else
        value.SetReferencedClass(refClass);
    } else if (!p.referenceClass.empty()) {
      // Not defined yet: an association may come before the classes it joins.
      context["ReferenceClass"] = TCIMValue(p.referenceClass);
    }
  } else {
    const bool array = p.kind == ePropertyArray;
    // An array of references is written without a TYPE.
    const TType type = p.type.empty() ? TType(TType::eReference) : build.ParseType(p.type);
    if (!array && type.GetElementCode() == TType::eReference)
      fail("property " + Quoted(p.name) + ": a reference is a PROPERTY.REFERENCE");
    value = build.Value(type, array, p.arraySize, p.value);
  }
  boost::shared_ptr<ICIMPropertyDecl> decl;
  try {
    decl = cls.AllocatePropertyDecl(p.name, value, context);
  } catch (const TTAVIXException& e) {
    if (e.GetCode() != TTAVIXStatusCode::eStatusFailed) throw;
    fail("class " + Quoted(cls.GetName()) + " declares " + Quoted(p.name) + " twice");
  }
  for (const TPendingQualifier& q : p.qualifiers)
    decl->AddQualifier(q.decl ? decl->AllocateQualifier(q.decl, q.value, q.flavor)
                              : boost::make_shared<TUndeclaredQualifier>(q.name, q.value, q.flavor));
}

void EndInstanceProperty(TCIMSaxReader::TState& s, TBuilder& build,
                         const std::function<void(const std::string&)>& fail) {
  const auto& p = s.property;
  const std::string& className = s.instance.cls->GetName();
  boost::shared_ptr<ICIMProperty> property = s.instance.instance->GetProperty(p.name);
  if (!property) fail("class " + Quoted(className) + " has no property " + Quoted(p.name));
  if (!property->IsPropagated()) fail("property " + Quoted(p.name) + " is given twice");
  const TType declared = property->GetType();
  TCIMValue value;
  if (p.kind == ePropertyReference) {
    value = build.Value(TType(TType::eReference), false, 0, p.value);
  } else {
    const TType type = p.type.empty() ? TType(declared.GetElementCode()) : build.ParseType(p.type);
    value = build.Value(type, p.kind == ePropertyArray, p.arraySize, p.value);
  }
  try {
    property->SetValue(value);
  } catch (const TTAVIXException& e) {
    if (e.GetCode() != TTAVIXStatusCode::eStatusFailed) throw;
    fail("property " + Quoted(p.name) + " of class " + Quoted(className) + ": the value does not fit its type");
  }
}

// Kept out of line: the lookups that call it are the frequent path.
__attribute__((noinline)) std::string Lacking(const char* element, const char* attribute) {
  return std::string("element ") + element + " lacks the attribute " + attribute;
}

// A tag has a handful of attributes: walking them costs less than building
// the std::string a lookup by key would take.
inline const std::string* Find(const TAttributes& attributes, const char* name) {
  for (const auto& attribute : attributes)
    if (SameName(attribute.first, name)) return &attribute.second;
  return nullptr;
}

} // namespace

// --------------------------------------------------------------------------
// Elements

void TCIMSaxReader::StartElement(const char* name, std::map<std::string, std::string>& attributes) {
  if (fKQ402Mode) {
    StartKQ402Element(name, attributes);
    return;
  }
  TState& s = *fState;
  const std::function<void(const std::string&)>& fail = s.fail;
  TBuilder build(s, fNamespace, fail);

  const EElement element = LookupElement(name);
  const EElement parent = s.Parent();
  if (element == eNoElement || !Allowed(parent, element, element == eQualifier && s.InClass()))
    Fail(std::string("unexpected element ") + name);

  auto required = [&](const char* attribute) -> const std::string& {
    const std::string* value = Find(attributes, attribute);
    if (!value) Fail(Lacking(name, attribute));
    return *value;
  };
  auto flag = [&](const char* attribute, bool fallback) {
    const std::string* value = Find(attributes, attribute);
    if (!value) return fallback;
    if (*value == "true") return true;
    if (*value != "false") Fail(std::string("attribute ") + attribute + " is neither true nor false");
    return false;
  };
  auto arraySize = [&]() -> unsigned int {
    const std::string* value = Find(attributes, "ARRAYSIZE");
    if (!value) return 0;
    unsigned long long size = 0;
    if (value->empty() || value->size() > 10) Fail("ARRAYSIZE " + Quoted(*value) + " is not a size");
    for (char c : *value) {
      if (c < '0' || c > '9') Fail("ARRAYSIZE " + Quoted(*value) + " is not a size");
      size = size * 10 + static_cast<unsigned>(c - '0');
    }
    if (size > 0xFFFFFFFFull) Fail("ARRAYSIZE " + Quoted(*value) + " is not a size");
    return static_cast<unsigned int>(size);
  };
  auto flavor = [&]() {
    int f = 0;
    if (flag("OVERRIDABLE", true)) f |= ICIMQualifierDecl::eFlavorOverridable;
    if (flag("TOSUBCLASS", true)) f |= ICIMQualifierDecl::eFlavorToSubclass;
    if (flag("TRANSLATABLE", false)) f |= ICIMQualifierDecl::eFlavorTranslatable;
    return f;
  };

  try {
    switch (element) {
    case eCIM:
    case eDeclaration:
    case eDeclGroup:
    case eValueObject: break;

    case eQualifierDecl:
      s.decl.name = required("NAME");
      s.decl.type = required("TYPE");
      s.decl.isArray = flag("ISARRAY", false);
      s.decl.arraySize = arraySize();
      s.decl.flavor = flavor();
      s.decl.scope = 0;
      s.decl.value.Clear();
      break;

    case eScope: {
      static const std::pair<const char*, int> kScopes[] = {
          {"CLASS", ICIMQualifierDecl::eScopeClass},         {"ASSOCIATION", ICIMQualifierDecl::eScopeAssociation},
          {"INDICATION", ICIMQualifierDecl::eScopeIndication}, {"PROPERTY", ICIMQualifierDecl::eScopeProperty},
          {"REFERENCE", ICIMQualifierDecl::eScopeReference},  {"METHOD", ICIMQualifierDecl::eScopeMethod},
          {"PARAMETER", ICIMQualifierDecl::eScopeParameter}};
      for (const auto& scope : kScopes)
        if (flag(scope.first, false)) s.decl.scope |= scope.second;
      break;
    }

    case eClass: {
      const std::string& className = required("NAME");
      boost::shared_ptr<ICIMClass> superclass;
      if (const std::string* superName = Find(attributes, "SUPERCLASS")) {
        superclass = build.FindClass(*superName);
        if (!superclass)
          Fail("class " + Quoted(className) + ": superclass " + Quoted(*superName) + " is not defined");
      }
      s.cls.existing = build.FindClass(className);
      s.cls.cls = fNamespace->AllocateClass(className, superclass);
      break;
    }

    case eInstance: {
      const std::string& className = required("CLASSNAME");
      s.instance.cls = build.FindClass(className);
      if (!s.instance.cls) Fail("instance of the unknown class " + Quoted(className));
      s.instance.instance = s.instance.cls->AllocateInstance();
      break;
    }

    case eQualifier:
      s.qualifier.name = required("NAME");
      s.qualifier.type = required("TYPE");
      s.qualifier.flavor = flavor();
      s.qualifier.value.Clear();
      break;

    case eProperty:
    case ePropertyArray:
    case ePropertyReference:
      s.property.kind = element;
      s.property.name = required("NAME");
      s.property.type.clear();
      if (element == eProperty) {
        s.property.type = required("TYPE");
      } else if (const std::string* type = Find(attributes, "TYPE")) {
        s.property.type = *type;
      }
      s.property.referenceClass.clear();
      if (const std::string* refClass = Find(attributes, "REFERENCECLASS")) s.property.referenceClass = *refClass;
      s.property.arraySize = element == ePropertyArray ? arraySize() : 0;
      s.property.qualifiers.clear();
      s.property.value.Clear();
      break;

    case eValueArray: {
      TRawValue& value = ValueOf(s, parent);
      if (value.present) Fail("a second value");
      value.present = true;
      value.array = true;
      break;
    }

    case eValue:
      if (parent != eValueArray) {
        TRawValue& value = ValueOf(s, parent);
        if (value.present) Fail("a second value");
      }
      s.text.clear();
      break;

    case eValueReference: {
      std::unique_ptr<TRawReference> ref(new TRawReference);
      TRawReference* raw = ref.get();
      if (parent == eKeyBinding) {
        TRawKey& key = s.references.back()->keys.back();
        if (key.hasValue) Fail("a second value");
        key.hasValue = true;
        key.reference = std::move(ref);
      } else {
        TRawValue& value = ValueOf(s, parent);
        if (value.present) Fail("a second value");
        value.present = true;
        value.reference = std::move(ref);
      }
      s.references.push_back(raw);
      break;
    }

    case eClassName:
    case eInstanceName: {
      TRawReference& ref = *s.references.back();
      if (!ref.className.empty()) Fail("a reference names its class once");
      ref.className = required(element == eClassName ? "NAME" : "CLASSNAME");
      if (ref.className.empty()) Fail("a reference without a class name");
      break;
    }

    case eKeyBinding: {
      TRawKey key;
      key.name = required("NAME");
      s.references.back()->keys.push_back(std::move(key));
      break;
    }

    case eKeyValue: {
      TRawKey& key = s.references.back()->keys.back();
      if (key.hasValue) Fail("a second value");
      key.hasValue = true;
      if (const std::string* type = Find(attributes, "VALUETYPE")) {
        if (*type != "string" && *type != "boolean" && *type != "numeric")
          Fail("VALUETYPE " + Quoted(*type) + " is none of string, boolean, numeric");
        key.valueType = *type;
      }
      s.text.clear();
      break;
    }

    case eNoElement: break;
    }
  } catch (const TTAVIXException& e) {
    if (!fErrorMessage.empty()) throw;
    Fail(std::string("element ") + name + ": " + StatusText(e));
  }
  s.stack.push_back(element);
}

void TCIMSaxReader::EndElement(const char* name) {
  if (fKQ402Mode) {
    EndKQ402Element(name);
    return;
  }
  TState& s = *fState;
  const std::function<void(const std::string&)>& fail = s.fail;
  TBuilder build(s, fNamespace, fail);
  if (s.stack.empty()) Fail(std::string("unexpected end of ") + name); // expat matches the tags
  const EElement element = s.stack.back();
  s.stack.pop_back();
  const EElement parent = s.Parent();

  try {
    switch (element) {
    case eQualifierDecl: {
      const TType type = build.ParseType(s.decl.type);
      const bool array = s.decl.isArray || s.decl.value.array;
      const TCIMValue value = build.Value(type, array, s.decl.arraySize, s.decl.value);
      if (boost::shared_ptr<ICIMQualifierDecl> existing = build.FindQualifierDecl(s.decl.name)) {
        if (!SameQualifierDecl(*existing, s.decl.name, value, s.decl.scope, s.decl.flavor))
          Fail("qualifier " + Quoted(s.decl.name) + " is declared twice with different declarations");
      } else {
        fNamespace->AllocateQualifierDecl(s.decl.name, value,
                                          static_cast<ICIMQualifierDecl::EScope>(s.decl.scope),
                                          static_cast<ICIMQualifierDecl::EFlavor>(s.decl.flavor));
      }
      break;
    }

    case eQualifier: {
      boost::shared_ptr<const ICIMQualifierDecl> decl = build.FindQualifierDecl(s.qualifier.name);
      const TType type = build.ParseType(s.qualifier.type);
      const bool array = s.qualifier.value.present ? s.qualifier.value.array : (decl && decl->IsArray());
      const TCIMValue value = build.Value(type, array, 0, s.qualifier.value);
      int flavor = s.qualifier.flavor;
      // The to-instance flavor is not written; it lives in the declaration.
      if (decl) flavor |= decl->GetFlavor() & ICIMQualifierDecl::eFlavorToInstance;
      const ICIMQualifierDecl::EFlavor f = static_cast<ICIMQualifierDecl::EFlavor>(flavor);
      if (parent == eClass) {
        ICIMClass& cls = *s.cls.cls;
        cls.AddQualifier(decl ? cls.AllocateQualifier(decl, value, f)
                              : boost::make_shared<TUndeclaredQualifier>(s.qualifier.name, value, f));
      } else {
        s.property.qualifiers.push_back(TPendingQualifier{s.qualifier.name, decl, value, f});
      }
      break;
    }

    case eProperty:
    case ePropertyArray:
    case ePropertyReference:
      if (parent == eClass)
        EndPropertyDecl(s, build, fail);
      else
        EndInstanceProperty(s, build, fail);
      break;

    case eClass: {
      boost::shared_ptr<ICIMClass> cls = s.cls.cls;
      s.cls.cls.reset();
      if (boost::shared_ptr<ICIMClass> existing = s.cls.existing) {
        s.cls.existing.reset();
        if (!SameClass(existing, cls))
          Fail("class " + Quoted(cls->GetName()) + " is defined twice with different definitions");
        fClassesCollected.push_back(existing);
      } else {
        cls->AddToNamespace();
        s.classes.emplace(cls->GetName(), cls);
        fClassesCollected.push_back(cls);
      }
      break;
    }

    case eInstance: {
      boost::shared_ptr<ICIMInstance> instance = std::move(s.instance.instance);
      try {
        instance->AddToNamespace();
      } catch (const TTAVIXException& e) {
        if (e.GetCode() != TTAVIXStatusCode::eStatusFailed) throw;
        Fail("instance " + Quoted(instance->GetReference().GetPath()) + " is there already");
      }
      ++fInstancesAdded;
      break;
    }

    case eValue: {
      TRawValue& value = ValueOf(s, parent == eValueArray ? s.Parent(1) : parent);
      value.Add(s.text);
      s.text.clear();
      if (parent != eValueArray) value.present = true;
      break;
    }

    case eKeyValue: {
      TRawKey& key = s.references.back()->keys.back();
      key.text = std::move(s.text);
      s.text.clear();
      break;
    }

    case eValueReference:
      if (s.references.back()->className.empty()) Fail("a reference without a class name");
      s.references.pop_back();
      break;

    case eKeyBinding:
      if (!s.references.back()->keys.back().hasValue) Fail("a key binding without a value");
      break;

    default: break;
    }
  } catch (const TTAVIXException& e) {
    if (!fErrorMessage.empty()) throw;
    Fail(std::string("element ") + name + ": " + StatusText(e));
  }
}

void TCIMSaxReader::characters(const char* text, unsigned int length) {
  if (fKQ402Mode) {
    KQ402Characters(text, length);
    return;
  }
  TState& s = *fState;
  const EElement top = s.Parent();
  if (top == eValue || top == eKeyValue) {
    s.text.append(text, length);
    return;
  }
  if (!IsBlank(text, length)) Fail("unexpected text outside of a value");
}

// --------------------------------------------------------------------------
// The update-index dialect

namespace {

enum EKQElement { eKQIndex, eKQPackage, eKQProperty, eKQPropertyArray, eKQValue };

const char kKQClass[] = "QORVUM_SystemUpdateElement";
const char kKQKey[] = "PackageID";
const size_t kKQMaxID = 256;

// <1-3 digits>.<2 digits>; false for anything else.
bool ParseIndexVersion(const std::string& text, unsigned& major, unsigned& minor) {
  const size_t dot = text.find('.');
  if (dot == std::string::npos || dot < 1 || dot > 3 || text.size() != dot + 3) return false;
  major = minor = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == dot) continue;
    if (text[i] < '0' || text[i] > '9') return false;
    unsigned& part = i < dot ? major : minor;
    part = part * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

} // namespace

void TCIMSaxReader::StartDoctype(const char* name) {
  // The index comes from outside: a document type could only bring
  // declarations that nothing here needs.
  if (fKQ402Mode) Fail(std::string("the update index may not have a DOCTYPE (") + name + ")");
}

void TCIMSaxReader::StartKQ402Element(const char* name, std::map<std::string, std::string>& attributes) {
  auto& kq = fState->kq;
  const int parent = kq.stack.empty() ? -1 : kq.stack.back();
  auto only = [&](const char* attribute) -> const std::string& {
    for (const auto& a : attributes)
      if (a.first != attribute) Fail(std::string("element ") + name + " takes no attribute " + a.first);
    const std::string* value = Find(attributes, attribute);
    if (!value) Fail(Lacking(name, attribute));
    return *value;
  };
  auto none = [&] {
    if (!attributes.empty()) Fail(std::string("element ") + name + " takes no attribute " + attributes.begin()->first);
  };

  try {
    if (parent == -1) {
      if (std::strcmp(name, "KQINDEX") != 0)
        Fail(std::string("the update index root is ") + name + ", not KQINDEX");
      const std::string& version = only("VERSION");
      unsigned major = 0, minor = 0;
      if (!ParseIndexVersion(version, major, minor))
        Fail("index version " + Quoted(version) + " is not <major>.<minor>");
      if (major < 4 || (major == 4 && minor < 2)) Fail("index version " + version + " is older than 4.02");
      kq.cls = fNamespace->LookupClass(kKQClass);
      if (!kq.cls) Fail(std::string("the class ") + kKQClass + " is not defined");
      kq.stack.push_back(eKQIndex);
    } else if (parent == eKQIndex && std::strcmp(name, "PACKAGE") == 0) {
      const std::string& id = only("ID");
      if (id.empty() || id.size() > kKQMaxID) Fail("package ID of " + std::to_string(id.size()) + " bytes");
      for (unsigned char c : id)
        if (c < 0x20 || c == 0x7f) Fail("package ID with a control character");
      if (!kq.ids.insert(id).second) Fail("package ID " + Quoted(id) + " is given twice");
      kq.instance = kq.cls->AllocateInstance();
      kq.instance->SetPropertyValue(kKQKey, TCIMValue(id));
      kq.given.clear();
      kq.stack.push_back(eKQPackage);
    } else if (parent == eKQPackage &&
               (std::strcmp(name, "PROPERTY") == 0 || std::strcmp(name, "PROPERTY.ARRAY") == 0)) {
      const bool array = name[8] == '.';
      const std::string& property = only("NAME");
      boost::shared_ptr<const ICIMPropertyDecl> decl;
      try {
        decl = kq.cls->GetPropertyDecl(property);
      } catch (const TTAVIXException& e) {
        if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound) throw;
      }
      if (!decl) Fail(std::string("class ") + kKQClass + " has no property " + Quoted(property));
      kq.property = decl->GetName();
      if (SameName(kq.property, kKQKey)) Fail(std::string("the key ") + kKQKey + " is the package's ID");
      kq.type = decl->GetType();
      if (kq.type.IsArray() != array)
        Fail("property " + Quoted(kq.property) + (array ? " is not an array" : " is an array"));
      if (!kq.given.insert(kq.property).second) Fail("property " + Quoted(kq.property) + " is given twice");
      kq.text.clear();
      kq.elements.clear();
      kq.stack.push_back(array ? eKQPropertyArray : eKQProperty);
    } else if (parent == eKQPropertyArray && std::strcmp(name, "VALUE") == 0) {
      none();
      kq.text.clear();
      kq.stack.push_back(eKQValue);
    } else {
      Fail(std::string("unexpected element ") + name);
    }
  } catch (const TTAVIXException& e) {
    if (!fErrorMessage.empty()) throw;
    Fail(std::string("element ") + name + ": " + StatusText(e));
  }
}

void TCIMSaxReader::EndKQ402Element(const char* name) {
  auto& kq = fState->kq;
  if (kq.stack.empty()) Fail(std::string("unexpected end of ") + name); // expat matches the tags
  const int element = kq.stack.back();
  kq.stack.pop_back();
  auto convert = [&](const std::string& text) {
    const int code = kq.type.GetElementCode();
    if (code == TType::eString) return TCIMValue(text);
    try {
      return TCIMValue::FromString(TType(code), text);
    } catch (const TTAVIXException&) {
      Fail("property " + Quoted(kq.property) + ": " + Quoted(text) + " is not a valid " + TType(code).ToString());
    }
  };
  try {
    switch (element) {
    case eKQValue: kq.elements.push_back(convert(kq.text)); break;
    case eKQProperty: kq.instance->SetPropertyValue(kq.property, convert(kq.text)); break;
    case eKQPropertyArray:
      kq.instance->SetPropertyValue(kq.property, TCIMValue(kq.type, 0, kq.elements));
      kq.elements.clear();
      break;
    case eKQPackage: {
      boost::shared_ptr<ICIMInstance> instance = std::move(kq.instance);
      try {
        instance->AddToNamespace();
      } catch (const TTAVIXException& e) {
        if (e.GetCode() != TTAVIXStatusCode::eStatusFailed) throw;
        Fail("instance " + Quoted(instance->GetReference().GetPath()) + " is there already");
      }
      ++fInstancesAdded;
      break;
    }
    default: break;
    }
  } catch (const TTAVIXException& e) {
    if (!fErrorMessage.empty()) throw;
    Fail(std::string("element ") + name + ": " + StatusText(e));
  }
}

void TCIMSaxReader::KQ402Characters(const char* text, unsigned int length) {
  auto& kq = fState->kq;
  const int top = kq.stack.empty() ? -1 : kq.stack.back();
  if (top == eKQProperty || top == eKQValue) {
    kq.text.append(text, length);
    return;
  }
  if (!IsBlank(text, length)) Fail("unexpected text outside of a value");
}

} // namespace NQORVTAVIX20
