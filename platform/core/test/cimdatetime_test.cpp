/*
 * Pins down how TCIMDateTime behaves as a time stamp and as an interval: its text forms, field
 * limits, arithmetic, order and calendar. Most tests walk a table of cases, with SCOPED_TRACE
 * naming the row that failed because the rows share their expectations. Rejected input is checked
 * through StatusOf against 21, the code for an invalid date or time. Expected results are mostly
 * written as the 25-character text, since it shows the fields, the offset and the kind of value at
 * once.
 */
#include <gtest/gtest.h>

#include <tavixcore/CIMDateTime.h>
#include <tavixcore/TAVIXException.h>
#include "testing/Status.h"

using namespace NQORVTAVIX20;

namespace {

using tavixtest::StatusOf;

// Plain fields, so a table can also hold values that TCIMDateTime refuses. The offset is in
// minutes from UTC.
struct TStamp {
  unsigned int year;
  unsigned short month, day, hour, minute, second;
  unsigned int micro;
  short offset;
};

// Eight arguments make a stamp; the constructor with five, used further down, makes an interval.
TCIMDateTime Make(const TStamp& s) {
  return TCIMDateTime(s.year, s.month, s.day, s.hour, s.minute, s.second, s.micro, s.offset);
}

} // namespace

TEST(CIMDateTime, DefaultIsYearZeroUtc) {
  TCIMDateTime dt;
  EXPECT_FALSE(dt.IsInterval());
  EXPECT_EQ("00000101000000.000000+000", dt.ToString());
  // Year 0, 1 January, UTC is where the microsecond count starts.
  EXPECT_EQ(0, dt.ToMicroseconds());
}

// The text gives the offset in minutes and the UI form in hours and minutes: 999 is 16 * 60 + 39
// and shows as +1639, and -300 shows as -0500. The UI form drops the microseconds without
// rounding, so 59.999999 seconds stay 59.
TEST(CIMDateTime, StampTextAndFields) {
  struct TCase {
    TStamp stamp;
    const char* text;
    const char* ui;
  } cases[] = {
      {{2024, 3, 5, 14, 7, 9, 123456, 60}, "20240305140709.123456+060", "2024-03-05 14:07:09 +0100"},
      {{1999, 12, 31, 23, 59, 59, 999999, -300}, "19991231235959.999999-300", "1999-12-31 23:59:59 -0500"},
      {{0, 1, 1, 0, 0, 0, 0, 0}, "00000101000000.000000+000", "0000-01-01 00:00:00 +0000"},
      {{9999, 12, 31, 23, 59, 59, 0, 999}, "99991231235959.000000+999", "9999-12-31 23:59:59 +1639"},
      {{2000, 2, 29, 1, 2, 3, 4, -999}, "20000229010203.000004-999", "2000-02-29 01:02:03 -1639"},
      {{2024, 2, 29, 0, 0, 0, 0, 330}, "20240229000000.000000+330", "2024-02-29 00:00:00 +0530"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TCIMDateTime dt = Make(c.stamp);
    EXPECT_EQ(c.text, dt.ToString());
    EXPECT_EQ(c.ui, dt.ToUIString());
    EXPECT_EQ(c.stamp.year, dt.GetYear());
    EXPECT_EQ(c.stamp.month, dt.GetMonth());
    EXPECT_EQ(c.stamp.day, dt.GetDay());
    EXPECT_EQ(c.stamp.hour, dt.GetHour());
    EXPECT_EQ(c.stamp.minute, dt.GetMinute());
    EXPECT_EQ(c.stamp.second, dt.GetSecond());
    EXPECT_EQ(c.stamp.micro, dt.GetMicroseconds());
    EXPECT_EQ(c.stamp.offset, dt.GetUTCOffset());
    TCIMDateTime parsed(c.text);
    // Equality compares the offset as well as the fields, so this shows that the text loses
    // nothing.
    EXPECT_EQ(dt, parsed);
    EXPECT_EQ(c.text, parsed.ToString());
  }
}

// An interval has eight digits of days and ends in ":000" where a stamp has its sign and offset.
// The UI form writes "1 day" but "0 days".
TEST(CIMDateTime, IntervalTextAndFields) {
  struct TCase {
    unsigned int days;
    unsigned short h, m, s;
    unsigned int us;
    const char* text;
    const char* ui;
  } cases[] = {
      {0, 0, 0, 0, 0, "00000000000000.000000:000", "0 days 00:00:00"},
      {1, 2, 3, 4, 5, "00000001020304.000005:000", "1 day 02:03:04"},
      {99999999, 23, 59, 59, 999999, "99999999235959.999999:000", "99999999 days 23:59:59"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    TCIMDateTime dt(c.days, c.h, c.m, c.s, c.us);
    EXPECT_TRUE(dt.IsInterval());
    EXPECT_EQ(c.text, dt.ToString());
    EXPECT_EQ(c.ui, dt.ToUIString());
    // For an interval GetDay is the whole count of days, up to 99999999, not a day of a month.
    EXPECT_EQ(c.days, dt.GetDay());
    EXPECT_EQ(0, dt.GetUTCOffset());
    TCIMDateTime parsed(c.text);
    EXPECT_TRUE(parsed.IsInterval());
    EXPECT_EQ(dt, parsed);
  }
}

// Each row breaks one rule, mostly by the smallest step: offsets of 999 and -999 are accepted in
// StampTextAndFields, 1000 and -1000 are refused here.
TEST(CIMDateTime, InvalidStampFieldsThrow21) {
  const TStamp cases[] = {
      {10000, 1, 1, 0, 0, 0, 0, 0},      // year
      {2024, 0, 1, 0, 0, 0, 0, 0},       // month 0
      {2024, 13, 1, 0, 0, 0, 0, 0},      // month 13
      {2024, 1, 0, 0, 0, 0, 0, 0},       // day 0
      {2024, 1, 32, 0, 0, 0, 0, 0},      // past January
      {2024, 4, 31, 0, 0, 0, 0, 0},      // past April
      {2023, 2, 29, 0, 0, 0, 0, 0},      // not a leap year
      {1900, 2, 29, 0, 0, 0, 0, 0},      // century, not a leap year
      {2024, 2, 30, 0, 0, 0, 0, 0},      // past a leap February
      {2024, 1, 1, 24, 0, 0, 0, 0},      // hour
      {2024, 1, 1, 25, 0, 0, 0, 0},      // hour
      {2024, 1, 1, 0, 60, 0, 0, 0},      // minute
      {2024, 1, 1, 0, 0, 60, 0, 0},      // second
      {2024, 1, 1, 0, 0, 0, 1000000, 0}, // microseconds
      {2024, 1, 1, 0, 0, 0, 0, 1000},    // offset
      {2024, 1, 1, 0, 0, 0, 0, -1000},   // offset
  };
  for (const TStamp& s : cases) {
    // The trace is put together from the raw fields, as there is no valid object to print.
    SCOPED_TRACE(::testing::Message() << s.year << "-" << s.month << "-" << s.day << " " << s.hour << ":" << s.minute
                                      << ":" << s.second << "." << s.micro << " " << s.offset);
    EXPECT_EQ(21, StatusOf([&] { Make(s); }));
    // A rejected Set keeps the value it had.
    TCIMDateTime dt(2020, 6, 7, 8, 9, 10, 11, 12);
    // dt is made outside the lambda so that it outlives the exception and can be examined
    // afterwards.
    EXPECT_EQ(21, StatusOf([&] { dt.Set(s.year, s.month, s.day, s.hour, s.minute, s.second, s.micro, s.offset); }));
    EXPECT_EQ("20200607080910.000011+012", dt.ToString());
  }
}

// One row for each field, at the first value past its limit. Days stop at 99999999 because the
// text has eight digits for them.
TEST(CIMDateTime, InvalidIntervalFieldsThrow21) {
  struct TCase {
    unsigned int days;
    unsigned short h, m, s;
    unsigned int us;
  } cases[] = {{100000000, 0, 0, 0, 0}, {0, 24, 0, 0, 0}, {0, 0, 60, 0, 0}, {0, 0, 0, 60, 0}, {0, 0, 0, 0, 1000000}};
  for (const TCase& c : cases)
    EXPECT_EQ(21, StatusOf([&] { TCIMDateTime(c.days, c.h, c.m, c.s, c.us); }));
}

// Covers wrong length, wrong separators, non-digits, and well-formed text whose fields are out of
// range. The rows with a sign among the digits matter because common number parsers would accept
// "-024" or "-60".
TEST(CIMDateTime, MalformedTextThrows21) {
  const char* cases[] = {
      "",
      "2024",
      "20240305140709.123456+06",   // 24 characters
      "20240305140709.123456+0600", // 26 characters
      "20240305140709,123456+060",  // no dot
      "2024030514070a.123456+060",  // letter
      "20240305140709.123456*060",  // bad sign
      "20240305140709.12345 +060",  // blank
      "20241305140709.123456+060",  // month 13
      "20230229000000.000000+000",  // 29 February of a common year
      "20240305250709.123456+060",  // hour 25
      "00000001020304.000005:001",  // interval tail must be 000
      "00000001240304.000005:000",  // interval hour 24
      "-0240305140709.123456+060",  // sign in the year
      "20240305140709.123456+-60",  // sign in the offset
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    // The braces are needed: with parentheses this would declare a function named dt, and nothing
    // would be parsed.
    EXPECT_EQ(21, StatusOf([&] { TCIMDateTime dt{std::string(text)}; }));
  }
}

// Stamps are subtracted as instants in UTC: 12:00 at +60 is 11:00 UTC and 12:00 at -300 is 17:00
// UTC, hence six hours. The whole range is 10000 years of 365 days plus 2425 leap days, less one
// day as it ends on 31 December: 3652424.
TEST(CIMDateTime, DifferenceOfStampsHonoursOffsets) {
  struct TCase {
    TStamp a, b;
    const char* interval;
  } cases[] = {
      // Same wall clock, offsets +60 and -300: six hours apart.
      {{2024, 1, 1, 12, 0, 0, 0, 60}, {2024, 1, 1, 12, 0, 0, 0, -300}, "00000000060000.000000:000"},
      // The same instant written in two zones.
      {{2024, 1, 1, 13, 0, 0, 0, 60}, {2024, 1, 1, 7, 0, 0, 0, -300}, "00000000000000.000000:000"},
      // Across a year end and a leap day.
      {{2023, 12, 31, 23, 0, 0, 0, 0}, {2024, 3, 1, 1, 0, 0, 500000, 0}, "00000060020000.500000:000"},
      // Microseconds borrowing.
      {{2024, 5, 5, 0, 0, 1, 0, 0}, {2024, 5, 5, 0, 0, 0, 999999, 0}, "00000000000000.000001:000"},
      // Whole range.
      {{0, 1, 1, 0, 0, 0, 0, 0}, {9999, 12, 31, 0, 0, 0, 0, 0}, "03652424000000.000000:000"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.interval);
    const TCIMDateTime a = Make(c.a), b = Make(c.b);
    // Both directions are taken because the difference of two stamps is its absolute size.
    const TCIMDateTime ab = a - b, ba = b - a;
    EXPECT_TRUE(ab.IsInterval());
    EXPECT_EQ(c.interval, ab.ToString());
    EXPECT_EQ(c.interval, ba.ToString()); // never negative
  }
}

// The sum keeps the stamp's offset and carries through the calendar: an hour after 23:30 on 28
// February is the 29th in 2024 but 1 March in 2023. Going back 366 days from 1 March 2024 crosses
// the leap day and lands on 1 March 2023.
TEST(CIMDateTime, StampPlusMinusInterval) {
  struct TCase {
    TStamp stamp;
    unsigned int days;
    unsigned short h, m, s;
    unsigned int us;
    const char* plus;
    const char* minus;
  } cases[] = {
      {{2024, 2, 28, 23, 30, 0, 0, -300}, 0, 1, 0, 0, 0, "20240229003000.000000-300", "20240228223000.000000-300"},
      {{2023, 2, 28, 23, 30, 0, 0, 60}, 0, 1, 0, 0, 0, "20230301003000.000000+060", "20230228223000.000000+060"},
      {{2024, 12, 31, 23, 59, 59, 999999, 0}, 0, 0, 0, 0, 1, "20250101000000.000000+000", "20241231235959.999998+000"},
      {{2024, 3, 1, 0, 0, 0, 0, 120}, 366, 0, 0, 0, 0, "20250302000000.000000+120", "20230301000000.000000+120"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.plus);
    const TCIMDateTime stamp = Make(c.stamp);
    const TCIMDateTime interval(c.days, c.h, c.m, c.s, c.us);
    EXPECT_EQ(c.plus, (stamp + interval).ToString());
    // Addition works in either order; interval minus stamp is refused, as a later test shows.
    EXPECT_EQ(c.plus, (interval + stamp).ToString());
    EXPECT_EQ(c.minus, (stamp - interval).ToString());
    EXPECT_EQ(interval.ToString(), ((stamp + interval) - stamp).ToString());
  }
}

TEST(CIMDateTime, IntervalArithmetic) {
  const TCIMDateTime a(1, 23, 0, 0, 0), b(0, 2, 30, 0, 0);
  EXPECT_EQ("00000002013000.000000:000", (a + b).ToString());
  EXPECT_EQ("00000001203000.000000:000", (a - b).ToString());
  // Unlike two stamps, two intervals are not subtracted by absolute size: a smaller one minus a
  // larger one throws.
  EXPECT_EQ(21, StatusOf([&] { b - a; })); // negative interval
  // One microsecond past the largest interval would need a ninth digit of days.
  EXPECT_EQ(21, StatusOf([&] { TCIMDateTime(99999999, 23, 59, 59, 999999) + TCIMDateTime(0, 0, 0, 0, 1); }));
}

TEST(CIMDateTime, MeaninglessOrOutOfRangeArithmeticThrows21) {
  const TCIMDateTime stamp(2024, 1, 1, 0, 0, 0, 0, 0);
  const TCIMDateTime interval(1, 0, 0, 0, 0);
  EXPECT_EQ(21, StatusOf([&] { stamp + stamp; }));
  EXPECT_EQ(21, StatusOf([&] { interval - stamp; }));
  // Noon on the last day plus a day leaves year 9999, and the next line steps back before year 0
  // in the same way.
  EXPECT_EQ(21, StatusOf([&] { TCIMDateTime(9999, 12, 31, 12, 0, 0, 0, 0) + interval; }));
  EXPECT_EQ(21, StatusOf([&] { TCIMDateTime(0, 1, 1, 12, 0, 0, 0, 0) - interval; }));
}

// Equality goes by fields and offset, order by instant first. 13:00 at +60 is 12:00 UTC, so it
// comes before a stamp one microsecond after noon UTC although its clock reads later.
TEST(CIMDateTime, OrderingAndEquality) {
  const TCIMDateTime utc(2024, 1, 1, 12, 0, 0, 0, 0);
  const TCIMDateTime sameInstantPlus(2024, 1, 1, 13, 0, 0, 0, 60);
  const TCIMDateTime later(2024, 1, 1, 12, 0, 0, 1, 0);
  const TCIMDateTime shortInterval(0, 0, 0, 1, 0), longInterval(5, 0, 0, 0, 0);

  EXPECT_NE(utc, sameInstantPlus); // same instant, other fields and offset
  EXPECT_EQ(utc, TCIMDateTime("20240101120000.000000+000"));
  // Both hold only zeros or their defaults, so the kind of value alone must make them differ.
  EXPECT_NE(TCIMDateTime(0, 0, 0, 0, 0), TCIMDateTime()); // interval versus stamp

  // Strict: exactly one of a<b, b<a for distinct values at the same instant.
  EXPECT_TRUE(utc < sameInstantPlus);
  // The two are unequal, so the order has to break the tie between them; otherwise a sorted
  // container would take them for one key.
  EXPECT_FALSE(sameInstantPlus < utc);
  EXPECT_TRUE(utc < later);
  EXPECT_TRUE(sameInstantPlus < later);
  EXPECT_FALSE(utc < utc);
  EXPECT_TRUE(shortInterval < longInterval);
  // The kind decides before the size: even five days sort before a stamp.
  EXPECT_TRUE(longInterval < utc); // intervals before stamps
  EXPECT_FALSE(utc < longInterval);
}

// Century years are leap only when 400 divides them, so 2000 and 0 are, while 1900 and 2100 are
// not.
TEST(CIMDateTime, CalendarRules) {
  const struct {
    unsigned int year;
    bool leap;
  } cases[] = {{0, true}, {4, true}, {1900, false}, {2000, true}, {2023, false}, {2024, true}, {2100, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.leap, TCIMDateTime::IsLeapYear(c.year)) << c.year;
    EXPECT_EQ(c.leap ? 29 : 28, TCIMDateTime::DaysInMonth(c.year, 2)) << c.year;
  }
  // A month that does not exist has 0 days and does not throw, so no day can be valid in it.
  EXPECT_EQ(0, TCIMDateTime::DaysInMonth(2024, 13));
}
