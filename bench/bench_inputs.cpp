// Inputs of the board service's three shapes, sized by post or thread count.
#include "bench/bench_inputs.h"

#include <array>
#include <initializer_list>

#include "build_config.h"

namespace tallowen::bench {
namespace {

// Four name fields, cycled by post index: a plain name, one with bold tags around and after it, a
// login form and one in half-width katakana.
constexpr std::array<TextView, 4> kNames = {u"名無しさん", u"<b>太郎</b> ◆AbCdEfGh <b>",
                                            u"login:Penguin", u"ｶﾀｶﾅの名無し"};
// Cycled by i % 4, so posts 1, 5, 9 and so on (i % 4 == 1) have an empty mail field.
constexpr std::array<TextView, 4> kMails = {u"sage", u"", u"taro@example.jp", u"SAGE"};
// Three bodies mixing <br> breaks, the entities &quot; &amp; &gt; &lt;, a bare URL and half-width
// katakana; each ends in a space, so repeated bodies stay apart.
constexpr std::array<TextView, 3> kBodies = {
    u"今日は良い天気ですね。<br> 散歩に出かけたら &quot;桜&quot; が咲いていました &amp; "
    u"写真も撮りました。<br> http://example.com/photo/sakura.jpg ",
    u"それは違うと思います。<br> 理由は三つあります。<br> 一つ目は値段、二つ目は大きさ、"
    u"三つ目は色です &gt;_&lt; ",
    u"（´・ω・｀）ｼｮﾎﾞｰﾝ <br> 長めの本文がここに続きます。日本語の文章を何行か書いておきます。"
    u"<br> 二行目です。<br> 三行目です。 "};

Text Number(int n) {
  return IntText(n);
}

void Add(Text& text, std::initializer_list<TextView> parts) {
  for (TextView part : parts) text += part;
}

// A date line varying with i: day 10..29, minute 10..59, second 10..58, ID digits 0..96; i = 25
// gives "2009/01/15(土) 12:35:35 ID:AbC25xYz".
Text Date(int i) {
  Text date;
  Add(date, {u"2009/01/", Number(10 + i % 20), u"(土) 12:", Number(10 + i % 50), u":",
             Number(10 + i % 49), u" ID:AbC", Number(i % 97), u"xYz"});
  return date;
}

}  // namespace

Text DatText(int posts) {
  return DatText(posts, 1);
}

// One line per post, with fields name<>mail<>date<> body<>title. Only the first line carries the
// thread title, so every other line ends in an empty field.
Text DatText(int posts, int bodyRepeats) {
  Text text;
  for (int i = 0; i < posts; ++i) {
    text += kNames[i % kNames.size()];
    text += u"<>";
    text += kMails[i % kMails.size()];
    text += u"<>";
    text += Date(i);
    text += u"<> ";
    // From the second line on, the body opens with an anchor to the line's index, which is the
    // previous post's one-based number: line i = 3 links >>3.
    if (i > 0) {
      Add(text, {u"<a href=\"../test/read.cgi/news/1200000002/", Number(i),
                 u"\" target=\"_blank\">&gt;&gt;", Number(i), u"</a> <br> "});
    }
    for (int r = 0; r < bodyRepeats; ++r) text += kBodies[(i + r) % kBodies.size()];
    if (i % 5 == 0) {
      Add(text, {u"<a href=\"http://", kRedirectorPrefix, u"example.com/page", Number(i),
                 u".html\" target=\"_blank\">http://example.com/page", Number(i), u".html</a> "});
    }
    text += u"<>";
    if (i == 0) text += u"ベンチマーク用のスレッド";
    text += u"\n";
  }
  return text;
}

Text ThreadPageText(int posts) {
  Text text =
      u"<html>\n<head><title>ベンチマーク用のスレッド</title></head>\n<body "
      u"bgcolor=#EFEFEF>\n<dl>\n";
  // Posts are numbered from 1; the name form follows i % 3: mailto sage for 0, bold plain for 1,
  // mailto for 2.
  for (int i = 1; i <= posts; ++i) {
    Add(text, {u"<dt>", Number(i), u" ："});
    if (i % 3 == 0) {
      text += u"<a href=\"mailto:sage\"><b>名無しさん</b></a>";
    } else if (i % 3 == 1) {
      // For i % 3 == 1 an odd i takes the plain name and an even one the katakana name: posts 1
      // and 7 plain, 4 and 10 katakana.
      Add(text, {u"<b>", i % 2 ? u"名無しさん" : u"ｶﾀｶﾅの名無し", u"</b>"});
    } else {
      text += u"<a href=\"mailto:taro@example.jp\"><b>太郎</b></a>";
    }
    Add(text, {u"：", Date(i), u"<dd> "});
    // Anchors start at post 2 and point to the post before.
    if (i > 1) {
      Add(text, {u"<a href=\"../test/read.cgi/news/1200000002/", Number(i - 1),
                 u"\" target=\"_blank\">&gt;&gt;", Number(i - 1), u"</a><br> "});
    }
    text += kBodies[i % kBodies.size()];
    text += u"<br><br>\n";
  }
  text += u"</dl>\n<hr>\n</body></html>\n";
  return text;
}

Text ThreadListText(int threads) {
  Text text =
      u"<html lang=\"ja\">\n<head><title>ニュース速報＠掲示板</title></head>\n<body>\n"
      u"<font size=2>\n";
  for (int i = 1; i <= threads; ++i) {
    // Key 1200000000 + i, with a post count 1 + i % 1000 in 1..1000; thread 1000 shows 1.
    Add(text, {u"<a href=\"", Number(1200000000 + i), u"/l50\">", Number(i),
               u": 【話題】スレッドのタイトルその", Number(i), u" &amp; 関連 (",
               Number(1 + i % 1000), u")</a>\n"});
  }
  text += u"</font>\n</body></html>\n";
  return text;
}

}  // namespace tallowen::bench
