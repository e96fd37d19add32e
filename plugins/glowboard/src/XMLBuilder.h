#pragma once
// Turns the collected LED records into QORVEX_SP_LED instances (and one
// QORVEX_SP_BrennickSystem when expansion units are attached). Despite the
// name it writes no XML: the collector writes the namespace later.
#include <vector>
#include <boost/shared_ptr.hpp>
#include <tavixcore/Fwd.h>
#include "OutDataContainer.h"

class LogMessage;

class TXMLBuilder {
public:
  TXMLBuilder();
  ~TXMLBuilder();

  void ExportXML(std::vector<TOutDataContainer>* records, boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns,
                 bool brennickPresent);

private:
  TXMLBuilder(const TXMLBuilder&) = delete;
  TXMLBuilder& operator=(const TXMLBuilder&) = delete;

  LogMessage* fLog;
};
