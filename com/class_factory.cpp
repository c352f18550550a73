// The class object: creates instances, holds the module while referenced.
#include "com/class_factory.h"

#include "com/server.h"

namespace tallowen::com {

STDMETHODIMP ClassFactory::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) ClassFactory::AddRef() {
  LockModule();
  // No count is kept: each reference holds the module, the returned values are fixed, and the
  // factory is never deleted.
  return 2;
}

STDMETHODIMP_(ULONG) ClassFactory::Release() {
  UnlockModule();
  return 1;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Aggregation is refused.
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // object was set to null first, so a failed creation leaves it null.
  return create_(iid, object);
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
  // Locks share the module count with references.
  if (lock)
    LockModule();
  else
    UnlockModule();
  return S_OK;
}

}  // namespace tallowen::com
