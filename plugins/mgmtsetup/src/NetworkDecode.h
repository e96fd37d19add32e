#pragma once
// How the management card's network settings become the texts that the
// plug-in logs and stores. Plain functions over an item's bytes: the bytes an
// item lacks read as 0, and a code outside its table gives "None".
#include <cstddef>
#include <string>
#include <vector>
#include <pluginsupport/DotReply.h>

namespace netdecode {

// Single-byte agent states. The trap setting reads a disable switch, so its
// byte has the opposite sense of the agents' bytes.
std::string AgentStateText(unsigned char byte); // non-zero: "Enabled"
std::string TrapStateText(unsigned char byte);  // non-zero: "Disabled"

// Codes of the interface settings reply.
std::string LineTypeText(unsigned char code);
std::string LANDataRateText(unsigned char code);
std::string DuplexText(unsigned char code);
std::string DHCPEnabledText(unsigned char code);
std::string PPPModemCOMPortText(unsigned char code);
std::string PPPAuthenticationProtocolText(unsigned char code);

// Over an item's data bytes (missing bytes read as 0).
std::string EnabledText(const std::vector<unsigned char>& data);   // byte 0 non-zero: "Enabled"
std::string AddressText(const std::vector<unsigned char>& data);   // 10.1.0.0
std::string DottedMACText(const std::vector<unsigned char>& data); // 2.0.10.27.255.0
std::string HexMACText(const std::vector<unsigned char>& data);    // 00:1A:64:01:AB:CD
std::string MTUText(const std::vector<unsigned char>& data);       // "255 bytes"

// A community name as it may be shown: one "*" per byte.
std::string MaskedText(const std::string& text);

// The items of the interface settings and DHCP values replies, in reply
// order.
enum class EItemRule {
  eLineType,
  eEnabled,
  eString,
  eAddress,
  eLANDataRate,
  eDuplex,
  eDottedMAC,
  eDHCPEnabled,
  eHexMAC,
  ePPPModemCOMPort,
  eMTU,
  ePPPAuthenticationProtocol
};
struct TInterfaceItem {
  const char* name;
  EItemRule rule;
  bool stored; // set on the instance, or only logged
};
extern const TInterfaceItem kNetworkInterfaceItems[15];
extern const TInterfaceItem kDHCPValuesItems[9];

// The value text of the item whose data-length byte is at `p`.
std::string ItemText(EItemRule rule, const NQORVTAVIX20::pluginsupport::TDotItemReply8& reply, long long p);

} // namespace netdecode
