/*
 * Tests ShowForm, which parses a thread URL, shows the posting dialog and, on submit, stores a
 * form request (action URL, return URL, encoded body) in the extension state. Each test builds a
 * Fixture that wires a FakePlatform to scripted dialogs and a browser proxy, scripts how the
 * dialog closes, then inspects the state and what was encoded, requested and saved. Failing paths
 * must leave the old request intact. PostTimeStamp, which supplies the body's time field, is
 * tested on its own.
 */
#include "posting/post_request.h"
#include "extension/show_form.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "board/failure.h"
#include "convert/title_lookup.h"
#include "platform/cp932/cp932.h"
#include "platform/posix/posix_dialog.h"
#include "tests/support/fake_platform.h"

namespace tallowen {
namespace {

using testing::FakeBrowser;
using testing::FakePlatform;

constexpr TextView kHost = u"news.board.example.jp";
// Parsed as board "poem" and key "1234567890", which become the bbs and key fields of the body.
constexpr TextView kThreadUrl = u"http://news.board.example.jp/test/read.cgi/poem/1234567890/";
// On submit this is stored as both the form action and the return URL.
constexpr TextView kTarget = u"http://news.board.example.jp/test/bbs.cgi";
// Matches the cache entry the Fixture writes, so the dialog title comes from it.
constexpr TextView kTitle = u"春の歌 (part2)";

// Three previous values that a call must either keep or replace whole.
constexpr TextView kOldAction = u"old action";
constexpr TextView kOldReturn = u"old return";
constexpr TextView kOldBody = u"old body";

struct Fixture {
  ScriptedPostDialogs dialogs;
  FakePlatform fake{nullptr, &dialogs};
  ExtensionState state;

  Fixture() {
    state.started = true;
    // Forwarding lets tests read fake.browser's encoded values, requests and windows.
    state.browserObject = std::make_unique<testing::BrowserProxy>(fake.browser);
    state.settingsPath = u"/module/tallowen.ini";
    // Distinct old values let tests tell a kept request from a replaced one.
    state.formActionURL = Text(kOldAction);
    state.returnURL = Text(kOldReturn);
    state.sendTextData = Text(kOldBody);
    // 2009-01-02 12:00:00 local, 1230865200 once shifted by 9 hours.
    fake.clock.now = {2009, 1, 2, 12, 0, 0};
    // The title cache knows the thread, so the lookup asks the host for nothing.
    fake.profiles.PutProfileText(TitleCachePath(fake.platform, kHost), u"poem", u"1234567890",
                                 kTitle);
  }
  // The default window is what the title lookup hands the host.
  bool Call(TextView url, std::int32_t window = 0x1234) {
    return ShowForm(state, fake.platform, window, 0, url, u"C:\\page.html");
  }
  Text Stored(TextView key) { return fake.profiles.Value(state.settingsPath, u"WriteWin", key); }
};

// What FakeBrowser makes of a value: "[1]" and its UTF-8 bytes, letters and
// digits kept, every other byte as %XX.
constexpr TextView kSubmitEncoded = u"[1]%E6%9B%B8%E3%81%8D%E8%BE%BC%E3%82%80";

// From the rows: URLs without a lower-case read.cgi segment return false and set isShowForm. A
// read.cgi URL without board and key returns false and keeps the flag. Cancel and the close box
// clear it. Submit returns true, keeps it and replaces the request.
TEST(ShowForm, PathsLeaveTheStateAsTheirRowSays) {
  struct Case {
    const char* name;
    TextView url;
    DialogClose close;
    bool isShowFormBefore;
    bool result;
    bool isShowFormAfter;
    bool requestSet;
    bool dialogShown;
  };
  const Case cases[] = {
      {"no read.cgi", u"http://news.board.example.jp/poem/", DialogClose::Submit, false, false,
       true, false, false},
      {"read.cgi in capitals", u"http://news.board.example.jp/test/READ.CGI/poem/1234567890/",
       DialogClose::Submit, false, false, true, false, false},
      {"empty URL", u"", DialogClose::Submit, false, false, true, false, false},
      {"not parsed", u"http://news.board.example.jp/test/read.cgi/", DialogClose::Submit, true,
       false, true, false, false},
      {"not parsed, flag clear", u"http://news.board.example.jp/test/read.cgi/",
       DialogClose::Submit, false, false, false, false, false},
      {"cancel", kThreadUrl, DialogClose::Cancel, true, false, false, false, true},
      {"close box", kThreadUrl, DialogClose::CloseBox, true, false, false, false, true},
      {"submit", kThreadUrl, DialogClose::Submit, true, true, true, true, true},
      {"submit, flag clear", kThreadUrl, DialogClose::Submit, false, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // Name, mail, message, how the dialog closes, and an optional position it was moved to.
    f.dialogs.SetAnswer({u"名無し", u"sage", u"本文", c.close, std::nullopt});
    f.state.isShowForm = c.isShowFormBefore;
    // Every path, early returns too, must overwrite this with the call's window.
    f.state.hostWindow = 77;

    EXPECT_EQ(f.Call(c.url, -5), c.result);

    EXPECT_EQ(f.state.hostWindow, -5);
    EXPECT_EQ(f.state.isShowForm, c.isShowFormAfter);
    EXPECT_EQ(f.dialogs.Shown().size(), c.dialogShown ? 1u : 0u);
    EXPECT_EQ(f.dialogs.Open(), 0);
    // Every dialog shown is unloaded, which saves its position.
    EXPECT_EQ(f.fake.profiles.Has(f.state.settingsPath, u"WriteWin", u"Left"), c.dialogShown);
    if (c.requestSet) {
      EXPECT_EQ(f.state.formActionURL, kTarget);
      EXPECT_EQ(f.state.returnURL, kTarget);
      EXPECT_NE(f.state.sendTextData, kOldBody);
    } else {
      EXPECT_EQ(f.state.formActionURL, kOldAction);
      EXPECT_EQ(f.state.returnURL, kOldReturn);
      EXPECT_EQ(f.state.sendTextData, kOldBody);
      if (!c.dialogShown) {
        // Paths ending before the dialog never call URLEncode.
        EXPECT_TRUE(f.fake.browser.encoded.empty());
      }
    }
  }
}

// Fields come in the order bbs, key, time, submit, FROM, mail, MESSAGE. An empty name or mail is
// written bare without URLEncode, the message is encoded even when empty, and one space counts as
// filled.
TEST(ShowForm, BodyIsBuiltPieceByPieceWithTheHostEncodingExactlyTheNamedPieces) {
  struct Case {
    const char* name;
    Text handle;
    Text mail;
    Text message;
    Text body;
    std::vector<Text> encoded;
  };
  // 2009-01-02 03:00 UTC is 1230768000 for 2009-01-01, plus 86400, plus 10800.
  const Text head = u"bbs=poem&key=1234567890&time=1230865200&submit=" + Text(kSubmitEncoded);
  const Case cases[] = {
      {"all filled",
       u"名無し",
       u"sage",
       u"本文 です",
       head + u"&FROM=[1]%E5%90%8D%E7%84%A1%E3%81%97&mail=[1]sage"
              u"&MESSAGE=[1]%E6%9C%AC%E6%96%87%20%E3%81%A7%E3%81%99",
       {u"書き込む", u"名無し", u"sage", u"本文 です"}},
      {"name and mail empty",
       u"",
       u"",
       u"x",
       head + u"&FROM=&mail=&MESSAGE=[1]x",
       {u"書き込む", u"x"}},
      {"name of one space",
       u" ",
       u"",
       u"x",
       head + u"&FROM=[1]%20&mail=&MESSAGE=[1]x",
       {u"書き込む", u" ", u"x"}},
      {"empty message",
       u"",
       u"a@b",
       u"",
       head + u"&FROM=&mail=[1]a%40b&MESSAGE=[1]",
       {u"書き込む", u"a@b", u""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.dialogs.SetAnswer({c.handle, c.mail, c.message, DialogClose::Submit, std::nullopt});
    ASSERT_TRUE(f.Call(kThreadUrl));
    EXPECT_EQ(f.state.sendTextData, c.body);
    EXPECT_EQ(f.fake.browser.encoded, c.encoded);
  }
}

// The title is the cached thread title plus " への投稿", and the dialog is owned by the call's window.
TEST(ShowForm, DialogIsTitledWithTheThreadTitleAndOwnedByTheHostWindow) {
  Fixture f;
  f.Call(kThreadUrl, 4242);
  ASSERT_EQ(f.dialogs.Shown().size(), 1u);
  EXPECT_EQ(f.dialogs.Shown()[0].title, u"春の歌 (part2) への投稿");
  EXPECT_EQ(f.dialogs.Shown()[0].owner, 4242);
}

// Key 999 misses the title cache, so the lookup asks the host, which serves no page. The empty
// title leaves the suffix with its leading space.
TEST(ShowForm, UnknownTitleLeavesTheSuffixAlone) {
  Fixture f;
  f.Call(u"http://news.board.example.jp/test/read.cgi/poem/999/");
  ASSERT_EQ(f.dialogs.Shown().size(), 1u);
  EXPECT_EQ(f.dialogs.Shown()[0].title, u" への投稿");
  // The lookup asked the host for the list with the window of this call.
  EXPECT_EQ(f.fake.browser.windows, std::vector<std::int32_t>{0x1234});
}

// Both calls use the same clock and answers but differ in the fourth argument and page path, so
// equal bodies show neither reaches the request.
TEST(ShowForm, InputsThatAreNotUsedChangeNothing) {
  Fixture a;
  Fixture b;
  a.dialogs.SetAnswer({u"n", u"m", u"t", DialogClose::Submit, std::nullopt});
  b.dialogs.SetAnswer({u"n", u"m", u"t", DialogClose::Submit, std::nullopt});
  EXPECT_TRUE(ShowForm(a.state, a.fake.platform, 1, 0, kThreadUrl, u""));
  EXPECT_TRUE(ShowForm(b.state, b.fake.platform, 1, -99, kThreadUrl, u"anything"));
  EXPECT_EQ(a.state.sendTextData, b.state.sendTextData);
}

// For each way of closing, the position the first dialog moved to must be where the second opens
// and must stay in settings, with the whole number written without ".0".
TEST(ShowForm, PositionSurvivesFromOneDialogToTheNext) {
  for (DialogClose close : {DialogClose::Submit, DialogClose::Cancel, DialogClose::CloseBox}) {
    Fixture f;
    f.dialogs.SetAnswer({u"", u"", u"", close, std::make_pair(1500.0f, 975.5f)});
    f.Call(kThreadUrl);
    f.dialogs.SetAnswer({u"", u"", u"", DialogClose::Cancel, std::nullopt});
    f.Call(kThreadUrl);
    ASSERT_EQ(f.dialogs.Shown().size(), 2u);
    EXPECT_EQ(f.dialogs.Shown()[1].left, 1500.0f);
    EXPECT_EQ(f.dialogs.Shown()[1].top, 975.5f);
    EXPECT_EQ(f.Stored(u"Left"), u"1500");
    EXPECT_EQ(f.Stored(u"Top"), u"975.5");
  }
}

// Placement fails with TypeMismatch before the dialog shows and before the title lookup, which key
// 999 would otherwise send to the host. isShowForm starts true to show the failure keeps it.
TEST(ShowForm, StoredPositionThatIsNoNumberFailsBeforeAnyDialogShows) {
  for (TextView key : {u"Left", u"Top"}) {
    Fixture f;
    f.fake.profiles.PutProfileText(f.state.settingsPath, u"WriteWin", key, u"abc");
    f.state.isShowForm = true;
    try {
      f.Call(u"http://news.board.example.jp/test/read.cgi/poem/999/");
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Number(), ErrorNumber::TypeMismatch);
    }
    EXPECT_TRUE(f.dialogs.Shown().empty());
    EXPECT_EQ(f.dialogs.Open(), 0);
    // No title lookup either: the thread is unknown, yet no list was asked for.
    EXPECT_TRUE(f.fake.browser.requests.empty());
    EXPECT_TRUE(f.state.isShowForm);
    EXPECT_EQ(f.state.sendTextData, kOldBody);
  }
}

// A submitted, moved dialog whose encoding throws still releases its window, but saves no position
// and keeps the old request.
TEST(ShowForm, FailingURLEncodeEndsTheCallWithoutRequestOrSavedPosition) {
  Fixture f;
  f.fake.browser.urlEncodeFails = true;
  f.dialogs.SetAnswer({u"n", u"m", u"t", DialogClose::Submit, std::make_pair(30.0f, 45.0f)});
  try {
    f.Call(kThreadUrl);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Number(), ErrorNumber::AutomationError);
  }
  EXPECT_EQ(f.state.formActionURL, kOldAction);
  EXPECT_EQ(f.state.returnURL, kOldReturn);
  EXPECT_EQ(f.state.sendTextData, kOldBody);
  EXPECT_FALSE(f.fake.profiles.Has(f.state.settingsPath, u"WriteWin", u"Left"));
  EXPECT_EQ(f.dialogs.Open(), 0);
}

// ObjectRequired is thrown, the body is kept and no dialog is left open.
TEST(ShowForm, MissingBrowserObjectFailsInsteadOfCrashing) {
  Fixture f;
  f.state.browserObject.reset();
  try {
    f.Call(kThreadUrl);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Number(), ErrorNumber::ObjectRequired);
  }
  EXPECT_EQ(f.state.sendTextData, kOldBody);
  EXPECT_EQ(f.dialogs.Open(), 0);
}

// A host that encodes as a form does: code page 932 bytes, letters, digits and
// "*-._" kept, space as "+", every other byte as %XX.
class FormEncodingBrowser : public FakeBrowser {
 public:
  // Ignores the mode and records nothing. Each code page 932 byte is handled alone, high nibble
  // first, so "a&b c" becomes "a%26b+c".
  Text URLEncode(TextView value, Int16) override {
    Text out;
    for (unsigned char c : Cp932Encode(value)) {
      if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '*' ||
          c == '-' || c == '.' || c == '_') {
        out += static_cast<char16_t>(c);
      } else if (c == ' ') {
        out += u'+';
      } else {
        static const char* hex = "0123456789ABCDEF";
        out += u'%';
        out += static_cast<char16_t>(hex[c >> 4]);
        out += static_cast<char16_t>(hex[c & 15]);
      }
    }
    return out;
  }
};

// Both letter cases count as hex digits, and -1 marks any other character.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// A form decoder: fields split at "&", names at the first "=", "+" and %XX
// turned back into code page 932 bytes.
std::vector<std::pair<Text, Text>> DecodeForm(TextView body) {
  std::vector<std::pair<Text, Text>> fields;
  std::size_t from = 0;
  // Using <= gives an empty body one empty field and a trailing "&" an empty last field.
  while (from <= body.size()) {
    std::size_t end = body.find(u'&', from);
    if (end == TextView::npos) end = body.size();
    const TextView field = body.substr(from, end - from);
    // With no "=", equals is npos and equals + 1 wraps to 0, so the whole field is both name and
    // value.
    const std::size_t equals = field.find(u'=');
    std::string bytes;
    for (std::size_t i = equals + 1; i < field.size(); ++i) {
      if (field[i] == u'+') {
        bytes += ' ';
      } else if (field[i] == u'%' && i + 2 < field.size() && HexValue(field[i + 1]) >= 0 &&
                 HexValue(field[i + 2]) >= 0) {
        bytes += static_cast<char>(HexValue(field[i + 1]) * 16 + HexValue(field[i + 2]));
        i += 2;
      } else {
        bytes += static_cast<char>(field[i]);
      }
    }
    fields.emplace_back(Text(field.substr(0, equals)), Cp932Decode(bytes));
    from = end + 1;
  }
  return fields;
}

// Decoding the body must return the seven fields in order, each typed value equal to its code page
// 932 round trip. This must hold even with separators typed, characters outside the code page, or
// 8002-character values.
TEST(ShowForm, AnyTypedTextReadsBackFromTheBodyAsFarAsCodePage932HoldsIt) {
  const Text longText = Text(5000, u'長') + u"\r\n" + Text(3000, u'x');
  struct Case {
    const char* name;
    Text handle;
    Text mail;
    Text message;
  };
  const Case cases[] = {
      {"separators", u"a&b=c+d", u"%41 %", u"x=1&y=2+3\r\n次の行\r\n"},
      {"Japanese and half-width kana", u"名無しさん◆ｶﾀｶﾅ", u"ｓａｇｅ", u"①②Ⅲ＿～"},
      {"emoji outside the code page", u"😀", u"", u"前😀後"},
      {"long", longText, longText, longText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormEncodingBrowser browser;
    Fixture f;
    // Declared before the fixture, the local browser outlives the proxy that refers to it.
    f.state.browserObject = std::make_unique<testing::BrowserProxy>(browser);
    f.dialogs.SetAnswer({c.handle, c.mail, c.message, DialogClose::Submit, std::nullopt});
    ASSERT_TRUE(f.Call(kThreadUrl));
    // Characters the code page lacks compare as the codec turns them, since no body could carry
    // them.
    const auto asHeld = [](const Text& t) { return Cp932Decode(Cp932Encode(t)); };
    const std::vector<std::pair<Text, Text>> expected = {
        {u"bbs", u"poem"},
        {u"key", u"1234567890"},
        {u"time", u"1230865200"},
        {u"submit", u"書き込む"},
        {u"FROM", asHeld(c.handle)},
        {u"mail", asHeld(c.mail)},
        {u"MESSAGE", asHeld(c.message)},
    };
    EXPECT_EQ(DecodeForm(f.state.sendTextData), expected);
  }
}

// Counts seconds since 1970-01-01 UTC, taking local time as nine hours ahead: 1969-12-31 00:00
// gives -86400 - 32400 = -118800. The rows cross the 2000 and 2100 leap rules and leave the signed
// 32-bit range at both ends.
TEST(PostTimeStamp, CountsSecondsFromTheEpochNineHoursAhead) {
  struct Case {
    LocalTime now;
    const char16_t* expected;
  };
  const Case cases[] = {
      {{1970, 1, 1, 9, 0, 0}, u"0"},           {{1970, 1, 1, 9, 0, 1}, u"1"},
      {{1970, 1, 1, 8, 59, 59}, u"-1"},        {{1969, 12, 31, 0, 0, 0}, u"-118800"},
      {{1900, 1, 1, 0, 0, 0}, u"-2209021200"}, {{2000, 2, 29, 12, 0, 0}, u"951793200"},
      {{2009, 1, 2, 3, 4, 5}, u"1230833045"},  {{2100, 3, 1, 0, 0, 0}, u"4107510000"},
  };
  for (const Case& c : cases) {
    testing::FixedClock clock;
    clock.now = c.now;
    EXPECT_EQ(PostTimeStamp(clock), c.expected) << c.now.year << "-" << c.now.month;
  }
}

}  // namespace
}  // namespace tallowen
