// The content of a profile file as the profile functions see it, and the rules
// of their arguments and results: what a read gives, what a write may change,
// and the file a write leaves. Pure text, no files: relies only on board/ (text
// and the code page interface). Portable: both builds compile it.
#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "board/text.h"
#include "platform/files.h"
#include "platform/profile.h"

namespace tallowen {

// The blanks that the profile functions strip from names and values.
bool IsProfileBlank(char16_t c);

// A section, key, value or default as the ANSI profile functions receive it:
// through the ANSI code page and cut at its first NUL.
Text ProfileArgument(AnsiCodePage& ansi, TextView text);

// False for a write that would change the file's lines beyond its own key: a
// CR or LF in any part starts new lines, and a key line that starts with "["
// and holds a "]" reads back as a section header.
bool IsSafeProfileWrite(TextView section, TextView key, TextView value);

// The text GetPrivateProfileString gives for a stored value or a default: one
// pair of matching quotes (" or ') around it removed.
Text WithoutQuotes(TextView text);

// A default as the profile functions take it: trailing spaces removed, but the
// first character always kept.
Text TrimmedDefault(TextView text);

// The decoded content of a profile file, as the profile functions see it after
// reading it: a nameless top part, then the sections in file order, each with
// its lines (keys with values, and lines without "=" that hold no value).
// Blank lines are not kept; names and values are stripped of blanks.
class ProfileDocument {
 public:
  ProfileDocument();
  static ProfileDocument Parse(TextView content);

  // The value of the first key named key in the first section named section
  // (both stripped of blanks, ASCII letters matched ignoring case); nullptr
  // when there is none or its line holds no "=".
  const Text* Find(TextView section, TextView key) const;

  // WritePrivateProfileString of one key: creates the section at the end of the
  // file and the key at the end of its section as needed, and sets the value
  // stripped of leading blanks. False when the key already holds that value, in
  // which case the file is not written at all.
  bool Put(TextView section, TextView key, TextView value);

  // Whether the key already holds value as Put would store it, so that Put
  // would change nothing.
  bool Holds(TextView section, TextView key, TextView value) const;

  // The file's text: the line written last stands as it was written, every
  // other line as a reading normalised it (the profile functions reread the
  // file before every call).
  Text Serialize() const;

 private:
  struct Line {
    Text name;
    std::optional<Text> value;
  };
  struct Section {
    Text name;
    std::vector<Line> lines;
    std::unordered_map<Text, std::size_t> firstLine;  // folded name -> first line
  };
  // The last write as it stands in the file until the next reading.
  struct Written {
    std::size_t section;
    std::optional<Text> header;  // a section that the write created
    std::size_t line;
    Text text;
  };

  Section& AddSection(Text name);
  void AddLine(Section& section, Line line);
  const Section* FindSection(TextView trimmedName) const;
  Section* FindSection(TextView trimmedName);
  static const Line* FindLine(const Section& section, TextView trimmedName);

  std::vector<Section> sections_;
  std::unordered_map<Text, std::size_t> firstSection_;  // folded name -> first section
  std::optional<Written> written_;
};

// The buffer of a profile read: text cut to capacity - 1 characters, then NULs
// up to capacity.
ProfileRead ProfileBuffer(TextView text, Pos capacity);

}  // namespace tallowen
