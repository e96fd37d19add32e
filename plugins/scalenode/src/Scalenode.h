#pragma once
// The base of the plug-in's data classes: the class served, the provider
// handle that switches logging on, the instance builder and the log facade.
#include <map>
#include <string>
#include <boost/shared_ptr.hpp>
#include <plugin/PluginManager.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/Logger.h>

namespace NQORVTAVIX20 {
namespace NScalenode {

typedef std::map<std::string, TCIMValue> TPropertyMap;

class TScalenode {
public:
  TScalenode();
  explicit TScalenode(boost::shared_ptr<ICIMClass> cls);
  TScalenode(boost::shared_ptr<ICIMClass> cls, TPluginManagerProvider* provider);

  virtual ICIMClass* GetCIMClass() const { return fCIMClass; }
  virtual ~TScalenode();
  // True when instances of the served class were created.
  virtual bool GetCIMInstances();
  virtual bool GetCIMInstances(std::string className) = 0;
  virtual void CollectData() {}

  TPluginManagerProvider* GetInfoHandle() const { return fInfoHandle; }

  // One instance of the served class from a property map; added to the
  // namespace only when className names that class. The added instance,
  // which the namespace owns; null when nothing was added.
  ICIMInstance* GenerateCIMInstance(TPropertyMap properties, std::string className);
  bool IsDuplicateInstance(ICIMInstance* instance);

  // Silent without a provider handle and for empty texts.
  void Write(const std::string& text, ILogger::ETAVIXLogSeverity severity) const;
  void WriteError(const std::string& text) const { Write(text, ILogger::eError); }
  void WriteWarning(const std::string& text) const { Write(text, ILogger::eWarning); }
  void WriteStatus(const std::string& text) const { Write(text, ILogger::eStatus); }
  void WriteDebug(const std::string& text) const { Write(text, ILogger::eDebug); }
  void WriteVerbose(const std::string& text) const { Write(text, ILogger::eVerbose); }
  void WriteHeaviHitter(const std::string& text) const { Write(text, ILogger::eHeavyHitter); }

private:
  // Not owned: the namespace and the shell's request list keep the class
  // alive for the whole request.
  ICIMClass* fCIMClass;
  TPluginManagerProvider* fInfoHandle;
};

} // namespace NScalenode
} // namespace NQORVTAVIX20
