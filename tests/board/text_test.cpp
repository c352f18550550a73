// Text primitives: the edge rules every parser relies on.
#include "board/text.h"

#include <gtest/gtest.h>

#include "tests/support/failure_of.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <random>

namespace tallowen {
using namespace std::string_literals;
namespace {

using testing::ErrorOf;

// Find takes a 1-based start and gives a 1-based position, 0 for none, and compares
// case-sensitively. An empty sought text is found at the start while start ≤ length ("abc" at 3
// gives 3, at 4 gives 0), and never in an empty text.
TEST(Find, EdgeRules) {
  struct Case {
    Pos start;
    Text t, s;
    Pos expected;
  } cases[] = {
      {1, u"abc", u"", 1},      {4, u"abc", u"", 0},    {3, u"abc", u"", 3},
      {1, u"", u"", 0},         {1, u"", u"a", 0},      {1, u"abcabc", u"bc", 2},
      {3, u"abcabc", u"bc", 5}, {1, u"abc", u"ABC", 0}, {1, u"ab", u"abc", 0},
      {2, u"a\0b"s, u"\0"s, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.start, c.t, c.s), c.expected) << ToUtf8(c.t);
  // A start of 0 is not "no match" but a failure with error 5.
  EXPECT_EQ(ErrorOf([] { Find(0, u"abc", u"a"); }), 5);
  EXPECT_EQ(FindIgnoreCase(1, u"xxMONAZILLAyy", u"Monazilla"), 3);
  // FindLast gives the 1-based position of the last occurrence: in "a#b#c" that is 4.
  EXPECT_EQ(FindLast(u"a#b#c", u"#"), 4);
  EXPECT_EQ(FindLast(u"abc", u"#"), 0);
}

TEST(Find, ScansUnitsNotBytes) {
  // U+3C00 holds the byte of "<" as its high byte, U+303C as its low byte.
  EXPECT_EQ(FindUnit(u"\u3C00\u303C<", u'<'), 2u);
  // Neither unit is '<' although each holds its byte, so there is no match.
  EXPECT_EQ(FindUnit(u"\u3C00\u303C", u'<'), TextView::npos);
  EXPECT_EQ(FindUnit(u"ab\u3000c", u'\u3000'), 2u);
  // The third argument is a 0-based start; from 1 the 'a' at 0 is never seen.
  EXPECT_EQ(FindUnit(u"abc", u'a', 1), TextView::npos);
  // FindText and FindUnit are 0-based with npos, while Find at the next line is 1-based: "<>" at
  // index 2 is reported as 3.
  EXPECT_EQ(FindText(u"<b<br><>", u"<>"), 6u);
  EXPECT_EQ(Find(3, u"<><>", u"<>"), 3);
}

TEST(Find, UnitsWithAZeroLowByteInEveryPlace) {
  // Such units are compared four at a time: the sought one is found in every
  // place of a word and of the tail after the last word, from any start, and
  // units that share a half with it (U+3001, U+0000 against U+3000) do not match.
  for (std::size_t at = 0; at < 11; ++at) {
    // U+3001 shares its high byte with U+3000, so a byte-wise compare would wrongly match it.
    Text t(11, u'\u3001');
    // The NUL sits three places after the sought unit, wrapping: at 9 puts it at 1. It is written
    // before t[at] so that it never overwrites the sought unit.
    t[(at + 3) % 11] = kNul;
    t[at] = u'\u3000';
    EXPECT_EQ(FindUnit(t, u'\u3000'), at) << at;
    EXPECT_EQ(FindUnit(t, u'\u3000', at), at) << at;
    // Starting one past the only match finds nothing.
    EXPECT_EQ(FindUnit(t, u'\u3000', at + 1), TextView::npos) << at;
    EXPECT_EQ(FindUnit(t, kNul), (at + 3) % 11) << at;
    Text ascii(11, u'a');
    ascii[at] = kNul;
    EXPECT_EQ(FindUnit(ascii, kNul), at) << at;
    EXPECT_EQ(FindEitherUnit(t, u'\u3000', u'\u3002'), at) << at;
    // U+3002 never occurs in t, so the first NUL decides.
    EXPECT_EQ(FindEitherUnit(t, u'\u3002', kNul), (at + 3) % 11) << at;
    EXPECT_EQ(FindEitherUnit(ascii, u'b', kNul), at) << at;
  }
}

// The searches compare many units at a time: every place and every start,
// near the ends of the blocks they compare too, must give what a plain scan
// gives. The alphabet holds units that share a byte with the sought ones.
TEST(Find, AgreesWithAPlainScanEverywhere) {
  // '<' shares a byte with U+3C3C and U+3E00 with '>', so the multi-unit compares meet near
  // misses.
  const char16_t alphabet[] = {u'<', u'>', u'a', u'\u3C3C', u'\u3E00', kNul};
  // A fixed seed makes every failing round repeat the same way.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    Text t(random() % 40, u' ');
    for (char16_t& c : t) c = alphabet[random() % std::size(alphabet)];
    Text s(1 + random() % 3, u' ');
    // The sought text takes only the first three letters, 1 to 3 units long, so it often occurs in
    // t.
    for (char16_t& c : s) c = alphabet[random() % 3];
    // Starts run to size + 1, one past the end, where the reference find gives npos.
    for (std::size_t from = 0; from <= t.size() + 1; ++from) {
      const TextView view = t;
      ASSERT_EQ(FindText(view, s, from), view.find(s, from)) << round << " " << from;
      ASSERT_EQ(FindUnit(view, s[0], from), view.find(s[0], from)) << round << " " << from;
      const char16_t either[] = {s[0], kNul};
      ASSERT_EQ(FindEitherUnit(view, s[0], kNul, from),
                view.find_first_of(TextView(either, 2), from))
          << round << " " << from;
    }
  }
}

// Counts beyond the length are clamped; Sub's start is 1-based, so Sub("abc", 2, 1) is "b" and a
// start of 4 gives the empty text. A start of 0 or any negative count fails with error 5.
TEST(Cuts, EdgeRules) {
  EXPECT_EQ(Head(u"abc", 5), u"abc");
  EXPECT_EQ(Head(u"abc", 0), u"");
  EXPECT_EQ(Tail(u"abc", 2), u"bc");
  EXPECT_EQ(Tail(u"abc", 9), u"abc");
  EXPECT_EQ(Sub(u"abc", 4), u"");
  EXPECT_EQ(Sub(u"abc", 2, 10), u"bc");
  EXPECT_EQ(Sub(u"abc", 2, 1), u"b");
  // The unary + turns each captureless lambda into a plain function pointer, so the braced list
  // has one element type.
  for (auto call : {+[] { Head(u"abc", -1); }, +[] { Tail(u"abc", -1); }, +[] { Sub(u"abc", 0); },
                    +[] { Sub(u"abc", 1, -1); }, +[] { Repeat(-1, u'x'); }})
    EXPECT_EQ(ErrorOf(call), 5);
}

TEST(Overwrite, KeepsLength) {
  Text buf = u"abcd";
  // Only "XY" fits from position 3 of "abcd": the length stays 4.
  Overwrite(buf, 3, u"XYZ");
  EXPECT_EQ(buf, u"abXY");
  EXPECT_EQ(ErrorOf([] {
              Text b = u"ab";
              Overwrite(b, 3, u"x");
            }),
            5);
  EXPECT_EQ(ErrorOf([] {
              Text b = u"ab";
              Overwrite(b, 0, u"x");
            }),
            5);
}

TEST(Lines, SplitAndJoin) {
  EXPECT_EQ(SplitLines(u""), std::vector<Text>{});
  // Only "\n" ends a line: "\r" stays on its line, and a trailing "\n" leaves a last empty line.
  EXPECT_EQ(SplitLines(u"a\r\nb\n"), (std::vector<Text>{u"a\r", u"b", u""}));
  // An empty member keeps both spaces around it.
  EXPECT_EQ(JoinWithSpaces({u"a", u"", u"b"}), u"a  b");
  EXPECT_EQ(JoinWithSpaces({}), u"");
}

// CountLines and NextLine must agree with SplitLineViews, and NextLine must consume rest entirely.
TEST(Lines, CountedAndReadOneByOneAsSplit) {
  const Text texts[] = {u"", u"a", u"\n", u"a\r\nb\n", u"\n\nc", u"ab\n\ncd\n\n"};
  for (const Text& t : texts) {
    const std::vector<TextView> split = SplitLineViews(t);
    ASSERT_EQ(CountLines(t), split.size()) << ToUtf8(t);
    TextView rest = t;
    for (TextView line : split) EXPECT_EQ(NextLine(rest), line) << ToUtf8(t);
    EXPECT_EQ(rest, u"") << ToUtf8(t);
  }
}

TEST(Lower, FoldsLetters) {
  EXPECT_EQ(Lower(u"SaGe Ａｂ ÀΩЖ"), u"sage ａｂ àωж");
  EXPECT_TRUE(EqualsIgnoreCase(u"MAILTO:Sage", u"mailto:sage"));
  // Trailing spaces are not trimmed before the compare.
  EXPECT_FALSE(EqualsIgnoreCase(u"mailto:sage ", u"mailto:sage"));
}

// Spaces inside the number are skipped ("1 0 . 5" is 10.5). "&H" hex wraps at 16 bits ("&hFFFF" is
// -1) but "&H10000" reads as 65536. "D" marks an exponent like "E". An underflow reads as 0, while
// "1e400" fails with error 6.
TEST(LeadingNumber, ReadsTheLongestNumericPrefix) {
  struct Case {
    Text t;
    double expected;
  } cases[] = {
      {u"12 3x", 123},     {u"x12", 0},    {u"", 0},       {u"  -4.5e1z", -45},
      {u"1 0 . 5", 10.5},  {u"15-20", 15}, {u"&H1F", 31},  {u"&hFFFF", -1},
      {u"&O17", 15},       {u".5", 0.5},   {u"1e", 1},     {u"1D2", 100},
      {u"+7", 7},          {u"\t\n9", 9},  {u"12\r3", 12}, {u"&HFFFFFFFF", -1},
      {u"&H10000", 65536}, {u"1e-400", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(LeadingNumber(c.t), c.expected) << ToUtf8(c.t);
  EXPECT_EQ(ErrorOf([] { LeadingNumber(u"1e400"); }), 6);
}

// 32767.5 rounds up to 32768, which overflows Int16, so it fails like NaN does; -0.5 ties to 0.
TEST(Rounding, TiesToEven) {
  EXPECT_EQ(ToInt16(2.5), 2);
  EXPECT_EQ(ToInt16(3.5), 4);
  EXPECT_EQ(ToInt16(-2.5), -2);
  EXPECT_EQ(ToInt16(32767.4), 32767);
  EXPECT_EQ(ToInt16(-32768.5), -32768);
  EXPECT_EQ(ErrorOf([] { ToInt16(32767.5); }), 6);
  EXPECT_EQ(ErrorOf([] { ToInt16(std::nan("")); }), 6);
  EXPECT_EQ(ToInt32(2147483647.4), 2147483647);
  EXPECT_EQ(ErrorOf([] { ToInt32(2147483647.5); }), 6);
  EXPECT_EQ(ToInt32(-0.5), 0);
}

// Unlike LeadingNumber, the whole text must be a number; only surrounding spaces are allowed, and
// "&H10" is refused.
TEST(TextToReal, WholeTextOrTypeMismatch) {
  struct Case {
    Text t;
    double expected;
  } cases[] = {{u" 100.5 ", 100.5}, {u"-7", -7}, {u"1e3", 1000}, {u"+.25", 0.25}, {u"5.", 5}};
  for (const Case& c : cases) EXPECT_EQ(TextToReal(c.t), c.expected) << ToUtf8(c.t);
  for (Text bad : {u"", u"abc", u"1x", u"1 2", u".", u"1e", u"--1", u"&H10"})
    EXPECT_EQ(ErrorOf([&] { TextToReal(bad); }), 13) << ToUtf8(bad);
  EXPECT_EQ(ErrorOf([] { TextToReal(u"1e400"); }), 6);
}

TEST(NumberText, IntAndRealText) {
  EXPECT_EQ(IntText(0), u"0");
  EXPECT_EQ(IntText(-32768), u"-32768");
  EXPECT_EQ(RealText(100.5), u"100.5");
  EXPECT_EQ(RealText(-7.0), u"-7");
  EXPECT_EQ(RealText(0.1), u"0.1");
  EXPECT_EQ(RealText(-0.0), u"0");
  EXPECT_EQ(RealText(123456789012.0), u"123456789012");
  // Large magnitudes switch to exponent form with a capital E and a signed exponent.
  EXPECT_EQ(RealText(1e20), u"1E+20");
  // A float is written from its own precision: 0.1f gives "0.1", not the digits of its widened
  // double.
  EXPECT_EQ(RealText(100.5f), u"100.5");
  // Each text must read back as exactly the same double, including 1/3 and a 53-bit odd integer.
  EXPECT_EQ(RealText(0.1f), u"0.1");
  for (double x : {0.1, 1.0 / 3, 2.5e-7, 1e300, -4503599627370497.0, 12345.678})
    EXPECT_EQ(TextToReal(RealText(x)), x) << ToUtf8(RealText(x));
}

TEST(Utf8, RoundTrip) {
  const Text t = u"掲示板 abc \U0001F600";
  // U+1F600 needs a surrogate pair, so the round trip covers pairs too.
  EXPECT_EQ(FromUtf8(ToUtf8(t)), t);
  // The two undecodable bytes become a single U+FFFD, not one per byte.
  EXPECT_EQ(FromUtf8("\xE3\x81"), u"\uFFFD");
}

}  // namespace
}  // namespace tallowen
