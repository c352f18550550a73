// Dumps code page 932 as this Windows system converts it (MultiByteToWideChar
// and WideCharToMultiByte with default flags) into the tables of the portable
// codec. It first checks the rules that the codec builds on and stops with a
// message when the system breaks one of them. Usage: cp932_dump OUTPUT.inc
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr UINT kCodePage = 932;
constexpr int kTrailFirst = 0x40;
constexpr int kTrailLast = 0xFC;

std::wstring Decode(const std::string& bytes) {
  int n =
      MultiByteToWideChar(kCodePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  int m = MultiByteToWideChar(kCodePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                              out.data(), n);
  if (m != n) {
    std::fprintf(stderr, "decoding: measured %d units, wrote %d\n", n, m);
    std::exit(1);
  }
  return out;
}

std::string Encode(const std::wstring& text) {
  int n = WideCharToMultiByte(kCodePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  int m = WideCharToMultiByte(kCodePage, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              n, nullptr, nullptr);
  if (m != n) {
    std::fprintf(stderr, "encoding: measured %d bytes, wrote %d\n", n, m);
    std::exit(1);
  }
  return out;
}

[[noreturn]] void Broken(const char* rule, unsigned a, unsigned b) {
  std::fprintf(stderr, "rule broken: %s (%02X %02X)\n", rule, a, b);
  std::exit(1);
}

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cp932_dump OUTPUT.inc\n");
    return 2;
  }
  CPINFOEXW info;
  if (!GetCPInfoExW(kCodePage, 0, &info) || info.MaxCharSize != 2) Broken("code page info", 0, 0);
  const wchar_t replacement = info.UnicodeDefaultChar;
  const unsigned char default_byte = info.DefaultChar[0];

  bool lead[256] = {};
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i]; i += 2)
    for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead[b] = true;

  // A byte that is no lead byte stands for one character whatever follows it.
  wchar_t single[256];
  for (int b = 0; b < 256; ++b) {
    std::wstring d = Decode(Bytes({b}));
    if (d.size() != 1) Broken("one byte gives one character", b, 0);
    if (lead[b] && d[0] != replacement)
      Broken("a lead byte at the end gives the replacement", b, 0);
    single[b] = d[0];
  }
  for (int b = 0; b < 256; ++b) {
    if (lead[b]) continue;
    for (int t = 0; t < 256; ++t)
      if (Decode(Bytes({b, t})) != single[b] + Decode(Bytes({t})))
        Broken("a byte that is no lead byte stands alone", b, t);
  }

  // A lead byte takes the next byte with it unless that byte is NUL; outside the
  // trail range the pair gives the replacement.
  std::vector<int> leads;
  std::vector<std::vector<wchar_t>> rows;
  for (int l = 0; l < 256; ++l) {
    if (!lead[l]) continue;
    leads.push_back(l);
    rows.emplace_back();
    for (int t = 0; t < 256; ++t) {
      std::wstring d = Decode(Bytes({l, t}));
      if (t == 0) {
        if (d != std::wstring{replacement, L'\0'}) Broken("a lead byte before NUL", l, t);
        continue;
      }
      if (d.size() != 1) Broken("a lead byte takes the next byte", l, t);
      if (Decode(Bytes({l, t, 'A'})) != d + L'A') Broken("a pair takes two bytes exactly", l, t);
      if ((t < kTrailFirst || t > kTrailLast) && d[0] != replacement)
        Broken("outside the trail range the pair gives the replacement", l, t);
      if (t >= kTrailFirst && t <= kTrailLast) rows.back().push_back(d[0]);
    }
  }

  // Each UTF-16 unit is encoded on its own (surrogates too), as one or two bytes.
  std::vector<unsigned> encoded(0x10000);
  for (unsigned u = 0; u < 0x10000; ++u) {
    std::string e = Encode(std::wstring(1, static_cast<wchar_t>(u)));
    if (e.empty() || e.size() > 2) Broken("a unit gives one or two bytes", u >> 8, u & 0xFF);
    encoded[u] = e.size() == 1
                     ? static_cast<unsigned char>(e[0])
                     : (static_cast<unsigned char>(e[0]) << 8) | static_cast<unsigned char>(e[1]);
    if (e.size() == 2 && !lead[static_cast<unsigned char>(e[0])])
      Broken("two bytes start with a lead byte", u >> 8, u & 0xFF);
  }
  for (unsigned hi = 0xD800; hi < 0xDC00; hi += 0x35)
    for (unsigned lo = 0xDC00; lo < 0xE000; lo += 0x33) {
      std::wstring pair{static_cast<wchar_t>(hi), static_cast<wchar_t>(lo)};
      if (Encode(pair) != Encode(pair.substr(0, 1)) + Encode(pair.substr(1)))
        Broken("a surrogate pair is encoded unit by unit", hi >> 8, lo >> 8);
    }

  // The codec inverts the decoding tables, first byte sequence in byte order
  // winning, the replacement character left out; what Windows does otherwise
  // (its choice among duplicates, best fit, refusals) is listed.
  std::vector<unsigned> derived(0x10000, default_byte);
  std::vector<bool> taken(0x10000, false);
  auto take = [&](wchar_t u, unsigned seq) {
    if (u == replacement || taken[u]) return;
    taken[u] = true;
    derived[u] = seq;
  };
  for (int b = 0; b < 256; ++b)
    if (!lead[b]) take(single[b], static_cast<unsigned>(b));
  for (size_t r = 0; r < leads.size(); ++r)
    for (int t = kTrailFirst; t <= kTrailLast; ++t)
      take(rows[r][static_cast<size_t>(t - kTrailFirst)],
           (static_cast<unsigned>(leads[r]) << 8) | static_cast<unsigned>(t));

  FILE* out = std::fopen(argv[1], "wb");
  if (!out) Broken("cannot open the output file", 0, 0);
  std::fprintf(
      out,
      "// Code page 932 as Windows converts it with default flags. Generated by\n"
      "// generator/cp932_dump.cpp under Wine (see README.md); regenerate, do not edit.\n\n");
  std::fprintf(out, "constexpr char16_t kReplacement = 0x%04X;\n", replacement);
  std::fprintf(out, "constexpr unsigned char kDefaultByte = 0x%02X;\n", default_byte);
  std::fprintf(out, "constexpr int kTrailFirst = 0x%02X;\nconstexpr int kTrailLast = 0x%02X;\n",
               kTrailFirst, kTrailLast);
  std::fprintf(out, "constexpr int kLeadCount = %zu;\n\n", leads.size());

  std::fprintf(out,
               "// 1 + the row in kDoubleByte of a lead byte; 0 for a byte that stands alone.\n");
  std::fprintf(out, "constexpr unsigned char kLeadRow[256] = {\n");
  for (int b = 0, row = 0; b < 256; ++b) {
    std::fprintf(out, "%s%d,%s", b % 16 ? " " : "    ", lead[b] ? ++row : 0,
                 b % 16 == 15 ? "\n" : "");
  }
  std::fprintf(out, "};\n\n// The character of each byte that stands alone.\n");
  std::fprintf(out, "constexpr char16_t kSingleByte[256] = {\n");
  for (int b = 0; b < 256; ++b)
    std::fprintf(out, "%s0x%04X,%s", b % 8 ? " " : "    ", lead[b] ? 0 : single[b],
                 b % 8 == 7 ? "\n" : "");
  std::fprintf(
      out, "};\n\n// The character of each lead byte and trail byte kTrailFirst..kTrailLast.\n");
  std::fprintf(out,
               "constexpr char16_t kDoubleByte[kLeadCount][kTrailLast - kTrailFirst + 1] = {\n");
  for (size_t r = 0; r < leads.size(); ++r) {
    std::fprintf(out, "    {  // 0x%02X\n", leads[r]);
    for (size_t i = 0; i < rows[r].size(); ++i)
      std::fprintf(out, "%s0x%04X,%s", i % 8 ? " " : "        ", rows[r][i],
                   i % 8 == 7 || i + 1 == rows[r].size() ? "\n" : "");
    std::fprintf(out, "    },\n");
  }
  std::fprintf(out, "};\n\n");

  std::map<std::string, int> kinds;
  std::fprintf(out,
               "// Units that Windows encodes otherwise than the first byte sequence that\n"
               "// decodes to them: its choice among duplicates, best fit, and refusals ('?').\n");
  std::fprintf(out, "constexpr Cp932Exception kEncodeExceptions[] = {\n");
  for (unsigned u = 0; u < 0x10000; ++u) {
    if (encoded[u] == derived[u]) continue;
    const char* kind = !taken[u]                    ? "best fit"
                       : encoded[u] == default_byte ? "refused"
                                                    : "duplicate";
    ++kinds[kind];
    std::fprintf(out, "    {0x%04X, 0x%04X},\n", u, encoded[u]);
  }
  std::fprintf(out, "};\n");
  std::fclose(out);
  for (auto& [kind, count] : kinds) std::fprintf(stderr, "%s: %d\n", kind.c_str(), count);
  return 0;
}
