// The local wall clock of Windows, to the whole second.
#include "platform/win32/win32_clock.h"

#include <windows.h>

namespace tallowen {

LocalTime Win32Clock::Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace tallowen
