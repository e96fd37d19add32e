#pragma once
// Inner parts of the plug-in manager.
//
// Ownership, so that the plug-ins are shut down exactly once, when the last
// "plugin" namespace goes:
//   TPluginManagerNamespace (the collector's face) -> TSession (strong)
//   TSession -> provider repository, up-call namespace, TPluginSet,
//               the plug-ins' face, class and provider objects (strong)
//   faces, classes, instances and providers -> TSession (weak)
//   TPluginSet (shared by every live session) -> the plug-in records
// An object kept after its session has gone answers 15 where it needs the
// session.
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/TAVIXException.h>
#include <plugin/PluginManager.h>
#include <plugin/qpx.h>
#include <tavixcore/NoCase.h>

namespace NQORVTAVIX20 {
namespace NPluginManager {

// ASCII case folding, as CIM names compare.
std::string Lower(const std::string& text);
void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text);

// "libkq.pi.so" -> "libkq"; the directory part is dropped.
std::string ProviderNameOf(const std::string& path);

enum EPluginKind { eObjectPlugin, ePlainPlugin };
enum EPluginState { ePending, eReady, eFailed };

class TPluginEntry : public TPluginManagerProvider {
public:
  TPluginEntry(EPluginKind kind, const std::string& path, size_t order);
  ~TPluginEntry();

  const char* PathText() const { return fPath.c_str(); }

  EPluginKind fKind;
  EPluginState fState = ePending;
  bool fInitialized = false; // Init returned normally
  size_t fOrder;             // registration order in the process
  IPluginCallbacks* fObject = nullptr;
  IPluginBasicQueryCallbacks* fBasic = nullptr;
  IPluginAdvancedQueryCallbacks* fAdvanced = nullptr;
  qpxPluginCallbacks fPlain = {};
  TCPluginCallbacks* fHandle = nullptr; // owned

  friend class TPluginSet;
};

// The plug-ins of the process.
class TPluginSet {
public:
  TPluginSet() {}
  ~TPluginSet(); // DeInit, then PrepareForUnload, for every plug-in
  TPluginSet(const TPluginSet&) = delete;
  TPluginSet& operator=(const TPluginSet&) = delete;

  // `created` tells whether the object was new to the set.
  TPluginEntry* AddObject(IPluginCallbacks* plugin, const std::string& path, bool& created);
  TPluginEntry* AddPlain(const qpxPluginCallbacks& callbacks, const std::string& path);
  // Loads the lib*.pi.so files of `dir` not loaded before in this process.
  void LoadDirectory(const std::string& dir, const boost::shared_ptr<ICIMNamespace>& face);
  // Reads identity and calls Init for plug-ins that registered outside a load.
  void FinalizePending();
  // The usable plug-ins in offering order: libsystem first, then by library
  // file name, then those without a library.
  std::vector<TPluginEntry*> Offered();
  TPluginEntry* FindByDisplayName(const std::string& name);

private:
  void Finalize(TPluginEntry& entry);
  bool HasPath(const std::string& path) const;

  std::vector<std::unique_ptr<TPluginEntry>> fEntries;
};

// The process-wide state behind TRootObject::GetPluginManager and the
// registration entry points. Made on first use, never destroyed.
struct TLoading {
  TPluginSet* set;
  std::string path;
  boost::shared_ptr<ICIMNamespace> face;
  std::vector<TPluginEntry*> added;
};
struct TRegistry {
  boost::weak_ptr<TPluginSet> set;
  // The "plugin" namespaces allocated so far, oldest first; the newest live
  // one is the process's plug-in manager.
  std::vector<boost::weak_ptr<ICIMNamespace>> namespaces;
  TLoading* loading = nullptr;
  std::vector<std::string> opened; // library files opened in this process
  int running = 0;                 // a plug-in answers a request
  size_t registrations = 0;
};
TRegistry& Registry();
// The set that a registration outside a load goes to; null when none.
TPluginSet* CurrentSetForRegistration(std::string& path);

enum EView { eCollectorView = 0, eDataView = 1 };

class TSession : public boost::enable_shared_from_this<TSession> {
public:
  TSession() {}
  ~TSession();

  boost::shared_ptr<ICIMNamespace> fRepository;
  boost::shared_ptr<ICIMNamespace> fUpcall;
  boost::shared_ptr<TPluginSet> fPlugins;
  boost::weak_ptr<ICIMNamespace> fFaces[2];
  boost::shared_ptr<ICIMNamespace> fDataFace;

  // Faces and lookups.
  boost::shared_ptr<ICIMNamespace> Face(EView view) const; // 15 when gone
  bool HasUpcall() const;
  boost::shared_ptr<ICIMClass> ProviderClass(const std::string& name) const; // empty when none
  boost::shared_ptr<ICIMClass> UpcallClass(const std::string& name) const;   // empty when none
  bool InProviderRepository(const ICIMClass& cls) const;
  bool InProviderRepository(const ICIMInstance& instance) const;
  boost::shared_ptr<ICIMClass> FindClass(EView view, const std::string& name);   // 15 when none
  boost::shared_ptr<ICIMClass> LookupClass(EView view, const std::string& name); // empty when none
  boost::shared_ptr<ICIMClass> WrapClass(EView view, const boost::shared_ptr<ICIMClass>& base,
                                         TPluginEntry* bound = nullptr);
  boost::shared_ptr<ICIMInstance> WrapInstance(EView view, const boost::shared_ptr<ICIMInstance>& inner);
  void EnumerateRootClasses(EView view, const TEnumerateCallback<ICIMClass>& callback, const TContextMap& context);

  // Reads of a view: the up-call side first, then what the provider side has
  // that is not represented there.
  void ReadInstances(EView view, const boost::shared_ptr<ICIMClass>& base,
                     const TEnumerateCallback<ICIMInstance>& callback, bool deep, const TContextMap& context);
  boost::shared_ptr<ICIMInstance> ReadInstance(EView view, const boost::shared_ptr<ICIMClass>& base,
                                               const TCIMReference& reference, const TContextMap& context);
  boost::shared_ptr<ICIMClass> UpcallSide(const boost::shared_ptr<ICIMClass>& base) const;
  boost::shared_ptr<ICIMClass> ProviderSide(const boost::shared_ptr<ICIMClass>& base) const;
  // True when a delivered instance of the provider side is represented by
  // its copy on the up-call side.
  bool Hidden(const ICIMInstance& inner) const;

  // Instances that plug-ins add.
  void RecordAdded(const boost::shared_ptr<ICIMInstance>& inner);
  void ForgetAdded(const ICIMInstance& inner);

  // The plug-ins.
  void EnumerateProviders(const TEnumerateCallback<IProvider>& callback, const TContextMap& context);
  void EnumerateClasses(TPluginEntry* plugin, const TEnumerateCallback<ICIMClass>& callback);
  void Serve(TPluginEntry* plugin, const boost::shared_ptr<ICIMClass>& base,
             const TEnumerateCallback<ICIMInstance>& callback, const TContextMap& context);
  static std::string ProviderQualifier(const ICIMClass& cls);

private:
  void RunGetData(TPluginEntry* plugin, const boost::shared_ptr<ICIMClass>& base, const TContextMap& context);

  struct TAdded {
    boost::shared_ptr<ICIMInstance> instance;
    TPluginEntry* plugin;
    bool delivered;
    bool removed;
  };
  std::vector<TAdded> fAdded;
  std::unordered_map<const ICIMInstance*, size_t> fAddedIndex;
  std::map<std::pair<const TPluginEntry*, std::string>, std::vector<size_t>> fAddedByClass;
  std::map<const TPluginEntry*, std::vector<std::string>> fExtraClasses;
  TPluginEntry* fRunning = nullptr;

  std::map<const ICIMClass*, boost::shared_ptr<ICIMClass>> fClasses[2];
  std::map<std::pair<const TPluginEntry*, const ICIMClass*>, boost::shared_ptr<ICIMClass>> fBound;
  std::map<const TPluginEntry*, boost::shared_ptr<IProvider>> fProviders;
};

// The namespace the plug-ins receive in GetData.
class TPluginDataNamespace : public TForwardingNamespace {
public:
  explicit TPluginDataNamespace(const boost::shared_ptr<TSession>& session)
      : TForwardingNamespace(eWritesForwarded), fSession(session) {}
  ~TPluginDataNamespace() override;

  boost::shared_ptr<INamespaceProvider> GetNamespaceProvider(TContextMap context = TContextMap()) const override;
  void SetUpcallNamespace(boost::shared_ptr<ICIMNamespace> ns) override;
  void AddUnderlyingNamespace(boost::shared_ptr<ICIMNamespace> ns, TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> AllocateClass(const std::string& name, boost::shared_ptr<ICIMClass> superclass,
                                             TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> AllocateClass(boost::shared_ptr<ICIMClass> cls,
                                             TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> GetClass(const std::string& name, TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> LookupClass(const std::string& name, TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMClass> GetRootClass() override;
  void EnumerateRootClasses(const TEnumerateCallback<ICIMClass>& callback,
                            TContextMap context = TContextMap()) override;
  void EnumerateProviders(const TEnumerateCallback<IProvider>& callback, TContextMap context = TContextMap()) override;
  boost::shared_ptr<ICIMQualifierDecl> GetQualifierDecl(const std::string& name,
                                                        TContextMap context = TContextMap()) const override;
  boost::shared_ptr<ICIMQualifierDecl> LookupQualifierDecl(const std::string& name,
                                                           TContextMap context = TContextMap()) const override;
  void Subscribe(boost::shared_ptr<ICIMIndicationFilter> filter,
                 const TEnumerateCallback<ICIMInstance>& callback) override;

private:
  boost::shared_ptr<TSession> Session() const;
  // The session's repository; 15 once the session is gone.
  boost::shared_ptr<ICIMNamespace> Inner() const override;
  boost::weak_ptr<TSession> fSession;
};

// Namespace operations both faces share.
namespace NFace {
boost::shared_ptr<ICIMClass> AllocateClass(TSession& s, EView v, const std::string& name,
                                           boost::shared_ptr<ICIMClass> superclass, const TContextMap& context);
boost::shared_ptr<ICIMClass> AllocateClass(TSession& s, EView v, boost::shared_ptr<ICIMClass> cls,
                                           const TContextMap& context);
boost::shared_ptr<ICIMQualifierDecl> GetQualifierDecl(const TSession& s, const std::string& name,
                                                      const TContextMap& context);
boost::shared_ptr<ICIMQualifierDecl> LookupQualifierDecl(const TSession& s, const std::string& name,
                                                         const TContextMap& context);
boost::shared_ptr<INamespaceProvider> Provider();
} // namespace NFace

// The class, property declaration and instance objects of a view: they show
// the underlying repository's objects, lead back to the view's classes and
// namespace, and merge the instances of both sides.
boost::shared_ptr<ICIMClass> UnwrapClass(const boost::shared_ptr<ICIMClass>& cls);
boost::shared_ptr<const ICIMClass> UnwrapClass(const boost::shared_ptr<const ICIMClass>& cls);
boost::shared_ptr<const ICIMInstance> UnwrapInstance(const boost::shared_ptr<const ICIMInstance>& i);
boost::shared_ptr<ICIMClass> MakeViewClass(const boost::shared_ptr<TSession>& session, EView view,
                                           const boost::shared_ptr<ICIMClass>& base, TPluginEntry* bound);
boost::shared_ptr<ICIMInstance> MakeViewInstance(const boost::shared_ptr<TSession>& session, EView view,
                                                 const boost::shared_ptr<ICIMInstance>& inner);

// Runs while a plug-in answers a request.
class TRunningGuard {
public:
  TRunningGuard(TPluginEntry*& slot, TPluginEntry* plugin) : fSlot(slot), fPrevious(slot) {
    fSlot = plugin;
    ++Registry().running;
  }
  ~TRunningGuard() {
    fSlot = fPrevious;
    --Registry().running;
  }
  TRunningGuard(const TRunningGuard&) = delete;
  TRunningGuard& operator=(const TRunningGuard&) = delete;

private:
  TPluginEntry*& fSlot;
  TPluginEntry* fPrevious;
};

} // namespace NPluginManager

// The handles of the plain-function interface.
struct TCPluginCallbacks {
  NPluginManager::TPluginEntry* entry;
};
struct qpxiIOHandle {
  boost::shared_ptr<NPluginManager::TSession> session;
  NPluginManager::TPluginEntry* entry;
  boost::shared_ptr<ICIMInstance> current;
};

} // namespace NQORVTAVIX20
