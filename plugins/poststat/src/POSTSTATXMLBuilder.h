/*
 * Declares the property name tables and the builder that joins records to instances by class name
 * and node number.
 */
#pragma once
// Maps the self-test records onto their candidate instances.
#include <string>
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include "POSTSTAT.h"
#include "POSTSTATDataContainer.h"
#include "POSTSTATMessage.h"

// Each table is indexed by result byte, so its size must agree with the rows value ExportXML sets
// for that type.
extern const std::string KVB_POSTSTAT_Strings[10] POSTSTAT_HIDDEN;
extern const std::string Skarn_POSTSTAT_Strings[6] POSTSTAT_HIDDEN;
extern const std::string VTC_POSTSTAT_Strings[4] POSTSTAT_HIDDEN;
extern const std::string BMC_POSTSTAT_Strings[8] POSTSTAT_HIDDEN;

class TPOSTSTATXMLBuilder {
public:
  TPOSTSTATXMLBuilder();
  ~TPOSTSTATXMLBuilder() {}

  void ExportXML(std::vector<TPOSTSTATDataContainer>* records,
                 std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMInstance>>* candidates);
  // Without a matching candidate it just returns; with one, it throws eStatusFailed unless data
  // holds exactly numNames bytes.
  void PopulateSPInstance(std::string className,
                          const std::vector<boost::shared_ptr<NQORVTAVIX20::ICIMInstance>>* candidates,
                          unsigned char numNames, const std::string* names, unsigned char node,
                          const std::vector<unsigned char>* data, bool allPassed);

private:
  POSTSTATMessage* fLog;
};
