// Registration as a table: every key and value that registering writes, under
// the machine's classes (regsvr32) or the current user's classes (regsvr32 /n
// /i:user). Unregistering deletes the table's keys, deepest first, and leaves
// any key that still holds keys of others; keys already gone are fine; a key
// that cannot be deleted fails it. Only this module's registration is
// removed: where the class names another DLL (another installation's, or a
// copy left behind by one), unregistering this one leaves every key alone.
#include <windows.h>

#include <oleauto.h>

#include <cwchar>
#include <string>
#include <vector>

#include "com/automation.h"
#include "com/module_runtime.h"
#include "platform/win32/win32_module.h"
#include "tallowen_h.h"

namespace tallowen::com {

namespace {

// Placeholders in the table, filled in for this module.
//   $CLSID $LIBID $IID   the identifiers of the type library
//   $MODULE $FOLDER      the module's path and folder
//   $BITS                win32 or win64, the type library's platform
struct RegistryEntry {
  const wchar_t* key;
  const wchar_t* name;   // nullptr: the key's default value
  const wchar_t* value;  // nullptr: the key alone
};

// The proxy of dual interfaces, served from the registered type library.
#define TALLOWEN_AUTOMATION_PROXY L"{00020424-0000-0000-C000-000000000046}"

const RegistryEntry kEntries[] = {
    // The containers: a user's classes may not have them yet; removed again
    // only when nothing else is left in them.
    {L"CLSID", nullptr, nullptr},
    {L"TypeLib", nullptr, nullptr},
    {L"Interface", nullptr, nullptr},
    {L"CLSID\\$CLSID", nullptr, L"extend"},
    {L"CLSID\\$CLSID\\InprocServer32", nullptr, L"$MODULE"},
    {L"CLSID\\$CLSID\\InprocServer32", L"ThreadingModel", L"Apartment"},
    {L"CLSID\\$CLSID\\ProgID", nullptr, L"tallowen.extend"},
    {L"CLSID\\$CLSID\\TypeLib", nullptr, L"$LIBID"},
    {L"CLSID\\$CLSID\\Version", nullptr, L"1.1"},
    {L"tallowen.extend", nullptr, L"extend"},
    {L"tallowen.extend\\CLSID", nullptr, L"$CLSID"},
    {L"TypeLib\\$LIBID", nullptr, nullptr},
    {L"TypeLib\\$LIBID\\1.1", nullptr, L"tallowen"},
    {L"TypeLib\\$LIBID\\1.1\\0", nullptr, nullptr},
    {L"TypeLib\\$LIBID\\1.1\\0\\$BITS", nullptr, L"$MODULE"},
    {L"TypeLib\\$LIBID\\1.1\\FLAGS", nullptr, L"0"},
    {L"TypeLib\\$LIBID\\1.1\\HELPDIR", nullptr, L"$FOLDER"},
    {L"Interface\\$IID", nullptr, L"_extend"},
    {L"Interface\\$IID\\ProxyStubClsid", nullptr, TALLOWEN_AUTOMATION_PROXY},
    {L"Interface\\$IID\\ProxyStubClsid32", nullptr, TALLOWEN_AUTOMATION_PROXY},
    {L"Interface\\$IID\\TypeLib", nullptr, L"$LIBID"},
    {L"Interface\\$IID\\TypeLib", L"Version", L"1.1"},
};

enum class Scope { Machine, User };

HKEY RootOf(Scope scope) {
  return scope == Scope::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

constexpr wchar_t kClasses[] = L"Software\\Classes\\";

std::wstring GuidText(const GUID& guid) {
  wchar_t text[40];
  StringFromGUID2(guid, text, 40);
  return text;
}

std::wstring Replace(std::wstring text, const std::wstring& from, const std::wstring& to) {
  for (std::size_t at = text.find(from); at != std::wstring::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class Placeholders {
 public:
  Placeholders() {
    const Text path = OwnModulePath();
    module_.assign(path.begin(), path.end());
    folder_ = module_.substr(0, module_.find_last_of(L'\\'));
  }

  const std::wstring& Module() const { return module_; }

  std::wstring Fill(const wchar_t* pattern) const {
    std::wstring text = pattern;
    text = Replace(text, L"$CLSID", GuidText(CLSID_extend));
    text = Replace(text, L"$LIBID", GuidText(LIBID_tallowen));
    text = Replace(text, L"$IID", GuidText(IID__extend));
    text = Replace(text, L"$MODULE", module_);
    text = Replace(text, L"$FOLDER", folder_);
    text = Replace(text, L"$BITS", sizeof(void*) == 8 ? L"win64" : L"win32");
    return text;
  }

 private:
  std::wstring module_;
  std::wstring folder_;
};

// Windows refuses to delete a key that still has subkeys with access denied:
// such a container still holds keys of other programs and stays. Any other
// refusal (a key the caller may not delete) is a failure.
bool StillHoldsKeys(HKEY root, const std::wstring& key) {
  RegistryKey handle;
  const LSTATUS status =
      RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, handle.Out());
  if (status != ERROR_SUCCESS) return false;
  DWORD subkeys = 0;
  return RegQueryInfoKeyW(handle.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
         subkeys > 0;
}

// The long form of a path when its file exists, otherwise the path itself: a
// module may be loaded, and so registered, through a short (8.3) name.
std::wstring LongPath(const std::wstring& path) {
  const DWORD size = GetLongPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetLongPathNameW(path.c_str(), full.data(), size);
  if (length == 0 || length >= size) return path;
  full.resize(length);
  return full;
}

// Whether the default value of key names a module other than module. A key
// or value that is not there names none.
bool NamesAnotherModule(HKEY root, const std::wstring& key, const std::wstring& module) {
  DWORD bytes = 0;
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return false;
  }
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS) {
    return false;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  const std::wstring theirs = LongPath(value);
  const std::wstring ours = LongPath(module);
  return CompareStringOrdinal(theirs.c_str(), static_cast<int>(theirs.size()), ours.c_str(),
                              static_cast<int>(ours.size()), TRUE) != CSTR_EQUAL;
}

// Deletes every key of the table it can; returns the first failure.
HRESULT Unregister(Scope scope) {
  const Placeholders placeholders;
  if (NamesAnotherModule(RootOf(scope),
                         kClasses + placeholders.Fill(L"CLSID\\$CLSID\\InprocServer32"),
                         placeholders.Module())) {
    return S_OK;
  }
  HRESULT result = S_OK;
  for (std::size_t i = std::size(kEntries); i-- > 0;) {
    const std::wstring key = kClasses + placeholders.Fill(kEntries[i].key);
    const LSTATUS status = RegDeleteKeyW(RootOf(scope), key.c_str());
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) continue;
    if (status == ERROR_ACCESS_DENIED && StillHoldsKeys(RootOf(scope), key)) continue;
    if (SUCCEEDED(result)) result = HRESULT_FROM_WIN32(status);
  }
  return result;
}

// The embedded type library must load before anything points at it.
HRESULT CheckTypeLibrary() {
  const Text path = OwnModulePath();
  ComRef<ITypeLib> library;
  return LoadTypeLibEx(reinterpret_cast<const OLECHAR*>(path.c_str()), REGKIND_NONE, library.Out());
}

HRESULT Register(Scope scope) {
  HRESULT hr = CheckTypeLibrary();
  if (FAILED(hr)) return hr;
  const Placeholders placeholders;
  for (const RegistryEntry& entry : kEntries) {
    const std::wstring key = kClasses + placeholders.Fill(entry.key);
    LSTATUS status;
    {
      RegistryKey handle;
      status = RegCreateKeyExW(RootOf(scope), key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                               handle.Out(), nullptr);
      if (status == ERROR_SUCCESS && entry.value != nullptr) {
        const std::wstring value = placeholders.Fill(entry.value);
        status = RegSetValueExW(handle.Get(), entry.name, 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
      }
    }
    if (status != ERROR_SUCCESS) {
      Unregister(scope);
      return HRESULT_FROM_WIN32(status);
    }
  }
  return S_OK;
}

// Registration calls may run out of memory building key names; like every
// entry point, they start the run-time first.
template <class Body>
HRESULT Safely(Body&& body) noexcept {
  if (const HRESULT hr = PrepareRunTime(); FAILED(hr)) return hr;
  try {
    return body();
  } catch (...) {
    return ErrorOfCaughtException();
  }
}

}  // namespace

}  // namespace tallowen::com

using tallowen::com::Safely;
using tallowen::com::Scope;

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
  return Safely([] { return tallowen::com::Register(Scope::Machine); });
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
  return Safely([] { return tallowen::com::Unregister(Scope::Machine); });
}

// regsvr32 /n /i:user installs for the current user alone; regsvr32 /u /n
// /i:user removes that installation. Any other command line means the
// machine.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR commandLine) {
  const Scope scope =
      commandLine != nullptr && lstrcmpiW(commandLine, L"user") == 0 ? Scope::User : Scope::Machine;
  return Safely(
      [&] { return install ? tallowen::com::Register(scope) : tallowen::com::Unregister(scope); });
}
