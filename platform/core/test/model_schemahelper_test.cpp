// TCIMSchemaHelper on a snapshot built in a repository namespace.
#include <functional>
#include <gtest/gtest.h>
#include <tavixcore/Repository.h>
#include <tavixcore/SchemaHelper.h>
#include <tavixcore/TAVIXException.h>
#include "testing/ModelBuilder.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;
using namespace tavixtest;

namespace {

typedef TCIMValue::TCIMType T;

// Builds a new namespace with classes but no instances, superclasses before the subclasses that
// name them. The property defaults are null, so a value is there only when an instance sets it.
boost::shared_ptr<ICIMNamespace> Schema() {
  auto ns = TCIMRepository::AllocateNamespace();
  DeclareStandardQualifiers(ns);
  AddClass(ns, "CIM_System", "",
           {KeyProp("CreationClassName", TCIMValue::Null(T::eString)), KeyProp("Name", TCIMValue::Null(T::eString))});
  AddClass(ns, "QORVEX_ComputerSystem", "CIM_System",
           {Prop("MachineTypeModel", TCIMValue::Null(T::eString)), Prop("SerialNumber", TCIMValue::Null(T::eString)),
            Prop("ProductName", TCIMValue::Null(T::eString))});
  // This class and QORVEX_LinuxOS add no properties. They exist so that a test can place instances
  // below the class a getter asks for.
  AddClass(ns, "QORVEX_SP_ComputerSystem", "QORVEX_ComputerSystem", {});
  AddClass(ns, "QORVEX_OperatingSystem", "",
           {KeyProp("Name", TCIMValue::Null(T::eString)), Prop("OSType", TCIMValue::Null(T::eUint16))});
  AddClass(ns, "QORVEX_LinuxOS", "QORVEX_OperatingSystem", {});
  AddClass(ns, "QORVEX_DataSource", "", {KeyProp("MajorVersion", TCIMValue::Null(T::eString))});
  return ns;
}

// A null mtm or serial leaves that property off the instance, so the null default of the class
// stands.
void AddSystem(const boost::shared_ptr<ICIMNamespace>& ns, const char* mtm, const char* serial) {
  std::vector<std::pair<std::string, TCIMValue>> values = {{"CreationClassName", TCIMValue("QORVEX_ComputerSystem")},
                                                           {"Name", TCIMValue("server1")},
                                                           {"ProductName", TCIMValue("Server Q3850")}};
  if (mtm)
    values.push_back({"MachineTypeModel", TCIMValue(mtm)});
  if (serial)
    values.push_back({"SerialNumber", TCIMValue(serial)});
  AddInstance(ns, "QORVEX_ComputerSystem", values);
}

// One raw text and what both validating getters make of it: status 0 with the joined type and
// model and the type alone, or status 3 with both texts empty.
struct TMTMCase {
  const char* raw;
  int status;
  const char* mtm;
  const char* type;
};

TEST(ModelSchemaHelperTest, MachineTypeAndModelAreValidated) {
  // Accepted texts lose their outer blanks and one separator after the four-character type: "
  // 7141 AC1 " becomes "7141AC1" with type "7141". A model of one character is enough, as in
  // "7141X", while none at all, a doubled separator or the nine characters of "AC1234567" are
  // refused.
  const TMTMCase cases[] = {
      {"8863-1RU", 0, "88631RU", "8863"},
      {"88631RU", 0, "88631RU", "8863"},
      {"  7141 AC1 ", 0, "7141AC1", "7141"},
      {"7141X", 0, "7141X", "7141"},
      {"7141", 3, "", ""},     // no model
      {"71-41AC1", 3, "", ""}, // separator inside the type
      {"7141-", 3, "", ""},
      {"7141--AC1", 3, "", ""},
      {"7141/AC1", 3, "", ""},      // not for a file name
      {"7141AC1234567", 3, "", ""}, // model too long
      {"   ", 3, "", ""},
  };
  for (const TMTMCase& c : cases) {
    // A new namespace for each row, so that the row's system is the only instance a getter can
    // find.
    auto ns = Schema();
    AddSystem(ns, c.raw, "KQ12345");
    // The raw getter returns the text untouched, blanks included, even for rows that the
    // validating getters refuse below.
    EXPECT_EQ(c.raw, TCIMSchemaHelper::GetRawMTMString(ns));
    // Declared outside the lambdas: when the call throws, the assignment does not happen and they
    // stay empty, as the refused rows expect.
    std::string mtm, type;
    EXPECT_EQ(c.status, StatusOf([&] { mtm = TCIMSchemaHelper::GetMTM(ns); })) << c.raw;
    EXPECT_EQ(c.status, StatusOf([&] { type = TCIMSchemaHelper::GetMachineType(ns, TContextMap()); })) << c.raw;
    EXPECT_EQ(c.mtm, mtm);
    EXPECT_EQ(c.type, type);
  }
}

TEST(ModelSchemaHelperTest, SerialNumberIsValidated) {
  // Outer blanks go, but a hyphen inside a serial number is kept, unlike the separator of a
  // machine type. A blank or a semicolon inside is refused. The last row is all digits, so only
  // its length of 33 can be the reason.
  const struct {
    const char* raw;
    int status;
    const char* serial;
  } cases[] = {
      {"KQ12345", 0, "KQ12345"},
      {" 23-ABC7 ", 0, "23-ABC7"},
      {"KQ 12345", 3, ""},
      {"KQ12345;rm", 3, ""},
      {"123456789012345678901234567890123", 3, ""},
  };
  for (const auto& c : cases) {
    auto ns = Schema();
    AddSystem(ns, "8863-1RU", c.raw);
    EXPECT_EQ(c.raw, TCIMSchemaHelper::GetRawSerialNumberString(ns, TContextMap()));
    std::string serial;
    EXPECT_EQ(c.status, StatusOf([&] { serial = TCIMSchemaHelper::GetSerialNumber(ns, TContextMap()); })) << c.raw;
    EXPECT_EQ(c.serial, serial);
  }
}

TEST(ModelSchemaHelperTest, SystemAndOperatingSystemFactsComeFromTheirInstances) {
  auto ns = Schema();
  AddSystem(ns, "8863-1RU", "KQ12345");
  // One instance per class is enough, since each getter below reads a single property of a single
  // instance.
  AddInstance(ns, "QORVEX_OperatingSystem", {{"Name", TCIMValue("Linux Server 5")}, {"OSType", TCIMValue(36)}});
  AddInstance(ns, "QORVEX_DataSource", {{"MajorVersion", TCIMValue("2")}});
  EXPECT_EQ("server1", TCIMSchemaHelper::GetSystemName(ns));
  EXPECT_EQ("QORVEX_ComputerSystem", TCIMSchemaHelper::GetSystemCreationClassName(ns));
  EXPECT_EQ("Server Q3850", TCIMSchemaHelper::GetSystemProductName(ns));
  EXPECT_EQ(36, TCIMSchemaHelper::GetOperatingSystemType(ns));
  EXPECT_EQ("Linux Server 5", TCIMSchemaHelper::GetOperatingSystemName(ns));
  EXPECT_EQ("2", TCIMSchemaHelper::GetDataSourceMajorVersion(ns, TContextMap()));
}

TEST(ModelSchemaHelperTest, MissingClassInstanceOrValueThrowsNotFound) {
  typedef std::function<void(const boost::shared_ptr<ICIMNamespace>&)> TGetter;
  // Each lambda drops the getter's result, so getters of different return types fit one table.
  // GetSystemCreationClassName is left out because it answers without an instance, as checked
  // separately below.
  const TGetter getters[] = {
      [](const boost::shared_ptr<ICIMNamespace>& ns) { TCIMSchemaHelper::GetMTM(ns); },
      [](const boost::shared_ptr<ICIMNamespace>& ns) { TCIMSchemaHelper::GetRawMTMString(ns); },
      [](const boost::shared_ptr<ICIMNamespace>& ns) { TCIMSchemaHelper::GetMachineType(ns); },
      [](const boost::shared_ptr<ICIMNamespace>& ns) { TCIMSchemaHelper::GetSerialNumber(ns); },
      [](const boost::shared_ptr<ICIMNamespace>& ns) { TCIMSchemaHelper::GetRawSerialNumberString(ns); },
      [](const boost::shared_ptr<ICIMNamespace>& ns) { TCIMSchemaHelper::GetSystemName(ns); },
      [](const boost::shared_ptr<ICIMNamespace>& ns) { TCIMSchemaHelper::GetSystemProductName(ns); },
      [](const boost::shared_ptr<ICIMNamespace>& ns) { TCIMSchemaHelper::GetOperatingSystemType(ns); },
      [](const boost::shared_ptr<ICIMNamespace>& ns) { TCIMSchemaHelper::GetOperatingSystemName(ns); },
      [](const boost::shared_ptr<ICIMNamespace>& ns) { TCIMSchemaHelper::GetDataSourceMajorVersion(ns); },
  };
  // No classes at all.
  auto empty = TCIMRepository::AllocateNamespace();
  EXPECT_EQ(15, StatusOf([&] { TCIMSchemaHelper::GetSystemCreationClassName(empty); }));
  // A null namespace pointer is reported with the same status as a namespace without the class.
  EXPECT_EQ(15, StatusOf([&] { TCIMSchemaHelper::GetSystemName(boost::shared_ptr<ICIMNamespace>()); }));
  // Classes without instances of their own: subclass instances do not count.
  auto subclassOnly = Schema();
  // The instance carries a usable value for each system property, so a getter that accepted
  // subclass instances would return and give status 0 instead of 15.
  AddInstance(subclassOnly, "QORVEX_SP_ComputerSystem",
              {{"CreationClassName", TCIMValue("x")},
               {"Name", TCIMValue("sp")},
               {"MachineTypeModel", TCIMValue("8863-1RU")},
               {"SerialNumber", TCIMValue("KQ1")},
               {"ProductName", TCIMValue("p")}});
  AddInstance(subclassOnly, "QORVEX_LinuxOS", {{"Name", TCIMValue("Linux")}, {"OSType", TCIMValue(36)}});
  // The instance holds "x" in CreationClassName, so this answer does not come from the instance;
  // that the class is there is enough.
  EXPECT_EQ("QORVEX_ComputerSystem", TCIMSchemaHelper::GetSystemCreationClassName(subclassOnly));
  // Instances whose values are null or empty.
  auto blank = Schema();
  // Name and SerialNumber are empty, MachineTypeModel and ProductName are not set and so null.
  // Both count as not found (15), whereas a machine type of blanks alone is invalid (3).
  AddInstance(blank, "QORVEX_ComputerSystem",
              {{"CreationClassName", TCIMValue("QORVEX_ComputerSystem")},
               {"Name", TCIMValue("")},
               {"SerialNumber", TCIMValue("")}});
  AddInstance(blank, "QORVEX_OperatingSystem", {{"Name", TCIMValue("")}});
  AddInstance(blank, "QORVEX_DataSource", {{"MajorVersion", TCIMValue("")}});
  // Ten getters against three namespaces make 30 checks; the index in the message is what tells
  // the getters apart.
  for (const auto& ns : {empty, subclassOnly, blank})
    for (size_t i = 0; i < sizeof(getters) / sizeof(getters[0]); ++i)
      EXPECT_EQ(15, StatusOf([&] { getters[i](ns); })) << "getter " << i;
}

} // namespace
