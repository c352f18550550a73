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

}  // namespace tallowen
