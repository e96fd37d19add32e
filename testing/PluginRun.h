#pragma once
// Running plug-ins in the test process: a temporary copy of the run
// directory (build/dist) in which the "plugin" namespace provider loads the
// chosen plug-ins.
//
// The plug-ins of a process are loaded once and shut down when the last
// "plugin" namespace goes away; a library cannot be loaded again after that.
// So a test program makes one PluginRun, keeps one namespace of it (Keeper())
// for as long as it runs, and allocates a fresh namespace per test. A test
// that needs a process of its own (shutdown, registrations outside a load)
// runs as a death test in the "threadsafe" style.
#include <map>
#include <string>
#include <vector>
#include <utility>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include "testing/TempDir.h"

namespace tavixtest {

struct PluginRunOptions {
  // The run directory to copy: a test passes TAVIX_DIST_DIR.
  std::string distDir;
  // Files copied into the run directory (test plug-ins), by full path; one
  // may replace a file of the run directory in the copy only.
  std::vector<std::string> extraFiles;
  // The lib*.pi.so files of build/dist that stay in the copy (file names);
  // every other plug-in of build/dist is left out, so plug-ins that reach
  // for hardware never run in a test by accident.
  std::vector<std::string> keepPlugins;
  // Set in this process's environment before anything loads (for example
  // TAVIX_SMBIOS_DUMP); TAVIX_INCLUDE and TAVIX_EXCLUDE are removed.
  std::map<std::string, std::string> env;
};

class PluginRun {
public:
  struct Namespaces {
    boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> repository; // the provider repository
    boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> plugins;    // the "plugin" namespace
  };

  // Lays out the copy, makes it the program directory
  // (TOSSpecific::SetTAVIXRootPath), sets the core log level to 4 and loads
  // its libplugin.nsp.so. Throws std::runtime_error when that fails.
  explicit PluginRun(const PluginRunOptions& options);
  ~PluginRun();
  PluginRun(const PluginRun&) = delete;
  PluginRun& operator=(const PluginRun&) = delete;

  const std::string& Dir() const { return fDir.path(); }

  // A new "plugin" namespace over a new empty repository (into which the
  // manager loads data/schema). Throws what the provider throws.
  Namespaces Allocate() const;
  // One namespace kept until ReleaseKeeper() or the end of the run, so the
  // plug-ins stay loaded between tests.
  const Namespaces& Keeper();
  void ReleaseKeeper();

private:
  TempDir fDir;
  Namespaces fKeeper;
};

// The plug-in provider of that name ("libsystem", ...) in a "plugin"
// namespace; empty when the namespace has none.
boost::shared_ptr<NQORVTAVIX20::IProvider> FindProvider(const PluginRun::Namespaces& n, const std::string& name);
// The number of instances the provider delivers for the class when asked
// for it, as the collector asks.
size_t Delivered(const boost::shared_ptr<NQORVTAVIX20::IProvider>& provider, const std::string& className);

// The messages of the core logger's entries from index `from` on, in order.
std::vector<std::string> CoreLogMessages(size_t from = 0);
// The messages of the core logger's entries of one severity, in order.
std::vector<std::string> CoreLogMessagesAt(int severity);
// The entries from index `from` on, in order, as (severity, message).
std::vector<std::pair<int, std::string>> CoreLogEntries(size_t from = 0);
// The number of entries the core logger holds now (a mark for CoreLogMessages).
size_t CoreLogSize();

} // namespace tavixtest
