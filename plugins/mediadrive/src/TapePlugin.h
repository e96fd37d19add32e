#pragma once
// The entry class of the tape and disk collector.
#include <memory>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <plugin/PluginCallbacks.h>
#include <plugin/PluginManager.h>
#include <tavixcore/CIMModel.h>
#include "Associations.h"
#include "LogSense.h"
#include "Smart.h"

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

  // The tape road's page copies: owned by the pass, pointed at by the bundles.
  using TPageStore = std::vector<std::unique_ptr<unsigned char[]>>;
  // Walks base+0, base+1, ... and appends one bundle per device that lists
  // its pages; a page larger than the reply buffer is left out with an Error.
  void appendLogPages(std::string base, std::vector<deviceLogs>& records, TPageStore& store);
  std::vector<TCIMValue> buildRawPage(unsigned char* page, int length);
  void deliverInstances(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested, std::vector<deviceLogs>& records);
  void addRawPages(boost::shared_ptr<ICIMNamespace> ns, scsiDevice device, std::vector<std::vector<TCIMValue>> pages);
  void addTranslatedPages(boost::shared_ptr<ICIMNamespace> ns, scsiDevice device, std::vector<unsigned char*> pages,
                          boost::shared_ptr<ICIMInstance> instance);

  // The IDE road: every disk's attributes, error log and its records.
  void returnSMARTdata(boost::shared_ptr<ICIMNamespace> ns, TClassList& requested);
  std::string getAttribName(int id);

private:
  TPluginManagerProvider* fProvider = nullptr;
};

// Creates the entry object, which registers itself; a failure leaves
// nothing behind and goes on to the caller.
void mediadriveInit();

} // namespace NMediaDrive
} // namespace NQORVTAVIX20
