// The broker's own services (the broker and encoding function tables a
// provider calls through its CMPIBroker) and the TCMPIBroker class that
// owns them: requests, provider loading and the request objects.
#include <cmpi/Broker.h>

#include <dlfcn.h>
#include <cmpi/ObjectPathHost.h>
#include <tavixcore/Console.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/Settings.h>
#include <tavixcore/TAVIXException.h>
#include "BrokerImpl.h"

namespace NQORVTAVIX20 {

using namespace NCMPIBroker;

namespace {

// Shared exit for this file's log lines, including LogGuardedFailure. It can throw while a line is
// being built or written, so a caller that must not throw has to catch around it.
void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

// Finds the implementation behind a broker handle by reading back hdl, which the TCMPIBroker
// constructor points at its TImpl. The cast checks nothing, so hdl must keep that meaning. A null
// broker or an empty hdl gives null, which the service functions turn into
// CMPI_RC_ERR_INVALID_HANDLE.
TImpl* Owner(const CMPIBroker* mb) {
  if (!mb || !mb->hdl)
    return nullptr;
  return static_cast<TImpl*>(mb->hdl);
}

// ---- Broker services ---------------------------------------------------------------------------

CMPIEnumeration* BrokerEnumInstances(const CMPIBroker* mb, const CMPIContext* ctx, const CMPIObjectPath* op,
                                     const char**, CMPIStatus* rc) {
  TImpl* o = Owner(mb);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  // Made before the path is checked, so a bad path still yields an enumeration, an empty one,
  // along with its error code. A null return from here means the broker handle itself was bad.
  TEnumObj* e = o->Make<TEnumObj>();
  Fill(rc, CMPI_RC_OK);
  if (!Self<TPathObj>(op)) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return &e->c;
  }
  // With no up-call set, the answer is an empty enumeration and CMPI_RC_OK, not an error.
  if (!o->upcall)
    return &e->c;
  try {
    std::vector<CMPIInstance*> found;
    o->upcall(ctx, op, found);
    // The up-call's instances are copied into values the enumeration holds itself. Handles that
    // Self does not recognise are left out without changing rc.
    for (CMPIInstance* inst : found) {
      TInstanceObj* i = Self<TInstanceObj>(inst);
      if (!i)
        continue;
      TValue v = TValue::Null(CMPI_instance);
      v.instance = std::make_shared<TInstanceData>(i->d);
      v.null = false;
      e->items.push_back(v);
    }
  } catch (const std::exception& ex) {
    Log(ILogger::eWarning, std::string("CMPI broker: up-call failed: ") + ex.what());
    // Drops what was already copied, so a failure never leaves a partial list: if copying stops
    // after two of five instances, the caller gets none and CMPI_RC_ERR_FAILED.
    e->items.clear();
    Fill(rc, CMPI_RC_ERR_FAILED);
  } catch (...) {
    Log(ILogger::eWarning, "CMPI broker: up-call failed");
    e->items.clear();
    Fill(rc, CMPI_RC_ERR_FAILED);
  }
  return &e->c;
}

// Builds an instance from the class declaration: the declared properties go in as typed nulls
// first, then the path's keys fill in those they match. The class must therefore be found in the
// schema, unlike in BrokerNewPath, which takes the name unchecked.
CMPIInstance* BrokerNewInstance(const CMPIBroker* mb, const CMPIObjectPath* op, CMPIStatus* rc) {
  TImpl* o = Owner(mb);
  TPathObj* p = Self<TPathObj>(op);
  if (!o || !p) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  boost::shared_ptr<ICIMClass> cls = o->FindClass(p->d.className);
  if (!cls) {
    Fill(rc, CMPI_RC_ERR_NOT_FOUND);
    return nullptr;
  }
  TInstanceData d;
  d.host = p->d.host;
  d.nameSpace = p->d.nameSpace;
  d.className = p->d.className;
  try {
    cls->EnumeratePropertyDecls([&](boost::shared_ptr<ICIMPropertyDecl> decl) {
      TProperty prop;
      prop.name = decl->GetName();
      prop.declared = TCMPIBroker::ToCMPIType(decl->GetType());
      prop.key = decl->IsKey();
      prop.value = TValue::Null(prop.declared);
      d.properties.push_back(prop);
      return true;
    });
  } catch (const TTAVIXException&) {
    Fill(rc, CMPI_RC_ERR_FAILED);
    return nullptr;
  }
  // A key that names no declared property, or whose value Convert refuses, is passed over and the
  // call still succeeds. A uint32 key for a uint32 property is copied as it is; a reference key
  // for a string property is refused, and the property stays null.
  for (const TNamed& k : p->d.keys) {
    TProperty* prop = FindProperty(d.properties, k.first.c_str());
    TValue v;
    if (prop && Convert(k.second, prop->declared, v) == CMPI_RC_OK)
      prop->value = v;
  }
  // Made after the last check, so the failing exits above leave no half-built instance in the
  // arena.
  TInstanceObj* i = o->Make<TInstanceObj>();
  i->d = d;
  Fill(rc, CMPI_RC_OK);
  return &i->c;
}

// The namespace may be null and is then stored as empty, while a class name is required. The host
// is filled in from DefaultHostName, not by the caller.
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
  p->d.host = TCMPIBroker::DefaultHostName();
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
  // The array bit is stripped, so asking for CMPI_string or for CMPI_string with CMPI_ARRAY gives
  // the same array. It starts with max null elements of that type; max 0 gives an empty array.
  a->elementType = static_cast<CMPIType>(type & ~CMPI_ARRAY);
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
  d->text = TOSSpecific::GetLocalTime().ToString();
  Fill(rc, CMPI_RC_OK);
  return &d->c;
}

// The text is checked by ValidDateTimeText and then kept exactly as given, not rewritten in a
// normal form.
CMPIDateTime* BrokerNewDateTimeFromChars(const CMPIBroker* mb, const char* text, CMPIStatus* rc) {
  TImpl* o = Owner(mb);
  if (!o) {
    Fill(rc, CMPI_RC_ERR_INVALID_HANDLE);
    return nullptr;
  }
  if (!text || !ValidDateTimeText(text)) {
    Fill(rc, CMPI_RC_ERR_INVALID_PARAMETER);
    return nullptr;
  }
  TDateTimeObj* d = o->Make<TDateTimeObj>();
  d->text = text;
  Fill(rc, CMPI_RC_OK);
  return &d->c;
}

CMPIBoolean BrokerClassPathIsA(const CMPIBroker* mb, const CMPIObjectPath* op, const char* type, CMPIStatus* rc) {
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
  // Compared before the schema is asked, so a class counts as itself even when the schema does not
  // know it. CMPI_RC_ERR_NOT_FOUND can thus arise only for a different name.
  if (EqualNoCase(p->d.className, wanted)) {
    Fill(rc, CMPI_RC_OK);
    return 1;
  }
  boost::shared_ptr<ICIMClass> cls = o->FindClass(p->d.className);
  if (!cls) {
    Fill(rc, CMPI_RC_ERR_NOT_FOUND);
    return 0;
  }
  Fill(rc, CMPI_RC_OK);
  try {
    // Walks from the class up to its ancestors. With C under B under A and A wanted, depth 0 sees
    // C, depth 1 sees B and depth 2 answers 1. The depth limit ends the walk even if the
    // superclass chain loops; running out of classes or depth gives 0 with CMPI_RC_OK.
    for (int depth = 0; cls && depth < kMaxClassDepth; ++depth) {
      if (EqualNoCase(cls->GetName(), wanted))
        return 1;
      cls = cls->GetSuperClass();
    }
  } catch (const TTAVIXException&) {
    Fill(rc, CMPI_RC_ERR_FAILED);
  }
  return 0;
}

// Joins the optional id, text and string into one line: "X1", "started" and "ok" give "X1: started
// ok", and without the text "X1: ok". A severity not listed here is logged as debug.
CMPIStatus BrokerLog(const CMPIBroker* mb, int severity, const char* id, const char* text, const CMPIString* string) {
  if (!Owner(mb))
    return Status(CMPI_RC_ERR_INVALID_HANDLE);
  ILogger::ETAVIXLogSeverity s = ILogger::eDebug;
  switch (severity) {
  case CMPI_SEV_ERROR:
    s = ILogger::eError;
    break;
  case CMPI_SEV_INFO:
    s = ILogger::eStatus;
    break;
  case CMPI_SEV_WARNING:
    s = ILogger::eWarning;
    break;
  default:
    s = ILogger::eDebug;
    break;
  }
  std::string message;
  if (id && *id)
    message = std::string(id) + ": ";
  if (text)
    message += text;
  if (TStringObj* st = Self<TStringObj>(string)) {
    if (text)
      message += " ";
    message += st->text;
  }
  Log(s, message);
  return Status(CMPI_RC_OK);
}

// The tables are constant and shared by every TCMPIBroker; functions tell brokers apart by their
// mb argument. Members are filled by position, so the order here must follow the struct
// declarations. A new service should go through kGuarded like its neighbours.
const CMPIBrokerFT kBrokerFT = {0, CMPI_VERSION, "harvester", kGuarded<BrokerEnumInstances>};
const CMPIBrokerEncFT kBrokerEncFT = {CMPI_VERSION,
                                      kGuarded<BrokerNewInstance>,
                                      kGuarded<BrokerNewPath>,
                                      kGuarded<BrokerNewArgs>,
                                      kGuarded<BrokerNewString>,
                                      kGuarded<BrokerNewArray>,
                                      kGuarded<BrokerNewDateTime>,
                                      kGuarded<BrokerNewDateTimeFromChars>,
                                      kGuarded<BrokerClassPathIsA>,
                                      kGuarded<BrokerLog>};

} // namespace

namespace NCMPIBroker {

// Building the message allocates and may throw. An exception leaving a noexcept function ends the
// process, hence the catch-all.
void LogGuardedFailure(const char* reason) noexcept {
  try {
    Log(ILogger::eError, std::string("CMPI broker: a call failed: ") + reason);
  } catch (...) {
    // Out of memory for the line as well: the caller still gets its failure.
  }
}

} // namespace NCMPIBroker

// ---------------------------------------------------------------------------
// TCMPIBroker

TCMPIBroker::TRequest::TRequest(TCMPIBroker& broker) : fBroker(broker) { ++fBroker.fImpl->depth; }

// Requests may nest, and the arena is emptied when the outermost one ends. With one request inside
// another, depth goes 1, 2, 1 and the objects stay; at 0 they go. Handles made in an inner request
// thus remain usable until the outer one is over.
TCMPIBroker::TRequest::~TRequest() {
  if (--fBroker.fImpl->depth == 0)
    fBroker.fImpl->arena.clear();
}

// Ties the C struct handed to providers to this implementation. hdl is a raw pointer to the TImpl,
// so that object must stay at its address for as long as a provider holds the broker.
TCMPIBroker::TCMPIBroker(boost::shared_ptr<ICIMNamespace> schema) : fImpl(new TImpl()) {
  fImpl->self = this;
  fImpl->schema = schema;
  fImpl->broker.hdl = fImpl.get();
  fImpl->broker.bft = &kBrokerFT;
  fImpl->broker.eft = &kBrokerEncFT;
}

// Objects made while no request was open may still be in the arena; they are released here while
// the rest of the implementation is intact.
TCMPIBroker::~TCMPIBroker() { fImpl->arena.clear(); }

const CMPIBroker* TCMPIBroker::GetBroker() const { return &fImpl->broker; }
boost::shared_ptr<ICIMNamespace> TCMPIBroker::GetSchema() const { return fImpl->schema; }
void TCMPIBroker::SetSchema(boost::shared_ptr<ICIMNamespace> schema) { fImpl->schema = schema; }
void TCMPIBroker::SetUpcall(const TUpcall& upcall) { fImpl->upcall = upcall; }
TCMPIBroker::TUpcall TCMPIBroker::GetUpcall() const { return fImpl->upcall; }

// Contexts and results live in the arena like other broker objects. One made with no request open
// lasts until the next outermost request ends or the broker is destroyed.
CMPIContext* TCMPIBroker::NewContext() { return &fImpl->Make<TContextObj>()->c; }
CMPIResult* TCMPIBroker::NewResult() { return &fImpl->Make<TResultObj>()->c; }

// The pointer leads into the result object itself and is good only while that object stays in the
// arena. A handle Self does not recognise gives null.
const TCMPIBroker::TResultContents* TCMPIBroker::GetResultContents(const CMPIResult* result) {
  TResultObj* r = Self<TResultObj>(result);
  return r ? &r->contents : nullptr;
}

// Derives the provider name from the file name: "/x/libFoo.so.1" becomes "libFoo.so.1", then
// "Foo.so.1", then "Foo", so "Foo_Create_InstanceMI" and its two siblings must be exported. A path
// without a slash is used whole, and the "lib" prefix is optional.
TCMPIBroker::TProvider TCMPIBroker::LoadProvider(const std::string& path, const CMPIContext* context) {
  std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (base.compare(0, 3, "lib") == 0)
    base = base.substr(3);
  const std::string name = base.substr(0, base.find('.'));

  // RTLD_NOW makes an unresolved function fail here, where it can be logged, instead of at its
  // first call. RTLD_LOCAL keeps one provider's symbols from satisfying those of libraries loaded
  // later.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    Log(ILogger::eError,
        "CMPI broker: cannot load provider library " + path + ": " + (reason ? reason : "unknown error"));
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  }
  typedef CMPIInstanceMI* (*TInstanceFactory)(const CMPIBroker*, const CMPIContext*);
  typedef CMPIMethodMI* (*TMethodFactory)(const CMPIBroker*, const CMPIContext*);
  typedef CMPIAssociationMI* (*TAssociationFactory)(const CMPIBroker*, const CMPIContext*);
  void* symbols[3];
  const char* suffixes[3] = {"_Create_InstanceMI", "_Create_MethodMI", "_Create_AssociationMI"};
  // The three factories are looked up before one of them runs, so a library lacking any is closed
  // again without its factories having been called.
  for (int i = 0; i < 3; ++i) {
    const std::string symbol = name + suffixes[i];
    symbols[i] = ::dlsym(handle, symbol.c_str());
    if (!symbols[i]) {
      Log(ILogger::eError, "CMPI broker: provider library " + path + " has no " + symbol);
      ::dlclose(handle);
      throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
    }
  }
  // Objects the factories make through the broker are released when this function returns, unless
  // an outer request is open. The same holds for a context made earlier outside any request: it
  // goes with the arena too.
  TRequest request(*this);
  TProvider p;
  p.path = path;
  p.name = name;
  p.handle = handle;
  p.instanceMI = reinterpret_cast<TInstanceFactory>(symbols[0])(GetBroker(), context);
  p.methodMI = reinterpret_cast<TMethodFactory>(symbols[1])(GetBroker(), context);
  p.associationMI = reinterpret_cast<TAssociationFactory>(symbols[2])(GetBroker(), context);
  return p;
}

std::string TCMPIBroker::DefaultHostName() {
  const char* configured = SettingValue(ESetting::eObjectPathHostName);
  // Worked out before the refusal check, because the warning names the host used in place of the
  // refused setting.
  const std::string host = ObjectPathHostName(configured);
  // Said by the broker, which every run making paths goes through; the
  // providers' framework has no console of its own.
  if (const char* refused = RefusedObjectPathHostSetting(configured))
    WarnOncePerProcess(std::string("TAVIX_OBJECTPATH_HOSTNAME '") + refused +
                       "' holds ':' or '/', which a path's text cannot carry: object paths name the host '" + host +
                       "' instead.");
  return host;
}

} // namespace NQORVTAVIX20
