#pragma once
// libkq.pi: the update-level check. An analyzer that the collector asks only
// when the user gave -u <dir> or -ul, and then with the context key "kqPath"
// (the directory, or "_live_" to fetch the index from the update service).
// It loads the update-package index and its class definitions into a
// namespace of its own, keeps the packages that apply to this machine, and
// records for each one the installed level from the snapshot beside the
// package's level, one QORVEX_KQResult each. It never decides which level is
// newer.
#include <map>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <plugin/PluginCallbacks.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Logger.h>

namespace NKQ {
// The core logger, for every message of the plug-in.
void Log(NQORVTAVIX20::ILogger::ETAVIXLogSeverity severity, const std::string& text);
} // namespace NKQ

class TKQPluginCallbacks : public NQORVTAVIX20::IPluginCallbacks, public NQORVTAVIX20::IPluginAdvancedQueryCallbacks {
public:
  typedef std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMInstance>> TInstances;

  // Registers the object with the plug-in manager. Without a usable manager
  // the object stays unregistered (Registered() false) and says so in the log.
  TKQPluginCallbacks();
  ~TKQPluginCallbacks() override;

  bool Registered() const { return fRegistered; }

  NQORVTAVIX20::qpxPluginType GetType() override;
  std::string GetName() override;
  std::string GetVersion() override;
  std::string GetInterfaceVersion() override;
  void PrepareForUnload() override;
  void Init() override;
  void DeInit() override;

  void GetData(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
               std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMClass>>& classes,
               std::map<std::string, NQORVTAVIX20::TCIMValue> context) override;
  std::string GetPropertySpecificationDocument() override;

  // The directory of the plug-in's library file, without a trailing "/".
  // Throws 3 when the manager has no record of the plug-in or no path.
  std::string GetPluginHome();
  // Reads the index file into `target` (the 4.02 index dialect). Throws 26,
  // 27 or 11 for the file, 4 when it is larger than the download cap or
  // cannot be held, 9 when the reader refuses it; with `reason`, that then
  // holds the reader's words for why and where ("line 2: ...") or why the
  // file was refused at its name or its size ("<path>: larger than ...").
  // With `dirFd` the file is `name` in that open directory, never reached
  // through `path`, which then only names it.
  std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMClass>>
  PopulateContainerFromKQFile(const std::string& path, boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> target,
                              std::string* reason = nullptr, int dirFd = -1, const std::string& name = std::string());

  // Applicability of packages.
  bool PropertyContains(boost::shared_ptr<NQORVTAVIX20::ICIMInstance> instance, std::string name, std::string text);
  TInstances MatchMachineInstances(std::string machineType, TInstances packages);
  TInstances MatchOSInstances(std::string osName, TInstances packages);
  // "Linux", "Windows 2003", "Windows 2000" or "" for the snapshot's
  // operating system (the last instance decides).
  std::string getOSType(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);

  // Values as text: null "", arrays each element followed by one blank.
  std::string GetValue(const NQORVTAVIX20::TCIMValue& value);
  std::string GetPropertyValue(boost::shared_ptr<NQORVTAVIX20::ICIMInstance> instance, std::string name);
  // The property of the last instance of the class (deep), "" when none.
  std::string getStringPropertyFromContainer(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns, std::string className,
                                             std::string name);
  // The text between the first "-[" and the first "]-", or the whole text.
  std::string ExtractVersion(std::string text);
  void DeliverInstance(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns, std::string type, std::string name,
                       std::string installed, std::string packageLevel);

private:
  TKQPluginCallbacks(const TKQPluginCallbacks&) = delete;
  TKQPluginCallbacks& operator=(const TKQPluginCallbacks&) = delete;

  // The second half of GetData: filters, kinds and deliveries.
  void Compare(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns, const std::string& machineType,
               const std::string& osName, const std::string& mode, TInstances packages);

  bool fRegistered = false;
};

// Creates the one entry object of the library; nothing leaves it.
void KQInit();
