// Population detection, the adapter scans and the collection run.
#include "POSTSTAT.h"

#include <set>
#include <string>
#include <vector>
#include <boost/weak_ptr.hpp>
#include <tavixcore/Callbacks.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include <pluginsupport/MachineTables.h>
#include <mgmtdriver/SPLibrary.h>
#include <pluginsupport/BMCRecord.h>
#include "POSTSTATCollector.h"
#include "POSTSTATDataContainer.h"
#include "POSTSTATXMLBuilder.h"
#include "SPBuilder.h"

using namespace NQORVTAVIX20;

// The four card texts are the values DetermineKVBPresence puts in fKVBType. They are defined const
// at namespace scope but keep external linkage, because the header included above declares them
// extern; without that declaration each would be private to this file.
const std::string KVB_TYPE_ULFAR = "QORV Kevab Management Card";
const std::string KVB_TYPE_HALVIK = "QORV Zedka Console Processor";
const std::string KVB_TYPE_KORRIN = "QORV Kevab Management Card II";
const std::string KVB_TYPE_SELLAM = "QORV Kevab Management Card II Vant";
// This text equals VTC_DESCRIPTION, so a description alone cannot tell a Skarn from a VTC.
const std::string SKARN_DESCRIPTION = "Veloma Service Chip";
const std::string VTC_DESCRIPTION = "Veloma Service Chip";
const std::string BMC_DESCRIPTION = "Baseboard Management Controller";

namespace {

// Sizes the buffer CollectPOSTSTATData lends to GetH8DataViaSkarn. Only the bare pointer is handed
// over, so the size must stay large enough for whatever reply the library can write.
enum : int { kSkarnReplyBufferSize = 255 };

// Writes to the core logger instead of the plug-in's POSTSTATMessage. FindUSBDevice uses it for
// its complaints about missing or mistyped ids.
void CoreDebug(const std::string& text) { TRootObject::GetCoreLogger()->WriteLog(ILogger::eDebug, text); }

// The one caller, IsExpectedPCIAdapter, tests for eMatch alone, so eMismatch and eFailed both
// reject the controller.
enum class EPropertyCheck { eMatch, eMismatch, eFailed };

// Reads one uint16 id of a PCI controller. Missing (status 15 or an empty
// pointer) and mistyped properties are logged; other statuses go on.
EPropertyCheck CheckPCIProperty(POSTSTATMessage* log, ICIMInstance& instance, const char* name, unsigned short wanted) {
  boost::shared_ptr<ICIMProperty> property;
  try {
    property = instance.GetProperty(name);
  } catch (const TTAVIXException& e) {
    // Not-found leaves the pointer empty for the check below. Any other status is thrown on with
    // its code only, and since FindPCIAdapter guards just its GetClass call, it ends the whole
    // scan.
    if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
      throw TTAVIXException(e.GetCode());
  }
  if (!property) {
    log->writeDebug(std::string("didn't find ") + name + " property");
    return EPropertyCheck::eFailed;
  }
  const TCIMValue value = property->GetValue();
  // A null value fails without a log line, unlike a missing or mistyped one.
  if (value.IsNull())
    return EPropertyCheck::eFailed;
  // The type is tested before the cast at the end, so the cast is applied to a uint16 value only.
  if (value.GetType() != TCIMValue::TCIMType::eUint16) {
    log->writeDebug(std::string(name) + " wasn't a uint16");
    return EPropertyCheck::eFailed;
  }
  return static_cast<unsigned short>(value) == wanted ? EPropertyCheck::eMatch : EPropertyCheck::eMismatch;
}

// The collector asks the plug-in once per class, and every ask detects the
// population anew; what the detection tells the user is told once per
// snapshot, the namespace that every ask of one run is handed. The texts
// are this file's few fixed ones.
void StatusOncePerRun(POSTSTATMessage* log, const boost::shared_ptr<ICIMNamespace>& run, const std::string& text) {
  // A weak pointer remembers the run without keeping its namespace alive. It does keep the control
  // block, so a later namespace cannot be mistaken for an earlier one that was freed, even if the
  // object lands at the same address.
  static boost::weak_ptr<ICIMNamespace> toldFor;
  static std::set<std::string> told;
  // Two pointers share an owner when neither orders before the other. A difference either way
  // means a new run, and the remembered texts are dropped.
  if (toldFor.owner_before(run) || run.owner_before(toldFor)) {
    toldFor = run;
    told.clear();
  }
  // insert reports true only for a text not yet in the set. If two detections in one run both find
  // the card silent, the first writes the status line and the second writes nothing.
  if (told.insert(text).second)
    log->writeStatus(text);
}

} // namespace

// Only stores its arguments; no detection happens here. The library pointer is not checked either:
// in CollectPOSTSTATData the collector's constructor rejects null before detection uses it.
TPOSTSTAT::TPOSTSTAT(boost::shared_ptr<ICIMNamespace> ns, SPLibrary* library, bool requestSkarn, bool requestVTC,
                     bool requestKVB, bool requestBMC)
    : fLog(POSTSTATMessage::getInstance()), fSPLibrary(library), fRequestSkarn(requestSkarn), fRequestVTC(requestVTC),
      fRequestKVB(requestKVB), fRequestBMC(requestBMC), fNamespace(ns) {}

TPOSTSTAT::~TPOSTSTAT() {}

// The card is examined first because the VTC and Skarn branches read fKVBCommunication. BMC, VTC
// and Skarn then exclude each other in that order: a machine with a BMC record is not looked up in
// the other two tables, even if its type is listed there. A card can be present alongside any of
// them.
void TPOSTSTAT::DetermineSPPopulation(std::string machineType) {
  fLog->writeVerbose("Entering DetermineSPPopulation.");
  DetermineKVBPresence();
  fLog->writeVerbose("Determining KVB population.");
  if (fKVB1Present || fKVB2Present) {
    fLog->writeDebug("KVB is present.");
    // Without drivers fKVBCommunication keeps its value and no status is written at this point;
    // only a failed communication check is told to the user here.
    if (fSPLibrary->isDotcommand()) {
      fLog->writeDebug("KVB drivers are installed.");
      if (fSPLibrary->checkSPComm()) {
        fLog->writeDebug("KVB communication is successful.");
        fKVBCommunication = true;
      } else {
        StatusOncePerRun(fLog, fNamespace, "Cannot communicate with KVB card.");
        fKVBCommunication = false;
      }
    }
  }
  fLog->writeVerbose("Determining BMC population.");
  if (IsBMCMachine()) {
    fBMCPresent = true;
    fLog->writeDebug("BMC is present.");
    // Any value other than 1 counts as no driver, and the BMC query is then skipped although the
    // BMC itself stays marked present.
    if (fSPLibrary->fIPMIDriverPresent == 1) {
      fLog->writeDebug("IPMI drivers installed.");
      fIPMIDriverInstalled = true;
    } else {
      StatusOncePerRun(fLog, fNamespace, "IPMI drivers are not installed.");
      fIPMIDriverInstalled = false;
    }
  } else if (IsVTCMachine(machineType)) {
    fVTCPresent = true;
    fLog->writeDebug("VTC is present.");
    // A VTC has no direct route in this code, so it depends wholly on the card. fKVBCommunication
    // is false when there is no card, no driver or no answer, and this branch does not tell those
    // cases apart.
    if (fKVBCommunication) {
      fLog->writeDebug("VTC communication via KVB.");
      fVTCViaKVB = true;
    } else {
      StatusOncePerRun(fLog, fNamespace, "No VTC communication because KVB drivers are not installed.");
      fVTCViaKVB = false;
    }
  } else if (IsSkarnMachine(machineType)) {
    fSkarnPresent = true;
    fLog->writeDebug("Skarn is present.");
    // With a working card the Skarn driver is not probed at all, so fSkarnDriverInstalled keeps
    // its default of false and CollectPOSTSTATData goes through the card.
    if (fKVBCommunication) {
      fLog->writeDebug("Skarn communication via KVB.");
    } else {
      fLog->writeDebug("KVB drivers are not installed.");
      if (!fSPLibrary->isSkarn()) {
        StatusOncePerRun(fLog, fNamespace, "No Skarn communication because Skarn drivers are not installed.");
        fSkarnDriverInstalled = false;
      } else {
        fSkarnDriverInstalled = true;
        const bool stopped = fSPLibrary->isWdnStop();
        // Warden counts as running only if it is not reported stopped and isZdklibrary() is true.
        // With stopped = false and isZdklibrary() = false it counts as not running. A running
        // Warden blocks the direct Skarn query later.
        if (stopped || !fSPLibrary->isZdklibrary()) {
          fLog->writeDebug("Warden is not running.");
          fWardenRunning = false;
        } else {
          StatusOncePerRun(fLog, fNamespace, "POSTSTAT is not being collected because QORV Warden is running.");
          fWardenRunning = true;
        }
      }
    }
  }
  fLog->writeDebug("Exiting DetermineSPPopulation.");
}

// A KVB1 is recognised by its PCI ids, a KVB2 by its USB device. The two searches are independent,
// so both flags can be set; the KVB2 search comes last and its type text then replaces the KVB1
// text in fKVBType.
void TPOSTSTAT::DetermineKVBPresence() {
  fLog->writeVerbose("Entered DetermineKVBPresence().");
  // A failed query leaves the code at 0, which is what the line then shows.
  unsigned short osType = 0;
  try {
    // The code feeds just the debug line below, so a failed query may be swallowed without
    // changing the detection.
    osType = TCIMSchemaHelper::GetOperatingSystemType(fNamespace);
  } catch (const TTAVIXException&) {
  }
  fLog->writeDebug("osType = " + std::to_string(osType) + ".");
  fLog->writeVerbose("FindPCIAdapter().");
  // The two zeros switch off the subsystem comparison, so vendor and device id alone decide.
  if (FindPCIAdapter(kKVBPCIVendorID, kKVB1DeviceIDUlfar, 0, 0)) {
    fKVB1Present = true;
    fKVBType = KVB_TYPE_ULFAR;
  } else if (FindPCIAdapter(kKVBPCIVendorID, kKVB1DeviceIDHalvik, 0, 0)) {
    fKVB1Present = true;
    fKVBType = KVB_TYPE_HALVIK;
  }
  fLog->writeDebug(fKVB1Present ? "This machine has an KVB1 installed." : "This machine has no KVB1.");
  // Either product id identifies a KVB2; the second is tried only when the first finds nothing. A
  // status other than not-found from the class lookup leaves this method as an exception.
  boost::shared_ptr<ICIMInstance> usb = FindUSBDevice(kKVBUSBVendorID, kKVB2USBProductID1);
  if (!usb)
    usb = FindUSBDevice(kKVBUSBVendorID, kKVB2USBProductID2);
  if (usb) {
    fLog->writeDebug("This machine has an KVB2 on it");
    fKVB2Present = true;
    // The USB device is common to both KVB2 variants. What separates them is the graphics
    // controller carrying the card's own subsystem ids: found means KORRIN, absent means SELLAM.
    if (FindPCIAdapter(kKVB2GraphicsVendorID, kKVB2GraphicsDeviceID, kKVBPCIVendorID, kKVB2PCISubsystemID)) {
      fLog->writeDebug("This machine has an KVB2 PCI on it");
      fKVBType = KVB_TYPE_KORRIN;
    } else {
      fLog->writeDebug("This machine has an KVB2 VANT on it");
      fKVBType = KVB_TYPE_SELLAM;
    }
  } else {
    fLog->writeDebug("This machine has no KVB2.");
  }
  fLog->writeVerbose("Completed DetermineKVBPresence().");
}

// The support routine takes a callback for its messages, and the lambda routes them to this
// plug-in's debug log.
bool TPOSTSTAT::IsBMCMachine() {
  return pluginsupport::HasBMCRecord([this](const std::string& text) { fLog->writeDebug(text); });
}

// Decided from the machine type table alone; no hardware is queried, so a new model needs a table
// entry.
bool TPOSTSTAT::IsVTCMachine(std::string machineType) {
  return pluginsupport::IsListedMachineType(machineType, kVTCMachineTypes);
}

bool TPOSTSTAT::IsSkarnMachine(std::string machineType) {
  return pluginsupport::IsListedMachineType(machineType, kSkarnMachineTypes);
}

// Returns the first matching controller, or an empty pointer. Any failure to get the class is
// logged and treated as no adapter, whereas exceptions from the enumeration or from reading a
// property go on to the caller.
boost::shared_ptr<ICIMInstance> TPOSTSTAT::FindPCIAdapter(unsigned short vendor, unsigned short device,
                                                          unsigned short subsystemVendor, unsigned short subsystem) {
  boost::shared_ptr<ICIMClass> cls;
  try {
    cls = fNamespace->GetClass("CIM_PCIController");
  } catch (const TTAVIXException& e) {
    fLog->writeDebug(std::string("Unable to GetClass data due to caught exception") + e.what());
    return boost::shared_ptr<ICIMInstance>();
  }
  if (!cls)
    return boost::shared_ptr<ICIMInstance>();
  std::vector<boost::shared_ptr<ICIMInstance>> instances;
  cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), true);
  for (const auto& instance : instances)
    if (IsExpectedPCIAdapter(instance, vendor, device, subsystemVendor, subsystem))
      return instance;
  return boost::shared_ptr<ICIMInstance>();
}

// Every id asked for must match. A controller with a missing or mistyped id is merely passed over,
// so the scan goes on to the next one.
bool TPOSTSTAT::IsExpectedPCIAdapter(boost::shared_ptr<ICIMInstance> instance, unsigned short vendor,
                                     unsigned short device, unsigned short subsystemVendor, unsigned short subsystem) {
  if (!instance)
    return false;
  if (CheckPCIProperty(fLog, *instance, "VendorID", vendor) != EPropertyCheck::eMatch)
    return false;
  if (CheckPCIProperty(fLog, *instance, "PciDeviceID", device) != EPropertyCheck::eMatch)
    return false;
  // Zero means "do not compare", here and for the subsystem id below. A subsystem id of 0 can
  // therefore not be demanded by a caller.
  if (subsystemVendor != 0 &&
      CheckPCIProperty(fLog, *instance, "SubsystemVendorID", subsystemVendor) != EPropertyCheck::eMatch)
    return false;
  if (subsystem != 0 && CheckPCIProperty(fLog, *instance, "SubsystemID", subsystem) != EPropertyCheck::eMatch)
    return false;
  return true;
}

// Returns the first device with both ids, or an empty pointer. A device whose id value is null is
// skipped.
boost::shared_ptr<ICIMInstance> TPOSTSTAT::FindUSBDevice(unsigned short vendor, unsigned short product) {
  const boost::shared_ptr<ICIMInstance> none;
  boost::shared_ptr<ICIMClass> cls;
  try {
    cls = fNamespace->GetClass("QORVEX_USBDevice");
  } catch (const TTAVIXException& e) {
    // A system without the class simply has no such device. Other statuses are thrown on, where
    // FindPCIAdapter would log them and report nothing found.
    if (e.GetCode() == TTAVIXStatusCode::eStatusNotFound)
      return none;
    throw TTAVIXException(e.GetCode());
  }
  if (!cls)
    return none;
  std::vector<boost::shared_ptr<ICIMInstance>> instances;
  cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(instances), true);
  // Unlike the PCI scan, a device with a missing or mistyped id ends the
  // search with nothing found.
  for (const auto& instance : instances) {
    boost::shared_ptr<ICIMProperty> vendorProperty;
    // Whatever the reason for the exception, the pointer stays empty and the property is handled
    // as missing.
    try {
      vendorProperty = instance->GetProperty("VendorID");
    } catch (const TTAVIXException&) {
    }
    if (!vendorProperty) {
      CoreDebug("basic analysis: didn't find VenderID property in QORVEX_USBDevice class.");
      return none;
    }
    const TCIMValue vendorValue = vendorProperty->GetValue();
    if (vendorValue.IsNull())
      continue;
    if (vendorValue.GetType() != TCIMValue::TCIMType::eUint16) {
      CoreDebug("basic analysis: VendorID property in QORVEX_USBDevice class wasn't a uint16");
      return none;
    }
    // The product id is read only after the vendor matches, so a malformed product id on another
    // vendor's device cannot end the search.
    if (static_cast<unsigned short>(vendorValue) != vendor)
      continue;
    boost::shared_ptr<ICIMProperty> productProperty;
    try {
      productProperty = instance->GetProperty("USBDeviceID");
    } catch (const TTAVIXException&) {
    }
    if (!productProperty) {
      CoreDebug("basic analysis: didn't find USBDeviceID property in QORVEX_USBDevice class");
      return none;
    }
    const TCIMValue productValue = productProperty->GetValue();
    if (productValue.IsNull())
      continue;
    if (productValue.GetType() != TCIMValue::TCIMType::eUint16) {
      CoreDebug("basic analysis: USBDeviceID property in QORVEX_USBDevice class wasn't a uint16");
      return none;
    }
    if (static_cast<unsigned short>(productValue) == product)
      return instance;
  }
  return none;
}

// Detects, queries what was requested and can be reached, then exports. Each query has its own
// handler, so a failure becomes a status line and the run still reaches the export with the
// records gathered so far.
void TPOSTSTAT::CollectPOSTSTATData(std::string machineType) {
  fLog->writeDebug("Entering CollectPOSTSTATData.");
  std::vector<TPOSTSTATDataContainer> results;
  // Built before the detection on purpose: it throws on a null library, and that exception is not
  // caught here, so the run stops before the library is used.
  TPOSTSTATCollector collector(fSPLibrary);
  TPOSTSTATXMLBuilder mapper;
  std::vector<boost::shared_ptr<ICIMInstance>> candidates;

  DetermineSPPopulation(machineType);
  // The builder needs the flags as detection left them, so it must come after
  // DetermineSPPopulation. The request flags are not handed over; they steer the queries below,
  // not the candidates.
  TSPBuilder builder(fBMCPresent, fVTCPresent, fSkarnPresent, fKVB1Present, fKVB2Present, fIPMIDriverInstalled,
                     fVTCViaKVB, fSkarnDriverInstalled, fKVBCommunication, fKVBType, fSPLibrary, fNamespace);
  candidates = builder.CreateSPInstances();

  if (fIPMIDriverInstalled && fRequestBMC) {
    fLog->writeDebug("Obtaining BMC data.");
    try {
      collector.GetIPMIData(&results);
    } catch (const TTAVIXException& e) {
      fLog->writeStatus(std::string("Unable to obtain BMC Data due to caught exception ") + e.what());
    }
  }
  // One card query at most is made per run, with the card itself taking precedence. If both KVB
  // and Skarn are requested, only the KVB data are read.
  if (fKVBCommunication) {
    fLog->writeDebug("Dot command is ready.");
    if (fRequestKVB) {
      fLog->writeDebug("Obtaining KVB data.");
      try {
        collector.GetKVBData(&results);
      } catch (const TTAVIXException& e) {
        fLog->writeStatus(std::string("Unable to obtain KVB Data due to caught exception ") + e.what());
      }
    } else if (fSkarnPresent && fRequestSkarn) {
      fLog->writeDebug("Obtaining Skarn data via KVB.");
      try {
        collector.GetH8DataViaKVB(&results);
      } catch (const TTAVIXException& e) {
        fLog->writeStatus(std::string("Unable to obtain Skarn Data (via KVB) due to caught exception ") + e.what());
      }
    } else if (fVTCPresent && fRequestVTC) {
      fLog->writeDebug("Obtaining VTC data via KVB.");
      try {
        collector.GetVTCDataViaKVB(&results);
      } catch (const TTAVIXException& e) {
        fLog->writeStatus(std::string("Unable to obtain VTC Data due to caught exception ") + e.what());
      }
    }
  } else if (fSkarnDriverInstalled && fRequestSkarn && !fWardenRunning) {
    fLog->writeDebug("Obtaining Skarn data directly.");
    // Zeroed so that bytes the reply does not fill have a defined value.
    unsigned char h8Data[kSkarnReplyBufferSize] = {0};
    try {
      collector.GetH8DataViaSkarn(&results, h8Data);
    } catch (const TTAVIXException& e) {
      fLog->writeStatus(std::string("Unable to obtain Skarn Data due to caught exception ") + e.what());
    }
  }
  // Runs even when the results are empty, so the candidates are handed to the export after failed
  // or skipped queries too.
  try {
    mapper.ExportXML(&results, &candidates);
  } catch (const TTAVIXException& e) {
    fLog->writeStatus(std::string("Unable to obtain ExportXML due to caught exception ") + e.what());
  }
  fLog->writeDebug("Exiting CollectPOSTSTATData.");
}
