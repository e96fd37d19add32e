// End to end: a copy of the run directory with a test provider (testdiag)
// and a test device plug-in (testdevice) added, stacked as the collector
// and the diagnostics program do: a "union" of the "plugin" namespace and a
// "cmpi" namespace, each over its own repository. All data is synthetic.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <boost/pointer_cast.hpp>
#include <cmpi/CMPINamespace.h>
#include <gtest/gtest.h>
#include <tavixcore/Callbacks.h>
#include <tavixcore/NamespaceProvider.h>
#include <tavixcore/OSSpecific.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>
#include "testing/FixedLocalTime.h"
#include "testing/PluginRun.h"
#include "testing/Status.h"
#include "testing/TempDir.h"

using namespace NQORVTAVIX20;

namespace {

// Encodes where the caller's shared_ptr object itself lies, not the namespace it holds. That
// shared_ptr must therefore stay alive and in place for as long as the receiver may read through
// the number, and an empty one still gives a nonzero value.
TCIMValue Address(const boost::shared_ptr<ICIMNamespace>& holder) {
  return TCIMValue(static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&holder)));
}

std::string Text(const boost::shared_ptr<ICIMInstance>& i, const std::string& name) {
  boost::shared_ptr<ICIMProperty> p = i->GetProperty(name);
  return p ? p->ToString() : "<none>";
}

// Counts messages equal to the whole text; Contains() below is for messages of which only a part
// is fixed.
size_t Count(const std::vector<std::string>& messages, const std::string& text) {
  return static_cast<size_t>(std::count(messages.begin(), messages.end(), text));
}

bool Contains(const std::vector<std::string>& messages, const std::string& part) {
  for (const std::string& m : messages)
    if (m.find(part) != std::string::npos)
      return true;
  return false;
}

class StackTest : public ::testing::Test {
protected:
  // Runs once before the first test, so the environment, the fixed time, the run directory and the
  // loaded namespace libraries are shared by all tests of the suite.
  static void SetUpTestSuite() {
    setenv("TAVIX_OBJECTPATH_HOSTNAME", "stackhost", 1);
    tavixtest::FixLocalTime("20240102030405.000000+000");
    tavixtest::PluginRunOptions options;
    options.distDir = TAVIX_DIST_DIR;
    options.extraFiles = {TEST_MODULE_DIR "/libtestdiag.cmpi.so", TEST_MODULE_DIR "/libtestdevice.pi.so"};
    options.keepPlugins = {"libsystem.pi.so"};
    // The system plug-in reads the synthetic demo machine, never this one.
    options.env["TAVIX_MACHINE_PROFILE"] = TAVIX_DIST_DIR "/data/profiles/demo";
    fRun = new tavixtest::PluginRun(options);
    // Goes into the run's own directory, so the test classes join the schema there while the
    // installed schema stays as it is.
    tavixtest::WriteFile(fRun->Dir() + "/data/schema/90_testdiag.xml",
                         tavixtest::ReadFile(TAVIX_TEST_DATA_DIR "/90_testdiag.xml"));
    // Only the test provider serves diagnostics here.
    for (const char* provider : {"libstreamercheck.cmpi.so", "libdisccheck.cmpi.so", "libscsidevices.cmpi.so"})
      std::remove((fRun->Dir() + "/" + provider).c_str());
    // These three libraries have to load before Provider() is asked for "scratch", "cmpi" and
    // "union"; a failed load ends the setup and names the library.
    for (const char* lib : {"libscratch.nsp.so", "libcmpi.nsp.so", "libunion.nsp.so"})
      ASSERT_TRUE(TOSSpecific::LoadNSPLibrary(fRun->Dir() + "/" + lib)) << lib;
  }
  static void TearDownTestSuite() {
    delete fRun;
    fRun = nullptr;
  }

  static boost::shared_ptr<INamespaceProvider> Provider(const std::string& name) {
    return TNamespaceProviderManager::GetInstance()->GetProvider(name);
  }

  // As the collector: union(plugin, cmpi); the cmpi namespace's own
  // repository starts empty and its up-calls go to the union.
  void Stack() {
    // The union has to exist before the cmpi namespace, which is given its address for up-calls,
    // and the cmpi namespace has to exist before it can be added to the union. Hence the union is
    // allocated empty and filled last.
    fPlugins = fRun->Allocate();
    fUnion = Provider("union")->AllocateNamespace(TContextMap());
    // A local variable, so the address passed as "repository" is good only until Stack() returns,
    // whereas the up-call address is that of a fixture member.
    boost::shared_ptr<ICIMNamespace> cmpiRepository = Provider("scratch")->AllocateNamespace(TContextMap());
    TContextMap context;
    context["repository"] = Address(cmpiRepository);
    context["upcall"] = Address(fUnion);
    // Taken just before the cmpi namespace is allocated, so a test can look at the log from that
    // point on.
    fMark = tavixtest::CoreLogSize();
    fCmpi = Provider("cmpi")->AllocateNamespace(context);
    fUnion->AddUnderlyingNamespace(fPlugins.plugins);
    fUnion->AddUnderlyingNamespace(fCmpi);
    CollectorPass();
  }

  // The plug-ins fill the plugin namespace when the collector asks each for
  // the instances of its classes.
  void CollectorPass() {
    // Walks providers, then their classes, then the instances of each class. The instances are
    // dropped, since the pass is made for its effect on the plugin namespace. Providers and
    // classes are first gathered into vectors, so no instance enumeration runs inside a callback
    // of the outer ones.
    std::vector<boost::shared_ptr<IProvider>> providers;
    fPlugins.plugins->EnumerateProviders(TAddToVectorCallback<IProvider>(providers));
    for (const auto& p : providers) {
      std::vector<boost::shared_ptr<ICIMClass>> classes;
      p->EnumerateClasses(TAddToVectorCallback<ICIMClass>(classes));
      for (const auto& c : classes)
        c->EnumerateInstances([](boost::shared_ptr<ICIMInstance>) { return true; }, false);
    }
  }

  // Asks through the union with the flag set to true, so a base class such as CIM_DiagnosticRecord
  // also yields the instances of its subclasses, from whichever namespace below serves them.
  std::vector<boost::shared_ptr<ICIMInstance>> Deep(const std::string& cls) {
    std::vector<boost::shared_ptr<ICIMInstance>> found;
    fUnion->GetClass(cls)->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(found), true);
    return found;
  }

  static tavixtest::PluginRun* fRun;
  tavixtest::PluginRun::Namespaces fPlugins;
  // Its address is handed to the cmpi provider, so this member must not be replaced by another
  // variable or moved while fCmpi is in use.
  boost::shared_ptr<ICIMNamespace> fUnion;
  boost::shared_ptr<ICIMNamespace> fCmpi;
  size_t fMark = 0;
};

tavixtest::PluginRun* StackTest::fRun = nullptr;

TEST_F(StackTest, RunsEveryTestOnEveryDeviceAndReadsTheRecords) {
  Stack();
  // Nothing is loaded while the union is still being filled.
  EXPECT_EQ(0u, Count(tavixtest::CoreLogMessages(fMark), "testdiag: instance factory"));

  // This first enumeration through the union is what loads the test provider: the factory message
  // counted 0 times before it and is expected exactly once after it.
  std::vector<boost::shared_ptr<ICIMInstance>> pairs = Deep("CIM_AvailableDiagnosticService");
  std::vector<std::string> messages = tavixtest::CoreLogMessages(fMark);
  EXPECT_EQ(1u, Count(messages, "testdiag: instance factory"));
  // The factory's own enumeration reached the provider again: guarded.
  EXPECT_EQ(1u, Count(messages, "testdiag: re-entrant enumeration gave 0"));
  EXPECT_TRUE(Contains(messages, "while that provider is busy"));
  // Joined only to be printed when the number of pairs is wrong. Two devices with two tests each
  // give the four expected.
  std::string log;
  for (const std::string& m : messages)
    log += m + "\n";
  ASSERT_EQ(4u, pairs.size()) << log;

  std::vector<std::string> runs;
  for (const auto& pair : pairs) {
    TCIMReference serviceRef = static_cast<TCIMReference>(pair->GetProperty("ServiceProvided")->GetValue());
    TCIMReference deviceRef = static_cast<TCIMReference>(pair->GetProperty("UserOfService")->GetValue());
    // The cast proves that the reference leads to a class of the cmpi namespace; InvokeMethod()
    // below is called on the matching TCMPIInstance.
    boost::shared_ptr<TCMPIClass> serviceClass = boost::dynamic_pointer_cast<TCMPIClass>(serviceRef.GetClass());
    ASSERT_TRUE(serviceClass) << serviceRef.GetPath();
    boost::shared_ptr<ICIMInstance> device = deviceRef.GetClass()->GetInstance(deviceRef);
    boost::shared_ptr<TCMPIInstance> service =
        boost::dynamic_pointer_cast<TCMPIInstance>(serviceClass->GetInstance(serviceRef));
    ASSERT_TRUE(service);
    runs.push_back(Text(device, "Name") + " - " + Text(service, "Name"));

    std::map<std::string, TCIMValue> in;
    // The device is passed as a reference, not as an instance.
    in["ManagedElement"] = TCIMValue(deviceRef);
    std::map<std::string, TCIMValue> out;
    TCIMValue code = service->InvokeMethod("RunDiagnostic", in, &out);
    EXPECT_EQ(0u, static_cast<unsigned int>(code));

    // Records pile up over the loop, so they are filtered by test and device. On the third pass
    // three records exist, but only one names PassTest and dev1.
    std::vector<boost::shared_ptr<ICIMInstance>> mine;
    for (const auto& record : Deep("CIM_DiagnosticRecord"))
      if (Text(record, "ServiceName") == Text(service, "Name") &&
          Text(record, "ManagedElementName") == Text(device, "DeviceID"))
        mine.push_back(record);
    ASSERT_EQ(1u, mine.size());
    // The return code is 0 for a failing test too; the verdict is in the record. FailTest on dev1,
    // for example, must give "Device dev1 did not answer".
    const bool passes = Text(service, "Name") == "PassTest";
    EXPECT_EQ(passes ? "Test Passed" : "Device " + Text(device, "DeviceID") + " did not answer",
              Text(mine[0], "RecordData"));
    // The type is checked as well as the text, since a plain string with the same characters would
    // pass the second check alone.
    boost::shared_ptr<ICIMProperty> stamp = mine[0]->GetProperty("CreationTimestamp");
    ASSERT_TRUE(stamp);
    EXPECT_EQ(TCIMValue::TCIMType::eDateTime, stamp->GetValue().GetType().GetCode());
    EXPECT_EQ("20240102030405.000000+000", stamp->ToString());
    // The run gives back the reference of that record.
    ASSERT_EQ(1u, out.count("DiagnosticRecord"));
    // Indexing the map would insert a missing key, which is why its presence is asserted first.
    ASSERT_EQ(TCIMValue::TCIMType::eReference, out["DiagnosticRecord"].GetType().GetCode());
    const TCIMReference made = static_cast<TCIMReference>(out["DiagnosticRecord"]);
    EXPECT_EQ(Text(mine[0], "InstanceID"), Text(made.GetClass()->GetInstance(made), "InstanceID"));
  }
  // Tests of the first device, then of the second.
  EXPECT_EQ(std::vector<std::string>(
                {"Drive dev0 - PassTest", "Drive dev0 - FailTest", "Drive dev1 - PassTest", "Drive dev1 - FailTest"}),
            runs);

  // One test twice on one device in the same tick: both records stay.
  boost::shared_ptr<ICIMInstance> pair = pairs[0];
  // pairs[0] is dev0 with PassTest, as the order checked above shows. The loop ran it once, so
  // this run must bring its records to two, even though the fixed time gives both the same
  // timestamp.
  TCIMReference serviceRef = static_cast<TCIMReference>(pair->GetProperty("ServiceProvided")->GetValue());
  std::map<std::string, TCIMValue> in;
  in["ManagedElement"] = pair->GetProperty("UserOfService")->GetValue();
  boost::dynamic_pointer_cast<TCMPIInstance>(serviceRef.GetClass()->GetInstance(serviceRef))
      ->InvokeMethod("RunDiagnostic", in);
  size_t again = 0;
  for (const auto& record : Deep("CIM_DiagnosticRecord"))
    if (Text(record, "ServiceName") == "PassTest" && Text(record, "ManagedElementName") == "dev0")
      ++again;
  EXPECT_EQ(2u, again);
}

TEST_F(StackTest, ClassesReadsAndRefusals) {
  Stack();
  boost::shared_ptr<TCMPIClass> cls =
      boost::dynamic_pointer_cast<TCMPIClass>(fCmpi->GetClass("qorvex_testdiagservice"));
  ASSERT_TRUE(cls);
  // Class names are matched without regard to case, and both spellings must give the very same
  // object, not just an equal one.
  EXPECT_EQ(cls, fCmpi->GetClass("QORVEX_TestDiagService"));
  EXPECT_EQ(fRun->Dir() + "/libtestdiag.cmpi.so", cls->GetProviderPath());
  EXPECT_EQ("", boost::dynamic_pointer_cast<TCMPIClass>(fCmpi->GetClass("QORVEX_TapeDiagService"))->GetProviderPath());
  // In these checks 15 stands for something not found and 31 for a change that the cmpi namespace
  // refuses.
  EXPECT_EQ(15, tavixtest::StatusOf([&] { fCmpi->GetClass("NO_SuchClass"); }));
  EXPECT_EQ(15, tavixtest::StatusOf([&] { fUnion->GetClass("NO_SuchClass"); }));
  EXPECT_EQ(31, tavixtest::StatusOf([&] { cls->AllocateInstance(); }));
  EXPECT_EQ(31, tavixtest::StatusOf([&] { fCmpi->AllocateClass("X", boost::shared_ptr<ICIMClass>()); }));

  // The order matters below: index 1 is expected to be PassTest.
  std::vector<boost::shared_ptr<ICIMInstance>> services;
  cls->EnumerateInstances(TAddToVectorCallback<ICIMInstance>(services), false);
  ASSERT_EQ(2u, services.size());
  EXPECT_EQ(31, tavixtest::StatusOf([&] { services[0]->SetPropertyValue("Name", TCIMValue("x")); }));
  EXPECT_EQ(cls, services[0]->GetClass());

  // A path not registered is not found.
  TCIMReference other("QORVEX_TestDiagService", fCmpi);
  other.AddKeyValue("Name", TCIMValue("NoSuchTest"));
  EXPECT_EQ(15, tavixtest::StatusOf([&] { cls->GetInstance(other); }));
  // The reference of a delivered instance finds it again.
  EXPECT_EQ("PassTest", Text(cls->GetInstance(services[1]->GetReference()), "Name"));

  // Counted before the refused calls and compared after them, so the check holds whatever number
  // of records is already there.
  const size_t records = Deep("CIM_DiagnosticRecord").size();
  // Another method name: the provider's status 17 becomes 3.
  boost::shared_ptr<TCMPIInstance> service = boost::dynamic_pointer_cast<TCMPIInstance>(services[0]);
  EXPECT_EQ(3, tavixtest::StatusOf([&] { service->InvokeMethod("Nothing", std::map<std::string, TCIMValue>()); }));
  // Without a device the provider refuses the run: 3 again, no record.
  EXPECT_EQ(3,
            tavixtest::StatusOf([&] { service->InvokeMethod("RunDiagnostic", std::map<std::string, TCIMValue>()); }));
  EXPECT_EQ(records, Deep("CIM_DiagnosticRecord").size());
}

TEST_F(StackTest, AllocationNeedsBothKeys) {
  boost::shared_ptr<ICIMNamespace> repository = TCIMRepository::AllocateNamespace();
  boost::shared_ptr<ICIMNamespace> none;
  // Each row says which keys the context gets, whether the repository address is zero, and the
  // expected status. A missing key gives 32, while a key that is present but zero gives 3. The
  // last row passes the address of an empty up-call pointer and still succeeds, so only the
  // address has to be nonzero, not the pointer stored there.
  struct TCase {
    bool repository;
    bool upcall;
    bool zero;
    int status;
  } cases[] = {{false, true, false, 32}, {true, false, false, 32}, {true, true, true, 3}, {true, true, false, 0}};
  // The context is built anew for each row, so no key carries over from the one before. Only the
  // last row allocates successfully, and it does so over the repository examined after the loop.
  for (const TCase& c : cases) {
    TContextMap context;
    if (c.repository)
      context["repository"] = c.zero ? TCIMValue(0ull) : Address(repository);
    if (c.upcall)
      context["upcall"] = Address(none);
    EXPECT_EQ(c.status, tavixtest::StatusOf([&] { Provider("cmpi")->AllocateNamespace(context); }))
        << c.repository << c.upcall << c.zero;
  }
  // The empty repository got the program's schema.
  EXPECT_TRUE(repository->GetClass("CIM_DiagnosticService"));
}

} // namespace
