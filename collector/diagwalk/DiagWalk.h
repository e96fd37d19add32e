#pragma once
// The diagnostics as both the collector and probeshell reach them: a
// "union" namespace over a namespace of devices and a "cmpi" namespace
// whose providers offer the tests, the pairings of a test with a device
// that the providers publish, and the records a run leaves behind.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <cmpi/CMPINamespace.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/CIMReference.h>
#include <tavixcore/CIMValue.h>

namespace NQORVTAVIX20 {

// A new namespace from the provider of that name. An unknown provider
// throws 15 and an empty answer 3: the caller cannot go on without it.
boost::shared_ptr<ICIMNamespace> AllocateFromProvider(const std::string& providerName, const TContextMap& context);

// The context value that hands a provider the address of a namespace
// holder; the holder must stay where it is for as long as the provider may
// use it.
TCIMValue HolderAddress(const boost::shared_ptr<ICIMNamespace>& holder);

// The text of a property; false when the instance has none of that name.
bool PropertyText(const boost::shared_ptr<ICIMInstance>& instance, const std::string& name, std::string& text);

// Every instance of a class and its subclasses, in delivery order; none,
// with a Warning in the core log, when the namespace lacks the class.
std::vector<boost::shared_ptr<ICIMInstance>> AllInstancesOf(const boost::shared_ptr<ICIMNamespace>& ns,
                                                            const std::string& className);

// One association of a test with the device it applies to, resolved to
// the two instances. The test is an instance of the "cmpi" namespace, the
// only kind a test can be run on.
struct TDiagPairing {
  TCIMReference serviceRef;
  TCIMReference deviceRef;
  boost::shared_ptr<ICIMInstance> device;
  boost::shared_ptr<TCMPIInstance> service;
};

// Resolves an association; false when a part of it is missing, after a
// Warning in the core log that names the association and the part.
bool ResolvePairing(const boost::shared_ptr<ICIMInstance>& association, TDiagPairing& pairing);

// The Warning for an association that is skipped because `what` is
// missing.
void WarnPairingSkipped(const boost::shared_ptr<ICIMInstance>& association, const std::string& what);

// The records whose "ServiceName" is `serviceName` and whose
// "ManagedElementName" is `deviceId`, every run's, in delivery order.
std::vector<boost::shared_ptr<ICIMInstance>> RecordsOf(const boost::shared_ptr<ICIMNamespace>& ns,
                                                       const std::string& serviceName, const std::string& deviceId);

// The runs of one walk over the pairings and the records each leaves. The
// records are those RecordsOf gives after the run, in its order, but they
// are not all read again after every run: what the providers hold is read
// once, at the first run, and after that a run's record is read by the
// reference its test gives back. Only a pairing that has records already
// (an earlier walk's, or one listed twice) reads them all again, since the
// place of the new one among them is the providers' to say.
class TDiagRuns {
public:
  explicit TDiagRuns(const boost::shared_ptr<ICIMNamespace>& ns);

  // Runs the test of a pairing on its device and waits for its end. What
  // the test returns is not looked at: its outcome is in its record. False,
  // after one Warning in the core log naming the device and the test, when
  // the provider refused the run (an error status, busy, no such
  // instance): the caller skips that pairing and goes on with the others.
  // Else `records` holds the records of that test (`serviceName`) on that
  // device (`deviceId`), every run's.
  bool Run(const TDiagPairing& pairing, const std::string& deviceName, const std::string& serviceName,
           const std::string& deviceId, std::vector<boost::shared_ptr<ICIMInstance>>& records);

private:
  boost::shared_ptr<ICIMNamespace> fNamespace;
  bool fReadAll = false;
  // Test and device of every record there is.
  std::set<std::pair<std::string, std::string>> fWithRecords;
};

} // namespace NQORVTAVIX20
