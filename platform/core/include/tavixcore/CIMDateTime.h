#pragma once
#include <tavixcore/Export.h>
#include <cstdint>
#include <string>

namespace NQORVTAVIX20 {

// A CIM date-time: either a time stamp (year 0-9999 with a UTC offset in
// minutes, |offset| <= 999) or an interval (days, hours, minutes, seconds,
// microseconds). Invalid fields throw TTAVIXException with status 21.
//
// Text form (ToString) is the 25-character CIM form:
//   time stamp  yyyymmddhhmmss.mmmmmmsUUU   (s is '+' or '-')
//   interval    ddddddddhhmmss.mmmmmm:000
class TAVIXCORE_EXPORT TCIMDateTime {
public:
  // A time stamp of 0000-01-01 00:00:00.000000 UTC.
  TCIMDateTime();
  // Time stamp.
  TCIMDateTime(unsigned int year, unsigned short month, unsigned short day, unsigned short hour, unsigned short minute,
               unsigned short second, unsigned int microseconds, short utcOffsetMinutes);
  // Interval.
  TCIMDateTime(unsigned int days, unsigned short hours, unsigned short minutes, unsigned short seconds,
               unsigned int microseconds);
  // Parses the CIM text form; throws 21 when it is not one.
  explicit TCIMDateTime(const std::string& cimText);

  void Set(unsigned int year, unsigned short month, unsigned short day, unsigned short hour, unsigned short minute,
           unsigned short second, unsigned int microseconds, short utcOffsetMinutes);
  void Set(unsigned int days, unsigned short hours, unsigned short minutes, unsigned short seconds,
           unsigned int microseconds);
  void Set(const std::string& cimText);

  bool IsInterval() const { return fInterval; }

  unsigned short GetYear() const;
  unsigned short GetMonth() const;
  unsigned int GetDay() const; // for an interval: the number of days
  unsigned short GetHour() const;
  unsigned short GetMinute() const;
  unsigned short GetSecond() const;
  unsigned int GetMicroseconds() const;
  short GetUTCOffset() const; // minutes east of UTC; 0 for an interval

  std::string ToString() const; // CIM form
  // For people: "YYYY-MM-DD HH:MM:SS +HHMM" (the UTC offset as hours and
  // minutes) or "D days HH:MM:SS" ("1 day ..."); microseconds are left out.
  std::string ToUIString() const;

  // stamp - stamp: the non-negative interval between them (offsets honoured);
  // stamp - interval and stamp + interval: shifted stamps (same offset);
  // interval +/- interval: intervals (a negative result throws 21).
  TCIMDateTime operator-(const TCIMDateTime& other) const;
  TCIMDateTime operator+(const TCIMDateTime& other) const;

  // Same kind and the same fields and offset.
  bool operator==(const TCIMDateTime& other) const;
  bool operator!=(const TCIMDateTime& other) const { return !(*this == other); }
  // Chronological (time stamps compare by their UTC instant, ties broken by
  // offset so the order stays strict); intervals by length; intervals sort
  // before time stamps.
  bool operator<(const TCIMDateTime& other) const;

  // Microseconds since 0000-01-01 00:00 UTC (stamp) or the interval's length.
  int64_t ToMicroseconds() const;

  // Gregorian calendar rules, year 0 included (a leap year).
  static bool IsLeapYear(unsigned int year);
  static unsigned short DaysInMonth(unsigned int year, unsigned short month); // 0 for a bad month

private:
  static TCIMDateTime FromIntervalMicroseconds(int64_t micros);
  static TCIMDateTime FromLocalMicroseconds(int64_t localMicros, short offset);

  bool fInterval;
  uint32_t fYearOrDays;
  uint16_t fMonth, fDay, fHour, fMinute, fSecond;
  uint32_t fMicroseconds;
  int16_t fOffset;
};

} // namespace NQORVTAVIX20
