#pragma once
// The plug-in manager (libtavixplugin, reached as the "plugin" namespace
// provider of libplugin.nsp).
//
// A "plugin" namespace is allocated with the context key "repository": the
// address, as an unsigned 64-bit number, of the caller's
// boost::shared_ptr<ICIMNamespace> holding the provider repository. The
// manager copies that shared pointer at once, loads the schema documents of
// <program directory>/data/schema (in file-name order) into it, and loads
// every lib*.pi.so of the program directory (libsystem.pi.so first, then in
// file-name order) with dlopen(RTLD_NOW | RTLD_LOCAL); libraries are never
// closed. A plug-in library registers its entry object from its load-time
// constructor through TRootObject::GetPluginManager(); the manager records
// which file was loading, asks for the identity and calls Init once dlopen
// has returned. A library that fails to load or registers nothing is logged
// and skipped.
//
// The plug-ins of a process are loaded once and shared by every "plugin"
// namespace alive at the same time; when the last of them goes away each
// plug-in gets DeInit and then PrepareForUnload. Such a plug-in is gone for
// the rest of the process.
//
// Classes are mapped to plug-ins by the CIM qualifier `Provider` (own or
// inherited), whose value is the plug-in's provider name: the library stem,
// "libkq" for libkq.pi.so. A class of another name that a plug-in adds
// instances to while it answers a request is mapped to that plug-in as well.
//
// What the namespace offers:
//  - EnumerateProviders: one IProvider per usable plug-in, filtered by the
//    context key "pluginType" (an integer; without it every type), libsystem
//    first and the others in file-name order. IProvider::GetName is the
//    provider name, GetDisplayName the plug-in's GetName().
//  - IProvider::EnumerateClasses: the plug-in's classes, those the schema maps
//    to it in schema order, then the ones it added besides.
//  - EnumerateInstances(callback, deep = false, context) of a class that an
//    IProvider delivered calls that plug-in's GetData with exactly that one
//    class and the context (the advanced query gets the context itself), then
//    delivers the instances of exactly that class that the plug-in added and
//    that were not delivered before. Every other read (classes found by name,
//    deep enumerations) only reads what is there and never runs a plug-in.
//  - An exception out of GetData: what the plug-in added is delivered first;
//    then a std::exception (TTAVIXException included) leaves the enumeration
//    as it was thrown, any other exception leaves as TTAVIXException 3.
//  - SetUpcallNamespace(ns): while it is set, the reads of this namespace and
//    of the namespace the plug-ins receive see the instances of `ns` as well:
//    those of `ns` first, then those of the provider repository that were not
//    delivered (a delivered instance is represented by its copy in `ns`).
//    An empty pointer clears it.
//  - The namespace a plug-in receives in GetData reads and writes the same
//    data but never runs a plug-in: its EnumerateProviders delivers nothing
//    and its SetUpcallNamespace is refused (31). New instances go to the
//    provider repository (a class only the up-call namespace has: there);
//    a removal acts where the instance lives.
//  - AddUnderlyingNamespace and the second AllocateNamespace form give 31,
//    Subscribe 1; a missing "repository" key gives 32, an unusable one 3.
//
// Everything runs on one thread; a plug-in answering a request cannot start
// another one (31).
#include <plugin/Export.h>
#include <string>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <tavixcore/ForwardingModel.h>
#include <tavixcore/Fwd.h>
#include <plugin/PluginCallbacks.h>

namespace NQORVTAVIX20 {

namespace NPluginManager {
class TSession;
class TPluginEntry;
} // namespace NPluginManager

// The manager's record of one registered plug-in. It belongs to the manager
// and stays valid while the plug-in is loaded (until its PrepareForUnload).
class PLUGIN_EXPORT TPluginManagerProvider {
public:
  // The full path of the plug-in's library file; empty for a plug-in that
  // registered while the manager was not loading a library.
  std::string GetPath() const { return fPath; }
  // The provider name: the library stem ("libkq"); for a plug-in without a
  // library path, its display name.
  std::string GetName() const { return fName; }
  // The plug-in's own name (IPluginCallbacks::GetName, or the name of the
  // plain-function information record); empty until the library has loaded.
  std::string GetDisplayName() const { return fDisplayName; }
  qpxPluginType GetType() const { return fType; }

protected:
  TPluginManagerProvider() : fType(eCollector) {}
  ~TPluginManagerProvider() {}
  TPluginManagerProvider(const TPluginManagerProvider&) = delete;
  TPluginManagerProvider& operator=(const TPluginManagerProvider&) = delete;

  std::string fPath;
  std::string fName;
  std::string fDisplayName;
  qpxPluginType fType;
};

// The "plugin" namespace: the plug-in manager, a view of the provider
// repository.
class PLUGIN_EXPORT TPluginManagerNamespace : public TForwardingNamespace {
public:
  ~TPluginManagerNamespace() override;

  // Records an entry object; called by a plug-in's load-time constructor.
  // Returns the manager's record of the plug-in (the same record when the
  // object registers again), null for a null pointer. Calls nothing on the
  // object: identity and Init follow when the library has finished loading.
  TPluginManagerProvider* RegisterPlugin(IPluginCallbacks* plugin);
  // The record of the loaded plug-in whose display name is `name` (exact
  // text); null when there is none.
  TPluginManagerProvider* SearchForPluginByName(const std::string& name);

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

  // Allocates a "plugin" namespace as the provider does (context key
  // "repository"); the provider of libplugin.nsp calls this.
  static boost::shared_ptr<ICIMNamespace> Allocate(const TContextMap& context);

private:
  // The repository underneath, whose qualifier declarations are the view's.
  boost::shared_ptr<ICIMNamespace> Inner() const override;

  TPluginManagerNamespace();
  TPluginManagerNamespace(const TPluginManagerNamespace&) = delete;
  TPluginManagerNamespace& operator=(const TPluginManagerNamespace&) = delete;

  boost::shared_ptr<NPluginManager::TSession> fSession;
};

} // namespace NQORVTAVIX20
