// The code page 932 codec against Windows' own conversion, exhaustively: every
// byte, every byte pair, every UTF-16 unit, every surrogate pair and random
// mixed strings.
#include <windows.h>

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/cp932/cp932.h"

namespace tallowen {
namespace {

Text WindowsDecode(std::string_view bytes) {
  const int size = static_cast<int>(bytes.size());
  // Flags 0 means invalid bytes are decoded rather than making the call fail. The first call, with
  // no buffer, returns the length needed; the second call fills a buffer of exactly that length.
  const int n = MultiByteToWideChar(932, 0, bytes.data(), size, nullptr, 0);
  Text out(static_cast<std::size_t>(n), kNul);
  const int written =
      MultiByteToWideChar(932, 0, bytes.data(), size, reinterpret_cast<wchar_t*>(out.data()), n);
  EXPECT_EQ(written, n);
  return out;
}

std::string WindowsEncode(TextView text) {
  const auto* units = reinterpret_cast<const wchar_t*>(text.data());
  const int size = static_cast<int>(text.size());
  // Flags 0 and no default character let Windows apply its own best fit and default character,
  // which the codec must match.
  const int n = WideCharToMultiByte(932, 0, units, size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  const int written = WideCharToMultiByte(932, 0, units, size, out.data(), n, nullptr, nullptr);
  EXPECT_EQ(written, n);
  return out;
}

// Writes each byte as two uppercase hex digits followed by a space, so "\x81\x40" becomes "81 40
// ". It makes failure messages readable.
std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    out += ' ';
  }
  return out;
}

class Cp932AgainstWindows : public testing::Test {
 protected:
  // Unless the process's ANSI code page is 932, every test stops here with this message.
  void SetUp() override { ASSERT_EQ(GetACP(), 932u) << "run Wine with a Japanese locale"; }
};

TEST_F(Cp932AgainstWindows, DecodesEveryByteAndEveryPair) {
  // Covers each single byte, each pair, and each pair followed by 'A', so that how a lead byte
  // treats the next byte is compared too. That is 256 + 2×65536 conversions.
  for (int first = 0; first < 256; ++first) {
    const std::string one{static_cast<char>(first)};
    ASSERT_EQ(Cp932Decode(one), WindowsDecode(one)) << Hex(one);
    for (int second = 0; second < 256; ++second) {
      const std::string two{static_cast<char>(first), static_cast<char>(second)};
      ASSERT_EQ(Cp932Decode(two), WindowsDecode(two)) << Hex(two);
      const std::string three = two + 'A';
      ASSERT_EQ(Cp932Decode(three), WindowsDecode(three)) << Hex(three);
    }
  }
}

TEST_F(Cp932AgainstWindows, EncodesEveryUnit) {
  // All 65536 units are covered, lone surrogates included. Hex output is compared, so a mismatch
  // shows both byte sequences.
  for (unsigned unit = 0; unit < 0x10000; ++unit) {
    const Text one(1, static_cast<char16_t>(unit));
    ASSERT_EQ(Hex(Cp932Encode(one)), Hex(WindowsEncode(one))) << std::hex << unit;
  }
}

TEST_F(Cp932AgainstWindows, EncodesEverySurrogatePair) {
  // Builds one string per high surrogate: its 1024 pairs, then the trailing high surrogate, for
  // 2049 units per string.
  for (char16_t high = 0xD800; high < 0xDC00; ++high) {
    Text pairs;
    for (char16_t low = 0xDC00; low < 0xE000; ++low) {
      pairs += high;
      pairs += low;
    }
    pairs += high;  // and a high surrogate at the end
    ASSERT_EQ(Cp932Encode(pairs), WindowsEncode(pairs)) << std::hex << static_cast<unsigned>(high);
  }
}

// Mixed strings weighted towards the interesting bytes and units, so that
// sequences that straddle each other are compared too.
TEST_F(Cp932AgainstWindows, ConvertsRandomMixedStrings) {
  // The fixed seed makes every run produce the same strings, so a failing round can be reproduced.
  std::mt19937 random(932);
  const unsigned char interesting[] = {0x00, 0x0A, 0x0D, 0x20, 0x41, 0x5C, 0x7E, 0x7F,
                                       0x80, 0x81, 0x87, 0x9F, 0xA0, 0xB1, 0xDF, 0xE0,
                                       0xED, 0xEF, 0xF0, 0xFA, 0xFC, 0xFD, 0xFF, 0x40};
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    Text text;
    const int length = static_cast<int>(random() % 64);
    for (int i = 0; i < length; ++i) {
      // Half the bytes come from the interesting list and the rest are any byte.
      bytes += static_cast<char>(random() % 2 ? interesting[random() % sizeof interesting]
                                              : random() % 256);
      // Two thirds of the units are any unit; the other third fall between 0xD800 and 0xDFFF, so
      // surrogates are common.
      text += static_cast<char16_t>(random() % 3 ? random() % 0x10000 : 0xD800 + random() % 0x800);
    }
    ASSERT_EQ(Cp932Decode(bytes), WindowsDecode(bytes)) << Hex(bytes);
    ASSERT_EQ(Cp932Encode(text), WindowsEncode(text)) << round;
  }
}

}  // namespace
}  // namespace tallowen
