// The modal information message box of Windows, owned by the host window.
#include "platform/win32/win32_message_box.h"

#include <windows.h>

#include <optional>
#include <string>

#include "board/failure.h"

namespace tallowen {

namespace {

// The host passes its window handle as a 32-bit integer; window handles are
// 32-bit values even in 64-bit processes, so sign extension restores them.
HWND WindowOf(std::int32_t handle) {
  return reinterpret_cast<HWND>(static_cast<INT_PTR>(handle));
}

// A hidden window of this thread that owns the box when the host's handle names
// a window that is gone: MessageBoxW refuses such an owner and shows nothing.
class StandInOwner {
 public:
  StandInOwner()
      : window_(CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                nullptr)) {}
  ~StandInOwner() {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  StandInOwner(const StandInOwner&) = delete;
  StandInOwner& operator=(const StandInOwner&) = delete;
  HWND Get() const { return window_; }

 private:
  HWND window_;
};

}  // namespace

void Win32MessageBox::ShowInformation(std::int32_t ownerWindow, TextView text, TextView title) {
  const std::wstring textZ(text.begin(), text.end());
  const std::wstring titleZ(title.begin(), title.end());
  HWND owner = WindowOf(ownerWindow);
  std::optional<StandInOwner> standIn;
  if (owner != nullptr && !IsWindow(owner)) owner = standIn.emplace().Get();
  // 0 when the box could not be shown at all: the user never saw the message.
  if (MessageBoxW(owner, textZ.c_str(), titleZ.c_str(), MB_OK | MB_ICONINFORMATION) == 0)
    throw Failure(ErrorNumber::OutOfMemory, "the message box cannot be shown");
}

}  // namespace tallowen
