// The instance builder: texts to typed properties (synthetic schema).
#include <testbed/InstanceBuilder.h>

#include <cstdlib>
#include <testbed/DiagInstances.h>
#include "TestbedFixture.h"
#include "testing/FixedLocalTime.h"

using namespace NQORVTAVIX20;

namespace {

class BuilderTest : public testbedtest::BrokerFixture {
protected:
  // Builds the model under its own class name, in the namespace root/cimv2 that the expected paths
  // also show.
  CMPIInstance* Build(InstanceImpl& model) {
    InstanceBuilder builder("root/cimv2");
    return builder.build(b, ctx, model.getClassName(), model);
  }
};

// Two commas in a row or one at the end yield no piece, so "1,,3," gives just 1 and 3, and ",,"
// gives nothing. Blanks are not trimmed: " a, b" keeps the blank before each letter.
TEST(MultiStringTok, DropsEmptyPiecesKeepsBlanks) {
  struct TCase {
    std::string text;
    std::vector<std::string> pieces;
  } cases[] = {{"x", {"x"}}, {",,", {}}, {"", {}}, {"1,,3,", {"1", "3"}}, {" a, b", {" a", " b"}}};
  for (TCase& c : cases)
    EXPECT_EQ(c.pieces, InstanceBuilder::multiStringTok(c.text, ',')) << c.text;
}

TEST(StringToDataType, NumbersAndBooleans) {
  // Character types are read as numbers. Plain stream extraction into an unsigned char would take
  // the single character '4', which is 52, instead of 45.
  EXPECT_EQ(45, InstanceBuilder::stringToDataType<unsigned char>("45"));
  EXPECT_EQ(-5, InstanceBuilder::stringToDataType<signed char>("-5"));
  // Leading blanks are skipped and reading stops at the first character that is not a digit; with
  // no digits at all, as in "abc", the result is 0.
  EXPECT_EQ(12u, InstanceBuilder::stringToDataType<unsigned int>("  12abc"));
  EXPECT_EQ(0u, InstanceBuilder::stringToDataType<unsigned int>("abc"));
  EXPECT_EQ(0, InstanceBuilder::stringToDataType<int>(""));
  // The number does not fit a short, and the result is 0, not the limit 32767 that a C++11 stream
  // extraction stores on overflow.
  EXPECT_EQ(0, InstanceBuilder::stringToDataType<short>("99999999"));
  EXPECT_DOUBLE_EQ(2.5, InstanceBuilder::stringToDataType<double>("2.5"));
  // Letter case does not matter for the words, and numbers other than 1 do not count as true: "2"
  // gives false, as does empty text.
  struct TBool {
    const char* text;
    bool value;
  } bools[] = {{"1", true}, {"0", false}, {"true", true}, {"TRUE", true}, {"False", false}, {"2", false}, {"", false}};
  for (const TBool& c : bools)
    EXPECT_EQ(c.value, InstanceBuilder::stringToDataType<bool>(c.text)) << c.text;
}

TEST_F(BuilderTest, ConvertsTextsToDeclaredTypes) {
  // The empty text given for When below becomes the current time, so the clock has to stand still
  // before the build for the result to be predictable.
  tavixtest::FixLocalTime("20200102030405.000006+000");
  ParseInstanceImpl model;
  model.setClassName("TEST_Settings");
  model["SettingID"] = "S";
  model["HaltOnError"] = "true";
  model["QuickMode"] = "0";
  model["PercentOfTestCoverage"] = "45";
  // LoopControl is declared as an array, so its text is split at commas and the empty pieces drop
  // out: two elements, 1 and 3. Note is a plain string, so its "a,b" stays whole.
  model["LoopControl"] = "1,,3,";
  model["When"] = "";
  model["Note"] = "a,b";
  model["Other"] = "";
  // TEST_Settings declares no such property. The build passes over it, still returns an instance
  // and logs no "Setting property" line for it.
  model["Undeclared"] = "x";
  CMPIInstance* inst = Build(model);
  // Back to the real clock ahead of the first ASSERT, which on failure leaves the test at once and
  // would skip this call.
  TOSSpecific::UseClock();
  ASSERT_NE(nullptr, inst);

  EXPECT_EQ(1, CMGetProperty(inst, "HaltOnError", nullptr).value.boolean);
  EXPECT_EQ(0, CMGetProperty(inst, "QuickMode", nullptr).value.boolean);
  EXPECT_EQ(45, CMGetProperty(inst, "PercentOfTestCoverage", nullptr).value.uint8);
  CMPIData loops = CMGetProperty(inst, "LoopControl", nullptr);
  // The type is asserted before the value is read, because CMPIData holds a union and the array
  // member means something only for an array type.
  ASSERT_EQ(CMPI_uint16 | CMPI_ARRAY, loops.type);
  ASSERT_EQ(2u, CMGetArrayCount(loops.value.array, nullptr));
  EXPECT_EQ(1, CMGetArrayElementAt(loops.value.array, 0, nullptr).value.uint16);
  EXPECT_EQ(3, CMGetArrayElementAt(loops.value.array, 1, nullptr).value.uint16);
  CMPIData when = CMGetProperty(inst, "When", nullptr);
  EXPECT_EQ("20200102030405.000006+000", Text(CMGetStringFormat(when.value.dateTime, nullptr)));
  EXPECT_EQ("a,b", StringOf(inst, "Note"));
  EXPECT_EQ("", StringOf(inst, "Other"));
  EXPECT_TRUE(Logged("Setting property HaltOnError to 'true'"));
  EXPECT_FALSE(Logged("Setting property Undeclared to 'x'"));
  EXPECT_TRUE(Logged("Exiting InstanceBuilder::build"));
}

// Empty text for an array gives an array with no elements, still typed as uint16, and not a null
// property.
TEST_F(BuilderTest, EmptyArrayTextAndBadValues) {
  ParseInstanceImpl model;
  model.setClassName("TEST_Settings");
  model["SettingID"] = "S";
  model["LoopControl"] = "";
  // Only empty text stands for the current time. "0" goes to the broker as a date-time, and its
  // refusal costs this one property, not the instance.
  model["When"] = "0";
  CMPIInstance* inst = Build(model);
  ASSERT_NE(nullptr, inst);
  CMPIData loops = CMGetProperty(inst, "LoopControl", nullptr);
  ASSERT_EQ(CMPI_uint16 | CMPI_ARRAY, loops.type);
  EXPECT_EQ(0u, CMGetArrayCount(loops.value.array, nullptr));
  // A date-time the broker refuses leaves the property null.
  EXPECT_TRUE(CMGetProperty(inst, "When", nullptr).state & CMPI_nullValue);
}

// The exit message depends on the model having properties, not on success: this build succeeds
// without it, while the unknown class in the next test yields null and still logs it.
TEST_F(BuilderTest, ModelWithoutPropertiesLogsNoExit) {
  ParseInstanceImpl model;
  model.setClassName("TEST_Settings");
  EXPECT_NE(nullptr, Build(model));
  EXPECT_FALSE(Logged("Exiting InstanceBuilder::build"));
}

TEST_F(BuilderTest, UnknownClassGivesNull) {
  ParseInstanceImpl model;
  model.setClassName("NO_SuchClass");
  model["A"] = "1";
  EXPECT_EQ(nullptr, Build(model));
  EXPECT_TRUE(Logged("Exiting InstanceBuilder::build"));
}

TEST_F(BuilderTest, ReferencesFromPathTexts) {
  ParseInstanceImpl model;
  model.setClassName("TEST_Available");
  model["ServiceProvided"] = "NO_Such.Name=\"x\"";
  // Bogus is not a key of TEST_Device and is missing from the resulting path. The text names no
  // host or namespace either; the path shows testhost from the fixture and root/cimv2.
  model["UserOfService"] = "TEST_Device.CreationClassName=\"TEST_Device\",DeviceID=\"/dev/st0\",Bogus=\"1\"";
  CMPIInstance* inst = Build(model);
  ASSERT_NE(nullptr, inst);
  // An unknown class leaves the reference null.
  EXPECT_TRUE(CMGetProperty(inst, "ServiceProvided", nullptr).state & CMPI_nullValue);
  CMPIData user = CMGetProperty(inst, "UserOfService", nullptr);
  ASSERT_EQ(CMPI_ref, user.type);
  EXPECT_EQ("//testhost/root/cimv2:TEST_Device.CreationClassName=\"TEST_Device\",DeviceID=\"/dev/st0\"",
            Text(CMObjectPathToString(user.value.ref, nullptr)));
}

TEST_F(BuilderTest, DefinitionsVariant) {
  InstanceBuilder builder("root/cimv2");
  std::string ns = "root/cimv2";
  // Pieces are split at ';' and then at the first '=', so SettingID gets "a=b". NoEquals sets
  // nothing but is still counted among the 4 definitions logged.
  std::string definitions = "SettingID=a=b;PercentOfTestCoverage=7;NoEquals;LoopControl=1";
  // This variant prints each name and value to standard output, each followed by a blank, so
  // capturing has to begin before the build.
  testing::internal::CaptureStdout();
  CMPIInstance* inst = builder.build(b, ctx, "TEST_Settings", ns, definitions);
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_NE(nullptr, inst);
  EXPECT_EQ("a=b", StringOf(inst, "SettingID"));
  EXPECT_EQ(7, CMGetProperty(inst, "PercentOfTestCoverage", nullptr).value.uint8);
  // From a definitions text the array property stays null, unlike in a build from a model.
  EXPECT_TRUE(CMGetProperty(inst, "LoopControl", nullptr).state & CMPI_nullValue);
  EXPECT_EQ("SettingID a=b PercentOfTestCoverage 7 LoopControl 1 ", out);
  EXPECT_TRUE(Logged("Number of property definitions to parse? 4"));
}

TEST(DiagInstances, Defaults) {
  DiagServiceSettingData settings("QORVEX_TapeDiagServiceSettings");
  // Counts the default entries, so a default added to or dropped from these models has to be
  // matched here. Values are texts such as "45" until a build converts them.
  EXPECT_EQ(11, std::distance(settings.begin(), settings.end()));
  EXPECT_EQ("true", settings["HaltOnError"]);
  EXPECT_EQ("45", settings["PercentOfTestCoverage"]);
  DiagServiceCapabilitiesData caps("X");
  EXPECT_EQ(10, std::distance(caps.begin(), caps.end()));
  EXPECT_EQ("ACME:TestCapabilities", caps["InstanceID"]);
  AvailableDiagnosticService avail("Y");
  EXPECT_EQ(2, std::distance(avail.begin(), avail.end()));
  EXPECT_TRUE(avail.find("EnumOrder") == avail.end());
  UseOfLog log("Z");
  // By default both ends hold bare class names, not full object paths.
  EXPECT_EQ("CIM_DiagnosticRecord", log["Antecedent"]);
  EXPECT_EQ("CIM_DiagnosticService", log["Dependent"]);
  EXPECT_EQ("Z", log.getClassName());
}

} // namespace

// The shared constants header: a few texts and the tables.
#include <testbed/Constants.h>

namespace {

TEST(Constants, TextsAndTables) {
  EXPECT_EQ("root/cimv2", cimNameSpace);
  // The two texts below differ only in the blank that the second has before its eight tabs.
  const std::string tabs(8, '\t');
  EXPECT_EQ("Unable to read computer system information" + tabs + "from the registry.", unableToReadSysInf);
  EXPECT_EQ("Unable to read computer system information " + tabs + "from the registry.", propertyNotFound);
  EXPECT_EQ("", regKeyCollectionID);
  EXPECT_EQ("", regKeySystemID);
  EXPECT_EQ("QuickMode", propQuickMode);
  EXPECT_EQ("PercentTestCoverage", propPercentTestCoverage);
  EXPECT_EQ("ResultPersistance", propResultPersistance);
  EXPECT_EQ(osinfoKey, computerSystemKey);
  EXPECT_EQ("SOFTWARE\\MICROSOFT\\WINDOWS NT\\CurrentVersion", osinfoKey);
  EXPECT_EQ("ProductName=%{NAME}|", nameQuery);
  EXPECT_EQ("000000.000000-000", appendToDate);
  // Row number and code are separate things in cimOSTypes: row 5 carries code 69. In the row
  // checked of cimOSSubTypes they agree, both being 11.
  EXPECT_EQ("5.2", cimOSTypes[5].text);
  EXPECT_EQ(69, cimOSTypes[5].code);
  EXPECT_EQ("Server", cimOSSubTypes[11].text);
  EXPECT_EQ(11, cimOSSubTypes[11].code);
  EXPECT_EQ(registryToPropPairs[5].property, registryToPropPairs[5].registryValue);
  EXPECT_EQ("DisplayName", registryToPropPairs[1].registryValue);
}

} // namespace
