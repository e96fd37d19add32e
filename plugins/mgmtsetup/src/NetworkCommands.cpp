// The network settings of one service processor: a summary endpoint (agent
// states, DNS, SNMP communities) and one endpoint per network interface
// (its settings and the values a DHCP server supplied to it).
#include <cstring>
#include <pluginsupport/DotReply.h>
#include <mgmtdriver/SPLibrary.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include "MgmtSetupPlugin.h"
#include "MgmtSetupTables.h"
#include "NetworkDecode.h"
#include "SPUtil.h"

using namespace NQORVTAVIX20;
using pluginsupport::EDotItemForm;
using pluginsupport::TDotItemHeader;
using pluginsupport::TDotItemReply;
using pluginsupport::TDotItemReply8;

namespace {

const char kSummaryClass[] = "QORVEX_ServProc_IPProtocolEndpoint2";
const char kEndpointClass[] = "QORVEX_ServProc_IPProtocolEndpoint";
// Used both as the buffer size and as the capacity given to sendCommand, so a reply cannot be
// declared larger than the array that receives it.
const int kReplySize = 256;
const uint8_t kRead = 2;

// The unsigned parameter widens byte values such as the node number or a header length, so they
// are formatted as numbers and not as characters.
std::string Decimal(unsigned value) { return root_sputil::dataToString<unsigned int>(value); }

// The class, or none (logged) when the namespace does not know it.
boost::shared_ptr<ICIMClass> FindClass(const TMgmtSetupPluginCallbacks& plugin,
                                       const boost::shared_ptr<ICIMNamespace>& ns, const char* name) {
  boost::shared_ptr<ICIMClass> cls;
  try {
    // When GetClass throws, the assignment never happens and cls stays empty, so an unknown class
    // and an empty result end in the same log line below.
    cls = ns->GetClass(name);
  } catch (const TTAVIXException& e) {
    // Only the not-found status is absorbed. Any other failure is rethrown and leaves
    // tcpipcommands, so no further endpoint is built in that call.
    if (e.GetCode() != TTAVIXStatusCode::eStatusNotFound)
      throw;
  }
  if (!cls)
    plugin.writeDebug(std::string("No class ") + name + " in the namespace.");
  return cls;
}

// One read into a cleared 256-byte reply; true when the card answered with
// at least one byte.
bool Read(TMgmtSetupPluginCallbacks& plugin, int32_t pathLength, const unsigned char* path, const unsigned char* data,
          unsigned char (&reply)[kReplySize], SPLibrary* spLibrary, uint8_t spInstance) {
  // The callers walk all 256 bytes and never learn the reply's real length, so the bytes after a
  // short reply must be zero and not leftovers of the stack. The parameter is a reference to an
  // array, which is why sizeof gives 256 here and not the size of a pointer.
  std::memset(reply, 0, sizeof reply);
  bool passed = false;
  const int32_t length =
      plugin.sendCommand(kRead, pathLength, 0, path, data, reply, kReplySize, &passed, spLibrary, spInstance);
  // A passed command with an empty reply counts as no data. Otherwise the cleared first byte would
  // be decoded as a real setting, for example as "Disabled" for an agent.
  return passed && length > 0;
}

void SetString(const boost::shared_ptr<ICIMInstance>& instance, const std::string& name, const std::string& value) {
  instance->SetPropertyValue(name, TCIMValue(value));
}

// One row per single-byte setting. The name serves as both property name and log label, and the
// pointers refer to the global command tables, which the row does not own.
struct TAgentState {
  const char* name;
  unsigned char* path;
  unsigned char* data;
  // Each row carries its own decoder because the trap byte has the opposite sense: a reply byte of
  // 1 gives "Disabled" for Traps but "Enabled" for SNMPv1.
  std::string (*text)(unsigned char);
};

void ReadAgentStates(TMgmtSetupPluginCallbacks& plugin, const boost::shared_ptr<ICIMInstance>& summary,
                     SPLibrary* spLibrary, uint8_t spInstance) {
  const TAgentState states[] = {
      {"Traps", cmd_trapsDisable, data_trapsDisable, netdecode::TrapStateText},
      {"SNMPv1", cmd_snmpv1Agent, data_snmpv1Agent, netdecode::AgentStateText},
      {"SNMPv3", cmd_snmpv3Agent, data_snmpv3Agent, netdecode::AgentStateText},
  };
  for (const TAgentState& s : states) {
    unsigned char reply[kReplySize];
    // The 5 is the size of all three path arrays; a row with a longer path would need its own
    // length.
    if (!Read(plugin, 5, s.path, s.data, reply, spLibrary, spInstance)) {
      plugin.writeDebug(std::string("No data retrieved for ") + s.name);
      // A setting that cannot be read leaves its property unset, and the remaining ones are still
      // tried.
      continue;
    }
    // Only the first reply byte matters here; Read has already made sure that at least one byte
    // arrived.
    const std::string state = s.text(reply[0]);
    plugin.writeDebug(std::string(s.name) + " = " + state);
    SetString(summary, s.name, state);
  }
}

void ReadDNSSummary(TMgmtSetupPluginCallbacks& plugin, const boost::shared_ptr<ICIMInstance>& summary,
                    SPLibrary* spLibrary, uint8_t spInstance) {
  unsigned char reply[kReplySize];
  // One read delivers all twelve DNS items, so a failure leaves all of these properties unset. The
  // caller still adds the summary with whatever else was read.
  if (!Read(plugin, 5, cmd_DNSConfig, data_DNSConfig, reply, spLibrary, spInstance)) {
    plugin.writeDebug("No data retrieved for DNS Configuration Summary");
    return;
  }
  struct TItem {
    const char* property;
    EDotItemForm form;
    const char* label; // of a host name's length lines
  };
  // The rows must stay in the order of the items in the reply. The position moves one item per
  // row, so a missing or swapped row would put every later value under the wrong property name.
  const TItem items[12] = {
      {"DNS", EDotItemForm::eFlag, nullptr},
      {"DNSIP1", EDotItemForm::eAddress, nullptr},
      {"DNSIP2", EDotItemForm::eAddress, nullptr},
      {"DNSIP3", EDotItemForm::eAddress, nullptr},
      {"DNSHostName1", EDotItemForm::eString, "HostName1"},
      {"DNSHostIP1", EDotItemForm::eAddress, nullptr},
      {"DNSHostName2", EDotItemForm::eString, "HostName2"},
      {"DNSHostIP2", EDotItemForm::eAddress, nullptr},
      {"DNSHostName3", EDotItemForm::eString, "HostName3"},
      {"DNSHostIP3", EDotItemForm::eAddress, nullptr},
      {"DNSHostName4", EDotItemForm::eString, "HostName4"},
      {"DNSHostIP4", EDotItemForm::eAddress, nullptr},
  };
  const TDotItemReply walk(reply, sizeof reply);
  long long p = 0;
  for (const TItem& item : items) {
    // Rows with a label are the host names; only these log their length fields, under the label
    // and not the property name.
    if (item.label) {
      const TDotItemHeader h = walk.Header(p);
      plugin.writeVerbose(std::string("[") + item.label + "] Data length = " + Decimal(h.dataLength));
      plugin.writeVerbose(std::string("[") + item.label + "] Max length of string = " + Decimal(h.maxLength));
    }
    const std::string value = walk.Text(p, item.form);
    plugin.writeDebug(std::string(item.property) + " = " + value);
    SetString(summary, item.property, value);
    // The start of the next item is worked out from the current one, so Next must run once for
    // every row, whatever its form.
    p = walk.Next(p);
  }
}

void ReadSNMPSummary(TMgmtSetupPluginCallbacks& plugin, const boost::shared_ptr<ICIMInstance>& summary,
                     SPLibrary* spLibrary, uint8_t spInstance) {
  unsigned char reply[kReplySize];
  if (!Read(plugin, 6, cmd_SNMPConfig, data_SNMPConfig, reply, spLibrary, spInstance)) {
    plugin.writeDebug("No data retrieved for SNMP Configuration Summary");
    return;
  }
  const TDotItemReply walk(reply, sizeof reply);
  long long p = 0;
  // The bound is the size of SNMPConfigSummaryStrings, whose entries name both the log lines and
  // the properties, so the three have to change together.
  for (size_t i = 0; i < 12; ++i) {
    const std::string& name = SNMPConfigSummaryStrings[i];
    const TDotItemHeader h = walk.Header(p);
    plugin.writeVerbose("[" + name + "] Vector ID = " + Decimal(h.vectorId1) + " " + Decimal(h.vectorId2));
    plugin.writeVerbose("[" + name + "] Data length = " + Decimal(h.dataLength));
    plugin.writeVerbose("[" + name + "] Max length of string = " + Decimal(h.maxLength));
    // Each community is a name and three address entries; the names are
    // secrets and never leave the plug-in in clear.
    const bool isName = i % 4 == 0;
    // Entries 0, 4 and 8 are the community names. The address entries between them are read in
    // string form too, unlike the DNS addresses, which use eAddress.
    const std::string text = walk.Text(p, EDotItemForm::eString);
    // Masking comes before both the log line and the property, so neither receives the clear name.
    // Keep any new use of the entry on value, not on text.
    const std::string value = isName ? netdecode::MaskedText(text) : text;
    plugin.writeDebug(name + " = " + value);
    SetString(summary, name, value);
    p = walk.Next(p);
  }
}

// The items of an interface reply, logged and (where the table says so)
// set on the endpoint.
void WalkInterfaceItems(const TMgmtSetupPluginCallbacks& plugin, const unsigned char* reply,
                        const netdecode::TInterfaceItem* items, size_t count,
                        const boost::shared_ptr<ICIMInstance>& endpoint) {
  // Here reply is a plain pointer, so the size must come from the constant; sizeof would give the
  // pointer's size. The caller has to pass a full kReplySize buffer.
  const TDotItemReply8 walk(reply, kReplySize);
  // This reply form does not start its items at offset 0 as the summary replies do, so the walk
  // begins at the offset the walker class defines.
  long long p = TDotItemReply8::kFirst;
  for (size_t i = 0; i < count; ++i) {
    // Stepping before each item except the first means the walk never moves beyond the last table
    // row.
    if (i > 0)
      p = walk.Next(p);
    const netdecode::TInterfaceItem& item = items[i];
    const std::string name = item.name;
    const TDotItemHeader h = walk.Header(p);
    plugin.writeVerbose("[" + name + "] Vector ID = " + Decimal(h.vectorId1) + " " + Decimal(h.vectorId2));
    // The length fields are logged for string items only; the other rules log just the vector ID
    // and the value.
    if (item.rule == netdecode::EItemRule::eString) {
      plugin.writeVerbose("[" + name + "] Data length = " + Decimal(h.dataLength));
      plugin.writeVerbose("[" + name + "] Max length of string = " + Decimal(h.maxLength));
    }
    const std::string value = netdecode::ItemText(item.rule, walk, p);
    plugin.writeDebug(name + " = " + value);
    // Items that are not stored are still decoded and logged. They also keep their place in the
    // table, because the walk has to step over them to reach the items that follow.
    if (item.stored)
      SetString(endpoint, name, value);
  }
}

} // namespace

// Builds the endpoints for whichever of the two classes GetData was asked for. A failed read only
// leaves properties out: the instance is added anyway and the result is always 0, so callers
// cannot detect missing data from the return value.
TTAVIXStatusCode TMgmtSetupPluginCallbacks::tcpipcommands(boost::shared_ptr<ICIMNamespace> ns, SPLibrary* spLibrary,
                                                          std::string mtm, std::string systemName, uint8_t spInstance) {
  writeVerbose("TMgmtSetupPluginCallbacks::tcpipcommands entered.");
  // Nodes are counted from 1 while service-processor instances start at 0: with mtm "1234",
  // instance 0 becomes node 1 and the name "1234-Node1". The reads below still take the unshifted
  // spInstance.
  const uint8_t node = static_cast<uint8_t>(spInstance + 1);
  const std::string nodeName = mtm + "-Node" + Decimal(node);

  if (fServProc_IPProtocolEndpoint2) {
    boost::shared_ptr<ICIMClass> cls = FindClass(*this, ns, kSummaryClass);
    if (cls) {
      boost::shared_ptr<ICIMInstance> summary = cls->AllocateInstance();
      summary->SetPropertyValue("CreationClassName", TCIMValue(kSummaryClass));
      summary->SetPropertyValue("SourceNode", TCIMValue(static_cast<unsigned char>(node)));
      summary->SetPropertyValue("Name", TCIMValue(nodeName));
      summary->SetPropertyValue("SystemCreationClassName", TCIMValue(TCIMSchemaHelper::GetSystemCreationClassName(ns)));
      summary->SetPropertyValue("SystemName", TCIMValue(systemName));
      // The three readers fill different properties of the same instance and do not depend on each
      // other, but all of them must run before AddToNamespace.
      ReadAgentStates(*this, summary, spLibrary, spInstance);
      ReadDNSSummary(*this, summary, spLibrary, spInstance);
      ReadSNMPSummary(*this, summary, spLibrary, spInstance);
      summary->AddToNamespace();
    }
  }

  if (fServProc_IPProtocolEndpoint) {
    for (int interfaceNumber = 1; interfaceNumber <= 2; ++interfaceNumber) {
      // The lookup is repeated for each interface, so an unknown class is logged twice and the
      // loop ends without an endpoint.
      boost::shared_ptr<ICIMClass> cls = FindClass(*this, ns, kEndpointClass);
      if (!cls)
        continue;
      boost::shared_ptr<ICIMInstance> endpoint = cls->AllocateInstance();
      endpoint->SetPropertyValue("CreationClassName", TCIMValue(kEndpointClass));
      // Both interfaces get the same Name. What tells the two endpoints apart is the "instance"
      // property, which NetworkInterface sets.
      endpoint->SetPropertyValue("Name", TCIMValue(nodeName));
      endpoint->SetPropertyValue("SystemCreationClassName",
                                 TCIMValue(TCIMSchemaHelper::GetSystemCreationClassName(ns)));
      endpoint->SetPropertyValue("SystemName", TCIMValue(systemName));
      endpoint->SetPropertyValue("SourceNode", TCIMValue(static_cast<unsigned char>(node)));
      // Both calls add to the one endpoint, which is published only after them. Their results are
      // ignored because each returns 0 even when its read fails.
      NetworkInterface(ns, endpoint, interfaceNumber, spLibrary, spInstance);
      DHCPValues(ns, endpoint, interfaceNumber, spLibrary, spInstance);
      endpoint->AddToNamespace();
    }
  }

  writeVerbose("TMgmtSetupPluginCallbacks::tcpipcommands completed.");
  return TTAVIXStatusCode(0);
}

TTAVIXStatusCode TMgmtSetupPluginCallbacks::NetworkInterface(boost::shared_ptr<ICIMNamespace>,
                                                             boost::shared_ptr<ICIMInstance> endpoint,
                                                             int interfaceNumber, SPLibrary* spLibrary,
                                                             unsigned char spInstance) {
  writeVerbose("TMgmtSetupPluginCallbacks::NetworkInterface entered.");
  const std::string number = root_sputil::dataToString<int>(interfaceNumber);
  writeDebug("instance = " + number);
  // Set before the read, so the endpoint carries its interface number even when the card gives no
  // data.
  SetString(endpoint, "instance", number);
  // The path is a shared global that keeps the last number written. Without this line, a second
  // pass over the service processors would begin with interface 2 still selected.
  cmd_NetworkInterface[3] = static_cast<unsigned char>(interfaceNumber & 0xFF);
  unsigned char reply[kReplySize];
  // The count 15 must equal the number of rows in kNetworkInterfaceItems; a larger one would read
  // past the table.
  if (Read(*this, 5, cmd_NetworkInterface, data_NetworkInterface, reply, spLibrary, spInstance))
    WalkInterfaceItems(*this, reply, netdecode::kNetworkInterfaceItems, 15, endpoint);
  else
    writeDebug("No data retrieved for Network Interface Configuration Summary for Instance #" + number);
  writeVerbose("TMgmtSetupPluginCallbacks::NetworkInterface completed.");
  return TTAVIXStatusCode(0);
}

TTAVIXStatusCode TMgmtSetupPluginCallbacks::DHCPValues(boost::shared_ptr<ICIMNamespace>,
                                                       boost::shared_ptr<ICIMInstance> endpoint, int interfaceNumber,
                                                       SPLibrary* spLibrary, unsigned char spInstance) {
  writeVerbose("TMgmtSetupPluginCallbacks::DHCPValues entered.");
  // This command has its own path array, so the number written by NetworkInterface does not reach
  // it and has to be set again here.
  cmd_DHCPValues[3] = static_cast<unsigned char>(interfaceNumber & 0xFF);
  unsigned char reply[kReplySize];
  // On success nine more properties join the endpoint; on failure the settings already placed
  // there by NetworkInterface remain untouched.
  if (Read(*this, 6, cmd_DHCPValues, data_DHCPValues, reply, spLibrary, spInstance))
    WalkInterfaceItems(*this, reply, netdecode::kDHCPValuesItems, 9, endpoint);
  else
    writeDebug("No data retrieved for DHCP Server Supplied Values for Instance #" +
               root_sputil::dataToString<int>(interfaceNumber));
  writeVerbose("TMgmtSetupPluginCallbacks::DHCPValues completed.");
  return TTAVIXStatusCode(0);
}
