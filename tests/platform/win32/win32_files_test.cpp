// The Win32 file system layer on a scratch folder under Wine: whole-file reading
// and safe replacing, hidden files, the failures (missing, read-only, locked)
// with no temporary file left behind, and the ANSI code page.
#include "platform/win32/win32_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "board/failure.h"

namespace tallowen {
namespace {

class Win32FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    static int counter = 0;
    folder_ = std::wstring(temp) + L"win32_files_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
              std::to_wstring(counter++);
    ASSERT_TRUE(CreateDirectoryW(folder_.c_str(), nullptr));
  }
  void TearDown() override {
    for (const std::wstring& name : Names()) {
      const std::wstring path = folder_ + L"\\" + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
    RemoveDirectoryW(folder_.c_str());
  }

  std::wstring Native(const std::wstring& name) const { return folder_ + L"\\" + name; }
  Text PathOf(const std::wstring& name) const {
    const std::wstring path = Native(name);
    return Text(path.begin(), path.end());
  }

  void Put(const std::wstring& name, const std::string& bytes, DWORD attributes = 0) const {
    HANDLE file = CreateFileW(Native(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (attributes) {
      ASSERT_TRUE(SetFileAttributesW(Native(name).c_str(), attributes));
    }
  }
  std::string Content(const std::wstring& name) const {
    HANDLE file = CreateFileW(Native(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(cannot open)";
    std::string bytes(4096, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
  }
  // The attributes that matter here: the system reports the archive bit as it likes.
  DWORD Attributes(const std::wstring& name) const {
    return GetFileAttributesW(Native(name).c_str()) & ~FILE_ATTRIBUTE_ARCHIVE;
  }
  // Every name in the folder, hidden ones included, sorted.
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder_ + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  Win32FileSystem files_;
  std::wstring folder_;
};

int FailureCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.Code();
  }
  return 0;
}

TEST_F(Win32FilesTest, WritesAndReadsWholeFilesByteForByte) {
  using namespace std::string_literals;
  const std::string bytes = "\x83\x65\x83\x58\x83\x67\r\n\0\x80\xFF"s;
  files_.WriteBytes(PathOf(L"page.dat"), bytes);
  EXPECT_EQ(Content(L"page.dat"), bytes);
  EXPECT_EQ(files_.FileLength(PathOf(L"page.dat")), 11);
  EXPECT_EQ(files_.ReadBytes(PathOf(L"page.dat")), bytes);
  EXPECT_TRUE(files_.Exists(PathOf(L"page.dat")));
  EXPECT_EQ(Attributes(L"page.dat"), 0u);

  files_.WriteBytes(PathOf(L"page.dat"), "ab");
  EXPECT_EQ(Content(L"page.dat"), "ab");
  files_.WriteBytes(PathOf(L"page.dat"), "");
  EXPECT_EQ(files_.ReadBytes(PathOf(L"page.dat")), "");
  EXPECT_EQ(files_.FileLength(PathOf(L"page.dat")), 0);
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"page.dat"});
  EXPECT_EQ(files_.Separator(), u'\\');
}

TEST_F(Win32FilesTest, NamesFilesInUtf16) {
  const std::wstring name = L"\u30B9\u30EC\u30C3\u30C9.dat";
  files_.WriteBytes(PathOf(name), "x");
  EXPECT_EQ(Names(), std::vector<std::wstring>{name});
  EXPECT_EQ(files_.ReadBytes(PathOf(name)), "x");
}

TEST_F(Win32FilesTest, FailsOnMissingFilesWithFileNotFound) {
  const Text missing = PathOf(L"missing.dat");
  const Text in_missing_folder = PathOf(L"no\\such.dat");
  EXPECT_FALSE(files_.Exists(missing));
  EXPECT_FALSE(files_.Exists(in_missing_folder));
  EXPECT_EQ(FailureCode([&] { files_.FileLength(missing); }), 53);
  EXPECT_EQ(FailureCode([&] { files_.ReadBytes(missing); }), 53);
  EXPECT_EQ(FailureCode([&] { files_.Delete(missing); }), 53);
  EXPECT_EQ(FailureCode([&] { files_.SetHiddenOnly(missing); }), 53);
  EXPECT_EQ(FailureCode([&] { files_.WriteBytes(in_missing_folder, "x"); }), 53);
  EXPECT_EQ(Names(), std::vector<std::wstring>{});
}

TEST_F(Win32FilesTest, TreatsAFolderAsNoFile) {
  const Text folder(folder_.begin(), folder_.end());
  EXPECT_EQ(FailureCode([&] { files_.FileLength(folder); }), 53);
  EXPECT_EQ(FailureCode([&] { files_.ReadBytes(folder); }), 75);
  EXPECT_EQ(FailureCode([&] { files_.WriteBytes(folder, "x"); }), 75);
  EXPECT_EQ(FailureCode([&] { files_.Delete(folder); }), 75);
  EXPECT_TRUE(files_.Exists(folder));
}

TEST_F(Win32FilesTest, RefusesAPathWithNul) {
  using namespace std::string_literals;
  Put(L"a", "kept");
  const Text cut = PathOf(L"a") + u"\0b"s;
  EXPECT_EQ(FailureCode([&] { files_.WriteBytes(cut, "x"); }), 52);
  EXPECT_EQ(FailureCode([&] { files_.Delete(cut); }), 52);
  EXPECT_TRUE(files_.Exists(cut));
  EXPECT_EQ(Content(L"a"), "kept");
}

// A read-only file is neither replaced nor deleted; setting hidden alone clears
// read-only, after which both work and the file stays hidden.
TEST_F(Win32FilesTest, KeepsAReadOnlyFileUntilHiddenOnlyIsSet) {
  Put(L"cache.dat", "old", FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(FailureCode([&] { files_.WriteBytes(PathOf(L"cache.dat"), "new"); }), 70);
  EXPECT_EQ(FailureCode([&] { files_.Delete(PathOf(L"cache.dat")); }), 70);
  EXPECT_EQ(Content(L"cache.dat"), "old");
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"cache.dat"});

  files_.SetHiddenOnly(PathOf(L"cache.dat"));
  EXPECT_EQ(Attributes(L"cache.dat"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(files_.Exists(PathOf(L"cache.dat")));
  EXPECT_EQ(files_.FileLength(PathOf(L"cache.dat")), 3);
  files_.WriteBytes(PathOf(L"cache.dat"), "new");
  EXPECT_EQ(files_.ReadBytes(PathOf(L"cache.dat")), "new");
  EXPECT_EQ(Attributes(L"cache.dat"), static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  files_.Delete(PathOf(L"cache.dat"));
  EXPECT_FALSE(files_.Exists(PathOf(L"cache.dat")));
  EXPECT_EQ(Names(), std::vector<std::wstring>{});
}

// A file that another handle holds without sharing is not replaced.
TEST_F(Win32FilesTest, KeepsALockedFile) {
  Put(L"page.dat", "old");
  HANDLE lock =
      CreateFileW(Native(L"page.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  const int write_code = FailureCode([&] { files_.WriteBytes(PathOf(L"page.dat"), "new"); });
  const int read_code = FailureCode([&] { files_.ReadBytes(PathOf(L"page.dat")); });
  const int delete_code = FailureCode([&] { files_.Delete(PathOf(L"page.dat")); });
  CloseHandle(lock);
  EXPECT_EQ(write_code, 70);
  EXPECT_EQ(read_code, 70);
  EXPECT_EQ(delete_code, 70);
  EXPECT_EQ(Content(L"page.dat"), "old");
  EXPECT_EQ(Names(), std::vector<std::wstring>{L"page.dat"});
}

struct AnsiCase {
  const char* name;
  std::string bytes;
  Text text;
};

// The system's ANSI code page is 932 here: raw bytes both ways.
TEST(Win32AnsiCodePage, ConvertsInCodePage932) {
  ASSERT_EQ(GetACP(), 932u) << "run Wine with a Japanese locale";
  Win32AnsiCodePage ansi;
  const AnsiCase both_ways[] = {
      {"empty", "", u""},
      {"kana, kanji, CR LF", "\x83\x65\x83\x58\x83\x67\x88\x9F\r\n",
       u"\u30C6\u30B9\u30C8\u4E9C\r\n"},
      {"half-width and 0x80", "\xB1\x80", u"\uFF71\u0080"},
      {"IBM rows", "\xFA\x40\xFA\x5C", u"\u2170\u7E8A"},
  };
  for (const AnsiCase& c : both_ways) {
    EXPECT_EQ(ansi.Decode(c.bytes), c.text) << c.name;
    EXPECT_EQ(ansi.Encode(c.text), c.bytes) << c.name;
  }
  EXPECT_EQ(ansi.Decode("\x81\x20\x81"), u"\u30FB\u30FB");
  EXPECT_EQ(ansi.Encode(u"\u301C\u00E9\U0001F600"), "?e??");
}

}  // namespace
}  // namespace tallowen
