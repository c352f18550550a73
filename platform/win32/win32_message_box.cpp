// The modal information message box of Windows, owned by the host window.
#include "platform/win32/win32_message_box.h"

#include <windows.h>

namespace tallowen {

namespace {

// The host passes its window handle as a 32-bit integer; window handles are
// 32-bit values even in 64-bit processes, so sign extension restores them.
HWND WindowOf(std::int32_t handle) {
  return reinterpret_cast<HWND>(static_cast<INT_PTR>(handle));
}

}  // namespace

void Win32MessageBox::ShowInformation(std::int32_t ownerWindow, TextView text, TextView title) {
  const std::wstring textZ(text.begin(), text.end());
  const std::wstring titleZ(title.begin(), title.end());
  MessageBoxW(WindowOf(ownerWindow), textZ.c_str(), titleZ.c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace tallowen
