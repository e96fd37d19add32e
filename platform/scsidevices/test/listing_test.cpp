// The device provider's listing over synthetic device sets.
#include <cstdlib>
#include <gtest/gtest.h>
#include <devseam/DeviceSeam.h>
#include "Listing.h"
#include "testing/DeviceSet.h"
#include "testing/MachineProfile.h"
#include "testing/TempDir.h"

using tavixtest::DeviceSet;
using tavixtest::ScopedDeviceSet;

namespace {

// Builds the 36 bytes of a standard INQUIRY answer as hex text: the device type in byte 0, the
// vendor in bytes 8 to 15 and the model in bytes 16 to 31.
std::string Inquiry(int type, const std::string& vendor, const std::string& model) {
  std::vector<uint8_t> b(36, ' ');
  b[0] = static_cast<uint8_t>(type);
  b[1] = b[5] = b[6] = b[7] = 0;
  b[2] = 5;
  b[3] = 2;
  // The number of bytes that follow this one: 36 - 5 = 31.
  b[4] = 31;
  for (size_t i = 0; i < 8; ++i)
    b[8 + i] = i < vendor.size() ? static_cast<uint8_t>(vendor[i]) : (vendor == "\0" ? 0 : ' ');
  // A short model is padded with blanks, and one longer than 16 characters is cut.
  for (size_t i = 0; i < 16; ++i)
    b[16 + i] = i < model.size() ? static_cast<uint8_t>(model[i]) : ' ';
  return tavixtest::HexText(b);
}

// The brackets make a stray blank at either end of the caption show up in a failed comparison.
std::string Describe(const scsidevices::TScsiDevice& d) {
  return d.className + " " + d.deviceId + " " + d.name + " [" + d.caption + "]";
}

TEST(ScsiDevices, TapesAndOpticalDrivesInNodeOrder) {
  ::unsetenv("TAVIX_MACHINE_PROFILE");
  DeviceSet set;
  // sg10 is added before sg2, so the expected order can only come from sorting by number. Types 0
  // and 8 (sg0, sg5), the node without attributes (sg7) and the name that is not sgN (hda) must be
  // missing from the result. The data of sg4 ends after 16 bytes, before any model.
  set.Node("sg0", "", {{"inquiry.hex", Inquiry(0, "QDISK", "SAS 300GB")}})
      .Node("sg1", "", {{"inquiry.hex", Inquiry(1, "QDRIVE", "LTO5 HH")}})
      .Node("sg10", "", {{"inquiry.hex", Inquiry(5, "QOPTIC", "DVD-RW")}})
      .Node("sg2", "", {{"inquiry.hex", Inquiry(5, "  QOPTIC", "  BD-R  ")}})
      .Node("sg3", "", {{"inquiry.hex", Inquiry(1, "", "")}})
      .Node("sg4", "", {{"inquiry.hex", "05 00 05 02 1f 00 00 00 00 00 00 00 00 00 00 00\n"}})
      .Node("sg5", "", {{"inquiry.hex", Inquiry(8, "QCHANGE", "AUTOLOADER")}})
      .Node("sg6", "", {{"inquiry.hex", Inquiry(1, "QDRIVE", "")}})
      .Node("sg7", "") // no INQUIRY data: no sysfs attributes
      .Node("hda", "cdrom yes\n");
  ScopedDeviceSet devices(set);
  std::vector<std::string> listed;
  for (const auto& d : scsidevices::ListScsiDevices())
    listed.push_back(Describe(d));
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "QORVEX_SCSITapeDrive /dev/sg1 sg1 [QDRIVE LTO5 HH]",
                        "QORVEX_CDVDDevice /dev/sg2 sg2 [QOPTIC BD-R]",
                        "QORVEX_SCSITapeDrive /dev/sg3 sg3 [SCSI tape drive]",
                        "QORVEX_CDVDDevice /dev/sg4 sg4 [Optical drive]",
                        "QORVEX_SCSITapeDrive /dev/sg6 sg6 [QDRIVE]",
                        "QORVEX_CDVDDevice /dev/sg10 sg10 [QOPTIC DVD-RW]",
                    }));
}

// Checks two ways of having no drives: a machine profile that is an empty directory, then a device
// set without nodes.
TEST(ScsiDevices, AMachineWithoutDevicesHasNone) {
  ::unsetenv("TAVIX_DEVICES");
  tavixtest::TempDir machine;
  ::setenv("TAVIX_MACHINE_PROFILE", machine.path().c_str(), 1);
  devseam::Reset();
  EXPECT_TRUE(scsidevices::ListScsiDevices().empty());
  // The braces matter: with parentheses this line would declare a function and install no device
  // set.
  ScopedDeviceSet empty{DeviceSet()};
  EXPECT_TRUE(scsidevices::ListScsiDevices().empty());
  ::unsetenv("TAVIX_MACHINE_PROFILE");
  devseam::Reset();
}

} // namespace
