// WriteWin as a Windows dialog. The window is created hidden with a hidden
// stand-in owner (so that it never shows in the taskbar), laid out in twips
// converted at the screen's DPI, and shown by a modal loop that ends when a
// button or the close box hides it.
#include "platform/win32/win32_dialog.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "board/failure.h"

namespace tallowen {

namespace {

constexpr double kTwipsPerInch = 1440;

// The labels and buttons use the dialog's default font; the text boxes use this.
constexpr wchar_t kTextBoxFace[] = L"ＭＳ ゴシック";
constexpr int kTextBoxPoints = 9;
constexpr WORD kDialogFontPoints = 9;
constexpr wchar_t kDialogFontFace[] = L"ＭＳ Ｐゴシック";

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kDialogExStyle = WS_EX_CONTROLPARENT;

constexpr DWORD kTextBoxStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT;

struct ControlSpec {
  int id;
  const wchar_t* windowClass;
  const wchar_t* caption;
  DWORD style;
  DWORD exStyle;
  int left, top, width, height;  // twips, within the client area
  bool textBox;
  bool sizesToCaption;
};

// In tab order; the labels come before the boxes they name, so that a label's
// access key moves the focus to the box that follows it.
const ControlSpec kControls[] = {
    {kWriteWinNameLabelId, L"STATIC", L"名前(&N)：", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 120, 180,
     690, 180, false, true},
    {kWriteWinHandleId, L"EDIT", L"", kTextBoxStyle | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 960, 120,
     1815, 270, true, false},
    {kWriteWinMailLabelId, L"STATIC", L"E-mail (省略可)：", WS_CHILD | WS_VISIBLE | SS_LEFT, 0,
     2880, 180, 1320, 180, false, true},
    {kWriteWinMailaddressId, L"EDIT", L"", kTextBoxStyle | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 4320,
     135, 2535, 270, true, false},
    // Multi-line without ES_WANTRETURN: Enter presses the default button; long
    // lines wrap at the box's width since there is no horizontal scrolling.
    {kWriteWinMessageId, L"EDIT", L"", kTextBoxStyle | ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL,
     WS_EX_CLIENTEDGE, 120, 600, 6735, 1335, true, false},
    {kWriteWinSubmitKeyId, L"BUTTON", L"書き込む",
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 4320, 2160, 1215, 375, false, false},
    {kWriteWinCancelKeyId, L"BUTTON", L"キャンセル",
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 5640, 2160, 1215, 375, false, false},
};

bool IsTextBox(int id) {
  return id == kWriteWinHandleId || id == kWriteWinMailaddressId || id == kWriteWinMessageId;
}

// The host passes window handles as 32-bit integers; window handles are 32-bit
// values even in 64-bit processes, so sign extension restores them.
HWND WindowOf(std::int32_t handle) {
  return reinterpret_cast<HWND>(static_cast<INT_PTR>(handle));
}

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// An empty dialog template with the dialog's style, title and default font;
// the controls are created in WM_INITDIALOG, where the real DPI is known.
std::vector<WORD> DialogTemplate() {
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD) + 1, 0);
  DLGTEMPLATE header{};
  header.style = kDialogStyle;
  header.dwExtendedStyle = kDialogExStyle;
  std::memcpy(words.data(), &header, sizeof header);
  words.resize(sizeof(DLGTEMPLATE) / sizeof(WORD));
  words.push_back(0);  // no menu
  words.push_back(0);  // the standard dialog class
  words.push_back(0);  // empty title
  words.push_back(kDialogFontPoints);
  for (const wchar_t* c = kDialogFontFace; *c; ++c) words.push_back(static_cast<WORD>(*c));
  words.push_back(0);
  return words;
}

int TwipsToPixels(int twips, int dpi) {
  return MulDiv(twips, dpi, static_cast<int>(kTwipsPerInch));
}

// A position in twips as a pixel coordinate, kept within what a window
// position can hold.
int PositionToPixels(float twips, int dpi) {
  const double pixels = std::nearbyint(static_cast<double>(twips) * dpi / kTwipsPerInch);
  return static_cast<int>(std::clamp(pixels, -1.0e9, 1.0e9));
}

Text TextOf(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, buffer.data(), length + 1);
  return Text(buffer.begin(), buffer.begin() + std::max(copied, 0));
}

class Win32PostDialog : public PostDialogWindow {
 public:
  Win32PostDialog() {
    HDC screen = GetDC(nullptr);
    dpiX_ = GetDeviceCaps(screen, LOGPIXELSX);
    dpiY_ = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const HINSTANCE module = ThisModule();
    standInOwner_ =
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, module, nullptr);
    const std::vector<WORD> words = DialogTemplate();
    window_ =
        CreateDialogIndirectParamW(module, reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                   standInOwner_, &DialogProc, reinterpret_cast<LPARAM>(this));
    if (window_ == nullptr) {
      Destroy();
      throw Failure(ErrorNumber::OutOfMemory, "the post dialog cannot be created");
    }
  }
  ~Win32PostDialog() override { Destroy(); }

  void SetOwner(std::int32_t ownerWindow) override {
    // A value that names no window would leave the dialog unowned, and an
    // unowned dialog shows in the taskbar: it keeps its stand-in owner then.
    HWND owner = WindowOf(ownerWindow);
    if (owner == nullptr || !IsWindow(owner)) owner = standInOwner_;
    SetWindowLongPtrW(window_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  }

  double ScreenWidth() override { return GetSystemMetrics(SM_CXSCREEN) * kTwipsPerInch / dpiX_; }
  double ScreenHeight() override { return GetSystemMetrics(SM_CYSCREEN) * kTwipsPerInch / dpiY_; }
  double OuterWidth() override {
    RECT r{};
    GetWindowRect(window_, &r);
    return (r.right - r.left) * kTwipsPerInch / dpiX_;
  }
  double OuterHeight() override {
    RECT r{};
    GetWindowRect(window_, &r);
    return (r.bottom - r.top) * kTwipsPerInch / dpiY_;
  }

  void MoveTo(float left, float top) override {
    placedLeft_ = left;
    placedTop_ = top;
    placedX_ = PositionToPixels(left, dpiX_);
    placedY_ = PositionToPixels(top, dpiY_);
    SetWindowPos(window_, nullptr, placedX_, placedY_, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // A position that the user has not changed since it was set reads back as it
  // was set, fraction of a pixel included.
  float Left() override {
    RECT r{};
    GetWindowRect(window_, &r);
    if (r.left == placedX_) return placedLeft_;
    return static_cast<float>(r.left * kTwipsPerInch / dpiX_);
  }
  float Top() override {
    RECT r{};
    GetWindowRect(window_, &r);
    if (r.top == placedY_) return placedTop_;
    return static_cast<float>(r.top * kTwipsPerInch / dpiY_);
  }

  void SetTitle(TextView title) override {
    const std::wstring titleZ(title.begin(), title.end());
    SetWindowTextW(window_, titleZ.c_str());
  }

  DialogClose ShowModal() override;

  Text HandleText() override { return TextOf(GetDlgItem(window_, kWriteWinHandleId)); }
  Text MailaddressText() override { return TextOf(GetDlgItem(window_, kWriteWinMailaddressId)); }
  Text MessageText() override { return TextOf(GetDlgItem(window_, kWriteWinMessageId)); }

  void Destroy() override {
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
    if (standInOwner_ != nullptr) DestroyWindow(standInOwner_);
    standInOwner_ = nullptr;
    if (textBoxFont_ != nullptr) DeleteObject(textBoxFont_);
    textBoxFont_ = nullptr;
  }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Layout(HWND window);
  void End(DialogClose how) {
    if (!ending_) ending_ = how;
    // The modal loop may be waiting for a posted message.
    PostMessageW(window_, WM_NULL, 0, 0);
  }
  bool HandleMessageBoxKey(const MSG& msg);
  void Press(int buttonId) {
    SendMessageW(window_, WM_COMMAND, MAKEWPARAM(buttonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window_, buttonId)));
  }

  HWND window_ = nullptr;
  HWND standInOwner_ = nullptr;
  HFONT textBoxFont_ = nullptr;
  int dpiX_ = 96;
  int dpiY_ = 96;
  float placedLeft_ = 0;
  float placedTop_ = 0;
  int placedX_ = 0;
  int placedY_ = 0;
  std::optional<DialogClose> ending_;
};

void Win32PostDialog::Layout(HWND window) {
  textBoxFont_ = CreateFontW(-MulDiv(kTextBoxPoints, dpiY_, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                             FALSE, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                             DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, kTextBoxFace);
  const HFONT dialogFont = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
  const HINSTANCE module = ThisModule();
  for (const ControlSpec& spec : kControls) {
    int width = TwipsToPixels(spec.width, dpiX_);
    int height = TwipsToPixels(spec.height, dpiY_);
    const HFONT font = spec.textBox ? textBoxFont_ : dialogFont;
    if (spec.sizesToCaption) {
      // A label takes the size of its caption in its font.
      HDC dc = GetDC(window);
      const HGDIOBJ old = SelectObject(dc, font);
      RECT extent{0, 0, 0, 0};
      DrawTextW(dc, spec.caption, -1, &extent, DT_CALCRECT | DT_SINGLELINE);
      SelectObject(dc, old);
      ReleaseDC(window, dc);
      width = extent.right;
      height = extent.bottom;
    }
    HWND control = CreateWindowExW(
        spec.exStyle, spec.windowClass, spec.caption, spec.style, TwipsToPixels(spec.left, dpiX_),
        TwipsToPixels(spec.top, dpiY_), width, height, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)), module, nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // The boxes hold text of any length.
    if (spec.textBox) SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
  }
  SendMessageW(window, DM_SETDEFID, kWriteWinSubmitKeyId, 0);

  RECT frame{0, 0, TwipsToPixels(kWriteWinClientWidth, dpiX_),
             TwipsToPixels(kWriteWinClientHeight, dpiY_)};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK Win32PostDialog::DialogProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
  auto* self = reinterpret_cast<Win32PostDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      self = reinterpret_cast<Win32PostDialog*>(lParam);
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      self->Layout(window);
      return FALSE;  // the focus is set when the dialog is shown
    case WM_COMMAND:
      if (self == nullptr) return FALSE;
      if (LOWORD(wParam) == kWriteWinSubmitKeyId && HIWORD(wParam) == BN_CLICKED) {
        self->End(DialogClose::Submit);
        return TRUE;
      }
      if (LOWORD(wParam) == kWriteWinCancelKeyId && HIWORD(wParam) == BN_CLICKED) {
        self->End(DialogClose::Cancel);
        return TRUE;
      }
      if (IsTextBox(LOWORD(wParam)) && HIWORD(wParam) == EN_SETFOCUS) {
        SendMessageW(reinterpret_cast<HWND>(lParam), EM_SETSEL, 0, -1);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      // The close box does neither button's work.
      if (self != nullptr) self->End(DialogClose::CloseBox);
      return TRUE;
    default:
      return FALSE;
  }
}

// The multi-line message box takes every key from the dialog, so Enter, Ctrl+Enter
// and Esc are decided here: Enter presses the default button, Ctrl+Enter types
// a line break, Esc presses the cancel button (rather than closing the dialog as
// a multi-line box in a dialog otherwise does).
bool Win32PostDialog::HandleMessageBoxKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || msg.hwnd != GetDlgItem(window_, kWriteWinMessageId))
    return false;
  if (msg.wParam == VK_ESCAPE) {
    Press(kWriteWinCancelKeyId);
    return true;
  }
  if (msg.wParam != VK_RETURN) return false;
  if ((GetKeyState(VK_CONTROL) & 0x8000) != 0) {
    SendMessageW(msg.hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"\r\n"));
  } else {
    Press(kWriteWinSubmitKeyId);
  }
  return true;
}

DialogClose Win32PostDialog::ShowModal() {
  ending_.reset();
  // The owner takes no input while the dialog is shown, as with any modal dialog.
  HWND owner = GetWindow(window_, GW_OWNER);
  const bool disableOwner = owner != nullptr && owner != standInOwner_ && IsWindowEnabled(owner);
  if (disableOwner) EnableWindow(owner, FALSE);
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  SendMessageW(window_, WM_NEXTDLGCTL,
               reinterpret_cast<WPARAM>(GetDlgItem(window_, kWriteWinHandleId)), TRUE);

  MSG msg;
  while (!ending_) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // The thread is asked to end: leave the dialog as its close box would,
      // and let the caller's loop see the request too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      End(DialogClose::CloseBox);
      break;
    }
    if (got == -1 || !IsWindow(window_)) {
      End(DialogClose::CloseBox);
      break;
    }
    if (HandleMessageBoxKey(msg)) continue;
    if (!IsDialogMessageW(window_, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  // The owner comes back before the dialog goes, so that it is activated.
  if (disableOwner) EnableWindow(owner, TRUE);
  if (IsWindow(window_)) ShowWindow(window_, SW_HIDE);
  return *ending_;
}

}  // namespace

std::unique_ptr<PostDialogWindow> Win32PostDialogs::Create() {
  return std::make_unique<Win32PostDialog>();
}

}  // namespace tallowen
