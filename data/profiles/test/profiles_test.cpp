// Tests of the synthetic demo machines as installed in build/dist. Every
// byte of them is synthetic (make_smbios.py and hand-written sp.profile
// files). Each test names its machine through TAVIX_MACHINE_PROFILE, in this
// process or a child's scrubbed environment, so this machine's own hardware
// never takes part.

#include <mgmtdriver/IPMIRequest.h>
#include <mgmtdriver/SPLibrary.h>
#include <smbios/SMBios.h>

#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "testing/ResultFile.h"
#include "testing/ChildProcess.h"
#include "testing/MachineProfile.h"
#include "testing/PluginRun.h"
#include "testing/TempDir.h"
#include "testing/Text.h"

using namespace NQORVTAVIX20;

namespace {

// The installed profiles are what the library calls and the harvester runs read; the source tree
// below serves only the test that regenerates smbios.bin.
const std::string kProfiles = std::string(TAVIX_DIST_DIR) + "/data/profiles";
const std::string kSources = std::string(TAVIX_SOURCE_DIR) + "/data/profiles";

// The process-wide settings the tests change, put back afterwards.
class DemoTest : public ::testing::Test {
protected:
  // The logger is set up before its core logger is fetched. Dropping the entries already held
  // means that Errors() shows only what the running test caused, and clearing both variables keeps
  // a setting of the caller's shell from choosing the machine.
  void SetUp() override {
    TLogger::Initialize();
    fLog = TRootObject::GetCoreLogger();
    fLog->ReleaseLogEntries();
    ::unsetenv("TAVIX_SMBIOS_DUMP");
    ::unsetenv("TAVIX_MACHINE_PROFILE");
  }
  void TearDown() override {
    ::unsetenv("TAVIX_MACHINE_PROFILE");
    fLog->ReleaseLogEntries();
  }
  std::vector<std::string> Errors() const { return tavixtest::CoreLogMessagesAt(ILogger::eError); }
  ILogger* fLog = nullptr;
};

// What a demo machine must show through each reader. The result prefix follows from the two texts
// before it: the code between "-[" and "]-" in the product, then the serial, each followed by an
// underscore. "Demo Server -[QI01D7Z]-" with DEMO0001 gives QI01D7Z_DEMO0001_.
struct TMachine {
  const char* name;
  const char* product;
  const char* serial;
  bool ipmiDevice;
  const char* resultPrefix;
};

const TMachine kMachines[] = {
    {"demo", "Demo Server -[QI01D7Z]-", "DEMO0001", true, "QI01D7Z_DEMO0001_"},
    {"demo-chip", "Demo Chip Server -[QS01A2B]-", "DEMO0002", false, "QS01A2B_DEMO0002_"},
    {"demo-vtc", "Demo VTC Server -[QV01E3K]-", "DEMO0003", false, "QV01E3K_DEMO0003_"},
};

// A field is the offset of a byte in the System structure that holds a string number, not the text
// itself: 5 is the product name and 7 the serial number. The text is then looked up among the
// strings that follow the structure. A failed lookup gives "(none)", so a comparison fails
// readably and no std::string is built from a null pointer.
std::string SystemString(TSMBiosHandle handle, int field) {
  unsigned char buffer[1024];
  int32_t length = sizeof buffer;
  if (smBiosGetFirst(handle, kSMBiosTypeSystem, buffer, &length) != kSMBiosSuccess)
    return "(none)";
  const char* text = smBiosGetString(buffer, length, buffer[field]);
  return text ? text : "(none)";
}

// Looks in fixed places, since the sbin directories are often not in an ordinary user's PATH. An
// empty result means that no executable one was found.
std::string DmidecodePath() {
  for (const char* path : {"/usr/sbin/dmidecode", "/sbin/dmidecode", "/usr/bin/dmidecode"})
    if (::access(path, X_OK) == 0)
      return path;
  return "";
}

TEST_F(DemoTest, SMBiosTablesReadAlikeByUsAndDmidecode) {
  const std::string dmidecode = DmidecodePath();
  for (const TMachine& m : kMachines) {
    SCOPED_TRACE(m.name);
    const std::string dir = kProfiles + "/" + m.name;
    // Without its first letter the word matches whether or not it is capitalized.
    EXPECT_NE(std::string::npos, tavixtest::ReadFile(dir + "/README").find("ynthetic"));
    ::setenv("TAVIX_MACHINE_PROFILE", dir.c_str(), 1);
    TSMBiosHandle handle = nullptr;
    // No file is passed here: the machine is the one named by the variable, which therefore has to
    // be set before the load.
    ASSERT_EQ(kSMBiosSuccess, smBiosLoad(nullptr, &handle));
    EXPECT_EQ(m.product, SystemString(handle, 5));
    EXPECT_EQ(m.serial, SystemString(handle, 7));
    unsigned char buffer[256];
    int32_t length = sizeof buffer;
    EXPECT_EQ(m.ipmiDevice ? kSMBiosSuccess : kSMBiosNotFound,
              smBiosGetFirst(handle, kSMBiosTypeIPMIDevice, buffer, &length));
    smBiosClose(&handle);
    // Goes on instead of skipping, so that our own reader is still checked on the remaining
    // machines.
    if (dmidecode.empty())
      continue;
    tavixtest::ChildOptions options;
    options.argv = {dmidecode, "--from-dump", dir + "/smbios.bin"};
    options.timeoutSeconds = 30;
    const tavixtest::ChildResult r = tavixtest::RunChild(options);
    EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
    // The leading tab and the closing line feed make this match the whole line, so a product name
    // with anything after it fails.
    EXPECT_NE(std::string::npos, r.out.find("\tProduct Name: " + std::string(m.product) + "\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\tSerial Number: " + std::string(m.serial) + "\n")) << r.out;
    EXPECT_EQ(m.ipmiDevice, r.out.find("IPMI Device Information") != std::string::npos) << r.out;
  }
  // Stands after the loop because GTEST_SKIP returns from the test at once.
  if (dmidecode.empty())
    GTEST_SKIP() << "dmidecode is not installed (Debian package dmidecode)";
}

// The committed smbios.bin files are what the script writes, run from a copy
// with the module it imports beside it.
TEST_F(DemoTest, MakeSMBiosWritesTheCommittedFiles) {
  tavixtest::TempDir dir;
  for (const TMachine& m : kMachines)
    ASSERT_EQ(0, ::mkdir(dir.file(m.name).c_str(), 0700));
  for (const char* script : {"make_smbios.py", "smbios_dump.py"})
    ASSERT_TRUE(tavixtest::WriteFile(dir.file(script), tavixtest::ReadFile(kSources + "/" + script)));
  tavixtest::ChildOptions options;
  options.argv = {"/usr/bin/python3", dir.file("make_smbios.py")};
  options.timeoutSeconds = 30;
  const tavixtest::ChildResult r = tavixtest::RunChild(options);
  ASSERT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
  for (const TMachine& m : kMachines) {
    const std::string written = tavixtest::ReadFile(dir.file(std::string(m.name) + "/smbios.bin"));
    // Two empty texts would compare equal below, so an empty output is refused first.
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(tavixtest::ReadFile(kSources + "/" + m.name + "/smbios.bin"), written) << m.name;
  }
}

TEST_F(DemoTest, ServiceProcessorsOfTheDemoMachines) {
  ::setenv("TAVIX_MACHINE_PROFILE", (kProfiles + "/demo").c_str(), 1);
  {
    // The inner scope ends this library before the variable is pointed at the next machine.
    SPLibrary lib;
    EXPECT_TRUE(lib.isDotcommand());
    EXPECT_TRUE(lib.checkSPComm());
    EXPECT_FALSE(lib.isSkarn());
    EXPECT_EQ(1, lib.discoverSPs());
    EXPECT_EQ(1, lib.fIPMIDriverPresent);
    struct TCase {
      std::vector<unsigned char> path;
      std::vector<unsigned char> reply;
    } cases[] = {
        {{1, 1}, {0x01}},
        {{4, 4, 1}, {0x06, 0x0C, 0x1F, 0x00, 0x17, 0x3B, 0x3B}},
        {{4, 4, 2}, {0xC4, 0xFF}},
    };
    for (const TCase& c : cases) {
      dotCmd cmd(2, static_cast<int>(c.path.size()), 0, c.path.data(), nullptr);
      unsigned char reply[256] = {0};
      int length = 0;
      EXPECT_TRUE(lib.sendDotCommand(&cmd, reply, &length, 0, sizeof reply));
      // Building the vector from the reported length checks the count and the bytes together: a
      // reply that is one byte short or long fails too.
      EXPECT_EQ(c.reply, std::vector<unsigned char>(reply, reply + length));
    }
    unsigned char block[256];
    // The block is both request and reply buffer: the checks after the send read the answer from
    // the same bytes in which the request was built.
    ASSERT_TRUE(mgmtdriver::WriteIPMIRequest(block, sizeof block, 0x06, 0, 0x01));
    int length = 0;
    EXPECT_TRUE(lib.sendIPMICommand(block, &length, sizeof block, true));
    EXPECT_EQ(0, block[4]);
    EXPECT_EQ(11, length);
    EXPECT_EQ(0x20, block[9]);
  }
  ::setenv("TAVIX_MACHINE_PROFILE", (kProfiles + "/demo-chip").c_str(), 1);
  // Created only after the variable names demo-chip. This machine has no service processor to
  // discover, yet it answers as the other kind.
  SPLibrary chip;
  EXPECT_FALSE(chip.isDotcommand());
  EXPECT_TRUE(chip.isSkarn());
  EXPECT_TRUE(chip.isWdnStop());
  EXPECT_FALSE(chip.isZdklibrary());
  EXPECT_EQ(2, chip.getskarnBoxID());
  EXPECT_EQ(0, chip.fIPMIDriverPresent);
  EXPECT_EQ(0, chip.discoverSPs());
  // Covers both machines, as the log was last emptied in SetUp: finding no service processor on
  // demo-chip must not count as an error.
  EXPECT_TRUE(Errors().empty());
}

tavixtest::ChildResult RunHarvester(const std::string& profile, const std::string& out, const std::string& workDir) {
  ::mkdir(out.c_str(), 0700);
  tavixtest::ChildOptions options;
  options.argv = {std::string(TAVIX_DIST_DIR) + "/harvester", "-b", "-v", "-text", "-d", out};
  // The profile is set for the child alone; this process's own environment stays as it is.
  options.env["TAVIX_MACHINE_PROFILE"] = profile;
  options.stdinText = "";
  options.workDir = workDir;
  options.timeoutSeconds = 120;
  return tavixtest::RunChild(options);
}

// A whole run over each demo machine: the system plug-in reads the
// machine's smbios.bin, which names the result file.
TEST_F(DemoTest, HarvesterRunsNameTheResultAfterTheDemoMachine) {
  for (const TMachine& m : kMachines) {
    SCOPED_TRACE(m.name);
    tavixtest::TempDir tmp;
    const std::string out = tmp.file("out");
    const tavixtest::ChildResult r = RunHarvester(kProfiles + "/" + m.name, out, tmp.path());
    EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
    const std::string result = tavixtest::ResultFileOf(r);
    // A position of 0 means that the path starts with the directory and prefix. What lies between
    // the prefix and the ending is left open.
    EXPECT_EQ(0u, result.find(out + "/" + m.resultPrefix)) << tavixtest::Describe(r);
    EXPECT_TRUE(tavixtest::EndsWith(result, ".xml.gz")) << tavixtest::Describe(r);
  }
}

// A copy of the demo machine whose sp.profile has a syntax error: the driver
// names file and line in one Error line and stands for a machine without
// service processor; a whole run over the copy still succeeds.
TEST_F(DemoTest, SyntaxErrorInADemoCopyIsOneLineNamingFileAndLine) {
  tavixtest::MachineProfile copy;
  copy.CopyTree(kProfiles + "/demo");
  std::string text = tavixtest::ReadFile(copy.Path("sp.profile"));
  const size_t at = text.find("instances 1\n");
  // Has to hold before the replacement, as std::string::replace throws when the position is npos.
  ASSERT_NE(std::string::npos, at);
  // 12 is the length of "instances 1" with its line feed. The new text ends in a line feed too, so
  // the lines keep their numbers.
  text.replace(at, 12, "instances one\n");
  int line = 1;
  for (size_t i = 0; i < at; ++i)
    line += text[i] == '\n';
  copy.SetSPProfile(text);
  fLog->ReleaseLogEntries();
  {
    SPLibrary lib;
    EXPECT_FALSE(lib.isDotcommand());
    EXPECT_EQ(0, lib.discoverSPs());
  }
  const std::vector<std::string> errors = Errors();
  // Exactly one, although the library was asked twice: the second question must not report the
  // error again.
  ASSERT_EQ(1u, errors.size());
  // Only the start of the message is fixed; the wording after the colon may change freely.
  EXPECT_EQ(0u, errors[0].find("profile " + copy.Path("sp.profile") + " line " + std::to_string(line) + ": "))
      << errors[0];
  tavixtest::TempDir tmp;
  const tavixtest::ChildResult r = RunHarvester(copy.Dir(), tmp.file("out"), tmp.path());
  EXPECT_EQ(0, r.exitStatus) << tavixtest::Describe(r);
}

} // namespace
