#pragma once
// How every plug-in comes to life. Its library's load-time constructor calls
// StartPlugin; the entry object's constructor calls RegisterWithPluginManager.
// Without a plug-in manager in the process nothing is made: an object nobody
// holds could never be reached nor unloaded. That is said once, in the log.
#include <plugin/Export.h>
#include <string>

#include <plugin/PluginManager.h>

namespace NQORVTAVIX20 {

// The text logged when a plug-in is started or made without a manager.
PLUGIN_EXPORT std::string NoPluginManagerText(const std::string& plugin);

// The process's plug-in manager, or null when there is none. Never throws.
PLUGIN_EXPORT boost::shared_ptr<TPluginManagerNamespace> FindPluginManager();

// Registers `plugin` with the process's manager and gives the manager's
// record of it; null, with the one log line, when there is no manager.
PLUGIN_EXPORT TPluginManagerProvider* RegisterWithPluginManager(IPluginCallbacks* plugin, const std::string& name);

// From a load-time constructor: runs `start`, which makes and registers the
// plug-in's entry object, when the process has a manager. Whatever `start`
// throws is logged as "<name>: registration failed: <reason>" and never
// leaves the constructor.
PLUGIN_EXPORT void StartPlugin(const std::string& name, void (*start)());

// The same for an entry object of class T that registers from its
// constructor; the manager owns it from then on.
template <typename T> void StartPlugin(const std::string& name) {
  StartPlugin(name, [] { new T(); });
}

} // namespace NQORVTAVIX20
