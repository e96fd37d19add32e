// The "plugin" namespace: the collector's face of the plug-in manager, the
// face the plug-ins receive, and the requests that run a plug-in.
#include <cstdint>
#include <set>
#include <boost/make_shared.hpp>
#include <tavixcore/Callbacks.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include "PluginSession.h"

namespace NQORVTAVIX20 {
namespace NPluginManager {

namespace {

// Runs plug-ins on demand and presents the provider repository, merged with an optional up-call
// namespace, through two faces over one session. Allocate builds session, faces and plug-in set
// before any library loads. A collector goes from EnumerateProviders to a provider's
// EnumerateClasses, whose classes are bound to a plug-in; Serve runs GetData for such a class,
// RecordAdded notes what the plug-in adds, and Serve hands that on. Other reads go through
// ReadInstances and ReadInstance and start no plug-in. The added-instance records join both paths:
// they decide what is still to be delivered and what a merged read leaves out.
const char kProviderQualifier[] = "Provider";
const char kProviderName[] = "plugin";
const char kSchemaDirectory[] = "data/schema";

[[noreturn]] void Throw(int code) { throw TTAVIXException(code); }

// Throws eStatusNotFound once the session is gone. A caller that goes on to use the session must
// keep the result or use it within the same statement, as its own reference is weak.
boost::shared_ptr<TSession> Lock(const boost::weak_ptr<TSession>& session) {
  boost::shared_ptr<TSession> s = session.lock();
  if (!s)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  return s;
}

// A plug-in as the collector sees it.
class TProviderObject : public IProvider {
public:
  TProviderObject(const boost::shared_ptr<TSession>& session, TPluginEntry* plugin)
      : fSession(session), fPlugin(plugin) {}

  std::string GetName(TContextMap) const override {
    // The lock serves as a check: fPlugin is a bare pointer, good only while the session holds the
    // plug-in set, so a provider kept past its namespace throws here instead of following it.
    Lock(fSession);
    return fPlugin->GetName();
  }
  std::string GetDisplayName(TContextMap) const override {
    Lock(fSession);
    return fPlugin->GetDisplayName();
  }
  void EnumerateClasses(const TEnumerateCallback<ICIMClass>& callback, TContextMap) override {
    Lock(fSession)->EnumerateClasses(fPlugin, callback);
  }

private:
  // Has to be weak: the session caches these objects in fProviders, and a strong reference back
  // would form a cycle that never releases the session or its plug-in set.
  boost::weak_ptr<TSession> fSession;
  TPluginEntry* fPlugin; // owned by the plug-in set, which the session holds
};

// Only a missing directory is tolerated, with a warning. Any other schema error is rethrown and
// ends Allocate, which calls this before it touches the registry.
void LoadSchema(const boost::shared_ptr<ICIMNamespace>& repository, const std::string& dir) {
  try {
    TNamespacePopulator::PopulateFromDirectory(repository, dir);
  } catch (const TTAVIXException& e) {
    if (e.GetCode() != TTAVIXStatusCode::eStatusFileNotFound)
      throw;
    Log(ILogger::eWarning, "Plugin manager: no schema directory " + dir);
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Session: lookups

TSession::~TSession() {}

boost::shared_ptr<ICIMNamespace> TSession::Face(EView view) const {
  boost::shared_ptr<ICIMNamespace> face = fFaces[view].lock();
  if (!face)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  return face;
}

// An up-call namespace that is the repository itself counts as none; otherwise a merged read would
// go over the same instances twice.
bool TSession::HasUpcall() const { return fUpcall && fUpcall.get() != fRepository.get(); }

boost::shared_ptr<ICIMClass> TSession::ProviderClass(const std::string& name) const {
  return fRepository->LookupClass(name);
}

boost::shared_ptr<ICIMClass> TSession::UpcallClass(const std::string& name) const {
  if (!HasUpcall())
    return boost::shared_ptr<ICIMClass>();
  return fUpcall->LookupClass(name);
}

bool TSession::InProviderRepository(const ICIMClass& cls) const {
  try {
    return cls.GetNamespace().get() == fRepository.get();
  } catch (const TTAVIXException&) {
    return false;
  }
}

bool TSession::InProviderRepository(const ICIMInstance& instance) const {
  try {
    return instance.GetNamespace().get() == fRepository.get();
  } catch (const TTAVIXException&) {
    return false;
  }
}

// The repository's class wins when both sides know the name; the up-call namespace is asked only
// for classes the repository lacks. Gives null when neither has it, where FindClass throws.
boost::shared_ptr<ICIMClass> TSession::LookupClass(EView view, const std::string& name) {
  boost::shared_ptr<ICIMClass> base = ProviderClass(name);
  if (!base)
    base = UpcallClass(name);
  return base ? WrapClass(view, base) : base;
}

boost::shared_ptr<ICIMClass> TSession::FindClass(EView view, const std::string& name) {
  boost::shared_ptr<ICIMClass> cls = LookupClass(view, name);
  if (!cls)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  return cls;
}

boost::shared_ptr<ICIMClass> TSession::WrapClass(EView view, const boost::shared_ptr<ICIMClass>& cls,
                                                 TPluginEntry* bound) {
  boost::shared_ptr<ICIMClass> base = UnwrapClass(cls);
  if (!base)
    return base;
  // Views are cached under the unwrapped class, so wrapping a class or its view again gives the
  // same object. Bound views have their own cache, keyed by plug-in and class; lookups by name
  // pass no plug-in and get the unbound view.
  boost::shared_ptr<ICIMClass>& slot =
      bound ? fBound[std::make_pair(static_cast<const TPluginEntry*>(bound), static_cast<const ICIMClass*>(base.get()))]
            : fClasses[view][base.get()];
  if (!slot)
    slot = MakeViewClass(shared_from_this(), view, base, bound);
  return slot;
}

boost::shared_ptr<ICIMInstance> TSession::WrapInstance(EView view, const boost::shared_ptr<ICIMInstance>& inner) {
  if (!inner)
    return inner;
  return MakeViewInstance(shared_from_this(), view, inner);
}

void TSession::EnumerateRootClasses(EView view, const TEnumerateCallback<ICIMClass>& callback,
                                    const TContextMap& context) {
  std::vector<boost::shared_ptr<ICIMClass>> roots;
  fRepository->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots), context);
  for (const auto& c : roots)
    if (!callback(WrapClass(view, c)))
      return;
  if (!HasUpcall())
    return;
  std::vector<boost::shared_ptr<ICIMClass>> upcallRoots;
  fUpcall->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(upcallRoots), context);
  for (const auto& c : upcallRoots) {
    // The test is by name against the whole repository, not just its roots: an up-call root that
    // the repository has deeper in a hierarchy is skipped too, since LookupClass would give the
    // repository's class for that name.
    if (ProviderClass(c->GetName()))
      continue;
    if (!callback(WrapClass(view, c)))
      return;
  }
}

// ---------------------------------------------------------------------------
// Session: reads merged from both sides

boost::shared_ptr<ICIMClass> TSession::UpcallSide(const boost::shared_ptr<ICIMClass>& base) const {
  // Finds the up-call counterpart of a class: the class itself when it lives there, otherwise the
  // one of the same name, or null. ProviderSide does the same for the repository, so a read may
  // start from a class of either side.
  if (!HasUpcall())
    return boost::shared_ptr<ICIMClass>();
  try {
    if (base->GetNamespace().get() == fUpcall.get())
      return base;
  } catch (const TTAVIXException&) {
    return boost::shared_ptr<ICIMClass>();
  }
  return UpcallClass(base->GetName());
}

boost::shared_ptr<ICIMClass> TSession::ProviderSide(const boost::shared_ptr<ICIMClass>& base) const {
  if (InProviderRepository(*base))
    return base;
  return ProviderClass(base->GetName());
}

// Tells whether a repository instance is already represented on the up-call side: delivered and
// not removed since. Instances missing from the index are not hidden. If a plug-in added A and B
// and only A was delivered, a merged read gives the up-call instances and then B.
bool TSession::Hidden(const ICIMInstance& inner) const {
  auto it = fAddedIndex.find(&inner);
  if (it == fAddedIndex.end())
    return false;
  const TAdded& a = fAdded[it->second];
  return a.delivered && !a.removed;
}

void TSession::ReadInstances(EView view, const boost::shared_ptr<ICIMClass>& base,
                             const TEnumerateCallback<ICIMInstance>& callback, bool deep, const TContextMap& context) {
  // Both sides are collected first, so that a callback that adds or removes
  // instances does not disturb the walk.
  std::vector<boost::shared_ptr<ICIMInstance>> upcall, provider;
  boost::shared_ptr<ICIMClass> up = UpcallSide(base);
  boost::shared_ptr<ICIMClass> pr = ProviderSide(base);
  if (up)
    up->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(upcall), deep, context);
  if (pr)
    pr->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(provider), deep, context);
  for (const auto& i : upcall)
    if (!callback(WrapInstance(view, i)))
      return;
  for (const auto& i : provider) {
    // Hiding applies only when the class has an up-call side to stand in for the delivered
    // instance; without one, delivered instances would vanish from reads.
    if (up && Hidden(*i))
      continue;
    if (!callback(WrapInstance(view, i)))
      return;
  }
}

boost::shared_ptr<ICIMInstance> TSession::ReadInstance(EView view, const boost::shared_ptr<ICIMClass>& base,
                                                       const TCIMReference& reference, const TContextMap& context) {
  if (boost::shared_ptr<ICIMClass> up = UpcallSide(base)) {
    try {
      return WrapInstance(view, up->GetInstance(reference, context));
    } catch (const TTAVIXException& e) {
      // Only eStatusNotFound moves on to the repository; any other error of the up-call side
      // leaves as it is, so a real failure does not pass for a missing instance.
      if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
        throw;
    }
  }
  boost::shared_ptr<ICIMClass> pr = ProviderSide(base);
  if (!pr)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  return WrapInstance(view, pr->GetInstance(reference, context));
}

// ---------------------------------------------------------------------------
// Session: what the plug-ins add

void TSession::RecordAdded(const boost::shared_ptr<ICIMInstance>& inner) {
  // Only additions made while a plug-in answers a request count, and only those that landed in the
  // repository. Instances written at other times or into the up-call namespace get no record, so
  // Serve does not deliver them.
  if (!fRunning || !InProviderRepository(*inner))
    return;
  auto known = fAddedIndex.find(inner.get());
  if (known != fAddedIndex.end()) {
    // Added again after a removal.
    fAdded[known->second].removed = false;
    return;
  }
  const std::string name = inner->GetClass()->GetName();
  // The position is taken before the push here and as size() - 1 after it below, so both maps name
  // the same record: the first instance gets 0 in each. The record's shared pointer keeps the
  // address used as the key from being reused.
  fAddedIndex[inner.get()] = fAdded.size();
  fAdded.push_back(TAdded{inner, fRunning, false, false});
  fAddedByClass[std::make_pair(static_cast<const TPluginEntry*>(fRunning), Lower(name))].push_back(fAdded.size() - 1);
  // A class the plug-in fills besides those the schema gives it becomes one
  // of its classes, so that the collector asks for it too.
  boost::shared_ptr<ICIMClass> cls = ProviderClass(name);
  if (cls && ProviderQualifier(*cls) == fRunning->GetName())
    return;
  std::vector<std::string>& extras = fExtraClasses[fRunning];
  for (const std::string& e : extras)
    if (EqualNoCase(e, name))
      return;
  extras.push_back(name);
}

void TSession::ForgetAdded(const ICIMInstance& inner) {
  // The record is marked, not erased: records are found by position, and erasing one would shift
  // the later positions held in fAddedIndex and fAddedByClass.
  auto it = fAddedIndex.find(&inner);
  if (it != fAddedIndex.end())
    fAdded[it->second].removed = true;
}

// ---------------------------------------------------------------------------
// Session: the plug-ins

std::string TSession::ProviderQualifier(const ICIMClass& cls) {
  std::string value;
  // Own qualifiers come before propagated ones: the first match is the one
  // that applies.
  cls.EnumerateQualifiers([&](boost::shared_ptr<ICIMQualifier> q) {
    if (!EqualNoCase(q->GetName(), kProviderQualifier))
      return true;
    const TCIMValue& v = q->GetValue();
    // The walk stops at the first qualifier of that name even if its value is null, an array or
    // not a string; the result is then empty and no inherited value is used.
    if (!v.IsNull() && !v.IsArray() && v.GetType() == TCIMValue::TCIMType::eString)
      value = static_cast<std::string>(v);
    return false;
  });
  return value;
}

void TSession::EnumerateProviders(const TEnumerateCallback<IProvider>& callback, const TContextMap& context) {
  // Plug-ins that registered outside a library load still lack identity and Init; finishing them
  // first lets them be listed and filtered by their type.
  fPlugins->FinalizePending();
  bool filter = false;
  int type = 0;
  auto it = context.find("pluginType");
  if (it != context.end() && !it->second.IsNull()) {
    try {
      type = static_cast<int>(it->second);
    } catch (const TTAVIXException&) {
      Log(ILogger::eError, "Plugin manager: 'pluginType' is not an integer");
      Throw(TTAVIXStatusCode::eStatusFailed);
    }
    filter = true;
  }
  for (TPluginEntry* e : fPlugins->Offered()) {
    if (filter && e->GetType() != type)
      continue;
    boost::shared_ptr<IProvider>& p = fProviders[e];
    if (!p)
      p = boost::make_shared<TProviderObject>(shared_from_this(), e);
    if (!callback(p))
      return;
  }
}

void TSession::EnumerateClasses(TPluginEntry* plugin, const TEnumerateCallback<ICIMClass>& callback) {
  const std::string& name = plugin->GetName();
  std::vector<boost::shared_ptr<ICIMClass>> mapped;
  // Returns true throughout because it doubles as the callback of EnumerateSubClasses, where false
  // would end the walk early. The qualifier value must equal the provider name exactly, case
  // included.
  auto consider = [&](boost::shared_ptr<ICIMClass> c) {
    if (ProviderQualifier(*c) == name)
      mapped.push_back(c);
    return true;
  };
  std::vector<boost::shared_ptr<ICIMClass>> roots;
  fRepository->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots));
  for (const auto& r : roots) {
    consider(r);
    r->EnumerateSubClasses(consider, true);
  }
  std::set<std::string> seen;
  for (const auto& c : mapped) {
    seen.insert(Lower(c->GetName()));
    if (!callback(WrapClass(eCollectorView, c, plugin)))
      return;
  }
  // Extra classes found while the plug-in answers requests of this very
  // enumeration are offered too: the list is read by index as it grows.
  for (size_t i = 0; i < fExtraClasses[plugin].size(); ++i) {
    // Copied, since a callback may run the plug-in and make the list grow, which can move its
    // strings.
    const std::string extra = fExtraClasses[plugin][i];
    if (!seen.insert(Lower(extra)).second)
      continue;
    boost::shared_ptr<ICIMClass> c = ProviderClass(extra);
    if (c && !callback(WrapClass(eCollectorView, c, plugin)))
      return;
  }
}

void TSession::Serve(TPluginEntry* plugin, const boost::shared_ptr<ICIMClass>& base,
                     const TEnumerateCallback<ICIMInstance>& callback, const TContextMap& context) {
  // The registry is shared by the "plugin" namespaces of the process, so this refuses a nested
  // request from another namespace as well as from this one.
  if (Registry().running) {
    Log(ILogger::eError,
        "Plugin manager: plugin " + plugin->GetName() + " was asked for data while a plugin was answering a request");
    Throw(TTAVIXStatusCode::eStatusNotSupported);
  }
  if (plugin->fState != eReady)
    return;
  const std::string name = base->GetName();
  std::exception_ptr failure;
  bool foreign = false;
  // GetData runs only for classes whose qualifier names this plug-in. For a class it merely filled
  // while answering for another, just the waiting instances are delivered: if a request for X also
  // put two instances into Y, asking for Y hands over those two without running the plug-in.
  if (ProviderQualifier(*base) == plugin->GetName()) {
    try {
      RunGetData(plugin, base, context);
    } catch (const std::exception&) {
      failure = std::current_exception();
    } catch (...) {
      foreign = true;
    }
  }
  // What the plug-in added is delivered even when it failed afterwards.
  auto it = fAddedByClass.find(std::make_pair(static_cast<const TPluginEntry*>(plugin), Lower(name)));
  if (it != fAddedByClass.end()) {
    // A copy, because a callback can start another request once RunGetData is over, and that
    // request may append to the same list. Records are addressed by index for the same reason:
    // fAdded can grow and move.
    const std::vector<size_t> order = it->second;
    for (size_t i : order) {
      if (fAdded[i].delivered || fAdded[i].removed)
        continue;
      // Marked before the callback runs, so a nested request for the same class does not deliver
      // the instance again. If the callback returns false, the instances after this one stay
      // unmarked and wait for the next request.
      fAdded[i].delivered = true;
      boost::shared_ptr<ICIMInstance> inner = fAdded[i].instance;
      if (!callback(WrapInstance(eCollectorView, inner)))
        break;
    }
  }
  // Rethrown with its original type, even when the callback ended the delivery early.
  if (failure)
    std::rethrow_exception(failure);
  if (foreign) {
    Log(ILogger::eError, "Plugin " + plugin->GetName() + " threw a non-standard exception");
    Throw(TTAVIXStatusCode::eStatusFailed);
  }
}

void TSession::RunGetData(TPluginEntry* plugin, const boost::shared_ptr<ICIMClass>& base, const TContextMap& context) {
  // While the guard lives, fRunning names this plug-in, which is how RecordAdded knows whose
  // instance it sees. It ends with this function, on an exception too, so Serve delivers with no
  // plug-in marked as running.
  TRunningGuard guard(fRunning, plugin);
  boost::shared_ptr<ICIMNamespace> data = Face(eDataView);
  // Wrapped for the data view with no plug-in bound, so a plug-in that reads the class it was
  // asked about sees the instances present and does not call itself.
  std::vector<boost::shared_ptr<ICIMClass>> classes(1, WrapClass(eDataView, base));
  if (plugin->fKind == eObjectPlugin) {
    // The context reaches only the advanced interface; basic and plain-function plug-ins are not
    // given it.
    if (plugin->fAdvanced)
      plugin->fAdvanced->GetData(data, classes, context);
    else
      plugin->fBasic->GetData(data, classes);
    return;
  }
  // The handle lives in this stack frame, so a plug-in must not keep it after GetData returns; an
  // instance started but not added goes away with it.
  qpxiIOHandle output{shared_from_this(), plugin, boost::shared_ptr<ICIMInstance>()};
  const std::string name = base->GetName();
  const char* names[1] = {name.c_str()};
  // A failure status ends as a Debug entry and throws nothing, so to the collector the request
  // looks like one that gave just what was added before.
  qpxStatus status = plugin->fPlain.GetData(plugin->fHandle, &output, names, 1);
  if (status.status == TTAVIXStatusCode::eStatusFailed)
    Log(ILogger::eDebug, "Plugin " + plugin->GetName() + " reported a failure for " + name);
}

// ---------------------------------------------------------------------------
// Operations both faces share

namespace NFace {

boost::shared_ptr<ICIMClass> AllocateClass(TSession& s, EView v, const std::string& name,
                                           boost::shared_ptr<ICIMClass> superclass, const TContextMap& context) {
  // New classes go into the repository whichever face asks, even with an up-call namespace set.
  // The superclass is unwrapped so that the repository gets the underlying class and not a view.
  return s.WrapClass(v, s.fRepository->AllocateClass(name, UnwrapClass(superclass), context));
}

boost::shared_ptr<ICIMClass> AllocateClass(TSession& s, EView v, boost::shared_ptr<ICIMClass> cls,
                                           const TContextMap& context) {
  return s.WrapClass(v, s.fRepository->AllocateClass(UnwrapClass(cls), context));
}

boost::shared_ptr<ICIMQualifierDecl> LookupQualifierDecl(const TSession& s, const std::string& name,
                                                         const TContextMap& context) {
  boost::shared_ptr<ICIMQualifierDecl> decl = s.fRepository->LookupQualifierDecl(name, context);
  if (!decl && s.HasUpcall())
    decl = s.fUpcall->LookupQualifierDecl(name, context);
  return decl;
}

boost::shared_ptr<ICIMQualifierDecl> GetQualifierDecl(const TSession& s, const std::string& name,
                                                      const TContextMap& context) {
  boost::shared_ptr<ICIMQualifierDecl> decl = LookupQualifierDecl(s, name, context);
  if (!decl)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  return decl;
}

boost::shared_ptr<INamespaceProvider> Provider() {
  try {
    return TNamespaceProviderManager::GetInstance()->GetProvider(kProviderName);
  } catch (const TTAVIXException&) {
    return boost::shared_ptr<INamespaceProvider>();
  }
}

} // namespace NFace

// ---------------------------------------------------------------------------
// The plug-ins' face

TPluginDataNamespace::~TPluginDataNamespace() {}

// The session owns this face through fDataFace, so the face must not own the session. A plug-in
// that keeps the namespace longer than the session gets eStatusNotFound from calls that need it.
boost::shared_ptr<TSession> TPluginDataNamespace::Session() const { return Lock(fSession); }

boost::shared_ptr<ICIMNamespace> TPluginDataNamespace::Inner() const { return Session()->fRepository; }

boost::shared_ptr<INamespaceProvider> TPluginDataNamespace::GetNamespaceProvider(TContextMap) const {
  return NFace::Provider();
}
void TPluginDataNamespace::SetUpcallNamespace(boost::shared_ptr<ICIMNamespace>) {
  Throw(TTAVIXStatusCode::eStatusNotSupported);
}
void TPluginDataNamespace::AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace>, TContextMap) {
  Throw(TTAVIXStatusCode::eStatusNotSupported);
}
boost::shared_ptr<ICIMClass> TPluginDataNamespace::AllocateClass(const std::string& name,
                                                                 boost::shared_ptr<ICIMClass> superclass,
                                                                 TContextMap context) {
  return NFace::AllocateClass(*Session(), eDataView, name, superclass, context);
}
boost::shared_ptr<ICIMClass> TPluginDataNamespace::AllocateClass(boost::shared_ptr<ICIMClass> cls,
                                                                 TContextMap context) {
  return NFace::AllocateClass(*Session(), eDataView, cls, context);
}
boost::shared_ptr<ICIMClass> TPluginDataNamespace::GetClass(const std::string& name, TContextMap) {
  return Session()->FindClass(eDataView, name);
}
boost::shared_ptr<ICIMClass> TPluginDataNamespace::LookupClass(const std::string& name, TContextMap) {
  return Session()->LookupClass(eDataView, name);
}
boost::shared_ptr<ICIMClass> TPluginDataNamespace::GetRootClass() {
  boost::shared_ptr<TSession> s = Session();
  return s->WrapClass(eDataView, s->fRepository->GetRootClass());
}
void TPluginDataNamespace::EnumerateRootClasses(const TEnumerateCallback<ICIMClass>& callback, TContextMap context) {
  Session()->EnumerateRootClasses(eDataView, callback, context);
}
// Session() is called only for its check: with the session gone this throws instead of passing for
// an empty list.
void TPluginDataNamespace::EnumerateProviders(const TEnumerateCallback<IProvider>&, TContextMap) {
  // A plug-in never reaches the plug-ins through the namespace it serves.
  Session();
}
boost::shared_ptr<ICIMQualifierDecl> TPluginDataNamespace::GetQualifierDecl(const std::string& name,
                                                                            TContextMap context) const {
  return NFace::GetQualifierDecl(*Session(), name, context);
}
boost::shared_ptr<ICIMQualifierDecl> TPluginDataNamespace::LookupQualifierDecl(const std::string& name,
                                                                               TContextMap context) const {
  return NFace::LookupQualifierDecl(*Session(), name, context);
}
void TPluginDataNamespace::Subscribe(boost::shared_ptr<ICIMIndicationFilter>, const TEnumerateCallback<ICIMInstance>&) {
  Throw(TTAVIXStatusCode::eStatusNotImplemented);
}

} // namespace NPluginManager

// ---------------------------------------------------------------------------
// The collector's face

using namespace NPluginManager;

// Leaves fSession empty. Allocate sets it before handing the object out, and the methods use it
// without a null check.
TPluginManagerNamespace::TPluginManagerNamespace() : TForwardingNamespace(eWritesForwarded) {}

TPluginManagerNamespace::~TPluginManagerNamespace() {}

boost::shared_ptr<ICIMNamespace> TPluginManagerNamespace::Inner() const { return fSession->fRepository; }

boost::shared_ptr<ICIMNamespace> TPluginManagerNamespace::Allocate(const TContextMap& context) {
  auto it = context.find("repository");
  if (it == context.end() || it->second.IsNull()) {
    Log(ILogger::eError, "Plugin manager: 'repository' not passed via context");
    Throw(TTAVIXStatusCode::eStatusMissingParameter);
  }
  unsigned long long address = 0;
  try {
    address = static_cast<unsigned long long>(it->second);
  } catch (const TTAVIXException&) {
    Log(ILogger::eError, "Plugin manager: 'repository' is not an address");
    Throw(TTAVIXStatusCode::eStatusFailed);
  }
  // Where pointers have 32 bits the cast below would cut a larger number down, 0x100000000
  // becoming 0, so such values are refused first. A number that passes must be the address of a
  // shared pointer that stays alive until the copy below is made.
  if (address == 0 || address > UINTPTR_MAX) {
    Log(ILogger::eError, "Plugin manager: 'repository' is not an address");
    Throw(TTAVIXStatusCode::eStatusFailed);
  }
  // The caller's shared pointer is copied at once: it need not outlive the
  // allocation.
  boost::shared_ptr<ICIMNamespace> repository =
      *reinterpret_cast<const boost::shared_ptr<ICIMNamespace>*>(static_cast<uintptr_t>(address));
  if (!repository) {
    Log(ILogger::eError, "Plugin manager: 'repository' holds no namespace");
    Throw(TTAVIXStatusCode::eStatusFailed);
  }

  const std::string dir = TOSSpecific::GetTAVIXRootPath();
  LoadSchema(repository, dir + "/" + kSchemaDirectory);

  boost::shared_ptr<TPluginManagerNamespace> ns(new TPluginManagerNamespace());
  boost::shared_ptr<TSession> session = boost::make_shared<TSession>();
  session->fRepository = repository;
  // Ownership runs one way: the collector's face holds the session, the session holds the data
  // face and the plug-in set, and the links back are weak. Dropping the last reference to the face
  // thus lets go of the rest.
  session->fFaces[eCollectorView] = ns;
  session->fDataFace = boost::make_shared<TPluginDataNamespace>(session);
  session->fFaces[eDataView] = session->fDataFace;
  ns->fSession = session;

  TRegistry& r = Registry();
  // The registry refers to the set weakly and each session holds it strongly, so namespaces alive
  // at one time share the plug-ins and the set goes with the last of them. A later allocation then
  // makes a new set.
  boost::shared_ptr<TPluginSet> set = r.set.lock();
  if (!set) {
    set = boost::make_shared<TPluginSet>();
    r.set = set;
  }
  session->fPlugins = set;
  // Namespaces that have gone are dropped so the list stays short.
  std::vector<boost::weak_ptr<ICIMNamespace>> live;
  for (const auto& w : r.namespaces)
    if (!w.expired())
      live.push_back(w);
  live.push_back(ns);
  r.namespaces.swap(live);
  // Comes last: loading a library runs its constructor, which can call RegisterPlugin, so session,
  // faces and registry entry have to be in place.
  set->LoadDirectory(dir, ns);
  return ns;
}

TPluginManagerProvider* TPluginManagerNamespace::RegisterPlugin(IPluginCallbacks* plugin) {
  if (!plugin)
    return nullptr;
  TRegistry& r = Registry();
  bool created = false;
  TPluginEntry* entry;
  // During a load the entry is tied to the library's path. Only a newly created entry joins the
  // load's list, so an object that registers twice is listed once and gets the same record back.
  if (r.loading) {
    entry = r.loading->set->AddObject(plugin, r.loading->path, created);
    if (created)
      r.loading->added.push_back(entry);
  } else {
    // Not from a library the manager loads: identity and Init follow at the
    // next use of the plug-ins.
    entry = fSession->fPlugins->AddObject(plugin, std::string(), created);
  }
  return entry;
}

TPluginManagerProvider* TPluginManagerNamespace::SearchForPluginByName(const std::string& name) {
  return fSession->fPlugins->FindByDisplayName(name);
}

boost::shared_ptr<INamespaceProvider> TPluginManagerNamespace::GetNamespaceProvider(TContextMap) const {
  return NFace::Provider();
}

void TPluginManagerNamespace::SetUpcallNamespace(boost::shared_ptr<ICIMNamespace> ns) {
  // As its own up-call namespace it would be asked again by its own reads, which would recurse
  // without end.
  if (ns.get() == this)
    Throw(TTAVIXStatusCode::eStatusFailed);
  fSession->fUpcall = ns;
}

void TPluginManagerNamespace::AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace>, TContextMap) {
  Throw(TTAVIXStatusCode::eStatusNotSupported);
}

boost::shared_ptr<ICIMClass> TPluginManagerNamespace::AllocateClass(const std::string& name,
                                                                    boost::shared_ptr<ICIMClass> superclass,
                                                                    TContextMap context) {
  return NFace::AllocateClass(*fSession, eCollectorView, name, superclass, context);
}

boost::shared_ptr<ICIMClass> TPluginManagerNamespace::AllocateClass(boost::shared_ptr<ICIMClass> cls,
                                                                    TContextMap context) {
  return NFace::AllocateClass(*fSession, eCollectorView, cls, context);
}

boost::shared_ptr<ICIMClass> TPluginManagerNamespace::GetClass(const std::string& name, TContextMap) {
  // The context is dropped here and in LookupClass: the session looks a name up without it.
  return fSession->FindClass(eCollectorView, name);
}

boost::shared_ptr<ICIMClass> TPluginManagerNamespace::LookupClass(const std::string& name, TContextMap) {
  return fSession->LookupClass(eCollectorView, name);
}

boost::shared_ptr<ICIMClass> TPluginManagerNamespace::GetRootClass() {
  return fSession->WrapClass(eCollectorView, fSession->fRepository->GetRootClass());
}

void TPluginManagerNamespace::EnumerateRootClasses(const TEnumerateCallback<ICIMClass>& callback, TContextMap context) {
  fSession->EnumerateRootClasses(eCollectorView, callback, context);
}

void TPluginManagerNamespace::EnumerateProviders(const TEnumerateCallback<IProvider>& callback, TContextMap context) {
  // The way from this face to the plug-ins: classes found by name carry no plug-in, those from a
  // delivered provider do.
  fSession->EnumerateProviders(callback, context);
}

boost::shared_ptr<ICIMQualifierDecl> TPluginManagerNamespace::GetQualifierDecl(const std::string& name,
                                                                               TContextMap context) const {
  return NFace::GetQualifierDecl(*fSession, name, context);
}

boost::shared_ptr<ICIMQualifierDecl> TPluginManagerNamespace::LookupQualifierDecl(const std::string& name,
                                                                                  TContextMap context) const {
  return NFace::LookupQualifierDecl(*fSession, name, context);
}

void TPluginManagerNamespace::Subscribe(boost::shared_ptr<ICIMIndicationFilter>,
                                        const TEnumerateCallback<ICIMInstance>&) {
  Throw(TTAVIXStatusCode::eStatusNotImplemented);
}

} // namespace NQORVTAVIX20
