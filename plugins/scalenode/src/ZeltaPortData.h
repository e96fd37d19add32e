#pragma once
// Answers a request for the port class: one instance per collected port.
#include "ScalenodeData.h"

namespace NQORVTAVIX20 {
namespace NScalenode {

class TZeltaPortData : public TScalenodeData {
public:
  TZeltaPortData(boost::shared_ptr<ICIMClass> cls, TPluginManagerProvider* provider);
  explicit TZeltaPortData(boost::shared_ptr<ICIMClass> cls);
  ~TZeltaPortData() override;

  using TScalenodeData::GetCIMInstances;
  bool GetCIMInstances(std::string className) override;
};

} // namespace NScalenode
} // namespace NQORVTAVIX20
