// Late-bound calls on the host's automation objects. Every failure of the
// host becomes a Failure with the automation error number a late-bound
// caller would see: 429 when the object cannot be created, 438 for an unknown
// member, the callee's own number and description when it raised one, and the
// host's own result (a disconnected host, say) for any other failure.
#include "platform/win32/win32_host.h"

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <utility>

#include "board/failure.h"
#include "platform/win32/win32_resources.h"

namespace tallowen {

namespace {

// A member's or ProgID's name as failures carry it.
std::string NameOf(const wchar_t* name) {
  return ToUtf8(reinterpret_cast<const char16_t*>(name));
}

// The host's texts, Japanese ones too, in the UTF-8 that failures carry.
std::string Utf8Of(const Bstr& text) {
  return ToUtf8(text.View());
}

std::string HexOf(HRESULT hr) {
  char buffer[16];
  wsprintfA(buffer, "0x%08lX", static_cast<unsigned long>(hr));
  return buffer;
}

// A late-bound caller's error number for a failing HRESULT: errors raised as
// automation errors keep their number; the few dispatch errors that have a
// number of their own take it; any other HRESULT is the number itself.
ErrorNumber NumberOf(HRESULT hr) {
  if (HRESULT_FACILITY(hr) == FACILITY_CONTROL) return static_cast<ErrorNumber>(HRESULT_CODE(hr));
  switch (hr) {
    case DISP_E_MEMBERNOTFOUND:
    case DISP_E_UNKNOWNNAME:
      return ErrorNumber::ObjectDoesNotSupport;
    case DISP_E_TYPEMISMATCH:
      return ErrorNumber::TypeMismatch;
    case DISP_E_OVERFLOW:
      return ErrorNumber::Overflow;
    case E_OUTOFMEMORY:
      return ErrorNumber::OutOfMemory;
    default:
      return static_cast<ErrorNumber>(hr);
  }
}

[[noreturn]] void FailWith(HRESULT hr, const std::string& what) {
  const ErrorNumber number = NumberOf(hr);
  if (static_cast<int>(number) > 0 && static_cast<int>(number) <= 0xFFFF)
    throw Failure(number, DescriptionOf(number) + " (" + what + ")");
  throw Failure(number, "Automation error " + HexOf(hr) + " (" + what + ")");
}

// A copy of t for the host; a copy that cannot be made fails as out of memory.
Bstr HostText(TextView t) {
  Bstr text(t);
  if (!text) throw Failure(ErrorNumber::OutOfMemory);
  return text;
}

// An automation object held by its IDispatch and called by member name.
class LateBound {
 public:
  explicit LateBound(ComRef<IDispatch> object) : object_(std::move(object)) {}
  LateBound(const LateBound&) = delete;
  LateBound& operator=(const LateBound&) = delete;

  // Lets go of the reference without a call into the object.
  void Abandon() noexcept { object_.Detach(); }

  static ComRef<IDispatch> Create(const wchar_t* progId) {
    const std::string name = NameOf(progId);
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    if (FAILED(hr)) {
      throw Failure(ErrorNumber::CannotCreateObject,
                    DescriptionOf(ErrorNumber::CannotCreateObject) + " (" + name + ")");
    }
    ComRef<IDispatch> object;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, object.OutVoid());
    if (FAILED(hr)) {
      throw Failure(
          ErrorNumber::CannotCreateObject,
          DescriptionOf(ErrorNumber::CannotCreateObject) + " (" + name + ", " + HexOf(hr) + ")");
    }
    return object;
  }

  // Calls member with the arguments and gives the result.
  void Call(const wchar_t* member, WORD kind, Arguments args, VARIANT* result) {
    const std::string name = NameOf(member);
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
    // Error information left over from earlier calls must not pass for the host's.
    SetErrorInfo(0, nullptr);
    HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) FailFromHost(hr, name);

    DISPPARAMS params = args.Params();
    EXCEPINFO exception{};
    UINT argError = 0;
    hr = object_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, &exception,
                         &argError);
    if (hr == DISP_E_EXCEPTION) {
      if (exception.pfnDeferredFillIn != nullptr) exception.pfnDeferredFillIn(&exception);
      const HRESULT raised = exception.scode != 0
                                 ? exception.scode
                                 : MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, exception.wCode);
      const Bstr source = Bstr::Adopt(exception.bstrSource);
      const Bstr helpFile = Bstr::Adopt(exception.bstrHelpFile);
      const std::string description = Utf8Of(Bstr::Adopt(exception.bstrDescription));
      const ErrorNumber number = NumberOf(raised);
      if (!description.empty()) throw Failure(number, description);
      FailWith(raised, name);
    }
    if (FAILED(hr)) FailFromHost(hr, name);
  }

  // A failure that the host reported by its result alone: its own description
  // when it left one for this thread, as a late-bound caller reads it.
  [[noreturn]] void FailFromHost(HRESULT hr, const std::string& name) {
    const std::string description = ErrorInfoDescription();
    if (!description.empty()) throw Failure(NumberOf(hr), description);
    FailWith(hr, name);
  }

  // The description of the error information the object left, when it says
  // that its dispatch interface leaves any.
  std::string ErrorInfoDescription() {
    ComRef<ISupportErrorInfo> support;
    if (FAILED(object_->QueryInterface(IID_ISupportErrorInfo, support.OutVoid()))) return {};
    if (support->InterfaceSupportsErrorInfo(IID_IDispatch) != S_OK) return {};
    ComRef<IErrorInfo> info;
    if (GetErrorInfo(0, info.Out()) != S_OK || !info) return {};
    Bstr description;
    if (FAILED(info->GetDescription(description.Out()))) return {};
    return Utf8Of(description);
  }

  Text CallForText(const wchar_t* member, WORD kind, Arguments args) {
    Variant result;
    Call(member, kind, std::move(args), result.Get());
    const HRESULT hr = VariantChangeType(result.Get(), result.Get(), 0, VT_BSTR);
    if (FAILED(hr)) FailWith(hr, NameOf(member));
    return Text(reinterpret_cast<const char16_t*>(result->bstrVal), SysStringLen(result->bstrVal));
  }

 private:
  ComRef<IDispatch> object_;
};

constexpr WORD kRead = DISPATCH_METHOD | DISPATCH_PROPERTYGET;

class Win32AppObject : public AppObject {
 public:
  explicit Win32AppObject(ComRef<IDispatch> object) : object_(std::move(object)) {}

  void Abandon() noexcept { object_.Abandon(); }

  bool LumbrixDetailSmartLink() override {
    Variant value;
    object_.Call(L"LumbrixDetail_SmartLink", kRead, Arguments(), value.Get());
    const HRESULT hr = VariantChangeType(value.Get(), value.Get(), 0, VT_BOOL);
    if (FAILED(hr)) FailWith(hr, "LumbrixDetail_SmartLink");
    return value->boolVal != VARIANT_FALSE;
  }

 private:
  LateBound object_;
};

class Win32BrowserObject : public BrowserObject {
 public:
  explicit Win32BrowserObject(ComRef<IDispatch> object) : object_(std::move(object)) {}

  void Abandon() noexcept { object_.Abandon(); }

  Text URLEncode(TextView value, Int16 mode) override {
    const Bstr text = HostText(value);
    return object_.CallForText(L"URLEncode", kRead, Arguments(text.Get(), mode));
  }

  Text TempPath() override { return object_.CallForText(L"TempPath", kRead, Arguments()); }

  Text RequestURL(std::int32_t window, Text& url, TextView second, TextView third, Text& file,
                  Int16 last) override {
    // The window, the URL and the file go by reference, as a script passes its
    // variables; the host relies on that.
    LONG windowRef = window;
    Bstr urlRef = HostText(url);
    const Bstr secondText = HostText(second);
    const Bstr thirdText = HostText(third);
    Bstr fileRef = HostText(file);
    Text result = object_.CallForText(L"RequestURL", kRead,
                                      Arguments(&windowRef, urlRef.Slot(), secondText.Get(),
                                                thirdText.Get(), fileRef.Slot(), last));
    // The callee may replace what it was given by reference.
    url = Text(urlRef.View());
    file = Text(fileRef.View());
    return result;
  }

 private:
  LateBound object_;
};

}  // namespace

std::unique_ptr<AppObject> Win32HostObjects::CreateAppObject() {
  return std::make_unique<Win32AppObject>(LateBound::Create(L"corbelix.ferrowyn"));
}

std::unique_ptr<BrowserObject> Win32HostObjects::CreateBrowserObject() {
  return std::make_unique<Win32BrowserObject>(LateBound::Create(L"corbelix.lumbrix"));
}

void AbandonHostObject(std::unique_ptr<AppObject> object) noexcept {
  if (auto* own = dynamic_cast<Win32AppObject*>(object.get())) own->Abandon();
}

void AbandonHostObject(std::unique_ptr<BrowserObject> object) noexcept {
  if (auto* own = dynamic_cast<Win32BrowserObject*>(object.get())) own->Abandon();
}

}  // namespace tallowen
