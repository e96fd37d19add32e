/*
 * Declares the object the plug-in manager calls: it presents itself as a collector, registers
 * itself on construction and deletes itself on unload.
 */
#pragma once
// The entry object of libpoststat.pi.
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include <plugin/PluginCallbacks.h>
#include "POSTSTATMessage.h"

namespace NQORVTAVIX20 {
class TPluginManagerProvider;
}

class TPOSTSTATPluginCallbacks : public NQORVTAVIX20::IPluginCallbacks,
                                 public NQORVTAVIX20::IPluginBasicQueryCallbacks {
public:
  TPOSTSTATPluginCallbacks();
  ~TPOSTSTATPluginCallbacks() override {}

  NQORVTAVIX20::qpxPluginType GetType() override { return NQORVTAVIX20::eCollector; }
  std::string GetName() override { return "POSTSTAT"; }
  std::string GetVersion() override { return kPluginVersion; }
  std::string GetInterfaceVersion() override { return NQORVTAVIX20::qpxPluginInterfaceVersion; }
  // The object must come from new, and the caller must not touch it again after this call, since
  // the destructor has run by the time it returns.
  void PrepareForUnload() override { delete this; }
  void Init() override;
  void DeInit() override;
  void GetData(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
               std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMClass>>& classes) override;

  // Lets the creator tell a registered object from one whose registration gave back null.
  bool Registered() const { return fProvider != nullptr; }

private:
  NQORVTAVIX20::TPluginManagerProvider* fProvider = nullptr;
  POSTSTATMessage* fLog = nullptr;
};

// Creates the entry object; without a plug-in manager nothing is registered
// and nothing is kept.
void POSTSTATPluginInit();
