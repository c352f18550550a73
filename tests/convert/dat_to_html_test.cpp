// The dat page: whole pages built from the page rules, the post blocks, the
// fixed slots, the time stamp and the failures.
#include "convert/dat_to_html.h"
#include "extension/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "build_config.h"
#include "platform/cp932/cp932.h"
#include "tests/convert/dat_page.h"
#include "tests/support/fake_platform.h"

namespace tallowen {
namespace {

using namespace testing;

// The default thread address; its board and key match the title entry that the fixture stores
// under kCache, so the title is found there without a download.
const Text kUrl = u"http://pc11.board.example.jp/test/read.cgi/news/1200000002/";
// The profile file under which the fixture stores the thread's title; its name carries the host of
// kUrl.
const Text kCache = u"/module/pc11.board.example.jp.dat";
const Text kTitle = u"夜の話題";

Text Spaces(int n) {
  return Text(static_cast<std::size_t>(n), u' ');
}

// The posts part: the blocks over all 1101 slots, joined by single spaces (so
// the empty slots give one space each), then the back link line.
Text Posts(const std::vector<Text>& blocks, const Text& backLink = kBackLink) {
  Text posts;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) posts += u' ';
    posts += blocks[i];
  }
  // Each empty slot gives one space, its separator. With no blocks there are 1101 empty slots but
  // only 1100 separators. With k blocks, k-1 spaces join them and 1101-k follow. For example, 2
  // blocks give 1 joining space and 1099 spaces, as TwoPosts builds by hand.
  posts += Spaces(blocks.empty() ? 1100 : 1101 - static_cast<int>(blocks.size()));
  return posts + backLink;
}

// The form stands before and after the posts. The tests use this while the resulting last post is
// below 1000.
Text PageWithForm(const Text& posts, const Text& title = kTitle) {
  return Opening(title, kBackLink) + kForm + posts + kForm + u"</BODY></HTML>\r\n";
}

// Used when the resulting last post is 1000 or more, including when no post is made and the
// caller's 1000 is kept.
Text PageWithoutForm(const Text& posts) {
  return Opening(kTitle, kBackLink) + posts + u"</BODY></HTML>\r\n";
}

// The start of post n's block: a named anchor holding an ideographic space, a break, then the
// number and a colon. The name keeps its '#', while links to it are written as HREF=#n.
Text Anchor(int n) {
  return u"<A NAME=#" + IntText(n) + u">\u3000</A><BR>" + IntText(n) + u":";
}

// Each test gets a new fake platform with a browser object and the cached title. The write count
// is zeroed after the setup write, so a test sees only the writes that the conversion makes.
class DatToHtmlTest : public ::testing::Test {
 protected:
  DatToHtmlTest() {
    state.browserObject = fp.hosts.CreateBrowserObject();
    fp.profiles.PutProfileText(kCache, u"news", u"1200000002", kTitle);
    fp.profiles.writes = 0;
  }
  // ConvertDat rewrites text in place and updates lastPost and state. It returns false for input
  // it declines and throws Failure for input it cannot convert.
  bool Convert(Text& text, TextView url = kUrl) {
    return ConvertDat(text, lastPost, url, state, fp.platform);
  }

  FakePlatform fp;
  ExtensionState state;
  // The conversion sets this to the number of the last post it made and leaves it as it was when
  // no post is made.
  Int16 lastPost = 0;
};

TEST_F(DatToHtmlTest, TwoPosts) {
  Text text =
      u"名無しさん<>sage<>2009/01/01(木) 10:00:00 ID:abc<> 一つ目<br>二行目 <>朝の話題\n"
      u"<b>太郎</b><>taro@example.jp<>2009/01/01(木) 10:05:00<> "
      u"<a href=\"../test/read.cgi/news/1200000002/1\" target=\"_blank\">&gt;&gt;1</a> "
      u"そうですね <a href=\"http://" +
      Text(kRedirectorPrefix) + u"example.com/\">リンク</a> <>\n";
  // 'sage' mail leaves the name bare and the date keeps its ID. The text after the date loses its
  // last two characters, so the thread title field shows only its first two characters and the
  // '<>' before it stays.
  const Text first = Anchor(1) + u"名無しさん" + u" 2009/01/01(木) 10:00:00 ID:abc<BR><BR>\r\n" +
                     u" 一つ目<br>二行目 <>朝の<BR><BR>";
  // Any other mail wraps the name in a mailto link and the name's own markup is kept. A read.cgi
  // link becomes an in-page anchor, the redirector prefix is cut from the other link, and both
  // links lose their quotes and target attribute.
  const Text second = Anchor(2) + u"<A HREF=mailto:taro@example.jp><b>太郎</b></A>" +
                      u" 2009/01/01(木) 10:05:00<BR><BR>\r\n" + u" " + u"<A HREF=#1>&gt;&gt;1</A>" +
                      u" そうですね " + u"<A HREF=http://example.com/>リンク</A>" + u" <BR><BR>";
  ASSERT_TRUE(Convert(text));
  // One space joins the two blocks, and 1099 spaces stand for the empty slots.
  EXPECT_EQ(text, PageWithForm(first + u" " + second + Spaces(1099) + kBackLink));
  EXPECT_EQ(lastPost, 2);
  // The title comes from the profile entry that the fixture stored, not from the dat's title
  // field.
  EXPECT_EQ(state.pageTitle, kTitle);
  EXPECT_EQ(state.contentType, u"text/html");
}

TEST_F(DatToHtmlTest, ElementAfterTheLastLfIsNotConverted) {
  // The second line has no LF after it, so it makes no post.
  Text text = u"A<><>D1<>B1<>\nB<><>D2<>B2<>";
  ASSERT_TRUE(Convert(text));
  EXPECT_EQ(text, PageWithForm(Posts({Anchor(1) + u"A D1<BR><BR>\r\nB1<BR><BR>"})));
  EXPECT_EQ(lastPost, 1);
}

TEST_F(DatToHtmlTest, HtmlPageIsRefused) {
  // A first line of exactly lower-case '<html>' makes ConvertDat decline, leaving the text,
  // lastPost and state as they were and asking for no download.
  Text text = u"<html>\n<head></head>\n";
  lastPost = 7;
  EXPECT_FALSE(Convert(text));
  EXPECT_EQ(text, u"<html>\n<head></head>\n");
  EXPECT_EQ(lastPost, 7);
  EXPECT_EQ(state.pageTitle, u"");
  EXPECT_EQ(state.contentType, u"");
  EXPECT_TRUE(fp.browser.requests.empty());
}

TEST_F(DatToHtmlTest, UrlThatDoesNotParseIsRefused) {
  Text text = u"A<><>D<>B<>\n";
  // A dat file address is not a read.cgi address, so it is declined before anything is changed.
  EXPECT_FALSE(Convert(text, u"http://pc11.board.example.jp/news/dat/1200000002.dat"));
  EXPECT_EQ(text, u"A<><>D<>B<>\n");
  EXPECT_EQ(state.pageTitle, u"");
  EXPECT_EQ(state.contentType, u"");
}

TEST_F(DatToHtmlTest, FirstLinesNotRecognisedAsHtmlGiveNoPosts) {
  // Upper case or a trailing CR is not taken as HTML. The line has no '<>', so it ends the posts
  // at once: no post is made, lastPost keeps 7, and since that is below 1000 the form stands.
  for (const Text& first : {Text(u"<HTML>"), Text(u"<html>\r")}) {
    Text text = first + u"\nA<><>D<>B<>\n";
    lastPost = 7;
    ASSERT_TRUE(Convert(text));
    EXPECT_EQ(text, PageWithForm(Spaces(1100) + kBackLink));
    EXPECT_EQ(lastPost, 7);
  }
}

struct BlockCase {
  const char* name;
  Text line;
  Text block;
};

TEST_F(DatToHtmlTest, PostBlocks) {
  const Text head = Anchor(1);
  const Text date = u" D<BR><BR>\r\n";
  // 'sage' in either case leaves the name bare. Any other mail, even 'sage ', becomes a mailto
  // link whose space, quotes, angle brackets, backtick and tab are written as numeric references.
  // The text after the date, or after the last link, loses two characters before <BR><BR> is
  // added; when nothing is left, nothing is added. A NUL ends the block where it stands, except in
  // the mail, where it becomes &#0;, and among the two dropped characters, where it is not
  // reached.
  const std::vector<BlockCase> cases = {
      {"sage", u"N<>sage<>D<>B<>", head + u"N" + date + u"B<BR><BR>"},
      {"SAGE", u"N<>SAGE<>D<>B<>", head + u"N" + date + u"B<BR><BR>"},
      {"no mail", u"N<><>D<>B<>", head + u"N" + date + u"B<BR><BR>"},
      {"mail", u"N<>x<>D<>B<>", head + u"<A HREF=mailto:x>N</A>" + date + u"B<BR><BR>"},
      {"sage and a space", u"N<>sage <>D<>B<>",
       head + u"<A HREF=mailto:sage&#32;>N</A>" + date + u"B<BR><BR>"},
      {"mail that would add attributes", u"N<>x onmouseover=alert(1)<>D<>B<>",
       head + u"<A HREF=mailto:x&#32;onmouseover=alert(1)>N</A>" + date + u"B<BR><BR>"},
      {"mail that would close the tag", u"N<>\"'><script>`\t<>D<>B<>",
       head + u"<A HREF=mailto:&#34;&#39;&#62;&#60;script&#62;&#96;&#9;>N</A>" + date +
           u"B<BR><BR>"},
      {"further field", u"N<><>D<>B<>スレタイ", head + u"N" + date + u"B<>スレ<BR><BR>"},
      {"ends after the date", u"N<><>D<>", head + u"N" + date},
      {"remainder of two characters", u"N<><>D<><>", head + u"N" + date + u"<BR><BR>"},
      {"CR before the LF", u"N<><>D<>B<>\r", head + u"N" + date + u"B<<BR><BR>"},
      {"post anchor link",
       u"N<><>D<><a href=\"../test/read.cgi/news/1200000002/5\" "
       u"target=\"_blank\">&gt;&gt;5</a> はい<>",
       head + u"N" + date + u"<A HREF=#5>&gt;&gt;5</A> はい<BR><BR>"},
      {"link target with a space", u"N<><>D<>見て<a href=\"http://example.com/a b\">here</a>x<>",
       head + u"N" + date + u"見て<A HREF=http://example.com/a&#32;b>here</A>x<BR><BR>"},
      {"link at the very end", u"N<><>D<><a href=\"http://example.com/\">L</a>",
       head + u"N" + date + u"<A HREF=http://example.com/>L</A>"},
      {"NUL inside the name", Text(u"N\0M<><>D<>B<>", 13), head + u"N"},
      {"NUL inside the date", Text(u"N<><>D") + kNul + u"E<>B<>", head + u"N D"},
      {"NUL inside the mail, written as a reference", Text(u"N<>x") + kNul + u"y<>D<>B<>",
       head + u"<A HREF=mailto:x&#0;y>N</A>" + date + u"B<BR><BR>"},
      {"NUL in the body after a link",
       Text(u"N<><>D<><a href=\"http://e/\">L</a>x") + kNul + u"yz<>",
       head + u"N" + date + u"<A HREF=http://e/>L</A>x"},
      {"NUL among the two characters dropped", Text(u"N<><>D<>B") + kNul + u">",
       head + u"N" + date + u"B<BR><BR>"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each line gets its own LF and is converted alone, so each case must make exactly post 1.
    Text text = c.line + u"\n";
    lastPost = 0;
    ASSERT_TRUE(Convert(text));
    EXPECT_EQ(text, PageWithForm(Posts({c.block})));
    EXPECT_EQ(lastPost, 1);
  }
}

// A NUL cuts the block of its own post only.
TEST_F(DatToHtmlTest, NulCutsItsOwnPostOnly) {
  // The NUL cuts post 2 after its name's first character. Posts 1 and 3 are whole, and all three
  // count towards lastPost.
  Text text = u"A<><>1<>a<>\nB" + Text(1, kNul) + u"C<><>2<>b<>\nE<><>3<>e<>\n";
  ASSERT_TRUE(Convert(text));
  EXPECT_EQ(text, PageWithForm(Posts({Anchor(1) + u"A 1<BR><BR>\r\na<BR><BR>", Anchor(2) + u"B",
                                      Anchor(3) + u"E 3<BR><BR>\r\ne<BR><BR>"})));
  EXPECT_EQ(lastPost, 3);
}

TEST_F(DatToHtmlTest, LineWithoutSeparatorEndsThePosts) {
  // The fourth line has no '<>', so the posts end there: the fifth line is never read and lastPost
  // stays 3.
  Text text = u"A<><>1<>a<>\nB<><>2<>b<>\nC<><>3<>c<>\nno separator\nE<><>5<>e<>\n";
  ASSERT_TRUE(Convert(text));
  EXPECT_EQ(text, PageWithForm(Posts({Anchor(1) + u"A 1<BR><BR>\r\na<BR><BR>",
                                      Anchor(2) + u"B 2<BR><BR>\r\nb<BR><BR>",
                                      Anchor(3) + u"C 3<BR><BR>\r\nc<BR><BR>"})));
  EXPECT_EQ(lastPost, 3);
}

// n lines "N<><>D<>B<>" and the blocks they give.
Text PostLines(int n) {
  Text text;
  for (int i = 0; i < n; ++i) text += u"N<><>D<>B<>\n";
  return text;
}
std::vector<Text> PostBlocks(int n) {
  std::vector<Text> blocks;
  for (int i = 1; i <= n; ++i) blocks.push_back(Anchor(i) + u"N D<BR><BR>\r\nB<BR><BR>");
  return blocks;
}

// 999 posts is the most that still gets the form twice.
TEST_F(DatToHtmlTest, FormStandsTwiceBelowAThousandPosts) {
  Text text = PostLines(999);
  ASSERT_TRUE(Convert(text));
  EXPECT_EQ(lastPost, 999);
  EXPECT_EQ(text, PageWithForm(Posts(PostBlocks(999))));
}

// From 1000 posts the form is left out at both places.
TEST_F(DatToHtmlTest, NoFormFromAThousandPosts) {
  Text text = PostLines(1000);
  ASSERT_TRUE(Convert(text));
  EXPECT_EQ(lastPost, 1000);
  EXPECT_EQ(text, PageWithoutForm(Posts(PostBlocks(1000))));
}

TEST_F(DatToHtmlTest, EverySlotFilled) {
  Text text = PostLines(1101);
  ASSERT_TRUE(Convert(text));
  EXPECT_EQ(lastPost, 1101);
  Text posts;
  // With all 1101 slots filled, no padding spaces follow; the blocks are only joined by single
  // spaces.
  for (const Text& block : PostBlocks(1101)) posts += (posts.empty() ? u"" : u" ") + block;
  EXPECT_EQ(text, PageWithoutForm(posts + kBackLink));
}

// A lone LF makes no post. lastPost keeps the caller's 1000, which is enough to leave out the
// form.
TEST_F(DatToHtmlTest, NoPostKeepsTheCallersLastPost) {
  Text text = u"\n";
  lastPost = 1000;
  ASSERT_TRUE(Convert(text));
  EXPECT_EQ(text, PageWithoutForm(Spaces(1100) + kBackLink));
  EXPECT_EQ(lastPost, 1000);
}

TEST_F(DatToHtmlTest, BlockIsCutAtItsSize) {
  const Text head = Anchor(1) + u"N D<BR><BR>\r\n";
  // The 20000-character body goes far past one block, so the block is cut at kPostBlockSize
  // characters and gets no closing <BR><BR>.
  const Text body(20000, u'本');
  Text text = u"N<><>D<>" + body + u"<>\n";
  ASSERT_TRUE(Convert(text));
  const Text block = (head + body).substr(0, static_cast<std::size_t>(kPostBlockSize));
  EXPECT_EQ(text, PageWithForm(Posts({block})));
  // The cut is told to whoever asks (the tool's archive runs refuse it).
  EXPECT_EQ(state.datPage.firstCutPost, 1);
}

TEST_F(DatToHtmlTest, TheFirstCutPostIsTold) {
  // Posts 2 and 3 are both cut, and the first cut post is reported. A later conversion that cuts
  // nothing sets it back to 0, so the value is not carried over.
  Text text = u"N<><>D<>a<>\nN<><>D<>" + Text(20000, u'本') + u"<>\nN<><>D<>" + Text(20000, u'本') +
              u"<>\n";
  ASSERT_TRUE(Convert(text));
  EXPECT_EQ(state.datPage.firstCutPost, 2);
  Text whole = u"N<><>D<>a<>\n";
  ASSERT_TRUE(Convert(whole));
  EXPECT_EQ(state.datPage.firstCutPost, 0);
}

TEST_F(DatToHtmlTest, BlockThatEndsExactlyAtItsSize) {
  const Text head = Anchor(1) + u"N D<BR><BR>\r\n";
  // The body is sized so that head, body and the 8 characters of <BR><BR> fill the block exactly;
  // the trailing '<>' is the two characters dropped. An exact fit is not counted as a cut.
  const Text body(static_cast<std::size_t>(kPostBlockSize) - head.size() - 8, u'本');
  Text text = u"N<><>D<>" + body + u"<>\n";
  ASSERT_TRUE(Convert(text));
  EXPECT_EQ(text, PageWithForm(Posts({head + body + u"<BR><BR>"})));
  EXPECT_EQ(state.datPage.firstCutPost, 0);
}

TEST(DatTimeStampTest, WallClockSeconds) {
  // Fields are counted as seconds since 1970, and earlier times give negative values.
  EXPECT_EQ(DatTimeStamp({1970, 1, 1, 0, 0, 0}), 0);
  EXPECT_EQ(DatTimeStamp({1969, 12, 31, 23, 59, 59}), -1);
  EXPECT_EQ(DatTimeStamp({2000, 2, 29, 12, 0, 0}), 951825600);
  EXPECT_EQ(DatTimeStamp({2009, 1, 2, 3, 4, 5}), 1230865445);
  // The largest signed 32-bit value is the last accepted; one second later throws Overflow.
  EXPECT_EQ(DatTimeStamp({2038, 1, 19, 3, 14, 7}), 2147483647);
  // The inner catch checks the error number and rethrows, so EXPECT_THROW still sees the Failure.
  EXPECT_THROW(
      {
        try {
          DatTimeStamp({2038, 1, 19, 3, 14, 8});
        } catch (const Failure& f) {
          EXPECT_EQ(f.Number(), ErrorNumber::Overflow);
          throw;
        }
      },
      Failure);
}

struct FailureCase {
  const char* name;
  Text text;
  ErrorNumber error;
  // Whether the page title is already set when the failure is thrown, which splits the checks made
  // before the title lookup from those made after it.
  bool titleSet;
  Int16 lastPost;
  std::string detail = "";  // the plain words for a person, for the limits of the page
};

// The lines after the posts count towards the 16-bit bound like any other.
TEST_F(DatToHtmlTest, LinesAfterThePostsCountUpToTheBound) {
  // 2 post lines and 32766 empty lines make 32768 LFs, the most allowed; the empty lines make no
  // posts.
  Text text = PostLines(2) + Text(32766, u'\n');
  ASSERT_TRUE(Convert(text));
  EXPECT_EQ(lastPost, 2);
  EXPECT_EQ(text, PageWithForm(Posts(PostBlocks(2))));
}

TEST_F(DatToHtmlTest, Failures) {
  const Text head = Anchor(1) + u"N D<BR><BR>\r\n";
  // The filler makes the head and filler exactly one full block, so any further piece lies beyond
  // it.
  const Text fill(static_cast<std::size_t>(kPostBlockSize) - head.size(), u'x');
  const std::string kLongPost =
      "post 1 is too long: a post's block on the page holds 10,240 characters, its markup "
      "included";
  // The line-count cases fail with lastPost 0 even after post lines, and 1102 post lines followed
  // by more LFs give Overflow rather than SubscriptOutOfRange. A plain body is cut at the block
  // size, but a link piece past a full block fails.
  const std::vector<FailureCase> cases = {
      {"no LF", u"A<><>D<>B<>", ErrorNumber::InvalidArgument, false, 0,
       "the file has no line break; a dat file ends each post with one"},
      {"empty text", u"", ErrorNumber::InvalidArgument, false, 0, "the file is empty"},
      {"one separator", u"N<>only\n", ErrorNumber::InvalidArgument, true, 1},
      {"two separators", u"N<>M<>D\n", ErrorNumber::InvalidArgument, true, 1},
      {"remainder of one character", u"N<><>D<>x\n", ErrorNumber::InvalidArgument, true, 1},
      {"one character after the last link", u"N<><>D<><a href=\"http://e/\">L</a>x\n",
       ErrorNumber::InvalidArgument, true, 1},
      {"link without a quote", u"N<><>D<><a>x</a>zz\n", ErrorNumber::InvalidArgument, true, 1},
      {"link without an end", u"N<><>D<><a href=\"http://e/\">L zz\n", ErrorNumber::InvalidArgument,
       true, 1},
      {"link closed before its tag ends", u"N<><>D<><a href=\"http://e/\"</a>zz\n",
       ErrorNumber::InvalidArgument, true, 1},
      {"more than 32768 LFs", Text(32769, u'\n'), ErrorNumber::Overflow, true, 0,
       "the dat has 32769 lines; the page's line count is 16-bit, at most 32,768 lines"},
      {"posts, then lines past 32768", PostLines(3) + Text(32766, u'\n'), ErrorNumber::Overflow,
       true, 0, "the dat has 32769 lines; the page's line count is 16-bit, at most 32,768 lines"},
      {"more post lines than slots, then lines past 32768", PostLines(1102) + Text(31667, u'\n'),
       ErrorNumber::Overflow, true, 0,
       "the dat has 32769 lines; the page's line count is 16-bit, at most 32,768 lines"},
      {"1102 post lines", PostLines(1102), ErrorNumber::SubscriptOutOfRange, true, 1101,
       "the dat has more than 1,101 posts, the most a page holds"},
      {"piece beyond a full block", u"N<><>D<>" + fill + u"<a href=\"http://e/\">L</a>zz\n",
       ErrorNumber::InvalidArgument, true, 1, kLongPost},
      {"empty piece beyond the block", u"N<><>" + Text(10300, u'D') + u"<><a href=\"h\">L</a>\n",
       ErrorNumber::InvalidArgument, true, 1, kLongPost},
      {"link target with a position past 16 bits",
       u"N<><>D<><a href=\"../test/read.cgi/" + Text(32760, u'k') + u"/5\">L</a>zz\n",
       ErrorNumber::Overflow, true, 1},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    state.pageTitle.clear();
    state.contentType.clear();
    lastPost = 0;
    Text text = c.text;
    try {
      // A Convert call that returns, whether true or false, is itself a test failure.
      Convert(text);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.Number(), c.error);
      // what() gives the fixed description of the error number; Detail() gives the case's own
      // words, empty when none is listed.
      EXPECT_EQ(f.what(), DescriptionOf(c.error));
      EXPECT_EQ(f.Detail(), c.detail);
    }
    // Every failure leaves the text as given and the content type unset.
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(state.pageTitle, c.titleSet ? kTitle : u"");
    EXPECT_EQ(state.contentType, u"");
    EXPECT_EQ(lastPost, c.lastPost);
  }
}

TEST_F(DatToHtmlTest, ClockPast2038FailsBeforeAnything) {
  // One second past the largest 32-bit timestamp. The clock is read before the HTML check and the
  // address parse, so the call throws and makes no download.
  fp.clock.now = {2038, 1, 19, 3, 14, 8};
  Text text = u"<html>\n";
  EXPECT_THROW(Convert(text, u"not a url"), Failure);
  EXPECT_TRUE(fp.browser.requests.empty());
}

TEST_F(DatToHtmlTest, AddressPartsCannotLeaveTheirAttributes) {
  // The host, board and key each hold a character that would end an unquoted attribute value.
  const Text url = u"http://a>b/test/read.cgi/n\"s/1'2/";
  Text text = u"N<><>D<>B<>\n";
  ASSERT_TRUE(Convert(text, url));
  // The back link and the hidden form fields write '>' and the quotes as numeric references, so
  // each value stays inside its attribute.
  const Text backLink = u"<P><A HREF=http://a&#62;b/n&#34;s/>掲示板に戻る</A></P>\r\n";
  const Text form =
      u"<FORM METHOD=POST ACTION=../test/bbs.cgi>\r\n"
      u"<INPUT TYPE=SUBMIT VALUE=\"書き込む\" NAME=SUBMIT>名前： <INPUT NAME=FROM SIZE=19>"
      u"E-mail<FONT SIZE=1> (省略可) </FONT>: <INPUT NAME=mail SIZE=19><BR>\r\n"
      u"<TEXTAREA ROWS=5 COLS=70 WRAP=OFF NAME=MESSAGE></TEXTAREA>"
      u"<INPUT TYPE=HIDDEN NAME=bbs VALUE=n&#34;s>\r\n"
      u"<INPUT TYPE=HIDDEN NAME=key VALUE=1&#39;2>\r\n"
      u"<INPUT TYPE=HIDDEN NAME=time VALUE=1230865445>\r\n"
      u"</FORM>\r\n";
  const Text posts = Posts({Anchor(1) + u"N D<BR><BR>\r\nB<BR><BR>"}, backLink);
  // No title is found, so the page title is empty.
  EXPECT_EQ(text, Opening(u"", backLink) + form + posts + form + u"</BODY></HTML>\r\n");
  // The host names no cache file: the title was looked for in a download only.
  EXPECT_EQ(fp.browser.requests, std::vector<Text>{u"http://a>b/n\"s/subback.html"});
  // Nothing is written to the profiles, since no title was found to cache.
  EXPECT_EQ(fp.profiles.writes, 0);
}

// The real samples beside the project when they are there, otherwise the dat
// file that the project ships for its demo.
TEST_F(DatToHtmlTest, SampleDatFilesConvert) {
  std::filesystem::path folder = std::filesystem::path(TALLOWEN_SAMPLES_DIR) / "dat";
  if (!std::filesystem::exists(folder))
    folder = std::filesystem::path(TALLOWEN_SOURCE_DIR) / "demo";
  int converted = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".dat") continue;
    SCOPED_TRACE(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    Text text = Cp932Decode(bytes.str());
    // Each LF is expected to end one post, so the LF count must equal the resulting lastPost.
    const auto lines = std::count(text.begin(), text.end(), u'\n');
    lastPost = 0;
    ASSERT_TRUE(Convert(text));
    EXPECT_EQ(lastPost, lines);
    ++converted;
  }
  // Ensures that the folder held at least one .dat file, so the test cannot pass by converting
  // nothing.
  EXPECT_GT(converted, 0);
}

}  // namespace
}  // namespace tallowen
