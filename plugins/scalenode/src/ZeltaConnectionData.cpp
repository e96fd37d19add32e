/*
 * Turns the collected port maps into association instances, one for each cable whose two ends can
 * both be referenced. GetCIMInstances has MakeZeltaAssociation walk the shared port list;
 * GetDependantData finds the port at the far end, and GetCimVal builds a reference for either end.
 * On the way, the far port's cabling is compared with a fixed layout for the machine, and
 * differences are only logged. The ports must have been collected beforehand, as nothing here
 * reads them.
 */
#include "ZeltaConnectionData.h"
#include <algorithm>
#include <sstream>
#include <utility>
#include <tavixcore/CIMReference.h>
#include <tavixcore/TAVIXException.h>
#include "ScalenodeConstants.h"

namespace NQORVTAVIX20 {
namespace NScalenode {

namespace {

// One known cabling layout, found by bexter and nodes together. Each cable is listed once with the
// lower index first, as text, because it is compared with property text.
struct TConfiguration {
  bool bexter;       // family 21, else 11 or 12
  unsigned nodes;    // the largest chassis number
  const char* found; // the debug line
  std::vector<std::pair<const char*, const char*>> connections;
};

const std::vector<TConfiguration>& Configurations() {
  static const std::vector<TConfiguration> table = {
      {false, 1, "Found Perrow/Gandry single node", {{"0", "3"}, {"1", "4"}, {"2", "5"}}},
      {false,
       2,
       "Found Perrow/Gandry 2 nodes",
       {{"0", "9"}, {"1", "7"}, {"2", "5"}, {"3", "6"}, {"4", "10"}, {"8", "11"}}},
      {true, 2, "Found Ruvane two nodes", {{"0", "3"}, {"1", "4"}}},
      {true, 4, "Found Ruvane four nodes", {{"0", "9"}, {"1", "7"}, {"2", "5"}, {"3", "6"}, {"4", "10"}, {"8", "11"}}},
      {true,
       8,
       "Found Ruvane eight nodes",
       {{"0", "9"},
        {"1", "13"},
        {"2", "5"},
        {"3", "6"},
        {"4", "19"},
        {"7", "16"},
        {"8", "11"},
        {"10", "22"},
        {"12", "21"},
        {"14", "17"},
        {"15", "18"},
        {"20", "23"}}},
  };
  return table;
}

const char kConnectionError[] = "ZELTA Connection Association encountered an error";

// A property that the map lacks reads as empty text, so a port without PROP_MACHINE matches no
// family and is not checked.
std::string Text(const TPropertyMap& map, const std::string& key) {
  const auto it = map.find(key);
  return it == map.end() ? std::string() : it->second.ToString(10);
}

} // namespace

TZeltaConnectionData::TZeltaConnectionData(boost::shared_ptr<ICIMClass> cls, TPluginManagerProvider* provider)
    : TScalenodeData(cls, provider) {}
TZeltaConnectionData::TZeltaConnectionData(boost::shared_ptr<ICIMClass> cls) : TScalenodeData(cls) {}
TZeltaConnectionData::~TZeltaConnectionData() { fCablingTable.clear(); }

bool TZeltaConnectionData::GetCIMInstances(std::string className) {
  WriteDebug("Entering TZeltaConnectionData::GetCIMInstances routine");
  bool created = false;
  // Lets the first connection checked in this run look up its layout again.
  fLoadCablingTable = true;
  const std::vector<TPropertyMap> associations = MakeZeltaAssociation();
  for (const TPropertyMap& association : associations) {
    // A failing association is logged and the rest still follow; one success is enough for the
    // result to be true.
    try {
      GenerateCIMInstance(association, className);
      created = true;
    } catch (const TTAVIXException& e) {
      std::ostringstream text;
      text << kConnectionError << std::string(8, '\t') << "generating CIM instances for " << className
           << " Error Code: " << e.what();
      WriteStatus(text.str());
    }
  }
  WriteDebug("Exiting TZeltaConnectionData::GetCIMInstances routine");
  return created;
}

std::vector<TPropertyMap> TZeltaConnectionData::MakeZeltaAssociation() {
  WriteDebug("Entering TZeltaConnectionData::MakeZeltaAssociation routine");
  // Node IDs of the ports already walked. A cable shows up at both of its ends: with ports 0 and 3
  // joined, port 0 makes the association, and port 3 finds 0 in this list and makes none.
  std::vector<std::string> seen;
  std::vector<TPropertyMap> result;
  for (const TPropertyMap& port : fZELTAPortMapData) {
    for (const auto& property : port) {
      TCIMValue dependent, antecedent;
      bool peerFound = false;
      if (property.first == PROP_CONNTO) {
        const std::string peer = property.second.ToString(10);
        WriteDebug(" Port Connected to Node ID " + peer);
        // Skipping the lookup also skips the cabling check inside it, so a cable is not reported a
        // second time from its other end.
        if (std::find(seen.begin(), seen.end(), peer) == seen.end())
          peerFound = GetDependantData(peer, &dependent);
      }
      if (property.first == PROP_NODEID) {
        const std::string own = property.second.ToString(10);
        WriteDebug(" This Port Node ID: " + own);
        seen.push_back(own);
      }
      // If either end lacks a complete reference, no association is made.
      if (peerFound && GetCimVal(port, &antecedent)) {
        TPropertyMap association;
        association[PROP_ANTECEDENT] = antecedent;
        association[PROP_DEPENDENT] = dependent;
        result.push_back(association);
      }
    }
  }
  WriteDebug("Exiting TZeltaConnectionData::MakeZeltaAssociation routine");
  return result;
}

bool TZeltaConnectionData::GetDependantData(std::string nodeId, TCIMValue* dependent) {
  WriteDebug("Entering TZeltaConnectionData::GetDependantData routine");
  bool built = false;
  bool done = false;
  for (const TPropertyMap& port : fZELTAPortMapData) {
    for (const auto& property : port) {
      if (property.first == PROP_NODEID && property.second.ToString(10) == nodeId) {
        // The check runs on the far port's own map, and its outcome has no influence on the
        // reference built next.
        CheckForConnectionValidity(port);
        built = GetCimVal(port, dependent);
        done = true;
        break;
      }
    }
    if (done)
      break;
  }
  WriteDebug("Exiting TZeltaConnectionData::GetDependantData routine");
  // False when no port has this node ID; the dependent value is then left as it was.
  return built;
}

bool TZeltaConnectionData::GetCimVal(TPropertyMap port, TCIMValue* result) {
  WriteDebug("TZeltaConnectionData::GetCimVal:Begin");
  const std::string wanted[] = {PROP_DEVICEID, PROP_SYSNAME, PROP_SYSCREATIONCLASSNAME, PROP_CREATIONCLASSNAME};
  unsigned count = 0;
  TCIMReference reference;
  try {
    reference = TCIMReference(GetCIMClass()->GetNamespace(TContextMap()), std::map<std::string, TCIMValue>());
    // The reference points at a port, so it carries the port class name and not that of the
    // association being generated.
    reference.SetClassName(CLASS_ZELTAPORT);
  } catch (const TTAVIXException& e) {
    std::ostringstream text;
    text << kConnectionError << std::string(7, '\t') << "creating CIM reference Error Code: " << e.what();
    WriteStatus(text.str());
    return false;
  }
  for (const auto& property : port) {
    if (std::find(std::begin(wanted), std::end(wanted), property.first) == std::end(wanted))
      continue;
    ++count;
    WriteDebug("Setting Reference : " + property.first + " with " + property.second.ToString(10));
    try {
      reference.AddKeyValue(property.first, property.second);
    } catch (const TTAVIXException& e) {
      std::ostringstream text;
      text << kConnectionError << std::string(8, '\t') << "creating CIM reference Error Code: " << e.what();
      WriteStatus(text.str());
      // Dropping the count to 0 makes the test below fail, so a partly filled reference is never
      // handed out.
      count = 0;
      break;
    }
  }
  // Property names are unique within a map, so a count of 4 means that each wanted key was present
  // once.
  const bool bound = count == 4;
  if (bound)
    *result = TCIMValue(reference);
  WriteDebug("TZeltaConnectionData::GetCimVal:End");
  return bound;
}

void TZeltaConnectionData::CheckForConnectionValidity(TPropertyMap port) {
  WriteDebug("Begin: TZeltaConnectionData::CheckForConnectionValidity");
  const std::string own = Text(port, PROP_NODEID);
  const std::string peer = Text(port, PROP_CONNTO);
  const std::string family = Text(port, PROP_MACHINE);
  const std::string description = Text(port, PROP_DESCRIPTION);
  if (family != "21" && family != "11" && family != "12")
    return;
  // There is no layout for a single chassis of family 21.
  if (family == "21" && fMaxChassis == 1)
    return;
  if (fLoadCablingTable) {
    // Cleared before the search, so a machine without a layout is not looked up again in this run.
    // The layout chosen for the first port checked serves the later ones too.
    fLoadCablingTable = false;
    const TConfiguration* match = nullptr;
    for (const TConfiguration& c : Configurations()) {
      // Families 11 and 12 share their layouts: either one with two chassis selects the entry with
      // bexter false and nodes 2.
      if (c.bexter == (family == "21") && c.nodes == fMaxChassis) {
        match = &c;
        break;
      }
    }
    if (!match)
      return;
    for (const auto& connection : match->connections)
      fCablingTable.insert(std::make_pair(std::string(connection.first), std::string(connection.second)));
    WriteDebug(match->found);
  }
  // The first entry whose left side is either end of the cable decides. Where 0 belongs to 9 but
  // is joined to 7, port 0 matches as own and port 7 matches through its peer; both compare 9 with
  // 7 and report.
  for (const auto& expected : fCablingTable) {
    if (expected.first == own) {
      if (expected.second != peer) {
        const std::string finding = "Please refer Installation guide for ZELTA Port connection of " + description;
        WriteHeaviHitter(finding);
        WriteDebug(finding + ". Should be connected to index " + expected.second);
      }
      break;
    }
    if (expected.first == peer) {
      if (expected.second != own) {
        const std::string finding = "Please refer Installation Guide for ZELTA Port connection of " + description;
        WriteHeaviHitter(finding);
        WriteDebug(finding + ". Should be connected to index " + expected.second);
      }
      break;
    }
  }
  WriteDebug("End: TZeltaConnectionData::CheckForConnectionValidity");
}

} // namespace NScalenode
} // namespace NQORVTAVIX20
