// The update-level check as the collector reaches it: loaded by the plug-in
// manager over index and snapshot data written here, and run by the real
// harvester over the fixtures of test/data (synthetic, made by
// make_fixtures.py) and against a local FTP server. No byte here was
// recorded from a real machine or update service.
#include <algorithm>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <gtest/gtest.h>
#include <tavixcore/Logger.h>
#include <tavixcore/NamespacePopulator.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>
#include "testing/ResultFile.h"
#include "testing/ChildProcess.h"
#include "testing/FtpServer.h"
#include "testing/ModelBuilder.h"
#include "testing/PluginRun.h"
#include "testing/Status.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;

namespace {

// Checks the update-level plug-in at two depths. The fixture-based tests load it in this process
// through the plug-in manager: IndexText writes an index, Ask builds a snapshot, passes the
// directory as "kqPath" and returns the rows in delivery order. The others start the harvester as
// a child process and read its result file back through ResultOf, which sorts the rows, so their
// expected tables must be sorted too. Console texts are looked for in the child's output, log
// messages in the core log or in the log records of the result file.
const std::string kDist = TAVIX_DIST_DIR;
const std::string kData = TAVIX_TEST_DATA_DIR;
const char kPlugin[] = "libkq.pi.so";
// The three texts must match the plug-in's console literals to the letter, without the indented
// reason that may follow. GetData picks by status: a parse error gives the first, file not found
// or a file error the second, and another status gives the third when there is a reason to show.
const char kUnsupported[] = "ERROR: Unsupported KQ index specified, try again with KQ CD version 4.02 or greater.";
const char kNotFound[] = "ERROR: KQ index not found at specified location.";
const char kCannotUse[] = "ERROR: KQ index cannot be used.";

// The column order matters twice: expected tables are compared by position, and sorting compares
// Type, then Name, then InstalledVersion, then KQVersion.
typedef std::vector<std::string> TRow; // Type, Name, InstalledVersion, KQVersion
typedef std::vector<TRow> TRows;

// Reads the properties by name in the column order of TRow, so the order in which the class
// declares them has no effect on a comparison.
TRow RowOf(const boost::shared_ptr<ICIMInstance>& i) {
  TRow row;
  for (const char* name : {"Type", "Name", "InstalledVersion", "KQVersion"})
    row.push_back(i->GetProperty(name)->GetValue().ToString());
  return row;
}

// One package of an index: ID, description, category, installDirectory,
// Version, machine types, operating systems.
struct TPackage {
  std::string id, description, category, directory, version;
  std::vector<std::string> types, systems;
};

// Values go into the XML as they are, without escaping, so the texts of a TPackage must not hold
// "<" or "&". The version attribute has to be 4.02 because the reader refuses 4.01 as too old. An
// empty list gives an array element without values.
std::string IndexText(const std::vector<TPackage>& packages) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KQINDEX VERSION=\"4.02\">\n";
  for (const TPackage& p : packages) {
    text += "<PACKAGE ID=\"" + p.id + "\">\n";
    text += "<PROPERTY NAME=\"description\">" + p.description + "</PROPERTY>\n";
    text += "<PROPERTY NAME=\"category\">" + p.category + "</PROPERTY>\n";
    text += "<PROPERTY NAME=\"installDirectory\">" + p.directory + "</PROPERTY>\n";
    text += "<PROPERTY NAME=\"Version\">" + p.version + "</PROPERTY>\n";
    text += "<PROPERTY.ARRAY NAME=\"applicableMachineTypes\">";
    for (const std::string& t : p.types)
      text += "<VALUE>" + t + "</VALUE>";
    text += "</PROPERTY.ARRAY>\n<PROPERTY.ARRAY NAME=\"applicableOperatingSystems\">";
    for (const std::string& s : p.systems)
      text += "<VALUE>" + s + "</VALUE>";
    text += "</PROPERTY.ARRAY>\n</PACKAGE>\n";
  }
  return text + "</KQINDEX>\n";
}

// Snapshot instances: class and its string properties.
struct TInstance {
  // The class decides which property holds the installed level: the BIOS and BMC instances below
  // carry it in Version, the diagnostics and SPROM ones in BuildNumber.
  std::string cls;
  std::vector<std::pair<std::string, std::string>> values;
};

const TInstance kBIOS105 = {"QORVEX_SystemBIOSElement", {{"Name", "System BIOS"}, {"Version", "1.05"}}};
const TInstance kDiag6 = {"QORVEX_DiagnosticVPD", {{"Name", "Diagnostics"}, {"BuildNumber", "6"}}};
const TInstance kVeloma = {"QORVEX_SPROMFirmwareVPDMain",
                           {{"Name", "QORV Veloma Service Processor"}, {"BuildNumber", "KV20.1"}}};
// Same class and same BuildNumber as kVeloma, only the Name differs. A case that swaps one for the
// other therefore shows what depends on the name alone.
const TInstance kCard = {"QORVEX_SPROMFirmwareVPDMain", {{"Name", "Kevab Card"}, {"BuildNumber", "KV20.1"}}};
const TInstance kBMC = {"QORVEX_IPMIFirmwareElement", {{"Name", "BMC"}, {"Version", "M1"}}};

// The markers belong to the value. A bare "1234,5678" does not match machine type 1234, as the
// "bare" package of the table shows.
const std::vector<std::string> k1234 = {"-[1234]-"};
const std::vector<std::string> kLinux = {"Linux"};

// One index and one snapshot with what they must give. The rows are in the order of their packages
// in the index, since Ask does not sort.
struct TRunCase {
  const char* what;
  std::vector<TPackage> packages;
  std::vector<TInstance> snapshot;
  TRows rows;
  // True only when no package is left for the machine. Packages that apply but give no row do not
  // cause the warning, as the Veloma case shows with empty rows and false here.
  bool warning; // "no supported software updates found"
};

// Two cases need working out. For the cards, the installed KV20.1 is matched on its first four
// characters: KV21 differs and KV2 is too short, while KV20.9 and KV20 both begin with KV20 and
// give rows. For the machine types, "-[5678]--[1234]-" holds the token -[1234]- and matches, but
// "-[12345]-" does not, although 1234 is part of it.
const TRunCase kRunCases[] = {
    {"each kind, in the order of the kind tests",
     {{"k2", "Kevab Management Card II update", "", "/x", "-[KV20]-", k1234, kLinux},
      {"b", "Tools", "BIOS", "/PKGS/DIAG/b", "b-[1.05]-", k1234, kLinux},
      {"d", "Diagnostic tools", "", "/y", "d-[7]-", k1234, kLinux},
      {"v", "Veloma Service Processor", "BMC/H8", "/z", "v-[V1]-", k1234, kLinux},
      {"m", "Baseboard Management Controller", "BMC/H8", "/z", "m-[M2]-", k1234, kLinux},
      {"neither", "Other controller", "BMC/H8", "/z", "o-[O1]-", k1234, kLinux},
      {"nokind", "Unrelated", "Misc", "/w", "u-[U1]-", k1234, kLinux}},
     {kBIOS105, kDiag6, kVeloma, kBMC},
     {{"Firmware", "QORV Veloma Service Processor", "KV20.1", "KV20"},
      {"Firmware", "System BIOS", "1.05", "1.05"},
      {"Firmware", "Diagnostics", "6", "7"},
      {"Firmware", "QORV Veloma Service Processor", "KV20.1", "V1"},
      {"Firmware", "BMC", "M1", "M2"}},
     false},
    {"the four-character rule of the cards",
     {{"c1", "Kevab Management Card", "", "/a", "-[KV21]-", k1234, kLinux},
      {"c2", "Kevab Management Card", "", "/a", "-[KV2]-", k1234, kLinux},
      {"c3", "", "", "/PKGS/KEVABCRD/c3", "-[KV20.9]-", k1234, kLinux},
      {"c4", "", "", "/PKGS/KVB2/c4", "KV20", k1234, kLinux}},
     {kCard},
     {{"Firmware", "Kevab Card", "KV20.1", "KV20.9"}, {"Firmware", "Kevab Card", "KV20.1", "KV20"}},
     false},
    {"nothing installed: BIOS and diagnostics rows only",
     {{"b", "Flash BIOS Update", "", "/b", "-[1.05]-", k1234, kLinux},
      {"d", "", "", "/PKGS/DIAG/d", "-[2]-", k1234, kLinux},
      {"c", "Kevab Management Card", "", "/c", "-[KV20]-", k1234, kLinux},
      {"m", "Baseboard Management Controller", "BMC/H8", "/m", "-[M2]-", k1234, kLinux}},
     {},
     {{"Firmware", "System BIOS", "", "1.05"}, {"Firmware", "Diagnostics", "", "2"}},
     false},
    {"the Veloma name is needed and the controller test is not tried after it",
     {{"v", "Veloma Service Processor and Baseboard Management Controller", "BMC/H8", "/v", "-[V1]-", k1234, kLinux}},
     {kCard, kBMC},
     {},
     false},
    {"machine-type tokens; the systems of a directory index are not filtered",
     {{"pair", "BIOS Update", "", "/p", "-[1]-", {"-[5678]--[1234]-"}, {"Windows 2003"}},
      {"longer", "BIOS Update", "", "/l", "-[2]-", {"-[12345]-"}, kLinux},
      {"bare", "BIOS Update", "", "/b", "-[3]-", {"1234,5678"}, kLinux}},
     {kBIOS105},
     {{"Firmware", "System BIOS", "1.05", "1"}},
     false},
    {"a level without markers is taken whole; the same row twice is one row",
     {{"b1", "BIOS Update", "", "/b", "1.07b", k1234, kLinux},
      {"b2", "Flash BIOS", "", "/b", "bios-[1.07b]-", k1234, kLinux},
      {"b3", "BIOS Update", "", "/b", "-[1.08]-", k1234, kLinux}},
     {kBIOS105},
     {{"Firmware", "System BIOS", "1.05", "1.07b"}, {"Firmware", "System BIOS", "1.05", "1.08"}},
     false},
    {"no package for this machine",
     {{"b", "BIOS Update", "", "/b", "-[1]-", {"-[5678]-"}, kLinux}},
     {kBIOS105},
     {},
     true},
};

// Each test gets its own plug-in run and its own temporary directory. The run is released in
// TearDown, before the directory goes with the fixture object.
class KQRun : public ::testing::Test {
protected:
  void SetUp() override {
    tavixtest::PluginRunOptions options;
    options.distDir = kDist;
    options.keepPlugins = {kPlugin};
    fRun.reset(new tavixtest::PluginRun(options));
    // GetData allocates the namespace for definitions and index from the provider named "scratch",
    // so the library that brings this provider has to be loaded before the first request.
    ASSERT_TRUE(TOSSpecific::LoadNSPLibrary(fRun->Dir() + "/libscratch.nsp.so"));
    fRun->Keeper();
  }
  void TearDown() override { fRun.reset(); }

  // Asks libkq for its rows over a fresh snapshot; the machine type is 1234.
  TRows Ask(const std::vector<TInstance>& snapshot, const TContextMap& context, int* status = nullptr) {
    // New namespaces for each call keep the rows and snapshot instances of one case out of the
    // next, although all cases of a test share one plug-in run.
    tavixtest::PluginRun::Namespaces n = fRun->Allocate();
    // GetData asks for the machine type before anything else and returns without rows when it
    // cannot be determined, so every snapshot needs this instance. The model text 1234-ABC stands
    // for type 1234.
    tavixtest::AddInstance(n.repository, "QORVEX_ComputerSystem",
                           {{"CreationClassName", TCIMValue("QORVEX_ComputerSystem")},
                            {"Name", TCIMValue("kq-test")},
                            {"MachineTypeModel", TCIMValue("1234-ABC")}});
    for (const TInstance& i : snapshot) {
      std::vector<std::pair<std::string, TCIMValue>> values;
      for (const auto& v : i.values)
        values.push_back({v.first, TCIMValue(v.second)});
      tavixtest::AddInstance(n.repository, i.cls, values);
    }
    boost::shared_ptr<IProvider> provider = tavixtest::FindProvider(n, "libkq");
    EXPECT_TRUE(provider);
    TRows rows;
    // The ASSERT macros of GoogleTest work only in functions returning void. Here the EXPECT
    // records the failure, and this return keeps the null provider from being used.
    if (!provider)
      return rows;
    EXPECT_EQ("Kestrelpack Version Checker", provider->GetDisplayName());
    // The instances are enumerated inside the class callback with the same context, so the status
    // covers both enumerations. Rows collected before a failure stay in the vector and are
    // returned with it.
    const int code = tavixtest::StatusOf([&] {
      provider->EnumerateClasses(
          [&](boost::shared_ptr<ICIMClass> c) {
            EXPECT_EQ("QORVEX_KQResult", c->GetName());
            c->EnumerateInstances(
                [&](boost::shared_ptr<ICIMInstance> i) {
                  rows.push_back(RowOf(i));
                  return true;
                },
                false, context);
            return true;
          },
          context);
    });
    // A caller that passes no pointer expects success, so a failing request is reported here
    // instead of passing as an empty set of rows.
    if (status)
      *status = code;
    else
      EXPECT_EQ(0, code);
    return rows;
  }

  std::unique_ptr<tavixtest::PluginRun> fRun;
  tavixtest::TempDir fTmp;
};

TEST_F(KQRun, RowsThroughThePluginManager) {
  int n = 0;
  for (const TRunCase& c : kRunCases) {
    SCOPED_TRACE(c.what);
    // The cases share one temporary directory, so each index gets a numbered directory of its own,
    // index0, index1 and so on; a repeated name would make mkdir fail.
    const std::string dir = fTmp.file("index" + std::to_string(n++));
    ASSERT_EQ(0, ::mkdir(dir.c_str(), 0700));
    ASSERT_TRUE(tavixtest::WriteFile(dir + "/index.xml", IndexText(c.packages)));
    // Taken before the request, so that the entries read afterwards are those of this case and a
    // warning from an earlier one cannot satisfy the check.
    const size_t mark = tavixtest::CoreLogSize();
    EXPECT_EQ(c.rows, Ask(c.snapshot, {{"kqPath", TCIMValue(dir)}}));
    const std::vector<std::pair<int, std::string>> log = tavixtest::CoreLogEntries(mark);
    const std::pair<int, std::string> warning(ILogger::eWarning,
                                              "Warning: Kestrelpack comparison, no supported software updates found");
    // Checked in both directions: the warning must be present where the case asks for it and
    // absent everywhere else.
    EXPECT_EQ(c.warning, std::find(log.begin(), log.end(), warning) != log.end());
    for (const auto& entry : log)
      EXPECT_NE(ILogger::eError, entry.first) << entry.second;
  }
}

TEST_F(KQRun, OnlyTheExactLiveTextFetches) {
  // Any other text is a directory, used as given: relative to the working
  // directory, a trailing "/" kept.
  const std::vector<TPackage> packages = {{"b", "BIOS Update", "", "/b", "-[1.05]-", k1234, kLinux}};
  // The paths below are handed over as relative texts, while the directories are made under the
  // temporary directory by full name. Both meet only when that directory is the working directory.
  ASSERT_EQ(0, ::chdir(fTmp.path().c_str()));
  // GetData compares the whole text with "_live_". A different case or one trailing blank is
  // enough to make it a directory name.
  for (const char* path : {"_Live_", "_live_ ", "dir/"}) {
    SCOPED_TRACE(path);
    std::string dir = fTmp.file(path);
    // Only the name used to create the directory loses its slash. The plug-in still receives
    // "dir/" unchanged.
    while (dir.back() == '/')
      dir.pop_back();
    ASSERT_EQ(0, ::mkdir(dir.c_str(), 0700));
    ASSERT_TRUE(tavixtest::WriteFile(dir + "/index.xml", IndexText(packages)));
    const size_t mark = tavixtest::CoreLogSize();
    const TRows expected = {{"Firmware", "System BIOS", "1.05", "1.05"}};
    EXPECT_EQ(expected, Ask({kBIOS105}, {{"kqPath", TCIMValue(path)}}));
    for (const std::string& m : tavixtest::CoreLogMessages(mark))
      EXPECT_EQ(std::string::npos, m.find("Download")) << m;
  }
}

// The directory is the user's to name, through a link too; only the index
// in it is never followed.
TEST_F(KQRun, TheIndexDirectoryMayBeALink) {
  const std::vector<TPackage> packages = {{"b", "BIOS Update", "", "/b", "-[1.05]-", k1234, kLinux}};
  const std::string dir = fTmp.file("real"), link = fTmp.file("link");
  ASSERT_EQ(0, ::mkdir(dir.c_str(), 0700));
  ASSERT_TRUE(tavixtest::WriteFile(dir + "/index.xml", IndexText(packages)));
  // The plug-in opens the directory without refusing links and then opens index.xml relative to
  // that descriptor. The link here is on the directory, so it is followed; a link at the index's
  // own name is refused, as the harvester cases further down show.
  ASSERT_EQ(0, ::symlink(dir.c_str(), link.c_str()));
  const TRows expected = {{"Firmware", "System BIOS", "1.05", "1.05"}};
  EXPECT_EQ(expected, Ask({kBIOS105}, {{"kqPath", TCIMValue(link)}}));
}

TEST_F(KQRun, WithoutKqPathTheRequestFailsWith32AndDoesNothingElse) {
  const size_t mark = tavixtest::CoreLogSize();
  int status = 0;
  EXPECT_TRUE(Ask({kBIOS105}, {}, &status).empty());
  EXPECT_EQ(32, status);
  // GetData determines the machine type and the operating system before it looks for the key, so
  // the getOSType entry comes ahead of the error.
  std::vector<std::string> expected = {"In RunQuery", "In getOSType", "KQ: 'kqPath' not passed via context"};
  std::vector<std::string> log = tavixtest::CoreLogMessages(mark);
  // Other code on the way may log its own "In ..." entries. Those are dropped, except the two the
  // test names; any other message stays and breaks the exact comparison, which is how the test
  // sees that nothing more was done.
  log.erase(std::remove_if(log.begin(), log.end(),
                           [](const std::string& m) {
                             return m.compare(0, 3, "In ") == 0 && m != "In RunQuery" && m != "In getOSType";
                           }),
            log.end());
  EXPECT_EQ(expected, log);
}

// ---- harvester runs --------------------------------------------------------

// A harvester run in `out` (also its working directory), with the plug-ins
// of the run directory; only libkq and the system plug-in run.
tavixtest::ChildResult Harvester(const std::vector<std::string>& args, const std::string& out,
                                 const std::map<std::string, std::string>& env = {}) {
  // The output directory is appended after the caller's arguments. TAVIX_INCLUDE is set after the
  // caller's environment is copied and so overrides it, whereas TMPDIR is filled in only when the
  // caller gave none; the download test relies on passing its own.
  tavixtest::ChildOptions o;
  o.argv = {kDist + "/harvester"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.argv.push_back("-d");
  o.argv.push_back(out);
  o.env = env;
  o.env["TAVIX_INCLUDE"] = "libkq";
  if (!o.env.count("TMPDIR"))
    o.env["TMPDIR"] = out;
  o.stdinText = "";
  o.workDir = out;
  o.timeoutSeconds = 90;
  return tavixtest::RunChild(o);
}

// A directory that cannot be opened gives an empty list. The names are sorted because readdir
// promises no order.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct TResult {
  TRows rows;                   // sorted
  std::vector<std::string> log; // the core log's messages, in order
};

// Loads the run's result file into a namespace of its own. Without a file it records a failure and
// returns an empty result, so a test that expects no rows still fails in that case.
TResult ResultOf(const tavixtest::ChildResult& run) {
  TResult result;
  const std::string file = tavixtest::ResultFileOf(run);
  EXPECT_FALSE(file.empty()) << "no result file: " << run.out;
  if (file.empty())
    return result;
  boost::shared_ptr<ICIMNamespace> ns = TCIMRepository::AllocateNamespace();
  TNamespacePopulator::PopulateFromXMLFile(ns, file);
  ns->GetClass("QORVEX_KQResult")
      ->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> i) {
            result.rows.push_back(RowOf(i));
            return true;
          },
          true);
  // Sorting makes the comparison independent of the order in which the file holds the instances.
  // The price is that these tests do not check delivery order; RowsThroughThePluginManager does.
  std::sort(result.rows.begin(), result.rows.end());
  std::vector<std::pair<std::string, std::string>> log;
  ns->GetClass("QORVEX_TAVIXLogRecord")
      ->EnumerateInstances(
          [&](boost::shared_ptr<ICIMInstance> i) {
            log.push_back(
                {i->GetProperty("RecordID")->GetValue().ToString(), i->GetProperty("Message")->GetValue().ToString()});
            return true;
          },
          true);
  // RecordID is text and has to be compared as a number: as text "10" would come before "9", and
  // the checks on message order would go wrong from the tenth record on.
  std::sort(log.begin(), log.end(),
            [](const std::pair<std::string, std::string>& a, const std::pair<std::string, std::string>& b) {
              return std::stoll(a.first) < std::stoll(b.first);
            });
  for (const auto& entry : log)
    result.log.push_back(entry.second);
  return result;
}

// Gives the position of the first entry equal to the whole text, or log.size() when there is none.
// Callers compare with the size to tell present from absent.
size_t Find(const std::vector<std::string>& log, const std::string& text) {
  return static_cast<size_t>(std::find(log.begin(), log.end(), text) - log.begin());
}

// Nothing is recorded as installed, so InstalledVersion is empty; BIOS and diagnostics packages
// give rows even then. Each of the two diagnostics packages has its own row.
const TRows kQI01Rows = {{"Firmware", "Diagnostics", "", "2.09"},
                         {"Firmware", "Diagnostics", "", "2.10"},
                         {"Firmware", "System BIOS", "", "1.05"}};

TEST(KQHarvester, DemoMachinesGetTheRowsOfTheirType) {
  struct Case {
    const char* machine;
    TRows rows;
  };
  const Case cases[] = {
      {"demo", kQI01Rows},
      {"demo-chip", {{"Firmware", "Diagnostics", "", "4.01"}, {"Firmware", "System BIOS", "", "3.20"}}},
      {"demo-vtc", {{"Firmware", "System BIOS", "", "2.04"}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    tavixtest::TempDir out;
    tavixtest::ChildResult r = Harvester({"-b", "-v", "-text", "-c", "-u", kData + "/index"}, out.path(),
                                         {{"TAVIX_MACHINE_PROFILE", kDist + "/data/profiles/" + c.machine}});
    ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
    EXPECT_EQ(std::string::npos, r.out.find("threw exception")) << r.out;
    EXPECT_EQ(c.rows, ResultOf(r).rows);
    // The text report lists them.
    std::string report;
    // The text reports of the run are joined, so the check does not depend on a file name. Only
    // the package level of each row is looked for in them.
    for (const std::string& name : Entries(out.path()))
      if (tavixtest::EndsWith(name, ".txt"))
        report += tavixtest::ReadFile(out.path() + "/" + name);
    for (const TRow& row : c.rows)
      EXPECT_NE(std::string::npos, report.find(row[3])) << row[3];
  }
}

TEST(KQHarvester, SnapshotWithFirmwareGivesEveryKind) {
  tavixtest::TempDir out;
  tavixtest::ChildResult r =
      Harvester({"-b", "-i", kData + "/firmware-snapshot.xml", "-u", kData + "/index"}, out.path());
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  // Levels are set side by side and not judged: KVB2.05 is listed against the installed KVB2.30
  // just as KVB2.31 is. Diagnostics 2.09 appears because an index from a directory is not filtered
  // by operating system; the same snapshot with the fetched index lacks that row.
  const TRows expected = {{"Firmware", "Baseboard Management Controller", "1.12", "1.17"},
                          {"Firmware", "Diagnostics", "2.08", "2.09"},
                          {"Firmware", "Diagnostics", "2.08", "2.10"},
                          {"Firmware", "QORV Veloma Service Processor firmware", "KVB2.30", "KVB2.05"},
                          {"Firmware", "QORV Veloma Service Processor firmware", "KVB2.30", "KVB2.31"},
                          {"Firmware", "QORV Veloma Service Processor firmware", "KVB2.30", "VSP1.40"},
                          {"Firmware", "System BIOS", "1.03", "1.05"}};
  EXPECT_EQ(expected, ResultOf(r).rows);
}

// An index of exactly the cap is read, blanks between its elements and
// all (the layout is never held as text); one byte more is refused with
// the reason.
TEST(KQHarvester, AnIndexOfTheCapIsReadAndOneByteMoreIsRefused) {
  const std::string demo = tavixtest::ReadFile(kData + "/index/index.xml");
  // The padding must go before the closing tag, between elements, so that the text remains a
  // well-formed index.
  const size_t end = demo.rfind("</KQINDEX>");
  ASSERT_NE(std::string::npos, end);
  for (uint64_t size : {TOSSpecific::kMaxDownloadBytes, TOSSpecific::kMaxDownloadBytes + 1}) {
    SCOPED_TRACE(size);
    tavixtest::TempDir out;
    const std::string dir = out.file("kq");
    ASSERT_EQ(0, ::mkdir(dir.c_str(), 0700));
    std::string index = demo;
    // Pads to exactly the wanted size: a demo index of 2,000 bytes would get size minus 2,000
    // newlines. The subtraction is unsigned, so the demo index must not be larger than the cap.
    index.insert(end, std::string(size - demo.size(), '\n'));
    ASSERT_TRUE(tavixtest::WriteFile(dir + "/index.xml", index));
    index = std::string();
    tavixtest::ChildResult r =
        Harvester({"-b", "-u", dir}, out.path(), {{"TAVIX_MACHINE_PROFILE", kDist + "/data/profiles/demo"}});
    ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
    if (size == TOSSpecific::kMaxDownloadBytes) {
      EXPECT_EQ(std::string::npos, r.out.find("KQ index")) << r.out;
      EXPECT_EQ(kQI01Rows, ResultOf(r).rows);
    } else {
      // A file over the cap ends in the out-of-memory status, which is neither a parse error nor a
      // file error, so GetData uses its third text. It does so only because the reason is not
      // empty.
      EXPECT_NE(std::string::npos,
                r.out.find(std::string("\n") + kCannotUse + "\n       " + dir + "/index.xml: larger than " +
                           std::to_string(TOSSpecific::kMaxDownloadBytes) + " bytes"))
          << r.out;
      EXPECT_TRUE(ResultOf(r).rows.empty());
    }
  }
}

TEST(KQHarvester, UnreadableIndexesGiveTheirConsoleTexts) {
  struct Case {
    const char* what;
    const char* content;          // nullptr: no index file at all
    uint64_t sparseSize;          // non-zero: a sparse file of this size
    const char* console;          // nullptr: neither text
    const char* reason;           // the line after it; nullptr: none
    std::vector<std::string> log; // in this order ("{index}": the index path)
    bool fifo = false;            // a FIFO at the index's name
    bool link = false;            // a link at the index's name to a good index
  };
  const std::string cap = std::to_string(TOSSpecific::kMaxDownloadBytes);
  // A small index whose packages, each an instance, would cost far more
  // than it holds.
  std::string packages = "<KQINDEX VERSION=\"4.02\">\n";
  // Each line takes 18 bytes plus the digits of its number, about 1.37 million bytes in all. The
  // expected text is that of a parse error, so this index must pass the size check and be refused
  // while it is being read.
  for (int i = 0; i < 60000; ++i)
    packages += "<PACKAGE ID=\"p" + std::to_string(i) + "\"/>\n";
  packages += "</KQINDEX>\n";
  // The table keeps a pointer into the packages string, which must therefore stay unchanged until
  // the loop is done.
  const Case cases[] = {
      {"missing directory", nullptr, 0, kNotFound, nullptr, {"Error loading KQ index file..."}},
      {"an older index",
       "<KQINDEX VERSION=\"4.01\"></KQINDEX>\n",
       0,
       kUnsupported,
       "line 1: index version 4.01 is older than 4.02",
       {"Previous error was while parsing file '{index}'", "Error loading KQ index file..."}},
      {"an empty file",
       "",
       0,
       kUnsupported,
       "line 1: no element found",
       {"Previous error was while parsing file '{index}'", "Error loading KQ index file..."}},
      {"a 4.02 index with an element it does not take",
       "<KQINDEX VERSION=\"4.02\">\n<PACKAGE ID=\"p1\">\n<FOO/>\n</PACKAGE>\n</KQINDEX>\n",
       0,
       kUnsupported,
       "line 3: unexpected element FOO",
       {"Previous error was while parsing file '{index}'", "Error loading KQ index file..."}},
      {"packages costing more than they hold",
       packages.c_str(),
       0,
       kUnsupported,
       "{index}: holds more than an update index may: what it builds passes 2.5 times the ",
       {"Previous error was while parsing file '{index}'", "Error loading KQ index file..."}},
      {"a FIFO",
       nullptr,
       0,
       kNotFound,
       "{index}: a FIFO, not a regular file",
       {"Error loading KQ index file..."},
       true},
      {"a link to a good index",
       nullptr,
       0,
       kNotFound,
       "{index}: a symbolic link, not a regular file",
       {"Error loading KQ index file..."},
       false,
       true},
      {"larger than the cap",
       nullptr,
       TOSSpecific::kMaxDownloadBytes + 1,
       kCannotUse,
       "{index}: larger than {cap} bytes",
       {"KQ index '{index}' is " + std::to_string(TOSSpecific::kMaxDownloadBytes + 1) + " bytes, more than " + cap,
        "Error loading KQ index file..."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tavixtest::TempDir out;
    const std::string dir = out.file("kq");
    // The missing-directory case creates nothing at all. The plug-in's open of the directory then
    // fails, the index is looked up by its full path, and "not found" is reported without a
    // reason.
    if (c.content || c.sparseSize || c.fifo || c.link) {
      ASSERT_EQ(0, ::mkdir(dir.c_str(), 0700));
      if (c.fifo) {
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A
        // plug-in that simply opened it would hang until the child's 90-second limit.
        ASSERT_EQ(0, ::mkfifo((dir + "/index.xml").c_str(), 0600));
      }
      if (c.link) {
        ASSERT_EQ(0, ::symlink((kData + "/index/index.xml").c_str(), (dir + "/index.xml").c_str()));
      }
    }
    if (c.content || c.sparseSize) {
      ASSERT_TRUE(tavixtest::WriteFile(dir + "/index.xml", c.content ? c.content : ""));
      if (c.sparseSize) {
        // Extends the empty file without writing data, so the case costs hardly any disk space
        // while the reported size is still the cap plus one, the number expected in the log.
        ASSERT_EQ(0, ::truncate((dir + "/index.xml").c_str(), static_cast<off_t>(c.sparseSize)));
      }
    }
    tavixtest::ChildResult r = Harvester({"-b", "-i", kData + "/firmware-snapshot.xml", "-u", dir}, out.path());
    ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
    // Looks for all three texts in every case, each as a complete line, so a wrong text beside the
    // right one is caught as well.
    for (const char* text : {kUnsupported, kNotFound, kCannotUse}) {
      const bool shown = c.console && std::string(c.console) == text;
      EXPECT_EQ(shown, r.out.find(std::string("\n") + text + "\n") != std::string::npos) << r.out;
    }
    // The reader's reason, indented on the line under the text, as -i
    // shows it.
    if (c.console) {
      // For a case without a reason this is empty, and the search below is then for the console
      // text followed by a bare indent. Not finding it proves that no reason line was added. A
      // reason may also be just the beginning of the line, as in the case of the costly packages.
      const std::string reason =
          tavixtest::Fill(tavixtest::Fill(c.reason ? c.reason : "", "{index}", dir + "/index.xml"), "{cap}", cap);
      EXPECT_EQ(c.reason != nullptr,
                r.out.find(std::string("\n") + c.console + "\n       " + reason) != std::string::npos)
          << r.out;
    }
    const TResult result = ResultOf(r);
    EXPECT_TRUE(result.rows.empty());
    // Position of the previous expected message. Each one must be found at or after it, while
    // unrelated messages may stand between them.
    size_t last = 0;
    for (const std::string& line : c.log) {
      const size_t at = Find(result.log, tavixtest::Fill(line, "{index}", dir + "/index.xml"));
      EXPECT_LT(at, result.log.size()) << line;
      EXPECT_LE(last, at) << line;
      last = at;
    }
  }
}

// A snapshot checked again with an index that has nothing for its machine
// type holds no rows, as a fresh run with that index would: the rows of the
// index it was collected with go.
TEST(KQHarvester, CheckedAgainWithAnIndexWithoutItsTypeKeepsNoEarlierRow) {
  // The first directory has to outlive the second run, which reads the collected snapshot from it.
  tavixtest::TempDir first, again;
  tavixtest::ChildResult r = Harvester({"-b", "-u", kData + "/index"}, first.path(),
                                       {{"TAVIX_MACHINE_PROFILE", kDist + "/data/profiles/demo"}});
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  const std::string collected = tavixtest::ResultFileOf(r);
  ASSERT_EQ(kQI01Rows, ResultOf(r).rows);
  const std::string empty = again.file("kq");
  ASSERT_EQ(0, ::mkdir(empty.c_str(), 0700));
  // A valid index without packages makes GetData return before the comparison, so nothing is
  // delivered in the second run. Any row found afterwards could only come from the snapshot.
  ASSERT_TRUE(tavixtest::WriteFile(empty + "/index.xml", "<KQINDEX VERSION=\"4.02\"></KQINDEX>\n"));
  r = Harvester({"-b", "-i", collected, "-u", empty}, again.path());
  ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
  EXPECT_EQ(TRows(), ResultOf(r).rows);
}

// ---- fetched index ---------------------------------------------------------

TEST(KQHarvester, FetchedIndexIsFilteredByTheSystemAndLeavesNothing) {
  tavixtest::FtpServer server;
  ASSERT_TRUE(server.Started()) << server.StartError();
  // mkdir creates one level at a time, so the remote path needs two calls, the parent first.
  ASSERT_EQ(0, ::mkdir((server.Root() + "/mirelle").c_str(), 0755));
  ASSERT_EQ(0, ::mkdir((server.Root() + "/mirelle/sorvane").c_str(), 0755));
  // Host, port and login point the child at the local server. The configuration path that does not
  // exist and the proxy exclusion keep settings of the test machine from redirecting the transfer.
  const std::map<std::string, std::string> ftp = {
      {"TAVIX_FTP_HOST", "127.0.0.1"},
      {"TAVIX_FTP_PORT", std::to_string(server.Port())},
      {"TAVIX_FTP_USER", "tavix"},
      {"TAVIX_FTP_PASSWORD", "secret"},
      {"TAVIX_FTP_CONNECT_TIMEOUT", std::to_string(tavixtest::kFtpClientConnectSeconds)},
      {"TAVIX_UPLOAD_CONFIG", "/nonexistent/upload.conf"},
      {"no_proxy", "*"}};
  struct Case {
    const char* what;
    bool served;
    TRows rows;
    const char* failure; // the console's line of a failed download ({port}); nullptr: none
    const char* password;
    bool closedPort;
  };
  const int closed = tavixtest::ClosedPort();
  // The Windows-only package of the index is dropped: the snapshot runs Linux.
  const Case cases[] = {
      {"missing remote index",
       false,
       {},
       "Download of ftp://127.0.0.1:{port}/mirelle/sorvane/index.xml failed: no such file (550).",
       "secret",
       false},
      {"wrong password",
       false,
       {},
       "Download of ftp://127.0.0.1:{port}/mirelle/sorvane/index.xml failed: login refused (530).",
       "not-the-secret",
       false},
      {"closed port",
       false,
       {},
       "Download of ftp://127.0.0.1:{port}/mirelle/sorvane/index.xml failed: connection refused.",
       "secret",
       true},
      {"served index",
       true,
       {{"Firmware", "Baseboard Management Controller", "1.12", "1.17"},
        {"Firmware", "Diagnostics", "2.08", "2.10"},
        {"Firmware", "QORV Veloma Service Processor firmware", "KVB2.30", "KVB2.05"},
        {"Firmware", "QORV Veloma Service Processor firmware", "KVB2.30", "KVB2.31"},
        {"Firmware", "QORV Veloma Service Processor firmware", "KVB2.30", "VSP1.40"},
        {"Firmware", "System BIOS", "1.03", "1.05"}},
       nullptr,
       "secret",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file stays on the server once written, so the served case has to come last; placed
    // earlier, it would let the missing-index case find an index.
    if (c.served) {
      ASSERT_TRUE(tavixtest::WriteFile(server.Root() + "/mirelle/sorvane/index.xml",
                                       tavixtest::ReadFile(kData + "/index/index.xml")));
    }
    tavixtest::TempDir out, tmp;
    // TMPDIR is not where the index goes; a link planted there at the old
    // fixed name keeps its target.
    const std::string victim = tmp.file("victim");
    ASSERT_TRUE(tavixtest::WriteFile(victim, "must stay"));
    ASSERT_EQ(0, ::symlink(victim.c_str(), tmp.file("tavix_kq_index.xml").c_str()));
    // A copy for each case, so that a changed password or port does not carry over to the next.
    std::map<std::string, std::string> env = ftp;
    env["TMPDIR"] = tmp.path();
    env["TAVIX_FTP_PASSWORD"] = c.password;
    const int port = c.closedPort ? closed : server.Port();
    env["TAVIX_FTP_PORT"] = std::to_string(port);
    // The name of the private directory is logged only at verbose severity, and the checks below
    // read it from the log, so the level is set here and not left to the default.
    env["TAVIX_LOGLEVEL"] = "4";
    tavixtest::ChildResult r = Harvester({"-b", "-i", kData + "/firmware-snapshot.xml", "-ul"}, out.path(), env);
    ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
    // A failed download is one line of its own, with the target and the
    // cause; the run still writes its snapshot.
    std::vector<std::string> said;
    // Collects every line that begins with the failure text. The match starts at the newline
    // before it, hence at + 1 for the first character, and the length runs to the next newline
    // without including it.
    for (size_t at = r.out.find("\nDownload of "); at != std::string::npos; at = r.out.find("\nDownload of ", at + 1))
      said.push_back(r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1));
    // One line or none, compared as a whole list, so a failure reported twice is an error too, and
    // so is one reported after a successful fetch.
    const std::vector<std::string> failure =
        c.failure ? std::vector<std::string>{tavixtest::Fill(c.failure, "{port}", std::to_string(port))}
                  : std::vector<std::string>();
    EXPECT_EQ(failure, said) << r.out;
    const TResult result = ResultOf(r);
    EXPECT_EQ(c.rows, result.rows);
    // Find returns the size for an absent message, so the right side is true when no error was
    // logged, which must hold for the served index alone.
    EXPECT_EQ(c.served, Find(result.log, "Error obtaining Kestrelpack Index") == result.log.size());
    EXPECT_EQ("must stay", tavixtest::ReadFile(victim));
    // In the sorted order of Entries. The planted link and its target are all that may be left, so
    // the run has put nothing of its own into TMPDIR.
    const std::vector<std::string> left = {"tavix_kq_index.xml", "victim"};
    EXPECT_EQ(left, Entries(tmp.path()));
    // The run's own directory in /tmp, which the log names, is gone.
    const std::string fetching = "Fetching the index into '";
    // Takes the path from between the quotes: the prefix is cut off in front and the closing quote
    // at the end, hence the extra 1 in the length.
    std::vector<std::string> made;
    for (const std::string& line : result.log)
      if (line.compare(0, fetching.size(), fetching) == 0 && line.back() == '\'')
        made.push_back(line.substr(fetching.size(), line.size() - fetching.size() - 1));
    // The directory is made before the transfer is tried, so the failing cases log exactly one as
    // well and its removal is checked for them too.
    ASSERT_EQ(1u, made.size()) << r.out;
    EXPECT_EQ(0u, made[0].find("/tmp/tavix_kq.")) << made[0];
    struct stat st;
    // lstat does not follow links, so even a dangling link left at that name would make this fail.
    EXPECT_NE(0, ::lstat(made[0].c_str(), &st)) << made[0];
    // The password reaches no file of the run.
    for (const std::string& line : result.log)
      EXPECT_EQ(std::string::npos, line.find("secret")) << line;
  }
}

} // namespace
