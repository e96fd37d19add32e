/*
 * Registers the entry object with the plug-in manager and answers its data requests. GetData reads
 * the requested class names and takes one of two paths: firmware associations through
 * TSystemFirmware, or a self-test run through TPOSTSTAT, never both in one call. A TTAVIXException
 * from the machine type lookup or from the run itself is logged in GetData and does not reach the
 * caller.
 */
#include "POSTSTATPlugin.h"

#include <memory>
#include <boost/pointer_cast.hpp>
#include <tavixcore/RootObject.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include <mgmtdriver/RequestsNotSent.h>
#include <mgmtdriver/SPLibrary.h>
#include <plugin/PluginManager.h>
#include <plugin/Registration.h>
#include "POSTSTAT.h"
#include "SystemFirmware.h"

using namespace NQORVTAVIX20;

TPOSTSTATPluginCallbacks::TPOSTSTATPluginCallbacks() {
  // Registration comes first because its result is what the log facade is given; a null result is
  // kept and makes Registered return false.
  fProvider = RegisterWithPluginManager(this, "POSTSTAT");
  POSTSTATMessage::setPluginInstance(fProvider);
  fLog = POSTSTATMessage::getInstance();
}

void TPOSTSTATPluginCallbacks::Init() { fLog->writeDebug("Initializing POSTSTAT Collector"); }

void TPOSTSTATPluginCallbacks::DeInit() { fLog->writeDebug("De-Initializing POSTSTAT Collector"); }

void TPOSTSTATPluginCallbacks::GetData(boost::shared_ptr<ICIMNamespace> ns,
                                       std::vector<boost::shared_ptr<ICIMClass>>& classes) {
  fLog->writeDebug("Collecting POSTSTAT data.");
  const TIPMIRequestsNotSentNotice notSent("libpoststat", "the controller's self test is missing from this snapshot");
  bool requestSkarn = false, requestVTC = false, requestKVB = false, requestBMC = false;
  bool firmwareRequested = false;
  // For the processor classes this only marks what was asked for; a class name outside these five
  // is passed over. The firmware class is handled at once, inside the loop.
  for (const auto& cls : classes) {
    const std::string name = cls->GetName(TContextMap());
    fLog->writeDebug("Current class = " + name);
    if (name == "QORVEX_Skarn_ComputerSystem") {
      requestSkarn = true;
    } else if (name == "QORVEX_VTC_ComputerSystem") {
      requestVTC = true;
    } else if (name == "QORVEX_KVB_ComputerSystem") {
      requestKVB = true;
    } else if (name == "QORVEX_BMC_ComputerSystem") {
      requestBMC = true;
    } else if (name == "QORVEX_SPSystemFirmware") {
      firmwareRequested = true;
      std::unique_ptr<TSystemFirmware> firmware(new TSystemFirmware(cls, fProvider, ns));
      if (firmware->GetCIMInstances())
        fLog->writeDebug("Data collected for QORVEX_SPSystemFirmware class");
      else
        fLog->writeDebug("Data not collected for QORVEX_SPSystemFirmware class");
    }
  }
  // One firmware class in the list is enough to skip the self test, even when processor classes
  // were requested beside it.
  if (!firmwareRequested) {
    fLog->writeVerbose("Getting MachineType.");
    std::string machineType;
    try {
      machineType = TCIMSchemaHelper::GetMachineType(ns);
      fLog->writeDebug("Obtained MachineType: " + machineType);
    } catch (const TTAVIXException& e) {
      fLog->writeStatus(std::string("Unable to obtain MachineType due to caught exception ") + e.what());
      // The run goes ahead without a real machine type; TPOSTSTAT is handed this text instead.
      machineType = "Unknown MachineType";
    }
    // Freed on every way out, whatever passes through.
    std::unique_ptr<SPLibrary> library(new SPLibrary());
    try {
      TPOSTSTAT run(ns, library.get(), requestSkarn, requestVTC, requestKVB, requestBMC);
      run.CollectPOSTSTATData(machineType);
      library.reset();
    } catch (const TTAVIXException& e) {
      fLog->writeStatus(std::string("Unable to obtain POSTSTATInstance data due to caught exception ") + e.what());
      library.reset();
    }
  }
  fLog->writeDebug("Finished collecting POSTSTAT data.");
}

void POSTSTATPluginInit() { StartPlugin<TPOSTSTATPluginCallbacks>("POSTSTAT"); }
