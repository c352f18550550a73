// ThreadListToText: whole pages in both link modes, the line rule, the input
// checks that decline, and the pages that fail.
#include "convert/thread_list.h"
#include "extension/convert.h"

#include <gtest/gtest.h>

#include "board/failure.h"
#include "tests/support/failure_of.h"

namespace tallowen {
namespace {

using testing::FailureOf;

const Text kUrl = u"http://news.board.example.jp/news/subback.html";

const Text kRealisticPage =
    u"<html lang=\"ja\">\r\n"
    u"<head>\r\n"
    u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\r\n"
    u"<base href=\"http://news.board.example.jp/news/\">\r\n"
    u"<title>ニュース速報＠スレッド一覧</title>\r\n"
    u"</head>\r\n"
    u"<body>\r\n"
    u"<small><a href=\"/news/\">■掲示板に戻る■</a></small><br>\r\n"
    u"<div><small>\r\n"
    u"<a href=\"1100000000/l50\">1: テスト (12)</a>\r\n"
    u"<a href=\"1100000001/l50\">2: 括弧(その2)のスレ [無断転載禁止] (345)</a>\r\n"
    u"<a href=\"1100000002/l50\">3: &lt;速報&gt; &quot;引用&quot; &amp;lt;残る&amp;gt; "
    u"(1000)</a>\r\n"
    u"<a href=\"1100000003/l50\">4: 件数のないスレ</a>\r\n"
    u"<a href=\"1100000004/l50\">5: x(1)</a>\r\n"
    u"</small></div>\r\n"
    u"<p><a href=\"./kako/\">過去ログ倉庫</a></p>\r\n"
    u"</body>\r\n"
    u"</html>\r\n";

// Unnumbered output: the title, a blank line, a back link to the board, the thread lines and the
// back link again, each link written as "[a:" + target + "]" before its text; the rest of the
// page, such as the past-log link, does not appear.
TEST(ThreadListToText, RealisticPageWithoutNumberedLinks) {
  ExtensionState state;
  Text text = kRealisticPage;
  // ConvertThreadList rewrites text in place and returns true when it takes the page as a thread
  // list.
  ASSERT_TRUE(ConvertThreadList(text, kUrl, state));
  EXPECT_EQ(text,
            u"ニュース速報＠スレッド一覧\r\n"
            u"\r\n"
            u"[a:http://news.board.example.jp/news/]戻る\r\n"
            u"\r\n"
            u"[a:http://news.board.example.jp/test/read.cgi/news/1100000000/]テスト\r\n"
            u"[a:http://news.board.example.jp/test/read.cgi/news/1100000001/]"
            u"括弧(その2)のスレ [無断転載禁止]\r\n"
            u"[a:http://news.board.example.jp/test/read.cgi/news/1100000002/]"
            u"<速報> \"引用\" &amp;lt;残る&amp;gt;\r\n"
            u"\r\n"
            u"[a:http://news.board.example.jp/news/]戻る\r\n"
            u"\r\n"
            u"\r\n");
  // pageTitle receives the title element's text.
  EXPECT_EQ(state.pageTitle, u"ニュース速報＠スレッド一覧");
}

// With smartLink each link becomes "[n:" + text + ".]", numbered from 1 in output order; a
// "[links]" section after the body maps each number to its target. The section starts with the
// page address and, because this page has a base element, a BASE line.
TEST(ThreadListToText, RealisticPageWithNumberedLinks) {
  ExtensionState state;
  state.smartLink = true;
  Text text = kRealisticPage;
  ASSERT_TRUE(ConvertThreadList(text, kUrl, state));
  EXPECT_EQ(text,
            u"ニュース速報＠スレッド一覧\r\n"
            u"\r\n"
            u"[1:戻る.]\r\n"
            u"\r\n"
            u"[2:テスト.]\r\n"
            u"[3:括弧(その2)のスレ [無断転載禁止].]\r\n"
            u"[4:<速報> \"引用\" &amp;lt;残る&amp;gt;.]\r\n"
            u"\r\n"
            u"[5:戻る.]\r\n"
            u"\r\n"
            u"\r\n"
            u"[links]\r\n"
            u"ここから先は、Lumbrix が自動で作成した情報です。\r\n"
            u"リンクに書いてある番号に対応するURLを記述しています。\r\n"
            u"URL:http://news.board.example.jp/news/subback.html\r\n"
            u"BASE:http://news.board.example.jp/news/\r\n"
            u"1:http://news.board.example.jp/news/\r\n"
            u"2:http://news.board.example.jp/test/read.cgi/news/1100000000/\r\n"
            u"3:http://news.board.example.jp/test/read.cgi/news/1100000001/\r\n"
            u"4:http://news.board.example.jp/test/read.cgi/news/1100000002/\r\n"
            u"5:http://news.board.example.jp/news/\r\n");
  EXPECT_EQ(state.pageTitle, u"ニュース速報＠スレッド一覧");
}

const Text kSmallUrl = u"http://h/b/subback.html";

struct LineCase {
  Text list;     // the page from its first "<a href=" on
  Text threads;  // the thread lines of the body
};

// Each case's list region follows a one-line head titled T. The key runs from the href's quote to
// the next "/", the title starts after the following space, and the title ends one character
// before the last "(": "a b (2)" gives "a b". A line with no "/" in the href, no bracket, no space
// after the colon, no closing "</a>" or an upper-case tag gives nothing.
TEST(ThreadListToText, LineRule) {
  const Text head = u"T\r\n\r\n[a:http://h/b/]戻る\r\n\r\n";
  const Text tail = u"\r\n[a:http://h/b/]戻る\r\n\r\n\r\n";
  const LineCase cases[] = {
      {u"<a href=\"K/x\"> T (9)</a>", u"[a:http://h/test/read.cgi/b/K/]T\r\n"},
      {u"<a href=\"1/l50\">1: a b (2)</a>", u"[a:http://h/test/read.cgi/b/1/]a b\r\n"},
      // The key is tested neither for digits nor for emptiness.
      {u"<a href=\"/l50\">1: 空キー (3)</a>", u"[a:http://h/test/read.cgi/b//]空キー\r\n"},
      {u"<a href=\"9&lt;9/\">1: k (3)</a>", u"[a:http://h/test/read.cgi/b/9<9/]k\r\n"},
      // Only the last "(" and the one character before it end the title.
      {u"<a href=\"1/\">1: (a)(b)(3)</a>", u"[a:http://h/test/read.cgi/b/1/](a)(b\r\n"},
      {u"<a href=\"1/\">1: ab(3)</a>", u"[a:http://h/test/read.cgi/b/1/]a\r\n"},
      // The text before the first link on its line is never looked at.
      {u"<a href=\"1/\">1: A (1)</a><a href=\"2/\">2: B (2)</a>\n"
       u"<li><a href=\"3/\">3: C (3)</a>\n"
       u"x<a href=\"4/\">4: D (4)</a>",
       u"[a:http://h/test/read.cgi/b/1/]A\r\n[a:http://h/test/read.cgi/b/3/]C\r\n"
       u"[a:http://h/test/read.cgi/b/4/]D\r\n"},
      // Lines that give nothing.
      {u"<a href=\"/b/\">■掲示板に戻る■</a>\n"
       u"<a href=\"1/\">1:件数のないスレ</a>\n"
       u"<a href=\"2\"> x (1)</a>\n"
       u"<a href=\"3/\">3: x (1)\n"
       u"<a href=\"4/\">4: no count</a>\n"
       u"<a href=\"5/\">5: x(1)</a>\n"
       u"<A HREF=\"6/\">6: upper (1)</A>\n"
       u"\n",
       u""},
  };
  for (const auto& c : cases) {
    ExtensionState state;
    // The page must begin with "<html lang=" to be accepted at all.
    Text text = u"<html lang=ja><title>T</title>\n" + c.list;
    ASSERT_TRUE(ConvertThreadList(text, kSmallUrl, state)) << ToUtf8(c.list);
    EXPECT_EQ(text, head + c.threads + tail) << ToUtf8(c.list);
  }
}

// Displayed text is decoded: "&lt;" in the title and "&quot;" in the thread title. The [links]
// section keeps the address and the key exactly as given, "?x=&gt;" and "9&lt;9". Without a base
// element no BASE line is written, and pageTitle keeps the title undecoded.
TEST(ThreadListToText, NumberedLinksLeaveTheLinksSectionUntouched) {
  ExtensionState state;
  state.smartLink = true;
  Text text =
      u"<html lang=ja><title>&lt;一覧&gt;</title>\n<a href=\"9&lt;9/\">1: k&amp;&quot; (3)</a>";
  ASSERT_TRUE(ConvertThreadList(text, u"http://h/b/subback.html?x=&gt;", state));
  EXPECT_EQ(text,
            u"<一覧>\r\n"
            u"\r\n"
            u"[1:戻る.]\r\n"
            u"\r\n"
            u"[2:k&amp;\".]\r\n"
            u"\r\n"
            u"[3:戻る.]\r\n"
            u"\r\n"
            u"\r\n"
            u"[links]\r\n"
            u"ここから先は、Lumbrix が自動で作成した情報です。\r\n"
            u"リンクに書いてある番号に対応するURLを記述しています。\r\n"
            u"URL:http://h/b/subback.html?x=&gt;\r\n"
            u"1:http://h/b/\r\n"
            u"2:http://h/test/read.cgi/b/9&lt;9/\r\n"
            u"3:http://h/b/\r\n");
  EXPECT_EQ(state.pageTitle, u"&lt;一覧&gt;");
}

struct PageCase {
  Text url;
  Text page;
};

// A false return means the page is not taken as a thread list. The page must start with exactly
// "<html lang=" in lower case, and the address must end in subback.html inside a board directory.
// In every declined case text and pageTitle stay as they were.
TEST(ThreadListToText, DeclinesOtherPagesChangingNothing) {
  const Text rest = u"\"ja\"><title>T</title>\n<a href=\"1/\">1: A (1)</a>\n";
  const PageCase cases[] = {
      {kSmallUrl, u"<HTML lang=" + rest},
      {kSmallUrl, u"<html LANG=" + rest},
      {kSmallUrl, u" <html lang=" + rest},
      {kSmallUrl, u"<html>\n<html lang=" + rest},
      {kSmallUrl, u"<html lang"},
      {kSmallUrl, u""},
      {u"http://h/b/index.html", u"<html lang=" + rest},
      {u"http://h/subback.html", u"<html lang=" + rest},
      {u"", u"<html lang=" + rest},
  };
  for (const auto& c : cases) {
    ExtensionState state;
    state.pageTitle = u"old";
    Text text = c.page;
    EXPECT_FALSE(ConvertThreadList(text, c.url, state)) << ToUtf8(c.page);
    EXPECT_EQ(text, c.page);
    EXPECT_EQ(state.pageTitle, u"old");
  }
}

struct FailCase {
  Text page;
  ErrorNumber error;
};

// These pages pass the first checks but then throw the given error. The causes are no link, no
// line after the title, a link not of the thread form, a thread title that is its bracket alone,
// or a position past 32767 characters. The text is left as it was, yet pageTitle is already T.
TEST(ThreadListToText, PagesOfAnotherShapeFailLeavingTheTextUnchanged) {
  const Text head = u"<html lang=ja><title>T</title>\n";
  const FailCase cases[] = {
      {head + u"<a name=x>no links</a>\n", ErrorNumber::InvalidArgument},
      {u"<html lang=ja><title>T</title>", ErrorNumber::InvalidArgument},
      {head + u"<a href=/b/ x (1)</a>\n", ErrorNumber::InvalidArgument},
      {head + u"<a href=\"1/\">1: (2)</a>\n", ErrorNumber::InvalidArgument},
      {head + u"<a href=\"1/\">1: A (1)</a>\n" + Text(32770, u' ') + u"<a href=\"2/\">2: B (2)</a>",
       ErrorNumber::Overflow},
      {head + u"<a href=\"1/\">1: A" + Text(32760, u'x') + u" (1)</a>\n", ErrorNumber::Overflow},
  };
  for (const auto& c : cases) {
    ExtensionState state;
    state.pageTitle = u"old";
    Text text = c.page;
    EXPECT_EQ(FailureOf([&] { ConvertThreadList(text, kSmallUrl, state); }), c.error);
    EXPECT_EQ(text, c.page);
    EXPECT_EQ(state.pageTitle, u"T");
  }
}

// The region from the link is split on LF: the link line plus 32766 LFs makes 32767 lines, which
// converts, and one more LF makes 32768 lines, which fails with Overflow.
TEST(ThreadListToText, ListHoldsAtMost32767Lines) {
  ExtensionState state;
  const Text page =
      u"<html lang=ja><title>T</title>\n<a href=\"1/\">1: A (1)</a>" + Text(32766, u'\n');
  Text text = page;
  EXPECT_TRUE(ConvertThreadList(text, kSmallUrl, state));

  const Text tooMany = page + u"\n";
  text = tooMany;
  EXPECT_EQ(FailureOf([&] { ConvertThreadList(text, kSmallUrl, state); }), ErrorNumber::Overflow);
  EXPECT_EQ(text, tooMany);
}

// A list of count thread lines.
Text ManyThreads(int count) {
  Text page = u"<html lang=ja><title>T</title>\n";
  for (int i = 0; i < count; ++i) page += u"<a href=\"1/\">1: A (1)</a>\n";
  return page;
}

// Link numbers run to 32766 at most. 32764 threads need 32766 numbers and convert; 32765 threads
// would need 32767 and fail with Overflow, leaving the text as it was.
TEST(ThreadListToText, NumberedLinksStopAt32766) {
  ExtensionState state;
  state.smartLink = true;
  // Two back links and one link per thread.
  Text text = ManyThreads(32764);
  EXPECT_TRUE(ConvertThreadList(text, kSmallUrl, state));

  const Text tooMany = ManyThreads(32765);
  text = tooMany;
  EXPECT_EQ(FailureOf([&] { ConvertThreadList(text, kSmallUrl, state); }), ErrorNumber::Overflow);
  EXPECT_EQ(text, tooMany);

  // Unnumbered links use no numbers, so the page that failed above converts.
  state.smartLink = false;
  EXPECT_TRUE(ConvertThreadList(text, kSmallUrl, state));
}

}  // namespace
}  // namespace tallowen
