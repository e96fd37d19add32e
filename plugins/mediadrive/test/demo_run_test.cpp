// The collector on the demo machine: the tape and disk collector loads,
// reads the machine's synthetic device set (log pages of the tape and the
// SCSI disk, SMART data of the IDE disk), answers its association classes
// in the second pass, and reaches no device outside the set.
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include "testing/ResultFile.h"
#include "testing/ChildProcess.h"
#include "testing/TempDir.h"

namespace {

const std::string kDist = TAVIX_DIST_DIR;

struct TDemoRun {
  tavixtest::ChildResult result;
  std::string coreLog;
  std::string deviceLog;
  std::string resultXml;
};

TDemoRun RunOn(const std::string& profile, const tavixtest::TempDir& tmp, const std::string& devices = "") {
  const std::string out = tmp.file("out");
  ::mkdir(out.c_str(), 0700);
  tavixtest::ChildOptions o;
  o.argv = {kDist + "/harvester", "-b", "-v", "-text", "-d", out};
  o.env["TAVIX_MACHINE_PROFILE"] = profile;
  if (!devices.empty())
    o.env["TAVIX_DEVICES"] = devices;
  o.env["TAVIX_DEVICES_LOG"] = tmp.file("devices.log");
  o.env["TAVIX_LOGLEVEL"] = "3";
  o.env["TAVIX_LOGFILE"] = tmp.file("core.log");
  o.env["TAVIX_SMBIOS_DUMP"] = tmp.file("no-smbios-dump.bin");
  o.stdinText = "";
  o.workDir = tmp.path();
  o.timeoutSeconds = 100;
  TDemoRun run;
  run.result = tavixtest::RunChild(o);
  run.coreLog = tavixtest::ReadFile(tmp.file("core.log"));
  run.deviceLog = tavixtest::ReadFile(tmp.file("devices.log"));
  run.resultXml = tavixtest::UnpackResultFile(tavixtest::ResultFileOf(run.result));
  return run;
}

size_t Instances(const std::string& xml, const std::string& cls) {
  const std::string tag = "<INSTANCE CLASSNAME=\"" + cls + "\">";
  size_t count = 0;
  for (std::string::size_type at = xml.find(tag); at != std::string::npos; at = xml.find(tag, at + 1))
    ++count;
  return count;
}

// The value of a property of the first instance of `cls`.
std::string Value(const std::string& xml, const std::string& cls, const std::string& property) {
  const std::string::size_type start = xml.find("<INSTANCE CLASSNAME=\"" + cls + "\">");
  if (start == std::string::npos)
    return "<no instance>";
  const std::string::size_type end = xml.find("</INSTANCE>", start);
  const std::string::size_type p = xml.find("<PROPERTY NAME=\"" + property + "\"", start);
  if (p == std::string::npos || p > end)
    return "<unset>";
  const std::string::size_type v = xml.find("<VALUE>", p) + 7;
  return xml.substr(v, xml.find("</VALUE>", v) - v);
}

const char* const kMediaClasses[] = {
    "QORVEX_SCSISenseRawData",    "QORVEX_DDS4SensePageData",    "QORVEX_DDS5SensePageData",
    "QORVEX_VS160SensePageData",  "QORVEX_QuantumSensePageData", "QORVEX_IDESMARTAttrib",
    "QORVEX_IDESMARTErrorLog",    "QORVEX_IDESMARTError",        "QORVEX_IDESMARTErrorCmdData",
    "QORVEX_IDESMARTRecordInLog", "QORVEX_IDESMARTLogCmdData"};

TEST(DemoRun, TheTapeAndDiskCollectorRunsOnBothDemoMachines) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the harvester needs administrator rights";
  tavixtest::TempDir demo;
  TDemoRun run = RunOn(kDist + "/data/profiles/demo", demo);
  ASSERT_TRUE(run.result.exited && run.result.exitStatus == 0) << tavixtest::Describe(run.result);
  EXPECT_NE(run.coreLog.find("Loaded plugin libmediadrive: Tape/HDD Collector"), std::string::npos) << run.coreLog;
  for (const char* association :
       {"QORVEX_IDESMARTUseOfMessageLog", "QORVEX_IDESMARTElementStatisticalData", "QORVEX_SCSISensePageDataForDevice"})
    EXPECT_NE(run.coreLog.find(std::string("Calling makeAssociations for ") + association), std::string::npos)
        << association;
  // Whatever the collector opens lies inside the demo machine's set.
  std::istringstream requests(run.deviceLog);
  for (std::string line; std::getline(requests, line);) {
    // Failed opens (the walks try every number up to 31) end in an errno name.
    if (line.compare(0, 5, "open ") != 0 || line.find(' ', 5) != std::string::npos)
      continue;
    const std::string path = line.substr(5, line.find(' ', 5) - 5);
    EXPECT_TRUE(path == "/dev/sg0" || path == "/dev/sg1" || path == "/dev/sg2" || path == "/dev/sg3" ||
                path == "/dev/sg4" || path == "/dev/sg5" || path == "/dev/hda" || path == "/dev/hdb")
        << line;
  }

  // What the result file holds: every page of sg0 (8), sg1 (2), the LTO
  // drive sg2 (2) and the VS160 and Quantum drives sg4 and sg5 (8 each),
  // none of the DVD drive sg3; the DAT tape as DDS-4 and DDS-5 drive, sg4
  // and sg5 each as its own model; hda's five attributes, its log with two
  // errors of five commands each and both log associations; nothing of the
  // CD-ROM drive hdb.
  const std::string& xml = run.resultXml;
  ASSERT_FALSE(xml.empty());
  const std::pair<const char*, size_t> counts[] = {
      {"QORVEX_SCSISenseRawData", 28},   {"QORVEX_DDS4SensePageData", 1},    {"QORVEX_DDS5SensePageData", 1},
      {"QORVEX_VS160SensePageData", 1},  {"QORVEX_QuantumSensePageData", 1}, {"QORVEX_IDESMARTAttrib", 5},
      {"QORVEX_IDESMARTErrorLog", 1},    {"QORVEX_IDESMARTError", 2},        {"QORVEX_IDESMARTErrorCmdData", 10},
      {"QORVEX_IDESMARTRecordInLog", 2}, {"QORVEX_IDESMARTLogCmdData", 10}};
  for (const auto& c : counts)
    EXPECT_EQ(Instances(xml, c.first), c.second) << c.first;
  // Each decoded drive: its address, its TapeAlert flags and the figures
  // the page files give.
  const struct {
    const char* cls;
    const char* node;
    const char* instanceID;
    std::vector<std::pair<const char*, const char*>> values;
  } drives[] = {
      {"QORVEX_DDS4SensePageData",
       "sg0",
       "Port:2|Target:5|Bus:0|Lun:0",
       {{"tapeAlertCleanNow", "true"}, {"tapeAlertHardError", "false"}}},
      {"QORVEX_DDS5SensePageData",
       "sg0",
       "Port:2|Target:5|Bus:0|Lun:0",
       {{"tapeAlertCleanNow", "true"}, {"tapeAlertHardError", "false"}}},
      {"QORVEX_VS160SensePageData",
       "sg4",
       "Port:4|Target:2|Bus:0|Lun:0",
       {{"tapeAlertCleanNow", "false"},
        {"tapeAlertCleanPeriodic", "false"},
        {"currentTemperature", "34"},
        {"writeTotalBytesProcessed", "80000000000"},
        {"errorEvent1", "Write retry at block 90210"}}},
      {"QORVEX_QuantumSensePageData",
       "sg5",
       "Port:4|Target:3|Bus:0|Lun:0",
       {{"tapeAlertCleanNow", "false"},
        {"tapeAlertCleanPeriodic", "true"},
        {"currentTemperature", "41"},
        {"readTotalUncorrectedErrors", "1"},
        {"bytesWrittenToMedia", "800000000000"},
        {"errorEvent1", "Read error at block 1048576"}}},
  };
  for (const auto& d : drives) {
    EXPECT_EQ(Value(xml, d.cls, "instanceID"), d.instanceID) << d.cls;
    for (const auto& v : d.values)
      EXPECT_EQ(Value(xml, d.cls, v.first), v.second) << d.cls << "." << v.first;
  }
  if (::access("/usr/bin/sg_logs", X_OK) == 0) {
    // The counters as sg_logs reads the same page files.
    const struct {
      const char* property;
      const char* page;
      const char* filter;
    } counters[] = {{"writeErrorsCorrectedWithoutDelay", "log-02.hex", "--filter=0x0000"},
                    {"readTotalErrorsCorrected", "log-03.hex", "--filter=0x0003"},
                    {"nonMediumErrorCount", "log-06.hex", "--filter=0x0000"}};
    for (const auto& d : drives) {
      const std::string node = kDist + "/data/profiles/demo/devices/" + d.node + "/";
      for (const auto& c : counters) {
        tavixtest::ChildOptions o;
        o.argv = {"/usr/bin/sg_logs", "--inhex=" + node + c.page, "--pdt=1", c.filter};
        o.stdinText = "";
        const std::string out = tavixtest::RunChild(o).out;
        const std::string::size_type at = out.find(" = ");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(Value(xml, d.cls, c.property), out.substr(at + 3, out.find('\n', at) - at - 3))
            << d.cls << "." << c.property;
      }
    }
  } else {
    std::cout << "sg_logs is not installed: the counters are not compared\n";
  }

  // The chip demo machine has no devices/, and an empty TAVIX_DEVICES
  // directory has none either: nothing is opened and nothing collected.
  tavixtest::TempDir bare;
  TDemoRun none = RunOn(kDist + "/data/profiles/demo-chip", bare);
  ASSERT_TRUE(none.result.exited && none.result.exitStatus == 0) << tavixtest::Describe(none.result);
  std::istringstream tried(none.deviceLog);
  for (std::string line; std::getline(tried, line);)
    EXPECT_TRUE(line.compare(0, 5, "open ") != 0 || line.find(' ', 5) != std::string::npos) << line;
  tavixtest::TempDir empty;
  ::mkdir(empty.file("devices").c_str(), 0700);
  TDemoRun emptySet = RunOn(kDist + "/data/profiles/demo", empty, empty.file("devices"));
  ASSERT_TRUE(emptySet.result.exited && emptySet.result.exitStatus == 0) << tavixtest::Describe(emptySet.result);
  for (const TDemoRun* r : {&none, &emptySet}) {
    ASSERT_FALSE(r->resultXml.empty());
    for (const char* cls : kMediaClasses)
      EXPECT_EQ(Instances(r->resultXml, cls), 0u) << cls;
  }
}

} // namespace
