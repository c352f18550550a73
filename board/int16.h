// The one home of 16-bit positions and counters: every value a rule holds as a
// 16-bit integer passes through Int16Of, which fails with an overflow outside
// -32768 ... 32767 instead of wrapping.
#pragma once

#include <cstdint>

#include "board/failure.h"

namespace tallowen {

using Int16 = std::int16_t;

constexpr Int16 kTrue16 = -1;
constexpr Int16 kFalse16 = 0;

inline Int16 Int16Of(long long value) {
  if (value < -32768 || value > 32767) FailOverflow();
  return static_cast<Int16>(value);
}

inline std::int32_t Int32Of(long long value) {
  if (value < INT32_MIN || value > INT32_MAX) FailOverflow();
  return static_cast<std::int32_t>(value);
}

}  // namespace tallowen
