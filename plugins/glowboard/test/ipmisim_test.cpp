// The IPMI side roads against a simulated controller (ipmi_sim with the
// synthetic command file data/led_sdrs.cmds, on 127.0.0.1), checked
// against ipmitool reading the same simulator.
#include <gtest/gtest.h>
#include "RequestLedSDR.h"
#include "ReaderTestSupport.h"
#include "testing/IpmiSim.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using namespace glowtest;
using namespace readertest;

namespace {

class GlowBoardIpmiSim : public ::testing::Test {
protected:
  void SetUp() override {
    StartLogging();
    for (const char* name : {"TAVIX_MACHINE_PROFILE", "TAVIX_MACHINE_PROFILE_RECORD", "TAVIX_IPMI_HOST"})
      fEnv.Unset(name);
    // Never this machine's own device.
    fEnv.Set("TAVIX_IPMI_DEVICE", fDir.file("no-ipmi-device"));
  }
  void UseSim(const tavixtest::IpmiSim& sim) {
    fEnv.Set("TAVIX_IPMI_HOST", sim.HostPort());
    fEnv.Set("TAVIX_IPMI_USER", sim.User());
    fEnv.Set("TAVIX_IPMI_PASSWORD", sim.Password());
  }
  tavixtest::ScopedEnv fEnv;
  tavixtest::TempDir fDir;
};

TEST_F(GlowBoardIpmiSim, LEDRecordsAndMemoryCardsAsIpmitoolReadsThem) {
  if (!tavixtest::IpmiSim::Installed())
    GTEST_SKIP() << "ipmi_sim is not installed";
  tavixtest::IpmiSim sim(TAVIX_TEST_DATA_DIR "/led_sdrs.cmds");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  UseSim(sim);

  std::vector<TLedSDR> records;
  {
    TRequestLedSDR walker;
    EXPECT_EQ(0, walker.IPMIGetAllLedSDRs(&records));
  }
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(255, records[1].GetEntityInstance()); // instance 0 in the record

  const tavixtest::IpmiToolReply dump = tavixtest::IpmitoolSdrDump(sim, fDir.file("sdr.bin"));
  if (dump.missing) {
    std::cout << "ipmitool is missing: the comparison is skipped\n";
    return;
  }
  ASSERT_TRUE(dump.ok) << dump.error;
  // The LED records of the dump, each record's first 15 bytes.
  std::vector<std::vector<unsigned char>> expected;
  const std::vector<unsigned char>& d = dump.data;
  for (size_t at = 0; at + 5 <= d.size() && expected.size() < 100;) {
    const size_t size = 5 + d[at + 4];
    if (at + size > d.size())
      break;
    if (d[at + 3] == 0xC0 && size >= 15 && d[at + 8] == 0xED)
      expected.push_back(std::vector<unsigned char>(d.begin() + at, d.begin() + at + 15));
    at += size;
  }
  ASSERT_EQ(records.size(), expected.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const TLedSDR& r = records[i];
    const std::vector<unsigned char> ours = {r.GetRecordID_LSB(),
                                             r.GetRecordID_MSB(),
                                             r.GetSDRVersion(),
                                             r.GetRecordType(),
                                             r.GetRecordLength(),
                                             expected[i][5], // the manufacturer id is not kept
                                             expected[i][6],
                                             expected[i][7],
                                             r.GetOEMType(),
                                             r.GetEntityID(),
                                             static_cast<unsigned char>(r.GetEntityInstance() + 1),
                                             r.GetLED1Identifier(),
                                             r.GetLED2Identifier(),
                                             r.GetColorSet(),
                                             r.GetLocation()};
    EXPECT_EQ(expected[i], ours) << "record " << i;
  }

  // Presence: bit 0 of the third data byte of Get Sensor Reading.
  TDataCollector collector;
  collector.GetElderhallMemCards();
  for (unsigned card = 0; card < 4; ++card) {
    const tavixtest::IpmiToolReply reading =
        tavixtest::IpmitoolRaw(sim, 0x04, 0x2D, {static_cast<unsigned char>(0xA0 + card)});
    ASSERT_TRUE(reading.ok) << reading.error;
    ASSERT_GE(reading.data.size(), 3u);
    EXPECT_EQ((reading.data[2] & 1) == 0, collector.fMemCardPresent[card]) << "card " << card;
  }
  EXPECT_EQ((std::vector<bool>{true, false, true, false}),
            std::vector<bool>(collector.fMemCardPresent, collector.fMemCardPresent + 4));

  // The OEM LED requests are unknown to the simulator: it answers an
  // error code without data, which the block reader meets as a short reply,
  // the status reader as no answer, and the blade's reader as the error.
  const size_t mark = LogMark();
  TSensorList sensors = {Led("a", 0, {1, 0}, 1)};
  EXPECT_EQ(3, ThrownCode([&] { collector.GetIPMIData(&sensors); }));
  EXPECT_TRUE(Logged(mark,
                     "Incorrect IPMI response length. LED block (netfn 0x3A, command 0x0A) answered 0 data bytes, 11 "
                     "expected; completion code 0xC1: Invalid Command.",
                     ILogger::eStatus))
      << ::testing::PrintToString(TextsSince(mark, ILogger::eStatus));
  EXPECT_TRUE(collector.GetIPMILedStatus(records, nullptr).empty());
  EXPECT_TRUE(Logged(mark, "No IPMI LED Status response. Continue", ILogger::eDebug));
  boost::shared_ptr<ICIMNamespace> ns = ShippedSchema(true);
  EXPECT_EQ(3, ThrownCode([&] { collector.DoyvelLED(ns); }));
  bool blade = false;
  for (const std::string& t : TextsSince(mark, ILogger::eStatus))
    blade = blade || t.rfind("IPMI error in Chassis Identify LED: ", 0) == 0;
  EXPECT_TRUE(blade) << ::testing::PrintToString(TextsSince(mark, ILogger::eStatus));
}

} // namespace
