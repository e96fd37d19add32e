// The access-method decision over per-case machine profiles (synthetic
// sp.profile texts; the SMBIOS tables are the demo machines' dumps, one with
// an IPMI device record and one without) and over the installed demos.
#include <cstdlib>
#include <gtest/gtest.h>
#include <mgmtdriver/RequestLog.h>
#include "AccessMethod.h"
#include "GlowBoardTestSupport.h"
#include "testing/MachineProfile.h"

using namespace NQORVTAVIX20;
using namespace glowtest;

namespace {

const std::string kProfiles = std::string(TAVIX_DIST_DIR) + "/data/profiles";
// Decisions stores pointers to these two strings and later compares a row's pointer with &kWithBMC
// to know which outcome to expect. A row must therefore point at these objects themselves; another
// string holding the same path would compare as different.
const std::string kWithBMC = kProfiles + "/demo/smbios.bin";         // type 38 present
const std::string kWithoutBMC = kProfiles + "/demo-chip/smbios.bin"; // no type 38

// The probes the driver was asked, in order, since the log was cleared.
std::vector<std::string> Probes() {
  // Indexed by the numeric value of the logged probe, so the order must follow the probe
  // enumerators. An enumerator added without a name here would read past the end of the array.
  static const char* const names[] = {"dotcommand", "spcomm", "skarn", "wdnstop", "zdklibrary", "discover"};
  std::vector<std::string> probes;
  for (const mgmtdriver::TProbeRecord& r : mgmtdriver::ProbeLogRecords())
    probes.push_back(names[static_cast<int>(r.probe)]);
  return probes;
}

// The dump tool agrees on which table holds the IPMI device record.
TEST(GlowBoardAccess, DumpsHoldTheIPMIDeviceRecordAsDmidecodeReadsThem) {
  // Without the tool the test returns early and counts as passed, not as skipped in the gtest
  // sense; the printed line is the only trace.
  if (std::system("command -v dmidecode >/dev/null 2>&1") != 0) {
    std::cout << "dmidecode is missing: the cross-check is skipped\n";
    return;
  }
  // A shell pipeline's exit status is that of its last command, so zero here means grep found the
  // text. A dmidecode failure shows up merely as text not found. The path stands in single quotes
  // and so may hold blanks, but no single quote.
  auto hasType38 = [](const std::string& dump) {
    return std::system(("dmidecode --from-dump '" + dump + "' -t 38 2>/dev/null | grep -q 'IPMI Device Information'")
                           .c_str()) == 0;
  };
  EXPECT_TRUE(hasType38(kWithBMC));
  EXPECT_FALSE(hasType38(kWithoutBMC));
}

// Each row gives a machine type, an optional SMBIOS table and the probe answers, and fixes the
// method, the count, the exact probe sequence and one logged line. Read together, the rows give
// the order of the decision: a type 38 record settles it without a single probe; otherwise
// dotcommand is asked first, spcomm follows only if that was true, and the chip is looked at only
// for chip types whose card driver is absent.
TEST(GlowBoardAccess, Decisions) {
  StartLogging();
  struct Case {
    const char* what;
    std::string machineType;
    const std::string* smbios; // null: no smbios.bin
    std::string profile;       // the statements after the head
    EAccessMethod method;
    // In the table the count changes exactly in the rows whose probes end with discover, where it
    // takes the number from the profile's instances statement. Everywhere else the caller's value
    // has to survive.
    int count; // the caller's 77 when untouched
    std::vector<std::string> probes;
    std::string finding; // a line the decision logs
    int severity;
  };
  const std::vector<Case> cases = {
      {"IPMI device and driver",
       "QI01",
       &kWithBMC,
       "ipmi-driver 1\nprobe dotcommand true\n",
       Generic_IPMI,
       77,
       {},
       "Use Generic_IPMI access method.",
       ILogger::eDebug},
      {"IPMI device without driver, whatever else",
       "QV01",
       &kWithBMC,
       "ipmi-driver 0\nprobe dotcommand true\nprobe spcomm true\n",
       AccessMethod_None,
       77,
       {},
       "IPMI drivers are not installed.",
       ILogger::eStatus},
      {"VTC through the card",
       "QV01",
       &kWithoutBMC,
       "probe dotcommand true\nprobe spcomm true\ninstances 2\n",
       KVB_VTCPassThru,
       2,
       {"dotcommand", "spcomm", "discover"},
       "Use KVB_VTCPassThru access method.",
       ILogger::eDebug},
      {"VTC without the card's driver",
       "QV04",
       &kWithoutBMC,
       "ipmi-driver 1\n",
       AccessMethod_None,
       77,
       {"dotcommand"},
       "KVB drivers are not installed.",
       ILogger::eStatus},
      {"VTC card silent",
       "QV02",
       &kWithoutBMC,
       "probe dotcommand true\n",
       AccessMethod_None,
       77,
       {"dotcommand", "spcomm"},
       "Cannot communicate with KVB card.",
       ILogger::eStatus},
      {"chip through the card",
       "QS01",
       &kWithoutBMC,
       "probe dotcommand true\nprobe spcomm true\ninstances 3\n",
       KVB_SkarnPassThru,
       3,
       {"dotcommand", "spcomm", "discover"},
       "Use KVB_SkarnPassThru access method.",
       ILogger::eDebug},
      {"chip, card silent: the chip is not tried",
       "QS10",
       &kWithoutBMC,
       "probe dotcommand true\nprobe skarn true\n",
       AccessMethod_None,
       77,
       {"dotcommand", "spcomm"},
       "Cannot communicate with KVB card.",
       ILogger::eStatus},
      {"chip without card driver and without chip",
       "QS02",
       &kWithoutBMC,
       "",
       AccessMethod_None,
       77,
       {"dotcommand", "skarn"},
       "KVB drivers are not installed.",
       ILogger::eDebug},
      {"chip owned by the agent",
       "QS03",
       &kWithoutBMC,
       "probe skarn true\nprobe zdklibrary true\n",
       AccessMethod_None,
       77,
       {"dotcommand", "skarn", "wdnstop", "zdklibrary"},
       "GlowBoard is not being collected due to the presence of QORV Warden.",
       ILogger::eStatus},
      {"chip, agent stopped",
       "QS03",
       &kWithoutBMC,
       "probe skarn true\nprobe wdnstop true\nprobe zdklibrary true\n",
       Generic_Skarn,
       77,
       {"dotcommand", "skarn", "wdnstop"},
       "Use Generic_Skarn access method.",
       ILogger::eDebug},
      {"chip, agent library absent",
       "QS04",
       &kWithoutBMC,
       "probe skarn true\n",
       Generic_Skarn,
       77,
       {"dotcommand", "skarn", "wdnstop", "zdklibrary"},
       "Use Generic_Skarn access method.",
       ILogger::eDebug},
      {"any other type through the card",
       "Unknown MachineType",
       &kWithoutBMC,
       "probe dotcommand true\nprobe spcomm true\ninstances 1\n",
       MTM_I2C,
       1,
       {"dotcommand", "spcomm", "discover"},
       "Use MTM_I2C access method.",
       ILogger::eDebug},
      {"a listed type with a blank is no listed type",
       "QS01 ",
       nullptr,
       "probe skarn true\n",
       AccessMethod_None,
       77,
       {"dotcommand"},
       "No method to access glow board data.",
       ILogger::eDebug},
      {"no SMBIOS table",
       "qs01",
       nullptr,
       "probe dotcommand true\n",
       AccessMethod_None,
       77,
       {"dotcommand", "spcomm"},
       "Unable to read BMC type from SMBIOS. Invalid Handle was encountered.",
       ILogger::eDebug},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The head is added here, so a row's profile holds statements only, each ended by its own
    // newline. An empty row profile still gives a valid machine on which no probe is declared
    // true.
    tavixtest::MachineProfile profile("# synthetic\ntavix-machine-profile 1\n" + c.profile);
    if (c.smbios)
      profile.CopySMBiosFixture(*c.smbios);
    // Cleared before the chooser exists, so probes made by its constructor would count as well.
    mgmtdriver::ClearRequestLog();
    const size_t mark = LogMark();
    unsigned char count = 77;
    EAccessMethod method;
    {
      // The inner block ends the chooser's life before the checks, so anything its destructor logs
      // or probes is part of what they see.
      TAccessMethod chooser;
      method = chooser.GetAccessMethod(c.machineType, boost::shared_ptr<ICIMNamespace>(), &count);
    }
    EXPECT_EQ(c.method, method);
    EXPECT_EQ(c.count, count);
    // Order and length both matter. With the agent stopped, wdnstop answers true and zdklibrary
    // must not be asked; in the two rows where wdnstop is not true, zdklibrary follows as the
    // fourth probe.
    EXPECT_EQ(c.probes, Probes());
    EXPECT_TRUE(Logged(mark, c.finding, c.severity)) << c.finding;
    // Compares addresses, not paths. The rows with a null table also expect no such line.
    EXPECT_EQ(c.smbios == &kWithBMC, Logged(mark, "Found a Type 38 SMBIOS BMC record."));
  }
}

TEST(GlowBoardAccess, InstalledDemoMachines) {
  StartLogging();
  struct Case {
    const char* dir;
    const char* machineType;
    EAccessMethod method;
    unsigned char cards; // the card instances a card path counts
  } cases[] = {{"demo", "QI01", Generic_IPMI, 0},
               {"demo-chip", "QS01", Generic_Skarn, 0},
               {"demo-vtc", "QV01", KVB_VTCPassThru, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    tavixtest::MachineProfile profile;
    profile.CopyTree(kProfiles + "/" + c.dir);
    // Starts at 0, so the two demos that do not go through the card expect 0 simply because
    // nothing is counted; only demo-vtc has to raise it to 1.
    unsigned char count = 0;
    TAccessMethod chooser;
    EXPECT_EQ(c.method, chooser.GetAccessMethod(c.machineType, boost::shared_ptr<ICIMNamespace>(), &count));
    EXPECT_EQ(c.cards, count);
  }
}

} // namespace
