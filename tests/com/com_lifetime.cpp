// A host's whole life with tallowen.dll, one scenario per process: threads
// that are the first to load the DLL and then end, several apartment threads
// converting at once, threads that end without uninitialising COM, a process
// that exits while threads still hold state, CoFreeUnusedLibraries and a new
// object on the same thread, host objects that are proxies into the main
// apartment, a host that uninitialises COM more often than it initialised
// it, a host whose release of its object calls back into the thread and
// creates an object there, and DllCanUnloadNow asked after threads ended
// without CoUninitialize; and the whole binary: a thousand and more loads and
// unloads (the TLS indexes counted), a process nearly out of TLS indexes,
// another plug-in's run-time loaded first, and a thread whose apartment is
// closed and opened again while it holds an object. The main thread never
// touches the DLL unless the scenario says so.
//
//   com_lifetime.exe SCENARIO WORK_FOLDER DLL_PATH DOMAIN
//
// Every wait has a time limit; running out of it prints what was waited for and
// ends the process at once (TerminateProcess runs no detach code that could
// hang as well). The host's life log (TALLOWEN_TEST_HOST_LIFE_LOG) records each
// host object made and gone, and the thread it went on.
#include <windows.h>

#include <oleauto.h>
#include <shellapi.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/win32_resources.h"
#include "tallowen_h.h"

namespace {

using tallowen::Bstr;
using tallowen::Handle;
template <class T>
using Ref = tallowen::ComRef<T>;

// Generous: the 32-bit side may run under an emulator on a shared machine.
constexpr DWORD kThreadLimitMs = 180000;
constexpr HRESULT kCannotCreateObject = HRESULT(0x800A01AD);

std::wstring work, dllPath, domain;
LONG failures = 0;

std::string Narrow(const std::wstring& text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

void Fail(const std::wstring& what) {
  InterlockedIncrement(&failures);
  std::printf("FAIL %s\n", Narrow(what).c_str());
  std::fflush(stdout);
}

void Check(bool ok, const std::wstring& what) {
  if (!ok) Fail(what);
}

[[noreturn]] void GiveUp(const std::wstring& waitedFor) {
  std::printf("FAIL timed out after %lu s waiting for %s\n",
              static_cast<unsigned long>(kThreadLimitMs / 1000), Narrow(waitedFor).c_str());
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 2);
  for (;;) Sleep(INFINITE);
}

std::wstring Hex(HRESULT hr) {
  wchar_t text[16];
  wsprintfW(text, L"0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// A Win32 thread running body; its exit code is body's result. JoinThread
// closes the handle.
DWORD WINAPI ThreadMain(void* p) {
  auto* body = static_cast<std::function<DWORD()>*>(p);
  const DWORD code = (*body)();
  delete body;
  return code;
}

HANDLE StartThread(std::function<DWORD()> body) {
  auto* owned = new std::function<DWORD()>(std::move(body));
  HANDLE thread = CreateThread(nullptr, 0, &ThreadMain, owned, 0, nullptr);
  if (thread == nullptr) {
    delete owned;
    Fail(L"CreateThread");
  }
  return thread;
}

// Waits for handle; an apartment thread of the main apartment keeps serving
// calls into it meanwhile.
void WaitFor(HANDLE handle, const std::wstring& what, bool pump = false) {
  const DWORD deadline = GetTickCount() + kThreadLimitMs;
  for (;;) {
    const DWORD now = GetTickCount();
    const DWORD left = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
    const DWORD r = pump ? MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_ALLINPUT)
                         : WaitForSingleObject(handle, left);
    if (r == WAIT_OBJECT_0) return;
    if (r == WAIT_TIMEOUT) GiveUp(what);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
}

void JoinThread(HANDLE thread, const std::wstring& what, bool pump = false) {
  if (thread == nullptr) return;
  WaitFor(thread, what + L" to end", pump);
  DWORD code = 99;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  Check(code == 0, what + L" ended with " + std::to_wstring(code));
}

std::wstring Pattern() {
  return L"http://*." + domain + L"/*";
}

HRESULT CreateExtend(Ref<_extend>& object) {
  return CoCreateInstance(CLSID_extend, nullptr, CLSCTX_INPROC_SERVER, IID__extend,
                          object.OutVoid());
}

std::wstring ErrorDescription() {
  Ref<IErrorInfo> info;
  if (GetErrorInfo(0, info.Out()) != S_OK) return L"<no error info>";
  Bstr description;
  info->GetDescription(description.Out());
  return description.WideText();
}

// Creates an object and checks that its members answer.
bool CreateAndUse(Ref<_extend>& object, const std::wstring& where) {
  const HRESULT hr = CreateExtend(object);
  if (hr != S_OK) {
    Fail(where + L": creation gave " + Hex(hr) + L" " + ErrorDescription());
    return false;
  }
  long index = 0;
  Bstr entry, version;
  Check(object->URLList(&index, entry.Out()) == S_OK && entry.WideText() == Pattern(),
        where + L": URLList(0) is " + entry.WideText());
  Check(object->get_Version(version.Out()) == S_OK && version.WideText() == L"1.3.213",
        where + L": Version is " + version.WideText());
  return true;
}

std::wstring ThreadUrl(const std::wstring& key) {
  return L"http://news." + domain + L"/test/read.cgi/news/" + key + L"/";
}

// Converts a fresh copy of the thread fixture as the dat of thread key.
void ConvertDat(_extend* object, const std::wstring& key, const std::wstring& where) {
  const std::wstring file = work + L"\\" + key + L".dat";
  if (!CopyFileW((work + L"\\thread.dat").c_str(), file.c_str(), FALSE)) {
    Fail(where + L": copy of the fixture to " + file);
    return;
  }
  const Bstr path(file), url(ThreadUrl(key)),
      get(L"http://news." + domain + L"/news/dat/" + key + L".dat"), empty(L"");
  long result = -1;
  const HRESULT hr =
      object->Convert(4660, path.Get(), url.Get(), get.Get(), empty.Get(), empty.Get(), &result);
  Check(hr == S_OK && result == 1, where + L": Convert of " + key + L" gave " + Hex(hr) + L" " +
                                       std::to_wstring(result) + L" " +
                                       (hr == S_OK ? L"" : ErrorDescription()));
}

// Every line of the host's life log.
std::vector<std::wstring> LifeLog() {
  std::vector<std::wstring> lines;
  const std::wstring path = work + L"\\life.log";
  const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file.Valid()) return lines;
  std::string bytes(1 << 16, '\0');
  DWORD read = 0;
  ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  std::wstring text(bytes.begin(), bytes.begin() + read);
  for (std::size_t from = 0, end; (end = text.find(L"\r\n", from)) != std::wstring::npos;
       from = end + 2) {
    lines.push_back(text.substr(from, end - from));
  }
  return lines;
}

std::vector<std::wstring> operator+(std::vector<std::wstring> a,
                                    const std::vector<std::wstring>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Log lines name the thread: "T<n>" for the thread whose id is the nth given.
std::vector<std::wstring> Named(std::vector<std::wstring> lines, const std::vector<DWORD>& ids) {
  for (std::wstring& line : lines) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::wstring id = L"thread " + std::to_wstring(ids[i]);
      const std::size_t at = line.find(id);
      if (at != std::wstring::npos && at + id.size() == line.size())
        line.replace(at, id.size(), L"T" + std::to_wstring(i));
    }
  }
  return lines;
}

// The log is want, or want and then orWith.
void CheckLog(const std::vector<std::wstring>& want, const std::vector<DWORD>& ids,
              const std::vector<std::wstring>& orWith = {}) {
  const std::vector<std::wstring> got = Named(LifeLog(), ids);
  if (got == want) return;
  if (!orWith.empty() && got == want + orWith) return;
  std::wstring shown;
  for (const std::wstring& line : got) shown += L"\n  " + line;
  Fail(L"host life log is:" + shown);
}

// The host objects made and gone on thread T<n>, in start-up's order.
std::vector<std::wstring> Made(int n) {
  const std::wstring t = L" on T" + std::to_wstring(n);
  return {L"made corbelix.ferrowyn" + t, L"made corbelix.lumbrix" + t};
}
std::vector<std::wstring> Gone(int n) {
  const std::wstring t = L" on T" + std::to_wstring(n);
  return {L"gone corbelix.ferrowyn" + t, L"gone corbelix.lumbrix" + t};
}

bool DllLoaded() {
  return GetModuleHandleW(dllPath.c_str()) != nullptr;
}

// --- scenarios --------------------------------------------------------------

// A worker thread that is the first to load the DLL creates an object, uses
// it, releases it, uninitialises COM and ends: it ends promptly, and the host
// objects went while its apartment was alive.
void WorkerFirst() {
  DWORD id = 0;
  HANDLE worker = StartThread([&] {
    id = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      Ref<_extend> object;
      CreateAndUse(object, L"worker");
      Check(DllLoaded(), L"the worker loaded the DLL");
    }
    CoUninitialize();
    // The module pinned itself at its first class object: COM's unload at
    // CoUninitialize leaves it where it is, with nothing of it known to COM.
    Check(DllLoaded(), L"the pinned DLL was unmapped at the worker's CoUninitialize");
    return DWORD{0};
  });
  JoinThread(worker, L"the worker thread that loaded the DLL first");
  CheckLog(Made(0) + Gone(0), {id});
}

// The same with no host registered: creation fails with error 429.
void WorkerFirstNoHost() {
  HANDLE worker = StartThread([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      Ref<_extend> object;
      const HRESULT hr = CreateExtend(object);
      const std::wstring description = ErrorDescription();
      Check(hr == kCannotCreateObject, L"creation without a host gave " + Hex(hr));
      Check(description.find(L"corbelix.ferrowyn") != std::wstring::npos,
            L"the failure names the host object: " + description);
      Check(!object, L"no object is handed out");
      Check(DllLoaded(), L"the worker loaded the DLL");
    }
    CoUninitialize();
    return DWORD{0};
  });
  JoinThread(worker, L"the worker thread whose start-up failed");
}

// Eight apartment threads at once, forty conversions each, one settings file.
void Apartments() {
  constexpr int kThreads = 8, kEach = 40;
  const Handle start(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::vector<HANDLE> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.push_back(StartThread([&, t] {
      WaitForSingleObject(start.Get(), kThreadLimitMs);
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      {
        Ref<_extend> object;
        const std::wstring where = L"apartment " + std::to_wstring(t);
        if (CreateAndUse(object, where)) {
          for (int i = 0; i < kEach; ++i)
            ConvertDat(object.Get(), std::to_wstring(1200000000 + t * 1000 + i), where);
        }
      }
      CoUninitialize();
      return DWORD{0};
    }));
  }
  SetEvent(start.Get());
  for (int t = 0; t < kThreads; ++t)
    JoinThread(threads[static_cast<std::size_t>(t)], L"apartment thread " + std::to_wstring(t));
  // Every read point is in the one settings file: the fixture has three posts.
  const std::wstring ini = dllPath.substr(0, dllPath.rfind(L'\\')) + L"\\tallowen.ini";
  int found = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      const std::wstring url = ThreadUrl(std::to_wstring(1200000000 + t * 1000 + i));
      wchar_t value[32] = L"";
      GetPrivateProfileStringW(L"ReadPoint", url.c_str(), L"", value, 32, ini.c_str());
      if (std::wstring(value) == L"3") ++found;
    }
  }
  Check(found == kThreads * kEach, L"read points found: " + std::to_wstring(found));
}

// Threads that end without uninitialising COM: one released its object (and
// with it the host objects, in its apartment), one still holds it. Neither
// hangs; the host objects of the dead apartment are let go without a call.
// A thread that creates and uses an object, releases it or keeps it for good,
// and ends without CoUninitialize; its id once it has ended.
DWORD EndWithoutUninitialize(bool keep, const wchar_t* where) {
  DWORD id = 0;
  HANDLE thread = StartThread([&] {
    id = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Ref<_extend> object;
    if (CreateAndUse(object, where) && keep) object.Detach();  // never released
    return DWORD{0};
  });
  JoinThread(thread, keep ? L"the thread that kept its object without CoUninitialize"
                          : L"the thread that released its object without CoUninitialize");
  return id;
}

void NoUninitialize() {
  const DWORD first = EndWithoutUninitialize(false, L"first");
  const DWORD second = EndWithoutUninitialize(true, L"second");
  CheckLog(Made(0) + Gone(0) + Made(1), {first, second});
}

// The address of DllCanUnloadNow in the loaded DLL.
using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
CanUnloadNow CanUnloadNowOfDll() {
  const HMODULE module = GetModuleHandleW(dllPath.c_str());
  if (module == nullptr) return nullptr;
  return reinterpret_cast<CanUnloadNow>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
}

// DllCanUnloadNow after threads ended without CoUninitialize, which Windows
// does not promise to clean up after: once a thread released its objects,
// nothing of it holds the module; a thread that never released its object
// keeps it, as that object's module must stay. The main thread holds the DLL
// mapped (LoadLibrary) so that it can ask.
void NoUninitializeUnload() {
  const HMODULE own = LoadLibraryW(dllPath.c_str());
  if (own == nullptr) return Fail(L"LoadLibrary of the DLL");
  const CanUnloadNow canUnloadNow = CanUnloadNowOfDll();
  if (canUnloadNow == nullptr) return Fail(L"no DllCanUnloadNow");
  Check(canUnloadNow() == S_OK, L"DllCanUnloadNow before any object said no");
  const DWORD first = EndWithoutUninitialize(false, L"first");
  const HRESULT afterReleased = canUnloadNow();
  Check(afterReleased == S_OK,
        L"DllCanUnloadNow after the thread that released its object gave " + Hex(afterReleased));
  const DWORD second = EndWithoutUninitialize(true, L"second");
  const HRESULT afterHolding = canUnloadNow();
  Check(afterHolding == S_FALSE,
        L"DllCanUnloadNow while an object was never released gave " + Hex(afterHolding));
  CheckLog(Made(0) + Gone(0) + Made(1), {first, second});
  FreeLibrary(own);
}

// The process exits while a worker holds an object and the main thread holds
// one too, neither released nor uninitialised.
void ExitHolding() {
  const Handle holding(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const Handle never(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  CloseHandle(StartThread([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Ref<_extend> object;
    CreateAndUse(object, L"worker");
    SetEvent(holding.Get());
    WaitForSingleObject(never.Get(), INFINITE);
    return DWORD{0};
  }));
  WaitFor(holding.Get(), L"the worker to hold its object");
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  Ref<_extend> object;
  if (CreateAndUse(object, L"main")) object.Detach();  // held at exit
}

// Everything released, CoFreeUnusedLibraries asks the DLL, which says yes and
// stays mapped (pinned); a new object on the same thread starts the
// component again and works.
void UnloadOn(const std::wstring& where) {
  {
    Ref<_extend> object;
    if (CreateAndUse(object, where + L" first")) ConvertDat(object.Get(), L"1300000001", where);
  }
  const CanUnloadNow canUnloadNow = CanUnloadNowOfDll();
  Check(canUnloadNow != nullptr && canUnloadNow() == S_OK,
        where + L": DllCanUnloadNow said no once every object was released");
  CoFreeUnusedLibraries();
  Check(DllLoaded(), where + L": CoFreeUnusedLibraries unmapped the pinned DLL");
  {
    Ref<_extend> object;
    if (CreateAndUse(object, where + L" again")) ConvertDat(object.Get(), L"1300000002", where);
  }
}

void Unload() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  UnloadOn(L"main");
  CoUninitialize();
  CheckLog(Made(0) + Gone(0) + Made(0) + Gone(0), {GetCurrentThreadId()});
}

// DllCanUnloadNow says no while another thread holds an object, and asking
// changes nothing of the calling thread's state, whose object is gone; once
// that thread released its object and ended, it says yes.
void UnloadAskedWhileHeld() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const DWORD main = GetCurrentThreadId();
  DWORD id = 0;
  {
    Ref<_extend> object;
    CreateAndUse(object, L"main");
  }
  const CanUnloadNow canUnloadNow = CanUnloadNowOfDll();
  if (canUnloadNow == nullptr) return Fail(L"no DllCanUnloadNow");
  const Handle holding(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE worker = StartThread([&] {
    id = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      Ref<_extend> object;
      CreateAndUse(object, L"worker");
      SetEvent(holding.Get());
      WaitForSingleObject(go.Get(), kThreadLimitMs);
    }
    CoUninitialize();
    return DWORD{0};
  });
  WaitFor(holding.Get(), L"the worker to hold its object");
  const HRESULT held = canUnloadNow();
  SetEvent(go.Get());
  JoinThread(worker, L"the worker");
  const HRESULT free = canUnloadNow();
  Check(held == S_FALSE, L"DllCanUnloadNow while the worker held its object gave " + Hex(held));
  Check(free == S_OK, L"DllCanUnloadNow after the worker ended gave " + Hex(free));
  CheckLog(Made(0) + Gone(0) + Made(1) + Gone(1), {main, id});
  CoUninitialize();
}

// The host objects live in the main apartment (their class has no threading
// model), so the worker's are proxies: released into their apartment while
// the worker's is alive, and let go without a call once it is gone.
void Proxies() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const DWORD main = GetCurrentThreadId();
  DWORD worker = 0, leaving = 0;
  HANDLE unloading = StartThread([&] {
    worker = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    UnloadOn(L"worker");
    CoUninitialize();
    return DWORD{0};
  });
  JoinThread(unloading, L"the worker that unloads and starts again", true);
  HANDLE ending = StartThread([&] {
    leaving = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Ref<_extend> object;
    CreateAndUse(object, L"leaving");
    return DWORD{0};
  });
  JoinThread(ending, L"the worker that ends without CoUninitialize", true);
  // Every host object is made and goes on the main thread, T0: the last pair
  // too, released through its proxies when the leaving thread released its
  // object, while its apartment was alive.
  CheckLog(Made(0) + Gone(0) + Made(0) + Gone(0) + Made(0) + Gone(0), {main, worker, leaving});
  CoUninitialize();
}

// A host that calls CoUninitialize once more than CoInitialize, then starts
// COM again on the same thread: the state let go of the host objects at the
// first, the extra one changes nothing, and the next object starts afresh.
void ExtraUninitialize() {
  DWORD id = 0;
  HANDLE worker = StartThread([&] {
    id = GetCurrentThreadId();
    for (int round = 0; round < 2; ++round) {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      {
        Ref<_extend> object;
        CreateAndUse(object, L"round " + std::to_wstring(round));
      }
      CoUninitialize();
      CoUninitialize();
    }
    return DWORD{0};
  });
  JoinThread(worker, L"the thread that uninitialised COM too often");
  CheckLog(Made(0) + Gone(0) + Made(0) + Gone(0), {id});
}

// CoFreeUnusedLibraries from a thread that never created an object, while a
// worker holds one: the worker's object goes on working, and the DLL goes
// only with the worker's CoUninitialize.
void FreeUnusedElsewhere() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  DWORD id = 0;
  const Handle holding(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  bool loadedAfter = false;
  HANDLE worker = StartThread([&] {
    id = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      Ref<_extend> object;
      if (CreateAndUse(object, L"worker")) {
        SetEvent(holding.Get());
        WaitForSingleObject(go.Get(), kThreadLimitMs);
        ConvertDat(object.Get(), L"1500000001", L"worker after CoFreeUnusedLibraries elsewhere");
      }
    }
    CoUninitialize();
    loadedAfter = DllLoaded();
    return DWORD{0};
  });
  WaitFor(holding.Get(), L"the worker to hold its object");
  CoFreeUnusedLibraries();
  Check(DllLoaded(), L"CoFreeUnusedLibraries on another thread unloaded the worker's DLL");
  SetEvent(go.Get());
  JoinThread(worker, L"the worker");
  Check(loadedAfter, L"the pinned DLL was unmapped at the worker's CoUninitialize");
  CheckLog(Made(0) + Gone(0), {id});
  CoUninitialize();
}

// A client in the multithreaded apartment: COM creates its objects in the
// host single-threaded apartment, which is another thread. Both of its objects
// share that apartment's state, so start-up runs once, and the host objects
// are made and go there, with the last of the two objects.
void MtaClient() {
  DWORD id = 0;
  HANDLE worker = StartThread([&] {
    id = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
      Ref<_extend> first, second;
      if (CreateAndUse(first, L"MTA first") && CreateAndUse(second, L"MTA second")) {
        ConvertDat(first.Get(), L"1600000001", L"MTA first");
        ConvertDat(second.Get(), L"1600000002", L"MTA second");
      }
    }
    CoUninitialize();
    return DWORD{0};
  });
  JoinThread(worker, L"the MTA client");
  const std::vector<std::wstring> got = LifeLog();
  const std::wstring suffix = got.empty() ? L"" : got[0].substr(got[0].rfind(L" on thread "));
  const std::vector<std::wstring> want = {
      L"made corbelix.ferrowyn" + suffix, L"made corbelix.lumbrix" + suffix,
      L"gone corbelix.ferrowyn" + suffix, L"gone corbelix.lumbrix" + suffix};
  std::wstring shown;
  for (const std::wstring& line : got) shown += L"\n  " + line;
  Check(got == want, L"host life log is:" + shown);
  Check(suffix != L" on thread " + std::to_wstring(id),
        L"the host objects were made on the MTA thread itself");
}

// An automation object whose member 0 runs a body on its thread, the first
// time it is called; later calls do nothing.
class CallOnce final : public IDispatch {
 public:
  explicit CallOnce(std::function<void()> body) : body_(std::move(body)) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info != nullptr) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    if (id != DISPID_VALUE) return DISP_E_MEMBERNOTFOUND;
    ++calls_;
    if (calls_ == 1) body_();
    return S_OK;
  }

  int Calls() const { return calls_; }

 private:
  std::function<void()> body_;
  int calls_ = 0;
  LONG references_ = 1;
};

// The host objects live in the main apartment (no threading model), so the
// worker's are proxies, and their release is an outgoing call during which
// COM dispatches incoming calls to the worker. The host's browser object,
// as it goes, calls back into the worker, which creates an extend object
// right then, while its thread's host objects are being released: the
// creation starts the component afresh and works, its host objects go with
// its own release, and the next object on the thread starts again.
void ReentrantRelease() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const DWORD main = GetCurrentThreadId();
  int calls = 0;
  bool nestedMade = false;
  HANDLE worker = StartThread([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Ref<IGlobalInterfaceTable> table;
    if (FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IGlobalInterfaceTable, table.OutVoid()))) {
      Fail(L"no global interface table");
      CoUninitialize();
      return DWORD{1};
    }
    Ref<_extend> nested;
    const Ref<CallOnce> callback(new CallOnce([&] {
      // Inside the release of the thread's first host objects.
      nestedMade = CreateAndUse(nested, L"created during the release");
      if (nestedMade) ConvertDat(nested.Get(), L"1400000001", L"created during the release");
    }));
    DWORD cookie = 0;
    if (FAILED(table->RegisterInterfaceInGlobal(callback.Get(), IID_IDispatch, &cookie))) {
      Fail(L"RegisterInterfaceInGlobal");
      CoUninitialize();
      return DWORD{1};
    }
    SetEnvironmentVariableW(L"TALLOWEN_TEST_RELEASE_CALL", std::to_wstring(cookie).c_str());
    {
      Ref<_extend> object;
      CreateAndUse(object, L"first");
    }
    Check(callback->Calls() == 1,
          L"the host called back " + std::to_wstring(callback->Calls()) + L" times");
    calls = callback->Calls();
    nested.Reset();
    {
      Ref<_extend> object;
      if (CreateAndUse(object, L"after")) ConvertDat(object.Get(), L"1400000002", L"after");
    }
    SetEnvironmentVariableW(L"TALLOWEN_TEST_RELEASE_CALL", nullptr);
    table->RevokeInterfaceFromGlobal(cookie);
    table.Reset();
    CoUninitialize();
    return DWORD{0};
  });
  JoinThread(worker, L"the worker whose host called back during the release", true);
  Check(nestedMade, L"no object was created during the release");
  Check(calls == 1, L"the host's release called back " + std::to_wstring(calls) + L" times");
  // The first pair: the application object goes, the browser object calls
  // back, the object created then makes a pair of its own, and the browser
  // object goes. Then that pair, then the pair of the object after.
  const std::vector<std::wstring> appGone = {Gone(0)[0]}, browserGone = {Gone(0)[1]};
  CheckLog(Made(0) + appGone + Made(0) + browserGone + Gone(0) + Made(0) + Gone(0), {main});
  CoUninitialize();
}

// --- the whole binary: the run-time linked into the DLL ----------------------

// The process's free TLS indexes, counted by taking them all and giving them
// back. Windows has 1,088 per process.
int FreeTlsIndexes() {
  std::vector<DWORD> taken;
  for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
  for (DWORD index : taken) TlsFree(index);
  return static_cast<int>(taken.size());
}

std::wstring DllFolder() {
  return dllPath.substr(0, dllPath.rfind(L'\\'));
}

// The stand-in host is a DLL of this toolchain too: kept loaded, so that only
// tallowen.dll comes and goes.
void KeepHostLoaded() {
  if (LoadLibraryW((DllFolder() + L"\\corbelix_standin.dll").c_str()) == nullptr)
    Fail(L"LoadLibrary of the stand-in host");
}

// One cycle by hand, as a host that calls the exports itself: LoadLibrary,
// the class object, an object, its release, DllCanUnloadNow, FreeLibrary.
HRESULT CreateByHand(bool use) {
  const HMODULE module = LoadLibraryW(dllPath.c_str());
  if (module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  const auto getClassObject = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  HRESULT hr = E_FAIL;
  if (getClassObject != nullptr) {
    Ref<IClassFactory> factory;
    hr = getClassObject(CLSID_extend, IID_IClassFactory, factory.OutVoid());
    if (SUCCEEDED(hr)) {
      Ref<_extend> object;
      hr = factory->CreateInstance(nullptr, IID__extend, object.OutVoid());
      long index = 0;
      Bstr entry;
      if (SUCCEEDED(hr) && use)
        Check(object->URLList(&index, entry.Out()) == S_OK && entry.WideText() == Pattern(),
              L"by hand: URLList(0) is " + entry.WideText());
    }
  }
  const CanUnloadNow canUnloadNow = CanUnloadNowOfDll();
  Check(canUnloadNow != nullptr && canUnloadNow() == S_OK,
        L"by hand: DllCanUnloadNow said no with nothing held");
  FreeLibrary(module);
  return hr;
}

// A host that loads the DLL, creates an object, releases it and unloads the
// DLL, page after page: through COM (CoFreeUnusedLibraries) and behind COM's
// back (FreeLibrary once DllCanUnloadNow said yes), in turns, and every
// fiftieth page on a worker thread that ends without CoUninitialize. The
// process keeps its TLS indexes: the module's are taken at the first cycle
// and no later cycle takes one more. With failing set, every creation fails
// inside the DLL (the host's objects fail start-up) and says so.
void ReloadCycles(bool failing) {
  constexpr int kCycles = 1200;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  KeepHostLoaded();
  if (failing) SetEnvironmentVariableW(L"TALLOWEN_TEST_HOST_FAULT", L"disconnected");
  const int before = FreeTlsIndexes();
  int afterFirst = 0, failures = 0, successes = 0;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    HRESULT hr;
    if (cycle % 50 == 25) {
      hr = E_FAIL;
      HANDLE worker = StartThread([&] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        Ref<_extend> object;
        hr = CreateExtend(object);
        return DWORD{0};
      });
      JoinThread(worker, L"the worker of cycle " + std::to_wstring(cycle));
    } else if (cycle % 2 == 0) {
      Ref<_extend> object;
      hr = CreateExtend(object);
      long index = 0;
      Bstr entry;
      if (SUCCEEDED(hr))
        Check(object->URLList(&index, entry.Out()) == S_OK && entry.WideText() == Pattern(),
              L"URLList(0) is " + entry.WideText());
      object.Reset();
      CoFreeUnusedLibraries();
    } else {
      hr = CreateByHand(true);
    }
    (SUCCEEDED(hr) ? successes : failures) += 1;
    if (cycle == 0) afterFirst = FreeTlsIndexes();
  }
  const int after = FreeTlsIndexes();
  std::printf("free TLS indexes: %d before, %d after the first cycle, %d after %d cycles\n", before,
              afterFirst, after, kCycles);
  Check(after == afterFirst, L"the cycles after the first took " +
                                 std::to_wstring(afterFirst - after) + L" TLS indexes");
  Check(before - afterFirst <= 2, L"the module holds " + std::to_wstring(before - afterFirst) +
                                      L" TLS indexes, more than its own and its run-time's");
  Check(failing ? successes == 0 : failures == 0, L"creations: " + std::to_wstring(successes) +
                                                      L" succeeded, " + std::to_wstring(failures) +
                                                      L" failed");
  SetEnvironmentVariableW(L"TALLOWEN_TEST_HOST_FAULT", nullptr);
  CoUninitialize();
}

void Reload() {
  ReloadCycles(false);
}

void ReloadFailing() {
  ReloadCycles(true);
}

// A process whose TLS indexes are (nearly) used up before the DLL loads: the
// creation fails with "out of memory" and the process lives on; once indexes
// are free again, the next creation works.
void TlsExhausted() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  KeepHostLoaded();
  for (int left = 0; left < 2; ++left) {
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
    for (int i = 0; i < left && !taken.empty(); ++i) {
      TlsFree(taken.back());
      taken.pop_back();
    }
    Ref<_extend> object;
    const HRESULT hr = CreateExtend(object);
    Check(hr == E_OUTOFMEMORY,
          L"creation with " + std::to_wstring(left) + L" TLS indexes left gave " + Hex(hr));
    object.Reset();
    for (DWORD index : taken) TlsFree(index);
  }
  Ref<_extend> object;
  if (CreateAndUse(object, L"with TLS indexes free again"))
    ConvertDat(object.Get(), L"1700000001", L"with TLS indexes free again");
  object.Reset();
  CoUninitialize();
}

// Another plug-in's libraries of the same compiler family, loaded before the
// DLL (TALLOWEN_TEST_NEIGHBOURS: their folder, in loading order, separated
// by ';'). Creation, a creation that fails inside the DLL, a conversion that
// fails and one that works all behave as without them.
void Neighbours() {
  wchar_t list[4096] = L"";
  GetEnvironmentVariableW(L"TALLOWEN_TEST_NEIGHBOURS", list, 4096);
  std::wstring names = list;
  if (names.empty()) return Fail(L"TALLOWEN_TEST_NEIGHBOURS is not set");
  for (std::size_t from = 0; from <= names.size();) {
    std::size_t end = names.find(L';', from);
    if (end == std::wstring::npos) end = names.size();
    const std::wstring path = names.substr(from, end - from);
    if (!path.empty() &&
        LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) == nullptr)
      Fail(L"LoadLibrary of the neighbour " + path);
    from = end + 1;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    SetEnvironmentVariableW(L"TALLOWEN_TEST_HOST_FAULT", L"disconnected");
    Ref<_extend> object;
    const HRESULT hr = CreateExtend(object);
    Check(hr == RPC_E_DISCONNECTED, L"a creation whose start-up failed gave " + Hex(hr));
    SetEnvironmentVariableW(L"TALLOWEN_TEST_HOST_FAULT", nullptr);
  }
  {
    Ref<_extend> object;
    if (CreateAndUse(object, L"beside the neighbours")) {
      ConvertDat(object.Get(), L"1800000001", L"beside the neighbours");
      const Bstr missing(work + L"\\missing.dat"), url(ThreadUrl(L"1800000002")),
          get(L"http://news." + domain + L"/news/dat/1800000002.dat"), empty(L"");
      long result = -1;
      const HRESULT hr = object->Convert(0, missing.Get(), url.Get(), get.Get(), empty.Get(),
                                         empty.Get(), &result);
      Check(hr == HRESULT(0x800A0035), L"Convert of a missing file gave " + Hex(hr));
    }
  }
  CoUninitialize();
}

// A host that uninitialises COM on a thread while it still holds an object
// (a leak of the host's): the host objects go at that CoUninitialize, while
// the apartment is still open. It initialises COM again and creates an
// object: start-up runs again in the new apartment, and the leaked object's
// release there releases the new host objects. A leaked object released
// after the thread left every apartment calls nothing.
void ReinitialisedApartment() {
  DWORD id = 0, leaving = 0;
  HANDLE worker = StartThread([&] {
    id = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Ref<_extend> leaked;
    CreateAndUse(leaked, L"first apartment");
    CoUninitialize();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
      Ref<_extend> object;
      if (CreateAndUse(object, L"second apartment"))
        ConvertDat(object.Get(), L"1900000001", L"second apartment");
    }
    leaked.Reset();
    CoUninitialize();
    return DWORD{0};
  });
  JoinThread(worker, L"the thread that initialised COM again while holding an object");
  CheckLog(Made(0) + Gone(0) + Made(0) + Gone(0), {id});
  DeleteFileW((work + L"\\life.log").c_str());
  HANDLE outside = StartThread([&] {
    leaving = GetCurrentThreadId();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Ref<_extend> leaked;
    CreateAndUse(leaked, L"before CoUninitialize");
    CoUninitialize();
    leaked.Reset();
    return DWORD{0};
  });
  JoinThread(outside, L"the thread that released its object outside any apartment");
  CheckLog(Made(0) + Gone(0), {leaving});
}

struct Scenario {
  const wchar_t* name;
  void (*run)();
};

const Scenario kScenarios[] = {
    {L"worker_first", &WorkerFirst},
    {L"worker_first_no_host", &WorkerFirstNoHost},
    {L"apartments", &Apartments},
    {L"no_uninitialize", &NoUninitialize},
    {L"exit_holding", &ExitHolding},
    {L"unload", &Unload},
    {L"proxies", &Proxies},
    {L"extra_uninitialize", &ExtraUninitialize},
    {L"unload_asked_while_held", &UnloadAskedWhileHeld},
    {L"no_uninitialize_unload", &NoUninitializeUnload},
    {L"reentrant_release", &ReentrantRelease},
    {L"free_unused_elsewhere", &FreeUnusedElsewhere},
    {L"mta_client", &MtaClient},
    {L"reload", &Reload},
    {L"reload_failing", &ReloadFailing},
    {L"tls_exhausted", &TlsExhausted},
    {L"neighbours", &Neighbours},
    {L"reinitialised_apartment", &ReinitialisedApartment},
};

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 5) {
    std::printf("usage: com_lifetime SCENARIO WORK DLL DOMAIN\n");
    return 1;
  }
  work = argv[2];
  dllPath = argv[3];
  domain = argv[4];
  SetEnvironmentVariableW(L"TALLOWEN_TEST_HOST_LIFE_LOG", (work + L"\\life.log").c_str());
  for (const Scenario& scenario : kScenarios) {
    if (std::wstring(argv[1]) != scenario.name) continue;
    scenario.run();
    if (failures != 0) return 1;
    std::printf("%s: passed\n", Narrow(scenario.name).c_str());
    std::fflush(stdout);
    return 0;
  }
  std::printf("FAIL no scenario %s\n", Narrow(argv[1]).c_str());
  return 1;
}
