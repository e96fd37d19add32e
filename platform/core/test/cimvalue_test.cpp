/*
 * Pins down how a typed value stores, prints, converts, compares and shares its content. Most
 * tests run a table of values through one operation and compare the type code, the text form and
 * the status number that StatusOf gives for a thrown exception, where 0 means nothing was thrown
 * and 3 is what the refused calls here expect. Type codes 0 to 15 are scalars and the same code
 * with 16 added is the array form, so 13 is a string and 29 an array of strings. The later tests
 * turn to storage: short strings held in the value itself, payloads shared between copies, and
 * elements moved in, checked through element addresses and an allocation counter. The tests keep
 * no state between them, but a count of allocations has to be read just before and just after the
 * code it measures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <tavixcore/CIMValue.h>
#include <tavixcore/DisplayText.h>
#include <tavixcore/TAVIXException.h>
#include "testing/AllocationCount.h"
#include "testing/Status.h"

using namespace NQORVTAVIX20;

namespace {

using tavixtest::AllocationsSoFar;
using tavixtest::StatusOf;

typedef TCIMValue::TCIMType TType;

// Builds a port reference whose SystemName key holds a system reference, so printing it exercises
// nesting as well as escaping: the inner Name contains both quotes and a backslash. DeviceID is a
// uint16 and not a string, yet a parsed path gives it back as text.
TCIMReference NestedRef() {
  TCIMReference system("QORVEX_ComputerSystem");
  system.AddKeyValue("Name", TCIMValue("srv \"a\\b\""));
  system.AddKeyValue("CreationClassName", TCIMValue("QORVEX_ComputerSystem"));
  TCIMReference port("QORVEX_Port");
  port.AddKeyValue("SystemName", TCIMValue(system));
  port.AddKeyValue("DeviceID", TCIMValue(static_cast<unsigned short>(7)));
  return port;
}

// Stands in for a class object: only its identity is compared.
boost::shared_ptr<ICIMClass> FakeClass(const boost::shared_ptr<int>& owner) {
  // The aliasing constructor shares ownership of the int but returns its address under another
  // pointer type. The result may be compared, copied and released, but must not be dereferenced,
  // because no ICIMClass object lives at that address. Two calls with the same owner give pointers
  // that compare equal, since shared_ptr equality compares the stored address.
  return boost::shared_ptr<ICIMClass>(owner, reinterpret_cast<ICIMClass*>(owner.get()));
}

} // namespace

// Base 16 prints a sign and the magnitude instead of the two's complement pattern, so -300 gives
// "-12c" (0x12c is 300) and a sint8 of -128 gives "-80". Reals, text, date-times and references
// print the same in both bases. A plain char is a sint8 number here, so 'A' prints 65, while a
// char16_t prints as a character.
TEST(CIMValue, NativeTypesMapToTypeCodes) {
  struct TCase {
    TCIMValue value;
    int code;
    const char* text10;
    const char* text16;
  } cases[] = {
      {TCIMValue(true), 1, "true", "true"},
      {TCIMValue(false), 1, "false", "false"},
      {TCIMValue(static_cast<unsigned char>(46)), 2, "46", "2e"},
      {TCIMValue('A'), 3, "65", "41"},
      {TCIMValue(static_cast<signed char>(-128)), 3, "-128", "-80"},
      {TCIMValue(static_cast<unsigned short>(65535)), 4, "65535", "ffff"},
      {TCIMValue(static_cast<short>(-300)), 5, "-300", "-12c"},
      {TCIMValue(4000000000u), 6, "4000000000", "ee6b2800"},
      {TCIMValue(-255), 7, "-255", "-ff"},
      {TCIMValue(static_cast<unsigned long>(1) << 40), 8, "1099511627776", "10000000000"},
      {TCIMValue(18446744073709551615ULL), 8, "18446744073709551615", "ffffffffffffffff"},
      {TCIMValue(-5L), 9, "-5", "-5"},
      {TCIMValue(std::numeric_limits<long long>::min()), 9, "-9223372036854775808", "-8000000000000000"},
      {TCIMValue(0.1f), 10, "0.1", "0.1"},
      {TCIMValue(0.1), 11, "0.1", "0.1"},
      {TCIMValue(u'x'), 12, "x", "x"},
      {TCIMValue("x"), 13, "x", "x"},
      {TCIMValue(std::string("1,2")), 13, "1,2", "1,2"},
      {TCIMValue(TCIMDateTime(2024, 1, 2, 3, 4, 5, 6, -60)), 14, "20240102030405.000006-060",
       "20240102030405.000006-060"},
      {TCIMValue(TCIMReference("Cls")), 15, "Cls", "Cls"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text10);
    EXPECT_EQ(c.code, c.value.GetType().GetCode());
    EXPECT_FALSE(c.value.IsNull());
    EXPECT_FALSE(c.value.IsArray());
    // A scalar reports zero elements, so a size of 0 does not tell a scalar from an empty or null
    // array; IsArray and IsNull are needed for that.
    EXPECT_EQ(0u, c.value.GetArraySize());
    EXPECT_EQ(c.text10, c.value.ToString());
    EXPECT_EQ(c.text10, c.value.ToString(10));
    EXPECT_EQ(c.text16, c.value.ToString(16));
    EXPECT_EQ(c.text10, static_cast<std::string>(c.value));
    TCIMValue copy(c.value);
    EXPECT_EQ(c.value, copy);
  }
  // A C string is never taken for a boolean.
  EXPECT_EQ(TType::eString, TCIMValue("x").GetType());
  // A null char pointer still yields type string, only with no content, so the type of a property
  // is kept when its text is absent.
  EXPECT_EQ(13, TCIMValue(static_cast<const char*>(nullptr)).GetType().GetCode());
  EXPECT_TRUE(TCIMValue(static_cast<const char*>(nullptr)).IsNull());
  // Only bases 10 and 16 are used successfully here; base 8 is refused with status 3 and does not
  // fall back to decimal.
  EXPECT_EQ(3, StatusOf([] { TCIMValue(1).ToString(8); }));
}

// The position of a name in the table is its type code, so the order of the entries matters. Code
// 0 leaves the loop body early because the array checks apply only to a real element type. For the
// others, code 4 gives array code 4 | 16 = 20, which still prints "uint16"; reading that name back
// gives 4, so the array bit is lost in the text.
TEST(CIMValue, TypeNamesRoundTrip) {
  const char* names[] = {"none",   "boolean", "uint8",  "sint8",  "uint16", "sint16", "uint32",   "sint32",
                         "uint64", "sint64",  "real32", "real64", "char16", "string", "datetime", "reference"};
  for (int code = 0; code <= 15; ++code) {
    SCOPED_TRACE(code);
    const TType type(code);
    EXPECT_EQ(names[code], type.ToString());
    EXPECT_EQ(code, TType(type.ToString()).GetCode());
    std::ostringstream os;
    os << type;
    EXPECT_EQ(names[code], os.str());
    if (code == 0)
      continue;
    // An array prints its element's name, so its name gives the element type.
    const TType array(code | 16);
    EXPECT_TRUE(array.IsArray());
    EXPECT_EQ(code, array.GetElementCode());
    EXPECT_EQ(names[code], array.ToString());
    EXPECT_EQ(code, TType(array.ToString()).GetCode());
  }
  // Names are matched exactly: an unknown name and a known one in upper case are both refused.
  EXPECT_EQ(3, StatusOf([] { TType("uint128"); }));
  EXPECT_EQ(3, StatusOf([] { TType("UINT8"); }));

  // Codes compare and switch as plain numbers and as the enumeration.
  const TType t = TCIMValue(static_cast<unsigned short>(1)).GetType();
  // Comparison with an int, comparison with an enumerator and implicit conversion to either must
  // all compile without ambiguity. An added overload or conversion operator in the type class can
  // break these lines at compile time.
  EXPECT_TRUE(t == 4);
  EXPECT_TRUE(t == TType::eUint16);
  EXPECT_FALSE(t != 4);
  const TType::ECIMType e = t;
  EXPECT_EQ(TType::eUint16, e);
  const int i = t;
  EXPECT_EQ(4, i);
}

// The element type may be given as 4 or as 20 (4 | 16), and both must give an array of type 20.
// The constructor, Set and SetNullValue are each tried with both spellings.
TEST(CIMValue, ArraysCarryTheArrayBit) {
  const std::vector<TCIMValue> bytes = {TCIMValue(static_cast<unsigned char>(1)),
                                        TCIMValue(static_cast<unsigned char>(255))};
  struct TCase {
    int given;
  } cases[] = {{4}, {20}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.given);
    TCIMValue a(TType(c.given), 8, bytes); // uint8 elements widen to uint16
    EXPECT_EQ(20, a.GetType().GetCode());
    EXPECT_TRUE(a.IsArray());
    EXPECT_FALSE(a.IsNull());
    EXPECT_EQ(8u, a.GetMaxArraySize());
    EXPECT_EQ(8u, a.GetArrayMaxSize());
    ASSERT_EQ(2u, a.GetArraySize());
    // This cast makes a separate vector, whose elements already have the array's element type: the
    // uint8 255 comes back as a uint16. The cast to a const reference further down gives a view
    // into the value instead, valid only while the value keeps that payload.
    const std::vector<TCIMValue> elements = static_cast<std::vector<TCIMValue>>(a);
    EXPECT_EQ(TType::eUint16, elements[1].GetType());
    EXPECT_EQ(255, static_cast<int>(elements[1]));
    const std::vector<TCIMValue>& view = static_cast<const std::vector<TCIMValue>&>(a);
    EXPECT_EQ(&a.GetArrayElements(), &view); // no copy
    EXPECT_EQ("1,255", a.ToString());
    EXPECT_EQ("1,ff", a.ToString(16));
    EXPECT_EQ("uint16", a.GetType().ToString());

    TCIMValue s;
    s.Set(TType(c.given), 0, bytes);
    EXPECT_EQ(20, s.GetType().GetCode());
    EXPECT_EQ(a, s); // maximum size is not content

    TCIMValue n;
    // The given code 4 has no array bit, yet the null is an array null of type 20. It remembers a
    // maximum size of 3 but has no elements and prints as empty text.
    n.SetNullValue(TType(c.given), 3);
    EXPECT_EQ(20, n.GetType().GetCode());
    EXPECT_TRUE(n.IsNull());
    EXPECT_EQ(3u, n.GetMaxArraySize());
    EXPECT_EQ(0u, n.GetArraySize());
    EXPECT_EQ("", n.ToString());
  }
  // An empty array is a value and a null array is the absence of one. Both print as empty text and
  // have size 0, so only IsNull and equality tell them apart; 29 is the array form of string.
  const TCIMValue empty(TType(13), 0, {});
  EXPECT_FALSE(empty.IsNull());
  EXPECT_EQ(0u, empty.GetArraySize());
  EXPECT_NE(empty, TCIMValue::Null(29));

  // Elements that the element type cannot hold.
  EXPECT_EQ(3, StatusOf([] { TCIMValue(TType(2), 0, {TCIMValue(300)}); }));
  EXPECT_EQ(3, StatusOf([] { TCIMValue(TType(2), 0, {TCIMValue("abc")}); }));
  EXPECT_EQ(3, StatusOf([] { TCIMValue(TType(14), 0, {TCIMValue(true)}); }));
  // An element that is itself an array is refused even when its element type matches, so arrays
  // cannot nest. The next line shows that type 0 cannot serve as an element type.
  EXPECT_EQ(3, StatusOf([&] { TCIMValue(TType(2), 0, {TCIMValue(TType(2), 0, bytes)}); }));
  EXPECT_EQ(3, StatusOf([&] { TCIMValue(TType(0), 0, bytes); }));
  // A failed Set leaves the value as it was.
  TCIMValue keep(TType(2), 0, bytes);
  // The value starts as "1,255" and is given -1, which a uint8 cannot hold. Conversion therefore
  // has to succeed before the old content is replaced; writing straight into the value would leave
  // it half changed after the throw.
  EXPECT_EQ(3, StatusOf([&] { keep.Set(TType(2), 0, {TCIMValue(-1)}); }));
  EXPECT_EQ("1,255", keep.ToString());
  // Text converts through the text form.
  EXPECT_EQ("7,8", TCIMValue(TType(4), 0, {TCIMValue("7"), TCIMValue(8)}).ToString());
}

// Null carries a type, so a null sint32 differs from a null string and from the number 0. Code 0
// is skipped for the array form, and its null equals a default-constructed value.
TEST(CIMValue, NullPerType) {
  for (int code = 0; code <= 15; ++code) {
    SCOPED_TRACE(code);
    const TCIMValue n = TCIMValue::Null(code);
    EXPECT_TRUE(n.IsNull());
    EXPECT_EQ(code, n.GetType().GetCode());
    EXPECT_EQ("", n.ToString());
    EXPECT_EQ(TCIMValue::Null(code), n);
    // Picks a type that is sure to differ from the one under test: 13 in general, and 12 when the
    // loop itself is at 13.
    EXPECT_NE(TCIMValue::Null(code == 13 ? 12 : 13), n);
    if (code) {
      EXPECT_EQ(code + 16, TCIMValue::Null(code + 16).GetType().GetCode());
      EXPECT_NE(TCIMValue::Null(code + 16), n);
    }
    // Converting a null throws, whatever the target.
    EXPECT_EQ(3, StatusOf([&] { static_cast<int>(n); }));
    EXPECT_EQ(3, StatusOf([&] { static_cast<bool>(n); }));
    EXPECT_EQ(3, StatusOf([&] { static_cast<std::string>(n); }));
    EXPECT_EQ(3, StatusOf([&] { static_cast<TCIMDateTime>(n); }));
    EXPECT_EQ(3, StatusOf([&] { static_cast<TCIMReference>(n); }));
  }
  EXPECT_EQ(TCIMValue(), TCIMValue::Null(0));
  EXPECT_NE(TCIMValue::Null(7), TCIMValue(0));
  // The highest valid code is 15 + 16 = 31, so 32 is the first one past the range. The next line
  // uses 18, a null uint8 array: casting it to a vector throws and does not return an empty
  // vector.
  EXPECT_EQ(3, StatusOf([] { TCIMValue::Null(32); }));
  EXPECT_EQ(3, StatusOf([] { static_cast<std::vector<TCIMValue>>(TCIMValue::Null(18)); }));
}

// Each row has the value, its reading as long long, and eight flags in the order uint8, sint8,
// uint16, sint16, up to sint64. For example, 40000 is above 255 and above 32767 but below 65536,
// so uint16 and the wider types accept it while uint8, sint8 and sint16 throw. The source type
// does not matter, only whether the number fits.
TEST(CIMValue, IntegerConversionsCheckTheRange) {
  struct TCase {
    TCIMValue value;
    long long expected; // when it fits
    bool fitsU8, fitsS8, fitsU16, fitsS16, fitsU32, fitsS32, fitsU64, fitsS64;
  } cases[] = {
      {TCIMValue(static_cast<unsigned char>(200)), 200, 1, 0, 1, 1, 1, 1, 1, 1},
      {TCIMValue(static_cast<signed char>(-1)), -1, 0, 1, 0, 1, 0, 1, 0, 1},
      {TCIMValue(static_cast<unsigned short>(40000)), 40000, 0, 0, 1, 0, 1, 1, 1, 1},
      {TCIMValue(static_cast<short>(127)), 127, 1, 1, 1, 1, 1, 1, 1, 1},
      {TCIMValue(3000000000u), 3000000000LL, 0, 0, 0, 0, 1, 0, 1, 1},
      {TCIMValue(-40000), -40000, 0, 0, 0, 0, 0, 1, 0, 1},
      // Read back through long long it wraps; only the unsigned targets hold it.
      {TCIMValue(9223372036854775808ULL), std::numeric_limits<long long>::min(), 0, 0, 0, 0, 0, 0, 1, 0},
      {TCIMValue(std::numeric_limits<long long>::min()), std::numeric_limits<long long>::min(), 0, 0, 0, 0, 0, 0, 0, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.value.ToString());
    const TCIMValue& v = c.value;
    // Brings each result back to long long so that one expected column serves the ten target
    // types. The conversion is passed as a callable because it must run inside StatusOf when a
    // throw is expected.
    auto check = [&](bool fits, const std::function<long long()>& conv) {
      if (fits)
        EXPECT_EQ(c.expected, conv());
      else
        EXPECT_EQ(3, StatusOf([&] { conv(); }));
    };
    check(c.fitsU8, [&] { return static_cast<long long>(static_cast<unsigned char>(v)); });
    check(c.fitsS8, [&] { return static_cast<long long>(static_cast<signed char>(v)); });
    // Plain char shares the signed 8-bit flag, in line with 'A' being stored as sint8. On a
    // platform where char is unsigned, a value of -1 would come back as 255 and fail the
    // comparison.
    check(c.fitsS8, [&] { return static_cast<long long>(static_cast<char>(v)); });
    check(c.fitsU16, [&] { return static_cast<long long>(static_cast<unsigned short>(v)); });
    check(c.fitsS16, [&] { return static_cast<long long>(static_cast<short>(v)); });
    check(c.fitsU32, [&] { return static_cast<long long>(static_cast<unsigned int>(v)); });
    check(c.fitsS32, [&] { return static_cast<long long>(static_cast<int>(v)); });
    check(c.fitsU64, [&] { return static_cast<long long>(static_cast<unsigned long>(v)); });
    check(c.fitsU64, [&] { return static_cast<long long>(static_cast<unsigned long long>(v)); });
    check(c.fitsS64, [&] { return static_cast<long long>(static_cast<long>(v)); });
    check(c.fitsS64, [&] { return static_cast<long long>(v); });
  }
  // The table compares through long long, where 2^63 wraps to the smallest negative number; this
  // checks the unsigned value itself.
  EXPECT_EQ(9223372036854775808ULL, static_cast<unsigned long long>(TCIMValue(9223372036854775808ULL)));
}

TEST(CIMValue, OtherConversionsBackAndMismatches) {
  EXPECT_TRUE(static_cast<bool>(TCIMValue(true)));
  EXPECT_EQ(u'\u20ac', static_cast<char16_t>(TCIMValue(u'\u20ac')));
  EXPECT_EQ(0.25f, static_cast<float>(TCIMValue(0.25f)));
  EXPECT_EQ(0.1, static_cast<double>(TCIMValue(0.1)));
  // Casts go one way between the numeric kinds: an integer may be read as a double, but among the
  // mismatches below the real 1.0 may not be read as an int.
  EXPECT_EQ(-3.0, static_cast<double>(TCIMValue(-3)));
  // Narrowing a double to float may round, as 0.1 does here, but may not overflow: 1e300 is in the
  // list of refused casts.
  EXPECT_EQ(static_cast<float>(0.1), static_cast<float>(TCIMValue(0.1)));
  const TCIMDateTime dt(2024, 2, 29, 1, 2, 3, 4, 5);
  EXPECT_EQ(dt, static_cast<TCIMDateTime>(TCIMValue(dt)));
  EXPECT_EQ(NestedRef(), static_cast<TCIMReference>(TCIMValue(NestedRef())));
  EXPECT_EQ("ab", static_cast<std::string>(TCIMValue("ab")));

  // A value of one kind does not become another kind by conversion.
  const std::function<void()> mismatches[] = {
      [] { static_cast<int>(TCIMValue("42")); },
      [] { static_cast<unsigned char>(TCIMValue(true)); },
      [] { static_cast<int>(TCIMValue(1.0)); },
      [] { static_cast<bool>(TCIMValue(1)); },
      [] { static_cast<bool>(TCIMValue("true")); },
      [] { static_cast<double>(TCIMValue("1.5")); },
      [] { static_cast<float>(TCIMValue(1e300)); },
      [] { static_cast<char16_t>(TCIMValue(65)); },
      [] { static_cast<TCIMDateTime>(TCIMValue(1)); },
      [] { static_cast<TCIMDateTime>(TCIMValue("20240101000000.000000+000")); },
      [] { static_cast<TCIMReference>(TCIMValue("Cls")); },
      [] { static_cast<std::vector<TCIMValue>>(TCIMValue(1)); },
      [] { static_cast<int>(TCIMValue(TType(7), 0, {TCIMValue(1)})); },
  };
  for (size_t i = 0; i < sizeof mismatches / sizeof mismatches[0]; ++i)
    EXPECT_EQ(3, StatusOf(mismatches[i])) << "case " << i;
}

// The cases sit at the edges of each type: integer limits, the largest and the smallest subnormal
// reals, infinities, NaN, and characters a text encoding finds hard, such as NUL and half of a
// surrogate pair. Each is printed, read back with its own type and printed again, so the text form
// has to carry enough digits to restore the exact number.
TEST(CIMValue, TextRoundTripForEveryType) {
  TCIMReference withDate("QORVEX_Log");
  withDate.AddKeyValue("When", TCIMValue(TCIMDateTime(2024, 1, 1, 0, 0, 0, 0, -480)));
  const TCIMValue cases[] = {
      TCIMValue(true),
      TCIMValue(false),
      TCIMValue(static_cast<unsigned char>(0)),
      TCIMValue(static_cast<unsigned char>(255)),
      TCIMValue(static_cast<signed char>(-128)),
      TCIMValue(static_cast<unsigned short>(65535)),
      TCIMValue(static_cast<short>(-32768)),
      TCIMValue(4294967295u),
      TCIMValue(std::numeric_limits<int>::min()),
      TCIMValue(18446744073709551615ULL),
      TCIMValue(std::numeric_limits<long long>::min()),
      TCIMValue(0.1f),
      TCIMValue(-1.5e-38f),
      TCIMValue(std::numeric_limits<float>::max()),
      TCIMValue(std::numeric_limits<float>::denorm_min()),
      TCIMValue(16777217.0f),
      TCIMValue(0.1),
      TCIMValue(1.0 / 3.0),
      TCIMValue(-2.2250738585072014e-308),
      TCIMValue(std::numeric_limits<double>::max()),
      TCIMValue(std::numeric_limits<double>::denorm_min()),
      TCIMValue(9007199254740993.0),
      TCIMValue(std::numeric_limits<double>::infinity()),
      TCIMValue(-std::numeric_limits<double>::infinity()),
      TCIMValue(std::nan("")),
      TCIMValue(u'A'),
      TCIMValue(u'\u00e9'),
      TCIMValue(u'\u20ac'),
      TCIMValue(static_cast<char16_t>(0xD800)), // a lone surrogate half
      TCIMValue(static_cast<char16_t>(0)),
      TCIMValue(""),
      TCIMValue("plain text, with \"quotes\" and \\ and \n"),
      TCIMValue(TCIMDateTime(2024, 12, 31, 23, 59, 59, 999999, 330)),
      TCIMValue(TCIMDateTime(1970, 1, 1, 0, 0, 0, 0, -999)),
      TCIMValue(TCIMDateTime(0, 1, 1, 0, 0, 0, 0, 0)),
      TCIMValue(TCIMDateTime(12, 3, 4, 5, 6)),
      TCIMValue(TCIMReference("Cls")),
      TCIMValue(NestedRef()),
      TCIMValue(withDate),
  };
  for (const TCIMValue& v : cases) {
    const std::string text = v.ToString(10);
    SCOPED_TRACE(v.GetType().ToString() + " " + text);
    const TCIMValue back = TCIMValue::FromString(v.GetType(), text);
    EXPECT_EQ(v.GetType(), back.GetType());
    EXPECT_EQ(text, back.ToString(10));
    if (v.GetType() != TType::eReference) { // path keys come back as strings
      // This covers NaN too, which works only because equality of values compares content; the
      // ordinary floating-point comparison would say that a NaN differs from itself.
      EXPECT_EQ(v, back);
    }
    // The same through the property-assignment conversion, for a text the
    // model keeps as it is (not a char16 control or surrogate half).
    if (IsUtf8Text(text)) {
      // Starts from a string value, whose constructor makes its text UTF-8. A text that is not
      // already valid would be changed before the conversion saw it, hence the guard above.
      EXPECT_EQ(text, TCIMValue(text).ConvertTo(v.GetType()).ToString(10));
    }
  }
  // Full precision, not a rounded display.
  EXPECT_EQ("0.30000000000000004", TCIMValue(0.1 + 0.2).ToString());
  // A float has 24 bits of precision, so 16777217 (2^24 + 1) is rounded to 16777216 before the
  // value is even made. The printed text shows the stored number.
  EXPECT_EQ("16777216", TCIMValue(16777217.0f).ToString());
}

// Parsing is strict: the whole text has to be used, so "12a", " 1" and "0x" fail. A sign is
// allowed before decimal and hex, which makes "-0x80" the sint8 -128, and "-0" is accepted for an
// unsigned type because the result, 0, fits. For code 12, a four-byte UTF-8 sequence fails since
// its character needs two 16-bit units. Code 20 shows that array text is not split into elements.
TEST(CIMValue, FromStringAcceptsTheWrittenFormsOnly) {
  struct TCase {
    int code;
    const char* text;
    const char* result; // null: throws 3
  } cases[] = {
      {1, "true", "true"},
      {1, "FALSE", "false"},
      {1, "yes", nullptr},
      {1, "", nullptr},
      {1, "1", nullptr},
      {2, "255", "255"},
      {2, "256", nullptr},
      {2, "-1", nullptr},
      {2, "-0", "0"},
      {2, "0x1F", "31"},
      {2, "+7", "7"},
      {2, "", nullptr},
      {2, "12a", nullptr},
      {2, " 1", nullptr},
      {2, "0x", nullptr},
      {2, "--1", nullptr},
      {3, "-128", "-128"},
      {3, "-129", nullptr},
      {3, "128", nullptr},
      {3, "-0x80", "-128"},
      {5, "-32768", "-32768"},
      {6, "4294967296", nullptr},
      {7, "-2147483649", nullptr},
      {8, "18446744073709551615", "18446744073709551615"},
      {8, "18446744073709551616", nullptr},
      {9, "-9223372036854775808", "-9223372036854775808"},
      {9, "9223372036854775808", nullptr},
      {10, "1e39", nullptr},
      {10, "+2.5", "2.5"},
      {10, "1.5x", nullptr},
      {11, "1e309", nullptr},
      {11, "", nullptr},
      {11, "+-1", nullptr},
      {11, "-1e-3", "-0.001"},
      {11, "inf", "inf"},
      {12, "", nullptr},
      {12, "ab", nullptr},
      {12, "\xF0\x9F\x98\x80", nullptr},
      {12, "\xC3", nullptr},
      {12, "\xC0\x80", nullptr}, // overlong
      {13, "", ""},
      {14, "2024", nullptr},
      {14, "20230229000000.000000+000", nullptr},
      {15, "", nullptr},
      {15, "Cls.K=1", nullptr},
      {0, "x", nullptr},
      {20, "1", nullptr},
      {99, "1", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.code << " '" << c.text << "'");
    // The type is built inside the lambda as well, so for code 99 the expected status holds
    // whether the type or the parse rejects it.
    if (c.result)
      EXPECT_EQ(c.result, TCIMValue::FromString(TType(c.code), c.text).ToString());
    else
      EXPECT_EQ(3, StatusOf([&] { TCIMValue::FromString(TType(c.code), c.text); }));
  }
}

// ConvertTo is more lenient than the casts: here the string "42" becomes a uint16, whereas casting
// it to int throws. Text is parsed and most scalars may be turned into text. A real becomes an
// integer only if it is whole and in range, so 3.0 gives 3 but 3.5, 1e30 and NaN throw. Booleans
// and numbers do not mix, and a scalar does not become an array, nor an array a scalar.
TEST(CIMValue, ConvertToAsPropertyAssignmentDoes) {
  struct TCase {
    TCIMValue from;
    int to;
    const char* result; // null: throws 3
  } cases[] = {
      {TCIMValue("42"), 4, "42"},
      {TCIMValue("70000"), 4, nullptr},
      {TCIMValue("abc"), 4, nullptr},
      {TCIMValue("true"), 1, "true"},
      {TCIMValue(static_cast<unsigned char>(200)), 13, "200"},
      {TCIMValue(true), 13, "true"},
      {TCIMValue(static_cast<unsigned char>(200)), 5, "200"},
      {TCIMValue(300), 2, nullptr},
      {TCIMValue(-1), 6, nullptr},
      {TCIMValue(7), 11, "7"},
      {TCIMValue(3.0), 7, "3"},
      {TCIMValue(3.5), 7, nullptr},
      {TCIMValue(-1.0), 2, nullptr},
      {TCIMValue(1e30), 9, nullptr},
      {TCIMValue(std::nan("")), 9, nullptr},
      {TCIMValue(0.5), 10, "0.5"},
      {TCIMValue(true), 2, nullptr},
      {TCIMValue(1), 1, nullptr},
      {TCIMValue(1), 14, nullptr},
      {TCIMValue(u'a'), 2, nullptr},
      {TCIMValue(1), 17, nullptr}, // scalar to array
      {TCIMValue(TType(2), 0, {TCIMValue(static_cast<unsigned char>(1))}), 2, nullptr},
      {TCIMValue(TType(2), 0, {TCIMValue(static_cast<unsigned char>(1))}), 20, "1"},
      {TCIMValue(TType(13), 0, {TCIMValue("5"), TCIMValue("6")}), 18, "5,6"},
      {TCIMValue(TType(13), 0, {TCIMValue("5"), TCIMValue("x")}), 18, nullptr},
      {TCIMValue(1), 0, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from.GetType().GetCode() << " '" << c.from.ToString() << "' -> " << c.to);
    if (c.result) {
      const TCIMValue r = c.from.ConvertTo(TType(c.to));
      EXPECT_EQ(c.to, r.GetType().GetCode());
      EXPECT_EQ(c.result, r.ToString());
    } else {
      EXPECT_EQ(3, StatusOf([&] { c.from.ConvertTo(TType(c.to)); }));
    }
  }
  // A null converts to a null of the target type.
  const TCIMValue n = TCIMValue::Null(13).ConvertTo(TType(4));
  EXPECT_TRUE(n.IsNull());
  EXPECT_EQ(4, n.GetType().GetCode());
  // Nulls of arrays follow the same rule: a null uint8 array (18) becomes a null uint16 array
  // (20), with no elements to convert.
  EXPECT_EQ(20, TCIMValue::Null(18).ConvertTo(TType(20)).GetType().GetCode());
}

// Type and content both have to match, so sint32 5 differs from uint32 5 and from the string "5".
// The two array values with maximum sizes 0 and 4 are equal because that limit is not content.
// Date-times compare by their fields: 12:00 at offset 0 and 13:00 at offset 60 name the same
// instant but are unequal.
TEST(CIMValue, EqualityIsTypeAndContent) {
  TCIMReference ab("Cls"), ba("Cls");
  ab.AddKeyValue("A", TCIMValue("1"));
  ab.AddKeyValue("B", TCIMValue("2"));
  // The keys are added in the opposite order to those of the other reference; the two are equal
  // because the path lists keys by name and not by time of insertion.
  ba.AddKeyValue("B", TCIMValue("2"));
  ba.AddKeyValue("A", TCIMValue("1"));
  const std::vector<TCIMValue> one = {TCIMValue(1), TCIMValue(2)};
  const std::vector<TCIMValue> two = {TCIMValue(1), TCIMValue(3)};
  struct TCase {
    const char* name;
    TCIMValue a, b;
    bool equal;
  } cases[] = {
      {"same integer", TCIMValue(5), TCIMValue(5), true},
      {"same number, other type", TCIMValue(5), TCIMValue(5u), false},
      {"other integer", TCIMValue(5), TCIMValue(6), false},
      {"string", TCIMValue("a"), TCIMValue(std::string("a")), true},
      {"string against number text", TCIMValue("5"), TCIMValue(5), false},
      {"real", TCIMValue(0.5), TCIMValue(0.5), true},
      {"NaN is the same content", TCIMValue(std::nan("")), TCIMValue(std::nan("")), true},
      {"arrays element by element", TCIMValue(TType(7), 0, one), TCIMValue(TType(7), 4, one), true},
      {"arrays differing", TCIMValue(TType(7), 0, one), TCIMValue(TType(7), 0, two), false},
      {"array and scalar", TCIMValue(TType(7), 0, {TCIMValue(1)}), TCIMValue(1), false},
      {"date-times by fields", TCIMValue(TCIMDateTime(2024, 1, 1, 12, 0, 0, 0, 0)),
       TCIMValue(TCIMDateTime("20240101120000.000000+000")), true},
      {"same instant, other offset", TCIMValue(TCIMDateTime(2024, 1, 1, 12, 0, 0, 0, 0)),
       TCIMValue(TCIMDateTime(2024, 1, 1, 13, 0, 0, 0, 60)), false},
      {"references by canonical path", TCIMValue(ab), TCIMValue(ba), true},
      {"references differing", TCIMValue(ab), TCIMValue(TCIMReference("Cls")), false},
      {"null and null", TCIMValue::Null(4), TCIMValue::Null(4), true},
      {"null and zero", TCIMValue::Null(4), TCIMValue(static_cast<unsigned short>(0)), false},
      {"null and null of another type", TCIMValue::Null(4), TCIMValue::Null(5), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.equal, c.a == c.b);
    // Checked in both directions, and then through the inequality operator, so that the operators
    // cannot drift apart.
    EXPECT_EQ(c.equal, c.b == c.a);
    EXPECT_EQ(!c.equal, c.a != c.b);
  }
}

TEST(CIMValue, ReferencedClassSurvivesNullAndCopies) {
  boost::shared_ptr<int> o1(new int(1)), o2(new int(2));
  const boost::shared_ptr<ICIMClass> c1 = FakeClass(o1), c2 = FakeClass(o2);

  TCIMValue n = TCIMValue::NullReference(c1);
  EXPECT_TRUE(n.IsNull());
  EXPECT_EQ(15, n.GetType().GetCode());
  EXPECT_EQ(c1, n.GetReferencedClass());
  // The second argument asks for the array form, giving 15 | 16 = 31 with the same class attached.
  const TCIMValue na = TCIMValue::NullReference(c1, true);
  EXPECT_EQ(31, na.GetType().GetCode());
  EXPECT_EQ(c1, na.GetReferencedClass());
  EXPECT_EQ(TCIMValue::Null(15), n); // the class is not content

  // Copies share the payload, yet a change reaches only the changed value.
  TCIMValue copy(n);
  // The copy has to detach from the shared payload before it is changed. Writing to it in place
  // would also change the class seen through the first value.
  copy.SetReferencedClass(c2);
  EXPECT_EQ(c1, n.GetReferencedClass());
  EXPECT_EQ(c2, copy.GetReferencedClass());

  // Nulling a reference keeps its class (SetNullValue makes the array form);
  // a value never bound has none.
  TCIMValue v(TCIMReference("Cls"));
  EXPECT_FALSE(v.GetReferencedClass());
  v.SetReferencedClass(c1);
  EXPECT_EQ(c1, v.GetReferencedClass());
  // Converting to the type the value already has keeps the class. An implementation that rebuilt
  // the reference from its path text would lose it, since the path does not mention the bound
  // class.
  EXPECT_EQ(c1, v.ConvertTo(TType(15)).GetReferencedClass());
  v.SetNullValue(TType(15));
  EXPECT_EQ(31, v.GetType().GetCode());
  EXPECT_EQ(c1, v.GetReferencedClass());

  // Setting a class on a value that is not a reference throws, while asking such a value for its
  // class just gives an empty pointer.
  EXPECT_EQ(3, StatusOf([&] { TCIMValue(1).SetReferencedClass(c1); }));
  EXPECT_FALSE(TCIMValue(1).GetReferencedClass());
}

// Follows one array through copying, replacing, nulling, moving and self-assignment. The text of
// the other value is checked after each change, because shared payloads would let a change made in
// place show up there.
TEST(CIMValue, CopiesAreIndependent) {
  TCIMValue a(TType(13), 0, {TCIMValue("x"), TCIMValue("y")});
  TCIMValue b(a);
  a.Set(TType(13), 0, {TCIMValue("z")});
  EXPECT_EQ("x,y", b.ToString());
  EXPECT_EQ("z", a.ToString());
  b = a;
  EXPECT_EQ(a, b);
  // Given 13, SetNullValue produces the array null 29. The value assigned from this one earlier
  // must still print "z".
  a.SetNullValue(TType(13));
  EXPECT_TRUE(a.IsNull());
  EXPECT_EQ(29, a.GetType().GetCode());
  EXPECT_EQ("z", b.ToString());

  TCIMValue moved(std::move(b));
  EXPECT_EQ("z", moved.ToString());
  EXPECT_TRUE(b.IsNull()); // a moved-from value is still usable
  EXPECT_EQ("", b.ToString());
  b = std::move(moved);
  EXPECT_EQ("z", b.ToString());
  b = b;
  EXPECT_EQ("z", b.ToString());

  std::vector<TCIMValue> many(1000, TCIMValue("shared"));
  many.push_back(TCIMValue(TCIMDateTime()));
  // The last element is a date-time, which the range leaves out, so the array gets exactly the
  // 1000 strings.
  const TCIMValue big(TType(13), 0, std::vector<TCIMValue>(many.begin(), many.end() - 1));
  EXPECT_EQ(1000u, big.GetArraySize());
  const TCIMValue bigCopy(big); // shares the elements instead of copying them
  EXPECT_EQ(&big.GetArrayElements(), &bigCopy.GetArrayElements());

  // A value given one of its own elements: the array it lets go of holds
  // what it takes.
  const std::string longText(40, 'l');
  TCIMValue own(TType(13), 0, {TCIMValue(longText), TCIMValue("s")});
  // The source lives inside the array that this assignment releases. The element's content must be
  // secured before the old payload is dropped, or the assignment would read freed memory. The case
  // is run with a 40-character element first and again with a one-character element first, as the
  // two can be held differently.
  own = own.GetArrayElements()[0];
  EXPECT_EQ(longText, own.ToString());
  own = TCIMValue(TType(13), 0, {TCIMValue("s"), TCIMValue(longText)});
  own = own.GetArrayElements()[0];
  EXPECT_EQ("s", own.ToString());
}

namespace {

// Texts on both sides of what a value holds in itself, NUL bytes among them.
std::vector<std::string> StringTexts() {
  // The list takes lengths one below, at and one above this limit, where storage switches from the
  // value itself to a separate payload. NUL bytes are put at the start, in the middle and at the
  // end, so code that finds the length by looking for a NUL gives a wrong result in either form.
  const size_t kShort = TCIMValue::kShortStringBytes;
  const std::string nul(1, '\0');
  return {"",
          "a",
          nul,
          "a" + nul + "b",
          std::string(kShort - 1, 'x'),
          std::string(kShort, 'x'),
          std::string(kShort - 1, 'x') + nul,
          nul + std::string(kShort - 1, 'x'),
          std::string(kShort + 1, 'x'),
          nul + std::string(kShort, 'x'),
          std::string(kShort, 'x') + nul,
          std::string(6, 'y') + nul + std::string(100, 'z') + nul,
          "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", // 14 bytes of UTF-8
          "\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9"};                // 10 bytes, 20 as UTF-8
}

// Makes the trace message readable: a NUL byte is shown as a backslash and 0, and the byte count
// tells apart the long runs of the same letter.
std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text)
    out += c == '\0' ? std::string("\\0") : std::string(1, c);
  return out + " (" + std::to_string(text.size()) + " bytes)";
}

} // namespace

// Where a string is held must not be visible from outside. StoredString keeps the bytes exactly as
// given, while the constructors first pass them through Utf8Text, so the ten 0xE9 bytes stay 10
// bytes in the first case and become 20 in the second.
TEST(CIMValue, ShortAndLongStringsAlike) {
  for (const std::string& text : StringTexts()) {
    SCOPED_TRACE(Printable(text));
    const TCIMValue v = TCIMValue::StoredString(text);
    EXPECT_EQ(TType::eString, v.GetType());
    EXPECT_FALSE(v.IsNull());
    EXPECT_FALSE(v.IsArray());
    EXPECT_EQ(0u, v.GetArrayMaxSize());
    EXPECT_EQ(text, v.ToString());
    EXPECT_EQ(text, v.ToString(16));
    EXPECT_EQ(text, static_cast<std::string>(v));
    EXPECT_EQ(TCIMValue::StoredString(text), v);
    EXPECT_NE(TCIMValue::StoredString(text + "y"), v);
    if (!text.empty()) {
      EXPECT_NE(TCIMValue::StoredString(text.substr(0, text.size() - 1)), v);
      std::string other = text;
      // Changes the last byte but not the length, using 'r' when that byte is already 'q' so that
      // the text really differs. This catches a comparison that stops early or looks only at the
      // size.
      other.back() = other.back() == 'q' ? 'r' : 'q';
      EXPECT_NE(TCIMValue::StoredString(other), v);
    }
    EXPECT_NE(TCIMValue::Null(13), v);

    // The constructors store the text made UTF-8; a C string ends at its NUL.
    EXPECT_EQ(TCIMValue::StoredString(Utf8Text(text)), TCIMValue(text));
    EXPECT_EQ(Utf8Text(text), TCIMValue(text).ToString());
    // Going through c_str cuts the text at its first NUL: "a", NUL, "b" is expected to be stored
    // as just "a".
    EXPECT_EQ(TCIMValue::StoredString(Utf8Text(std::string(text.c_str()))), TCIMValue(text.c_str()));
    EXPECT_EQ(TCIMValue(text), TCIMValue::FromString(TType(13), text));
    // Converting a string to string leaves even invalid UTF-8 bytes as they are, because v was
    // made from raw bytes and must compare equal afterwards.
    EXPECT_EQ(v, v.ConvertTo(TType(13)));

    // Arrays of them, by copy and by move.
    const TCIMValue copied(TType(13), 2, {v, v});
    std::vector<TCIMValue> elements = {v, TCIMValue::Null(13), v};
    const TCIMValue moved(TType(13), 0, std::move(elements));
    EXPECT_EQ(text + "," + text, copied.ToString());
    // The null in the middle prints as nothing but keeps its place, which gives two commas in a
    // row.
    EXPECT_EQ(text + ",," + text, moved.ToString());
    EXPECT_EQ(v, moved.GetArrayElements()[2]);
    EXPECT_EQ(copied, copied.ConvertTo(TType(29)));
  }
  // Texts that read as numbers convert, wherever they are held.
  EXPECT_EQ(7, static_cast<int>(TCIMValue("7").ConvertTo(TType(7))));
  EXPECT_EQ(12345678901234567LL, static_cast<long long>(TCIMValue("12345678901234567").ConvertTo(TType(9))));
  // The text is two bytes long, '7' and NUL. It must be refused as a number; a parser that relied
  // on the terminator would stop after the 7 and accept it.
  EXPECT_EQ(3, StatusOf([] { TCIMValue(std::string("7\0", 2)).ConvertTo(TType(7)); }));
}

// Assignment has to release one kind of storage and take on another, so each of the 22 values (8
// listed here and 14 strings) is assigned over each other one and over a copy of itself, 484 pairs
// in all.
TEST(CIMValue, CopyMoveAndAssignBetweenEveryKind) {
  boost::shared_ptr<int> owner(new int(1));
  std::vector<TCIMValue> values = {TCIMValue(),
                                   TCIMValue::Null(13),
                                   TCIMValue(static_cast<unsigned char>(9)),
                                   TCIMValue(-1.5),
                                   TCIMValue(TCIMDateTime(2024, 1, 2, 3, 4, 5, 6, 0)),
                                   TCIMValue(NestedRef()),
                                   TCIMValue::NullReference(FakeClass(owner), true),
                                   TCIMValue(TType(13), 5, {TCIMValue("a"), TCIMValue(std::string(30, 'b'))})};
  for (const std::string& text : StringTexts())
    values.push_back(TCIMValue::StoredString(text));
  // Equality ignores the maximum array size and the referenced class, so both are compared
  // separately; without that, a copy that lost them would pass.
  auto same = [](const TCIMValue& a, const TCIMValue& b) {
    return a == b && a.GetType() == b.GetType() && a.ToString() == b.ToString() &&
           a.GetArrayMaxSize() == b.GetArrayMaxSize() && a.GetReferencedClass() == b.GetReferencedClass();
  };
  for (size_t i = 0; i < values.size(); ++i)
    for (size_t j = 0; j < values.size(); ++j) {
      SCOPED_TRACE(::testing::Message() << "from " << j << " to " << i);
      const TCIMValue& a = values[i];
      const TCIMValue& b = values[j];
      TCIMValue copy(a);
      EXPECT_TRUE(same(a, copy));
      copy = b;
      EXPECT_TRUE(same(b, copy));
      EXPECT_TRUE(same(values[i], a)); // the source stays as it was

      TCIMValue target(a), source(b);
      target = std::move(source);
      EXPECT_TRUE(same(b, target));
      // A move leaves the source as a default value, null and of type 0, whatever kind it held.
      // The next line assigns to that emptied value, which shows it can be used again.
      EXPECT_TRUE(same(TCIMValue(), source)); // a null of no type
      source = target;
      TCIMValue taken(std::move(source));
      EXPECT_TRUE(same(b, taken));
      EXPECT_TRUE(same(TCIMValue(), source));
      TCIMValue& itself = taken; // onto itself, as a loop over a vector may do
      // The reference hides the self-move from the compiler. An implementation that cleared the
      // target first, or reset the source last without checking for itself, would lose the content
      // here.
      taken = std::move(itself);
      EXPECT_TRUE(same(b, taken));
      itself = taken;
      EXPECT_TRUE(same(b, taken));
    }
}

TEST(CIMValue, ShortStringsAllocateNothing) {
  // Runs from the empty string to one byte past the limit, so the last round is the single one
  // that expects allocations.
  for (size_t n = 0; n <= TCIMValue::kShortStringBytes + 1; ++n) {
    SCOPED_TRACE(n);
    const std::string text(n, 'x'); // held in the string object itself
    // Read after the text is built, so that only allocations made by the values are counted. In
    // the last round the two values made from the text account for the 2; the copies, the move and
    // the assignments must add none.
    const std::uint64_t before = AllocationsSoFar();
    {
      TCIMValue made(text);
      TCIMValue stored = TCIMValue::StoredString(text);
      TCIMValue copy(made);
      copy = stored;
      TCIMValue moved(std::move(copy));
      moved = made;
    }
    // Beyond, each of the two strings has one payload, which copies share.
    EXPECT_EQ(n <= TCIMValue::kShortStringBytes ? 0u : 2u, AllocationsSoFar() - before);
  }
}

TEST(CIMValue, ArraysTakeTheirElementsMovedIn) {
  // Elements of the element type are taken as they are, vector and all: the
  // array itself is the one allocation.
  std::vector<TCIMValue> elements;
  for (int i = 0; i < 1000; ++i)
    elements.push_back(TCIMValue(std::to_string(i)));
  // The address of the vector's buffer is noted before the move. Finding the same address in the
  // value afterwards proves that the buffer was handed over and the elements were not copied.
  const TCIMValue* const storage = elements.data();
  std::uint64_t before = AllocationsSoFar();
  TCIMValue a;
  a.Set(TType(13), 4, std::move(elements));
  EXPECT_EQ(1u, AllocationsSoFar() - before);
  EXPECT_EQ(storage, a.GetArrayElements().data());
  EXPECT_EQ(29, a.GetType().GetCode());
  EXPECT_EQ(4u, a.GetArrayMaxSize());
  ASSERT_EQ(1000u, a.GetArraySize());
  EXPECT_EQ("999", a.GetArrayElements()[999].ToString());
  // The same elements given by reference are copied.
  before = AllocationsSoFar();
  const TCIMValue b(TType(13), 0, a.GetArrayElements());
  // Copying costs one allocation more than moving: the new vector buffer on top of the array
  // itself. The 1000 texts are at most three characters long and are held in the elements, so they
  // add nothing to the count.
  EXPECT_EQ(2u, AllocationsSoFar() - before);
  EXPECT_EQ(a, b);

  // Other elements are converted in place, as the copying forms convert them.
  struct TCase {
    const char* name;
    int type;
    std::vector<TCIMValue> elements;
    const char* result; // null: throws 3
  } cases[] = {
      {"widened", 4, {TCIMValue(static_cast<unsigned char>(1)), TCIMValue(static_cast<unsigned short>(2))}, "1,2"},
      {"from text", 20, {TCIMValue("7"), TCIMValue(8), TCIMValue::Null(13), TCIMValue()}, "7,8,,"},
      {"to text", 13, {TCIMValue(1.5), TCIMValue("x"), TCIMValue(true)}, "1.5,x,true"},
      {"empty", 14, {}, ""},
      {"out of range", 2, {TCIMValue(1), TCIMValue(300)}, nullptr},
      {"not a number", 2, {TCIMValue("abc")}, nullptr},
      {"no date-time", 14, {TCIMValue(true)}, nullptr},
      {"nested array", 2, {TCIMValue(TType(2), 0, {TCIMValue(1)})}, nullptr},
      {"no element type", 0, {TCIMValue(1)}, nullptr},
  };
  // Each row goes through the copying Set, the moving Set and the moving constructor, which must
  // agree on success or failure and, for the two Set forms, on the resulting value.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TCIMValue byCopy(TType(2), 0, {TCIMValue(static_cast<unsigned char>(5))});
    // Both start from the same uint8 array "5", possibly with a shared payload, so a failing row
    // must leave each of them printing "5" with its old maximum size.
    TCIMValue byMove(byCopy);
    // The row itself is const and is needed again below, so the moving form gets its own copy to
    // consume. A failed move gives no promise here about what is left in that vector.
    std::vector<TCIMValue> given = c.elements;
    const int copyStatus = StatusOf([&] { byCopy.Set(TType(c.type), 3, c.elements); });
    const int moveStatus = StatusOf([&] { byMove.Set(TType(c.type), 3, std::move(given)); });
    EXPECT_EQ(c.result ? 0 : 3, copyStatus);
    EXPECT_EQ(copyStatus, moveStatus);
    EXPECT_TRUE(byCopy == byMove && byCopy.GetArrayMaxSize() == byMove.GetArrayMaxSize());
    if (c.result) {
      EXPECT_EQ(c.result, byMove.ToString());
      // Masking with 15 drops an array bit that may be given and the 16 puts it back, so types 4
      // and 20 both expect 20. The loop below then checks that the elements have the plain code 4,
      // including those given as nulls of another type.
      EXPECT_EQ((c.type & 15) | 16, byMove.GetType().GetCode());
      for (const TCIMValue& e : byMove.GetArrayElements())
        EXPECT_EQ(c.type & 15, e.GetType().GetCode());
    } else {
      EXPECT_EQ("5", byMove.ToString()); // a failed Set leaves the value as it was
    }
    std::vector<TCIMValue> again = c.elements;
    EXPECT_EQ(copyStatus, StatusOf([&] { TCIMValue(TType(c.type), 0, std::move(again)); }));
  }

  // A reference array keeps the class it was bound to.
  boost::shared_ptr<int> owner(new int(1));
  TCIMValue refs = TCIMValue::NullReference(FakeClass(owner), true);
  // The value starts as a null reference array bound to a class. Set replaces its elements and is
  // given the scalar code 15, but the binding belongs to the value and has to survive the new
  // content.
  refs.Set(TType(15), 0, std::vector<TCIMValue>{TCIMValue(TCIMReference("Cls"))});
  EXPECT_EQ(FakeClass(owner), refs.GetReferencedClass());
}
