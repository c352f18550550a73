// Text primitives on UTF-16 text with 1-based positions (0: no occurrence).
// Head, Tail and Sub return views into their argument: keep the argument alive
// while the view is used, or copy it into a Text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/int16.h"

namespace tallowen {

using Text = std::u16string;
using TextView = std::u16string_view;
using Pos = std::int32_t;  // a 32-bit position or count; 16-bit ones go through Int16Of

constexpr char16_t kNul = u'\0';
constexpr char16_t kLf = u'\n';
constexpr char16_t kCr = u'\r';
constexpr TextView kCrLf = u"\r\n";

Pos Length(TextView t);

// Fast scans with 0-based offsets (npos when absent), for loops that walk a
// text by offsets rather than by the rules' positions.
std::size_t FindUnit(TextView t, char16_t c, std::size_t from = 0);
// The first unit that is c or d.
std::size_t FindEitherUnit(TextView t, char16_t c, char16_t d, std::size_t from = 0);
std::size_t FindText(TextView t, TextView s, std::size_t from = 0);

// First occurrence of s in t at or after start; start < 1 fails.
Pos Find(Pos start, TextView t, TextView s);
// Find with letters compared after folding to one case.
Pos FindIgnoreCase(Pos start, TextView t, TextView s);
Pos FindLast(TextView t, TextView s);

TextView Head(TextView t, Pos n);
TextView Tail(TextView t, Pos n);
TextView Sub(TextView t, Pos p, Pos n);
TextView Sub(TextView t, Pos p);

void Overwrite(Text& buf, Pos p, TextView s);
Text Repeat(Pos n, char16_t c);

std::vector<Text> SplitLines(TextView t);
// SplitLines as views into t, for parsers that only read the lines.
std::vector<TextView> SplitLineViews(TextView t);
// How many lines SplitLines gives: none for the empty text, else one more than
// its LFs.
std::size_t CountLines(TextView t);
// The first line of rest as SplitLines gives it; rest moves on past its LF (to
// the empty text after the last line). Read CountLines lines this way, so
// that no list of lines is built.
TextView NextLine(TextView& rest);
Text JoinWithSpaces(const std::vector<Text>& a);

Text Lower(TextView t);
bool EqualsIgnoreCase(TextView a, TextView b);

double LeadingNumber(TextView t);
Int16 ToInt16(double x);
std::int32_t ToInt32(double x);
double TextToReal(TextView t);
Text IntText(long long n);
Text RealText(double x);
Text RealText(float x);

// Conversions at the edges (tool output, tests): UTF-8 <-> UTF-16.
std::string ToUtf8(TextView t);
Text FromUtf8(std::string_view s);

}  // namespace tallowen
