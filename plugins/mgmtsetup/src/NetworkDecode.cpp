/*
 * Turns the raw bytes of network replies into the texts that are logged and set as properties. Two
 * item tables list, in reply order, each item's name, its decoding rule and whether it is stored.
 * The interface walk in NetworkCommands.cpp steps through a reply alongside one of these tables
 * and calls ItemText, which picks the decoder from the rule. Code values go through a
 * bounds-checked lookup that falls back to "None", and bytes absent from an item count as zero.
 * Nothing here keeps state between calls.
 */
#include "NetworkDecode.h"

#include <cstdio>

namespace netdecode {

namespace {

// Reading past the end gives 0, so the decoders accept short or empty items without checking sizes
// themselves.
unsigned char Byte(const std::vector<unsigned char>& data, size_t i) { return i < data.size() ? data[i] : 0; }

// The text of `code` in a table indexed from 0; "None" past its end or where
// the table has no entry.
std::string CodeText(unsigned char code, const char* const* table, size_t size) {
  // The size test must come first, as the code is taken straight from the reply. The null test
  // matters too: a std::string must not be built from a null pointer.
  if (code < size && table[code] != nullptr)
    return table[code];
  return "None";
}

} // namespace

std::string AgentStateText(unsigned char byte) { return byte != 0 ? "Enabled" : "Disabled"; }
// The byte reports whether traps are disabled, so its sense is the reverse of AgentStateText.
std::string TrapStateText(unsigned char byte) { return byte != 0 ? "Disabled" : "Enabled"; }

std::string LineTypeText(unsigned char code) {
  // The null entry keeps the codes aligned with the index, as they start at 1: code 2 gives "Token
  // Ring", while 0 and 4 both give "None".
  static const char* const kTable[] = {nullptr, "Ethernet", "Token Ring", "PPP"};
  return CodeText(code, kTable, sizeof kTable / sizeof kTable[0]);
}

std::string LANDataRateText(unsigned char code) {
  // The rates are in the card's order, not ascending.
  static const char* const kTable[] = {"None", "4M", "16M", "10M", "100M", "Auto"};
  // Code 3 gives "10M" and code 5 "Auto"; code 6 is past the end and gives "None", the same text
  // as code 0.
  return CodeText(code, kTable, sizeof kTable / sizeof kTable[0]);
}

std::string DuplexText(unsigned char code) {
  static const char* const kTable[] = {nullptr, "Full", "Half", "Auto"};
  return CodeText(code, kTable, sizeof kTable / sizeof kTable[0]);
}

std::string DHCPEnabledText(unsigned char code) {
  // Code 0 has a meaning of its own here, so an item without data reads as "DHCP Disabled" and not
  // as "None".
  static const char* const kTable[] = {"DHCP Disabled", "DHCP Enabled", "DHCP then try static IP configuration"};
  return CodeText(code, kTable, sizeof kTable / sizeof kTable[0]);
}

std::string PPPModemCOMPortText(unsigned char code) {
  static const char* const kTable[] = {nullptr, "COM1"};
  return CodeText(code, kTable, sizeof kTable / sizeof kTable[0]);
}

std::string PPPAuthenticationProtocolText(unsigned char code) {
  static const char* const kTable[] = {nullptr, "PAP Only", "CHAP Only", "Allow PAP"};
  return CodeText(code, kTable, sizeof kTable / sizeof kTable[0]);
}

std::string EnabledText(const std::vector<unsigned char>& data) {
  return NQORVTAVIX20::pluginsupport::DotItemText(data, NQORVTAVIX20::pluginsupport::EDotItemForm::eFlag);
}

std::string AddressText(const std::vector<unsigned char>& data) {
  return NQORVTAVIX20::pluginsupport::DotItemText(data, NQORVTAVIX20::pluginsupport::EDotItemForm::eAddress);
}

std::string DottedMACText(const std::vector<unsigned char>& data) {
  // Six numbers of up to three digits, five dots and the terminator need at most 24 characters, so
  // 32 are enough.
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u.%u.%u", Byte(data, 0), Byte(data, 1), Byte(data, 2), Byte(data, 3),
                Byte(data, 4), Byte(data, 5));
  return text;
}

std::string HexMACText(const std::vector<unsigned char>& data) {
  char text[24];
  // Two digits per byte keep the length fixed at 17 characters: a byte of 10 is written as "0A".
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", Byte(data, 0), Byte(data, 1), Byte(data, 2),
                Byte(data, 3), Byte(data, 4), Byte(data, 5));
  return text;
}

std::string MTUText(const std::vector<unsigned char>& data) {
  return std::to_string(static_cast<unsigned>(Byte(data, 0))) + " bytes";
}

// Keeps the length and hides the content: "public" becomes "******", and an empty text stays
// empty.
std::string MaskedText(const std::string& text) { return std::string(text.size(), '*'); }

// Rows follow the reply order, so those marked false cannot be removed even though they are only
// logged. The names of rows marked true are also the endpoint's property names.
const TInterfaceItem kNetworkInterfaceItems[15] = {
    {"LineType", EItemRule::eLineType, false},
    {"Enabled", EItemRule::eEnabled, true},
    {"HostName", EItemRule::eString, true},
    {"HostIPAddress", EItemRule::eAddress, true},
    {"LANDataRate", EItemRule::eLANDataRate, false},
    {"Duplex", EItemRule::eDuplex, false},
    {"LocalAdminMACAddress", EItemRule::eDottedMAC, false},
    {"DHCPEnabled", EItemRule::eDHCPEnabled, true},
    {"GatewayIPAddress", EItemRule::eAddress, true},
    {"BurnedInMACAddress", EItemRule::eHexMAC, true},
    {"PPPModemCOMPort", EItemRule::ePPPModemCOMPort, false},
    {"PPPRemoteIPAddress", EItemRule::eAddress, false},
    {"NetworkMTU", EItemRule::eMTU, false},
    {"HostIPSubnetMask", EItemRule::eAddress, true},
    {"PPPAuthenticationProtocol", EItemRule::ePPPAuthenticationProtocol, false},
};

// Every row here is stored, and the names differ from those in the table above, so both replies
// can share one endpoint without overwriting each other.
const TInterfaceItem kDHCPValuesItems[9] = {
    {"DHCPHostName", EItemRule::eString, true},
    {"DHCPAssignedIPAddress", EItemRule::eAddress, true},
    {"DHCPAssignedGatewayAddress", EItemRule::eAddress, true},
    {"DHCPAssignedSubnetMask", EItemRule::eAddress, true},
    {"DHCPDomainName", EItemRule::eString, true},
    {"DHCPServer", EItemRule::eAddress, true},
    {"DHCPPrimaryDNS", EItemRule::eAddress, true},
    {"DHCPSecondaryDNS", EItemRule::eAddress, true},
    {"DHCPTertiaryDNS", EItemRule::eAddress, true},
};

std::string ItemText(EItemRule rule, const NQORVTAVIX20::pluginsupport::TDotItemReply8& reply, long long p) {
  // A string item copies only its text bytes (at most M of them).
  if (rule == EItemRule::eString)
    return reply.Text(p);
  const std::vector<unsigned char> bytes = reply.Data(p);
  // For an item with no data the code is 0, which most of the tables below turn into "None".
  const unsigned char code = Byte(bytes, 0);
  switch (rule) {
  case EItemRule::eLineType:
    return LineTypeText(code);
  case EItemRule::eEnabled:
    return EnabledText(bytes);
  // Handled before the switch; the label only keeps the list of rules complete, so that a compiler
  // can warn when a new rule has no case.
  case EItemRule::eString:
    break;
  case EItemRule::eAddress:
    return AddressText(bytes);
  case EItemRule::eLANDataRate:
    return LANDataRateText(code);
  case EItemRule::eDuplex:
    return DuplexText(code);
  case EItemRule::eDottedMAC:
    return DottedMACText(bytes);
  case EItemRule::eDHCPEnabled:
    return DHCPEnabledText(code);
  case EItemRule::eHexMAC:
    return HexMACText(bytes);
  case EItemRule::ePPPModemCOMPort:
    return PPPModemCOMPortText(code);
  case EItemRule::eMTU:
    return MTUText(bytes);
  case EItemRule::ePPPAuthenticationProtocol:
    return PPPAuthenticationProtocolText(code);
  }
  // Reached only for a rule value that none of the cases returns for.
  return "None";
}

} // namespace netdecode
