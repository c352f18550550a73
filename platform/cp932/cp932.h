// Code page 932 (Shift_JIS as Windows has it) converted exactly as Windows'
// MultiByteToWideChar and WideCharToMultiByte do with default flags, so that the
// POSIX build reads and writes the same bytes as the Windows build.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "board/text.h"
#include "platform/files.h"

namespace tallowen {

// Bytes to UTF-16. A byte that is no lead byte gives one character (0x80: U+0080;
// 0xA0, 0xFD-0xFF: U+F8F0-U+F8F3). A lead byte (0x81-0x9F, 0xE0-0xFC) takes the
// next byte with it unless that is NUL or missing; a pair without a character,
// a lead byte before NUL and a lead byte at the end give U+30FB.
Text Cp932Decode(std::string_view bytes);
// The same, noting in *swallowed (when it is still std::string_view::npos)
// the offset of the first lead byte whose next byte no pair has (below 0x40
// but NUL, or above 0xFC): the two give U+30FB, and the second byte (an LF,
// a "<") is lost to the text.
Text Cp932Decode(std::string_view bytes, std::size_t* swallowed);

// UTF-16 to bytes, unit by unit (a surrogate, paired or not, gives "?"); best
// fit where Windows has one, "?" for a unit without a code page 932 form.
std::string Cp932Encode(TextView text);

class Cp932CodePage : public AnsiCodePage {
 public:
  Text Decode(std::string_view bytes) override { return Cp932Decode(bytes); }
  std::string Encode(TextView text) override { return Cp932Encode(text); }
};

}  // namespace tallowen
