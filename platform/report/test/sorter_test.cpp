// The instance sorter: the order of each kind of value, and that it is a
// strict weak ordering whatever the instances hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>
#include <report/ReportParameters.h>
#include <tavixcore/CIMDateTime.h>
#include <tavixcore/CIMReference.h>
#include <tavixcore/Repository.h>
#include "testing/AllocationCount.h"
#include "testing/ModelBuilder.h"
#include "testing/Sanitizer.h"

using namespace NQORVTAVIX20;
using tavixtest::AddClass;
using tavixtest::KeyProp;
using tavixtest::Prop;
using tavixtest::RefProp;

namespace {

typedef TCIMValue::TCIMType T;
typedef boost::shared_ptr<ICIMInstance> TInstancePtr;

// Every case sorts instances of T_Sort (and of T_Other, which lacks every
// property but Name, and which T_Sort's Ref names) by one or two keys.
class SorterTest : public ::testing::Test {
protected:
  // Tests that never call Reset themselves still start with both classes declared; the table test
  // calls it again before each of its rows.
  void SetUp() override { Reset(); }

  // A fresh namespace, so names (the key) can be used again.
  void Reset() {
    // The pointer in ns is replaced, so the classes must be declared anew each time before Make
    // can look them up.
    ns = TCIMRepository::AllocateNamespace();
    tavixtest::DeclareStandardQualifiers(ns);
    // Each property is declared with a null value of its type, so an instance that is given
    // nothing reads as null there. That is what the Null rows of the table rely on. T_Sort is
    // declared before the class its Ref names.
    AddClass(ns, "T_Sort", "",
             {KeyProp("Name", TCIMValue::Null(T::eString)), Prop("Num", TCIMValue::Null(T::eSint32)),
              Prop("Big", TCIMValue::Null(T::eUint64)), Prop("Real", TCIMValue::Null(T::eReal64)),
              Prop("When", TCIMValue::Null(T::eDateTime)), Prop("Text", TCIMValue::Null(T::eString)),
              Prop("Flag", TCIMValue::Null(T::eBoolean)), Prop("Arr", TCIMValue::Null(T::eUint16 | T::eArrayFlag)),
              RefProp("Ref", "T_Other", false)});
    // Name is the key here too, so Names can read instances of both classes from one mixed list.
    AddClass(ns, "T_Other", "", {KeyProp("Name", TCIMValue::Null(T::eString))});
  }

  // An instance named `name` with `property` = value; a null value leaves
  // the property unset; class "T_Other" has no such property at all.
  TInstancePtr Make(const std::string& name, const std::string& property, const TCIMValue& value,
                    const std::string& className = "T_Sort") {
    // The class is looked up by name in the current namespace, so an instance always belongs to
    // the latest Reset.
    TInstancePtr instance = ns->GetClass(className)->AllocateInstance();
    // Name is the key, so it is set before the instance is added to the namespace and must differ
    // from that of the other instances of its class.
    instance->SetPropertyValue("Name", TCIMValue(name));
    // The class is tested as well as the value, so that T_Other is never asked to set a property
    // it does not declare.
    if (!value.IsNull() && className == "T_Sort")
      instance->SetPropertyValue(property, value);
    instance->AddToNamespace();
    return instance;
  }

  // Turns a sorted list into something that can be compared and printed in one go. Each pointer is
  // dereferenced unchecked, so a list with an empty pointer must not be passed in.
  static std::vector<std::string> Names(const std::vector<TInstancePtr>& instances) {
    std::vector<std::string> out;
    for (const auto& i : instances)
      out.push_back(static_cast<std::string>(i->GetProperty("Name")->GetValue()));
    return out;
  }

  boost::shared_ptr<ICIMNamespace> ns;
};

// The date is the same for all stamps, so only the hour, the minute and the offset decide their
// order. The offset is in minutes east of UTC: Stamp(5, 0, -300) is 05:00 at -05:00, which is
// 10:00 UTC.
TCIMValue Stamp(unsigned hour, unsigned minute, short offset) {
  return TCIMValue(
      TCIMDateTime(2020, 1, 1, static_cast<unsigned short>(hour), static_cast<unsigned short>(minute), 0, 0, offset));
}

// An empty list gives an array without elements, which is not the same as null: the table expects
// it before {1}, whereas a null would go last.
TCIMValue U16Array(std::initializer_list<unsigned short> values) {
  std::vector<TCIMValue> elements;
  for (unsigned short v : values)
    elements.push_back(TCIMValue(v));
  return TCIMValue(T(T::eUint16), 0, elements);
}

// A recipe for an instance, not the instance itself: the table is built before the namespace its
// instances go into exists, so the loop makes them row by row.
struct TValue {
  std::string name;
  TCIMValue value; // null: unset
  bool missing;    // an instance of T_Other, without the property
};

// The order of values is the input order and so part of the case: where keys are equal, expected
// must list the names as they stand in values. All values of a case are for the one property named
// here.
struct TOrderCase {
  const char* what;
  std::string property;
  bool descending;
  bool ignoreCase;
  std::vector<TValue> values;
  std::vector<std::string> expected;
};

TValue V(const std::string& name, const TCIMValue& value) { return TValue{name, value, false}; }
// A reference to the instance of T_Other of that name (which need not be there).
TCIMValue Other(const std::string& name) {
  // Only the class name and the key go into the reference, so among these references the order
  // comes from the text of the key alone.
  TCIMReference reference("T_Other");
  reference.AddKeyValue("Name", TCIMValue(name));
  return TCIMValue(reference);
}
// Null and Missing both carry a null value; the flag alone decides whether the instance has the
// property unset or comes from a class that lacks it.
TValue Null(const std::string& name) { return TValue{name, TCIMValue(), false}; }
TValue Missing(const std::string& name) { return TValue{name, TCIMValue(), true}; }

// One key is sorted at a time, each row with its own namespace and sorter. The rows with equal
// keys also demand a stable sort: equal elements have to come out in the order they went in.
TEST_F(SorterTest, OrdersEachKindOfValue) {
  // NaN compares false with every number under the built-in operators, so a sorter using plain <
  // would treat it as equal to all of them and lose transitivity. The row for reals gives it a
  // fixed place: after 1e300 and before null.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Descending turns round the values only, so 3, null, -1, 2 becomes 3, 2, -1, null. A missing
  // property ties with null, hence "m" stays ahead of "n" as in the input. Texts that are numbers
  // compare as numbers: 9 comes before 10, though by bytes "10" would be first. With case ignored,
  // "A" and "a" tie and keep their input order, as do "b" and "B".
  const std::vector<TOrderCase> cases = {
      {"integers, null last",
       "Num",
       false,
       false,
       {V("a", TCIMValue(3)), Null("n"), V("b", TCIMValue(-1)), V("c", TCIMValue(2))},
       {"b", "c", "a", "n"}},
      {"descending keeps null last",
       "Num",
       true,
       false,
       {V("a", TCIMValue(3)), Null("n"), V("b", TCIMValue(-1)), V("c", TCIMValue(2))},
       {"a", "c", "b", "n"}},
      {"missing property after values and like null",
       "Num",
       false,
       false,
       {Missing("m"), V("a", TCIMValue(5)), Null("n"), V("b", TCIMValue(-5))},
       {"b", "a", "m", "n"}},
      {"uint64 beyond the signed range",
       "Big",
       false,
       false,
       {V("max", TCIMValue(18446744073709551615ULL)), V("one", TCIMValue(1ULL)),
        V("mid", TCIMValue(9223372036854775808ULL))},
       {"one", "mid", "max"}},
      {"reals with NaN last among numbers",
       "Real",
       false,
       false,
       {V("nan", TCIMValue(nan)), V("big", TCIMValue(1e300)), V("neg", TCIMValue(-1.0)), V("mid", TCIMValue(2.5)),
        Null("n")},
       {"neg", "mid", "big", "nan", "n"}},
      {"numeric texts by number, other texts after",
       "Text",
       false,
       false,
       {V("t10", TCIMValue("10")), V("abc", TCIMValue("abc")), V("t9", TCIMValue("9")), V("t100", TCIMValue("100")),
        V("neg", TCIMValue("-3"))},
       {"neg", "t9", "t10", "t100", "abc"}},
      {"highest record number first",
       "Text",
       true,
       false,
       {V("r2", TCIMValue("2")), V("r10", TCIMValue("10")), V("r1", TCIMValue("1"))},
       {"r10", "r2", "r1"}},
      {"texts by bytes",
       "Text",
       false,
       false,
       {V("b", TCIMValue("b")), V("A", TCIMValue("A")), V("a", TCIMValue("a")), V("B", TCIMValue("B"))},
       {"A", "B", "a", "b"}},
      {"texts without regard to case, ties kept",
       "Text",
       false,
       true,
       {V("b", TCIMValue("b")), V("A", TCIMValue("A")), V("a", TCIMValue("a")), V("B", TCIMValue("B"))},
       {"A", "a", "b", "B"}},
      // 10:00 at +01:00 is 09:00 UTC, 09:30 at +00:00 is 09:30 UTC, 05:00 at
      // -05:00 is 10:00 UTC: local hours would give the opposite order.
      {"time stamps by instant across offsets",
       "When",
       false,
       false,
       {V("c", Stamp(5, 0, -300)), V("a", Stamp(10, 0, 60)), V("b", Stamp(9, 30, 0))},
       {"a", "b", "c"}},
      {"newest first",
       "When",
       true,
       false,
       {V("c", Stamp(5, 0, -300)), Null("n"), V("a", Stamp(10, 0, 60)), V("b", Stamp(9, 30, 0))},
       {"c", "b", "a", "n"}},
      {"same instant, different offsets: equivalent",
       "When",
       false,
       false,
       {V("x", Stamp(10, 0, 60)), V("y", Stamp(9, 0, 0)), V("z", Stamp(8, 0, 0))},
       {"z", "x", "y"}},
      {"intervals before time stamps",
       "When",
       false,
       false,
       {V("stamp", Stamp(0, 0, 0)), V("day", TCIMValue(TCIMDateTime(1, 0, 0, 0, 0))),
        V("hour", TCIMValue(TCIMDateTime(0, 1, 0, 0, 0)))},
       {"hour", "day", "stamp"}},
      {"booleans false first",
       "Flag",
       false,
       false,
       {V("t", TCIMValue(true)), V("f", TCIMValue(false)), Null("n")},
       {"f", "t", "n"}},
      {"arrays element by element, a prefix first",
       "Arr",
       false,
       false,
       {V("12", U16Array({1, 2})), V("2", U16Array({2})), V("1", U16Array({1})), V("empty", U16Array({}))},
       {"empty", "1", "12", "2"}},
      {"equal keys keep their order",
       "Num",
       false,
       false,
       {V("first", TCIMValue(7)), V("second", TCIMValue(7)), V("third", TCIMValue(7))},
       {"first", "second", "third"}},
      // A key of more than 256 bytes is kept by its first 256: the order
      // is still that of the whole texts.
      {"long texts by every byte",
       "Text",
       false,
       false,
       {V("xb", TCIMValue(std::string(300, 'x') + "b")), V("x300", TCIMValue(std::string(300, 'x'))),
        V("xa", TCIMValue(std::string(300, 'x') + "a")), V("x256", TCIMValue(std::string(256, 'x'))),
        V("x257", TCIMValue(std::string(257, 'x'))), V("xa again", TCIMValue(std::string(300, 'x') + "a")),
        V("y", TCIMValue("y"))},
       {"x256", "x257", "x300", "xa", "xa again", "xb", "y"}},
      {"long texts without regard to case",
       "Text",
       true,
       true,
       {V("Xa", TCIMValue(std::string(300, 'X') + "a")), V("xB", TCIMValue(std::string(300, 'x') + "B")),
        V("XA", TCIMValue(std::string(300, 'X') + "A"))},
       {"xB", "Xa", "XA"}},
      {"references by their path text",
       "Ref",
       false,
       false,
       {V("z", Other("z")), V("kb", Other(std::string(300, 'k') + "b")), V("k", Other(std::string(300, 'k'))),
        V("ka", Other(std::string(300, 'k') + "a")), V("ka again", Other(std::string(300, 'k') + "a")),
        V("quote", Other(std::string(300, 'k') + "\""))},
       {"k", "quote", "ka", "ka again", "kb", "z"}},
  };
  for (const TOrderCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Names such as "a" and "n" recur from row to row, and as keys they would clash within one
    // namespace.
    Reset();
    std::vector<TInstancePtr> instances;
    for (const TValue& v : c.values)
      instances.push_back(Make(v.name, c.property, v.value, v.missing ? "T_Other" : "T_Sort"));
    // AddProperty appends a key, so a sorter carried over from the row before would still sort by
    // that row's property first.
    TReportParameters::TInstanceSorter sorter;
    sorter.AddProperty(c.property, c.descending, c.ignoreCase);
    sorter.Sort(instances);
    // The whole list is compared, so a wrong order among ties fails as surely as a wrong order of
    // values.
    EXPECT_EQ(Names(instances), c.expected);
    // The comparison operator agrees with the order Sort found.
    for (size_t i = 0; i + 1 < instances.size(); ++i)
      EXPECT_FALSE(sorter(instances[i + 1], instances[i])) << i;
  }
}

// Many instances that name one instance of a long key: the sort holds the
// key's path text once while it makes each instance's key, not once more
// for each instance (not measured on a sanitizer's heap, which pads blocks).
TEST_F(SorterTest, ALongKeyOfManyInstancesIsNotHeldForEach) {
  // One mebibyte, 1048576 bytes, is large enough that a single extra copy of the text stands out
  // from the sort's own bookkeeping.
  const size_t length = 1 << 20;
  // Built before the heap is first read, so the text inside this value is not counted as the
  // sort's.
  const TCIMValue named = Other(std::string(length, 'k'));
  std::vector<TInstancePtr> instances;
  for (int i = 0; i < 64; ++i) {
    // Names run backwards, from i63 for the first instance to i0 for the last, so that a sort
    // falling back on the name would not match the expected order.
    instances.push_back(Make("i" + std::to_string(63 - i), "Ref", named));
    // Num alternates 0, 1, 0, 1, which gives the second key two groups of 32 once all the paths
    // turn out equal.
    instances.back()->SetPropertyValue("Num", TCIMValue(i % 2));
  }
  TReportParameters::TInstanceSorter sorter;
  sorter.AddProperty("Ref", false, false);
  sorter.AddProperty("Num", false, false);
  // The bytes in use are read and the peak reset directly before the sort. Building the instances
  // may have pushed the peak higher than what is still in use, and without the reset that would be
  // charged to the sort.
  const std::uint64_t before = tavixtest::HeapBytesInUse();
  tavixtest::ResetHeapPeak();
  sorter.Sort(instances);
  const std::uint64_t held = tavixtest::HeapPeakBytes() - before;
  if (!tavixtest::kAddressSanitizer) {
    // The limit is 1048576 + 262144 = 1310720 bytes: one path text and some room for the rest. Two
    // texts at once would take at least 2097152 and fail, as would one for each of the 64
    // instances.
    EXPECT_LE(held, length + (256 << 10)) << "the sort held " << held << " bytes for a key of " << length;
  }
  // Equal paths: the second key decides, ties keep their order.
  const std::vector<std::string> names = Names(instances);
  // An assertion that ends the test, because the lines below index up to 63.
  ASSERT_EQ(names.size(), 64u);
  // Num 0 belongs to the even i, named i63, i61 and so on down to i1, which fill places 0 to 31.
  // Num 1 belongs to the odd i and starts at place 32 with i62, ending with i0.
  EXPECT_EQ(names[0], "i63");
  EXPECT_EQ(names[1], "i61");
  EXPECT_EQ(names[32], "i62");
  EXPECT_EQ(names[63], "i0");
}

// Num descending puts c, with 0, last and leaves a and b tied at 1. Text ascending then puts "x"
// before "y", so b passes a although a came first in the input; stability alone would have kept a
// in front.
TEST_F(SorterTest, LaterKeysBreakTies) {
  TInstancePtr a = Make("a", "Num", TCIMValue(1));
  a->SetPropertyValue("Text", TCIMValue("y"));
  TInstancePtr b = Make("b", "Num", TCIMValue(1));
  b->SetPropertyValue("Text", TCIMValue("x"));
  TInstancePtr c = Make("c", "Num", TCIMValue(0));
  std::vector<TInstancePtr> instances = {a, b, c};
  TReportParameters::TInstanceSorter sorter;
  sorter.AddProperty("Num", true, false);
  sorter.AddProperty("Text", false, false);
  sorter.Sort(instances);
  EXPECT_EQ(Names(instances), (std::vector<std::string>{"b", "a", "c"}));
}

// The instances differ in Num, yet neither is less than the other, since only properties that were
// added count.
TEST_F(SorterTest, WithoutKeysEverythingIsEquivalent) {
  TInstancePtr a = Make("a", "Num", TCIMValue(1));
  TInstancePtr b = Make("b", "Num", TCIMValue(2));
  TReportParameters::TInstanceSorter sorter;
  EXPECT_FALSE(sorter(a, b));
  EXPECT_FALSE(sorter(b, a));
  EXPECT_FALSE(sorter(TInstancePtr(), a)); // an empty pointer orders as all keys missing
}

// Irreflexive, asymmetric, transitive, and equivalence transitive, over a
// mix of every kind of value in one property (texts, numeric texts, nulls,
// missing properties) with one and two keys, both directions.
TEST_F(SorterTest, IsAStrictWeakOrdering) {
  std::vector<TInstancePtr> instances;
  // Chosen for the borders between kinds: "-0" and "0" are one number in two spellings, the long
  // one is 2^64 and so one beyond the largest uint64, "" holds no number, and "abc" and "ABC"
  // differ only when case counts.
  const std::vector<const char*> texts = {"10", "9", "abc", "ABC", "", "-0", "0", "18446744073709551616", "x"};
  int n = 0;
  for (const char* t : texts) {
    TInstancePtr i = Make("t" + std::to_string(n++), "Text", TCIMValue(t));
    // The name has already advanced n, so t0 gets Num 1, t1 gets 2 and t2 gets 0. Each Num is
    // shared by three texts, which makes the second key decide within a group.
    i->SetPropertyValue("Num", TCIMValue(n % 3));
    instances.push_back(i);
  }
  instances.push_back(Make("null", "Text", TCIMValue()));
  instances.push_back(Make("missing", "Text", TCIMValue(), "T_Other"));
  // Added directly, since Make cannot return an empty pointer. The comparison has to accept one on
  // either side.
  instances.push_back(TInstancePtr());

  // Two directions, with and without case, and one or two keys make eight sorters. Each is tried
  // on all 12 * 12 * 12 = 1728 triples of instances.
  for (bool descending : {false, true}) {
    for (bool ignoreCase : {false, true}) {
      for (bool twoKeys : {false, true}) {
        TReportParameters::TInstanceSorter less;
        // Num runs in the opposite direction to Text, so the two keys of one sorter never share a
        // direction.
        if (twoKeys)
          less.AddProperty("Num", !descending, false);
        less.AddProperty("Text", descending, ignoreCase);
        // Equivalent means that neither comes before the other. The standard sorts require this
        // relation to be transitive as well, and it is the part most easily broken when numbers
        // and texts mix in one property.
        auto equivalent = [&](const TInstancePtr& a, const TInstancePtr& b) { return !less(a, b) && !less(b, a); };
        for (const auto& a : instances) {
          EXPECT_FALSE(less(a, a));
          for (const auto& b : instances) {
            if (less(a, b)) {
              EXPECT_FALSE(less(b, a));
            }
            for (const auto& c : instances) {
              if (less(a, b) && less(b, c)) {
                EXPECT_TRUE(less(a, c));
              }
              if (equivalent(a, b) && equivalent(b, c)) {
                EXPECT_TRUE(equivalent(a, c));
              }
            }
          }
        }
      }
    }
  }
}

// The result is held within 0 to 100: "-5%" gives 0 and "250%" gives 100. Text without a leading
// number gives 0, blanks around the number are skipped, and a number too long for 64 bits ends at
// 100 instead of wrapping round.
TEST(ConvertPercentTest, ReadsTheLeadingNumber) {
  const std::vector<std::pair<std::string, int>> cases = {{"30%", 30},
                                                          {" 30 % ", 30},
                                                          {"100%", 100},
                                                          {"0%", 0},
                                                          {"7", 7},
                                                          {"", 0},
                                                          {"%", 0},
                                                          {"abc", 0},
                                                          {"-5%", 0},
                                                          {"250%", 100},
                                                          {"99999999999999999999%", 100}};
  for (const auto& c : cases)
    EXPECT_EQ(TReportParameters::ConvertPercent(c.first), c.second) << "'" << c.first << "'";
}

// A column keeps a plain percentage as its number and any other width text
// as it was given; its details are its own, however many copies share them
// until one of them is changed.
TEST(ReportPropertyTest, KeepsItsWidthAndDetailsAsGiven) {
  typedef TReportParameters::TReportProperty TProp;
  // The text must come back unchanged even where the number does not reflect it: "05%" counts as 5
  // but must not return as "5%", "250%" counts as 100, and "wide" counts as 0.
  const std::vector<std::pair<std::string, int>> widths = {{"15%", 15}, {"0%", 0},      {"100%", 100}, {"", 0},
                                                           {"05%", 5},  {" 30 % ", 30}, {"250%", 100}, {"wide", 0}};
  for (const auto& w : widths) {
    TProp column("Name", w.first, "", "", "");
    EXPECT_EQ(w.first, column.GetColumnWidth());
    EXPECT_EQ(w.second, column.GetColumnPercent()) << "'" << w.first << "'";
  }

  const TProp through("Name", "20%", "T_Assoc", "T_Target", "T_Other");
  TProp copy = through;
  // The first change to the copy is where shared details have to part; the original is checked
  // below for an untouched label and width.
  copy.SetLabel("Own");
  // A width set as a number is clamped at once, so its text reads "100%", unlike a "250%" given as
  // text, which is kept.
  copy.SetColumnPercent(250);
  EXPECT_EQ("", through.GetLabel());
  EXPECT_EQ("20%", through.GetColumnWidth());
  EXPECT_EQ("Own", copy.GetLabel());
  EXPECT_EQ("100%", copy.GetColumnWidth());
  // The cast gives both pointers one type; a braced list of const and non-const pointers could not
  // be deduced.
  for (const TProp* p : {&through, static_cast<const TProp*>(&copy)}) {
    EXPECT_EQ("Name", p->GetProperty());
    EXPECT_EQ("T_Assoc", p->GetAssociationClass());
    EXPECT_EQ("T_Target", p->GetAssociationTarget());
    EXPECT_EQ("T_Other", p->GetSecondaryAssociationTarget());
  }
  // The text replaces the number set before. It has a blank and so is kept as written, while the
  // percentage is read from it.
  copy.SetColumnWidth("5 %");
  EXPECT_EQ("5 %", copy.GetColumnWidth());
  EXPECT_EQ(5, copy.GetColumnPercent());

  // A name someone else keeps is not copied; a column of nothing names nothing.
  const boost::shared_ptr<const std::string> kept(new std::string("Kept"));
  const TProp shared(kept);
  // Addresses are compared, since equal text would also be found in a copy. This needs GetProperty
  // to return a reference to the kept string.
  EXPECT_EQ(kept.get(), &shared.GetProperty());
  EXPECT_EQ("", shared.GetColumnWidth());
  EXPECT_FALSE(shared.HasAssociationTarget());
  EXPECT_EQ("", TProp().GetProperty());
}

} // namespace
