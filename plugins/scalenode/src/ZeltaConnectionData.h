#pragma once
// Answers a request for the cable association class: one association per
// cable, and a finding for each port cabled against the expected wiring.
#include <map>
#include <string>
#include <vector>
#include "ScalenodeData.h"

namespace NQORVTAVIX20 {
namespace NScalenode {

class TZeltaConnectionData : public TScalenodeData {
public:
  TZeltaConnectionData(boost::shared_ptr<ICIMClass> cls, TPluginManagerProvider* provider);
  explicit TZeltaConnectionData(boost::shared_ptr<ICIMClass> cls);
  ~TZeltaConnectionData() override;

  using TScalenodeData::GetCIMInstances;
  bool GetCIMInstances(std::string className) override;
  std::vector<TPropertyMap> MakeZeltaAssociation();
  bool GetDependantData(std::string nodeId, TCIMValue* dependent);
  bool GetCimVal(TPropertyMap port, TCIMValue* result);
  void CheckForConnectionValidity(TPropertyMap port);

private:
  // Expected cabling: port index text -> index text of its peer.
  std::map<std::string, std::string> fCablingTable;
  bool fLoadCablingTable = false;
};

} // namespace NScalenode
} // namespace NQORVTAVIX20
