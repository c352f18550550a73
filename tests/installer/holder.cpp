// Holds something the setup program needs, as other programs on a user's
// machine do, until the test lets go:
//   holder open FILE READY    FILE open without delete sharing (a scanner):
//                             it can be neither renamed nor deleted
//   holder load FILE READY    FILE loaded as a DLL (a running host): it can be
//                             renamed, not deleted
//   holder mutex NAME READY   the named mutex (another setup running)
// It creates the file READY once it holds, and lets go when READY is
// deleted, or after five minutes (exit 2, so that a test never hangs).
//   holder deny KEY write     KEY (under HKEY_CURRENT_USER) refuses everyone
//                             the setting of values
//   holder deny KEY read      ... the reading of values and subkeys
//   holder allow KEY          KEY allows everyone everything again
//   holder next               clicks the default button (next, install,
//                             finish; OK, else the default one, of a message)
//                             of the setup's window on this desktop; exit 2
//                             while that button is disabled
//   holder cancel             the same for the Cancel button (a page the
//                             setup stopped on leaves only that one)
//   holder controls           prints every visible control of that window,
//                             one a line in UTF-8: its class (a button's
//                             kind too), "disabled" where it is, its text
//   holder settext TEXT       sets the text of the first edit box of the
//                             page shown in that window (the folder page's
//                             folder), as typing it would
//   holder run COMMAND-LINE   runs the program of the rest of its command
//                             line, waits for it and prints its exit code
//                             whole: Wine hands a process's exit code to
//                             Linux, whose exit status keeps only the low 8
//                             bits (3010 would read 194)
// Exit 1 when it cannot do what it was asked.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int Hold(const wchar_t* ready) {
  // Wine starts its desktop process for the first program on the desktop,
  // and that process inherits the program's output: here, not in the setup
  // that the test waits for, so that the setup's output ends with it.
  GetDesktopWindow();
  const HANDLE marker = CreateFileW(ready, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(marker);
  for (int i = 0; i < 3000; ++i) {
    if (GetFileAttributesW(ready) == INVALID_FILE_ATTRIBUTES) return 0;
    Sleep(100);
  }
  std::fprintf(stderr, "holder: READY was not deleted within five minutes\n");
  return 2;
}

// An access denied to everyone before all is allowed; no DACL at all allows
// everything.
int SetKeyAccess(const wchar_t* key, const wchar_t* denied) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, WRITE_DAC, &handle) != ERROR_SUCCESS) return 1;
  SECURITY_DESCRIPTOR descriptor;
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  alignas(DWORD) unsigned char buffer[256];
  ACL* acl = reinterpret_cast<ACL*>(buffer);
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  bool built = true;
  if (denied != nullptr) {
    const DWORD mask = std::wcscmp(denied, L"write") == 0
                           ? KEY_SET_VALUE
                           : KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS;
    built =
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone) &&
        InitializeAcl(acl, sizeof buffer, ACL_REVISION) &&
        AddAccessDeniedAce(acl, ACL_REVISION, mask, everyone) &&
        AddAccessAllowedAce(acl, ACL_REVISION, KEY_ALL_ACCESS, everyone);
  }
  built = built && SetSecurityDescriptorDacl(&descriptor, TRUE, denied ? acl : nullptr, FALSE);
  const LSTATUS status =
      built ? RegSetKeySecurity(handle, DACL_SECURITY_INFORMATION, &descriptor) : ERROR_INVALID_ACL;
  if (everyone != nullptr) FreeSid(everyone);
  RegCloseKey(handle);
  return status == ERROR_SUCCESS ? 0 : 1;
}

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
  wchar_t name[16];
  if (IsWindowVisible(window) && GetClassNameW(window, name, 16) > 0 &&
      std::wcscmp(name, L"#32770") == 0) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

// One line for a control: class, kind of button, state, text (line breaks
// as \n).
BOOL CALLBACK PrintControl(HWND control, LPARAM) {
  if (!IsWindowVisible(control)) return TRUE;
  wchar_t name[64];
  if (GetClassNameW(control, name, 64) == 0) return TRUE;
  std::wstring line = name;
  if (std::wcscmp(name, L"Button") == 0) {
    switch (GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK) {
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON:
        line += L" radio";
        break;
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE:
        line += L" checkbox";
        break;
      case BS_GROUPBOX:
        line += L" group";
        break;
      default:
        line += L" push";
    }
  }
  if (!IsWindowEnabled(control)) line += L" disabled";
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
  line += L" \"";
  for (const wchar_t c : text) {
    if (c == L'\r') continue;
    if (c == L'\n') {
      line += L"\\n";
    } else {
      line += c;
    }
  }
  line += L"\"\n";
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written,
            nullptr);
  return TRUE;
}

int PrintControls() {
  HWND window = nullptr;
  EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&window));
  if (window == nullptr) return 1;
  EnumChildWindows(window, PrintControl, 0);
  return 0;
}

BOOL CALLBACK FindDefaultButton(HWND control, LPARAM found) {
  wchar_t name[16];
  if (IsWindowVisible(control) && GetClassNameW(control, name, 16) > 0 &&
      std::wcscmp(name, L"Button") == 0 &&
      (GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
    *reinterpret_cast<HWND*>(found) = control;
    return FALSE;
  }
  return TRUE;
}

// Clicks button id of the setup's window; IDOK: OK, or in a message without
// one (Yes and No) the default button, the one Enter presses. A message box
// may keep the buttons it does not show, hidden.
int Click(int id) {
  HWND window = nullptr;
  EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&window));
  if (window == nullptr) return 1;
  HWND button = GetDlgItem(window, id);
  if (id == IDOK && (button == nullptr || !IsWindowVisible(button))) {
    button = nullptr;
    EnumChildWindows(window, FindDefaultButton, reinterpret_cast<LPARAM>(&button));
    if (button != nullptr) id = GetDlgCtrlID(button);
  }
  if (button == nullptr || !IsWindowVisible(button)) return 1;
  if (!IsWindowEnabled(button)) return 2;
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  return 0;
}

int SetPageText(const wchar_t* text) {
  HWND window = nullptr;
  EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&window));
  const HWND page =
      window != nullptr ? FindWindowExW(window, nullptr, L"#32770", nullptr) : nullptr;
  const HWND control = page != nullptr ? FindWindowExW(page, nullptr, L"Edit", nullptr) : nullptr;
  if (control == nullptr) return 1;
  // Sent, not posted: the page has checked the text when this returns.
  return SetWindowTextW(control, text) ? 0 : 1;
}

// The rest of this program's command line after the word "run".
int Run() {
  const wchar_t* rest = GetCommandLineW();
  // Past this program's own name (quoted or not), then past "run".
  for (int word = 0; word < 2; ++word) {
    while (*rest == L' ') ++rest;
    if (*rest == L'"') {
      ++rest;
      while (*rest != L'\0' && *rest != L'"') ++rest;
      if (*rest == L'"') ++rest;
    } else {
      while (*rest != L'\0' && *rest != L' ') ++rest;
    }
  }
  while (*rest == L' ') ++rest;
  std::wstring command = rest;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "holder: cannot start %ls (%lu)\n", command.c_str(), GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("%lu\n", code);
  std::fflush(stdout);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[1], L"deny") == 0) return SetKeyAccess(argv[2], argv[3]);
  if (argc == 3 && std::wcscmp(argv[1], L"allow") == 0) return SetKeyAccess(argv[2], nullptr);
  if (argc == 2 && std::wcscmp(argv[1], L"next") == 0) return Click(IDOK);
  if (argc == 2 && std::wcscmp(argv[1], L"cancel") == 0) return Click(IDCANCEL);
  if (argc == 2 && std::wcscmp(argv[1], L"controls") == 0) return PrintControls();
  if (argc >= 3 && std::wcscmp(argv[1], L"run") == 0) return Run();
  if (argc == 3 && std::wcscmp(argv[1], L"settext") == 0) return SetPageText(argv[2]);
  if (argc != 4) {
    std::fprintf(
        stderr,
        "usage: holder open|load|mutex WHAT READY, deny KEY write|read, allow KEY, next, cancel\n");
    return 1;
  }
  const wchar_t* what = argv[2];
  if (std::wcscmp(argv[1], L"open") == 0) {
    const HANDLE file =
        CreateFileW(what, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const int code = Hold(argv[3]);
    CloseHandle(file);
    return code;
  }
  if (std::wcscmp(argv[1], L"load") == 0) {
    const HMODULE module = LoadLibraryW(what);
    if (module == nullptr) return 1;
    const int code = Hold(argv[3]);
    FreeLibrary(module);
    return code;
  }
  if (std::wcscmp(argv[1], L"mutex") == 0) {
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, what);
    if (mutex == nullptr) return 1;
    const int code = Hold(argv[3]);
    CloseHandle(mutex);
    return code;
  }
  return 1;
}
