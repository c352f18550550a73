// Soak of tallowen.dll through COM: 10,000 member calls of every kind through
// the function table, in turn: Convert of a 1000-post dat, a thread page, a
// thread list and a page of no kind, Convert failing on a missing file,
// URLList in and out of range, ChangeURL and ChangeAgent, every property,
// ShowForm without a dialog, and every hundredth call a post, a cancelled post
// or Setup with its window answered by a second thread. Prints the process's
// committed private memory, working set and handle count after the first
// thousand calls and after the last, and fails when they grow by more than a
// leak of a few hundred bytes per call would stay under.
//   com_soak_test.exe DAT_FILE WORK_FOLDER DOMAIN
// WORK_FOLDER holds thread_page.html and subback.html.
#include <windows.h>

#include <oleauto.h>
#include <psapi.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/win32/win32_resources.h"
#include "tallowen_h.h"

namespace {

constexpr int kSubmitKeyId = IDOK;
constexpr int kMessageId = 1004;

struct Usage {
  SIZE_T privateBytes;
  SIZE_T workingSet;
  DWORD handles;
};

// Committed private memory, summed over the address space (Wine reports no
// private usage in the process memory counters).
SIZE_T PrivateBytes() {
  SIZE_T total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* at = nullptr; VirtualQuery(at, &region, sizeof(region)) == sizeof(region);
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
    if (region.RegionSize == 0) break;
  }
  return total;
}

// Open handles, found by asking about every handle value in the usual range
// (Wine reports no handle count).
DWORD OpenHandles() {
  DWORD count = 0;
  for (ULONG_PTR value = 4; value < 0x40000; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

Usage Measure() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
  return Usage{PrivateBytes(), counters.WorkingSetSize, OpenHandles()};
}

std::wstring Wide(const char* s) {
  std::string t(s);
  return std::wstring(t.begin(), t.end());
}

using tallowen::Bstr;

// The first visible dialog window owned by owner.
HWND OwnedDialog(HWND owner) {
  for (HWND w = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); w != nullptr;
       w = FindWindowExW(nullptr, w, L"#32770", nullptr)) {
    if (GetWindow(w, GW_OWNER) == owner && IsWindowVisible(w)) return w;
  }
  return nullptr;
}

// Runs call while a second thread answers the window it opens with answer.
template <class Call, class Answer>
bool WhileAnswering(HWND owner, Call&& call, Answer&& answer) {
  bool answered = false;
  std::thread driver([&] {
    for (int i = 0; i < 600 && !answered; ++i) {
      if (HWND w = OwnedDialog(owner)) {
        answer(w);
        answered = true;
      } else {
        Sleep(10);
      }
    }
  });
  call();
  driver.join();
  return answered;
}

class Soak {
 public:
  Soak(_extend* o, HWND host, const std::wstring& dat, const std::wstring& folder,
       const std::wstring& domain)
      : o_(o), host_(host), dat_(dat), folder_(folder), server_(L"http://news." + domain) {}

  // One call of the kind that i picks; false (with a line printed) when it
  // did not give what it must.
  bool Call(int i) {
    const long window = static_cast<long>(reinterpret_cast<INT_PTR>(host_));
    const std::wstring thread = server_ + L"/test/read.cgi/news/1100000000/";
    if (i % 100 == 99) return Windowed(i, window, thread);
    switch (i % 10) {
      case 0:
        return Convert(i, dat_, L"soak.dat", thread, server_ + L"/news/dat/1100000000.dat", 1);
      case 1:
        return Convert(i, folder_ + L"\\thread_page.html", L"soak.html", thread, thread + L"l50",
                       0);
      case 2:
        return Convert(i, folder_ + L"\\subback.html", L"soak_list.html",
                       server_ + L"/news/subback.html", server_ + L"/news/subback.html", 0);
      case 3:
        return Convert(i, dat_, L"soak.txt", thread, server_ + L"/test/bbs.cgi", 1);
      case 4: {
        long result = -1;
        Bstr file(folder_ + L"\\missing.dat"), url(thread), get(server_ + L"/a.dat"), empty(L"");
        const HRESULT hr = o_->Convert(window, file.Get(), url.Get(), get.Get(), empty.Get(),
                                       empty.Get(), &result);
        return Expect(i, hr == static_cast<HRESULT>(0x800A0035), "Convert of a missing file");
      }
      case 5: {
        long index = i % 11;
        Bstr entry;
        if (!Expect(i, o_->URLList(&index, entry.Out()) == S_OK, "URLList in range")) return false;
        long outside = 11;
        Bstr none;
        return Expect(i, o_->URLList(&outside, none.Out()) == static_cast<HRESULT>(0x800A0009),
                      "URLList(11)");
      }
      case 6: {
        Bstr url(thread), dat, agent, newUrl(server_ + L"/news/dat/1100000000.dat"),
            lx(L"Monazilla/1.00 (soak)");
        return Expect(i, o_->ChangeURL(url.Get(), dat.Out()) == S_OK, "ChangeURL") &&
               Expect(i, o_->ChangeAgent(url.Get(), newUrl.Get(), lx.Get(), agent.Out()) == S_OK,
                      "ChangeAgent");
      }
      case 7: {
        short charset = 0;
        tallowen::Variant shown, help;
        Bstr a, b, c, d, e, version;
        const bool ok =
            o_->get_Charset(&charset) == S_OK && o_->get_IsShowForm(shown.Out()) == S_OK &&
            o_->get_ContentType(a.Out()) == S_OK && o_->get_SendTextData(b.Out()) == S_OK &&
            o_->get_FormActionURL(c.Out()) == S_OK && o_->get_PageTitle(d.Out()) == S_OK &&
            o_->get_ReturnURL(e.Out()) == S_OK && o_->get_Version(version.Out()) == S_OK &&
            o_->get_HelpFile(help.Out()) == S_OK;
        return Expect(i, ok, "the properties");
      }
      case 8: {
        Bstr base(server_ + L"/news/"), source(L"");
        VARIANT_BOOL result = VARIANT_TRUE;
        const HRESULT hr = o_->ShowForm(window, 0, base.Get(), source.Get(), &result);
        return Expect(i, hr == S_OK && result == VARIANT_FALSE, "ShowForm without read.cgi");
      }
      default: {
        Bstr base(L"read.cgi without a server"), source(L"");
        VARIANT_BOOL result = VARIANT_TRUE;
        const HRESULT hr = o_->ShowForm(window, 0, base.Get(), source.Get(), &result);
        return Expect(i, hr == S_OK && result == VARIANT_FALSE, "ShowForm of an unparsed URL");
      }
    }
  }

 private:
  static bool Expect(int i, bool ok, const char* what) {
    if (!ok) std::printf("FAIL call %d: %s\n", i, what);
    return ok;
  }

  bool Convert(int i, const std::wstring& source, const wchar_t* name, const std::wstring& url,
               const std::wstring& getUrl, long expected) {
    const std::wstring work = folder_ + L"\\" + name;
    CopyFileW(source.c_str(), work.c_str(), FALSE);
    Bstr file(work), u(url), g(getUrl), empty(L"");
    long result = -1;
    const HRESULT hr = o_->Convert(static_cast<long>(reinterpret_cast<INT_PTR>(host_)), file.Get(),
                                   u.Get(), g.Get(), empty.Get(), empty.Get(), &result);
    if (FAILED(hr) || result != expected) {
      std::printf("FAIL call %d: Convert hr 0x%08lx result %ld\n", i,
                  static_cast<unsigned long>(hr), result);
      return false;
    }
    return true;
  }

  // A post, a cancelled post or Setup, in turn, answered from a second thread.
  bool Windowed(int i, long window, const std::wstring& thread) {
    const int kind = (i / 100) % 3;
    if (kind == 2) {
      HRESULT hr = E_FAIL;
      const bool answered = WhileAnswering(
          host_, [&] { hr = o_->Setup(window); },
          [](HWND box) { PostMessageW(box, WM_COMMAND, IDOK, 0); });
      return Expect(i, answered && hr == S_OK, "Setup");
    }
    Bstr base(thread), source(L"");
    VARIANT_BOOL result = VARIANT_FALSE;
    HRESULT hr = E_FAIL;
    const bool answered = WhileAnswering(
        host_, [&] { hr = o_->ShowForm(window, 0, base.Get(), source.Get(), &result); },
        [kind](HWND dialog) {
          SendMessageW(GetDlgItem(dialog, kMessageId), WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>(L"soak \x30c6\x30b9\x30c8"));
          if (kind == 0) {
            SendMessageW(GetDlgItem(dialog, kSubmitKeyId), BM_CLICK, 0, 0);
          } else {
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
          }
        });
    const VARIANT_BOOL expected = kind == 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return Expect(i, answered && hr == S_OK && result == expected,
                  kind == 0 ? "ShowForm posting" : "ShowForm cancelled");
  }

  _extend* o_;
  HWND host_;
  std::wstring dat_;
  std::wstring folder_;
  std::wstring server_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = 0;
  {
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                                200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    tallowen::ComRef<_extend> o;
    if (host == nullptr || FAILED(CoCreateInstance(CLSID_extend, nullptr, CLSCTX_INPROC_SERVER,
                                                   IID__extend, o.OutVoid()))) {
      std::printf("FAIL cannot create the host window or tallowen.extend\n");
      return 1;
    }
    Soak soak(o.Get(), host, Wide(argv[1]), Wide(argv[2]), Wide(argv[3]));
    Usage first{};
    const int kCalls = 10000;
    for (int i = 1; i <= kCalls && status == 0; ++i) {
      if (!soak.Call(i)) status = 1;
      if (i == 1000) first = Measure();
    }
    const Usage last = Measure();
    std::printf("after 1000 calls:  private %llu KB, working set %llu KB, handles %lu\n",
                static_cast<unsigned long long>(first.privateBytes / 1024),
                static_cast<unsigned long long>(first.workingSet / 1024),
                static_cast<unsigned long>(first.handles));
    std::printf("after %d calls: private %llu KB, working set %llu KB, handles %lu\n", kCalls,
                static_cast<unsigned long long>(last.privateBytes / 1024),
                static_cast<unsigned long long>(last.workingSet / 1024),
                static_cast<unsigned long>(last.handles));
    if (status == 0 && (last.privateBytes > first.privateBytes + 4 * 1024 * 1024 ||
                        last.handles > first.handles + 16)) {
      std::printf("FAIL memory or handles grew\n");
      status = 1;
    }
    o.Reset();
    DestroyWindow(host);
  }
  CoUninitialize();
  return status;
}
