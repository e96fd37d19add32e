// Registry, object path texts and the request handlers (synthetic schema).
#include <testbed/InstanceModel.h>

#include <testbed/DiagInstances.h>
#include <testbed/Handlers.h>
#include "TestbedFixture.h"

using namespace NQORVTAVIX20;

namespace {

// Puts hand-built models into the registry and asks for them back, directly and through the
// request handlers. R() gives one shared registry, so the exact counts and label lists in the
// tests hold only if it starts each test without records of the classes used here.
class RegistryTest : public testbedtest::BrokerFixture {
protected:
  InstanceRegistry* R() { return InstanceRegistry::Singleton(); }
  // Builds the association but does not register it. The label goes into both reference texts, so
  // two calls with the same label describe the same pairing and can differ only in EnumOrder. The
  // caller hands the pointer to RegisterInstance and no test here deletes it.
  InstanceImpl* Available(const std::string& label, const char* order) {
    InstanceImpl* a = new AvailableDiagnosticService("TEST_Available");
    (*a)["ServiceProvided"] = "TEST_DiagService.CreationClassName=\"TEST_DiagService\",Name=\"" + label +
                              "\",SystemCreationClassName=\"S\",SystemName=\"n\"";
    (*a)["UserOfService"] = "TEST_Device.CreationClassName=\"TEST_Device\",DeviceID=\"" + label + "\"";
    (*a)["Label"] = label;
    // A null order leaves the property out altogether; the sort tests use this for a record that
    // has no EnumOrder.
    if (order)
      (*a)["EnumOrder"] = order;
    return a;
  }
  // Keeps the order in which the registry delivers the instances and sorts nothing, so comparing
  // the result with a list checks order as well as content.
  std::vector<std::string> Labels(const std::string& cls) {
    std::vector<CMPIInstance*> found;
    R()->GetCMPIInstances(b, cls, found);
    std::vector<std::string> labels;
    for (CMPIInstance* i : found)
      labels.push_back(StringOf(i, "Label"));
    return labels;
  }
  // The path has a class but no keys. That is enough to enumerate a class, while a lookup of a
  // single instance with it finds nothing.
  CMPIObjectPath* Path(const std::string& cls) { return CMNewObjectPath(b, "root/cimv2", cls.c_str(), nullptr); }
};

// The gate a test passes before it opens its device for writing: only the
// exact device of an association of the asked class to the exact service.
TEST_F(RegistryTest, AServiceIsAvailableOnlyForTheDevicesItsAssociationsName) {
  // Name is the only part that varies, so a row that must not match differs in the name alone and
  // not in some other key.
  auto service = [](const std::string& name) {
    return "TEST_DiagService.CreationClassName=\"TEST_DiagService\",Name=\"" + name +
           "\",SystemCreationClassName=\"S\",SystemName=\"n\"";
  };
  // Each offer uses a service and a device of its own. A question can then mix the service of one
  // record with the device of another, both known to the registry but not paired there.
  auto offer = [&](const std::string& cls, const std::string& test, const std::string& device) {
    InstanceImpl* a = new AvailableDiagnosticService(cls);
    (*a)["ServiceProvided"] = service(test);
    (*a)["UserOfService"] = "TEST_Device.CreationClassName=\"TEST_Device\",DeviceID=\"" + device + "\"";
    R()->RegisterInstance(b, ctx, a);
  };
  offer("TEST_Available", "PassTest", "/dev/sg0");
  offer("TEST_Available", "OtherTest", "/dev/sg1");
  offer("TEST_OtherAvailable", "ForeignTest", "/dev/sg2");
  // The rows change parts of a registered pairing. The class matches in any letter case, while
  // service path and device id must match exactly: /dev/sg and /dev/sg0/ both fail against
  // /dev/sg0, so neither a prefix nor a longer text is enough. OtherTest with /dev/sg0 is false
  // although both are registered, because no single record holds the two.
  const struct {
    const char* what;
    std::string assocClass, servicePath, deviceId;
    bool available;
  } cases[] = {
      {"the offered pairing", "TEST_Available", service("PassTest"), "/dev/sg0", true},
      {"class names match in any case", "test_available", service("PassTest"), "/dev/sg0", true},
      {"another pairing of the same class", "TEST_Available", service("OtherTest"), "/dev/sg1", true},
      {"the wrong service", "TEST_Available", service("OtherTest"), "/dev/sg0", false},
      {"a service path differing in case", "TEST_Available", service("passtest"), "/dev/sg0", false},
      {"a device id differing in case", "TEST_Available", service("PassTest"), "/DEV/SG0", false},
      {"a device id with a trailing /", "TEST_Available", service("PassTest"), "/dev/sg0/", false},
      {"a device id without its last character", "TEST_Available", service("PassTest"), "/dev/sg", false},
      {"an association of another class", "TEST_OtherAvailable", service("PassTest"), "/dev/sg0", false},
      {"that class's own pairing", "TEST_OtherAvailable", service("ForeignTest"), "/dev/sg2", true},
      {"its pairing asked of the first class", "TEST_Available", service("ForeignTest"), "/dev/sg2", false},
      {"an unregistered association class", "TEST_Nothing", service("PassTest"), "/dev/sg0", false},
      {"an unregistered device", "TEST_Available", service("PassTest"), "/dev/sg9", false},
      {"no device id", "TEST_Available", service("PassTest"), "", false},
      {"no service path", "TEST_Available", "", "/dev/sg0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.available, R()->IsServiceAvailableFor(c.assocClass, c.servicePath, c.deviceId)) << c.what;
  // An association registered after the questions counts from then on.
  offer("TEST_Available", "PassTest", "/dev/sg9");
  // The table asked about /dev/sg9 and got false. The same question must now give true, so an
  // earlier refusal may not be remembered.
  EXPECT_TRUE(R()->IsServiceAvailableFor("TEST_Available", service("PassTest"), "/dev/sg9"));
  // The new record shares the service with the first offer but names another device, so it stands
  // beside that record and does not replace it.
  EXPECT_TRUE(R()->IsServiceAvailableFor("TEST_Available", service("PassTest"), "/dev/sg0"));
}

// What is cut is the part up to the colon that ends the namespace, with a host in front of it if
// there is one. The colon inside the quoted key value "a:b" must survive, so cutting at any colon
// would be wrong, and a slash without a colon, as in a/b.c, cuts nothing.
TEST(CMPIUtil, StripObjectPath) {
  struct TCase {
    const char* text;
    const char* stripped;
  } cases[] = {{"root/cimv2:CIM_X", "CIM_X"},
               {"CIM_X", "CIM_X"},
               {"CIM_X.K=\"a:b\"", "CIM_X.K=\"a:b\""},
               {"a/b.c", "a/b.c"},
               {"//host/root/cimv2:CIM_X.K=\"1\"", "CIM_X.K=\"1\""}};
  for (const TCase& c : cases)
    EXPECT_EQ(c.stripped, CMPIUtil::StripObjectPath(c.text)) << c.text;
}

TEST(CMPIUtil, ParseObjectPath) {
  // Malformed text gives a partial result and no error. An unclosed value or a key without a value
  // is dropped while the class name stays, an empty key name is kept, and of A="1",A="2" the later
  // value wins. The blank after the comma in the first row must not become part of the key
  // DeviceID.
  struct TCase {
    std::string text;
    std::string cls;
    std::map<std::string, std::string> keys;
  } cases[] = {
      {"root/cimv2:QORVEX_SCSITapeDrive.CreationClassName=\"QORVEX_SCSITapeDrive\", DeviceID=\"/dev/st0\"",
       "QORVEX_SCSITapeDrive",
       {{"CreationClassName", "QORVEX_SCSITapeDrive"}, {"DeviceID", "/dev/st0"}}},
      {"NoDot", "NoDot", {}},
      {"C.K=\"open", "C", {}},
      {"C.K", "C", {}},
      {"C.A=\"1\",A=\"2\",", "C", {{"A", "2"}}},
      {"C.=\"v\"", "C", {{"", "v"}}},
  };
  for (TCase& c : cases) {
    // Each row gets a fresh model, so keys parsed from an earlier row cannot appear in this
    // comparison.
    ParseInstanceImpl m;
    CMPIUtil::ParseObjectPath(c.text, m);
    EXPECT_EQ(c.cls, m.getClassName()) << c.text;
    // Copying the properties into a plain map compares the whole set, so an unexpected key fails
    // the row just as a missing one does.
    const std::map<std::string, std::string> got(m.begin(), m.end());
    EXPECT_EQ(c.keys, got) << c.text;
  }
}

TEST(InstanceImpl, PrintCopyAndBaseMethod) {
  ParseInstanceImpl m;
  m.setClassName("C");
  m["A"] = "1";
  // Merely naming the property creates it with an empty value, which is why print gives B a line
  // with nothing after its tabs.
  m["B"];
  testing::internal::CaptureStdout();
  m.print();
  EXPECT_EQ("A\t\t1\nB\t\t\n\n", testing::internal::GetCapturedStdout());
  ParseInstanceImpl copy(m);
  EXPECT_EQ("", copy.getClassName());
  EXPECT_EQ("1", copy["A"]);
  // Everything but the method name is null here, so the base implementation has to answer without
  // using the broker, the result or the path.
  EXPECT_EQ(CMPI_RC_ERR_METHOD_NOT_FOUND,
            m.invokeMethod(nullptr, nullptr, nullptr, nullptr, "Anything", nullptr, nullptr).rc);
}

TEST_F(RegistryTest, PathTextUndoesEscapes) {
  ParseInstanceImpl m;
  m.setClassName("TEST_Device");
  m["CreationClassName"] = "TEST_Device";
  // In memory the id is the five characters a, backslash, b, quote, c. The expected path text
  // shows them bare between the quotes of the key value, and the log line has the same form.
  m["DeviceID"] = "a\\b\"c";
  // A copy takes the properties only.
  ParseInstanceImpl* copy = new ParseInstanceImpl(m);
  // Without this the copy would be registered with an empty class name and the lookup by
  // TEST_Device would not find it.
  copy->setClassName("TEST_Device");
  R()->RegisterInstance(b, ctx, copy);
  std::vector<CMPIInstance*> found;
  R()->GetCMPIInstances(b, "TEST_Device", found);
  ASSERT_EQ(1u, found.size());
  EXPECT_EQ("TEST_Device.CreationClassName=\"TEST_Device\",DeviceID=\"a\\b\"c\"",
            CMPIUtil::GetObjectPathString(CMGetObjectPath(found[0], nullptr)));
  EXPECT_TRUE(Logged(">>>>> Registered TEST_Device.CreationClassName=\"TEST_Device\",DeviceID=\"a\\b\"c\""));
}

TEST_F(RegistryTest, SameKeysReplaceClassesIgnoreCase) {
  R()->RegisterInstance(b, ctx, Available("one", "1"));
  // The pointer is kept because the model is asked for its path after registration, so the
  // registry must keep this very object alive.
  InstanceImpl* later = Available("one", "5");
  R()->RegisterInstance(b, ctx, later);
  EXPECT_EQ(std::vector<std::string>({"one"}), Labels("test_available"));
  std::vector<CMPIInstance*> found;
  R()->GetCMPIInstances(b, "TEST_AVAILABLE", found);
  ASSERT_EQ(1u, found.size());
  // The value 5 shows that the second record replaced the first. The model holds it as text and
  // the built instance delivers it as a uint32.
  EXPECT_EQ(5u, CMGetProperty(found[0], "EnumOrder", nullptr).value.uint32);
  EXPECT_FALSE(later->getObjectPath().empty());
}

// Compared as text the orders would run 10, 101, 9 and give c, a, b. As numbers they run 9, 10,
// 101 and give b, c, a, which also differs from the order of registration.
TEST_F(RegistryTest, EnumOrderSortsNumerically) {
  R()->RegisterInstance(b, ctx, Available("a", "101"));
  R()->RegisterInstance(b, ctx, Available("b", "9"));
  R()->RegisterInstance(b, ctx, Available("c", "10"));
  EXPECT_EQ(std::vector<std::string>({"b", "c", "a"}), Labels("TEST_Available"));
}

// The numbered records come first, c with 1 and then a with 5. Those without a number follow, b
// before d, as their paths sort.
TEST_F(RegistryTest, MissingEnumOrderSortsLastInPathOrder) {
  R()->RegisterInstance(b, ctx, Available("a", "5"));
  R()->RegisterInstance(b, ctx, Available("b", nullptr));
  R()->RegisterInstance(b, ctx, Available("c", "1"));
  R()->RegisterInstance(b, ctx, Available("d", nullptr));
  EXPECT_EQ(std::vector<std::string>({"c", "a", "b", "d"}), Labels("TEST_Available"));
}

// Here a, the first record by path, has no EnumOrder, and the numbers of the others are then
// ignored: b with 9 stays ahead of c with 1. In the test above a has a number, and the list is
// sorted.
TEST_F(RegistryTest, FirstRecordWithoutEnumOrderKeepsPathOrder) {
  R()->RegisterInstance(b, ctx, Available("a", nullptr));
  R()->RegisterInstance(b, ctx, Available("b", "9"));
  R()->RegisterInstance(b, ctx, Available("c", "1"));
  EXPECT_EQ(std::vector<std::string>({"a", "b", "c"}), Labels("TEST_Available"));
}

TEST_F(RegistryTest, LookupsAddNothing) {
  R()->RegisterInstance(b, ctx, Available("a", "1"));
  CMPIObjectPath* unknown = Path("TEST_Available");
  // The two misses are told apart in the log: here the class is known but the path is not, while
  // for TEST_Device below there is no container for the class at all.
  EXPECT_EQ(nullptr, R()->GetCMPIInstance(b, unknown));
  EXPECT_TRUE(Logged("Didn't find instance"));
  EXPECT_EQ(nullptr, R()->GetCMPIInstance(b, Path("TEST_Device")));
  EXPECT_TRUE(Logged(" Couldn't find instanceContainer"));
  EXPECT_EQ(CMPI_RC_ERR_NOT_FOUND,
            R()->InvokeMethod(b, ctx, fBroker.NewResult(), unknown, "RunDiagnostic", nullptr, nullptr).rc);
  // A lookup that created an entry for the unknown path would show up here as a second label, and
  // one that created a container would be followed by an instance of TEST_Device below.
  EXPECT_EQ(std::vector<std::string>({"a"}), Labels("TEST_Available"));
  std::vector<CMPIInstance*> none;
  R()->GetCMPIInstances(b, "TEST_Device", none);
  EXPECT_TRUE(none.empty());
}

TEST_F(RegistryTest, SystemNameWithoutSystems) {
  EXPECT_EQ("", CMPIUtil::GetSystemName(b, ctx));
  fBroker.SetUpcall([&](const CMPIContext*, const CMPIObjectPath*, std::vector<CMPIInstance*>& out) {
    // The system instance is delivered without a Name, so the up-call succeeds and the name is
    // still empty. A missing property has to read as empty text here.
    out.push_back(CMNewInstance(b, Path("QORVEX_ComputerSystem"), nullptr));
  });
  EXPECT_EQ("", CMPIUtil::GetSystemName(b, ctx));
}

// ---- Handlers -------------------------------------------------------------

TEST_F(RegistryTest, EnumerationHandlers) {
  R()->RegisterInstance(b, ctx, Available("a", "2"));
  R()->RegisterInstance(b, ctx, Available("b", "1"));
  R()->RegisterInstance(b, ctx, Available("c", "3"));
  CMPIResult* names = fBroker.NewResult();
  EXPECT_EQ(CMPI_RC_OK, DiagServiceProviderCommonEnumInstanceNames(b, nullptr, ctx, names, Path("test_available")).rc);
  const TCMPIBroker::TResultContents* n = TCMPIBroker::GetResultContents(names);
  ASSERT_EQ(3u, n->objectPaths.size());
  EXPECT_EQ(1u, n->doneCount);
  // b was registered second but has EnumOrder 1, so its path comes first: the handler keeps the
  // order of the registry.
  EXPECT_NE(std::string::npos, CMPIUtil::GetObjectPathString(n->objectPaths[0]).find("\"b\""));

  CMPIResult* all = fBroker.NewResult();
  EXPECT_EQ(CMPI_RC_OK,
            DiagServiceProviderCommonEnumInstances(b, nullptr, ctx, all, Path("TEST_AVAILABLE"), nullptr).rc);
  EXPECT_EQ(3u, TCMPIBroker::GetResultContents(all)->instances.size());

  // Instances are found under their own class only.
  CMPIResult* super = fBroker.NewResult();
  DiagServiceProviderCommonEnumInstances(b, nullptr, ctx, super, Path("CIM_DiagnosticService"), nullptr);
  EXPECT_TRUE(TCMPIBroker::GetResultContents(super)->instances.empty());
  // A class without instances is no error for an enumeration. The result stays empty but is still
  // completed once, unlike a failed lookup of a single instance, which leaves it uncompleted.
  EXPECT_EQ(1u, TCMPIBroker::GetResultContents(super)->doneCount);
}

TEST_F(RegistryTest, GetInstanceHandler) {
  R()->RegisterInstance(b, ctx, Available("a", "2"));
  std::vector<CMPIInstance*> found;
  R()->GetCMPIInstances(b, "TEST_Available", found);
  CMPIObjectPath* path = CMGetObjectPath(found[0], nullptr);
  CMPIResult* r = fBroker.NewResult();
  EXPECT_EQ(CMPI_RC_OK, DiagServiceProviderCommonGetInstance(b, nullptr, ctx, r, path, nullptr).rc);
  EXPECT_EQ(1u, TCMPIBroker::GetResultContents(r)->instances.size());

  // Another letter case in a key value is another path.
  CMPIObjectPath* other = Path("TEST_Available");
  CMPIValue v;
  // The service reference is taken unchanged from the registered instance, so the path differs
  // from the registered one only in the DeviceID, "A" instead of "a".
  v.ref = CMGetProperty(found[0], "ServiceProvided", nullptr).value.ref;
  CMAddKey(other, "ServiceProvided", &v, CMPI_ref);
  CMPIObjectPath* device = CMNewObjectPath(b, "root/cimv2", "TEST_Device", nullptr);
  v.string = CMNewString(b, "TEST_Device", nullptr);
  CMAddKey(device, "CreationClassName", &v, CMPI_string);
  v.string = CMNewString(b, "A", nullptr);
  CMAddKey(device, "DeviceID", &v, CMPI_string);
  v.ref = device;
  CMAddKey(other, "UserOfService", &v, CMPI_ref);
  CMPIResult* miss = fBroker.NewResult();
  CMPIStatus st = DiagServiceProviderCommonGetInstance(b, nullptr, ctx, miss, other, nullptr);
  EXPECT_EQ(CMPI_RC_ERR_FAILED, st.rc);
  EXPECT_EQ("Could not find or construct instance", Text(st.msg));
  EXPECT_EQ(0u, TCMPIBroker::GetResultContents(miss)->doneCount);
}

TEST_F(RegistryTest, RefusedRequests) {
  CMPIObjectPath* p = Path("TEST_Available");
  CMPIResult* r = fBroker.NewResult();
  // The path has no keys and the instance is null, so the refusal may not depend on usable
  // arguments.
  EXPECT_EQ(CMPI_RC_ERR_NOT_SUPPORTED, DiagServiceProviderCommonCreateInstance(b, nullptr, ctx, r, p, nullptr).rc);
  EXPECT_EQ(CMPI_RC_ERR_NOT_SUPPORTED,
            DiagServiceProviderCommonModifyInstance(b, nullptr, ctx, r, p, nullptr, nullptr).rc);
  EXPECT_EQ(CMPI_RC_ERR_NOT_SUPPORTED, DiagServiceProviderCommonDeleteInstance(b, nullptr, ctx, r, p).rc);
  EXPECT_EQ(CMPI_RC_ERR_NOT_SUPPORTED, DiagServiceProviderCommonExecQuery(b, nullptr, ctx, r, p, "q", "l").rc);
  EXPECT_EQ(CMPI_RC_ERR_NOT_SUPPORTED,
            DiagServiceProviderCommonReferences(b, nullptr, ctx, r, p, nullptr, nullptr, nullptr).rc);
  EXPECT_EQ(CMPI_RC_ERR_NOT_SUPPORTED,
            DiagServiceProviderCommonReferenceNames(b, nullptr, ctx, r, p, nullptr, nullptr).rc);
  EXPECT_EQ(CMPI_RC_OK, DiagServiceProviderCommonCleanup(b, nullptr, ctx, 1).rc);
  EXPECT_EQ(CMPI_RC_OK, DiagServiceProviderCommonMethodCleanup(b, nullptr, ctx, 1).rc);
  EXPECT_EQ(CMPI_RC_OK, DiagServiceProviderCommonAssociationCleanup(b, nullptr, ctx, 1).rc);
  const TCMPIBroker::TResultContents* c = TCMPIBroker::GetResultContents(r);
  // The same result went through all six refused requests, so a zero here shows that none of them
  // completed it.
  EXPECT_EQ(0u, c->doneCount);
}

TEST_F(RegistryTest, Associators) {
  R()->RegisterInstance(b, ctx, Available("a", "2"));
  // This record has the lower EnumOrder but refers to device b, so it must not appear in any
  // answer for device a.
  R()->RegisterInstance(b, ctx, Available("b", "1"));
  CMPIObjectPath* device = CMNewObjectPath(b, "root/cimv2", "TEST_Device", nullptr);
  CMPIValue v;
  v.string = CMNewString(b, "TEST_Device", nullptr);
  CMAddKey(device, "CreationClassName", &v, CMPI_string);
  v.string = CMNewString(b, "a", nullptr);
  CMAddKey(device, "DeviceID", &v, CMPI_string);

  // The role must be the reference through which the record points at the device: Label exists but
  // is no such reference and Missing does not exist, so both give nothing. A resultRole of Label
  // does not narrow the answer. A null association class gives an empty result and does not stand
  // for all classes.
  struct TCase {
    const char* assoc;
    const char* resultClass;
    const char* role;
    const char* resultRole;
    size_t count;
  } cases[] = {
      {"TEST_Available", nullptr, nullptr, nullptr, 1},
      {"test_available", "CIM_DiagnosticService", "UserOfService", "ServiceProvided", 1},
      {"TEST_Available", nullptr, "Label", nullptr, 0},
      {"TEST_Available", nullptr, "Missing", nullptr, 0},
      {"TEST_Available", "QORVEX_ComputerSystem", nullptr, nullptr, 0},
      {"TEST_Available", nullptr, nullptr, "Label", 1},
      {"CIM_DiagnosticService", nullptr, nullptr, nullptr, 0},
      {nullptr, nullptr, nullptr, nullptr, 0},
  };
  for (const TCase& c : cases) {
    CMPIResult* r = fBroker.NewResult();
    CMPIResult* names = fBroker.NewResult();
    EXPECT_EQ(CMPI_RC_OK, DiagServiceProviderCommonAssociators(b, nullptr, ctx, r, device, c.assoc, c.resultClass,
                                                               c.role, c.resultRole, nullptr)
                              .rc);
    EXPECT_EQ(CMPI_RC_OK, DiagServiceProviderCommonAssociatorNames(b, nullptr, ctx, names, device, c.assoc,
                                                                   c.resultClass, c.role, c.resultRole)
                              .rc);
    const TCMPIBroker::TResultContents* got = TCMPIBroker::GetResultContents(r);
    EXPECT_EQ(c.count, got->instances.size()) << (c.assoc ? c.assoc : "-") << " " << (c.role ? c.role : "-");
    EXPECT_EQ(c.count, TCMPIBroker::GetResultContents(names)->objectPaths.size());
    EXPECT_EQ(1u, got->doneCount);
    if (c.count) {
      // The label ties the answer to the record for device a, which the count of one alone would
      // not show.
      EXPECT_EQ("a", StringOf(got->instances[0], "Label"));
    }
  }
}

} // namespace
