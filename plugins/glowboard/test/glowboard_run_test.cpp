// The LED plug-in as the collector reaches it: loaded by the plug-in
// manager from a copy of the run directory, one class per request, over
// the synthetic demo machine; and whole harvester runs over the synthetic
// demo machines and over this machine with no profile.
#include <dirent.h>
#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/CIMValue.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/Repository.h>
#include "testing/ResultFile.h"
#include "testing/ChildProcess.h"
#include "testing/MachineProfile.h"
#include "testing/ModelBuilder.h"
#include "testing/PluginRun.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;

namespace {

// Checks the LEDs that the plug-in delivers, first through the plug-in manager and then through
// complete harvester runs, with the machine chosen by the TAVIX_MACHINE_PROFILE variable.
// Instances turns a namespace into plain property maps, and LEDStates reduces these to a sorted
// list that can be compared with literals. For the harvester tests, Harvester starts the child,
// loads its result file into a new namespace and collects the log and the text report into one
// THarvesterRun. Those tests check the child's exit status before they look at anything else.
const std::string kDist = TAVIX_DIST_DIR;
const std::string kProfiles = kDist + "/data/profiles";

// One instance as property name and printed value. Null properties are left out, so at() throws
// for them and the test fails instead of comparing an empty text.
typedef std::map<std::string, std::string> TProperties;

// A class that is missing, whether by exception or by empty pointer, gives the same empty list as
// a class without instances.
std::vector<TProperties> Instances(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& className) {
  std::vector<TProperties> out;
  boost::shared_ptr<ICIMClass> cls;
  try {
    cls = ns->GetClass(className);
  } catch (...) {
    return out;
  }
  if (!cls)
    return out;
  cls->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> i) {
        TProperties p;
        i->EnumerateProperties([&](boost::shared_ptr<ICIMProperty> prop) {
          if (!prop->GetValue().IsNull())
            p[prop->GetName()] = prop->ToString();
          return true;
        });
        out.push_back(p);
        return true;
      },
      false);
  return out;
}

// "DeviceID:CurrentState" of every LED, sorted.
std::vector<std::string> LEDStates(const std::vector<TProperties>& leds) {
  std::vector<std::string> out;
  for (const TProperties& p : leds)
    out.push_back(p.at("DeviceID") + ":" + p.at("CurrentState"));
  // Sorting makes the comparison independent of the order of delivery.
  std::sort(out.begin(), out.end());
  return out;
}

// Kept in text order, as LEDStates returns it: "10-0" comes before "2-0" because '1' sorts before
// '2'. State 2 is lit and 3 is off.
const std::vector<std::string> kDemoLEDs = {"10-0:3", "10-1:2", "13-0:3", "2-0:2", "22-0:3",
                                            "35-0:2", "35-2:2", "5-0:3",  "66-0:2"};

TEST(GlowBoardPlugin, LoadedByTheManagerOverTheDemoMachine) {
  tavixtest::PluginRunOptions options;
  options.distDir = kDist;
  options.keepPlugins = {"libglowboard.pi.so"};
  options.env["TAVIX_MACHINE_PROFILE"] = kProfiles + "/demo";
  tavixtest::PluginRun run(options);
  run.Keeper();
  tavixtest::PluginRun::Namespaces n = run.Allocate();
  // The export takes the system name from this instance, so it must exist before the LEDs are
  // requested. "box1" comes back below as "box1_Node:0".
  tavixtest::AddInstance(n.repository, "QORVEX_ComputerSystem",
                         {{"CreationClassName", TCIMValue("QORVEX_ComputerSystem")},
                          {"Name", TCIMValue("box1")},
                          {"MachineTypeModel", TCIMValue("QI01-D7Z")}});
  boost::shared_ptr<IProvider> provider = tavixtest::FindProvider(n, "libglowboard");
  ASSERT_TRUE(provider);
  EXPECT_EQ("GlowBoard", provider->GetDisplayName());
  // Every class of the plug-in in schema order, one request each, as the
  // collector's pass asks them.
  std::map<std::string, size_t> delivered;
  std::vector<std::string> classes;
  provider->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
    classes.push_back(c->GetName());
    c->EnumerateInstances(
        [&](boost::shared_ptr<ICIMInstance>) {
          ++delivered[c->GetName()];
          return true;
        },
        false);
    return true;
  });
  // The outer parentheses keep the macro from splitting the braced list at its comma.
  EXPECT_EQ((std::vector<std::string>{"QORVEX_SP_LED", "QORVEX_SP_BrennickSystem"}), classes);
  EXPECT_EQ(9u, delivered["QORVEX_SP_LED"]);
  // operator[] creates a missing entry as 0, so a class that delivered nothing can be read like
  // the others.
  EXPECT_EQ(0u, delivered["QORVEX_SP_BrennickSystem"]);
  // Read through the repository namespace this time, so the content is checked there, while the
  // counts above come from the callback.
  const std::vector<TProperties> leds = Instances(n.repository, "QORVEX_SP_LED");
  EXPECT_EQ(kDemoLEDs, LEDStates(leds));
  for (const TProperties& p : leds) {
    EXPECT_EQ("box1_Node:0", p.at("SystemName"));
    EXPECT_EQ("1", p.at("SourceNode"));
  }
}

// Names without a leading dot, in the order readdir gives them; a directory that cannot be opened
// gives an empty list.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.')
        names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

// What one child run left behind. Without a result file, `leds` stays empty and `brennick` stays
// 0, which looks like a machine without LEDs, so `child` has to be checked first.
struct THarvesterRun {
  tavixtest::ChildResult child;
  std::vector<TProperties> leds;
  size_t brennick = 0;
  std::string log;
  std::string text;
};

// The caller owns the directory, which serves as output directory, working directory and place of
// the log. Everything is read into the returned struct, so the checks need no file afterwards.
THarvesterRun Harvester(const std::string& profile, const tavixtest::TempDir& dir) {
  tavixtest::ChildOptions o;
  o.argv = {kDist + "/harvester", "-b", "-v", "-text", "-d", dir.path()};
  o.env["TAVIX_MACHINE_PROFILE"] = profile;
  o.env["TAVIX_LOGLEVEL"] = "3";
  o.env["TAVIX_LOGFILE"] = dir.file("run.log");
  o.stdinText = "";
  o.workDir = dir.path();
  o.timeoutSeconds = 120;
  THarvesterRun run;
  run.child = tavixtest::RunChild(o);
  run.log = tavixtest::ReadFile(dir.file("run.log"));
  const std::string result = tavixtest::ResultFileOf(run.child);
  if (!result.empty()) {
    boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
    TNamespacePopulator::PopulateFromXMLFile(ns, result);
    run.leds = Instances(ns, "QORVEX_SP_LED");
    run.brennick = Instances(ns, "QORVEX_SP_BrennickSystem").size();
  }
  for (const std::string& name : Entries(dir.path())) {
    const std::string path = dir.file(name);
    // Picks the text report: a name ending in ".txt" that does not start with "TAVIX_Output". The
    // size test comes first because size() - 4 would wrap around for a shorter name. If several
    // files match, the last one listed wins.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0 && name.find("TAVIX_Output") != 0)
      run.text = tavixtest::ReadFile(path);
  }
  return run;
}

TEST(GlowBoardHarvester, DemoMachineOverIPMI) {
  tavixtest::TempDir dir;
  const THarvesterRun run = Harvester(kProfiles + "/demo", dir);
  ASSERT_TRUE(run.child.exited && run.child.exitStatus == 0) << tavixtest::Describe(run.child);
  EXPECT_EQ(kDemoLEDs, LEDStates(run.leds));
  for (const TProperties& p : run.leds) {
    EXPECT_EQ("1", p.at("SourceNode"));
    EXPECT_EQ("Primary", p.at("BrennickUnit"));
    // The part of DeviceID after the dash is the raw index, and SensorIndex is one higher: "35-2"
    // goes with SensorIndex 3.
    EXPECT_EQ(p.at("DeviceID").substr(p.at("DeviceID").find('-') + 1),
              std::to_string(std::stoi(p.at("SensorIndex")) - 1));
  }
  EXPECT_EQ(0u, run.brennick);
  // The text report lists each LED instance.
  size_t listed = 0;
  // For each CreationClassName cell, the cell to its right must begin with the LED class name. The
  // 15 characters include the bar and a trailing blank, so a longer class name with the same
  // beginning is not counted.
  for (size_t at = run.text.find("| CreationClassName"); at != std::string::npos;
       at = run.text.find("| CreationClassName", at + 1))
    listed += run.text.compare(run.text.find('|', at + 1), 15, "|QORVEX_SP_LED ") == 0;
  EXPECT_EQ(9u, listed);
}

TEST(GlowBoardHarvester, ChipDemoMachine) {
  tavixtest::TempDir dir;
  const THarvesterRun run = Harvester(kProfiles + "/demo-chip", dir);
  ASSERT_TRUE(run.child.exited && run.child.exitStatus == 0) << tavixtest::Describe(run.child);
  // The LED list alone does not tell which access method produced it, so the log is asked.
  EXPECT_NE(std::string::npos, run.log.find("Use Generic_Skarn access method."));
  EXPECT_EQ((std::vector<std::string>{"10-0:3", "2-0:2", "66-0:2"}), LEDStates(run.leds));
}

// The controller demo machine: its own LEDs through the card, then both
// sides of its expansion unit, each LED named by its unit's side.
TEST(GlowBoardHarvester, VtcDemoMachineWithItsExpansionUnit) {
  tavixtest::TempDir dir;
  const THarvesterRun run = Harvester(kProfiles + "/demo-vtc", dir);
  ASSERT_TRUE(run.child.exited && run.child.exitStatus == 0) << tavixtest::Describe(run.child);
  EXPECT_NE(std::string::npos, run.log.find("Use KVB_VTCPassThru access method."));
  EXPECT_NE(std::string::npos, run.log.find("Number of Brennicks = 2"));
  std::vector<std::string> states;
  for (const TProperties& p : run.leds) {
    EXPECT_EQ("1", p.at("SourceNode"));
    const std::string unit = p.at("BrennickUnit");
    // The side's number as used in SystemName, with 0 for the server itself. Any other unit name
    // would also map to 2 here, but the comparison of `states` below would then fail.
    const std::string index = unit == "Primary" ? "0" : unit == "Brennick-1 Side-1" ? "1" : "2";
    // Only the end is compared, as the part before it is the system's own name. The server's LEDs
    // carry the unit suffix too, as "_Brennick:0".
    EXPECT_TRUE(tavixtest::EndsWith(p.at("SystemName"), "_Node:0_Brennick:" + index)) << p.at("SystemName");
    states.push_back(unit + " " + p.at("DeviceID") + ":" + p.at("CurrentState"));
  }
  std::sort(states.begin(), states.end());
  // sp.profile: the server's power LED lit; side 1's fault and power LEDs
  // lit; side 2's power LED lit. The unit's fault, fan and power LEDs are of
  // sensor types 90 to 92, its own.
  EXPECT_EQ(
      (std::vector<std::string>{"Brennick-1 Side-1 90-0:2", "Brennick-1 Side-1 91-0:3", "Brennick-1 Side-1 92-0:2",
                                "Brennick-1 Side-2 90-0:3", "Brennick-1 Side-2 91-0:3", "Brennick-1 Side-2 92-0:2",
                                "Primary 10-0:3", "Primary 2-0:3", "Primary 66-0:2"}),
      states);
  // Two sides are counted in the log, yet they share one expansion-unit system instance.
  EXPECT_EQ(1u, run.brennick);
}

// A machine without any service processor (an empty profile directory, so
// nothing of this machine's hardware is read): no LED.
TEST(GlowBoardHarvester, AMachineWithoutServiceProcessorHasNoLED) {
  tavixtest::TempDir dir;
  tavixtest::MachineProfile nothing(false);
  const THarvesterRun run = Harvester(nothing.Dir(), dir);
  ASSERT_TRUE(run.child.exited && run.child.exitStatus == 0) << tavixtest::Describe(run.child);
  EXPECT_TRUE(run.leds.empty());
  // Either message is accepted as the reason for finding no LED; on failure the first 4000
  // characters of the log are shown.
  EXPECT_TRUE(run.log.find("No method to access glow board data.") != std::string::npos ||
              run.log.find("IPMI drivers are not installed.") != std::string::npos)
      << run.log.substr(0, 4000);
}

} // namespace
