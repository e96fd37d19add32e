// The in-process CMPI broker: encapsulated objects, provider loading and
// the conversions to and from the object model.
#include <cmpi/Broker.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <cmpi/ObjectPathHost.h>
#include <tavixcore/Console.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "BrokerImpl.h"

namespace NQORVTAVIX20 {

using namespace NCMPIBroker;

namespace {

// Bounds a walk up the superclasses of a schema that might be cyclic.
const int kMaxClassDepth = 256;

// The message is left null, so these statuses carry a code alone.
CMPIStatus Status(CMPIrc rc) {
  CMPIStatus s;
  s.rc = rc;
  s.msg = nullptr;
  return s;
}

// Status pointers are optional throughout the CMPI calls. The null test is here so that the
// functions below can report without their own.
void Fill(CMPIStatus* st, CMPIrc rc) {
  if (st) {
    st->rc = rc;
    st->msg = nullptr;
  }
}

// The whole structure is zeroed, so a caller that reads the value in spite of the state finds a
// null pointer or zero, not leftover bytes.
CMPIData NoData(CMPIType type, CMPIValueState state) {
  CMPIData d;
  std::memset(&d, 0, sizeof d);
  d.type = type;
  d.state = state;
  return d;
}

void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

// The cast to unsigned char is needed: tolower is undefined for negative values other than EOF,
// and plain char may be signed.
std::string Lower(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

} // namespace

namespace NCMPIBroker {

// Compares byte by byte after tolower. Different lengths are told apart first, which also keeps
// the index within both strings.
bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

} // namespace NCMPIBroker

// ---------------------------------------------------------------------------
// Objects

namespace {

// Base of the objects behind CMPI handles. The arena deletes through this type, so the destructor
// must be virtual.
struct TObject {
  // Lets a function that receives nothing but a handle reach the broker's storage, for instance to
  // make the string it returns.
  TCMPIBroker::TImpl* owner = nullptr;
  // True exactly for objects listed in TImpl::permanent. Release frees those alone.
  bool permanent = false;
  virtual ~TObject() {}
};

// In this and the following types c is the C structure handed out, whose hdl points back to the
// object. The address of kFT doubles as the type mark that Self checks.
struct TStringObj : TObject {
  CMPIString c;
  std::string text;
  static const CMPIStringFT kFT;
};
struct TArrayObj : TObject {
  CMPIArray c;
  // Type of one element, without the array bit; Data and Capture add or remove that bit.
  CMPIType elementType = CMPI_null;
  std::vector<TValue> elements;
  static const CMPIArrayFT kFT;
};
struct TEnumObj : TObject {
  CMPIEnumeration c;
  std::vector<TValue> items;
  // Index of the next item to hand out. The enumeration runs forward once and has no rewind.
  size_t next = 0;
  static const CMPIEnumerationFT kFT;
};
struct TInstanceObj : TObject {
  CMPIInstance c;
  // A full copy of the instance's data, so objects do not share state with one another.
  TInstanceData d;
  static const CMPIInstanceFT kFT;
};
struct TPathObj : TObject {
  CMPIObjectPath c;
  TPathData d;
  static const CMPIObjectPathFT kFT;
};
struct TArgsObj : TObject {
  CMPIArgs c;
  // Kept in the order in which arguments were added, which is the order that access by index
  // shows.
  std::vector<std::pair<std::string, TValue>> args;
  static const CMPIArgsFT kFT;
};
struct TDateTimeObj : TObject {
  CMPIDateTime c;
  // The date is kept as its 25-character text and parsed when a number is needed.
  std::string text;
  static const CMPIDateTimeFT kFT;
};
// Carries no entries; it exists so that providers receive a valid context handle.
struct TContextObj : TObject {
  CMPIContext c;
  static const CMPIContextFT kFT;
};
struct TResultObj : TObject {
  CMPIResult c;
  // Collects what a provider returns. The CMPIData and handles in it point to other objects of the
  // same broker.
  TCMPIBroker::TResultContents contents;
  static const CMPIResultFT kFT;
};

// The object behind a handle of ours; null for a null, emptied or foreign one.
template <class T, class H>
T* Self(const H* h) {
  // A handle made by another broker has another table address and is refused. The pointer itself
  // must still refer to live memory, as hdl and ft are read from it.
  if (!h || !h->hdl || h->ft != &T::kFT)
    return nullptr;
  // Valid because Make and CloneOf store a T pointer in hdl. Storing a base pointer there would
  // make this cast wrong.
  return static_cast<T*>(h->hdl);
}

} // namespace

struct TCMPIBroker::TImpl {
  TCMPIBroker* self = nullptr;
  // The structure providers receive. Its hdl leads back to this TImpl through Owner.
  CMPIBroker broker;
  boost::shared_ptr<ICIMNamespace> schema;
  TUpcall upcall;
  // Number of open TRequest objects. Zero means that new objects have no request to end with.
  int depth = 0;
  // Objects of the open request. They are freed together when the outermost TRequest ends.
  std::vector<std::unique_ptr<TObject>> arena;
  // Objects that outlive requests. Membership shows that an object may still be released.
  std::unordered_set<TObject*> permanent;

  // The arena frees its objects through unique_ptr; these are raw pointers and need an explicit
  // delete.
  ~TImpl() {
    for (TObject* o : permanent)
      delete o;
  }

  // Made inside a request: lives until the outermost request ends. Outside
  // any request, or kept: lives until released or the broker goes.
  template <class T>
  T* Make(bool keep = false) {
    // A unique_ptr owns the object until it is stored, so an exception from the containers below
    // does not leak it.
    std::unique_ptr<T> o(new T());
    o->owner = this;
    o->c.hdl = o.get();
    o->c.ft = &T::kFT;
    T* raw = o.get();
    // Insert comes before release: if the set throws, the unique_ptr still owns the object.
    if (keep || depth == 0) {
      raw->permanent = true;
      permanent.insert(raw);
      o.release();
    } else {
      arena.push_back(std::move(o));
    }
    return raw;
  }

  CMPIStatus Release(TObject* o) {
    if (!o)
      return Status(CMPI_RC_ERR_INVALID_HANDLE);
    // Releasing an arena object succeeds without effect, since the request frees it later. An
    // object in the permanent set is erased and deleted, after which its handle must not be used
    // again.
    if (o->permanent && permanent.erase(o))
      delete o;
    return Status(CMPI_RC_OK);
  }
};

namespace {

using TImpl = TCMPIBroker::TImpl;

// Turns the broker pointer a provider passes back into its TImpl; null tells the caller to answer
// with an invalid handle status.
TImpl* Owner(const CMPIBroker* mb) {
  if (!mb || !mb->hdl)
    return nullptr;
  return static_cast<TImpl*>(mb->hdl);
}

// ---- Values ----------------------------------------------------------------

bool IsNumeric(CMPIType t) {
  // These types lie directly in the value union, boolean and char16 included. CopyNumber switches
  // over the same list, so a type added here needs a case there.
  switch (t) {
  case CMPI_boolean: case CMPI_char16: case CMPI_real32: case CMPI_real64:
  case CMPI_uint8: case CMPI_uint16: case CMPI_uint32: case CMPI_uint64:
  case CMPI_sint8: case CMPI_sint16: case CMPI_sint32: case CMPI_sint64:
    return true;
  default:
    return false;
  }
}

void CopyNumber(const CMPIValue& from, CMPIType t, CMPIValue& to) {
  // Clears the union first, since a small member such as uint8 would leave the other bytes as they
  // were. A type without a case stays all zero.
  std::memset(&to, 0, sizeof to);
  switch (t) {
  case CMPI_boolean: to.boolean = from.boolean; break;
  case CMPI_char16: to.char16 = from.char16; break;
  case CMPI_real32: to.real32 = from.real32; break;
  case CMPI_real64: to.real64 = from.real64; break;
  case CMPI_uint8: to.uint8 = from.uint8; break;
  case CMPI_uint16: to.uint16 = from.uint16; break;
  case CMPI_uint32: to.uint32 = from.uint32; break;
  case CMPI_uint64: to.uint64 = from.uint64; break;
  case CMPI_sint8: to.sint8 = from.sint8; break;
  case CMPI_sint16: to.sint16 = from.sint16; break;
  case CMPI_sint32: to.sint32 = from.sint32; break;
  case CMPI_sint64: to.sint64 = from.sint64; break;
  default: break;
  }
}

// The payload of one of our objects as a value; a NULL handle is a null
// value, a handle that is not ours is refused.
template <class T, class H, class F>
CMPIrc Take(const H* handle, TValue& out, F copy) {
  // A null handle counts as success and leaves out as the caller prepared it; Capture has already
  // made it a null of the right type.
  if (!handle)
    return CMPI_RC_OK;
  T* o = Self<T>(handle);
  if (!o)
    return CMPI_RC_ERR_INVALID_HANDLE;
  // The copy runs before null is cleared, so a value marked as present has its payload.
  copy(*o);
  out.null = false;
  return CMPI_RC_OK;
}

// A value handed in by a provider, copied.
CMPIrc Capture(const CMPIValue* v, CMPIType type, TValue& out) {
  // C strings are stored as CMPI_string, so later conversions do not meet CMPI_chars. Starting
  // from a null lets the early returns below report success with no value.
  out = TValue::Null(type == CMPI_chars ? CMPI_string : type);
  // Tested before the scalar cases because the array bit is combined with an element type and the
  // switch below has no such cases.
  if (type & CMPI_ARRAY) {
    if (!v || !v->array)
      return CMPI_RC_OK;
    TArrayObj* a = Self<TArrayObj>(v->array);
    if (!a)
      return CMPI_RC_ERR_INVALID_HANDLE;
    // The array's own element type is used, not the one passed in. An array made for uint16 but
    // passed as uint32 is captured as uint16, and Convert adapts it later if a type is declared.
    out.type = static_cast<CMPIType>(a->elementType | CMPI_ARRAY);
    out.null = false;
    out.elements = a->elements;
    return CMPI_RC_OK;
  }
  // Covers a null type as well as a missing value pointer, neither of which has anything to copy.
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
    // The path is copied, so changes the provider later makes to its object do not reach the
    // captured value. Instances below are treated alike.
    return Take<TPathObj>(v->ref, out, [&](TPathObj& p) { out.path = std::make_shared<TPathData>(p.d); });
  case CMPI_instance:
    return Take<TInstanceObj>(v->inst, out,
                              [&](TInstanceObj& i) { out.instance = std::make_shared<TInstanceData>(i.d); });
  default:
    // Kinds such as an argument list cannot be kept as a value and are refused.
    return CMPI_RC_ERR_NOT_SUPPORTED;
  }
}

// A value handed out: fresh objects in the current request's arena.
CMPIData Data(TImpl* o, const TValue& v, CMPIValueState good = CMPI_goodValue) {
  // A null value keeps its type but is marked CMPI_nullValue. The good parameter lets keys of a
  // path be marked CMPI_keyValue instead.
  CMPIData d = NoData(v.type, v.null ? CMPI_nullValue : good);
  if (v.null)
    return d;
  if (v.type & CMPI_ARRAY) {
    TArrayObj* a = o->Make<TArrayObj>();
    a->elementType = static_cast<CMPIType>(v.type & ~CMPI_ARRAY);
    // The elements are copied into a new array object, so changing the array a provider got does
    // not change the value it came from.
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
    // Relies on the rule that a CMPI_ref value not marked null has its path set; Take and
    // FromModel keep it. The instance case below rests on the same rule.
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
    CopyNumber(v.num, v.type, d.value);
    break;
  }
  return d;
}

// Handles scalars alone. Arrays and references are taken apart by ModelValue before they get here.
TCIMValue ScalarToCIM(const TValue& v) {
  if (v.null)
    return TCIMValue::Null(TCMPIBroker::ToCIMType(v.type));
  switch (v.type) {
  case CMPI_boolean: return TCIMValue(v.num.boolean != 0);
  // Turned into an unsigned short, in line with ToCIMType, which maps char16 to uint16.
  case CMPI_char16: return TCIMValue(static_cast<unsigned short>(v.num.char16));
  case CMPI_real32: return TCIMValue(v.num.real32);
  case CMPI_real64: return TCIMValue(v.num.real64);
  case CMPI_uint8: return TCIMValue(static_cast<unsigned char>(v.num.uint8));
  case CMPI_uint16: return TCIMValue(static_cast<unsigned short>(v.num.uint16));
  case CMPI_uint32: return TCIMValue(static_cast<unsigned int>(v.num.uint32));
  case CMPI_uint64: return TCIMValue(static_cast<unsigned long long>(v.num.uint64));
  case CMPI_sint8: return TCIMValue(static_cast<signed char>(v.num.sint8));
  case CMPI_sint16: return TCIMValue(static_cast<short>(v.num.sint16));
  case CMPI_sint32: return TCIMValue(static_cast<int>(v.num.sint32));
  case CMPI_sint64: return TCIMValue(static_cast<long long>(v.num.sint64));
  case CMPI_string: return TCIMValue(v.text);
  // The text is parsed here, so a text that is no date can raise an exception from this function.
  case CMPI_dateTime: return TCIMValue(TCIMDateTime(v.text));
  default: throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  }
}

// A model scalar as a broker value of type t; false when it does not fit.
bool ScalarFromCIM(const TCIMValue& cv, CMPIType t, TValue& out) {
  // Set first, so a failed conversion leaves a null of type t; null is cleared only after the
  // switch has succeeded.
  out = TValue::Null(t);
  if (cv.IsNull())
    return true;
  try {
    switch (t) {
    case CMPI_boolean: out.num.boolean = static_cast<bool>(cv) ? 1 : 0; break;
    case CMPI_char16: out.num.char16 = static_cast<unsigned short>(cv); break;
    case CMPI_real32: out.num.real32 = static_cast<float>(cv); break;
    case CMPI_real64: out.num.real64 = static_cast<double>(cv); break;
    case CMPI_uint8: out.num.uint8 = static_cast<unsigned char>(cv); break;
    case CMPI_uint16: out.num.uint16 = static_cast<unsigned short>(cv); break;
    case CMPI_uint32: out.num.uint32 = static_cast<unsigned int>(cv); break;
    case CMPI_uint64: out.num.uint64 = static_cast<unsigned long long>(cv); break;
    case CMPI_sint8: out.num.sint8 = static_cast<signed char>(cv); break;
    case CMPI_sint16: out.num.sint16 = static_cast<short>(cv); break;
    case CMPI_sint32: out.num.sint32 = static_cast<int>(cv); break;
    case CMPI_sint64: out.num.sint64 = static_cast<long long>(cv); break;
    case CMPI_string: out.text = static_cast<std::string>(cv); break;
    case CMPI_dateTime: out.text = static_cast<TCIMDateTime>(cv).ToString(); break;
    // References, instances and arrays are not scalars and do not fit; the callers deal with them
    // separately.
    default: return false;
    }
  } catch (const TTAVIXException&) {
    return false;
  }
  out.null = false;
  return true;
}

bool ValidDateTimeText(const std::string& text) {
  // A CIM date-time is exactly 25 characters, for example 20240131120000.000000+060: 14 digits, a
  // point, 6 digits, a sign and 3 digits. The length is tested before the parser looks at the
  // fields.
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
  // A null fits any declared type and takes that type on. The arguments in and out must be
  // different objects, because the array branch overwrites out before it reads in.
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
  // A scalar is not turned into a one-element array, nor such an array into a scalar.
  if (inArray != declaredArray)
    return CMPI_RC_ERR_INVALID_PARAMETER;
  if (declaredArray) {
    out = TValue::Null(declared);
    // Set before the loop, so an empty array stays an empty array and does not become a null.
    out.null = false;
    const CMPIType element = static_cast<CMPIType>(declared & ~CMPI_ARRAY);
    for (const TValue& e : in.elements) {
      TValue c;
      // Elements are converted one at a time, nulls included. The first that does not fit fails
      // the whole array, and callers then do not store out.
      CMPIrc rc = Convert(e, element, c);
      if (rc != CMPI_RC_OK)
        return rc;
      out.elements.push_back(c);
    }
    return CMPI_RC_OK;
  }
  // Equal types were accepted above, so a reference or instance here would have to change its
  // kind, which is refused.
  if (declared == CMPI_ref || declared == CMPI_instance || in.type == CMPI_ref ||
      in.type == CMPI_instance)
    return CMPI_RC_ERR_INVALID_PARAMETER;
  // A date-time accepts a string of the right form and nothing else. The text is kept as given,
  // not reformatted.
  if (declared == CMPI_dateTime) {
    if (in.type != CMPI_string || !ValidDateTimeText(in.text))
      return CMPI_RC_ERR_INVALID_PARAMETER;
    out = TValue::Null(CMPI_dateTime);
    out.text = in.text;
    out.null = false;
    return CMPI_RC_OK;
  }
  try {
    // The remaining scalars go through the object model: the value becomes a TCIMValue, is
    // converted there to the declared type and comes back. An exception on the way is reported as
    // an invalid parameter.
    TCIMValue cv = ScalarToCIM(in).ConvertTo(TCMPIBroker::ToCIMType(declared));
    return ScalarFromCIM(cv, declared, out) ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_PARAMETER;
  } catch (const TTAVIXException&) {
    return CMPI_RC_ERR_INVALID_PARAMETER;
  }
}

// Text of a value as used inside object paths. Nulls and instances give an empty text, so a null
// key appears as an empty quoted string.
std::string ValueText(const TValue& v) {
  if (v.null)
    return std::string();
  if (v.type & CMPI_ARRAY) {
    std::string s;
    // Elements are joined with commas and no brackets: 1, 2 and 3 give 1,2,3.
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
    // A key that is itself a reference gives its full path text. The outer path then quotes it,
    // which escapes the inner quotation marks.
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

// Escapes quotation marks and backslashes, so the end of the value stays recognisable: a"b becomes
// "a\"b" with the outer marks included.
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

namespace NCMPIBroker {

std::string PathText(const TPathData& path) {
  std::string s;
  // With host h, namespace root/cimv2, class C and key K of 1 the text is //h/root/cimv2:C.K="1".
  // Without a host the leading part is root/cimv2: alone, and without both the text starts at the
  // class.
  if (!path.host.empty())
    s += "//" + path.host + "/" + path.nameSpace + ":";
  else if (!path.nameSpace.empty())
    s += path.nameSpace + ":";
  s += path.className;
  // Sorted in a copy, regardless of case, so two paths whose keys were added in different orders
  // give the same text. The path keeps its own order for access by index.
  std::vector<std::pair<std::string, TValue>> keys = path.keys;
  std::stable_sort(keys.begin(), keys.end(), [](const std::pair<std::string, TValue>& a,
                                                const std::pair<std::string, TValue>& b) {
    return Lower(a.first) < Lower(b.first);
  });
  for (size_t i = 0; i < keys.size(); ++i) {
    // A point opens the key list and commas separate the rest. A path without keys ends after the
    // class name.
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
  // Keys without a value are included as nulls, so the path lists each key property of the
  // instance.
  for (const TProperty& prop : instance.properties)
    if (prop.key)
      p.keys.push_back(std::make_pair(prop.name, prop.value));
  return p;
}

} // namespace NCMPIBroker

namespace {

TStringObj* NewString(TImpl* o, const std::string& text) {
  TStringObj* s = o->Make<TStringObj>();
  s->text = text;
  return s;
}

template <class T>
T* CloneOf(const T* from) {
  // Made with keep, so a clone outlives the request it was made in and stays until it is released
  // or the broker is destroyed.
  T* c = from->owner->template Make<T>(true);
  T* keepHdl = c;
  // The assignment below copies the whole object, handle structure and bookkeeping included.
  // Without the saved hdl the clone's handle would lead to the original, and both would end
  // together.
  const auto* ft = c->c.ft;
  *c = *from;
  c->owner = from->owner;
  // The original may be an arena object with permanent false. Copying that would make Release skip
  // the clone although it is in the permanent set.
  c->permanent = true;
  c->c.hdl = keepHdl;
  c->c.ft = ft;
  return c;
}

// Release and clone are alike for every kind of object.
template <class T, class H>
CMPIStatus ReleaseObject(H* handle) {
  // Shared by the function tables through templates. After a successful release of a clone its
  // handle points to freed memory.
  T* o = Self<T>(handle);
  return o ? o->owner->Release(o) : Status(CMPI_RC_ERR_INVALID_HANDLE);
}

// Works for arena objects and clones alike. The caller owns the result and ends it through the
// release entry of the same table.
template <class T, class H>
H* CloneObject(const H* handle, CMPIStatus* rc) {
  T* o = Self<T>(handle);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  Fill(rc, CMPI_RC_OK);
  return &CloneOf(o)->c;
}

// Named entries (instance properties, keys, arguments) found without
// regard to case.
template <class V, class Get>
auto FindNamed(V& list, const char* name, Get get) -> decltype(&*list.begin()) {
  // A null name matches nothing, so callers report it as a missing entry. The pointer returned
  // leads into the list and is valid until the list changes size.
  if (!name)
    return nullptr;
  const std::string n(name);
  for (auto& e : list)
    if (EqualNoCase(get(e), n))
      return &e;
  return nullptr;
}

// ---- String ------------------------------------------------------------------

const char* StrChars(const CMPIString* st, CMPIStatus* rc) {
  // Returns the object's own buffer without a copy. The characters last as long as the string
  // object, which inside a request means until the outermost request ends.
  TStringObj* s = Self<TStringObj>(st);
  if (!s) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  Fill(rc, CMPI_RC_OK);
  return s->text.c_str();
}

// ---- Array -------------------------------------------------------------------

CMPICount ArrSize(const CMPIArray* ar, CMPIStatus* rc) {
  TArrayObj* a = Self<TArrayObj>(ar);
  Fill(rc, a ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
  // Zero stands for an empty array and for a bad handle; the status tells them apart.
  return a ? static_cast<CMPICount>(a->elements.size()) : 0;
}
CMPIType ArrType(const CMPIArray* ar, CMPIStatus* rc) {
  TArrayObj* a = Self<TArrayObj>(ar);
  Fill(rc, a ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
  return a ? a->elementType : CMPI_null;
}
CMPIData ArrGet(const CMPIArray* ar, CMPICount index, CMPIStatus* rc) {
  TArrayObj* a = Self<TArrayObj>(ar);
  if (!a) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return NoData(CMPI_null, CMPI_notFound);
  }
  // The count is the number fixed at creation, so the last valid index is one less. Beyond it the
  // answer has the element type but is marked as not found and null.
  if (index >= a->elements.size()) {
    Fill(rc, CMPI_RC_ERR_INVALID_PARAMETER);
    return NoData(a->elementType, CMPI_notFound | CMPI_nullValue);
  }
  Fill(rc, CMPI_RC_OK);
  // Elements that are strings, dates or references come back as new objects, so each read makes
  // its own copy.
  return Data(a->owner, a->elements[index]);
}
CMPIStatus ArrSet(CMPIArray* ar, CMPICount index, const CMPIValue* value, CMPIType type) {
  TArrayObj* a = Self<TArrayObj>(ar);
  if (!a)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  // An array does not grow by assignment; slots have to be reserved when it is created.
  if (index >= a->elements.size())
    return Status(CMPI_RC_ERR_INVALID_PARAMETER);
  TValue in, out;
  CMPIrc rc = Capture(value, type, in);
  // Converted to the element type before storing: a string set in a uint32 array is stored as a
  // number or refused. The old element stays when either step fails.
  if (rc == CMPI_RC_OK)
    rc = Convert(in, a->elementType, out);
  if (rc == CMPI_RC_OK)
    a->elements[index] = out;
  return Status(rc);
}

// ---- Enumeration ---------------------------------------------------------------

CMPIData EnumNext(const CMPIEnumeration* en, CMPIStatus* rc) {
  TEnumObj* e = Self<TEnumObj>(en);
  if (!e) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return NoData(CMPI_null, CMPI_notFound);
  }
  // The end is reported as CMPI_RC_ERR_NOT_FOUND with no data; callers normally ask EnumHasNext
  // first.
  if (e->next >= e->items.size()) {
    Fill(rc, CMPI_RC_ERR_NOT_FOUND);
    return NoData(CMPI_instance, CMPI_notFound | CMPI_nullValue);
  }
  Fill(rc, CMPI_RC_OK);
  // Advances the cursor although the handle is const: the position belongs to the object behind
  // it.
  return Data(e->owner, e->items[e->next++]);
}
CMPIBoolean EnumHasNext(const CMPIEnumeration* en, CMPIStatus* rc) {
  TEnumObj* e = Self<TEnumObj>(en);
  Fill(rc, e ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
  // Reads the cursor without moving it, so it may be asked repeatedly.
  return e && e->next < e->items.size();
}

// ---- Instance ------------------------------------------------------------------

TProperty* FindProperty(TInstanceObj* i, const char* name) {
  return FindNamed(i->d.properties, name, [](const TProperty& p) -> const std::string& { return p.name; });
}
CMPIStatus InstSet(const CMPIInstance* inst, const char* name, const CMPIValue* value, CMPIType type) {
  TInstanceObj* i = Self<TInstanceObj>(inst);
  if (!i)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  // Properties exist from creation, as the class declares them. A name the class lacks is an error
  // and does not add a property.
  TProperty* p = FindProperty(i, name);
  if (!p)
    return Status(CMPI_RC_ERR_NO_SUCH_PROPERTY);
  TValue in, out;
  // Capture copies what was passed, Convert brings it to the declared type, and the property
  // changes only when both succeed.
  CMPIrc rc = Capture(value, type, in);
  if (rc == CMPI_RC_OK)
    rc = Convert(in, p->declared, out);
  if (rc == CMPI_RC_OK)
    p->value = out;
  return Status(rc);
}
CMPIObjectPath* InstPath(const CMPIInstance* inst, CMPIStatus* rc) {
  TInstanceObj* i = Self<TInstanceObj>(inst);
  if (!i) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  TPathObj* p = i->owner->Make<TPathObj>();
  // The path is built from the key values at this moment. Later changes to the instance do not
  // show in it, nor does changing the path affect the instance.
  p->d = PathOf(i->d);
  Fill(rc, CMPI_RC_OK);
  return &p->c;
}

// ---- Object path -------------------------------------------------------------------

CMPIStatus PathSetText(CMPIObjectPath* op, const char* text, std::string TPathData::*field) {
  // The member pointer selects the field, so namespace, host and class name share one set of
  // checks.
  TPathObj* p = Self<TPathObj>(op);
  if (!p)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  if (!text)
    return Status(CMPI_RC_ERR_INVALID_PARAMETER);
  p->d.*field = text;
  return Status(CMPI_RC_OK);
}
CMPIString* PathGetText(const CMPIObjectPath* op, CMPIStatus* rc, std::string TPathData::*field) {
  TPathObj* p = Self<TPathObj>(op);
  if (!p) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  Fill(rc, CMPI_RC_OK);
  // Returns a new string object; setting the field afterwards leaves it unchanged.
  return &NewString(p->owner, p->d.*field)->c;
}
CMPIStatus PathSetNS(CMPIObjectPath* op, const char* ns) { return PathSetText(op, ns, &TPathData::nameSpace); }
CMPIString* PathGetNS(const CMPIObjectPath* op, CMPIStatus* rc) {
  return PathGetText(op, rc, &TPathData::nameSpace);
}
CMPIStatus PathSetHost(CMPIObjectPath* op, const char* hn) {
  // The text form puts the host between "//" and "/", and readers cut it
  // off at the first colon: a host holding either would change the class.
  if (hn && (std::strchr(hn, ':') || std::strchr(hn, '/')))
    return Status(Self<TPathObj>(op) ? CMPI_RC_ERR_INVALID_PARAMETER : CMPI_RC_ERR_INVALID_HANDLE);
  // A null name passes the test above and is refused here, after the handle check that PathSetText
  // does first.
  return PathSetText(op, hn, &TPathData::host);
}
CMPIString* PathGetHost(const CMPIObjectPath* op, CMPIStatus* rc) { return PathGetText(op, rc, &TPathData::host); }
CMPIStatus PathSetClass(CMPIObjectPath* op, const char* cn) { return PathSetText(op, cn, &TPathData::className); }
CMPIString* PathGetClass(const CMPIObjectPath* op, CMPIStatus* rc) {
  return PathGetText(op, rc, &TPathData::className);
}
// Keys and arguments share this pair, which is what lets SetEntry and TNamedEntries serve both.
typedef std::pair<std::string, TValue> TNamed;
const std::string& NameOf(const TNamed& e) { return e.first; }

// The named entries of an instance (its properties), an object path (its
// keys) and an argument list, as the get, get-at and count calls of each
// reach them: one way to look up, bound by the list, for all three.
struct TPropertyEntries {
  // Describes instance properties to the Entry templates: object and handle type, list, name,
  // value, and the codes to report.
  typedef TInstanceObj TObj;
  typedef CMPIInstance THandle;
  static std::vector<TProperty>& List(TObj* o) { return o->d.properties; }
  static const std::string& Name(const TProperty& e) { return e.name; }
  static const TValue& Value(const TProperty& e) { return e.value; }
  // Properties have their own code for an unknown name; keys and arguments use
  // CMPI_RC_ERR_NOT_FOUND.
  static constexpr CMPIrc kMissing = CMPI_RC_ERR_NO_SUCH_PROPERTY;
  static constexpr CMPIValueState kState = CMPI_goodValue;
};
// Keys and arguments are name and value pairs.
std::vector<TNamed>& KeysOf(TPathObj* o) { return o->d.keys; }
std::vector<TNamed>& ArgumentsOf(TArgsObj* o) { return o->args; }
// The list function is a template argument, so the compiler makes a separate set of plain
// functions for each kind, as the C function tables require.
template <class O, class H, std::vector<TNamed>& (*kList)(O*), CMPIValueState kValueState> struct TNamedEntries {
  typedef O TObj;
  typedef H THandle;
  static std::vector<TNamed>& List(TObj* o) { return kList(o); }
  static const std::string& Name(const TNamed& e) { return e.first; }
  static const TValue& Value(const TNamed& e) { return e.second; }
  static constexpr CMPIrc kMissing = CMPI_RC_ERR_NOT_FOUND;
  static constexpr CMPIValueState kState = kValueState;
};
// Keys are delivered with state CMPI_keyValue, arguments with CMPI_goodValue. A null value is
// marked CMPI_nullValue in either case, because Data decides that first.
typedef TNamedEntries<TPathObj, CMPIObjectPath, KeysOf, CMPI_keyValue> TKeyEntries;
typedef TNamedEntries<TArgsObj, CMPIArgs, ArgumentsOf, CMPI_goodValue> TArgumentEntries;

template <class E> CMPIData EntryGet(const typename E::THandle* handle, const char* name, CMPIStatus* rc) {
  typename E::TObj* o = Self<typename E::TObj>(handle);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return NoData(CMPI_null, CMPI_notFound | CMPI_nullValue);
  }
  // A null name and an unknown name both end in the missing answer below.
  auto* e = FindNamed(E::List(o), name, E::Name);
  if (!e) {
    Fill(rc, E::kMissing);
    return NoData(CMPI_null, CMPI_notFound | CMPI_nullValue);
  }
  Fill(rc, CMPI_RC_OK);
  return Data(o->owner, E::Value(*e), E::kState);
}
template <class E>
CMPIData EntryGetAt(const typename E::THandle* handle, CMPICount index, CMPIString** name, CMPIStatus* rc) {
  // Cleared before any check, so after a failure the caller sees a null name and not what its
  // variable held before.
  if (name)
    *name = nullptr;
  typename E::TObj* o = Self<typename E::TObj>(handle);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return NoData(CMPI_null, CMPI_notFound | CMPI_nullValue);
  }
  // An index past the end gives the same code as an unknown name of that kind.
  if (index >= E::List(o).size()) {
    Fill(rc, E::kMissing);
    return NoData(CMPI_null, CMPI_notFound | CMPI_nullValue);
  }
  const auto& e = E::List(o)[index];
  // The name is optional; a string object is made only if the caller wants it.
  if (name)
    *name = &NewString(o->owner, E::Name(e))->c;
  Fill(rc, CMPI_RC_OK);
  return Data(o->owner, E::Value(e), E::kState);
}
template <class E> CMPICount EntryCount(const typename E::THandle* handle, CMPIStatus* rc) {
  typename E::TObj* o = Self<typename E::TObj>(handle);
  Fill(rc, o ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
  return o ? static_cast<CMPICount>(E::List(o).size()) : 0;
}
// A key of a path or an argument of a list: set when the name is there,
// appended when not.
template <class O> CMPIStatus SetEntry(O* o, const char* name, const CMPIValue* value, CMPIType type,
                                        std::vector<TNamed>& (*list)(O*)) {
  // Callers pass the result of Self directly, so a bad handle arrives here as null.
  if (!o)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  if (!name)
    return Status(CMPI_RC_ERR_INVALID_PARAMETER);
  TValue v;
  // Stored with the type that was passed in, as keys and arguments have no declared type here.
  // Keys are converted later, when BrokerNewInstance matches them to properties.
  CMPIrc rc = Capture(value, type, v);
  if (rc != CMPI_RC_OK)
    return Status(rc);
  std::vector<TNamed>& entries = list(o);
  // A repeated name replaces the value and keeps its place and first spelling: adding ID after Id
  // changes the Id entry.
  if (TNamed* e = FindNamed(entries, name, NameOf))
    e->second = v;
  else
    entries.push_back(std::make_pair(std::string(name), v));
  return Status(CMPI_RC_OK);
}
CMPIStatus PathAddKey(CMPIObjectPath* op, const char* name, const CMPIValue* value, CMPIType type) {
  return SetEntry(Self<TPathObj>(op), name, value, type, KeysOf);
}
CMPIString* PathToString(const CMPIObjectPath* op, CMPIStatus* rc) {
  TPathObj* p = Self<TPathObj>(op);
  if (!p) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  Fill(rc, CMPI_RC_OK);
  // The text is made from the path as it is now and does not follow later changes.
  return &NewString(p->owner, PathText(p->d))->c;
}

// ---- Arguments ------------------------------------------------------------------------

CMPIStatus ArgsAdd(CMPIArgs* as, const char* name, const CMPIValue* value, CMPIType type) {
  return SetEntry(Self<TArgsObj>(as), name, value, type, ArgumentsOf);
}

// ---- Date-time -----------------------------------------------------------------------------

CMPIUint64 DtBinary(const CMPIDateTime* dt, CMPIStatus* rc) {
  TDateTimeObj* d = Self<TDateTimeObj>(dt);
  if (!d) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return 0;
  }
  try {
    TCIMDateTime t(d->text);
    int64_t us = t.ToMicroseconds();
    // A point in time is counted from the start of 1970 in UTC; an interval is its plain length.
    // Midnight UTC on 2 January 1970 gives 86400000000 microseconds.
    if (!t.IsInterval())
      us -= TCIMDateTime(1970, 1, 1, 0, 0, 0, 0, 0).ToMicroseconds();
    Fill(rc, CMPI_RC_OK);
    // The result type is unsigned, so a time before 1970 is returned as 0 and not as a huge
    // number.
    return us < 0 ? 0 : static_cast<CMPIUint64>(us);
  } catch (const TTAVIXException&) {
    Fill(rc, CMPI_RC_ERR_FAILED);
    return 0;
  }
}
CMPIString* DtString(const CMPIDateTime* dt, CMPIStatus* rc) {
  TDateTimeObj* d = Self<TDateTimeObj>(dt);
  if (!d) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  Fill(rc, CMPI_RC_OK);
  return &NewString(d->owner, d->text)->c;
}
CMPIBoolean DtIsInterval(const CMPIDateTime* dt, CMPIStatus* rc) {
  TDateTimeObj* d = Self<TDateTimeObj>(dt);
  Fill(rc, d ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_HANDLE);
  // In an interval a colon stands where a point in time has the sign of its UTC offset. After 14
  // digits, a point and 6 digits that is index 21; the length test keeps the access in range.
  return d && d->text.size() == 25 && d->text[21] == ':';
}

// ---- Context and result ----------------------------------------------------------------------


CMPIStatus ResData(const CMPIResult* rslt, const CMPIValue* value, CMPIType type) {
  TResultObj* r = Self<TResultObj>(rslt);
  if (!r)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  TValue v;
  // The value is copied and then rebuilt as broker objects by Data, so the result does not depend
  // on handles the provider may release or reuse.
  CMPIrc rc = Capture(value, type, v);
  if (rc == CMPI_RC_OK)
    r->contents.data.push_back(Data(r->owner, v));
  return Status(rc);
}
CMPIStatus ResInstance(const CMPIResult* rslt, const CMPIInstance* inst) {
  TResultObj* r = Self<TResultObj>(rslt);
  TInstanceObj* i = Self<TInstanceObj>(inst);
  if (!r || !i)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  // A copy is kept, since a provider may fill and return the same instance object repeatedly. With
  // the handle itself in the list, its entries would then all show the last state.
  TInstanceObj* copy = r->owner->Make<TInstanceObj>();
  copy->d = i->d;
  r->contents.instances.push_back(&copy->c);
  return Status(CMPI_RC_OK);
}
CMPIStatus ResPath(const CMPIResult* rslt, const CMPIObjectPath* op) {
  TResultObj* r = Self<TResultObj>(rslt);
  TPathObj* p = Self<TPathObj>(op);
  if (!r || !p)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  // Copied for the same reason as instances: the provider stays free to alter its path after
  // returning it.
  TPathObj* copy = r->owner->Make<TPathObj>();
  copy->d = p->d;
  r->contents.objectPaths.push_back(&copy->c);
  return Status(CMPI_RC_OK);
}
CMPIStatus ResDone(const CMPIResult* rslt) {
  TResultObj* r = Self<TResultObj>(rslt);
  if (!r)
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  // Counted and nothing more; results may still be added afterwards.
  ++r->contents.doneCount;
  return Status(CMPI_RC_OK);
}

// ---- Broker services ---------------------------------------------------------------------------

CMPIEnumeration* BrokerEnumInstances(const CMPIBroker* mb, const CMPIContext* ctx,
                                     const CMPIObjectPath* op, const char**, CMPIStatus* rc) {
  TImpl* o = Owner(mb);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  // Once the broker handle is valid an enumeration is returned even on failure. It is empty then,
  // and the status tells the provider why.
  TEnumObj* e = o->Make<TEnumObj>();
  Fill(rc, CMPI_RC_OK);
  if (!Self<TPathObj>(op)) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return &e->c;
  }
  // Without an up-call installed there is nothing to ask, which counts as an empty success.
  if (!o->upcall)
    return &e->c;
  // Exceptions must not leave this function, because the caller is provider code behind a C
  // interface. Both handlers turn them into a status.
  try {
    std::vector<CMPIInstance*> found;
    o->upcall(ctx, op, found);
    for (CMPIInstance* inst : found) {
      TInstanceObj* i = Self<TInstanceObj>(inst);
      if (!i)
        continue;
      // Each instance is copied into the enumeration, which can then be read, or cloned,
      // independently of the handles in found.
      TValue v = TValue::Null(CMPI_instance);
      v.instance = std::make_shared<TInstanceData>(i->d);
      v.null = false;
      e->items.push_back(v);
    }
  } catch (const std::exception& ex) {
    Log(ILogger::eWarning, std::string("CMPI broker: up-call failed: ") + ex.what());
    // Instances gathered before the failure are dropped, so a failed call does not look like a
    // short but complete list.
    e->items.clear();
    Fill(rc, CMPI_RC_ERR_FAILED);
  } catch (...) {
    Log(ILogger::eWarning, "CMPI broker: up-call failed");
    e->items.clear();
    Fill(rc, CMPI_RC_ERR_FAILED);
  }
  return &e->c;
}

CMPIInstance* BrokerNewInstance(const CMPIBroker* mb, const CMPIObjectPath* op, CMPIStatus* rc) {
  TImpl* o = Owner(mb);
  TPathObj* p = Self<TPathObj>(op);
  if (!o || !p) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  boost::shared_ptr<ICIMClass> cls;
  // A lookup that throws, a null class and a missing schema all end as CMPI_RC_ERR_NOT_FOUND
  // below.
  try {
    if (o->schema)
      cls = o->schema->GetClass(p->d.className);
  } catch (const TTAVIXException&) {
  }
  if (!cls) {
    Fill(rc, CMPI_RC_ERR_NOT_FOUND);
    return nullptr;
  }
  TInstanceData d;
  d.host = p->d.host;
  d.nameSpace = p->d.nameSpace;
  // Taken from the path, so the instance keeps the spelling the provider used and not that of the
  // schema.
  d.className = p->d.className;
  try {
    cls->EnumeratePropertyDecls([&](boost::shared_ptr<ICIMPropertyDecl> decl) {
      TProperty prop;
      prop.name = decl->GetName();
      prop.declared = TCMPIBroker::ToCMPIType(decl->GetType());
      prop.key = decl->IsKey();
      // Each declared property is present from the start as a null of its type. InstSet depends on
      // this, as it changes existing properties only.
      prop.value = TValue::Null(prop.declared);
      d.properties.push_back(prop);
      return true;
    });
  } catch (const TTAVIXException&) {
    Fill(rc, CMPI_RC_ERR_FAILED);
    return nullptr;
  }
  // Keys of the path fill the properties of the same name. A key that the class lacks or that does
  // not convert is passed over, and the instance is still made with that property null.
  for (const TNamed& k : p->d.keys) {
    TProperty* prop = FindNamed(d.properties, k.first.c_str(),
                                [](const TProperty& x) -> const std::string& { return x.name; });
    TValue v;
    if (prop && Convert(k.second, prop->declared, v) == CMPI_RC_OK)
      prop->value = v;
  }
  TInstanceObj* i = o->Make<TInstanceObj>();
  i->d = d;
  Fill(rc, CMPI_RC_OK);
  return &i->c;
}

CMPIObjectPath* BrokerNewPath(const CMPIBroker* mb, const char* ns, const char* cn, CMPIStatus* rc) {
  TImpl* o = Owner(mb);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  if (!cn) {
    Fill(rc, CMPI_RC_ERR_INVALID_PARAMETER);
    return nullptr;
  }
  TPathObj* p = o->Make<TPathObj>();
  // New paths name the default host; a provider may replace it through PathSetHost. The class name
  // is not checked against the schema.
  p->d.host = TCMPIBroker::DefaultHostName();
  // A missing namespace becomes an empty text, which PathText then leaves out when there is no
  // host.
  p->d.nameSpace = ns ? ns : "";
  p->d.className = cn;
  Fill(rc, CMPI_RC_OK);
  return &p->c;
}

CMPIArgs* BrokerNewArgs(const CMPIBroker* mb, CMPIStatus* rc) {
  TImpl* o = Owner(mb);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  Fill(rc, CMPI_RC_OK);
  return &o->Make<TArgsObj>()->c;
}

CMPIString* BrokerNewString(const CMPIBroker* mb, const char* data, CMPIStatus* rc) {
  TImpl* o = Owner(mb);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  if (!data) {
    // Refused before any object is made, as std::string cannot be built from a null pointer.
    Fill(rc, CMPI_RC_ERR_INVALID_PARAMETER);
    return nullptr;
  }
  Fill(rc, CMPI_RC_OK);
  return &NewString(o, data)->c;
}

CMPIArray* BrokerNewArray(const CMPIBroker* mb, CMPICount max, CMPIType type, CMPIStatus* rc) {
  TImpl* o = Owner(mb);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  TArrayObj* a = o->Make<TArrayObj>();
  // The array bit is removed, so a caller may pass the element type or the array type with the
  // same result.
  a->elementType = static_cast<CMPIType>(type & ~CMPI_ARRAY);
  // All slots start as nulls of the element type. The size is final: ArrSet fills slots and does
  // not add any.
  a->elements.assign(max, TValue::Null(a->elementType));
  Fill(rc, CMPI_RC_OK);
  return &a->c;
}

CMPIDateTime* BrokerNewDateTime(const CMPIBroker* mb, CMPIStatus* rc) {
  TImpl* o = Owner(mb);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  TDateTimeObj* d = o->Make<TDateTimeObj>();
  // The current local time, stored as text like other date-times.
  d->text = TOSSpecific::GetLocalTime().ToString();
  Fill(rc, CMPI_RC_OK);
  return &d->c;
}

CMPIDateTime* BrokerNewDateTimeFromChars(const CMPIBroker* mb, const char* text, CMPIStatus* rc) {
  TImpl* o = Owner(mb);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  // Checked on the way in, so a date-time made here holds text that has parsed once.
  if (!text || !ValidDateTimeText(text)) {
    Fill(rc, CMPI_RC_ERR_INVALID_PARAMETER);
    return nullptr;
  }
  TDateTimeObj* d = o->Make<TDateTimeObj>();
  d->text = text;
  Fill(rc, CMPI_RC_OK);
  return &d->c;
}

CMPIBoolean BrokerClassPathIsA(const CMPIBroker* mb, const CMPIObjectPath* op, const char* type,
                               CMPIStatus* rc) {
  TImpl* o = Owner(mb);
  TPathObj* p = Self<TPathObj>(op);
  if (!o || !p) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return 0;
  }
  if (!type) {
    Fill(rc, CMPI_RC_ERR_INVALID_PARAMETER);
    return 0;
  }
  const std::string wanted(type);
  // Equal names are answered before the schema is consulted, so a class is of its own type even
  // when the schema does not know it.
  if (EqualNoCase(p->d.className, wanted)) {
    Fill(rc, CMPI_RC_OK);
    return 1;
  }
  boost::shared_ptr<ICIMClass> cls;
  try {
    if (o->schema)
      cls = o->schema->GetClass(p->d.className);
  } catch (const TTAVIXException&) {
  }
  // The class is unknown or no schema is installed, so its superclasses cannot be followed.
  if (!cls) {
    Fill(rc, CMPI_RC_ERR_NOT_FOUND);
    return 0;
  }
  Fill(rc, CMPI_RC_OK);
  try {
    // Starts at the class itself and goes up. The bound ends the walk on a cyclic hierarchy, and
    // the answer is then no.
    for (int depth = 0; cls && depth < kMaxClassDepth; ++depth) {
      if (EqualNoCase(cls->GetName(), wanted))
        return 1;
      cls = cls->GetSuperClass();
    }
  } catch (const TTAVIXException&) {
    // Replaces the success set before the walk: a no caused by an error has this status, a real no
    // has CMPI_RC_OK.
    Fill(rc, CMPI_RC_ERR_FAILED);
  }
  return 0;
}

CMPIStatus BrokerLog(const CMPIBroker* mb, int severity, const char* id, const char* text,
                     const CMPIString* string) {
  // The broker handle serves only as a check; the message goes to the logger shared by the
  // process.
  if (!Owner(mb))
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  ILogger::ETAVIXLogSeverity s = ILogger::eDebug;
  switch (severity) {
  case CMPI_SEV_ERROR: s = ILogger::eError; break;
  case CMPI_SEV_INFO: s = ILogger::eStatus; break;
  case CMPI_SEV_WARNING: s = ILogger::eWarning; break;
  // Severities without a counterpart are logged as debug, so an unfamiliar number does not lose
  // the message.
  default: s = ILogger::eDebug; break;
  }
  std::string message;
  // The parts are optional. The id X, text a and string b give "X: a b"; an empty id adds no
  // colon.
  if (id && *id)
    message = std::string(id) + ": ";
  if (text)
    message += text;
  // A null or foreign string is skipped, and the rest of the message is still logged.
  if (TStringObj* st = Self<TStringObj>(string)) {
    if (text)
      message += " ";
    message += st->text;
  }
  Log(s, message);
  return Status(CMPI_RC_OK);
}

} // namespace

// ---- Function tables --------------------------------------------------------------------------

const CMPIStringFT TStringObj::kFT = {
    CMPI_VERSION,
    ReleaseObject<TStringObj, CMPIString>,
    CloneObject<TStringObj, CMPIString>,
    StrChars};
// Entries are matched to the table's fields by position. Where neighbours share a signature, a
// swap would compile and go unnoticed, so the order must follow the CMPI header.
const CMPIArrayFT TArrayObj::kFT = {
    CMPI_VERSION,
    ReleaseObject<TArrayObj, CMPIArray>,
    CloneObject<TArrayObj, CMPIArray>,
    ArrSize,
    ArrType,
    ArrGet,
    ArrSet};
const CMPIEnumerationFT TEnumObj::kFT = {
    CMPI_VERSION,
    ReleaseObject<TEnumObj, CMPIEnumeration>,
    CloneObject<TEnumObj, CMPIEnumeration>,
    EnumNext,
    EnumHasNext};
// Get, get-at and count come from the shared Entry templates; setting is separate because
// properties convert to a declared type.
const CMPIInstanceFT TInstanceObj::kFT = {
    CMPI_VERSION,
    ReleaseObject<TInstanceObj, CMPIInstance>,
    CloneObject<TInstanceObj, CMPIInstance>,
    EntryGet<TPropertyEntries>,
    EntryGetAt<TPropertyEntries>,
    EntryCount<TPropertyEntries>,
    InstSet,
    InstPath};
// The setters for namespace, host and class have the same signature, so the compiler does not
// notice if they change places.
const CMPIObjectPathFT TPathObj::kFT = {
    CMPI_VERSION,
    ReleaseObject<TPathObj, CMPIObjectPath>,
    CloneObject<TPathObj, CMPIObjectPath>,
    PathSetNS,
    PathGetNS,
    PathSetHost,
    PathGetHost,
    PathSetClass,
    PathGetClass,
    PathAddKey,
    EntryGet<TKeyEntries>,
    EntryGetAt<TKeyEntries>,
    EntryCount<TKeyEntries>,
    PathToString};
const CMPIArgsFT TArgsObj::kFT = {
    CMPI_VERSION,
    ReleaseObject<TArgsObj, CMPIArgs>,
    CloneObject<TArgsObj, CMPIArgs>,
    ArgsAdd,
    EntryGet<TArgumentEntries>,
    EntryGetAt<TArgumentEntries>,
    EntryCount<TArgumentEntries>};
const CMPIDateTimeFT TDateTimeObj::kFT = {
    CMPI_VERSION,
    ReleaseObject<TDateTimeObj, CMPIDateTime>,
    CloneObject<TDateTimeObj, CMPIDateTime>,
    DtBinary,
    DtString,
    DtIsInterval};
// Providers can release and clone a context; this table gives them no access to entries.
const CMPIContextFT TContextObj::kFT = {
    CMPI_VERSION,
    ReleaseObject<TContextObj, CMPIContext>,
    CloneObject<TContextObj, CMPIContext>};
const CMPIResultFT TResultObj::kFT = {
    CMPI_VERSION,
    ReleaseObject<TResultObj, CMPIResult>,
    CloneObject<TResultObj, CMPIResult>,
    ResData,
    ResInstance,
    ResPath,
    ResDone};

namespace {

// The services that call into the system; enumeration of instances is the one offered here.
const CMPIBrokerFT kBrokerFT = {0, CMPI_VERSION, "harvester", BrokerEnumInstances};
// The services that make objects, test classes and log. The entries are positional, like those of
// the object tables.
const CMPIBrokerEncFT kBrokerEncFT = {CMPI_VERSION,      BrokerNewInstance,  BrokerNewPath,
                                      BrokerNewArgs,     BrokerNewString,    BrokerNewArray,
                                      BrokerNewDateTime, BrokerNewDateTimeFromChars,
                                      BrokerClassPathIsA, BrokerLog};

// Values of the object model as broker values of the declared type.
bool FromModel(TImpl* o, const TCIMValue& cv, CMPIType declared, const std::string& ns, TValue& out);

// Keys that are references lead from here to FromModel and back, so nested references are
// converted to their full depth.
TPathData PathFromReference(TImpl* o, const TCIMReference& ref, const std::string& ns) {
  TPathData p;
  // The path names the default host and the namespace given by the caller, whatever namespace the
  // reference itself belongs to.
  p.host = TCMPIBroker::DefaultHostName();
  p.nameSpace = ns;
  p.className = ref.GetClassName();
  // The class supplies the declared spelling and type of the keys. If it cannot be found, names
  // and types stay as the reference has them.
  boost::shared_ptr<ICIMClass> cls;
  try {
    if (o->schema)
      cls = o->schema->GetClass(ref.GetClassName());
  } catch (const TTAVIXException&) {
  }
  ref.EnumerateKeyBindings([&](const std::string& name, const TCIMValue& value) {
    std::string keyName = name;
    // A null without a type is treated as a string, so that the key still has a usable CMPI type.
    CMPIType type = value.IsNull() && value.GetType() == TCIMValue::TCIMType::eNone
                        ? CMPI_string
                        : TCMPIBroker::ToCMPIType(value.GetType());
    if (cls) {
      try {
        // A key the class does not declare raises an exception, and the name and type chosen above
        // remain.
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
    // Added even if neither conversion worked; the key is then present as a null and the path
    // keeps its number of keys.
    p.keys.push_back(std::make_pair(keyName, v));
    return true;
  });
  return p;
}

bool FromModel(TImpl* o, const TCIMValue& cv, CMPIType declared, const std::string& ns, TValue& out) {
  // A null model value succeeds with a null of the declared type. On a false return out has not
  // been marked as present.
  out = TValue::Null(declared);
  if (cv.IsNull())
    return true;
  try {
    if (declared & CMPI_ARRAY) {
      if (!cv.IsArray())
        return false;
      const CMPIType element = static_cast<CMPIType>(declared & ~CMPI_ARRAY);
      // Elements are converted one by one, and a single misfit rejects the array. The value is
      // marked as present after the loop, so an empty array is not a null.
      for (const TCIMValue& e : cv.GetArrayElements()) {
        TValue v;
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
      // A string is accepted as a reference and parsed as a path; another type must convert to a
      // reference directly or the call returns false.
      TCIMReference ref = cv.GetType() == TCIMValue::TCIMType::eString
                              ? TCIMReference::ParsePath(static_cast<std::string>(cv))
                              : static_cast<TCIMReference>(cv);
      out.path = std::make_shared<TPathData>(PathFromReference(o, ref, ns));
      out.null = false;
      return true;
    }
    if (declared == CMPI_dateTime) {
      // Converted to a date-time first, so a string is parsed, and then written back as text, the
      // form in which the broker keeps dates.
      out.text = static_cast<TCIMDateTime>(cv.ConvertTo(TCIMValue::TCIMType::eDateTime)).ToString();
      out.null = false;
      return true;
    }
    // Two steps: the model converts to the declared type, then ScalarFromCIM moves the result into
    // the broker's union.
    TCIMValue converted = cv.ConvertTo(TCMPIBroker::ToCIMType(declared));
    return ScalarFromCIM(converted, declared, out);
  } catch (const TTAVIXException&) {
    return false;
  }
}

// Declared ahead because ReferenceOf converts key values with it and it calls ReferenceOf for
// references.
TCIMValue ModelValue(const TValue& v, const TCMPIBroker::TBindReference& bind);

TCIMReference ReferenceOf(const TPathData& p, const TCMPIBroker::TBindReference& bind) {
  TCIMReference r(p.className);
  for (const TNamed& k : p.keys)
    r.AddKeyValue(k.first, ModelValue(k.second, bind));
  // Called after the keys are in place, so bind sees the complete reference. References inside
  // keys have been bound by then, and an empty bind leaves the namespace unset.
  if (bind)
    bind(r);
  return r;
}

TCIMValue ModelValue(const TValue& v, const TCMPIBroker::TBindReference& bind) {
  if (v.type & CMPI_ARRAY) {
    TCIMValue::TCIMType element = TCMPIBroker::ToCIMType(static_cast<CMPIType>(v.type & ~CMPI_ARRAY));
    // The array type is the element's code with the array flag set, as in ToCIMType.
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
  // The object model has no value for these kinds. InvokeMethod catches this per output argument,
  // and ToInstance per property.
  if (v.type == CMPI_instance || v.type == CMPI_args)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  return ScalarToCIM(v);
}

} // namespace

// ---------------------------------------------------------------------------
// TCMPIBroker

TCMPIBroker::TRequest::TRequest(TCMPIBroker& broker) : fBroker(broker) { ++fBroker.fImpl->depth; }

TCMPIBroker::TRequest::~TRequest() {
  // Only the outermost request empties the arena. A nested one leaves its objects in place, since
  // the outer provider may hold handles from it.
  if (--fBroker.fImpl->depth == 0)
    fBroker.fImpl->arena.clear();
}

TCMPIBroker::TCMPIBroker(boost::shared_ptr<ICIMNamespace> schema) : fImpl(new TImpl()) {
  fImpl->self = this;
  fImpl->schema = schema;
  // Providers hand the broker structure back in each call, and Owner finds this object through
  // hdl.
  fImpl->broker.hdl = fImpl.get();
  fImpl->broker.bft = &kBrokerFT;
  fImpl->broker.eft = &kBrokerEncFT;
}

TCMPIBroker::~TCMPIBroker() {
  // Objects of the arena go first; the permanent set follows when fImpl is destroyed.
  fImpl->arena.clear();
}

// Points into this broker, so it is valid as long as the broker. Providers receive it in their
// factories and may keep it.
const CMPIBroker* TCMPIBroker::GetBroker() const { return &fImpl->broker; }
boost::shared_ptr<ICIMNamespace> TCMPIBroker::GetSchema() const { return fImpl->schema; }
// Replaces without stacking. A caller that needs the former schema must read and restore it, as
// TScope does; the same holds for the up-call.
void TCMPIBroker::SetSchema(boost::shared_ptr<ICIMNamespace> schema) { fImpl->schema = schema; }
void TCMPIBroker::SetUpcall(const TUpcall& upcall) { fImpl->upcall = upcall; }
TCMPIBroker::TUpcall TCMPIBroker::GetUpcall() const { return fImpl->upcall; }

// Belongs to the open request. Made outside one it is permanent and stays until it is released or
// the broker ends.
CMPIContext* TCMPIBroker::NewContext() { return &fImpl->Make<TContextObj>()->c; }
CMPIResult* TCMPIBroker::NewResult() { return &fImpl->Make<TResultObj>()->c; }

// Gives a view into the result object, not a copy. Read it before the request that made the result
// ends; a null or foreign handle gives null.
const TCMPIBroker::TResultContents* TCMPIBroker::GetResultContents(const CMPIResult* result) {
  TResultObj* r = Self<TResultObj>(result);
  return r ? &r->contents : nullptr;
}

TCMPIBroker::TProvider TCMPIBroker::LoadProvider(const std::string& path, const CMPIContext* context) {
  // Finds the provider's name in the file name: /opt/p/libFoo.cmpi.so becomes libFoo.cmpi.so, then
  // Foo.cmpi.so, and Foo after the cut at the first point.
  std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (base.compare(0, 3, "lib") == 0)
    base = base.substr(3);
  const std::string name = base.substr(0, base.find('.'));

  // RTLD_NOW makes unresolved symbols fail here, not in the middle of a later request. RTLD_LOCAL
  // keeps a library's symbols from serving libraries loaded after it.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    Log(ILogger::eError, "CMPI broker: cannot load provider library " + path + ": " +
                             (reason ? reason : "unknown error"));
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  }
  typedef CMPIInstanceMI* (*TInstanceFactory)(const CMPIBroker*, const CMPIContext*);
  typedef CMPIMethodMI* (*TMethodFactory)(const CMPIBroker*, const CMPIContext*);
  typedef CMPIAssociationMI* (*TAssociationFactory)(const CMPIBroker*, const CMPIContext*);
  // For the name Foo these are Foo_Create_InstanceMI, Foo_Create_MethodMI and
  // Foo_Create_AssociationMI. All three must be exported, or the library is closed again and
  // refused before any of its factories has run.
  void* symbols[3];
  const char* suffixes[3] = {"_Create_InstanceMI", "_Create_MethodMI", "_Create_AssociationMI"};
  for (int i = 0; i < 3; ++i) {
    const std::string symbol = name + suffixes[i];
    symbols[i] = ::dlsym(handle, symbol.c_str());
    if (!symbols[i]) {
      Log(ILogger::eError, "CMPI broker: provider library " + path + " has no " + symbol);
      ::dlclose(handle);
      throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
    }
  }
  // The factories may make broker objects, and inside a request these go to the arena. Called from
  // Run this request is nested, so they last until the outer one ends.
  TRequest request(*this);
  TProvider p;
  p.path = path;
  p.name = name;
  // The library stays open after success, as the function tables returned below point into its
  // code.
  p.handle = handle;
  // A factory's result is stored as it comes, null included, which is why the callers test the
  // table pointer before each call.
  p.instanceMI = reinterpret_cast<TInstanceFactory>(symbols[0])(GetBroker(), context);
  p.methodMI = reinterpret_cast<TMethodFactory>(symbols[1])(GetBroker(), context);
  p.associationMI = reinterpret_cast<TAssociationFactory>(symbols[2])(GetBroker(), context);
  return p;
}

CMPIInstance* TCMPIBroker::NewInstance(ICIMInstance& instance, const std::string& nameSpace) {
  TInstanceData d;
  d.host = DefaultHostName();
  d.nameSpace = nameSpace;
  // The actual class of the instance, which after a deep enumeration may be a subclass of the one
  // asked for.
  d.className = instance.GetClass()->GetName();
  instance.EnumerateProperties([&](boost::shared_ptr<ICIMProperty> p) {
    TProperty prop;
    prop.name = p->GetName();
    prop.declared = ToCMPIType(p->GetType());
    boost::shared_ptr<const ICIMPropertyDecl> decl = p->GetPropertyDecl();
    // A property without a declaration counts as no key, so PathOf leaves it out of the path.
    prop.key = decl && decl->IsKey();
    // A value that cannot be expressed becomes a null of its type, and the instance is still
    // delivered with its other properties.
    if (!FromModel(fImpl.get(), p->GetValue(), prop.declared, nameSpace, prop.value))
      prop.value = TValue::Null(prop.declared);
    d.properties.push_back(prop);
    return true;
  });
  TInstanceObj* i = fImpl->Make<TInstanceObj>();
  i->d = d;
  return &i->c;
}

// The path names the default host, and nameSpace replaces the reference's own namespace.
CMPIObjectPath* TCMPIBroker::NewObjectPath(const TCIMReference& reference, const std::string& nameSpace) {
  TPathObj* p = fImpl->Make<TPathObj>();
  p->d = PathFromReference(fImpl.get(), reference, nameSpace);
  return &p->c;
}

CMPIArgs* TCMPIBroker::NewArgs(const std::map<std::string, TCIMValue>& values, const std::string& nameSpace) {
  TArgsObj* a = fImpl->Make<TArgsObj>();
  for (const auto& e : values) {
    TValue v;
    // Unlike the properties in NewInstance, an argument that cannot be expressed fails the whole
    // call, so a method is not run with an argument silently missing.
    if (!FromModel(fImpl.get(), e.second, ToCMPIType(e.second.GetType()), nameSpace, v))
      throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
    a->args.push_back(std::make_pair(e.first, v));
  }
  return &a->c;
}

TCIMValue TCMPIBroker::ToCIMValue(const CMPIData& data, const TBindReference& bind) {
  // The state is tested first: with either flag set the value union holds nothing to read. The
  // null keeps the type the provider named.
  if (data.state & (CMPI_nullValue | CMPI_notFound)) {
    TCIMValue::TCIMType t = ToCIMType(data.type);
    return TCIMValue::Null(t);
  }
  TValue v;
  // Capture checks that handles belong to this broker and copies their contents, so the model
  // value does not depend on the request's arena.
  if (Capture(&data.value, data.type, v) != CMPI_RC_OK)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  return ModelValue(v, bind);
}

TCIMReference TCMPIBroker::ToReference(const CMPIObjectPath* path, const TBindReference& bind) {
  TPathObj* p = Self<TPathObj>(path);
  // A null or foreign path raises an exception, as there is no empty reference to return.
  if (!p)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  return ReferenceOf(p->d, bind);
}

TCIMValue::TCIMType TCMPIBroker::ToCIMType(CMPIType type) {
  typedef TCIMValue::TCIMType T;
  int code = T::eNone;
  switch (type & ~CMPI_ARRAY) {
  case CMPI_boolean: code = T::eBoolean; break;
  // Handled as uint16. ToCMPIType does the same for the model's char16, so a 16-bit character
  // returns from the model as a number type.
  case CMPI_char16: code = T::eUint16; break;
  case CMPI_real32: code = T::eReal32; break;
  case CMPI_real64: code = T::eReal64; break;
  case CMPI_uint8: code = T::eUint8; break;
  case CMPI_uint16: code = T::eUint16; break;
  case CMPI_uint32: code = T::eUint32; break;
  case CMPI_uint64: code = T::eUint64; break;
  case CMPI_sint8: code = T::eSint8; break;
  case CMPI_sint16: code = T::eSint16; break;
  case CMPI_sint32: code = T::eSint32; break;
  case CMPI_sint64: code = T::eSint64; break;
  // Both string forms map to the one string type of the model.
  case CMPI_string: case CMPI_chars: code = T::eString; break;
  case CMPI_dateTime: code = T::eDateTime; break;
  case CMPI_ref: code = T::eReference; break;
  // An unknown type has no counterpart, and its array bit is dropped with it.
  default: return T(T::eNone);
  }
  if (type & CMPI_ARRAY)
    code |= T::eArrayFlag;
  return T(code);
}

CMPIType TCMPIBroker::ToCMPIType(const TCIMValue::TCIMType& type) {
  typedef TCIMValue::TCIMType T;
  CMPIType t = CMPI_null;
  // Switches on the element type; the array bit is added after the switch, so one list serves
  // scalars and arrays.
  switch (type.GetElementCode()) {
  case T::eBoolean: t = CMPI_boolean; break;
  case T::eUint8: t = CMPI_uint8; break;
  case T::eSint8: t = CMPI_sint8; break;
  case T::eUint16: t = CMPI_uint16; break;
  case T::eSint16: t = CMPI_sint16; break;
  case T::eUint32: t = CMPI_uint32; break;
  case T::eSint32: t = CMPI_sint32; break;
  case T::eUint64: t = CMPI_uint64; break;
  case T::eSint64: t = CMPI_sint64; break;
  case T::eReal32: t = CMPI_real32; break;
  case T::eReal64: t = CMPI_real64; break;
  case T::eChar16: t = CMPI_uint16; break;
  case T::eString: t = CMPI_string; break;
  case T::eDateTime: t = CMPI_dateTime; break;
  case T::eReference: t = CMPI_ref; break;
  // A type without a counterpart gives CMPI_null, for arrays too. Capture and Data treat that type
  // as carrying no value.
  default: return CMPI_null;
  }
  if (type.IsArray())
    t = static_cast<CMPIType>(t | CMPI_ARRAY);
  return t;
}

std::string TCMPIBroker::ToText(const CMPIString* string) {
  // A null or foreign handle gives an empty text, which a caller cannot tell from an empty string.
  TStringObj* s = Self<TStringObj>(string);
  return s ? s->text : std::string();
}

std::string TCMPIBroker::DefaultHostName() {
  // Fetched before the check of the setting, because the warning names the host that is used
  // instead.
  const std::string host = ObjectPathHostName();
  // Said by the broker, which every run making paths goes through; the
  // providers' framework has no console of its own.
  if (const char* refused = RefusedObjectPathHostSetting())
    WarnOncePerProcess(std::string("TAVIX_OBJECTPATH_HOSTNAME '") + refused +
                       "' holds ':' or '/', which a path's text cannot carry: object paths name the host '" + host +
                       "' instead.");
  return host;
}

} // namespace NQORVTAVIX20
