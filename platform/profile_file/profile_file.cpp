// Profile files in the Windows layout, read and written by our own code.
#include "platform/profile_file/profile_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>

namespace tallowen {

namespace fs = std::filesystem;

namespace {

constexpr char16_t kOpenBracket = u'[';
constexpr char16_t kCloseBracket = u']';
constexpr char16_t kEquals = u'=';

// The blanks that the profile functions strip: tab, LF, VT, FF, CR, the DOS end
// of file mark ^Z and space. The ideographic space is not one of them.
bool IsBlank(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == u' ';
}

TextView TrimLeft(TextView t) {
  std::size_t i = 0;
  while (i < t.size() && IsBlank(t[i])) ++i;
  return t.substr(i);
}

TextView TrimRight(TextView t) {
  std::size_t n = t.size();
  while (n > 0 && IsBlank(t[n - 1])) --n;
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

// ---------------------------------------------------------------------------
// The document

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

// ---------------------------------------------------------------------------
// The files

namespace {

// What a reading of the file found. A missing file in an existing folder reads
// as an empty profile; any other failure (a missing folder, no permission, a
// folder in the file's place) makes the profile functions give up: a read
// gives the default as passed, a write writes nothing.
struct FileContent {
  enum class State { Missing, Unusable, Read } state;
  std::string bytes;
};

std::optional<fs::path> PathOf(TextView file) {
  if (file.empty()) return std::nullopt;
  try {
    return fs::path(Text(file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

FileContent ReadProfileFile(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const bool folderExists = fs::is_directory(folder, ec);
    return {folderExists ? FileContent::State::Missing : FileContent::State::Unusable, {}};
  }
  if (ec || status.type() != fs::file_type::regular) return {FileContent::State::Unusable, {}};
  std::ifstream in(path, std::ios::binary);
  if (!in) return {FileContent::State::Unusable, {}};
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return {FileContent::State::Unusable, {}};
  return {FileContent::State::Read, std::move(bytes)};
}

fs::path TempPathBeside(const fs::path& target) {
  // One engine per thread: objects on several apartment threads write at once.
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (;;) {
    fs::path temp = target;
    std::string suffix(".");
    suffix += std::to_string(random());
    suffix += ".tmp";
    temp += suffix;
    std::error_code ec;
    // A folder that cannot be looked into fails the write that follows.
    if (!fs::exists(temp, ec) || ec) return temp;
  }
}

// Replaces the file's content through a new file renamed over it. A file
// without the owner's write permission is read-only and stays as it is; a
// symbolic link keeps pointing at the file it names, which gets the content.
void ReplaceProfileFile(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(path, ec)) {
    target = fs::canonical(path, ec);
    if (ec) return;
  }
  const fs::file_status old = fs::status(target, ec);
  const bool exists = fs::exists(old);
  if (exists && (old.permissions() & fs::perms::owner_write) == fs::perms::none) return;

  const fs::path temp = TempPathBeside(target);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return;
    }
  }
  if (exists) fs::permissions(temp, old.permissions(), ec);
  fs::rename(temp, target, ec);
  if (ec) fs::remove(temp, ec);
}

}  // namespace

ProfileRead ProfileFileStore::GetProfileText(TextView file, TextView section, TextView key,
                                             TextView defaultValue, Pos capacity) {
  if (capacity <= 0) return ProfileBuffer(u"", capacity);
  const Text defaultText = TrimmedDefault(ProfileArgument(ansi_, defaultValue));
  const std::optional<fs::path> path = PathOf(file);
  const FileContent content =
      path ? ReadProfileFile(*path) : FileContent{FileContent::State::Unusable, {}};
  switch (content.state) {
    case FileContent::State::Unusable:
      return ProfileBuffer(defaultText, capacity);
    case FileContent::State::Missing:
      return ProfileBuffer(WithoutQuotes(defaultText), capacity);
    case FileContent::State::Read:
      break;
  }
  const ProfileDocument document = ProfileDocument::Parse(ansi_.Decode(content.bytes));
  const Text* value = document.Find(ProfileArgument(ansi_, section), ProfileArgument(ansi_, key));
  return ProfileBuffer(WithoutQuotes(value ? *value : defaultText), capacity);
}

void ProfileFileStore::PutProfileText(TextView file, TextView section, TextView key,
                                      TextView value) {
  PutProfileTexts(file, section, {{Text(key), Text(value)}});
}

void ProfileFileStore::PutProfileTexts(TextView file, TextView section,
                                       const std::vector<std::pair<Text, Text>>& entries) {
  const Text sectionText = ProfileArgument(ansi_, section);
  const std::optional<fs::path> path = PathOf(file);
  if (!path) return;
  std::optional<ProfileDocument> document;
  bool changed = false;
  for (const auto& [key, value] : entries) {
    const Text keyText = ProfileArgument(ansi_, key);
    const Text valueText = ProfileArgument(ansi_, value);
    if (!IsSafeProfileWrite(sectionText, keyText, valueText)) continue;
    if (!document) {
      const FileContent content = ReadProfileFile(*path);
      if (content.state == FileContent::State::Unusable) return;
      document = ProfileDocument::Parse(ansi_.Decode(content.bytes));
    }
    changed = document->Put(sectionText, keyText, valueText) || changed;
  }
  if (changed) ReplaceProfileFile(*path, ansi_.Encode(document->Serialize()));
}

}  // namespace tallowen
