// Convert on real files through the platform layers of the build (the file
// world: the POSIX stand-ins natively, the Win32 layers under Wine), when the
// files it touches are missing, unreadable, read-only, held by another
// handle or on a full disk, and when the title download fails. Each case
// gives the exact result or failure, what is stored in the state, and every
// file whole afterwards (old bytes or new bytes, never a part, nothing left
// beside them). The same table runs in both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/failure.h"
#include "extension/convert.h"
#include "platform/cp932/cp932.h"
#include "tests/convert/dat_page.h"
#include "tests/extension/convert_inputs.h"
#include "tests/platform/file_world.h"
#include "tests/support/fake_platform.h"

namespace tallowen {
namespace {

using namespace testing;

// The settings file as an earlier session left it: one read point of another
// thread and the dialog's position.
const std::string kSettings =
    "[ReadPoint]\r\nhttp://pc11.board.example.jp/test/read.cgi/news/1/=7\r\n"
    "[WriteWin]\r\nLeft=1200\r\nTop=800\r\n";
const std::string kSettingsWithReadPoint =
    "[ReadPoint]\r\nhttp://pc11.board.example.jp/test/read.cgi/news/1/=7\r\n" + Cp932Encode(kUrl) +
    "=2\r\n[WriteWin]\r\nLeft=1200\r\nTop=800\r\n";
// On a full disk. The system's profile functions rewrite the file in place,
// into the room its old content held: a read point of the same length is
// stored. Our own store writes a new file beside the old, for which there is
// no room, and the old file stays.
#ifdef _WIN32
const std::string kSettingsOnAFullDisk =
    "[ReadPoint]\r\nhttp://pc11.board.example.jp/test/read.cgi/news/1/=7\r\n" + Cp932Encode(kUrl) +
    "=3\r\n[WriteWin]\r\nLeft=1200\r\nTop=800\r\n";
#else
const std::string kSettingsOnAFullDisk = kSettingsWithReadPoint;
#endif
const std::string kReadPointOnly = "[ReadPoint]\r\n" + Cp932Encode(kUrl) + "=2\r\n";
// A title cache that another board of the server filled.
const std::string kOtherBoardCache = "[other]\r\n1=\x8c\xc3\x82\xa2\r\n";
// The cache after a refill from kThreadList, and one that knows the thread.
const std::string kRefilledCache = Cp932Encode(u"[news]\r\n1200000002=話題\r\n1200000003=猫\r\n");
const std::string kKnownCache = Cp932Encode(u"[news]\r\n1200000002=古い題\r\n");
const std::string kStaleList = Cp932Encode(u"<a href=\"1200000002/l50\">1: 古い (1)</a>\n");

const Text kDat3 = kDat + u"三郎<><>2009/01/03<> 三つ目 <>\n";

// The pages Convert writes back. The dat page spreads its posts over 1101
// slots, the empty ones one space each; a page ends with the CR LF that the
// write-back adds.
Text DatPage(const Text& title, const Text& posts, std::size_t emptySlots) {
  return Opening(title, kBackLink) + kForm + posts + Text(emptySlots, u' ') + kBackLink + kForm +
         u"</BODY></HTML>\r\n\r\n";
}
const Text kTwoPosts =
    u"<A NAME=#1>\u3000</A><BR>1:名無し 2009/01/01<BR><BR>\r\n 一つ目 <><BR><BR> "
    u"<A NAME=#2>\u3000</A><BR>2:太郎 2009/01/02<BR><BR>\r\n 二つ目 <BR><BR>";
const Text kThreePosts =
    kTwoPosts + u" <A NAME=#3>\u3000</A><BR>3:三郎 2009/01/03<BR><BR>\r\n 三つ目 <BR><BR>";
const Text kDatPage = DatPage(u"話題", kTwoPosts, 1099);
const Text kDatPageUntitled = DatPage(u"", kTwoPosts, 1099);
const Text kDat3Page = DatPage(u"話題", kThreePosts, 1098);
const Text kThreadPageText =
    u"話題\r\n\r\n"
    u"[a:http://pc11.board.example.jp/news/]掲示板に戻る\u3000"
    u"[a:<form0>]<入力フォームを開く>\r\n\r\n"
    u"[#1]\r\n1 ：名無し：2009/01/01\r\n\r\n 一つ目 \r\n 続き [#2]\r\n"
    u"2 ：太郎：2009/01/02\r\n\r\n 二つ目 "
    u"[a:http://pc11.board.example.jp/news/]掲示板に戻る\u3000"
    u"[a:<form1>]<入力フォームを開く>\r\n\r\n\r\n\r\n";

// A file before or after the call: missing, or its bytes and mark.
struct File {
  std::optional<std::string> bytes;
  Mark mark = Mark::Plain;
};
File Plain(const std::string& bytes) {
  return {bytes, Mark::Plain};
}
File ReadOnly(const std::string& bytes) {
  return {bytes, Mark::ReadOnly};
}
File Hidden(const std::string& bytes) {
  return {bytes, Mark::Hidden};
}
File Page(const Text& text, Mark mark = Mark::Plain) {
  return {Cp932Encode(text), mark};
}
const File kMissing{};

// Where a folder is: in the case's folder, on a small full disk, or gone.
enum class Place { Folder, FullDisk, Gone };
// The file held by another handle while Convert runs.
enum class Held { None, Download, List };

// The host: downloads are stored like any file, and a download that cannot be
// stored answers the empty text.
enum class Answer { Serve, Fail, Empty };
class FileHost : public BrowserObject {
 public:
  explicit FileHost(FileSystem& files) : files_(files) {}
  Answer answer = Answer::Serve;
  Text tempPath;
  int requests = 0;

  Text URLEncode(TextView value, Int16) override { return Text(value); }
  Text TempPath() override { return tempPath; }
  Text RequestURL(std::int32_t, Text& url, TextView, TextView, Text& file, Int16) override {
    ++requests;
    if (answer == Answer::Fail) throw Failure(ErrorNumber::AutomationError, "download failed");
    if (answer == Answer::Empty || url != kListUrl) return {};
    try {
      files_.WriteBytes(file, Cp932Encode(kThreadList));
    } catch (const Failure&) {
      return {};
    }
    return u"OK";
  }

 private:
  FileSystem& files_;
};

// The outcome of one Convert call: its result, or the number of its failure.
struct Outcome {
  bool failed = false;
  int value = 0;
};
Outcome Result(int result) {
  return {false, result};
}
Outcome FailureOf(ErrorNumber number) {
  return {true, static_cast<int>(number)};
}

// The outcome and what the state and the host hold afterwards, one line each.
std::string Report(Outcome outcome, std::int32_t hostWindow, Int16 charset, const Text& returnURL,
                   const Text& pageTitle, int requests) {
  return std::string(outcome.failed ? "failure " : "result ") + std::to_string(outcome.value) +
         "\nHostWindow " + std::to_string(hostWindow) + "\nCharset " + std::to_string(charset) +
         "\nReturnURL " + ToUtf8(returnURL) + "\nPageTitle " + ToUtf8(pageTitle) + "\ndownloads " +
         std::to_string(requests) + "\n";
}

const Text kEarlier = u"(earlier)";
const Text kEarlierTitle = u"(earlier title)";

// One case. Its defaults are the plain conversion of a dat with nothing
// stored yet: the page in code page 932, the read point, the cache filled
// from the list; each case states what differs.
struct Case {
  const char* name;
  Text getUrl = kDatUrl;
  // Before the call.
  File download = Page(kDat);
  File settings = kMissing;
  File cache = kMissing;
  File list = kMissing;
  Place downloadIn = Place::Folder;
  Place moduleIn = Place::Folder;
  Held held = Held::None;
  Hold hold = Hold::None;
  Answer answer = Answer::Serve;
  // The files' bytes rest on the profile functions refusing a read-only file.
  bool readOnlyProfile = false;
  // After the call.
  Outcome outcome = Result(1);
  Int16 charset = 1;
  Text returnURL = kUrl;
  Text pageTitle = u"話題";
  int requests = 1;
  File downloadAfter = Page(kDatPage);
  File settingsAfter = Plain(kReadPointOnly);
  File cacheAfter = Hidden(kRefilledCache);
  File listAfter = Page(kThreadList);
};

// A download that fails before anything is looked up: the settings of an
// earlier session kept, no cache or list file made, the download as it was.
Case Refused(const char* name, const Text& getUrl, const File& download, Hold hold,
             ErrorNumber error, const Text& pageTitle) {
  return {.name = name,
          .getUrl = getUrl,
          .download = download,
          .settings = Plain(kSettings),
          .held = Held::Download,
          .hold = hold,
          .outcome = FailureOf(error),
          .returnURL = kEarlier,
          .pageTitle = pageTitle,
          .requests = 0,
          .downloadAfter = download,
          .settingsAfter = Plain(kSettings),
          .cacheAfter = kMissing,
          .listAfter = kMissing};
}

// A download that is missing or cannot be read changes nothing but the window.
Case Untouched(const char* name, const Text& getUrl, const File& download, Hold hold) {
  Case c = Refused(name, getUrl, download, hold,
                   download.bytes ? ErrorNumber::PermissionDenied : ErrorNumber::FileNotFound,
                   kEarlierTitle);
  c.charset = 0;
  return c;
}

// A thread page or list that cannot be replaced: converted, the read point
// kept, the rewrite refused. Neither needs a title lookup.
Case Unreplaced(const char* name, const Text& getUrl, const File& download, Hold hold,
                const Text& pageTitle, const std::string& settingsAfter) {
  Case c = Refused(name, getUrl, download, hold, ErrorNumber::PermissionDenied, pageTitle);
  c.settingsAfter = Plain(settingsAfter);
  return c;
}

// The host cannot replace an undeletable list file, or the download fails, and
// it answers empty: no title, the cache thrown away before the download.
Case Untitled(const char* name, const File& list, Held held, Hold hold, Answer answer,
              const File& listAfter) {
  return {.name = name,
          .settings = Plain(kSettings),
          .cache = Hidden(kOtherBoardCache),
          .list = list,
          .held = held,
          .hold = hold,
          .answer = answer,
          .pageTitle = u"",
          .downloadAfter = Page(kDatPageUntitled),
          .settingsAfter = Plain(kSettingsWithReadPoint),
          .cacheAfter = kMissing,
          .listAfter = listAfter};
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// clang-format off
const Case kCases[] = {
    // Nothing stored yet, and the next conversion: the title from the cache
    // (no download), the old read point found.
    {.name = "MissingCache"},
    {.name = "StoredTitleAndReadPoint", .settings = Plain(kReadPointOnly),
     .cache = Hidden(kRefilledCache), .answer = Answer::Fail, .returnURL = kUrl + u"#2",
     .requests = 0, .listAfter = kMissing},

    // The downloaded file.
    Untouched("MissingDat", kDatUrl, kMissing, Hold::None),
    Untouched("MissingThreadPage", kPageGetUrl, kMissing, Hold::None),
    Untouched("MissingThreadList", kListUrl, kMissing, Hold::None),
    Untouched("UnreadableDat", kDatUrl, Page(kDat), Hold::Unreadable),
    // Read-only, or held by a reader that shares reading only: the page is
    // read and converted, the read point kept, and the rewrite refused.
    {.name = "ReadOnlyDat", .download = Page(kDat, Mark::ReadOnly), .settings = Plain(kSettings),
     .outcome = FailureOf(ErrorNumber::PermissionDenied),
     .downloadAfter = Page(kDat, Mark::ReadOnly), .settingsAfter = Plain(kSettingsWithReadPoint)},
    {.name = "HeldDat", .settings = Plain(kSettings), .held = Held::Download,
     .hold = Hold::SharedReading, .outcome = FailureOf(ErrorNumber::PermissionDenied),
     .downloadAfter = Page(kDat), .settingsAfter = Plain(kSettingsWithReadPoint)},
    Unreplaced("ReadOnlyThreadPage", kPageGetUrl, Page(kThreadPage, Mark::ReadOnly), Hold::None,
               u"話題", kSettingsWithReadPoint),
    Unreplaced("ReadOnlyThreadList", kListUrl, Page(kThreadList, Mark::ReadOnly), Hold::None,
               u"スレッド一覧", kSettings),
    Unreplaced("HeldThreadList", kListUrl, Page(kThreadList), Hold::SharedReading,
               u"スレッド一覧", kSettings),
    {.name = "DatOnAFullDisk", .settings = Plain(kSettings), .downloadIn = Place::FullDisk,
     .outcome = FailureOf(ErrorNumber::DiskFull), .downloadAfter = Page(kDat),
     .settingsAfter = Plain(kSettingsWithReadPoint)},

    // The settings file and the title cache. The title comes from the list
    // even where the cache cannot keep it.
    {.name = "SettingsAndCacheOnAFullDisk", .download = Page(kDat3),
     .settings = Plain(kSettingsWithReadPoint), .moduleIn = Place::FullDisk,
     .returnURL = kUrl + u"#2", .downloadAfter = Page(kDat3Page),
     .settingsAfter = Plain(kSettingsOnAFullDisk), .cacheAfter = kMissing},
    {.name = "ReadOnlySettings", .download = Page(kDat3),
     .settings = ReadOnly(kSettingsWithReadPoint), .readOnlyProfile = true,
     .returnURL = kUrl + u"#2", .downloadAfter = Page(kDat3Page),
     .settingsAfter = ReadOnly(kSettingsWithReadPoint)},
    // The next conversion still finds the old read point.
    {.name = "ReadOnlySettingsAgain", .settings = ReadOnly(kSettingsWithReadPoint),
     .readOnlyProfile = true, .returnURL = kUrl + u"#2",
     .settingsAfter = ReadOnly(kSettingsWithReadPoint)},
    {.name = "MissingSettings", .getUrl = kPageGetUrl, .download = Page(kThreadPage),
     .outcome = Result(0), .returnURL = kEarlier, .requests = 0,
     .downloadAfter = Page(kThreadPageText), .cacheAfter = kMissing, .listAfter = kMissing},
    {.name = "StoredReadPoint", .getUrl = kPageGetUrl, .download = Page(kThreadPage),
     .settings = Plain(kReadPointOnly), .outcome = Result(0), .returnURL = kUrl + u"#2",
     .requests = 0, .downloadAfter = Page(kThreadPageText), .cacheAfter = kMissing,
     .listAfter = kMissing},
    // No read point is found or kept, no cache either.
    {.name = "MissingModuleFolder", .moduleIn = Place::Gone, .settingsAfter = kMissing,
     .cacheAfter = kMissing},
    // Deletion refused, refill refused; hidden alone clears read-only.
    {.name = "ReadOnlyCacheWithoutTheThread", .cache = ReadOnly(kOtherBoardCache),
     .readOnlyProfile = true, .cacheAfter = Hidden(kOtherBoardCache)},
    {.name = "ReadOnlyCacheWithTheThread", .cache = ReadOnly(kKnownCache), .pageTitle = u"古い題",
     .requests = 0, .downloadAfter = Page(DatPage(u"古い題", kTwoPosts, 1099)),
     .cacheAfter = ReadOnly(kKnownCache), .listAfter = kMissing},

    // The temporary list file and the title download.
    Untitled("ReadOnlyListFile", ReadOnly(kStaleList), Held::None, Hold::None, Answer::Serve,
             ReadOnly(kStaleList)),
    Untitled("HeldListFile", Plain(kStaleList), Held::List, Hold::SharedReading, Answer::Serve,
             Plain(kStaleList)),
    Untitled("FailingTitleDownload", Plain("old list"), Held::None, Hold::None, Answer::Fail,
             kMissing),
    Untitled("EmptyTitleDownload", Plain("old list"), Held::None, Hold::None, Answer::Empty,
             kMissing),
};
// clang-format on

class ConvertFilesTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_EQ(world->Ansi().Encode(u"話題"), "\x98\x62\x91\xe8")
        << "the ANSI code page is not 932 (run Wine with a Japanese locale)";
    folder = world->NewFolder(GetParam().name);
  }
  void TearDown() override { world->Remove(folder); }

  Text In(const Text& dir, const Text& name) { return JoinPath(world->Files(), dir, name); }

  std::unique_ptr<FileWorld> world = NewFileWorld();
  Text folder;
};

TEST_P(ConvertFilesTest, Convert) {
  const Case& c = GetParam();
  Text fullDisk = In(folder, u"full");
  std::string why;
  if ((c.downloadIn == Place::FullDisk || c.moduleIn == Place::FullDisk) &&
      !world->MakeSmallDisk(fullDisk, why)) {
    GTEST_SKIP() << why;
  }

  const Text downloadFolder = c.downloadIn == Place::FullDisk ? fullDisk : folder;
  const Text module = c.moduleIn == Place::FullDisk ? fullDisk
                      : c.moduleIn == Place::Gone   ? In(folder, u"gone")
                                                    : In(folder, u"module");
  const Text hostFolder = In(folder, u"host");
  if (c.moduleIn == Place::Folder) world->MakeFolder(module);
  world->MakeFolder(hostFolder);
  struct Spot {
    Text folder;
    Text path;
    const File& before;
    const File& after;
  };
  const Spot files[] = {
      {downloadFolder, In(downloadFolder, u"download"), c.download, c.downloadAfter},
      {module, In(module, u"tallowen.ini"), c.settings, c.settingsAfter},
      {module, In(module, u"pc11.board.example.jp.dat"), c.cache, c.cacheAfter},
      {hostFolder, In(hostFolder, u"bbslist.tmp"), c.list, c.listAfter},
  };
  for (const Spot& f : files)
    if (f.before.bytes) world->Put(f.path, *f.before.bytes, f.before.mark);
  if (c.downloadIn == Place::FullDisk || c.moduleIn == Place::FullDisk) world->FillDisk(fullDisk);

  FakeHosts hosts;
  FixedClock clock;
  NoDialogs dialogs;
  FakeMessageBox messageBox;
  FakeModule moduleInfo;
  moduleInfo.folder = module;
  Platform platform{world->Files(), world->Ansi(), world->Profiles(), hosts,
                    clock,          dialogs,       messageBox,        moduleInfo};
  auto host = std::make_unique<FileHost>(world->Files());
  host->answer = c.answer;
  host->tempPath = hostFolder;
  FileHost& hostSeen = *host;
  ExtensionState state;
  state.browserObject = std::move(host);
  state.settingsPath = files[1].path;
  state.returnURL = kEarlier;
  state.pageTitle = kEarlierTitle;

  const Text held = c.held == Held::List ? files[3].path : files[0].path;
  const std::string report = world->WhileHeld(held, c.hold, [&] {
    Outcome outcome;
    try {
      outcome = Result(Convert(state, platform, 77, files[0].path, kUrl, c.getUrl));
    } catch (const Failure& f) {
      outcome = {true, f.Code()};
    }
    return Report(outcome, state.hostWindow, state.charset, state.returnURL, state.pageTitle,
                  hostSeen.requests);
  });
  EXPECT_EQ(report, Report(c.outcome, 77, c.charset, c.returnURL, c.pageTitle, c.requests));

  for (const Spot& f : files) {
    SCOPED_TRACE(ToUtf8(f.path));
    if (f.after.bytes) {
      EXPECT_TRUE(world->HasMark(f.path, f.after.mark));
    }
  }
  if (c.readOnlyProfile && !(why = world->ProfilesWriteReadOnly(hostFolder)).empty())
    GTEST_SKIP() << why;
  // Every file whole, and nothing else beside them.
  std::map<Text, std::vector<std::string>> names;
  for (const Spot& f : files) {
    SCOPED_TRACE(ToUtf8(f.path));
    const std::optional<std::string> bytes = world->Bytes(f.path);
    EXPECT_EQ(bytes, f.after.bytes) << (bytes ? "as text: " + ToUtf8(Cp932Decode(*bytes)) : "");
    std::vector<std::string>& inFolder = names[f.folder];
    if (f.after.bytes) inFolder.push_back(ToUtf8(f.path.substr(f.folder.size() + 1)));
  }
  if (c.downloadIn == Place::FullDisk || c.moduleIn == Place::FullDisk)
    names[fullDisk].push_back("filler");
  if (c.downloadIn != Place::Folder) names.try_emplace(folder);
  for (auto& [dir, expected] : names) {
    SCOPED_TRACE(ToUtf8(dir));
    std::sort(expected.begin(), expected.end());
    if (dir == module && c.moduleIn == Place::Gone) {
      EXPECT_EQ(world->Names(dir), std::nullopt);
    } else {
      EXPECT_EQ(world->Names(dir), expected);
    }
  }
}

// The cases this build's world can set up.
std::vector<Case> CasesHere() {
  std::vector<Case> cases;
  for (const Case& c : kCases)
    if (CanHold(c.hold)) cases.push_back(c);
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Layers, ConvertFilesTest, ::testing::ValuesIn(CasesHere()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tallowen
