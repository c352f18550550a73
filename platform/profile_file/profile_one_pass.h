// Profile files of ASCII in one pass: a read of one key and a write of one
// key made straight on the file's bytes, with no document. Relies only on the
// document's rules (profile_document.h), which it must match byte for byte;
// knows nothing of files. Portable: both builds compile it.
//
// The settings file holds URLs and numbers: ASCII, which the code page maps to
// itself. For such a file and ASCII arguments a read looks the key up, and a
// write of one key builds the new file while it walks the old one, line by
// line in place: no document, nothing allocated per line, and a settings file
// of years of reading costs little more than reading and writing its bytes.
// A write of the key just read, to a file that the reading found normalised
// (as the store leaves every file it writes), walks nothing: it changes or
// adds the one line where the reading found its place. All give what the
// document gives, byte for byte (the tests hold them against each other).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "board/text.h"

namespace tallowen {

bool IsAscii(std::string_view bytes);
bool IsAscii(TextView text);
// ASCII text as bytes and back.
std::string Narrow(TextView ascii);
Text Widen(std::string_view ascii);

// What a reading of one key found in the file's text, with all that a write
// of the same key then needs when the file is normalised (every line as a
// write gives it back, each ended by CR LF, as this store writes them): the
// write changes or adds that one line, and the rest is copied whole.
struct AsciiScan {
  // ProfileDocument::Find: the first section of that name (the nameless top
  // part for an empty one), its first line of that key.
  std::optional<std::string_view> value;
  bool normalised = true;
  enum class Place { Line, SectionEnd, NoSection } place = Place::NoSection;
  std::size_t nameEnd = 0;  // Line: where the key's name ends
  std::size_t at = 0;       // Line: where the line ends; SectionEnd: where a new line goes
};

// What a reading of key in section finds in content.
AsciiScan ScanAsciiText(std::string_view content, std::string_view section, std::string_view key);

// The file that a write of the scanned key to value makes of a normalised
// content, as PutInAsciiText makes it; false when the key already holds the
// value.
bool PutAtScannedPlace(std::string_view content, const AsciiScan& scan, std::string_view section,
                       std::string_view key, std::string_view value, std::string& out);

// The file that ProfileDocument::Parse, Put and Serialize make of content:
// every line as a reading normalises it, the written line as it was written;
// false, and out unfinished, when the key already holds the value.
bool PutInAsciiText(std::string_view content, std::string_view section, std::string_view key,
                    std::string_view value, std::string& out);

}  // namespace tallowen
