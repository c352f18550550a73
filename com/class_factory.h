// A class object that creates instances through a create function.
#pragma once

#include <windows.h>

#include <unknwn.h>

namespace tallowen::com {

using CreateFunction = HRESULT (*)(REFIID iid, void** object);

// Lives as long as the module; references to it hold the module.
class ClassFactory final : public IClassFactory {
 public:
  explicit ClassFactory(CreateFunction create) : create_(create) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  CreateFunction create_;
};

}  // namespace tallowen::com
