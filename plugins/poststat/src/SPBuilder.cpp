/*
 * Builds the in-memory candidate instances for the service processors the flags say are present.
 * CreateSPInstances settles the system name, then chooses between a layout with a management card,
 * which may have several nodes, and one without, which yields a single processor at most. Create
 * fills in the identifying properties of each instance. Nothing here is added to the namespace;
 * TPOSTSTATXMLBuilder does that for candidates whose class and node match a record.
 */
#include "SPBuilder.h"

#include <tavixcore/CIMValue.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include <mgmtdriver/SPLibrary.h>
#include "POSTSTAT.h"

using namespace NQORVTAVIX20;

TSPBuilder::TSPBuilder(bool bmcPresent, bool vtcPresent, bool skarnPresent, bool kvb1Present, bool kvb2Present,
                       bool ipmiDriverInstalled, bool vtcViaKVB, bool skarnDriverInstalled, bool kvbCommunication,
                       std::string kvbType, SPLibrary* library, boost::shared_ptr<ICIMNamespace> ns)
    : fBMCPresent(bmcPresent), fVTCPresent(vtcPresent), fSkarnPresent(skarnPresent), fKVB1Present(kvb1Present),
      fKVB2Present(kvb2Present), fIPMIDriverInstalled(ipmiDriverInstalled), fVTCViaKVB(vtcViaKVB),
      fSkarnDriverInstalled(skarnDriverInstalled), fKVBCommunication(kvbCommunication), fKVBType(kvbType),
      fSPLibrary(library), fNamespace(ns) {
  fLog = POSTSTATMessage::getInstance();
}

void TSPBuilder::Create(std::vector<boost::shared_ptr<ICIMInstance>>& list, const std::string& className,
                        unsigned char node, const std::string& name, const std::string& description) {
  boost::shared_ptr<ICIMClass> cls = fNamespace->GetClass(className, TContextMap());
  // The classes are the plug-in's own; a namespace without them is broken.
  if (!cls)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  boost::shared_ptr<ICIMInstance> instance = cls->AllocateInstance(TContextMap());
  if (!instance)
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  // CreationClassName and SourceNode are the pair PopulateSPInstance matches on, so they must hold
  // the exact class name and the node as an unsigned char.
  instance->SetPropertyValue("CreationClassName", TCIMValue(className), TContextMap());
  instance->SetPropertyValue("SourceNode", TCIMValue(node), TContextMap());
  instance->SetPropertyValue("Name", TCIMValue(name), TContextMap());
  if (!description.empty())
    instance->SetPropertyValue("Description", TCIMValue(description), TContextMap());
  list.push_back(instance);
}

std::vector<boost::shared_ptr<ICIMInstance>> TSPBuilder::CreateSPInstances() {
  fLog->writeVerbose("CreateSPInstances() entered.");
  std::vector<boost::shared_ptr<ICIMInstance>> list;
  std::string systemName;
  try {
    systemName = TCIMSchemaHelper::GetSystemName(fNamespace);
  } catch (const TTAVIXException& e) {
    fLog->writeStatus(std::string("Unable to obtain SystemName due to caught exception ") + e.what());
    // The placeholder keeps the instances coming: their names start with it, and matching does not
    // use the name.
    systemName = "Unknown SystemName";
  }
  fLog->writeDebug("Obtained SystemName: " + systemName);

  if (fKVB1Present || fKVB2Present) {
    // Without card communication one node is assumed, so a card that is present still gets its
    // instance.
    unsigned count = 1;
    if (fKVBCommunication) {
      // A negative count means no card node, not 255 of them.
      const int discovered = fSPLibrary->discoverSPs();
      // The mask keeps the count within 0 to 255, so node fits an unsigned char: 3 stays 3, and -1
      // gives 0.
      count = discovered < 0 ? 0u : static_cast<unsigned>(discovered) & 0xFFu;
    }
    // The counter is wider than the node number because an unsigned char could never exceed a
    // count of 255 and the loop would not end. With 2 nodes, a Skarn and a BMC, the list is KVB 1,
    // Skarn 1, KVB 2, Skarn 2, BMC.
    for (unsigned n = 1; n <= count; ++n) {
      const unsigned char node = static_cast<unsigned char>(n);
      fLog->writeVerbose("Creating KVB instances.");
      std::string name = systemName + ":KVB_Node" + std::to_string(n);
      fLog->writeVerbose("FinalSystemName = " + name);
      Create(list, "QORVEX_KVB_ComputerSystem", node, name, fKVBType);
      fLog->writeVerbose("Created KVB instances.");
      if (fSkarnPresent) {
        name = systemName + ":Skarn_Node" + std::to_string(n);
        fLog->writeVerbose("Creating Skarn instances.");
        Create(list, "QORVEX_Skarn_ComputerSystem", node, name, SKARN_DESCRIPTION);
        fLog->writeVerbose("Created Skarn instances.");
      } else if (fVTCPresent) {
        name = systemName + ":VTC_Node" + std::to_string(n);
        fLog->writeVerbose("Creating VTC instances.");
        Create(list, "QORVEX_VTC_ComputerSystem", node, name, VTC_DESCRIPTION);
        fLog->writeVerbose("Created VTC instances.");
      }
    }
    // Outside the loop: the controller gets one instance at node 1 however many card nodes there
    // are, even when the count is 0.
    if (fBMCPresent) {
      const std::string name = systemName + ":BMC_Node1";
      fLog->writeVerbose("Creating BMC instances. FinalSystemName = " + name);
      Create(list, "QORVEX_BMC_ComputerSystem", 1, name, BMC_DESCRIPTION);
      fLog->writeVerbose("Created BMC instances.");
    }
  } else if (fSkarnPresent) {
    // Without a card, the first of Skarn, VTC and BMC that is present is the only instance made;
    // with none of them the list stays empty.
    const std::string name = systemName + ":Skarn_Node01";
    fLog->writeVerbose("Creating Skarn instance. FinalSystemName = " + name);
    Create(list, "QORVEX_Skarn_ComputerSystem", 1, name, SKARN_DESCRIPTION);
    fLog->writeVerbose("Created Skarn instance.");
  } else if (fVTCPresent) {
    const std::string name = systemName + ":VTC_Node01";
    fLog->writeVerbose("Creating VTC instance. FinalSystemName = " + name);
    Create(list, "QORVEX_VTC_ComputerSystem", 1, name, VTC_DESCRIPTION);
    fLog->writeVerbose("Created VTC instance.");
  } else if (fBMCPresent) {
    const std::string name = systemName + ":BMC_Node01";
    fLog->writeVerbose("Creating BMC instance. FinalSystemName = " + name);
    Create(list, "QORVEX_BMC_ComputerSystem", 1, name, BMC_DESCRIPTION);
    fLog->writeVerbose("Created BMC instance.");
  }
  fLog->writeVerbose("CreateSPInstances() completed.");
  return list;
}
