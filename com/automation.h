// The one error style at the COM boundary. Every entry point runs its body
// through Guarded, or turns what it caught with ErrorOfCaughtException: a
// Failure becomes the automation error of its number with error information,
// any other exception a generic failure; no C++ exception crosses COM.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>

#include "board/failure.h"
#include "board/text.h"
#include "platform/win32/win32_resources.h"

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

// The exception being handled as an HRESULT with error information; call it
// only inside a catch block. A Failure gives its automation error,
// std::bad_alloc E_OUTOFMEMORY, anything else E_FAIL.
HRESULT ErrorOfCaughtException() noexcept;

template <class Body>
HRESULT Guarded(Body&& body) noexcept {
  try {
    body();
    ClearError();
    return S_OK;
  } catch (...) {
    return ErrorOfCaughtException();
  }
}

}  // namespace tallowen::com
