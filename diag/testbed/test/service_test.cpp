// Diagnostic services, RunDiagnostic and the factories (synthetic schema).
#include <testbed/DiagService.h>

#include <dlfcn.h>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <testbed/Factories.h>
#include <testbed/Handlers.h>
#include "TestbedFixture.h"
#include "testing/FixedLocalTime.h"
#include "testing/PluginRun.h"

using namespace NQORVTAVIX20;

namespace {

// A test whose outcome the test case chooses.
class TScriptedService : public DiagService {
public:
  // The outcome decides what is written into the record, and the returned code is set separately.
  // A test can therefore tell what the caller gets from the record and what from the return value.
  enum EOutcome { ePass, eFail, eThrow, eSetCaption };
  // The caption is built from the name, so a service P has "P caption" and its record is expected
  // to say "Result for P caption". Names must differ within a test, because ServicePath finds a
  // service by its name.
  TScriptedService(const std::string& name, EOutcome outcome, CMPIUint32 code)
      : DiagService("TEST_DiagService", "TEST_DiagRecord", "TEST_UseOfLog", "", "sys"), fOutcome(outcome), fCode(code) {
    (*this)["Name"] = name;
    (*this)["Caption"] = name + " caption";
  }
  CMPIUint32 RunDiagnostic(DiagUser& user, DiagnosticRecord& record) override {
    // Counted before the outcome is played, so a run that throws counts as well and zero means
    // that the request never reached the service.
    ++runs;
    device = user["DeviceID"];
    switch (fOutcome) {
    case ePass:
      record.pass(1);
      break;
    case eFail:
      record.fail(1, "3", 1, "broken");
      break;
    case eThrow:
      throw std::runtime_error("device vanished");
    case eSetCaption:
      // The caption set here must not survive: the record is expected to carry the one made from
      // the service's caption.
      record["Caption"] = "mine";
      record.pass(0);
      break;
    }
    return fCode;
  }
  int runs = 0;
  std::string device;

private:
  EOutcome fOutcome;
  CMPIUint32 fCode;
};

// Holds the local time still, because record ids and time stamps contain it and are compared as
// exact text. The time is set through a free function, so the destructor has to go back to the
// real clock or later tests would see the fixed one.
class ServiceTest : public testbedtest::BrokerFixture {
protected:
  ServiceTest() { tavixtest::FixLocalTime("20240102030405.000000+000"); }
  ~ServiceTest() override { NQORVTAVIX20::TOSSpecific::UseClock(); }

  InstanceRegistry* R() { return InstanceRegistry::Singleton(); }
  // Gets the path from the instance the registry delivers, as a client would, and not from the
  // model. It returns null if no registered service has the name, and the first match wins.
  CMPIObjectPath* ServicePath(TScriptedService* s) {
    std::vector<CMPIInstance*> found;
    R()->GetCMPIInstances(b, "TEST_DiagService", found);
    for (CMPIInstance* i : found)
      if (StringOf(i, "Name") == (*s)["Name"])
        return CMGetObjectPath(i, nullptr);
    return nullptr;
  }
  // Builds the input of RunDiagnostic, a reference to a device. A null id leaves the DeviceID key
  // out, which is not the same as an empty key.
  CMPIArgs* DeviceArgs(const char* deviceId) {
    CMPIObjectPath* device = CMNewObjectPath(b, "root/cimv2", "TEST_Device", nullptr);
    // CMPIValue is a union used again for each key, so the type constant passed along must name
    // the member written last.
    CMPIValue v;
    v.string = CMNewString(b, "TEST_Device", nullptr);
    CMAddKey(device, "CreationClassName", &v, CMPI_string);
    if (deviceId) {
      v.string = CMNewString(b, deviceId, nullptr);
      CMAddKey(device, "DeviceID", &v, CMPI_string);
    }
    CMPIArgs* in = CMNewArgs(b, nullptr);
    v.ref = device;
    CMAddArg(in, "ManagedElement", &v, CMPI_ref);
    return in;
  }
  // Goes through the request handler, so each call also covers finding the model by its path. With
  // no out arguments given, the handler gets null for them.
  CMPIStatus Invoke(CMPIObjectPath* path, const char* method, CMPIArgs* in, CMPIResult* result,
                    CMPIArgs* out = nullptr) {
    return DiagServiceProviderCommonInvokeMethod(b, nullptr, ctx, result, path, method, in, out);
  }
  std::vector<CMPIInstance*> Records() {
    std::vector<CMPIInstance*> found;
    R()->GetCMPIInstances(b, "TEST_DiagRecord", found);
    return found;
  }
  // A TEST_Device instance as the broker's up-call delivers it.
  CMPIInstance* Device(const CMPIObjectPath* op, const char* id) {
    CMPIInstance* device = CMNewInstance(b, op, nullptr);
    CMPIValue v;
    v.string = CMNewString(b, "TEST_Device", nullptr);
    CMSetProperty(device, "CreationClassName", &v, CMPI_string);
    v.string = CMNewString(b, id, nullptr);
    CMSetProperty(device, "DeviceID", &v, CMPI_string);
    return device;
  }
  // The returned pointer is for reading runs and device afterwards. The registry holds the
  // service, so a test must not delete it.
  TScriptedService* Register(const std::string& name, TScriptedService::EOutcome outcome, CMPIUint32 code = 0) {
    TScriptedService* s = new TScriptedService(name, outcome, code);
    R()->RegisterInstance(b, ctx, s);
    return s;
  }
};

// The service is neither registered nor run, so these values must be in place once it is
// constructed. SystemName is the last argument that TScriptedService hands to its base.
TEST_F(ServiceTest, FixedPropertiesOfAService) {
  TScriptedService s("T", TScriptedService::ePass, 0);
  EXPECT_EQ("2", s["OperationalStatus"]);
  EXPECT_EQ("QORVEX_ComputerSystem", s["SystemCreationClassName"]);
  EXPECT_EQ("TEST_DiagService", s["CreationClassName"]);
  EXPECT_EQ("sys", s["SystemName"]);
  EXPECT_EQ("1", s["Started"]);
  EXPECT_EQ("Automatic", s["StartMode"]);
}

TEST_F(ServiceTest, PassedAndFailedRuns) {
  // The expected map lists only the properties of interest, and others in the record are not
  // compared.
  struct TCase {
    TScriptedService::EOutcome outcome;
    CMPIUint32 code;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {TScriptedService::ePass,
       0,
       {{"LoopsPassed", "1"},
        {"LoopsFailed", "0"},
        {"ErrorCount", "0"},
        {"RecordData", "Test Passed"},
        {"Locale", "en"},
        {"Caption", "Result for P caption"},
        {"ServiceName", "P"},
        {"ManagedElementName", "/dev/st0"},
        {"InstanceID", "TEST_DiagService:P:20240102030405.000000+000"}}},
      {TScriptedService::eFail,
       5,
       {{"LoopsPassed", "0"}, {"LoopsFailed", "1"}, {"ErrorCount", "1"}, {"ErrorCode", "3"}, {"RecordData", "broken"}}},
      {TScriptedService::eSetCaption, 0, {{"Caption", "Result for P2 caption"}, {"LoopsPassed", "0"}}},
  };
  for (const TCase& c : cases) {
    const size_t before = Records().size();
    // The number of records so far makes the names P, P1 and P2. With the clock standing still,
    // the name is what keeps the three ids apart, and the third row expects P2 in its caption for
    // this reason.
    TScriptedService* s = Register(before ? "P" + std::to_string(before) : "P", c.outcome, c.code);
    CMPIResult* result = fBroker.NewResult();
    CMPIStatus st = Invoke(ServicePath(s), "RunDiagnostic", DeviceArgs("/dev/st0"), result);
    // The status says whether the method ran, not how the test went: the failing row returns code
    // 5 and still has the status OK. The code itself travels as the one data item of the result.
    EXPECT_EQ(CMPI_RC_OK, st.rc);
    const TCMPIBroker::TResultContents* got = TCMPIBroker::GetResultContents(result);
    ASSERT_EQ(1u, got->data.size());
    EXPECT_EQ(CMPI_uint32, got->data[0].type);
    EXPECT_EQ(c.code, got->data[0].value.uint32);
    EXPECT_EQ(1u, got->doneCount);
    EXPECT_EQ("/dev/st0", s->device);
    std::vector<CMPIInstance*> records = Records();
    ASSERT_EQ(before + 1, records.size());
    CMPIInstance* record = nullptr;
    // The record is picked by the name of its service, so the check does not depend on the order
    // in which the registry lists records.
    for (CMPIInstance* r : records)
      if (StringOf(r, "ServiceName") == (*s)["Name"])
        record = r;
    ASSERT_NE(nullptr, record);
    for (const auto& e : c.expected) {
      // Properties named here are read as text and the others as uint32. The comparison of the
      // first five letters takes in both ErrorCode and ErrorCount, so the numeric ErrorCount is
      // sorted out again inside. A new text property in the table has to be added here, or its
      // expected text goes to std::stoul, which throws if it finds no number.
      if (e.first == "ServiceName" || e.first == "InstanceID" || e.first.compare(0, 5, "Error") == 0 ||
          e.first == "Caption" || e.first == "RecordData" || e.first == "Locale" || e.first == "ManagedElementName") {
        if (e.first == "ErrorCount") {
          EXPECT_EQ(std::stoul(e.second), CMGetProperty(record, "ErrorCount", nullptr).value.uint32);
          continue;
        }
        EXPECT_EQ(e.second, StringOf(record, e.first.c_str())) << e.first;
      } else {
        EXPECT_EQ(std::stoul(e.second), CMGetProperty(record, e.first.c_str(), nullptr).value.uint32) << e.first;
      }
    }
  }
}

TEST_F(ServiceTest, PassedRecordHasNoErrorCode) {
  TScriptedService* s = Register("P", TScriptedService::ePass);
  Invoke(ServicePath(s), "RunDiagnostic", DeviceArgs("/dev/st0"), fBroker.NewResult());
  ASSERT_EQ(1u, Records().size());
  // The state is a set of flags, hence the test of a single bit. An absent code must read as null
  // and not as a value such as zero.
  EXPECT_TRUE(CMGetProperty(Records()[0], "ErrorCode", nullptr).state & CMPI_nullValue);
  CMPIData stamp = CMGetProperty(Records()[0], "CreationTimeStamp", nullptr);
  EXPECT_EQ("20240102030405.000000+000", Text(CMGetStringFormat(stamp.value.dateTime, nullptr)));
}

TEST_F(ServiceTest, OtherMethodNamesAndRecords) {
  TScriptedService* s = Register("P", TScriptedService::ePass);
  CMPIObjectPath* path = ServicePath(s);
  // One name differs only in letter case and one only by an added letter, so the method name has
  // to match exactly.
  for (const char* name : {"rundiagnostic", "RunDiagnostics", "Other"}) {
    CMPIResult* result = fBroker.NewResult();
    EXPECT_EQ(CMPI_RC_ERR_METHOD_NOT_FOUND, Invoke(path, name, DeviceArgs("/dev/st0"), result).rc) << name;
    EXPECT_TRUE(TCMPIBroker::GetResultContents(result)->data.empty());
  }
  EXPECT_EQ(0, s->runs);
  // A real run is needed first, as it makes the record whose path is then called.
  Invoke(path, "RunDiagnostic", DeviceArgs("/dev/st0"), fBroker.NewResult());
  ASSERT_EQ(1u, Records().size());
  // Records answer no method.
  EXPECT_EQ(
      CMPI_RC_ERR_METHOD_NOT_FOUND,
      Invoke(CMGetObjectPath(Records()[0], nullptr), "RunDiagnostic", DeviceArgs("/dev/st0"), fBroker.NewResult()).rc);
  EXPECT_EQ(1u, Records().size());
}

TEST_F(ServiceTest, BadManagedElementRunsNothing) {
  TScriptedService* s = Register("P", TScriptedService::ePass);
  CMPIObjectPath* path = ServicePath(s);
  CMPIArgs* noArg = CMNewArgs(b, nullptr);
  CMPIArgs* notRef = CMNewArgs(b, nullptr);
  CMPIValue v;
  // The text looks like a device path but is passed as a string. The type of the argument decides,
  // so it is refused like a missing one.
  v.string = CMNewString(b, "TEST_Device.DeviceID=\"x\"", nullptr);
  CMAddArg(notRef, "ManagedElement", &v, CMPI_string);
  // The cast gives the null the same type as the other two elements; with a bare nullptr the
  // compiler could not deduce the type of the list.
  for (CMPIArgs* in : {noArg, notRef, static_cast<CMPIArgs*>(nullptr)}) {
    CMPIResult* result = fBroker.NewResult();
    EXPECT_EQ(CMPI_RC_ERR_INVALID_PARAMETER, Invoke(path, "RunDiagnostic", in, result).rc);
    EXPECT_TRUE(TCMPIBroker::GetResultContents(result)->data.empty());
  }
  EXPECT_EQ(0, s->runs);
  EXPECT_TRUE(Records().empty());
}

TEST_F(ServiceTest, MissingDeviceIdGivesEmptyName) {
  TScriptedService* s = Register("P", TScriptedService::ePass);
  // A device reference without its id is accepted, unlike the missing or mistyped argument above:
  // the run takes place and its record has an empty element name.
  Invoke(ServicePath(s), "RunDiagnostic", DeviceArgs(nullptr), fBroker.NewResult());
  ASSERT_EQ(1u, Records().size());
  EXPECT_EQ("", StringOf(Records()[0], "ManagedElementName"));
}

TEST_F(ServiceTest, ExceptionBecomesFailedStatusWithoutRecord) {
  TScriptedService* s = Register("P", TScriptedService::eThrow);
  CMPIResult* result = fBroker.NewResult();
  CMPIStatus st = Invoke(ServicePath(s), "RunDiagnostic", DeviceArgs("/dev/st0"), result);
  EXPECT_EQ(CMPI_RC_ERR_FAILED, st.rc);
  EXPECT_EQ("device vanished", Text(st.msg));
  // No return code may be delivered, since the service never returned one. The caller learns of
  // the failure from the status, whose message is the text of the exception.
  EXPECT_TRUE(TCMPIBroker::GetResultContents(result)->data.empty());
  EXPECT_TRUE(Records().empty());
}

// Runs in one clock tick number their records on; each run gives back the
// reference of its own record.
TEST_F(ServiceTest, RunsInOneTickKeepEveryRecordAndEachGivesItsOwnBack) {
  TScriptedService* s = Register("P", TScriptedService::ePass);
  CMPIObjectPath* path = ServicePath(s);
  const std::string first = "20240102030405.000000+000", second = "20240102030406.000000+000";
  std::vector<std::string> given;
  // The fifth run goes back to the first tick after one in another. It must continue with :4, so
  // comparing only with the run just before would not be enough to number it.
  for (const std::string& tick : {first, first, first, second, first}) {
    tavixtest::FixLocalTime(tick);
    CMPIArgs* out = CMNewArgs(b, nullptr);
    ASSERT_EQ(CMPI_RC_OK, Invoke(path, "RunDiagnostic", DeviceArgs("/dev/st0"), fBroker.NewResult(), out).rc);
    CMPIStatus rc = {CMPI_RC_OK, nullptr};
    CMPIData record = CMGetArg(out, "DiagnosticRecord", &rc);
    ASSERT_EQ(CMPI_RC_OK, rc.rc);
    ASSERT_EQ(CMPI_ref, record.type);
    // The reference from the out argument is looked up in the registry, so it must lead to a
    // stored record and not merely carry the right text.
    CMPIInstance* found = R()->GetCMPIInstance(b, record.value.ref);
    ASSERT_TRUE(found);
    given.push_back(StringOf(found, "InstanceID"));
  }
  const std::string base = "TEST_DiagService:P:";
  EXPECT_EQ(std::vector<std::string>(
                {base + first, base + first + ":2", base + first + ":3", base + second, base + first + ":4"}),
            given);
  // Records with equal keys replace each other in the registry, so a repeated id would leave fewer
  // than five here.
  EXPECT_EQ(5u, Records().size());
}

// ---- Factories -------------------------------------------------------------

class TTwoServices : public ServiceFactory {
protected:
  // Returns a new array and sets count to its length. The caller frees the array alone, as the
  // services go to the registry. The date and system name are written into the services so that
  // the test can see what CreateServices passed in.
  DiagService** CreateServicesImpl(std::string installDate, std::string systemName, unsigned int& count) override {
    count = 2;
    DiagService** services = new DiagService*[2];
    for (unsigned int i = 0; i < 2; ++i) {
      TScriptedService* s = new TScriptedService("S" + std::to_string(i), TScriptedService::ePass, 0);
      (*s)["InstallDate"] = installDate;
      (*s)["SystemName"] = systemName;
      services[i] = s;
    }
    return services;
  }
};

TEST_F(ServiceTest, FactoriesNumberAssociationsPerDevice) {
  int enumerations = 0;
  fBroker.SetUpcall([&](const CMPIContext*, const CMPIObjectPath* op, std::vector<CMPIInstance*>& out) {
    const std::string cls = Text(CMGetClassName(op, nullptr));
    // The system request returns before the counter is raised, so only the requests for devices
    // are counted.
    if (cls == "QORVEX_ComputerSystem") {
      CMPIInstance* sys = CMNewInstance(b, op, nullptr);
      CMPIValue v;
      v.string = CMNewString(b, "host1", nullptr);
      CMSetProperty(sys, "Name", &v, CMPI_string);
      out.push_back(sys);
      return;
    }
    ++enumerations;
    for (const char* id : {"d0", "d1", "d2"})
      out.push_back(Device(op, id));
  });
  TTwoServices factory;
  unsigned int count = 0;
  DiagService** services = factory.CreateServices(b, ctx, count);
  ASSERT_EQ(2u, count);
  EXPECT_EQ("host1", (*services[0])["SystemName"]);
  EXPECT_EQ("20240102030405.000000+000", (*services[1])["InstallDate"]);
  AvailServiceFactory avail;
  // Each service is registered before its associations are made, because their ServiceProvided
  // must refer to it. The call for each service asks the broker for the devices once, which gives
  // the two enumerations expected below.
  for (unsigned int p = 0; p < count; ++p) {
    R()->RegisterInstance(b, ctx, services[p]);
    avail.CreateAvailableServices(b, ctx, services[p], "TEST_Device", "TEST_Available", p == 0 ? 2 : 1, 100);
  }
  // Frees only the array; the services in it stay with the registry.
  delete[] services;
  EXPECT_EQ(2, enumerations);
  std::vector<CMPIInstance*> found;
  R()->GetCMPIInstances(b, "TEST_Available", found);
  std::vector<unsigned int> orders;
  for (CMPIInstance* a : found) {
    orders.push_back(CMGetProperty(a, "EnumOrder", nullptr).value.uint32);
    EXPECT_EQ(3, CMGetProperty(a, "EstimatedDurationOfService", nullptr).value.uint16);
    EXPECT_EQ(CMPI_ref, CMGetProperty(a, "ServiceProvided", nullptr).type);
    EXPECT_FALSE(CMGetProperty(a, "ServiceProvided", nullptr).state & CMPI_nullValue);
    EXPECT_FALSE(CMGetProperty(a, "UserOfService", nullptr).state & CMPI_nullValue);
  }
  // The order is the number given for the service plus 100 for each device before this one. The
  // first service has 2 and gets 2, 102, 202, the second has 1 and gets 1, 101, 201. Sorted
  // together they keep the entries of one device side by side.
  EXPECT_EQ(std::vector<unsigned int>({1, 2, 101, 102, 201, 202}), orders);
}

// The models made for one provider start, as long as each lives.
std::set<const InstanceImpl*>& Alive() {
  // One set serves all kinds of counted models. A static member of the template would give each
  // instantiation a set of its own.
  static std::set<const InstanceImpl*> alive;
  return alive;
}

// Enters the set once the base is constructed, so a model whose base constructor throws leaves no
// entry behind, and leaves it on destruction.
template <class TModel> class TCounted : public TModel {
public:
  template <class... TArgs> explicit TCounted(TArgs... args) : TModel(args...) { Alive().insert(this); }
  ~TCounted() override { Alive().erase(this); }
};

class TCountedServices : public ServiceFactory {
public:
  // The run goes into the service names, because the registry may still hold services of earlier
  // failed runs, and equal keys would replace those.
  explicit TCountedServices(const std::string& run) : fRun(run) {}

protected:
  DiagService** CreateServicesImpl(std::string, std::string, unsigned int& count) override {
    count = 2;
    DiagService** services = new DiagService*[2];
    for (unsigned int i = 0; i < 2; ++i)
      services[i] = new TCounted<TScriptedService>(fRun + "-" + std::to_string(i), TScriptedService::ePass, 0);
    return services;
  }

private:
  std::string fRun;
};

// The broker's instance factory, failing after a number of instances.
const CMPIBrokerEncFT* gRealFactories = nullptr;
// With a value of n, n instances are made and the next call throws: 0 fails the first one. The
// counter then goes below zero, so only one call fails until it is set again.
int gInstancesBeforeFailure = 0;
CMPIInstance* FailingNewInstance(const CMPIBroker* broker, const CMPIObjectPath* path, CMPIStatus* rc) {
  if (gInstancesBeforeFailure-- == 0)
    throw std::bad_alloc();
  return gRealFactories->newInstance(broker, path, rc);
}

// However far a provider's start gets before a registration throws, every
// model it made is then either the registry's or deleted.
TEST_F(ServiceTest, AProviderStartThatThrowsLeavesNothingBehind) {
  fBroker.SetUpcall([&](const CMPIContext*, const CMPIObjectPath* op, std::vector<CMPIInstance*>& out) {
    if (Text(CMGetClassName(op, nullptr)) != "TEST_Device")
      return;
    for (const char* id : {"d0", "d1"})
      out.push_back(Device(op, id));
  });
  gRealFactories = b->eft;
  // Only this copy of the function table is changed. The devices of the up-call are made through b
  // with the real factory and so do not use up the countdown.
  CMPIBrokerEncFT factories = *b->eft;
  factories.newInstance = FailingNewInstance;
  const CMPIBroker failing = {b->hdl, b->bft, &factories};
  // The run that fails at each instance made in turn, until one completes.
  int failures = 0;
  bool completed = false;
  // Each run lets one more instance through than the run before. The limit of 100 ends the loop if
  // no start ever completes.
  for (int run = 0; run < 100 && !completed; ++run) {
    SCOPED_TRACE(run);
    const std::string name = "R" + std::to_string(run);
    // Models registered by earlier failed runs are still alive, so the final count is taken
    // relative to this one.
    const size_t before = Alive().size();
    TCountedServices services(name);
    // Ownership passes into the call with std::move, so if it throws, the called code or the moved
    // pointers must see to the deletion and nothing is left for the test to free.
    std::unique_ptr<InstanceImpl> settings(new TCounted<DiagServiceSettingData>("TEST_Settings"));
    (*settings)["SettingID"] = name + "-settings";
    std::unique_ptr<InstanceImpl> capabilities(new TCounted<DiagServiceSettingData>("TEST_Settings"));
    (*capabilities)["SettingID"] = name + "-capabilities";
    gInstancesBeforeFailure = run;
    bool threw = false;
    try {
      RegisterProviderInstances(&failing, ctx, services, "TEST_Device", "TEST_Available", std::move(settings),
                                std::move(capabilities));
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    // The registry gives a path only for a model it holds, so a null here means one that is alive
    // without an owner. The set also covers what earlier runs left registered.
    for (const InstanceImpl* model : Alive())
      EXPECT_NE(nullptr, R()->GetObjectPath(model)) << model->getClassName() << " neither registered nor deleted";
    completed = !threw;
    failures += threw;
    if (completed) {
      EXPECT_EQ(before + 4, Alive().size()) << "two services and two settings kept";
    }
  }
  EXPECT_TRUE(completed);
  // A service, its associations, the settings: each registration failed once.
  EXPECT_LE(8, failures);
}

TEST_F(ServiceTest, NoDevicesNoAssociations) {
  TScriptedService* s = Register("P", TScriptedService::ePass);
  AvailServiceFactory avail;
  // No up-call is set, so the broker delivers no devices, and the call has to cope with an empty
  // list.
  avail.CreateAvailableServices(b, ctx, s, "TEST_Device", "TEST_Available", 0, 100);
  std::vector<CMPIInstance*> found;
  R()->GetCMPIInstances(b, "TEST_Available", found);
  EXPECT_TRUE(found.empty());
}

} // namespace

namespace {

// The generated provider entry, in a test provider whose initialisation can
// be told to throw: a factory hands the broker a null interface then, never
// the exception.
class EntryTest : public testbedtest::BrokerFixture {};

TEST_F(EntryTest, AFactoryWhoseInitialisationThrowsGivesNull) {
  // With RTLD_LOCAL the symbols of the library are not offered to others, so the factory is
  // fetched by name. The library stays open, as the factory and the table it returns lie in it.
  void* library = ::dlopen(TESTDRIVES_MODULE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(library) << ::dlerror();
  typedef CMPIInstanceMI* (*TInstanceFactory)(const CMPIBroker*, const CMPIContext*);
  auto factory = reinterpret_cast<TInstanceFactory>(::dlsym(library, "testdrives_Create_InstanceMI"));
  ASSERT_TRUE(factory);
  ::setenv("TAVIX_TEST_DRIVES_THROW", "1", 1);
  // It starts as null, so the later comparison says something only if the call really returned,
  // which the check for no exception makes sure of.
  CMPIInstanceMI* refused = nullptr;
  EXPECT_NO_THROW(refused = factory(b, ctx));
  ::unsetenv("TAVIX_TEST_DRIVES_THROW");
  EXPECT_EQ(nullptr, refused);
  bool said = false;
  // Looks for the message anywhere inside an entry, so other text around it does not matter.
  for (const auto& e : tavixtest::CoreLogEntries(0))
    said = said || e.second.find("testdrives_Create_InstanceMI failed: test drives told to fail") != std::string::npos;
  EXPECT_TRUE(said);
  // Without the fault the same factory gives its table.
  CMPIInstanceMI* mi = factory(b, ctx);
  // The library was not loaded again, so a failed initialisation must leave it in a state from
  // which a second attempt succeeds.
  ASSERT_TRUE(mi);
  // Made a std::string so that the texts are compared; two plain character pointers would be
  // compared by address.
  EXPECT_EQ(std::string("instancetestdrives"), mi->ft->miName);
}

} // namespace
