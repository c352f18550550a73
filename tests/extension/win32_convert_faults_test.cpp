// Convert on real files through the Win32 layers (Win32FileSystem, the
// system's ANSI code page, Win32ProfileStore) under Wine, when the files it
// touches are missing, locked by another handle, read-only or undeletable, and
// when the title download fails: the exact result or failure, the stored
// values, and every file whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "board/failure.h"
#include "extension/convert.h"
#include "platform/cp932/cp932.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_profile.h"
#include "tests/support/fake_platform.h"

namespace tallowen {
namespace {

// The same thread and URLs as the in-memory Convert tests, here written to disk as code page 932
// bytes.
const Text kUrl = u"http://pc11.board.example.jp/test/read.cgi/news/1200000002/";
const Text kDatUrl = u"http://pc11.board.example.jp/news/dat/1200000002.dat";
const Text kPageGetUrl = u"http://pc11.board.example.jp/test/read.cgi/news/1200000002/l50";
const Text kListUrl = u"http://pc11.board.example.jp/news/subback.html";

const Text kDat = u"名無し<>sage<>2009/01/01<> 一つ目 <>話題\n太郎<><>2009/01/02<> 二つ目 <>\n";
const Text kThreadPage =
    u"<html>\n<head><title>話題</title></head>\n<dl>\n"
    u"<dt>1 ：<b>名無し</b>：2009/01/01<dd> 一つ目 <br> 続き \n"
    u"<dt>2 ：<b>太郎</b>：2009/01/02<dd> 二つ目 \n</dl>\n</html>\n";
const Text kThreadList =
    u"<html lang=\"ja\"><head><title>スレッド一覧</title></head><body>\n"
    u"<a href=\"1200000002/l50\">1: 話題 (2)</a>\n"
    u"<a href=\"1200000003/l50\">2: 猫 (5)</a>\n</body></html>\n";

// An existing settings file with a read point for another thread and an unrelated section; tests
// compare its bytes whole to show it was not rewritten.
const std::string kSettings =
    "[ReadPoint]\r\nhttp://pc11.board.example.jp/test/read.cgi/news/1/=7\r\n"
    "[WriteWin]\r\nLeft=1200\r\nTop=800\r\n";
// A title cache for another board section only, so the current thread's title is missing from it.
const std::string kOtherBoardCache = "[other]\r\n1=\x8c\xc3\x82\xa2\r\n";

// The host: downloads are stored like any file, and a download that cannot be
// stored answers the empty text.
class FileHost : public BrowserObject {
 public:
  // Serve writes the stored page, Fail throws AutomationError from the request, and Empty answers
  // the empty text without writing.
  enum class Answer { Serve, Fail, Empty } answer = Answer::Serve;
  std::map<Text, std::string> pages;
  Text tempPath;
  int requests = 0;

  Text URLEncode(TextView value, Int16) override { return Text(value); }
  Text TempPath() override { return tempPath; }
  // Counts every request, then writes the page bytes to the caller's file through the real file
  // layer. If that write fails, it answers the empty text, like a download that could not be
  // stored.
  Text RequestURL(std::int32_t, Text& url, TextView, TextView, Text& file, Int16) override {
    ++requests;
    if (answer == Answer::Fail) throw Failure(ErrorNumber::AutomationError, "download failed");
    auto page = pages.find(url);
    if (answer == Answer::Empty || page == pages.end()) return {};
    try {
      Win32FileSystem().WriteBytes(file, page->second);
    } catch (const Failure&) {
      return {};
    }
    return u"OK";
  }
};

// Result or failure in one comparable value, so a single EXPECT_EQ checks both the kind and the
// number; PrintTo makes mismatches readable.
struct Outcome {
  bool failed = false;
  int value = 0;
  bool operator==(const Outcome&) const = default;
};
Outcome Result(int result) {
  return {false, result};
}
Outcome FailureOf(ErrorNumber number) {
  return {true, static_cast<int>(number)};
}
void PrintTo(const Outcome& o, std::ostream* os) {
  *os << (o.failed ? "failure " : "result ") << o.value;
}

// Copies each wchar_t unit into a char16_t; on Windows both are 16-bit UTF-16 units.
Text TextOf(const std::wstring& s) {
  return Text(s.begin(), s.end());
}

// A handle that holds a file the way another program would.
class Holder {
 public:
  // Opens an existing file with the given access and sharing and keeps it open until destruction.
  // Opens by others that conflict with the sharing fail meanwhile. A failed open leaves
  // INVALID_HANDLE_VALUE, which held() reports.
  Holder(const std::wstring& path, DWORD access, DWORD share)
      : handle_(CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Holder() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

class Win32ConvertFaultsTest : public ::testing::Test {
 protected:
  // The downloads are encoded as code page 932, and Win32AnsiCodePage decodes through the system
  // ANSI page, so the locale must match. The process id and a counter give each test its own
  // folder. The state takes ownership of the host while the raw pointer stays for inspection. The
  // "(earlier)" values show whether Convert touched the state.
  void SetUp() override {
    ASSERT_EQ(GetACP(), 932u) << "run Wine with a Japanese locale";
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    static int counter = 0;
    folder = std::wstring(temp) + L"tallowen_faults_" + std::to_wstring(GetCurrentProcessId()) +
             L"_" + std::to_wstring(counter++);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\module").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\host").c_str(), nullptr));
    module.folder = TextOf(folder + L"\\module");
    auto owned = std::make_unique<FileHost>();
    host = owned.get();
    host->tempPath = TextOf(folder + L"\\host");
    host->pages[kListUrl] = Cp932Encode(kThreadList);
    state.browserObject = std::move(owned);
    state.settingsPath = TextOf(Settings());
    state.returnURL = u"(earlier)";
    state.pageTitle = u"(earlier title)";
  }
  // Clears attributes so that read-only files can be deleted, then removes the module and host
  // folders before their parent. A directory is only removed once it is empty.
  void TearDown() override {
    for (const std::wstring sub : {L"\\module", L"\\host", L""}) {
      const std::wstring dir = folder + sub;
      WIN32_FIND_DATAW entry;
      HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &entry);
      if (find != INVALID_HANDLE_VALUE) {
        do {
          const std::wstring path = dir + L"\\" + entry.cFileName;
          if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
          }
        } while (FindNextFileW(find, &entry));
        FindClose(find);
      }
      RemoveDirectoryW(dir.c_str());
    }
  }

  std::wstring Source() const { return folder + L"\\download"; }
  std::wstring Settings() const { return folder + L"\\module\\tallowen.ini"; }
  std::wstring Cache() const { return folder + L"\\module\\pc11.board.example.jp.dat"; }
  std::wstring List() const { return folder + L"\\host\\bbslist.tmp"; }

  // Clearing attributes first lets a read-only file from an earlier case be overwritten;
  // CREATE_ALWAYS truncates it. The ASSERT returns only from Put, not from the test.
  static void Put(const std::wstring& path, const std::string& bytes, DWORD attributes = 0) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    if (attributes) {
      ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes));
    }
  }
  // Shares reading and writing so the file can be read while a Holder has it open. At most the
  // first 1 MiB is returned. nullopt for a file that cannot be opened makes comparisons with
  // expected bytes fail.
  static std::optional<std::string> Bytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes(1 << 20, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
  }
  static bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  static DWORD Attributes(const std::wstring& path) {
    // The system sets the archive bit on writes, so masking it leaves only the attributes that
    // Convert sets or keeps.
    return GetFileAttributesW(path.c_str()) & ~FILE_ATTRIBUTE_ARCHIVE;
  }
  // False where the read-only attribute does not stop a write: Wine run by
  // root, whom the system lets write any file, writes through it inside the
  // profile functions (our own file layer refuses by the attribute).
  static bool ReadOnlyStopsWrites(const std::wstring& path) {
    // If opening for writing succeeds, the read-only attribute is not enforced for this user; the
    // file is closed again without being written.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    CloseHandle(file);
    return false;
  }
  static constexpr const char* kReadOnlyIgnored =
      "the profile functions write read-only files here (Wine run as root); "
      "run the tests as another user for this case";

  // The names in a folder, hidden ones included.
  static std::size_t FileCount(const std::wstring& dir) {
    // Counts only non-directories. The test folder holds the download and two subfolders, so a
    // count of 1 means no extra file was left beside the download.
    std::size_t count = 0;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do count += !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    while (FindNextFileW(find, &entry));
    FindClose(find);
    return count;
  }

  // Reads through the real profile store with the empty text as default and trims the buffer to
  // the count returned.
  Text ReadPoint(const Text& url) {
    const ProfileRead read =
        profiles.GetProfileText(state.settingsPath, u"ReadPoint", url, u"", 256);
    return read.buffer.substr(0, static_cast<std::size_t>(read.count));
  }
  Text CachedTitle(const Text& key) {
    const ProfileRead read = profiles.GetProfileText(TextOf(Cache()), u"news", key, u"", 1024);
    return read.buffer.substr(0, static_cast<std::size_t>(read.count));
  }

  // Converts the download with window 77 and turns a thrown Failure into an Outcome carrying its
  // code.
  Outcome ConvertSource(const Text& getUrl, const Text& url = kUrl) {
    try {
      return Result(Convert(state, platform, 77, TextOf(Source()), url, getUrl));
    } catch (const Failure& f) {
      return {true, f.Code()};
    }
  }

  std::wstring folder;
  Win32FileSystem files;
  Win32AnsiCodePage ansi;
  Win32ProfileStore profiles{ansi};
  testing::FakeHosts hosts;
  testing::FixedClock clock;
  testing::NoDialogs dialogs;
  testing::FakeMessageBox messageBox;
  testing::FakeModule module;
  // Members initialise in declaration order: profiles needs ansi, and platform needs every part
  // before it, so they must stay in this order.
  Platform platform{files, ansi, profiles, hosts, clock, dialogs, messageBox, module};
  FileHost* host = nullptr;
  ExtensionState state;
};

// ---------------------------------------------------------------------------
// The downloaded file

TEST_F(Win32ConvertFaultsTest, MissingDownloadIsNotFoundAndChangesOnlyTheWindow) {
  // For each of the three branches, a missing download fails before any change except the host
  // window; no file is created and the settings keep their bytes.
  Put(Settings(), kSettings);
  for (const Text& getUrl : {kDatUrl, kPageGetUrl, kListUrl}) {
    EXPECT_EQ(ConvertSource(getUrl), FailureOf(ErrorNumber::FileNotFound));
    EXPECT_EQ(state.hostWindow, 77);
    EXPECT_EQ(state.charset, 0);
    EXPECT_EQ(state.returnURL, u"(earlier)");
    EXPECT_EQ(state.pageTitle, u"(earlier title)");
    EXPECT_FALSE(Exists(Source()));
    EXPECT_EQ(Bytes(Settings()), kSettings);
  }
}

TEST_F(Win32ConvertFaultsTest, DownloadLockedWithoutSharingCannotBeReadAndStaysAsItWas) {
  // Held with no sharing, the download cannot be opened, so Convert fails before converting or
  // requesting a title, and every byte stays.
  const std::string download = Cp932Encode(kDat);
  Put(Source(), download);
  Put(Settings(), kSettings);
  {
    Holder lock(Source(), GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_TRUE(lock.held());
    EXPECT_EQ(ConvertSource(kDatUrl), FailureOf(ErrorNumber::PermissionDenied));
  }
  EXPECT_EQ(state.charset, 0);
  EXPECT_EQ(state.returnURL, u"(earlier)");
  EXPECT_EQ(state.pageTitle, u"(earlier title)");
  EXPECT_EQ(Bytes(Source()), download);
  EXPECT_EQ(Bytes(Settings()), kSettings);
  EXPECT_EQ(host->requests, 0);
}

// Read-only, or held by a reader that shares reading only: the page is read
// and converted, the read point kept, and the rewrite refused.
TEST_F(Win32ConvertFaultsTest, DownloadThatCannotBeReplacedFailsAfterTheReadPointAndKeepsItsBytes) {
  // The page is read and converted, so charset becomes 1 and a dat or thread page stores read
  // point 2 before the rewrite is refused. Deleting the settings before each case makes the read
  // point come from that case alone.
  struct Case {
    const char* name;
    bool readOnly;  // else held by a reader
    Text getUrl;
    Text download;
    Text returnURL;
    Text pageTitle;
    Text readPoint;
  };
  const Case cases[] = {
      {"dat, read-only", true, kDatUrl, kDat, kUrl, u"話題", u"2"},
      {"thread page, read-only", true, kPageGetUrl, kThreadPage, u"(earlier)", u"話題", u"2"},
      {"thread list, read-only", true, kListUrl, kThreadList, u"(earlier)", u"スレッド一覧", u""},
      {"dat, held", false, kDatUrl, kDat, kUrl, u"話題", u"2"},
      {"thread list, held", false, kListUrl, kThreadList, u"(earlier)", u"スレッド一覧", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.charset = 0;
    state.returnURL = u"(earlier)";
    state.pageTitle = u"(earlier title)";
    SetFileAttributesW(Settings().c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(Settings().c_str());
    const std::string download = Cp932Encode(c.download);
    Put(Source(), download, c.readOnly ? FILE_ATTRIBUTE_READONLY : 0);
    {
      // A reader that shares reading only: opening for reading still works, but replacing the file
      // is refused. Only the held cases need the handle to be open.
      Holder reader(Source(), GENERIC_READ, FILE_SHARE_READ);
      if (!c.readOnly) {
        ASSERT_TRUE(reader.held());
      }
      EXPECT_EQ(ConvertSource(c.getUrl), FailureOf(ErrorNumber::PermissionDenied));
    }
    EXPECT_EQ(state.charset, 1);
    EXPECT_EQ(state.returnURL, c.returnURL);
    EXPECT_EQ(state.pageTitle, c.pageTitle);
    EXPECT_EQ(ReadPoint(kUrl), c.readPoint);
    EXPECT_EQ(Bytes(Source()), download);
    EXPECT_EQ(Attributes(Source()), c.readOnly ? DWORD{FILE_ATTRIBUTE_READONLY} : DWORD{0});
    EXPECT_EQ(FileCount(folder), 1u);  // no temporary file left beside it
  }
}

// ---------------------------------------------------------------------------
// The settings file and the title cache

TEST_F(Win32ConvertFaultsTest, ReadOnlySettingsKeepTheirBytesAndGiveTheOldReadPoint) {
  // The first conversion creates the settings file. After it becomes read-only, the second
  // conversion still returns 1, with returnURL kUrl#2 from the stored point. The new point 3 is
  // not written, so the settings bytes and both stored points stay as they were.
  Put(Settings(), kSettings);
  Put(Source(), Cp932Encode(kDat));
  ASSERT_EQ(ConvertSource(kDatUrl), Result(1));
  const std::string settings = *Bytes(Settings());
  ASSERT_TRUE(SetFileAttributesW(Settings().c_str(), FILE_ATTRIBUTE_READONLY));
  if (!ReadOnlyStopsWrites(Settings())) GTEST_SKIP() << kReadOnlyIgnored;

  Put(Source(), Cp932Encode(kDat + u"三郎<><>2009/01/03<> 三つ目 <>\n"));
  EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
  EXPECT_EQ(state.returnURL, kUrl + u"#2");
  EXPECT_EQ(Bytes(Settings()), settings);
  EXPECT_EQ(ReadPoint(kUrl), u"2");
  EXPECT_EQ(ReadPoint(u"http://pc11.board.example.jp/test/read.cgi/news/1/"), u"7");
}

TEST_F(Win32ConvertFaultsTest, MissingSettingsFileIsCreatedWithTheReadPoint) {
  // With no settings file, the first thread-page conversion creates one holding read point 2, and
  // the second conversion uses it for returnURL.
  Put(Source(), Cp932Encode(kThreadPage));
  EXPECT_EQ(ConvertSource(kPageGetUrl), Result(0));
  EXPECT_EQ(state.returnURL, u"(earlier)");
  EXPECT_EQ(ReadPoint(kUrl), u"2");
  Put(Source(), Cp932Encode(kThreadPage));
  EXPECT_EQ(ConvertSource(kPageGetUrl), Result(0));
  EXPECT_EQ(state.returnURL, kUrl + u"#2");
}

TEST_F(Win32ConvertFaultsTest, ReadOnlyTitleCacheIsNotRefilledButHiddenAndTheTitleFound) {
  // The read-only cache lacks this thread, so one list request supplies the title 話題. The cache
  // still ends with only the hidden attribute.
  Put(Cache(), kOtherBoardCache, FILE_ATTRIBUTE_READONLY);
  Put(Source(), Cp932Encode(kDat));
  EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
  EXPECT_EQ(state.pageTitle, u"話題");
  EXPECT_EQ(host->requests, 1);
  EXPECT_EQ(Attributes(Cache()), DWORD{FILE_ATTRIBUTE_HIDDEN});
  // The deletion was refused by the attribute; the refill is refused too
  // where the system honours it.
  Put(List(), "probe", FILE_ATTRIBUTE_READONLY);
  if (!ReadOnlyStopsWrites(List())) GTEST_SKIP() << kReadOnlyIgnored;
  EXPECT_EQ(Bytes(Cache()), kOtherBoardCache);
}

TEST_F(Win32ConvertFaultsTest, MissingTitleCacheIsFilledAndHidden) {
  // With no cache, one list download fills it with every thread in the list, both keys here, and
  // hides it. The list file stays in the host's temporary folder with the downloaded bytes.
  Put(Source(), Cp932Encode(kDat));
  EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
  EXPECT_EQ(state.pageTitle, u"話題");
  EXPECT_EQ(CachedTitle(u"1200000002"), u"話題");
  EXPECT_EQ(CachedTitle(u"1200000003"), u"猫");
  EXPECT_EQ(Attributes(Cache()), DWORD{FILE_ATTRIBUTE_HIDDEN});
  EXPECT_EQ(Bytes(List()), Cp932Encode(kThreadList));
}

// ---------------------------------------------------------------------------
// The temporary list file and the title download

TEST_F(Win32ConvertFaultsTest, UndeletableListFileThatTheHostCannotReplaceGivesNoTitle) {
  // The stale list cannot be replaced, so the host answers empty. The stale title is not used: the
  // title is empty and the written page has an empty TITLE element. The writable cache is deleted
  // and not refilled.
  const std::string stale = Cp932Encode(u"<a href=\"1200000002/l50\">1: 古い (1)</a>\n");
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "held without delete sharing");
    Put(List(), stale, readOnly ? FILE_ATTRIBUTE_READONLY : 0);
    Put(Cache(), kOtherBoardCache);
    Put(Source(), Cp932Encode(kDat));
    host->requests = 0;
    {
      Holder reader(List(), GENERIC_READ, FILE_SHARE_READ);
      if (!readOnly) {
        ASSERT_TRUE(reader.held());
      }
      EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
    }
    EXPECT_EQ(host->requests, 1);
    EXPECT_EQ(state.pageTitle, u"");
    EXPECT_EQ(Bytes(List()), stale);
    EXPECT_FALSE(Exists(Cache()));
    EXPECT_NE(Bytes(Source())->find("<TITLE></TITLE>"), std::string::npos);
  }
}

TEST_F(Win32ConvertFaultsTest, FailingOrEmptyDownloadGivesNoTitleAndLeavesTheCacheDeleted) {
  // Whether the request throws or answers empty, Convert still returns 1 with an empty title, and
  // both the cache and the list file are gone.
  for (FileHost::Answer answer : {FileHost::Answer::Fail, FileHost::Answer::Empty}) {
    host->answer = answer;
    host->requests = 0;
    Put(Cache(), kOtherBoardCache, FILE_ATTRIBUTE_HIDDEN);
    Put(List(), "old list");
    Put(Source(), Cp932Encode(kDat));

    EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
    EXPECT_EQ(host->requests, 1);
    EXPECT_EQ(state.pageTitle, u"");
    // Only the prefix is compared: the first iteration stores read point 2, so the second one
    // returns kUrl#2 instead of the bare kUrl.
    EXPECT_EQ(state.returnURL.substr(0, kUrl.size()), kUrl);
    EXPECT_FALSE(Exists(Cache()));
    EXPECT_FALSE(Exists(List()));
    EXPECT_NE(Bytes(Source())->find("<TITLE></TITLE>"), std::string::npos);
  }
}

}  // namespace
}  // namespace tallowen
