// The one error style at the COM boundary, and RAII for BSTRs and COM
// pointers. Every member of extend runs its body through Guarded: a Failure
// becomes the automation error of its number with error information, any
// other exception a generic failure; no C++ exception crosses COM.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <new>
#include <string>
#include <utility>

#include "board/failure.h"
#include "board/text.h"

namespace tallowen::com {

// The component's name in error information.
inline constexpr wchar_t kErrorSource[] = L"tallowen.extend";

// The text of a BSTR argument; a null BSTR is the empty text.
inline TextView ViewOf(BSTR b) {
  return TextView(reinterpret_cast<const char16_t*>(b), b == nullptr ? 0 : SysStringLen(b));
}

// A new BSTR holding t; throws std::bad_alloc when there is no memory.
BSTR NewBstr(TextView t);

// The HRESULT of a failure: the automation error of its number
// (0x800A0000 | number); a failure that carries a whole HRESULT of another
// facility (a host object's error passed on) keeps it.
HRESULT HResultOf(const Failure& failure);

// Sets the thread's error information (source kErrorSource, description) and
// gives hr back.
HRESULT RaiseError(HRESULT hr, const std::string& utf8Description) noexcept;

// Clears the thread's error information, as a successful call must.
void ClearError() noexcept;

template <class Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    body();
    ClearError();
    return S_OK;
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

// An owned reference to a COM object.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* p) : p_(p) {}  // takes over a reference
  ~ComRef() {
    if (p_ != nullptr) p_->Release();
  }
  ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComRef& operator=(ComRef&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T** Out() { return &p_; }  // for a call that hands out a new reference into an empty ComRef
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace tallowen::com
