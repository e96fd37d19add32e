/*
 * Declares the object that carries one run from detection to export. DetermineSPPopulation fills
 * the flags, starting with the card because other processors may be reached through it;
 * CollectPOSTSTATData calls it and then lets the flags, together with the request flags from the
 * constructor, choose the queries. Used alone, the detection leaves its outcome in the accessors.
 * Presence flags are raised but not lowered again, so a fresh detection calls for a fresh object.
 */
#pragma once
// One self-test run: which service processors the machine carries, how each
// can be reached, and (CollectPOSTSTATData) the run itself.
#include <string>
#include <boost/shared_ptr.hpp>
#include <tavixcore/CIMModel.h>
#include "POSTSTATMessage.h"

namespace NQORVTAVIX20 {
class SPLibrary;
}

// Hidden symbols stay out of the shared library's dynamic symbol table, so equally named constants
// in another loaded library cannot clash with these.
#define POSTSTAT_HIDDEN __attribute__((visibility("hidden")))

// The card-type texts and the descriptions of the service-processor kinds;
// the plug-in's own, not part of its interface.
extern const std::string KVB_TYPE_ULFAR POSTSTAT_HIDDEN;
extern const std::string KVB_TYPE_HALVIK POSTSTAT_HIDDEN;
extern const std::string KVB_TYPE_KORRIN POSTSTAT_HIDDEN;
extern const std::string KVB_TYPE_SELLAM POSTSTAT_HIDDEN;
extern const std::string SKARN_DESCRIPTION POSTSTAT_HIDDEN;
extern const std::string VTC_DESCRIPTION POSTSTAT_HIDDEN;
extern const std::string BMC_DESCRIPTION POSTSTAT_HIDDEN;

class TPOSTSTAT {
public:
  TPOSTSTAT(boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> ns, NQORVTAVIX20::SPLibrary* library, bool requestSkarn,
            bool requestVTC, bool requestKVB, bool requestBMC);
  ~TPOSTSTAT();

  void DetermineSPPopulation(std::string machineType);
  void DetermineKVBPresence();
  bool IsBMCMachine();
  bool IsVTCMachine(std::string machineType);
  bool IsSkarnMachine(std::string machineType);

  // An empty pointer means not found; a subsystem argument of 0 is not compared.
  boost::shared_ptr<NQORVTAVIX20::ICIMInstance> FindPCIAdapter(unsigned short vendor, unsigned short device,
                                                               unsigned short subsystemVendor,
                                                               unsigned short subsystem);
  bool IsExpectedPCIAdapter(boost::shared_ptr<NQORVTAVIX20::ICIMInstance> instance, unsigned short vendor,
                            unsigned short device, unsigned short subsystemVendor, unsigned short subsystem);
  boost::shared_ptr<NQORVTAVIX20::ICIMInstance> FindUSBDevice(unsigned short vendor, unsigned short product);

  void CollectPOSTSTATData(std::string machineType);

  // The detection outcome, for the tests.
  bool BMCPresent() const { return fBMCPresent; }
  bool IPMIDriverInstalled() const { return fIPMIDriverInstalled; }
  bool VTCPresent() const { return fVTCPresent; }
  bool VTCViaKVB() const { return fVTCViaKVB; }
  bool SkarnPresent() const { return fSkarnPresent; }
  bool SkarnDriverInstalled() const { return fSkarnDriverInstalled; }
  bool KVB1Present() const { return fKVB1Present; }
  bool KVB2Present() const { return fKVB2Present; }
  bool KVBCommunication() const { return fKVBCommunication; }
  bool WardenRunning() const { return fWardenRunning; }
  // Empty until a card has been found.
  const std::string& KVBType() const { return fKVBType; }

private:
  TPOSTSTAT(const TPOSTSTAT&) = delete;
  TPOSTSTAT& operator=(const TPOSTSTAT&) = delete;

  // Neither this pointer nor the library is released by the destructor; both must outlive the
  // object.
  POSTSTATMessage* fLog;
  NQORVTAVIX20::SPLibrary* fSPLibrary;
  bool fBMCPresent = false;
  bool fIPMIDriverInstalled = false;
  bool fVTCPresent = false;
  bool fVTCViaKVB = false;
  bool fSkarnPresent = false;
  bool fSkarnDriverInstalled = false;
  bool fKVB1Present = false;
  bool fKVB2Present = false;
  bool fKVBCommunication = false;
  // Examined only on a Skarn machine without card communication but with the Skarn driver;
  // otherwise false says nothing about Warden.
  bool fWardenRunning = false;
  bool fRequestSkarn;
  bool fRequestVTC;
  bool fRequestKVB;
  bool fRequestBMC;
  std::string fKVBType;
  // Shared ownership keeps the namespace alive as long as this object.
  boost::shared_ptr<NQORVTAVIX20::ICIMNamespace> fNamespace;
};
