// ThreadPageToText: whole pages in both link modes, the post line forms, the
// input checks that decline, and the pages that fail.
#include "convert/thread_page.h"
#include "extension/convert.h"

#include <gtest/gtest.h>

#include "board/failure.h"
#include "build_config.h"
#include "tests/support/failure_of.h"

namespace tallowen {
namespace {

using testing::FailureOf;

const Text kUrl = u"http://news.board.example.jp/test/read.cgi/news/1100000000/";

// Three posts. Post 1 has a sage mail link and a reply link into the same thread, post 2 a link
// through the redirector prefix, and post 3 a mail address and entities including "&nbsp;".
Text RealisticPage() {
  return u"<html>\n"
         u"<head>\n"
         u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">\n"
         u"<base href=\"http://news.board.example.jp/news/\">\n"
         u"<title>テスト &amp;lt;スレ&gt; &quot;1&quot;</title>\n"
         u"</head>\n"
         u"<body bgcolor=#efefef>\n"
         u"<a href=\"../news/\">■掲示板に戻る■</a>\n"
         u"<dl>\n"
         u"<dt>1 ：<a href=\"mailto:sage\"><b>名無しさん</b></a>：2004/05/01 12:34 ID:abc<dd>"
         u" 一行目 <br> &gt;&gt;2 を見て <a href=\"../test/read.cgi/news/1100000000/2\""
         u" target=\"_blank\">&gt;&gt;2</a> <br><br>\n"
         u"<dt>2 ：<font color=green><b>太郎</b></font>：2004/05/01 12:35<dd> リンク <a "
         u"href=\"http://" +
         Text(kRedirectorPrefix) +
         u"www.example.com/?q=&quot;a&quot;\" target=\"_blank\">http://www.example.com/</a>"
         u" です <br><br>\n"
         u"<dt>3 ：<a href=\"mailto:taro@example.com\"><b>花子</b></a>：2004/05/01 12:36<dd>"
         u" &amp;lt; &lt;b&gt; &nbsp;x<br><br>\n"
         u"</dl>\n"
         u"<hr>\n"
         u"</body>\n"
         u"</html>\n";
}

// The title element's text with its entities still encoded, unlike the decoded first line of the
// output.
const Text kRealisticTitle = u"テスト &amp;lt;スレ&gt; &quot;1&quot;";

// Unnumbered output: the decoded title, then a frame line with the back link and the form link
// "<form0>". Each post gives "[#n]", its header line, a blank line and its message, with each <br>
// turned into CR LF. The frame closes with "<form1>".
TEST(ThreadPageToText, RealisticPageWithoutNumberedLinks) {
  ExtensionState state;
  Text text = RealisticPage();
  // lastPost receives the number of the last post line read, 3 here.
  Int16 lastPost = 0;
  ASSERT_TRUE(ConvertThreadPage(text, lastPost, kUrl, state));
  // The sage mail link is dropped while the other mail link stays a link. The reply link to post 2
  // becomes the anchor "#2", the redirector prefix is cut from the target, "&nbsp;" becomes a
  // space, and "&amp;lt;" is left encoded.
  EXPECT_EQ(text,
            u"テスト &amp;lt;スレ> \"1\"\r\n"
            u"\r\n"
            u"[a:http://news.board.example.jp/news/]掲示板に戻る\u3000"
            u"[a:<form0>]<入力フォームを開く>\r\n"
            u"\r\n"
            u"[#1]\r\n"
            u"1 ：名無しさん：2004/05/01 12:34 ID:abc\r\n"
            u"\r\n"
            u" 一行目 \r\n"
            u" >>2 を見て [a:#2]>>2 \r\n"
            u"\r\n"
            u"[#2]\r\n"
            u"2 ：太郎：2004/05/01 12:35\r\n"
            u"\r\n"
            u" リンク [a:http://www.example.com/?q=\"a\"]http://www.example.com/ です \r\n"
            u"\r\n"
            u"[#3]\r\n"
            u"3 ：[a:mailto:taro@example.com]花子：2004/05/01 12:36\r\n"
            u"\r\n"
            u" &amp;lt; <b>  x\r\n"
            u"\r\n"
            u"[a:http://news.board.example.jp/news/]掲示板に戻る\u3000"
            u"[a:<form1>]<入力フォームを開く>\r\n"
            u"\r\n"
            u"\r\n");
  EXPECT_EQ(lastPost, 3);
  EXPECT_EQ(state.pageTitle, kRealisticTitle);
}

// Numbering follows output order and includes the form links. The [links] section keeps targets as
// found, with "&quot;" still encoded in the redirected address, and lists anchors as "#n".
TEST(ThreadPageToText, RealisticPageWithNumberedLinks) {
  ExtensionState state;
  state.smartLink = true;
  Text text = RealisticPage();
  Int16 lastPost = 0;
  ASSERT_TRUE(ConvertThreadPage(text, lastPost, kUrl, state));
  EXPECT_EQ(text,
            u"テスト &amp;lt;スレ> \"1\"\r\n"
            u"\r\n"
            u"[1:掲示板に戻る.]\u3000[2:<入力フォームを開く>.]\r\n"
            u"\r\n"
            u"[#1]\r\n"
            u"1 ：名無しさん：2004/05/01 12:34 ID:abc\r\n"
            u"\r\n"
            u" 一行目 \r\n"
            u" >>2 を見て [3:>>2.] \r\n"
            u"\r\n"
            u"[#2]\r\n"
            u"2 ：太郎：2004/05/01 12:35\r\n"
            u"\r\n"
            u" リンク [4:http://www.example.com/.] です \r\n"
            u"\r\n"
            u"[#3]\r\n"
            u"3 ：[5:花子.]：2004/05/01 12:36\r\n"
            u"\r\n"
            u" &amp;lt; <b>  x\r\n"
            u"\r\n"
            u"[6:掲示板に戻る.]\u3000[7:<入力フォームを開く>.]\r\n"
            u"\r\n"
            u"\r\n"
            u"[links]\r\n"
            u"ここから先は、Lumbrix が自動で作成した情報です。\r\n"
            u"リンクに書いてある番号に対応するURLを記述しています。\r\n"
            u"URL:http://news.board.example.jp/test/read.cgi/news/1100000000/\r\n"
            u"BASE:http://news.board.example.jp/news/\r\n"
            u"1:http://news.board.example.jp/news/\r\n"
            u"2:<form0>\r\n"
            u"3:#2\r\n"
            u"4:http://www.example.com/?q=&quot;a&quot;\r\n"
            u"5:mailto:taro@example.com\r\n"
            u"6:http://news.board.example.jp/news/\r\n"
            u"7:<form1>\r\n");
  EXPECT_EQ(lastPost, 3);
  EXPECT_EQ(state.pageTitle, kRealisticTitle);
}

const Text kSmallUrl = u"http://h/test/read.cgi/b/1/";

// A thread page titled T whose post region holds the given lines; "</dl>"
// starts the line after the last post.
Text SmallPage(TextView posts) {
  // No LF follows "<dl>", so the first post line is the first line of posts. The failing pages
  // below show that an empty region or a missing "</dl>" fails.
  return u"<html>\n<title>T</title>\n<dl>" + Text(posts) + u"\n</dl>\n";
}

struct PostCase {
  Text posts;
  Text body;  // the posts' part of the body
  Int16 lastPost;
};

// Each region line gives "[#n]", the header, a blank line and the message, with no line break
// between one message and the next anchor. n is the number at the line's start: "2.5" gives 2 and
// "abc" gives 0. The header loses its <b>, <font> and sage mail markup, matched in any case.
TEST(ThreadPageToText, PostLineForms) {
  const Text head =
      u"T\r\n\r\n[a:http://h/b/]掲示板に戻る\u3000[a:<form0>]<入力フォームを開く>\r\n\r\n";
  const Text tail = u"[a:http://h/b/]掲示板に戻る\u3000[a:<form1>]<入力フォームを開く>\r\n\r\n\r\n";
  const PostCase cases[] = {
      {u"<dt>12 ：<b>N</b>：D<dd>T1<br>T2", u"[#12]\r\n12 ：N：D\r\n\r\nT1\r\nT2", 12},
      // The last line read gives the last post number, not the highest.
      {u"<dt>5 ：<b>A</b>：D<dd>a\n<dt>9 ：<b>B</b>：E<dd>b\n<dt>7 ：<b>C</b>：F<dd>c",
       u"[#5]\r\n5 ：A：D\r\n\r\na[#9]\r\n9 ：B：E\r\n\r\nb[#7]\r\n7 ：C：F\r\n\r\nc", 7},
      {u"<dt>1 ：<b>A</b>：D<dd>", u"[#1]\r\n1 ：A：D\r\n\r\n", 1},
      // CR before LF stays at the end of the message.
      {u"<dt>1 ：<b>A</b>：D<dd>M\r\n<dt>2 ：<b>B</b>：E<dd>N\r",
       u"[#1]\r\n1 ：A：D\r\n\r\nM\r[#2]\r\n2 ：B：E\r\n\r\nN\r", 2},
      {u"<dt>1 ：<a href=\"MailTo:SAGE\"><b>A</b></a>：D<dd>x", u"[#1]\r\n1 ：A：D\r\n\r\nx", 1},
      {u"<dt>2 ：<a href=\"mailto:sage2\"><b>B</b></a>：E<dd>y",
       u"[#2]\r\n2 ：[a:mailto:sage2]B：E\r\n\r\ny", 2},
      {u"<dt>1 ：<font color=green><b>A</b></font>：D：E<dd>m", u"[#1]\r\n1 ：A：D：E\r\n\r\nm", 1},
      {u"<dt>1 ：<b>A</b>：D<dd><a href=\"http://x/\">a<br>b</a>c",
       u"[#1]\r\n1 ：A：D\r\n\r\n[a:http://x/]a\r\nbc", 1},
      {u"<dt>1 ：<b>A</b>：D<dd>a<a href=\"u1\">L1</a>b<a href=\"u2\" x=\"y\">L2</a>c",
       u"[#1]\r\n1 ：A：D\r\n\r\na[a:u1]L1b[a:u2]L2c", 1},
      {u"<dt>1 ：<b>A</b>：D<dd><a href=\"../test/read.cgi/c/2/3-5\" target=\"_blank\">"
       u"&gt;&gt;3-5</a>",
       u"[#1]\r\n1 ：A：D\r\n\r\n[a:#3]>>3-5", 1},
      {u"<dt>abc<b>A</b>：D<dd>m", u"[#0]\r\nabcA：D\r\n\r\nm", 0},
      {u"<dt>2.5 ：<b>A</b>：D<dd>m", u"[#2]\r\n2.5 ：A：D\r\n\r\nm", 2},
      {u"<dt>-32768 ：<b>A</b>：D<dd>m", u"[#-32768]\r\n-32768 ：A：D\r\n\r\nm", -32768},
      // Markup of another shape than the board's (a fuzz finding, kept): the
      // target is taken from the tenth character after "<a", here the LF of
      // the CR LF that "<br>" became, and the link mark holds that LF alone.
      {u"<dt>< </b>：<dd><aB/dl> <br>\"</a>r", u"[#0]\r\n：\r\n\r\n[a:\n] \r\n\"r", 0},
      // Every line of the region is a post; its first four characters are not compared.
      {u"<dt>1 ：<b>A</b>：D<dd>m\nxxxx2 ：<b>B</b>：E<dd>n",
       u"[#1]\r\n1 ：A：D\r\n\r\nm[#2]\r\n2 ：B：E\r\n\r\nn", 2},
  };
  for (const auto& c : cases) {
    ExtensionState state;
    Text text = SmallPage(c.posts);
    // Preset to 77 so each case shows the value the call writes.
    Int16 lastPost = 77;
    ASSERT_TRUE(ConvertThreadPage(text, lastPost, kSmallUrl, state)) << ToUtf8(c.posts);
    EXPECT_EQ(text, head + c.body + tail) << ToUtf8(c.posts);
    EXPECT_EQ(lastPost, c.lastPost) << ToUtf8(c.posts);
    EXPECT_EQ(state.pageTitle, u"T");
  }
}

// Without a base element no BASE line is written. The upper-case sage mail link is dropped and
// takes no number. A message ending without <br> runs straight into the closing frame, so
// "[4:>>1.]" and the back link share a line.
TEST(ThreadPageToText, NumberedLinksWithoutBaseAddress) {
  ExtensionState state;
  state.smartLink = true;
  Text text = SmallPage(
      u"<dt>1 ：<a href=\"mailto:SAGE\"><b>A</b></a>：D<dd>x\n"
      u"<dt>2 ：<a href=\"mailto:b@example.jp\"><b>B</b></a>：E<dd>"
      u"<a href=\"../test/read.cgi/b/1/1\">&gt;&gt;1</a>");
  Int16 lastPost = 0;
  ASSERT_TRUE(ConvertThreadPage(text, lastPost, kSmallUrl, state));
  EXPECT_EQ(text,
            u"T\r\n"
            u"\r\n"
            u"[1:掲示板に戻る.]\u3000[2:<入力フォームを開く>.]\r\n"
            u"\r\n"
            u"[#1]\r\n"
            u"1 ：A：D\r\n"
            u"\r\n"
            u"x[#2]\r\n"
            u"2 ：[3:B.]：E\r\n"
            u"\r\n"
            u"[4:>>1.][5:掲示板に戻る.]\u3000[6:<入力フォームを開く>.]\r\n"
            u"\r\n"
            u"\r\n"
            u"[links]\r\n"
            u"ここから先は、Lumbrix が自動で作成した情報です。\r\n"
            u"リンクに書いてある番号に対応するURLを記述しています。\r\n"
            u"URL:http://h/test/read.cgi/b/1/\r\n"
            u"1:http://h/b/\r\n"
            u"2:<form0>\r\n"
            u"3:mailto:b@example.jp\r\n"
            u"4:#1\r\n"
            u"5:http://h/b/\r\n"
            u"6:<form1>\r\n");
  EXPECT_EQ(lastPost, 2);
}

struct PageCase {
  Text url;
  Text page;
};

TEST(ThreadPageToText, DeclinesOtherPagesChangingNothing) {
  const Text posts = u"<title>T</title>\n<dl><dt>1 ：<b>A</b>：D<dd>m\n</dl>\n";
  const PageCase cases[] = {
      {kSmallUrl, u"<html>\r\n" + posts},
      {kSmallUrl, u"<HTML>\n" + posts},
      {kSmallUrl, u"<html lang=\"ja\">\n" + posts},
      {kSmallUrl, u" <html>\n" + posts},
      {kSmallUrl, u"\n<html>\n" + posts},
      {u"http://h/b/index.html", u"<html>\n" + posts},
      {u"http://h/test/read.cgi/b/", u"<html>\n" + posts},
      {u"", u"<html>\n" + posts},
      // The URL is checked first: a page without LF is declined, not failed.
      {u"", u""},
  };
  for (const auto& c : cases) {
    ExtensionState state;
    state.pageTitle = u"old";
    Text text = c.page;
    Int16 lastPost = 77;
    EXPECT_FALSE(ConvertThreadPage(text, lastPost, c.url, state)) << ToUtf8(c.page);
    EXPECT_EQ(text, c.page);
    EXPECT_EQ(lastPost, 77);
    EXPECT_EQ(state.pageTitle, u"old");
  }
}

struct FailCase {
  Text page;
  ErrorNumber error;
  Text pageTitle;  // PageTitle after the call
  Int16 lastPost;  // written through line by line before the failure
};

// These pages are accepted, then throw, leaving the text as it was. A page with no LF fails before
// its title is stored, so pageTitle stays "old"; later failures come after it is set to T.
// lastPost is 77 where no post number was stored and 1 where the first line's number was stored
// before a later check or line failed.
TEST(ThreadPageToText, PagesOfAnotherShapeFailLeavingTheTextUnchanged) {
  const FailCase cases[] = {
      {u"<html><title>T</title><dl><dt>1 ：<b>A</b>：D<dd>m</dl>", ErrorNumber::InvalidArgument,
       u"old", 77},
      {u"", ErrorNumber::InvalidArgument, u"old", 77},
      {u"<html>\n<title>T</title>\n<dl>\n</dl>\n", ErrorNumber::InvalidArgument, u"T", 77},
      {u"<html>\n<title>T</title>\n<dl><dt>1 ：<b>A</b>：D<dd>m\n", ErrorNumber::InvalidArgument,
       u"T", 77},
      {u"<html>\n<title>T</title>\n</dl><dt>1 ：<b>A</b>：D<dd>m\n", ErrorNumber::InvalidArgument,
       u"T", 77},
      {SmallPage(u"<dt>1 ：名無し：D"), ErrorNumber::InvalidArgument, u"T", 77},
      {SmallPage(u"<dt>1 ：<b>A</b>：D<dd>m\n\n<dt>2 ：<b>B</b>：E<dd>n"),
       ErrorNumber::InvalidArgument, u"T", 1},
      {SmallPage(u"<dt>1 ：<b>A：D<dd>m"), ErrorNumber::InvalidArgument, u"T", 1},
      {SmallPage(u"<dt>1 ：</b><b>A：D<dd>m"), ErrorNumber::InvalidArgument, u"T", 1},
      {SmallPage(u"<dt>1 ：<b>A</b>D<dd>m"), ErrorNumber::InvalidArgument, u"T", 1},
      {SmallPage(u"<dt>1 ：<b>A</b>：D m"), ErrorNumber::InvalidArgument, u"T", 1},
      {SmallPage(u"<dt>1 ：<b>A</b><dd>m：x"), ErrorNumber::InvalidArgument, u"T", 1},
      {SmallPage(u"<dt>1 ：<a href=mailto:sage><b>A</b></a>：D<dd>m"), ErrorNumber::InvalidArgument,
       u"T", 1},
      {SmallPage(u"<dt>1 ：<b>A</b>：D<dd><a href=x>y</a>"), ErrorNumber::InvalidArgument, u"T", 1},
      {SmallPage(u"<dt>1 ：<b>A</b>：D<dd><a href=\"x\">y"), ErrorNumber::InvalidArgument, u"T", 1},
      {SmallPage(u"<dt>32768 ：<b>A</b>：D<dd>m"), ErrorNumber::Overflow, u"T", 77},
      {SmallPage(u"<dt>-32769 ：<b>A</b>：D<dd>m"), ErrorNumber::Overflow, u"T", 77},
      {SmallPage(u"<dt>1 ：<b>A</b>：D<dd>m\n<dt>1e9 ：<b>B</b>：E<dd>n"), ErrorNumber::Overflow,
       u"T", 1},
  };
  for (const auto& c : cases) {
    ExtensionState state;
    state.pageTitle = u"old";
    Text text = c.page;
    Int16 lastPost = 77;
    EXPECT_EQ(FailureOf([&] { ConvertThreadPage(text, lastPost, kSmallUrl, state); }), c.error)
        << ToUtf8(c.page);
    EXPECT_EQ(text, c.page);
    EXPECT_EQ(state.pageTitle, c.pageTitle) << ToUtf8(c.page);
    EXPECT_EQ(lastPost, c.lastPost) << ToUtf8(c.page);
  }
}

// Post lines numbered 1 ... count.
Text ManyPosts(int count) {
  Text posts;
  for (int i = 1; i <= count; ++i) {
    if (i > 1) posts += u"\n";
    posts += u"<dt>" + IntText(i) + u" ：<b>A</b>：D<dd>m";
  }
  return posts;
}

// 32767 post lines convert and leave lastPost at 32767; a 32768th line fails with Overflow and the
// text is left unchanged.
TEST(ThreadPageToText, PostRegionHoldsAtMost32767Lines) {
  ExtensionState state;
  Text text = SmallPage(ManyPosts(32767));
  Int16 lastPost = 0;
  EXPECT_TRUE(ConvertThreadPage(text, lastPost, kSmallUrl, state));
  EXPECT_EQ(lastPost, 32767);

  const Text tooMany = SmallPage(ManyPosts(32767) + u"\n<dt>1 ：<b>A</b>：D<dd>m");
  text = tooMany;
  EXPECT_EQ(FailureOf([&] { ConvertThreadPage(text, lastPost, kSmallUrl, state); }),
            ErrorNumber::Overflow);
  EXPECT_EQ(text, tooMany);
}

// One post whose message holds count links.
Text PostWithLinks(int count) {
  Text posts = u"<dt>1 ：<b>A</b>：D<dd>";
  // Each link is a read.cgi reply link, so it becomes an anchor and, with smartLink, takes one
  // number.
  for (int i = 0; i < count; ++i) posts += u"<a href=\"../test/read.cgi/b/1/1\">&gt;&gt;1</a>";
  return SmallPage(posts);
}

TEST(ThreadPageToText, NumberedLinksStopAt32766) {
  ExtensionState state;
  state.smartLink = true;
  Int16 lastPost = 0;
  // Four links of the page's frame and the links of the message.
  Text text = PostWithLinks(32762);
  EXPECT_TRUE(ConvertThreadPage(text, lastPost, kSmallUrl, state));

  const Text tooMany = PostWithLinks(32763);
  text = tooMany;
  EXPECT_EQ(FailureOf([&] { ConvertThreadPage(text, lastPost, kSmallUrl, state); }),
            ErrorNumber::Overflow);
  EXPECT_EQ(text, tooMany);

  // Unnumbered links use no numbers, so the page that failed converts.
  state.smartLink = false;
  EXPECT_TRUE(ConvertThreadPage(text, lastPost, kSmallUrl, state));
}

}  // namespace
}  // namespace tallowen
