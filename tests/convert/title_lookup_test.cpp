// The title lookup: the parse of thread list lines, the host names that may
// name a cache file, and the cache's life cycle against in-memory fakes.
#include "convert/title_lookup.h"
#include "extension/extension_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/cp932/cp932.h"
#include "tests/support/fake_platform.h"

namespace tallowen {
namespace {

using testing::FakeBrowser;
using testing::FakeFiles;
using testing::FakeHosts;
using testing::FakeMessageBox;
using testing::FakeModule;
using testing::FakeProfiles;
using testing::FixedClock;
using testing::NoDialogs;

// One ParseThreadListLine case: a name for the trace, the line, and the entry expected, or none.
struct LineCase {
  const char* name;
  Text line;
  std::optional<ThreadListEntry> expected;
};

std::optional<ThreadListEntry> Entry(Text key, Text title) {
  return ThreadListEntry{std::move(key), std::move(title)};
}

// The key runs from the href's quote to the next "/", and the title from the following space to
// one character before the last "(", so "Title(34)" gives "Titl". In the "first link" case the
// key's "/" is the one in "</a>". A CR after "</a>" still parses. A link or closing tag at a
// position past 32767 gives no entry.
TEST(ParseThreadListLineTest, Lines) {
  const Text longPad(32760, u'x');
  const std::vector<LineCase> cases = {
      {"thread line", u"<a href=\"1234567890/l50\">1: 今日の話題 (12)</a>",
       Entry(u"1234567890", u"今日の話題")},
      {"spaces and brackets in the title", u"<a href=\"111/l50\">2: A (b) c (34)</a>",
       Entry(u"111", u"A (b) c")},
      {"no space before the last bracket", u"<a href=\"111/l50\">3: Title(34)</a>",
       Entry(u"111", u"Titl")},
      {"a space and the bracket only", u"<a href=\"111/l50\">4:  (12)</a>", std::nullopt},
      {"bracket first in the title", u"<a href=\"111/l50\">5: (12)</a>", Entry(u"111", u"(12)")},
      {"no bracket", u"<a href=\"111/l50\">6: Title</a>", std::nullopt},
      {"no link", u"<p>7: Title (3)</p>", std::nullopt},
      {"slash right after the tag", u"<a href=/111/l50 T (1)</a>", std::nullopt},
      {"no space after the slash", u"<a href=\"111/l50\">x</a>", std::nullopt},
      {"no closing tag", u"<a href=\"111/l50\">8: T (1)", std::nullopt},
      {"capital tag", u"<A HREF=\"111/l50\">9: T (1)</A>", std::nullopt},
      {"CR kept before the line end", u"<a href=\"222/l50\">10: T (1)</a>\r", Entry(u"222", u"T")},
      {"empty key", u"<a href=\"/l50\">11: T (1)</a>", Entry(u"", u"T")},
      {"only the first link counts", u"<a href=\"x\">no</a> <a href=\"222/l50\">12: T (1)</a>",
       Entry(u"x\">no<", u"<a href=\"222/l50\">12: T")},
      {"link beyond the 16-bit range", longPad + u"<a href=\"111/l50\">13: T (1)</a>",
       std::nullopt},
      {"closing tag beyond the 16-bit range", u"<a href=\"111/l50\">14: T (1)" + longPad + u"</a>",
       std::nullopt},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<ThreadListEntry> got = ParseThreadListLine(c.line);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->key, c.expected->key);
      EXPECT_EQ(got->title, c.expected->title);
    }
  }
}

// Rejected: empty names, a leading dot, "..", ':', '/', '\\', spaces, and non-ASCII characters.
// Device names such as con, nul, com1 and lpt9 are rejected too, alone or before a dot and in any
// case; com10 and console pass.
TEST(IsPlainHostNameTest, Hosts) {
  const std::vector<std::pair<Text, bool>> cases = {
      {u"pc11.board.example.jp", true},
      {u"Server-2.example", true},
      {u"localhost", true},
      {u"", false},
      {u".hidden", false},
      {u"a..b", false},
      {u"..", false},
      {u"host:8080", false},
      {u"c:", false},
      {u"a/b", false},
      {u"a\\b", false},
      {u"a b", false},
      {u"ホスト", false},
      {u"con", false},
      {u"NUL.example", false},
      {u"com1", false},
      {u"lpt9.x", false},
      {u"com10", true},
      {u"console", true},
  };
  for (const auto& [host, plain] : cases) {
    EXPECT_EQ(IsPlainHostName(host), plain) << ToUtf8(host);
  }
}

// Profile files that live in the fake file system: a profile file exists while
// its file does, so that deleting the cache file drops its titles.
class FileProfiles : public FakeProfiles {
 public:
  explicit FileProfiles(FakeFiles& files) : files_(files) {}
  // Makes every profile read throw PermissionDenied.
  bool readFails = false;

  ProfileRead GetProfileText(TextView file, TextView section, TextView key, TextView defaultValue,
                             Pos capacity) override {
    if (readFails) throw Failure(ErrorNumber::PermissionDenied);
    // A profile file exists only while its fake file does, so a deleted cache file reads back
    // without titles.
    if (!files_.files.count(Text(file))) data.erase(Text(file));
    return FakeProfiles::GetProfileText(file, section, key, defaultValue, capacity);
  }
  void PutProfileText(TextView file, TextView section, TextView key, TextView value) override {
    // A write to an unwritable file is counted, but nothing is stored and no file is created.
    if (unwritable.count(Text(file))) {
      ++writes;
      return;
    }
    // The first write to a missing file creates it empty and drops titles left from a deleted
    // copy.
    if (!files_.files.count(Text(file))) {
      data.erase(Text(file));
      files_.files[Text(file)] = "";
    }
    FakeProfiles::PutProfileText(file, section, key, value);
  }
  // The titles of one section, in file order.
  std::vector<std::pair<Text, Text>> Section(TextView file, TextView section) {
    std::vector<std::pair<Text, Text>> out;
    // A file that is gone has no titles, even if stale data is still kept.
    if (!files_.files.count(Text(file))) return out;
    // Sections are keyed by their lower-case name here, matching the case-blind lookup of "NEWS"
    // below.
    for (const Entry& e : data[Text(file)][Lower(section)]) out.emplace_back(e.key, e.value);
    return out;
  }

 private:
  FakeFiles& files_;
};

class HidingFiles : public FakeFiles {
 public:
  // Makes hiding the cache file throw PermissionDenied.
  bool hideFails = false;
  std::set<Text> tooLarge;     // reserving room for the file fails as the library fails it
  std::set<Text> outOfMemory;  // reading the file runs out of memory
  std::string ReadBytes(TextView path) override {
    if (tooLarge.count(Text(path))) {
      // The Windows file layer reserves room for the file's length first; a
      // list longer than a string can be (a 32-bit build's limit is soon
      // reached) ends in the library's std::length_error.
      std::string bytes;
      bytes.reserve(bytes.max_size() + 1);
    }
    // Reading a file in outOfMemory throws std::bad_alloc, the failure the lookup passes on to its
    // caller.
    if (outOfMemory.count(Text(path))) throw std::bad_alloc();
    return FakeFiles::ReadBytes(path);
  }
  void SetHiddenOnly(TextView path) override {
    if (hideFails) throw Failure(ErrorNumber::PermissionDenied);
    FakeFiles::SetHiddenOnly(path);
  }
};

constexpr TextView kHost = u"pc11.board.example.jp";
// The cache file is the module folder plus the host name and ".dat"; kTemp is the file each list
// is downloaded into.
const Text kCache = u"/module/pc11.board.example.jp.dat";
const Text kTemp = u"/tmp-host/bbslist.tmp";
const Text kNewsList = u"http://pc11.board.example.jp/news/subback.html";
const Text kGameList = u"http://pc11.board.example.jp/game/subback.html";

// A thread list page as the board serves it, in code page 932 bytes.
std::string ListPage(const std::vector<std::pair<Text, Text>>& threads) {
  Text page = u"<html lang=\"ja\">\n<head><title>スレッド一覧</title></head>\n<body>\n";
  int n = 1;
  for (const auto& [key, title] : threads) {
    // Every thread line ends in " (10)" with a space before the bracket, so the title rule keeps
    // the whole title, inner brackets included.
    page += u"<a href=\"" + key + u"/l50\">" + IntText(n) + u": " + title + u" (10)</a>\n";
    ++n;
  }
  page += u"</body></html>";  // the last line has no LF
  return Cp932Encode(page);
}

// Everything one lookup reaches: the cache files live in files, downloads land
// there too.
struct TitleWorld {
  // Downloads are stored in files, and the browser object comes from the fake hosts. Window 77 is
  // checked as the window each download is made with.
  TitleWorld() {
    browser.files = &files;
    hosts.browser = &browser;
    state.browserObject = hosts.CreateBrowserObject();
    state.hostWindow = 77;
    browser.pages[kNewsList] = ListPage(kNews);
    browser.pages[kGameList] = ListPage(kGame);
  }

  Text Lookup(TextView bbs, TextView key, TextView host = kHost) {
    return GetThreadTitle(TitleSourceOf(state, platform), host, bbs, key);
  }

  const std::vector<std::pair<Text, Text>> kNews = {
      {u"1200000001", u"朝の話題 (雑談)"}, {u"1200000002", u"夜の話題"}, {u"1200000003", u"猫"}};
  const std::vector<std::pair<Text, Text>> kGame = {{u"1300000001", u"将棋"},
                                                    {u"1300000002", u"囲碁"}};

  HidingFiles files;
  FileProfiles profiles{files};
  FakeBrowser browser;
  FakeHosts hosts;
  Cp932CodePage ansi;
  FixedClock clock;
  NoDialogs dialogs;
  FakeMessageBox messageBox;
  FakeModule module;
  // Declared after every fake it refers to, so those members are constructed before it.
  Platform platform{files, ansi, profiles, hosts, clock, dialogs, messageBox, module};
  ExtensionState state;
};

class TitleLookupTest : public ::testing::Test, public TitleWorld {};

// A miss deletes the old list file and downloads the board's list into it. All its titles are then
// written in one batch, and the cache file is hidden.
TEST_F(TitleLookupTest, MissRefillsTheCacheFromTheList) {
  files.files[kTemp] = "old list";
  EXPECT_EQ(Lookup(u"news", u"1200000002"), u"夜の話題");
  EXPECT_EQ(browser.requests, std::vector<Text>{kNewsList});
  EXPECT_EQ(browser.windows, std::vector<std::int32_t>{77});
  EXPECT_EQ(files.deleted, std::vector<Text>{kTemp});
  EXPECT_EQ(profiles.Section(kCache, u"news"), kNews);
  EXPECT_EQ(profiles.batches, 1);
  EXPECT_TRUE(files.hidden.count(kCache));
  // The list file stays on disk after it has been read.
  EXPECT_EQ(files.files[kTemp], ListPage(kNews));
}

// A lookup in a cached board asks for nothing: no download, no file change and no profile write.
// The board name matches whatever its case.
TEST_F(TitleLookupTest, HitAnswersFromTheCacheAndChangesNothing) {
  Lookup(u"news", u"1200000001");
  const auto before = files.files;
  const int writes = profiles.writes;
  EXPECT_EQ(Lookup(u"news", u"1200000003"), u"猫");
  EXPECT_EQ(Lookup(u"NEWS", u"1200000001"), u"朝の話題 (雑談)");
  EXPECT_EQ(browser.requests.size(), 1u);
  EXPECT_EQ(files.files, before);
  EXPECT_EQ(profiles.writes, writes);
}

// A key absent from the list misses and downloads on every lookup. The second miss deletes the
// cache file written by the first, then the list file, and writes the same titles again.
TEST_F(TitleLookupTest, ThreadNotListedMissesEveryTime) {
  EXPECT_EQ(Lookup(u"news", u"1100000000"), u"");
  EXPECT_EQ(profiles.Section(kCache, u"news"), kNews);
  EXPECT_EQ(Lookup(u"news", u"1100000000"), u"");
  EXPECT_EQ(browser.requests, (std::vector<Text>{kNewsList, kNewsList}));
  EXPECT_EQ(files.deleted, (std::vector<Text>{kCache, kTemp}));
  EXPECT_EQ(profiles.Section(kCache, u"news"), kNews);
}

// A refill replaces the whole cache file. Loading game drops news, and looking news up again
// reloads it and drops game.
TEST_F(TitleLookupTest, TwoBoardsOnOneServerShareOneFile) {
  EXPECT_EQ(Lookup(u"news", u"1200000001"), u"朝の話題 (雑談)");
  EXPECT_EQ(Lookup(u"game", u"1300000002"), u"囲碁");
  EXPECT_TRUE(profiles.Section(kCache, u"news").empty());
  EXPECT_EQ(profiles.Section(kCache, u"game"), kGame);
  // The first board's titles went with the miss of the second.
  EXPECT_EQ(Lookup(u"news", u"1200000001"), u"朝の話題 (雑談)");
  EXPECT_EQ(browser.requests, (std::vector<Text>{kNewsList, kGameList, kNewsList}));
  EXPECT_TRUE(profiles.Section(kCache, u"game").empty());
}

// For a duplicate key the later line's title is kept, while the key stays where it first appeared
// in the section.
TEST_F(TitleLookupTest, LastLineWithTheKeyGivesTheTitle) {
  browser.pages[kNewsList] = ListPage({{u"5", u"一"}, {u"6", u"二"}, {u"5", u"三"}});
  EXPECT_EQ(Lookup(u"news", u"5"), u"三");
  EXPECT_EQ(profiles.Section(kCache, u"news"),
            (std::vector<std::pair<Text, Text>>{{u"5", u"三"}, {u"6", u"二"}}));
}

// An empty board or key returns "" before any download or file is made.
TEST_F(TitleLookupTest, EmptyBoardOrKeyLooksNothingUp) {
  EXPECT_EQ(Lookup(u"", u"1200000001"), u"");
  EXPECT_EQ(Lookup(u"news", u""), u"");
  EXPECT_TRUE(browser.requests.empty());
  EXPECT_TRUE(files.files.empty());
}

// Each row makes one step of a miss fail, and the lookup passes over it without reporting it. The
// cache is deleted before the download, so where no list is read the old titles are gone. Where
// the cache cannot be deleted, the new titles are written over the old ones, giving kMerged.
TEST_F(TitleLookupTest, FailuresAreSkipped) {
  const std::vector<std::pair<Text, Text>> kOld = {{u"1000000000", u"古い"},
                                                   {u"1200000003", u"古い猫"}};
  const std::vector<std::pair<Text, Text>> kMerged = {{u"1000000000", u"古い"},
                                                      {u"1200000003", u"猫"},
                                                      {u"1200000001", u"朝の話題 (雑談)"},
                                                      {u"1200000002", u"夜の話題"}};
  // hidden says whether the cache file ends hidden; requests lists the download addresses asked
  // for.
  struct Row {
    const char* name;
    std::function<void(TitleWorld&)> arrange;
    Text result;
    std::vector<std::pair<Text, Text>> cache;
    bool hidden;
    std::vector<Text> requests;
  };
  const Text kTitle = u"夜の話題";
  const std::vector<Row> rows = {
      {"cache unreadable",
       [](auto& t) { t.profiles.readFails = true; },
       kTitle,
       kNews,
       true,
       {kNewsList}},
      {"cache cannot be deleted",
       [](auto& t) { t.files.undeletable.insert(kCache); },
       kTitle,
       kMerged,
       true,
       {kNewsList}},
      {"temporary folder unknown",
       [](auto& t) { t.browser.tempPathFails = true; },
       u"",
       {},
       false,
       {kNewsList}},
      {"list file cannot be deleted",
       [](auto& t) {
         t.files.files[kTemp] = "old";
         t.files.undeletable.insert(kTemp);
       },
       kTitle,
       kNews,
       true,
       {kNewsList}},
      {"download call fails",
       [](auto& t) { t.browser.requestFails = true; },
       u"",
       {},
       false,
       {kNewsList}},
      {"download answers empty",
       [](auto& t) { t.browser.pages.clear(); },
       u"",
       {},
       false,
       {kNewsList}},
      {"list file unreadable",
       [](auto& t) { t.files.unreadable.insert(kTemp); },
       u"",
       {},
       false,
       {kNewsList}},
      {"list file too large to hold",
       [](auto& t) { t.files.tooLarge.insert(kTemp); },
       u"",
       {},
       false,
       {kNewsList}},
      {"titles cannot be written",
       [](auto& t) { t.profiles.unwritable.insert(kCache); },
       kTitle,
       {},
       false,
       {kNewsList}},
      {"hiding fails",
       [](auto& t) { t.files.hideFails = true; },
       kTitle,
       kNews,
       false,
       {kNewsList}},
      {"existence cannot be tested",
       [](auto& t) { t.files.existsFails = true; },
       kTitle,
       kNews,
       true,
       {kNewsList}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh world per row, so no failure flag carries over between rows.
    TitleWorld t;
    // A cache from an earlier refill, without the asked-for thread.
    for (const auto& [key, title] : kOld) t.profiles.PutProfileText(kCache, u"news", key, title);
    row.arrange(t);
    EXPECT_EQ(GetThreadTitle(TitleSourceOf(t.state, t.platform), kHost, u"news", u"1200000002"),
              row.result);
    t.profiles.readFails = false;
    EXPECT_EQ(t.profiles.Section(kCache, u"news"), row.cache);
    EXPECT_EQ(t.files.hidden.count(kCache) != 0, row.hidden);
    EXPECT_EQ(t.browser.requests, row.requests);
  }
}

// Running out of memory is the one failure the lookup reports.
TEST_F(TitleLookupTest, OutOfMemoryGoesOnToTheCaller) {
  files.outOfMemory.insert(kTemp);
  // The read of the list file throws std::bad_alloc, and the lookup lets it through.
  EXPECT_THROW(Lookup(u"news", u"1200000002"), std::bad_alloc);
}

// A host that is not a plain name still has its list downloaded and parsed on each lookup. No
// cache file is written, and the downloaded list is the one file touched.
TEST_F(TitleLookupTest, HostThatIsNoFileNameTouchesNoCache) {
  const Text host = u"..\\..\\windows";
  const Text list = u"http://" + host + u"/news/subback.html";
  browser.pages[list] = ListPage(kNews);
  EXPECT_EQ(Lookup(u"news", u"1200000002", host), u"夜の話題");
  EXPECT_EQ(Lookup(u"news", u"1200000002", host), u"夜の話題");
  EXPECT_EQ(browser.requests, (std::vector<Text>{list, list}));
  EXPECT_EQ(profiles.writes, 0);
  EXPECT_EQ(profiles.batches, 0);
  // Only the list file was written and replaced.
  EXPECT_EQ(files.deleted, std::vector<Text>{kTemp});
  EXPECT_EQ(files.files.size(), 1u);
  EXPECT_TRUE(files.files.count(kTemp));
}

}  // namespace
}  // namespace tallowen
