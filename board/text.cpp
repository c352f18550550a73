// Text primitives: searches, cuts, lines and case, with their edge rules.
#include "board/text.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

// SSE2 is part of every x64 processor, and of the x86 targets built for it.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define TALLOWEN_SSE2 1
#include <emmintrin.h>
#else
// Without SSE2 the scans below fall back to 64-bit words of four units each; both paths give the
// same offsets.
#define TALLOWEN_SSE2 0
#endif

namespace tallowen {

namespace {

// A length beyond the largest Pos fails with an overflow instead of wrapping to a negative
// position.
Pos CheckedLength(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<Pos>::max())) FailOverflow();
  return static_cast<Pos>(n);
}

// Letters folded to lower case: ASCII, Latin-1, Greek, Cyrillic and the
// full-width forms, the letters a Japanese text realistically holds.
char16_t LowerChar(char16_t c) {
  // Each folded block lies 32 below its lower-case block: 'A' (0x41) becomes 'a' (0x61).
  if (c >= u'A' && c <= u'Z') return c + 32;
  // Nothing else below 0xC0 is folded, so most ASCII text leaves after two comparisons.
  if (c < 0xC0) return c;
  // 0xD7 and 0x3A2 lie inside these ranges but are left unchanged.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
      (c >= 0x410 && c <= 0x42F))
    return c + 32;
  // These sixteen Cyrillic capitals fold 80 higher: 0x401 becomes 0x451.
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

}  // namespace

Pos Length(TextView t) {
  return CheckedLength(t.size());
}

// A start at or past the end finds nothing, so an empty text always gives npos.
std::size_t FindUnit(TextView t, char16_t c, std::size_t from) {
  if (from >= t.size()) return TextView::npos;
  std::size_t at = from;
#if TALLOWEN_SSE2
  // Sixteen units compared at a time, with no false hits on half a unit.
  const __m128i pattern = _mm_set1_epi16(static_cast<short>(c));
  const auto* units = t.data();
  // Each step compares 16 units as two loads of eight; fewer than 16 remaining units are left to
  // the loop at the end.
  for (; at + 16 <= t.size(); at += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at + 8));
    // The byte mask has two bits for each matching 16-bit unit, so the second load's bits are
    // shifted up to bits 16 to 31.
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(a, pattern))) |
                      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(b, pattern))) << 16;
    // The lowest bit divided by 2 is the unit offset: a hit in the third unit of the second load
    // sets bit 20, giving at + 10.
    if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask)) / 2;
  }
#else
  // Four units at a time: a word holds c when the word XOR c in every unit has
  // a zero unit, which the borrow of subtracting 1 from each unit shows.
  constexpr std::uint64_t kOnes = 0x0001000100010001;
  constexpr std::uint64_t kHighs = 0x8000800080008000;
  // Puts c in each of the four 16-bit lanes of the word.
  const std::uint64_t pattern = kOnes * c;
  for (; at + 4 <= t.size(); at += 4) {
    std::uint64_t word;
    std::memcpy(&word, t.data() + at, sizeof word);
    const std::uint64_t x = word ^ pattern;
    // A possible hit only stops the loop; the unit loop below then finds the exact unit from this
    // word on, so a false alarm costs only a rescan.
    if (((x - kOnes) & ~x & kHighs) != 0) break;
  }
#endif
  // Scans the units the block loop did not reach, or the word where a hit was flagged.
  for (; at < t.size(); ++at) {
    if (t[at] == c) return at;
  }
  return TextView::npos;
}

std::size_t FindEitherUnit(TextView t, char16_t c, char16_t d, std::size_t from) {
  if (from >= t.size()) return TextView::npos;
  std::size_t at = from;
#if TALLOWEN_SSE2
  const __m128i first = _mm_set1_epi16(static_cast<short>(c));
  const __m128i second = _mm_set1_epi16(static_cast<short>(d));
  const auto* units = t.data();
  // The byte mask of one 8-unit load, set where the unit equals c or d.
  const auto places = [&](std::size_t place) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + place));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(a, second))));
  };
  for (; at + 16 <= t.size(); at += 16) {
    const unsigned mask = places(at) | places(at + 8) << 16;
    if (mask != 0) return at + static_cast<std::size_t>(std::countr_zero(mask)) / 2;
  }
#else
  // As in FindUnit, for each of the two.
  constexpr std::uint64_t kOnes = 0x0001000100010001;
  constexpr std::uint64_t kHighs = 0x8000800080008000;
  const std::uint64_t first = kOnes * c;
  const std::uint64_t second = kOnes * d;
  for (; at + 4 <= t.size(); at += 4) {
    std::uint64_t word;
    std::memcpy(&word, t.data() + at, sizeof word);
    const std::uint64_t x = word ^ first;
    const std::uint64_t y = word ^ second;
    // Either lane test stops the loop; the unit loop below decides which unit matched.
    if ((((x - kOnes) & ~x) | ((y - kOnes) & ~y)) & kHighs) break;
  }
#endif
  for (; at < t.size(); ++at) {
    if (t[at] == c || t[at] == d) return at;
  }
  return TextView::npos;
}

std::size_t FindText(TextView t, TextView s, std::size_t from) {
  // An empty s is found at from itself, even at from == t.size(); further on it is absent.
  if (s.empty()) return from <= t.size() ? from : TextView::npos;
  if (s.size() > t.size()) return TextView::npos;
  // The greatest start at which s still fits: for t of 10 units and s of 3, last is 7.
  const std::size_t last = t.size() - s.size();
  std::size_t at = from;
#if TALLOWEN_SSE2
  if (s.size() >= 2) {
    // Eight places at a time where the first two units match: markup such as
    // "<br>" then costs nothing when "<a" or "<>" is sought.
    const __m128i first = _mm_set1_epi16(static_cast<short>(s[0]));
    const __m128i second = _mm_set1_epi16(static_cast<short>(s[1]));
    const auto* units = t.data();
    // at + 9 <= size keeps the second load, units at+1 to at+8, inside t.
    for (; at + 9 <= t.size() && at <= last; at += 8) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at + 1));
      auto mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, second))));
      // Each candidate sets two mask bits, so the mask is cleared twice to reach the next one.
      for (; mask != 0; mask &= mask - 1, mask &= mask - 1) {
        const std::size_t candidate = at + static_cast<std::size_t>(std::countr_zero(mask)) / 2;
        // Candidates rise within a mask, so the first one past last ends the search.
        if (candidate > last) return TextView::npos;
        if (t.compare(candidate, s.size(), s) == 0) return candidate;
      }
    }
  }
#endif
  // Serves a one-unit s, the places after the last block and targets without SSE2, jumping from
  // one s[0] to the next.
  for (at = FindUnit(t, s[0], at); at != TextView::npos && at <= last;
       at = FindUnit(t, s[0], at + 1)) {
    if (t.compare(at, s.size(), s) == 0) return at;
  }
  return TextView::npos;
}

// Positions are 1-based: start 3 searches from offset 2, and a hit at offset 4 returns 5.
Pos Find(Pos start, TextView t, TextView s) {
  if (start < 1) FailInvalidArgument();
  // A start past the end gives 0 before s is looked at, so an empty s is not found there either.
  if (t.empty() || start > Length(t)) return 0;
  if (s.empty()) return start;
  const auto at = FindText(t, s, static_cast<std::size_t>(start - 1));
  return at == TextView::npos ? 0 : static_cast<Pos>(at + 1);
}

Pos FindIgnoreCase(Pos start, TextView t, TextView s) {
  if (start < 1) FailInvalidArgument();
  if (t.empty() || start > Length(t)) return 0;
  if (s.empty()) return start;
  // LowerChar maps each unit to exactly one unit, so offsets in the folded copies are offsets in
  // t.
  const Text lowT = Lower(t);
  const Text lowS = Lower(s);
  const auto at = TextView(lowT).find(lowS, static_cast<std::size_t>(start - 1));
  return at == TextView::npos ? 0 : static_cast<Pos>(at + 1);
}

Pos FindLast(TextView t, TextView s) {
  if (t.empty() || s.size() > t.size()) return 0;
  // An empty s is found at the last position, Length(t).
  if (s.empty()) return Length(t);
  const auto at = t.rfind(s);
  return at == TextView::npos ? 0 : static_cast<Pos>(at + 1);
}

TextView Head(TextView t, Pos n) {
  if (n < 0) FailInvalidArgument();
  // substr caps the count at the end, so a count past the end gives all of t.
  return t.substr(0, static_cast<std::size_t>(n));
}

TextView Tail(TextView t, Pos n) {
  if (n < 0) FailInvalidArgument();
  // Capped so that Tail of 10 on a 4-unit text gives all of it.
  const auto count = std::min(static_cast<std::size_t>(n), t.size());
  return t.substr(t.size() - count);
}

TextView Sub(TextView t, Pos p, Pos n) {
  if (p < 1 || n < 0) FailInvalidArgument();
  // Any start past the last unit gives the empty view without calling substr.
  if (static_cast<std::size_t>(p) > t.size()) return {};
  return t.substr(static_cast<std::size_t>(p - 1), static_cast<std::size_t>(n));
}

TextView Sub(TextView t, Pos p) {
  if (p < 1) FailInvalidArgument();
  if (static_cast<std::size_t>(p) > t.size()) return {};
  return t.substr(static_cast<std::size_t>(p - 1));
}

void Overwrite(Text& buf, Pos p, TextView s) {
  // p must name an existing unit, so an empty buf always fails.
  if (p < 1 || p > Length(buf)) FailInvalidArgument();
  const auto at = static_cast<std::size_t>(p - 1);
  // buf never grows: with 5 units, p of 4 and s of 3 units, only 2 units are replaced.
  const auto count = std::min(s.size(), buf.size() - at);
  buf.replace(at, count, s.substr(0, count));
}

Text Repeat(Pos n, char16_t c) {
  if (n < 0) FailInvalidArgument();
  return Text(static_cast<std::size_t>(n), c);
}

std::vector<TextView> SplitLineViews(TextView t) {
  std::vector<TextView> lines;
  // The empty text has no lines, not one empty line.
  if (t.empty()) return lines;
  std::size_t from = 0;
  for (;;) {
    const auto lf = FindUnit(t, kLf, from);
    if (lf == TextView::npos) {
      // The part after the last LF is still a line, empty when t ends in LF: "a\n" gives "a" and
      // "".
      lines.push_back(t.substr(from));
      return lines;
    }
    lines.push_back(t.substr(from, lf - from));
    from = lf + 1;
  }
}

std::size_t CountLines(TextView t) {
  if (t.empty()) return 0;
  // Agrees with SplitLineViews: "a\n" counts 2.
  std::size_t lines = 1;
  for (auto lf = FindUnit(t, kLf); lf != TextView::npos; lf = FindUnit(t, kLf, lf + 1)) ++lines;
  return lines;
}

TextView NextLine(TextView& rest) {
  const auto lf = FindUnit(rest, kLf);
  const TextView line = rest.substr(0, lf);
  // An empty rest gives an empty line and stays empty, so the loop must be bounded by CountLines.
  rest = lf == TextView::npos ? TextView() : rest.substr(lf + 1);
  return line;
}

std::vector<Text> SplitLines(TextView t) {
  std::vector<Text> lines;
  for (TextView line : SplitLineViews(t)) lines.emplace_back(line);
  return lines;
}

Text JoinWithSpaces(const std::vector<Text>& a) {
  // One space between each pair, so the join allocates once.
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
  // Folding keeps each unit one unit, so texts of different lengths never match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

}  // namespace tallowen
