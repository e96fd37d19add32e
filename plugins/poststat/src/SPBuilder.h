/*
 * Declares the builder that turns presence flags into candidate instances; the constructor only
 * stores what was detected, and CreateSPInstances does the work.
 */
#pragma once
// The candidate computer-system instances of the service processors found.
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include "POSTSTATMessage.h"

namespace NQORVTAVIX20 {
class SPLibrary;
}

class TSPBuilder {
public:
  TSPBuilder(bool bmcPresent, bool vtcPresent, bool skarnPresent, bool kvb1Present, bool kvb2Present,
             bool ipmiDriverInstalled, bool vtcViaKVB, bool skarnDriverInstalled, bool kvbCommunication,
             std::string kvbType, NQORVTAVIX20::SPLibrary* library, boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns);
  ~TSPBuilder() {}

  std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMInstance>> CreateSPInstances();

private:
  // Appends one instance to list, or throws eStatusFailed when the class is missing or gives no
  // instance, leaving list as it was.
  void Create(std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMInstance>>& list, const std::string& className,
              unsigned char node, const std::string& name, const std::string& description);

  POSTSTATMessage* fLog;
  bool fBMCPresent;
  bool fVTCPresent;
  bool fSkarnPresent;
  bool fKVB1Present;
  bool fKVB2Present;
  bool fIPMIDriverInstalled;
  bool fVTCViaKVB;
  bool fSkarnDriverInstalled;
  bool fKVBCommunication;
  std::string fKVBType;
  // Not owned; used to count the card nodes, and only when a card is present and fKVBCommunication
  // is set.
  NQORVTAVIX20::SPLibrary* fSPLibrary;
  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> fNamespace;
};
