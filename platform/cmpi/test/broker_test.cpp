// The in-process broker over a small synthetic schema.
#include <cmpi/Broker.h>
#include <cmpi/Guard.h>
#include <cmpi/ObjectPathHost.h>

#include <cstdlib>
#include <functional>
#include <cstring>
#include <new>
#include <gtest/gtest.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/CIMReference.h>
#include <tavixcore/Console.h>
#include <tavixcore/Logger.h>
#include <tavixcore/RootObject.h>
#include <tavixcore/TAVIXException.h>
#include "testing/AllocationCount.h"
#include "testing/CimXmlNamespace.h"
#include "testing/FixedLocalTime.h"

using namespace NQORVTAVIX20;

namespace {

// Tests an in-process CMPI broker through the C macros a provider would call, over a schema built
// from CIM-XML text. The fixture parses the schema, hands it to the broker and keeps the broker's
// function table. Most tests then open a TRequest, whose arena holds the objects made while it is
// open, and build paths, instances, arrays and dates inside it. Status variables are often preset
// to the opposite of the expected outcome, so a call that leaves its status unfilled is noticed.
// The later tests make provider functions and the broker's own calls throw, and check that a
// status or a null comes back. Environment, console writer and log belong to the whole process, so
// tests clear or restore what they depend on.
const char kQualifiers[] =
    "<DECLGROUP>\n"
    "<QUALIFIER.DECLARATION NAME=\"Key\" TYPE=\"boolean\" OVERRIDABLE=\"false\"><VALUE>false</VALUE>"
    "<SCOPE PROPERTY=\"true\" REFERENCE=\"true\"/></QUALIFIER.DECLARATION>\n"
    "<QUALIFIER.DECLARATION NAME=\"Association\" TYPE=\"boolean\" OVERRIDABLE=\"false\"><VALUE>false</VALUE>"
    "<SCOPE ASSOCIATION=\"true\"/></QUALIFIER.DECLARATION>\n";

// Overrides the declared default of false, which is what turns the property carrying it into a
// key. The declaration says OVERRIDABLE="false", so the mark is meant to hold in subclasses too.
const char kKey[] = "<QUALIFIER NAME=\"Key\" TYPE=\"boolean\"><VALUE>true</VALUE></QUALIFIER>";

// Base(Id key, Count uint16, Flags uint16[], When datetime, Ok boolean,
// Name string, Other ref to Base), Sub : Base (Extra string),
// Link association (Left, Right refs to Base, both keys).
std::string FixtureSchema() {
  std::string k = kKey;
  // kQualifiers opens the DECLGROUP that the last literal here closes, so neither part is
  // well-formed XML alone. Base must come before Sub, which names it as superclass. Multi declares
  // its keys as b, A, c, D, neither sorted nor in one letter case, so that CanonicalPathText can
  // tell sorted output from declaration order.
  return std::string(kQualifiers) +
         "<VALUE.OBJECT><CLASS NAME=\"Base\">"
         "<PROPERTY NAME=\"Id\" TYPE=\"string\">" +
         k +
         "</PROPERTY>"
         "<PROPERTY NAME=\"Count\" TYPE=\"uint16\"/>"
         "<PROPERTY.ARRAY NAME=\"Flags\" TYPE=\"uint16\"/>"
         "<PROPERTY NAME=\"When\" TYPE=\"datetime\"/>"
         "<PROPERTY NAME=\"Ok\" TYPE=\"boolean\"/>"
         "<PROPERTY NAME=\"Name\" TYPE=\"string\"/>"
         "<PROPERTY.REFERENCE NAME=\"Other\" REFERENCECLASS=\"Base\"/>"
         "</CLASS></VALUE.OBJECT>\n"
         "<VALUE.OBJECT><CLASS NAME=\"Sub\" SUPERCLASS=\"Base\">"
         "<PROPERTY NAME=\"Extra\" TYPE=\"string\"/>"
         "</CLASS></VALUE.OBJECT>\n"
         "<VALUE.OBJECT><CLASS NAME=\"Multi\">"
         "<PROPERTY NAME=\"b\" TYPE=\"string\">" +
         k +
         "</PROPERTY>"
         "<PROPERTY NAME=\"A\" TYPE=\"uint32\">" +
         k +
         "</PROPERTY>"
         "<PROPERTY NAME=\"c\" TYPE=\"boolean\">" +
         k +
         "</PROPERTY>"
         "<PROPERTY.REFERENCE NAME=\"D\" REFERENCECLASS=\"Base\">" +
         k +
         "</PROPERTY.REFERENCE>"
         "</CLASS></VALUE.OBJECT>\n"
         "</DECLGROUP>\n";
}

// Each test runs on a fresh fixture, hence on its own schema and broker. A test opens its TRequest
// itself, because several need to control when the request ends.
class BrokerTest : public ::testing::Test {
protected:
  // The fixed host name makes path texts predictable on any machine. Setting it after the broker
  // is built is soon enough, since the host is looked up when a path is made: the host setting
  // test changes it later still and sees the change.
  BrokerTest() : fSchema(tavixtest::NamespaceFromCimXml(FixtureSchema())), fBroker(fSchema) {
    setenv("TAVIX_OBJECTPATH_HOSTNAME", "testhost", 1);
    b = fBroker.GetBroker();
  }
  ~BrokerTest() override { unsetenv("TAVIX_OBJECTPATH_HOSTNAME"); }

  // Passes no status, so a failure shows solely as a null return. The path carries no keys;
  // callers set key properties on the instance afterwards.
  CMPIInstance* New(const char* cls) {
    CMPIObjectPath* op = CMNewObjectPath(b, "root/cimv2", cls, nullptr);
    return CMNewInstance(b, op, nullptr);
  }
  static std::string Text(CMPIString* s) { return TCMPIBroker::ToText(s); }
  static std::string PathText(const CMPIObjectPath* op) { return Text(CMObjectPathToString(op, nullptr)); }
  // Returns void because ASSERT_EQ needs that. A failed assertion leaves this helper but not the
  // calling test, which runs on with the failure recorded.
  void SetString(CMPIInstance* i, const char* name, const char* text) {
    CMPIValue v;
    v.string = CMNewString(b, text, nullptr);
    ASSERT_EQ(CMPI_RC_OK, CMSetProperty(i, name, &v, CMPI_string).rc);
  }

  // Must stay declared before fBroker: members are initialised in declaration order, and the
  // broker's constructor is given this schema.
  boost::shared_ptr<ICIMNamespace> fSchema;
  TCMPIBroker fBroker;
  // Borrowed from fBroker, so it is valid just as long as the fixture.
  const CMPIBroker* b;
};

// An instance starts with all properties of its class and its superclass present, each typed but
// null. Sub therefore counts 8: seven from Base and its own Extra.
TEST_F(BrokerTest, NewInstanceHoldsEveryDeclaredPropertyAsTypedNull) {
  TCMPIBroker::TRequest request(fBroker);
  CMPIInstance* inst = New("Sub");
  ASSERT_NE(nullptr, inst);
  ASSERT_NE(nullptr, inst->hdl);
  CMPIStatus rc = {CMPI_RC_ERR_FAILED, nullptr};
  EXPECT_EQ(8u, CMGetPropertyCount(inst, &rc));
  EXPECT_EQ(CMPI_RC_OK, rc.rc);

  // Several names differ in case from the schema ("count", "FLAGS", "extra"), since lookup ignores
  // case. A declared but unset property answers OK with its type; an undeclared one answers
  // CMPI_null and an error. Both carry the null state, so the status is what separates them.
  struct TCase {
    const char* name;
    CMPIType type;
    CMPIrc rc;
  } cases[] = {
      {"Id", CMPI_string, CMPI_RC_OK},
      {"count", CMPI_uint16, CMPI_RC_OK},
      {"FLAGS", CMPI_uint16 | CMPI_ARRAY, CMPI_RC_OK},
      {"When", CMPI_dateTime, CMPI_RC_OK},
      {"Ok", CMPI_boolean, CMPI_RC_OK},
      {"Other", CMPI_ref, CMPI_RC_OK},
      {"extra", CMPI_string, CMPI_RC_OK},
      {"Undeclared", CMPI_null, CMPI_RC_ERR_NO_SUCH_PROPERTY},
  };
  for (const TCase& c : cases) {
    // Reset on every pass, or the OK of the previous property would hide a call that left the
    // status alone.
    rc.rc = CMPI_RC_ERR_FAILED;
    CMPIData d = CMGetProperty(inst, c.name, &rc);
    EXPECT_EQ(c.type, d.type) << c.name;
    EXPECT_EQ(c.rc, rc.rc) << c.name;
    // Tests the one bit, leaving room for other state flags beside it.
    EXPECT_TRUE(d.state & CMPI_nullValue) << c.name;
  }
  CMPIValue v;
  v.uint16 = 3;
  // Writing is refused as reading is: a property the class lacks is not added on the fly.
  EXPECT_EQ(CMPI_RC_ERR_NO_SUCH_PROPERTY, CMSetProperty(inst, "Undeclared", &v, CMPI_uint16).rc);
  // An unknown class gives no instance.
  rc.rc = CMPI_RC_OK;
  // The unknown class is reported when the instance is made. The status was set to OK just before,
  // so NOT_FOUND must come from that call.
  CMPIObjectPath* op = CMNewObjectPath(b, "root/cimv2", "NoSuchClass", nullptr);
  EXPECT_EQ(nullptr, CMNewInstance(b, op, &rc));
  EXPECT_EQ(CMPI_RC_ERR_NOT_FOUND, rc.rc);
}

// A written value is converted to the declared type or refused as a whole; a refused write leaves
// the earlier value in place.
TEST_F(BrokerTest, SetPropertyConvertsOrRefuses) {
  TCMPIBroker::TRequest request(fBroker);
  CMPIInstance* inst = New("Base");
  CMPIValue v;

  // Text to the declared number, number to number.
  v.string = CMNewString(b, "12", nullptr);
  EXPECT_EQ(CMPI_RC_OK, CMSetProperty(inst, "Count", &v, CMPI_string).rc);
  CMPIData d = CMGetProperty(inst, "Count", nullptr);
  EXPECT_EQ(CMPI_uint16, d.type);
  EXPECT_EQ(12, d.value.uint16);
  // 70000 is beyond the uint16 maximum of 65535. Plain truncation would store 70000 - 65536 =
  // 4464; the write must fail instead, and the next read still gives 12.
  v.uint32 = 70000;
  EXPECT_EQ(CMPI_RC_ERR_INVALID_PARAMETER, CMSetProperty(inst, "Count", &v, CMPI_uint32).rc);
  EXPECT_EQ(12, CMGetProperty(inst, "Count", nullptr).value.uint16);
  v.string = CMNewString(b, "twelve", nullptr);
  EXPECT_EQ(CMPI_RC_ERR_INVALID_PARAMETER, CMSetProperty(inst, "Count", &v, CMPI_string).rc);
  // CMPI_chars passes a bare C string where CMPI_string passes a CMPIString object. The cast is
  // there because the union member is a non-const pointer.
  v.chars = const_cast<char*>("7");
  EXPECT_EQ(CMPI_RC_OK, CMSetProperty(inst, "Count", &v, CMPI_chars).rc);
  EXPECT_EQ(7, CMGetProperty(inst, "Count", nullptr).value.uint16);

  // A NULL ref, datetime or string is a null value.
  struct TNull {
    const char* name;
    CMPIType type;
  } nulls[] = {{"Other", CMPI_ref}, {"When", CMPI_dateTime}, {"Name", CMPI_string}};
  for (const TNull& n : nulls) {
    // Clears the whole union, so whichever pointer member the type selects is null. Without this
    // it would still hold the pointer from the previous step.
    std::memset(&v, 0, sizeof v);
    EXPECT_EQ(CMPI_RC_OK, CMSetProperty(inst, n.name, &v, n.type).rc) << n.name;
    d = CMGetProperty(inst, n.name, nullptr);
    EXPECT_EQ(n.type, d.type) << n.name;
    EXPECT_TRUE(d.state & CMPI_nullValue) << n.name;
  }
  // A reference is no string.
  v.string = CMNewString(b, "Base.Id=\"x\"", nullptr);
  // Text shaped like an object path is not parsed into a reference, even though text is converted
  // for numbers.
  EXPECT_EQ(CMPI_RC_ERR_INVALID_PARAMETER, CMSetProperty(inst, "Other", &v, CMPI_string).rc);
}

TEST_F(BrokerTest, ArraysDropTheArrayFlagAndConvertElements) {
  TCMPIBroker::TRequest request(fBroker);
  CMPIStatus rc = {CMPI_RC_ERR_FAILED, nullptr};
  // The array flag may be given with the element type; the array then reports the bare element
  // type, as the next checks show.
  CMPIArray* arr = CMNewArray(b, 2, CMPI_uint16 | CMPI_ARRAY, &rc);
  EXPECT_EQ(CMPI_RC_OK, rc.rc);
  EXPECT_EQ(CMPI_uint16, CMGetArrayType(arr, nullptr));
  EXPECT_EQ(2u, CMGetArrayCount(arr, nullptr));
  CMPIValue v;
  v.uint8 = 5;
  // The element is widened from uint8 to the array's uint16. Index 2 below is one past the end of
  // a two-element array and is refused rather than growing it.
  EXPECT_EQ(CMPI_RC_OK, CMSetArrayElementAt(arr, 0, &v, CMPI_uint8).rc);
  EXPECT_EQ(CMPI_RC_ERR_INVALID_PARAMETER, CMSetArrayElementAt(arr, 2, &v, CMPI_uint8).rc);
  CMPIData e = CMGetArrayElementAt(arr, 0, nullptr);
  EXPECT_EQ(CMPI_uint16, e.type);
  EXPECT_EQ(5, e.value.uint16);
  // Elements start out null, and setting element 0 does not touch element 1.
  EXPECT_TRUE(CMGetArrayElementAt(arr, 1, nullptr).state & CMPI_nullValue);

  CMPIInstance* inst = New("Base");
  v.array = arr;
  EXPECT_EQ(CMPI_RC_OK, CMSetProperty(inst, "Flags", &v, CMPI_uint16 | CMPI_ARRAY).rc);
  CMPIData d = CMGetProperty(inst, "Flags", nullptr);
  // Fatal on mismatch, because the lines below follow d.value.array. The count of 2 shows that the
  // null element is kept when the array is stored.
  ASSERT_EQ(CMPI_uint16 | CMPI_ARRAY, d.type);
  EXPECT_EQ(2u, CMGetArrayCount(d.value.array, nullptr));
  // The value read is a copy: changing it leaves the instance as it was.
  v.uint16 = 9;
  CMSetArrayElementAt(d.value.array, 0, &v, CMPI_uint16);
  // Reads the property afresh: the 9 went into the earlier copy, so the instance still answers 5.
  // To change a stored array, a caller has to set the property again.
  EXPECT_EQ(5, CMGetArrayElementAt(CMGetProperty(inst, "Flags", nullptr).value.array, 0, nullptr).value.uint16);
}

// Dates keep their CIM text exactly, and malformed text is refused instead of being adjusted.
TEST_F(BrokerTest, DateTimes) {
  TCMPIBroker::TRequest request(fBroker);
  CMPIStatus rc = {CMPI_RC_ERR_FAILED, nullptr};
  CMPIDateTime* now = nullptr;
  {
    // The block confines the fixed clock to the one call that asks for the current time. The
    // trailing +060 is the offset from UTC in minutes and must survive into the text.
    tavixtest::FixedLocalTime fixed("20110302070509.123456+060");
    now = CMNewDateTime(b, &rc);
  }
  EXPECT_EQ(CMPI_RC_OK, rc.rc);
  EXPECT_EQ("20110302070509.123456+060", Text(CMGetStringFormat(now, nullptr)));

  // Valid text has 25 characters. The first case is a timestamp; the second is an interval, marked
  // by ':' and read as 8 digits of days and then hours, minutes, seconds: 1 day, 2 h, 3 min, 4 s
  // and 5 microseconds. Among the refused, one has a 26th character and one has a letter in the
  // seconds.
  struct TCase {
    const char* text;
    bool valid;
  } cases[] = {{"20240101120000.000000+000", true},   {"00000001020304.000005:000", true}, {"0", false}, {"", false},
               {"20240101120000.000000+0000", false}, {"2024010112000x.000000+000", false}};
  for (const TCase& c : cases) {
    rc.rc = CMPI_RC_ERR_FAILED;
    CMPIDateTime* dt = CMNewDateTimeFromChars(b, c.text, &rc);
    EXPECT_EQ(c.valid, dt != nullptr) << c.text;
    EXPECT_EQ(c.valid ? CMPI_RC_OK : CMPI_RC_ERR_INVALID_PARAMETER, rc.rc) << c.text;
    if (dt) {
      EXPECT_EQ(c.text, Text(CMGetStringFormat(dt, nullptr)));
    }
  }
}

// A class counts as its own kind, and inheritance is followed upwards from the path's class, not
// downwards.
TEST_F(BrokerTest, ClassPathIsAWalksTheSchemaIgnoringCase) {
  TCMPIBroker::TRequest request(fBroker);
  // Multi refers to Base through its key D but does not derive from it, so the answer is no. "No"
  // and "unknown class" both return 0; a caller must read the status to tell them apart.
  struct TCase {
    const char* cls;
    const char* type;
    CMPIBoolean isA;
    CMPIrc rc;
  } cases[] = {{"Sub", "base", 1, CMPI_RC_OK},
               {"Sub", "SUB", 1, CMPI_RC_OK},
               {"Base", "Sub", 0, CMPI_RC_OK},
               {"Multi", "Base", 0, CMPI_RC_OK},
               {"Unknown", "Base", 0, CMPI_RC_ERR_NOT_FOUND}};
  for (const TCase& c : cases) {
    CMPIStatus rc = {CMPI_RC_ERR_FAILED, nullptr};
    CMPIObjectPath* op = CMNewObjectPath(b, "root/cimv2", c.cls, nullptr);
    EXPECT_EQ(c.isA, CMClassPathIsA(b, op, c.type, &rc)) << c.cls << " " << c.type;
    EXPECT_EQ(c.rc, rc.rc) << c.cls << " " << c.type;
  }
}

TEST_F(BrokerTest, ClonesOutliveTheRequestArena) {
  // Declared outside the block so that the pointer is still there after the first request has
  // ended.
  CMPIInstance* clone = nullptr;
  {
    TCMPIBroker::TRequest request(fBroker);
    CMPIInstance* inst = New("Base");
    SetString(inst, "Id", "kept");
    CMPIStatus rc = {CMPI_RC_ERR_FAILED, nullptr};
    // Cloning takes the object out of the request's care, so whoever asked for the clone has to
    // release it.
    clone = CMClone(inst, &rc);
    EXPECT_EQ(CMPI_RC_OK, rc.rc);
  }
  // A second request is needed because reading the property and its text makes new objects. The
  // clone itself does not depend on it.
  TCMPIBroker::TRequest request(fBroker);
  ASSERT_NE(nullptr, clone->hdl);
  EXPECT_EQ("kept", Text(CMGetProperty(clone, "Id", nullptr).value.string));
  EXPECT_EQ(CMPI_RC_OK, CMRelease(clone).rc);
}

// In "//other/root/cimv2:Base" the host ends at the first '/' after the slashes and the namespace
// ends at ':', so a host holding either could not be read back. A refused name leaves the current
// host unchanged.
TEST_F(BrokerTest, HostRefusesSeparators) {
  TCMPIBroker::TRequest request(fBroker);
  CMPIObjectPath* op = CMNewObjectPath(b, "root/cimv2", "Base", nullptr);
  EXPECT_EQ("testhost", Text(CMGetHostname(op, nullptr)));
  EXPECT_EQ(CMPI_RC_ERR_INVALID_PARAMETER, CMSetHostname(op, "a:b").rc);
  EXPECT_EQ(CMPI_RC_ERR_INVALID_PARAMETER, CMSetHostname(op, "a/b").rc);
  EXPECT_EQ("testhost", Text(CMGetHostname(op, nullptr)));
  EXPECT_EQ(CMPI_RC_OK, CMSetHostname(op, "other").rc);
  EXPECT_EQ("//other/root/cimv2:Base", PathText(op));
}

// Global because CaptureConsole is a plain function with no state of its own. Tests clear it
// before looking at it.
std::vector<std::string> gConsole;
void CaptureConsole(const std::string& text) { gConsole.push_back(text); }

// A configured host name the paths cannot carry is replaced by the node
// name, and said once per process however often paths are made.
TEST_F(BrokerTest, AHostSettingWithASeparatorIsOneWarningNamingTheHostUsed) {
  TLogger::Initialize();
  ILogger* log = TRootObject::GetCoreLogger();
  SetConsoleWriter(CaptureConsole);
  // The fixture has set the variable; it must be gone for the next line to obtain the node name
  // that serves as the fallback.
  unsetenv("TAVIX_OBJECTPATH_HOSTNAME");
  const std::string node = ObjectPathHostName(nullptr);
  for (const char* value : {"a:b", "x/y"}) {
    SCOPED_TRACE(value);
    // Both collectors are emptied per value, so the counts below belong to this value alone.
    log->ReleaseLogEntries();
    gConsole.clear();
    setenv("TAVIX_OBJECTPATH_HOSTNAME", value, 1);
    TCMPIBroker::TRequest request(fBroker);
    // Five paths, yet one warning is expected: the repeats with the same value stay silent, while
    // the second bad value still gets its own warning.
    for (int i = 0; i < 5; ++i) {
      CMPIObjectPath* op = CMNewObjectPath(b, "root/cimv2", "Base", nullptr);
      EXPECT_EQ(node, Text(CMGetHostname(op, nullptr)));
    }
    const std::string text = std::string("TAVIX_OBJECTPATH_HOSTNAME '") + value +
                             "' holds ':' or '/', which a path's text cannot carry: object paths name the host '" +
                             node + "' instead.";
    // Comparing whole vectors checks the wording and that nothing else was printed. The console
    // line has a prefix and a newline that the log entry lacks.
    EXPECT_EQ(std::vector<std::string>{"WARNING: " + text + "\n"}, gConsole);
    size_t warnings = 0;
    // Adds 1 for each entry that is both a warning and this exact text, so unrelated log entries
    // do not disturb the count.
    for (const ILogger::TLogEntry& e : log->GetLogEntries())
      warnings += e.severity == ILogger::eWarning && e.message == text;
    EXPECT_EQ(1u, warnings);
  }
  gConsole.clear();
  // A good value after bad ones is used at once and without a word, so the earlier fallback does
  // not stick.
  setenv("TAVIX_OBJECTPATH_HOSTNAME", "fine", 1);
  {
    TCMPIBroker::TRequest request(fBroker);
    EXPECT_EQ("fine", Text(CMGetHostname(CMNewObjectPath(b, "root/cimv2", "Base", nullptr), nullptr)));
  }
  EXPECT_TRUE(gConsole.empty());
  // Takes the capture off again for later tests. This test uses EXPECT rather than ASSERT checks,
  // so a failed check does not skip this line.
  SetConsoleWriter(nullptr);
}

// Path text has one canonical form: keys sorted ignoring case, declared spelling, every value
// quoted, quotes and backslashes escaped. Sorting by byte value would give A, D, b, c instead of
// A, b, c, D.
TEST_F(BrokerTest, CanonicalPathText) {
  TCMPIBroker::TRequest request(fBroker);
  // A nested reference is escaped twice. The key in"ner becomes Base.Id="in\"ner" in the inner
  // path; inside D each quote gains a backslash and each backslash is doubled, giving
  // Base.Id=\"in\\\"ner\". The C++ literals add a further layer on top.
  struct TCase {
    const char* b;
    unsigned int a;
    bool c;
    const char* expected;
  } cases[] = {
      {"plain", 7, true,
       "//testhost/root/cimv2:Multi.A=\"7\",b=\"plain\",c=\"TRUE\",D=\"//testhost/root/"
       "cimv2:Base.Id=\\\"in\\\\\\\"ner\\\"\""},
      {"q\"uo\\te", 0, false,
       "//testhost/root/cimv2:Multi.A=\"0\",b=\"q\\\"uo\\\\te\",c=\"FALSE\",D=\"//testhost/root/"
       "cimv2:Base.Id=\\\"in\\\\\\\"ner\\\"\""},
  };
  for (const TCase& c : cases) {
    CMPIInstance* inner = New("Base");
    SetString(inner, "Id", "in\"ner");
    CMPIInstance* inst = New("Multi");
    SetString(inst, "b", c.b);
    CMPIValue v;
    v.uint32 = c.a;
    ASSERT_EQ(CMPI_RC_OK, CMSetProperty(inst, "A", &v, CMPI_uint32).rc);
    v.boolean = c.c;
    ASSERT_EQ(CMPI_RC_OK, CMSetProperty(inst, "c", &v, CMPI_boolean).rc);
    // D takes the path of the inner instance, built from its key properties, so Id has to be set
    // before this call.
    v.ref = CMGetObjectPath(inner, nullptr);
    ASSERT_EQ(CMPI_RC_OK, CMSetProperty(inst, "D", &v, CMPI_ref).rc);
    CMPIObjectPath* op = CMGetObjectPath(inst, nullptr);
    EXPECT_EQ(c.expected, PathText(op));

    // The same instance named by a model reference prints the same bytes.
    TCIMReference ref = TCMPIBroker::ToReference(op);
    // The trip through the model's reference must lose nothing: typed keys, order and the nested
    // path with its escaping come back the same.
    EXPECT_EQ(c.expected, PathText(fBroker.NewObjectPath(ref, "root/cimv2")));
  }
  // A reference whose keys come as text takes the declared types.
  TCIMReference fromText("Multi");
  // Keys arrive in another case than declared and all as text. The output uses A, b, c and prints
  // "true" as TRUE, which shows it was taken as a boolean. D is not given and simply does not
  // appear.
  fromText.AddKeyValue("a", TCIMValue("7"));
  fromText.AddKeyValue("B", TCIMValue("x"));
  fromText.AddKeyValue("C", TCIMValue("true"));
  EXPECT_EQ("//testhost/root/cimv2:Multi.A=\"7\",b=\"x\",c=\"TRUE\"",
            PathText(fBroker.NewObjectPath(fromText, "root/cimv2")));
}

// Providers test rc.rc after a call, so success has to be written and not just implied. The status
// is put back to failed before each call for that reason.
TEST_F(BrokerTest, EveryStatusIsFilledOnSuccess) {
  TCMPIBroker::TRequest request(fBroker);
  CMPIStatus rc = {CMPI_RC_ERR_FAILED, nullptr};
  CMPIObjectPath* op = CMNewObjectPath(b, "root/cimv2", "Base", &rc);
  EXPECT_EQ(CMPI_RC_OK, rc.rc);
  rc.rc = CMPI_RC_ERR_FAILED;
  CMPIInstance* inst = CMNewInstance(b, op, &rc);
  EXPECT_EQ(CMPI_RC_OK, rc.rc);
  rc.rc = CMPI_RC_ERR_FAILED;
  CMGetObjectPath(inst, &rc);
  EXPECT_EQ(CMPI_RC_OK, rc.rc);
  rc.rc = CMPI_RC_ERR_FAILED;
  CMGetClassName(op, &rc);
  EXPECT_EQ(CMPI_RC_OK, rc.rc);
  rc.rc = CMPI_RC_ERR_FAILED;
  CMPIString* s = CMNewString(b, "x", &rc);
  EXPECT_EQ(CMPI_RC_OK, rc.rc);
  rc.rc = CMPI_RC_ERR_FAILED;
  CMGetCharsPtr(s, &rc);
  EXPECT_EQ(CMPI_RC_OK, rc.rc);
  rc.rc = CMPI_RC_ERR_FAILED;
  // No upcall is set here, and the broker answers with an empty enumeration and OK, not with null.
  CMPIEnumeration* en = CBEnumInstances(b, nullptr, op, nullptr, &rc);
  ASSERT_NE(nullptr, en);
  EXPECT_EQ(CMPI_RC_OK, rc.rc);
  EXPECT_FALSE(CMHasNext(en, nullptr));
}

TEST_F(BrokerTest, UpcallsAndResultsAreCopies) {
  TCMPIBroker::TRequest request(fBroker);
  int calls = 0;
  // Stands in for what the broker would enumerate. It captures `calls` and the fixture by
  // reference, so it must not be called once this test has ended.
  fBroker.SetUpcall([&](const CMPIContext*, const CMPIObjectPath* op, std::vector<CMPIInstance*>& out) {
    ++calls;
    EXPECT_EQ("Base", Text(CMGetClassName(op, nullptr)));
    CMPIInstance* i = New("Base");
    SetString(i, "Id", "up");
    out.push_back(i);
  });
  CMPIObjectPath* op = CMNewObjectPath(b, "root/cimv2", "Base", nullptr);
  CMPIEnumeration* en = CBEnumInstances(b, nullptr, op, nullptr, nullptr);
  ASSERT_TRUE(CMHasNext(en, nullptr));
  CMPIData d = CMGetNext(en, nullptr);
  ASSERT_EQ(CMPI_instance, d.type);
  EXPECT_EQ("up", Text(CMGetProperty(d.value.inst, "Id", nullptr).value.string));
  EXPECT_FALSE(CMHasNext(en, nullptr));
  // One enumeration makes one upcall; walking the result does not ask again.
  EXPECT_EQ(1, calls);

  // An exception in the upcall does not reach the caller. It turns into CMPI_RC_ERR_FAILED and an
  // enumeration that is empty but not null, so a caller that walks it unchecked finds nothing.
  fBroker.SetUpcall([](const CMPIContext*, const CMPIObjectPath*, std::vector<CMPIInstance*>&) {
    throw TTAVIXException(TTAVIXStatusCode::eStatusFailed);
  });
  CMPIStatus rc = {CMPI_RC_OK, nullptr};
  en = CBEnumInstances(b, nullptr, op, nullptr, &rc);
  ASSERT_NE(nullptr, en);
  EXPECT_EQ(CMPI_RC_ERR_FAILED, rc.rc);
  EXPECT_FALSE(CMHasNext(en, nullptr));

  CMPIResult* result = fBroker.NewResult();
  CMPIInstance* inst = New("Base");
  SetString(inst, "Id", "before");
  CMReturnInstance(result, inst);
  // Changed after it was returned: the result still holds "before", so a provider can refill and
  // return one instance repeatedly.
  SetString(inst, "Id", "after");
  CMReturnDone(result);
  const TCMPIBroker::TResultContents* contents = TCMPIBroker::GetResultContents(result);
  ASSERT_EQ(1u, contents->instances.size());
  EXPECT_EQ("before", Text(CMGetProperty(contents->instances[0], "Id", nullptr).value.string));
  EXPECT_EQ(1u, contents->doneCount);
}

TEST_F(BrokerTest, ModelValuesByWidthAndText) {
  TCMPIBroker::TRequest request(fBroker);
  CMPIInstance* inst = New("Base");
  CMPIValue v;
  // Above 32767 on purpose: a detour through a signed 16-bit value would turn 40000 into -25536.
  v.uint16 = 40000;
  CMSetProperty(inst, "Count", &v, CMPI_uint16);
  TCIMValue count = TCMPIBroker::ToCIMValue(CMGetProperty(inst, "Count", nullptr));
  EXPECT_EQ(TCIMValue::TCIMType::eUint16, count.GetType().GetCode());
  EXPECT_EQ(40000u, static_cast<unsigned int>(count));
  v.dateTime = CMNewDateTimeFromChars(b, "20240101120000.000000+000", nullptr);
  CMSetProperty(inst, "When", &v, CMPI_dateTime);
  TCIMValue when = TCMPIBroker::ToCIMValue(CMGetProperty(inst, "When", nullptr));
  EXPECT_EQ("20240101120000.000000+000", when.ToString());
  // Name was never set. The model value is null yet still knows that it is a string.
  TCIMValue none = TCMPIBroker::ToCIMValue(CMGetProperty(inst, "Name", nullptr));
  EXPECT_TRUE(none.IsNull());
  EXPECT_EQ(TCIMValue::TCIMType::eString, none.GetType().GetCode());
}

TEST_F(BrokerTest, LoadProviderFailsWithStatusThree) {
  // EXPECT_THROW checks just the exception's type, so the inner handler checks the code and
  // rethrows for the macro to see.
  EXPECT_THROW(
      {
        try {
          fBroker.LoadProvider("/nonexistent/libnothing.cmpi.so", fBroker.NewContext());
        } catch (const TTAVIXException& e) {
          EXPECT_EQ(3, e.GetCode());
          throw;
        }
      },
      TTAVIXException);
}

// Whatever a provider's function throws stops at the C boundary as that
// interface's failure, with one line in the log: rc 1 and the text for a
// table function, null for a factory.
TEST_F(BrokerTest, AnExceptionOfAProviderFunctionIsItsFailureWithOneLogLine) {
  TLogger::Initialize();
  ILogger* log = TRootObject::GetCoreLogger();
  // Lambdas without captures convert to plain function pointers. The second case throws an int,
  // which has no text to report, hence the fixed wording.
  const struct {
    const char* what;
    void (*thrower)();
    const char* text;
  } cases[] = {{"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
               {"not a std::exception", [] { throw 7; }, "unknown exception"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    log->ReleaseLogEntries();
    CMPIStatus status = cmpiguard::GuardedStatus(b, "guardtest", "Enum", [&]() -> CMPIStatus {
      c.thrower();
      // Reached in neither case, as both throwers throw; it gives the lambda its normal return.
      return {CMPI_RC_OK, nullptr};
    });
    EXPECT_EQ(CMPI_RC_ERR_FAILED, status.rc);
    ASSERT_TRUE(status.msg);
    EXPECT_EQ(c.text, Text(status.msg));
    // A factory returns a bare pointer and has no status to fill, so null is the whole answer and
    // the log line is where the reason can be found.
    CMPIInstanceMI* mi = cmpiguard::GuardedPointer<CMPIInstanceMI>(b, "guardtest", "Create", [&]() -> CMPIInstanceMI* {
      c.thrower();
      return nullptr;
    });
    EXPECT_EQ(nullptr, mi);
    std::vector<std::string> lines;
    for (const ILogger::TLogEntry& e : log->GetLogEntries())
      if (e.severity == ILogger::eError)
        lines.push_back(e.message);
    // Order matters too: the status call was made first, then the factory.
    EXPECT_EQ(std::vector<std::string>({std::string("guardtest: Enum failed: ") + c.text,
                                        std::string("guardtest: Create failed: ") + c.text}),
              lines);
  }
  log->ReleaseLogEntries();
}

// The broker's own tables are called from C as well: a call whose memory
// runs out (here its first allocation fails) is that call's failure, rc
// CMPI_RC_ERR_FAILED in the status it fills or returns and a null result,
// with one line in the log; nothing is thrown into the caller, and the
// broker works on.
TEST_F(BrokerTest, ABrokerCallThatRunsOutOfMemoryFailsAtTheCBoundary) {
  TLogger::Initialize();
  ILogger* log = TRootObject::GetCoreLogger();
  TCMPIBroker::TRequest request(fBroker);
  CMPIObjectPath* op = CMNewObjectPath(b, "root/cimv2", "Base", nullptr);
  CMPIInstance* inst = CMNewInstance(b, op, nullptr);
  // Texts longer than a string holds without memory of its own.
  CMPIValue name;
  // Long enough that a std::string copy must allocate. A short text could fit in the string's own
  // buffer, and the armed failure might then miss the copy.
  name.chars = const_cast<char*>("a name of more than a few letters");
  ASSERT_EQ(CMPI_RC_OK, CMSetProperty(inst, "Name", &name, CMPI_chars).rc);
  CMPIArgs* args = CMNewArgs(b, nullptr);
  ASSERT_EQ(CMPI_RC_OK, CMAddArg(args, "Arg", &name, CMPI_chars).rc);
  CMPIArray* array = CMNewArray(b, 2, CMPI_string, nullptr);
  CMPIValue text;
  text.string = CMNewString(b, "an element of more than a few letters", nullptr);
  ASSERT_EQ(CMPI_RC_OK, array->ft->setElementAt(array, 0, &text, CMPI_string).rc);
  // A call that returns an object or a value: null, and the failure in rc.
  const struct {
    const char* what;
    // The table is built before a failure is armed, because wrapping a lambda may allocate while
    // calling it does not. Each lambda reduces its result to one pointer, so values and objects
    // share the same null check.
    std::function<const void*(CMPIStatus*)> call;
  } objects[] = {
      {"newString", [&](CMPIStatus* rc) { return CMNewString(b, "text", rc); }},
      {"newObjectPath", [&](CMPIStatus* rc) { return CMNewObjectPath(b, "root/cimv2", "Base", rc); }},
      {"newInstance", [&](CMPIStatus* rc) { return CMNewInstance(b, op, rc); }},
      {"newArgs", [&](CMPIStatus* rc) { return CMNewArgs(b, rc); }},
      {"newArray", [&](CMPIStatus* rc) { return CMNewArray(b, 3, CMPI_uint16, rc); }},
      {"newDateTime", [&](CMPIStatus* rc) { return CMNewDateTime(b, rc); }},
      {"newDateTimeFromChars",
       [&](CMPIStatus* rc) { return b->eft->newDateTimeFromChars(b, "20240101120000.000000+000", rc); }},
      {"getNameSpace", [&](CMPIStatus* rc) { return CMGetNameSpace(op, rc); }},
      {"getClassName", [&](CMPIStatus* rc) { return CMGetClassName(op, rc); }},
      {"toString", [&](CMPIStatus* rc) { return CMObjectPathToString(op, rc); }},
      {"getObjectPath", [&](CMPIStatus* rc) { return CMGetObjectPath(inst, rc); }},
      {"instance clone", [&](CMPIStatus* rc) { return CMClone(inst, rc); }},
      {"path clone", [&](CMPIStatus* rc) { return CMClone(op, rc); }},
      {"property", [&](CMPIStatus* rc) { return CMGetProperty(inst, "Name", rc).value.string; }},
      {"argument", [&](CMPIStatus* rc) { return CMGetArg(args, "Arg", rc).value.string; }},
      {"array element", [&](CMPIStatus* rc) { return CMGetArrayElementAt(array, 0, rc).value.string; }},
  };
  for (const auto& c : objects) {
    SCOPED_TRACE(c.what);
    log->ReleaseLogEntries();
    CMPIStatus rc = {CMPI_RC_OK, nullptr};
    // Armed as late as possible, after the trace and log calls, so that the first allocation to
    // fail belongs to the broker call.
    tavixtest::FailNextAllocations(1);
    const void* made = c.call(&rc);
    // Disarmed before any check, since the checks and the vector below allocate as well.
    tavixtest::FailNextAllocations(0);
    EXPECT_EQ(nullptr, made);
    EXPECT_EQ(CMPI_RC_ERR_FAILED, rc.rc);
    std::vector<std::string> lines;
    for (const ILogger::TLogEntry& e : log->GetLogEntries())
      lines.push_back(e.message);
    // Takes entries of every severity, so this also shows that nothing besides the one line was
    // logged.
    EXPECT_EQ(std::vector<std::string>{"CMPI broker: a call failed: std::bad_alloc"}, lines);
    // Memory back: the same call works.
    EXPECT_NE(nullptr, c.call(&rc));
    EXPECT_EQ(CMPI_RC_OK, rc.rc);
  }
  // A call that returns its status: that status says the failure.
  const struct {
    const char* what;
    // These calls have no object to return; the returned status is the sole sign of failure that
    // is checked here.
    std::function<CMPIStatus()> call;
  } statuses[] = {
      {"setProperty", [&]() { return CMSetProperty(inst, "Name", &name, CMPI_chars); }},
      {"addArg", [&]() { return CMAddArg(args, "Other", &name, CMPI_chars); }},
      {"setElementAt", [&]() { return array->ft->setElementAt(array, 1, &text, CMPI_string); }},
      {"logMessage", [&]() { return CMLogMessage(b, CMPI_SEV_INFO, "id", "a line", nullptr); }},
  };
  for (const auto& c : statuses) {
    SCOPED_TRACE(c.what);
    tavixtest::FailNextAllocations(1);
    const CMPIStatus rc = c.call();
    tavixtest::FailNextAllocations(0);
    EXPECT_EQ(CMPI_RC_ERR_FAILED, rc.rc);
    // Repeating the call must succeed, so the failed attempt left the instance, arguments and
    // array usable.
    EXPECT_EQ(CMPI_RC_OK, c.call().rc);
  }
  log->ReleaseLogEntries();
}

} // namespace
