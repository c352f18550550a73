// Convert: the branch chosen by the fetched URL, the read point, ReturnURL,
// Charset, the write-back and its failures, against in-memory fakes.
#include "extension/convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/dat_to_html.h"
#include "convert/thread_list.h"
#include "convert/thread_page.h"
#include "tests/extension/convert_inputs.h"
#include "tests/support/fake_platform.h"

namespace tallowen {
namespace {

using namespace testing;

// Title cache that ConvertWorld seeds under section news, so the dat conversion finds the thread's
// title there.
const Text kCache = u"/module/pc11.board.example.jp.dat";
// Settings file where Convert stores read points in the ReadPoint section, keyed by the thread
// URL. Tests count its entries in fp.profiles.data to show that nothing was written to it.
const Text kSettings = u"/module/tallowen.ini";
// The downloaded file, which Convert reads and rewrites in place.
const Text kFile = u"/downloads/page";

// The fakes one conversion reaches, with a title in the cache.
struct ConvertWorld {
  // Each world starts with a host browser object and the settings path, and caches the title 話題
  // under key 1200000002. That is the title on the first line of kDat.
  ConvertWorld() {
    state.browserObject = fp.hosts.CreateBrowserObject();
    state.settingsPath = kSettings;
    fp.profiles.PutProfileText(kCache, u"news", u"1200000002", u"話題");
  }

  // Downloads are held as UTF-8 bytes in the fake file system, and FileText decodes them back, so
  // a comparison sees the whole file.
  void Download(const Text& text) { fp.files.files[kFile] = ToUtf8(text); }
  Text FileText() { return FromUtf8(fp.files.files.at(kFile)); }
  // 4242 is the host window; Convert records it in state.hostWindow, even when it fails or
  // declines.
  std::int32_t ConvertFile(const Text& url, const Text& getUrl) {
    return Convert(state, fp.platform, 4242, kFile, url, getUrl);
  }
  Text ReadPoint(const Text& url) { return fp.profiles.Value(kSettings, u"ReadPoint", url); }

  FakePlatform fp;
  ExtensionState state;
};

// Each test gets a fresh ConvertWorld, so no read point or title carries over between tests.
class ConvertTest : public ::testing::Test, public ConvertWorld {};

// What the converters make of a text, for comparison with the file.
Text DatPage(ExtensionState& state, Platform& platform, Text text, const Text& url) {
  Int16 lastPost = 0;
  EXPECT_TRUE(ConvertDat(text, lastPost, url, state, platform));
  return text;
}

// The dat branch returns 1 and writes the converter's page plus a trailing "\r\n". With no stored
// read point, returnURL is the bare URL. Two posts store read point 2.
TEST_F(ConvertTest, DatDownloadBecomesThePageAndKeepsItsReadPoint) {
  ExtensionState reference;
  reference.browserObject = fp.hosts.CreateBrowserObject();
  const Text page = DatPage(reference, fp.platform, kDat, kUrl);

  Download(kDat);
  EXPECT_EQ(ConvertFile(kUrl, kDatUrl), 1);
  EXPECT_EQ(FileText(), page + u"\r\n");
  EXPECT_EQ(state.hostWindow, 4242);
  EXPECT_EQ(state.charset, 1);
  EXPECT_EQ(state.pageTitle, u"話題");
  EXPECT_EQ(state.contentType, u"text/html");
  EXPECT_EQ(state.returnURL, kUrl);
  EXPECT_EQ(ReadPoint(kUrl), u"2");

  // A third post: returnURL gets "#2" from the read point stored by the first call, and the stored
  // point moves on to 3.
  Download(kDat + u"三郎<><>2009/01/03<> 三つ目 <>\n");
  EXPECT_EQ(ConvertFile(kUrl, kDatUrl), 1);
  EXPECT_EQ(state.returnURL, kUrl + u"#2");
  EXPECT_EQ(ReadPoint(kUrl), u"3");
}

// The read point is keyed by the full URL, fragment included. With "#5" on the URL and a stored 9,
// the returned URL is kUrl followed by "##9".
TEST_F(ConvertTest, FragmentIsReplacedAfterADoubleHash) {
  const Text url = kUrl + u"#5";
  fp.profiles.PutProfileText(kSettings, u"ReadPoint", url, u"9");
  Download(kDat);
  EXPECT_EQ(ConvertFile(url, kDatUrl), 1);
  EXPECT_EQ(state.returnURL, kUrl + u"##9");
  EXPECT_EQ(ReadPoint(url), u"2");
}

// The thread-page branch returns 0. On the first call it leaves returnURL untouched, where the dat
// branch sets it. Once point 2 is stored, it sets kUrl#2.
TEST_F(ConvertTest, ThreadPageDownloadBecomesLinkText) {
  ExtensionState reference;
  Text expected = kThreadPage;
  Int16 lastPost = 0;
  ASSERT_TRUE(ConvertThreadPage(expected, lastPost, kUrl, reference));

  state.returnURL = u"earlier";
  Download(kThreadPage);
  EXPECT_EQ(ConvertFile(kUrl, kPageGetUrl), 0);
  EXPECT_EQ(FileText(), expected + u"\r\n");
  EXPECT_EQ(state.returnURL, u"earlier");
  EXPECT_EQ(state.charset, 1);
  EXPECT_EQ(ReadPoint(kUrl), u"2");

  Download(kThreadPage);
  EXPECT_EQ(ConvertFile(kUrl, kPageGetUrl), 0);
  EXPECT_EQ(state.returnURL, kUrl + u"#2");
}

// The thread-list branch also returns 0 and sets charset 1, but it stores no read point and leaves
// returnURL alone.
TEST_F(ConvertTest, ThreadListDownloadBecomesLinkText) {
  ExtensionState reference;
  Text expected = kThreadList;
  ASSERT_TRUE(ConvertThreadList(expected, kListUrl, reference));

  state.returnURL = u"earlier";
  Download(kThreadList);
  EXPECT_EQ(ConvertFile(kListUrl, kListUrl), 0);
  EXPECT_EQ(FileText(), expected + u"\r\n");
  EXPECT_EQ(state.returnURL, u"earlier");
  EXPECT_EQ(state.charset, 1);
  EXPECT_EQ(fp.profiles.data.count(kSettings), 0u);
}

// A get URL ending in .dat under read.cgi still takes the dat branch, so the dat test must come
// before the thread-page test.
TEST_F(ConvertTest, DatBranchIsTestedFirst) {
  Download(kDat);
  EXPECT_EQ(ConvertFile(kUrl, u"http://pc11.board.example.jp/test/read.cgi/x.dat"), 1);
  EXPECT_EQ(state.contentType, u"text/html");
  EXPECT_EQ(ReadPoint(kUrl), u"2");
}

// None of these get URLs matches a branch: the list URL with a query, an upper-case .DAT, another
// cgi, and the empty text. Each returns 1 with the file, charset and settings unchanged.
TEST_F(ConvertTest, OtherDownloadsAreLeftAlone) {
  for (const Text& getUrl : {kListUrl + u"?x", Text(u"http://pc11.board.example.jp/X.DAT"),
                             Text(u"http://pc11.board.example.jp/test/bbs.cgi"), Text()}) {
    SCOPED_TRACE(ToUtf8(getUrl));
    state.returnURL = u"earlier";
    Download(kThreadList);
    EXPECT_EQ(ConvertFile(kListUrl, getUrl), 1);
    EXPECT_EQ(FileText(), kThreadList);
    EXPECT_EQ(state.returnURL, u"earlier");
    EXPECT_EQ(state.charset, 0);
    EXPECT_EQ(state.hostWindow, 4242);
    EXPECT_EQ(fp.profiles.data.count(kSettings), 0u);
  }
}

// When a converter declines its text, Convert returns 1 and leaves the file alone. The dat case
// still expects returnURL to be kUrl, so that branch sets it before converting.
TEST_F(ConvertTest, DecliningConvertersLeaveTheFile) {
  struct Case {
    const char* name;
    Text text;
    Text url;
    Text getUrl;
    Text returnUrl;
  };
  const std::vector<Case> cases = {
      {"dat converter", u"<html>\n", kUrl, kDatUrl, kUrl},
      {"thread page converter", kThreadPage, u"http://elsewhere/", kPageGetUrl, u"earlier"},
      {"thread list converter", kDat, kListUrl, kListUrl, u"earlier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.returnURL = u"earlier";
    Download(c.text);
    EXPECT_EQ(ConvertFile(c.url, c.getUrl), 1);
    EXPECT_EQ(FileText(), c.text);
    EXPECT_EQ(state.returnURL, c.returnUrl);
    EXPECT_EQ(state.charset, 0);
    EXPECT_EQ(fp.profiles.data.count(kSettings), 0u);
  }
}

// A single empty line holds no posts, and read point 0 is still stored.
TEST_F(ConvertTest, NoPostStoresZero) {
  Download(u"\n");
  EXPECT_EQ(ConvertFile(kUrl, kDatUrl), 1);
  EXPECT_EQ(ReadPoint(kUrl), u"0");
}

// An empty stored value counts as no read point, so returnURL stays the bare URL.
TEST_F(ConvertTest, EmptyStoredReadPointIsNone) {
  fp.profiles.PutProfileText(kSettings, u"ReadPoint", kUrl, u"");
  Download(kDat);
  EXPECT_EQ(ConvertFile(kUrl, kDatUrl), 1);
  EXPECT_EQ(state.returnURL, kUrl);
}

// Every case first stores read point 7 and then checks that no file changed. Only the write
// failure comes after the read point is stored: returnURL becomes kUrl#7, charset is 1 and the
// point becomes 2.
TEST_F(ConvertTest, Failures) {
  struct Case {
    const char* name;
    Text url;
    Text getUrl;
    void (*arrange)(ConvertWorld&);
    ErrorNumber error;
    Text returnUrl;  // afterwards; "earlier" when untouched
    Int16 charset;
    bool readPointWritten;
  };
  // The last '#' sits at index kUrl.size() + 32767 or later, past the 16-bit maximum of 32767.
  // returnURL has already become farHash when the Overflow is thrown.
  const Text farHash = kUrl + Text(32767, u'x') + u"#1";
  const std::vector<Case> cases = {
      {"missing file", kUrl, kDatUrl, [](ConvertWorld& t) { t.fp.files.files.clear(); },
       ErrorNumber::FileNotFound, u"earlier", 0, false},
      {"unreadable file", kUrl, kDatUrl,
       [](ConvertWorld& t) { t.fp.files.unreadable.insert(kFile); }, ErrorNumber::PermissionDenied,
       u"earlier", 0, false},
      {"empty dat file", kUrl, kDatUrl, [](ConvertWorld& t) { t.Download(u""); },
       ErrorNumber::InvalidArgument, u"earlier", 0, false},
      {"empty thread page", kUrl, kPageGetUrl, [](ConvertWorld& t) { t.Download(u""); },
       ErrorNumber::InvalidArgument, u"earlier", 0, false},
      {"last hash beyond 16 bits", farHash, kDatUrl, [](ConvertWorld&) {}, ErrorNumber::Overflow,
       farHash, 0, false},
      {"file cannot be written", kUrl, kDatUrl,
       [](ConvertWorld& t) { t.fp.files.readOnly.insert(kFile); }, ErrorNumber::PermissionDenied,
       kUrl, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConvertWorld t;
    t.fp.profiles.PutProfileText(kSettings, u"ReadPoint", c.url, u"7");
    t.state.returnURL = u"earlier";
    t.Download(kDat);
    c.arrange(t);
    // Snapshot of every file, to show that a failure leaves all of them byte for byte as they
    // were.
    const auto before = t.fp.files.files;
    try {
      t.ConvertFile(c.url, c.getUrl);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.Number(), c.error);
    }
    EXPECT_EQ(t.fp.files.files, before);
    EXPECT_EQ(t.state.hostWindow, 4242);
    EXPECT_EQ(t.state.returnURL, c.readPointWritten ? kUrl + u"#7" : c.returnUrl);
    EXPECT_EQ(t.state.charset, c.charset);
    EXPECT_EQ(t.ReadPoint(c.url), c.readPointWritten ? u"2" : u"7");
  }
}

// An empty thread list is declined with result 1, whereas an empty dat or thread page fails with
// InvalidArgument.
TEST_F(ConvertTest, EmptyThreadListIsDeclined) {
  Download(u"");
  EXPECT_EQ(ConvertFile(kListUrl, kListUrl), 1);
  EXPECT_EQ(FileText(), u"");
}

}  // namespace
}  // namespace tallowen
