/*
 * Turns the raw parts collected for a property, key or reference into typed model values and
 * attaches them to a class declaration or an instance. EndPropertyDecl and EndInstanceProperty
 * settle the type and call Value, which makes a null, hands nested references to Reference and
 * passes text to Scalar. Reference paths kept as text go through PathValue and Typed, which retype
 * their keys with KeyValue. Lookups of classes, types and key types are cached in the shared
 * reader state. The failure callback must not return: code after a call to it relies on the
 * condition just checked.
 */
#include "CIMSaxBuilder.h"

#include <boost/make_shared.hpp>

namespace NQORVTAVIX20 {
namespace saxreader {

boost::shared_ptr<ICIMClass> TBuilder::FindClass(const std::string& name) {
  auto it = fState.classes.find(name);
  if (it != fState.classes.end())
    return it->second;
  boost::shared_ptr<ICIMClass> cls = fNamespace->LookupClass(name);
  // A miss is not remembered, so a class defined later in the document is found when it is asked
  // for again.
  if (cls)
    fState.classes.emplace(name, cls);
  return cls;
}

boost::shared_ptr<ICIMQualifierDecl> TBuilder::FindQualifierDecl(const std::string& name) {
  return fNamespace->LookupQualifierDecl(name);
}

// For "string" the sum is 6 + 115 + 7 * 103 = 842, and its remainder by kTypeSlots is the slot.
// The stored name is compared before use, so names that share a slot cost another parse but never
// give a wrong type.
TType TBuilder::ParseType(const std::string& name) {
  // Each of the type names has a slot of its own here (any other name
  // shares one, and takes turns in it).
  const size_t slot =
      name.empty()
          ? 0
          : (name.size() + static_cast<unsigned char>(name[0]) + 7u * static_cast<unsigned char>(name.back())) %
                kTypeSlots;
  auto& cached = fState.types[slot];
  if (cached.known && SameName(cached.name, name))
    return cached.type;
  TType type;
  try {
    type = TType(name);
  } catch (const TTAVIXException&) {
    fFail("unknown type " + Quoted(name));
  }
  // Filled after the parse has succeeded, so a refused name never takes the slot.
  cached.known = true;
  cached.name = name;
  cached.type = type;
  return type;
}

TType TBuilder::KeyType(const std::string& className, const std::string& key) {
  std::string id = className;
  // The zero byte keeps the two names apart: without it class "AB" with key "C" and class "A" with
  // key "BC" would share an entry.
  id += '\0';
  id += key;
  auto it = fState.keyTypes.find(id);
  if (it != fState.keyTypes.end())
    return it->second;
  TType type;
  if (boost::shared_ptr<ICIMClass> cls = FindClass(className)) {
    try {
      type = cls->GetPropertyDecl(key)->GetType();
    } catch (const TTAVIXException& e) {
      // An undeclared key is an ordinary answer and leaves the type at eNone; other errors go on
      // to the caller.
      if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
        throw;
    }
  }
  fState.keyTypes.emplace(id, type);
  return type;
}

// Goes by the element code alone, so an array type converts one element here. Unlike KeyValue, it
// refuses text that does not fit the type.
TCIMValue TBuilder::Scalar(const TType& type, const std::string& text) {
  const int code = type.GetElementCode();
  if (code == TType::eString)
    return TCIMValue::StoredString(text);
  if (code == TType::eReference)
    return PathValue(text);
  try {
    return TCIMValue::FromString(TType(code), text);
  } catch (const TTAVIXException&) {
    fFail("value " + Quoted(text) + " is not a valid " + TType(code).ToString());
  }
  return TCIMValue();
}

TCIMValue TBuilder::KeyValue(const std::string& className, const std::string& key, const std::string& valueType,
                             const std::string& text) {
  const TType declared = KeyType(className, key);
  const int code = declared.GetElementCode();
  // An array type cannot type a single key, so such a key is treated like an undeclared one and
  // goes by valueType.
  if (code != TType::eNone && !declared.IsArray()) {
    if (code == TType::eString)
      return TCIMValue::StoredString(text);
    // Stands before the reference case, so an empty reference key becomes a null instead of a
    // malformed path. An empty char16 is left to FromString.
    if (text.empty() && code != TType::eChar16)
      return TCIMValue::Null(TType(code));
    if (code == TType::eReference)
      return PathValue(text);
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
    // The order matters: 18446744073709551615 is too large for sint64 and is left to uint64, and
    // 1.5 is left to real64. Text that none of them takes ends as a string.
    for (int guess : {int(TType::eSint64), int(TType::eUint64), int(TType::eReal64)}) {
      try {
        return TCIMValue::FromString(TType(guess), text);
      } catch (const TTAVIXException&) {
      }
    }
  }
  return TCIMValue::StoredString(text);
}

TBuilder::TLevel::TLevel(TBuilder& builder) : fDepth(builder.fDepth) {
  // Checked before the count goes up: when a constructor throws, its destructor does not run, so a
  // refused level must not have been counted.
  if (fDepth >= TCIMSaxReader::kMaxReferenceDepth)
    builder.fState.tooDeep();
  ++fDepth;
}

// Calls itself for a key that is a reference, one level deeper each time. The names come straight
// from the document, so they are checked before the path is built from them.
TCIMValue TBuilder::Reference(const TRawReference& raw) {
  const TLevel level(*this);
  if (!TCIMReference::IsName(raw.className))
    fFail("no object path can hold the class name " + Quoted(raw.className));
  TCIMReference ref(raw.className, fNamespace);
  for (const TRawKey& key : raw.keys) {
    if (!TCIMReference::IsName(key.name))
      fFail("no object path can hold the key name " + Quoted(key.name));
    if (key.reference)
      ref.AddKeyValue(key.name, Reference(*key.reference));
    else
      ref.AddKeyValue(key.name, KeyValue(raw.className, key.name, key.valueType, key.text));
  }
  return TCIMValue(ref);
}

TCIMValue TBuilder::PathValue(const std::string& text) {
  TCIMReference parsed;
  try {
    parsed = TCIMReference::ParsePath(text);
  } catch (const TTAVIXException&) {
    fFail("malformed reference path " + Quoted(text));
  }
  // Outside the try block, so an error while the keys are retyped is not reported as a malformed
  // path.
  return Typed(parsed);
}

// Nesting comes in two ways: a reference key calls Typed directly, and a quoted key declared as a
// reference comes back through KeyValue and PathValue. Both pass the level count here, which
// bounds the recursion.
TCIMValue TBuilder::Typed(const TCIMReference& parsed) {
  const TLevel level(*this);
  const std::string className = parsed.GetClassName();
  TCIMReference ref(className, fNamespace);
  parsed.EnumerateKeyBindings([&](const std::string& key, const TCIMValue& value) {
    if (!value.IsNull() && !value.IsArray() && value.GetType().GetCode() == TType::eReference) {
      ref.AddKeyValue(key, Typed(static_cast<TCIMReference>(value)));
      return true;
    }
    // A quoted key is typed by the class, a reference key written quoted
    // (as files of earlier versions have it) among them.
    const std::string keyText = value.IsNull() ? std::string() : value.ToString(10);
    // With "string" as the document's type, a key the class does not declare stays text, even if
    // it looks like a number.
    ref.AddKeyValue(key, KeyValue(className, key, "string", keyText));
    return true;
  });
  return TCIMValue(ref);
}

TCIMValue TBuilder::Value(const TType& type, bool array, unsigned int arraySize, const TRawValue& raw) {
  // Rebuilt from the element code, so `array` alone decides the shape, whatever flag `type`
  // carries.
  const TType full(array ? (type.GetElementCode() | TType::eArrayFlag) : type.GetElementCode());
  if (!raw.present) {
    if (!array)
      return TCIMValue::Null(full);
    TCIMValue null; // SetNullValue always makes an array
    null.SetNullValue(full, arraySize);
    return null;
  }
  if (array) {
    if (!raw.array)
      fFail("an array takes a VALUE.ARRAY");
    // Made at its size and handed over whole: an array of millions of
    // elements is never held twice.
    std::vector<TCIMValue> elements;
    elements.reserve(raw.Count());
    // One buffer serves all the elements, so its memory can be reused from one to the next.
    std::string text;
    for (size_t i = 0; i < raw.Count(); ++i) {
      text.assign(raw.Element(i));
      elements.push_back(Scalar(type, text));
    }
    return TCIMValue(full, arraySize, std::move(elements));
  }
  if (raw.array)
    fFail("a single value takes no VALUE.ARRAY");
  if (type.GetElementCode() == TType::eReference) {
    if (!raw.reference)
      fFail("a reference takes a VALUE.REFERENCE");
    return Reference(*raw.reference);
  }
  if (raw.reference)
    fFail("only a reference takes a VALUE.REFERENCE");
  return Scalar(type, raw.text);
}

void EndPropertyDecl(TCIMSaxReader::TState& s, TBuilder& build, const std::function<void(const std::string&)>& fail) {
  const auto& p = s.property;
  ICIMClass& cls = *s.cls.cls;
  TContextMap context;
  TCIMValue value;
  if (p.kind == ePropertyReference) {
    // Stays empty when the class is not known yet; the name then travels in the context given to
    // AllocatePropertyDecl.
    boost::shared_ptr<ICIMClass> refClass;
    if (!p.referenceClass.empty())
      refClass = build.FindClass(p.referenceClass);
    value = build.Value(TType(TType::eReference), false, 0, p.value);
    if (refClass) {
      // Both branches attach the class, so a reference without a value still says which class it
      // refers to.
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
    // Also catches a single PROPERTY without a TYPE, since a missing type was taken as a reference
    // above.
    if (!array && type.GetElementCode() == TType::eReference)
      fail("property " + Quoted(p.name) + ": a reference is a PROPERTY.REFERENCE");
    value = build.Value(type, array, p.arraySize, p.value);
  }
  boost::shared_ptr<ICIMPropertyDecl> decl;
  try {
    decl = cls.AllocatePropertyDecl(p.name, value, context);
  } catch (const TTAVIXException& e) {
    // eStatusFailed is taken to mean that the class already has the name; other codes pass through
    // unchanged.
    if (e.GetCode() != TTAVIXStatusCode::eStatusFailed)
      throw;
    fail("class " + Quoted(cls.GetName()) + " declares " + Quoted(p.name) + " twice");
  }
  // Runs last because the qualifiers are added to the declaration just allocated. One with a
  // declaration is allocated from it; one without carries its own type and flavor.
  for (const TPendingQualifier& q : p.qualifiers)
    decl->AddQualifier(q.decl ? decl->AllocateQualifier(q.decl, q.value, q.flavor)
                              : boost::make_shared<TUndeclaredQualifier>(q.name, q.value, q.flavor));
}

void EndInstanceProperty(TCIMSaxReader::TState& s, TBuilder& build,
                         const std::function<void(const std::string&)>& fail) {
  const auto& p = s.property;
  const std::string& className = s.instance.cls->GetName();
  boost::shared_ptr<ICIMProperty> property = s.instance.instance->GetProperty(p.name);
  if (!property)
    fail("class " + Quoted(className) + " has no property " + Quoted(p.name));
  // A property not yet set in this instance counts as propagated from its class. Setting it ends
  // that, which is how a second element for the same property is noticed.
  if (!property->IsPropagated())
    fail("property " + Quoted(p.name) + " is given twice");
  const TType declared = property->GetType();
  TCIMValue value;
  if (p.kind == ePropertyReference) {
    value = build.Value(TType(TType::eReference), false, 0, p.value);
  } else {
    // An instance may leave out the TYPE; the class's declared element type then stands in for it.
    const TType type = p.type.empty() ? TType(declared.GetElementCode()) : build.ParseType(p.type);
    // The shape comes from the element, not from the declaration; SetValue below decides whether
    // the two agree.
    value = build.Value(type, p.kind == ePropertyArray, p.arraySize, p.value);
  }
  try {
    property->SetValue(value);
  } catch (const TTAVIXException& e) {
    if (e.GetCode() != TTAVIXStatusCode::eStatusFailed)
      throw;
    fail("property " + Quoted(p.name) + " of class " + Quoted(className) + ": the value does not fit its type");
  }
}

} // namespace saxreader
} // namespace NQORVTAVIX20
