// The component's own module: its path found from an address inside it, and
// the numbers and comments of its version resource.
#include "platform/win32/win32_module.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "board/failure.h"

namespace tallowen {

namespace {

// Every missing version block or value is reported as FileNotFound with this text.
[[noreturn]] void FailNoVersion() {
  throw Failure(ErrorNumber::FileNotFound, "The module has no version information");
}

const wchar_t* Wide(const Text& t) {
  return reinterpret_cast<const wchar_t*>(t.c_str());
}

// The module's version resource, read from its file.
std::vector<std::uint8_t> VersionBlock() {
  // The module's path is looked up again and its file read afresh on each call. A size of 0 means
  // no version resource could be read.
  const Text path = OwnModulePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(Wide(path), &ignored);
  if (size == 0) FailNoVersion();
  std::vector<std::uint8_t> block(size);
  if (!GetFileVersionInfoW(Wide(path), 0, size, block.data())) FailNoVersion();
  return block;
}

}  // namespace

Text OwnModulePath() {
  HMODULE module = nullptr;
  // Using the address of this very function finds the DLL that holds the code, not the process's
  // executable. The reference count is left unchanged, so nothing has to be freed.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&OwnModulePath), &module)) {
    throw Failure(ErrorNumber::FileNotFound, "The module's file cannot be found");
  }
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // A result equal to the buffer size means the path was cut. The buffer doubles, 260 then 520
    // and so on, until the count is smaller.
    const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) throw Failure(ErrorNumber::FileNotFound, "The module's file cannot be found");
    if (n < buffer.size()) return Text(buffer.begin(), buffer.begin() + n);
    buffer.resize(buffer.size() * 2);
  }
}

Text Win32ModuleInfo::Folder() {
  Text path = OwnModulePath();
  const auto slash = path.find_last_of(u"\\/");
  // "C:\x\t.dll" gives "C:\x". A path with no separator gives empty text.
  path.resize(slash == Text::npos ? 0 : slash);
  return path;
}

VersionNumbers Win32ModuleInfo::Version() {
  std::vector<std::uint8_t> block = VersionBlock();
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    FailNoVersion();
  }
  // The high and low words give the four numbers in order: MS 0x00020003 and LS 0x00040005 give
  // 2.3.4.5.
  return VersionNumbers{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                        HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)};
}

Text Win32ModuleInfo::Comments() {
  std::vector<std::uint8_t> block = VersionBlock();
  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    FailNoVersion();
  }
  // Only the first translation is used. Language 0x1234 with code page 0x00AB builds
  // "\StringFileInfo\123400ab\Comments".
  wchar_t key[64];
  wsprintfW(key, L"\\StringFileInfo\\%04x%04x\\Comments", translations[0].language,
            translations[0].codePage);
  wchar_t* comments = nullptr;
  // A version block without a Comments string also fails as FileNotFound.
  if (!VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&comments), &length)) {
    FailNoVersion();
  }
  // The length counts the terminating NUL when there is one.
  Text text(reinterpret_cast<const char16_t*>(comments), length);
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

}  // namespace tallowen
