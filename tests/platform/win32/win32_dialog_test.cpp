// The real post dialog driven through ShowForm while a second thread works it
// as a user would: finds it by its title, types, presses keys and buttons,
// moves it. Runs on a Wine virtual desktop (see run_dialog_test.sh).
#include "platform/win32/win32_dialog.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "board/failure.h"
#include "convert/title_lookup.h"
#include "extension/show_form.h"
#include "posting/post_request.h"
#include "tests/support/fake_platform.h"

namespace tallowen {
namespace {

// The host whose title cache SetUp fills; with kThreadUrl's board "poem" and thread "1234567890"
// it lets ShowForm find the title that the dialog's caption is built from.
constexpr TextView kHost = u"news.board.example.jp";
constexpr TextView kThreadUrl = u"http://news.board.example.jp/test/read.cgi/poem/1234567890/";
// Run finds the dialog only by this exact caption, so it must change with the title that SetUp
// caches for the thread.
constexpr wchar_t kDialogTitle[] = L"春の歌 (part2) への投稿";
// The body already in state_ before each ShowForm; a cancelled dialog must leave it exactly as it
// was.
constexpr TextView kOldBody = u"old body";
// Expected as both the form action and the return URL after a post.
constexpr TextView kTarget = u"http://news.board.example.jp/test/bbs.cgi";

// FakeBrowser's encoding: "[1]", then UTF-8 with letters and digits kept.
constexpr TextView kSubmitEncoded = u"[1]%E6%9B%B8%E3%81%8D%E8%BE%BC%E3%82%80";

// Copies each UTF-16 unit into one wchar_t, which on Windows is also 16 bits, so no unit is
// changed; used only for the screenshot path.
std::wstring Wide(TextView t) {
  return std::wstring(t.begin(), t.end());
}

// Allocates one more than the length for the terminating NUL, then shrinks to the count
// GetWindowTextW reports, so the result holds no trailing NUL and is empty for an empty box.
std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
  return text;
}

// Waits for a condition that another thread brings about; false after 30 s.
bool WaitUntil(const std::function<bool()>& condition) {
  // 3000 polls of 10 ms give the 30 s; the condition is tested before the first sleep, so one that
  // already holds returns at once.
  for (int i = 0; i < 3000; ++i) {
    if (condition()) return true;
    Sleep(10);
  }
  return false;
}

// All events go to SendInput in one call, so a key's down and up and its modifier reach the input
// stream together, without other input in between.
void SendKeys(std::vector<INPUT> inputs) {
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// A virtual-key event, pressed or released; scan code and time are left zero for the system to
// fill.
INPUT Key(WORD vk, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

// A key, with Ctrl or Alt held when asked.
void PressKey(WORD vk, WORD modifier = 0) {
  // The modifier goes down first and up last, so Ctrl+Enter is sent as Ctrl down, Enter down,
  // Enter up, Ctrl up.
  std::vector<INPUT> inputs;
  if (modifier) inputs.push_back(Key(modifier, false));
  inputs.push_back(Key(vk, false));
  inputs.push_back(Key(vk, true));
  if (modifier) inputs.push_back(Key(modifier, true));
  SendKeys(inputs);
}

// Characters as the keyboard delivers typed text that has no key of its own.
void TypeText(const std::wstring& text) {
  // Each UTF-16 unit becomes a down and an up event with KEYEVENTF_UNICODE and the unit in wScan,
  // so five characters give ten events and no key layout is involved.
  std::vector<INPUT> inputs;
  for (wchar_t c : text) {
    for (bool up : {false, true}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wScan = c;
      input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
      inputs.push_back(input);
    }
  }
  SendKeys(inputs);
}

// GetFocus would only see the driver thread's own focus; the dialog's focus lives in the thread
// that runs ShowForm, so it is read through that thread's GUI info, and stays null if the call
// fails.
HWND FocusOf(HWND dialog) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
  return info.hwndFocus;
}

// The whole text of a box is selected.
bool AllSelected(HWND box) {
  // EM_GETSEL fills the start and end of the selection; an empty box counts as all selected, since
  // both are zero.
  DWORD start = 0, end = 0;
  SendMessageW(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return start == 0 && end == static_cast<DWORD>(GetWindowTextLengthW(box));
}

// What the user does with the dialog once it is shown; returns the empty text
// when everything went as expected, otherwise what did not.
using Script = std::function<std::string(HWND dialog)>;

// Each test calls the real ShowForm against a fake platform, owned by a plain host window, while
// Run's second thread works the dialog.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Puts the thread's title into the title cache, so ShowForm names the dialog with it.
    fake_.profiles.PutProfileText(TitleCachePath(fake_.platform, kHost), u"poem", u"1234567890",
                                  u"春の歌 (part2)");
    state_.started = true;
    state_.browserObject = std::make_unique<testing::BrowserProxy>(fake_.browser);
    state_.settingsPath = u"/module/tallowen.ini";
    state_.sendTextData = Text(kOldBody);
    state_.isShowForm = true;
    fake_.clock.now = {1970, 1, 1, 9, 0, 0};
    // A STATIC window needs no class of its own; it is hidden except in the screenshot test and
    // serves as the dialog's owner, which the tests check is disabled while the dialog shows.
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override { DestroyWindow(host_); }

  // Narrowed to the 32-bit integer that ShowForm takes as its window handle.
  std::int32_t HostHandle() const {
    return static_cast<std::int32_t>(reinterpret_cast<INT_PTR>(host_));
  }

  // Calls ShowForm while script works the dialog from a second thread.
  bool Run(const Script& script) {
    // The test thread runs ShowForm and so the dialog's message loop; the driver posts WM_QUIT to
    // it when no dialog appears, so ShowForm returns instead of waiting.
    const DWORD thread = GetCurrentThreadId();
    std::string problem;
    std::thread driver([&] {
      HWND dialog = nullptr;
      // The dialog counts as shown only when visible and focus is in one of its controls, so no
      // key is sent before the dialog can take it.
      if (!WaitUntil([&] {
            dialog = FindWindowW(L"#32770", kDialogTitle);
            return dialog != nullptr && IsWindowVisible(dialog) && IsChild(dialog, FocusOf(dialog));
          })) {
        problem = "no dialog shown";
        PostThreadMessageW(thread, WM_QUIT, 0, 0);
        return;
      }
      // The script runs in the driver thread; its SendMessageW calls wait until the dialog's
      // thread has handled them.
      problem = script(dialog);
      // After the script the dialog must have gone; if not, WM_CLOSE ends it so ShowForm returns
      // and the join below does not hang.
      if (!WaitUntil([&] { return !IsWindowVisible(dialog); })) {
        problem += "; the dialog stayed";
        PostMessageW(dialog, WM_CLOSE, 0, 0);
      }
    });
    bool result = false;
    try {
      result = ShowForm(state_, fake_.platform, HostHandle(), 0, kThreadUrl, u"");
    } catch (...) {
      // A std::thread still joinable when destroyed calls std::terminate, so the driver is joined
      // before the exception goes on.
      driver.join();
      throw;
    }
    driver.join();
    // Read only after the join, so the driver no longer writes it.
    EXPECT_EQ(problem, "");
    // A WM_QUIT meant for the dialog's loop must not end the next test's.
    MSG msg;
    // Drains every WM_QUIT left in the test thread's queue.
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    return result;
  }

  // Reads a value from the WriteWin section of the settings file in the fake profile store.
  Text Stored(TextView key) { return fake_.profiles.Value(state_.settingsPath, u"WriteWin", key); }

  // Declared before fake_, so it is already constructed when fake_ receives its address.
  Win32PostDialogs dialogs_;
  testing::FakePlatform fake_{nullptr, &dialogs_};
  ExtensionState state_;
  HWND host_ = nullptr;
};

HWND Box(HWND dialog, int id) {
  return GetDlgItem(dialog, id);
}

// Gives nothing on success, else the message with "; " after it, so a script can join all its
// problems into one text.
std::string Expect(bool ok, const std::string& what) {
  return ok ? "" : what + "; ";
}

TEST_F(DialogTest, TypedTextsBecomeTheBodyWithCtrlEnterBreakingTheLineAndEnterPosting) {
  const bool result = Run([&](HWND dialog) {
    std::string problems;
    // The host passed to ShowForm must own the dialog and stay disabled while it is modal.
    problems += Expect(GetWindow(dialog, GW_OWNER) == host_, "owner is not the host window");
    problems += Expect(!IsWindowEnabled(host_), "host window not disabled while shown");
    problems += Expect(FocusOf(dialog) == Box(dialog, kWriteWinHandleId), "focus not in Handle");
    TypeText(L"名無しさん");
    problems += Expect(
        WaitUntil([&] { return WindowText(Box(dialog, kWriteWinHandleId)) == L"名無しさん"; }),
        "name not typed");
    // The mail box is filled directly; two Tabs from the name box then go through the mail box to
    // Message.
    SendMessageW(Box(dialog, kWriteWinMailaddressId), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(L"sage"));
    PressKey(VK_TAB);
    PressKey(VK_TAB);
    problems +=
        Expect(WaitUntil([&] { return FocusOf(dialog) == Box(dialog, kWriteWinMessageId); }),
               "Tab did not reach Message");
    TypeText(L"一行目");
    // Ctrl+Enter must add a line break, which shows as CRLF in the box and as %0D%0A in the body.
    PressKey(VK_RETURN, VK_CONTROL);
    TypeText(L"二行目");
    problems += Expect(WaitUntil([&] {
                         return WindowText(Box(dialog, kWriteWinMessageId)) == L"一行目\r\n二行目";
                       }),
                       "Ctrl+Enter did not break the line");
    // Plain Enter in Message posts, because the box lacks ES_WANTRETURN and the default button
    // takes it.
    PressKey(VK_RETURN);
    return problems;
  });
  EXPECT_TRUE(result);
  EXPECT_TRUE(IsWindowEnabled(host_));
  // Each field is encoded by FakeBrowser, so each carries its "[1]" prefix; an empty field would
  // stay bare.
  EXPECT_EQ(state_.sendTextData,
            u"bbs=poem&key=1234567890&time=0&submit=" + Text(kSubmitEncoded) +
                u"&FROM=[1]%E5%90%8D%E7%84%A1%E3%81%97%E3%81%95%E3%82%93&mail=[1]sage"
                u"&MESSAGE=[1]%E4%B8%80%E8%A1%8C%E7%9B%AE%0D%0A%E4%BA%8C%E8%A1%8C%E7%9B%AE");
  EXPECT_EQ(state_.formActionURL, kTarget);
  EXPECT_EQ(state_.returnURL, kTarget);
  // A post leaves isShowForm set, where a cancel clears it.
  EXPECT_TRUE(state_.isShowForm);
}

TEST_F(DialogTest, EnterInEveryBoxAndTheSubmitButtonPost) {
  // Id 0 stands for clicking the submit button instead of pressing Enter in a box.
  for (int id : {kWriteWinHandleId, kWriteWinMailaddressId, kWriteWinMessageId, 0}) {
    SCOPED_TRACE(id);
    state_.sendTextData = Text(kOldBody);
    const bool result = Run([&](HWND dialog) {
      SendMessageW(Box(dialog, kWriteWinMessageId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"x"));
      if (id == 0) {
        SendMessageW(Box(dialog, kWriteWinSubmitKeyId), BM_CLICK, 0, 0);
        return std::string();
      }
      // With lParam TRUE, wParam is the control's handle and the dialog moves focus to it.
      SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Box(dialog, id)), TRUE);
      PressKey(VK_RETURN);
      return std::string();
    });
    EXPECT_TRUE(result);
    // Only Message was filled, so FROM and mail are empty.
    EXPECT_EQ(state_.sendTextData, u"bbs=poem&key=1234567890&time=0&submit=" +
                                       Text(kSubmitEncoded) + u"&FROM=&mail=&MESSAGE=[1]x");
  }
}

TEST_F(DialogTest, CancelEscAndTheCloseBoxSendNothing) {
  struct Case {
    const char* name;
    std::function<void(HWND)> act;
  };
  const Case cases[] = {
      {"cancel button", [](HWND d) { SendMessageW(Box(d, kWriteWinCancelKeyId), BM_CLICK, 0, 0); }},
      {"Esc in Handle", [](HWND) { PressKey(VK_ESCAPE); }},
      {"Esc in Message",
       [](HWND d) {
         SendMessageW(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Box(d, kWriteWinMessageId)), TRUE);
         PressKey(VK_ESCAPE);
       }},
      {"close box", [](HWND d) { PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset each round, since every cancel clears it.
    state_.isShowForm = true;
    const bool result = Run([&](HWND dialog) {
      SendMessageW(Box(dialog, kWriteWinMessageId), WM_SETTEXT, 0,
                   reinterpret_cast<LPARAM>(L"送らない"));
      c.act(dialog);
      return std::string();
    });
    EXPECT_FALSE(result);
    EXPECT_FALSE(state_.isShowForm);
    EXPECT_EQ(state_.sendTextData, kOldBody);
    EXPECT_TRUE(fake_.browser.encoded.empty());
    // Cancelling still stores the dialog's position.
    EXPECT_TRUE(fake_.profiles.Has(state_.settingsPath, u"WriteWin", u"Left"));
  }
}

TEST_F(DialogTest, NextDialogOpensWhereTheUserLeftTheLastOneWithEmptyBoxes) {
  Run([&](HWND dialog) {
    SendMessageW(Box(dialog, kWriteWinHandleId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"名前"));
    // Moves the dialog to screen pixel 100, 80 before cancelling.
    SetWindowPos(dialog, nullptr, 100, 80, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SendMessageW(Box(dialog, kWriteWinCancelKeyId), BM_CLICK, 0, 0);
    return std::string();
  });
  HDC screen = GetDC(nullptr);
  const int dpiX = GetDeviceCaps(screen, LOGPIXELSX);
  const int dpiY = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // Stored in twips: pixels times 1440 over the dpi, truncated; at 96 dpi 100 px is 1500 and 80 px
  // is 1200.
  EXPECT_EQ(Stored(u"Left"), IntText(100 * 1440 / dpiX));
  EXPECT_EQ(Stored(u"Top"), IntText(80 * 1440 / dpiY));

  Run([&](HWND dialog) {
    RECT r{};
    GetWindowRect(dialog, &r);
    // The stored twips must convert back to the same pixels, and the earlier name must not return.
    std::string problems = Expect(r.left == 100 && r.top == 80, "not at the moved position");
    problems += Expect(WindowText(Box(dialog, kWriteWinHandleId)).empty(), "name offered again");
    SendMessageW(Box(dialog, kWriteWinCancelKeyId), BM_CLICK, 0, 0);
    return problems;
  });

  // A stored fraction of a pixel that the user leaves alone is kept as it was.
  fake_.profiles.PutProfileText(state_.settingsPath, u"WriteWin", u"Left", u"100.5");
  Run([&](HWND dialog) {
    SendMessageW(Box(dialog, kWriteWinCancelKeyId), BM_CLICK, 0, 0);
    return std::string();
  });
  EXPECT_EQ(Stored(u"Left"), u"100.5");
}

TEST_F(DialogTest, UnplacedDialogIsCentred) {
  Run([&](HWND dialog) {
    RECT r{};
    GetWindowRect(dialog, &r);
    // A centred left edge is half of screen width less window width: a 470-pixel window on a
    // 1024-pixel screen gives 277.
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // Centred to within the pixel that the twip rounding may cost.
    std::string problems =
        Expect(std::abs(r.left - (width - (r.right - r.left)) / 2) <= 1, "not centred across");
    problems +=
        Expect(std::abs(r.top - (height - (r.bottom - r.top)) / 2) <= 1, "not centred down");
    SendMessageW(Box(dialog, kWriteWinCancelKeyId), BM_CLICK, 0, 0);
    return problems;
  });
}

TEST_F(DialogTest, FocusSelectsTheWholeTextAndAltNReachesTheName) {
  Run([&](HWND dialog) {
    std::string problems;
    SendMessageW(Box(dialog, kWriteWinHandleId), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(L"古い名前"));
    SendMessageW(Box(dialog, kWriteWinMailaddressId), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(L"old@mail"));
    SendMessageW(Box(dialog, kWriteWinMessageId), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(L"古い本文"));
    // After each Tab the selection is collapsed to a caret after the first character, so a later
    // full selection can only come from a new focus move.
    for (int id : {kWriteWinMailaddressId, kWriteWinMessageId}) {
      PressKey(VK_TAB);
      problems += Expect(WaitUntil([&] { return FocusOf(dialog) == Box(dialog, id); }),
                         "Tab order broken at " + std::to_string(id));
      SendMessageW(Box(dialog, id), EM_SETSEL, 1, 1);
    }
    // Focus that the dialog moves into a box selects its whole text as well.
    SendMessageW(dialog, WM_NEXTDLGCTL,
                 reinterpret_cast<WPARAM>(Box(dialog, kWriteWinMailaddressId)), TRUE);
    problems += Expect(AllSelected(Box(dialog, kWriteWinMailaddressId)), "mail not selected");
    // Alt+N is the name label's mnemonic; it moves focus to the control after the label in tab
    // order, the name box.
    PressKey(L'N', VK_MENU);
    problems += Expect(WaitUntil([&] { return FocusOf(dialog) == Box(dialog, kWriteWinHandleId); }),
                       "Alt+N did not reach Handle");
    problems += Expect(AllSelected(Box(dialog, kWriteWinHandleId)), "name not selected");
    // Typing into the fully selected name must replace it entirely.
    TypeText(L"新");
    problems +=
        Expect(WaitUntil([&] { return WindowText(Box(dialog, kWriteWinHandleId)) == L"新"; }),
               "typing did not replace the selected name");
    SendMessageW(Box(dialog, kWriteWinCancelKeyId), BM_CLICK, 0, 0);
    return problems;
  });
}

TEST_F(DialogTest, LayoutFramesFontsAndTabOrder) {
  Run([&](HWND dialog) {
    std::string problems;
    HDC screen = GetDC(nullptr);
    const int dpiX = GetDeviceCaps(screen, LOGPIXELSX);
    const int dpiY = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    // MulDiv rounds twips to pixels; at 96 dpi 6990 twips is 466 pixels and 2670 is 178.
    const auto px = [&](int twips) { return MulDiv(twips, dpiX, 1440); };
    const auto py = [&](int twips) { return MulDiv(twips, dpiY, 1440); };

    const LONG_PTR style = GetWindowLongPtrW(dialog, GWL_STYLE);
    const LONG_PTR exStyle = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
    // The dialog must have a caption with a close box but can be neither resized, minimised nor
    // maximised.
    problems += Expect((style & WS_SYSMENU) && (style & WS_CAPTION), "no close box");
    problems += Expect(!(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)),
                       "resizable or minimisable");
    problems += Expect(!(exStyle & WS_EX_APPWINDOW), "in the taskbar");
    RECT client{};
    GetClientRect(dialog, &client);
    problems += Expect(client.right == px(6990) && client.bottom == py(2670), "client size");

    struct Expected {
      int id;
      int left, top, width, height;
      const wchar_t* caption;
    };
    // Positions and sizes in twips; a width of -1 marks the labels, for which only a non-empty
    // size is checked.
    const Expected controls[] = {
        {kWriteWinHandleId, 960, 120, 1815, 270, L""},
        {kWriteWinMailaddressId, 4320, 135, 2535, 270, L""},
        {kWriteWinMessageId, 120, 600, 6735, 1335, L""},
        {kWriteWinSubmitKeyId, 4320, 2160, 1215, 375, L"書き込む"},
        {kWriteWinCancelKeyId, 5640, 2160, 1215, 375, L"キャンセル"},
        {kWriteWinNameLabelId, 120, 180, -1, -1, L"名前(&N)："},
        {kWriteWinMailLabelId, 2880, 180, -1, -1, L"E-mail (省略可)："},
    };
    for (const Expected& e : controls) {
      HWND control = Box(dialog, e.id);
      RECT r{};
      GetWindowRect(control, &r);
      // Treats the RECT as two POINTs and maps them from screen to dialog client coordinates.
      MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
      const std::string name = "control " + std::to_string(e.id);
      problems += Expect(r.left == px(e.left) && r.top == py(e.top), name + " position");
      if (e.width >= 0)
        problems += Expect(r.right - r.left == px(e.width) && r.bottom - r.top == py(e.height),
                           name + " size");
      else
        problems += Expect(r.right > r.left && r.bottom > r.top, name + " size");
      problems += Expect(WindowText(control) == e.caption, name + " caption");
    }
    for (int id : {kWriteWinHandleId, kWriteWinMailaddressId, kWriteWinMessageId}) {
      LOGFONTW font{};
      GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Box(dialog, id), WM_GETFONT, 0, 0)),
                 sizeof font, &font);
      // A 9-point font at the screen's dpi, so -12 at 96 dpi; weight 400 is normal and 128 is
      // SHIFTJIS_CHARSET.
      problems += Expect(std::wstring(font.lfFaceName) == L"ＭＳ ゴシック" &&
                             font.lfHeight == -MulDiv(9, dpiY, 72) && font.lfWeight == 400 &&
                             font.lfCharSet == 128 && !font.lfItalic && !font.lfUnderline &&
                             !font.lfStrikeOut,
                         "font of box " + std::to_string(id));
    }
    // Without ES_WANTRETURN, Enter reaches the default button; without horizontal scrolling the
    // multiline box wraps its lines.
    const LONG_PTR message = GetWindowLongPtrW(Box(dialog, kWriteWinMessageId), GWL_STYLE);
    problems += Expect((message & ES_MULTILINE) && (message & WS_VSCROLL) &&
                           !(message & (ES_WANTRETURN | ES_AUTOHSCROLL | WS_HSCROLL)),
                       "message box style");
    // DM_GETDEFID gives the default button's id in the low word and DC_HASDEFID in the high one.
    problems += Expect(
        SendMessageW(dialog, DM_GETDEFID, 0, 0) == MAKELRESULT(kWriteWinSubmitKeyId, DC_HASDEFID),
        "default button");
    // Tab order: Handle, Mailaddress, Message, SubmitKey, CancelKey, round again.
    HWND at = Box(dialog, kWriteWinHandleId);
    for (int id : {kWriteWinMailaddressId, kWriteWinMessageId, kWriteWinSubmitKeyId,
                   kWriteWinCancelKeyId, kWriteWinHandleId}) {
      // Five steps from the name box must pass every control and come back to it.
      at = GetNextDlgTabItem(dialog, at, FALSE);
      problems += Expect(at == Box(dialog, id), "tab order at " + std::to_string(id));
    }
    SendMessageW(Box(dialog, kWriteWinCancelKeyId), BM_CLICK, 0, 0);
    return problems;
  });
}

// The screen as a 24-bit BMP file; the test script turns it into a PNG.
bool SaveScreen(const std::wstring& path) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A positive height makes the section bottom-up, the row order a BMP file stores, so the bits
  // are written as they are.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
  // Makes sure the BitBlt has finished before the bits are read.
  GdiFlush();
  // Each row is padded to a multiple of 4 bytes: a width of 1025 gives 3075 bytes, padded to 3076.
  const DWORD rowBytes = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
  const DWORD imageBytes = rowBytes * static_cast<DWORD>(height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  // The pixels follow the two headers directly, since a 24-bit image has no palette.
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + imageBytes;
  bool saved = false;
  if (FILE* out = _wfopen(path.c_str(), L"wb")) {
    saved = std::fwrite(&file, sizeof file, 1, out) == 1 &&
            std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
            std::fwrite(bits, imageBytes, 1, out) == 1;
    // A failed close, which can lose buffered data, also makes the save fail.
    saved = std::fclose(out) == 0 && saved;
  }
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

TEST_F(DialogTest, ScreenshotOfTheOpenDialog) {
  // Shown so the screenshot includes the owner behind the dialog.
  ShowWindow(host_, SW_SHOW);
  Run([&](HWND dialog) {
    SendMessageW(Box(dialog, kWriteWinHandleId), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(L"名無しさん"));
    SendMessageW(Box(dialog, kWriteWinMailaddressId), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(L"sage"));
    SendMessageW(Box(dialog, kWriteWinMessageId), WM_SETTEXT, 0,
                 reinterpret_cast<LPARAM>(L"本文の一行目です。\r\n二行目 ABC abc 123"));
    RedrawWindow(dialog, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
    Sleep(500);  // let the desktop finish drawing; nothing is measured
    const std::string problems =
        Expect(SaveScreen(L"Z:" + Wide(FromUtf8(TALLOWEN_DIALOG_SHOT))), "screenshot not saved");
    SendMessageW(Box(dialog, kWriteWinCancelKeyId), BM_CLICK, 0, 0);
    return problems;
  });
}

TEST_F(DialogTest, StoredPositionThatIsNoNumberFailsBeforeAnyDialogShows) {
  // A stored position that is no number must raise TypeMismatch; Run is not used because no dialog
  // may appear.
  fake_.profiles.PutProfileText(state_.settingsPath, u"WriteWin", u"Left", u"abc");
  try {
    ShowForm(state_, fake_.platform, HostHandle(), 0, kThreadUrl, u"");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Number(), ErrorNumber::TypeMismatch);
  }
  // No dialog window exists and the host is still enabled, so the failure came before the dialog
  // was created or the host was disabled.
  EXPECT_EQ(FindWindowW(L"#32770", nullptr), nullptr);
  EXPECT_TRUE(IsWindowEnabled(host_));
}

}  // namespace
}  // namespace tallowen
