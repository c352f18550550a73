// Convert on real files through the POSIX layers (PosixFileSystem,
// ProfileFileStore, the code page 932 codec) when the files it touches are
// missing, unreadable, read-only, undeletable or on a full disk, and when the
// title download fails: each case gives the exact result or failure, leaves
// the stored values as the conversion rules say, and leaves every file whole
// (old bytes or new bytes, never a part).
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "board/failure.h"
#include "extension/convert.h"
#include "platform/cp932/cp932.h"
#include "platform/posix/posix_files.h"
#include "platform/profile_file/profile_file.h"
#include "tests/support/fake_platform.h"

namespace tallowen {
namespace {

namespace fs = std::filesystem;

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

// The settings file as an earlier session left it: one read point of another
// thread and the dialog's position.
const std::string kSettings =
    "[ReadPoint]\r\nhttp://pc11.board.example.jp/test/read.cgi/news/1/=7\r\n"
    "[WriteWin]\r\nLeft=1200\r\nTop=800\r\n";
const std::string kSettingsWithReadPoint =
    "[ReadPoint]\r\nhttp://pc11.board.example.jp/test/read.cgi/news/1/=7\r\n" + Cp932Encode(kUrl) +
    "=2\r\n[WriteWin]\r\nLeft=1200\r\nTop=800\r\n";
// A title cache that another board of the server filled.
const std::string kOtherBoardCache = "[other]\r\n1=\x8c\xc3\x82\xa2\r\n";
// The cache after a refill from kThreadList.
const std::string kRefilledCache = Cp932Encode(u"[news]\r\n1200000002=話題\r\n1200000003=猫\r\n");

std::optional<std::string> Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void Put(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The host: downloads are stored like any file, and a download that cannot be
// stored answers the empty text.
class FileHost : public BrowserObject {
 public:
  enum class Answer { Serve, Fail, Empty } answer = Answer::Serve;
  std::map<Text, std::string> pages;
  Text tempPath;
  int requests = 0;

  Text URLEncode(TextView value, Int16) override { return Text(value); }
  Text TempPath() override { return tempPath; }
  Text RequestURL(std::int32_t, Text& url, TextView, TextView, Text& file, Int16) override {
    ++requests;
    if (answer == Answer::Fail) throw Failure(ErrorNumber::AutomationError, "download failed");
    auto page = pages.find(url);
    if (answer == Answer::Empty || page == pages.end()) return {};
    try {
      PosixFileSystem().WriteBytes(file, page->second);
    } catch (const Failure&) {
      return {};
    }
    return u"OK";
  }
};

// The outcome of one Convert call: its result, or the number of its failure.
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

// Runs fn as an unprivileged user when this process runs as root, which file
// permissions do not stop; the child's exit code carries fn's answer.
int AsUnprivileged(const std::function<int()>& fn) {
  if (geteuid() != 0) return fn();
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(255);
    _exit(fn());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 254;
}

class ConvertFaultsTest : public ::testing::Test {
 protected:
  ConvertFaultsTest() {
    folder = fs::temp_directory_path() /
             ("tallowen-faults-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder / "module");
    fs::create_directories(folder / "host");
    fs::permissions(folder, fs::perms::all);
    UseModuleFolder(folder / "module");
    auto owned = std::make_unique<FileHost>();
    host = owned.get();
    host->tempPath = FromUtf8((folder / "host").string());
    host->pages[kListUrl] = Cp932Encode(kThreadList);
    state.browserObject = std::move(owned);
    state.returnURL = u"(earlier)";
    state.pageTitle = u"(earlier title)";
    source = folder / "download";
  }
  ~ConvertFaultsTest() override {
    if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
    fs::remove_all(folder);
  }

  void UseModuleFolder(const fs::path& path) {
    moduleFolder = path;
    module.folder = FromUtf8(path.string());
    state.settingsPath = FromUtf8((path / "tallowen.ini").string());
  }
  fs::path SettingsFile() const { return moduleFolder / "tallowen.ini"; }
  fs::path CacheFile() const { return moduleFolder / "pc11.board.example.jp.dat"; }
  fs::path ListFile() const { return folder / "host" / "bbslist.tmp"; }

  Outcome ConvertSource(const Text& getUrl, const Text& url = kUrl) {
    try {
      return Result(Convert(state, platform, 77, FromUtf8(source.string()), url, getUrl));
    } catch (const Failure& f) {
      return {true, f.Code()};
    }
  }

  // A small tmpfs that a filler file has left without a free block; false
  // (with the reason) when this system does not let the test mount one.
  bool MountFullDisk(const fs::path& at, std::string& why) {
    fs::create_directories(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k,mode=0777") != 0) {
      why = std::string("mounting a tmpfs is not permitted here (") + std::strerror(errno) + ")";
      return false;
    }
    mounted = at;
    return true;
  }
  void FillDisk(const fs::path& at) {
    std::ofstream filler(at / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) filler.flush();
  }

  fs::path folder;
  fs::path moduleFolder;
  fs::path source;
  fs::path mounted;
  PosixFileSystem files;
  Cp932CodePage ansi;
  ProfileFileStore profiles{ansi};
  testing::FakeHosts hosts;
  testing::FixedClock clock;
  testing::NoDialogs dialogs;
  testing::FakeMessageBox messageBox;
  testing::FakeModule module;
  Platform platform{files, ansi, profiles, hosts, clock, dialogs, messageBox, module};
  FileHost* host = nullptr;
  ExtensionState state;
};

// ---------------------------------------------------------------------------
// The downloaded file

TEST_F(ConvertFaultsTest, MissingDownloadIsNotFoundAndChangesOnlyTheWindow) {
  Put(SettingsFile(), kSettings);
  for (const Text& getUrl : {kDatUrl, kPageGetUrl, kListUrl}) {
    EXPECT_EQ(ConvertSource(getUrl), FailureOf(ErrorNumber::FileNotFound));
    EXPECT_EQ(state.hostWindow, 77);
    EXPECT_EQ(state.charset, 0);
    EXPECT_EQ(state.returnURL, u"(earlier)");
    EXPECT_EQ(state.pageTitle, u"(earlier title)");
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(Bytes(SettingsFile()), kSettings);
    EXPECT_EQ(host->requests, 0);
  }
}

TEST_F(ConvertFaultsTest, UnreadableDownloadIsPermissionDeniedAndStaysAsItWas) {
  const std::string download = Cp932Encode(kDat);
  Put(source, download);
  Put(SettingsFile(), kSettings);
  fs::permissions(source, fs::perms::none);
  // The failure's number, or 1 when something was stored that should not be.
  const int answer = AsUnprivileged([&] {
    const Outcome o = ConvertSource(kDatUrl);
    const bool untouched = state.charset == 0 && state.returnURL == u"(earlier)" &&
                           state.pageTitle == u"(earlier title)";
    return o.failed && untouched ? o.value : 1;
  });
  EXPECT_EQ(answer, static_cast<int>(ErrorNumber::PermissionDenied));
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Bytes(source), download);
  EXPECT_EQ(Bytes(SettingsFile()), kSettings);
  EXPECT_FALSE(fs::exists(CacheFile()));
}

TEST_F(ConvertFaultsTest, ReadOnlyDownloadFailsAfterTheReadPointAndKeepsItsBytes) {
  struct Case {
    Text getUrl;
    Text download;
    Text returnURL;        // after the call
    Text pageTitle;        // after the call
    std::string settings;  // the settings file after the call
  };
  const Case cases[] = {
      {kDatUrl, kDat, kUrl, u"話題", kSettingsWithReadPoint},
      {kPageGetUrl, kThreadPage, u"(earlier)", u"話題", kSettingsWithReadPoint},
      {kListUrl, kThreadList, u"(earlier)", u"スレッド一覧", kSettings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.getUrl));
    state.charset = 0;
    state.returnURL = u"(earlier)";
    state.pageTitle = u"(earlier title)";
    Put(SettingsFile(), kSettings);
    const std::string download = Cp932Encode(c.download);
    fs::remove(source);
    Put(source, download);
    fs::permissions(source, fs::perms::owner_read | fs::perms::group_read);

    EXPECT_EQ(ConvertSource(c.getUrl), FailureOf(ErrorNumber::PermissionDenied));
    EXPECT_EQ(state.charset, 1);
    EXPECT_EQ(state.returnURL, c.returnURL);
    EXPECT_EQ(state.pageTitle, c.pageTitle);
    EXPECT_EQ(Bytes(source), download);
    EXPECT_EQ(Bytes(SettingsFile()), c.settings);
    EXPECT_EQ(fs::status(source).permissions(), fs::perms::owner_read | fs::perms::group_read);
  }
  // Nothing is left beside the download.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(folder)) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1u);
}

TEST_F(ConvertFaultsTest, DownloadOnAFullDiskFailsAsDiskFullAndKeepsItsBytes) {
  std::string why;
  if (!MountFullDisk(folder / "full", why)) GTEST_SKIP() << why;
  source = folder / "full" / "download";
  const std::string download = Cp932Encode(kDat);
  Put(source, download);
  Put(SettingsFile(), kSettings);
  FillDisk(folder / "full");

  EXPECT_EQ(ConvertSource(kDatUrl), FailureOf(ErrorNumber::DiskFull));
  EXPECT_EQ(state.charset, 1);
  EXPECT_EQ(state.returnURL, kUrl);
  EXPECT_EQ(state.pageTitle, u"話題");
  EXPECT_EQ(Bytes(source), download);
  EXPECT_EQ(Bytes(SettingsFile()), kSettingsWithReadPoint);
  // No temporary file is left on the full disk.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder / "full"))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"download", "filler"}));
}

// ---------------------------------------------------------------------------
// The settings file and the title cache

TEST_F(ConvertFaultsTest, SettingsAndCacheOnAFullDiskKeepTheirBytesAndTheConversionGoesOn) {
  std::string why;
  if (!MountFullDisk(folder / "full", why)) GTEST_SKIP() << why;
  UseModuleFolder(folder / "full");
  const std::string settings = kSettingsWithReadPoint;
  Put(SettingsFile(), settings);
  FillDisk(folder / "full");
  Put(source, Cp932Encode(kDat + u"三郎<><>2009/01/03<> 三つ目 <>\n"));

  EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
  EXPECT_EQ(state.returnURL, kUrl + u"#2");
  EXPECT_EQ(state.pageTitle, u"話題");  // from the list, though the cache could not keep it
  EXPECT_EQ(Bytes(SettingsFile()), settings);
  EXPECT_FALSE(fs::exists(CacheFile()));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder / "full"))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"filler", "tallowen.ini"}));
  EXPECT_EQ(Bytes(source)->substr(0, 19), "<HTML><HEAD><TITLE>");
}

TEST_F(ConvertFaultsTest, ReadOnlySettingsKeepTheirBytesAndGiveTheOldReadPoint) {
  Put(SettingsFile(), kSettingsWithReadPoint);
  fs::permissions(SettingsFile(), fs::perms::owner_read);
  Put(source, Cp932Encode(kDat + u"三郎<><>2009/01/03<> 三つ目 <>\n"));

  EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
  EXPECT_EQ(state.returnURL, kUrl + u"#2");
  EXPECT_EQ(Bytes(SettingsFile()), kSettingsWithReadPoint);
  // The next conversion still finds the old read point.
  Put(source, Cp932Encode(kDat));
  EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
  EXPECT_EQ(state.returnURL, kUrl + u"#2");
  EXPECT_EQ(Bytes(SettingsFile()), kSettingsWithReadPoint);
}

TEST_F(ConvertFaultsTest, MissingSettingsFileIsCreatedAndAMissingFolderIsNoReadPoint) {
  Put(source, Cp932Encode(kThreadPage));
  EXPECT_EQ(ConvertSource(kPageGetUrl), Result(0));
  EXPECT_EQ(state.returnURL, u"(earlier)");
  EXPECT_EQ(Bytes(SettingsFile()), "[ReadPoint]\r\n" + Cp932Encode(kUrl) + "=2\r\n");

  // A module folder that is gone: no read point is found or kept, no cache
  // either, and the title still comes from the list.
  UseModuleFolder(folder / "gone");
  state.returnURL = u"(earlier)";
  Put(source, Cp932Encode(kDat));
  EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
  EXPECT_EQ(state.returnURL, kUrl);
  EXPECT_EQ(state.pageTitle, u"話題");
  EXPECT_FALSE(fs::exists(folder / "gone"));
}

TEST_F(ConvertFaultsTest, ReadOnlyTitleCacheIsNotRefilledButHiddenAndTheTitleFound) {
  Put(CacheFile(), kOtherBoardCache);
  fs::permissions(CacheFile(), fs::perms::owner_read);
  Put(source, Cp932Encode(kDat));

  EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
  EXPECT_EQ(state.pageTitle, u"話題");
  EXPECT_EQ(host->requests, 1);
  EXPECT_EQ(Bytes(CacheFile()), kOtherBoardCache);
  // Hidden alone: read-only is cleared.
  EXPECT_NE(fs::status(CacheFile()).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST_F(ConvertFaultsTest, ReadOnlyTitleCacheThatKnowsTheThreadAnswersWithoutADownload) {
  const std::string cache = Cp932Encode(u"[news]\r\n1200000002=古い題\r\n");
  Put(CacheFile(), cache);
  fs::permissions(CacheFile(), fs::perms::owner_read);
  Put(source, Cp932Encode(kDat));

  EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
  EXPECT_EQ(state.pageTitle, u"古い題");
  EXPECT_EQ(host->requests, 0);
  EXPECT_EQ(Bytes(CacheFile()), cache);
  EXPECT_EQ(fs::status(CacheFile()).permissions(), fs::perms::owner_read);
}

TEST_F(ConvertFaultsTest, MissingTitleCacheIsFilledFromTheList) {
  Put(source, Cp932Encode(kDat));
  EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
  EXPECT_EQ(state.pageTitle, u"話題");
  EXPECT_EQ(Bytes(CacheFile()), kRefilledCache);
  EXPECT_EQ(Bytes(ListFile()), Cp932Encode(kThreadList));
}

// ---------------------------------------------------------------------------
// The temporary list file and the title download

TEST_F(ConvertFaultsTest, UndeletableListFileThatTheHostCannotReplaceGivesNoTitle) {
  const std::string stale = Cp932Encode(u"<a href=\"1200000002/l50\">1: 古い (1)</a>\n");
  Put(ListFile(), stale);
  fs::permissions(ListFile(), fs::perms::owner_read);
  Put(CacheFile(), kOtherBoardCache);
  Put(source, Cp932Encode(kDat));

  EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
  EXPECT_EQ(host->requests, 1);
  EXPECT_EQ(state.pageTitle, u"");
  EXPECT_EQ(Bytes(ListFile()), stale);
  EXPECT_FALSE(fs::exists(CacheFile()));  // thrown away before the download
  EXPECT_NE(Bytes(source)->find("<TITLE></TITLE>"), std::string::npos);
}

TEST_F(ConvertFaultsTest, FailingOrEmptyDownloadGivesNoTitleAndLeavesTheCacheDeleted) {
  for (FileHost::Answer answer : {FileHost::Answer::Fail, FileHost::Answer::Empty}) {
    host->answer = answer;
    host->requests = 0;
    Put(CacheFile(), kOtherBoardCache);
    Put(ListFile(), "old list");
    Put(source, Cp932Encode(kDat));
    Put(SettingsFile(), kSettings);

    EXPECT_EQ(ConvertSource(kDatUrl), Result(1));
    EXPECT_EQ(host->requests, 1);
    EXPECT_EQ(state.pageTitle, u"");
    EXPECT_EQ(state.returnURL, kUrl);
    EXPECT_FALSE(fs::exists(CacheFile()));
    EXPECT_FALSE(fs::exists(ListFile()));
    EXPECT_EQ(Bytes(SettingsFile()), kSettingsWithReadPoint);
    EXPECT_NE(Bytes(source)->find("<TITLE></TITLE>"), std::string::npos);
  }
}

}  // namespace
}  // namespace tallowen
