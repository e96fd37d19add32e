// The plug-in as the manager sees it: registration, identity, the
// machine-type check and the dispatch between the two logs. Machines are
// synthetic profiles; SMBIOS data comes from the synthetic dumps of
// data/make_smbios.py.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <unistd.h>
#include <gtest/gtest.h>
#include <tavixcore/CIMModel.h>
#include <tavixcore/NamespaceProvider.h>
#include <mgmtdriver/RequestLog.h>
#include "MgmtLogTestSupport.h"
#include "testing/ChildProcess.h"
#include "testing/FixedLocalTime.h"
#include "testing/MachineProfile.h"
#include "testing/PluginRun.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;
using namespace mgmtlogtest;

namespace {

const std::string kData = TAVIX_TEST_DATA_DIR;
const char kDumpVariable[] = "TAVIX_SMBIOS_DUMP";

} // namespace

// ---------------------------------------------------------------------------
// Entry points called directly

TEST(MgmtLogEntry, InfoAndAnEmptyRequest) {
  // The entry points accept null arguments here, so they can be called without a plug-in manager.
  qpxPluginInfo info = MgmtLogGetInfo(nullptr);
  EXPECT_STREQ(info.name, "mgmtlog");
  EXPECT_STREQ(info.version, "1.0");
  EXPECT_STREQ(info.interfaceVersion, "1.0");
  EXPECT_EQ(info.type, 0);
  EXPECT_EQ(info.reserved, 0u);
  EXPECT_EQ(MgmtLogPluginInit(nullptr).status, 0u);
  EXPECT_EQ(MgmtLogPluginDeInit(nullptr).status, 0u);

  TLogWatch log;
  EXPECT_EQ(MgmtLogGetData(nullptr, nullptr, nullptr, 0).status, 0u);
  // The closing message is the sole log entry, so a request without classes ends before the
  // machine type is looked up.
  ASSERT_EQ(log.Entries().size(), 1u) << log.Dump();
  EXPECT_EQ(log.Entries()[0].message, "Returning from MgmtLogGetData");
}

// The type is up to four characters taken after "-[" or, failing that, after a leading Z. A name
// that breaks off early gives what is there, as "QX" or "Q"; with nothing to take, the result is
// "0000".
TEST(MgmtLogMachineType, ProductNamesGiveTheirMachineType) {
  struct Case {
    const char* product;
    const char* type;
  } cases[] = {
      {"Lab Server -[QX01ABC]-", "QX01"}, {"Lab Server -[QX", "QX"}, {"ZQX02", "QX02"}, {"ZQ", "Q"},
      {"Lab Server -", "0000"},           {"Lab Server -X", "0000"}, {"", "0000"},      {"Z", "0000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MachineTypeFromProductName(c.product), c.type) << c.product;
}

// A text counts once its NUL lies inside the area. "Maker\0Serv" therefore gives Maker alone, and
// an area without any NUL gives nothing. The explicit lengths in the table keep the embedded NULs
// in the strings.
TEST(MgmtLogMachineType, StringSetsAreSplitWithinTheirArea) {
  struct Case {
    const char* what;
    std::string area;
    std::vector<std::string> texts;
  } cases[] = {
      {"a set", std::string("Maker\0Server\0\0", 14), {"Maker", "Server"}},
      {"the last string", std::string("Maker\0Server\0", 13), {"Maker", "Server"}},
      {"no NUL", "MakerServer", {}},
      {"an unterminated last text", std::string("Maker\0Serv", 10), {"Maker"}},
      {"no strings", std::string("\0\0", 2), {}},
      {"empty area", "", {}},
  };
  for (Case& c : cases) {
    // Copied to a vector because std::string keeps a NUL behind its contents, which would hide a
    // read past the end; here such a read meets the 'Z'.
    std::vector<char> bytes(c.area.begin(), c.area.end());
    bytes.push_back('Z'); // beyond the area: never read
    EXPECT_EQ(multiStringTok(bytes.data(), static_cast<unsigned int>(c.area.size()), '\0'), c.texts) << c.what;
  }
  EXPECT_TRUE(multiStringTok(nullptr, 10, '\0').empty());

  // A structure whose formatted area claims more than the structure holds.
  std::vector<char> s(6, 0);
  // Type 1 is the SMBIOS system information structure, and offset 5 holds the number of its
  // product name string. The length byte claims 64 bytes while the structure has 6.
  s[0] = 1, s[1] = 0x40, s[5] = 1;
  EXPECT_EQ(MachineTypeFromStructure(s.data(), static_cast<int32_t>(s.size())), "0000");
  // A header of 6 bytes, 10 characters of product name and 2 closing NULs make 18. The literal is
  // split because "\x01A" would be read as one longer hex escape.
  std::string good("\x01\x06\x01\x00\x00\x01"
                   "A -[QX09]-\0\0",
                   18);
  EXPECT_EQ(MachineTypeFromStructure(good.data(), static_cast<int32_t>(good.size())), "QX09");
  // Five bytes are fewer than the formatted length of 6, so the same structure is refused.
  EXPECT_EQ(MachineTypeFromStructure(good.data(), 5), "0000");
}

TEST(MgmtLogMachineType, SmbiosDumpsGiveTheMachineType) {
  // A dump that can be read gives status 0 even where no type comes out of it: string number 0, a
  // number beyond the string set and a name without a type all end as "0000".
  struct Case {
    const char* file;
    unsigned status;
    const char* type;
    const char* product; // as dmidecode shows it
  } cases[] = {
      {"mt-last.bin", 0, "QX01", "Lab Server -[QX01ABC]-"}, {"mt-nodash.bin", 0, "QX02", "ZQX02"},
      {"mt-enddash.bin", 0, "0000", "Lab Server -"},        {"mt-number0.bin", 0, "0000", "Not Specified"},
      {"mt-beyond.bin", 0, "0000", "<BAD INDEX>"},          {"mt-blade.bin", 0, "QM01", "Lab Blade -[QM01XYZ]-"},
  };
  const char* dmidecode = "/usr/sbin/dmidecode";
  const bool haveDmidecode = access(dmidecode, X_OK) == 0;
  for (const Case& c : cases) {
    // Where dmidecode is installed it confirms that each dump really holds the product name in the
    // table, independently of the code under test.
    if (haveDmidecode) {
      tavixtest::ChildOptions o;
      o.argv = {dmidecode, "--from-dump", kData + "/" + c.file, "-s", "system-product-name"};
      tavixtest::ChildResult r = tavixtest::RunChild(o);
      EXPECT_NE(r.out.find(c.product), std::string::npos) << c.file << ": " << r.out;
    }
    ::setenv(kDumpVariable, (kData + "/" + c.file).c_str(), 1);
    // A marker value, so that a call which does not write the type is noticed.
    std::string type = "unset";
    EXPECT_EQ(getMachineType(nullptr, &type).status, c.status) << c.file;
    EXPECT_EQ(type, c.type) << c.file;
  }
  // Created after the loop so that it sees the messages of the missing dump alone.
  TLogWatch log;
  ::setenv(kDumpVariable, "/nonexistent/mgmtlog-smbios.bin", 1);
  std::string type = "unset";
  // A failed open reports status 3 and leaves the caller's string as it was.
  EXPECT_EQ(getMachineType(nullptr, &type).status, 3u);
  EXPECT_EQ(type, "unset");
  // Compared by prefix, since the error value that follows is not fixed by the test.
  EXPECT_EQ(log.CountPrefix(ILogger::eVerbose, "getMachineType: Unable to open SMBIOS lib error = "), 1);
  ::unsetenv(kDumpVariable);
  // Comes last on purpose: the checks above have run by then, and a failure among them still
  // counts as a failure and not as a skip.
  if (!haveDmidecode)
    GTEST_SKIP() << "dmidecode is not installed: the dumps were not checked against it";
}

// The comparison heeds case and full length. "No machine type found." is the text logged when
// SMBIOS gives no type, so a machine of unknown type is not taken for a blade.
TEST(MgmtLogMachineType, BladeTypesAreTheSyntheticOnes) {
  EXPECT_TRUE(IsBladeMachineType("QM01"));
  EXPECT_TRUE(IsBladeMachineType("QM02"));
  for (const char* other : {"QI01", "QS01", "qm01", "QM0", "0000", "No machine type found."})
    EXPECT_FALSE(IsBladeMachineType(other)) << other;
}

// The three names differ from the chip's class by case, by one extra letter and by missing
// letters. The profile offers a chip, so it is the names that keep its log from being read.
TEST(MgmtLogDispatch, ClassNamesAreMatchedWhole) {
  tavixtest::MachineProfile machine(
      "tavix-machine-profile 1\n# synthetic\nprobe skarn true\nprobe wdnstop true\nbox-id 2\nskarn 0x90 -> fail\n");
  const char* names[] = {"qorvex_vlmlog", "QORVEX_VLMLogX", "QORVEX_VLM"};
  TLogWatch log;
  // Drops the requests of earlier tests, so that the empty record below speaks for this call.
  mgmtdriver::ClearRequestLog();
  EXPECT_EQ(getMgmtLog(nullptr, nullptr, names, 3).status, 0u);
  EXPECT_EQ(log.Count(ILogger::eDebug, " No SP's installed on the system "), 1);
  EXPECT_EQ(log.Count(ILogger::eDebug, "Current class = QORVEX_VLMLogX"), 1);
  EXPECT_TRUE(mgmtdriver::RequestLogRecords().empty());
}

// ---------------------------------------------------------------------------
// Through the plug-in manager

namespace {

// One plug-in run shared by the tests below: MgmtLogRun creates it on first use and
// TRunEnvironment releases it.
std::unique_ptr<tavixtest::PluginRun> run;

// Releases the shared run when the tests have ended but main is still active. Left to static
// destruction, it would go down in an order relative to other files' globals that C++ does not
// define. GoogleTest owns the environment object once it is registered.
class TRunEnvironment : public ::testing::Environment {
public:
  void TearDown() override { run.reset(); }
};
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TRunEnvironment);

// Starts the run on the first call and returns the same one afterwards, so the options, including
// the SMBIOS setting, are applied once. A test that wants its own dump has to set the variable
// after that first call.
tavixtest::PluginRun& MgmtLogRun() {
  if (!run) {
    tavixtest::PluginRunOptions options;
    options.distDir = TAVIX_DIST_DIR;
    options.keepPlugins = {"libmgmtlog.pi.so"};
    // No SMBIOS data unless a test names a dump.
    options.env[kDumpVariable] = "/nonexistent/mgmtlog-smbios.bin";
    run.reset(new tavixtest::PluginRun(options));
    run->Keeper();
  }
  return *run;
}

boost::shared_ptr<IProvider> MgmtLogProvider(const tavixtest::PluginRun::Namespaces& n) {
  return tavixtest::FindProvider(n, "libmgmtlog");
}

// The instances the plug-in delivers for one class, as property texts.
std::vector<std::map<std::string, std::string>> Collect(const std::string& className) {
  tavixtest::PluginRun::Namespaces n = MgmtLogRun().Allocate();
  std::vector<std::map<std::string, std::string>> out;
  boost::shared_ptr<IProvider> provider = MgmtLogProvider(n);
  // ASSERT_TRUE returns without a value and so cannot stand in a function with a result; the check
  // is recorded and an empty list returned instead.
  EXPECT_TRUE(provider);
  if (!provider)
    return out;
  provider->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
    // Instances of the other class are not asked for, so one call of Collect makes one data
    // request. DispatchFollowsTheProbesAndTheClass counts on that when it expects each closing
    // message once.
    if (c->GetName() != className)
      return true;
    c->EnumerateInstances(
        [&](boost::shared_ptr<ICIMInstance> i) {
          std::map<std::string, std::string> p;
          for (const char* name : {"RecordID", "Message", "MessageTimestamp", "LoggingSource", "Severity", "Date",
                                   "Day", "Time", "LogName"})
            if (boost::shared_ptr<ICIMProperty> prop = i->GetProperty(name))
              if (!prop->GetValue().IsNull())
                p[name] = prop->ToString();
          out.push_back(p);
          return true;
        },
        false);
    return true;
  });
  return out;
}

// Builds the hex text of one card entry: 8 fixed bytes, the source in 16 bytes filled up with
// NULs, then the message and its NUL. The fixed bytes 0B 02 1C 02 0A 00 00 01 stand for 2/28/11,
// Monday, 10:0:0, severity 1. A source longer than 16 would be cut by resize.
std::string Entry(const std::string& source, const std::string& message) {
  std::string hex = " 0B 02 1C 02 0A 00 00 01";
  std::string padded = source;
  padded.resize(16, '\0');
  char b[4];
  for (unsigned char c : padded + message + std::string(1, '\0')) {
    std::snprintf(b, sizeof(b), " %02X", c);
    hex += b;
  }
  return hex;
}

const std::string kHead = "tavix-machine-profile 1\n# synthetic\n";
const std::string kCardLog = "instances 1\n"
                             "dot 0 2 4.4.1 -> pass 0B 03 02 00 07 05 09\n"
                             "dot 0 2 4.4.2 -> pass 00 00\n"
                             "dot 0 2 3.2 -> pass" +
                             Entry("Card", "first") +
                             "\n"
                             "dot 0 3 3.2 -> pass\n";
// A chip with a single entry: request 0x90 delivers it and the failing 0x10 ends the log.
const std::string kChipLog = "box-id 2\nskarn 0x90 -> pass 90 00 12 34 56 78 AD 01 EE\nskarn 0x10 -> fail\n";

} // namespace

TEST(MgmtLogPlugin, ServesItsTwoClasses) {
  // The profile has no probe set, so the classes are registered whether or not the machine has a
  // card or chip.
  tavixtest::MachineProfile machine(kHead);
  tavixtest::PluginRun::Namespaces n = MgmtLogRun().Allocate();
  boost::shared_ptr<IProvider> provider = MgmtLogProvider(n);
  ASSERT_TRUE(provider);
  std::set<std::string> classes;
  provider->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
    classes.insert(c->GetName());
    return true;
  });
  EXPECT_EQ(classes, (std::set<std::string>{"QORVEX_VLMLog", "QORVEX_ZDKLog"}));
}

TEST(MgmtLogPlugin, DispatchFollowsTheProbesAndTheClass) {
  // The rules behind the table: a card needs both dotcommand and spcomm, and it goes before the
  // chip, so with both present the chip's log stays empty. A chip is read unless the zdklibrary
  // probe is true while wdnstop is not. Asking a machine for the other kind of log gives no
  // instances.
  struct Case {
    const char* what;
    std::string profile;
    const char* cls;
    size_t instances;
    // Pairs of log level and text, each expected exactly once. Level 3 is eDebug, under which
    // ClassNamesAreMatchedWhole counts the same " No SP's" message.
    std::vector<std::pair<int, std::string>> messages;
  } cases[] = {
      {"card, card log",
       "probe dotcommand true\nprobe spcomm true\n" + kCardLog,
       "QORVEX_ZDKLog",
       1,
       {{3, "isDotcommand()."}, {3, "Getting Dotcommand log"}}},
      {"card, chip log",
       "probe dotcommand true\nprobe spcomm true\nprobe skarn true\n" + kCardLog + kChipLog,
       "QORVEX_VLMLog",
       0,
       {{3, " No SP's installed on the system "}}},
      {"card not answering",
       "probe dotcommand true\n" + kCardLog,
       "QORVEX_ZDKLog",
       0,
       {{0, "Unknown Error Code, Possible causes: Driver/SP failure!"},
        {0, "Error occurred while collecting sp firmware and vpd data"}}},
      {"chip, chip log",
       "probe skarn true\nprobe wdnstop true\n" + kChipLog,
       "QORVEX_VLMLog",
       1,
       {{3, "Getting VLM log"}}},
      {"chip, card log",
       "probe skarn true\nprobe wdnstop true\n" + kChipLog,
       "QORVEX_ZDKLog",
       0,
       {{3, " No SP's installed on the system "}}},
      {"chip held by the agent",
       "probe skarn true\nprobe zdklibrary true\n" + kChipLog,
       "QORVEX_VLMLog",
       0,
       {{100, "VLM not collected due to Warden Service Active."},
        {100, "VLM logs are not being collected due to the presence of QORV Warden.\nTo stop Warden, use command "
              "net stop wdnipc.  Then run TAVIX. Afterwards restart Warden with command net start wdnipc."},
        {1, "Zdklibrary present on the system..can not get VLM log"}}},
      {"chip, agent stopped",
       "probe skarn true\nprobe zdklibrary true\nprobe wdnstop true\n" + kChipLog,
       "QORVEX_VLMLog",
       1,
       {}},
      {"chip without the agent's library", "probe skarn true\n" + kChipLog, "QORVEX_VLMLog", 1, {}},
      {"nothing", "", "QORVEX_VLMLog", 0, {{3, " No SP's installed on the system "}}},
  };
  for (const Case& c : cases) {
    tavixtest::MachineProfile machine(kHead + c.profile);
    // A new watch for each case, so the counts of 1 do not add up over the table.
    TLogWatch log;
    EXPECT_EQ(Collect(c.cls).size(), c.instances) << c.what << "\n" << log.Dump();
    for (const auto& m : c.messages)
      EXPECT_EQ(log.Count(m.first, m.second), 1) << c.what << ": " << m.second << "\n" << log.Dump();
    // MgmtLogRun points to an SMBIOS dump that does not exist. The plug-in warns about it once and
    // still goes on to the logs, whatever the case.
    EXPECT_EQ(log.Count(ILogger::eWarning, "Could not obtain Machine Type via SMBIOS."), 1) << c.what;
    EXPECT_EQ(log.Count(ILogger::eDebug, "Machine Type found is: No machine type found."), 1) << c.what;
    EXPECT_EQ(log.Count(ILogger::eDebug, "Returning from MgmtLogGetData"), 1) << c.what;
  }
}

TEST(MgmtLogPlugin, CardEntriesReachTheNamespace) {
  tavixtest::MachineProfile machine(kHead + "probe dotcommand true\nprobe spcomm true\n" + kCardLog);
  std::vector<std::map<std::string, std::string>> entries;
  {
    // The same moment as the card's clock in kCardLog, so the difference is zero and the time
    // stamp below equals the entry's own 10:00:00 on 28 February 2011. The inner block ends the
    // fixed time right after collecting.
    tavixtest::FixedLocalTime fixed("20110302070509.000000+000");
    entries = Collect("QORVEX_ZDKLog");
  }
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["RecordID"], "1");
  EXPECT_EQ(entries[0]["LogName"], "ZDKEvent");
  EXPECT_EQ(entries[0]["Date"], "2/28/11");
  EXPECT_EQ(entries[0]["Day"], "Monday");
  EXPECT_EQ(entries[0]["Time"], "10:0:0");
  EXPECT_EQ(entries[0]["Severity"], "1");
  EXPECT_EQ(entries[0]["LoggingSource"], "Card" + std::string(12, ' '));
  EXPECT_EQ(entries[0]["Message"], "first");
  EXPECT_EQ(entries[0]["MessageTimestamp"], "20110228100000.000000+000");
}

TEST(MgmtLogPlugin, BladesReadNothingAndOtherMachinesReadTheirLog) {
  struct Case {
    const char* smbios; // "" = no smbios.bin
    size_t instances;
    bool blade;
  } cases[] = {{"mt-blade.bin", 0, true}, {"mt-last.bin", 1, false}, {"", 1, false}};
  MgmtLogRun(); // sets its own SMBIOS setting when it starts
  for (const Case& c : cases) {
    // The same readable chip in each case, so a difference in the result comes from the SMBIOS
    // dump alone.
    tavixtest::MachineProfile machine(kHead + "probe skarn true\nprobe wdnstop true\n" + kChipLog);
    ::setenv(kDumpVariable, *c.smbios ? (kData + "/" + c.smbios).c_str() : "/nonexistent/mgmtlog-smbios.bin", 1);
    TLogWatch log;
    mgmtdriver::ClearRequestLog();
    EXPECT_EQ(Collect("QORVEX_VLMLog").size(), c.instances) << c.smbios;
    EXPECT_EQ(log.Count(ILogger::eHeavyHitter,
                        "This system's system management log is only available from the Management Module."),
              c.blade ? 1 : 0)
        << c.smbios;
    EXPECT_EQ(log.Count(ILogger::eDebug, "This machine is a blade."), c.blade ? 1 : 0) << c.smbios;
    if (c.blade) {
      // On a blade the log is not read at all, rather than read and thrown away: no request
      // reaches the driver.
      EXPECT_TRUE(mgmtdriver::RequestLogRecords().empty());
    }
    ::setenv(kDumpVariable, "/nonexistent/mgmtlog-smbios.bin", 1);
  }
}

TEST(MgmtLogPlugin, TheInstalledLayoutDescribesOurEntryFormat) {
  const std::string layout = tavixtest::ReadFile(std::string(TAVIX_DIST_DIR) + "/mgmtlogentry.txt");
  ASSERT_FALSE(layout.empty());
  EXPECT_EQ(layout.back(), '\n');
  EXPECT_NE(layout.find("synthetic"), std::string::npos);
  // The names a layout line may use. It is wider than the list checked below, since Time and
  // MessageTimestamp are properties of an entry but not fields of their own in its bytes.
  const std::set<std::string> allowed = {"Year",     "Month",         "Date",    "Day",
                                         "Hours",    "Minutes",       "Seconds", "Time",
                                         "Severity", "LoggingSource", "Message", "MessageTimestamp"};
  std::vector<std::string> fields;
  for (const std::string& line : tavixtest::Lines(layout)) {
    TLayoutLine now;
    ParseLayoutLine(line, &now);
    // Lines of other types, or without one, are not data fields and are passed over.
    if (!now.hasType || (now.type != 'a' && now.type != 'b'))
      continue;
    EXPECT_EQ(allowed.count(now.description), 1u) << line;
    fields.push_back(std::string(1, now.type) + "|" + now.length + "|" + now.description);
  }
  // Order and lengths matter here: eight fields of one byte, a source of 16 and a message of open
  // length x are the same sequence that Entry writes above.
  EXPECT_EQ(fields,
            (std::vector<std::string>{"b|1|Year", "b|1|Month", "b|1|Date", "b|1|Day", "b|1|Hours", "b|1|Minutes",
                                      "b|1|Seconds", "b|1|Severity", "a|16|LoggingSource", "a|x|Message"}));
  // Looks for a line holding just "d". The newline after it is why the file has to end with one if
  // that line is the last.
  EXPECT_NE(layout.find("\nd\n"), std::string::npos);
}
