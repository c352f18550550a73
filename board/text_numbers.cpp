// Numbers in text: reading them (LeadingNumber, TextToReal), rounding them to
// 16 and 32 bits, and writing them (IntText, RealText).
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "board/text.h"

namespace tallowen {
namespace {

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n';
}

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// A decimal number read left to right: sign, digits, ".", digits, exponent.
// LeadingNumber lets blanks stand before any character of the number;
// TextToReal lets none.
class DecimalReader {
 public:
  DecimalReader(TextView t, bool blanksBetween) : t_(t), blanksBetween_(blanksBetween) {}

  // The sign, the digits before and after "."; false when there are no digits.
  bool ReadMantissa() {
    if (At(u'+') || At(u'-')) negative_ = t_[at_++] == u'-';
    bool digits = TakeDigits();
    if (At(u'.')) {
      ++at_;
      number_ += '.';
      digits = TakeDigits() || digits;
    }
    return digits;
  }

  enum class Exponent { Absent, Read, WithoutDigits };

  // "E", "e", "D" or "d", a sign and digits. An exponent without digits adds
  // nothing to the number.
  Exponent ReadExponent() {
    if (!(At(u'E') || At(u'e') || At(u'D') || At(u'd'))) return Exponent::Absent;
    ++at_;
    const std::size_t mantissaEnd = number_.size();
    number_ += 'e';
    if (At(u'+') || At(u'-')) number_ += static_cast<char>(t_[at_++]);
    if (TakeDigits()) return Exponent::Read;
    number_.resize(mantissaEnd);
    return Exponent::WithoutDigits;
  }

  bool AtEnd() const { return at_ == t_.size(); }

  // The number read: too small a one reads as zero, too large a one does not fit.
  double Value() const {
    double value = 0;
    const auto result = std::from_chars(number_.data(), number_.data() + number_.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
      if (std::strtod(number_.c_str(), nullptr) != 0.0) FailOverflow();
      value = 0;
    }
    return negative_ ? -value : value;
  }

 private:
  void SkipBlanks() {
    if (!blanksBetween_) return;
    while (at_ < t_.size() && IsBlank(t_[at_])) ++at_;
  }

  bool At(char16_t c) {
    SkipBlanks();
    return at_ < t_.size() && t_[at_] == c;
  }

  bool TakeDigits() {
    bool any = false;
    for (SkipBlanks(); at_ < t_.size() && IsDigit(t_[at_]); SkipBlanks()) {
      number_ += static_cast<char>(t_[at_++]);
      any = true;
    }
    return any;
  }

  TextView t_;
  bool blanksBetween_;
  std::size_t at_ = 0;
  std::string number_;
  bool negative_ = false;
};

// "&H" and "&O" numbers: an integer of 16 bits (up to 4 hexadecimal digits, or
// an octal value up to 177777) or else of 32 bits, read as signed. digitsAt
// follows the "&H" or "&O"; blanks may stand between the digits.
double RadixNumber(TextView t, std::size_t digitsAt, bool hex) {
  const unsigned base = hex ? 16 : 8;
  std::uint64_t value = 0;
  int digits = 0;
  for (std::size_t i = digitsAt;; ++i) {
    while (i < t.size() && IsBlank(t[i])) ++i;
    if (i >= t.size()) break;
    const char16_t c = t[i];
    unsigned d;
    if (IsDigit(c))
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

}  // namespace

double LeadingNumber(TextView t) {
  std::size_t i = 0;
  while (i < t.size() && IsBlank(t[i])) ++i;
  if (i + 1 < t.size() && t[i] == u'&') {
    const char16_t radix = t[i + 1];
    if (radix == u'H' || radix == u'h' || radix == u'O' || radix == u'o')
      return RadixNumber(t, i + 2, radix == u'H' || radix == u'h');
  }
  DecimalReader reader(t.substr(i), true);
  if (!reader.ReadMantissa()) return 0.0;
  reader.ReadExponent();  // one without digits is not part of the number
  return reader.Value();
}

double TextToReal(TextView t) {
  std::size_t from = 0, to = t.size();
  while (from < to && t[from] == u' ') ++from;
  while (to > from && t[to - 1] == u' ') --to;
  DecimalReader reader(t.substr(from, to - from), false);
  if (!reader.ReadMantissa()) FailTypeMismatch();
  if (reader.ReadExponent() == DecimalReader::Exponent::WithoutDigits) FailTypeMismatch();
  if (!reader.AtEnd()) FailTypeMismatch();
  return reader.Value();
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

Text IntText(long long n) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  return Text(buffer, result.ptr);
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
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, x,
                    plain ? std::chars_format::fixed : std::chars_format::scientific);
  std::string s(buffer, result.ptr);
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

}  // namespace tallowen
