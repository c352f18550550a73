// Soak of tallowen.dll through COM: 10,000 Convert calls on a 1000-post dat,
// each on a fresh copy of the file, through the function table. Prints the
// process's private bytes, working set and handle count after the first
// thousand calls and after the last, and fails when they grow by more than a
// leak of a few hundred bytes per call would stay under.
//   com_soak_test.exe DAT_FILE WORK_FOLDER DOMAIN
#include <windows.h>

#include <oleauto.h>
#include <psapi.h>

#include <cstdio>
#include <string>

#include "tallowen_h.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::wstring source = Wide(argv[1]);
  const std::wstring work = Wide(argv[2]) + L"\\soak.dat";
  const std::wstring host = L"http://news." + Wide(argv[3]);
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  int status = 0;
  {
    _extend* o = nullptr;
    if (FAILED(CoCreateInstance(CLSID_extend, nullptr, CLSCTX_INPROC_SERVER, IID__extend,
                                reinterpret_cast<void**>(&o)))) {
      std::printf("FAIL cannot create tallowen.extend\n");
      return 1;
    }
    BSTR file = SysAllocString(work.c_str());
    BSTR url = SysAllocString((host + L"/test/read.cgi/news/1100000000/").c_str());
    BSTR getUrl = SysAllocString((host + L"/news/dat/1100000000.dat").c_str());
    BSTR empty = SysAllocString(L"");
    Usage first{};
    const int kCalls = 10000;
    for (int i = 1; i <= kCalls && status == 0; ++i) {
      CopyFileW(source.c_str(), work.c_str(), FALSE);
      long result = -1;
      const HRESULT hr = o->Convert(0, file, url, getUrl, empty, empty, &result);
      if (FAILED(hr) || result != 1) {
        std::printf("FAIL call %d: hr 0x%08lx result %ld\n", i, static_cast<unsigned long>(hr),
                    result);
        status = 1;
      }
      BSTR title = nullptr;
      o->get_PageTitle(&title);
      SysFreeString(title);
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
    if (last.privateBytes > first.privateBytes + 4 * 1024 * 1024 ||
        last.handles > first.handles + 16) {
      std::printf("FAIL memory or handles grew\n");
      status = 1;
    }
    SysFreeString(file);
    SysFreeString(url);
    SysFreeString(getUrl);
    SysFreeString(empty);
    o->Release();
  }
  CoUninitialize();
  return status;
}
