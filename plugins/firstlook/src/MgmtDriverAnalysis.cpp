// Which service processor the machine carries, and whether the driver,
// service or process is there that its logs are collected through.
#include "FirstLookPlugin.h"

#include <pluginsupport/MachineTables.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include "FirstLookConfig.h"

using namespace NQORVTAVIX20;
using namespace NFirstLook;

namespace {

// Entries of this severity leave a trace of which hardware was recognised. The tests compare them
// together with the findings, in order, so adding, dropping or moving a call changes an expected
// result.
void Debug(const std::string& text) { Log(ILogger::eDebug, text); }

const char kMissingDriver[] = "but the logs cannot be collected because of a missing driver.";
const char kHangDownload[] = "Download and install the latest Hang Recovery device driver from";
const char kZedkaDownload[] = "Download and install the latest Zedka Console device driver from";

// The missing-driver findings: each piece is followed by its blanks and
// a run of `tabs` tabs, and after the run by `blanksAfterTabs` blanks.
std::string CardFinding(const std::string& first, int tabs, int blanksAfterTabs, const std::string& download) {
  // A piece writes its text, then its blanks, then its tabs, so blanks that must follow the tabs
  // need an empty piece of their own. With 8 tabs and 2 blanks the result is the first sentence,
  // one blank, eight tabs, two blanks, and then the next sentence.
  return JoinPieces({{first, 1, tabs},
                     {"", blanksAfterTabs, 0},
                     {kMissingDriver, 2, tabs},
                     {"", blanksAfterTabs, 0},
                     {download, 1, tabs},
                     {"", blanksAfterTabs, 0},
                     {kFirstLookDriverDownloadAddress, 0, 0}});
}

} // namespace

namespace NFirstLook {

// Same words as FindingF2, but two blanks instead of one after each run of tabs. H8DriverAnalysis
// reports this one for the Linux driver and FindingF2 for the services of other systems.
std::string FindingF1() {
  return CardFinding("There is an Veloma Service Processor (VLM) service processor persent,", 8, 2, kHangDownload);
}
std::string FindingF2() {
  return CardFinding("There is an Veloma Service Processor (VLM) service processor persent,", 8, 1, kHangDownload);
}
std::string FindingF3() {
  return CardFinding("There is an Zedka Console (ZDK) service processor present,", 8, 0, kZedkaDownload);
}
std::string FindingF4() {
  return CardFinding("There is a Kevab Management Card service processor present,", 6, 1, kZedkaDownload);
}
std::string FindingF5() {
  return CardFinding("There is a Kevab Management Card II service processor present,", 9, 0, kZedkaDownload);
}
// Unlike the card findings this is a hint about cable and settings, so it carries no download
// address, and its last piece ends without blanks or tabs.
std::string FindingF6() {
  return JoinPieces({{"There may be a Kevab Management Card II service processor present,", 1, 8},
                     {"make sure that the USB cable from the Kevab Management Card II", 1, 8},
                     {"is connected (if applicable for that model), and that the USB", 1, 8},
                     {"setting in the Kevab Management Card II is set for the appropriate", 1, 8},
                     {"operating system (Linux or Other).", 0, 0}});
}

} // namespace NFirstLook

// Three outcomes, because the callers treat them differently: eDriverMissing leads to a finding,
// eDriverInstalled to none, and eDriverStoppedEarly says the state could not be read, so nothing
// is reported about it.
TFirstLookPluginCallbacks::EDriverState
TFirstLookPluginCallbacks::CheckDriverState(TNamespace ns, const std::string& name, unsigned short osType) {
  TInstance driver = FindDriver(ns, name, osType);
  if (!driver)
    return eDriverMissing;
  TCIMValue state;
  switch (ReadProperty(driver, "CurrentState", TCIMValue::TCIMType::eUint16, state)) {
  case EPropertyRead::eMissing:
    Debug("basic analysis: didn't find CurrentState property");
    return eDriverStoppedEarly;
  // A null state is an ordinary gap in the data, so unlike the cases around it this one writes no
  // debug entry.
  case EPropertyRead::eNull:
    return eDriverStoppedEarly;
  case EPropertyRead::eMistyped:
    Debug("basic analysis: CurrentState wasn't a uint16");
    return eDriverStoppedEarly;
  case EPropertyRead::eFound:
    break;
  }
  // The cast relies on the switch having let through nothing but a uint16. A driver that is
  // present but in another state, say 2, gives the same answer as no driver at all.
  return static_cast<unsigned short>(state) == 4 ? eDriverInstalled : eDriverMissing;
}

void TFirstLookPluginCallbacks::MgmtDriverAnalysis(TNamespace ns) {
  // Unreadable counts as a system other than Linux.
  const unsigned short osType = OperatingSystemTypeOrZero(ns);
  // False covers no card, a card without its driver and an unreadable state alike, so the H8 check
  // can add a second finding to one from the cards. An exception from the card look-ups leaves
  // here and the H8 check does not run.
  if (HasKVBnDriverInstalled(ns, osType))
    return;
  H8DriverAnalysis(ns, osType);
}

bool TFirstLookPluginCallbacks::HasKVBnDriverInstalled(TNamespace ns, unsigned short osType) {
  const bool onLinux = osType == kOSTypeLinux;
  // The two zeros leave the subsystem ids out of the comparison, so a card matches on vendor and
  // device id alone.
  TInstance firstGeneration = FindPCIAdapter(ns, kKVBPCIVendorID, kKVB1DeviceIDUlfar, 0, 0);
  if (!firstGeneration)
    firstGeneration = FindPCIAdapter(ns, kKVBPCIVendorID, kKVB1DeviceIDHalvik, 0, 0);
  // Every outcome of the switch returns, so a machine with a first-generation card is not examined
  // for a second-generation one.
  if (firstGeneration) {
    Debug("This machine has a halvik/merrow/ulfar on it");
    switch (CheckDriverState(ns, onLinux ? "qorvzdk" : "qorvspw", osType)) {
    case eDriverStoppedEarly:
      return false;
    case eDriverMissing:
      Finding(FindingF4());
      return false;
    case eDriverInstalled:
      return true;
    }
  }

  TInstance pciForm =
      FindPCIAdapter(ns, kKVB2GraphicsVendorID, kKVB2GraphicsDeviceID, kKVBPCIVendorID, kKVB2PCISubsystemID);
  // Either product id will do; the second search runs only when the first finds nothing.
  bool usbPresent = static_cast<bool>(FindUSBDevice(ns, kKVBUSBVendorID, kKVB2USBProductID1, osType));
  if (!usbPresent)
    usbPresent = static_cast<bool>(FindUSBDevice(ns, kKVBUSBVendorID, kKVB2USBProductID2, osType));
  if (pciForm) {
    // The card is seen on the PCI bus but not over USB, so cable or settings are suspected and the
    // driver is not looked for.
    if (!usbPresent) {
      Finding(FindingF6());
      return false;
    }
    Debug("This machine has an KVBII PCI on it");
  } else {
    if (!usbPresent)
      return false;
    Debug("This machine has an KVBII vantrel on it");
  }

  // An operating-system type of 0, which also stands for an unreadable one, takes the service
  // branch.
  const bool found =
      onLinux ? static_cast<bool>(FindProcess(ns, "qorvzdk")) : static_cast<bool>(FindService(ns, "qorvspsvc"));
  if (found)
    return true;
  Finding(FindingF5());
  return false;
}

void TFirstLookPluginCallbacks::H8DriverAnalysis(TNamespace ns, unsigned short osType) {
  // Covers the machine-type and driver look-ups alike. Entries logged before a throw remain, so a
  // failed driver search leaves the H8 debug entry and no finding.
  try {
    const bool onLinux = osType == kOSTypeLinux;
    const std::string machineType = TCIMSchemaHelper::GetMachineType(ns);
    if (pluginsupport::IsListedMachineType(machineType, kFirstLookH8MachineTypes)) {
      Debug("This machine has an H8 on it");
      if (onLinux) {
        // Linux needs this one driver, and its state is not asked for; elsewhere either of the two
        // services is enough to suppress the finding.
        if (!FindDriver(ns, "qorvsmb", osType))
          Finding(FindingF1());
      } else if (!FindService(ns, "qorvasrex") && !FindService(ns, "qorvsmbus")) {
        Finding(FindingF2());
      }
    }
    if (pluginsupport::IsListedMachineType(machineType, kFirstLookTulvarMachineTypes)) {
      Debug("This machine has a tulvar on it");
      Debug("This machine has an ZDK on it");
      switch (CheckDriverState(ns, onLinux ? "qorvzdk" : "qorvspw", osType)) {
      case eDriverStoppedEarly:
        return;
      case eDriverInstalled:
        Debug("This machine has an ZDK and its driver on it");
        break;
      case eDriverMissing:
        Finding(FindingF3());
        break;
      }
    }
  } catch (const TTAVIXException&) {
    // Whatever could not be read ends this check without a finding.
  }
}
