// The class extend. Each member passes its arguments to Extension through the
// one boundary (Guarded); IDispatch is served from the embedded type library,
// so late-bound callers reach the same members as the function table.
#include "com/extend_object.h"

#include <oleauto.h>

#include <cstddef>
#include <deque>
#include <vector>

#include "com/automation.h"
#include "com/server.h"
#include "com/thread_state.h"
#include "extension/extension.h"
#include "platform/win32/win32_module.h"
#include "tallowen_h.h"

namespace tallowen::com {

namespace {

// The interface description of _extend from the type library embedded in this
// module; a null result when it cannot be loaded.
ComRef<ITypeInfo> LoadExtendTypeInfo() {
  ComRef<ITypeInfo> info;
  try {
    const Text path = OwnModulePath();
    ComRef<ITypeLib> library;
    if (FAILED(LoadTypeLibEx(reinterpret_cast<const OLECHAR*>(path.c_str()), REGKIND_NONE,
                             library.Out()))) {
      return info;
    }
    library->GetTypeInfoOfGuid(IID__extend, info.Out());
  } catch (...) {
  }
  return info;
}

// Stands in for VBScript's by-reference variables (VT_VARIANT | VT_BYREF)
// where the member takes a typed by-reference parameter (long* Index): each
// such argument is converted into a value of the parameter's type, passed by
// reference, and written back into the variable if the member changed it.
class ByRefArguments {
 public:
  ByRefArguments(ITypeInfo* info, DISPID id, DISPPARAMS* params) : params_(*params) {
    if (params->cArgs == 0) return;
    const FUNCDESC* function = FindFunction(info, id);
    if (function == nullptr) return;
    args_.assign(params->rgvarg, params->rgvarg + params->cArgs);
    params_.rgvarg = args_.data();
    const UINT positional = params->cArgs - params->cNamedArgs;
    for (UINT i = 0; i < positional && i < static_cast<UINT>(function->cParams); ++i) {
      const TYPEDESC& type = function->lprgelemdescParam[i].tdesc;
      VARIANT& arg = args_[params->cArgs - 1 - i];
      if (type.vt != VT_PTR || type.lptdesc == nullptr) continue;
      if (arg.vt != (VT_VARIANT | VT_BYREF) || arg.pvarVal == nullptr) continue;
      // Only scalar parameters need it: a VARIANT* takes the variable as it is.
      const VARTYPE target = type.lptdesc->vt;
      if (target == VT_VARIANT || target > VT_UINT) continue;
      Slot& slot = slots_.emplace_back();
      slot.variable = arg.pvarVal;
      slot.index = params->cArgs - 1 - i;
      slot.status = VariantChangeType(slot.value.Get(), arg.pvarVal, 0, target);
      if (FAILED(slot.status)) {
        failedArgument_ = slot.index;
        failure_ = slot.status;
        break;
      }
      VariantCopy(slot.before.Get(), slot.value.Get());
      arg.vt = static_cast<VARTYPE>(target | VT_BYREF);
      arg.byref = &slot.value->lVal;  // every member of the union starts here
    }
    info->ReleaseFuncDesc(const_cast<FUNCDESC*>(function));
  }

  ByRefArguments(const ByRefArguments&) = delete;
  ByRefArguments& operator=(const ByRefArguments&) = delete;

  DISPPARAMS* Params() { return &params_; }
  HRESULT Status() const { return failure_; }
  UINT FailedArgument() const { return failedArgument_; }

  void WriteBack() {
    for (Slot& slot : slots_) {
      if (VarCmp(slot.value.Get(), slot.before.Get(), LOCALE_USER_DEFAULT, 0) == VARCMP_EQ)
        continue;
      const VARTYPE kind = slot.variable->vt == VT_EMPTY ? slot.value->vt : slot.variable->vt;
      VariantChangeType(slot.variable, slot.value.Get(), 0, kind);
    }
  }

 private:
  struct Slot {
    VARIANT* variable = nullptr;
    Variant value;
    Variant before;
    UINT index = 0;
    HRESULT status = S_OK;
  };

  static const FUNCDESC* FindFunction(ITypeInfo* info, DISPID id) {
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes))) return nullptr;
    const WORD count = attributes->cFuncs;
    info->ReleaseTypeAttr(attributes);
    for (UINT i = 0; i < count; ++i) {
      FUNCDESC* function = nullptr;
      if (FAILED(info->GetFuncDesc(i, &function))) continue;
      if (function->memid == id) return function;
      info->ReleaseFuncDesc(function);
    }
    return nullptr;
  }

  DISPPARAMS params_;
  std::vector<VARIANT> args_;
  std::deque<Slot> slots_;  // grows without moving: the arguments point into it
  HRESULT failure_ = S_OK;
  UINT failedArgument_ = 0;
};

class ExtendObject final : public _extend, public ISupportErrorInfo {
 public:
  // Every object on a thread shares the thread's state; the first one on the
  // thread (or the first after the thread's objects were all released) runs
  // start-up.
  explicit ExtendObject(Platform& platform)
      : state_(ThreadStateRef::OfCallingThread()), extension_(state_.State(), platform) {}

  // IUnknown, with QueryInterface from a table of interfaces.
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    struct Entry {
      const IID* iid;
      IUnknown* (*cast)(ExtendObject*);
    };
    static const Entry kInterfaces[] = {
        {&IID_IUnknown, [](ExtendObject* o) -> IUnknown* { return static_cast<_extend*>(o); }},
        {&IID_IDispatch, [](ExtendObject* o) -> IUnknown* { return static_cast<_extend*>(o); }},
        {&IID__extend, [](ExtendObject* o) -> IUnknown* { return static_cast<_extend*>(o); }},
        {&IID_ISupportErrorInfo,
         [](ExtendObject* o) -> IUnknown* { return static_cast<ISupportErrorInfo*>(o); }},
    };
    for (const Entry& entry : kInterfaces) {
      if (IsEqualIID(iid, *entry.iid)) {
        IUnknown* found = entry.cast(this);
        found->AddRef();
        *object = found;
        return S_OK;
      }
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

  // ISupportErrorInfo
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override {
    return IsEqualIID(iid, IID__extend) || IsEqualIID(iid, IID_IDispatch) ? S_OK : S_FALSE;
  }

  // IDispatch, served from the type library.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ITypeInfo* own = TypeInfo();
    if (own == nullptr) return TYPE_E_CANTLOADLIBRARY;
    own->AddRef();
    *info = own;
    return S_OK;
  }
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* own = TypeInfo();
    if (own == nullptr) return TYPE_E_CANTLOADLIBRARY;
    return DispGetIDsOfNames(own, names, count, ids);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* argError) override {
    if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    if (params == nullptr) return E_INVALIDARG;
    // The type information is used after the member returns.
    const ComRef<ExtendObject> held = HoldForCall();
    ITypeInfo* own = TypeInfo();
    if (own == nullptr) return TYPE_E_CANTLOADLIBRARY;
    try {
      ByRefArguments arguments(own, id, params);
      if (FAILED(arguments.Status())) {
        if (argError != nullptr) *argError = arguments.FailedArgument();
        return DISP_E_TYPEMISMATCH;
      }
      HRESULT hr = DispInvoke(static_cast<_extend*>(this), own, id, flags, arguments.Params(),
                              result, exception, argError);
      if (SUCCEEDED(hr)) arguments.WriteBack();
      if (FAILED(hr) && HRESULT_FACILITY(hr) != FACILITY_DISPATCH && exception != nullptr)
        hr = ToException(hr, exception);
      return hr;
    } catch (...) {
      return ErrorOfCaughtException();
    }
  }

  // _extend, in slot order.
  STDMETHODIMP ChangeAgent(BSTR url, BSTR newUrl, BSTR lxAgent, BSTR* result) override {
    return TextResult(result, [&] {
      return extension_.ChangeAgent(ViewOf(url), ViewOf(newUrl), ViewOf(lxAgent));
    });
  }
  STDMETHODIMP ChangeURL(BSTR url, BSTR* result) override {
    return TextResult(result, [&] { return extension_.ChangeURL(ViewOf(url)); });
  }
  STDMETHODIMP Convert(long fwHwnd, BSTR sourceFileName, BSTR url, BSTR getUrl, BSTR refUrl,
                       BSTR contextType, long* result) override {
    const ComRef<ExtendObject> held = HoldForCall();
    return ValueResult(result, [&] {
      return extension_.Convert(fwHwnd, ViewOf(sourceFileName), ViewOf(url), ViewOf(getUrl),
                                ViewOf(refUrl), ViewOf(contextType));
    });
  }
  STDMETHODIMP Setup(long fwHwnd) override {
    const ComRef<ExtendObject> held = HoldForCall();
    return Guarded([&] { extension_.Setup(fwHwnd); });
  }
  STDMETHODIMP get_HelpFile(VARIANT* result) override {
    if (result == nullptr) return E_POINTER;
    VariantInit(result);
    return Guarded([&] {
      BSTR text = NewBstr(extension_.HelpFile());
      result->vt = VT_BSTR;
      result->bstrVal = text;
    });
  }
  STDMETHODIMP ShowForm(long fwHwnd, long formIndex, BSTR baseUrl, BSTR sourceFileName,
                        VARIANT_BOOL* result) override {
    const ComRef<ExtendObject> held = HoldForCall();
    return ValueResult(result, [&] {
      const bool shown =
          extension_.ShowForm(fwHwnd, formIndex, ViewOf(baseUrl), ViewOf(sourceFileName));
      return shown ? VARIANT_TRUE : VARIANT_FALSE;
    });
  }
  STDMETHODIMP URLList(long* index, BSTR* result) override {
    if (index == nullptr) return E_POINTER;
    return TextResult(result, [&] {
      std::int32_t i = *index;
      tallowen::Text entry = extension_.URLList(i);
      *index = i;
      return entry;
    });
  }
  STDMETHODIMP get_Version(BSTR* result) override {
    return TextResult(result, [&] { return extension_.Version(); });
  }
  STDMETHODIMP get_Charset(short* result) override {
    return ValueResult(result, [&] { return extension_.Charset(); });
  }
  STDMETHODIMP get_IsShowForm(VARIANT* result) override {
    if (result == nullptr) return E_POINTER;
    VariantInit(result);
    return Guarded([&] {
      result->vt = VT_BOOL;
      result->boolVal = extension_.IsShowForm() ? VARIANT_TRUE : VARIANT_FALSE;
    });
  }
  STDMETHODIMP get_ContentType(BSTR* result) override {
    return TextResult(result, [&] { return extension_.ContentType(); });
  }
  STDMETHODIMP get_SendTextData(BSTR* result) override {
    return TextResult(result, [&] { return extension_.SendTextData(); });
  }
  STDMETHODIMP get_FormActionURL(BSTR* result) override {
    return TextResult(result, [&] { return extension_.FormActionURL(); });
  }
  STDMETHODIMP get_PageTitle(BSTR* result) override {
    return TextResult(result, [&] { return extension_.PageTitle(); });
  }
  STDMETHODIMP get_ReturnURL(BSTR* result) override {
    return TextResult(result, [&] { return extension_.ReturnURL(); });
  }

 private:
  // A member whose result is text: the BSTR is handed out only on success.
  template <class Body>
  static HRESULT TextResult(BSTR* result, Body&& body) {
    if (result == nullptr) return E_POINTER;
    *result = nullptr;
    return Guarded([&] { *result = NewBstr(body()); });
  }

  template <class T, class Body>
  static HRESULT ValueResult(T* result, Body&& body) {
    if (result == nullptr) return E_POINTER;
    *result = T{};
    return Guarded([&] { *result = static_cast<T>(body()); });
  }

  // A member's failure as a dispatch exception, so that late-bound callers see
  // its number and description.
  static HRESULT ToException(HRESULT hr, EXCEPINFO* exception) {
    *exception = EXCEPINFO{};
    exception->scode = hr;
    ComRef<IErrorInfo> info;
    if (GetErrorInfo(0, info.Out()) == S_OK && info) {
      info->GetSource(&exception->bstrSource);
      info->GetDescription(&exception->bstrDescription);
    } else {
      exception->bstrSource = Bstr(std::wstring_view(kErrorSource)).Detach();  // the caller's now
    }
    return DISP_E_EXCEPTION;
  }

  ITypeInfo* TypeInfo() {
    if (!typeInfo_) typeInfo_ = LoadExtendTypeInfo();
    return typeInfo_.Get();
  }

  // A member that calls out (to the host's objects) or runs a modal loop
  // holds the object for the whole call: a message or call dispatched
  // meanwhile may release the caller's last reference, and the object, its
  // state's host objects with it, must outlive the call. The last reference
  // may go when the returned holder does; nothing of the object is touched
  // after that.
  ComRef<ExtendObject> HoldForCall() {
    AddRef();
    return ComRef<ExtendObject>(this);
  }

  // Destroyed in reverse order: the module count drops last, after the state
  // reference has released the thread's host objects.
  ModuleLock moduleLock_;
  LONG references_ = 1;
  ThreadStateRef state_;
  Extension extension_;
  ComRef<ITypeInfo> typeInfo_;
};

}  // namespace

HRESULT CreateExtendObject(REFIID iid, void** object) {
  ExtendObject* created = nullptr;
  const HRESULT hr = Guarded([&] { created = new ExtendObject(ModulePlatform()); });
  if (FAILED(hr)) return hr;
  // The creation's own reference goes when the call ends: the caller keeps the
  // one QueryInterface gave.
  const ComRef<ExtendObject> owner(created);
  return owner->QueryInterface(iid, object);
}

}  // namespace tallowen::com
