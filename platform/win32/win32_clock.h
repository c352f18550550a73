// The local wall clock of Windows.
#pragma once

#include "platform/clock.h"

namespace tallowen {

class Win32Clock : public Clock {
 public:
  LocalTime Now() override;
};

}  // namespace tallowen
