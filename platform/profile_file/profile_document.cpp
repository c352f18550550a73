// The profile document: a profile file's text parsed as the profile functions
// read it, one key put as WritePrivateProfileString puts it, and the text it
// then leaves; with the rules of arguments, defaults and read buffers. Relies
// only on text (board/) and the code page it is handed; no files.
#include "platform/profile_file/profile_document.h"

#include <algorithm>
#include <string>
#include <utility>

namespace tallowen {

namespace {

constexpr char16_t kOpenBracket = u'[';
constexpr char16_t kCloseBracket = u']';
constexpr char16_t kEquals = u'=';

TextView TrimLeft(TextView t) {
  std::size_t i = 0;
  while (i < t.size() && IsProfileBlank(t[i])) ++i;
  return t.substr(i);
}

TextView TrimRight(TextView t) {
  std::size_t n = t.size();
  while (n > 0 && IsProfileBlank(t[n - 1])) --n;
  return t.substr(0, n);
}

TextView Trim(TextView t) {
  return TrimRight(TrimLeft(t));
}

// Names are C strings to the profile functions: a NUL read from the file ends them.
TextView CutAtNul(TextView t) {
  return t.substr(0, std::min(t.find(kNul), t.size()));
}

// Section and key names match with the ASCII letters folded, and nothing else.
Text Folded(TextView name) {
  Text folded(name);
  for (char16_t& c : folded)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return folded;
}

bool IsLineBreak(char16_t c) {
  return c == kCr || c == kLf;
}

}  // namespace

// Tab, LF, VT, FF, CR, the DOS end of file mark ^Z and space. The ideographic
// space is not one of them.
bool IsProfileBlank(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == u' ';
}

Text ProfileArgument(AnsiCodePage& ansi, TextView text) {
  std::string bytes = ansi.Encode(text);
  bytes.resize(std::min(bytes.find('\0'), bytes.size()));
  return ansi.Decode(bytes);
}

bool IsSafeProfileWrite(TextView section, TextView key, TextView value) {
  for (TextView part : {section, key, value})
    if (std::any_of(part.begin(), part.end(), IsLineBreak)) return false;
  const TextView name = TrimLeft(key);
  const bool startsHeader = !name.empty() && name.front() == kOpenBracket;
  return !(startsHeader && (name.find(kCloseBracket) != TextView::npos ||
                            value.find(kCloseBracket) != TextView::npos));
}

Text WithoutQuotes(TextView text) {
  const bool quoted = text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') &&
                      text.back() == text.front();
  return Text(quoted ? text.substr(1, text.size() - 2) : text);
}

Text TrimmedDefault(TextView text) {
  std::size_t n = text.size();
  while (n > 1 && text[n - 1] == u' ') --n;
  return Text(text.substr(0, n));
}

ProfileRead ProfileBuffer(TextView text, Pos capacity) {
  if (capacity <= 0) return {Text(), 0};
  const auto count = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
  ProfileRead read{Text(static_cast<std::size_t>(capacity), kNul), static_cast<Pos>(count)};
  std::copy_n(text.begin(), count, read.buffer.begin());
  return read;
}

ProfileDocument::ProfileDocument() {
  AddSection(Text());
}

ProfileDocument::Section& ProfileDocument::AddSection(Text name) {
  firstSection_.emplace(Folded(name), sections_.size());
  sections_.push_back(Section{std::move(name), {}, {}});
  return sections_.back();
}

void ProfileDocument::AddLine(Section& section, Line line) {
  section.firstLine.emplace(Folded(line.name), section.lines.size());
  section.lines.push_back(std::move(line));
}

ProfileDocument ProfileDocument::Parse(TextView content) {
  ProfileDocument document;
  Section* section = &document.sections_.front();
  std::size_t start = 0;
  while (start < content.size()) {
    // CR and LF each end a line; the empty lines between them are dropped below.
    std::size_t end = start;
    while (end < content.size() && !IsLineBreak(content[end])) ++end;
    const TextView line = Trim(content.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;

    const std::size_t close = line.rfind(kCloseBracket);
    if (line.front() == kOpenBracket && close != TextView::npos) {
      // The name runs to the line's last "]"; whatever follows is dropped.
      section = &document.AddSection(Text(CutAtNul(Trim(line.substr(1, close - 1)))));
      continue;
    }
    const std::size_t equals = line.find(kEquals);
    if (equals == TextView::npos) {
      document.AddLine(*section, Line{Text(CutAtNul(line)), std::nullopt});
    } else {
      document.AddLine(*section, Line{Text(CutAtNul(TrimRight(line.substr(0, equals)))),
                                      Text(CutAtNul(TrimLeft(line.substr(equals + 1))))});
    }
  }
  return document;
}

const ProfileDocument::Section* ProfileDocument::FindSection(TextView trimmedName) const {
  const auto found = firstSection_.find(Folded(trimmedName));
  return found == firstSection_.end() ? nullptr : &sections_[found->second];
}

ProfileDocument::Section* ProfileDocument::FindSection(TextView trimmedName) {
  const auto found = firstSection_.find(Folded(trimmedName));
  return found == firstSection_.end() ? nullptr : &sections_[found->second];
}

const ProfileDocument::Line* ProfileDocument::FindLine(const Section& section,
                                                       TextView trimmedName) {
  const auto found = section.firstLine.find(Folded(trimmedName));
  return found == section.firstLine.end() ? nullptr : &section.lines[found->second];
}

const Text* ProfileDocument::Find(TextView section, TextView key) const {
  const Section* s = FindSection(Trim(section));
  if (!s) return nullptr;
  const Line* line = FindLine(*s, Trim(key));
  return line && line->value ? &*line->value : nullptr;
}

bool ProfileDocument::Put(TextView section, TextView key, TextView value) {
  const TextView newValue = TrimLeft(value);
  Section* s = FindSection(Trim(section));
  std::optional<Text> header;
  if (!s) {
    // A new section keeps the trailing blanks of its name until the file is read again.
    header = Text(TrimLeft(section));
    s = &AddSection(Text(Trim(section)));
  }
  const std::size_t sectionIndex = static_cast<std::size_t>(s - sections_.data());

  Text written;
  std::size_t lineIndex;
  if (const auto found = s->firstLine.find(Folded(Trim(key))); found != s->firstLine.end()) {
    lineIndex = found->second;
    Line& line = s->lines[lineIndex];
    if (line.value && *line.value == newValue) return false;
    line.value = Text(TrimRight(newValue));
    written = line.name + kEquals + Text(newValue);
  } else {
    // A new key keeps its trailing blanks, and its whole name with any "=" in it,
    // until the file is read again; the reading ends its name at the first "=".
    written = Text(TrimLeft(key)) + kEquals + Text(newValue);
    lineIndex = s->lines.size();
    const TextView line = TrimRight(written);
    const std::size_t equals = line.find(kEquals);
    AddLine(*s,
            Line{Text(TrimRight(line.substr(0, equals))), Text(TrimLeft(line.substr(equals + 1)))});
  }
  written_ = Written{sectionIndex, std::move(header), lineIndex, std::move(written)};
  return true;
}

bool ProfileDocument::Holds(TextView section, TextView key, TextView value) const {
  const Text* stored = Find(section, key);
  return stored && *stored == TrimLeft(value);
}

Text ProfileDocument::Serialize() const {
  Text text;
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& section = sections_[i];
    const bool written = written_ && written_->section == i;
    const Text& name = written && written_->header ? *written_->header : section.name;
    if (!name.empty()) {
      text += kOpenBracket;
      text += name;
      text += kCloseBracket;
      text += kCrLf;
    }
    for (std::size_t j = 0; j < section.lines.size(); ++j) {
      const Line& line = section.lines[j];
      if (written && written_->line == j) {
        text += written_->text;
      } else {
        text += line.name;
        if (line.value) {
          text += kEquals;
          text += *line.value;
        }
      }
      text += kCrLf;
    }
  }
  return text;
}

}  // namespace tallowen
