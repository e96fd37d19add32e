// What stood in for the hardware, as a run says it: each reader's stand-in
// named once, and nothing of the kind when the machine itself was read.
#include <unistd.h>

#include <gtest/gtest.h>

#include "DemoRun.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace systemtest;

namespace {

// Every reader given a stand-in of its own beside the profile, and the log
// kept to errors: the line names each once, kind by kind, and the record
// is in the result file all the same.
TEST(StandIns, EachReadersStandInIsNamedOnce) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir tmp;
  const std::string profile = kDist + "/data/profiles/demo";
  THarvesterRun run = RunHarvester(tmp.path(), "out", "demo", {"-b"},
                                   {{"TAVIX_DEVICES", profile + "/devices"},
                                    {"TAVIX_SMBIOS_DUMP", profile + "/smbios.bin"},
                                    {"TAVIX_PHYSMEM_IMAGE", profile + "/physmem.image"},
                                    {"TAVIX_LOGLEVEL", "0"}});
  ASSERT_TRUE(run.child.exited && run.child.exitStatus == 0) << tavixtest::Describe(run.child);
  const std::string line = std::string(kStandInsLead) + "the machine profile '" + profile + "', the device set '" +
                           profile + "/devices', the SMBIOS dump '" + profile + "/smbios.bin', the memory image '" +
                           profile + "/physmem.image'.";
  EXPECT_EQ(1u, Occurrences(run.child.out, kStandInsLead)) << run.child.out;
  EXPECT_TRUE(Contains(run.child.out, "\n" + line + "\n")) << run.child.out;
  ASSERT_FALSE(run.resultFile.empty()) << run.child.out;
  EXPECT_EQ(std::vector<std::string>{"1 " + line}, StandInRecords(Load(run.resultFile)));
}

// Only the system plug-in runs, and it reads the machine's own SMBIOS
// tables (whatever they hold, or none): nothing stood in.
TEST(StandIns, ARunOnTheHardwareSaysNothingOfThem) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir tmp;
  THarvesterRun run =
      RunHarvester(tmp.path(), "out", "", {"-b"}, {{"TAVIX_MACHINE_PROFILE", ""}, {"TAVIX_INCLUDE", "libsystem"}});
  ASSERT_TRUE(run.child.exited && run.child.exitStatus == 0) << tavixtest::Describe(run.child);
  EXPECT_FALSE(Contains(run.child.out, "stand-in")) << run.child.out;
  ASSERT_FALSE(run.resultFile.empty()) << run.child.out;
  EXPECT_EQ(std::vector<std::string>{}, StandInRecords(Load(run.resultFile)));
}

} // namespace
