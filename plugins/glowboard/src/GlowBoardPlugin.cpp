/*
 * Collects the LEDs of one snapshot for a request that names QORVEX_SP_LED and derives the
 * aggregate LEDs from the LEDs they cover. GetData settles the machine type first, since that
 * decides whether one LED is read directly, nothing is read, or the full path runs: access method,
 * sensor tables, TDataCollector, DeriveAggregateLEDs, TXMLBuilder. The record vector runs through
 * that path: the collector fills it, DeriveAggregateLEDs searches and extends it, the builder
 * exports it. One collector object serves both collections and is configured before the first. A
 * failed collection ends the request with a log line and no export.
 */
#include "GlowBoardPlugin.h"
#include <memory>
#include <sstream>
#include <boost/pointer_cast.hpp>
#include <plugin/PluginManager.h>
#include <plugin/Registration.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include <mgmtdriver/RequestsNotSent.h>
#include <pluginsupport/MachineTables.h>
#include "DataCollector.h"
#include "LogMessage.h"
#include "SensorTables.h"
#include "XMLBuilder.h"

using namespace NQORVTAVIX20;

namespace {

const char kLEDClass[] = "QORVEX_SP_LED";

// Takes a wide type so that one-byte values come out as digits: 65 gives "65", where adding the
// byte itself to a string would append "A".
std::string Decimal(unsigned value) { return std::to_string(value); }

// The first record of an LED by name and index; with `node` >= 0 only one
// of that service-processor node.
const TOutDataContainer* FindRecord(const std::vector<TOutDataContainer>& records, const TSensor& child, int node) {
  // The pointer returned aims into `records` and dies when that vector grows, so
  // DeriveAggregateLEDs is done with it before its push_back.
  for (const TOutDataContainer& r : records)
    if (r.GetLEDName() == child.fName && r.GetLEDIndex() == child.fIndex && (node < 0 || r.GetSPNodeIndex() == node))
      return &r;
  return nullptr;
}

// The cast keeps a one-byte index from being printed as a character.
void WriteSensorLine(std::ostringstream& text, const char* head, const TSensor& sensor) {
  text << head << sensor.fName << " " << static_cast<unsigned>(sensor.fIndex) << "\n";
}

} // namespace

TGlowBoardPluginCallbacks::TGlowBoardPluginCallbacks() : fPluginInstance(nullptr), fLog(nullptr) {
  // The registration result goes to the log facade before the first message is written, because
  // the facade stays silent without it.
  fPluginInstance = RegisterWithPluginManager(this, "GlowBoard");
  LogMessage::setPluginInstance(fPluginInstance);
  fLog = LogMessage::getInstance();
}

TGlowBoardPluginCallbacks::~TGlowBoardPluginCallbacks() {}

void TGlowBoardPluginCallbacks::Init() { fLog->writeDebug("Initializing Glow Board Collector"); }

void TGlowBoardPluginCallbacks::DeInit() { fLog->writeDebug("De-Initializing Glow Board Collector"); }

void TGlowBoardPluginCallbacks::GetData(boost::shared_ptr<ICIMNamespace> ns,
                                        std::vector<boost::shared_ptr<ICIMClass>>& classes) {
  fLog->writeDebug("Collecting Glow Board data.");
  // A named local, so it lives until GetData returns, whichever of the returns below is taken.
  const TIPMIRequestsNotSentNotice notSent("libglowboard", "the LEDs are missing from this snapshot");
  fLog->writeDebug("collectedClasses.size() = " + Decimal(static_cast<unsigned>(classes.size())));
  bool ledRequested = false;
  for (const auto& cls : classes) {
    const std::string name = cls->GetName(TContextMap());
    fLog->writeDebug("Current class = " + name);
    if (name == kLEDClass)
      ledRequested = true;
  }
  // Leaves before the machine type or any LED is read when the request is for other classes only.
  if (!ledRequested)
    return;

  fLog->writeVerbose("Getting MTM.");
  std::string machineType;
  try {
    machineType = TCIMSchemaHelper::GetMachineType(ns);
    fLog->writeDebug("Obtained MachineType: " + machineType);
  } catch (const TTAVIXException& e) {
    fLog->writeStatus(std::string("Unable to obtain MachineType due to caught exception ") + e.what());
    // An unknown type does not end the request: this text goes through the comparisons below and
    // on to the access method like a real type.
    machineType = "Unknown MachineType";
  }

  // This type bypasses the access method, the sensor tables and the XML builder; DoyvelLED gets
  // the namespace itself, and a failure there is only logged.
  if (machineType == kGlowBoardSingleLEDBladeType) {
    fLog->writeDebug(std::string("Collecting data for ") + kGlowBoardSingleLEDBladeName + ".");
    TDataCollector collector;
    collector.SetLEDDefaults(ns);
    try {
      collector.DoyvelLED(ns);
    } catch (const TTAVIXException&) {
      fLog->writeStatus(std::string("Failed to get ") + kGlowBoardSingleLEDBladeName + " LED.");
    }
    fLog->writeHeavyHitter("For this system, only one LED (Chassis Identify LED) is collected for GlowBoard.");
    return;
  }
  if (pluginsupport::IsListedMachineType(machineType, kGlowBoardNoBMCDataMachineTypes)) {
    fLog->writeHeavyHitter("For this system, no GlowBoard data is available from the BMC.");
    return;
  }

  TXMLBuilder builder;
  TSensorList machineSensors;
  TSensorList brennickSensors;

  fLog->writeDebug("Determining access method.");
  // Filled by GetAccessMethod and needed again far below, where it sets how many nodes get
  // aggregate records.
  unsigned char spCount = 0;
  EAccessMethod method;
  {
    // The inner scope destroys the access object before any collection starts; only the method and
    // the count outlive it.
    std::unique_ptr<TAccessMethod> access(new TAccessMethod());
    method = access->GetAccessMethod(machineType, ns, &spCount);
  }
  fLog->writeDebug("AccessMethod obtained sp instance count: " + Decimal(spCount));
  if (method == AccessMethod_None) {
    fLog->writeDebug("No access method to collect GlowBoard data.");
    return;
  }

  // The description document is a member, so what is placed in it outlasts this request, while the
  // two sensor lists are made anew each time.
  if (!GetGlowBoardSensorTables(ns, machineType, method, fPluginInstance, fGlowBoardDataDocument, machineSensors,
                                brennickSensors))
    return;

  fLog->writeDebug("Sending appropriate command.");
  TDataCollector collector;
  std::vector<TOutDataContainer> results;
  collector.SetMachineType(machineType);
  collector.SetLEDDefaults(ns);
  collector.SetIsDravel(machineType);
  collector.SetBrennickSensorList(brennickSensors);
  try {
    // The collector's settings must be in place by now. The same object is used again for a second
    // collection, for its on and off states and for GetBrennickPresent.
    results = collector.CollectData(&machineSensors, method);
  } catch (const TTAVIXException& e) {
    fLog->writeDebug(std::string("Unable to collect GlowBoard data due to caught exception ") + e.what());
    return;
  }
  // Must follow the first collection, whose records show which children are still missing, and
  // come before the export, which takes the appended records too.
  if (!DeriveAggregateLEDs(machineSensors, collector, method, spCount, results))
    return;

  fLog->writeVerbose("Printing OutDataContainerVector.");
  for (const TOutDataContainer& r : results)
    fLog->writeDebug(
        "GetOtherIdentifyingString = " + r.GetOtherIdentifyingString() +
        "\nGetNominalState = " + Decimal(r.GetNominalState()) + "\nGetSensorType = " + Decimal(r.GetSensorType()) +
        "\nGetSensorIndex = " + Decimal(r.GetSensorIndex()) + "\nGetLocationName = " + Decimal(r.GetLocationName()) +
        "\nGetLocationIndex = " + Decimal(r.GetLocationIndex()) +
        "\nGetCurrentState = " + Decimal(r.GetCurrentState()));
  const bool brennickPresent = collector.GetBrennickPresent();
  fLog->writeDebug(std::string("GetBrennickPresent() = ") + (brennickPresent ? "1" : "0"));
  builder.ExportXML(&results, ns, brennickPresent);
  fLog->writeDebug("Finished collecting Glow Board data.");
}

// Works in two passes over `sensors`: the first finds children without a record and collects them
// together, the second works out each aggregate's state per node. Until the second pass `results`
// is only read, so a false return leaves it as it was.
bool DeriveAggregateLEDs(TSensorList& sensors, TDataCollector& collector, EAccessMethod method, unsigned char spCount,
                         std::vector<TOutDataContainer>& results) {
  LogMessage* log = LogMessage::getInstance();
  log->writeDebug("Finding aggregate sensor.");
  TSensorList toCollect; // SensorListForAggregate
  for (const auto& sensor : sensors) {
    std::ostringstream text;
    if (sensor->fAccess.kAggregate) {
      WriteSensorLine(text, "Aggregate Sensor Name/Instance = ", *sensor);
      for (const auto& child : sensor->fAccess.fAggregateSensors) {
        WriteSensorLine(text, "Child Sensor Name/Instance = ", *child);
        // Node -1 accepts a record from any node, so a child seen on one node alone is not
        // collected again. A child missing under two aggregates is listed twice.
        if (FindRecord(results, *child, -1)) {
          WriteSensorLine(text, "Matching Child Sensor Name = ", *child);
        } else {
          WriteSensorLine(text, "Adding Child Sensor Name = ", *child);
          toCollect.push_back(child);
        }
      }
    }
    log->writeDebug(text.str());
  }

  // Kept apart from `results`: these records only lend their state to an aggregate and are not
  // exported as LEDs of their own.
  std::vector<TOutDataContainer> aggregatesOut;
  if (toCollect.empty()) {
    log->writeDebug("No sensor added to SensorListForAggregate");
  } else {
    std::ostringstream text;
    text << "Number of elements in SensorListForAggregate = " << toCollect.size() << ":\n";
    for (const auto& child : toCollect)
      WriteSensorLine(text, "Sensor Name/Instance = ", *child);
    log->writeDebug(text.str());
    try {
      aggregatesOut = collector.CollectData(&toCollect, method);
    } catch (const TTAVIXException& e) {
      log->writeDebug(std::string("Unable to collect GlowBoard data due to caught exception ") + e.what());
      return false;
    }
  }

  // The chip read directly is one service processor, node 0, though the
  // access method counts no card instance for it.
  const unsigned nodes = method == Generic_Skarn ? 1u : spCount;
  // Declared outside the loops, so it has to be cleared after each record; otherwise one lit
  // aggregate would light all that follow.
  bool active = false; // CurAggregateIsActive
  // One record per aggregate and node: a count of 2 with three aggregates appends six records, and
  // a count of 0 appends none unless the chip is read directly.
  for (unsigned node = 0; node < nodes; ++node) {
    for (const auto& sensor : sensors) {
      if (!sensor->fAccess.kAggregate)
        continue;
      std::ostringstream text;
      WriteSensorLine(text, "Aggregate Sensor Name/Instance = ", *sensor);
      for (const auto& child : sensor->fAccess.fAggregateSensors) {
        // One lit child settles the state, so the children after it are neither looked up nor
        // logged.
        if (active)
          break;
        WriteSensorLine(text, "Child Sensor Name/Instance = ", *child);
        const TOutDataContainer* match = FindRecord(results, *child, static_cast<int>(node));
        const char* head = "Matching Child Sensor Name = ";
        // The first collection is searched for this very node; the second is the fallback and is
        // searched without regard to node. With no second collection, a missing child passes
        // without a log line.
        if (!match && !aggregatesOut.empty()) {
          match = FindRecord(aggregatesOut, *child, -1);
          head = "Matching Child Sensor Name (in AggregatesOut) = ";
          if (!match)
            text << "Could not find child sensor for this aggregate sensor.\n";
        }
        if (match) {
          text << head << match->GetLEDName() << " " << static_cast<unsigned>(match->GetSensorIndex()) << ":"
               << static_cast<unsigned>(match->GetCurrentState()) << "\n";
          // Only the exact on state counts. Children off, on, off give an aggregate that is on; a
          // child without a record counts as not lit.
          if (match->GetCurrentState() == collector.fStateOn) {
            active = true;
            text << "Setting CurAggregateIsActive to true\n";
          }
        }
      }
      TOutDataContainer record;
      record.SetCurrentState(active ? collector.fStateOn : collector.fStateOff);
      // Everything but the current state and the node comes from the aggregate's own description,
      // not from its children.
      record.SetNominalState(sensor->fDefault.fValue);
      record.SetSensorType(sensor->fEntity.fType);
      record.SetSensorIndex(sensor->fEntity.fIndex);
      record.SetLocationName(sensor->fLocation.fName);
      record.SetLocationIndex(sensor->fLocation.fIndex);
      // The cast loses nothing, as the node stays below a one-byte count.
      record.SetSPNodeIndex(static_cast<unsigned char>(node));
      record.SetOtherIdentifyingString(sensor->fName);
      results.push_back(record);
      active = false;
      log->writeDebug(text.str());
    }
  }
  return true;
}

void GlowBoardPluginInit() { StartPlugin<TGlowBoardPluginCallbacks>("GlowBoard"); }
