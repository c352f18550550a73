// The code page 932 codec on raw bytes, with the answers Windows gives.
#include "platform/cp932/cp932.h"

#include <gtest/gtest.h>

#include <string>

namespace tallowen {
namespace {

struct DecodeCase {
  const char* name;
  std::string bytes;
  Text text;
};

TEST(Cp932Decode, GivesWhatWindowsGives) {
  using namespace std::string_literals;
  const DecodeCase cases[] = {
      {"empty", "", u""},
      {"ASCII, backslash and tilde stay", "a\\~\x7F", u"a\\~\u007F"},
      {"NUL inside", "a\0b"s, u"a\0b"s},
      {"0x80 alone", "\x80", u"\u0080"},
      {"0xA0 and 0xFD-0xFF", "\xA0\xFD\xFE\xFF", u"\uF8F0\uF8F1\uF8F2\uF8F3"},
      {"half-width katakana", "\xA1\xB1\xDF", u"\uFF61\uFF71\uFF9F"},
      {"ideographic space, hiragana, kanji", "\x81\x40\x82\xA0\x88\x9F", u"\u3000\u3042\u4E9C"},
      {"katakana middle dot", "\x81\x45", u"\u30FB"},
      {"wave dash row", "\x81\x5C\x81\x5F\x81\x60\x81\x61\x81\x7C",
       u"\u2015\uFF3C\uFF5E\u2225\uFF0D"},
      {"cent and not", "\x81\x91\x81\xCA", u"\uFFE0\uFFE2"},
      {"NEC row 13", "\x87\x40\x87\x90", u"\u2460\u2252"},
      {"NEC-selected IBM rows", "\xED\x40\xEE\xEF", u"\u7E8A\u2170"},
      {"IBM rows", "\xFA\x40\xFA\x5B\xFC\x4B", u"\u2170\u2235\u9ED1"},
      {"user-defined rows", "\xF0\x40\xF9\xFC", u"\uE000\uE757"},
      {"unassigned pairs", "\x87\x9F\x85\x40\xEF\x40\xFC\x4C\xEA\xA5",
       u"\u30FB\u30FB\u30FB\u30FB\u30FB"},
      {"lone lead byte at the end", "a\x81", u"a\u30FB"},
      {"lead byte before an invalid trail swallows it", "\x81\x20z", u"\u30FBz"},
      {"lead byte before 0x7F and 0xFD", "\x81\x7F\x81\xFD", u"\u30FB\u30FB"},
      {"lead byte before a lead byte", "\x81\x81\x40", u"\uFF1D@"},
      {"lead byte before NUL keeps the NUL", "\x81\0A"s, u"\u30FB\0A"s},
      {"0xA0 is no lead byte", "\xA0\x40", u"\uF8F0@"},
  };
  // EXPECT_EQ rather than ASSERT_EQ, so every case is checked even after one fails; the case's
  // name goes into the failure message.
  for (const DecodeCase& c : cases) EXPECT_EQ(Cp932Decode(c.bytes), c.text) << c.name;
}

struct EncodeCase {
  const char* name;
  Text text;
  std::string bytes;
};

TEST(Cp932Encode, GivesWhatWindowsGives) {
  using namespace std::string_literals;
  const EncodeCase cases[] = {
      {"empty", u"", ""},
      {"ASCII and NUL", u"a\\~\0"s, "a\\~\0"s},
      {"kana and kanji", u"\u3000\u3042\u4E9C\uFF71", "\x81\x40\x82\xA0\x88\x9F\xB1"},
      {"middle dot", u"\u30FB", "\x81\x45"},
      {"0x80, 0xA0, 0xFD-0xFF back", u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3", "\x80\xA0\xFD\xFE\xFF"},
      {"wave dash row", u"\u2015\uFF3C\uFF5E\u2225\uFF0D",
       "\x81\x5C\x81\x5F\x81\x60\x81\x61\x81\x7C"},
      {"no code page 932 form", u"\u301C\u2014\u2016\u2212\u203E\u0100\uFFFD\uFEFF\uE758",
       "?????????"},
      {"best fit", u"\u00A2\u00A3\u00A5\u00AC\u00A6\u00B7\u00E9\u3094",
       "\x81\x91\x81\x92\x5C\x81\xCA\x7C\x81\x45\x65\x83\x94"},
      {"duplicates: first form", u"\u2252\u2261\u2235\uFFE2\u2160",
       "\x81\xE0\x81\xDF\x81\xE6\x81\xCA\x87\x54"},
      {"duplicates: NEC row 13", u"\u2116\u2121\u3231", "\x87\x82\x87\x84\x87\x8A"},
      {"duplicates: IBM rows over NEC-selected", u"\u2170\u7E8A\uFFE4\uF929",
       "\xFA\x40\xFA\x5C\xFA\x55\xFA\xE0"},
      {"user-defined rows", u"\uE000\uE757", "\xF0\x40\xF9\xFC"},
      {"surrogate pair, unit by unit", u"\U0001F600", "??"},
      {"lone surrogates", u"\xD83Dx\xDE00", "?x?"},
  };
  for (const EncodeCase& c : cases) EXPECT_EQ(Cp932Encode(c.text), c.bytes) << c.name;
}

// Every pair that has a character gives it back after encoding, whichever of
// its duplicate forms the encoder chooses.
TEST(Cp932Encode, KeepsEveryCharacterOfEveryPair) {
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    // The lead bytes jump from 0x9F straight to 0xE0, because bytes 0xA0 to 0xDF are single
    // characters. The loop body then runs with lead 0xE0.
    if (lead == 0xA0) lead = 0xE0;  // 0xA0-0xDF stand alone
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
      const Text text = Cp932Decode(pair);
      // Every pair decodes to exactly one unit, even an unassigned pair or a lead byte before 0x7F
      // or 0xFD, as the decode cases show.
      ASSERT_EQ(text.size(), 1u);
      // Pairs that decode to U+30FB, other than 0x81 0x45 itself, are the unassigned ones, so they
      // are skipped.
      if (text[0] == u'\u30FB' && pair != "\x81\x45") continue;
      // The check compares decoded text, not bytes, so a duplicate such as U+2170 may come back
      // from any of its pairs. A failure reports the lead and trail in hex.
      EXPECT_EQ(Cp932Decode(Cp932Encode(text)), text) << std::hex << lead << ' ' << trail;
    }
  }
}

// The codec is reached only through the AnsiCodePage interface. CR and LF must pass through both
// directions unchanged.
TEST(Cp932CodePage, ConvertsBothWays) {
  Cp932CodePage code_page;
  AnsiCodePage& ansi = code_page;
  EXPECT_EQ(ansi.Decode("\x83\x65\x83\x58\x83\x67\r\n"), u"\u30C6\u30B9\u30C8\r\n");
  EXPECT_EQ(ansi.Encode(u"\u30C6\u30B9\u30C8\r\n"), "\x83\x65\x83\x58\x83\x67\r\n");
}

}  // namespace
}  // namespace tallowen
