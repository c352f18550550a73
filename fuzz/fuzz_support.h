// Shared pieces of the fuzz targets: splitting the fuzzer's bytes into the
// arguments of a call, and checks that stop the run with a message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "board/failure.h"
#include "board/text.h"
#include "platform/cp932/cp932.h"

namespace tallowen::fuzz {

// Stops the run: libFuzzer keeps the input that got here.
[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "property violated: %s\n", what);
  std::abort();
}

inline void Check(bool holds, const char* what) {
  if (!holds) Fail(what);
}

// A failure of a rule must be one of the typed failures that text operations
// and 16-bit arithmetic raise.
inline void CheckRuleFailure(const Failure& f) {
  switch (f.Number()) {
    case ErrorNumber::InvalidArgument:
    case ErrorNumber::Overflow:
    case ErrorNumber::SubscriptOutOfRange:
      return;
    default:
      Fail("a failure with an error number no rule raises");
  }
}

// The fuzzer's bytes read as: one flag byte, a URL up to the first LF, then the
// page. Both texts are decoded from code page 932, as Convert decodes a file.
struct ConverterInput {
  std::uint8_t flags = 0;
  Text url;
  Text page;
};

inline ConverterInput SplitConverterInput(const std::uint8_t* data, std::size_t size) {
  ConverterInput in;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!bytes.empty()) {
    in.flags = static_cast<std::uint8_t>(bytes.front());
    bytes.remove_prefix(1);
  }
  const std::size_t lf = bytes.find('\n');
  if (lf == std::string_view::npos) {
    in.url = Cp932Decode(bytes);
  } else {
    in.url = Cp932Decode(bytes.substr(0, lf));
    in.page = Cp932Decode(bytes.substr(lf + 1));
  }
  // Bit 2: the page's last line, with an LF, is added 32768 >> (flags >> 5)
  // more times, so that line indexes, link counters and post slots reach their
  // limits.
  if (in.flags & 4) {
    const std::size_t lastLf = in.page.rfind(kLf);
    const Text line = (lastLf == Text::npos ? in.page : in.page.substr(lastLf + 1)) + kLf;
    const std::size_t times = std::size_t{32768} >> (in.flags >> 5);
    in.page.reserve(in.page.size() + line.size() * times);
    for (std::size_t i = 0; i < times; ++i) in.page += line;
  }
  return in;
}

inline std::size_t Count(TextView t, char16_t c) {
  std::size_t n = 0;
  for (char16_t x : t) n += (x == c);
  return n;
}

// Occurrences of s in t, not overlapping.
inline std::size_t CountText(TextView t, TextView s) {
  std::size_t n = 0;
  for (auto at = t.find(s); at != TextView::npos; at = t.find(s, at + s.size())) ++n;
  return n;
}

// LFs that are not the second half of a CR LF: the converters write line
// breaks only as CR LF, so every bare LF of their output comes from input.
inline std::size_t BareLineFeeds(TextView t) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] == kLf && (i == 0 || t[i - 1] != kCr)) ++n;
  return n;
}

inline bool EndsWith(TextView t, TextView end) {
  return t.size() >= end.size() && t.substr(t.size() - end.size()) == end;
}

}  // namespace tallowen::fuzz
