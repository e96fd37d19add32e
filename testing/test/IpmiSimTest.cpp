// The simulated controller and the two command-line clients that serve as
// oracles agree with each other. The controller is synthetic (bmc.cmds).
#include "testing/IpmiSim.h"

#include <gtest/gtest.h>

namespace {

using tavixtest::IpmiSim;
using Bytes = std::vector<unsigned char>;

TEST(IpmiSim, AnswersBothClientsAndStops) {
  if (!IpmiSim::Installed())
    GTEST_SKIP() << "ipmi_sim is not installed";
  IpmiSim sim(TAVIX_TEST_DATA_DIR "/bmc.cmds");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  EXPECT_GT(sim.Port(), 0);

  // Get Device ID as the command file sets it up.
  const Bytes deviceId = {0x00, 0x03, 0x09, 0x08, 0x02, 0x9f, 0x91, 0x12, 0x00, 0x02, 0x0f};
  tavixtest::IpmiToolReply tool = tavixtest::IpmitoolRaw(sim, 0x06, 0x01);
  tavixtest::IpmiToolReply raw = tavixtest::FreeIpmiRaw(sim, 0x06, 0x01);
  if (tool.missing || raw.missing)
    GTEST_SKIP() << tool.error << " " << raw.error;
  ASSERT_TRUE(tool.ok) << tool.error;
  ASSERT_TRUE(raw.ok) << raw.error;
  EXPECT_EQ(0, raw.completionCode);
  ASSERT_GE(tool.data.size(), deviceId.size());
  EXPECT_EQ(deviceId, Bytes(tool.data.begin(), tool.data.begin() + deviceId.size()));
  EXPECT_EQ(tool.data, raw.data);

  // The first SEL entry, whole.
  tool = tavixtest::IpmitoolRaw(sim, 0x0a, 0x43, {0, 0, 0, 0, 0, 0xff});
  raw = tavixtest::FreeIpmiRaw(sim, 0x0a, 0x43, {0, 0, 0, 0, 0, 0xff});
  ASSERT_TRUE(tool.ok) << tool.error;
  ASSERT_TRUE(raw.ok) << raw.error;
  ASSERT_EQ(18u, tool.data.size());
  EXPECT_EQ(tool.data, raw.data);
  // Next id 0xFFFF (the last entry), record id 1, type 2.
  EXPECT_EQ((Bytes{0xff, 0xff, 0x01, 0x00, 0x02}), Bytes(tool.data.begin(), tool.data.begin() + 5));

  // A second simulator takes another port.
  IpmiSim other(TAVIX_TEST_DATA_DIR "/bmc.cmds");
  ASSERT_TRUE(other.Started()) << other.StartError();
  EXPECT_NE(sim.Port(), other.Port());

  sim.Stop();
  EXPECT_FALSE(sim.Started());
  EXPECT_EQ(0, sim.Port());
}

} // namespace
