// The broker's values: what a provider hands in is copied and converted to
// the declared type, what it reads is made afresh; and the conversions
// between CMPI data and the object model.
#include <cmpi/Broker.h>

#include <algorithm>
#include <cstring>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/TAVIXException.h>
#include "BrokerImpl.h"

namespace NQORVTAVIX20 {
namespace NCMPIBroker {

namespace {

// True for the types whose value sits in the CMPIValue union itself, boolean and char16 included,
// so it can be copied without following a handle. A type carrying the array bit matches no case
// and gives false.
bool IsNumeric(CMPIType t) {
  switch (t) {
  case CMPI_boolean:
  case CMPI_char16:
  case CMPI_real32:
  case CMPI_real64:
  case CMPI_uint8:
  case CMPI_uint16:
  case CMPI_uint32:
  case CMPI_uint64:
  case CMPI_sint8:
  case CMPI_sint16:
  case CMPI_sint32:
  case CMPI_sint64:
    return true;
  default:
    return false;
  }
}

// Copies the one union member that t names. The union is zeroed first, so a one-byte value leaves
// the remaining bytes zero instead of whatever the provider had there. A type not listed leaves
// zeros.
void CopyNumber(const CMPIValue& from, CMPIType t, CMPIValue& to) {
  std::memset(&to, 0, sizeof to);
  switch (t) {
  case CMPI_boolean:
    to.boolean = from.boolean;
    break;
  case CMPI_char16:
    to.char16 = from.char16;
    break;
  case CMPI_real32:
    to.real32 = from.real32;
    break;
  case CMPI_real64:
    to.real64 = from.real64;
    break;
  case CMPI_uint8:
    to.uint8 = from.uint8;
    break;
  case CMPI_uint16:
    to.uint16 = from.uint16;
    break;
  case CMPI_uint32:
    to.uint32 = from.uint32;
    break;
  case CMPI_uint64:
    to.uint64 = from.uint64;
    break;
  case CMPI_sint8:
    to.sint8 = from.sint8;
    break;
  case CMPI_sint16:
    to.sint16 = from.sint16;
    break;
  case CMPI_sint32:
    to.sint32 = from.sint32;
    break;
  case CMPI_sint64:
    to.sint64 = from.sint64;
    break;
  default:
    break;
  }
}

// The payload of one of our objects as a value; a NULL handle is a null
// value, a handle that is not ours is refused.
template <class T, class H, class F> CMPIrc Take(const H* handle, TValue& out, F copy) {
  // out is left untouched on this exit and on the refusal below, so the typed null that Capture
  // prepared stands.
  if (!handle)
    return CMPI_RC_OK;
  T* o = Self<T>(handle);
  if (!o)
    return CMPI_RC_ERR_INVALID_HANDLE;
  copy(*o);
  out.null = false;
  return CMPI_RC_OK;
}

// Turns one non-array value into a model value. A null keeps its type. References, instances and
// non-null arrays end in the exception, so ModelValue handles these before coming here, and
// Convert and ValueText catch what is thrown.
TCIMValue ScalarToCIM(const TValue& v) {
  if (v.null)
    return TCIMValue::Null(TCMPIBroker::ToCIMType(v.type));
  switch (v.type) {
  case CMPI_boolean:
    return TCIMValue(v.num.boolean != 0);
  case CMPI_char16:
    // The model value is built as a 16-bit unsigned number, matching ToCIMType, which maps
    // CMPI_char16 to eUint16.
    return TCIMValue(static_cast<unsigned short>(v.num.char16));
  case CMPI_real32:
    return TCIMValue(v.num.real32);
  case CMPI_real64:
    return TCIMValue(v.num.real64);
  case CMPI_uint8:
    return TCIMValue(static_cast<unsigned char>(v.num.uint8));
  case CMPI_uint16:
    return TCIMValue(static_cast<unsigned short>(v.num.uint16));
  case CMPI_uint32:
    return TCIMValue(static_cast<unsigned int>(v.num.uint32));
  case CMPI_uint64:
    return TCIMValue(static_cast<unsigned long long>(v.num.uint64));
  case CMPI_sint8:
    return TCIMValue(static_cast<signed char>(v.num.sint8));
  case CMPI_sint16:
    return TCIMValue(static_cast<short>(v.num.sint16));
  case CMPI_sint32:
    return TCIMValue(static_cast<int>(v.num.sint32));
  case CMPI_sint64:
    return TCIMValue(static_cast<long long>(v.num.sint64));
  case CMPI_string:
    return TCIMValue(v.text);
  case CMPI_dateTime:
    return TCIMValue(TCIMDateTime(v.text));
  default:
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  }
}

// A model scalar as a broker value of type t; false when it does not fit.
bool ScalarFromCIM(const TCIMValue& cv, CMPIType t, TValue& out) {
  // out starts as a null of type t and loses its null mark only after the cast has succeeded, so a
  // false return leaves a value that still reads as null. A null source counts as success.
  out = TValue::Null(t);
  if (cv.IsNull())
    return true;
  try {
    switch (t) {
    case CMPI_boolean:
      out.num.boolean = static_cast<bool>(cv) ? 1 : 0;
      break;
    case CMPI_char16:
      out.num.char16 = static_cast<unsigned short>(cv);
      break;
    case CMPI_real32:
      out.num.real32 = static_cast<float>(cv);
      break;
    case CMPI_real64:
      out.num.real64 = static_cast<double>(cv);
      break;
    case CMPI_uint8:
      out.num.uint8 = static_cast<unsigned char>(cv);
      break;
    case CMPI_uint16:
      out.num.uint16 = static_cast<unsigned short>(cv);
      break;
    case CMPI_uint32:
      out.num.uint32 = static_cast<unsigned int>(cv);
      break;
    case CMPI_uint64:
      out.num.uint64 = static_cast<unsigned long long>(cv);
      break;
    case CMPI_sint8:
      out.num.sint8 = static_cast<signed char>(cv);
      break;
    case CMPI_sint16:
      out.num.sint16 = static_cast<short>(cv);
      break;
    case CMPI_sint32:
      out.num.sint32 = static_cast<int>(cv);
      break;
    case CMPI_sint64:
      out.num.sint64 = static_cast<long long>(cv);
      break;
    case CMPI_string:
      out.text = static_cast<std::string>(cv);
      break;
    case CMPI_dateTime:
      out.text = static_cast<TCIMDateTime>(cv).ToString();
      break;
    default:
      return false;
    }
  } catch (const TTAVIXException&) {
    return false;
  }
  out.null = false;
  return true;
}

// Text of a value as used in a path's keys. A null and an empty string both give empty text. Array
// elements are joined with commas: "a", "b" and a null give "a,b,".
std::string ValueText(const TValue& v) {
  if (v.null)
    return std::string();
  if (v.type & CMPI_ARRAY) {
    std::string s;
    for (size_t i = 0; i < v.elements.size(); ++i) {
      if (i)
        s += ",";
      s += ValueText(v.elements[i]);
    }
    return s;
  }
  switch (v.type) {
  case CMPI_string:
  case CMPI_dateTime:
    return v.text;
  case CMPI_ref:
    // PathText calls back into this function for its own keys, so a reference key nests a whole
    // path. PathText then quotes it, and each level of nesting adds one more layer of escaping.
    return PathText(*v.path);
  case CMPI_boolean:
    return v.num.boolean ? "TRUE" : "FALSE";
  case CMPI_instance:
    return std::string();
  default:
    try {
      return ScalarToCIM(v).ToString(10);
    } catch (const TTAVIXException&) {
      return std::string();
    }
  }
}

// Escapes quotes and backslashes, so a"b becomes "a\"b". The backslash needs it as well: a value
// ending in one would otherwise escape the closing quote.
std::string Quote(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\')
      q += '\\';
    q += c;
  }
  q += '"';
  return q;
}

} // namespace

// A value handed in by a provider, copied.
CMPIrc Capture(const CMPIValue* v, CMPIType type, TValue& out) {
  // Characters are copied into text and so become an ordinary string value; Data later hands them
  // out as a CMPIString. Every early return below leaves out as this typed null or as a complete
  // copy.
  out = TValue::Null(type == CMPI_chars ? CMPI_string : type);
  if (type & CMPI_ARRAY) {
    if (!v || !v->array)
      return CMPI_RC_OK;
    TArrayObj* a = Self<TArrayObj>(v->array);
    if (!a)
      return CMPI_RC_ERR_INVALID_HANDLE;
    // The element type comes from the array, not from the type argument: a string array passed as
    // a uint32 array is captured as strings. Convert can then judge it by what it really holds.
    out.type = static_cast<CMPIType>(a->elementType | CMPI_ARRAY);
    out.null = false;
    out.elements = a->elements;
    return CMPI_RC_OK;
  }
  // A missing value pointer means null and is not an error, the same as for the array case above.
  if (type == CMPI_null || !v)
    return CMPI_RC_OK;
  if (IsNumeric(type)) {
    CopyNumber(*v, type, out.num);
    out.null = false;
    return CMPI_RC_OK;
  }
  switch (type) {
  case CMPI_string:
    return Take<TStringObj>(v->string, out, [&](TStringObj& s) { out.text = s.text; });
  case CMPI_chars:
    if (v->chars) {
      out.text = v->chars;
      out.null = false;
    }
    return CMPI_RC_OK;
  case CMPI_dateTime:
    return Take<TDateTimeObj>(v->dateTime, out, [&](TDateTimeObj& d) { out.text = d.text; });
  case CMPI_ref:
    // The path's data is copied into an object of its own, so later changes the provider makes to
    // its handle do not reach the captured value. Instances below are treated alike.
    return Take<TPathObj>(v->ref, out, [&](TPathObj& p) { out.path = std::make_shared<TPathData>(p.d); });
  case CMPI_instance:
    return Take<TInstanceObj>(v->inst, out,
                              [&](TInstanceObj& i) { out.instance = std::make_shared<TInstanceData>(i.d); });
  default:
    return CMPI_RC_ERR_NOT_SUPPORTED;
  }
}

// A value handed out: fresh objects in the current request's arena.
CMPIData Data(TImpl* o, const TValue& v, CMPIValueState good) {
  // The caller's state is used for values that are present; a null gets CMPI_nullValue instead,
  // and no object is made for it.
  CMPIData d = NoData(v.type, v.null ? CMPI_nullValue : good);
  if (v.null)
    return d;
  if (v.type & CMPI_ARRAY) {
    TArrayObj* a = o->Make<TArrayObj>();
    a->elementType = static_cast<CMPIType>(v.type & ~CMPI_ARRAY);
    a->elements = v.elements;
    d.value.array = &a->c;
    return d;
  }
  switch (v.type) {
  case CMPI_string: {
    TStringObj* s = o->Make<TStringObj>();
    s->text = v.text;
    d.value.string = &s->c;
    break;
  }
  case CMPI_dateTime: {
    TDateTimeObj* t = o->Make<TDateTimeObj>();
    t->text = v.text;
    d.value.dateTime = &t->c;
    break;
  }
  case CMPI_ref: {
    TPathObj* p = o->Make<TPathObj>();
    // Copied out of the shared data, so a provider that changes the path it was given changes its
    // own copy and not the stored value. The same goes for instances.
    p->d = *v.path;
    d.value.ref = &p->c;
    break;
  }
  case CMPI_instance: {
    TInstanceObj* i = o->Make<TInstanceObj>();
    i->d = *v.instance;
    d.value.inst = &i->c;
    break;
  }
  default:
    // Numbers travel in the union and need no arena object. A type CopyNumber does not list leaves
    // the value zeroed.
    CopyNumber(v.num, v.type, d.value);
    break;
  }
  return d;
}

bool ValidDateTimeText(const std::string& text) {
  // A CIM datetime has a fixed length: 14 digits, a dot, 6 digits, then a sign or colon and 3
  // digits, 14 + 1 + 6 + 1 + 3 = 25. The length is tested first, then the model's parser decides
  // whether the content is acceptable.
  if (text.size() != 25)
    return false;
  try {
    TCIMDateTime parsed(text);
    (void)parsed;
    return true;
  } catch (const TTAVIXException&) {
    return false;
  }
}

// A value converted to the declared type; rc 4 when it cannot be.
CMPIrc Convert(const TValue& in, CMPIType declared, TValue& out) {
  // A null fits any declared type, even from scalar to array, because there is no content to
  // convert.
  if (in.null) {
    out = TValue::Null(declared);
    return CMPI_RC_OK;
  }
  if (in.type == declared) {
    out = in;
    return CMPI_RC_OK;
  }
  const bool inArray = (in.type & CMPI_ARRAY) != 0;
  const bool declaredArray = (declared & CMPI_ARRAY) != 0;
  // A scalar is not wrapped into a one-element array, nor is a one-element array unwrapped.
  if (inArray != declaredArray)
    return CMPI_RC_ERR_INVALID_PARAMETER;
  if (declaredArray) {
    out = TValue::Null(declared);
    out.null = false;
    const CMPIType element = static_cast<CMPIType>(declared & ~CMPI_ARRAY);
    // Elements are converted one at a time and null elements stay null. The first refusal ends the
    // call with out partly filled: if the second of three fails, out holds one element. Callers
    // must use out only after CMPI_RC_OK.
    for (const TValue& e : in.elements) {
      TValue c;
      CMPIrc rc = Convert(e, element, c);
      if (rc != CMPI_RC_OK)
        return rc;
      out.elements.push_back(c);
    }
    return CMPI_RC_OK;
  }
  // References and instances pass only by the exact type match or as a null, both dealt with
  // above; nothing is parsed from or turned into text here.
  if (declared == CMPI_ref || declared == CMPI_instance || in.type == CMPI_ref || in.type == CMPI_instance)
    return CMPI_RC_ERR_INVALID_PARAMETER;
  // Only a string can become a datetime, and its text is kept as written once it has been
  // validated.
  if (declared == CMPI_dateTime) {
    if (in.type != CMPI_string || !ValidDateTimeText(in.text))
      return CMPI_RC_ERR_INVALID_PARAMETER;
    out = TValue::Null(CMPI_dateTime);
    out.text = in.text;
    out.null = false;
    return CMPI_RC_OK;
  }
  try {
    // The remaining scalars go through the model, whose ConvertTo decides what fits. A uint16
    // declared as char16 is converted to the model's uint16, and ScalarFromCIM then stores it in
    // the char16 member.
    TCIMValue cv = ScalarToCIM(in).ConvertTo(TCMPIBroker::ToCIMType(declared));
    return ScalarFromCIM(cv, declared, out) ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_PARAMETER;
  } catch (const TTAVIXException&) {
    return CMPI_RC_ERR_INVALID_PARAMETER;
  }
}

// For host h, namespace n, class C and string keys b=2 and a=1 the text is //h/n:C.a="1",b="2".
// Without a host it starts at n:C, and without both at C. Values are quoted whatever their type.
std::string PathText(const TPathData& path) {
  std::string s;
  if (!path.host.empty())
    s += "//" + path.host + "/" + path.nameSpace + ":";
  else if (!path.nameSpace.empty())
    s += path.nameSpace + ":";
  s += path.className;
  std::vector<std::pair<std::string, TValue>> keys = path.keys;
  // Sorting without regard to case makes the text independent of the order in which keys were
  // added. It works on a copy, so the path keeps its own order, and names differing only in case
  // stay in the order given.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::pair<std::string, TValue>& a, const std::pair<std::string, TValue>& b) {
                     return LowerCase(a.first) < LowerCase(b.first);
                   });
  for (size_t i = 0; i < keys.size(); ++i) {
    s += i ? "," : ".";
    s += keys[i].first + "=" + Quote(ValueText(keys[i].second));
  }
  return s;
}

TPathData PathOf(const TInstanceData& instance) {
  TPathData p;
  p.host = instance.host;
  p.nameSpace = instance.nameSpace;
  p.className = instance.className;
  // Keys follow the order of the instance's properties, and a key that has no value yet is
  // included as a null.
  for (const TProperty& prop : instance.properties)
    if (prop.key)
      p.keys.push_back(std::make_pair(prop.name, prop.value));
  return p;
}

namespace {

// Values of the object model as broker values of the declared type.
bool FromModel(TImpl* o, const TCIMValue& cv, CMPIType declared, const std::string& ns, TValue& out);

// Builds a path from a model reference, with the host from DefaultHostName and the namespace from
// the caller. It and FromModel call each other, so a key that is itself a reference becomes a
// nested path with the same namespace.
TPathData PathFromReference(TImpl* o, const TCIMReference& ref, const std::string& ns) {
  TPathData p;
  p.host = TCMPIBroker::DefaultHostName();
  p.nameSpace = ns;
  p.className = ref.GetClassName();
  boost::shared_ptr<ICIMClass> cls = o->FindClass(ref.GetClassName());
  ref.EnumerateKeyBindings([&](const std::string& name, const TCIMValue& value) {
    std::string keyName = name;
    // A null without a type has nothing to map from, so it is taken as a string unless the class
    // declares the key otherwise.
    CMPIType type = value.IsNull() && value.GetType() == TCIMValue::TCIMType::eNone
                        ? CMPI_string
                        : TCMPIBroker::ToCMPIType(value.GetType());
    // A known class supplies the key's declared spelling and type. When the class is unknown or
    // does not declare the key, the binding's own name and type stay in use.
    if (cls) {
      try {
        boost::shared_ptr<const ICIMPropertyDecl> decl = cls->GetPropertyDecl(name);
        keyName = decl->GetName();
        type = TCMPIBroker::ToCMPIType(decl->GetType());
      } catch (const TTAVIXException&) {
      }
    }
    TValue v;
    if (!FromModel(o, value, type, ns, v)) {
      // The value keeps its own type when the declared one cannot take it.
      FromModel(o, value, TCMPIBroker::ToCMPIType(value.GetType()), ns, v);
    }
    // The key is added even if neither attempt above could take the value; v is then a null, so
    // the path still lists the key.
    p.keys.push_back(std::make_pair(keyName, v));
    return true;
  });
  return p;
}

bool FromModel(TImpl* o, const TCIMValue& cv, CMPIType declared, const std::string& ns, TValue& out) {
  out = TValue::Null(declared);
  // A null of any model type becomes a null of the declared type, so it is settled before types
  // and shapes are compared.
  if (cv.IsNull())
    return true;
  try {
    if (declared & CMPI_ARRAY) {
      if (!cv.IsArray())
        return false;
      const CMPIType element = static_cast<CMPIType>(declared & ~CMPI_ARRAY);
      for (const TCIMValue& e : cv.GetArrayElements()) {
        TValue v;
        // One element that does not fit fails the whole array. out may hold earlier elements by
        // then, but it is still marked null.
        if (!FromModel(o, e, element, ns, v))
          return false;
        out.elements.push_back(v);
      }
      out.null = false;
      return true;
    }
    if (cv.IsArray())
      return false;
    if (declared == CMPI_ref) {
      // A reference may also arrive as a string holding a path; that is parsed first, and a parse
      // failure reported as TTAVIXException becomes false below.
      TCIMReference ref = cv.GetType() == TCIMValue::TCIMType::eString
                              ? TCIMReference::ParsePath(static_cast<std::string>(cv))
                              : static_cast<TCIMReference>(cv);
      out.path = std::make_shared<TPathData>(PathFromReference(o, ref, ns));
      out.null = false;
      return true;
    }
    if (declared == CMPI_dateTime) {
      // Converted before the cast, so a string holding a datetime is accepted too. The stored text
      // is the model's own rendering, not the source text.
      out.text = static_cast<TCIMDateTime>(cv.ConvertTo(TCIMValue::TCIMType::eDateTime)).ToString();
      out.null = false;
      return true;
    }
    TCIMValue converted = cv.ConvertTo(TCMPIBroker::ToCIMType(declared));
    return ScalarFromCIM(converted, declared, out);
  } catch (const TTAVIXException&) {
    return false;
  }
}

TCIMValue ModelValue(const TValue& v, const TCMPIBroker::TBindReference& bind);

// Carries over the class name and keys; the path's host and namespace are not copied, so whatever
// has to be set from outside is left to bind. Keys are built first, which means a nested reference
// has been through bind before the one that contains it.
TCIMReference ReferenceOf(const TPathData& p, const TCMPIBroker::TBindReference& bind) {
  TCIMReference r(p.className);
  for (const TNamed& k : p.keys)
    r.AddKeyValue(k.first, ModelValue(k.second, bind));
  if (bind)
    bind(r);
  return r;
}

TCIMValue ModelValue(const TValue& v, const TCMPIBroker::TBindReference& bind) {
  if (v.type & CMPI_ARRAY) {
    TCIMValue::TCIMType element = TCMPIBroker::ToCIMType(static_cast<CMPIType>(v.type & ~CMPI_ARRAY));
    // The array type is built from the element type instead of being read from the elements, so
    // null and empty arrays keep their type as well.
    TCIMValue::TCIMType arrayType(element.GetCode() | TCIMValue::TCIMType::eArrayFlag);
    if (v.null)
      return TCIMValue::Null(arrayType);
    std::vector<TCIMValue> elements;
    for (const TValue& e : v.elements)
      elements.push_back(ModelValue(e, bind));
    return TCIMValue(arrayType, 0, elements);
  }
  if (v.type == CMPI_ref) {
    if (v.null)
      return TCIMValue::Null(TCIMValue::TCIMType::eReference);
    return TCIMValue(ReferenceOf(*v.path, bind));
  }
  // These have no model value here, so they are refused even when null.
  if (v.type == CMPI_instance || v.type == CMPI_args)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  return ScalarToCIM(v);
}

} // namespace

} // namespace NCMPIBroker

using namespace NCMPIBroker;

// ---------------------------------------------------------------------------
// TCMPIBroker: conversions between CMPI data and the object model

CMPIInstance* TCMPIBroker::NewInstance(ICIMInstance& instance, const std::string& nameSpace) {
  TInstanceData d;
  d.host = DefaultHostName();
  d.nameSpace = nameSpace;
  d.className = instance.GetClass()->GetName();
  instance.EnumerateProperties([&](boost::shared_ptr<ICIMProperty> p) {
    TProperty prop;
    prop.name = p->GetName();
    prop.declared = ToCMPIType(p->GetType());
    boost::shared_ptr<const ICIMPropertyDecl> decl = p->GetPropertyDecl();
    // A property whose declaration cannot be had is treated as not being a key.
    prop.key = decl && decl->IsKey();
    // A value that does not fit its property's type costs that value and not the whole instance.
    // Setting the null afresh also discards elements FromModel may have gathered before it gave
    // up.
    if (!FromModel(fImpl.get(), p->GetValue(), prop.declared, nameSpace, prop.value))
      prop.value = TValue::Null(prop.declared);
    d.properties.push_back(prop);
    return true;
  });
  TInstanceObj* i = fImpl->Make<TInstanceObj>();
  i->d = d;
  return &i->c;
}

CMPIObjectPath* TCMPIBroker::NewObjectPath(const TCIMReference& reference, const std::string& nameSpace) {
  TPathObj* p = fImpl->Make<TPathObj>();
  p->d = PathFromReference(fImpl.get(), reference, nameSpace);
  return &p->c;
}

CMPIArgs* TCMPIBroker::NewArgs(const std::map<std::string, TCIMValue>& values, const std::string& nameSpace) {
  TArgsObj* a = fImpl->Make<TArgsObj>();
  for (const auto& e : values) {
    TValue v;
    // Unlike NewInstance, one value that cannot be carried over fails the whole call. Arguments
    // are converted by their own types, as there is no declaration to go by, and follow the map's
    // name order.
    if (!FromModel(fImpl.get(), e.second, ToCMPIType(e.second.GetType()), nameSpace, v))
      throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
    a->args.push_back(std::make_pair(e.first, v));
  }
  return &a->c;
}

TCIMValue TCMPIBroker::ToCIMValue(const CMPIData& data, const TBindReference& bind) {
  // The state is looked at before the value, since the union need not hold anything meaningful for
  // a null or missing item. The type is still passed on in the null returned.
  if (data.state & (CMPI_nullValue | CMPI_notFound)) {
    TCIMValue::TCIMType t = ToCIMType(data.type);
    return TCIMValue::Null(t);
  }
  TValue v;
  // Fails for a handle that is not the broker's own or a type Capture does not support; a null
  // handle is no failure and becomes a null value.
  if (Capture(&data.value, data.type, v) != CMPI_RC_OK)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  return ModelValue(v, bind);
}

// A path is required here: a null handle throws just like a foreign one, where ToCIMValue would
// give a null reference.
TCIMReference TCMPIBroker::ToReference(const CMPIObjectPath* path, const TBindReference& bind) {
  TPathObj* p = Self<TPathObj>(path);
  if (!p)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  return ReferenceOf(p->d, bind);
}

// The array bit is taken off for the lookup and put back as eArrayFlag at the end, so an array of
// CMPI_uint8 becomes eUint8 with eArrayFlag.
TCIMValue::TCIMType TCMPIBroker::ToCIMType(CMPIType type) {
  typedef TCIMValue::TCIMType T;
  int code = T::eNone;
  switch (type & ~CMPI_ARRAY) {
  case CMPI_boolean:
    code = T::eBoolean;
    break;
  case CMPI_char16:
    code = T::eUint16;
    break;
  case CMPI_real32:
    code = T::eReal32;
    break;
  case CMPI_real64:
    code = T::eReal64;
    break;
  case CMPI_uint8:
    code = T::eUint8;
    break;
  case CMPI_uint16:
    code = T::eUint16;
    break;
  case CMPI_uint32:
    code = T::eUint32;
    break;
  case CMPI_uint64:
    code = T::eUint64;
    break;
  case CMPI_sint8:
    code = T::eSint8;
    break;
  case CMPI_sint16:
    code = T::eSint16;
    break;
  case CMPI_sint32:
    code = T::eSint32;
    break;
  case CMPI_sint64:
    code = T::eSint64;
    break;
  case CMPI_string:
  case CMPI_chars:
    code = T::eString;
    break;
  case CMPI_dateTime:
    code = T::eDateTime;
    break;
  case CMPI_ref:
    code = T::eReference;
    break;
  default:
    // Returned at once, so an unknown type gives plain eNone even if the array bit was set.
    return T(T::eNone);
  }
  if (type & CMPI_ARRAY)
    code |= T::eArrayFlag;
  return T(code);
}

// Mostly the reverse of ToCIMType, but not for characters: CMPI_char16 goes to eUint16 and comes
// back as CMPI_uint16. Code that compares types after a round trip has to allow for this.
CMPIType TCMPIBroker::ToCMPIType(const TCIMValue::TCIMType& type) {
  typedef TCIMValue::TCIMType T;
  CMPIType t = CMPI_null;
  switch (type.GetElementCode()) {
  case T::eBoolean:
    t = CMPI_boolean;
    break;
  case T::eUint8:
    t = CMPI_uint8;
    break;
  case T::eSint8:
    t = CMPI_sint8;
    break;
  case T::eUint16:
    t = CMPI_uint16;
    break;
  case T::eSint16:
    t = CMPI_sint16;
    break;
  case T::eUint32:
    t = CMPI_uint32;
    break;
  case T::eSint32:
    t = CMPI_sint32;
    break;
  case T::eUint64:
    t = CMPI_uint64;
    break;
  case T::eSint64:
    t = CMPI_sint64;
    break;
  case T::eReal32:
    t = CMPI_real32;
    break;
  case T::eReal64:
    t = CMPI_real64;
    break;
  // A model character is handed to providers as a 16-bit number, not as CMPI_char16.
  case T::eChar16:
    t = CMPI_uint16;
    break;
  case T::eString:
    t = CMPI_string;
    break;
  case T::eDateTime:
    t = CMPI_dateTime;
    break;
  case T::eReference:
    t = CMPI_ref;
    break;
  default:
    // Leaves before the array bit is added, so callers can compare an unmapped type with plain
    // CMPI_null.
    return CMPI_null;
  }
  if (type.IsArray())
    t = static_cast<CMPIType>(t | CMPI_ARRAY);
  return t;
}

std::string TCMPIBroker::ToText(const CMPIString* string) {
  // A null or foreign handle gives empty text, which the caller cannot tell from a string that is
  // really empty.
  TStringObj* s = Self<TStringObj>(string);
  return s ? s->text : std::string();
}

} // namespace NQORVTAVIX20
