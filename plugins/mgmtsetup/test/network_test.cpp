// The network settings: decoders, the two item walks, the summary and
// interface endpoints through GetData, and whole harvester runs. Every reply
// here is synthetic, built from (vector id, vector id, data) items.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <set>
#include <gtest/gtest.h>
#include <pluginsupport/DotReply.h>
#include <mgmtdriver/SPLibrary.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>
#include "MgmtSetupTables.h"
#include "MgmtSetupTestSupport.h"
#include "NetworkDecode.h"
#include "testing/ResultFile.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::mgmtdriver;
using namespace NQORVTAVIX20::pluginsupport;
using namespace mgmtsetuptest;
using tavixtest::HexBytes;
using tavixtest::ItemReply;
using tavixtest::StringItemData;

namespace {

// Short names for the two severities that the expected log lines carry. A TLogLine in these tables
// pairs one of them with the text, so a line logged at the wrong severity fails a comparison just
// as a wrong text does.
const int D = ILogger::eDebug, V = ILogger::eVerbose;
const char kSummary[] = "QORVEX_ServProc_IPProtocolEndpoint2";
const char kEndpoint[] = "QORVEX_ServProc_IPProtocolEndpoint";
// The least card the tests need: both probes answer true, there is one service processor, and path
// 1.1 answers with a zero byte. No settings path has an answer here, so a test that uses it
// unchanged sees each settings read fail, and the others append their own Dot lines.
const char kCard[] = "probe dotcommand true\nprobe spcomm true\ninstances 1\ndot 0 2 1.1 -> pass 00\n";

// Builds one reply line of a machine profile: the zero-based service processor instance, the
// request type 2, the dotted path, and the reply as hex bytes. The path must be spelled exactly as
// the plug-in sends it, including the final 255 where there is one, or the read goes unanswered
// and the test sees missing data.
std::string Dot(const std::string& path, const std::vector<uint8_t>& reply, int instance = 0) {
  return "dot " + std::to_string(instance) + " 2 " + path + " -> pass " + HexBytes(reply) + "\n";
}

// Runs GetData for the named classes and returns the log lines that this run added. The mark is
// taken after the class lookup and just before the call, so lines from the setup or from earlier
// tests cannot satisfy or upset the checks on the log.
std::vector<TLogLine> Collect(const boost::shared_ptr<ICIMNamespace>& ns, const Strings& classes) {
  std::vector<boost::shared_ptr<ICIMClass>> list = Classes(ns, classes);
  const size_t mark = tavixtest::CoreLogSize();
  Plugin().GetData(ns, list);
  return LogSince(mark);
}

// The names of the properties that hold a value.
std::set<std::string> SetProperties(const boost::shared_ptr<ICIMInstance>& instance) {
  // Separates a property that was set to an empty string from one that was never set. Value alone
  // gives an empty string in either case, so tests that care about the difference look for the
  // name in this set.
  std::set<std::string> names;
  instance->EnumerateProperties([&](boost::shared_ptr<ICIMProperty> p) {
    if (!p->GetValue().IsNull())
      names.insert(p->GetName());
    return true;
  });
  return names;
}

// What an instance holds even when each settings read failed. EveryReadFailing compares against
// exactly this set, so a further property filled in without card data has to be added here.
const std::set<std::string> kIdentity = {"CreationClassName", "Name", "SourceNode", "SystemCreationClassName",
                                         "SystemName"};

// A full interface settings reply: the fifteen items with the given host
// name data and address.
std::vector<uint8_t> InterfaceReply(const std::vector<uint8_t>& hostName, uint8_t lastAddressByte) {
  // The readers go by position, so the order of the items matters more than their ids. hostName is
  // the whole data of the third item and so must start with the maximum length byte, as
  // StringItemData makes it. Each item takes three header bytes and its data: with an eight
  // character host name the data comes to 43 bytes, and 15 * 3 + 43 gives the 88 bytes that the
  // log test expects.
  return ItemReply({{12, 3, {1}},
                    {12, 4, {2}},
                    {12, 5, hostName},
                    {12, 6, {192, 0, 2, lastAddressByte}},
                    {12, 7, {4}},
                    {12, 8, {1}},
                    {12, 9, {2, 0, 10, 27, 255, 0}},
                    {12, 10, {2}},
                    {12, 11, {192, 0, 2, 1}},
                    {12, 12, {0, 26, 100, 1, 171, 205}},
                    {12, 13, {1}},
                    {12, 14, {10, 1}},
                    {12, 15, {255}},
                    {12, 16, {255, 255, 255, 0}},
                    {12, 17, {3}}});
}

} // namespace

// ---------------------------------------------------------------------------
// Decoders

TEST(MgmtSetupNetworkDecode, CodesFlagsAddressesAndMACs) {
  using namespace netdecode;
  // One row per decoder and code, with the first code past each known range and 255 as the edges.
  // Unknown codes give "None" in the lookup decoders, while the state decoders treat each non-zero
  // code alike. TrapStateText runs the other way round from AgentStateText: 0 means the traps are
  // enabled.
  struct Code {
    std::string (*decode)(unsigned char);
    unsigned char code;
    const char* text;
  } codes[] = {
      {LineTypeText, 0, "None"},
      {LineTypeText, 1, "Ethernet"},
      {LineTypeText, 2, "Token Ring"},
      {LineTypeText, 3, "PPP"},
      {LineTypeText, 4, "None"},
      {LineTypeText, 255, "None"},
      {LANDataRateText, 0, "None"},
      {LANDataRateText, 1, "4M"},
      {LANDataRateText, 2, "16M"},
      {LANDataRateText, 3, "10M"},
      {LANDataRateText, 4, "100M"},
      {LANDataRateText, 5, "Auto"},
      {LANDataRateText, 6, "None"},
      {LANDataRateText, 255, "None"},
      {DuplexText, 0, "None"},
      {DuplexText, 1, "Full"},
      {DuplexText, 2, "Half"},
      {DuplexText, 3, "Auto"},
      {DuplexText, 4, "None"},
      {DuplexText, 255, "None"},
      {DHCPEnabledText, 0, "DHCP Disabled"},
      {DHCPEnabledText, 1, "DHCP Enabled"},
      {DHCPEnabledText, 2, "DHCP then try static IP configuration"},
      {DHCPEnabledText, 3, "None"},
      {DHCPEnabledText, 128, "None"},
      {DHCPEnabledText, 255, "None"},
      {PPPModemCOMPortText, 0, "None"},
      {PPPModemCOMPortText, 1, "COM1"},
      {PPPModemCOMPortText, 2, "None"},
      {PPPModemCOMPortText, 255, "None"},
      {PPPAuthenticationProtocolText, 0, "None"},
      {PPPAuthenticationProtocolText, 1, "PAP Only"},
      {PPPAuthenticationProtocolText, 2, "CHAP Only"},
      {PPPAuthenticationProtocolText, 3, "Allow PAP"},
      {PPPAuthenticationProtocolText, 4, "None"},
      {PPPAuthenticationProtocolText, 255, "None"},
      {AgentStateText, 0, "Disabled"},
      {AgentStateText, 1, "Enabled"},
      {AgentStateText, 2, "Enabled"},
      {AgentStateText, 255, "Enabled"},
      {TrapStateText, 0, "Enabled"},
      {TrapStateText, 1, "Disabled"},
      {TrapStateText, 255, "Disabled"},
  };
  for (const Code& c : codes)
    EXPECT_EQ(c.decode(c.code), c.text) << "code " << int(c.code) << " -> " << c.text;

  struct Data {
    std::string (*decode)(const std::vector<unsigned char>&);
    std::vector<unsigned char> data;
    const char* text;
  } data[] = {
      {EnabledText, {}, "Disabled"},
      {EnabledText, {0}, "Disabled"},
      {EnabledText, {1}, "Enabled"},
      {EnabledText, {2}, "Enabled"},
      {EnabledText, {128}, "Enabled"},
      {EnabledText, {255}, "Enabled"},
      {EnabledText, {0, 1}, "Disabled"},
      {AddressText, {}, "0.0.0.0"},
      {AddressText, {10, 1}, "10.1.0.0"},
      {AddressText, {192, 168, 70, 125}, "192.168.70.125"},
      {AddressText, {10, 0, 0, 5, 9, 9}, "10.0.0.5"},
      {AddressText, {255, 0, 0, 255}, "255.0.0.255"},
      {DottedMACText, {2, 0, 10, 27, 255, 0}, "2.0.10.27.255.0"},
      {DottedMACText, {2, 0}, "2.0.0.0.0.0"},
      {DottedMACText, {}, "0.0.0.0.0.0"},
      {HexMACText, {0, 26, 100, 1, 171, 205}, "00:1A:64:01:AB:CD"},
      {HexMACText, {0xAB}, "AB:00:00:00:00:00"},
      {HexMACText, {1, 2, 3, 4, 5, 6, 7}, "01:02:03:04:05:06"},
      {MTUText, {0}, "0 bytes"},
      {MTUText, {255, 255}, "255 bytes"},
      {MTUText, {}, "0 bytes"},
  };
  for (const Data& d : data)
    EXPECT_EQ(d.decode(d.data), d.text) << d.text;

  // The mask has one asterisk per byte, so the eleven characters here give eleven asterisks and
  // the length stays visible. The single byte E9 is not valid UTF-8 by itself and still counts as
  // one.
  EXPECT_EQ(MaskedText("pub-Net-731"), "***********");
  EXPECT_EQ(MaskedText(""), "");
  EXPECT_EQ(MaskedText("\xE9"), "*");
}

// ---------------------------------------------------------------------------
// The two walks over one string item, side by side: A (positions at the
// item's first byte, text not cut by M) and B (positions at the length byte,
// text cut by M). The item is the second of three; the third is a flag.
TEST(MgmtSetupNetworkWalk, StringItemsInBothWalks) {
  // The data of a string item is a maximum length byte followed by the text, so a data length of
  // 10 leaves nine characters. Walk A gives all nine, whereas walk B stops at the maximum of 8.
  // Both end at a zero byte inside the text, and both give an empty text when the data is empty or
  // holds the maximum byte alone.
  struct Case {
    const char* what;
    std::vector<uint8_t> data; // of the string item
    std::string a, b;
  } cases[] = {
      {"L = 0", {}, "", ""},
      {"L = 1", {8}, "", ""},
      {"fills its field without a zero byte", StringItemData(8, "ABCDEFGH"), "ABCDEFGH", "ABCDEFGH"},
      {"zero byte inside", StringItemData(8, std::string("AB\0CD", 5)), "AB", "AB"},
      {"D = 10, M = 8", StringItemData(8, "ABCDEFGHI"), "ABCDEFGHI", "ABCDEFGH"},
      {"D = 20, M = 4", StringItemData(4, "ABCDEFGHIJKLMNOPQRS"), "ABCDEFGHIJKLMNOPQRS", "ABCD"},
      {"D = 6, M = 63", StringItemData(63, "ABCDE"), "ABCDE", "ABCDE"},
      {"M = 0", StringItemData(0, "ABC"), "ABC", ""},
      {"bytes of 128 and over", StringItemData(8, "\xE9\xFF"), "\xE9\xFF", "\xE9\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffer has the full 256 bytes of a reply and is zero behind the items, so a walk that
    // goes beyond the third item finds zeros there and not stray memory.
    std::vector<unsigned char> reply(256, 0);
    const std::vector<uint8_t> items = ItemReply({{1, 1, {7}}, {1, 2, c.data}, {1, 3, {1}}});
    std::copy(items.begin(), items.end(), reply.begin());
    const TDotItemReply a(reply.data(), reply.size());
    const TDotItemReply8 b(reply.data(), reply.size());
    // The first item is three header bytes and one data byte, so the second starts at offset 4.
    // Walk A reports that offset. Walk B reports the length byte, two bytes further on, which is
    // 6.
    const long long pa = a.Next(0);
    const long long pb = b.Next(TDotItemReply8::kFirst);
    EXPECT_EQ(pa, 4);
    EXPECT_EQ(pb, 6);
    EXPECT_EQ(a.Text(pa, EDotItemForm::eString), c.a);
    EXPECT_EQ(b.Text(pb), c.b);
    // The step uses the whole data length, whatever M says.
    EXPECT_EQ(a.Text(a.Next(pa), EDotItemForm::eFlag), "Enabled");
    // Landing on the third item shows that the step was right: a step by the maximum length or by
    // the cut text would end inside the string or beyond it. With the maximum of 4 and 20 data
    // bytes, for instance, stepping by 4 would read letters as a header.
    EXPECT_EQ(b.Header(b.Next(pb)).vectorId2, 3);
    EXPECT_EQ(b.Data(b.Next(pb)), std::vector<unsigned char>{1});
  }
}

// Through the readers: a short reply, swapped vector ids, extra items, and an
// item of length 250 in third place, after which every item lies past byte
// 255 and reads as a missing item; no earlier byte is read again.
TEST(MgmtSetupNetworkWalk, RepliesThroughTheReaders) {
  struct Case {
    const char* what;
    std::vector<uint8_t> dhcp; // the DHCP values reply (walk B)
    std::vector<std::string> dhcpValues;
    std::vector<uint8_t> snmp; // the SNMP reply (walk A)
    std::vector<std::string> snmpValues;
  } cases[] = {
      {"short replies",
       ItemReply({{4, 1, StringItemData(8, "host")}, {4, 2, {10, 1, 2, 3}}}),
       {"host", "10.1.2.3", "0.0.0.0", "0.0.0.0", "", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0"},
       ItemReply({{2, 1, StringItemData(16, "abcdef")},
                  {2, 2, StringItemData(16, "10.0.0.1")},
                  {2, 3, StringItemData(16, "x")},
                  {2, 4, {16}}}),
       {"******", "10.0.0.1", "x", "", "", "", "", "", "", "", "", ""}},
      {"swapped vector ids and extra items",
       ItemReply({{4, 2, StringItemData(8, "h")},
                  {4, 1, {1, 1, 1, 1}},
                  {4, 3, {2, 2, 2, 2}},
                  {4, 4, {3, 3, 3, 3}},
                  {4, 5, StringItemData(8, "d")},
                  {4, 6, {4, 4, 4, 4}},
                  {4, 7, {5, 5, 5, 5}},
                  {4, 8, {6, 6, 6, 6}},
                  {4, 9, {7, 7, 7, 7}},
                  {4, 10, {8, 8, 8, 8}}}),
       {"h", "1.1.1.1", "2.2.2.2", "3.3.3.3", "d", "4.4.4.4", "5.5.5.5", "6.6.6.6", "7.7.7.7"},
       ItemReply({{9, 9, StringItemData(16, "n1")},
                  {1, 1, StringItemData(16, "a")},
                  {0, 0, StringItemData(16, "b")},
                  {2, 2, StringItemData(16, "c")},
                  {3, 3, StringItemData(16, "n2")},
                  {4, 4, StringItemData(16, "d")},
                  {5, 5, StringItemData(16, "e")},
                  {6, 6, StringItemData(16, "f")},
                  {7, 7, StringItemData(16, "n3")},
                  {8, 8, StringItemData(16, "g")},
                  {9, 9, StringItemData(16, "h")},
                  {1, 2, StringItemData(16, "i")},
                  {3, 4, StringItemData(16, "extra")}}),
       {"**", "a", "b", "c", "**", "d", "e", "f", "**", "g", "h", "i"}},
      {"an item of length 250 in third place",
       ItemReply({{4, 1, StringItemData(8, "host")}, {4, 2, {10, 1, 2, 3}}, {4, 3, std::vector<uint8_t>(250, 0x41)}}),
       {"host", "10.1.2.3", "65.65.65.65", "0.0.0.0", "", "0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0"},
       ItemReply({{2, 1, StringItemData(16, "abc")},
                  {2, 2, StringItemData(16, "ip")},
                  {2, 3, std::vector<uint8_t>(250, 0x42)}}),
       {"***", "ip", std::string(239, 'B'), "", "", "", "", "", "", "", "", ""}},
  };
  // The property names in the order of the reply's items, so that index i here matches
  // dhcpValues[i]. The first and the fifth are strings and the others are addresses.
  const char* dhcpNames[] = {"DHCPHostName",           "DHCPAssignedIPAddress", "DHCPAssignedGatewayAddress",
                             "DHCPAssignedSubnetMask", "DHCPDomainName",        "DHCPServer",
                             "DHCPPrimaryDNS",         "DHCPSecondaryDNS",      "DHCPTertiaryDNS"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both interfaces get the same DHCP reply, and so both endpoints must show the same nine
    // values. In the long item case the SNMP items before the third take 7 and 6 bytes, so its
    // header is at 13 and its text starts at 17 after the maximum byte; up to byte 255 that leaves
    // the 239 letters expected above.
    auto machine = Machine(std::string(kCard) + Dot("4.9.3.1.4.255", c.snmp) + Dot("4.9.1.1.16.255", c.dhcp) +
                           Dot("4.9.1.2.16.255", c.dhcp));
    auto ns = Snapshot();
    std::vector<TLogLine> log = Collect(ns, {kSummary, kEndpoint});
    auto summaries = Instances(ns, kSummary);
    ASSERT_EQ(summaries.size(), 1u) << Describe(log);
    // The twelve names come from the plug-in's own table, in item order. The first, fifth and
    // ninth are community names and are expected as asterisks, one for each character of the
    // reply.
    for (size_t i = 0; i < 12; ++i)
      EXPECT_EQ(Value(summaries[0], SNMPConfigSummaryStrings[i]), c.snmpValues[i]) << SNMPConfigSummaryStrings[i];
    auto endpoints = Instances(ns, kEndpoint);
    ASSERT_EQ(endpoints.size(), 2u) << Describe(log);
    for (const auto& e : endpoints)
      for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(Value(e, dhcpNames[i]), c.dhcpValues[i]) << dhcpNames[i];
  }
}

// ---------------------------------------------------------------------------
// Through the plug-in

TEST(MgmtSetupNetwork, AgentStates) {
  // Covers the three single-byte reads for traps, SNMPv1 and SNMPv3. The trap byte is inverted: 00
  // gives "Enabled" for traps but "Disabled" for the two agents. The reply 00 01 shows that only
  // the first byte decides.
  struct Case {
    const char* what;
    std::string replies;
    const char *traps, *v1, *v3;
    std::vector<TLogLine> wanted;
  } cases[] = {
      {"all zero",
       "dot 0 2 4.9.3.1.3 -> pass 00\ndot 0 2 4.9.3.1.5 -> pass 00\ndot 0 2 4.9.3.1.6 -> pass 00 01\n",
       "Enabled",
       "Disabled",
       "Disabled",
       {{D, "Traps = Enabled"}, {D, "SNMPv1 = Disabled"}, {D, "SNMPv3 = Disabled"}}},
      {"non-zero",
       "dot 0 2 4.9.3.1.3 -> pass 01\ndot 0 2 4.9.3.1.5 -> pass 02\ndot 0 2 4.9.3.1.6 -> pass FF\n",
       "Disabled",
       "Enabled",
       "Enabled",
       {{D, "Traps = Disabled"}}},
      {"failed, empty and unanswered",
       "dot 0 2 4.9.3.1.3 -> fail\ndot 0 2 4.9.3.1.5 -> pass\n",
       "",
       "",
       "",
       {{D, "No data retrieved for Traps"}, {D, "No data retrieved for SNMPv1"}, {D, "No data retrieved for SNMPv3"}}},
  };
  // The last case mixes three ways to get no data: a failed command, a pass with no bytes, and a
  // path with no entry in the profile. Each must leave the property without a text and log the
  // same kind of line, and none may stop the reads that follow it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto machine = Machine(std::string(kCard) + c.replies);
    auto ns = Snapshot();
    std::vector<TLogLine> log = Collect(ns, {kSummary});
    auto summaries = Instances(ns, kSummary);
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(Value(summaries[0], "Traps"), c.traps);
    EXPECT_EQ(Value(summaries[0], "SNMPv1"), c.v1);
    EXPECT_EQ(Value(summaries[0], "SNMPv3"), c.v3);
    std::string missing;
    EXPECT_TRUE(InOrder(log, c.wanted, &missing)) << missing << "\n" << Describe(log);
  }
}

TEST(MgmtSetupNetwork, DNSSummary) {
  // Nine of the twelve items, each with an edge. The flag is 128 and not 1, the addresses have
  // two, four and six bytes, and the second host name has a maximum of 4 but is read by the walk
  // that does not cut, so "long-na" survives up to its zero byte. The eighth item has no data and
  // the ninth holds a maximum length alone; items ten to twelve are absent.
  const std::vector<uint8_t> dns = ItemReply({{1, 1, {128}},
                                              {1, 2, {192, 168, 70, 125}},
                                              {1, 3, {10, 1}},
                                              {1, 4, {10, 0, 0, 5, 7, 7}},
                                              {1, 5, StringItemData(63, "ninechars")},
                                              {1, 6, {192, 0, 2, 10}},
                                              {1, 7, StringItemData(4, std::string("long-na\0me", 10))},
                                              {1, 8, {}},
                                              {1, 9, {63}}});
  auto machine = Machine(std::string(kCard) + Dot("4.9.3.2.255", dns));
  auto ns = Snapshot();
  std::vector<TLogLine> log = Collect(ns, {kSummary});
  auto summaries = Instances(ns, kSummary);
  ASSERT_EQ(summaries.size(), 1u);
  const std::pair<const char*, const char*> values[] = {
      {"DNS", "Enabled"},          {"DNSIP1", "192.168.70.125"},  {"DNSIP2", "10.1.0.0"},
      {"DNSIP3", "10.0.0.5"},      {"DNSHostName1", "ninechars"}, {"DNSHostIP1", "192.0.2.10"},
      {"DNSHostName2", "long-na"}, {"DNSHostIP2", "0.0.0.0"},     {"DNSHostName3", ""},
      {"DNSHostIP3", "0.0.0.0"},   {"DNSHostName4", ""},          {"DNSHostIP4", "0.0.0.0"}};
  for (const auto& v : values)
    EXPECT_EQ(Value(summaries[0], v.first), v.second) << v.first;
  // All twelve are set, the empty ones too.
  EXPECT_EQ(SetProperties(summaries[0]).count("DNSHostName4"), 1u);
  std::string missing;
  // The data length counts the maximum length byte, so the nine characters of "ninechars" are
  // logged as 10. For the absent HostName4 both lengths are logged as 0, which shows that a
  // missing item reads as zeros and is still reported.
  EXPECT_TRUE(InOrder(log,
                      {{D, "DNS = Enabled"},
                       {D, "DNSIP3 = 10.0.0.5"},
                       {V, "[HostName1] Data length = 10"},
                       {V, "[HostName1] Max length of string = 63"},
                       {D, "DNSHostName1 = ninechars"},
                       {V, "[HostName3] Data length = 1"},
                       {V, "[HostName3] Max length of string = 63"},
                       {D, "DNSHostName3 = "},
                       {V, "[HostName4] Data length = 0"},
                       {V, "[HostName4] Max length of string = 0"},
                       {D, "DNSHostIP4 = 0.0.0.0"},
                       {D, "No data retrieved for SNMP Configuration Summary"}},
                      &missing))
      << missing << "\n"
      << Describe(log);
  // The bracketed trace lines use the shorter label, such as [HostName1], while the value lines
  // use the property name DNSHostName1. This check keeps the two forms from being mixed.
  EXPECT_EQ(CountText(log, "[DNS"), 0u);
}

TEST(MgmtSetupNetwork, SNMPCommunitiesAreMasked) {
  // The second item has the wrong vector ids 4 and 9 and is still taken as Community1IP1, because
  // position decides. The third holds a maximum length alone, the fourth has no data, and the
  // fifth is an empty community name, which masks to an empty text. The remaining seven items are
  // absent.
  const std::vector<uint8_t> snmp = ItemReply({{2, 1, StringItemData(16, "sixchr")},
                                               {4, 9, StringItemData(16, "192.0.2.100\x01")},
                                               {2, 3, {16}},
                                               {2, 4, {}},
                                               {2, 5, StringItemData(16, "")}});
  auto machine = Machine(std::string(kCard) + Dot("4.9.3.1.4.255", snmp));
  auto ns = Snapshot();
  std::vector<TLogLine> log = Collect(ns, {kSummary});
  auto summaries = Instances(ns, kSummary);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(Value(summaries[0], "Community1Name"), "******");
  // The model and the log differ here on purpose: the stored value has the control byte 01
  // replaced by the three UTF-8 bytes of its visible symbol, while the log line checked below
  // keeps the raw byte.
  EXPECT_EQ(Value(summaries[0], "Community1IP1"), "192.0.2.100\xe2\x90\x81"); // the control's picture
  EXPECT_EQ(Value(summaries[0], "Community1IP2"), "");
  EXPECT_EQ(Value(summaries[0], "Community2Name"), "");
  // The twelfth item is not in the reply, yet its property is set to an empty text. Once a reply
  // arrives, all of its properties are written; they stay unset only when the read itself gives no
  // data.
  EXPECT_EQ(SetProperties(summaries[0]).count("Community3IP3"), 1u);
  std::string missing;
  EXPECT_TRUE(InOrder(log,
                      {{D, "No data retrieved for DNS Configuration Summary"},
                       {V, "[Community1Name] Vector ID = 2 1"},
                       {V, "[Community1Name] Data length = 7"},
                       {V, "[Community1Name] Max length of string = 16"},
                       {D, "Community1Name = ******"},
                       {V, "[Community1IP1] Vector ID = 4 9"},
                       {V, "[Community1IP1] Data length = 13"},
                       {V, "[Community1IP1] Max length of string = 16"},
                       {D, "Community1IP1 = 192.0.2.100\x01"},
                       {V, "[Community3IP3] Vector ID = 0 0"},
                       {D, "Community3IP3 = "}},
                      &missing))
      << missing << "\n"
      << Describe(log);
  // InOrder only proves that the masked line is present. This loop goes over all lines of the run,
  // so a trace of the raw reply text that shows the name would be caught too.
  for (const TLogLine& l : log)
    EXPECT_EQ(l.text.find("sixchr"), std::string::npos) << l.text;
}

TEST(MgmtSetupNetwork, RequestedClassesGateTheCommands) {
  // The paths are listed in the order in which they must be sent. For the summary these are the
  // three state bytes, then DNS, then SNMP; for the endpoints each interface has its settings read
  // before its DHCP values, and interface 1 is finished before interface 2 starts.
  struct Case {
    const char* what;
    Strings classes;
    size_t summaries, endpoints;
    std::vector<std::vector<unsigned char>> paths; // the settings reads, in order
  } cases[] = {
      {"summary only",
       {kSummary},
       1,
       0,
       {{4, 9, 3, 1, 3}, {4, 9, 3, 1, 5}, {4, 9, 3, 1, 6}, {4, 9, 3, 2, 255}, {4, 9, 3, 1, 4, 255}}},
      {"endpoints only",
       {kEndpoint},
       0,
       2,
       {{4, 9, 1, 1, 255}, {4, 9, 1, 1, 16, 255}, {4, 9, 1, 2, 255}, {4, 9, 1, 2, 16, 255}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bare card answers no settings read, yet the instance counts still hold: which instances
    // exist depends on the requested classes and not on whether the card replies.
    auto machine = Machine(kCard);
    auto ns = Snapshot();
    // Cleared after Snapshot, so that requests sent while the namespace was being prepared are not
    // counted as part of the collection.
    ClearRequestLog();
    Collect(ns, c.classes);
    EXPECT_EQ(Instances(ns, kSummary).size(), c.summaries);
    EXPECT_EQ(Instances(ns, kEndpoint).size(), c.endpoints);
    std::vector<std::vector<unsigned char>> paths;
    for (const TRequestRecord& r : DotRequests()) {
      // Path 1.1 is the one that kCard answers and is not a settings read. It is left out so that
      // the comparison does not depend on how often or when it is sent.
      if (r.path == std::vector<unsigned char>{1, 1})
        continue;
      EXPECT_EQ(r.type, 2);
      // Each settings read offers a buffer of 256 bytes, the same size that the walk tests use,
      // and sends no data along with the path.
      EXPECT_EQ(r.capacity, 256);
      EXPECT_TRUE(r.data.empty());
      paths.push_back(r.path);
    }
    EXPECT_EQ(paths, c.paths);
  }
  // The shared path tables keep the last interface written.
  EXPECT_EQ(cmd_NetworkInterface[3], 2);
  EXPECT_EQ(cmd_DHCPValues[3], 2);
}

TEST(MgmtSetupNetwork, EveryReadFailing) {
  auto machine = Machine(kCard);
  // The host name and serial number are given here to show where each ends up: the serial with the
  // node suffix forms Name, and the host name becomes SystemName.
  auto ns = Snapshot("HOST-A", "QX99ABC");
  std::vector<TLogLine> log = Collect(ns, {kSummary, kEndpoint});
  auto summaries = Instances(ns, kSummary);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(SetProperties(summaries[0]), kIdentity);
  EXPECT_EQ(Value(summaries[0], "Name"), "QX99ABC-Node1");
  EXPECT_EQ(Value(summaries[0], "SystemName"), "HOST-A");
  EXPECT_EQ(Value(summaries[0], "SystemCreationClassName"), "QORVEX_ComputerSystem");
  // SourceNode must be stored as an 8-bit unsigned number. Comparing the text alone would not
  // notice if it became a string.
  EXPECT_EQ(summaries[0]->GetProperty("SourceNode")->GetValue().GetType(), TCIMValue::TCIMType::eUint8);
  auto endpoints = Instances(ns, kEndpoint);
  ASSERT_EQ(endpoints.size(), 2u);
  std::set<std::string> endpointProperties = kIdentity;
  // An endpoint carries its interface number even when nothing was read, since the two endpoints
  // of one service processor have the same Name and could not be told apart without it.
  endpointProperties.insert("instance");
  std::set<std::string> numbers;
  for (const auto& e : endpoints) {
    EXPECT_EQ(SetProperties(e), endpointProperties);
    EXPECT_EQ(Value(e, "Name"), "QX99ABC-Node1");
    EXPECT_EQ(Value(e, "SourceNode"), "1");
    numbers.insert(Value(e, "instance"));
  }
  EXPECT_EQ(numbers, (std::set<std::string>{"1", "2"}));
  std::string missing;
  EXPECT_TRUE(InOrder(log,
                      {{D, "No data retrieved for Network Interface Configuration Summary for Instance #1"},
                       {D, "No data retrieved for DHCP Server Supplied Values for Instance #1"},
                       {D, "No data retrieved for Network Interface Configuration Summary for Instance #2"},
                       {D, "No data retrieved for DHCP Server Supplied Values for Instance #2"}},
                      &missing))
      << missing << "\n"
      << Describe(log);
  // Nine lines in all: five for the summary (traps, SNMPv1, SNMPv3, DNS and SNMP) and two for each
  // of the two interfaces. A further read in the plug-in changes this count.
  EXPECT_EQ(CountText(log, "No data retrieved for "), 9u);
}

TEST(MgmtSetupNetwork, TwoServiceProcessors) {
  // The asterisk lets both service processors answer path 1.1. Only instance 1, which is the
  // second because instances count from zero, answers the read for interface 1, so exactly one of
  // the four endpoints may have a host name.
  auto machine = Machine("probe dotcommand true\nprobe spcomm true\ninstances 2\ndot * 2 1.1 -> pass 00\n" +
                         Dot("4.9.1.1.255", InterfaceReply(StringItemData(16, "sp2"), 7), 1));
  auto ns = Snapshot();
  std::vector<TLogLine> log = Collect(ns, {kSummary, kEndpoint});
  EXPECT_EQ(Instances(ns, kSummary).size(), 2u);
  auto endpoints = Instances(ns, kEndpoint);
  ASSERT_EQ(endpoints.size(), 4u) << Describe(log);
  // A multiset keeps duplicates, so an endpoint made twice in place of another one would show.
  // Instance 0 appears as SourceNode 1 and Node1, and instance 1 as SourceNode 2 and Node2;
  // enumeration order does not matter.
  std::multiset<std::string> nodes;
  for (const auto& e : endpoints) {
    nodes.insert(Value(e, "SourceNode") + " " + Value(e, "Name") + " " + Value(e, "instance"));
    EXPECT_EQ(Value(e, "HostName"), Value(e, "SourceNode") == "2" && Value(e, "instance") == "1" ? "sp2" : "");
  }
  EXPECT_EQ(nodes, (std::multiset<std::string>{"1 QI01D7Z-Node1 1", "1 QI01D7Z-Node1 2", "2 QI01D7Z-Node2 1",
                                               "2 QI01D7Z-Node2 2"}));
}

// The whole log of one interface reader, texts and severities.
TEST(MgmtSetupNetwork, NetworkInterfaceLogSequence) {
  auto machine =
      Machine(std::string(kCard) + Dot("4.9.1.2.255", InterfaceReply(StringItemData(8, "AB<&\"\x07\xE9Z"), 5)));
  auto ns = Snapshot();
  // The endpoint is allocated directly and handed to NetworkInterface, without the code that fills
  // in the identity. That is why the property set checked at the end has none of the names from
  // kIdentity.
  auto endpoint = Classes(ns, {kEndpoint})[0]->AllocateInstance();
  SPLibrary library;
  const size_t mark = tavixtest::CoreLogSize();
  // The 2 is the interface number, counted from one and written into the path. The final 0 is the
  // service processor instance, counted from zero, and shows up as spInstance#: 0 in the log.
  EXPECT_EQ(Plugin().NetworkInterface(ns, endpoint, 2, &library, 0).GetCode(), 0);
  const std::string name = "AB<&\"\x07\xE9Z";
  // The comparison is exact, so adding, dropping or moving a log line in NetworkInterface or
  // sendCommand means a change here. Each item logs its vector ids and then its decoded value; the
  // host name has its two lengths in between, 9 being the maximum length byte and eight
  // characters.
  const std::vector<TLogLine> expected = {
      {V, "TMgmtSetupPluginCallbacks::NetworkInterface entered."},
      {D, "instance = 2"},
      {V, "TMgmtSetupPluginCallbacks::sendCommand entered."},
      {V, "Sent command: 4.9.1.2.255. Status: 1. ReturnDataLen:88 for spInstance#: 0."},
      {V, "TMgmtSetupPluginCallbacks::sendCommand completed."},
      {V, "[LineType] Vector ID = 12 3"},
      {D, "LineType = Ethernet"},
      {V, "[Enabled] Vector ID = 12 4"},
      {D, "Enabled = Enabled"},
      {V, "[HostName] Vector ID = 12 5"},
      {V, "[HostName] Data length = 9"},
      {V, "[HostName] Max length of string = 8"},
      {D, "HostName = " + name},
      {V, "[HostIPAddress] Vector ID = 12 6"},
      {D, "HostIPAddress = 192.0.2.5"},
      {V, "[LANDataRate] Vector ID = 12 7"},
      {D, "LANDataRate = 100M"},
      {V, "[Duplex] Vector ID = 12 8"},
      {D, "Duplex = Full"},
      {V, "[LocalAdminMACAddress] Vector ID = 12 9"},
      {D, "LocalAdminMACAddress = 2.0.10.27.255.0"},
      {V, "[DHCPEnabled] Vector ID = 12 10"},
      {D, "DHCPEnabled = DHCP then try static IP configuration"},
      {V, "[GatewayIPAddress] Vector ID = 12 11"},
      {D, "GatewayIPAddress = 192.0.2.1"},
      {V, "[BurnedInMACAddress] Vector ID = 12 12"},
      {D, "BurnedInMACAddress = 00:1A:64:01:AB:CD"},
      {V, "[PPPModemCOMPort] Vector ID = 12 13"},
      {D, "PPPModemCOMPort = COM1"},
      {V, "[PPPRemoteIPAddress] Vector ID = 12 14"},
      {D, "PPPRemoteIPAddress = 10.1.0.0"},
      {V, "[NetworkMTU] Vector ID = 12 15"},
      {D, "NetworkMTU = 255 bytes"},
      {V, "[HostIPSubnetMask] Vector ID = 12 16"},
      {D, "HostIPSubnetMask = 255.255.255.0"},
      {V, "[PPPAuthenticationProtocol] Vector ID = 12 17"},
      {D, "PPPAuthenticationProtocol = Allow PAP"},
      {V, "TMgmtSetupPluginCallbacks::NetworkInterface completed."},
  };
  EXPECT_EQ(LogSince(mark), expected) << Describe(LogSince(mark));
  // All fifteen items are decoded and logged, but only seven reach the endpoint, together with the
  // interface number. The other eight, such as LineType, Duplex and NetworkMTU, appear in the log
  // alone.
  EXPECT_EQ(SetProperties(endpoint),
            (std::set<std::string>{"instance", "Enabled", "HostName", "HostIPAddress", "DHCPEnabled",
                                   "GatewayIPAddress", "BurnedInMACAddress", "HostIPSubnetMask"}));
  // The log has the host name's raw bytes, while the model holds the form that Utf8Text makes of
  // them, because byte 07 and the lone byte E9 cannot stay as they are.
  EXPECT_EQ(Value(endpoint, "HostName"), Utf8Text(name));
  EXPECT_EQ(Value(endpoint, "DHCPEnabled"), "DHCP then try static IP configuration");
}

// A namespace without the endpoint classes: nothing is made or sent.
TEST(MgmtSetupNetwork, MissingClassesAreSkipped) {
  auto machine = Machine(kCard);
  boost::shared_ptr<ICIMNamespace> empty = TCIMRepository::AllocateNamespace();
  SPLibrary library;
  TMgmtSetupPluginCallbacks& plugin = Plugin();
  // tcpipcommands is called here without GetData, so the test sets the two class flags by hand.
  // They are cleared after the call because Plugin() returns a reference, and flags left on would
  // carry over to whatever uses that object next.
  plugin.fServProc_IPProtocolEndpoint2 = true;
  plugin.fServProc_IPProtocolEndpoint = true;
  ClearRequestLog();
  const size_t mark = tavixtest::CoreLogSize();
  EXPECT_EQ(plugin.tcpipcommands(empty, &library, "QI01D7Z", "SYS", 0).GetCode(), 0);
  plugin.fServProc_IPProtocolEndpoint2 = false;
  plugin.fServProc_IPProtocolEndpoint = false;
  // The endpoint line comes twice because the class is looked up once for each of the two
  // interfaces. A missing class is not an error: the call still returns code 0 and goes on to the
  // next one.
  EXPECT_EQ(LogSince(mark),
            (std::vector<TLogLine>{{V, "TMgmtSetupPluginCallbacks::tcpipcommands entered."},
                                   {D, "No class QORVEX_ServProc_IPProtocolEndpoint2 in the namespace."},
                                   {D, "No class QORVEX_ServProc_IPProtocolEndpoint in the namespace."},
                                   {D, "No class QORVEX_ServProc_IPProtocolEndpoint in the namespace."},
                                   {V, "TMgmtSetupPluginCallbacks::tcpipcommands completed."}}));
  EXPECT_TRUE(DotRequests().empty());
}

// ---------------------------------------------------------------------------
// Whole harvester runs

namespace {

// Lists the regular files in a directory and up to four levels of directories below it. stat
// follows symbolic links, so the depth limit also ends a walk through a link that points back up.
// A directory that cannot be opened gives an empty list, and an entry whose stat fails is skipped.
std::vector<std::string> FilesUnder(const std::string& dir, int depth = 0) {
  std::vector<std::string> files;
  DIR* d = opendir(dir.c_str());
  if (!d)
    return files;
  while (struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..")
      continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode) && depth < 4) {
      std::vector<std::string> inner = FilesUnder(path, depth + 1);
      files.insert(files.end(), inner.begin(), inner.end());
    } else if (S_ISREG(st.st_mode)) {
      files.push_back(path);
    }
  }
  closedir(d);
  // readdir gives no fixed order, so sorting makes the checks and their failure messages come in
  // the same order from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// A file's bytes, decompressed when it is a .gz file.
std::string Contents(const std::string& path) {
  return tavixtest::EndsWith(path, ".gz") ? tavixtest::UnpackResultFile(path) : tavixtest::ReadFile(path);
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, and
  // bytes of 128 and over, which these texts contain, may be negative as plain char.
  for (char& c : s)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Where `secret` shows in `text`: in clear or as hex, either case, with or
// without separators. "" when nowhere.
std::string Leak(const std::string& text, const std::string& secret) {
  // Lowering both the text and the forms makes one search cover either case, in the clear text and
  // in the hex digits. The form that was found is returned, so a failed comparison with an empty
  // string also says how the secret was written.
  const std::string lower = Lower(text);
  std::vector<std::string> forms = {Lower(secret)};
  for (const char* separator : {"", " ", ":", "-", ".", "\\x", "0x", "%"}) {
    std::string hex;
    for (size_t i = 0; i < secret.size(); ++i) {
      char pair[3];
      // The buffer holds two digits and the ending zero. Without the cast a negative char would be
      // widened and print as ffffffe9, of which only the first two digits would fit.
      std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(secret[i]));
      // The first five separators stand between bytes; "\x", "0x" and "%" are prefixes and so
      // belong in front of the first byte too. For "demo-ro" this gives 64:65:6d:6f:2d:72:6f with
      // a colon and %64%65%6d%6f%2d%72%6f with a percent sign.
      if (i > 0 || std::string(separator) == "\\x" || std::string(separator) == "0x" || std::string(separator) == "%")
        hex += separator;
      hex += pair;
    }
    forms.push_back(hex);
  }
  for (const std::string& f : forms)
    if (lower.find(f) != std::string::npos)
      return f;
  return "";
}

tavixtest::ChildResult Harvester(const std::vector<std::string>& args, const std::string& machine,
                                 const std::string& logFile, const std::string& dir) {
  tavixtest::ChildOptions o;
  // The caller's options come first and the output directory last. An empty machine leaves
  // TAVIX_MACHINE_PROFILE unset here, which the read-back run uses because its data comes from a
  // result file.
  o.argv = {std::string(TAVIX_DIST_DIR) + "/harvester"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.argv.push_back("-d");
  o.argv.push_back(dir);
  if (!machine.empty())
    o.env["TAVIX_MACHINE_PROFILE"] = machine;
  o.env["TAVIX_LOGLEVEL"] = "4";
  o.env["TAVIX_LOGFILE"] = logFile;
  o.stdinText = "";
  // The working directory is the output directory as well, so a file that the program writes under
  // a relative name also lands where FilesUnder looks.
  o.workDir = dir;
  o.timeoutSeconds = 90;
  return tavixtest::RunChild(o);
}

// The text of the VALUE of `property` in each INSTANCE of `className`, in
// CIM-XML as the writer writes it (one instance per element).
std::vector<std::map<std::string, std::string>> XmlInstances(const std::string& xml, const std::string& className) {
  std::vector<std::map<std::string, std::string>> out;
  // The closing quote is part of the search text. Without it a search for
  // QORVEX_ServProc_IPProtocolEndpoint would also find the instances of
  // QORVEX_ServProc_IPProtocolEndpoint2.
  const std::string open = "<INSTANCE CLASSNAME=\"" + className + "\"";
  for (size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1)) {
    const size_t end = xml.find("</INSTANCE>", at);
    const std::string body = xml.substr(at, end - at);
    std::map<std::string, std::string> values;
    for (size_t p = body.find("<PROPERTY"); p != std::string::npos; p = body.find("<PROPERTY", p + 1)) {
      // Six is the length of NAME=" and seven, further down, that of the VALUE tag; both skip to
      // the first character of the text. Values are kept as they stand in the file, with any XML
      // escapes still in them.
      const size_t n = body.find("NAME=\"", p) + 6;
      const std::string name = body.substr(n, body.find('"', n) - n);
      const size_t close = body.find("</PROPERTY>", p);
      const size_t v = body.find("<VALUE>", p);
      // A property without a value has no VALUE element, and the search would then run on into the
      // next property. The check against the closing tag stops that, so such a property is absent
      // from the map and a test can count it as 0.
      if (v != std::string::npos && v < close)
        values[name] = body.substr(v + 7, body.find("</VALUE>", v) - v - 7);
    }
    out.push_back(values);
  }
  return out;
}

} // namespace

// The demo machine's network settings reach the result file; its community
// name reaches nothing.
TEST(MgmtSetupNetworkDemo, HarvesterWritesTheEndpoints) {
  const std::string machine = std::string(TAVIX_DIST_DIR) + "/data/profiles/demo";
  // The demo profile is made by the build and may not be there. In that case the test is skipped
  // and not failed.
  if (access((machine + "/sp.profile").c_str(), R_OK) != 0)
    GTEST_SKIP() << machine << " is not built";
  tavixtest::TempDir out;
  // The log gets its own directory, so that the scan of the output directory covers only what the
  // harvester produces as results. The log is read and checked separately.
  tavixtest::TempDir logDir;
  const std::string log = logDir.file("harvester.log");
  tavixtest::ChildResult r = Harvester({"-b", "-v", "-text"}, machine, log, out.path());
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  const std::string xml = Contents(tavixtest::ResultFileOf(r));
  auto summaries = XmlInstances(xml, kSummary);
  ASSERT_EQ(summaries.size(), 1u) << xml.size();
  EXPECT_EQ(summaries[0]["Name"], "QI01D7Z-Node1");
  EXPECT_EQ(summaries[0]["Traps"], "Enabled");
  EXPECT_EQ(summaries[0]["SNMPv1"], "Enabled");
  EXPECT_EQ(summaries[0]["SNMPv3"], "Disabled");
  EXPECT_EQ(summaries[0]["DNSIP1"], "192.0.2.53");
  EXPECT_EQ(summaries[0]["DNSHostName1"], "ns1.example.net");
  EXPECT_EQ(summaries[0]["DNSHostIP2"], "192.0.2.20");
  // Seven asterisks for the seven characters of "demo-ro", the name that the checks at the end of
  // this test look for.
  EXPECT_EQ(summaries[0]["Community1Name"], "*******");
  EXPECT_EQ(summaries[0]["Community1IP1"], "192.0.2.0");
  auto endpoints = XmlInstances(xml, kEndpoint);
  ASSERT_EQ(endpoints.size(), 2u);
  // Sorted by interface number so that the checks do not depend on the order in the file.
  // Comparing as text is enough for the single digits 1 and 2.
  std::sort(endpoints.begin(), endpoints.end(),
            [](std::map<std::string, std::string>& a, std::map<std::string, std::string>& b) {
              return a["instance"] < b["instance"];
            });
  EXPECT_EQ(endpoints[0]["instance"], "1");
  EXPECT_EQ(endpoints[0]["HostIPAddress"], "192.0.2.21");
  EXPECT_EQ(endpoints[0]["DHCPAssignedIPAddress"], "192.0.2.30");
  EXPECT_EQ(endpoints[1]["instance"], "2");
  EXPECT_EQ(endpoints[1]["HostIPAddress"], "192.0.2.22");
  // Interface 2 has no DHCP reply, so the property has no value in the file. count is used because
  // operator[] would add an empty entry and could not tell missing from empty.
  EXPECT_EQ(endpoints[1].count("DHCPAssignedIPAddress"), 0u);
  const std::string logText = tavixtest::ReadFile(log);
  EXPECT_NE(logText.find("No data retrieved for DHCP Server Supplied Values for Instance #2"), std::string::npos);
  EXPECT_EQ(Leak(logText, "demo-ro"), "");
  // Contents unpacks .gz files first; searching the compressed bytes would find nothing and prove
  // nothing.
  for (const std::string& f : FilesUnder(out.path()))
    EXPECT_EQ(Leak(Contents(f), "demo-ro"), "") << f;
}

// A community name never leaves the plug-in in clear, and card texts of any
// bytes survive the result file, a read back (-i) and the HTML report.
TEST(MgmtSetupNetworkDemo, SecretsAndCardTexts) {
  const std::string secret = "pub-Net-731";
  // Chosen to trouble each output format: markup characters and a quote for XML and HTML, the
  // control byte 01, which XML 1.0 does not allow, and the lone byte E9, which is not valid UTF-8.
  const std::string hostName = "h<&\"\x01\xE9z";
  tavixtest::MachineProfile machine(
      "tavix-machine-profile 1\n# synthetic\n" + std::string(kCard) +
          Dot("4.9.3.1.4.255", ItemReply({{2, 1, StringItemData(16, secret)}, {2, 2, StringItemData(16, "ip")}})) +
          Dot("4.9.1.1.255", InterfaceReply(StringItemData(16, hostName), 9)),
      false);
  tavixtest::TempDir out;
  tavixtest::TempDir logDir;
  const std::string log = logDir.file("harvester.log");
  tavixtest::ChildResult r = Harvester({"-b", "-v", "-text"}, machine.Dir(), log, out.path());
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  EXPECT_EQ(Leak(tavixtest::ReadFile(log), secret), "");
  // The program's own output is searched as well, both streams joined, since a message on the
  // console would not show up in the log or the result files.
  EXPECT_EQ(Leak(r.out + r.err, secret), "");
  // These two flags guard against an empty pass. The searches for the secret would also succeed if
  // no file had been written or the SNMP settings were missing, so at least one file must show the
  // eleven asterisks and one HTML report the escaped host name.
  bool masked = false, escapedInHtml = false;
  for (const std::string& f : FilesUnder(out.path())) {
    const std::string text = Contents(f);
    EXPECT_EQ(Leak(text, secret), "") << f;
    masked = masked || text.find("***********") != std::string::npos;
    if (tavixtest::EndsWith(f, ".html") && text.find("h&lt;&amp;") != std::string::npos) {
      escapedInHtml = true;
      EXPECT_EQ(text.find(hostName), std::string::npos) << f;
    }
  }
  EXPECT_TRUE(masked);
  EXPECT_TRUE(escapedInHtml);

  // Read back: the host name comes out as the model kept its bytes.
  const std::string result = tavixtest::ResultFileOf(r);
  ASSERT_FALSE(result.empty());
  tavixtest::TempDir again;
  // The second run takes the first run's result file as its input and no machine profile, so
  // whatever host name it writes must have come from that file. It uses a fresh output directory
  // to keep the two results apart.
  tavixtest::ChildResult r2 = Harvester({"-i", result, "-b"}, "", logDir.file("again.log"), again.path());
  ASSERT_TRUE(r2.exited && r2.exitStatus == 0) << tavixtest::Describe(r2);
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromXMLFile(ns, tavixtest::ResultFileOf(r2));
  std::vector<std::string> names;
  ns->GetClass(kEndpoint)->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> i) {
        names.push_back(Value(i, "HostName"));
        return true;
      },
      false);
  // The text has now been through two writes and two reads and must still equal the form the model
  // first stored. Searching the list avoids relying on order, since interface 2 has an endpoint
  // too but no host name.
  EXPECT_NE(std::find(names.begin(), names.end(), Utf8Text(hostName)), names.end());
}
