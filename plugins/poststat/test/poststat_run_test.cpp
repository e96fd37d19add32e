// The self-test plug-in as the collector reaches it: loaded by the plug-in
// manager from a copy of the run directory, one class per request, over a
// synthetic machine profile and the synthetic SMBIOS dumps of data/.
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <tavixcore/CIMValue.h>
#include "testing/MachineProfile.h"
#include "testing/ModelBuilder.h"
#include "testing/PluginRun.h"

using namespace NQORVTAVIX20;

namespace {

const std::string kDist = TAVIX_DIST_DIR;
const std::string kData = TAVIX_TEST_DATA_DIR;

// Returns how many instances the enumeration of cls delivers. The names go to the optional vector
// in the order met; an instance without a Name is counted but adds no name, so the vector can end
// up shorter than the count.
size_t Count(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& cls,
             std::vector<std::string>* names = nullptr) {
  size_t n = 0;
  ns->GetClass(cls)->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> i) {
        ++n;
        if (names && i->GetProperty("Name"))
          names->push_back(i->GetProperty("Name")->ToString());
        return true;
      },
      false);
  return n;
}

TEST(PoststatPlugin, BothPassesOverACardOnAChipMachine) {
  tavixtest::PluginRunOptions options;
  options.distDir = kDist;
  options.keepPlugins = {"libpoststat.pi.so"};
  options.env["TAVIX_SMBIOS_DUMP"] = kData + "/no38.bin";
  tavixtest::PluginRun run(options);
  run.Keeper();
  tavixtest::MachineProfile profile(std::string() + "tavix-machine-profile 1\n# synthetic\n"
                                                    "probe dotcommand true\nprobe spcomm true\ninstances 2\n"
                                                    "dot * 2 1.1 -> pass\n"
                                                    "dot * 2 2.5.2.1 -> pass 00 00 00 00\n"
                                                    "dot * 0 255.15.5 data 02 A0 60 -> pass 00 00 01 00\n");
  tavixtest::PluginRun::Namespaces n = run.Allocate();
  tavixtest::AddInstance(n.repository, "QORVEX_ComputerSystem",
                         {{"CreationClassName", TCIMValue("QORVEX_ComputerSystem")},
                          {"Name", TCIMValue("box1")},
                          {"MachineTypeModel", TCIMValue("QS01-ABC")}});
  // These two ids are how the first-generation card is recognised; without this controller there
  // is no card to query.
  tavixtest::AddInstance(n.repository, "CIM_PCIController",
                         {{"DeviceID", TCIMValue("pci1")},
                          {"VendorID", TCIMValue((unsigned short)0xFFF0)},
                          {"PciDeviceID", TCIMValue((unsigned short)0x010F)}});
  tavixtest::AddInstance(n.repository, "QORVEX_SPROMFirmwareVPDMain",
                         {{"Name", TCIMValue("Kevab Management Card firmware")}});
  tavixtest::AddInstance(n.repository, "QORVEX_IPMIFirmwareElement",
                         {{"Name", TCIMValue("Veloma Service Chip firmware")}});

  boost::shared_ptr<IProvider> provider = tavixtest::FindProvider(n, "libpoststat");
  ASSERT_TRUE(provider);
  EXPECT_EQ("POSTSTAT", provider->GetDisplayName());
  // Every class of the plug-in in schema order, the association class last,
  // as the collector's passes ask them.
  std::vector<std::string> classes;
  provider->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
    classes.push_back(c->GetName());
    // Enumerating the class is what makes the plug-in collect for it. The instances are not looked
    // at here, as the counts below read them from the repository.
    c->EnumerateInstances([](boost::shared_ptr<ICIMInstance>) { return true; }, false);
    return true;
  });
  // back() on an empty vector is undefined, so the test stops here if no class was listed.
  ASSERT_FALSE(classes.empty());
  EXPECT_EQ("QORVEX_SPSystemFirmware", classes.back());

  std::vector<std::string> kvb, chip;
  EXPECT_EQ(2u, Count(n.repository, "QORVEX_KVB_ComputerSystem", &kvb));
  EXPECT_EQ(2u, Count(n.repository, "QORVEX_Skarn_ComputerSystem", &chip));
  EXPECT_EQ((std::vector<std::string>{"box1:KVB_Node1", "box1:KVB_Node2"}), kvb);
  EXPECT_EQ((std::vector<std::string>{"box1:Skarn_Node1", "box1:Skarn_Node2"}), chip);
  EXPECT_EQ(0u, Count(n.repository, "QORVEX_BMC_ComputerSystem"));
  // Two card nodes linked to the card firmware and two chip nodes linked to the chip firmware: 2 +
  // 2 = 4.
  EXPECT_EQ(4u, Count(n.repository, "QORVEX_SPSystemFirmware"));
}

} // namespace
