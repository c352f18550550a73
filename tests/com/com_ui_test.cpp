// The members of tallowen.extend that show modal windows, driven as a user
// would from a second thread: Setup's information box and ShowForm's post
// dialog, both owned by the host window. Runs under Wine with an X
// server, in the prefix that the COM test driver prepared
// (TALLOWEN_BOARD_DOMAIN).
#include <windows.h>

#include <oleauto.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/win32_resources.h"
#include "tallowen_h.h"

namespace {

constexpr int kSubmitKeyId = 1;
constexpr int kMessageId = 1004;

std::wstring Domain() {
  const char* value = std::getenv("TALLOWEN_BOARD_DOMAIN");
  std::string s = value == nullptr ? "" : value;
  return std::wstring(s.begin(), s.end());
}

bool WaitUntil(const std::function<bool()>& condition) {
  for (int i = 0; i < 300; ++i) {
    if (condition()) return true;
    Sleep(50);
  }
  return false;
}

// The first visible dialog window owned by owner.
HWND OwnedDialog(HWND owner) {
  for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
    if (GetWindow(w, GW_OWNER) == owner && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

// The first visible dialog window of this thread's process captioned title.
HWND VisibleDialogTitled(const wchar_t* title) {
  for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", title); w != nullptr;
       w = FindWindowExW(nullptr, w, L"#32770", title)) {
    DWORD process = 0;
    GetWindowThreadProcessId(w, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

std::wstring TextOf(HWND w) {
  wchar_t buffer[512] = {};
  GetWindowTextW(w, buffer, 512);
  return buffer;
}

// Loads the neighbours before any test touches the DLL.
class Neighbours : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* value = std::getenv("TALLOWEN_TEST_NEIGHBOURS");
    const std::string list = value == nullptr ? "" : value;
    for (std::size_t from = 0; from < list.size();) {
      std::size_t end = list.find(';', from);
      if (end == std::string::npos) end = list.size();
      const std::string path = list.substr(from, end - from);
      if (!path.empty()) {
        ASSERT_NE(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), nullptr)
            << path;
      }
      from = end + 1;
    }
  }
};

const ::testing::Environment* const neighbours =
    ::testing::AddGlobalTestEnvironment(new Neighbours);

class ComUi : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    host_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(host_);
    CoUninitialize();
  }

  long HostHandle() const { return static_cast<long>(reinterpret_cast<INT_PTR>(host_)); }

  static tallowen::ComRef<_extend> Create() {
    tallowen::ComRef<_extend> o;
    EXPECT_EQ(
        CoCreateInstance(CLSID_extend, nullptr, CLSCTX_INPROC_SERVER, IID__extend, o.OutVoid()),
        S_OK);
    return o;
  }

  // Runs call while work drives the window it opens, found by find (by
  // default the dialog owned by the host window); gives work's problems.
  std::wstring WhileDriving(const std::function<void()>& call,
                            const std::function<std::wstring(HWND)>& work,
                            std::function<HWND()> find = nullptr) {
    if (!find) find = [this] { return OwnedDialog(host_); };
    std::wstring problem;
    std::thread driver([&] {
      HWND box = nullptr;
      if (!WaitUntil([&] { return (box = find()) != nullptr; })) {
        problem = L"no window shown";
        return;
      }
      problem = work(box);
      if (!WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); })) {
        problem += L"; the window stayed";
        PostMessageW(box, WM_CLOSE, 0, 0);
      }
    });
    call();
    driver.join();
    return problem;
  }

  HWND host_ = nullptr;
};

TEST_F(ComUi, SetupShowsTheInformationBoxOwnedByTheHostWindow) {
  const tallowen::ComRef<_extend> o(Create());
  ASSERT_TRUE(o);
  HRESULT hr = E_FAIL;
  const std::wstring problem =
      WhileDriving([&] { hr = o->Setup(HostHandle()); },
                   [](HWND box) {
                     std::wstring p;
                     if (TextOf(box) != L"tallowen") p += L"caption [" + TextOf(box) + L"] ";
                     // The message box's text control, its OK button and no other button.
                     if (TextOf(GetDlgItem(box, 0xFFFF)) !=
                         L"\x30bb\x30c3\x30c8\x30a2\x30c3\x30d7\x9805\x76ee\x306f"
                         L"\x6709\x308a\x307e\x305b\x3093\x3002") {
                       p += L"text [" + TextOf(GetDlgItem(box, 0xFFFF)) + L"] ";
                     }
                     if (GetDlgItem(box, IDOK) == nullptr) p += L"no OK button ";
                     if (GetDlgItem(box, IDCANCEL) != nullptr) p += L"a Cancel button ";
                     PostMessageW(box, WM_COMMAND, IDOK, 0);
                     return p;
                   });
  EXPECT_EQ(problem, L"");
  EXPECT_EQ(hr, S_OK);
}

TEST_F(ComUi, SetupShowsTheInformationBoxWhenTheHostWindowIsGone) {
  // A handle that named a window once: Windows refuses it as an owner.
  HWND gone = CreateWindowExW(0, L"STATIC", L"gone", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(gone, nullptr);
  DestroyWindow(gone);
  ASSERT_FALSE(IsWindow(gone));
  const tallowen::ComRef<_extend> o(Create());
  ASSERT_TRUE(o);
  HRESULT hr = E_FAIL;
  const std::wstring problem =
      WhileDriving([&] { hr = o->Setup(static_cast<long>(reinterpret_cast<INT_PTR>(gone))); },
                   [](HWND box) {
                     std::wstring p;
                     const HWND owner = GetWindow(box, GW_OWNER);
                     if (owner == nullptr || !IsWindow(owner)) p += L"no valid owner ";
                     if (GetDlgItem(box, IDOK) == nullptr) p += L"no OK button ";
                     PostMessageW(box, WM_COMMAND, IDOK, 0);
                     return p;
                   },
                   [] { return VisibleDialogTitled(L"tallowen"); });
  EXPECT_EQ(problem, L"");
  EXPECT_EQ(hr, S_OK);
  // The stand-in owner went with the box.
  EXPECT_EQ(VisibleDialogTitled(L"tallowen"), nullptr);
}

TEST_F(ComUi, ShowFormPostsThroughTheDialogOwnedByTheHostWindow) {
  const tallowen::ComRef<_extend> o(Create());
  ASSERT_TRUE(o);
  const std::wstring thread = L"http://news." + Domain() + L"/test/read.cgi/news/1100000000/";
  const tallowen::Bstr base(thread), source(L"");
  VARIANT_BOOL shown = VARIANT_FALSE;
  HRESULT hr = E_FAIL;
  const std::wstring problem =
      WhileDriving([&] { hr = o->ShowForm(HostHandle(), 0, base.Get(), source.Get(), &shown); },
                   [](HWND dialog) {
                     SendMessageW(GetDlgItem(dialog, kMessageId), WM_SETTEXT, 0,
                                  reinterpret_cast<LPARAM>(L"\x30c6\x30b9\x30c8"));  // テスト
                     SendMessageW(GetDlgItem(dialog, kSubmitKeyId), BM_CLICK, 0, 0);
                     return std::wstring();
                   });
  EXPECT_EQ(problem, L"");
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(shown, VARIANT_TRUE);

  // A post leaves IsShowForm as the object's creation set it.
  tallowen::Variant isShowForm;
  ASSERT_EQ(o->get_IsShowForm(isShowForm.Out()), S_OK);
  EXPECT_EQ(isShowForm->vt, VT_BOOL);
  EXPECT_EQ(isShowForm->boolVal, VARIANT_FALSE);
  // The message went through the host's URLEncode (code page 932 bytes).
  tallowen::Bstr body;
  ASSERT_EQ(o->get_SendTextData(body.Out()), S_OK);
  EXPECT_NE(body.WideText().find(L"%83e%83X%83g"), std::wstring::npos) << body.WideText();
  tallowen::Bstr target;
  ASSERT_EQ(o->get_FormActionURL(target.Out()), S_OK);
  EXPECT_NE(SysStringLen(target.Get()), 0u);
}

// The lines of the stand-in host's life log, each without the thread it names.
std::vector<std::wstring> LifeLines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  const tallowen::Handle file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr));
  if (!file.Valid()) return lines;
  std::string bytes(1 << 16, '\0');
  DWORD read = 0;
  ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  const std::string text(bytes.data(), read);
  for (std::size_t from = 0, end; (end = text.find("\r\n", from)) != std::string::npos;
       from = end + 2) {
    const std::string line = text.substr(from, end - from);
    const std::string shown = line.substr(0, line.find(" on thread "));
    lines.emplace_back(shown.begin(), shown.end());
  }
  return lines;
}

_extend* releasedInLoop = nullptr;
HANDLE releasedEvent = nullptr;

// A timer of the host window, dispatched by the dialog's modal loop: the host
// lets go of its last reference to the object whose ShowForm shows the dialog.
void CALLBACK ReleaseInModalLoop(HWND window, UINT, UINT_PTR id, DWORD) {
  KillTimer(window, id);
  if (releasedInLoop != nullptr) std::exchange(releasedInLoop, nullptr)->Release();
  SetEvent(releasedEvent);
}

// A host that releases its object from a message that the dialog's modal loop
// dispatches: the call holds the object, so the host objects stay until the
// call ends, the post is built through the browser object after the dialog,
// and they go when the call returns.
TEST_F(ComUi, ShowFormHoldsItsObjectWhenTheHostReleasesItDuringTheDialog) {
  wchar_t folder[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, folder);
  const std::wstring log = std::wstring(folder) + L"tallowen_ui_life_" +
                           std::to_wstring(GetCurrentProcessId()) + L".log";
  DeleteFileW(log.c_str());
  SetEnvironmentVariableW(L"TALLOWEN_TEST_HOST_LIFE_LOG", log.c_str());
  tallowen::ComRef<_extend> o(Create());
  ASSERT_TRUE(o);
  const tallowen::Handle released(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  releasedEvent = released.Get();
  releasedInLoop = o.Detach();  // the host's only reference
  const std::wstring thread = L"http://news." + Domain() + L"/test/read.cgi/news/1100000000/";
  const tallowen::Bstr base(thread), source(L"");
  VARIANT_BOOL shown = VARIANT_FALSE;
  HRESULT hr = E_FAIL;
  std::vector<std::wstring> during;
  ASSERT_NE(SetTimer(host_, 1, 50, &ReleaseInModalLoop), 0u);
  _extend* const call = releasedInLoop;
  const std::wstring problem =
      WhileDriving([&] { hr = call->ShowForm(HostHandle(), 0, base.Get(), source.Get(), &shown); },
                   [&](HWND dialog) {
                     if (WaitForSingleObject(released.Get(), 15000) != WAIT_OBJECT_0)
                       return std::wstring(L"the host's timer never released the object");
                     during = LifeLines(log);
                     SendMessageW(GetDlgItem(dialog, kMessageId), WM_SETTEXT, 0,
                                  reinterpret_cast<LPARAM>(L"\x30c6\x30b9\x30c8"));  // テスト
                     SendMessageW(GetDlgItem(dialog, kSubmitKeyId), BM_CLICK, 0, 0);
                     return std::wstring();
                   });
  SetEnvironmentVariableW(L"TALLOWEN_TEST_HOST_LIFE_LOG", nullptr);
  releasedEvent = nullptr;
  EXPECT_EQ(problem, L"");
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(shown, VARIANT_TRUE);
  const std::vector<std::wstring> made = {L"made corbelix.ferrowyn", L"made corbelix.lumbrix"};
  EXPECT_EQ(during, made);
  std::vector<std::wstring> all = made;
  all.insert(all.end(), {L"gone corbelix.ferrowyn", L"gone corbelix.lumbrix"});
  EXPECT_EQ(LifeLines(log), all);
  DeleteFileW(log.c_str());
}

}  // namespace
