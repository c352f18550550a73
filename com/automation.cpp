// Automation errors at the COM boundary.
#include "com/automation.h"

#include <oleauto.h>

#include <new>

#include "tallowen_h.h"

namespace tallowen::com {

namespace {

std::wstring WideOf(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call measures the wide length, the second fills the string.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

}  // namespace

BSTR NewBstr(TextView t) {
  Bstr b(t);
  // A failed allocation surfaces as std::bad_alloc, which the boundary reports as E_OUTOFMEMORY.
  if (!b) throw std::bad_alloc();
  return b.Detach();
}

HRESULT HResultOf(const Failure& failure) {
  const int code = failure.Code();
  // A negative code already is a whole HRESULT and passes through unchanged.
  if (code < 0) return static_cast<HRESULT>(code);
  // File not found, number 53, gives 0x800A0035.
  return MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, code & 0xFFFF);
}

HRESULT RaiseError(HRESULT hr, const std::string& utf8Description) noexcept {
  try {
    ComRef<ICreateErrorInfo> create;
    // Without an error object the HRESULT is still returned, with no description.
    if (FAILED(CreateErrorInfo(create.Out()))) return hr;
    const std::wstring description = WideOf(utf8Description);
    create->SetGUID(IID__extend);
    create->SetSource(const_cast<LPOLESTR>(kErrorSource));
    create->SetDescription(const_cast<LPOLESTR>(description.c_str()));
    ComRef<IErrorInfo> info;
    if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(info.Out()))))
      SetErrorInfo(0, info.Get());
  } catch (...) {
    // Without memory for the description the HRESULT alone still tells the failure.
  }
  return hr;
}

HRESULT ErrorOfCaughtException() noexcept {
  try {
    // Rethrows the exception being handled so it can be sorted by type; with none being handled,
    // this calls std::terminate.
    throw;
  } catch (const Failure& failure) {
    return RaiseError(HResultOf(failure), failure.what());
  } catch (const std::bad_alloc&) {
    return RaiseError(E_OUTOFMEMORY, DescriptionOf(ErrorNumber::OutOfMemory));
  } catch (const std::exception& e) {
    return RaiseError(E_FAIL, e.what());
  } catch (...) {
    return RaiseError(E_FAIL, "Unexpected failure");
  }
}

void ClearError() noexcept {
  // Stops a later caller from reading the description of an earlier failure after a success.
  SetErrorInfo(0, nullptr);
}

}  // namespace tallowen::com
