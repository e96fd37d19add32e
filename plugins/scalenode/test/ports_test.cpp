// The port collection, the port instances and the cable associations with
// their cabling check. Collections run over the synthetic images of
// data/make_images.py; the cabling cases use synthetic port maps written
// here, without memory.
#include <algorithm>
#include <map>
#include <string>
#include <strings.h>
#include <vector>
#include <gtest/gtest.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "ScalenodeData.h"
#include "ZeltaConnectionData.h"
#include "ZeltaPortData.h"
#include "testing/MachineProfile.h"
#include "testing/PluginRun.h"
#include "testing/ScopedEnv.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::NScalenode;
using Strings = std::vector<std::string>;

namespace {

const std::string kData = TAVIX_TEST_DATA_DIR;
const std::string kPortClass = "QORVEX_ZELTAPort";
const std::string kConnectionClass = "QORVEX_ZELTAConnection";

// Any provider record will do: the data classes only test it for null.
class TTestProvider : public TPluginManagerProvider {};
TTestProvider gProvider;

// Allocates a new namespace per call and fills it from the shipped schema, so instances added for
// one case do not collide with those of the next.
boost::shared_ptr<ICIMNamespace> SchemaNamespace() {
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromDirectory(ns, TAVIX_DIST_DIR "/data/schema");
  return ns;
}

// Must run before the collection, which takes the system name and the machine type from this
// instance. Without it SystemName stays empty and the ports get the location of an unlisted
// machine.
void AddSystem(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& mtm) {
  boost::shared_ptr<ICIMInstance> cs = ns->GetClass("QORVEX_ComputerSystem")->AllocateInstance();
  cs->SetPropertyValue("CreationClassName", TCIMValue("QORVEX_ComputerSystem"));
  cs->SetPropertyValue("Name", TCIMValue("host1"));
  cs->SetPropertyValue("MachineTypeModel", TCIMValue(mtm));
  cs->AddToNamespace();
}

// The collected ports are static and outlive the data objects. While the flag stays set, the next
// CollectData keeps the old ports and reads no image, so a test that changes the image or the
// system has to call this first.
void ResetCollection() {
  TScalenodeData::fDataAlreadyCollected = false;
  TScalenodeData::fZELTAPortMapData.clear();
  TScalenodeData::fMaxChassis = 0;
}

// Gives "-" for an absent key, which keeps it apart from a key that holds empty text, such as
// SystemName when there is no system.
std::string Value(const TPropertyMap& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? "-" : it->second.ToString(10);
}

// Resets the static collection before and after the test body, so neither an earlier test's ports
// nor this one's leak into the next test of the same process.
class PortsTest : public ::testing::Test {
protected:
  void SetUp() override {
    TLogger::Initialize();
    // Several tests compare the Begin, End, Entering and Exiting debug lines word for word, so the
    // level has to let debug output through.
    TRootObject::GetCoreLogger()->SetLogLevel(4);
    fEnv.Unset("TAVIX_MACHINE_PROFILE");
    ResetCollection();
  }
  void TearDown() override { ResetCollection(); }

  // Collects the ports of the image through a port data object.
  void Collect(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& image) {
    fEnv.Set("TAVIX_PHYSMEM_IMAGE", kData + "/" + image);
    // This object may die at the end of the call: the ports stay in the static list, where the
    // tests and later data objects find them.
    TZeltaPortData data(ns->GetClass(kPortClass), &gProvider);
    data.CollectData();
  }

  tavixtest::ScopedEnv fEnv;
};

TEST_F(PortsTest, OneScalabilityChipGivesThreePorts) {
  boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
  Collect(ns, "onechip.image");
  const auto& maps = TScalenodeData::fZELTAPortMapData;
  ASSERT_EQ(maps.size(), 3u);
  // Index order is not label order: index 0 is Port 2 and index 1 is Port 1. These names belong to
  // the unknown family; in the family 21 images index 0 is a Scalability Controller port with
  // label 1.
  const char* names[] = {"SMP Expansion Module 0 Port 2", "SMP Expansion Module 0 Port 1",
                         "SMP Expansion Module 0 Port 3"};
  for (unsigned i = 0; i < 3; ++i) {
    const TPropertyMap& m = maps[i];
    EXPECT_EQ(Value(m, "Chassis"), "1");
    EXPECT_EQ(Value(m, "NodeId"), std::to_string(i));
    EXPECT_EQ(Value(m, "ConnectedTo"), "-");
    // No remote I/O record 24: the family is unknown.
    EXPECT_EQ(Value(m, "MachineType"), "255");
    EXPECT_EQ(Value(m, "Name"), names[i]);
    EXPECT_EQ(Value(m, "Description"), std::string("Chassis 1 ") + names[i]);
    EXPECT_EQ(Value(m, "DeviceID"), std::string("Chassis 1 ") + names[i]);
    EXPECT_EQ(Value(m, "PortType"), "3");
    EXPECT_EQ(Value(m, "PortLocation"), "3");
    EXPECT_EQ(Value(m, "PortStatus"), "1");
    // A one-element array prints just like a plain number, "1", so the text check above cannot
    // tell them apart and the type is compared on its own.
    EXPECT_EQ(m.at("PortStatus").GetType().GetCode(), TCIMValue::TCIMType::eUint8 | TCIMValue::TCIMType::eArrayFlag);
    EXPECT_EQ(Value(m, "CreationClassName"), kPortClass);
    // The system class is declared but there is no system: its name is empty.
    EXPECT_EQ(Value(m, "SystemCreationClassName"), "QORVEX_ComputerSystem");
    EXPECT_EQ(Value(m, "SystemName"), "");
  }
  EXPECT_EQ(TScalenodeData::fMaxChassis, 1);

  // The instances carry none of the working keys.
  TZeltaPortData data(ns->GetClass(kPortClass), &gProvider);
  // This object has not collected anything itself; it serves the static maps that the object
  // inside Collect left behind.
  EXPECT_TRUE(data.GetCIMInstances());
  size_t count = 0;
  ns->GetClass(kPortClass)
      ->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> i) {
            ++count;
            EXPECT_EQ(i->GetProperty("Chassis")->ToString(), "1");
            // NodeId and MachineType are in the maps checked above, because the cabling check
            // needs them, but they must not reach the published instance.
            EXPECT_FALSE(i->GetProperty("NodeId"));
            EXPECT_FALSE(i->GetProperty("MachineType"));
            return true;
          },
          false);
  EXPECT_EQ(count, 3u);

  // A second request reads nothing and re-adds equal keys: each is refused.
  size_t mark = tavixtest::CoreLogSize();
  TZeltaPortData again(ns->GetClass(kPortClass), &gProvider);
  again.CollectData();
  // Had the image been read again, the reader's own TScalenodePort lines would stand between these
  // two.
  EXPECT_EQ(tavixtest::CoreLogMessages(mark),
            (Strings{"TScalenodeData::CollectData: Begin", "TScalenodeData::CollectData: End"}));
  mark = tavixtest::CoreLogSize();
  // The result is false because none of the three ports got through: the namespace already holds
  // their keys from the first request.
  EXPECT_FALSE(again.GetCIMInstances());
  const std::string refused = "TZeltaPortData encountered an error\t\t\t\t\t\t\t\tgenerating CIM instances for "
                              "QORVEX_ZELTAPort Error Code: " +
                              std::string(TTAVIXException(3).what());
  Strings log = tavixtest::CoreLogMessages(mark);
  // Three refusals, one per port, show that the loop goes on after an exception instead of giving
  // up at the first.
  EXPECT_EQ(std::count(log.begin(), log.end(), refused), 3);
}

TEST_F(PortsTest, ListedMachineTypesHaveOnlyInternalPorts) {
  struct Case {
    const char* mtm;
    const char* location;
  } cases[] = {{"QT01-ABC", "2"}, {"QT02-1", "2"}, {"QT03 9", "2"}, {"QI01-1", "3"}, {"not an mtm", "3"}};
  // Location 2 is expected for QT01, QT02 and QT03 whatever character separates the type from the
  // model. Another type, or text that holds no type, gives 3, the same as having no system.
  for (const Case& c : cases) {
    ResetCollection();
    boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
    AddSystem(ns, c.mtm);
    Collect(ns, "onechip.image");
    ASSERT_EQ(TScalenodeData::fZELTAPortMapData.size(), 3u) << c.mtm;
    for (const TPropertyMap& m : TScalenodeData::fZELTAPortMapData) {
      EXPECT_EQ(Value(m, "PortLocation"), c.location) << c.mtm;
      EXPECT_EQ(Value(m, "SystemName"), "host1") << c.mtm;
    }
  }
}

// The stored peer index is relative to the chassis. Port 28 has the raw peer 24 in both images,
// and the results are 24 + 4 = 28 and 24 + 2 = 26, so the shift depends on the configuration and
// not just on the chassis number.
TEST_F(PortsTest, BexterRemoteIOPeersAreShiftedByChassis) {
  struct Case {
    const char* image;
    const char* connected28; // remote I/O port of chassis 2 whose peer index is 24
  } cases[] = {{"family21.image", "28"}, {"family21-big.image", "26"}};
  for (const Case& c : cases) {
    ResetCollection();
    boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
    Collect(ns, c.image);
    // Keyed by the index text, so the checks below do not depend on the order in which the ports
    // were collected.
    std::map<std::string, TPropertyMap> byIndex;
    for (const TPropertyMap& m : TScalenodeData::fZELTAPortMapData)
      byIndex[Value(m, "NodeId")] = m;
    ASSERT_EQ(byIndex.count("28"), 1u) << c.image;
    EXPECT_EQ(Value(byIndex["28"], "ConnectedTo"), c.connected28) << c.image;
    EXPECT_EQ(Value(byIndex["28"], "MachineType"), "21") << c.image;
    EXPECT_EQ(Value(byIndex["28"], "PortType"), "2") << c.image;
    EXPECT_EQ(Value(byIndex["28"], "PortLocation"), "2") << c.image;
    EXPECT_EQ(Value(byIndex["28"], "Name"), "Memory controller Remote I/O Port 0") << c.image;
    EXPECT_EQ(Value(byIndex["0"], "Description"), "Chassis 1 Scalability Controller SMP Expansion Port 1") << c.image;
    // Chassis 0: no Chassis key and no cable, though the peer is known.
    ASSERT_EQ(byIndex.count("36"), 1u) << c.image;
    // The count check before this matters: for an absent port byIndex would create an empty map,
    // Value would answer "-", and these two expectations would pass for nothing.
    EXPECT_EQ(Value(byIndex["36"], "Chassis"), "-") << c.image;
    EXPECT_EQ(Value(byIndex["36"], "ConnectedTo"), "-") << c.image;
    EXPECT_EQ(Value(byIndex["36"], "Description"), "Chassis 0 Memory controller Remote I/O Port 0") << c.image;
  }
}

TEST_F(PortsTest, WithoutATableOrMemoryThereAreNoPorts) {
  struct Case {
    const char* image; // empty: a machine without memory
    std::string reason;
  } cases[] = {{"link0.image", "Could not get ZELTA port Information."},
               {"", "PHYSREAD.DLL failed to initialize properly"}};
  for (const Case& c : cases) {
    ResetCollection();
    boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
    // Stands for a machine directory without a memory image, so the reader finds none once the
    // variable is unset. In the first case the image named by the variable is used in spite of it.
    tavixtest::MachineProfile noMemory;
    if (*c.image)
      fEnv.Set("TAVIX_PHYSMEM_IMAGE", kData + "/" + c.image);
    else
      fEnv.Unset("TAVIX_PHYSMEM_IMAGE");
    size_t mark = tavixtest::CoreLogSize();
    TZeltaPortData data(ns->GetClass(kPortClass), &gProvider);
    data.CollectData();
    Strings log = tavixtest::CoreLogMessages(mark);
    EXPECT_NE(std::find(log.begin(), log.end(), c.reason), log.end()) << c.image;
    // Closing the reader must not add a complaint of its own, even in the case where it could not
    // be initialized.
    EXPECT_EQ(std::find(log.begin(), log.end(), "PHYSREAD failed to unload properly"), log.end()) << c.image;
    EXPECT_TRUE(TScalenodeData::fZELTAPortMapData.empty()) << c.image;
    mark = tavixtest::CoreLogSize();
    // With an empty list the loop body does not run, so the answer is false and just the entry and
    // exit lines are logged.
    EXPECT_FALSE(data.GetCIMInstances()) << c.image;
    EXPECT_EQ(tavixtest::CoreLogMessages(mark), (Strings{"Entering TZeltaPortData::GetCIMInstances routine",
                                                         "Exiting TZeltaPortData::GetCIMInstances routine"}));
  }
}

// The data classes write their log lines through the provider, so leaving it out must silence them
// without changing what is collected or published.
TEST_F(PortsTest, WithoutAProviderTheDataClassesAreSilent) {
  boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
  fEnv.Set("TAVIX_PHYSMEM_IMAGE", kData + "/onechip.image");
  size_t mark = tavixtest::CoreLogSize();
  TZeltaPortData data(ns->GetClass(kPortClass));
  data.CollectData();
  EXPECT_TRUE(data.GetCIMInstances());
  TZeltaConnectionData connections(ns->GetClass(kConnectionClass));
  connections.CollectData();
  // False is right here: the three ports of the one-chip image have no ConnectedTo, so there is no
  // cable to associate.
  EXPECT_FALSE(connections.GetCIMInstances());
  // Only the reader, which writes to the core logger itself, is heard.
  for (const std::string& m : tavixtest::CoreLogMessages(mark))
    EXPECT_EQ(m.compare(0, 16, "TScalenodePort::"), 0) << m;
  EXPECT_EQ(TScalenodeData::fZELTAPortMapData.size(), 3u);
}

TEST_F(PortsTest, AnInstanceIsHandedBackOnlyWhenTheNamespaceKeepsIt) {
  boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
  TZeltaPortData data(ns->GetClass(kPortClass), &gProvider);
  // Built by hand, so no collection or image is needed; the four properties are enough to add an
  // instance.
  TPropertyMap port;
  InsertStringProperty(&port, "CreationClassName", kPortClass);
  InsertStringProperty(&port, "DeviceID", "Port 1");
  InsertStringProperty(&port, "SystemCreationClassName", "QORVEX_ComputerSystem");
  InsertStringProperty(&port, "SystemName", "host1");
  const struct {
    std::string className;
    bool added;
  } cases[] = {{kPortClass, true}, {"qorvex_zeltaport", false}, {kConnectionClass, false}, {"", false}};
  // The cases share one namespace, so the first instance is still there for the later ones. Their
  // null result is not the duplicate refusal, which throws: the name itself does not match, and a
  // difference in letter case is enough.
  for (const auto& c : cases) {
    std::vector<boost::shared_ptr<ICIMInstance>> before;
    ns->GetClass(kPortClass)->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(before), false);
    ICIMInstance* instance = data.GenerateCIMInstance(port, c.className);
    std::vector<boost::shared_ptr<ICIMInstance>> after;
    ns->GetClass(kPortClass)->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(after), false);
    EXPECT_EQ(c.added, instance != nullptr) << c.className;
    EXPECT_EQ(before.size() + (c.added ? 1 : 0), after.size()) << c.className;
    if (instance) {
      // Compares addresses, not contents: the raw pointer handed back must be the very object the
      // namespace holds. The shared pointers in the vector also keep it alive for the property
      // read below.
      EXPECT_TRUE(std::any_of(after.begin(), after.end(),
                              [instance](const boost::shared_ptr<ICIMInstance>& i) { return i.get() == instance; }));
      EXPECT_EQ("Port 1", instance->GetProperty("DeviceID")->ToString());
    }
  }
}

TEST(PortHelpers, MapsAndNumbers) {
  TPropertyMap map;
  InsertStringProperty(&map, "A", "");
  InsertProperty(&map, "B", TCIMValue());
  // Empty text and a value without content are not stored, so a property that could not be
  // determined stays absent instead of being published blank.
  EXPECT_TRUE(map.empty());
  InsertStringProperty(&map, "A", "first");
  InsertStringProperty(&map, "A", "second");
  InsertProperty(&map, "B", TCIMValue(static_cast<unsigned char>(7)));
  InsertProperty(&map, "B", TCIMValue(static_cast<unsigned char>(8)));
  // The first insert wins: a later one for the same key leaves "first" and 7 in place.
  EXPECT_EQ(Value(map, "A"), "first");
  EXPECT_EQ(Value(map, "B"), "7");
  EXPECT_EQ(dataToHexString<unsigned int>(255), "ff");
  EXPECT_EQ(dataToString<unsigned short>(40), "40");
  TScalenodeData data;
  TCIMValue codes = data.GetIntCimValue({1, 4});
  EXPECT_EQ(codes.ToString(), "1,4");
  EXPECT_EQ(codes.GetArrayMaxSize(), 2u);
}

// ---------------------------------------------------------------------------
// Cables

struct TPort {
  // Becomes both the NodeId and the names: index 4 gives DeviceID and Description "P4", which is
  // what the associations and findings below show.
  int index;
  int connectedTo; // -1: no cable
  // False leaves the key out of the map, which makes the port unusable as an end of an
  // association.
  bool systemName = true;
};

// Builds a port map in the form the collection leaves it, with the same working keys. A port
// without a cable has no ConnectedTo key at all, rather than a special number. The family must be
// numeric text, or std::stoi throws.
TPropertyMap PortMap(const TPort& p, const std::string& family) {
  TPropertyMap m;
  m["NodeId"] = TCIMValue(static_cast<unsigned short>(p.index));
  if (p.connectedTo >= 0)
    m["ConnectedTo"] = TCIMValue(static_cast<unsigned short>(p.connectedTo));
  m["MachineType"] = TCIMValue(static_cast<unsigned char>(std::stoi(family)));
  m["Description"] = TCIMValue("P" + std::to_string(p.index));
  m["DeviceID"] = TCIMValue("P" + std::to_string(p.index));
  m["CreationClassName"] = TCIMValue("QORVEX_ZELTAPort");
  m["SystemCreationClassName"] = TCIMValue("QORVEX_ComputerSystem");
  if (p.systemName)
    m["SystemName"] = TCIMValue("host1");
  return m;
}

// Reads the port name out of an association end, which is a reference and not plain text. Key
// names are compared without regard to case, and "?" remains when the key is missing, so a bad
// reference shows up in the compared text.
std::string DeviceID(const TCIMValue& value) {
  std::string id = "?";
  static_cast<TCIMReference>(value).EnumerateKeyBindings([&](const std::string& key, const TCIMValue& v) {
    if (strcasecmp(key.c_str(), "DeviceID") == 0)
      id = static_cast<std::string>(v);
    return true;
  });
  return id;
}

TEST(Cabling, AssociationsAndFindingsPerConfiguration) {
  TLogger::Initialize();
  TRootObject::GetCoreLogger()->SetLogLevel(4);
  // A cable is listed from both of its ends: 0 names 3 and 3 names 0. Ports 2 and 5 have no cable.
  const std::vector<TPort> rightTwo = {{0, 3}, {1, 4}, {2, -1}, {3, 0}, {4, 1}, {5, -1}};
  const std::vector<TPort> swappedTwo = {{0, 4}, {1, 3}, {2, -1}, {3, 1}, {4, 0}, {5, -1}};
  const std::string guide = "Please refer Installation Guide for ZELTA Port connection of ";
  // The eight-node finding spells "guide" in lower case, and the texts are compared exactly, so
  // the two spellings are kept apart.
  const std::string lowerGuide = "Please refer Installation guide for ZELTA Port connection of ";
  struct Case {
    const char* what;
    std::vector<TPort> ports;
    const char* family;
    unsigned nodes;
    // One entry per cable although both ends name each other, with the end listed first as
    // antecedent. A peer that is not in the list, or an end without SystemName, gives no
    // association, while the other cables are still made.
    Strings associations; // antecedent>dependent
    // Logged once when the expected wiring is chosen, however many cables are then checked. It
    // stays empty when no wiring matches the family and node count; the cables are then associated
    // but not checked, so swapped ones give no finding.
    Strings found;        // the "Found" debug lines
    Strings findings;     // severity 100
    // The finding names the far end of the cable, while the index is where the near end should go.
    // In the swapped pair port 0 goes to 4 but belongs on 3, so the text names P4 and asks for
    // index 3.
    Strings expected;     // the debug lines naming the expected index
  } cases[] = {
      {"two Ruvane nodes", rightTwo, "21", 2, {"P0>P3", "P1>P4"}, {"Found Ruvane two nodes"}, {}, {}},
      {"two Ruvane nodes swapped",
       swappedTwo,
       "21",
       2,
       {"P0>P4", "P1>P3"},
       {"Found Ruvane two nodes"},
       {guide + "P4", guide + "P3"},
       {guide + "P4. Should be connected to index 3", guide + "P3. Should be connected to index 4"}},
      {"eight Ruvane nodes 2-10",
       {{2, 10}, {10, 2}},
       "21",
       8,
       {"P2>P10"},
       {"Found Ruvane eight nodes"},
       {lowerGuide + "P10"},
       {lowerGuide + "P10. Should be connected to index 22"}},
      {"two Perrow/Gandry nodes swapped",
       {{0, 7}, {1, 9}, {7, 0}, {9, 1}},
       "11",
       2,
       {"P0>P7", "P1>P9"},
       {"Found Perrow/Gandry 2 nodes"},
       {guide + "P7", guide + "P9"},
       {guide + "P7. Should be connected to index 9", guide + "P9. Should be connected to index 7"}},
      {"one Ruvane node", swappedTwo, "21", 1, {"P0>P4", "P1>P3"}, {}, {}, {}},
      {"unknown family", swappedTwo, "40", 2, {"P0>P4", "P1>P3"}, {}, {}, {}},
      {"three Ruvane nodes: no row", swappedTwo, "21", 3, {"P0>P4", "P1>P3"}, {}, {}, {}},
      {"dangling peer", {{0, 9}, {1, 4}, {4, 1}}, "21", 2, {"P1>P4"}, {"Found Ruvane two nodes"}, {}, {}},
      {"no SystemName",
       {{0, 3}, {1, 4}, {3, 0, false}, {4, 1}},
       "21",
       2,
       {"P1>P4"},
       {"Found Ruvane two nodes"},
       {},
       {}},
      {"no ports", {}, "21", 2, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    boost::shared_ptr<ICIMNamespace> ns = SchemaNamespace();
    ResetCollection();
    // Pretends that the collection is done, so CollectData keeps the ports pushed below and does
    // not touch memory.
    TScalenodeData::fDataAlreadyCollected = true;
    // The node count picks the expected wiring together with the family; the same swapped ports
    // are reported for 2 nodes and pass unreported for 1 or 3.
    TScalenodeData::fMaxChassis = static_cast<unsigned char>(c.nodes);
    for (const TPort& p : c.ports)
      TScalenodeData::fZELTAPortMapData.push_back(PortMap(p, c.family));
    size_t mark = tavixtest::CoreLogSize();
    // A new object per case, because the expected wiring is kept in the object and the next case
    // may need another one.
    TZeltaConnectionData data(ns->GetClass(kConnectionClass), &gProvider);
    data.CollectData();
    // True as soon as one association was made; wrong cabling does not turn it into a failure.
    EXPECT_EQ(data.GetCIMInstances(), !c.associations.empty()) << c.what;

    Strings associations;
    ns->GetClass(kConnectionClass)
        ->EnumerateInstances(
            [&](boost::shared_ptr<ICIMInstance> i) {
              associations.push_back(DeviceID(i->GetProperty("Antecedent")->GetValue()) + ">" +
                                     DeviceID(i->GetProperty("Dependent")->GetValue()));
              return true;
            },
            false);
    // Sorted so that the comparison does not rest on the enumeration order. The findings below are
    // not sorted: they must come in the order of the ports.
    std::sort(associations.begin(), associations.end());
    EXPECT_EQ(associations, c.associations) << c.what;

    Strings found, findings, expected, status;
    for (const auto& e : tavixtest::CoreLogEntries(mark)) {
      // The severity is tested first, which separates the finding from the debug line that repeats
      // its text and adds the index. Status lines that fit nowhere else are gathered last and
      // count as errors.
      if (e.first == ILogger::eHeavyHitter)
        findings.push_back(e.second);
      else if (e.second.compare(0, 6, "Found ") == 0)
        found.push_back(e.second);
      else if (e.second.find("Should be connected") != std::string::npos)
        expected.push_back(e.second);
      else if (e.first == ILogger::eStatus)
        status.push_back(e.second);
    }
    EXPECT_EQ(found, c.found) << c.what;
    EXPECT_EQ(findings, c.findings) << c.what;
    EXPECT_EQ(expected, c.expected) << c.what;
    // The message part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(status.empty()) << c.what << ": " << status.front();
  }
  // There is no fixture here to do it, so the made-up ports and the set flag are cleared by hand.
  ResetCollection();
}

} // namespace
