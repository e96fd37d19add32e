/*
 * Holds a CIM datetime, either a time stamp with a UTC offset or an interval, and converts it to
 * and from the 25-character text form. fInterval selects the meaning, and fYearOrDays carries the
 * year or the day count accordingly. The constructors with arguments start from the default value
 * and go through a Set overload, which checks the ranges before it stores anything. Arithmetic and
 * ordering work on int64 microseconds from ToMicroseconds, and the two From functions turn results
 * back into checked values.
 */
#include <tavixcore/CIMDateTime.h>

#include <cstdio>
#include <tavixcore/TAVIXException.h>

namespace NQORVTAVIX20 {

namespace {

const int64_t kMicrosPerSecond = 1000000;
const int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
const int64_t kMicrosPerHour = 60 * kMicrosPerMinute;
const int64_t kMicrosPerDay = 24 * kMicrosPerHour;
const unsigned int kMaxYear = 9999;
const unsigned int kMaxIntervalDays = 99999999; // eight digits in the text form
const int kMaxOffset = 999;                     // three digits in the text form

[[noreturn]] void ThrowInvalid() { throw TTAVIXException(TTAVIXStatusCode::eStatusInvalidDate); }

// Days from 0000-03-01 based civil calendar (proleptic Gregorian); exact for
// every year the type holds, year 0 included (a leap year).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the previous year, so that a leap day is the last day
  // of its counting year: 2000-02-29 belongs to 1999, and 2000-03-01 starts 2000.
  y -= m <= 2;
  // C++ division truncates toward zero, so a negative year is first moved down by 399 to get the
  // floor. For January of year 0, y is -1, (-1 - 399) / 400 gives era -1, and yoe is 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With months counted from March as 0, (153 * month + 2) / 5 is the number of days before that
  // month: April gives 155 / 5 = 31 and May gives 308 / 5 = 61.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 Gregorian years have 400 * 365 + 97 leap days = 146097 days.
  return era * 146097 + static_cast<int64_t>(doe);
}

// The inverse of DaysFromCivil, using the same March-based years and 400-year eras.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out of the day count so that a division by 365 gives the year. On the last
  // day of an era, doe is 146096, and (146096 - 100 + 4 - 1) / 365 = 145999 / 365 = 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Undoes the month formula: day 30 gives 152 / 153 = 0, still March, and day 31 gives 157 / 153
  // = 1, April.
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// This is -60, since January and February of year 0 (31 + 29 days) lie before the March start of
// the count. Subtracting it makes 0000-01-01 day 0.
const int64_t kEpochDays = DaysFromCivil(0, 1, 1);

// The caller must make sure that pos + count lies within the text, as Set does with its length
// check. The callers ask for eight digits at most, which cannot overflow, and out is left alone on
// failure.
bool ParseDigits(const std::string& text, size_t pos, size_t count, unsigned int& out) {
  unsigned int value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + static_cast<unsigned int>(c - '0');
  }
  out = value;
  return true;
}

} // namespace

bool TCIMDateTime::IsLeapYear(unsigned int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned short TCIMDateTime::DaysInMonth(unsigned int year, unsigned short month) {
  static const unsigned short kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Zero days for an unknown month means that no day number can pass a check against it.
  if (month < 1 || month > 12)
    return 0;
  if (month == 2 && IsLeapYear(year))
    return 29;
  return kDays[month - 1];
}

// The default is a time stamp, 0000-01-01 00:00 at offset 0, for which ToMicroseconds gives 0.
TCIMDateTime::TCIMDateTime()
    : fInterval(false), fYearOrDays(0), fMonth(1), fDay(1), fHour(0), fMinute(0), fSecond(0), fMicroseconds(0),
      fOffset(0) {}

TCIMDateTime::TCIMDateTime(unsigned int year, unsigned short month, unsigned short day, unsigned short hour,
                           unsigned short minute, unsigned short second, unsigned int microseconds,
                           short utcOffsetMinutes)
    : TCIMDateTime() {
  Set(year, month, day, hour, minute, second, microseconds, utcOffsetMinutes);
}

TCIMDateTime::TCIMDateTime(unsigned int days, unsigned short hours, unsigned short minutes, unsigned short seconds,
                           unsigned int microseconds)
    : TCIMDateTime() {
  Set(days, hours, minutes, seconds, microseconds);
}

TCIMDateTime::TCIMDateTime(const std::string& cimText) : TCIMDateTime() { Set(cimText); }

void TCIMDateTime::Set(unsigned int year, unsigned short month, unsigned short day, unsigned short hour,
                       unsigned short minute, unsigned short second, unsigned int microseconds,
                       short utcOffsetMinutes) {
  // Validate everything before touching the fields so a rejected Set leaves
  // the previous value intact.
  if (year > kMaxYear || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59 || microseconds > 999999 || utcOffsetMinutes > kMaxOffset ||
      utcOffsetMinutes < -kMaxOffset)
    ThrowInvalid();
  fInterval = false;
  fYearOrDays = year;
  fMonth = month;
  fDay = day;
  fHour = hour;
  fMinute = minute;
  fSecond = second;
  fMicroseconds = microseconds;
  fOffset = utcOffsetMinutes;
}

void TCIMDateTime::Set(unsigned int days, unsigned short hours, unsigned short minutes, unsigned short seconds,
                       unsigned int microseconds) {
  if (days > kMaxIntervalDays || hours > 23 || minutes > 59 || seconds > 59 || microseconds > 999999)
    ThrowInvalid();
  fInterval = true;
  fYearOrDays = days;
  // Month, day and offset have no meaning in an interval. They get fixed values because operator==
  // compares them too.
  fMonth = 0;
  fDay = 0;
  fHour = hours;
  fMinute = minutes;
  fSecond = seconds;
  fMicroseconds = microseconds;
  fOffset = 0;
}

void TCIMDateTime::Set(const std::string& text) {
  // yyyymmddhhmmss.mmmmmmsUUU  or  ddddddddhhmmss.mmmmmm:000
  if (text.size() != 25 || text[14] != '.')
    ThrowInvalid();
  // The time of day sits at the same positions in both text forms, so it is read before character
  // 21 tells which form this is.
  unsigned int hh, mi, ss, us;
  if (!ParseDigits(text, 8, 2, hh) || !ParseDigits(text, 10, 2, mi) || !ParseDigits(text, 12, 2, ss) ||
      !ParseDigits(text, 15, 6, us))
    ThrowInvalid();
  const char sign = text[21];
  if (sign == ':') {
    unsigned int days, zero;
    if (!ParseDigits(text, 0, 8, days) || !ParseDigits(text, 22, 3, zero) || zero != 0)
      ThrowInvalid();
    // Five arguments select the interval overload and eight the time stamp overload, and these
    // check the ranges; up to here the text was checked for digits and layout alone.
    Set(days, static_cast<unsigned short>(hh), static_cast<unsigned short>(mi), static_cast<unsigned short>(ss), us);
    return;
  }
  if (sign != '+' && sign != '-')
    ThrowInvalid();
  unsigned int year, month, day, offset;
  if (!ParseDigits(text, 0, 4, year) || !ParseDigits(text, 4, 2, month) || !ParseDigits(text, 6, 2, day) ||
      !ParseDigits(text, 22, 3, offset))
    ThrowInvalid();
  const int signedOffset = sign == '-' ? -static_cast<int>(offset) : static_cast<int>(offset);
  Set(year, static_cast<unsigned short>(month), static_cast<unsigned short>(day), static_cast<unsigned short>(hh),
      static_cast<unsigned short>(mi), static_cast<unsigned short>(ss), us, static_cast<short>(signedOffset));
}

unsigned short TCIMDateTime::GetYear() const { return fInterval ? 0 : static_cast<unsigned short>(fYearOrDays); }
unsigned short TCIMDateTime::GetMonth() const { return fMonth; }
// For an interval this is the whole day count, up to eight digits, hence the wider return type.
unsigned int TCIMDateTime::GetDay() const { return fInterval ? fYearOrDays : fDay; }
unsigned short TCIMDateTime::GetHour() const { return fHour; }
unsigned short TCIMDateTime::GetMinute() const { return fMinute; }
unsigned short TCIMDateTime::GetSecond() const { return fSecond; }
unsigned int TCIMDateTime::GetMicroseconds() const { return fMicroseconds; }
short TCIMDateTime::GetUTCOffset() const { return fInterval ? 0 : fOffset; }

std::string TCIMDateTime::ToString() const {
  char buf[128];
  if (fInterval) {
    // The limits in Set keep each number within its printed width, so the text has exactly 25
    // characters and Set can read it back.
    std::snprintf(buf, sizeof buf, "%08u%02u%02u%02u.%06u:000", fYearOrDays, unsigned(fHour), unsigned(fMinute),
                  unsigned(fSecond), fMicroseconds);
  } else {
    // The sign is printed as a character of its own, so the digits need the absolute value: -60
    // becomes "-060".
    const int magnitude = fOffset < 0 ? -fOffset : fOffset;
    std::snprintf(buf, sizeof buf, "%04u%02u%02u%02u%02u%02u.%06u%c%03d", fYearOrDays, unsigned(fMonth), unsigned(fDay),
                  unsigned(fHour), unsigned(fMinute), unsigned(fSecond), fMicroseconds, fOffset < 0 ? '-' : '+',
                  magnitude);
  }
  return buf;
}

std::string TCIMDateTime::ToUIString() const {
  char buf[128];
  if (fInterval) {
    std::snprintf(buf, sizeof buf, "%u %s %02u:%02u:%02u", fYearOrDays, fYearOrDays == 1 ? "day" : "days",
                  unsigned(fHour), unsigned(fMinute), unsigned(fSecond));
  } else {
    const int magnitude = fOffset < 0 ? -fOffset : fOffset;
    // Here the offset is shown as hours and minutes, so -330 minutes appears as -0530.
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u %c%02d%02d", fYearOrDays, unsigned(fMonth),
                  unsigned(fDay), unsigned(fHour), unsigned(fMinute), unsigned(fSecond), fOffset < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
  }
  return buf;
}

// An interval gives its length, a time stamp the UTC time since 0000-01-01. The offset is
// subtracted to reach UTC: 01:00 at +120 is 60 - 120 = -60 minutes, which is 23:00 on the day
// before. A stamp at the very start of year 0 can therefore give a negative number.
int64_t TCIMDateTime::ToMicroseconds() const {
  const int64_t timeOfDay =
      fHour * kMicrosPerHour + fMinute * kMicrosPerMinute + fSecond * kMicrosPerSecond + fMicroseconds;
  if (fInterval)
    return static_cast<int64_t>(fYearOrDays) * kMicrosPerDay + timeOfDay;
  const int64_t days = DaysFromCivil(fYearOrDays, fMonth, fDay) - kEpochDays;
  return days * kMicrosPerDay + timeOfDay - fOffset * kMicrosPerMinute;
}

TCIMDateTime TCIMDateTime::FromIntervalMicroseconds(int64_t micros) {
  // Checked in 64 bits before the day count is narrowed to unsigned int.
  if (micros < 0 || micros / kMicrosPerDay > kMaxIntervalDays)
    ThrowInvalid();
  const int64_t days = micros / kMicrosPerDay;
  int64_t rest = micros % kMicrosPerDay;
  const int64_t hours = rest / kMicrosPerHour;
  rest %= kMicrosPerHour;
  const int64_t minutes = rest / kMicrosPerMinute;
  rest %= kMicrosPerMinute;
  return TCIMDateTime(static_cast<unsigned int>(days), static_cast<unsigned short>(hours),
                      static_cast<unsigned short>(minutes), static_cast<unsigned short>(rest / kMicrosPerSecond),
                      static_cast<unsigned int>(rest % kMicrosPerSecond));
}

TCIMDateTime TCIMDateTime::FromLocalMicroseconds(int64_t local, short offset) {
  // local: microseconds since 0000-01-01 00:00 on the stamp's own wall clock.
  int64_t days = local / kMicrosPerDay;
  int64_t rest = local % kMicrosPerDay;
  // Floors the division for times before the epoch: local = -1 gives days 0 and rest -1, which
  // becomes day -1 with rest 86399999999, the last microsecond of that day.
  if (rest < 0) {
    rest += kMicrosPerDay;
    --days;
  }
  int64_t year;
  unsigned month, day;
  CivilFromDays(days + kEpochDays, year, month, day);
  // Checked before the cast below, which would turn a negative year into a large positive one.
  if (year < 0 || year > static_cast<int64_t>(kMaxYear))
    ThrowInvalid();
  const int64_t hours = rest / kMicrosPerHour;
  rest %= kMicrosPerHour;
  const int64_t minutes = rest / kMicrosPerMinute;
  rest %= kMicrosPerMinute;
  return TCIMDateTime(static_cast<unsigned int>(year), static_cast<unsigned short>(month),
                      static_cast<unsigned short>(day), static_cast<unsigned short>(hours),
                      static_cast<unsigned short>(minutes), static_cast<unsigned short>(rest / kMicrosPerSecond),
                      static_cast<unsigned int>(rest % kMicrosPerSecond), offset);
}

TCIMDateTime TCIMDateTime::operator-(const TCIMDateTime& other) const {
  // The distance between two stamps has no sign, so the order of the operands does not matter.
  if (!fInterval && !other.fInterval) {
    const int64_t a = ToMicroseconds();
    const int64_t b = other.ToMicroseconds();
    return FromIntervalMicroseconds(a > b ? a - b : b - a);
  }
  // ToMicroseconds gives UTC, so the offset is added back to calculate on the stamp's own clock,
  // and the result keeps that offset.
  if (!fInterval && other.fInterval)
    return FromLocalMicroseconds(ToMicroseconds() + fOffset * kMicrosPerMinute - other.ToMicroseconds(), fOffset);
  // Taking a longer interval from a shorter one gives a negative number, which
  // FromIntervalMicroseconds rejects.
  if (fInterval && other.fInterval)
    return FromIntervalMicroseconds(ToMicroseconds() - other.ToMicroseconds());
  // An interval minus a time stamp has no meaning.
  ThrowInvalid();
}

TCIMDateTime TCIMDateTime::operator+(const TCIMDateTime& other) const {
  if (fInterval && other.fInterval)
    return FromIntervalMicroseconds(ToMicroseconds() + other.ToMicroseconds());
  if (!fInterval && !other.fInterval)
    ThrowInvalid(); // two instants do not add
  // The checks above leave exactly one stamp and one interval, and they may come in either order.
  const TCIMDateTime& stamp = fInterval ? other : *this;
  const TCIMDateTime& interval = fInterval ? *this : other;
  return FromLocalMicroseconds(stamp.ToMicroseconds() + stamp.fOffset * kMicrosPerMinute + interval.ToMicroseconds(),
                               stamp.fOffset);
}

// Compares the fields and not the instant, so 12:00 at +000 and 13:00 at +060 on the same day are
// different values.
bool TCIMDateTime::operator==(const TCIMDateTime& other) const {
  return fInterval == other.fInterval && fYearOrDays == other.fYearOrDays && fMonth == other.fMonth &&
         fDay == other.fDay && fHour == other.fHour && fMinute == other.fMinute && fSecond == other.fSecond &&
         fMicroseconds == other.fMicroseconds && fOffset == other.fOffset;
}

bool TCIMDateTime::operator<(const TCIMDateTime& other) const {
  // Intervals sort before time stamps, since their microsecond counts do not measure the same
  // thing.
  if (fInterval != other.fInterval)
    return fInterval;
  const int64_t a = ToMicroseconds();
  const int64_t b = other.ToMicroseconds();
  if (a != b)
    return a < b;
  // For the same instant the offset decides. This keeps the order in line with operator==: neither
  // value is less than the other exactly when all fields are equal.
  return fOffset < other.fOffset;
}

} // namespace NQORVTAVIX20
