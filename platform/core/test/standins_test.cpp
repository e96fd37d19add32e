// What stood in for the hardware: each stand-in noted once, said kind by
// kind.
#include <gtest/gtest.h>

#include <string>

#include <tavixcore/StandIns.h>

using namespace NQORVTAVIX20;

namespace {

TEST(StandIns, EachIsNotedOnceAndSaidKindByKind) {
  // Nothing in this process reads a machine.
  EXPECT_EQ("", StandInsText());
  NoteStandIn(EStandIn::eMemoryImage, "/m.image");
  NoteStandIn(EStandIn::eSMBiosDump, "/d.bin");
  NoteStandIn(EStandIn::eMachineProfile, "/p");
  NoteStandIn(EStandIn::eSMBiosDump, "/d.bin");
  NoteStandIn(EStandIn::eDeviceSet, "/p/devices");
  NoteStandIn(EStandIn::eMachineProfile, "/p");
  NoteStandIn(EStandIn::eSMBiosDump, "/other.bin");
  EXPECT_EQ("the machine profile '/p', the device set '/p/devices', the SMBIOS dump '/d.bin', the SMBIOS dump "
            "'/other.bin', the memory image '/m.image'",
            StandInsText());
  // A caller noting in a loop cannot make the text grow without end.
  for (int i = 0; i < 1000; ++i)
    NoteStandIn(EStandIn::eDeviceSet, "/set" + std::to_string(i));
  EXPECT_LT(StandInsText().size(), 64u * 32u);
}

} // namespace
