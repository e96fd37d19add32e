#pragma once
// The management card's time-stamp layout, shared by its clock and the
// dial-in logins' last login: year since 2000, month, day, one byte that is
// not part of the time (the weekday), hours, minutes, seconds. Bytes past
// the reply's buffer read as 0.
#include <cstddef>
#include <pluginsupport/ByteOrder.h>

struct TCardTime {
  unsigned int year;
  unsigned short month, day, hour, minute, second;
};

inline TCardTime ReadCardTime(const unsigned char* reply, size_t size) {
  using NQORVTAVIX20::pluginsupport::ReadU8;
  TCardTime t;
  t.year = 2000u + ReadU8(reply, size, 0);
  t.month = ReadU8(reply, size, 1);
  t.day = ReadU8(reply, size, 2);
  t.hour = ReadU8(reply, size, 4);
  t.minute = ReadU8(reply, size, 5);
  t.second = ReadU8(reply, size, 6);
  return t;
}
