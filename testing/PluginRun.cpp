/*
 * Prepares a private copy of the run directory, loads the plug-in namespace provider from it into
 * this process and reads back what the plug-ins deliver and log. The constructor has to finish
 * before a namespace can be allocated, since it loads the library that GetProvider("plugin")
 * relies on. The keeper namespace holds the plug-ins loaded between tests, while Allocate gives
 * each test its own pair. The free functions work on such a pair or on the process-wide core
 * logger, whose entries they read without removing them.
 */
#include "testing/PluginRun.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "testing/ChildProcess.h"

using namespace NQORVTAVIX20;

namespace tavixtest {

namespace {

// "libsystem.pi.so" passes, "libplugin.nsp.so" does not. The size test comes before the
// subtraction, which would wrap around for a name shorter than the suffix.
bool IsPluginFile(const std::string& name) {
  const std::string suffix = ".pi.so";
  return name.compare(0, 3, "lib") == 0 && name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string BaseName(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

PluginRun::PluginRun(const PluginRunOptions& options) {
  ::unsetenv("TAVIX_INCLUDE");
  ::unsetenv("TAVIX_EXCLUDE");
  // Applied after the two removals, so a test can still set TAVIX_INCLUDE or TAVIX_EXCLUDE through
  // `env`.
  for (const auto& kv : options.env)
    ::setenv(kv.first.c_str(), kv.second.c_str(), 1);

  if (options.distDir.empty())
    throw std::runtime_error("PluginRun: no run directory given");
  // Only plug-ins at the top level are filtered, by exact file name; anything in a subdirectory
  // and any other file is accepted.
  MirrorTree(options.distDir, Dir(), [&](const std::string& relative) {
    if (relative.find('/') != std::string::npos || !IsPluginFile(relative))
      return true;
    for (const auto& keep : options.keepPlugins)
      if (keep == relative)
        return true;
    return false;
  });
  for (const auto& file : options.extraFiles) {
    // The copy's files may be hard links into the run directory: a file
    // that replaces one must not write through to the original.
    ::unlink((Dir() + "/" + BaseName(file)).c_str());
    try {
      TOSSpecific::FileCopy(file, Dir() + "/" + BaseName(file));
    } catch (const TTAVIXException& e) {
      // Rethrown as std::runtime_error, the type the constructor uses for its other failures.
      throw std::runtime_error("cannot copy " + file + ": " + e.what());
    }
  }

  // Logger, log level and root path are set before the load, so they are in force for whatever the
  // library does while loading.
  TLogger::Initialize();
  TRootObject::GetCoreLogger()->SetLogLevel(4);
  TOSSpecific::SetTAVIXRootPath(Dir());
  if (!TOSSpecific::LoadNSPLibrary(Dir() + "/libplugin.nsp.so"))
    throw std::runtime_error("cannot load " + Dir() + "/libplugin.nsp.so");
}

PluginRun::~PluginRun() {
  // The keeper goes while the root path is still set and the directory exists; fDir is destroyed
  // only after this body.
  ReleaseKeeper();
  TOSSpecific::SetTAVIXRootPath(std::string());
}

PluginRun::Namespaces PluginRun::Allocate() const {
  Namespaces n;
  n.repository = TCIMRepository::AllocateNamespace();
  TContextMap context;
  // Passes the address of the shared_ptr itself, as an integer. It points into the local `n`, so
  // it can be relied on only during the AllocateNamespace call.
  context["repository"] = TCIMValue(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&n.repository)));
  n.plugins = TNamespaceProviderManager::GetInstance()->GetProvider("plugin")->AllocateNamespace(context);
  return n;
}

// Allocates on first use. The reference is to the member, so ReleaseKeeper empties what earlier
// callers hold.
const PluginRun::Namespaces& PluginRun::Keeper() {
  if (!fKeeper.plugins)
    fKeeper = Allocate();
  return fKeeper;
}

void PluginRun::ReleaseKeeper() { fKeeper = Namespaces(); }

// Skipped entries are counted too: with five entries and `from` 3, the entries at 3 and 4 come
// back. A `from` past the end gives an empty list.
std::vector<std::string> CoreLogMessages(size_t from) {
  std::vector<std::string> out;
  size_t index = 0;
  for (const auto& entry : TRootObject::GetCoreLogger()->GetLogEntries())
    if (index++ >= from)
      out.push_back(entry.message);
  return out;
}

// Matches the severity exactly; it is not a threshold.
std::vector<std::string> CoreLogMessagesAt(int severity) {
  std::vector<std::string> out;
  for (const auto& entry : TRootObject::GetCoreLogger()->GetLogEntries())
    if (entry.severity == severity)
      out.push_back(entry.message);
  return out;
}

std::vector<std::pair<int, std::string>> CoreLogEntries(size_t from) {
  std::vector<std::pair<int, std::string>> out;
  size_t index = 0;
  for (const auto& entry : TRootObject::GetCoreLogger()->GetLogEntries())
    if (index++ >= from)
      out.emplace_back(static_cast<int>(entry.severity), entry.message);
  return out;
}

boost::shared_ptr<IProvider> FindProvider(const PluginRun::Namespaces& n, const std::string& name) {
  boost::shared_ptr<IProvider> found;
  n.plugins->EnumerateProviders([&](boost::shared_ptr<IProvider> p) {
    if (p->GetName() == name)
      found = p;
    // Goes on only while nothing is found, so the first provider of that name wins.
    return !found;
  });
  return found;
}

size_t Delivered(const boost::shared_ptr<IProvider>& provider, const std::string& className) {
  size_t count = 0;
  provider->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
    // The comma expression counts the instance and then returns true to continue.
    if (c->GetName() == className)
      c->EnumerateInstances([&](boost::shared_ptr<ICIMInstance>) { return ++count, true; }, false);
    return true;
  });
  return count;
}

size_t CoreLogSize() { return TRootObject::GetCoreLogger()->GetLogEntries().size(); }

} // namespace tavixtest
