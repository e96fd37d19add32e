/*
 * Declares the self-test queries, which share one borrowed SPLibrary and one log and hand their
 * findings back through the caller's vector of TPOSTSTATDataContainer.
 */
#pragma once
// The self-test queries: the controller over IPMI, the chip directly, and
// the three through the management card.
#include <string>
#include <vector>
#include "POSTSTATDataContainer.h"
#include "POSTSTATMessage.h"

namespace NQORVTAVIX20 {
class SPLibrary;
}

class TPOSTSTATCollector {
public:
  explicit TPOSTSTATCollector(NQORVTAVIX20::SPLibrary* library);
  ~TPOSTSTATCollector() {}

  void SetIsDravel(std::string machineType);
  bool GetIsDravel() const { return fIsDravel; }

  void GetIPMIData(std::vector<TPOSTSTATDataContainer>* results);
  void GetH8DataViaSkarn(std::vector<TPOSTSTATDataContainer>* results, unsigned char* h8Data);
  void GetH8DataViaKVB(std::vector<TPOSTSTATDataContainer>* results);
  void GetVTCDataViaKVB(std::vector<TPOSTSTATDataContainer>* results);
  void GetKVBData(std::vector<TPOSTSTATDataContainer>* results);

private:
  bool fIsDravel = false;
  POSTSTATMessage* fLog;
  // Not owned: the empty destructor frees nothing, so whoever passed the library in must keep it
  // alive for as long as queries run.
  NQORVTAVIX20::SPLibrary* fSPLibrary;
};
