// The device backend and recording. No test reaches this machine's IPMI
// device: in-band tests name a device file of their own (or "none"), and the
// out-of-band ones talk to a simulated controller (ipmi_sim, synthetic
// bmc.cmds) with ipmitool and ipmi-raw as oracles for the bytes.

#include <mgmtdriver/IPMIRequest.h>
#include <mgmtdriver/SPLibrary.h>

#include <tavixcore/Console.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Backend.h"
#include "ControllerSession.h"
#include "Profile.h"
#include "Recording.h"
#include "testing/ChildProcess.h"
#include "testing/IpmiSim.h"
#include "testing/PluginRun.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::mgmtdriver;
using Bytes = std::vector<unsigned char>;

namespace {

const char* const kSettings[] = {"TAVIX_MACHINE_PROFILE", "TAVIX_MACHINE_PROFILE_RECORD",
                                 "TAVIX_IPMI_DEVICE",     "TAVIX_IPMI_HOST",
                                 "TAVIX_IPMI_USER",       "TAVIX_IPMI_PASSWORD"};

class DeviceTest : public ::testing::Test {
protected:
  void SetUp() override {
    TLogger::Initialize();
    fLog = TRootObject::GetCoreLogger();
    fLog->ReleaseLogEntries();
    for (const char* name : kSettings)
      fEnv.Unset(name);
    // Never this machine's own device.
    fEnv.Set("TAVIX_IPMI_DEVICE", fDir.file("no-ipmi-device"));
    ResetRecording();
  }
  void TearDown() override {
    fLog->ReleaseLogEntries();
    SetConsoleWriter(nullptr);
    SetLanSessionTimeoutMs(0);
    SetSessionClock(nullptr);
    SetReopenRules(TReopenRules());
  }

  std::vector<std::string> Lines(ILogger::ETAVIXLogSeverity severity) const {
    return tavixtest::CoreLogMessagesAt(severity);
  }
  std::string AllLog() const {
    std::string all;
    for (const ILogger::TLogEntry& e : fLog->GetLogEntries())
      all += e.message + "\n";
    return all;
  }
  void UseSim(const tavixtest::IpmiSim& sim) {
    fEnv.Set("TAVIX_IPMI_HOST", sim.HostPort());
    fEnv.Set("TAVIX_IPMI_USER", sim.User());
    fEnv.Set("TAVIX_IPMI_PASSWORD", sim.Password());
  }

  ILogger* fLog = nullptr;
  tavixtest::ScopedEnv fEnv;
  tavixtest::TempDir fDir;
};

struct TIpmi {
  bool answered = false;
  int length = -1;
  unsigned char completionCode = 0;
  Bytes data; // as the overlay carries them: `length` bytes from byte 9
};

TIpmi Ipmi(SPLibrary& lib, unsigned char netFn, unsigned char cmd, const Bytes& data = {}, int capacity = 300) {
  std::vector<unsigned char> block(static_cast<size_t>(capacity), 0);
  block[0] = 1;
  block[1] = 0x20;
  block[2] = netFn;
  block[3] = 0;
  block[4] = cmd;
  const uint32_t n = static_cast<uint32_t>(data.size());
  block[5] = n & 0xFF;
  block[6] = (n >> 8) & 0xFF;
  block[7] = (n >> 16) & 0xFF;
  block[8] = (n >> 24) & 0xFF;
  std::copy(data.begin(), data.end(), block.begin() + 9);
  TIpmi out;
  out.answered = lib.sendIPMICommand(block.data(), &out.length, capacity, false);
  if (out.answered) {
    out.completionCode = block[4];
    const uint32_t count = block[5] | (block[6] << 8) | (block[7] << 16) | (static_cast<uint32_t>(block[8]) << 24);
    EXPECT_EQ(static_cast<uint32_t>(out.length), count);
    out.data.assign(block.begin() + 9, block.begin() + 9 + out.length);
  }
  return out;
}

void ExpectNoServiceProcessor(SPLibrary& lib) {
  EXPECT_FALSE(lib.isDotcommand());
  EXPECT_FALSE(lib.checkSPComm());
  EXPECT_FALSE(lib.isSkarn());
  EXPECT_FALSE(lib.isWdnStop());
  EXPECT_FALSE(lib.isZdklibrary());
  EXPECT_EQ(0, lib.discoverSPs());
  EXPECT_EQ(0xFF, lib.getskarnBoxID());
  unsigned char path[5] = {4, 4, 1, 0, 0};
  dotCmd dot(2, 3, 0, path, nullptr);
  unsigned char reply[64];
  int length = -1;
  EXPECT_FALSE(lib.sendDotCommand(&dot, reply, &length, 0, sizeof reply));
  EXPECT_EQ(0, length);
  SkarnCmd skarn(2, 0xA6, 0xA6, 0x5A, nullptr, 0, false, true);
  unsigned char h8[255] = {};
  length = -1;
  EXPECT_FALSE(lib.sendSkarnCommand(&skarn, &length, h8));
  EXPECT_EQ(0, length);
  std::vector<unsigned char> l1(4096), l2(4096), l3(4096);
  EXPECT_FALSE(lib.buildDotCommandList(l1.data(), l2.data(), l3.data()));
}

std::vector<std::string> gConsole;
void CaptureConsole(const std::string& text) { gConsole.push_back(text); }

TEST_F(DeviceTest, WithoutAReachableControllerThereIsNoServiceProcessor) {
  ASSERT_TRUE(tavixtest::WriteFile(fDir.file("plain"), "not a device"));
  struct Case {
    const char* what;
    std::string device;
    std::string host;
    bool errorLine;
  } cases[] = {
      {"no device file", fDir.file("no-ipmi-device"), "", false}, {"device switched off", "none", "", false},
      {"a regular file", fDir.file("plain"), "", true},           {"a port of 0", "none", "127.0.0.1:0", true},
      {"a port past 65535", "none", "127.0.0.1:65536", true},     {"a blank in the host", "none", "bad host", true},
      {"a port that is no number", "none", "127.0.0.1:x", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fLog->ReleaseLogEntries();
    fEnv.Set("TAVIX_IPMI_DEVICE", c.device);
    if (c.host.empty())
      fEnv.Unset("TAVIX_IPMI_HOST");
    else
      fEnv.Set("TAVIX_IPMI_HOST", c.host);
    SPLibrary lib;
    // A controller that is configured and cannot be used is no missing
    // driver: its requests are refused and counted, so that the plug-ins
    // say what the snapshot lacks.
    EXPECT_EQ(c.errorLine ? 1 : 0, lib.fIPMIDriverPresent);
    ExpectNoServiceProcessor(lib);
    const unsigned long before = SPLibrary::ipmiRequestsNotSent().count;
    EXPECT_FALSE(Ipmi(lib, 0x06, 0x01).answered);
    EXPECT_EQ(before + (c.errorLine ? 1 : 0), SPLibrary::ipmiRequestsNotSent().count);
    const std::vector<std::string> errors = Lines(ILogger::eError);
    EXPECT_EQ(c.errorLine ? 1u : 0u, errors.size()) << AllLog();
    if (c.errorLine && !errors.empty()) {
      EXPECT_NE(std::string::npos, errors[0].find(c.host.empty() ? c.device : c.host));
    }
  }
}

// An in-band device that is there and cannot be opened is said once, with
// the device and the system's reason, for every object of the run.
TEST_F(DeviceTest, AnInBandDeviceThatCannotBeOpenedIsSaidOnceWithTheSystemsReason) {
  ASSERT_TRUE(tavixtest::WriteFile(fDir.file("plain"), "not a device"));
  ASSERT_EQ(0, ::mkdir(fDir.file("directory").c_str(), 0700));
  const struct {
    const char* what;
    std::string device;
    std::string reason;
  } cases[] = {
      {"a regular file", fDir.file("plain"), "not a character device"},
      {"a directory", fDir.file("directory"), std::strerror(EISDIR)},
  };
  SetConsoleWriter(CaptureConsole);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fLog->ReleaseLogEntries();
    gConsole.clear();
    fEnv.Set("TAVIX_IPMI_DEVICE", c.device);
    for (int i = 0; i < 3; ++i) {
      SPLibrary lib;
      EXPECT_EQ(1, lib.fIPMIDriverPresent);
      EXPECT_FALSE(Ipmi(lib, 0x06, 0x01).answered);
    }
    const std::string text = "IPMI device " + c.device + " cannot be used: " + c.reason;
    EXPECT_EQ(std::vector<std::string>{text}, Lines(ILogger::eError)) << AllLog();
    EXPECT_EQ(std::vector<std::string>{"WARNING: " + text + "\n"}, gConsole);
    const TIPMIRequestsNotSent notSent = SPLibrary::ipmiRequestsNotSent();
    EXPECT_EQ(3u, notSent.count);
    EXPECT_EQ("the controller at " + c.device + " cannot be used", notSent.why);
  }
}

TEST_F(DeviceTest, OutOfBandRepliesMatchTheCommandLineTools) {
  if (!tavixtest::IpmiSim::Installed())
    GTEST_SKIP() << "ipmi_sim is not installed";
  tavixtest::IpmiSim sim(TAVIX_TEST_DATA_DIR "/bmc.cmds");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  UseSim(sim);
  SPLibrary lib;
  ASSERT_EQ(1, lib.fIPMIDriverPresent) << AllLog();
  ExpectNoServiceProcessor(lib);

  struct Case {
    const char* what;
    unsigned char netFn, cmd;
    Bytes data;
  } cases[] = {
      {"Get Device ID", 0x06, 0x01, {}},
      {"the first SEL entry", 0x0A, 0x43, {0, 0, 0, 0, 0, 0xFF}},
      {"the second SEL entry", 0x0A, 0x43, {0, 0, 2, 0, 0, 0xFF}},
      {"a SEL entry that does not exist", 0x0A, 0x43, {0, 0, 0x34, 0x12, 0, 0xFF}},
  };
  bool toolsMissing = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TIpmi ours = Ipmi(lib, c.netFn, c.cmd, c.data);
    ASSERT_TRUE(ours.answered);
    const tavixtest::IpmiToolReply raw = tavixtest::FreeIpmiRaw(sim, c.netFn, c.cmd, c.data);
    if (raw.missing) {
      toolsMissing = true;
      continue;
    }
    ASSERT_TRUE(raw.ok) << raw.error;
    EXPECT_EQ(raw.completionCode, ours.completionCode);
    EXPECT_EQ(raw.data, ours.data);
    if (ours.completionCode != 0)
      continue;
    const tavixtest::IpmiToolReply tool = tavixtest::IpmitoolRaw(sim, c.netFn, c.cmd, c.data);
    if (tool.missing) {
      toolsMissing = true;
      continue;
    }
    ASSERT_TRUE(tool.ok) << tool.error;
    EXPECT_EQ(tool.data, ours.data);
  }
  // The overlay is cut at the caller's capacity.
  const TIpmi cut = Ipmi(lib, 0x0A, 0x43, {0, 0, 0, 0, 0, 0xFF}, 20);
  ASSERT_TRUE(cut.answered);
  EXPECT_EQ(11, cut.length);
  if (toolsMissing)
    GTEST_SKIP() << "ipmitool or ipmi-raw is not installed: replies not compared";
}

TEST_F(DeviceTest, AnUnknownUserIsOneErrorLineWithoutThePassword) {
  if (!tavixtest::IpmiSim::Installed())
    GTEST_SKIP() << "ipmi_sim is not installed";
  tavixtest::IpmiSim sim(TAVIX_TEST_DATA_DIR "/bmc.cmds");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  UseSim(sim);
  fEnv.Set("TAVIX_IPMI_USER", "nobody");
  fEnv.Set("TAVIX_IPMI_PASSWORD", "wrong-pass-4711");
  SPLibrary lib;
  EXPECT_EQ(1, lib.fIPMIDriverPresent);
  const std::vector<std::string> errors = Lines(ILogger::eError);
  ASSERT_EQ(1u, errors.size()) << AllLog();
  EXPECT_NE(std::string::npos, errors[0].find(sim.HostPort()));
  EXPECT_NE(std::string::npos, errors[0].find("the user name or the password may be wrong (TAVIX_IPMI_USER, "
                                              "TAVIX_IPMI_PASSWORD)"))
      << errors[0];
  EXPECT_EQ(std::string::npos, AllLog().find("wrong-pass-4711"));
}

// One session per process: a wrong password is found by the first object,
// said once with the settings to look at, and every later object and
// request fails at once instead of costing the time-out again; the
// requests are counted, so each plug-in says what the snapshot lacks. The
// driver's own time-outs: the Activate Session that the controller never
// answers goes out at most four times (sent again at most three times).
TEST_F(DeviceTest, AWrongPasswordIsFoundOnceAndEveryLaterObjectFailsAtOnce) {
  if (!tavixtest::IpmiSim::Installed())
    GTEST_SKIP() << "ipmi_sim is not installed";
  tavixtest::IpmiSim sim(TAVIX_TEST_DATA_DIR "/bmc.cmds");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  UseSim(sim);
  fEnv.Set("TAVIX_IPMI_PASSWORD", "wrong-pass-4711");
  SetConsoleWriter(CaptureConsole);
  gConsole.clear();
  bool known = false;
  const tavixtest::IpmiTraffic start = sim.Received(&known);
  ASSERT_TRUE(known) << sim.Log();
  {
    SPLibrary first;
    EXPECT_EQ(1, first.fIPMIDriverPresent);
  }
  const tavixtest::IpmiTraffic refused = sim.Received(&known);
  ASSERT_TRUE(known) << sim.Log();
  EXPECT_EQ(start.sources + 1, refused.sources);
  // Get Channel Authentication Capabilities and Get Session Challenge,
  // answered, then the unanswered Activate Session and its resends.
  EXPECT_GE(start.datagrams + 2 + 4, refused.datagrams);
  for (int i = 0; i < 20; ++i) {
    SPLibrary lib;
    EXPECT_EQ(1, lib.fIPMIDriverPresent);
    EXPECT_FALSE(Ipmi(lib, 0x06, 0x01).answered);
  }
  const TIPMIRequestsNotSent notSent = SPLibrary::ipmiRequestsNotSent();
  EXPECT_EQ(20u, notSent.count);
  EXPECT_EQ("the controller at " + sim.HostPort() + " cannot be used", notSent.why);
  // No network at all after the first: no session tried again, no request
  // sent.
  const tavixtest::IpmiTraffic later = sim.Received(&known);
  ASSERT_TRUE(known) << sim.Log();
  EXPECT_EQ(refused.sources, later.sources);
  EXPECT_EQ(refused.datagrams, later.datagrams);
  const std::vector<std::string> errors = Lines(ILogger::eError);
  ASSERT_EQ(1u, errors.size()) << AllLog();
  EXPECT_EQ("IPMI controller " + sim.HostPort() +
                " cannot be used: password verification timeout; the login was refused: the user name or the "
                "password may be wrong (TAVIX_IPMI_USER, TAVIX_IPMI_PASSWORD)",
            errors[0]);
  EXPECT_EQ(std::vector<std::string>{"WARNING: " + errors[0] + "\n"}, gConsole);
  EXPECT_EQ(std::string::npos, AllLog().find("wrong-pass-4711"));
}

// A controller lost after the first requests and back again: frozen and
// let go on, or reset again and again in one run (killed and started again
// on its port, as a controller that resets more than once). The request
// that meets the loss waits the time-out, the loss is said once naming the
// controller, the next object's question opens the session again, both
// objects get the answers of before, and every request after it is sent;
// the second and third loss alike. Each change of state is one console
// line. (The pauses and the budget are session_test.cpp's, against a
// scripted controller.)
TEST_F(DeviceTest, ALostControllerIsOpenedAgainEachTimeItAnswers) {
  if (!tavixtest::IpmiSim::Installed())
    GTEST_SKIP() << "ipmi_sim is not installed";
  struct Case {
    const char* what;
    std::function<void(tavixtest::IpmiSim&)> lose;
    std::function<bool(tavixtest::IpmiSim&)> comeBack;
    int losses;
  } const cases[] = {
      {"frozen, then let go on", [](tavixtest::IpmiSim& sim) { sim.Pause(); },
       [](tavixtest::IpmiSim& sim) {
         sim.Resume();
         return true;
       },
       1},
      {"reset three times", [](tavixtest::IpmiSim& sim) { sim.Kill(); },
       [](tavixtest::IpmiSim& sim) { return sim.Restart(); }, 3},
  };
  // The driver's own time-outs: a loss costs 4 s, in which a controller
  // that works answers one of the request's tries also on a machine loaded
  // with every other test.
  SetConsoleWriter(CaptureConsole);
  const Bytes firstEntry = {0, 0, 0, 0, 0, 0xFF};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fLog->ReleaseLogEntries();
    gConsole.clear();
    tavixtest::IpmiSim sim(TAVIX_TEST_DATA_DIR "/bmc.cmds");
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    UseSim(sim);
    const std::string controller = "IPMI controller " + sim.HostPort();
    SPLibrary early;
    ASSERT_EQ(1, early.fIPMIDriverPresent) << AllLog();
    const TIpmi id = Ipmi(early, 0x06, 0x01);
    const TIpmi entry = Ipmi(early, 0x0A, 0x43, firstEntry);
    ASSERT_TRUE(id.answered && entry.answered) << AllLog();
    std::vector<std::string> expected;
    for (int loss = 1; loss <= c.losses; ++loss) {
      SCOPED_TRACE("loss " + std::to_string(loss));
      c.lose(sim);
      EXPECT_FALSE(Ipmi(early, 0x0A, 0x43, firstEntry).answered);
      ASSERT_TRUE(c.comeBack(sim)) << sim.StartError();
      ASSERT_EQ(expected.size() + 1, gConsole.size()) << AllLog();
      const std::string said = gConsole.back();
      EXPECT_EQ(0u, said.find("WARNING: " + controller + " stopped answering (")) << said;
      EXPECT_TRUE(tavixtest::EndsWith(said, " s more for it).\n")) << said;
      expected.push_back(said);
      const std::vector<std::string> errors = Lines(ILogger::eError);
      ASSERT_EQ(static_cast<size_t>(loss), errors.size()) << AllLog();
      EXPECT_EQ("WARNING: " + errors.back() + "\n", said);

      bool known = false;
      const tavixtest::IpmiTraffic back = sim.Received(&known);
      ASSERT_TRUE(known) << sim.Log();
      SPLibrary later;
      EXPECT_EQ(back.sources + 1, sim.Received(&known).sources);
      EXPECT_EQ(1, later.fIPMIDriverPresent) << AllLog();
      expected.push_back("WARNING: " + controller + " answers again: its session is open once more.\n");
      const TIpmi again = Ipmi(later, 0x0A, 0x43, firstEntry);
      EXPECT_TRUE(again.answered);
      EXPECT_EQ(entry.data, again.data);
      const TIpmi idAgain = Ipmi(early, 0x06, 0x01);
      EXPECT_TRUE(idAgain.answered);
      EXPECT_EQ(id.data, idAgain.data);
      EXPECT_EQ(expected, gConsole);
    }
    EXPECT_EQ(0u, SPLibrary::ipmiRequestsNotSent().count);
    // The request that met each loss was sent and never answered.
    EXPECT_EQ(static_cast<unsigned long>(c.losses), SPLibrary::ipmiRequestsNotSent().unanswered);
  }
}

// A controller that goes and stays away: the loss is said, the next
// object's question tries it (which the budget allows once here), and once
// the waiting reaches the budget it is given up in one console line;
// nothing more reaches where it listened, and every request asked from
// then on is counted. An object made now still counts as IPMI set up, so no
// plug-in calls the loss a missing driver, and it takes requests, so what
// they would have brought is counted too. The driver's own time-outs: the
// request that meets the loss, and the first request of the try, each go
// out at most four times (sent again at most three times).
TEST_F(DeviceTest, AControllerThatStaysAwayIsGivenUpAndNothingMoreIsSent) {
  if (!tavixtest::IpmiSim::Installed())
    GTEST_SKIP() << "ipmi_sim is not installed";
  // The loss and one try cost a time-out (4 s) each: the budget ends with
  // the try.
  TReopenRules rules;
  rules.budget = std::chrono::seconds(7);
  SetReopenRules(rules);
  SetConsoleWriter(CaptureConsole);
  gConsole.clear();
  tavixtest::IpmiSim sim(TAVIX_TEST_DATA_DIR "/bmc.cmds");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  UseSim(sim);
  const std::string controller = "IPMI controller " + sim.HostPort();
  SPLibrary early;
  ASSERT_EQ(1, early.fIPMIDriverPresent) << AllLog();
  ASSERT_TRUE(Ipmi(early, 0x06, 0x01).answered) << AllLog();
  const int port = sim.Port();
  sim.Kill();
  // What the driver sends from now on, seen where the controller listened.
  tavixtest::UdpSink sink(port);
  ASSERT_TRUE(sink.Bound());
  EXPECT_FALSE(Ipmi(early, 0x06, 0x01).answered);
  ASSERT_EQ(1u, gConsole.size()) << AllLog();
  EXPECT_EQ(0u, gConsole[0].find("WARNING: " + controller + " stopped answering (")) << gConsole[0];
  EXPECT_TRUE(tavixtest::EndsWith(gConsole[0], " s more for it).\n")) << gConsole[0];
  // The request, and the session's Close Session.
  const tavixtest::IpmiTraffic lost = sink.Received();
  EXPECT_GE(4u + 1u, lost.datagrams);
  SPLibrary later;
  // A new session's first request.
  const tavixtest::IpmiTraffic tried = sink.Received();
  EXPECT_EQ(lost.sources + 1, tried.sources);
  EXPECT_GE(lost.datagrams + 4, tried.datagrams);
  EXPECT_EQ(1, later.fIPMIDriverPresent) << AllLog();
  ASSERT_EQ(2u, gConsole.size()) << AllLog();
  EXPECT_EQ(0u, gConsole[1].find("WARNING: " + controller + " cannot be opened again: ")) << gConsole[1];
  EXPECT_TRUE(tavixtest::EndsWith(gConsole[1], "; every later IPMI request fails at once.\n")) << gConsole[1];
  const std::vector<std::string> errors = Lines(ILogger::eError);
  ASSERT_EQ(2u, errors.size()) << AllLog();
  EXPECT_EQ("WARNING: " + errors[1] + "\n", gConsole[1]);

  const tavixtest::IpmiTraffic givenUp = sink.Received();
  for (int i = 0; i < 5; ++i) {
    SPLibrary lib;
    EXPECT_EQ(1, lib.fIPMIDriverPresent);
    EXPECT_FALSE(Ipmi(lib, 0x06, 0x01).answered);
    EXPECT_FALSE(Ipmi(early, 0x06, 0x01).answered);
  }
  const tavixtest::IpmiTraffic after = sink.Received();
  EXPECT_EQ(givenUp.sources, after.sources);
  EXPECT_EQ(givenUp.datagrams, after.datagrams);
  const TIPMIRequestsNotSent notSent = SPLibrary::ipmiRequestsNotSent();
  EXPECT_EQ(10u, notSent.count);
  EXPECT_EQ("the controller at " + sim.HostPort() + " is gone", notSent.why);
  EXPECT_EQ(2u, gConsole.size()) << AllLog();
}

// With the right password every object answers through the one session, as
// a single object did, objects alive at the same time included.
TEST_F(DeviceTest, ObjectsShareOneSessionAndAnswerAlike) {
  if (!tavixtest::IpmiSim::Installed())
    GTEST_SKIP() << "ipmi_sim is not installed";
  tavixtest::IpmiSim sim(TAVIX_TEST_DATA_DIR "/bmc.cmds");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  UseSim(sim);
  TIpmi first;
  {
    SPLibrary lib;
    ASSERT_EQ(1, lib.fIPMIDriverPresent) << AllLog();
    first = Ipmi(lib, 0x0A, 0x43, {0, 0, 0, 0, 0, 0xFF});
    ASSERT_TRUE(first.answered);
  }
  std::vector<std::unique_ptr<SPLibrary>> libs;
  for (int i = 0; i < 5; ++i)
    libs.emplace_back(new SPLibrary());
  for (const auto& lib : libs) {
    ASSERT_EQ(1, lib->fIPMIDriverPresent);
    const TIpmi again = Ipmi(*lib, 0x0A, 0x43, {0, 0, 0, 0, 0, 0xFF});
    EXPECT_TRUE(again.answered);
    EXPECT_EQ(first.completionCode, again.completionCode);
    EXPECT_EQ(first.data, again.data);
  }
  EXPECT_TRUE(Lines(ILogger::eError).empty()) << AllLog();
}

// ---------------------------------------------------------------- recording

TEST(ProfileFormat, WhatIsWrittenReadsBackTheSame) {
  const std::string text = "# synthetic\n"
                           "tavix-machine-profile 1\n"
                           "probe dotcommand true\nprobe skarn true\n"
                           "ipmi-driver 1\ninstances 2\nbox-id 0x02\ndotlist ok\n"
                           "component 4.1.2 3\ncomponent 4.1.3 -1\n"
                           "dot 0 2 4.4.1 data -> pass 06 0C 1F claim 9\n"
                           "dot 0 2 4.4.1 data -> fail\n"
                           "dot * 2 1.1 -> noanswer\n"
                           "dot 1 0 9.9 data 01 02 -> pass\n"
                           "skarn 0xA6 -> pass 01 02 03\n"
                           "ipmi 0x06 0x01 -> cc 0x00 20 01\n"
                           "ipmi 0x0A 0x43 data 00 00 -> cc 0xCB\n"
                           "ipmi 0x0A 0x43 data 00 00 -> noanswer\n";
  TMachineProfileData first, second;
  std::string error;
  ASSERT_TRUE(ParseMachineProfile(text, "x", first, error)) << error;
  const std::string written = FormatMachineProfile(first);
  ASSERT_TRUE(ParseMachineProfile(written, "y", second, error)) << error << "\n" << written;
  EXPECT_EQ(written, FormatMachineProfile(second));
  EXPECT_EQ("synthetic", second.origin);
  EXPECT_TRUE(second.probes[0] && second.probes[2] && !second.probes[1]);
  EXPECT_EQ(2, second.instances);
  ASSERT_EQ(3u, second.dots.size());
  ASSERT_EQ(2u, second.dots[0].replies.size());
  EXPECT_EQ(9, second.dots[0].replies[0].claim);
  ASSERT_EQ(2u, second.ipmis.size());
  EXPECT_EQ(2u, second.ipmis[1].answers.size());
}

int ModeOf(const std::string& path) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0)
    return -1;
  return static_cast<int>(info.st_mode & 07777);
}

TEST_F(DeviceTest, RecordingThisMachineReplaysAsNoServiceProcessor) {
  const std::string rec = fDir.file("rec");
  fEnv.Set("TAVIX_MACHINE_PROFILE_RECORD", rec);
  {
    SPLibrary lib;
    ExpectNoServiceProcessor(lib);
    EXPECT_FALSE(Ipmi(lib, 0x06, 0x01).answered);
  }
  {
    SPLibrary again; // a second object rewrites the file; SMBIOS only once
  }
  EXPECT_EQ(0700, ModeOf(rec));
  EXPECT_EQ(0600, ModeOf(rec + "/sp.profile"));
  const std::string text = tavixtest::ReadFile(rec + "/sp.profile");
  EXPECT_EQ(0u, text.find("# recorded ")) << text;
  EXPECT_NE(std::string::npos, text.find("probe dotcommand false\n")) << text;
  EXPECT_NE(std::string::npos, text.find("ipmi-driver 0\n")) << text;
  EXPECT_NE(std::string::npos, text.find("ipmi 0x06 0x01 -> noanswer\n")) << text;
  // Without a readable SMBIOS table (as here, without root): one Status
  // line for the whole process and no file; with one, a 0600 copy.
  size_t status = 0;
  for (const std::string& line : Lines(ILogger::eStatus))
    if (line.find("SMBIOS") != std::string::npos)
      ++status;
  if (::access("/sys/firmware/dmi/tables/DMI", R_OK) != 0) {
    EXPECT_EQ(1u, status) << AllLog();
    EXPECT_EQ(-1, ModeOf(rec + "/smbios.bin"));
  } else {
    EXPECT_EQ(0u, status) << AllLog();
    EXPECT_EQ(0600, ModeOf(rec + "/smbios.bin"));
  }

  fEnv.Unset("TAVIX_MACHINE_PROFILE_RECORD");
  fEnv.Set("TAVIX_MACHINE_PROFILE", rec);
  fLog->ReleaseLogEntries();
  SPLibrary replay;
  EXPECT_TRUE(Lines(ILogger::eError).empty()) << AllLog();
  ExpectNoServiceProcessor(replay);
  EXPECT_EQ(0, replay.fIPMIDriverPresent);
  EXPECT_FALSE(Ipmi(replay, 0x06, 0x01).answered);

  // The whole program over the recorded machine.
  tavixtest::TempDir out;
  tavixtest::ChildOptions options;
  options.argv = {TAVIX_DIST_DIR "/harvester", "-b", "-v", "-text", "-d", out.path()};
  options.env["TAVIX_MACHINE_PROFILE"] = rec;
  options.stdinText = "";
  options.timeoutSeconds = 120;
  const tavixtest::ChildResult run = tavixtest::RunChild(options);
  EXPECT_TRUE(run.exited && run.exitStatus == 0) << tavixtest::Describe(run);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// The whole program over a profile setting that names a plain file: every
// plug-in's driver object stands for an absent machine, and the console
// says why once (the log file has it once too).
TEST_F(DeviceTest, HarvesterSaysABadProfileOnceOnItsConsole) {
  ASSERT_TRUE(tavixtest::WriteFile(fDir.file("plain"), "not a machine\n"));
  tavixtest::TempDir out;
  tavixtest::ChildOptions options;
  options.argv = {TAVIX_DIST_DIR "/harvester", "-b", "-d", out.path()};
  options.env["TAVIX_MACHINE_PROFILE"] = fDir.file("plain");
  options.env["TAVIX_LOGFILE"] = out.file("run.log");
  options.stdinText = "";
  options.timeoutSeconds = 120;
  const tavixtest::ChildResult run = tavixtest::RunChild(options);
  EXPECT_TRUE(run.exited && run.exitStatus == 0) << tavixtest::Describe(run);
  const std::string warning = "\nWARNING: Machine profile " + fDir.file("plain") +
                              " is not a directory: the machine has no service processor.\n";
  EXPECT_EQ(1u, Count(run.out, warning)) << run.out;
  const std::string log = tavixtest::ReadFile(out.file("run.log"));
  EXPECT_EQ(1u, Count(log, "Machine profile " + fDir.file("plain") + " is not a directory")) << log;
}

// The whole program with IPMI configured and a controller that cannot be
// used (over LAN one that does not answer or refuses the password, in-band
// a device node that is a directory), on a machine whose SMBIOS table names
// an IPMI device: the console says once why there is no IPMI, then each
// plug-in whose requests were refused says once what the snapshot lacks,
// and no plug-in blames a missing driver. The program's own time-outs: each
// LAN run waits 4 s for the controller once.
TEST_F(DeviceTest, HarvesterOverAnUnusableControllerSaysWhyOnceAndWhatTheSnapshotLacks) {
  if (!tavixtest::IpmiSim::Installed())
    GTEST_SKIP() << "ipmi_sim is not installed";
  tavixtest::IpmiSim sim(TAVIX_TEST_DATA_DIR "/bmc.cmds");
  ASSERT_TRUE(sim.Started()) << sim.StartError();
  ASSERT_EQ(0, ::mkdir(fDir.file("directory").c_str(), 0700));
  const std::string controller = "WARNING: IPMI controller " + sim.HostPort() + " cannot be used: ";
  const struct {
    const char* what;
    bool lan;
    const char* password;
    std::string warning;
    std::string where;
  } cases[] = {
      {"a silent LAN controller", true, nullptr, controller + "connection timeout\n", sim.HostPort()},
      {"a LAN controller that refuses the password", true, "wrong-pass-4711",
       controller + "password verification timeout; the login was refused: the user name or the password may be "
                    "wrong (TAVIX_IPMI_USER, TAVIX_IPMI_PASSWORD)\n",
       sim.HostPort()},
      {"an in-band device that is a directory", false, nullptr,
       "WARNING: IPMI device " + fDir.file("directory") + " cannot be used: " + std::strerror(EISDIR) + "\n",
       fDir.file("directory")},
  };
  const struct {
    const char* plugin;
    const char* missing;
  } plugins[] = {
      {"libchipwatchreg", "the chipset registers are missing from this snapshot"},
      {"libglowboard", "the LEDs are missing from this snapshot"},
      {"libpoststat", "the controller's self test is missing from this snapshot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tavixtest::TempDir out;
    tavixtest::ChildOptions options;
    options.argv = {TAVIX_DIST_DIR "/harvester", "-b", "-d", out.path()};
    options.env = {{"TAVIX_SMBIOS_DUMP", TAVIX_DIST_DIR "/data/profiles/demo/smbios.bin"},
                   {"TAVIX_LOGLEVEL", "3"},
                   {"TAVIX_LOGFILE", out.file("run.log")},
                   {"TAVIX_SP_REQUEST_LOG", out.file("sp.log")}};
    if (c.lan) {
      options.env["TAVIX_IPMI_HOST"] = sim.HostPort();
      options.env["TAVIX_IPMI_USER"] = sim.User();
      options.env["TAVIX_IPMI_PASSWORD"] = c.password ? c.password : sim.Password();
      options.env["TAVIX_IPMI_DEVICE"] = fDir.file("no-ipmi-device");
      if (!c.password)
        sim.Pause();
    } else {
      options.env["TAVIX_IPMI_DEVICE"] = fDir.file("directory");
    }
    options.stdinText = "";
    options.timeoutSeconds = 120;
    const tavixtest::ChildResult run = tavixtest::RunChild(options);
    if (c.lan && !c.password)
      sim.Resume();
    EXPECT_TRUE(run.exited && run.exitStatus == 0) << tavixtest::Describe(run);
    EXPECT_EQ(1u, Count(run.out, c.warning)) << run.out;
    for (const auto& p : plugins) {
      const std::string notice = std::string("WARNING: ") + p.plugin + ": ";
      EXPECT_EQ(1u, Count(run.out, notice)) << run.out;
      const size_t at = run.out.find(notice);
      const size_t end = run.out.find('\n', at);
      ASSERT_TRUE(at != std::string::npos && end != std::string::npos) << run.out;
      const std::string line = run.out.substr(at, end - at);
      EXPECT_TRUE(
          tavixtest::EndsWith(line, " not sent: the controller at " + c.where + " cannot be used; " + p.missing + "."))
          << line;
    }
    EXPECT_EQ(1u + sizeof plugins / sizeof plugins[0], Count(run.out, "WARNING: ")) << run.out;
    // The driver's line comes before any plug-in's.
    EXPECT_EQ(run.out.find("WARNING: "), run.out.find(c.warning)) << run.out;
    const std::string log = tavixtest::ReadFile(out.file("run.log"));
    EXPECT_EQ(0u, Count(log, "IPMI drivers are not installed.")) << log.substr(0, 4000);
    // One record a plug-in, however often it collected.
    for (const auto& p : plugins)
      EXPECT_EQ(1u, Count(log, std::string(" Warning: ") + p.plugin + ": ")) << log.substr(0, 4000);
    // No request went out, and the request log says so of each.
    const std::string requests = tavixtest::ReadFile(out.file("sp.log"));
    std::istringstream lines(requests);
    size_t ipmi = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.compare(0, 5, "ipmi ") != 0)
        continue;
      ++ipmi;
      EXPECT_TRUE(tavixtest::EndsWith(line, " -> not sent: the controller at " + c.where + " cannot be used")) << line;
    }
    EXPECT_LT(0u, ipmi) << requests;
  }
}

// What a program the run starts inherits: nothing of the run's own. The
// shell's viewer lists the descriptors it was given, after a run over the
// demo machine with every log and its device set, and after one whose
// IPMI controller answers over LAN (the session's socket is the library's).
TEST_F(DeviceTest, AProgramTheShellStartsInheritsNoDescriptorOfTheRun) {
  std::unique_ptr<tavixtest::IpmiSim> sim;
  if (tavixtest::IpmiSim::Installed()) {
    sim.reset(new tavixtest::IpmiSim(TAVIX_TEST_DATA_DIR "/bmc.cmds"));
    ASSERT_TRUE(sim->Started()) << sim->StartError();
  }
  const std::string viewer = fDir.file("viewer.sh");
  ASSERT_TRUE(
      tavixtest::WriteFile(viewer, "#!/bin/sh\nexec /bin/ls -l /proc/self/fd > \"$(dirname \"$0\")/fds\" 2>&1\n"));
  ASSERT_EQ(0, ::chmod(viewer.c_str(), 0700));
  // What the test itself hands every child (the test runner's own
  // descriptors): the run is not asked to close those.
  std::set<int> given;
  for (int fd = 3; fd < 1024; ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
      given.insert(fd);
  }
  struct Case {
    const char* what;
    bool lan;
  } const cases[] = {{"the demo machine", false}, {"a controller over LAN", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.lan && !sim) {
      std::cout << "ipmi_sim is not installed: no controller over LAN\n";
      continue;
    }
    tavixtest::TempDir out;
    ::unlink(fDir.file("fds").c_str());
    tavixtest::ChildOptions options;
    options.argv = {TAVIX_DIST_DIR "/harvester", "-b", "-v", "-text", "-d", out.path()};
    options.env = {{"TAVIX_PORTABLE_INTERACTIVE", "1"},
                   {"TAVIX_EDITOR", viewer},
                   {"TAVIX_LOGFILE", out.file("run.log")},
                   {"TAVIX_SP_REQUEST_LOG", out.file("sp.log")}};
    if (c.lan) {
      options.env["TAVIX_IPMI_HOST"] = sim->HostPort();
      options.env["TAVIX_IPMI_USER"] = sim->User();
      options.env["TAVIX_IPMI_PASSWORD"] = sim->Password();
      options.env["TAVIX_IPMI_DEVICE"] = fDir.file("no-ipmi-device");
      options.env["TAVIX_SMBIOS_DUMP"] = TAVIX_DIST_DIR "/data/profiles/demo/smbios.bin";
    } else {
      options.env["TAVIX_MACHINE_PROFILE"] = TAVIX_DIST_DIR "/data/profiles/demo";
      options.env["TAVIX_DEVICES_LOG"] = out.file("devices.log");
    }
    options.stdinText = "view\nexit\n";
    options.timeoutSeconds = 120;
    const tavixtest::ChildResult run = tavixtest::RunChild(options);
    EXPECT_TRUE(run.exited && run.exitStatus == 0) << tavixtest::Describe(run);
    const std::string listing = tavixtest::ReadFile(fDir.file("fds"));
    ASSERT_FALSE(listing.empty()) << run.out;
    // Standard input, output and error, the test's own, and the listing's
    // own directory.
    std::istringstream lines(listing);
    int inherited = 0;
    for (std::string line; std::getline(lines, line);) {
      const size_t arrow = line.find(" -> ");
      if (arrow == std::string::npos)
        continue;
      const size_t name = line.rfind(' ', arrow - 1);
      const int fd = std::atoi(line.c_str() + name + 1);
      if (fd <= 2 || given.count(fd) || line.compare(arrow + 4, 6, "/proc/") == 0)
        continue;
      ++inherited;
      ADD_FAILURE() << "the viewer inherited " << line.substr(name + 1);
    }
    EXPECT_EQ(0, inherited) << listing;
  }
}

TEST_F(DeviceTest, RecordingNeverFollowsALinkAndNeedsADirectory) {
  const std::string rec = fDir.file("rec");
  ASSERT_EQ(0, ::mkdir(rec.c_str(), 0700));
  ASSERT_TRUE(tavixtest::WriteFile(fDir.file("victim"), "keep me"));
  ASSERT_EQ(0, ::symlink(fDir.file("victim").c_str(), (rec + "/sp.profile").c_str()));
  fEnv.Set("TAVIX_MACHINE_PROFILE_RECORD", rec);
  { SPLibrary lib; }
  EXPECT_EQ("keep me", tavixtest::ReadFile(fDir.file("victim")));
  EXPECT_EQ(0600, ModeOf(rec + "/sp.profile"));

  // A setting that names a file, or a link to a directory: one line each
  // (once, however many objects record), nothing written.
  ASSERT_EQ(0, ::mkdir(fDir.file("elsewhere").c_str(), 0700));
  ASSERT_EQ(0, ::symlink(fDir.file("elsewhere").c_str(), fDir.file("dirlink").c_str()));
  for (const char* name : {"victim", "dirlink"}) {
    SCOPED_TRACE(name);
    fLog->ReleaseLogEntries();
    fEnv.Set("TAVIX_MACHINE_PROFILE_RECORD", fDir.file(name));
    { SPLibrary lib; }
    { SPLibrary again; }
    const std::vector<std::string> warnings = Lines(ILogger::eWarning);
    ASSERT_EQ(1u, warnings.size()) << AllLog();
    EXPECT_NE(std::string::npos, warnings[0].find(fDir.file(name))) << warnings[0];
  }
  EXPECT_EQ("keep me", tavixtest::ReadFile(fDir.file("victim")));
  EXPECT_EQ(-1, ModeOf(fDir.file("elsewhere/sp.profile")));
}

TEST_F(DeviceTest, AReplayedMachineIsNotRecorded) {
  tavixtest::TempDir machine;
  ASSERT_TRUE(tavixtest::WriteFile(machine.file("sp.profile"), "tavix-machine-profile 1\n# synthetic\n"));
  fEnv.Set("TAVIX_MACHINE_PROFILE", machine.path());
  fEnv.Set("TAVIX_MACHINE_PROFILE_RECORD", fDir.file("rec"));
  { SPLibrary lib; }
  EXPECT_EQ(1u, Lines(ILogger::eWarning).size()) << AllLog();
  EXPECT_EQ(-1, ModeOf(fDir.file("rec")));
}

TEST_F(DeviceTest, RecordedSimulatorRepliesReplayAfterItStops) {
  if (!tavixtest::IpmiSim::Installed())
    GTEST_SKIP() << "ipmi_sim is not installed";
  const std::string rec = fDir.file("rec");
  struct Request {
    unsigned char netFn, cmd;
    Bytes data;
  } const requests[] = {
      {0x06, 0x01, {}},
      {0x0A, 0x43, {0, 0, 0, 0, 0, 0xFF}},
      {0x0A, 0x43, {0, 0, 2, 0, 0, 0xFF}},
      {0x0A, 0x43, {0, 0, 0x34, 0x12, 0, 0xFF}},
  };
  std::vector<TIpmi> live;
  {
    tavixtest::IpmiSim sim(TAVIX_TEST_DATA_DIR "/bmc.cmds");
    ASSERT_TRUE(sim.Started()) << sim.StartError();
    UseSim(sim);
    fEnv.Set("TAVIX_MACHINE_PROFILE_RECORD", rec);
    {
      SPLibrary lib;
      ASSERT_EQ(1, lib.fIPMIDriverPresent) << AllLog();
      for (const Request& r : requests)
        live.push_back(Ipmi(lib, r.netFn, r.cmd, r.data));
      // Asked twice by this object: a sequence of two.
      live.push_back(Ipmi(lib, 0x06, 0x01));
    }
    {
      SPLibrary shorter; // its one answer does not shorten the sequence
      Ipmi(shorter, 0x06, 0x01);
    }
    sim.Stop();
  }
  const std::string text = tavixtest::ReadFile(rec + "/sp.profile");
  EXPECT_EQ(std::string::npos, text.find(tavixtest::IpmiSimOptions().password)) << text;
  EXPECT_EQ(std::string::npos, text.find("127.0.0.1")) << text;
  EXPECT_NE(std::string::npos, text.find("ipmi-driver 1\n")) << text;

  for (const char* name : kSettings)
    fEnv.Unset(name);
  fEnv.Set("TAVIX_MACHINE_PROFILE", rec);
  fLog->ReleaseLogEntries();
  SPLibrary replay;
  EXPECT_TRUE(Lines(ILogger::eError).empty()) << AllLog();
  EXPECT_EQ(1, replay.fIPMIDriverPresent);
  for (size_t i = 0; i < live.size(); ++i) {
    SCOPED_TRACE(i);
    const Request& r = i < 4 ? requests[i] : requests[0];
    const TIpmi again = Ipmi(replay, r.netFn, r.cmd, r.data);
    EXPECT_TRUE(live[i].answered);
    EXPECT_EQ(live[i].answered, again.answered);
    EXPECT_EQ(live[i].completionCode, again.completionCode);
    EXPECT_EQ(live[i].data, again.data);
  }
}

} // namespace
