// LinkText output: link marks, the links section, ReplaceAll, the title and
// base address readers, link target rewriting, and the opening and closing steps.
#include "convert/link_text.h"

#include <gtest/gtest.h>

#include "board/failure.h"
#include "build_config.h"
#include "tests/support/failure_of.h"

namespace tallowen {
namespace {

using testing::FailureOf;

const Text kHeader =
    u"[links]\r\n"
    u"ここから先は、Lumbrix が自動で作成した情報です。\r\n"
    u"リンクに書いてある番号に対応するURLを記述しています。\r\n";

TEST(LinksSectionHeader, IsTheThreeFixedLines) {
  EXPECT_EQ(LinksSectionHeader(), kHeader);
}

struct AppendLinkCase {
  bool smartLink;
  LinkTextState before;
  Text target;
  Text label;
  Text body;
  Text links;
  Int16 counter;
};

TEST(AppendLink, WritesTheMarkOfTheMode) {
  // Without smart link, the target is written inline as [a:target] and the links and counter are
  // left as they were. With smart link, the label gets the mark [n:label.], 'n:target' and CRLF go
  // to the links section, and the counter becomes n+1. Entities in the target and label are kept
  // as given.
  const AppendLinkCase cases[] = {
      {false, {u"x", u"", 1}, u"t", u"L", u"x[a:t]L", u"", 1},
      {false,
       {u"x", u"9:a\r\n", 9},
       u"http://h/b/",
       u"戻る",
       u"x[a:http://h/b/]戻る",
       u"9:a\r\n",
       9},
      {false, {u"", u"", 32767}, u"", u"", u"[a:]", u"", 32767},
      {true, {u"x", u"", 1}, u"t", u"L", u"x[1:L.]", u"1:t\r\n", 2},
      {true,
       {u"x", u"1:a\r\n", 41},
       u"<form0>",
       u"<入力フォームを開く>",
       u"x[41:<入力フォームを開く>.]",
       u"1:a\r\n41:<form0>\r\n",
       42},
      {true, {u"", u"", 7}, u"", u"", u"[7:.]", u"7:\r\n", 8},
      {true, {u"", u"", 32766}, u"&lt;t", u"&gt;L", u"[32766:&gt;L.]", u"32766:&lt;t\r\n", 32767},
  };
  for (const auto& c : cases) {
    LinkTextState s = c.before;
    AppendLink(c.smartLink, c.target, c.label, s);
    EXPECT_EQ(s.body, c.body);
    EXPECT_EQ(s.links, c.links);
    EXPECT_EQ(s.counter, c.counter);
  }
}

TEST(AppendLink, NumbersFollowTheOrderOfAppending) {
  LinkTextState s;
  // Each smart link takes the counter's number and then raises it, starting from 1 in a default
  // state.
  AppendLink(true, u"a", u"A", s);
  AppendLink(true, u"b", u"B", s);
  EXPECT_EQ(s.body, u"[1:A.][2:B.]");
  EXPECT_EQ(s.links, u"1:a\r\n2:b\r\n");
  EXPECT_EQ(s.counter, 3);
}

TEST(AppendLink, CounterPassing32767Overflows) {
  LinkTextState s{u"", u"", 32767};
  // A smart link at 32767 would raise the counter past 16 bits and throws, while the mode without
  // numbers at 32767 succeeds in the cases above.
  EXPECT_EQ(FailureOf([&] { AppendLink(true, u"t", u"L", s); }), ErrorNumber::Overflow);
}

struct ReplaceAllCase {
  Text text;
  Text sought;
  Text replacement;
  Text expected;
};

TEST(ReplaceAll, ReplacesEveryOccurrenceLeftToRight) {
  // The matches do not overlap, so 'aaa' with 'aa' gives 'ba'. Each search goes on after the text
  // just replaced.
  const ReplaceAllCase cases[] = {
      {u"a&lt;b&lt;c", u"&lt;", u"<", u"a<b<c"},
      {u"&lt;&lt;", u"&lt;", u"<", u"<<"},
      {u"abc", u"&lt;", u"<", u"abc"},
      {u"", u"&lt;", u"<", u""},
      {u"&amp;lt;", u"&lt;", u"<", u"&amp;lt;"},
      {u"a<br><br>b<br>", u"<br>", u"\r\n", u"a\r\n\r\nb\r\n"},
      {u"&nbsp;x&nbsp", u"&nbsp;", u" ", u" x&nbsp"},
      {u"aaa", u"aa", u"b", u"ba"},
      {u"x&quot;", u"&quot;", u"", u"x"},
      // Occurrences are not searched for again in what a replacement produced,
      // so a replacement that holds the sought text ends.
      {u"a<b", u"<", u"<<", u"a<<b"},
      {u"abb", u"ab", u"a", u"ab"},
      // An empty sought text has nothing to replace.
      {u"abc", u"", u"x", u"abc"},
  };
  for (const auto& c : cases) {
    Text text = c.text;
    ReplaceAll(text, c.sought, c.replacement);
    EXPECT_EQ(text, c.expected) << ToUtf8(c.text) << " / " << ToUtf8(c.sought);
  }
}

struct ReaderCase {
  Text page;
  Text expected;
};

TEST(GetHtmlTitle, ReadsTheFirstLowerCaseTitle) {
  // Only lower-case tags are matched, and the first title is taken. Entities and line breaks
  // inside are kept as written. With no end tag after the start, the result is empty.
  const ReaderCase cases[] = {
      {u"<html><head><title>スレ一覧</title></head>", u"スレ一覧"},
      {u"<title> a\r\n b </title>", u" a\r\n b "},
      {u"<title>&lt;x&gt; &amp;</title>", u"&lt;x&gt; &amp;"},
      {u"<title></title>", u""},
      {u"<title>A</title><title>B</title>", u"A"},
      {u"<title>no end", u""},
      {u"</title><title>T", u""},
      {u"<TITLE>T</TITLE>", u""},
      {u"<Title>T</title>", u""},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetHtmlTitle(c.page), c.expected) << ToUtf8(c.page);
}

TEST(GetBaseHref, ReadsTheDoubleQuotedHrefOfTheFirstBaseTag) {
  // Only lower-case '<base' followed by one space counts. href= must be followed at once by a
  // double quote. The closing quote and the tag's '>' must both be present, and the href must come
  // before that '>'; otherwise the result is empty.
  const ReaderCase cases[] = {
      {u"<head><base href=\"http://h/b/\"></head>", u"http://h/b/"},
      {u"<base target=\"_top\" href=\"X\" >", u"X"},
      {u"<base href=\"X\"><base href=\"Y\">", u"X"},
      {u"<base href=\"\">", u""},
      {u"<base href='X'>", u""},
      {u"<base href=X>", u""},
      {u"<base href = \"X\">", u""},
      {u"<base target=\"x\">", u""},
      {u"<base >href=\"X\"", u""},
      {u"<base href=\"X\"", u""},
      {u"<base href=\"X>", u""},
      {u"<BASE href=\"X\">", u""},
      {u"<base\nhref=\"X\">", u""},
      {u"<basefont href=\"X\">", u""},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetBaseHref(c.page), c.expected) << ToUtf8(c.page);
}

struct NormalizeCase {
  Text target;
  Text expected;
};

TEST(NormalizeLinkTarget, CutsTheRedirectorOrMakesAnAnchor) {
  const Text prefix = u"jump.example.jp/";
  // Only the first occurrence of the prefix is cut, wherever it stands, and a target that has one
  // is not made into an anchor. Otherwise a target that starts with '../' and holds lower-case
  // 'read.cgi' becomes an anchor from the text after its last slash. A range keeps its first
  // number, a non-number or nothing gives 0, a leading space is skipped, and '2.5' stays as
  // written.
  const NormalizeCase cases[] = {
      {u"http://jump.example.jp/http://www.example.com/", u"http://http://www.example.com/"},
      {u"http://jump.example.jp/www.example.com/a", u"http://www.example.com/a"},
      {u"http://jump.example.jp/jump.example.jp/x", u"http://jump.example.jp/x"},
      {u"../test/read.cgi/jump.example.jp/1/5", u"../test/read.cgi/1/5"},
      {u"../test/read.cgi/news/1100000000/15", u"#15"},
      {u"../test/read.cgi/news/1100000000/15-20", u"#15"},
      {u"../test/read.cgi/news/1100000000/", u"#0"},
      {u"../test/read.cgi/other/1200000000/7", u"#7"},
      {u"../test/read.cgi/news/1100000000/l50", u"#0"},
      {u"../test/read.cgi/news/1100000000/ 12", u"#12"},
      {u"../test/read.cgi/news/1100000000/2.5", u"#2.5"},
      {u"../read.cgi", u"#0"},
      {u"../test/bbs.cgi", u"../test/bbs.cgi"},
      {u"./read.cgi/news/1/5", u"./read.cgi/news/1/5"},
      {u"http://h/test/read.cgi/news/1/5", u"http://h/test/read.cgi/news/1/5"},
      {u"../test/READ.CGI/news/1/5", u"../test/READ.CGI/news/1/5"},
      {u"mailto:sage", u"mailto:sage"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NormalizeLinkTarget(c.target, prefix), c.expected) << ToUtf8(c.target);
  }
}

TEST(NormalizeLinkTarget, UsesTheConfiguredRedirectorByDefault) {
  const Text target = u"http://" + Text(kRedirectorPrefix) + u"www.example.com/";
  EXPECT_EQ(NormalizeLinkTarget(target), u"http://www.example.com/");
}

TEST(NormalizeLinkTarget, PositionsBeyond32767Overflow) {
  const Text prefix = u"jump.example.jp/";
  // Each failing target puts the prefix, the 'read.cgi' or the last slash past position 32767.
  const Text longText(32767, u'x');
  const Text failing[] = {
      longText + u"http://jump.example.jp/a",
      u"../" + longText + u"read.cgi/5",
      u"../read.cgi/" + longText + u"/5",
  };
  for (const auto& target : failing) {
    EXPECT_EQ(FailureOf([&] { NormalizeLinkTarget(target, prefix); }), ErrorNumber::Overflow);
  }
  // Long targets whose kept positions stay within 16 bits are rewritten as usual.
  EXPECT_EQ(NormalizeLinkTarget(u"../read.cgi" + Text(32755, u'x') + u"/", prefix), u"#0");
  // A target that matches nothing comes back whole, however long it is.
  EXPECT_EQ(NormalizeLinkTarget(longText + longText, prefix), longText + longText);
}

struct OpenCase {
  bool smartLink;
  Text page;
  Text url;
  Text body;
  Text links;
  Text title;
};

TEST(OpenLinkText, StartsTheLinksSectionAndTheTitleLine) {
  const OpenCase cases[] = {
      {false, u"<title>T &lt;1&gt;</title><base href=\"http://h/b/\">", u"http://h/b/subback.html",
       u"T &lt;1&gt;\r\n\r\n", u"", u"T &lt;1&gt;"},
      {true, u"<title>T &lt;1&gt;</title><base href=\"http://h/b/\">", u"http://h/b/subback.html",
       u"T &lt;1&gt;\r\n\r\n", kHeader + u"URL:http://h/b/subback.html\r\nBASE:http://h/b/\r\n",
       u"T &lt;1&gt;"},
      {true, u"<html>\n<title>スレ</title>", u"http://h/test/read.cgi/b/1/&lt;", u"スレ\r\n\r\n",
       kHeader + u"URL:http://h/test/read.cgi/b/1/&lt;\r\n", u"スレ"},
      {true, u"no title", u"", u"\r\n\r\n", kHeader + u"URL:\r\n", u""},
  };
  for (const auto& c : cases) {
    const Text title = GetHtmlTitle(c.page);
    const LinkTextState s = OpenLinkText(c.smartLink, title, c.page, c.url, Text(), 0);
    EXPECT_EQ(s.body, c.body);
    EXPECT_EQ(s.links, c.links);
    EXPECT_EQ(s.counter, 1);
    EXPECT_EQ(title, c.title);
  }
}

struct CloseCase {
  Text body;
  Text links;
  Text page;
};

TEST(CloseLinkText, ReplacesFourEntitiesInTheBodyOnly) {
  // Only lower-case &lt; &gt; &nbsp; &quot; written with a semicolon are replaced, and only in the
  // body. &amp;, numeric references and variants without the semicolon stay as written. A CRLF
  // follows the body, and the links section is appended unchanged.
  const CloseCase cases[] = {
      {u"T\r\n\r\n[a:x]y", u"", u"T\r\n\r\n[a:x]y\r\n"},
      {u"&lt;b&gt;&nbsp;&quot;q&quot;", u"", u"<b> \"q\"\r\n"},
      {u"&amp;lt; &amp;gt; &#60; &LT; &lt &nbsp", u"",
       u"&amp;lt; &amp;gt; &#60; &LT; &lt &nbsp\r\n"},
      {u"&&lt;quot;", u"", u"&<quot;\r\n"},
      {u"&lt;&gt;&nbsp;&quot;&lt;&&&nbsp;&nbsp;", u"", u"<> \"<&&  \r\n"},
      {u"&lt;gt; &l&lt;t; &amp;quot; &quot", u"", u"<gt; &l<t; &amp;quot; &quot\r\n"},
      {u"[1:&gt;&gt;2.]", kHeader + u"1:http://h/?a=&lt;&quot;\r\n",
       u"[1:>>2.]\r\n" + kHeader + u"1:http://h/?a=&lt;&quot;\r\n"},
      {u"", u"", u"\r\n"},
  };
  for (const auto& c : cases) {
    LinkTextState s{c.body, c.links, 1};
    EXPECT_EQ(CloseLinkText(s), c.page);
  }
}

}  // namespace
}  // namespace tallowen
