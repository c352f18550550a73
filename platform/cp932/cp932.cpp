// The code page 932 codec: lookups in tables dumped from Windows' own conversion.
#include "platform/cp932/cp932.h"

#include <array>
#include <cstdint>

namespace tallowen {
namespace {

struct Cp932Exception {
  char16_t unit;
  std::uint16_t bytes;  // one byte, or lead byte * 256 + trail byte
};

#include "platform/cp932/cp932_tables.inc"

constexpr std::uint16_t kNoBytes = 0xFFFF;  // 0xFF is no lead byte, so no sequence has this value

// Every UTF-16 unit's bytes: the first sequence in byte order that decodes to
// it, then the listed exceptions; "?" where neither gives one.
std::array<std::uint16_t, 0x10000> BuildEncodeTable() {
  std::array<std::uint16_t, 0x10000> table;
  table.fill(kNoBytes);
  auto take = [&](char16_t unit, std::uint16_t bytes) {
    if (unit != kReplacement && table[unit] == kNoBytes) table[unit] = bytes;
  };
  for (int b = 0; b < 256; ++b)
    if (kLeadRow[b] == 0) take(kSingleByte[b], static_cast<std::uint16_t>(b));
  for (int lead = 0; lead < 256; ++lead) {
    if (kLeadRow[lead] == 0) continue;
    for (int trail = kTrailFirst; trail <= kTrailLast; ++trail)
      take(kDoubleByte[kLeadRow[lead] - 1][trail - kTrailFirst],
           static_cast<std::uint16_t>(lead << 8 | trail));
  }
  for (std::uint16_t& bytes : table)
    if (bytes == kNoBytes) bytes = kDefaultByte;
  for (const Cp932Exception& e : kEncodeExceptions) table[e.unit] = e.bytes;
  return table;
}

const std::array<std::uint16_t, 0x10000>& EncodeTable() {
  static const std::array<std::uint16_t, 0x10000> table = BuildEncodeTable();
  return table;
}

}  // namespace

Text Cp932Decode(std::string_view bytes) {
  return Cp932Decode(bytes, nullptr);
}

Text Cp932Decode(std::string_view bytes, std::size_t* swallowed) {
  Text out(bytes.size(), kNul);
  char16_t* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* end = p + bytes.size();
  while (p < end) {
    const unsigned char b = *p++;
    const unsigned row = kLeadRow[b];
    if (row == 0) {
      *o++ = kSingleByte[b];
    } else if (p == end || *p == 0) {
      *o++ = kReplacement;  // the NUL is decoded on its own next
    } else {
      const unsigned char trail = *p++;
      if (trail >= kTrailFirst && trail <= kTrailLast) {
        *o++ = kDoubleByte[row - 1][trail - kTrailFirst];
      } else {
        if (swallowed != nullptr && *swallowed == std::string_view::npos)
          *swallowed = static_cast<std::size_t>(
              p - 2 - reinterpret_cast<const unsigned char*>(bytes.data()));
        *o++ = kReplacement;
      }
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string Cp932Encode(TextView text) {
  const auto& table = EncodeTable();
  // ASCII is one byte each, anything else two at the most: a bound that pages
  // of markup do not overshoot by much.
  std::size_t bound = text.size();
  for (char16_t unit : text) bound += unit >= 0x80 ? 1 : 0;
  std::string out(bound, '\0');
  char* o = out.data();
  for (char16_t unit : text) {
    const std::uint16_t bytes = table[unit];
    if (bytes > 0xFF) *o++ = static_cast<char>(bytes >> 8);
    *o++ = static_cast<char>(bytes & 0xFF);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

}  // namespace tallowen
