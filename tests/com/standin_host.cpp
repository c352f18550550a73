// A stand-in for the host browser's automation objects, for tests only (never
// shipped): corbelix.ferrowyn with a settable LumbrixDetail_SmartLink, and
// corbelix.lumbrix with URLEncode (form encoding of the code page 932 bytes),
// TempPath and RequestURL (a real HTTP download through WinINet). Both are
// reached by name through a hand-written IDispatch over a table of members.
//
// Test hooks, from the environment:
//   TALLOWEN_TEST_BASE_URL  every requested URL's scheme and host are replaced
//                           by this base (a loopback server of the test)
//   TALLOWEN_TEST_TEMP      the folder TempPath answers (default: GetTempPath)
//   TALLOWEN_TEST_HOST_LOG  a file that gets one line per RequestURL call, the
//                           rejected ones too
//   TALLOWEN_TEST_HOST_LIFE_LOG a file that gets a line when an object of
//                           either class is made or goes, naming the thread
//                           ("made corbelix.lumbrix on thread 42")
//   TALLOWEN_TEST_RELEASE_CALL the cookie (decimal) of an IDispatch in the
//                           global interface table: the last release of a
//                           corbelix.lumbrix object invokes its member 0, with
//                           no arguments, before the object goes; a call out
//                           of the host's apartment during a release, as a
//                           host may make one
//   TALLOWEN_TEST_SMARTLINK "1": LumbrixDetail_SmartLink starts true
//   TALLOWEN_TEST_HOST_FAULT every member of both objects fails, the way a
//                           troubled host fails: "disconnected" (the names
//                           cannot be looked up: RPC_E_DISCONNECTED),
//                           "unknown" (no such name), "refused" (the look-up
//                           fails with E_ACCESSDENIED and leaves error
//                           information in Japanese), "raise" (the call raises
//                           error 1001 with a Japanese description)
//
// RequestURL is as strict as the real host: (long window by reference, BSTR
// url by reference, BSTR, BSTR, BSTR file by reference, short); URLEncode
// takes (BSTR, short 1). Anything else, a window, URL or file passed by value
// too, is a type mismatch.
//
// No C++ exception leaves the DLL: every entry point runs its body through
// Guarded. The component's own ErrorOfCaughtException does not fit here: its
// error information names the component, and this stands in for the host.
#include <windows.h>

#include <oleauto.h>
#include <olectl.h>
#include <wininet.h>

#include <memory>
#include <new>
#include <string>

#include "platform/win32/win32_resources.h"

namespace {

using tallowen::Bstr;
using tallowen::ComRef;
using tallowen::Handle;
using tallowen::RegistryKey;
using tallowen::Variant;

const CLSID kFerrowynClsid = {
    0x7d46945b, 0x0fdd, 0x4605, {0xa5, 0x63, 0x94, 0xe5, 0xa5, 0x19, 0x6f, 0xad}};
const CLSID kLumbrixClsid = {
    0x34d6ad50, 0x3407, 0x4148, {0xb9, 0xc3, 0xfb, 0x84, 0x46, 0x34, 0xe6, 0xf1}};

LONG moduleReferences = 0;
LONG smartLink = -1;  // -1: not read from the environment yet

std::wstring Environment(const wchar_t* name) {
  wchar_t buffer[2048];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 2048);
  return n > 0 && n < 2048 ? std::wstring(buffer, n) : std::wstring();
}

bool SmartLinkValue() {
  if (InterlockedCompareExchange(&smartLink, 0, 0) == -1)
    InterlockedCompareExchange(&smartLink, Environment(L"TALLOWEN_TEST_SMARTLINK") == L"1", -1);
  return smartLink == 1;
}

// The one catch site: a body that throws (std::bad_alloc, from its texts)
// fails the call with E_OUTOFMEMORY, anything else with E_FAIL.
template <class Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT ReturnText(VARIANT* result, const std::wstring& text) {
  if (result == nullptr) return S_OK;
  Bstr copy{std::wstring_view(text)};
  if (!copy) return E_OUTOFMEMORY;
  VariantInit(result);
  result->vt = VT_BSTR;
  result->bstrVal = copy.Detach();  // the caller owns the result
  return S_OK;
}

// Argument i in natural order (IDispatch passes them last first).
VARIANT& Arg(DISPPARAMS* p, UINT i) {
  return p->rgvarg[p->cArgs - 1 - i];
}

// --- corbelix.ferrowyn ------------------------------------------------------

HRESULT SmartLinkMember(WORD kind, DISPPARAMS* p, VARIANT* result) {
  if (kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (p->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    Variant value;
    if (FAILED(VariantChangeType(value.Get(), &p->rgvarg[0], 0, VT_BOOL)))
      return DISP_E_TYPEMISMATCH;
    InterlockedExchange(&smartLink, value->boolVal != VARIANT_FALSE ? 1 : 0);
    return S_OK;
  }
  if (p->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  if (result != nullptr) {
    VariantInit(result);
    result->vt = VT_BOOL;
    result->boolVal = SmartLinkValue() ? VARIANT_TRUE : VARIANT_FALSE;
  }
  return S_OK;
}

// --- corbelix.lumbrix -------------------------------------------------------

HRESULT URLEncodeMember(WORD, DISPPARAMS* p, VARIANT* result) {
  if (p->cArgs != 2) return DISP_E_BADPARAMCOUNT;
  const VARIANT& value = Arg(p, 0);
  const VARIANT& mode = Arg(p, 1);
  if (value.vt != VT_BSTR || mode.vt != VT_I2 || mode.iVal != 1) return DISP_E_TYPEMISMATCH;
  const UINT length = SysStringLen(value.bstrVal);
  std::string bytes;
  if (length > 0) {
    const int n = WideCharToMultiByte(932, 0, value.bstrVal, static_cast<int>(length), nullptr, 0,
                                      nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(932, 0, value.bstrVal, static_cast<int>(length), bytes.data(), n, nullptr,
                        nullptr);
  }
  static const char kHex[] = "0123456789ABCDEF";
  std::wstring encoded;
  for (const unsigned char c : bytes) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      encoded += static_cast<wchar_t>(c);
    } else if (c == ' ') {
      encoded += L'+';
    } else {
      encoded += L'%';
      encoded += static_cast<wchar_t>(kHex[c >> 4]);
      encoded += static_cast<wchar_t>(kHex[c & 15]);
    }
  }
  return ReturnText(result, encoded);
}

HRESULT TempPathMember(WORD, DISPPARAMS* p, VARIANT* result) {
  if (p->cArgs != 0) return DISP_E_BADPARAMCOUNT;
  std::wstring folder = Environment(L"TALLOWEN_TEST_TEMP");
  if (folder.empty()) {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    folder.assign(buffer, n);
  }
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return ReturnText(result, folder);
}

// The URL with its scheme and host replaced by the test's base URL.
std::wstring MappedURL(const std::wstring& url) {
  const std::wstring base = Environment(L"TALLOWEN_TEST_BASE_URL");
  if (base.empty()) return url;
  const std::size_t scheme = url.find(L"://");
  if (scheme == std::wstring::npos) return url;
  const std::size_t path = url.find(L'/', scheme + 3);
  return base + (path == std::wstring::npos ? std::wstring(L"/") : url.substr(path));
}

// A WinINet handle, closed when it goes. WinINet's handles are its own, not
// kernel handles, and only this stand-in uses them: they stay out of the
// shared Handle.
struct InternetCloser {
  void operator()(HINTERNET handle) const { InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

bool Download(const std::wstring& url, const std::wstring& file) {
  const InternetHandle session(
      InternetOpenW(L"corbelix-standin", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  if (!session) return false;
  const InternetHandle request(InternetOpenUrlW(
      session.get(), url.c_str(), nullptr, 0,
      INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 0));
  if (!request) return false;
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                      &size, nullptr) ||
      status != 200) {
    return false;
  }
  std::string body;
  char chunk[8192];
  DWORD read = 0;
  while (InternetReadFile(request.get(), chunk, sizeof(chunk), &read) && read > 0)
    body.append(chunk, read);
  const Handle out(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.Valid()) return false;
  DWORD written = 0;
  return WriteFile(out.Get(), body.data(), static_cast<DWORD>(body.size()), &written, nullptr) &&
         written == body.size();
}

void LogTo(const wchar_t* variable, const std::wstring& line) {
  const std::wstring path = Environment(variable);
  if (path.empty()) return;
  const Handle log(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log.Valid()) return;
  const std::wstring text = line + L"\r\n";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                    nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), n,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(log.Get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

void Log(const std::wstring& line) {
  LogTo(L"TALLOWEN_TEST_HOST_LOG", line);
}

// The release call of TALLOWEN_TEST_RELEASE_CALL, when it is set; its result
// is the caller's business, not the release's.
void CallOnRelease() {
  const std::wstring cookie = Environment(L"TALLOWEN_TEST_RELEASE_CALL");
  if (cookie.empty()) return;
  ComRef<IGlobalInterfaceTable> table;
  if (FAILED(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IGlobalInterfaceTable, table.OutVoid()))) {
    return;
  }
  ComRef<IDispatch> target;
  if (FAILED(table->GetInterfaceFromGlobal(static_cast<DWORD>(std::stoul(cookie)), IID_IDispatch,
                                           target.OutVoid()))) {
    return;
  }
  DISPPARAMS none{};
  target->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, nullptr,
                 nullptr, nullptr);
}

// An object of class progId made or gone on the calling thread.
void LogLife(const wchar_t* what, const wchar_t* progId) {
  LogTo(L"TALLOWEN_TEST_HOST_LIFE_LOG", std::wstring(what) + L" " + progId + L" on thread " +
                                            std::to_wstring(GetCurrentThreadId()));
}

// An argument as the log shows it: "&" in front of one passed by reference,
// texts in double quotes, "?" for any other type.
std::wstring Shown(const VARIANT& v) {
  const std::wstring reference = (v.vt & VT_BYREF) ? L"&" : L"";
  switch (v.vt & ~VT_BYREF) {
    case VT_I2:
      return reference + std::to_wstring((v.vt & VT_BYREF) ? *v.piVal : v.iVal);
    case VT_I4:
      return reference + std::to_wstring((v.vt & VT_BYREF) ? *v.plVal : v.lVal);
    case VT_BSTR: {
      const BSTR text = (v.vt & VT_BYREF) ? *v.pbstrVal : v.bstrVal;
      return reference + L"\"" + std::wstring(text, SysStringLen(text)) + L"\"";
    }
    default:
      return reference + L"?";
  }
}

HRESULT RequestURLMember(WORD, DISPPARAMS* p, VARIANT* result) {
  if (p->cArgs != 6) return DISP_E_BADPARAMCOUNT;
  const VARIANT& window = Arg(p, 0);
  const VARIANT& url = Arg(p, 1);
  const VARIANT& second = Arg(p, 2);
  const VARIANT& third = Arg(p, 3);
  const VARIANT& file = Arg(p, 4);
  const VARIANT& last = Arg(p, 5);
  std::wstring call = L"RequestURL";
  for (UINT i = 0; i < 6; ++i) call += L" " + Shown(Arg(p, i));
  if (window.vt != (VT_I4 | VT_BYREF) || url.vt != (VT_BSTR | VT_BYREF) || second.vt != VT_BSTR ||
      third.vt != VT_BSTR || file.vt != (VT_BSTR | VT_BYREF) || last.vt != VT_I2) {
    Log(call + L" rejected: type mismatch");
    return DISP_E_TYPEMISMATCH;
  }
  Log(call);
  const std::wstring target(*url.pbstrVal, SysStringLen(*url.pbstrVal));
  const std::wstring path(*file.pbstrVal, SysStringLen(*file.pbstrVal));
  return ReturnText(result, Download(MappedURL(target), path) ? target : std::wstring());
}

// --- IDispatch by name ------------------------------------------------------

struct Member {
  const wchar_t* name;
  HRESULT (*call)(WORD kind, DISPPARAMS* params, VARIANT* result);
};

const Member kFerrowynMembers[] = {
    {L"LumbrixDetail_SmartLink", &SmartLinkMember},
};

const Member kLumbrixMembers[] = {
    {L"URLEncode", &URLEncodeMember},
    {L"TempPath", &TempPathMember},
    {L"RequestURL", &RequestURLMember},
};

// --- the troubled host ------------------------------------------------------

const wchar_t kRefusedDescription[] =
    L"\x30db\x30b9\x30c8\x304c\x547c\x3073\x51fa\x3057\x3092"
    L"\x62d2\x307f\x307e\x3057\x305f";  // ホストが呼び出しを拒みました
const wchar_t kRaisedDescription[] =
    L"\x30db\x30b9\x30c8\x306e\x5185\x90e8\x30a8\x30e9\x30fc\x3067\x3059";  // ホストの内部エラーです
constexpr WORD kRaisedNumber = 1001;

std::wstring Fault() {
  return Environment(L"TALLOWEN_TEST_HOST_FAULT");
}

// Leaves error information for the calling thread, as a host object does.
void LeaveErrorInfo(const wchar_t* description) {
  ComRef<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.Out()))) return;
  create->SetGUID(IID_IDispatch);
  create->SetSource(const_cast<LPOLESTR>(L"corbelix"));
  create->SetDescription(const_cast<LPOLESTR>(description));
  ComRef<IErrorInfo> info;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.OutVoid())))
    SetErrorInfo(0, info.Get());
}

class NamedDispatch final : public IDispatch, public ISupportErrorInfo {
 public:
  NamedDispatch(const wchar_t* progId, const Member* members, UINT count)
      : progId_(progId), members_(members), count_(count) {
    InterlockedIncrement(&moduleReferences);
    LogLife(L"made", progId_);
  }
  ~NamedDispatch() {
    LogLife(L"gone", progId_);
    InterlockedDecrement(&moduleReferences);
  }

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *object = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualIID(iid, IID_ISupportErrorInfo)) {
      *object = static_cast<ISupportErrorInfo*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override {
    return IsEqualIID(iid, IID_IDispatch) ? S_OK : S_FALSE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) {
      if (members_ == kLumbrixMembers) Guarded([] { return CallOnRelease(), S_OK; });
      delete this;
    }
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
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (names == nullptr || ids == nullptr) return E_POINTER;
    return Guarded([&] { return IDsOfNames(names, count, ids); });
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD kind, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT*) override {
    if (id < 1 || static_cast<UINT>(id) > count_) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr) return E_INVALIDARG;
    return Guarded([&] {
      if (Fault() == L"raise" && exception != nullptr) return Raise(exception);
      return members_[id - 1].call(kind, params, result);
    });
  }

 private:
  HRESULT IDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) const {
    const std::wstring fault = Fault();
    if (fault == L"disconnected") return RPC_E_DISCONNECTED;
    if (fault == L"unknown") return DISP_E_UNKNOWNNAME;
    if (fault == L"refused") {
      LeaveErrorInfo(kRefusedDescription);
      return E_ACCESSDENIED;
    }
    HRESULT hr = S_OK;
    for (UINT n = 0; n < count; ++n) {
      ids[n] = DISPID_UNKNOWN;
      if (n > 0) {
        hr = DISP_E_UNKNOWNNAME;  // members take no named arguments
        continue;
      }
      for (UINT i = 0; i < count_; ++i)
        if (lstrcmpiW(names[n], members_[i].name) == 0) ids[n] = static_cast<DISPID>(i + 1);
      if (ids[n] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }

  // Raises error kRaisedNumber; the caller owns the texts of the exception.
  static HRESULT Raise(EXCEPINFO* exception) {
    *exception = EXCEPINFO{};
    exception->wCode = kRaisedNumber;
    exception->bstrSource = Bstr(std::wstring_view(L"corbelix")).Detach();
    exception->bstrDescription = Bstr(std::wstring_view(kRaisedDescription)).Detach();
    return DISP_E_EXCEPTION;
  }

  const wchar_t* progId_;
  const Member* members_;
  UINT count_;
  LONG references_ = 1;
};

class Factory final : public IClassFactory {
 public:
  Factory(const wchar_t* progId, const Member* members, UINT count)
      : progId_(progId), members_(members), count_(count) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override {
    InterlockedIncrement(&moduleReferences);
    return 2;
  }
  STDMETHODIMP_(ULONG) Release() override {
    InterlockedDecrement(&moduleReferences);
    return 1;
  }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // The creation's own reference goes when the call ends: the caller keeps
    // the one QueryInterface gave.
    const ComRef<NamedDispatch> created(new (std::nothrow)
                                            NamedDispatch(progId_, members_, count_));
    if (!created) return E_OUTOFMEMORY;
    return created->QueryInterface(iid, object);
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&moduleReferences);
    else
      InterlockedDecrement(&moduleReferences);
    return S_OK;
  }

 private:
  const wchar_t* progId_;
  const Member* members_;
  UINT count_;
};

Factory ferrowynFactory(L"corbelix.ferrowyn", kFerrowynMembers, 1);
Factory lumbrixFactory(L"corbelix.lumbrix", kLumbrixMembers, 3);

struct ClassEntry {
  const CLSID* clsid;
  const wchar_t* progId;
  Factory* factory;
};

const ClassEntry kClasses[] = {
    {&kFerrowynClsid, L"corbelix.ferrowyn", &ferrowynFactory},
    {&kLumbrixClsid, L"corbelix.lumbrix", &lumbrixFactory},
};

std::wstring ModulePath() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&ModulePath), &module);
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  return std::wstring(path, n);
}

bool SetText(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  RegistryKey handle;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                      handle.Out(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  return RegSetValueExW(handle.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::wstring GuidText(const GUID& guid) {
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  for (const ClassEntry& entry : kClasses)
    if (IsEqualCLSID(clsid, *entry.clsid)) return entry.factory->QueryInterface(iid, object);
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return InterlockedCompareExchange(&moduleReferences, 0, 0) == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  return Guarded([] {
    const std::wstring module = ModulePath();
    for (const ClassEntry& entry : kClasses) {
      const std::wstring clsid = L"Software\\Classes\\CLSID\\" + GuidText(*entry.clsid);
      const std::wstring progId = L"Software\\Classes\\" + std::wstring(entry.progId);
      if (!SetText(clsid, nullptr, entry.progId) ||
          !SetText(clsid + L"\\InprocServer32", nullptr, module) ||
          !SetText(clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment") ||
          !SetText(clsid + L"\\ProgID", nullptr, entry.progId) ||
          !SetText(progId, nullptr, entry.progId) ||
          !SetText(progId + L"\\CLSID", nullptr, GuidText(*entry.clsid))) {
        return SELFREG_E_CLASS;
      }
    }
    return S_OK;
  });
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return Guarded([] {
    for (const ClassEntry& entry : kClasses) {
      RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                     (L"Software\\Classes\\CLSID\\" + GuidText(*entry.clsid)).c_str());
      RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                     (L"Software\\Classes\\" + std::wstring(entry.progId)).c_str());
    }
    return S_OK;
  });
}
