// End to end: the tape and optical diagnostics providers and the device
// provider from a copy of the run directory, stacked as the collector does:
// a "union" of the "plugin" namespace and a "cmpi" namespace. Device sets
// are synthetic (inline here, or the demo machine's). The providers load
// once per process, so each test case needs a process of its own, as CTest
// runs them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <dlfcn.h>
#include <boost/pointer_cast.hpp>
#include <cmpi/CMPINamespace.h>
#include <cmpi/Cmpi.h>
#include <gtest/gtest.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/TAVIXException.h>
#include "testing/DeviceSet.h"
#include "testing/PluginRun.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;
using Strings = std::vector<std::string>;

namespace {

typedef std::vector<boost::shared_ptr<ICIMInstance>> TInstances;

// Gives the address of the caller's shared_ptr, not of the namespace it holds. The parameter must
// stay a reference, since a copy would be gone on return, and the holder must stay in place for as
// long as the receiver may read through the number. TStack passes its own members for this reason.
TCIMValue Address(const boost::shared_ptr<ICIMNamespace>& holder) {
  return TCIMValue(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&holder)));
}

std::string Text(const boost::shared_ptr<ICIMInstance>& i, const std::string& name) {
  boost::shared_ptr<ICIMProperty> p = i->GetProperty(name);
  return p ? p->ToString() : "<none>";
}

boost::shared_ptr<INamespaceProvider> Provider(const std::string& name) {
  return TNamespaceProviderManager::GetInstance()->GetProvider(name);
}

// Must stay above the texts that append it: strings in one source file are initialized in the
// order of their definitions, so a later position would have them read it before it is
// constructed.
const std::string kContact = "Contact your QORV technical support representative.";
const std::string kMedium = "Medium not detected. Actions: 1) Install media in the tape drive. 2) Replace the "
                            "current media. 3) " +
                            kContact;
// Carries the text at position 20 of the flag table in TapeTests.cpp, the flag that
// TwoTapesAndADisc raises on sg0. A change of wording there has to be made here too.
const std::string kAlert20 = "Error found in TapeAlert log page: The tape drive needs cleaning immediately. Actions: "
                             "1) Replace the current media. 2) Clean the tape drive. 3) Ensure your drive firmware is "
                             "current. 4) " +
                             kContact;
const std::string kUnreadable = "The TapeAlert log page could not be read. Actions: 1) Retry the diagnostic test. 2) "
                                "Ensure your drive firmware is current. 3) " +
                                kContact;

// A run directory copy with the system plug-in (the computer system's name)
// and the stack over it.
class TStack {
public:
  // `beforeLoad` sees the copy of the run directory before any provider of
  // it is loaded.
  explicit TStack(const std::string& profile, const std::function<void(const std::string& dir)>& beforeLoad = nullptr) {
    // Environment settings belong to the whole process, and the 1 replaces a value inherited from
    // the shell. It is set before any library of the stack is loaded.
    setenv("TAVIX_OBJECTPATH_HOSTNAME", "stackhost", 1);
    tavixtest::PluginRunOptions options;
    options.distDir = TAVIX_DIST_DIR;
    options.keepPlugins = {"libsystem.pi.so"};
    options.env["TAVIX_MACHINE_PROFILE"] = profile;
    fRun.reset(new tavixtest::PluginRun(options));
    if (beforeLoad)
      beforeLoad(fRun->Dir());
    // These libraries have to be loaded before Provider can look up "union", "scratch" and "cmpi"
    // below. A failed load is reported with the library's name but does not stop the constructor.
    for (const char* lib : {"libscratch.nsp.so", "libcmpi.nsp.so", "libunion.nsp.so"})
      EXPECT_TRUE(TOSSpecific::LoadNSPLibrary(fRun->Dir() + "/" + lib)) << lib;
    fPlugins = fRun->Allocate();
    // The union and the cmpi namespace refer to each other: cmpi gets the union as its "upcall",
    // and the union later gets cmpi as a part. The union is therefore allocated first, while still
    // empty, and filled once cmpi exists.
    fUnion = Provider("union")->AllocateNamespace(TContextMap());
    fRepository = Provider("scratch")->AllocateNamespace(TContextMap());
    TContextMap context;
    context["repository"] = Address(fRepository);
    context["upcall"] = Address(fUnion);
    fCmpi = Provider("cmpi")->AllocateNamespace(context);
    fUnion->AddUnderlyingNamespace(fPlugins.plugins);
    fUnion->AddUnderlyingNamespace(fCmpi);
    // Enumerates each class of the plug-in namespace once and throws the instances away; returning
    // true keeps the enumeration going. The cmpi classes are not touched here, so the tests make
    // the first requests to them.
    std::vector<boost::shared_ptr<IProvider>> providers;
    fPlugins.plugins->EnumerateProviders(TAddToVectorCallback<IProvider>(providers));
    for (const auto& p : providers) {
      std::vector<boost::shared_ptr<ICIMClass>> classes;
      p->EnumerateClasses(TAddToVectorCallback<ICIMClass>(classes));
      for (const auto& c : classes)
        c->EnumerateInstances([](boost::shared_ptr<ICIMInstance>) { return true; }, false);
    }
  }

  // Asks the union and includes subclasses, so a CIM_ base class yields the tape and the optical
  // instances together. Of, in contrast, asks the cmpi namespace alone and for exactly the named
  // class.
  TInstances Deep(const std::string& cls) {
    TInstances found;
    fUnion->GetClass(cls)->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(found), true);
    return found;
  }
  TInstances Of(const std::string& cls) {
    TInstances found;
    fCmpi->GetClass(cls)->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(found), false);
    return found;
  }
  size_t Count(const std::vector<std::string>& classes) {
    size_t n = 0;
    for (const std::string& c : classes)
      n += Of(c).size();
    return n;
  }

  // Runs the association's test on its device: the record it adds.
  boost::shared_ptr<ICIMInstance> Run(const TCIMReference& serviceRef, const TCIMValue& device) {
    // The cast gives null for an instance of another type as well as for no instance. Either fails
    // the test, and the early return keeps the call below off a null pointer.
    boost::shared_ptr<TCMPIInstance> service =
        boost::dynamic_pointer_cast<TCMPIInstance>(serviceRef.GetClass()->GetInstance(serviceRef));
    EXPECT_TRUE(service);
    if (!service)
      return boost::shared_ptr<ICIMInstance>();
    // Records of earlier runs stay in place, so the number before the call is needed to show that
    // one run adds exactly one record.
    const size_t before = Deep("CIM_DiagnosticRecord").size();
    std::map<std::string, TCIMValue> in;
    in["ManagedElement"] = device;
    // The return value 0 says that the method ran, not that the drive passed. The load test on sg2
    // also returns 0 here, and its missing medium shows only in the record's text.
    EXPECT_EQ(0u, static_cast<unsigned int>(service->InvokeMethod("RunDiagnostic", in)));
    TInstances records = Deep("CIM_DiagnosticRecord");
    EXPECT_EQ(before + 1, records.size());
    // The new record is found by content, not by position: its service name must be that of the
    // service run and its element name the DeviceID of the device passed in.
    for (const auto& r : records)
      if (Text(r, "ServiceName") == Text(service, "Name") &&
          Text(r, "ManagedElementName") == static_cast<TCIMReference>(device).GetKeyValue("DeviceID").ToString())
        fLast = r;
    return fLast;
  }

  // Members are destroyed from the last to the first, so the run directory goes after the
  // namespaces, whose libraries came from it. Keep fRun at the top, and fCmpi below the two
  // holders whose addresses it was given.
  std::unique_ptr<tavixtest::PluginRun> fRun;
  tavixtest::PluginRun::Namespaces fPlugins;
  boost::shared_ptr<ICIMNamespace> fUnion, fRepository, fCmpi;
  boost::shared_ptr<ICIMInstance> fLast;
};

// The two lists serve for counting. Without drives the tape classes give 6 instances, four
// services plus one settings and one capabilities object, and each tape drive adds four
// associations. For the optical classes it is 4, plus two for each drive.
const std::vector<std::string> kTapeClasses = {"QORVEX_TapeDiagService", "QORVEX_AvailableTapeDiagService",
                                               "QORVEX_TapeDiagServiceSettings", "QORVEX_TapeDiagServiceCapabilities"};
const std::vector<std::string> kOpticalClasses = {"QORVEX_OpticalDiagService", "QORVEX_AvailableOpticalDiagService",
                                                  "QORVEX_OpticalDiagServiceSettings",
                                                  "QORVEX_OpticalDiagServiceCapabilities"};

// Every pairing run once: "device - test: record text", in pairing order.
Strings RunAll(TStack& stack) {
  Strings runs;
  for (const auto& pair : stack.Deep("CIM_AvailableDiagnosticService")) {
    // The association has both ends as references: ServiceProvided leads to the test and
    // UserOfService to the drive. Passing them on unchanged means that only pairings the providers
    // offer are run.
    TCIMReference serviceRef = static_cast<TCIMReference>(pair->GetProperty("ServiceProvided")->GetValue());
    TCIMValue device = pair->GetProperty("UserOfService")->GetValue();
    boost::shared_ptr<ICIMInstance> record = stack.Run(serviceRef, device);
    // The pairing's order number stands between device and test, as in "/dev/sg0 0 PresenceTest:
    // Test Passed". A run without a record still adds an entry, so positions in the result match
    // those of the pairings.
    runs.push_back(static_cast<TCIMReference>(device).GetKeyValue("DeviceID").ToString() + " " +
                   Text(pair, "EnumOrder") + " " +
                   (record ? Text(record, "ServiceName") + ": " + Text(record, "RecordData") : "<no record>"));
  }
  return runs;
}

// sg0 a tape with TapeAlert flag 20, sg1 a disk, sg2 a tape without a
// cartridge and without a TapeAlert page (a check it cannot pass), sg3 a
// DVD drive with a disc.
tavixtest::DeviceSet TwoTapesAndADisc() {
  // The page starts with a header of four bytes, whose length is filled in once the parameters are
  // there. Each of the 64 flags takes five bytes, and only number 20 has the value 1.
  std::vector<uint8_t> alert = {0x2e, 0, 0, 0};
  for (int n = 1; n <= 64; ++n)
    alert.insert(alert.end(), {0, static_cast<uint8_t>(n), 0xc0, 1, static_cast<uint8_t>(n == 20)});
  // The length leaves out the header and is stored high byte first: 64 times 5 is 320, or 0x0140,
  // which gives the bytes 01 and 40.
  alert[2] = static_cast<uint8_t>((alert.size() - 4) >> 8);
  alert[3] = static_cast<uint8_t>(alert.size() - 4);
  const char tape[] = "01 80 05 02 1f 00 00 00 51 44 52 49 56 45 20 20 4c 54 4f 35 20 20 20 20 20 20 20 20 20 20 "
                      "20 20\n";
  const char disk[] = "00 00 05 02 1f 00 00 00 51 44 49 53 4b 20 20 20 53 41 53 20 20 20 20 20 20 20 20 20 20 20 "
                      "20 20\n";
  const char optical[] = "05 80 05 02 1f 00 00 00 51 4f 50 54 49 43 20 20 44 56 44 20 20 20 20 20 20 20 20 20 20 "
                         "20 20 20\n";
  tavixtest::DeviceSet set;
  // Both tapes send the same inquiry reply, so the presence test passes on either. What sets sg2
  // apart is the scripted answer for its missing cartridge and the lack of a log-2e.hex, which
  // leaves its alert check with nothing to read.
  set.Node("sg0", "", {{"inquiry.hex", tape}, {"log-2e.hex", tavixtest::HexText(alert)}})
      .Node("sg1", "", {{"inquiry.hex", disk}})
      .Node("sg2", "sgio 00 check 70 02 3a 00\n", {{"inquiry.hex", tape}})
      .Node("sg3", "",
            {{"inquiry.hex", optical},
             {"capacity.hex", "00 00 00 03 00 00 08 00"},
             {"toc.hex", "00 12 01 01 00 14 01 00 00 00 00 00 00 14 aa 00 00 00 00 04"}});
  return set;
}

// The machine of TwoTapesAndADisc in `machine`, the disc's medium with it;
// the devices come from there only.
bool WriteTwoTapesAndADisc(const tavixtest::TempDir& machine) {
  ::unsetenv("TAVIX_DEVICES");
  // The && matters: the medium goes into the sg3 directory, so it is written only after the device
  // set is in place.
  return TwoTapesAndADisc().WriteTo(machine.path() + "/devices") &&
         tavixtest::WriteFile(machine.path() + "/devices/sg3/medium.img", std::string(4 * 2048, 'd'));
}

// Takes the stack from drives to records: which drives are found, how many instances they lead to,
// what each pairing reports, and what happens to a device that was never offered. The later parts
// use the result of the runs before them, so their order counts.
TEST(DiagnosticProviders, TwoTapesAndAnOpticalDrive) {
  tavixtest::TempDir machine;
  ASSERT_TRUE(WriteTwoTapesAndADisc(machine));
  TStack stack(machine.path());

  EXPECT_EQ(2u, stack.Of("QORVEX_SCSITapeDrive").size());
  EXPECT_EQ(1u, stack.Of("QORVEX_CDVDDevice").size());
  // 14 is six fixed instances plus four associations for each of two tapes; 6 on the next line is
  // four fixed ones plus two for the single optical drive. The disk on sg1 adds nothing to either.
  EXPECT_EQ(14u, stack.Count(kTapeClasses));
  EXPECT_EQ(6u, stack.Count(kOpticalClasses));
  Strings orders;
  for (const auto& pair : stack.Of("QORVEX_AvailableTapeDiagService"))
    orders.push_back(Text(pair, "EnumOrder"));
  // The order number is the test's index plus 100 for each tape drive before this one. The second
  // drive is sg2, hence 100 to 103: its position among the tapes counts, not its node number.
  EXPECT_EQ(orders, (Strings{"0", "1", "2", "3", "100", "101", "102", "103"}));

  Strings runs = RunAll(stack);
  EXPECT_EQ(runs, (Strings{
                      "/dev/sg0 0 PresenceTest: Test Passed",
                      "/dev/sg0 1 LoadTest: Test Passed",
                      "/dev/sg0 2 SelfTest: Test Passed",
                      "/dev/sg0 3 AlertCheck: " + kAlert20,
                      "/dev/sg2 100 PresenceTest: Test Passed",
                      "/dev/sg2 101 LoadTest: " + kMedium,
                      "/dev/sg2 102 SelfTest: " + kMedium,
                      "/dev/sg2 103 AlertCheck: " + kUnreadable,
                      "/dev/sg3 0 VerifyMediaInstalled: Test Passed",
                      "/dev/sg3 1 ReadErrorTest: Test Passed",
                  }));
  ASSERT_TRUE(stack.fLast);
  // fLast is the record of the final run, which was the read test on sg3, so its class has to be
  // the optical one.
  EXPECT_EQ("QORVEX_OpticalDiagServiceRecord", stack.fLast->GetClass()->GetName());

  // A device no pairing lists: refused before anything is opened.
  tavixtest::TempDir dir;
  // An ordinary file stands in the place of a device node. Its known content is compared at the
  // end, which would show a write by one of the tests.
  const std::string file = dir.path() + "/precious";
  ASSERT_TRUE(tavixtest::WriteFile(file, "precious bytes\n"));
  for (const char* cls : {"QORVEX_TapeDiagService", "QORVEX_OpticalDiagService"}) {
    const bool tape = std::string(cls) == "QORVEX_TapeDiagService";
    TInstances services = stack.Of(cls);
    ASSERT_FALSE(services.empty());
    // Built by hand, since no association leads to this element. It has the class of a real drive
    // and differs from an offered one in its DeviceID alone.
    TCIMReference element(tape ? "QORVEX_SCSITapeDrive" : "QORVEX_CDVDDevice", stack.fCmpi);
    element.AddKeyValue("CreationClassName", TCIMValue(tape ? "QORVEX_SCSITapeDrive" : "QORVEX_CDVDDevice"));
    element.AddKeyValue("DeviceID", TCIMValue(file));
    // Notes where the log ends now, so the search below sees only what this run wrote and not the
    // warning of the previous round.
    const size_t mark = tavixtest::CoreLogSize();
    boost::shared_ptr<ICIMInstance> record = stack.Run(services[0]->GetReference(), TCIMValue(element));
    ASSERT_TRUE(record) << cls;
    EXPECT_EQ(Text(record, "ManagedElementName"), file);
    EXPECT_EQ(Text(record, "RecordData"),
              tape ? "Unrecognized Error. Actions: 1) Replace the current media. 2) Clean the tape drive. 3) Ensure "
                     "your drive has the current firmware. 4) " +
                         kContact
                   : "Unable to communicate with driver.Verify that device is connected and driver properly "
                     "installed.");
    // The tape codes are those of a node that cannot be opened: status 5, with the sense key -1
    // printed as an unsigned 32-bit number, 0xffffffff. The optical record has a plain 0 instead.
    EXPECT_EQ(Text(record, "ErrorCode"), tape ? "StatusCode = 5 SenseKey = 0xffffffff" : "0");
    bool warned = false;
    for (const auto& e : tavixtest::CoreLogEntries(mark))
      warned = warned || (e.second.find("\"" + file + "\" is no ") != std::string::npos);
    EXPECT_TRUE(warned) << cls;
  }
  EXPECT_EQ(tavixtest::ReadFile(file), "precious bytes\n");
}

TEST(DiagnosticProviders, WithoutDrivesOnlyTheServicesAndTheirSettings) {
  tavixtest::TempDir machine;
  // The only node has an inquiry reply that begins like the disk's in TwoTapesAndADisc, so neither
  // provider finds a drive to pair with its tests.
  ASSERT_TRUE(
      tavixtest::DeviceSet().Node("sg1", "", {{"inquiry.hex", "00 00 05 02"}}).WriteTo(machine.path() + "/devices"));
  ::unsetenv("TAVIX_DEVICES");
  TStack stack(machine.path());
  // The fixed instances alone: four tape services and two optical ones, each group with one
  // settings and one capabilities object. None of them depends on a drive being present.
  EXPECT_EQ(6u, stack.Count(kTapeClasses));
  EXPECT_EQ(4u, stack.Count(kOpticalClasses));
  EXPECT_TRUE(stack.Deep("CIM_AvailableDiagnosticService").empty());
}

TEST(DiagnosticProviders, TheDemoMachine) {
  tavixtest::TempDir logDir;
  // The log has a directory of its own, and its path is put in the environment before the stack is
  // built, so opens during loading and discovery are recorded too.
  const std::string log = logDir.path() + "/devices.log";
  ::unsetenv("TAVIX_DEVICES");
  ::setenv("TAVIX_DEVICES_LOG", log.c_str(), 1);
  TStack stack(TAVIX_DIST_DIR "/data/profiles/demo");
  Strings devices;
  for (const char* cls : {"QORVEX_SCSITapeDrive", "QORVEX_CDVDDevice"})
    for (const auto& d : stack.Of(cls))
      devices.push_back(Text(d, "Name"));
  // The loop asks for tapes first, which is why sg3, the optical drive, comes last although its
  // number is lower than that of sg4.
  EXPECT_EQ(devices, (Strings{"sg0", "sg2", "sg4", "sg5", "sg3"}));
  // Four tapes with four tests each and one optical drive with two make 18. The services are
  // counted once for each test, not for each drive: four and two.
  EXPECT_EQ(18u, stack.Deep("CIM_AvailableDiagnosticService").size());
  EXPECT_EQ(6u, stack.Deep("CIM_DiagnosticService").size());
  Strings runs = RunAll(stack);
  // An ASSERT, because the fixed positions below would read past the end of a shorter list. Each
  // tape takes four places, so 5 is the load test of the second tape and 17 the last optical test.
  ASSERT_EQ(runs.size(), 18u) << ::testing::PrintToString(runs);
  EXPECT_EQ(runs[0], "/dev/sg0 0 PresenceTest: Test Passed");
  EXPECT_EQ(runs[5], "/dev/sg2 101 LoadTest: " + kMedium);
  EXPECT_EQ(runs[17], "/dev/sg3 1 ReadErrorTest: Test Passed") << ::testing::PrintToString(runs);
  std::istringstream requests(tavixtest::ReadFile(log));
  size_t opens = 0;
  for (std::string line; std::getline(requests, line);) {
    if (line.compare(0, 5, "open ") != 0)
      continue;
    ++opens;
    // Takes the word after "open ". For "open /dev/sg0 " followed by more, the next space is at
    // 13, which gives 8 characters. Without a second space the length becomes huge, and substr
    // stops at the end of the line.
    const std::string path = line.substr(5, line.find(' ', 5) - 5);
    // Only the five offered drives and paths below the sysfs directory may appear, so an open of
    // /dev/sg1, for example, fails here. The 24 is the length of that directory prefix and has to
    // change with it.
    EXPECT_TRUE(path == "/dev/sg0" || path == "/dev/sg2" || path == "/dev/sg3" || path == "/dev/sg4" ||
                path == "/dev/sg5" || path.compare(0, 24, "/sys/class/scsi_generic/") == 0)
        << line;
  }
  // An empty log would pass the loop above without a single check; this makes sure that opens were
  // really recorded.
  EXPECT_GT(opens, 10u);
  ::unsetenv("TAVIX_DEVICES_LOG");
}

// A CIM server may load every provider into the global symbol scope; the
// two diagnostics providers then must not take each other's code. Built
// with the sanitizers, this is where a clash would show as an overflow.
TEST(DiagnosticProviders, BothLoadedIntoTheGlobalScopeRunTheirOwnTests) {
  tavixtest::TempDir machine;
  ASSERT_TRUE(WriteTwoTapesAndADisc(machine));
  // The broker's own RTLD_LOCAL load later finds these and keeps them global.
  std::vector<void*> handles;
  // The hook runs after the run directory is copied and before the stack loads a provider. It
  // opens the copies in that directory, the same files the broker loads later; opening those in
  // the distribution directory would give separate libraries.
  TStack stack(machine.path(), [&handles](const std::string& dir) {
    for (const char* provider : {"libdisccheck.cmpi.so", "libstreamercheck.cmpi.so"}) {
      void* handle = ::dlopen((dir + "/" + provider).c_str(), RTLD_NOW | RTLD_GLOBAL);
      EXPECT_TRUE(handle) << provider << ": " << ::dlerror();
      // The order of loading fixes the positions used below: 0 is the disc provider, 1 the tape
      // provider.
      handles.push_back(handle);
    }
  });
  Strings runs;
  for (const auto& pair : stack.Deep("CIM_AvailableDiagnosticService")) {
    TCIMReference serviceRef = static_cast<TCIMReference>(pair->GetProperty("ServiceProvided")->GetValue());
    TCIMValue device = pair->GetProperty("UserOfService")->GetValue();
    const std::string id = static_cast<TCIMReference>(device).GetKeyValue("DeviceID").ToString();
    const std::string test = serviceRef.GetKeyValue("Name").ToString();
    // One test from each provider is enough here: had one library taken the other's code, the
    // wrong test or a wrong record would show.
    if ((id == "/dev/sg0" && test == "PresenceTest") || (id == "/dev/sg3" && test == "ReadErrorTest")) {
      boost::shared_ptr<ICIMInstance> record = stack.Run(serviceRef, device);
      runs.push_back(id + " " + (record ? Text(record, "ServiceName") + ": " + Text(record, "RecordData") : "-"));
    }
  }
  EXPECT_EQ(runs, (Strings{"/dev/sg0 PresenceTest: Test Passed", "/dev/sg3 ReadErrorTest: Test Passed"}));
  // Each provider keeps a broker of its own, still exported under the one name.
  ASSERT_EQ(2u, handles.size());
  // dlsym gives the address of the variable, not the broker stored in it. Different addresses
  // therefore prove two separate variables, even if both hold the same broker.
  void* discBroker = ::dlsym(handles[0], "broker");
  void* tapeBroker = ::dlsym(handles[1], "broker");
  EXPECT_TRUE(discBroker && tapeBroker);
  EXPECT_NE(discBroker, tapeBroker);
  // Still the libraries loaded first, not second copies.
  for (void* handle : handles) {
    Dl_info info;
    // The factory's name contains the provider's, so a handle knows only one of the two names and
    // null from the first leads to the second. dladdr then tells which file the function was
    // loaded from.
    void* factory = ::dlsym(handle, "disccheck_Create_InstanceMI");
    if (!factory)
      factory = ::dlsym(handle, "streamercheck_Create_InstanceMI");
    ASSERT_TRUE(factory && ::dladdr(factory, &info));
    EXPECT_NE(nullptr, std::strstr(info.dli_fname, stack.fRun->Dir().c_str())) << info.dli_fname;
  }
}

TEST(DiagnosticProviders, FactoriesKeepTheLatestBrokerAndGiveTheirTables) {
  // Calls the factories directly, without a stack, on the libraries in the distribution directory.
  // Each row gives the stem from which the file name, the factory names and the reported provider
  // names are built.
  struct TCase {
    const char* stem;
    bool keepsBroker; // the diagnostics providers export the broker they were given
  } cases[] = {{"streamercheck", true}, {"disccheck", true}, {"scsidevices", false}};
  // Two brokers the method and association factories only keep, never call.
  CMPIBroker first = {nullptr, nullptr, nullptr}, second = {nullptr, nullptr, nullptr};
  for (const TCase& c : cases) {
    const std::string stem = c.stem;
    void* library = ::dlopen((std::string(TAVIX_DIST_DIR) + "/lib" + stem + ".cmpi.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << ::dlerror();
    typedef CMPIMethodMI* (*TMethodFactory)(const CMPIBroker*, const CMPIContext*);
    typedef CMPIAssociationMI* (*TAssociationFactory)(const CMPIBroker*, const CMPIContext*);
    auto method = reinterpret_cast<TMethodFactory>(::dlsym(library, (stem + "_Create_MethodMI").c_str()));
    auto association =
        reinterpret_cast<TAssociationFactory>(::dlsym(library, (stem + "_Create_AssociationMI").c_str()));
    ASSERT_TRUE(method && association && ::dlsym(library, (stem + "_Create_InstanceMI").c_str())) << stem;
    // Points at the library's variable itself, so reading through it again after the second
    // factory call shows the new value. For scsidevices the symbol is absent, and the pointer
    // stays null.
    const CMPIBroker* const* kept = static_cast<const CMPIBroker* const*>(::dlsym(library, "broker"));
    EXPECT_EQ(c.keepsBroker, kept != nullptr) << stem;

    CMPIMethodMI* m = method(&first, nullptr);
    if (kept) {
      EXPECT_EQ(*kept, &first) << stem;
    }
    // A different broker from the first call's, since only that can show that the latest one
    // replaces the one kept before.
    CMPIAssociationMI* a = association(&second, nullptr);
    if (kept) {
      EXPECT_EQ(*kept, &second) << stem;
    }
    ASSERT_TRUE(m && a);
    EXPECT_EQ(m->hdl, nullptr);
    EXPECT_EQ(m->ft->ftVersion, 100);
    EXPECT_EQ(m->ft->miVersion, 100);
    // The name is the kind of provider followed by the stem, such as "methodstreamercheck" here
    // and "associationstreamercheck" below.
    EXPECT_EQ(std::string(m->ft->miName), "method" + stem);
    EXPECT_EQ(a->ft->ftVersion, 100);
    EXPECT_EQ(a->ft->miVersion, 100);
    EXPECT_EQ(std::string(a->ft->miName), "association" + stem);
    // Nothing but the handlers' refusals behind them (the association handlers want a result).
    CMPIStatus none = a->ft->references(a, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(none.rc, CMPI_RC_ERR_NOT_SUPPORTED) << stem;
  }
}

} // namespace
