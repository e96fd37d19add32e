// The helpers the report library gives the writers: texts, labels, values
// and the prepared-table types.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/Repository.h>
#include <tavixcore/TAVIXException.h>
#include "RecordingWriter.h"
#include "testing/ModelBuilder.h"

using namespace NQORVTAVIX20;
using namespace reporttest;
using tavixtest::AddClass;
using tavixtest::AddInstance;
using tavixtest::KeyProp;
using tavixtest::Prop;
using tavixtest::RefProp;

namespace {

typedef TCIMValue::TCIMType T;
typedef TReportParameters::TReportProperty TProp;
typedef boost::shared_ptr<ICIMInstance> TInstancePtr;

// The two helpers are each other's complement: PadString only adds blanks and never cuts,
// TruncString only cuts and never adds. A width of zero or less leaves the padded text as it is
// and truncates to nothing.
TEST(TextHelpersTest, PadAndTruncate) {
  // Both helpers get the same text and width, so one row shows what each does at that width.
  // "a\x07z" takes 1 + 4 + 1 = 6 columns: at 6 nothing is added or cut, at 3 the control no longer
  // fits and only "a" is left. "\x07z" at width 1 still keeps its first character, although that
  // takes four columns.
  struct TCase {
    std::string text;
    int width;
    std::string padded, truncated;
  };
  // Widths are columns of the shown text: a UTF-8 character or a device's
  // single byte takes one, an escaped control (\x07) four.
  const std::vector<TCase> cases = {
      {"abc", 5, "abc  ", "abc"},
      {"abc", 3, "abc", "abc"},
      {"abcdef", 3, "abcdef", "abc"},
      {"", 2, "  ", ""},
      {"abc", 0, "abc", ""},
      {"abc", -4, "abc", ""},
      {"caf\xc3\xa9", 6, "caf\xc3\xa9  ", "caf\xc3\xa9"},
      {"\xe2\x98\x83\xf0\x9d\x84\x9e!", 2, "\xe2\x98\x83\xf0\x9d\x84\x9e!", "\xe2\x98\x83\xf0\x9d\x84\x9e"},
      {"d\xe9mo", 5, "d\xe9mo ", "d\xe9mo"},
      {"a\x07z", 6, "a\x07z", "a\x07z"},
      {"a\x07z", 3, "a\x07z", "a"},
      {"\x07z", 1, "\x07z", "\x07"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TWriter::PadString(c.text, c.width), c.padded) << c.text << "/" << c.width;
    EXPECT_EQ(TWriter::TruncString(c.text, c.width), c.truncated) << c.text << "/" << c.width;
  }
  // Without a width the limit is 64 columns, dots included: 100 characters become 61 and "...",
  // while a text of exactly 64 is left alone.
  const std::string longText(100, 'x');
  EXPECT_EQ(TWriter::TruncString(longText), std::string(61, 'x') + "...");
  EXPECT_EQ(TWriter::TruncString(std::string(64, 'y')), std::string(64, 'y'));
  EXPECT_EQ(TWriter::TruncString("short"), "short");
  // Sixty-four characters of two bytes each fit; a cut keeps them whole.
  std::string accents;
  // Gives 64 columns in 128 bytes, so a limit counted in bytes would cut this text.
  for (int i = 0; i < 64; ++i)
    accents += "\xc3\xa9";
  EXPECT_EQ(TWriter::TruncString(accents), accents);
  // The added "x" makes 65 columns. The cut keeps 61 characters, which are 2 * 61 = 122 bytes, and
  // then adds the dots.
  EXPECT_EQ(TWriter::TruncString(accents + "x"), accents.substr(0, 2 * 61) + "...");
}

// The result has to stand inside a quoted script literal in a page, so quotes of both kinds,
// backslashes and line ends are escaped. Other control characters become \x and two hex digits,
// and UTF-8 text passes unchanged.
TEST(TextHelpersTest, EscapeStringForScriptLiterals) {
  // "</" becomes "<\/" because a page's parser ends the script element at a closing tag even
  // inside a literal; a lone "<" needs nothing. U+2028 is escaped since older script engines take
  // it for a line end. The text with the NUL is built with its length of 5, as the constructor
  // without one would stop after "nul".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"it's", "it\\'s"},
      {"back\\slash", "back\\\\slash"},
      {"two\nlines\r\n", "two\\nlines\\r\\n"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"bell\x07", "bell\\x07"},
      {"</script>", "<\\/script>"},
      {"a < b", "a < b"},
      {"line\xE2\x80\xA8sep", "line\\u2028sep"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TWriter::EscapeString(c.first), c.second) << c.first;
}

// Both helpers write lower-case hex with a least width, two digits for an element and four for an
// offset, and grow beyond it when the number needs more.
TEST(TextHelpersTest, RawDataBytesAndOffsets) {
  // 13 becomes "0d" with a leading zero, and 0x1ab, too wide for a byte, is shown in full as
  // "1ab". A null element gives empty text and not "00", so it cannot be mistaken for a zero byte.
  const struct {
    TCIMValue element;
    const char* text;
  } bytes[] = {{TCIMValue(static_cast<unsigned char>(0)), "00"},
               {TCIMValue(static_cast<unsigned char>(13)), "0d"},
               {TCIMValue(static_cast<unsigned char>(255)), "ff"},
               {TCIMValue(static_cast<unsigned short>(0x1ab)), "1ab"},
               {TCIMValue::Null(T::eUint8), ""}};
  for (const auto& c : bytes)
    EXPECT_EQ(c.text, TWriter::RawDataByte(c.element));
  // Four digits last up to 0xffff; from 0x10000 on the text gets longer, up to sixteen digits for
  // the largest 64-bit offset.
  const struct {
    unsigned long long offset;
    const char* text;
  } offsets[] = {{0, "0000"},
                 {0x10, "0010"},
                 {0xff0, "0ff0"},
                 {0xfff0, "fff0"},
                 {0x10000, "10000"},
                 {0xabcdef012345ull, "abcdef012345"},
                 {~0ull, "ffffffffffffffff"}};
  for (const auto& c : offsets)
    EXPECT_EQ(c.text, TWriter::RawDataOffset(c.offset));
}

// Builds one small model for the tests below: a device with values of many types, a subclass of
// it, a port tied to it by an association, and a sensor. Qualifiers are put on the declarations
// after their class is made, and the tests add their own instances.
class ValueHelpersTest : public ::testing::Test {
protected:
  void SetUp() override {
    ns = TCIMRepository::AllocateNamespace();
    tavixtest::DeclareStandardQualifiers(ns);
    // Declared before the first property is given this qualifier.
    ns->AllocateQualifierDecl("DisplayName", TCIMValue::Null(T::eString), ICIMQualifierDecl::eScopeAny,
                              ICIMQualifierDecl::eFlavorDefault);
    // All properties start as null, so whatever a test does not set reads as never set.
    device =
        AddClass(ns, "T_Device", "",
                 {KeyProp("DeviceID", TCIMValue::Null(T::eString)), Prop("Label", TCIMValue::Null(T::eString)),
                  Prop("Size", TCIMValue::Null(T::eUint64)), Prop("Paths", TCIMValue::Null(T::eString | T::eArrayFlag)),
                  Prop("State", TCIMValue::Null(T::eUint16)), Prop("Health", TCIMValue::Null(T::eUint16)),
                  Prop("Seen", TCIMValue::Null(T::eDateTime)), Prop("Ok", TCIMValue::Null(T::eBoolean)),
                  Prop("Register", TCIMValue::Null(T::eUint8 | T::eArrayFlag)),
                  Prop("Lanes", TCIMValue::Null(T::eUint8 | T::eArrayFlag)), Prop("Level", TCIMValue::Null(T::eUint8)),
                  Prop("Counts", TCIMValue::Null(T::eUint16 | T::eArrayFlag))});
    // Label is given a display name and Size is not, so the label tests can see both the qualifier
    // and the fallback to the property's own name.
    tavixtest::AddQualifier(*tavixtest::MutableDecl(device, "Label"), ns, "DisplayName", TCIMValue("Device label"));
    // State: Values by index; Health: through ValueMap.
    tavixtest::AddQualifier(*tavixtest::MutableDecl(device, "State"), ns, "Values", Strings({"Off", "On"}));
    // Values and ValueMap run side by side: 25 is second in the map and so selects the second
    // text, "Failed". Used as a plain index, 25 would lie far outside the list.
    tavixtest::AddQualifier(*tavixtest::MutableDecl(device, "Health"), ns, "Values", Strings({"OK", "Failed"}));
    tavixtest::AddQualifier(*tavixtest::MutableDecl(device, "Health"), ns, "ValueMap", Strings({"5", "25"}));
    // Lanes has the same type as Register, but its values have names. That alone makes its bytes
    // come out as "Up,Down" and not as hex.
    tavixtest::AddQualifier(*tavixtest::MutableDecl(device, "Lanes"), ns, "Values", Strings({"Down", "Up"}));
    // Heads exists only in the subclass, so looking it up on T_Device finds no declaration.
    AddClass(ns, "T_Disk", "T_Device", {Prop("Heads", TCIMValue::Null(T::eUint32))});
    AddClass(ns, "T_Port", "",
             {KeyProp("Tag", TCIMValue::Null(T::eString)), Prop("Speed", TCIMValue::Null(T::eUint32))});
    // Speed belongs to the port alone, so its label can be found only through the target class and
    // not through T_Device.
    tavixtest::AddQualifier(*tavixtest::MutableDecl(ns->GetClass("T_Port"), "Speed"), ns, "DisplayName",
                            TCIMValue("Port speed"));
    AddClass(ns, "T_DevicePort", "", {RefProp("Device", "T_Device"), RefProp("Port", "T_Port")}, true);
    // The reading, its power of ten and its unit are separate properties that the sensor helper
    // has to join into one text.
    AddClass(ns, "T_Sensor", "",
             {KeyProp("DeviceID", TCIMValue::Null(T::eString)), Prop("CurrentReading", TCIMValue::Null(T::eSint32)),
              Prop("UnitModifier", TCIMValue::Null(T::eSint32)), Prop("BaseUnits", TCIMValue::Null(T::eUint16))});
  }

  // A null argument leaves its property out of the list, so the sensor has it unset. The id is the
  // key and must differ for each sensor of a test.
  TInstancePtr Sensor(const std::string& id, const TCIMValue& reading, const TCIMValue& modifier,
                      const TCIMValue& units) {
    std::vector<std::pair<std::string, TCIMValue>> values = {{"DeviceID", TCIMValue(id)}};
    if (!reading.IsNull())
      values.push_back({"CurrentReading", reading});
    if (!modifier.IsNull())
      values.push_back({"UnitModifier", modifier});
    if (!units.IsNull())
      values.push_back({"BaseUnits", units});
    return AddInstance(ns, "T_Sensor", values);
  }

  boost::shared_ptr<ICIMNamespace> ns;
  // Kept because the label helpers take the class itself and not an instance.
  boost::shared_ptr<ICIMClass> device;
};

TEST_F(ValueHelpersTest, PropertyValuesAsText) {
  // Sets all properties but Label, which stands for one that is declared and never given a value.
  // Size is 2^40, so a conversion through 32 bits would lose it.
  TInstancePtr d = AddInstance(
      ns, "T_Device",
      {{"DeviceID", TCIMValue("d1")},
       {"Size", TCIMValue(1099511627776ULL)},
       {"Paths", Strings({"/dev/sda", "/dev/sg0"})},
       {"State", TCIMValue((unsigned short)1)},
       {"Health", TCIMValue((unsigned short)25)},
       {"Seen", TCIMValue(TCIMDateTime(2021, 3, 4, 5, 6, 7, 0, 60))},
       {"Ok", TCIMValue(true)},
       {"Register", Bytes({0x00, 0x0d, 0xff})},
       {"Lanes", Bytes({1, 0})},
       {"Level", TCIMValue(static_cast<unsigned char>(13))},
       {"Counts", TCIMValue(T(T::eUint16), 0, {TCIMValue((unsigned short)13), TCIMValue((unsigned short)255)})}});
  // Neither number has a name: State 9 lies beyond the two Values, and Health 7 is not in the map.
  // The number itself must be shown then, not an empty text.
  TInstancePtr other = AddInstance(ns, "T_Device",
                                   {{"DeviceID", TCIMValue("d2")},
                                    {"State", TCIMValue((unsigned short)9)},
                                    {"Health", TCIMValue((unsigned short)7)}});
  struct TCase {
    TInstancePtr instance;
    std::string property, separator, expected;
  };
  // The separator is used exactly as passed, even with blanks and a control character in it. An
  // array of bytes is shown in hex and a single byte as a decimal number: 13 is "0d" in Register
  // but "13" in Level. An undeclared property and an empty instance pointer both give empty text.
  const std::vector<TCase> cases = {
      {d, "DeviceID", ",", "d1"},
      {d, "deviceid", ",", "d1"}, // names match without regard to case
      {d, "Size", ",", "1099511627776"},
      {d, "Paths", ",", "/dev/sda,/dev/sg0"},
      {d, "Paths", " \v ", "/dev/sda \v /dev/sg0"},
      {d, "State", ",", "On"},
      {d, "Health", ",", "Failed"},
      {d, "Seen", ",", TCIMDateTime(2021, 3, 4, 5, 6, 7, 0, 60).ToUIString()},
      {d, "Ok", ",", "true"},
      {d, "Register", ", ", "00, 0d, ff"}, // bytes as the dumps show them
      {d, "Lanes", ",", "Up,Down"},        // bytes the declaration names
      {d, "Level", ",", "13"},             // one byte is a number
      {d, "Counts", ",", "13,255"},
      {d, "Label", ",", ""},       // never set
      {d, "NoSuch", ",", ""},      // not declared
      {other, "State", ",", "9"},  // beyond the Values: the number
      {other, "Health", ",", "7"}, // not in the ValueMap
      {TInstancePtr(), "DeviceID", ",", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TWriter::GetPropertyValue(c.instance, c.property, c.separator), c.expected) << c.property;
}

TEST_F(ValueHelpersTest, LabelsAndDisplayNames) {
  // The DisplayName qualifier comes first, then the name of the property; an empty declaration
  // pointer gives empty text and is not dereferenced.
  EXPECT_EQ(TWriter::GetDisplayName(device->GetPropertyDecl("Label")), "Device label");
  EXPECT_EQ(TWriter::GetDisplayName(device->GetPropertyDecl("Size")), "Size");
  EXPECT_EQ(TWriter::GetDisplayName(boost::shared_ptr<const ICIMPropertyDecl>()), "");

  TProp own("Size", "10%", "", "", "");
  // A label set on the column itself outranks whatever the class declares, and it is the one label
  // that still works without a class.
  own.SetLabel("Bytes");
  struct TCase {
    boost::shared_ptr<ICIMClass> cls;
    TProp property;
    std::string expected;
  };
  // The lookup goes from the column's own label to the DisplayName and then to the property's
  // name. With an association target the declaration is sought in the target class, so Speed gives
  // "Port speed" through T_Port. With the undeclared T_Nowhere it falls back to plain "Speed".
  const std::vector<TCase> cases = {
      {device, TProp("Label", "", "", "", ""), "Device label"},
      {device, TProp("Size", "", "", "", ""), "Size"},
      {device, own, "Bytes"},
      {device, TProp("Heads", "", "", "", ""), "Heads"},                        // a subclass's property
      {ns->GetClass("T_Disk"), TProp("Label", "", "", "", ""), "Device label"}, // inherited
      {device, TProp("Speed", "", "T_DevicePort", "T_Port", ""), "Port speed"},
      {device, TProp("Speed", "", "T_DevicePort", "T_Nowhere", ""), "Speed"},
      {boost::shared_ptr<ICIMClass>(), TProp("Label", "", "", "", ""), "Label"},
      {boost::shared_ptr<ICIMClass>(), own, "Bytes"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TWriter::GetTableHeaderLabel(c.cls, c.property, TContextMap()), c.expected) << c.property.GetProperty();
}

TEST_F(ValueHelpersTest, ValuesThroughAssociations) {
  TInstancePtr d = AddInstance(ns, "T_Device", {{"DeviceID", TCIMValue("d1")}});
  // Has no port, to show that an instance without links gives an empty text and no stray
  // separator.
  TInstancePtr lonely = AddInstance(ns, "T_Device", {{"DeviceID", TCIMValue("d2")}});
  // The second character of the tag selects the speed, 10 for p1 and 40 for p2, so the joined text
  // "10+40" also shows the order in which the ports are found.
  for (const char* tag : {"p1", "p2"}) {
    TInstancePtr port =
        AddInstance(ns, "T_Port", {{"Tag", TCIMValue(tag)}, {"Speed", TCIMValue(tag[1] == '1' ? 10u : 40u)}});
    // Both ends are stored as references, so the port has to exist before the association that
    // names it.
    AddInstance(ns, "T_DevicePort",
                {{"Device", TCIMValue(d->GetReference())}, {"Port", TCIMValue(port->GetReference())}});
  }
  EXPECT_EQ(TWriter::GetProperties(d, "Speed", "T_DevicePort", "T_Port").size(), 2u);
  EXPECT_EQ(TWriter::GetPropertyValueFromAssociation(d, "Speed", "T_DevicePort", "T_Port", "+"), "10+40");
  // An empty association class does not restrict the search: the ports are found by the target
  // class alone.
  EXPECT_EQ(TWriter::GetPropertyValueFromAssociation(d, "Speed", "", "T_Port", "+"), "10+40");
  EXPECT_EQ(TWriter::GetPropertyValueFromAssociation(lonely, "Speed", "T_DevicePort", "T_Port", "+"), "");
  // An undeclared association class yields an empty list, not an exception.
  EXPECT_TRUE(TWriter::GetProperties(d, "Speed", "T_Unknown", "T_Port").empty());
  // With neither an association nor a target the property is read from the instance itself, hence
  // a single result.
  EXPECT_EQ(TWriter::GetProperties(d, "DeviceID", "", "").size(), 1u);
  EXPECT_TRUE(TWriter::GetProperties(d, "NoSuch", "", "").empty());
}

TEST_F(ValueHelpersTest, CurrentAndEarlierValues) {
  TInstancePtr d = AddInstance(ns, "T_Device", {{"DeviceID", TCIMValue("d1")}, {"Label", TCIMValue("new")}});
  TInstancePtr e = AddInstance(ns, "T_Device", {{"DeviceID", TCIMValue("d2")}, {"Label", TCIMValue("same")}});
  // Only d gets an earlier value; the label of e has none.
  d->GetProperty("Label")->SetOldValue(TCIMValue("old"));
  // Size was never set. It must leave no text and no separator behind, so the joined text ends
  // with "same" and not with "; ".
  const std::vector<boost::shared_ptr<ICIMProperty>> properties = {d->GetProperty("Label"), e->GetProperty("Label"),
                                                                   d->GetProperty("Size")};
  EXPECT_EQ(TWriter::GetValuesFromProperties(properties, "; ", false), "new; same");
  // Where no earlier value is kept the current one stands in, so the second text is "same" in both
  // modes.
  EXPECT_EQ(TWriter::GetValuesFromProperties(properties, "; ", true), "old; same");
  EXPECT_EQ(TWriter::GetValuesFromProperties({}, "; ", false), "");
}

// The text is the reading times ten to the power of the modifier, followed by the unit. The sensor
// helper must return empty text for an empty instance or an unset reading, even when modifier and
// unit are there.
TEST_F(ValueHelpersTest, NumericSensorReadings) {
  const TCIMValue none;
  struct TCase {
    TCIMValue reading, modifier, units;
    std::string expected;
  };
  // The digits of the reading are kept: 1250 with -2 gives "12.50", not "12.5", and 7 with -3 is
  // filled up to "0.007". Zero stays "0" whatever the modifier, and 99 adds no unit. A large power
  // is written as an exponent, "12e40", not as forty zeros. The lowest int is written as a
  // difference because 2147483648 does not fit an int before the minus applies; negating it would
  // overflow.
  const std::vector<TCase> cases = {
      {TCIMValue(1250), TCIMValue(-2), TCIMValue((unsigned short)5), "12.50 Volts"},
      {TCIMValue(45), TCIMValue(0), TCIMValue((unsigned short)2), "45 Degrees C"},
      {TCIMValue(3), TCIMValue(3), TCIMValue((unsigned short)19), "3000 RPM"},
      {TCIMValue(-5), TCIMValue(-1), TCIMValue((unsigned short)2), "-0.5 Degrees C"},
      {TCIMValue(7), TCIMValue(-3), TCIMValue((unsigned short)65), "0.007 %"},
      {TCIMValue(0), TCIMValue(5), TCIMValue((unsigned short)99), "0"},
      {TCIMValue(12), TCIMValue(40), none, "12e40"},
      {TCIMValue(-2147483647 - 1), TCIMValue(-2147483647 - 1), none, "-2147483648e-2147483648"},
      {TCIMValue(42), none, none, "42"},
      {none, TCIMValue(-2), TCIMValue((unsigned short)5), ""},
  };
  int n = 0;
  for (const TCase& c : cases) {
    TInstancePtr s = Sensor("s" + std::to_string(n++), c.reading, c.modifier, c.units);
    // n has already moved on, so a failure names the row counted from one.
    EXPECT_EQ(TWriter::GetNumericSensorValue(s, false), c.expected) << n;
  }
  TInstancePtr s = Sensor("changed", TCIMValue(1200), TCIMValue(-2), TCIMValue((unsigned short)5));
  // Only the reading gets an earlier value. The old text still uses the current modifier and unit,
  // so 1150 with -2 becomes "11.50 Volts".
  s->GetProperty("CurrentReading")->SetOldValue(TCIMValue(1150));
  EXPECT_EQ(TWriter::GetNumericSensorValue(s, false), "12.00 Volts");
  EXPECT_EQ(TWriter::GetNumericSensorValue(s, true), "11.50 Volts");
  EXPECT_EQ(TWriter::GetNumericSensorValue(TInstancePtr(), false), "");
}

TEST_F(ValueHelpersTest, GetInstancesSortsAndIncludesSubclasses) {
  AddInstance(ns, "T_Device", {{"DeviceID", TCIMValue("b")}});
  // The subclass instance is made between the other two and has the lowest key, so its place in
  // the result tells creation order, class order and sorted order apart.
  AddInstance(ns, "T_Disk", {{"DeviceID", TCIMValue("a")}});
  AddInstance(ns, "T_Device", {{"DeviceID", TCIMValue("c")}});
  TRecordingWriter writer;
  // GetInstances takes only the report class, so the writer has to be given the namespace first.
  writer.Initialize(ns, TContextMap(), "");
  auto names = [](const std::vector<TInstancePtr>& list) {
    std::string out;
    for (const auto& i : list)
      out += static_cast<std::string>(i->GetProperty("DeviceID")->GetValue());
    return out;
  };
  TReportParameters::TReportClass rc("T_Device");
  EXPECT_EQ(names(writer.GetInstances(rc)), "bca"); // the class's own first, unsorted
  // The key is added to the sorter held by rc itself, so it stays in force for the calls further
  // down.
  rc.GetInstanceSorter().AddProperty("DeviceID", false, false);
  EXPECT_EQ(names(writer.GetInstances(rc)), "abc");
  rc.SetIncludeSubclasses(false);
  EXPECT_EQ(names(writer.GetInstances(rc)), "bc");
  rc.SetIncludeSubclasses(true);
  // The limit applies after sorting: "ab" are the two lowest keys, whereas the first two of the
  // unsorted list would be "bc".
  rc.SetMaxInstances(2);
  EXPECT_EQ(names(writer.GetInstances(rc)), "ab");
  EXPECT_TRUE(writer.GetInstances(TReportParameters::TReportClass("T_Missing")).empty());
}

TEST(PreparedTableTest, ArrayAndTable) {
  for (auto dims : {std::make_pair(0, 3), std::make_pair(3, 0), std::make_pair(0, 0)}) {
    // Caught by hand and not with EXPECT_THROW, because the message is checked too; reaching the
    // line after the constructor is a failure in itself.
    try {
      TWriter::T2DArray<int> bad(dims.first, dims.second);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "rows and cols must not be 0");
    }
  }
  // A negative size has to be refused like zero, before it can be turned into a huge unsigned
  // element count.
  EXPECT_THROW(TWriter::T2DArray<int>(-1, 2), std::invalid_argument);

  TWriter::T2DArray<int> a(2, 3);
  a(1, 2) = 7;
  // Cells are stored row after row, so (1, 2) in a table of three columns is element 1 * 3 + 2 =
  // 5, the last of six.
  EXPECT_EQ(a.fData[1 * a.fCols + 2], 7);
  EXPECT_THROW(a(2, 0), std::out_of_range);
  // Row and column have to be checked separately: (0, 3) works out to element 3, which exists but
  // belongs to the next row.
  EXPECT_THROW(a(0, 3), std::out_of_range);
  EXPECT_THROW(a(-1, 0), std::out_of_range);
  // A copy has its own cells: the 8 written to it must not show up in a until the assignment
  // below.
  TWriter::T2DArray<int> copy(a);
  copy(1, 2) = 8;
  EXPECT_EQ(a(1, 2), 7);
  a = copy;
  EXPECT_EQ(a(1, 2), 8);

  TWriter::TTable table(2, 3);
  // A new table has one width entry for each column, all 0, and a total width of 100, with its
  // options off and its cells empty. Code that fills in a table can therefore set only what
  // differs.
  EXPECT_EQ(table.fColumnWidths, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(table.fWidth, 100);
  EXPECT_FALSE(table.fSortable || table.fHeaderRow || table.fHeaderColumn || table.fTransposed || table.fDelta);
  EXPECT_EQ(table.fRows, 2);
  EXPECT_EQ(table.fColumns, 3);
  EXPECT_EQ(table.fCells(1, 2).fText, "");
  EXPECT_FALSE(table.fCells(1, 2).fBold);
}

} // namespace
