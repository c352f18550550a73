// The class objects of the module and the entry points that hand them out and
// answer whether the module may be unloaded.
#include "com/server.h"

#include <iterator>

#include "com/class_factory.h"
#include "com/extend_object.h"
#include "com/module_runtime.h"
#include "com/thread_state.h"
#include "platform/win32/win32_platform.h"
#include "tallowen_h.h"

namespace tallowen::com {

namespace {

LONG moduleReferences = 0;

struct ClassEntry {
  const CLSID* clsid;
  ClassFactory* factory;
};

ClassFactory extendFactory(&CreateExtendObject);

const ClassEntry kClasses[] = {
    {&CLSID_extend, &extendFactory},
};

}  // namespace

void LockModule() noexcept {
  InterlockedIncrement(&moduleReferences);
}
void UnlockModule() noexcept {
  InterlockedDecrement(&moduleReferences);
}

Platform& ModulePlatform() {
  // Never destroyed: the pinned module lives as long as the process, and its
  // exit then runs nothing of ours.
  static Win32Platform* const platform = new Win32Platform;
  return platform->Get();
}

}  // namespace tallowen::com

using namespace tallowen::com;

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  HRESULT hr = PrepareRunTime();
  if (SUCCEEDED(hr)) hr = PinModule();
  if (FAILED(hr)) return hr;
  for (const ClassEntry& entry : kClasses) {
    if (IsEqualCLSID(clsid, *entry.clsid)) return entry.factory->QueryInterface(iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  // Objects, class objects and locks keep the module; nothing else of it is
  // known to COM. The host objects of a thread go with its last object, so no
  // state keeps the module, and asking changes nothing. Once pinned, the
  // unload COM then asks of Windows leaves the module where it is.
  return InterlockedCompareExchange(&moduleReferences, 0, 0) == 0 ? S_OK : S_FALSE;
}

// Runs under the loader lock: nothing at load (the run-time starts at the
// first entry point), the ended thread's state handed over at its end, the
// TLS slot at an unload.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_THREAD_DETACH:
      DetachThread();
      break;
    case DLL_PROCESS_DETACH:
      DetachProcess(reserved != nullptr);
      break;
    default:
      break;
  }
  return TRUE;
}
