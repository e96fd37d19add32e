#pragma once
// The entry object of libglowboard.pi and the LED collection of one request.
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <plugin/PluginCallbacks.h>
#include "AccessMethod.h"
#include "GlowBoardDataDocument.h"
#include "OutDataContainer.h"
#include "Sensor.h"

namespace NQORVTAVIX20 {
class TPluginManagerProvider;
}
class LogMessage;
class TDataCollector;

class TGlowBoardPluginCallbacks : public NQORVTAVIX20::IPluginCallbacks,
                                  public NQORVTAVIX20::IPluginBasicQueryCallbacks {
public:
  // Registers with the plug-in manager; without one (or with a namespace of
  // another kind) the object stays unregistered and its facade silent.
  TGlowBoardPluginCallbacks();
  ~TGlowBoardPluginCallbacks() override;

  NQORVTAVIX20::qpxPluginType GetType() override { return NQORVTAVIX20::eCollector; }
  std::string GetName() override { return "GlowBoard"; }
  std::string GetVersion() override { return kPluginVersion; }
  std::string GetInterfaceVersion() override { return NQORVTAVIX20::qpxPluginInterfaceVersion; }
  void PrepareForUnload() override { delete this; }
  void Init() override;
  void DeInit() override;
  void GetData(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
               std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMClass>>& classes) override;

  bool Registered() const { return fPluginInstance != nullptr; }

private:
  TGlowBoardPluginCallbacks(const TGlowBoardPluginCallbacks&) = delete;
  TGlowBoardPluginCallbacks& operator=(const TGlowBoardPluginCallbacks&) = delete;

  NQORVTAVIX20::TPluginManagerProvider* fPluginInstance;
  LogMessage* fLog;
  boost::shared_ptr<TGlowBoardDataDocument> fGlowBoardDataDocument;
};

// Creates the entry object. Nothing leaves it: a failure is written to the
// core logger, and an object the manager does not know is deleted again.
void GlowBoardPluginInit();

// The aggregate LEDs of the machine's list: children the first collection
// missed are collected once more, then one record per aggregate LED and
// node is appended to `results`. False when that second collection failed:
// the request then ends without instances (the reason is logged).
bool DeriveAggregateLEDs(TSensorList& sensors, TDataCollector& collector, EAccessMethod method, unsigned char spCount,
                         std::vector<TOutDataContainer>& results);
