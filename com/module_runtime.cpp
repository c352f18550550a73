// The run-time's start at the module's first entry point, and the pin.
#include "com/module_runtime.h"

#include <mutex>

#include "com/thread_state.h"

#if defined(TALLOWEN_OWN_UNWIND_REGISTRATION)
// com/mingw/crtbegin.c: the module's DWARF-2 unwind tables, registered with
// its own unwinder.
extern "C" void RegisterUnwindTables(void);
#endif

namespace tallowen::com {

namespace {

SRWLOCK startLock = SRWLOCK_INIT;
bool started = false;
bool pinned = false;

// Holds startLock for as long as it lives.
class StartLock {
 public:
  StartLock() { AcquireSRWLockExclusive(&startLock); }
  ~StartLock() { ReleaseSRWLockExclusive(&startLock); }
  StartLock(const StartLock&) = delete;
  StartLock& operator=(const StartLock&) = delete;
};

// The run-time's thread support takes its one TLS index, and its key for
// thread-local variables, on first use; a once-call is such a use. Taken here,
// where an index is known to be free, and not inside a later member call.
void StartThreadSupport() {
  static std::once_flag taken;
  std::call_once(taken, [] {});
}

}  // namespace

HRESULT PrepareRunTime() noexcept {
  StartLock lock;
  if (started) return S_OK;
  // The states' index, and one left for the run-time, which ends the process
  // (abort) when TlsAlloc fails it.
  const DWORD states = TlsAlloc();
  if (states == TLS_OUT_OF_INDEXES) return E_OUTOFMEMORY;
  const DWORD runTime = TlsAlloc();
  if (runTime == TLS_OUT_OF_INDEXES) {
    TlsFree(states);
    return E_OUTOFMEMORY;
  }
  TlsFree(runTime);
#if defined(TALLOWEN_OWN_UNWIND_REGISTRATION)
  RegisterUnwindTables();
#endif
  try {
    StartThreadSupport();
  } catch (...) {
    TlsFree(states);
    return E_OUTOFMEMORY;
  }
  UseStateSlot(states);
  started = true;
  return S_OK;
}

HRESULT PinModule() noexcept {
  StartLock lock;
  if (pinned) return S_OK;
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCWSTR>(&PinModule), &self))
    return HRESULT_FROM_WIN32(GetLastError());
  pinned = true;
  return S_OK;
}

}  // namespace tallowen::com
