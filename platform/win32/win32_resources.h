// The one home of owned Windows resources: COM pointers, BSTRs, VARIANTs,
// kernel handles and registry keys, each released when its owner goes; and the
// arguments of a late-bound call, which borrow them. Used by the Windows
// platform layer, the COM shell and the COM tests alike.
#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowen {

// An owned reference to a COM object. Out() releases what it held, so that a
// call handing out a new reference never leaks the old one.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  explicit ComRef(T* p) : p_(p) {}  // takes over a reference
  ~ComRef() { Reset(); }
  ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComRef& operator=(ComRef&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  // Gives up the reference without releasing it.
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
  }

 private:
  T* p_ = nullptr;
};

// An owned BSTR. A copy that cannot be allocated is null: the caller decides
// which failure that is.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view text)
      : b_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                             static_cast<UINT>(text.size()))) {}
  explicit Bstr(std::wstring_view text)
      : b_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
  ~Bstr() { SysFreeString(b_); }
  Bstr(Bstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
  Bstr& operator=(Bstr&& o) noexcept {
    std::swap(b_, o.b_);
    return *this;
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR Get() const { return b_; }
  BSTR* Out() {
    SysFreeString(std::exchange(b_, nullptr));
    return &b_;
  }
  BSTR* Slot() { return &b_; }  // for a by-reference argument the callee may replace
  BSTR Detach() { return std::exchange(b_, nullptr); }
  // Takes over a BSTR that a callee handed out (in an EXCEPINFO, say).
  static Bstr Adopt(BSTR owned) {
    Bstr b;
    b.b_ = owned;
    return b;
  }
  std::wstring WideText() const { return {b_, b_ == nullptr ? 0 : SysStringLen(b_)}; }
  // The text; a null BSTR is the empty text.
  std::u16string_view View() const {
    return {reinterpret_cast<const char16_t*>(b_), b_ == nullptr ? 0 : SysStringLen(b_)};
  }
  explicit operator bool() const { return b_ != nullptr; }

 private:
  BSTR b_ = nullptr;
};

// An owned VARIANT, cleared when it goes; Out() clears it first.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  ~Variant() { VariantClear(&v_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  VARIANT* operator->() { return &v_; }
  VARIANT* Get() { return &v_; }
  VARIANT* Out() {
    VariantClear(&v_);
    return &v_;
  }

 private:
  VARIANT v_;
};

// The arguments of one late-bound call (IDispatch::Invoke), given in their
// natural order, first argument first. Each is a value or, through a pointer,
// the caller's variable passed by reference, which the callee may replace.
// They own nothing: a BSTR stays its owner's (a Bstr's Get() or Slot()).
class Arguments {
 public:
  template <class... T>
  explicit Arguments(T... arguments) {
    (Add(arguments), ...);
  }

  void Add(SHORT value) { Next(VT_I2).iVal = value; }
  void Add(LONG value) { Next(VT_I4).lVal = value; }
  void Add(BSTR value) { Next(VT_BSTR).bstrVal = value; }
  void Add(LONG* variable) { Next(VT_I4 | VT_BYREF).plVal = variable; }
  void Add(BSTR* variable) { Next(VT_BSTR | VT_BYREF).pbstrVal = variable; }
  void Add(VARIANT* variable) { Next(VT_VARIANT | VT_BYREF).pvarVal = variable; }

  // The arguments as IDispatch::Invoke takes them: last first.
  DISPPARAMS Params() {
    return {reversed_.data(), nullptr, static_cast<UINT>(reversed_.size()), 0};
  }

 private:
  VARIANT& Next(VARTYPE type) {
    VARIANT& v = *reversed_.emplace(reversed_.begin());
    VariantInit(&v);
    v.vt = type;
    return v;
  }

  std::vector<VARIANT> reversed_;
};

// An owned kernel handle; both INVALID_HANDLE_VALUE and null mean none.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Closes now, reporting a failure that may show only here.
  bool Close() {
    if (!Valid()) return true;
    return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// An owned registry key.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  HKEY Get() const { return key_; }
  HKEY* Out() {
    if (key_ != nullptr) RegCloseKey(std::exchange(key_, nullptr));
    return &key_;
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace tallowen
