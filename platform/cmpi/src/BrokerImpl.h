#pragma once
// Inside the broker: the values and objects behind the CMPI handles, shared
// by its three parts: values and conversions (Values.cpp), the encapsulated
// objects' function tables (Objects.cpp) and the broker's own services with
// the TCMPIBroker class (Services.cpp).
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>
#include <cmpi/Broker.h>
#include <cmpi/Guard.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/TAVIXException.h>

// What the three parts share is the library's own business: none of it is
// exported.
#pragma GCC visibility push(hidden)

namespace NQORVTAVIX20 {
namespace NCMPIBroker {

// Bounds a walk up the superclasses of a schema that might be cyclic.
const int kMaxClassDepth = 256;

struct TPathData;
struct TInstanceData;

// One value as the broker keeps it; objects are made from it whenever a
// provider reads it, so what a provider holds is never shared.
struct TValue {
  CMPIType type = CMPI_null; // element type | CMPI_ARRAY for arrays
  bool null = true;
  CMPIValue num{};  // the numeric members only
  std::string text; // string and date-time
  std::shared_ptr<const TPathData> path;
  std::shared_ptr<const TInstanceData> instance;
  std::vector<TValue> elements;

  static TValue Null(CMPIType t) {
    TValue v;
    v.type = t;
    return v;
  }
};

// A key of a path or an argument of a list.
typedef std::pair<std::string, TValue> TNamed;

struct TPathData {
  std::string host;
  std::string nameSpace;
  std::string className;
  std::vector<TNamed> keys;
};

struct TProperty {
  std::string name;
  CMPIType declared = CMPI_null;
  bool key = false;
  TValue value;
};

struct TInstanceData {
  std::string host;
  std::string nameSpace;
  std::string className;
  std::vector<TProperty> properties;
};

inline CMPIStatus Status(CMPIrc rc) {
  CMPIStatus s;
  s.rc = rc;
  s.msg = nullptr;
  return s;
}

inline void Fill(CMPIStatus* st, CMPIrc rc) {
  if (st) {
    st->rc = rc;
    st->msg = nullptr;
  }
}

inline CMPIData NoData(CMPIType type, CMPIValueState state) {
  CMPIData d;
  std::memset(&d, 0, sizeof d);
  d.type = type;
  d.state = state;
  return d;
}

// ---- Objects ------------------------------------------------------------------
// Each kind's function table is defined with the kind's calls in Objects.cpp.

struct TObject {
  TCMPIBroker::TImpl* owner = nullptr;
  bool permanent = false;
  virtual ~TObject() {}
};

struct TStringObj : TObject {
  CMPIString c;
  std::string text;
  static const CMPIStringFT kFT;
};
struct TArrayObj : TObject {
  CMPIArray c;
  CMPIType elementType = CMPI_null;
  std::vector<TValue> elements;
  static const CMPIArrayFT kFT;
};
struct TEnumObj : TObject {
  CMPIEnumeration c;
  std::vector<TValue> items;
  size_t next = 0;
  static const CMPIEnumerationFT kFT;
};
struct TInstanceObj : TObject {
  CMPIInstance c;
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
  std::vector<TNamed> args;
  static const CMPIArgsFT kFT;
};
struct TDateTimeObj : TObject {
  CMPIDateTime c;
  std::string text;
  static const CMPIDateTimeFT kFT;
};
struct TContextObj : TObject {
  CMPIContext c;
  static const CMPIContextFT kFT;
};
struct TResultObj : TObject {
  CMPIResult c;
  TCMPIBroker::TResultContents contents;
  static const CMPIResultFT kFT;
};

// The object behind a handle of ours; null for a null, emptied or foreign one.
template <class T, class H> T* Self(const H* h) {
  if (!h || !h->hdl || h->ft != &T::kFT)
    return nullptr;
  return static_cast<T*>(h->hdl);
}

} // namespace NCMPIBroker

struct TCMPIBroker::TImpl {
  TCMPIBroker* self = nullptr;
  CMPIBroker broker;
  boost::shared_ptr<ICIMNamespace> schema;
  TUpcall upcall;
  int depth = 0;
  std::vector<std::unique_ptr<NCMPIBroker::TObject>> arena;
  std::unordered_set<NCMPIBroker::TObject*> permanent;

  ~TImpl() {
    for (NCMPIBroker::TObject* o : permanent)
      delete o;
  }

  // Made inside a request: lives until the outermost request ends. Outside
  // any request, or kept: lives until released or the broker goes.
  template <class T> T* Make(bool keep = false) {
    std::unique_ptr<T> o(new T());
    o->owner = this;
    o->c.hdl = o.get();
    o->c.ft = &T::kFT;
    T* raw = o.get();
    if (keep || depth == 0) {
      raw->permanent = true;
      permanent.insert(raw);
      o.release();
    } else {
      arena.push_back(std::move(o));
    }
    return raw;
  }

  CMPIStatus Release(NCMPIBroker::TObject* o) {
    if (!o)
      return NCMPIBroker::Status(CMPI_RC_ERR_INVALID_HANDLE);
    if (o->permanent && permanent.erase(o))
      delete o;
    return NCMPIBroker::Status(CMPI_RC_OK);
  }

  // The schema's class of that name; empty without a schema or when the
  // schema cannot give it: each caller has its own answer for no class.
  boost::shared_ptr<ICIMClass> FindClass(const std::string& name) const {
    boost::shared_ptr<ICIMClass> cls;
    try {
      if (schema)
        cls = schema->GetClass(name);
    } catch (const TTAVIXException&) {
    }
    return cls;
  }
};

namespace NCMPIBroker {

using TImpl = TCMPIBroker::TImpl;

// Named entries (instance properties, keys, arguments) found without
// regard to case.
template <class V, class Get> auto FindNamed(V& list, const char* name, Get get) -> decltype(&*list.begin()) {
  if (!name)
    return nullptr;
  const std::string n(name);
  for (auto& e : list)
    if (EqualNoCase(get(e), n))
      return &e;
  return nullptr;
}

inline TProperty* FindProperty(std::vector<TProperty>& properties, const char* name) {
  return FindNamed(properties, name, [](const TProperty& p) -> const std::string& { return p.name; });
}

// ---- Values (Values.cpp) -------------------------------------------------------

// A value handed in by a provider, copied.
CMPIrc Capture(const CMPIValue* v, CMPIType type, TValue& out);
// A value handed out: fresh objects in the current request's arena.
CMPIData Data(TImpl* o, const TValue& v, CMPIValueState good = CMPI_goodValue);
// A value converted to the declared type; rc 4 when it cannot be.
CMPIrc Convert(const TValue& in, CMPIType declared, TValue& out);
bool ValidDateTimeText(const std::string& text);
// The canonical text of a path.
std::string PathText(const TPathData& path);
TPathData PathOf(const TInstanceData& instance);

// ---- Objects (Objects.cpp) -----------------------------------------------------

TStringObj* NewString(TImpl* o, const std::string& text);

// ---- The C boundary ------------------------------------------------------------
// Every function of the broker's tables (its own and its objects') is
// called from C, where no exception may arrive: each runs inside TGuard,
// and whatever it throws (std::bad_alloc above all) becomes the call's
// failure, as the providers' are (cmpi/Guard.h): CMPI_RC_ERR_FAILED in the
// status it returns or fills, a null or zero result, and one line in the
// core log.

void LogGuardedFailure(const char* reason) noexcept;

inline void MarkFailed(CMPIStatus* rc) noexcept { Fill(rc, CMPI_RC_ERR_FAILED); }
template <class T> void MarkFailed(const T&) noexcept {}

template <class R> R FailedResult() noexcept { return R(); }
template <> inline CMPIStatus FailedResult<CMPIStatus>() noexcept { return Status(CMPI_RC_ERR_FAILED); }
template <> inline CMPIData FailedResult<CMPIData>() noexcept {
  return NoData(CMPI_null, CMPI_notFound | CMPI_nullValue);
}

template <auto F> struct TGuard;
template <class R, class... A, R (*F)(A...)> struct TGuard<F> {
  static R Call(A... a) noexcept {
    try {
      return F(a...);
    } catch (...) {
      LogGuardedFailure(cmpiguard::CurrentExceptionText());
      (MarkFailed(a), ...);
      return FailedResult<R>();
    }
  }
};

// What a table holds in place of F.
template <auto F> constexpr auto kGuarded = &TGuard<F>::Call;

} // namespace NCMPIBroker
} // namespace NQORVTAVIX20

#pragma GCC visibility pop
