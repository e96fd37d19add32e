// Every subsystem at work on the demo machines, end to end: the real
// program from the run directory collects each machine once, with its
// reports, the diagnostics and an update-level index; the snapshot is then
// read back (-i) and compared (-r). The machines are synthetic (see the
// README of each under data/profiles/), and so is the update index (the
// update-level plug-in's test index, as the run directory holds it).
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <set>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cimdoc/CimDoc.h>
#include <gzstream.h>
#include <tavixcore/TAVIXException.h>

#include "DemoRun.h"
#include "testing/ResultFile.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;
using namespace systemtest;

namespace {

typedef boost::shared_ptr<ICIMNamespace> TNs;

// A class a collector plug-in serves that cannot appear in a run over the
// machine, and why.
struct TAbsentClass {
  const char* className;
  const char* reason;
};

// What one machine is made to show.
struct TMachine {
  const char* name;
  std::vector<TAbsentClass> absent;
  // Texts every one of which some heavy-hitter record holds.
  std::vector<std::string> findings;
  // True when the machine has devices the diagnostics test.
  bool diagnostics;
  // The UTC offset its management card's time-zone reply gives, as a
  // date-time ends ("-060"); empty when it has no card.
  const char* cardZone;
  // A text of the machine that holds a byte above 0x7F, as the text report
  // shows it (UTF-8); empty when it has none.
  const char* shownText;
};

const std::vector<TMachine>& Machines();
std::vector<std::string> NamedFindings(const TNs& ns);

// The runs of one machine, shared by the checks of its suite: the
// collecting run, the run of its own result file, and the comparison.
struct TMachineRuns {
  tavixtest::TempDir dir;
  THarvesterRun collect;
  TNs snapshot;
  THarvesterRun input;
  TNs again;
  THarvesterRun compare;
  std::string changedSensor; // DeviceID of the sensor changed in the copy
  std::string changedFrom, changedTo;
  // The snapshot without one drive's sense pages, compared with the
  // snapshot that had them: alone, and beside the changed copy.
  std::vector<std::string> removedPages; // their instanceID
  std::string removedDrive;              // its node and model, as its pages name it
  THarvesterRun removedOne;
  THarvesterRun removedTwo;
  // A copy with the last drive's model swapped at its address and without
  // the IDE disk, the earlier file of a live run of the machine.
  std::string swappedDrive;                // the drive's node
  std::string swappedFrom;                 // its model, as collected
  std::vector<std::string> uncomparedLogs; // the log classes the copy has records of
  std::string ideDisk;                     // the IDE disk's node and model; empty: none
  THarvesterRun live;
};

// The plug-ins a run names on its console under "Running <kind> plug-ins
// pass N." ("   libname: description").
std::set<std::string> PluginsOfKind(const std::string& console, const std::string& kind) {
  std::set<std::string> names;
  bool inside = false;
  for (const std::string& line : tavixtest::Lines(console)) {
    if (line.compare(0, 8, "Running ") == 0) {
      inside = line.compare(0, 8 + kind.size() + 9, "Running " + kind + " plug-ins") == 0;
      continue;
    }
    if (inside && line.compare(0, 6, "   lib") == 0 && line.find(':') != std::string::npos)
      names.insert(line.substr(3, line.find(':') - 3));
    else
      inside = false;
  }
  return names;
}

// The classes the given plug-ins serve: every class of the installed
// schema whose own Provider qualifier names one of them.
std::map<std::string, std::string> ServedClasses(const std::set<std::string>& plugins) {
  std::map<std::string, std::string> served;
  for (const boost::shared_ptr<ICIMClass>& cls : Classes(InstalledSchema())) {
    boost::shared_ptr<const ICIMQualifier> provider;
    try {
      provider = cls->GetQualifier("Provider");
    } catch (const TTAVIXException&) {
      continue;
    }
    if (provider && !provider->IsPropagated() && plugins.count(provider->GetValue().ToString()))
      served[cls->GetName()] = provider->GetValue().ToString();
  }
  return served;
}

// The plug-ins of the run directory (lib<name>.pi.so).
std::set<std::string> InstalledPlugins() {
  std::set<std::string> names;
  for (const std::string& f : FilesBelow(kDist))
    if (f.find('/') == std::string::npos && tavixtest::EndsWith(f, ".pi.so"))
      names.insert(f.substr(0, f.size() - 6));
  return names;
}

} // namespace

namespace {

// The tape and optical drives of a machine's device set (the nodes whose
// INQUIRY names peripheral type 1 or 5): the diagnostics test each.
std::vector<std::string> DiagnosedDevices(const std::string& machine) {
  std::vector<std::string> nodes;
  const std::string devices = kDist + "/data/profiles/" + machine + "/devices";
  for (const std::string& f : FilesBelow(devices)) {
    if (!tavixtest::EndsWith(f, "/inquiry.hex") || f.compare(0, 2, "sg") != 0)
      continue;
    for (const std::string& line : tavixtest::Lines(tavixtest::ReadFile(devices + "/" + f))) {
      if (line.empty() || line[0] == '#')
        continue;
      const unsigned type = static_cast<unsigned>(std::stoul(line.substr(0, 2), nullptr, 16)) & 0x1F;
      if (type == 1 || type == 5)
        nodes.push_back(f.substr(0, f.find('/')));
      break;
    }
  }
  return nodes;
}

// Writes a namespace as a gzip result file.
bool WriteSnapshotFile(const TNs& snapshot, const std::string& path) {
  gzofstream out(path.c_str(), std::ios_base::out | std::ios_base::binary);
  if (!out.is_open())
    return false;
  TCimDoc writer(out);
  writer.WriteNamespace(snapshot);
  out.close();
  return !out.fail();
}

// A copy of a result file with two sensor readings changed: one property
// the comparison looks at (UnitModifier) of the first sensor and the
// reading (CurrentReading, which the rules leave out: readings move) of
// the second.
bool WriteChangedCopy(const TNs& snapshot, const std::string& path, TMachineRuns& runs) {
  std::vector<boost::shared_ptr<ICIMInstance>> sensors;
  snapshot->GetClass("QORVEX_SP_NumericSensor")
      ->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> i) {
            sensors.push_back(i);
            return true;
          },
          false);
  if (sensors.size() < 2)
    return false;
  std::sort(sensors.begin(), sensors.end(), [](const auto& a, const auto& b) {
    return a->GetProperty("DeviceID")->ToString() < b->GetProperty("DeviceID")->ToString();
  });
  runs.changedSensor = sensors[0]->GetProperty("DeviceID")->ToString();
  runs.changedFrom = sensors[0]->GetProperty("UnitModifier")->ToString();
  const int to = std::stoi(runs.changedFrom.empty() ? "0" : runs.changedFrom) - 3;
  runs.changedTo = std::to_string(to);
  sensors[0]->SetPropertyValue("UnitModifier", TCIMValue(static_cast<int32_t>(to)));
  const int reading = std::stoi(sensors[1]->GetProperty("CurrentReading")->ToString());
  sensors[1]->SetPropertyValue("CurrentReading", TCIMValue(static_cast<int32_t>(reading + 1000)));
  return WriteSnapshotFile(snapshot, path);
}

// A copy of a result file without the sense pages of one drive (the first
// by name that has any): the machine as it is once that drive is gone.
bool WriteCopyWithoutADrive(const TNs& snapshot, const std::string& path, TMachineRuns& runs) {
  boost::shared_ptr<ICIMClass> pages;
  try {
    pages = snapshot->GetClass("QORVEX_SCSISensePageData");
  } catch (const TTAVIXException&) {
    return false;
  }
  std::vector<boost::shared_ptr<ICIMInstance>> all;
  pages->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> i) {
        all.push_back(i);
        return true;
      },
      true);
  std::string drive;
  for (const auto& page : all) {
    const std::string id = page->GetProperty("instanceID")->ToString();
    const std::string prefix = id.substr(0, id.find("|Page:"));
    if (drive.empty() || prefix < drive)
      drive = prefix;
  }
  if (drive.empty())
    return false;
  for (const auto& page : all) {
    const std::string id = page->GetProperty("instanceID")->ToString();
    if (id.compare(0, drive.size() + 1, drive + "|") != 0)
      continue;
    runs.removedPages.push_back(id);
    runs.removedDrive =
        page->GetProperty("deviceNode")->ToString() + ", " + page->GetProperty("deviceModel")->ToString();
    page->RemoveFromNamespace();
  }
  return WriteSnapshotFile(snapshot, path);
}

const char kSwappedModel[] = "QDISK SAS 600GB 10K";
const char* const kIdeClasses[] = {"QORVEX_IDESMARTAttrib", "QORVEX_IDESMARTErrorLog", "QORVEX_IDESMARTError",
                                   "QORVEX_IDESMARTErrorCmdData"};

std::vector<boost::shared_ptr<ICIMInstance>> InstancesOf(const TNs& snapshot, const std::string& cls, bool deep) {
  std::vector<boost::shared_ptr<ICIMInstance>> all;
  try {
    snapshot->GetClass(cls)->EnumerateInstances(
        [&](boost::shared_ptr<ICIMInstance> i) {
          all.push_back(i);
          return true;
        },
        deep);
  } catch (const TTAVIXException&) {
  }
  return all;
}

// A copy of a result file as an earlier snapshot of the machine before its
// last drive (by name) was swapped for another model at the same address,
// and before its IDE disk was built in.
bool WriteSwappedCopy(const TNs& snapshot, const std::string& path, TMachineRuns& runs) {
  const std::vector<boost::shared_ptr<ICIMInstance>> pages = InstancesOf(snapshot, "QORVEX_SCSISensePageData", true);
  std::string drive;
  for (const auto& page : pages) {
    const std::string id = page->GetProperty("instanceID")->ToString();
    drive = std::max(drive, id.substr(0, id.find("|Page:")));
  }
  if (drive.empty())
    return false;
  for (const auto& page : pages) {
    if (page->GetProperty("instanceID")->ToString().compare(0, drive.size() + 1, drive + "|") != 0)
      continue;
    runs.swappedDrive = page->GetProperty("deviceNode")->ToString();
    runs.swappedFrom = page->GetProperty("deviceModel")->ToString();
    page->SetPropertyValue("deviceModel", TCIMValue(std::string(kSwappedModel)));
  }
  for (const char* cls : kIdeClasses)
    for (const auto& record : InstancesOf(snapshot, cls, false)) {
      runs.ideDisk =
          record->GetProperty("deviceNode")->ToString() + ", " + record->GetProperty("deviceModel")->ToString();
      record->RemoveFromNamespace();
    }
  for (const char* cls : {"QORVEX_IDESMARTRecordInLog", "QORVEX_IDESMARTLogCmdData"})
    for (const auto& tie : InstancesOf(snapshot, cls, false))
      tie->RemoveFromNamespace();
  for (const char* cls : {"QORVEX_TAVIXLogRecord", "QORVEX_HeavyHittersLogRecord", "QORVEX_TAVIXMessageLog",
                          "QORVEX_HeavyHittersMessageLog"})
    if (!InstancesOf(snapshot, cls, false).empty())
      runs.uncomparedLogs.push_back(cls);
  return WriteSnapshotFile(snapshot, path);
}

// The runs of a machine, made once for its suite.
TMachineRuns& RunsOf(const TMachine& m) {
  static std::map<std::string, std::unique_ptr<TMachineRuns>> runs;
  std::unique_ptr<TMachineRuns>& r = runs[m.name];
  if (r)
    return *r;
  r.reset(new TMachineRuns);
  const std::string dir = r->dir.path();
  r->collect = RunHarvester(dir, "collect", m.name, {"-b", "-v", "-text", "-diags", "-u", kDist + "/data/demo-index"},
                            {{"TAVIX_LOGLEVEL", "3"}, {"TAVIX_LOGFILE", dir + "/collect.log"}});
  if (r->collect.resultFile.empty())
    return *r;
  r->snapshot = Load(r->collect.resultFile);
  r->input = RunHarvester(dir, "input", "", {"-b", "-i", r->collect.resultFile, "-v", "-text"});
  if (!r->input.resultFile.empty())
    r->again = Load(r->input.resultFile);
  // The copy is loaded anew: the shared snapshot stays as collected.
  if (WriteChangedCopy(Load(r->collect.resultFile), dir + "/changed.xml.gz", *r))
    r->compare =
        RunHarvester(dir, "compare", "", {"-b", "-i", r->collect.resultFile, "-r", dir + "/changed.xml.gz", "-v"});
  const std::string removed = dir + "/removed.xml.gz";
  if (WriteCopyWithoutADrive(Load(r->collect.resultFile), removed, *r)) {
    r->removedOne = RunHarvester(dir, "removed1", "", {"-b", "-i", removed, "-r", r->collect.resultFile, "-v"});
    r->removedTwo = RunHarvester(dir, "removed2", "",
                                 {"-b", "-i", removed, "-r", r->collect.resultFile, dir + "/changed.xml.gz", "-v"});
  }
  const std::string swapped = dir + "/swapped.xml.gz";
  if (WriteSwappedCopy(Load(r->collect.resultFile), swapped, *r))
    r->live = RunHarvester(dir, "live", m.name, {"-b", "-r", swapped, "-v"});
  return *r;
}

const TMachine& Machine(const std::string& name) {
  for (const TMachine& m : Machines())
    if (name == m.name)
      return m;
  throw std::runtime_error("no machine " + name);
}

// The classes the -i run writes anew rather than reads.
const std::set<std::string> kWrittenAnew = {"QORVEX_TAVIXLogRecord", "QORVEX_HeavyHittersLogRecord"};

// ---- the checks, one set per machine -------------------------------------------------

void CollectingRunEndsWell(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  ASSERT_TRUE(r.collect.child.exited && r.collect.child.exitStatus == 0) << tavixtest::Describe(r.collect.child);
  EXPECT_FALSE(Contains(r.collect.child.out, "ERROR")) << r.collect.child.out;
  EXPECT_FALSE(Contains(r.collect.child.out, "threw exception")) << r.collect.child.out;
  ASSERT_TRUE(r.snapshot) << r.collect.child.out;
}

void EveryServedClassHasAnInstance(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  ASSERT_TRUE(r.snapshot);
  // Every installed plug-in ran, as a collector or as an analyzer.
  const std::set<std::string> collectors = PluginsOfKind(r.collect.child.out, "collector");
  std::set<std::string> ran = PluginsOfKind(r.collect.child.out, "analyzer");
  ran.insert(collectors.begin(), collectors.end());
  EXPECT_EQ(InstalledPlugins(), ran) << r.collect.child.out;
  const std::map<std::string, std::string> served = ServedClasses(collectors);
  ASSERT_GT(served.size(), 20u) << "the schema names too few collector classes";
  std::map<std::string, std::string> absent;
  for (const TAbsentClass& a : m.absent) {
    EXPECT_TRUE(served.count(a.className)) << a.className << " is listed but no plug-in serves it";
    absent[a.className] = a.reason;
  }
  for (const auto& s : served) {
    const size_t n = Instances(r.snapshot, s.first, true).size();
    if (absent.count(s.first))
      EXPECT_EQ(0u, n) << s.first << " has instances although the table says: " << absent[s.first];
    else
      EXPECT_GT(n, 0u) << s.first << " (served by " << s.second << ") has no instance";
  }
}

// Every class a collector gave instances of has its own section in the
// text report and is named in the HTML tree; log entries are shown as
// logs, not as class sections.
void ServedClassesAreInTheReports(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  ASSERT_TRUE(r.snapshot);
  std::string text, pages;
  for (const std::string& f : FilesBelow(r.collect.out)) {
    if (tavixtest::EndsWith(f, ".html"))
      pages += tavixtest::ReadFile(r.collect.out + "/" + f);
    else if (tavixtest::EndsWith(f, ".txt") && f.find('/') == std::string::npos)
      text = tavixtest::ReadFile(r.collect.out + "/" + f);
  }
  ASSERT_FALSE(text.empty()) << "no text report in " << r.collect.out;
  size_t shown = 0;
  for (const auto& s : ServedClasses(PluginsOfKind(r.collect.child.out, "collector"))) {
    if (Instances(r.snapshot, s.first).empty())
      continue;
    const boost::shared_ptr<ICIMClass> super = r.snapshot->GetClass(s.first)->GetSuperClass();
    if (super && super->GetName() == "QORVEX_LogRecord")
      continue;
    ++shown;
    EXPECT_TRUE(Contains(text, "\n  " + s.first + "\n")) << s.first << " has no section in the text report";
    EXPECT_TRUE(Contains(pages, s.first)) << s.first << " is named on no HTML page";
  }
  EXPECT_GT(shown, 5u);
}

void FindingsAreRaised(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  ASSERT_TRUE(r.snapshot);
  const std::vector<std::string> findings = Findings(r.snapshot);
  for (const std::string& expected : m.findings)
    EXPECT_TRUE(
        std::any_of(findings.begin(), findings.end(), [&](const std::string& f) { return Contains(f, expected); }))
        << "no finding holds \"" << expected << "\"";
  // The update level against the local index: rows of the machine's type.
  EXPECT_FALSE(Instances(r.snapshot, "QORVEX_KQResult").empty());
}

// A finding the LED analysis makes of an LED's sensor type names a lit LED
// of the server itself: the server's LED of that type and index is off its
// nominal state. An expansion unit's LEDs carry types of their own, so
// their findings are the unit's (its location's), never the server's. The
// sensor types' messages are those the run directory ships.
void LedFindingsNameLitServerLeds(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  ASSERT_TRUE(r.snapshot);
  const std::string file = tavixtest::ReadFile(kDist + "/pnlmsgs.xml");
  ASSERT_FALSE(file.empty());
  struct TMessage {
    std::string type;
    std::regex text; // {0} stands for the LED's index
  };
  std::vector<TMessage> messages;
  const std::regex sensor("<activesensor sensortype=\"([0-9]+)\">([\\s\\S]*?)</activesensor>");
  const std::regex message("<message>([^<]*)</message>");
  const std::regex special("[.^$|()\\[\\]{}*+?\\\\]");
  for (std::sregex_iterator s(file.begin(), file.end(), sensor), end; s != end; ++s) {
    const std::string body = (*s)[2];
    for (std::sregex_iterator t(body.begin(), body.end(), message); t != end; ++t) {
      std::string pattern = std::regex_replace(std::string((*t)[1]), special, "\\$&");
      pattern = std::regex_replace(pattern, std::regex("\\\\\\{0\\\\\\}"), "([0-9]+)");
      messages.push_back({(*s)[1], std::regex(pattern)});
    }
  }
  ASSERT_FALSE(messages.empty());
  const std::vector<TProperties> leds = Instances(r.snapshot, "QORVEX_SP_LED");
  size_t named = 0;
  for (const std::string& finding : NamedFindings(r.snapshot)) {
    const std::string prefix = "libledreview: ";
    if (finding.compare(0, prefix.size(), prefix) != 0)
      continue;
    const std::string text = finding.substr(prefix.size());
    for (const TMessage& each : messages) {
      std::smatch index;
      if (!std::regex_match(text, index, each.text))
        continue;
      ++named;
      const bool lit = std::any_of(leds.begin(), leds.end(), [&](const TProperties& led) {
        auto is = [&](const char* name, const std::string& value) { return led.count(name) && led.at(name) == value; };
        return is("SensorType", each.type) && is("SensorIndex", index[1]) && is("BrennickUnit", "Primary") &&
               led.count("CurrentState") && led.count("NominalState") &&
               led.at("CurrentState") != led.at("NominalState");
      });
      EXPECT_TRUE(lit) << "\"" << text << "\" names no lit LED of the server";
    }
  }
  if (std::string(m.name) == "demo-vtc") {
    // Its one lit LED is the expansion unit's: no finding of a sensor type.
    EXPECT_EQ(0u, named);
    EXPECT_TRUE(std::any_of(leds.begin(), leds.end(), [](const TProperties& led) {
      return led.count("BrennickUnit") && led.at("BrennickUnit") != "Primary" && led.count("CurrentState") &&
             led.at("CurrentState") != led.at("NominalState");
    })) << "demo-vtc's expansion unit has no lit LED";
  }
}

void DiagnosticsRecordEveryDevice(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  ASSERT_TRUE(r.snapshot);
  const std::vector<TProperties> records = Instances(r.snapshot, "QORVEX_TAVIXDiagnosticLogRecord");
  const std::vector<std::string> devices = DiagnosedDevices(m.name);
  EXPECT_EQ(m.diagnostics, !devices.empty());
  std::set<std::string> recorded;
  for (const TProperties& p : records)
    if (p.count("RecordID"))
      recorded.insert(p.at("RecordID"));
  EXPECT_EQ(std::set<std::string>(devices.begin(), devices.end()), recorded);
  for (const TProperties& p : records) {
    EXPECT_TRUE(p.count("LogName") && p.count("Message") && p.count("MessageTimestamp"));
    EXPECT_NE("(null)", p.count("Message") ? p.at("Message") : "(null)");
  }
}

// The card's clock, its dial-in login's last login and its event-log
// entries all carry the card's one time zone.
void CardTimesShareOneZone(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  ASSERT_TRUE(r.snapshot);
  const struct {
    const char* className;
    const char* property;
  } uses[] = {{"QORVEX_SP_ComputerSystem", "SPClock"},
              {"QORVEX_ServProc_DialProtocolEndpoint2", "LastLogin"},
              {"QORVEX_ZDKLog", "MessageTimestamp"}};
  for (const auto& use : uses) {
    const std::vector<TProperties> instances = Instances(r.snapshot, use.className);
    if (!*m.cardZone) {
      EXPECT_TRUE(instances.empty()) << use.className;
      continue;
    }
    ASSERT_FALSE(instances.empty()) << use.className;
    for (const TProperties& p : instances) {
      const auto stamp = p.find(use.property);
      ASSERT_TRUE(stamp != p.end()) << use.className << "." << use.property << " is unset";
      EXPECT_TRUE(tavixtest::EndsWith(stamp->second, m.cardZone))
          << use.className << "." << use.property << " = " << stamp->second;
    }
  }
}

// The text report and every page of the HTML tree are UTF-8 without a
// control byte; every page says so; grep reads the text report as text.
void ReportsAreUtf8(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  std::string textReport;
  size_t pages = 0;
  for (const std::string& f : FilesBelow(r.collect.out)) {
    const bool page = tavixtest::EndsWith(f, ".html");
    const bool text = tavixtest::EndsWith(f, ".txt") && f.find('/') == std::string::npos;
    if (!page && !text)
      continue;
    const std::string bytes = tavixtest::ReadFile(r.collect.out + "/" + f);
    const size_t bad = tavixtest::FirstUnreadableByte(bytes);
    EXPECT_EQ(std::string::npos, bad) << f << " at " << bad << ": "
                                      << bytes.substr(bad == std::string::npos ? 0 : bad, 16);
    if (page) {
      ++pages;
      EXPECT_TRUE(Contains(bytes, "<meta charset=\"utf-8\">")) << f;
    } else {
      textReport = r.collect.out + "/" + f;
    }
  }
  EXPECT_GT(pages, 10u);
  ASSERT_FALSE(textReport.empty()) << "no text report in " << r.collect.out;
  if (!*m.shownText)
    return;
  EXPECT_TRUE(Contains(tavixtest::ReadFile(textReport), m.shownText));
  const std::string grep = ::access("/usr/bin/grep", X_OK) == 0 ? "/usr/bin/grep" : "/bin/grep";
  if (::access(grep.c_str(), X_OK) != 0) {
    std::cout << "no grep here: the text report is not searched with it\n";
    return;
  }
  tavixtest::ChildOptions o;
  o.argv = {grep, "-c", m.shownText, textReport};
  o.env["LC_ALL"] = "C.UTF-8";
  o.stdinText = "";
  o.timeoutSeconds = 30;
  const tavixtest::ChildResult found = tavixtest::RunChild(o);
  ASSERT_TRUE(found.exited && found.exitStatus == 0) << tavixtest::Describe(found);
  // A file grep takes for binary gives "Binary file ... matches" instead.
  EXPECT_GE(std::atoi(found.out.c_str()), 1) << found.out;
  EXPECT_EQ(found.out.find_first_not_of("0123456789\n"), std::string::npos) << found.out;
}

// The profile stood in for the machine: the collecting run says so once,
// and its result file carries it as a record; the -i run of that file says
// it again and carries the record on, once. The fixed time the tests set is
// said after it, in each run, as a record of the run's own.
void StandInsAreSaidOnce(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  const std::string line =
      std::string(kStandInsLead) + "the machine profile '" + kDist + "/data/profiles/" + m.name + "'.";
  const std::string settings = std::string(kTestSettingsLead) + "TAVIX_TEST_LOCAL_TIME=" + kFixedTime + ".";
  EXPECT_EQ(1u, Occurrences(r.collect.child.out, kStandInsLead)) << r.collect.child.out;
  EXPECT_EQ(1u, Occurrences(r.collect.child.out, kTestSettingsLead)) << r.collect.child.out;
  EXPECT_TRUE(Contains(r.collect.child.out, "\n" + line + "\n" + settings + "\nAdding QORV TAVIX log entries"))
      << r.collect.child.out;
  // Warnings, kept in the log whatever its level.
  EXPECT_EQ(std::vector<std::string>{"1 " + line}, StandInRecords(r.snapshot));
  EXPECT_EQ(std::vector<std::string>{"1 " + settings}, StandInRecords(r.snapshot, kTestSettingsLead));
  EXPECT_EQ(1u, Occurrences(r.input.child.out, kTestSettingsLead)) << r.input.child.out;
  EXPECT_EQ(1u, Occurrences(r.input.child.out, kStandInsLead)) << r.input.child.out;
  EXPECT_TRUE(Contains(r.input.child.out, "Reading input file.\n" + line + "\n")) << r.input.child.out;
  ASSERT_TRUE(r.again) << r.input.child.out;
  EXPECT_EQ(std::vector<std::string>{"1 " + line}, StandInRecords(r.again));
  EXPECT_EQ(std::vector<std::string>(2, "1 " + settings), StandInRecords(r.again, kTestSettingsLead));
}

void InputRunGivesTheSameInstances(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  ASSERT_TRUE(r.snapshot);
  ASSERT_TRUE(r.input.child.exited && r.input.child.exitStatus == 0) << tavixtest::Describe(r.input.child);
  ASSERT_TRUE(r.again) << r.input.child.out;
  std::set<std::string> names;
  for (const TNs& ns : {r.snapshot, r.again})
    for (const boost::shared_ptr<ICIMClass>& cls : Classes(ns))
      names.insert(cls->GetName());
  size_t compared = 0;
  for (const std::string& name : names) {
    if (kWrittenAnew.count(name))
      continue;
    const std::vector<TProperties> before = Instances(r.snapshot, name);
    const std::vector<TProperties> after = Instances(r.again, name);
    compared += before.size();
    ASSERT_EQ(before.size(), after.size()) << name;
    for (size_t i = 0; i < before.size(); ++i)
      for (const auto& p : before[i]) {
        const auto q = after[i].find(p.first);
        EXPECT_TRUE(q != after[i].end() && q->second == p.second)
            << name << "." << p.first << ": \"" << p.second << "\" became "
            << (q == after[i].end() ? "unset" : "\"" + q->second + "\"");
      }
    for (size_t i = 0; i < after.size(); ++i)
      for (const auto& q : after[i])
        EXPECT_TRUE(before[i].count(q.first)) << name << "." << q.first << " is set only after the read";
  }
  EXPECT_GT(compared, 20u);
}

// The findings that name their writer, as "writer: message", sorted.
std::vector<std::string> NamedFindings(const TNs& ns) {
  std::vector<std::string> named;
  for (const TProperties& p : Instances(ns, "QORVEX_HeavyHittersLogRecord"))
    if (p.count("Source") && p.count("Message"))
      named.push_back(p.at("Source") + ": " + p.at("Message"));
  std::sort(named.begin(), named.end());
  return named;
}

// A run of the result file (or an earlier -i run's) with TAVIX_INCLUDE
// naming `analyzers`; the update-level check gets the demo index.
THarvesterRun Reanalyse(const std::string& dir, const std::string& name, const std::string& input,
                        const std::string& analyzers) {
  std::vector<std::string> args = {"-b", "-i", input};
  if (Contains(analyzers, "libkq")) {
    args.push_back("-u");
    args.push_back(kDist + "/data/demo-index");
  }
  return RunHarvester(dir, name, "", args, {{"TAVIX_INCLUDE", analyzers}});
}

// The run ended well, and no instance it delivered found its place taken.
void ReanalysisEndsWell(const THarvesterRun& run) {
  ASSERT_TRUE(run.child.exited && run.child.exitStatus == 0) << tavixtest::Describe(run.child);
  EXPECT_FALSE(Contains(run.child.out, "ERROR")) << run.child.out;
  ASSERT_FALSE(run.resultFile.empty()) << run.child.out;
  for (const TProperties& p : Instances(Load(run.resultFile), "QORVEX_TAVIXLogRecord"))
    EXPECT_FALSE(p.count("Message") && Contains(p.at("Message"), "Failed copying")) << p.at("Message");
}

// The analyzers run again on the result file, and again on what each such
// run wrote: each replaces what it wrote before, so the findings and
// update-level rows stay those of the collecting run, each once, beside the
// collector's one note of the filter that chose them.
void ReanalysisReplacesEachAnalyzersFindings(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  ASSERT_TRUE(r.snapshot);
  const std::vector<std::string> collected = NamedFindings(r.snapshot);
  ASSERT_FALSE(collected.empty()) << "no finding of the collecting run names its writer";
  const std::vector<TProperties> rows = Instances(r.snapshot, "QORVEX_KQResult");
  const std::set<std::string> analyzers = PluginsOfKind(r.collect.child.out, "analyzer");
  EXPECT_EQ((std::set<std::string>{"libarrayreview", "libfirstlook", "libkq", "libledreview"}), analyzers);
  std::string list;
  for (const std::string& analyzer : analyzers)
    list += (list.empty() ? "" : " ") + analyzer;
  std::vector<std::string> expected = collected;
  expected.push_back("harvester: TAVIX was run with TAVIX_INCLUDE = '" + list + "'");
  std::sort(expected.begin(), expected.end());
  std::string input = r.collect.resultFile;
  for (const char* time : {"once", "twice", "thrice"}) {
    SCOPED_TRACE(time);
    const THarvesterRun run = Reanalyse(r.dir.path(), std::string("reanalysed-") + time, input, list);
    ReanalysisEndsWell(run);
    if (::testing::Test::HasFatalFailure())
      return;
    const TNs again = Load(run.resultFile);
    EXPECT_EQ(expected, NamedFindings(again));
    EXPECT_EQ(Findings(r.snapshot).size() + 1, Findings(again).size());
    EXPECT_EQ(rows, Instances(again, "QORVEX_KQResult"));
    input = run.resultFile;
  }
}

// A file written before findings named their writer is analysed as it was
// then: its records all stay (the LED analysis still knows its own by their
// text and replaces them), and the run's findings name no writer either,
// as the file's record class has no place for it.
void ReanalysisOfAnOlderFileKeepsItsRecords(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  ASSERT_TRUE(r.snapshot);
  const std::string older = r.dir.file("older.xml");
  ASSERT_TRUE(
      tavixtest::WriteFile(older, tavixtest::WithoutFindingWriters(tavixtest::UnpackResultFile(r.collect.resultFile))));
  std::multiset<std::string> led, earlier;
  for (const TProperties& p : Instances(r.snapshot, "QORVEX_HeavyHittersLogRecord"))
    (p.count("Source") && p.at("Source") == "libledreview" ? led : earlier).insert(p.at("Message"));
  const THarvesterRun run = Reanalyse(r.dir.path(), "older", older, "libarrayreview libfirstlook libkq libledreview");
  ReanalysisEndsWell(run);
  if (::testing::Test::HasFatalFailure())
    return;
  const TNs again = Load(run.resultFile);
  EXPECT_TRUE(NamedFindings(again).empty());
  const std::vector<std::string> after = Findings(again);
  const std::multiset<std::string> found(after.begin(), after.end());
  for (const std::string& message : earlier)
    EXPECT_GE(found.count(message), earlier.count(message)) << message;
  for (const std::string& message : led)
    EXPECT_EQ(led.count(message), found.count(message)) << message;
}

// Every "New: { … }" span of the HTML tree of the comparison.
std::vector<std::string> ShownChanges(const std::string& tree) {
  std::vector<std::string> changes;
  const std::string open = "<span class='new'>";
  for (const std::string& f : FilesBelow(tree)) {
    if (!tavixtest::EndsWith(f, ".html"))
      continue;
    const std::string page = tavixtest::ReadFile(tree + "/" + f);
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
      const size_t end = page.find("</span>", page.find("<span class='old'>", at));
      changes.push_back(page.substr(at, end == std::string::npos ? std::string::npos : end + 7 - at));
    }
  }
  return changes;
}

// The report tree below a run's output directory that holds the page; ""
// when none does.
std::string ReportTree(const std::string& out, const std::string& page) {
  for (const std::string& f : FilesBelow(out))
    if (tavixtest::EndsWith(f, "/" + page))
      return out + "/" + f.substr(0, f.size() - page.size() - 1);
  return std::string();
}

void ComparisonShowsExactlyTheChange(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  ASSERT_FALSE(r.changedSensor.empty()) << "no copy with a changed sensor was made";
  ASSERT_TRUE(r.compare.child.exited && r.compare.child.exitStatus == 0) << tavixtest::Describe(r.compare.child);
  EXPECT_TRUE(Contains(r.compare.child.out, "Running DiffEngine")) << r.compare.child.out;
  // The changed property is not a column of the sensors' page: no page
  // shows a new value beside an old one.
  const std::vector<std::string> changes = ShownChanges(r.compare.out);
  EXPECT_TRUE(changes.empty()) << ::testing::PrintToString(changes);
  // The comparison page names it once, each value in its own column. The
  // earlier file is the copy: the run's own value is current, the copy's earlier.
  const std::string tree = ReportTree(r.compare.out, "changes.html");
  ASSERT_NE("", tree) << "no comparison page";
  const std::string page = tavixtest::ReadFile(tree + "/changes.html");
  const std::vector<std::string> cells = CellTexts(page);
  const std::vector<std::string> expected = {"QORVEX_SP_NumericSensor", "UnitModifier", r.changedFrom, r.changedTo};
  std::vector<std::string> found;
  for (size_t i = 2; i + 2 < cells.size(); ++i)
    if (cells[i] == "UnitModifier" && Contains(cells[i - 1], r.changedSensor))
      found = {cells[i - 2], cells[i], cells[i + 1], cells[i + 2]};
  EXPECT_EQ(expected, found) << page;
  EXPECT_EQ(1u, std::count(cells.begin(), cells.end(), "UnitModifier")) << page;
  EXPECT_FALSE(Contains(page, "Instances in only one of the snapshots")) << page;
  EXPECT_FALSE(Contains(page, "No differences from")) << page;
  // The changed reading is not among the differences: the page says the
  // rules leave it out.
  const size_t leftOut = page.find("Left out by the comparison rules");
  ASSERT_NE(std::string::npos, leftOut) << page;
  const std::vector<std::string> rules = CellTexts(page.substr(leftOut));
  const auto sensors = std::find(rules.begin(), rules.end(), "QORVEX_SP_NumericSensor");
  ASSERT_TRUE(sensors != rules.end() && sensors + 1 != rules.end()) << page;
  EXPECT_TRUE(Contains(sensors[1], "CurrentReading")) << page;
}

// The instance cells of the rows labelled `kind` in the pages of a tree.
std::vector<std::string> InstancesLabelled(const std::string& tree, const std::string& kind) {
  std::vector<std::string> out;
  for (const std::string& f : FilesBelow(tree)) {
    if (!tavixtest::EndsWith(f, ".html"))
      continue;
    const std::vector<std::string> cells = CellTexts(tavixtest::ReadFile(tree + "/" + f));
    for (size_t i = 0; i + 2 < cells.size(); ++i)
      if (cells[i] == kind)
        out.push_back(cells[i + 1] + " " + cells[i + 2]);
  }
  return out;
}

void ComparisonNamesTheVanishedDrive(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  if (r.removedPages.empty()) {
    EXPECT_FALSE(m.diagnostics) << "no sense pages to take away";
    return;
  }
  for (const THarvesterRun* run : {&r.removedOne, &r.removedTwo}) {
    SCOPED_TRACE(run == &r.removedOne ? "one earlier file" : "two earlier files");
    ASSERT_TRUE(run->child.exited && run->child.exitStatus == 0) << tavixtest::Describe(run->child);
    const std::vector<std::string> removed = InstancesLabelled(run->out, "Removed");
    for (const std::string& page : r.removedPages)
      EXPECT_TRUE(
          std::any_of(removed.begin(), removed.end(), [&](const std::string& row) { return Contains(row, page); }))
          << page << " is not named as removed in " << ::testing::PrintToString(removed);
    // Named by the drive's node and model, not only by the pages' ids.
    for (const std::string& row : removed)
      EXPECT_TRUE(Contains(row, r.removedDrive)) << row << " does not name " << r.removedDrive;
    EXPECT_EQ(std::vector<std::string>(), InstancesLabelled(run->out, "Added"));
    // The old label read as the opposite.
    EXPECT_EQ(std::vector<std::string>(), InstancesLabelled(run->out, "Extra"));
  }
  // The report of several earlier files is the current snapshot's, as that
  // of one file is: its banner, inventory and logs; its overview names the
  // earlier snapshots by the numbers the pages use.
  const std::string tree = ReportTree(r.removedTwo.out, "index.html");
  ASSERT_NE("", tree) << "no report of two earlier files";
  const std::string title = tavixtest::ReadFile(tree + "/index.html");
  EXPECT_FALSE(Contains(title, "Unknown")) << title;
  EXPECT_TRUE(Contains(tavixtest::ReadFile(tree + "/logo.html"), "Linux")) << tavixtest::ReadFile(tree + "/logo.html");
  const std::vector<std::string> overview = CellTexts(tavixtest::ReadFile(tree + "/system_overview.html"));
  for (const std::string earlier : {"Earlier snapshot 1", "Earlier snapshot 2"}) {
    const auto row = std::find(overview.begin(), overview.end(), earlier);
    EXPECT_TRUE(row != overview.end() && overview.end() - row > 1 &&
                tavixtest::EndsWith(row[1], earlier.back() == '1' ? ".xml.gz" : "changed.xml.gz"))
        << earlier << " is not named in the overview";
  }
  const std::vector<std::string> pages = FilesBelow(tree);
  EXPECT_TRUE(std::find(pages.begin(), pages.end(), "logs.html") != pages.end());
  EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [](const std::string& f) {
    return f.compare(0, 6, "class_") == 0;
  })) << "no inventory page";
  // The one-file report counts them on the class page of the pages.
  bool counted = false;
  const std::string tail = " removed since the earlier snapshot";
  for (const std::string& f : FilesBelow(r.removedOne.out)) {
    if (!tavixtest::EndsWith(f, ".html"))
      continue;
    const std::string page = tavixtest::ReadFile(r.removedOne.out + "/" + f);
    for (size_t at = page.find(tail); at != std::string::npos; at = page.find(tail, at + 1)) {
      const size_t blank = page.rfind(' ', at - 1);
      if (blank != std::string::npos && page.substr(blank + 1, at - blank - 1) != "0")
        counted = true;
    }
  }
  EXPECT_TRUE(counted) << "no class page counts the removed pages";
}

// A live run compared with the copy: the swapped drive is a changed model
// named by its node and model, the IDE disk an addition named so too, and
// the changes page names the log classes, whose records of the copy go
// uncompared.
void ComparisonSeesTheSwappedDrive(const TMachine& m) {
  const TMachineRuns& r = RunsOf(m);
  if (r.swappedDrive.empty()) {
    EXPECT_FALSE(m.diagnostics) << "no sense pages to swap";
    return;
  }
  ASSERT_TRUE(r.live.child.exited && r.live.child.exitStatus == 0) << tavixtest::Describe(r.live.child);
  const std::string tree = ReportTree(r.live.out, "changes.html");
  ASSERT_NE("", tree) << "no comparison page";
  const std::string page = tavixtest::ReadFile(tree + "/changes.html");
  const std::vector<std::string> cells = CellTexts(page);
  size_t swapped = 0;
  for (size_t i = 1; i + 2 < cells.size(); ++i) {
    if (cells[i] != "deviceModel")
      continue;
    ++swapped;
    EXPECT_TRUE(Contains(cells[i - 1], r.swappedDrive + ", " + r.swappedFrom)) << cells[i - 1];
    EXPECT_EQ(r.swappedFrom, cells[i + 1]);
    EXPECT_EQ(kSwappedModel, cells[i + 2]);
  }
  EXPECT_LT(0u, swapped) << page;
  if (!r.ideDisk.empty()) {
    size_t added = 0;
    for (size_t i = 0; i + 2 < cells.size(); ++i) {
      if (cells[i] != "Added" || std::none_of(std::begin(kIdeClasses), std::end(kIdeClasses),
                                              [&](const char* c) { return cells[i + 1] == c; }))
        continue;
      ++added;
      EXPECT_TRUE(Contains(cells[i + 2], r.ideDisk)) << cells[i + 2] << " does not name " << r.ideDisk;
    }
    EXPECT_LT(0u, added) << page;
  }
  const size_t leftOut = page.find("Left out by the comparison rules");
  ASSERT_NE(std::string::npos, leftOut) << page;
  const std::vector<std::string> rules = CellTexts(page.substr(leftOut));
  EXPECT_FALSE(r.uncomparedLogs.empty());
  for (const std::string& cls : r.uncomparedLogs)
    EXPECT_TRUE(std::find(rules.begin(), rules.end(), cls) != rules.end()) << cls << " is not named in " << page;
}

void RunAllChecks(const TMachine& m) {
  SCOPED_TRACE(m.name);
  CollectingRunEndsWell(m);
  if (::testing::Test::HasFatalFailure())
    return;
  {
    SCOPED_TRACE("every class a collector plug-in serves");
    EveryServedClassHasAnInstance(m);
  }
  {
    SCOPED_TRACE("the classes in the reports");
    ServedClassesAreInTheReports(m);
  }
  {
    SCOPED_TRACE("analysis findings");
    FindingsAreRaised(m);
  }
  {
    SCOPED_TRACE("the LED analysis' findings");
    LedFindingsNameLitServerLeds(m);
  }
  {
    SCOPED_TRACE("diagnostics records");
    DiagnosticsRecordEveryDevice(m);
  }
  {
    SCOPED_TRACE("the reports' encoding");
    ReportsAreUtf8(m);
  }
  {
    SCOPED_TRACE("the management card's time zone");
    CardTimesShareOneZone(m);
  }
  {
    SCOPED_TRACE("the -i run of the result file");
    InputRunGivesTheSameInstances(m);
  }
  {
    SCOPED_TRACE("the stand-ins of the runs");
    StandInsAreSaidOnce(m);
  }
  {
    SCOPED_TRACE("each analyzer run again on the result file");
    ReanalysisReplacesEachAnalyzersFindings(m);
  }
  {
    SCOPED_TRACE("the analyzers run on a file older than findings that name their writer");
    ReanalysisOfAnOlderFileKeepsItsRecords(m);
  }
  {
    SCOPED_TRACE("the -r run against a changed copy");
    ComparisonShowsExactlyTheChange(m);
  }
  {
    SCOPED_TRACE("the -r runs of a copy without one drive");
    ComparisonNamesTheVanishedDrive(m);
  }
  {
    SCOPED_TRACE("the live -r run against a copy with a swapped drive");
    ComparisonSeesTheSwappedDrive(m);
  }
}

bool Administrator() { return ::geteuid() == 0; }

} // namespace

// Each suite is one CTest test (one process), so its runs are made once.
TEST(DemoMachine, EverySubsystemAtWork) {
  if (!Administrator())
    GTEST_SKIP() << "the harvester needs administrator rights";
  RunAllChecks(Machine("demo"));
}

TEST(DemoChipMachine, EverySubsystemAtWork) {
  if (!Administrator())
    GTEST_SKIP() << "the harvester needs administrator rights";
  RunAllChecks(Machine("demo-chip"));
}

TEST(DemoVtcMachine, EverySubsystemAtWork) {
  if (!Administrator())
    GTEST_SKIP() << "the harvester needs administrator rights";
  RunAllChecks(Machine("demo-vtc"));
}

namespace {

// What no collector of this system can give on any demo machine.
const TAbsentClass kNeverHere[] = {
    {"QORVEX_KVB_ComputerSystem",
     "the card's self test is read only for a card found among PCI or USB device instances, which no collector "
     "of this system writes"},
    {"QORVEX_VTC_ComputerSystem",
     "the controller's self test is read through the card only for a card found among PCI or USB device instances, "
     "which no collector of this system writes"},
    {"QORVEX_SPSystemFirmware",
     "the association ends at service-processor firmware elements, which no collector of this system writes"},
    {"QORVEX_IDESMARTUseOfMessageLog",
     "the association ends at ATA device instances, which no collector of this system writes"},
    {"QORVEX_IDESMARTElementStatisticalData",
     "the association ends at ATA device instances, which no collector of this system writes"},
    {"QORVEX_SCSISensePageDataForDevice",
     "the association ends at SCSI device instances, which no collector of this system writes"},
};

std::vector<TAbsentClass> NeverHereAnd(std::vector<TAbsentClass> more) {
  more.insert(more.begin(), std::begin(kNeverHere), std::end(kNeverHere));
  return more;
}

const std::vector<TMachine>& Machines() {
  static const std::vector<TMachine> machines = {
      {"demo",
       NeverHereAnd({
           {"QORVEX_VLMLog", "the demo has a management card, whose log is the ZDK log; the VLM log is the "
                             "integrated service processor's (demo-chip)"},
           {"QORVEX_Skarn_ComputerSystem", "the demo has no integrated service processor (demo-chip has)"},
           {"QORVEX_SP_BrennickSystem", "the demo's LEDs are read over IPMI; expansion units are asked for only "
                                        "through a management controller (demo-vtc)"},
       }),
       // The demo carries no RAID data (no collector of this system writes
       // the controller classes the RAID analysis reads): no RAID finding.
       {// LED analysis: the lit system-error LED
        "System error LED 1 is lit:",
        // basic analysis: the machine-type caveat and the card's event log
        "the PCI Information report may misrepresent which slot",
        "KVB: (2011-02-28 19:47:15 -0100) Fan 2 speed below threshold",
        // the service-processor log collector: the card's clock is behind
        "The difference between the System clock and SP clock is greater than 24 hours.",
        // the scalability ports: the swapped cables
        "Please refer Installation Guide for ZELTA Port connection"},
       true,
       // sp.profile: 4.4.2 -> C4 FF
       "-060",
       // sp.profile: the host name of interface 1 holds 0xE9
       "d\xc3\xa9mo-sp1"},
      {"demo-chip",
       NeverHereAnd({
           {"QORVEX_SP_ComputerSystem", "demo-chip has no management card, whose dot commands give it"},
           {"QORVEX_ServProc_IPProtocolEndpoint", "demo-chip has no management card (network settings)"},
           {"QORVEX_ServProc_IPProtocolEndpoint2", "demo-chip has no management card (network settings)"},
           {"QORVEX_ServProc_DialProtocolEndpoint1", "demo-chip has no management card (dial settings)"},
           {"QORVEX_ServProc_DialProtocolEndpoint2", "demo-chip has no management card (dial settings)"},
           {"QORVEX_ServProc_DialProtocolEndpoint3", "demo-chip has no management card (dial settings)"},
           {"QORVEX_ServProc_DialProtocolEndpoint4", "demo-chip has no management card (dial settings)"},
           {"QORVEX_ZDKLog", "demo-chip has no management card, whose log the ZDK log is"},
           {"QORVEX_BMC_ComputerSystem", "demo-chip has no IPMI controller"},
           {"QORVEX_ChipsetStatisticData",
            "demo-chip has no IPMI controller or card to read chipset registers through"},
           {"QORVEX_ZELTAPort", "demo-chip has no physical-memory image (no scalability ports)"},
           {"QORVEX_ZELTAConnection", "demo-chip has no physical-memory image (no scalability ports)"},
           {"QORVEX_SCSISenseRawData", "demo-chip has no devices/"},
           {"QORVEX_DDS4SensePageData", "demo-chip has no devices/"},
           {"QORVEX_DDS5SensePageData", "demo-chip has no devices/"},
           {"QORVEX_VS160SensePageData", "demo-chip has no devices/"},
           {"QORVEX_QuantumSensePageData", "demo-chip has no devices/"},
           {"QORVEX_IDESMARTAttrib", "demo-chip has no devices/"},
           {"QORVEX_IDESMARTErrorLog", "demo-chip has no devices/"},
           {"QORVEX_IDESMARTError", "demo-chip has no devices/"},
           {"QORVEX_IDESMARTErrorCmdData", "demo-chip has no devices/"},
           {"QORVEX_IDESMARTRecordInLog", "demo-chip has no devices/"},
           {"QORVEX_IDESMARTLogCmdData", "demo-chip has no devices/"},
           {"QORVEX_SP_BrennickSystem", "demo-chip's LEDs are read from the integrated processor; expansion units "
                                        "are asked for only through a management controller (demo-vtc)"},
       }),
       {"System error LED 1 is lit:",
        // basic analysis: the integrated processor's driver state and log
        "There is an Veloma Service Processor (VLM) service processor persent", "Fan 2 missing."},
       false,
       "",
       ""},
      {"demo-vtc",
       NeverHereAnd({
           {"QORVEX_VLMLog", "demo-vtc has a management card, whose log is the ZDK log; the VLM log is the "
                             "integrated service processor's (demo-chip)"},
           {"QORVEX_Skarn_ComputerSystem", "demo-vtc has no integrated service processor (demo-chip has)"},
           {"QORVEX_BMC_ComputerSystem", "demo-vtc has no IPMI controller"},
           {"QORVEX_ChipsetStatisticData", "demo-vtc has no IPMI controller, and its card holds no chip-error block"},
           {"QORVEX_ServProc_DialProtocolEndpoint1", "demo-vtc's card names no dial-out entry"},
           {"QORVEX_ServProc_DialProtocolEndpoint4", "demo-vtc's card gives no dial-out alert settings"},
           {"QORVEX_ZELTAPort", "demo-vtc has no physical-memory image (no scalability ports)"},
           {"QORVEX_ZELTAConnection", "demo-vtc has no physical-memory image (no scalability ports)"},
           {"QORVEX_SCSISenseRawData", "demo-vtc has no devices/"},
           {"QORVEX_DDS4SensePageData", "demo-vtc has no devices/"},
           {"QORVEX_DDS5SensePageData", "demo-vtc has no devices/"},
           {"QORVEX_VS160SensePageData", "demo-vtc has no devices/"},
           {"QORVEX_QuantumSensePageData", "demo-vtc has no devices/"},
           {"QORVEX_IDESMARTAttrib", "demo-vtc has no devices/"},
           {"QORVEX_IDESMARTErrorLog", "demo-vtc has no devices/"},
           {"QORVEX_IDESMARTError", "demo-vtc has no devices/"},
           {"QORVEX_IDESMARTErrorCmdData", "demo-vtc has no devices/"},
           {"QORVEX_IDESMARTRecordInLog", "demo-vtc has no devices/"},
           {"QORVEX_IDESMARTLogCmdData", "demo-vtc has no devices/"},
       }),
       {// LED analysis: the lit fault LED of the expansion unit's first side
        "An LED of an expansion unit is lit:",
        // basic analysis: the card's event log
        "Power supply 2 fault",
        // the service-processor log collector: the card's clock is behind
        "The difference between the System clock and SP clock is greater than 24 hours."},
       false,
       // sp.profile: 4.4.2 -> 78 00
       "+120",
       ""},
  };
  return machines;
}

} // namespace
