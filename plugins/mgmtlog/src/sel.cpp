// libmgmtlog.pi: registration, callbacks and dispatch; the machine-type
// check and the two log readers are in sel_machine_type.cpp, sel_card.cpp
// and sel_chip.cpp.
#include "sel_support.h"

using namespace NQORVTAVIX20;
using namespace mgmtlog;

// Hooks the plug-in into its host and turns a data request into a choice between two log readers.
// MgmtLogPluginInit() hands over a table of callbacks, and qpxRegisterPlugin gets the address of
// this handle. A request enters at MgmtLogGetData, which asks getMachineType first, because a
// blade's log is not collected here, and then calls getMgmtLog. That function creates the
// SPLibrary, looks for a card before it considers the chip, and passes the library on to the
// reader it picks. Failures below the callback end up in the log, not in its return status.
TCPluginCallbacks* gMgmtLogHandle = nullptr;

// ===========================================================================
// Registration and callbacks

void MgmtLogPluginInit() {
  qpxPluginCallbacks callbacks;
  std::memset(&callbacks, 0, sizeof(callbacks));
  callbacks.size = sizeof(callbacks);
  // Two functions share this name, so the cast picks the overload that takes the handle; the table
  // must not point at the registering function itself.
  callbacks.Init = static_cast<qpxStatus (*)(TCPluginCallbacks*)>(MgmtLogPluginInit);
  callbacks.DeInit = MgmtLogPluginDeInit;
  callbacks.GetData = MgmtLogGetData;
  callbacks.GetInfo = MgmtLogGetInfo;
  if (qpxRegisterPlugin(&callbacks, &gMgmtLogHandle).status != kOk)
    Log(ILogger::eError, "Couldn't register plugin!");
}

qpxStatus MgmtLogPluginInit(TCPluginCallbacks*) { return Status(kOk); }

qpxStatus MgmtLogPluginDeInit(TCPluginCallbacks*) { return Status(kOk); }

qpxPluginInfo MgmtLogGetInfo(TCPluginCallbacks*) {
  qpxPluginInfo info;
  std::memset(&info, 0, sizeof(info));
  info.name = kName;
  info.version = kVersion;
  info.interfaceVersion = qpxPluginInterfaceVersion;
  info.type = eCollector;
  return info;
}

qpxStatus MgmtLogGetData(TCPluginCallbacks* plugin, qpxiIOHandle* output, const char** classNames, int classCount) {
  // Nothing may leave a callback into the manager.
  try {
    if (classCount > 0) {
      std::string machineType;
      if (getMachineType(plugin, &machineType).status != kOk) {
        Log(ILogger::eWarning, "Could not obtain Machine Type via SMBIOS.");
        // A failed lookup does not end the request; this text goes through the blade check in
        // place of a type.
        machineType = "No machine type found.";
      }
      Log(ILogger::eDebug, "Machine Type found is: " + machineType);
      if (IsBladeMachineType(machineType)) {
        Log(ILogger::eDebug, "This machine is a blade.");
        Log(ILogger::eHeavyHitter, "This system's system management log is only available from the Management Module.");
      } else if (getMgmtLog(plugin, output, classNames, classCount).status != kOk) {
        Log(ILogger::eError, "Error occurred while collecting sp firmware and vpd data");
      }
    }
    Log(ILogger::eDebug, "Returning from MgmtLogGetData");
  } catch (const std::exception& e) {
    Log(ILogger::eError, std::string("mgmtlog: GetData failed: ") + e.what());
  } catch (...) {
    Log(ILogger::eError, "mgmtlog: GetData failed");
  }
  return Status(kOk);
}

// ===========================================================================
// Dispatch

qpxStatus getMgmtLog(TCPluginCallbacks* plugin, qpxiIOHandle* output, const char** classNames, int classCount) {
  // Owned here for the whole dispatch: the readers get a bare pointer, and the library is deleted
  // on whichever return is taken.
  std::unique_ptr<SPLibrary> sp(new SPLibrary());
  bool cardWanted = false, chipWanted = false;
  for (int i = 0; i < classCount; ++i) {
    const char* name = classNames[i] ? classNames[i] : "";
    Log(ILogger::eDebug, std::string("Current class = ") + name);
    if (std::strcmp(name, kCardClass) == 0)
      cardWanted = true;
    else if (std::strcmp(name, kChipClass) == 0)
      chipWanted = true;
  }
  // A card shuts out the chip. With a card present and just kChipClass requested, the next block
  // is skipped and the test after it returns kOk without an instance.
  const bool card = sp->isDotcommand();
  if (card && cardWanted) {
    Log(ILogger::eDebug, "isDotcommand().");
    if (!sp->checkSPComm()) {
      Log(ILogger::eError, "Unknown Error Code, Possible causes: Driver/SP failure!");
      return Status(kFailed);
    }
    Log(ILogger::eDebug, "Getting Dotcommand log");
    return getDotcommandlog(sp.get(), plugin, output, classNames, classCount);
  }
  if (!sp->isSkarn() || !chipWanted || card) {
    Log(ILogger::eDebug, " No SP's installed on the system ");
    return Status(kOk);
  }
  // Holds back the chip reader when isWdnStop() is false and isZdklibrary() is true; the request
  // then counts as successful with no entries.
  if (!sp->isWdnStop() && sp->isZdklibrary()) {
    TRootObject::GetCoreLogger()->WriteLog(ILogger::eHeavyHitter, "VLM not collected due to Warden Service Active.");
    Log(ILogger::eHeavyHitter,
        "VLM logs are not being collected due to the presence of QORV Warden.\n"
        "To stop Warden, use command net stop wdnipc.  Then run TAVIX. Afterwards restart Warden with command "
        "net start wdnipc.");
    Log(ILogger::eWarning, "Zdklibrary present on the system..can not get VLM log");
    return Status(kOk);
  }
  Log(ILogger::eDebug, "Getting VLM log");
  return getskarnLog(sp.get(), plugin, output, classNames, classCount);
}
