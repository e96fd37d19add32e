// The LED instance export over the shipped schema (synthetic records).
#include <gtest/gtest.h>
#include <tavixcore/TAVIXException.h>
#include "GlowBoardTestSupport.h"
#include "XMLBuilder.h"
#include "testing/FailingNamespace.h"

using namespace NQORVTAVIX20;
using namespace glowtest;

namespace {

// Feeds hand-made LED records to TXMLBuilder::ExportXML and checks the CIM instances and log lines
// that come out. A test builds a fresh schema namespace, takes a log mark, runs the export and
// reads the result back through Instances and Text. The mark has to come before the export,
// because log entries are judged from that point on. The table test can put a wrapper around the
// namespace that makes class lookups fail, and it then reads the outcome from the unwrapped one.
std::vector<boost::shared_ptr<ICIMInstance>> Instances(const boost::shared_ptr<ICIMNamespace>& ns,
                                                       const std::string& cls) {
  std::vector<boost::shared_ptr<ICIMInstance>> found;
  ns->GetClass(cls)->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> i) {
        found.push_back(i);
        // True asks for the next instance, so the list is complete.
        return true;
      },
      false);
  return found;
}

// A value inherited from the class counts as unset, like a missing property. This separates what
// the export wrote from what the schema already declares.
std::string Text(const boost::shared_ptr<ICIMInstance>& i, const char* name) {
  boost::shared_ptr<ICIMProperty> p = i->GetProperty(name);
  return !p || p->IsPropagated() ? "<unset>" : p->ToString();
}

// Fixes what the table does not vary: LED index 9, current state 2, nominal state 3, location name
// 1 and location index 4. The unit goes last into the constructor, after the two texts, although
// it follows the node here.
TOutDataContainer Record(unsigned char type, unsigned char index, unsigned char node, unsigned char unit,
                         const std::string& name = "led") {
  return TOutDataContainer(9, 2, 3, type, index, 1, 4, node, name, name + "-other", unit);
}

TEST(GlowBoardExport, PropertiesOfOneLED) {
  StartLogging();
  boost::shared_ptr<ICIMNamespace> ns = ShippedSchema(true);
  std::vector<TOutDataContainer> records = {TOutDataContainer(9, 2, 3, 30, 0, 1, 4, 0, "front", "ignored", 0)};
  const size_t mark = LogMark();
  TXMLBuilder().ExportXML(&records, ns, false);
  auto leds = Instances(ns, "QORVEX_SP_LED");
  ASSERT_EQ(1u, leds.size());
  // SensorIndex and SourceNode are one above the record (0 becomes 1), while DeviceID and the node
  // in SystemName keep the raw 0. OtherIdentifyingString takes the LED name "front"; the record's
  // other text, "ignored", is looked for in the debug line below.
  const std::vector<std::pair<const char*, std::string>> expected = {
      {"CreationClassName", "QORVEX_SP_LED"},
      {"SystemCreationClassName", "QORVEX_ComputerSystem"},
      {"SystemName", "host1_Node:0"},
      {"DeviceID", "30-0"},
      {"CurrentState", "2"},
      {"NominalState", "3"},
      {"OtherIdentifyingString", "front"},
      {"SensorType", "30"},
      {"SensorIndex", "1"},
      {"LocationName", "1"},
      {"LocationIndex", "4"},
      {"SourceNode", "1"},
      {"BrennickUnit", "Primary"}};
  for (const auto& p : expected)
    EXPECT_EQ(p.second, Text(leds[0], p.first)) << p.first;
  // Text compares printed forms, in which an 8-bit 30 looks like a wider one, so the type is
  // checked separately.
  EXPECT_EQ(TCIMValue::TCIMType::eUint8, leds[0]->GetProperty("SensorType")->GetType().GetCode());
  EXPECT_TRUE(Logged(mark, "Obtained SystemName: host1", ILogger::eDebug));
  EXPECT_TRUE(Logged(mark, "Exporting (Node 0) ignored: 2", ILogger::eDebug));
  const std::vector<std::string> verbose = TextsSince(mark, ILogger::eVerbose);
  // Comparing whole vectors fixes the order of the traces and also rules out extra ones.
  const std::vector<std::string> order = {"Exporting DeviceID",         "Exporting CurrentState",
                                          "Exporting NominalState",     "Exporting OtherIdentifyingString",
                                          "Exporting SensorType",       "Exporting SensorIndex",
                                          "Exporting LocationName",     "Exporting LocationIndex",
                                          "Exporting SourceNode",       "Exporting BrennickUnit",
                                          "Added instance to Container"};
  EXPECT_EQ(order, verbose);
  EXPECT_TRUE(Instances(ns, "QORVEX_SP_BrennickSystem").empty());
}

TEST(GlowBoardExport, Cases) {
  StartLogging();
  struct Case {
    const char* what;
    std::vector<TOutDataContainer> records;
    // Passed on as the last argument of ExportXML. When set, the unit number is appended to
    // SystemName, and one expansion-unit system is added if no lookup fails.
    bool brennick;
    const char* failClass; // its lookups fail from the failFrom-th on (null: none)
    int failFrom;
    int failStatus;                // 0: the lookup answers an empty pointer
    std::vector<std::string> leds; // SystemName DeviceID SensorIndex SourceNode BrennickUnit
    size_t brennickSystems;
    // Start of the one status line expected; empty means that no status line may appear.
    std::string statusLine;
  };
  // Units count sides, two to an expansion unit: number n belongs to unit (n + 1) / 2, odd numbers
  // being side 1. So 3 is Brennick-2 Side-1 and 16 is Brennick-8 Side-2, while 17 has no name but
  // still shows in SystemName. Index 255 plus 1 wraps to 0. With the lookup failing from the third
  // on, four records leave two LEDs and a single status line, so the export stops at the first
  // failure.
  const std::vector<Case> cases = {
      {"nothing to export", {}, false, nullptr, 0, 0, {}, 0, ""},
      {"only the expansion-unit system", {}, true, nullptr, 0, 0, {}, 1, ""},
      {"the +1 of SensorIndex and SourceNode wrap in 8 bits",
       {Record(30, 255, 2, 0, "a"), Record(30, 7, 255, 0, "b")},
       false,
       nullptr,
       0,
       0,
       {"host1_Node:2 30-255 0 3 Primary", "host1_Node:255 30-7 8 0 Primary"},
       0,
       ""},
      {"unit names: 0, 16, and beyond the table without the property",
       {Record(1, 0, 1, 0), Record(1, 1, 1, 16), Record(1, 2, 1, 17)},
       true,
       nullptr,
       0,
       0,
       {"host1_Node:1_Brennick:0 1-0 1 2 Primary", "host1_Node:1_Brennick:16 1-1 2 2 Brennick-8 Side-2",
        "host1_Node:1_Brennick:17 1-2 3 2 <unset>"},
       1,
       ""},
      {"without the flag a unit is named but not in the system name",
       {Record(3, 1, 0, 3)},
       false,
       nullptr,
       0,
       0,
       {"host1_Node:0 3-1 2 1 Brennick-2 Side-1"},
       0,
       ""},
      {"the third lookup fails: two instances stay, no expansion-unit system",
       {Record(1, 0, 0, 0), Record(1, 1, 0, 0), Record(1, 2, 0, 0), Record(1, 3, 0, 0)},
       true,
       "QORVEX_SP_LED",
       3,
       15,
       {"host1_Node:0_Brennick:0 1-0 1 1 Primary", "host1_Node:0_Brennick:0 1-1 2 1 Primary"},
       0,
       "Unable to GetClass('QORVEX_SP_LED') due to caught exception "},
      {"an empty class pointer counts as a failed lookup",
       {Record(1, 0, 0, 0)},
       false,
       "QORVEX_SP_LED",
       1,
       0,
       {},
       0,
       "Unable to GetClass('QORVEX_SP_LED') due to caught exception "},
      {"a failed lookup of the expansion-unit class",
       {Record(1, 0, 0, 0)},
       true,
       "QORVEX_SP_BrennickSystem",
       1,
       15,
       {"host1_Node:0_Brennick:0 1-0 1 1 Primary"},
       0,
       "Unable to GetClass('QORVEX_SP_BrennickSystem') due to caught exception "},
      {"a duplicate key costs only that LED",
       {Record(3, 12, 0, 0, "a"), Record(3, 12, 0, 0, "b"), Record(3, 13, 0, 0, "c")},
       false,
       nullptr,
       0,
       0,
       {"host1_Node:0 3-12 13 1 Primary", "host1_Node:0 3-13 14 1 Primary"},
       0,
       "Duplicate QORVEX_SP_LED key 3-12 of host1_Node:0; LED not exported."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh schema per case keeps LEDs of an earlier case from being counted or from clashing as
    // duplicate keys.
    boost::shared_ptr<ICIMNamespace> inner = ShippedSchema(true);
    // The export sees the failing wrapper, but the checks below read `inner`, where the same
    // lookups still work.
    boost::shared_ptr<ICIMNamespace> ns =
        c.failClass ? tavixtest::FailingClassNamespace(inner, c.failClass, c.failStatus, c.failFrom) : inner;
    // The table is const and ExportXML gets a pointer to a mutable vector, hence the copy.
    std::vector<TOutDataContainer> records = c.records;
    const size_t mark = LogMark();
    TXMLBuilder().ExportXML(&records, ns, c.brennick);
    std::vector<std::string> leds;
    for (const auto& i : Instances(inner, "QORVEX_SP_LED"))
      leds.push_back(Text(i, "SystemName") + " " + Text(i, "DeviceID") + " " + Text(i, "SensorIndex") + " " +
                     Text(i, "SourceNode") + " " + Text(i, "BrennickUnit"));
    // Nothing is sorted here, so a case must list its LEDs in the order in which the class
    // enumerates them.
    EXPECT_EQ(c.leds, leds);
    auto systems = Instances(inner, "QORVEX_SP_BrennickSystem");
    ASSERT_EQ(c.brennickSystems, systems.size());
    if (!systems.empty()) {
      EXPECT_EQ("Brennick", Text(systems[0], "Name"));
      EXPECT_EQ("true", Text(systems[0], "BrennickPresent"));
      EXPECT_EQ("QORVEX_SP_BrennickSystem", Text(systems[0], "CreationClassName"));
    }
    const std::vector<std::string> status = TextsSince(mark, ILogger::eStatus);
    if (c.statusLine.empty()) {
      // The streamed message is evaluated only on failure, so front() is not reached while the
      // vector is empty.
      EXPECT_TRUE(status.empty()) << status.front();
    } else {
      ASSERT_EQ(1u, status.size());
      // A position of 0 means "starts with"; the exception text that follows is left open.
      EXPECT_EQ(0u, status[0].find(c.statusLine)) << status[0];
    }
  }
}

// Here the export finds no system to take names from. The fallback text replaces the name alone,
// so the node suffix still follows it.
TEST(GlowBoardExport, WithoutASystemTheNamesFallBack) {
  StartLogging();
  boost::shared_ptr<ICIMNamespace> ns = ShippedSchema(false);
  std::vector<TOutDataContainer> records = {Record(5, 0, 0, 17)};
  const size_t mark = LogMark();
  TXMLBuilder().ExportXML(&records, ns, false);
  auto leds = Instances(ns, "QORVEX_SP_LED");
  ASSERT_EQ(1u, leds.size());
  EXPECT_EQ("Unknown SystemName_Node:0", Text(leds[0], "SystemName"));
  EXPECT_EQ("Unknown SystemCreationClassName", Text(leds[0], "SystemCreationClassName"));
  EXPECT_EQ("<unset>", Text(leds[0], "BrennickUnit"));
  // Unit 17 has no name, so neither the property nor its trace appears.
  EXPECT_FALSE(Logged(mark, "Exporting BrennickUnit"));
  const std::vector<std::string> status = TextsSince(mark, ILogger::eStatus);
  // The two names are looked up separately: a failure of the first does not keep the second from
  // being tried and reported.
  ASSERT_EQ(2u, status.size());
  EXPECT_EQ(0u, status[0].find("Unable to obtain SystemName due to caught exception "));
  EXPECT_EQ(0u, status[1].find("Unable to obtain SystemCreationClassName due to caught exception "));
}

} // namespace
