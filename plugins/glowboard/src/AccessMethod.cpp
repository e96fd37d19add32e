/*
 * Decides by which path the LED states of a machine can be read, and remembers the answer. A BMC
 * record decides first, then the two lists of machine types, and whatever is left is tried as an
 * I2C machine; the first kind that fits is final, even if its driver turns out to be missing. The
 * card paths share one helper, which tests the link to the card before it counts the instances.
 */
#include "AccessMethod.h"
#include <pluginsupport/MachineTables.h>
#include <mgmtdriver/SPLibrary.h>
#include <pluginsupport/BMCRecord.h>
#include "LogMessage.h"

using namespace NQORVTAVIX20;

TAccessMethod::TAccessMethod()
    : fLog(LogMessage::getInstance()), fSPLibrary(new SPLibrary()), fAccessMethod(AccessMethod_Unset) {}

TAccessMethod::~TAccessMethod() {
  if (fSPLibrary) {
    delete fSPLibrary;
    fSPLibrary = nullptr;
  }
}

bool TAccessMethod::IsVTCMachine(std::string machineType) {
  return pluginsupport::IsListedMachineType(machineType, kVTCMachineTypes);
}

bool TAccessMethod::IsSkarnMachine(std::string machineType) {
  return pluginsupport::IsListedMachineType(machineType, kSkarnMachineTypes);
}

bool TAccessMethod::IsBMCMachine() {
  return pluginsupport::HasBMCRecord([this](const std::string& text) { fLog->writeDebug(text); });
}

// Returns the given method only if the card answers. On failure the count is left unwritten, so
// the caller has to set it beforehand.
EAccessMethod TAccessMethod::CardPath(EAccessMethod method, const char* useText, unsigned char* spCount) {
  fLog->writeDebug("KVB drivers are installed.");
  if (fSPLibrary->checkSPComm() != true) {
    fLog->writeStatus("Cannot communicate with KVB card.");
    return AccessMethod_None;
  }
  fLog->writeDebug(useText);
  const int count = fSPLibrary->discoverSPs();
  if (spCount)
    *spCount = count > 0 ? static_cast<unsigned char>(count & 0xFF) : 0;
  return method;
}

EAccessMethod TAccessMethod::GetAccessMethod(std::string machineType, boost::shared_ptr<ICIMNamespace>,
                                             unsigned char* spCount) {
  EAccessMethod method = AccessMethod_None;
  if (IsBMCMachine()) {
    // Without the driver the result stays AccessMethod_None; a card is not tried instead.
    if (fSPLibrary->fIPMIDriverPresent == 1) {
      fLog->writeDebug("Use Generic_IPMI access method.");
      method = Generic_IPMI;
    } else {
      fLog->writeStatus("IPMI drivers are not installed.");
    }
  } else if (IsVTCMachine(machineType)) {
    if (fSPLibrary->isDotcommand())
      method = CardPath(KVB_VTCPassThru, "Use KVB_VTCPassThru access method.", spCount);
    else
      fLog->writeStatus("KVB drivers are not installed.");
  } else if (IsSkarnMachine(machineType)) {
    if (fSPLibrary->isDotcommand()) {
      method = CardPath(KVB_SkarnPassThru, "Use KVB_SkarnPassThru access method.", spCount);
    } else {
      fLog->writeDebug("KVB drivers are not installed.");
      if (!fSPLibrary->isSkarn()) {
        method = AccessMethod_None;
      } else if (fSPLibrary->isWdnStop() || !fSPLibrary->isZdklibrary()) {
        fLog->writeDebug("Use Generic_Skarn access method.");
        method = Generic_Skarn;
      } else {
        fLog->writeStatus("GlowBoard is not being collected due to the presence of QORV Warden.");
      }
    }
  } else {
    if (fSPLibrary->isDotcommand())
      method = CardPath(MTM_I2C, "Use MTM_I2C access method.", spCount);
    else
      fLog->writeDebug("No method to access glow board data.");
  }
  // Stored on every path, also when no method was found.
  fAccessMethod = method;
  return method;
}
