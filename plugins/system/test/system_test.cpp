// The system collector plug-in: its SMBIOS reading, and its instances as the
// plug-in manager delivers them.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sys/utsname.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <tavixcore/CIMCopy.h>
#include <tavixcore/Repository.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include "SystemInfo.h"
#include "testing/ChildProcess.h"
#include "testing/PluginRun.h"

using namespace NQORVTAVIX20;
using namespace NQORVTAVIX20::NSystemPlugin;
using Strings = std::vector<std::string>;

namespace {

const std::string kData = TAVIX_TEST_DATA_DIR;
const char kDumpVariable[] = "TAVIX_SMBIOS_DUMP";

std::string HostName() {
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  return host;
}

// A system structure (type 1) with the given string numbers and strings.
std::vector<unsigned char> SystemStructure(unsigned char product, unsigned char serial,
                                           const std::vector<std::string>& texts,
                                           unsigned char formattedLength = 0x1b) {
  std::vector<unsigned char> s(formattedLength, 0);
  s[0] = 1;
  s[1] = formattedLength;
  if (formattedLength > 5)
    s[5] = product;
  if (formattedLength > 7)
    s[7] = serial;
  for (const std::string& t : texts) {
    s.insert(s.end(), t.begin(), t.end());
    s.push_back(0);
  }
  s.push_back(0);
  if (texts.empty())
    s.push_back(0);
  return s;
}

// ---------------------------------------------------------------------------

TEST(SystemInfo, MachineTypeAndModelComeFromTheBracketedToken) {
  struct Case {
    const char* product;
    const char* mtm;
  } cases[] = {
      {"Server Q-Series 346 -[Q8401RU]-", "Q8401RU"},
      {"Server Q3850 Z5 -[Q145AC1]-", "Q145AC1"},
      {"x3550-M3 -[7944AC1]-", "7944AC1"}, // a "-" inside the model name comes first
      {"Server -[ 8863 1RU ]-", "8863 1RU"},
      {"Standard PC (Q35 + ICH9, 2009)", ""},
      {"Server -[Q8401RU", ""},
      {"Server -Q8401RU-", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MachineTypeModelFromProductName(c.product), c.mtm) << c.product;
}

TEST(SystemInfo, SystemStructureStringsAreBoundedAndTrimmed) {
  struct Case {
    const char* what;
    std::vector<unsigned char> structure;
    const char* product;
    const char* serial;
  } cases[] = {
      {"both", SystemStructure(2, 4, {"Maker", " Server -[Q8401RU]- ", "V1", "KQ1234\t"}), "Server -[Q8401RU]-",
       "KQ1234"},
      {"no serial", SystemStructure(2, 0, {"Maker", "PC"}), "PC", ""},
      {"string beyond the set", SystemStructure(7, 9, {"Maker", "PC"}), "", ""},
      {"no strings", SystemStructure(1, 2, {}), "", ""},
      // SMBIOS 2.0 system structures end before the serial number's byte.
      {"short formatted area", SystemStructure(2, 3, {"Maker", "PC", "S1"}, 7), "PC", ""},
  };
  for (const Case& c : cases) {
    std::string product, serial;
    ReadSystemStructure(c.structure.data(), static_cast<int32_t>(c.structure.size()), product, serial);
    EXPECT_EQ(product, c.product) << c.what;
    EXPECT_EQ(serial, c.serial) << c.what;
  }
  std::vector<unsigned char> other = SystemStructure(2, 4, {"Maker", "PC", "V", "S"});
  other[0] = 2;
  std::string product = "x", serial = "y";
  ReadSystemStructure(other.data(), static_cast<int32_t>(other.size()), product, serial);
  EXPECT_EQ(product, "");
  EXPECT_EQ(serial, "");
  // Cut inside the product name: the text does not end within the length.
  std::vector<unsigned char> cut = SystemStructure(2, 0, {"Maker", "Product"});
  ReadSystemStructure(cut.data(), 0x1b + 9, product, serial);
  EXPECT_EQ(product, "");
}

TEST(SystemInfo, FixturesDecodeAsDmidecodeDecodesThem) {
  const char* dmidecode = "/usr/sbin/dmidecode";
  if (access(dmidecode, X_OK) != 0)
    GTEST_SKIP() << "dmidecode is not installed";
  struct Case {
    const char* file;
    const char* product;
    const char* serial; // dmidecode's text for a missing string: "Not Specified"
  } cases[] = {
      {"system-mtm.bin", "Server Q-Series 346 -[Q8401RU]-", "KQ9X2Z7"},
      {"system-plain.bin", "Standard PC (Q35 + ICH9, 2009)", ""},
  };
  for (const Case& c : cases) {
    for (const char* keyword : {"system-product-name", "system-serial-number"}) {
      tavixtest::ChildOptions o;
      o.argv = {dmidecode, "--from-dump", kData + "/" + c.file, "-s", keyword};
      tavixtest::ChildResult r = tavixtest::RunChild(o);
      ASSERT_TRUE(r.exited && r.exitStatus == 0) << tavixtest::Describe(r);
      std::string expected = std::string(keyword) == "system-product-name" ? c.product : c.serial;
      std::string decoded = Trim(r.out);
      if (decoded == "Not Specified")
        decoded.clear();
      EXPECT_EQ(decoded, expected) << c.file << " " << keyword;
    }
    ::setenv(kDumpVariable, (kData + "/" + c.file).c_str(), 1);
    TSystemFacts facts = CollectFacts();
    EXPECT_EQ(facts.productName, c.product) << c.file;
    EXPECT_EQ(facts.serialNumber, c.serial) << c.file;
  }
  ::unsetenv(kDumpVariable);
}

// ---------------------------------------------------------------------------
// Through the plug-in manager

std::unique_ptr<tavixtest::PluginRun> run;

// The plug-ins are shut down before the program's exit.
class TRunEnvironment : public ::testing::Environment {
public:
  void TearDown() override { run.reset(); }
};
::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TRunEnvironment);

tavixtest::PluginRun& SystemRun() {
  if (!run) {
    tavixtest::PluginRunOptions options;
    options.distDir = TAVIX_DIST_DIR;
    options.keepPlugins = {"libsystem.pi.so"};
    options.env[kDumpVariable] = "/nonexistent/tavix-smbios.bin";
    run.reset(new tavixtest::PluginRun(options));
    run->Keeper();
  }
  return *run;
}

// The collector pass over libsystem: every class it offers, every instance
// copied into a new output repository.
boost::shared_ptr<ICIMNamespace> CollectSystem(const std::string& dump, Strings* classes = nullptr) {
  tavixtest::PluginRun& run = SystemRun();
  ::setenv(kDumpVariable, dump.c_str(), 1);
  tavixtest::PluginRun::Namespaces n = run.Allocate();
  boost::shared_ptr<ICIMNamespace> output = TCIMRepository::AllocateNamespace();
  TCIMCopy::CopyClasses(n.plugins, output);
  boost::shared_ptr<IProvider> system;
  n.plugins->EnumerateProviders([&](boost::shared_ptr<IProvider> p) {
    system = p;
    return false; // libsystem comes first
  });
  EXPECT_TRUE(system);
  if (!system)
    return output;
  EXPECT_EQ(system->GetName(), "libsystem");
  system->EnumerateClasses([&](boost::shared_ptr<ICIMClass> c) {
    if (classes)
      classes->push_back(c->GetName());
    c->EnumerateInstances(
        [&](boost::shared_ptr<ICIMInstance> i) {
          TCIMCopy::CopyInstance(i, output);
          return true;
        },
        false);
    return true;
  });
  return output;
}

boost::shared_ptr<ICIMInstance> First(const boost::shared_ptr<ICIMNamespace>& ns, const std::string& cls) {
  boost::shared_ptr<ICIMInstance> first;
  ns->GetClass(cls)->EnumerateInstances(
      [&](boost::shared_ptr<ICIMInstance> i) {
        first = i;
        return false;
      },
      false);
  return first;
}

int NotFound(const std::function<void()>& call) {
  try {
    call();
  } catch (const TTAVIXException& e) {
    return e.GetCode();
  }
  return 0;
}

TEST(SystemPlugin, WithoutSmbiosDataTheMachineTypeAndSerialStayUnset) {
  Strings classes;
  boost::shared_ptr<ICIMNamespace> output = CollectSystem("/nonexistent/tavix-smbios.bin", &classes);
  for (const char* c : {"QORVEX_ComputerSystem", "QORVEX_OperatingSystem", "QORVEX_DataSource"})
    EXPECT_NE(std::find(classes.begin(), classes.end(), c), classes.end()) << c;

  boost::shared_ptr<ICIMInstance> cs = First(output, "QORVEX_ComputerSystem");
  ASSERT_TRUE(cs);
  EXPECT_EQ(cs->GetProperty("Name")->ToString(), HostName());
  EXPECT_EQ(cs->GetProperty("CreationClassName")->ToString(), "QORVEX_ComputerSystem");
  EXPECT_TRUE(cs->GetProperty("MachineTypeModel")->GetValue().IsNull());
  EXPECT_TRUE(cs->GetProperty("SerialNumber")->GetValue().IsNull());
  EXPECT_TRUE(cs->GetProperty("CMCMTM")); // the collector marks it later

  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  boost::shared_ptr<ICIMInstance> os = First(output, "QORVEX_OperatingSystem");
  ASSERT_TRUE(os);
  EXPECT_EQ(os->GetProperty("OSType")->GetValue(), TCIMValue(static_cast<unsigned short>(36)));
  EXPECT_EQ(os->GetProperty("Name")->ToString(), u.sysname);
  EXPECT_EQ(os->GetProperty("CSName")->ToString(), HostName());
  if (boost::shared_ptr<ICIMProperty> version = os->GetProperty("Version")) {
    EXPECT_EQ(version->ToString(), u.release);
  }

  EXPECT_EQ(TCIMSchemaHelper::GetSystemName(output), HostName());
  EXPECT_EQ(TCIMSchemaHelper::GetOperatingSystemType(output), 36);
  EXPECT_EQ(TCIMSchemaHelper::GetDataSourceMajorVersion(output), "2");
  EXPECT_EQ(NotFound([&] { TCIMSchemaHelper::GetMTM(output); }), TTAVIXStatusCode::eStatusNotFound);
  EXPECT_EQ(NotFound([&] { TCIMSchemaHelper::GetSerialNumber(output); }), TTAVIXStatusCode::eStatusNotFound);
}

TEST(SystemPlugin, SmbiosSystemInformationGivesMachineTypeModelAndSerial) {
  struct Case {
    const char* file;
    const char* mtm;    // "" = unset
    const char* serial; // "" = unset
    const char* product;
  } cases[] = {
      {"system-mtm.bin", "Q8401RU", "KQ9X2Z7", "Server Q-Series 346 -[Q8401RU]-"},
      {"system-plain.bin", "", "", "Standard PC (Q35 + ICH9, 2009)"},
  };
  for (const Case& c : cases) {
    boost::shared_ptr<ICIMNamespace> output = CollectSystem(kData + "/" + c.file);
    boost::shared_ptr<ICIMInstance> cs = First(output, "QORVEX_ComputerSystem");
    ASSERT_TRUE(cs) << c.file;
    EXPECT_EQ(cs->GetProperty("MachineTypeModel")->ToString(), c.mtm) << c.file;
    EXPECT_EQ(cs->GetProperty("SerialNumber")->ToString(), c.serial) << c.file;
    EXPECT_EQ(cs->GetProperty("ProductName")->ToString(), c.product) << c.file;
    if (*c.mtm) {
      EXPECT_EQ(TCIMSchemaHelper::GetMTM(output), c.mtm);
      EXPECT_EQ(TCIMSchemaHelper::GetMachineType(output), std::string(c.mtm).substr(0, 4));
      EXPECT_EQ(TCIMSchemaHelper::GetSerialNumber(output), c.serial);
    }
  }
  ::setenv(kDumpVariable, "/nonexistent/tavix-smbios.bin", 1);
}

} // namespace
