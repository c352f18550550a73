// The file world of the Windows build: Win32FileSystem, the system's ANSI code
// page and Win32ProfileStore, under Wine in a Japanese locale (see
// file_world.h).
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/win32/win32_files.h"
#include "platform/win32/win32_profile.h"
#include "platform/win32/win32_resources.h"
#include "tests/platform/file_world.h"

namespace tallowen::testing {
namespace {

// Copies each unit of the path into a wchar_t unchanged, with no code-page conversion, so the
// Win32 wide calls below receive the same units the Text held.
std::wstring Wide(TextView path) {
  return std::wstring(path.begin(), path.end());
}

// A handle that holds a file the way another program would.
class Holder {
 public:
  // Opens only an existing file; a missing file leaves an invalid handle, which held() reports.
  // The hold lasts as long as the Holder object, so a caller keeps it in scope for the whole time
  // the file must stay held.
  Holder(const std::wstring& path, DWORD access, DWORD share)
      : handle_(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  bool held() const { return handle_.Valid(); }

 private:
  Handle handle_;
};

class Win32FileWorld : public FileWorld {
 public:
  FileSystem& Files() override { return files_; }
  AnsiCodePage& Ansi() override { return ansi_; }
  ProfileStore& Profiles() override { return profiles_; }

  // The process id keeps parallel test processes apart; for example, pid 1234 and name "x" give
  // "<temp>tallowen_files_1234_x". A folder left behind by an earlier run with the same pid and
  // name is removed first, so each test starts in an empty folder.
  Text NewFolder(std::string_view name) override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"tallowen_files_" +
                                std::to_wstring(GetCurrentProcessId()) + L"_" +
                                std::wstring(name.begin(), name.end());
    Remove(Text(folder.begin(), folder.end()));
    CreateDirectoryW(folder.c_str(), nullptr);
    return Text(folder.begin(), folder.end());
  }
  void MakeFolder(TextView path) override { CreateDirectoryW(Wide(path).c_str(), nullptr); }
  // Deletes depth first: files and subfolders go before the folder itself, because
  // RemoveDirectoryW only removes an empty folder. On a missing folder FindFirstFileW fails and
  // the final RemoveDirectoryW fails silently.
  void Remove(TextView folder) override {
    const std::wstring dir = Wide(folder);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        // Without this skip the recursion would enter the folder itself or its parent.
        if (name == L"." || name == L"..") continue;
        const std::wstring path = dir + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          Remove(Text(path.begin(), path.end()));
        } else {
          // DeleteFileW refuses a read-only file, so the attribute is cleared first.
          SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
          DeleteFileW(path.c_str());
        }
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
  }

  void Put(TextView path, std::string_view bytes, Mark mark) override {
    const std::wstring at = Wide(path);
    // CREATE_ALWAYS fails on an existing hidden or read-only file, so any mark left by an earlier
    // Put is cleared before the file is replaced.
    SetFileAttributesW(at.c_str(), FILE_ATTRIBUTE_NORMAL);
    Handle file(CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return;
    DWORD written = 0;
    WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // The handle is closed before the mark is set, so a read-only mark cannot stop the write that
    // fills the file.
    file.Close();
    if (mark != Mark::Plain) {
      SetFileAttributesW(at.c_str(),
                         mark == Mark::ReadOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_HIDDEN);
    }
  }
  // Reads at most 1 << 20 = 1048576 bytes in one ReadFile and trims the string to the count read.
  // The sharing flags let it read a file that another handle holds with read and write sharing; a
  // file that cannot be opened gives nullopt.
  std::optional<std::string> Bytes(TextView path) override {
    Handle file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.Valid()) return std::nullopt;
    std::string bytes(1 << 20, '\0');
    DWORD read = 0;
    ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    return bytes;
  }
  bool HasMark(TextView path, Mark mark) override {
    // The archive bit is masked off because writing a file may set it. The compare is exact, so a
    // file that is both read-only and hidden matches neither mark, and Plain accepts 0 or
    // FILE_ATTRIBUTE_NORMAL.
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str()) & ~FILE_ATTRIBUTE_ARCHIVE;
    switch (mark) {
      case Mark::ReadOnly:
        return attributes == FILE_ATTRIBUTE_READONLY;
      case Mark::Hidden:
        return attributes == FILE_ATTRIBUTE_HIDDEN;
      default:
        return attributes == 0 || attributes == FILE_ATTRIBUTE_NORMAL;
    }
  }
  // Gives nullopt when the path is missing or is not a folder. Otherwise it lists only files,
  // skipping every subfolder, converts each name to UTF-8 and sorts them, so the result does not
  // depend on the order the enumeration returns.
  std::optional<std::vector<std::string>> Names(TextView folder) override {
    const DWORD attributes = GetFileAttributesW(Wide(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return std::nullopt;
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((Wide(folder) + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const Text name(entry.cFileName, entry.cFileName + wcslen(entry.cFileName));
        names.push_back(ToUtf8(name));
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Unreadable: opened by another handle without sharing. Shared reading: opened
  // by a reader that lets others read only (no writing, no deleting).
  std::string WhileHeld(TextView path, Hold hold,
                        const std::function<std::string()>& convert) override {
    // The holder is opened before convert runs and is closed only when this returns, so the
    // conversion always runs against the held file. If the hold fails, a message is returned in
    // place of the conversion's result.
    if (hold == Hold::None) return convert();
    const Holder holder(Wide(path),
                        hold == Hold::Unreadable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                        hold == Hold::Unreadable ? 0 : FILE_SHARE_READ);
    if (!holder.held()) return "(the file could not be held)";
    return convert();
  }

  // Wine mounts nothing: the test command mounts small disks beforehand
  // (scripts/test-sandbox.sh) and names their folder; a test takes one that no
  // other test process holds, holding its lock file open without sharing.
  bool MakeSmallDisk(Text& folder, std::string& why) override {
    // The variable gives a Unix path, which becomes a Wine Z: path with backslashes, for example
    // "/tmp/disks" becomes "Z:\tmp\disks". Disks 0 to 3 are tried in turn. Each round that finds
    // them all taken waits 100 ms, so 600 rounds make the minute that the failure message names.
    const wchar_t* disks = _wgetenv(L"TALLOWEN_SMALL_DISKS");
    if (!disks || !*disks) {
      why = "no small disks: TALLOWEN_SMALL_DISKS is not set (scripts/test.sh sets it)";
      return false;
    }
    std::wstring root = L"Z:";
    root += disks;
    std::replace(root.begin(), root.end(), L'/', L'\\');
    for (int round = 0; round < 600; ++round) {
      for (int n = 0; n < 4; ++n) {
        const std::wstring disk = root + L"\\" + std::to_wstring(n);
        // The lock file is opened with no sharing, so it fails while another process holds it.
        // Emplacing destroys any handle held before, and the lock then stays held in diskLock_ for
        // the life of this world.
        diskLock_.emplace(CreateFileW((disk + L".lock").c_str(), GENERIC_WRITE, 0, nullptr,
                                      OPEN_ALWAYS, 0, nullptr));
        if (!diskLock_->Valid()) {
          diskLock_.reset();
          continue;
        }
        Remove(Text(disk.begin(), disk.end()));  // empties it: a mount point stays
        folder = Text(disk.begin(), disk.end());
        return true;
      }
      Sleep(100);
    }
    why = "every small disk stayed taken for a minute";
    return false;
  }
  // Writes 4096-byte blocks until a write fails or writes fewer bytes than asked. The filler
  // handle is closed when the function returns.
  void FillDisk(TextView folder) override {
    Handle filler(CreateFileW((Wide(folder) + L"\\filler").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::string block(4096, 'x');
    DWORD written = 0;
    // A tmpfs keeps whole pages: a block that does not fit leaves none free.
    while (WriteFile(filler.Get(), block.data(), static_cast<DWORD>(block.size()), &written,
                     nullptr) &&
           written == block.size()) {
    }
  }

  // Wine run by root, whom the system lets write any file, writes through the
  // read-only attribute inside the profile functions (our own file layer
  // refuses by the attribute).
  std::string ProfilesWriteReadOnly(TextView folder) override {
    // Probes by making a read-only file and trying to open it for writing; if that succeeds, the
    // system ignores the attribute. The probe is deleted either way. The result is a reason to
    // skip, or an empty string when the case can run.
    const std::wstring probe = Wide(folder) + L"\\probe";
    Put(Text(probe.begin(), probe.end()), "probe", Mark::ReadOnly);
    const bool writes =
        Handle(CreateFileW(probe.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr))
            .Valid();
    SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(probe.c_str());
    return writes ? "the profile functions write read-only files here (Wine run as root); "
                    "run the tests as another user for this case"
                  : "";
  }

 private:
  Win32FileSystem files_;
  Win32AnsiCodePage ansi_;
  // Members are built in declaration order, so ansi_ already exists when profiles_ is given it.
  Win32ProfileStore profiles_{ansi_};
  std::optional<Handle> diskLock_;  // the small disk taken
};

}  // namespace

// Every kind of hold can be made on this platform.
bool CanHold(Hold) {
  return true;
}

std::unique_ptr<FileWorld> NewFileWorld() {
  return std::make_unique<Win32FileWorld>();
}

}  // namespace tallowen::testing
