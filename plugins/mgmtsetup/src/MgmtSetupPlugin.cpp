// The plug-in's entry object: registration, identity, log facade and the
// collection driver.
#include "MgmtSetupPlugin.h"

#include <memory>
#include <boost/pointer_cast.hpp>
#include <pluginsupport/LogFacade.h>
#include <mgmtdriver/SPLibrary.h>
#include <plugin/PluginManager.h>
#include <plugin/Registration.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include "MgmtSetupTables.h"
#include "SPEnviron.h"
#include "SPUtil.h"

using namespace NQORVTAVIX20;

namespace {

// The requested class names, in the order they are compared, and the flag
// each one sets.
struct TRequestedClass {
  // Compared as a whole with the class name, so a name that is the beginning of another, as with
  // the two IP endpoints, does not match by mistake.
  const char* name;
  const char* label; // in the flag dump
  // A member pointer lets this one table drive the clearing, the setting and the dump of the
  // flags.
  bool TMgmtSetupPluginCallbacks::*flag;
};
// A flag without a row here would be neither cleared between runs nor set by a request. Because
// names are compared whole, the order affects only the dump.
const TRequestedClass kRequestedClasses[] = {
    {"QORVEX_SP_ComputerSystem", "fSP_ComputerSystem = ", &TMgmtSetupPluginCallbacks::fSP_ComputerSystem},
    {"QORVEX_ServProc_IPProtocolEndpoint2",
     "fServProc_IPProtocolEndpoint2 = ", &TMgmtSetupPluginCallbacks::fServProc_IPProtocolEndpoint2},
    {"QORVEX_ServProc_IPProtocolEndpoint",
     "fServProc_IPProtocolEndpoint = ", &TMgmtSetupPluginCallbacks::fServProc_IPProtocolEndpoint},
    {"QORVEX_ServProc_DialProtocolEndpoint3",
     "fServProc_DialProtocolEndpoint3 = ", &TMgmtSetupPluginCallbacks::fServProc_DialProtocolEndpoint3},
    {"QORVEX_ServProc_DialProtocolEndpoint1",
     "fServProc_DialProtocolEndpoint1 = ", &TMgmtSetupPluginCallbacks::fServProc_DialProtocolEndpoint1},
    {"QORVEX_ServProc_DialProtocolEndpoint2",
     "fServProc_DialProtocolEndpoint2 = ", &TMgmtSetupPluginCallbacks::fServProc_DialProtocolEndpoint2},
    {"QORVEX_ServProc_DialProtocolEndpoint4",
     "fServProc_DialProtocolEndpoint4 = ", &TMgmtSetupPluginCallbacks::fServProc_DialProtocolEndpoint4},
    {"QORVEX_SP_NumericSensor", "fSP_NumericSensor = ", &TMgmtSetupPluginCallbacks::fSP_NumericSensor},
};

// The integrated processor's machine family by position in MachineTypeArray.
const ESkarn_Machines kFamilyOfPosition[Max_Num_Machines] = {Skarn_Velmar, Skarn_Velmar, Skarn_Velmar,
                                                             Skarn_Fennic, Skarn_Fennic, Skarn_Kirran,
                                                             Skarn_Blade,  Skarn_Blade,  Skarn_Blade};

// The management card's liveness command 1.1.
const unsigned char kLivenessPath[2] = {0x01, 0x01};
const unsigned char kNoData[1] = {0};
// Both the size of the reply buffer on the stack and the capacity told to the driver, so the two
// cannot drift apart.
const int kLivenessCapacity = 4096;

} // namespace

TMgmtSetupPluginCallbacks::TMgmtSetupPluginCallbacks() {
  // The provider kept here decides how write logs and is handed to the sensor object during
  // collection.
  fPluginProvider = RegisterWithPluginManager(this, "MgmtSetup");
}

TMgmtSetupPluginCallbacks::~TMgmtSetupPluginCallbacks() {}

qpxPluginType TMgmtSetupPluginCallbacks::GetType() { return eCollector; }
std::string TMgmtSetupPluginCallbacks::GetName() { return "SP Configuration"; }
std::string TMgmtSetupPluginCallbacks::GetVersion() { return kPluginVersion; }
std::string TMgmtSetupPluginCallbacks::GetInterfaceVersion() { return qpxPluginInterfaceVersion; }
// The object ends itself, so it must have been created with new, and nobody may touch it after
// this call.
void TMgmtSetupPluginCallbacks::PrepareForUnload() { delete this; }
void TMgmtSetupPluginCallbacks::Init() { writeDebug("Initializing Service Processor Configuration Collector"); }
void TMgmtSetupPluginCallbacks::DeInit() { writeDebug("De-Initializing Service Processor Configuration Collector"); }

int32_t TMgmtSetupPluginCallbacks::CreateQORVEXSystemDevice(boost::shared_ptr<ICIMNamespace>) { return 0; }

// ---------------------------------------------------------------------------
// Log facade

void TMgmtSetupPluginCallbacks::write(std::string text, ILogger::ETAVIXLogSeverity severity) const {
  // The last argument tells the facade whether the plug-in has no provider, which is the case when
  // registration returned null.
  pluginsupport::WriteFacadeLog(text, severity, fPluginProvider == nullptr);
}
void TMgmtSetupPluginCallbacks::writeError(std::string text) const { write(std::move(text), ILogger::eError); }
void TMgmtSetupPluginCallbacks::writeWarning(std::string text) const { write(std::move(text), ILogger::eWarning); }
void TMgmtSetupPluginCallbacks::writeStatus(std::string text) const { write(std::move(text), ILogger::eStatus); }
void TMgmtSetupPluginCallbacks::writeDebug(std::string text) const { write(std::move(text), ILogger::eDebug); }
void TMgmtSetupPluginCallbacks::writeVerbose(std::string text) const { write(std::move(text), ILogger::eVerbose); }
void TMgmtSetupPluginCallbacks::writeHeavyHitter(std::string text) const {
  write(std::move(text), ILogger::eHeavyHitter);
}

// ---------------------------------------------------------------------------
// Collection driver

void TMgmtSetupPluginCallbacks::ClearRequestFlags() {
  // The flags are members and outlive a run; without this, classes requested last time would be
  // collected again.
  for (const TRequestedClass& c : kRequestedClasses)
    this->*c.flag = false;
}

// Finds the system's names, turns the requested classes into flags and then takes one of two
// routes: management cards if the driver reports them, otherwise the on-board sensor chip. Failed
// steps are mostly logged and passed over, so a return does not mean that data was collected.
void TMgmtSetupPluginCallbacks::GetData(boost::shared_ptr<ICIMNamespace> ns,
                                        std::vector<boost::shared_ptr<ICIMClass>>& classes) {
  writeDebug("MgmtSetup plugin begin execution.");
  std::string mtm;
  std::string systemName;

  // A failure here is not fatal. The placeholder text goes into the keys instead, so a dial
  // endpoint of the first card would be named "Unknown MTM-Node1".
  try {
    mtm = TCIMSchemaHelper::GetMTM(ns);
    writeDebug("Obtained MTM.");
    writeDebug(mtm);
  } catch (const TTAVIXException& e) {
    writeStatus(std::string("Unable to obtain MTM due to caught exception ") + e.what());
    mtm = "Unknown MTM";
  }
  // Tried separately from the MTM, so that losing one name does not lose the other.
  try {
    systemName = TCIMSchemaHelper::GetSystemName(ns);
    writeDebug("Obtained SystemName.");
    writeDebug(systemName);
  } catch (const TTAVIXException& e) {
    writeStatus(std::string("Unable to obtain SystemName due to caught exception ") + e.what());
    systemName = "Unknown SystemName";
  }

  // Has to come before the loop, which only ever sets flags to true.
  ClearRequestFlags();
  for (const auto& cls : classes) {
    const std::string name = cls->GetName(TContextMap());
    writeDebug("Current class = " + name);
    for (const TRequestedClass& c : kRequestedClasses) {
      if (name == c.name) {
        this->*c.flag = true;
        // The names in the table are all different, so no later row could match.
        break;
      }
    }
  }
  std::string flags;
  for (const TRequestedClass& c : kRequestedClasses) {
    // Puts the line break between entries only, so the dump is a single log message without an
    // empty first line.
    if (!flags.empty())
      flags += "\n";
    flags += c.label + root_sputil::dataToString<bool>(this->*c.flag);
  }
  writeDebug(flags);

  // The sensor object is declared first so that, on every way out, the
  // access object is released before the sensor object ends.
  std::unique_ptr<TSPEnviron> environ;
  std::unique_ptr<SPLibrary> spLibrary(new SPLibrary());
  // Gets a bare pointer to the access object; ownership stays with spLibrary in this method.
  environ.reset(new TSPEnviron(ns, spLibrary.get(), fPluginProvider));

  writeDebug("Max_Num_Machines = " + root_sputil::dataToString<int>(Max_Num_Machines) +
             " sizeof(MachineTypeArray) = " + root_sputil::dataToString<size_t>(sizeof(MachineTypeArray)) +
             ", sizeof(char*) = " + root_sputil::dataToString<size_t>(sizeof(char*)));

  // Cards take precedence: when they are reported, the sensor chip is not tried, even if no card
  // answers. The chip route also needs a request for numeric sensors, since it yields nothing
  // else.
  if (spLibrary->isDotcommand()) {
    writeDebug("KVB is present on board. Begin collecting TCPIP and dial settings data.");
    if (!spLibrary->checkSPComm()) {
      writeError("Could not communicate with KVB card.");
      // Keeps the same release order as the other exits, access object first and sensor object
      // second.
      spLibrary.reset();
      environ.reset();
      return;
    }
    CollectManagementCards(ns, spLibrary.get(), *environ, mtm, systemName);
  } else if (spLibrary->isSkarn() && fSP_NumericSensor) {
    writeDebug("VLM is present on board.");
    // The chip may be used unless the management agent holds it: collect
    // when the agent is stopped or its library is absent.
    if (!spLibrary->isWdnStop() && spLibrary->isZdklibrary()) {
      writeDebug("ZDK Library is present on board.");
      writeHeavyHitter("VLM environmental data is not being collected due to the presence of QORV Warden.\n"
                       "To stop Warden, use command net stop wdnipc.  Then run TAVIX.  Afterwards restart "
                       "Warden with command net start wdnipc.");
      writeWarning("Zdklibrary is present on the system. Cannot collect VLM data.");
      // The method goes on to the common end, where spLibrary is reset again; resetting an empty
      // unique_ptr does nothing.
      spLibrary.reset();
    } else {
      writeDebug("Collecting VLM data. (No Zdklibrary on board).");
      // The first four characters are the machine type. A shorter mtm is used whole, and an empty
      // one does not throw, because the start position is 0.
      const std::string machineType = mtm.substr(0, 4);
      int match = -1;
      for (int i = 0; i < Max_Num_Machines; ++i) {
        writeDebug(std::string("CurrentMachineTypeArray = ") + MachineTypeArray[i]);
        // One side is a std::string, so this compares the characters and not the pointers.
        if (machineType == MachineTypeArray[i]) {
          writeStatus("Found matching VLM machine type");
          writeVerbose("VLM machine type index=" + root_sputil::dataToString<int>(i));
          match = i;
          break;
        }
      }
      // Without a match there is no family to index, and the sensors could not be read; both
      // objects are released before leaving.
      if (match < 0) {
        writeStatus("No matching VLM machine was found.");
        spLibrary.reset();
        environ.reset();
        return;
      }
      // The two arrays are parallel: a match at position 4 gives Skarn_Fennic, one at 5
      // Skarn_Kirran. A machine type added to one needs its family at the same position in the
      // other.
      const ESkarn_Machines family = kFamilyOfPosition[match];
      writeDebug("VLM_Type = " + root_sputil::dataToString<int>(family));
      // A non-zero result is only logged. The remaining sensor kinds are still read, and all three
      // exports below still run after the readings.
      if (environ->GetSkarnVoltage(family) != 0)
        writeDebug("Did not obtain all Skarn Voltage data");
      if (environ->GetSkarnFan(family) != 0)
        writeDebug("Did not obtain all VLM Fan data");
      if (environ->GetSkarnTemperature(family) != 0)
        writeDebug("Did not obtain all VLM Temperature data");
      environ->ExportSkarnVoltages();
      environ->ExportSkarnFans();
      environ->ExportSkarnTemps();
      writeDebug("Complete collection of VLM data.");
    }
  } else {
    writeDebug("No KVB on board. No VLM on board.");
  }

  // Released before environ, in the order described where the two are declared.
  spLibrary.reset();
  writeDebug("MgmtSetup plugin execution complete.");
  environ.reset();
}

void TMgmtSetupPluginCallbacks::CollectManagementCards(boost::shared_ptr<ICIMNamespace> ns, SPLibrary* spLibrary,
                                                       TSPEnviron& environ, const std::string& mtm,
                                                       const std::string& systemName) {
  // Cards are addressed as 0 to count - 1; the count is held in one byte, as is the instance
  // number passed to the driver.
  const uint8_t count = static_cast<uint8_t>(spLibrary->discoverSPs());
  writeDebug("DiscoverSPs() found SPinstance#: " + root_sputil::dataToString<unsigned int>(count));
  int32_t status = 0;
  for (unsigned int i = 0; i < count; ++i) {
    const uint8_t instance = static_cast<uint8_t>(i);
    bool alive;
    {
      unsigned char reply[kLivenessCapacity] = {};
      int length = 0;
      dotCmd liveness(2, 2, 0, kLivenessPath, kNoData);
      // Only the pass or fail result matters here; the reply's content is not examined.
      alive = spLibrary->sendDotCommand(&liveness, reply, &length, instance, kLivenessCapacity);
    }
    writeDebug("Checking dotCmd for spInstance#: " + root_sputil::dataToString<unsigned int>(i) +
               ". cmd_passed = " + root_sputil::dataToString<bool>(alive));
    // A silent card is passed over so that the cards after it still get their turn.
    if (!alive)
      continue;
    // Each card takes one branch, the first that was requested: IP settings, then dial settings,
    // then sensors, then the computer system. With IP and dial classes requested together, only
    // the IP branch runs.
    if (fServProc_IPProtocolEndpoint2 || fServProc_IPProtocolEndpoint) {
      status = tcpipcommands(ns, spLibrary, mtm, systemName, instance);
      if (status != 0)
        writeDebug("Did not obtain all tcpip info.");
    } else if (fServProc_DialProtocolEndpoint1 || fServProc_DialProtocolEndpoint2 || fServProc_DialProtocolEndpoint3 ||
               fServProc_DialProtocolEndpoint4) {
      status = dialcommands(ns, spLibrary, mtm, systemName, instance);
      if (status != 0)
        writeDebug("Did not obtain all dial info.");
    } else if (fSP_NumericSensor) {
      // Must be set before the three reads below, which take no card number of their own.
      environ.fSPInstance = instance;
      writeDebug("Begin collecting KVB Environmental data.");
      if (environ.GetKVBVoltage() != 0)
        writeDebug("Did not obtain all KVB Voltage data");
      if (environ.GetKVBTemps() != 0)
        writeDebug("Did not obtain all KVB Temperature data");
      if (environ.GetKVBFans() != 0)
        writeDebug("Did not obtain all KVB Fan data");
    } else if (fSP_ComputerSystem) {
      status = CreateQORVEXComputerSystem(ns, systemName, spLibrary, instance);
      if (status != 0)
        writeStatus("Could not create QORVEX_SP_ComputerSystem class");
    }
  }
  // Exporting comes after the loop and happens once per run, not once per card, so the reads for
  // the individual cards are finished by then.
  if (fSP_NumericSensor) {
    environ.ExportKVBVoltages();
    environ.ExportKVBTemps();
    environ.ExportKVBFans();
  }
  writeDebug("KVB collection complete.");
}
