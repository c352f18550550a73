// The file system through the wide Win32 calls, with the automation error
// numbers of their failures, and the ANSI code page conversion.
#include "platform/win32/win32_files.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>

#include "board/failure.h"
#include "platform/win32/win32_resources.h"

namespace tallowen {
namespace {

// A path as the system takes it. A NUL would cut the path short and name another
// file, so it is refused.
std::wstring NativePath(TextView path) {
  // An empty path is refused as a bad file name as well. Each char16_t unit is widened to one
  // wchar_t, which on Windows is the same 16-bit UTF-16 unit.
  if (path.empty() || path.find(kNul) != TextView::npos) throw Failure(ErrorNumber::BadFileName);
  return std::wstring(path.begin(), path.end());
}

// Turns a Win32 error code into the automation error number for it. Several codes share one
// number: a sharing or lock violation reads as PermissionDenied, for example. Any code not listed
// becomes PathFileAccess.
ErrorNumber NumberOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ErrorNumber::FileNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return ErrorNumber::PermissionDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrorNumber::DiskFull;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ErrorNumber::BadFileName;
    default:
      return ErrorNumber::PathFileAccess;
  }
}

// Reads GetLastError itself, so it must be called straight after the failing call, before anything
// else can overwrite the last error.
[[noreturn]] void FailLast() {
  throw Failure(NumberOf(GetLastError()));
}

// Answers false both for a path that does not exist and for one that names a file.
bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "C:\a\b.txt" gives "C:\a". "C:\b.txt" has its separator at 2 after a drive colon, so it gives
// "C:\" with the backslash kept. "\b.txt" gives "\", and "b.txt" with no separator gives ".".
std::wstring FolderOf(const std::wstring& path) {
  const auto separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return L".";
  if (separator == 0 || (separator == 2 && path[1] == L':')) return path.substr(0, separator + 1);
  return path.substr(0, separator);
}

// WriteFile counts in a DWORD, so at most 1 GiB (1 << 30) goes per call. Whatever part was written
// is dropped from the front, and the loop goes on until nothing is left.
void WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) FailLast();
    bytes.remove_prefix(written);
  }
}

// Attributes that the rewritten file keeps from the old one.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

// A folder is reported as not found. The size joins the two halves: high 1 and low 5 give
// 4294967301.
std::int64_t Win32FileSystem::FileLength(TextView path) {
  const std::wstring native = NativePath(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) FailLast();
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw Failure(ErrorNumber::FileNotFound);
  return static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::string Win32FileSystem::ReadBytes(TextView path) {
  const std::wstring native = NativePath(path);
  // Read and write sharing let a file be read while another process still holds it open for
  // writing.
  Handle file(CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) {
    // The error is saved before IsFolder, whose call may replace it. A folder cannot be opened
    // this way and is reported as PathFileAccess.
    const DWORD error = GetLastError();
    if (IsFolder(native)) throw Failure(ErrorNumber::PathFileAccess);
    throw Failure(NumberOf(error));
  }
  LARGE_INTEGER size;
  std::string bytes;
  // The size only reserves memory. Reading goes on until ReadFile gives 0 bytes, so the text is
  // whatever the file holds while it is read. When the size cannot be had, nothing is reserved.
  if (GetFileSizeEx(file.Get(), &size)) bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(file.Get(), buffer, sizeof buffer, &read, nullptr)) FailLast();
    if (read == 0) break;
    bytes.append(buffer, read);
  }
  return bytes;
}

void Win32FileSystem::WriteBytes(TextView path, std::string_view bytes) {
  const std::wstring target = NativePath(path);
  // GetLastError is read at once. Any failure other than "file not found", a missing folder on the
  // path for instance, ends the write before any file is made.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) FailLast();
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY)) throw Failure(ErrorNumber::PathFileAccess);
  // Windows refuses to replace a read-only file; Wine would replace it, so it is
  // checked here.
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY))
    throw Failure(ErrorNumber::PermissionDenied);

  wchar_t temp[MAX_PATH];
  // With 0 as its number, GetTempFileNameW creates an empty, uniquely named file in the target's
  // own folder. That is why the open below uses TRUNCATE_EXISTING, and why the move below stays
  // within that folder.
  if (!GetTempFileNameW(FolderOf(target).c_str(), L"~tl", 0, temp)) FailLast();
  try {
    // No sharing, so no other handle can open the temporary file while it is written.
    Handle file(CreateFileW(temp, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) FailLast();
    WriteAll(file.Get(), bytes);
    // The data is flushed before the move, so the target's name points only at content already
    // written out.
    if (!FlushFileBuffers(file.Get())) FailLast();
    if (!file.Close()) FailLast();
    // Only the kept attributes carry over to the new file. A read-only file never gets here.
    if (exists && !SetFileAttributesW(temp, attributes & kKeptAttributes)) FailLast();
    // Fails while another handle holds the old file without sharing it.
    if (!MoveFileExW(temp, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      FailLast();
  } catch (...) {
    // The temporary file's attributes are cleared before it is deleted. The results of both calls
    // are ignored, so the failure that led here is the one rethrown.
    SetFileAttributesW(temp, FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(temp);
    throw;
  }
}

bool Win32FileSystem::Exists(TextView path) {
  // A test that cannot be made answers true, so that a deletion after it is tried.
  if (path.empty() || path.find(kNul) != TextView::npos) return true;
  const std::wstring native = NativePath(path);
  if (GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD error = GetLastError();
  // Any error other than a missing file or folder, such as access denied, answers true under the
  // rule above.
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

void Win32FileSystem::Delete(TextView path) {
  const std::wstring native = NativePath(path);
  if (DeleteFileW(native.c_str())) return;
  const DWORD error = GetLastError();
  // As in ReadBytes, the error is saved before IsFolder, and a folder gives PathFileAccess.
  if (IsFolder(native)) throw Failure(ErrorNumber::PathFileAccess);
  throw Failure(NumberOf(error));
}

void Win32FileSystem::SetHiddenOnly(TextView path) {
  const std::wstring native = NativePath(path);
  // Replaces every attribute with hidden alone, so read-only, system and archive are all dropped.
  if (!SetFileAttributesW(native.c_str(), FILE_ATTRIBUTE_HIDDEN)) FailLast();
}

// The first call measures the count of UTF-16 units and the second fills them in. Both calls count
// in int, which is why larger input is refused.
Text Win32AnsiCodePage::Decode(std::string_view bytes) {
  if (bytes.empty()) return Text();
  if (bytes.size() > INT_MAX) throw Failure(ErrorNumber::OutOfMemory);
  const int size = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  Text text(static_cast<std::size_t>(n), kNul);
  const int written = MultiByteToWideChar(CP_ACP, 0, bytes.data(), size,
                                          reinterpret_cast<wchar_t*>(text.data()), n);
  if (written == 0) throw Failure(ErrorNumber::InvalidArgument);
  text.resize(static_cast<std::size_t>(written));
  return text;
}

std::string Win32AnsiCodePage::Encode(TextView text) {
  if (text.empty()) return std::string();
  // Text longer than INT_MAX / 2 units is refused as out of memory before either int-counted call.
  if (text.size() > INT_MAX / 2) throw Failure(ErrorNumber::OutOfMemory);
  // char16_t and wchar_t are both 16-bit UTF-16 on Windows, so the units are handed over as they
  // are.
  const auto* units = reinterpret_cast<const wchar_t*>(text.data());
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_ACP, 0, units, size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  const int written =
      WideCharToMultiByte(CP_ACP, 0, units, size, bytes.data(), n, nullptr, nullptr);
  if (written == 0) throw Failure(ErrorNumber::InvalidArgument);
  bytes.resize(static_cast<std::size_t>(written));
  return bytes;
}

}  // namespace tallowen
