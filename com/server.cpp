// The class objects of the module and the entry points that hand them out and
// answer whether the module may be unloaded.
#include "com/server.h"

#include <iterator>

#include "com/class_factory.h"
#include "com/extend_object.h"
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
  static Win32Platform platform;
  return platform.Get();
}

}  // namespace tallowen::com

using namespace tallowen::com;

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  for (const ClassEntry& entry : kClasses) {
    if (IsEqualCLSID(clsid, *entry.clsid)) return entry.factory->QueryInterface(iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  // Objects, class objects and locks keep the module; nothing else of it is
  // known to COM. The host objects of a thread go with its last object, so no
  // state keeps the module, and asking changes nothing.
  return InterlockedCompareExchange(&moduleReferences, 0, 0) == 0 ? S_OK : S_FALSE;
}

// The thread-detach notification runs under the loader lock: it frees the
// ended thread's state and calls nothing else.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return AttachProcess() ? TRUE : FALSE;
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
