// The one way a plug-in finds the manager, registers and handles its absence.
#include <plugin/Registration.h>

#include <exception>

#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

namespace NQORVTAVIX20 {

namespace {

void LogError(const std::string& text) {
  try {
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eError, text);
  } catch (...) {
    // A load-time constructor has nowhere else to say it.
  }
}

} // namespace

std::string NoPluginManagerText(const std::string& plugin) { return plugin + ": no plug-in manager to register with"; }

// A missing manager, one of another type and an exception during the lookup all come out as null,
// so callers have a single case to test.
boost::shared_ptr<TPluginManagerNamespace> FindPluginManager() {
  try {
    return boost::dynamic_pointer_cast<TPluginManagerNamespace>(TRootObject::GetPluginManager());
  } catch (...) {
    return boost::shared_ptr<TPluginManagerNamespace>();
  }
}

// Null means that nothing was registered and the reason was logged. Exceptions from RegisterPlugin
// are not caught here; they reach the caller.
TPluginManagerProvider* RegisterWithPluginManager(IPluginCallbacks* plugin, const std::string& name) {
  boost::shared_ptr<TPluginManagerNamespace> manager = FindPluginManager();
  if (!manager) {
    LogError(NoPluginManagerText(name));
    return nullptr;
  }
  return manager->RegisterPlugin(plugin);
}

// Without a manager, start is not called at all. What start throws ends as a log line, so one
// plug-in's failed registration does not spread to whoever loads it.
void StartPlugin(const std::string& name, void (*start)()) {
  if (!FindPluginManager()) {
    LogError(NoPluginManagerText(name));
    return;
  }
  try {
    start();
  } catch (const std::exception& e) {
    LogError(name + ": registration failed: " + e.what());
  } catch (...) {
    LogError(name + ": registration failed: unknown exception");
  }
}

} // namespace NQORVTAVIX20
