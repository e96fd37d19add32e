// The chip's log: entry limit, the end of the log, time stamps and the
// progress display, read through the driver from synthetic machine profiles.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <unistd.h>
#include <gtest/gtest.h>
#include <mgmtdriver/RequestLog.h>
#include <mgmtdriver/SPLibrary.h>
#include "MgmtLogTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/FixedLocalTime.h"
#include "testing/MachineProfile.h"

using namespace NQORVTAVIX20;
using namespace mgmtlogtest;

namespace {

const std::string kData = TAVIX_TEST_DATA_DIR;

// Each byte becomes a space and two digits, so the result can be appended straight to "pass". The
// three characters and the terminating zero fill b exactly.
std::string Hex(const std::vector<unsigned char>& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof(b), " %02X", c);
    out += b;
  }
  return out;
}

// A chip entry reply: two header bytes, the time stamp, the type, its data
// and the last byte, which the reader clears.
std::vector<unsigned char> ChipEntry(uint32_t stamp, unsigned char type, const std::vector<unsigned char>& data) {
  // Seven bytes come before the data: two header bytes, four stamp bytes and the type. With one
  // data byte the reply is 9 bytes long.
  std::vector<unsigned char> e(7 + data.size() + 1, 0);
  e[0] = 0x90;
  // The stamp goes in most significant byte first: 0x12345678 is stored as 12 34 56 78 from offset
  // 2.
  for (int i = 0; i < 4; ++i)
    e[2 + i] = static_cast<unsigned char>(stamp >> (24 - 8 * i));
  e[6] = type;
  for (size_t i = 0; i < data.size(); ++i)
    e[7 + i] = data[i];
  // A nonzero last byte would show up in a decoded text if the reader did not clear it.
  e.back() = 0xEE;
  return e;
}

const std::vector<unsigned char> kWatchdog = ChipEntry(0x12345678, 0xAD, {0x01});

// A chip machine (box 2) answering the first-entry command and then the
// next-entry commands with `replies` (the last one repeating).
std::string ChipProfile(const std::string& first, const std::vector<std::string>& replies) {
  // The box identifier selects how the decoders read an entry, so the texts expected from ReadChip
  // are those of box 2.
  std::string p = "tavix-machine-profile 1\n# synthetic\nprobe skarn true\nprobe wdnstop true\nbox-id 2\n";
  p += "skarn 0x90 -> " + first + "\n";
  for (const std::string& r : replies)
    p += "skarn 0x10 -> " + r + "\n";
  return p;
}

// Sets or unsets an environment variable for one scope. The destructor unsets it and does not
// bring back an earlier value. The name is kept as a pointer, so it must outlive the object, as
// the literals used here do.
class TEnv {
public:
  // Null and "" differ: null removes the variable, while "" leaves it defined but empty.
  TEnv(const char* name, const char* value) : fName(name) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~TEnv() { ::unsetenv(fName); }

private:
  const char* fName;
};

struct TChipRun {
  qpxStatus status{99};
  TRecorder out;
  std::string console;
  int sent = 0;
};

// Runs the reader once against a profile and gathers its status, instances, console output and
// number of chip commands. The profile is set up before the driver and, as locals are destroyed in
// reverse order, outlives it.
TChipRun ReadChip(const std::string& profileText) {
  tavixtest::MachineProfile profile(profileText);
  SPLibrary sp;
  TChipRun run;
  // Cleared after the driver is constructed, so the count below covers the read alone.
  mgmtdriver::ClearRequestLog();
  ::testing::internal::CaptureStdout();
  run.status = ReadChipLog(sp, run.out);
  run.console = ::testing::internal::GetCapturedStdout();
  // The comparison adds 1 for a chip command and 0 for another kind of request.
  for (const auto& r : mgmtdriver::RequestLogRecords())
    run.sent += r.kind == mgmtdriver::ERequestKind::eSkarn;
  return run;
}

} // namespace

// The last reply repeats without end, so it is the limit that stops the read. An empty variable
// selects 200 as well: being defined is what counts.
TEST(ChipLog, ReadsThirtyEntriesOrTwoHundredForTheFullLog) {
  struct Case {
    const char* variable; // null: unset
    int entries;
  } cases[] = {{nullptr, 30}, {"", 200}, {"1", 200}};
  for (const Case& c : cases) {
    TEnv full("QPX_RETRIEVE_FULL_H8_LOGS", c.variable);
    TChipRun run = ReadChip(ChipProfile("pass" + Hex(kWatchdog), {"pass" + Hex(kWatchdog)}));
    EXPECT_EQ(run.status.status, 0u);
    ASSERT_EQ(run.out.Added().size(), static_cast<size_t>(c.entries));
    EXPECT_EQ(run.out.instances.back().Get("RecordID"), std::to_string(c.entries));
    // One first-entry command and 29 next-entry commands make 30; no further command is sent once
    // the limit is reached.
    EXPECT_EQ(run.sent, c.entries);
    EXPECT_EQ(skarnEntries, c.entries);
  }
}

TEST(ChipLog, EntriesCarryTheirFixedPropertiesInOrder) {
  TEnv full("QPX_RETRIEVE_FULL_H8_LOGS", nullptr);
  tavixtest::FixedLocalTime now("20110302070509.000000+060");
  TChipRun run =
      ReadChip(ChipProfile("pass" + Hex(kWatchdog), {"pass" + Hex(ChipEntry(0, 0xA7, {0x01})), "pass 01 02 03"}));
  EXPECT_EQ(run.status.status, 0u);
  ASSERT_EQ(run.out.instances.size(), 2u);
  const TRecordedInstance& a = run.out.instances[0];
  // 0x12345678 is 305419896 seconds, or 3534 days and 82296 seconds after the start of 1990:
  // 1999-09-05 22:51:36. The offset +060 is appended without shifting the time.
  EXPECT_EQ(a.properties,
            (std::vector<std::pair<std::string, std::string>>{{"CreationClassName", "QORVEX_VLMLog"},
                                                              {"LogCreationClassName", " "},
                                                              {"LogName", "VLMEvent"},
                                                              {"MessageTimestamp", "19990905225136.000000+060"},
                                                              {"Message", "Server restarted:  O/S watchdog timed out"},
                                                              {"RecordID", "1"}}));
  EXPECT_EQ(run.out.instances[1].Get("Message"), "Voltage fault: 240V-Amps");
  EXPECT_EQ(run.out.instances[1].Get("RecordID"), "2");
  EXPECT_EQ(run.sent, 3);
  // The third reply held 3 bytes: the end of the log.
  EXPECT_EQ(run.console, "0% 3% 3% 6% 6% 100%");
}

// A failing first command is an empty log, not an error: the status stays 0 and the progress still
// ends at 100%.
TEST(ChipLog, AFailingFirstCommandMeansNoLog) {
  TEnv full("QPX_RETRIEVE_FULL_H8_LOGS", nullptr);
  TLogWatch log;
  TChipRun run = ReadChip(ChipProfile("fail", {}));
  EXPECT_EQ(run.status.status, 0u);
  EXPECT_TRUE(run.out.instances.empty());
  EXPECT_EQ(log.Count(ILogger::eStatus, "There are no VLM logs."), 1);
  EXPECT_EQ(log.Count(ILogger::eDebug, "mgmtlog::getSkarnlog() returning...."), 1);
  EXPECT_EQ(run.console, "0% 100%");
}

TEST(ChipLog, RepliesAreReadNoFurtherThanTheirEntry) {
  TEnv full("QPX_RETRIEVE_FULL_H8_LOGS", nullptr);
  // A device that claims 40 bytes: the reader takes 33 of them.
  std::vector<unsigned char> external = ChipEntry(0, 0xE1, {'0', '0', '0', '1', '9', '5', '0', '1', 0});
  std::vector<unsigned char> longFan = ChipEntry(0, 0xA2, {0x01, 0x00, 0x00});
  // The filler lies beyond the fan data, and none of it may appear in the message.
  longFan.resize(40, 0x5A);
  // A type without a decoder still yields an instance, with an empty message.
  std::vector<unsigned char> unknown = ChipEntry(0, 0x42, {1, 2, 3});
  std::vector<unsigned char> tooLong = ChipEntry(0, 0xA3, {0xFF, 0x00, 0x00, 0xFF});
  TChipRun run =
      ReadChip(ChipProfile("pass" + Hex(external) + " claim 40",
                           {"pass" + Hex(longFan), "pass" + Hex(unknown), "pass" + Hex(tooLong), "pass 00"}));
  ASSERT_EQ(run.out.instances.size(), 4u);
  EXPECT_EQ(run.out.instances[0].Get("Message"), "BIOS message: Processor P01 is not functioning.");
  EXPECT_EQ(run.out.instances[1].Get("Message"), "Fan 1 missing. ");
  EXPECT_EQ(run.out.instances[2].Get("Message"), "");
  EXPECT_EQ(run.out.instances[3].Get("Message").size(), 99u);
}

TEST(ChipLog, TimeStampsCountFrom1990InUtc) {
  const char* python = "/usr/bin/python3";
  // Skipping leaves the whole test, including the part below that needs no Python.
  if (access(python, X_OK) != 0)
    GTEST_SKIP() << "no /usr/bin/python3 to compute the expected times";
  tavixtest::ChildOptions o;
  o.argv = {python, kData + "/chip_times.py"};
  tavixtest::ChildResult r = tavixtest::RunChild(o);
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  std::istringstream lines(r.out);
  std::string hex, date, time;
  int cases = 0;
  // Each line of the script's output holds a stamp in hexadecimal, a date and a time.
  while (lines >> hex >> date >> time) {
    ++cases;
    const uint32_t stamp = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    const unsigned char bytes[4] = {static_cast<unsigned char>(stamp >> 24), static_cast<unsigned char>(stamp >> 16),
                                    static_cast<unsigned char>(stamp >> 8), static_cast<unsigned char>(stamp)};
    TChipTime t;
    ASSERT_TRUE(ChipTimeStamp(bytes, &t)) << hex;
    char ours[32];
    std::snprintf(ours, sizeof(ours), "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    EXPECT_EQ(ours, date + " " + time) << hex;
  }
  // Guards against a script that prints nothing or a line that cuts the loop short, which would
  // otherwise pass unnoticed.
  EXPECT_EQ(cases, 5);

  // Through the reader, with the system's UTC offset.
  TEnv full("QPX_RETRIEVE_FULL_H8_LOGS", nullptr);
  tavixtest::FixedLocalTime now("20110302070509.000000-300");
  // The largest stamp shows that the value is read as unsigned: 4294967295 seconds are 49710 days
  // and 06:28:15, which leads to 2126. The failing next-entry command ends the log but keeps the
  // entry already read.
  TChipRun run = ReadChip(ChipProfile("pass" + Hex(ChipEntry(0xFFFFFFFF, 0xAD, {0})), {"fail"}));
  ASSERT_EQ(run.out.instances.size(), 1u);
  EXPECT_EQ(run.out.instances[0].Get("MessageTimestamp"), "21260207062815.000000-300");
}

TEST(ChipLog, ProgressOverwritesItselfInPlaceOnlyOnATerminal) {
  struct Case {
    int limit;
    int count;
    // One backspace per printed character puts the cursor back to the start. A count of -1
    // finishes the display: its own percentage comes first, -100 / 30 cut to -3 or -100 / 200 cut
    // to 0, and then 100%.
    const char* onTerminal;
    // Without a terminal a blank follows each percentage, and -1 prints just the closing 100%.
    const char* elsewhere;
  } cases[] = {
      {30, 0, "0%\b\b", "0% "},          {30, 3, "10%\b\b\b", "10% "},    {30, 30, "100%\b\b\b\b", "100% "},
      {30, -1, "-3%\b\b\b100%", "100%"}, {200, -1, "0%\b\b100%", "100%"}, {200, 19, "9%\b\b", "9% "},
  };
  for (const Case& c : cases) {
    // printStatus takes the total from this global, not from a parameter.
    skarnEntries = c.limit;
    ::testing::internal::CaptureStdout();
    printStatus(c.count, true);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.onTerminal) << c.limit << " " << c.count;
    ::testing::internal::CaptureStdout();
    printStatus(c.count, false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.elsewhere) << c.limit << " " << c.count;
  }
  // The last row leaves 200 behind. The checks above do not leave the test when they fail, so this
  // line is still reached.
  skarnEntries = 30;
}
