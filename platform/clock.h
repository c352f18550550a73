// The local wall clock, to the whole second.
#pragma once

namespace tallowen {

struct LocalTime {
  int year;
  int month;  // 1 ... 12
  int day;    // 1 ... 31
  int hour;
  int minute;
  int second;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
};

// Whole seconds from 1970-01-01 00:00:00 to time, both read as wall-clock
// times: no time-zone offset enters. Earlier times give negative counts.
constexpr long long WallClockSeconds(const LocalTime& time) {
  // Days from the civil date, in the proleptic Gregorian calendar.
  const long long year = time.year - (time.month <= 2 ? 1 : 0);
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const long long yearOfEra = year - era * 400;
  const long long dayOfYear =
      (153LL * (time.month + (time.month > 2 ? -3 : 9)) + 2) / 5 + time.day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const long long days = era * 146097 + dayOfEra - 719468;
  return days * 86400 + time.hour * 3600LL + time.minute * 60LL + time.second;
}

}  // namespace tallowen
