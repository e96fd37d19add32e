#pragma once
// libchipwatchreg.pi: the chipset error registers of the machine, as
// instances of the chipset statistics classes that the machine supports.
#include <map>
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <plugin/PluginCallbacks.h>
#include <tavixcore/CIMModel.h>
#include "ChipData.h"

namespace NQORVTAVIX20 {
class TPluginManagerProvider;
}

class TCHIPWATCHRegPluginCallbacks : public NQORVTAVIX20::IPluginCallbacks,
                                     public NQORVTAVIX20::IPluginBasicQueryCallbacks {
public:
  TCHIPWATCHRegPluginCallbacks();
  ~TCHIPWATCHRegPluginCallbacks() override;

  NQORVTAVIX20::qpxPluginType GetType() override;
  std::string GetName() override;
  std::string GetVersion() override;
  std::string GetInterfaceVersion() override;
  void PrepareForUnload() override;
  void Init() override;
  void DeInit() override;
  void GetData(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
               std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMClass>>& requested) override;

  std::string delegateRequest(boost::shared_ptr<NQORVTAVIX20::ICIMClass> base, const std::string& machineType) const;
  void buildCIMInstances(const root_cwutil::TRecords& records) const;

private:
  TCHIPWATCHRegPluginCallbacks(const TCHIPWATCHRegPluginCallbacks&) = delete;
  TCHIPWATCHRegPluginCallbacks& operator=(const TCHIPWATCHRegPluginCallbacks&) = delete;

  NQORVTAVIX20::TPluginManagerProvider* fPluginInstance;
  boost::shared_ptr<NQORVTAVIX20::ICIMClass> fClass;
  root_cwutil::LogMessage* fLog;
  std::string fMachineType;
};

// Creates the one entry object of the library; catches everything, so a
// failure at load time costs the plug-in, never the loading program.
void TCHIPWATCHPluginCallbacksInit();
