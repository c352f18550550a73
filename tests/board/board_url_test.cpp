// ParseBoardURL: the two shapes, partial fills and the skipped overflowing steps.
#include "board/board_url.h"

#include <gtest/gtest.h>

namespace tallowen {
namespace {

struct Case {
  Text url;
  Int16 result;
  Text host, bbs, key;  // "?" marks a field left as the caller had it
};

TEST(ParseBoardURL, Shapes) {
  const Case cases[] = {
      {u"http://ex.example.jp/test/read.cgi/news/1234/", -1, u"ex.example.jp", u"news", u"1234"},
      {u"http://ex.example.jp/test/read.cgi/news/1234", -1, u"ex.example.jp", u"news", u"1234"},
      {u"http://ex.example.jp/test/read.cgi/news/1234/l50#5", -1, u"ex.example.jp", u"news",
       u"1234"},
      {u"http://ex.example.jp/news/subback.html", -1, u"ex.example.jp", u"news", u"?"},
      {u"http://ex.example.jp/test/read.cgi/", 0, u"ex.example.jp", u"?", u"?"},
      {u"http://ex.example.jp/test/read.cgi/news/", 0, u"ex.example.jp", u"news", u"?"},
      {u"http://h/test/read.cgi?bbs=news&key=1", 0, u"h", u"bbs=news&key=1", u"?"},
      {u"http://ex.example.jp/subback.html", 0, u"ex.example.jp", u"?", u"?"},
      {u"http://h/test/read.cgi/b/k/subback.html", -1, u"h", u"b", u"k"},
      {u"http://h/READ.CGI/b/k/", 0, u"?", u"?", u"?"},
      {u"http://h/b/SUBBACK.HTML", 0, u"?", u"?", u"?"},
      {u"h/test/read.cgi/b/k/", 0, u"?", u"?", u"?"},
      {u"", 0, u"?", u"?", u"?"},
  };
  for (const Case& c : cases) {
    BoardAddress a{u"?", u"?", u"?"};
    EXPECT_EQ(ParseBoardURL(c.url, a), c.result) << ToUtf8(c.url);
    EXPECT_EQ(a.host, c.host) << ToUtf8(c.url);
    EXPECT_EQ(a.bbs, c.bbs) << ToUtf8(c.url);
    EXPECT_EQ(a.key, c.key) << ToUtf8(c.url);
  }
}

TEST(ParseBoardURL, PositionsBeyond16BitsAreSkippedSteps) {
  const Text pad(40000, u'x');
  BoardAddress a{u"?", u"?", u"?"};
  // "//" beyond 32767: p stays 0.
  EXPECT_EQ(ParseBoardURL(pad + u"http://h/test/read.cgi/b/k/", a), 0);
  EXPECT_EQ(a.host, u"?");
  // The key's closing "/" beyond 32767: p keeps its earlier value, Host and Bbs filled.
  a = {u"?", u"?", u"?"};
  EXPECT_EQ(ParseBoardURL(u"http://h/test/read.cgi/b/" + pad + u"/", a), 0);
  EXPECT_EQ(a.host, u"h");
  EXPECT_EQ(a.bbs, u"b");
  EXPECT_EQ(a.key, u"?");
  // A thread list whose board "/" lies beyond 32767.
  a = {u"?", u"?", u"?"};
  EXPECT_EQ(ParseBoardURL(u"http://h/" + pad + u"/subback.html", a), 0);
  EXPECT_EQ(a.host, u"h");
  EXPECT_EQ(a.bbs, u"?");
  // "read.cgi" beyond 32767: p keeps the position of "//" and the parse runs on from there.
  a = {u"?", u"?", u"?"};
  // Bbs then starts 9 characters after "//", here the last letter of "abcdef".
  EXPECT_EQ(ParseBoardURL(u"http://h/abcdef/bb/kk/" + pad + u"read.cgi", a), -1);
  EXPECT_EQ(a.host, u"h");
  EXPECT_EQ(a.bbs, u"f");
  EXPECT_EQ(a.key, u"bb");
}

TEST(BoardURLForms, BuiltFromTheParts) {
  const BoardAddress a{u"h.example.jp", u"news", u"123"};
  EXPECT_EQ(DatURL(a), u"http://h.example.jp/news/dat/123.dat");
  EXPECT_EQ(BoardTopURL(a), u"http://h.example.jp/news/");
  EXPECT_EQ(ThreadListURL(a), u"http://h.example.jp/news/subback.html");
  EXPECT_EQ(ThreadPageURL(a, u"9"), u"http://h.example.jp/test/read.cgi/news/9/");
  EXPECT_EQ(PostTargetURL(a), u"http://h.example.jp/test/bbs.cgi");
  EXPECT_EQ(URLPattern(u"example.jp"), u"http://*.example.jp/*");
}

}  // namespace
}  // namespace tallowen
