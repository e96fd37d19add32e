// The plug-ins of the process: loading, registration, identity, Init and the
// shutdown when the last "plugin" namespace goes.
#include <algorithm>
#include <dlfcn.h>
#include <tavixcore/FileIO.h>
#include <tavixcore/RootObject.h>
#include "PluginSession.h"

namespace NQORVTAVIX20 {
namespace NPluginManager {

namespace {

const char kPluginPrefix[] = "lib";
const char kPluginSuffix[] = ".pi.so";
const char kSystemPluginName[] = "libsystem";

bool EndsWith(const std::string& text, const std::string& tail) {
  // The size test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the tail.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string FileNameOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The text of whatever a plug-in threw, for the log.
std::string CurrentExceptionText() {
  // The bare throw rethrows the exception being handled, so this may be called only from inside a
  // catch block; with none active the process would terminate.
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "a non-standard exception";
  }
}

} // namespace

std::string Lower(const std::string& text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void Log(ILogger::ETAVIXLogSeverity severity, const std::string& text) {
  TRootObject::GetCoreLogger()->WriteLog(severity, text);
}

// The longer suffix is tested first: "/a/libkq.pi.so" gives "libkq", while testing ".so" first
// would leave "libkq.pi". Any other file name is kept whole, and an empty path gives an empty
// name.
std::string ProviderNameOf(const std::string& path) {
  std::string name = FileNameOf(path);
  if (EndsWith(name, kPluginSuffix))
    name.erase(name.size() - (sizeof(kPluginSuffix) - 1));
  else if (EndsWith(name, ".so"))
    name.erase(name.size() - 3);
  return name;
}

TRegistry& Registry() {
  // Never destroyed: plug-in libraries may register and log until the very
  // end of the process.
  static TRegistry* registry = new TRegistry;
  return *registry;
}

// Code that registers while dlopen runs is credited to the library being loaded, and `path` tells
// which. Outside a load the path is empty. The raw result does not keep the set alive; some other
// owner must hold it while it is used.
TPluginSet* CurrentSetForRegistration(std::string& path) {
  TRegistry& r = Registry();
  if (r.loading) {
    path = r.loading->path;
    return r.loading->set;
  }
  path.clear();
  boost::shared_ptr<TPluginSet> set = r.set.lock();
  return set.get();
}

TPluginEntry::TPluginEntry(EPluginKind kind, const std::string& path, size_t order) : fKind(kind), fOrder(order) {
  fPath = path;
  fName = ProviderNameOf(path);
}

TPluginEntry::~TPluginEntry() { delete fHandle; }

TPluginSet::~TPluginSet() {
  // Shut down in the reverse order of registration; a plug-in that failed to
  // initialise gets no DeInit, but every entry object gets PrepareForUnload
  // so that it can delete itself.
  for (auto it = fEntries.rbegin(); it != fEntries.rend(); ++it) {
    TPluginEntry& e = **it;
    if (!e.fInitialized)
      continue;
    try {
      if (e.fKind == eObjectPlugin)
        e.fObject->DeInit();
      else if (e.fPlain.DeInit)
        e.fPlain.DeInit(e.fHandle);
    } catch (...) {
      Log(ILogger::eError, "Plugin " + e.fName + " failed to de-initialize: " + CurrentExceptionText());
    }
  }
  // A second pass, so that every DeInit has run before the first object may delete itself.
  for (auto it = fEntries.rbegin(); it != fEntries.rend(); ++it) {
    TPluginEntry& e = **it;
    if (e.fKind != eObjectPlugin)
      continue;
    try {
      e.fObject->PrepareForUnload();
    } catch (...) {
      Log(ILogger::eError, "Plugin " + e.fName + " failed to unload: " + CurrentExceptionText());
    }
    // The object may be gone by now, so the record drops its pointer and never deletes it.
    e.fObject = nullptr;
  }
}

// Registering the same object twice returns the first record, and the new path is ignored.
TPluginEntry* TPluginSet::AddObject(IPluginCallbacks* plugin, const std::string& path, bool& created) {
  created = false;
  for (auto& e : fEntries)
    if (e->fKind == eObjectPlugin && e->fObject == plugin)
      return e.get();
  created = true;
  fEntries.emplace_back(new TPluginEntry(eObjectPlugin, path, Registry().registrations++));
  fEntries.back()->fObject = plugin;
  return fEntries.back().get();
}

TPluginEntry* TPluginSet::AddPlain(const qpxPluginCallbacks& callbacks, const std::string& path) {
  fEntries.emplace_back(new TPluginEntry(ePlainPlugin, path, Registry().registrations++));
  TPluginEntry* e = fEntries.back().get();
  e->fPlain = callbacks;
  // The handle leads back to the record. Records are held by pointer, so this address stays valid
  // when fEntries grows.
  e->fHandle = new TCPluginCallbacks{e};
  return e;
}

bool TPluginSet::HasPath(const std::string& path) const {
  for (const auto& e : fEntries)
    if (e->fPath == path)
      return true;
  return false;
}

void TPluginSet::LoadDirectory(const std::string& dir, const boost::shared_ptr<ICIMNamespace>& face) {
  std::vector<std::string> names;
  std::string why;
  if (!ListOwnLibraries(
          dir,
          [](const std::string& name) {
            // The name must be longer than prefix and suffix together, so a bare "lib.pi.so" (3 +
            // 6 characters) is refused.
            return name.size() > sizeof(kPluginPrefix) - 1 + sizeof(kPluginSuffix) - 1 &&
                   name.compare(0, sizeof(kPluginPrefix) - 1, kPluginPrefix) == 0 && EndsWith(name, kPluginSuffix);
          },
          "plug-in library", names, why)) {
    Log(ILogger::eError, "Plugin manager: cannot read the plugin directory " + dir + ": " + why);
    return;
  }
  // The other collectors read the system's machine type and name, so the
  // system plug-in loads (and is offered) first.
  const std::string systemFile = std::string(kSystemPluginName) + kPluginSuffix;
  // The rotation moves only this entry to the front: a, libsystem, b becomes libsystem, a, b.
  auto sys = std::find(names.begin(), names.end(), systemFile);
  if (sys != names.end())
    std::rotate(names.begin(), sys, sys + 1);

  TRegistry& r = Registry();
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    // The opened list outlives any one set. A path that this set holds is skipped quietly;
    // otherwise the library is still mapped from before, and another dlopen would not run its
    // static constructors, so nothing would register.
    if (std::find(r.opened.begin(), r.opened.end(), path) != r.opened.end()) {
      if (!HasPath(path))
        Log(ILogger::eWarning,
            "Plugin library " + path + " was unloaded earlier in this process and is not loaded again");
      continue;
    }
    // The record lives on the stack and is published only while dlopen runs. The previous value is
    // put back, even after a failure, so nested loads work and no dangling pointer stays in the
    // registry.
    TLoading loading{this, path, face, {}};
    TLoading* outer = r.loading;
    r.loading = &loading;
    // Clears an older error, so that the text read below belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps one plug-in's symbols from resolving another's.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    r.loading = outer;
    if (!handle) {
      const char* why = dlerror();
      Log(ILogger::eError, "Failed loading plugin library " + path + ": " + (why ? why : "unknown error"));
      continue;
    }
    // The library stays loaded for the rest of the process: plug-ins keep
    // static objects and records of the manager.
    r.opened.push_back(path);
    if (loading.added.empty()) {
      Log(ILogger::eWarning, "Plugin library " + path + " registered no plugin");
      continue;
    }
    // Identity and Init wait until dlopen has returned, when the library's static objects are
    // fully constructed.
    for (TPluginEntry* e : loading.added)
      Finalize(*e);
  }
}

void TPluginSet::FinalizePending() {
  // Goes by index and reads the size afresh, because an Init may register another plug-in and so
  // grow the vector; the newcomer is then reached too.
  for (size_t i = 0; i < fEntries.size(); ++i)
    if (fEntries[i]->fState == ePending)
      Finalize(*fEntries[i]);
}

void TPluginSet::Finalize(TPluginEntry& e) {
  if (e.fState != ePending)
    return;
  // Marked failed up front, so each early return leaves that state and a nested call for this
  // record does nothing.
  e.fState = eFailed;
  try {
    if (e.fKind == eObjectPlugin) {
      e.fType = e.fObject->GetType();
      e.fDisplayName = e.fObject->GetName();
      // The advanced interface wins; the basic one is looked up only without it.
      e.fAdvanced = dynamic_cast<IPluginAdvancedQueryCallbacks*>(e.fObject);
      if (!e.fAdvanced)
        e.fBasic = dynamic_cast<IPluginBasicQueryCallbacks*>(e.fObject);
    } else {
      qpxPluginInfo info = e.fPlain.GetInfo(e.fHandle);
      e.fType = info.type;
      e.fDisplayName = info.name ? info.name : "";
    }
  } catch (...) {
    Log(ILogger::eError, "Plugin " + e.fName + " failed to tell its identity: " + CurrentExceptionText());
    return;
  }
  if (e.fName.empty())
    e.fName = e.fDisplayName;
  if (e.fKind == eObjectPlugin && !e.fAdvanced && !e.fBasic) {
    Log(ILogger::eError, "Plugin " + e.fName + " has no query interface");
    return;
  }
  try {
    if (e.fKind == eObjectPlugin) {
      e.fObject->Init();
    } else if (e.fPlain.Init) {
      qpxStatus status = e.fPlain.Init(e.fHandle);
      // Only the failed status rejects the plug-in. A missing Init counts as success.
      if (status.status == TTAVIXStatusCode::eStatusFailed) {
        Log(ILogger::eError, "Plugin " + e.fName + " failed to initialize");
        return;
      }
    }
  } catch (...) {
    Log(ILogger::eError, "Plugin " + e.fName + " failed to initialize: " + CurrentExceptionText());
    return;
  }
  e.fInitialized = true;
  e.fState = eReady;
  Log(ILogger::eDebug,
      "Loaded plugin " + e.fName + ": " + e.fDisplayName + (e.fPath.empty() ? std::string() : " from " + e.fPath));
}

// Example: an object without a library, libzeta, libkq and libsystem come out as libsystem, libkq,
// libzeta, then the object. Plug-ins of one library keep their registration order.
std::vector<TPluginEntry*> TPluginSet::Offered() {
  std::vector<TPluginEntry*> out;
  for (auto& e : fEntries)
    if (e->fState == eReady)
      out.push_back(e.get());
  auto rank = [](const TPluginEntry* e) {
    if (e->fName == kSystemPluginName)
      return 0;
    return e->fPath.empty() ? 2 : 1;
  };
  std::stable_sort(out.begin(), out.end(), [&](const TPluginEntry* a, const TPluginEntry* b) {
    int ra = rank(a), rb = rank(b);
    if (ra != rb)
      return ra < rb;
    if (ra == 1) {
      std::string fa = FileNameOf(a->fPath), fb = FileNameOf(b->fPath);
      if (fa != fb)
        return fa < fb;
    }
    return a->fOrder < b->fOrder;
  });
  return out;
}

// Can also return a plug-in that failed to initialise, so callers must check fState. Among equal
// names the earliest registration wins.
TPluginEntry* TPluginSet::FindByDisplayName(const std::string& name) {
  FinalizePending();
  for (auto& e : fEntries)
    if (e->fState != ePending && e->fDisplayName == name)
      return e.get();
  return nullptr;
}

} // namespace NPluginManager

// During a load the plug-in gets the face passed to that load. Otherwise expired entries are
// dropped from the end until a live one turns up: with A live and B expired, B is removed and A
// returned. The result is empty when none is left.
boost::shared_ptr<ICIMNamespace> TRootObject::GetPluginManager() {
  NPluginManager::TRegistry& r = NPluginManager::Registry();
  if (r.loading)
    return r.loading->face;
  while (!r.namespaces.empty()) {
    if (boost::shared_ptr<ICIMNamespace> ns = r.namespaces.back().lock())
      return ns;
    r.namespaces.pop_back();
  }
  return boost::shared_ptr<ICIMNamespace>();
}

} // namespace NQORVTAVIX20
