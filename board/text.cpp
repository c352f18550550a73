// Text primitives: searches, cuts and number conversions with their edge rules.
#include "board/text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tallowen {

namespace {

Pos CheckedLength(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<Pos>::max())) FailOverflow();
  return static_cast<Pos>(n);
}

// Letters folded to lower case: ASCII, Latin-1, Greek, Cyrillic and the
// full-width forms, the letters a Japanese text realistically holds.
char16_t LowerChar(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 32;
  if (c < 0xC0) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n';
}

}  // namespace

Pos Length(TextView t) {
  return CheckedLength(t.size());
}

std::size_t FindUnit(TextView t, char16_t c, std::size_t from) {
  if (from >= t.size()) return TextView::npos;
  // memchr scans for the unit's low byte many bytes at a time; a hit counts
  // when it is a unit's low byte and the high byte matches too. A zero low
  // byte would stop at the high byte of every ASCII character: loop instead.
  if (std::endian::native == std::endian::little && (c & 0xFF) != 0) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(t.data());
    const std::size_t end = t.size() * 2;
    const auto low = static_cast<unsigned char>(c & 0xFF);
    const auto high = static_cast<unsigned char>(c >> 8);
    std::size_t at = from * 2;
    while (at < end) {
      const void* hit = std::memchr(bytes + at, low, end - at);
      if (hit == nullptr) return TextView::npos;
      const auto offset = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes);
      if (offset % 2 == 0 && bytes[offset + 1] == high) return offset / 2;
      at = offset + 1;
    }
    return TextView::npos;
  }
  // Otherwise four units at a time: a word holds c when the word XOR c in
  // every unit has a zero unit, which the borrow of subtracting 1 from each
  // unit shows (a NUL, U+3000 and many Japanese characters take this path).
  constexpr std::uint64_t kOnes = 0x0001000100010001;
  constexpr std::uint64_t kHighs = 0x8000800080008000;
  const std::uint64_t pattern = kOnes * c;
  std::size_t at = from;
  for (; at + 4 <= t.size(); at += 4) {
    std::uint64_t word;
    std::memcpy(&word, t.data() + at, sizeof word);
    const std::uint64_t x = word ^ pattern;
    if (((x - kOnes) & ~x & kHighs) != 0) break;
  }
  for (; at < t.size(); ++at) {
    if (t[at] == c) return at;
  }
  return TextView::npos;
}

std::size_t FindText(TextView t, TextView s, std::size_t from) {
  if (s.empty()) return from <= t.size() ? from : TextView::npos;
  if (s.size() > t.size()) return TextView::npos;
  const std::size_t last = t.size() - s.size();
  for (std::size_t at = FindUnit(t, s[0], from); at != TextView::npos && at <= last;
       at = FindUnit(t, s[0], at + 1)) {
    if (t.compare(at, s.size(), s) == 0) return at;
  }
  return TextView::npos;
}

Pos Find(Pos start, TextView t, TextView s) {
  if (start < 1) FailInvalidArgument();
  if (t.empty() || start > Length(t)) return 0;
  if (s.empty()) return start;
  const auto at = FindText(t, s, static_cast<std::size_t>(start - 1));
  return at == TextView::npos ? 0 : static_cast<Pos>(at + 1);
}

Pos FindIgnoreCase(Pos start, TextView t, TextView s) {
  if (start < 1) FailInvalidArgument();
  if (t.empty() || start > Length(t)) return 0;
  if (s.empty()) return start;
  const Text lowT = Lower(t);
  const Text lowS = Lower(s);
  const auto at = TextView(lowT).find(lowS, static_cast<std::size_t>(start - 1));
  return at == TextView::npos ? 0 : static_cast<Pos>(at + 1);
}

Pos FindLast(TextView t, TextView s) {
  if (t.empty() || s.size() > t.size()) return 0;
  if (s.empty()) return Length(t);
  const auto at = t.rfind(s);
  return at == TextView::npos ? 0 : static_cast<Pos>(at + 1);
}

TextView Head(TextView t, Pos n) {
  if (n < 0) FailInvalidArgument();
  return t.substr(0, static_cast<std::size_t>(n));
}

TextView Tail(TextView t, Pos n) {
  if (n < 0) FailInvalidArgument();
  const auto count = std::min(static_cast<std::size_t>(n), t.size());
  return t.substr(t.size() - count);
}

TextView Sub(TextView t, Pos p, Pos n) {
  if (p < 1 || n < 0) FailInvalidArgument();
  if (static_cast<std::size_t>(p) > t.size()) return {};
  return t.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n));
}

TextView Sub(TextView t, Pos p) {
  if (p < 1) FailInvalidArgument();
  if (static_cast<std::size_t>(p) > t.size()) return {};
  return t.substr(static_cast<std::size_t>(p - 1));
}

void Overwrite(Text& buf, Pos p, TextView s) {
  if (p < 1 || p > Length(buf)) FailInvalidArgument();
  const auto at = static_cast<std::size_t>(p - 1);
  const auto count = std::min(s.size(), buf.size() - at);
  buf.replace(at, count, s.substr(0, count));
}

Text Repeat(Pos n, char16_t c) {
  if (n < 0) FailInvalidArgument();
  return Text(static_cast<std::size_t>(n), c);
}

std::vector<TextView> SplitLineViews(TextView t) {
  std::vector<TextView> lines;
  if (t.empty()) return lines;
  std::size_t from = 0;
  for (;;) {
    const auto lf = FindUnit(t, kLf, from);
    if (lf == TextView::npos) {
      lines.push_back(t.substr(from));
      return lines;
    }
    lines.push_back(t.substr(from, lf - from));
    from = lf + 1;
  }
}

std::vector<Text> SplitLines(TextView t) {
  std::vector<Text> lines;
  for (TextView line : SplitLineViews(t)) lines.emplace_back(line);
  return lines;
}

Text JoinWithSpaces(const std::vector<Text>& a) {
  std::size_t size = a.empty() ? 0 : a.size() - 1;
  for (const Text& e : a) size += e.size();
  Text joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i != 0) joined += u' ';
    joined += a[i];
  }
  return joined;
}

Text Lower(TextView t) {
  Text lower(t);
  for (char16_t& c : lower) c = LowerChar(c);
  return lower;
}

bool EqualsIgnoreCase(TextView a, TextView b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

double LeadingNumber(TextView t) {
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < t.size() && IsBlank(t[i])) ++i;
  };
  skipBlanks();
  // &H and &O read an integer of 16 bits (up to 4 or 6 digits) or 32 bits.
  if (i + 1 < t.size() && t[i] == u'&' &&
      (t[i + 1] == u'H' || t[i + 1] == u'h' || t[i + 1] == u'O' || t[i + 1] == u'o')) {
    const bool hex = t[i + 1] == u'H' || t[i + 1] == u'h';
    const unsigned base = hex ? 16 : 8;
    i += 2;
    std::uint64_t value = 0;
    int digits = 0;
    for (;; ++i) {
      skipBlanks();
      if (i >= t.size()) break;
      const char16_t c = t[i];
      unsigned d;
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if (hex && c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
      else if (hex && c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
      else
        break;
      if (d >= base) break;
      value = value * base + d;
      if (value > 0xFFFFFFFFull) FailOverflow();
      ++digits;
    }
    if (value <= 0xFFFF && (hex ? digits <= 4 : value <= 0177777))
      return static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
    return static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
  }
  std::string number;
  auto take = [&](auto accept) {
    bool any = false;
    for (;;) {
      skipBlanks();
      if (i < t.size() && accept(t[i])) {
        number += static_cast<char>(t[i]);
        ++i;
        any = true;
      } else {
        return any;
      }
    }
  };
  auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
    if (t[i] == u'-') number += '-';
    ++i;
  }
  bool digits = take(isDigit);
  skipBlanks();
  if (i < t.size() && t[i] == u'.') {
    ++i;
    number += '.';
    digits = take(isDigit) || digits;
  }
  if (!digits) return 0.0;
  skipBlanks();
  if (i < t.size() && (t[i] == u'E' || t[i] == u'e' || t[i] == u'D' || t[i] == u'd')) {
    std::size_t mark = i;
    std::string exponent = "e";
    ++i;
    skipBlanks();
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
      exponent += static_cast<char>(t[i]);
      ++i;
    }
    const std::size_t before = number.size();
    if (take(isDigit)) {
      const std::string expDigits = number.substr(before);
      number.resize(before);
      number += exponent + expDigits;
    } else {
      i = mark;
    }
  }
  double value = 0;
  const char* first = number.data();
  if (*first == '-') ++first;
  const auto [end, ec] = std::from_chars(first, number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too small a number reads as zero; too large a one does not fit.
    if (std::strtod(number.c_str(), nullptr) != 0.0) FailOverflow();
    value = 0;
  }
  (void)end;
  return number[0] == '-' ? -value : value;
}

Int16 ToInt16(double x) {
  const double r = std::nearbyint(x);
  if (!(r >= -32768.0 && r <= 32767.0)) FailOverflow();
  return static_cast<Int16>(r);
}

std::int32_t ToInt32(double x) {
  const double r = std::nearbyint(x);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) FailOverflow();
  return static_cast<std::int32_t>(r);
}

double TextToReal(TextView t) {
  std::size_t from = 0, to = t.size();
  while (from < to && t[from] == u' ') ++from;
  while (to > from && t[to - 1] == u' ') --to;
  std::string number;
  std::size_t i = from;
  auto digitsFrom = [&] {
    const std::size_t start = i;
    while (i < to && t[i] >= u'0' && t[i] <= u'9') number += static_cast<char>(t[i++]);
    return i > start;
  };
  bool negative = false;
  if (i < to && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  bool digits = digitsFrom();
  if (i < to && t[i] == u'.') {
    number += '.';
    ++i;
    digits = digitsFrom() || digits;
  }
  if (!digits) FailTypeMismatch();
  if (i < to && (t[i] == u'E' || t[i] == u'e' || t[i] == u'D' || t[i] == u'd')) {
    number += 'e';
    ++i;
    if (i < to && (t[i] == u'+' || t[i] == u'-')) number += static_cast<char>(t[i++]);
    if (!digitsFrom()) FailTypeMismatch();
  }
  if (i != to) FailTypeMismatch();
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    if (std::strtod(number.c_str(), nullptr) != 0.0) FailOverflow();
    value = 0;
  }
  return negative ? -value : value;
}

Text IntText(long long n) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
  (void)ec;
  return Text(buffer, end);
}

namespace {

// Shortest round-trip digits, written without an exponent for ordinary
// magnitudes (below 1e15 and from 1e-5 on, as the system's number text does).
template <typename Real>
Text RealTextOf(Real x) {
  if (x == 0) return u"0";
  char buffer[400];
  const Real magnitude = std::fabs(x);
  const bool plain = magnitude >= Real(1e-5) && magnitude < Real(1e15);
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, x,
                    plain ? std::chars_format::fixed : std::chars_format::scientific);
  (void)ec;
  std::string s(buffer, end);
  if (!plain) {
    // 1.5e+20 -> 1.5E+20
    for (char& c : s)
      if (c == 'e') c = 'E';
  }
  return Text(s.begin(), s.end());
}

}  // namespace

Text RealText(double x) {
  return RealTextOf(x);
}
Text RealText(float x) {
  return RealTextOf(x);
}

std::string ToUtf8(TextView t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    std::uint32_t c = t[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 &&
        t[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

Text FromUtf8(std::string_view s) {
  Text out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::uint32_t c;
    std::size_t extra;
    if (b < 0x80) {
      c = b;
      extra = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    if (i + extra >= s.size()) {  // a sequence cut off at the end
      out += u'\uFFFD';
      break;
    }
    bool valid = true;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(s[i + k]);
      if ((n & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      c = (c << 6) | (n & 0x3F);
    }
    if (!valid) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

}  // namespace tallowen
