#pragma once
// The diagnostics run: every test the CMPI diagnostics providers offer, run
// once for each device it applies to, its records kept as log records of
// the snapshot.
#include <string>

#include <boost/shared_ptr.hpp>

#include <tavixcore/CIMModel.h>

namespace NQORVTAVIX20 {

class THarvester;

class TDiagsRunner {
public:
  // Makes the "union" namespace over the collector namespace and a new
  // "cmpi" namespace; a failed allocation ends the program with status 1.
  TDiagsRunner(THarvester* collector, boost::shared_ptr<ICIMNamespace> collectorNamespace,
               boost::shared_ptr<ICIMNamespace> outputRepository);

  // Runs every pairing of a test with a device, in delivery order.
  void Run();

  // Adds one QORVEX_TAVIXDiagnosticLogRecord for `record` to the output
  // repository.
  void AddDiagnosticLogToContainer(boost::shared_ptr<ICIMInstance> record, std::string deviceName);

private:
  THarvester* fCollector;
  // The "cmpi" namespace holds the address of this field for its up-calls,
  // so it must stay where it is for the runner's life.
  boost::shared_ptr<ICIMNamespace> fUnionNamespace;
  boost::shared_ptr<ICIMNamespace> fOutputRepository;
};

} // namespace NQORVTAVIX20
