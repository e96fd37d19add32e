// The "cmpi" namespace provider: CMPI providers hosted in-process, their
// classes and instances shown through the object model.
#include <cmpi/CMPINamespace.h>

#include <cstdint>
#include <sys/stat.h>
#include <boost/make_shared.hpp>
#include <cmpi/Broker.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/NoCase.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

// Namespace text written into the object paths, instances and arguments this provider builds for
// CMPI providers. It is one fixed text, whichever TCMPINamespace made the request.
const char kNameSpace[] = "root/cimv2";
const char kProviderQualifier[] = "Provider";
// Bounds the walk up a class's superclasses.
const int kMaxClassDepth = 256;
// Bounds the output arguments of one method call taken over.
const CMPICount kMaxOutArguments = 256;

// Marked noreturn so that a function with a result may end in Throw without a return after it, as
// the second AllocateNamespace does.
[[noreturn]] void Throw(int code) { throw TTAVIXException(code); }

// Adds the "cmpi: " prefix here, so callers pass the bare message.
void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, "cmpi: " + text);
}

// stat follows symbolic links, so a link to a regular file counts as a file. A directory, a
// dangling link or a missing path gives false.
bool IsFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// One provider library of the process: loaded at most once, and marked
// busy while its factory or one of its requests runs.
struct TProviderEntry {
  // Run moves an entry from eNew to eLoaded or eFailed and never back. A library that failed once
  // is therefore not tried again while the process lives.
  enum EState { eNew, eLoaded, eFailed };
  EState state = eNew;
  // Set and cleared by the TBusy guard in Run. It is how a request that comes back to the same
  // provider through an up-call is recognised.
  bool busy = false;
  // Holds the provider's function tables once state is eLoaded; until then it is a
  // value-initialised placeholder.
  TCMPIBroker::TProvider provider = TCMPIBroker::TProvider();
};

// One broker and one set of providers per process; never destroyed, since
// the providers' registries keep the broker's objects to the end.
struct TProcess {
  // The broker starts without a schema. TScope installs the repository of the requesting namespace
  // for the length of a request.
  TProcess() : broker(boost::shared_ptr<ICIMNamespace>()) {}
  TCMPIBroker broker;
  // Keyed by library path, so classes that name the same library share one entry. Run holds a
  // reference to an entry while nested requests may insert others, which std::map allows:
  // insertion leaves references to existing elements valid.
  std::map<std::string, TProviderEntry> providers;
};

// The static is a pointer, so no destructor runs for the TProcess at exit. A static object in its
// place would be torn down while provider libraries may still hold broker handles.
TProcess& Process() {
  static TProcess* const process = new TProcess();
  return *process;
}

// Declared early because TCMPINamespace::GetNamespaceProvider needs it, while the provider class
// it creates is defined at the end and in turn makes TCMPINamespace objects.
boost::shared_ptr<INamespaceProvider> CMPIProvider();

} // namespace

// ---------------------------------------------------------------------------
// The namespace

// The repository's qualifier declarations are the namespace's; its classes
// are shown wrapped, and nothing in it changes (31).
class TCMPINamespace : public TForwardingNamespace, public boost::enable_shared_from_this<TCMPINamespace> {
public:
  // The repository is owned, the up-call namespace is only watched: once it is gone, up-calls find
  // nothing. The object must be held by a shared_ptr before use, since Wrap, Bind and Run call
  // shared_from_this.
  TCMPINamespace(const boost::shared_ptr<ICIMNamespace>& repository, const boost::weak_ptr<ICIMNamespace>& upcall)
      : TForwardingNamespace(eWritesRefused), fRepository(repository), fUpcall(upcall) {}

  // Run calls the body at most once and before it returns, which is why the callers' lambdas may
  // capture their locals by reference.
  typedef boost::function<void(TProviderEntry&, const CMPIContext*)> TRequestBody;

  // Keeps one wrapper per class name, so repeated lookups give the same TCMPIClass. A null class
  // gives a null wrapper, which lets callers pass a failed lookup straight through.
  boost::shared_ptr<TCMPIClass> Wrap(const boost::shared_ptr<ICIMClass>& base) {
    if (!base)
      return boost::shared_ptr<TCMPIClass>();
    // Lower case makes spellings such as Foo and FOO share one slot.
    const std::string key = LowerCase(base->GetName());
    boost::shared_ptr<TCMPIClass>& slot = fClasses[key];
    // The slot is new, or the repository now has another object under this name. The wrapper is
    // replaced then; holders of the old one keep it with its old schema class.
    if (!slot || slot->GetSchemaClass() != base)
      slot = boost::make_shared<TCMPIClass>(shared_from_this(), base);
    return slot;
  }

  // Gives the repository's own class, not a wrapper. Callers test the result for null.
  boost::shared_ptr<ICIMClass> SchemaClassOrNone(const std::string& name) { return fRepository->LookupClass(name); }

  // The provider library of a class: the first `Provider` qualifier up the
  // class's superclasses that names an existing <program dir>/<value>.cmpi.so.
  static std::string ProviderPath(boost::shared_ptr<ICIMClass> cls) {
    // The depth bound ends the walk even when superclass links form a cycle.
    for (int depth = 0; cls && depth < kMaxClassDepth; ++depth) {
      std::string value;
      // A missing qualifier leaves value empty, and so does a null, array or non-string one below;
      // in each case the walk goes on to the superclass.
      if (boost::shared_ptr<const ICIMQualifier> q = cls->LookupQualifier(kProviderQualifier)) {
        const TCIMValue& v = q->GetValue();
        if (!v.IsNull() && !v.IsArray() && v.GetType() == TCIMValue::TCIMType::eString)
          value = static_cast<std::string>(v);
      }
      // The value only names a file of the program directory.
      if (!value.empty() && value.find('/') == std::string::npos && value != "." && value != "..") {
        // With root path /opt/t and value Foo this is /opt/t/Foo.cmpi.so. If that file is missing
        // the answer is empty and the walk ends: a superclass's provider does not stand in for the
        // one named here.
        const std::string path = TOSSpecific::GetTAVIXRootPath() + "/" + value + ".cmpi.so";
        return IsFile(path) ? path : std::string();
      }
      // Reached with a value that holds a slash or is a dot name. It ends the walk like a missing
      // file, so the class counts as having no provider.
      if (!value.empty())
        return std::string();
      cls = cls->GetSuperClass();
    }
    return std::string();
  }

  // References lead to this namespace when a provider here serves their
  // class, else to the up-call namespace.
  void Bind(TCIMReference& ref) {
    // The class is looked up in the repository by the reference's class name. An unknown class, or
    // one without a provider file, takes the up-call branch, and there an expired up-call
    // namespace sets an empty pointer.
    boost::shared_ptr<ICIMClass> cls = SchemaClassOrNone(ref.GetClassName());
    if (cls && !ProviderPath(cls).empty())
      ref.SetNamespace(shared_from_this());
    else
      ref.SetNamespace(fUpcall.lock());
  }

  // Runs one request of the provider at `path`, loading it first. False when
  // the provider could not be loaded or is busy (a re-entrant request).
  bool Run(const std::string& path, const TRequestBody& body) {
    TProcess& process = Process();
    // The first request for a path creates its entry in state eNew. The reference stays valid
    // through the nested requests the body may cause.
    TProviderEntry& entry = process.providers[path];
    if (entry.state == TProviderEntry::eFailed)
      return false;
    // Example: a provider enumerates through its broker, the up-call namespace leads back to a
    // class served by that same provider, and Run is entered again. The inner request is declined,
    // so the provider is not entered a second time.
    if (entry.busy) {
      Log(ILogger::eDebug, "request for " + path + " while that provider is busy: not passed on");
      return false;
    }
    // Must precede NewContext and LoadProvider. It opens the broker request, so the context lands
    // in the request's arena, and it installs the schema and up-call that the provider's factories
    // may already use.
    TScope scope(*this);
    const CMPIContext* context = process.broker.NewContext();
    // Clears the flag on each way out, exceptions included. A flag left set would turn away all
    // later requests for this provider.
    struct TBusy {
      explicit TBusy(bool& flag) : fFlag(flag) { fFlag = true; }
      ~TBusy() { fFlag = false; }
      bool& fFlag;
    };
    if (entry.state == TProviderEntry::eNew) {
      // The factories run provider code too, so the entry is busy while loading. This guard ends
      // with the block, before the second one sets the flag for the request itself.
      TBusy busy(entry.busy);
      try {
        entry.provider = process.broker.LoadProvider(path, context);
        entry.state = TProviderEntry::eLoaded;
      } catch (const std::exception& e) {
        // Recorded before returning, so later requests stop at the state test above without
        // loading the library again.
        entry.state = TProviderEntry::eFailed;
        Log(ILogger::eError, "cannot use provider " + path + ": " + e.what());
        return false;
      }
    }
    TBusy busy(entry.busy);
    // Exceptions from the body are not caught here. They reach Run's caller after busy, schema,
    // up-call and request depth have been put back.
    body(entry, context);
    // True means that the body ran. Whether the provider succeeded is for the body to record in
    // its captured variables.
    return true;
  }

  // The providers' up-calls: a deep enumeration of the up-call namespace.
  void Upcall(const CMPIObjectPath* path, std::vector<CMPIInstance*>& out) {
    // Locked for the whole up-call, so the target namespace cannot go while it is being
    // enumerated.
    boost::shared_ptr<ICIMNamespace> up = fUpcall.lock();
    if (!up)
      return;
    const std::string className = TCMPIBroker::ToText(CMGetClassName(path, nullptr));
    boost::shared_ptr<ICIMClass> cls;
    // A class unknown to the up-call namespace means no instances, not an error. Other failures
    // travel on to BrokerEnumInstances, which reports them to the provider as a failed status.
    try {
      cls = up->GetClass(className);
    } catch (const TTAVIXException& e) {
      if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
        throw;
    }
    if (!cls)
      return;
    std::vector<boost::shared_ptr<ICIMInstance>> found;
    cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(found), true);
    // The instances are converted into broker objects of the running request and are released with
    // it, so out does not own them.
    for (const auto& i : found)
      if (i)
        out.push_back(Process().broker.NewInstance(*i, kNameSpace));
  }

  // Rebuilds a provider's instance in the object model. The class comes from the instance's own
  // path, which may name another class than the one asked for; fallback serves when the repository
  // does not know that name.
  boost::shared_ptr<TCMPIInstance> ToInstance(CMPIInstance* instance, const boost::shared_ptr<TCMPIClass>& fallback) {
    const std::string className = TCMPIBroker::ToText(CMGetClassName(CMGetObjectPath(instance, nullptr), nullptr));
    boost::shared_ptr<TCMPIClass> cls = Wrap(SchemaClassOrNone(className));
    if (!cls)
      cls = fallback;
    std::vector<boost::shared_ptr<ICIMProperty>> properties;
    boost::shared_ptr<TCMPINamespace> self = shared_from_this();
    // The lambda holds a shared_ptr to this namespace, and the same bind serves references nested
    // in the values.
    TCMPIBroker::TBindReference bind = [self](TCIMReference& r) { self->Bind(r); };
    // The declarations decide the outcome: one property per declaration. What the provider set
    // beyond them is dropped, and what it left out appears as a null of the declared type.
    cls->GetSchemaClass()->EnumeratePropertyDecls([&](boost::shared_ptr<ICIMPropertyDecl> decl) {
      const TCIMValue::TCIMType type = decl->GetType();
      TCIMValue value = TCIMValue::Null(type);
      CMPIStatus rc = {CMPI_RC_OK, nullptr};
      CMPIData d = CMGetProperty(instance, decl->GetName().c_str(), &rc);
      if (rc.rc == CMPI_RC_OK) {
        try {
          value = TCMPIBroker::ToCIMValue(d, bind);
          // A null may arrive with another type or none, so it is made again with the declared
          // type. A non-null value is converted, for example a uint16 for a property declared
          // uint32.
          if (value.IsNull())
            value = TCIMValue::Null(type);
          else if (value.GetType() != type)
            value = value.ConvertTo(type);
        } catch (const TTAVIXException&) {
          // A value that cannot be converted costs this property alone; the rest of the instance
          // is still delivered.
          value = TCIMValue::Null(type);
        }
      }
      properties.push_back(boost::make_shared<TProperty>(decl, value));
      return true;
    });
    return boost::make_shared<TCMPIInstance>(cls, properties);
  }

  // Hands out the weak pointer, so asking for the up-call namespace does not extend its life.
  boost::weak_ptr<ICIMNamespace> GetUpcall() const { return fUpcall; }

  // ICIMNamespace
  boost::shared_ptr<INamespaceProvider> GetNamespaceProvider(TContextMap) const override { return CMPIProvider(); }
  // Takes effect for the next lock of fUpcall, even inside a request, because Upcall and Bind read
  // the member when they are called.
  void SetUpcallNamespace(boost::shared_ptr<ICIMNamespace> ns) override { fUpcall = ns; }
  boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TContextMap context) override {
    return Wrap(fRepository->GetClass(name, context));
  }
  boost::shared_ptr<ICIMClass> LookupClass(const std::string& name, TContextMap context) override {
    return Wrap(fRepository->LookupClass(name, context));
  }
  boost::shared_ptr<ICIMClass> GetRootClass() override { return Wrap(fRepository->GetRootClass()); }
  // Collects the root classes first and then hands out wrappers, so the caller's callback runs
  // after the repository's enumeration has ended. A false from the callback stops the loop.
  void EnumerateRootClasses(const TEnumerateCallback<ICIMClass>& callback, TContextMap context) override {
    std::vector<boost::shared_ptr<ICIMClass>> roots;
    fRepository->EnumerateRootClasses(TAddToVectorCallback<ICIMClass>(roots), context);
    for (const auto& c : roots)
      if (!callback(Wrap(c)))
        return;
  }
  // Returns normally without calling the callback: an empty list, where Subscribe below reports an
  // error.
  void EnumerateProviders(const TEnumerateCallback<IProvider>&, TContextMap) override {}
  void Subscribe(boost::shared_ptr<ICIMIndicationFilter>, const TEnumerateCallback<ICIMInstance>&) override {
    Throw(TTAVIXStatusCode::eStatusNotImplemented);
  }

  // A property of a delivered instance.
  class TProperty : public ICIMProperty {
  public:
    // Keeps the declaration beside the value, so name, type, array flag and key status are
    // answered by the schema even when the value is null.
    TProperty(const boost::shared_ptr<const ICIMPropertyDecl>& decl, const TCIMValue& value)
        : fDecl(decl), fValue(value) {}
    const std::string& GetName() const override { return fDecl->GetName(); }
    TCIMValue::TCIMType GetType() const override { return fDecl->GetType(); }
    bool IsArray() const override { return fDecl->IsArray(); }
    const TCIMValue& GetValue() const override { return fValue; }
    void SetValue(const TCIMValue&) override { Throw(TTAVIXStatusCode::eStatusNotSupported); }
    std::string ToString(int radix) const override { return fValue.IsNull() ? std::string() : fValue.ToString(radix); }
    // A null value is reported as propagated; a property for which the provider gave a usable
    // value is not.
    bool IsPropagated() const override { return fValue.IsNull(); }
    boost::shared_ptr<const ICIMPropertyDecl> GetPropertyDecl() const override { return fDecl; }
    void SetOldValue(const TCIMValue& value) override {
      fOld = value;
      fHasOld = true;
    }
    // The flag is separate from the value, so an old value that is itself null can be told from
    // none having been set.
    bool HasOldValue() const override { return fHasOld; }
    const TCIMValue& GetOldValue() const override { return fOld; }

  private:
    boost::shared_ptr<const ICIMPropertyDecl> fDecl;
    TCIMValue fValue;
    TCIMValue fOld;
    bool fHasOld = false;
  };

private:
  boost::shared_ptr<ICIMNamespace> Inner() const override { return fRepository; }

  // While a request of this namespace runs, the broker's schema is its
  // repository and the providers' up-calls come here.
  class TScope {
  public:
    // The broker is shared by all namespaces of the process. The schema and up-call in force are
    // saved before they are replaced, so a nested request of another namespace gives the outer one
    // its own back.
    explicit TScope(TCMPINamespace& ns)
        : fBroker(Process().broker), fSchema(fBroker.GetSchema()), fUpcall(fBroker.GetUpcall()), fRequest(fBroker) {
      boost::shared_ptr<TCMPINamespace> self = ns.shared_from_this();
      fBroker.SetSchema(ns.fRepository);
      // The stored function owns a reference to the namespace, which keeps it alive for as long as
      // up-calls may arrive.
      fBroker.SetUpcall([self](const CMPIContext*, const CMPIObjectPath* path, std::vector<CMPIInstance*>& out) {
        self->Upcall(path, out);
      });
    }
    // The body restores schema and up-call first; fRequest is destroyed after it and, at the
    // outermost level, frees the request's objects.
    ~TScope() {
      fBroker.SetSchema(fSchema);
      fBroker.SetUpcall(fUpcall);
    }

  private:
    TCMPIBroker& fBroker;
    boost::shared_ptr<ICIMNamespace> fSchema;
    TCMPIBroker::TUpcall fUpcall;
    // Counts this request in the broker. Objects made while it exists go to the arena, not to the
    // set kept until release.
    TCMPIBroker::TRequest fRequest;
  };

  boost::shared_ptr<ICIMNamespace> fRepository;
  boost::weak_ptr<ICIMNamespace> fUpcall;
  // Filled by Wrap, keyed by lower-case class name. The wrappers point back weakly, so map and
  // wrappers do not keep each other alive.
  std::map<std::string, boost::shared_ptr<TCMPIClass>> fClasses;
};

// ---------------------------------------------------------------------------
// TCMPIClass

namespace {

// The repository compares its own class objects, so a wrapper is replaced by the class inside it
// before it is passed down. Other classes pass through unchanged, and null stays null.
boost::shared_ptr<ICIMClass> Unwrap(const boost::shared_ptr<const ICIMClass>& cls) {
  if (const TCMPIClass* c = dynamic_cast<const TCMPIClass*>(cls.get()))
    return c->GetSchemaClass();
  return boost::const_pointer_cast<ICIMClass>(cls);
}

} // namespace

// The namespace is remembered weakly: it owns this object through its class map, and a strong
// pointer back would be a cycle.
TCMPIClass::TCMPIClass(const boost::shared_ptr<TCMPINamespace>& ns, const boost::shared_ptr<ICIMClass>& schemaClass)
    : TForwardingClass(schemaClass, eWritesRefused), fNamespace(ns) {}

TCMPIClass::~TCMPIClass() {}

// Returns a strong pointer, which keeps the namespace for the rest of the caller's work. A wrapper
// that outlives its namespace answers eStatusNotFound.
boost::shared_ptr<TCMPINamespace> TCMPIClass::Namespace() const {
  boost::shared_ptr<TCMPINamespace> ns = fNamespace.lock();
  if (!ns)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  return ns;
}

// Worked out anew on each call, file test included, so a provider library added or removed while
// running is noticed.
std::string TCMPIClass::GetProviderPath() const { return TCMPINamespace::ProviderPath(Inner()); }

void TCMPIClass::Validate(TContextMap context) const {
  // Called for its exception alone: a class whose namespace is gone does not validate.
  Namespace();
  TForwardingClass::Validate(context);
}
boost::shared_ptr<ICIMNamespace> TCMPIClass::GetNamespace(TContextMap) const { return Namespace(); }
boost::shared_ptr<ICIMClass> TCMPIClass::GetSuperClass(TContextMap context) const {
  // Wrap passes a null on, so the top of the hierarchy still ends in a null superclass.
  return Namespace()->Wrap(Inner()->GetSuperClass(context));
}
void TCMPIClass::EnumerateSubClasses(const TEnumerateCallback<ICIMClass>& callback, bool deep, TContextMap context) {
  boost::shared_ptr<TCMPINamespace> ns = Namespace();
  std::vector<boost::shared_ptr<ICIMClass>> subs;
  Inner()->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(subs), deep, context);
  for (const auto& c : subs)
    if (!callback(ns->Wrap(c)))
      return;
}
// The other class may be a wrapper or a plain repository class; both are reduced to the
// repository's object before the test.
bool TCMPIClass::IsSubclassOf(boost::shared_ptr<const ICIMClass> other, TContextMap context) const {
  return Inner()->IsSubclassOf(Unwrap(other), context);
}
void TCMPIClass::Associators(const TEnumerateCallback<ICIMClass>& callback, const std::string& assocClass,
                             const std::string& resultClass, const std::string& role, const std::string& resultRole,
                             TContextMap context) {
  // Fetched before the search, so a lost namespace is reported before any callback and the
  // wrapping below has an owner.
  boost::shared_ptr<TCMPINamespace> ns = Namespace();
  std::vector<boost::shared_ptr<ICIMClass>> found;
  Inner()->Associators(TAddToVectorCallback<ICIMClass>(found), assocClass, resultClass, role, resultRole, context);
  for (const auto& c : found)
    if (!callback(ns->Wrap(c)))
      return;
}
void TCMPIClass::References(const TEnumerateCallback<ICIMClass>& callback, const std::string& resultClass,
                            const std::string& role, TContextMap context) {
  boost::shared_ptr<TCMPINamespace> ns = Namespace();
  std::vector<boost::shared_ptr<ICIMClass>> found;
  Inner()->References(TAddToVectorCallback<ICIMClass>(found), resultClass, role, context);
  for (const auto& c : found)
    if (!callback(ns->Wrap(c)))
      return;
}

// Asks the provider of the class named in the reference, which may differ from the provider of
// this class. If the repository does not know that name, this class is used.
boost::shared_ptr<ICIMInstance> TCMPIClass::GetInstance(const TCIMReference& reference, TContextMap) const {
  boost::shared_ptr<TCMPINamespace> ns = Namespace();
  boost::shared_ptr<ICIMClass> target = ns->SchemaClassOrNone(reference.GetClassName());
  if (!target)
    target = Inner();
  const std::string path = TCMPINamespace::ProviderPath(target);
  if (path.empty())
    Throw(TTAVIXStatusCode::eStatusNotFound);
  boost::shared_ptr<TCMPIClass> fallback = ns->Wrap(target);
  boost::shared_ptr<TCMPIInstance> found;
  CMPIStatus status = {CMPI_RC_OK, nullptr};
  // The result of Run is not needed: a provider that is busy, failed to load or lacks the function
  // leaves found empty, and the test below handles it.
  ns->Run(path, [&](TProviderEntry& entry, const CMPIContext* context) {
    CMPIInstanceMI* mi = entry.provider.instanceMI;
    if (!mi || !mi->ft || !mi->ft->getInstance)
      return;
    TCMPIBroker& broker = Process().broker;
    CMPIResult* result = broker.NewResult();
    // The last argument is CMPI's property list; null asks for no restriction.
    status = mi->ft->getInstance(mi, context, result, broker.NewObjectPath(reference, kNameSpace), nullptr);
    const TCMPIBroker::TResultContents* got = TCMPIBroker::GetResultContents(result);
    if (status.rc == CMPI_RC_OK && got && !got->instances.empty())
      found = ns->ToInstance(got->instances.front(), fallback);
  });
  // Each failure ends as eStatusNotFound for the caller. The provider's own status appears in the
  // debug log alone.
  if (!found) {
    Log(ILogger::eDebug, "no instance " + reference.GetPath() + " (provider status " + std::to_string(status.rc) + ")");
    Throw(TTAVIXStatusCode::eStatusNotFound);
  }
  return found;
}

void TCMPIClass::EnumerateInstances(const TEnumerateCallback<ICIMInstance>& callback, bool deep, TContextMap context) {
  boost::shared_ptr<TCMPINamespace> ns = Namespace();
  // The providers know exact class names only: each class is asked with
  // its own path.
  std::vector<boost::shared_ptr<ICIMClass>> classes(1, Inner());
  if (deep)
    Inner()->EnumerateSubClasses(TAddToVectorCallback<ICIMClass>(classes), true, context);
  for (const auto& cls : classes) {
    // An abstract class has no direct instances; its concrete subclasses are in the list when the
    // call is deep.
    if (cls->IsAbstract())
      continue;
    // Found per class, since a subclass may name another provider library than its superclass
    // does.
    const std::string path = TCMPINamespace::ProviderPath(cls);
    if (path.empty())
      continue;
    boost::shared_ptr<TCMPIClass> wrapped = ns->Wrap(cls);
    std::vector<boost::shared_ptr<TCMPIInstance>> found;
    ns->Run(path, [&](TProviderEntry& entry, const CMPIContext* ctx) {
      CMPIInstanceMI* mi = entry.provider.instanceMI;
      if (!mi || !mi->ft || !mi->ft->enumInstances)
        return;
      TCMPIBroker& broker = Process().broker;
      CMPIResult* result = broker.NewResult();
      CMPIObjectPath* op = CMNewObjectPath(broker.GetBroker(), kNameSpace, cls->GetName().c_str(), nullptr);
      CMPIStatus status = mi->ft->enumInstances(mi, ctx, result, op, nullptr);
      // An error is logged but does not discard what was delivered: instances returned before the
      // provider failed are still converted below.
      if (status.rc != CMPI_RC_OK)
        Log(ILogger::eWarning, "enumerating " + cls->GetName() + ": provider status " + std::to_string(status.rc));
      const TCMPIBroker::TResultContents* got = TCMPIBroker::GetResultContents(result);
      if (got)
        for (CMPIInstance* i : got->instances)
          found.push_back(ns->ToInstance(i, wrapped));
    });
    // The callback runs after Run has returned, so the provider is no longer marked busy by this
    // call and the callback may query it again. The entries are object model copies and do not
    // need the broker's arena.
    for (const auto& i : found)
      if (!callback(i))
        return;
  }
}

// Compares the repository's class objects, so a wrapper equals the plain class it wraps, and two
// wrappers of one class are equal. A null is unequal.
bool TCMPIClass::operator==(boost::shared_ptr<const ICIMClass> other) const {
  return other && Unwrap(other) == Inner();
}
bool TCMPIClass::operator<(boost::shared_ptr<const ICIMClass> other) const {
  // std::less orders unrelated pointers consistently, which a bare comparison does not promise.
  // The order follows addresses, so it has no meaning beyond this process.
  return std::less<const ICIMClass*>()(Inner().get(), Unwrap(other).get());
}

// ---------------------------------------------------------------------------
// TCMPIInstance

TCMPIInstance::TCMPIInstance(const boost::shared_ptr<TCMPIClass>& cls,
                             const std::vector<boost::shared_ptr<ICIMProperty>>& properties)
    : fClass(cls), fProperties(properties) {}

TCMPIInstance::~TCMPIInstance() {}

// Checks class and namespace; the provider is not asked whether the instance still exists.
void TCMPIInstance::Validate(TContextMap context) const { fClass->Validate(context); }
void TCMPIInstance::AddToNamespace(TContextMap) { Throw(TTAVIXStatusCode::eStatusNotSupported); }
void TCMPIInstance::RemoveFromNamespace(TContextMap) { Throw(TTAVIXStatusCode::eStatusNotSupported); }
boost::shared_ptr<ICIMClass> TCMPIInstance::GetClass(TContextMap) const { return fClass; }
boost::shared_ptr<ICIMNamespace> TCMPIInstance::GetNamespace(TContextMap context) const {
  return fClass->GetNamespace(context);
}

// Rebuilt from the key properties on each call. A key without a value is added as a null, not left
// out.
TCIMReference TCMPIInstance::GetReference(TContextMap context) const {
  TCIMReference ref(fClass->GetName(context), fClass->GetNamespace(context));
  for (const auto& p : fProperties) {
    boost::shared_ptr<const ICIMPropertyDecl> decl = p->GetPropertyDecl();
    if (decl && decl->IsKey())
      ref.AddKeyValue(p->GetName(), p->GetValue());
  }
  return ref;
}

namespace {

bool SameName(const std::string& a, const std::string& b) { return EqualNoCase(a, b); }

} // namespace

boost::shared_ptr<ICIMProperty> TCMPIInstance::GetProperty(const std::string& name, TContextMap) {
  for (const auto& p : fProperties)
    if (SameName(p->GetName(), name))
      return p;
  // An unknown name gives a null pointer, not an exception.
  return boost::shared_ptr<ICIMProperty>();
}
boost::shared_ptr<const ICIMProperty> TCMPIInstance::GetProperty(const std::string& name, TContextMap) const {
  for (const auto& p : fProperties)
    if (SameName(p->GetName(), name))
      return p;
  return boost::shared_ptr<const ICIMProperty>();
}
void TCMPIInstance::SetPropertyValue(const std::string&, const TCIMValue&, TContextMap) {
  Throw(TTAVIXStatusCode::eStatusNotSupported);
}
void TCMPIInstance::EnumerateProperties(const TEnumerateCallback<ICIMProperty>& callback, TContextMap) {
  for (const auto& p : fProperties)
    if (!callback(p))
      return;
}
void TCMPIInstance::Associators(const TEnumerateCallback<ICIMInstance>&, const std::string&, const std::string&,
                                const std::string&, const std::string&, TContextMap) {
  Throw(TTAVIXStatusCode::eStatusNotSupported);
}
void TCMPIInstance::References(const TEnumerateCallback<ICIMInstance>&, const std::string&, const std::string&,
                               TContextMap) {
  Throw(TTAVIXStatusCode::eStatusNotSupported);
}

TCIMValue TCMPIInstance::InvokeMethod(const std::string& name, const std::map<std::string, TCIMValue>& in,
                                      TContextMap context) {
  // The null map says that output arguments are not wanted; they are then not read from the
  // provider either.
  return InvokeMethod(name, in, nullptr, context);
}

TCIMValue TCMPIInstance::InvokeMethod(const std::string& name, const std::map<std::string, TCIMValue>& in,
                                      std::map<std::string, TCIMValue>* out, TContextMap context) {
  // Cleared before anything can fail, so the caller does not take entries of an earlier call for
  // results of this one.
  if (out)
    out->clear();
  // Run and Bind belong to TCMPINamespace, not to the general interface, hence the cast.
  boost::shared_ptr<TCMPINamespace> ns = boost::dynamic_pointer_cast<TCMPINamespace>(fClass->GetNamespace(context));
  if (!ns)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  const std::string path = fClass->GetProviderPath();
  if (path.empty())
    Throw(TTAVIXStatusCode::eStatusNotFound);
  // Built before the request starts, because the keys come from this instance and identify the
  // object to the provider.
  const TCIMReference self = GetReference(context);
  TCIMValue value;
  CMPIStatus status = {CMPI_RC_OK, nullptr};
  std::string message;
  // Tells a provider without a method table apart from one that was called: in both cases status
  // may still read CMPI_RC_OK.
  bool called = false;
  const bool ran = ns->Run(path, [&](TProviderEntry& entry, const CMPIContext* ctx) {
    CMPIMethodMI* mi = entry.provider.methodMI;
    if (!mi || !mi->ft || !mi->ft->invokeMethod)
      return;
    TCMPIBroker& broker = Process().broker;
    CMPIResult* result = broker.NewResult();
    CMPIArgs* args = broker.NewArgs(in, kNameSpace);
    CMPIArgs* outArgs = CMNewArgs(broker.GetBroker(), nullptr);
    called = true;
    status = mi->ft->invokeMethod(mi, ctx, result, broker.NewObjectPath(self, kNameSpace), name.c_str(), args, outArgs);
    // Copied to a string while the request is open, since the message object may be freed when it
    // ends. It is read before the status test, as failures are where the text matters.
    message = TCMPIBroker::ToText(status.msg);
    if (status.rc != CMPI_RC_OK)
      return;
    TCMPIBroker::TBindReference bind = [&ns](TCIMReference& r) { ns->Bind(r); };
    const TCMPIBroker::TResultContents* got = TCMPIBroker::GetResultContents(result);
    // The first returned datum becomes the method's result; further ones are ignored. Without data
    // the result stays a default TCIMValue.
    if (got && !got->data.empty())
      value = TCMPIBroker::ToCIMValue(got->data.front(), bind);
    // The provider's arguments are outside input: bounded by their count.
    const CMPICount count = out && outArgs ? CMGetArgCount(outArgs, nullptr) : 0;
    // With 300 arguments indexes 0 to 255 are read. If the caller passed no map, count is 0 and
    // the loop does not run.
    for (CMPICount i = 0; i < count && i < kMaxOutArguments; ++i) {
      CMPIString* argName = nullptr;
      CMPIStatus rc = {CMPI_RC_OK, nullptr};
      CMPIData d = CMGetArgAt(outArgs, i, &argName, &rc);
      if (rc.rc != CMPI_RC_OK || !argName)
        continue;
      try {
        (*out)[TCMPIBroker::ToText(argName)] = TCMPIBroker::ToCIMValue(d, bind);
      } catch (const TTAVIXException&) {
        // An argument of a kind the object model has no value for.
      }
    }
  });
  // Not run means the library is unusable or busy and gives eStatusNotFound; a call that was not
  // possible or failed gives eStatusFailed below.
  if (!ran)
    Throw(TTAVIXStatusCode::eStatusNotFound);
  if (!called || status.rc != CMPI_RC_OK) {
    Log(ILogger::eError, "method " + name + " of " + self.GetPath() + " failed: provider status " +
                             std::to_string(status.rc) + (message.empty() ? "" : " " + message));
    Throw(TTAVIXStatusCode::eStatusFailed);
  }
  return value;
}

// ---------------------------------------------------------------------------
// The provider

namespace {

// The context carries the address of a shared_ptr as a number, and the result refers to that very
// object. It is valid only while the caller keeps its holder, so AllocateNamespace copies from it
// at once.
const boost::shared_ptr<ICIMNamespace>& Holder(const TContextMap& context, const char* key) {
  auto it = context.find(key);
  if (it == context.end() || it->second.IsNull()) {
    Log(ILogger::eError, std::string("'") + key + "' not passed via context");
    Throw(TTAVIXStatusCode::eStatusMissingParameter);
  }
  // Zero stands for a value that does not convert to a number, so one test below covers null
  // addresses and wrong types.
  unsigned long long address = 0;
  try {
    address = static_cast<unsigned long long>(it->second);
  } catch (const TTAVIXException&) {
    address = 0;
  }
  // The upper limit matters where pointers are narrower than 64 bits: a larger number would lose
  // its high bits in the cast.
  if (address == 0 || address > UINTPTR_MAX) {
    Log(ILogger::eError, std::string("'") + key + "' is not an address");
    Throw(TTAVIXStatusCode::eStatusFailed);
  }
  // Precondition: the caller stored the address of a live boost::shared_ptr<ICIMNamespace>. The
  // number itself carries no type.
  return *reinterpret_cast<const boost::shared_ptr<ICIMNamespace>*>(static_cast<uintptr_t>(address));
}

class TCMPINamespaceProvider : public INamespaceProvider {
public:
  TCMPINamespaceProvider() : fName("cmpi") {}
  const std::string& GetName(TContextMap) const override { return fName; }
  int GetType(TContextMap) const override { return 0; }

  boost::shared_ptr<ICIMNamespace> AllocateNamespace(TContextMap context) const override {
    // Both holders may go as soon as this returns: take copies now.
    boost::shared_ptr<ICIMNamespace> repository = Holder(context, "repository");
    const boost::shared_ptr<ICIMNamespace>& upcallHolder = Holder(context, "upcall");
    // Kept weakly and not tested: an empty up-call holder is accepted, while an empty repository
    // is refused.
    boost::weak_ptr<ICIMNamespace> upcall = upcallHolder;
    if (!repository) {
      Log(ILogger::eError, "'repository' holds no namespace");
      Throw(TTAVIXStatusCode::eStatusFailed);
    }
    // The callback returns false at the first class, so the enumeration stops as soon as the
    // repository is known to hold something.
    bool empty = true;
    repository->EnumerateRootClasses([&](boost::shared_ptr<ICIMClass>) {
      empty = false;
      return false;
    });
    // Only an empty repository is filled from the schema directory; one that already has a root
    // class is left as it is.
    if (empty) {
      const std::string dir = TOSSpecific::GetTAVIXRootPath() + "/data/schema";
      try {
        TNamespacePopulator::PopulateFromDirectory(repository, dir);
      } catch (const TTAVIXException& e) {
        // A missing directory leaves an empty namespace and a warning. Any other failure while
        // populating goes to the caller.
        if (e.GetCode() != TTAVIXStatusCode::eStatusFileNotFound)
          throw;
        Log(ILogger::eWarning, "no schema directory " + dir);
      }
    }
    // Providers are loaded on the first request, not here: the namespaces
    // their up-calls reach are not filled yet.
    return boost::make_shared<TCMPINamespace>(repository, upcall);
  }

  boost::shared_ptr<ICIMNamespace> AllocateNamespace(boost::shared_ptr<const ICIMNamespace>,
                                                     TContextMap) const override {
    Throw(TTAVIXStatusCode::eStatusNotSupported);
  }

private:
  std::string fName;
};

// Creates the one provider object on first use and leaves it allocated, so callers and the
// namespaces' GetNamespaceProvider see the same one at any time.
boost::shared_ptr<INamespaceProvider> CMPIProvider() {
  static boost::shared_ptr<INamespaceProvider>* const provider =
      new boost::shared_ptr<INamespaceProvider>(new TCMPINamespaceProvider());
  return *provider;
}

} // namespace

// Registered under the same name that TCMPINamespaceProvider::GetName reports; the two need to
// change together.
TAVIX_NAMESPACE_PROVIDER("cmpi", CMPIProvider)

} // namespace NQORVTAVIX20
