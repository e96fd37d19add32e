#pragma once
// The entry class of the tape and disk collector.
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <plugin/PluginCallbacks.h>
#include <plugin/PluginManager.h>
#include <tavixcore/CIMModel.h>
#include "Associations.h"

namespace NQORVTAVIX20 {
namespace NMediaDrive {

extern const char kPluginName[];

class TTapePluginCallbacks : public IPluginCallbacks, public IPluginBasicQueryCallbacks {
public:
  // Registers with the plug-in manager; TTAVIXException 3 without one.
  TTapePluginCallbacks();
  ~TTapePluginCallbacks() override;

  qpxPluginType GetType() override;
  std::string GetName() override;
  std::string GetVersion() override;
  std::string GetInterfaceVersion() override;
  void PrepareForUnload() override;
  void Init() override;
  void DeInit() override;
  // Routes by the first requested class; lets every exception through.
  void GetData(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested) override;
  virtual std::string GetPropertySpecificationDocument();

  // Ties the plug-in's page, log and attribute instances to the device
  // instances of another collector, for the first requested class.
  void makeAssociations(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested);
  bool wasRequested(TClassList& requested, const std::string& name);

  // The two collection roads.
  void collectSCSISenseData(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested);
  void collectIDESMARTData(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested);

private:
  TPluginManagerProvider* fProvider = nullptr;
};

// Creates the entry object, which registers itself; a failure leaves
// nothing behind and goes on to the caller.
void mediadriveInit();

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
