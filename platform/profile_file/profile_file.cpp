// Profile files in the Windows layout, read and written by our own code.
#include "platform/profile_file/profile_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include "board/failure.h"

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
// ASCII files in one pass
//
// The settings file holds URLs and numbers: ASCII, which the code page maps to
// itself. For such a file and ASCII arguments a read looks the key up, and a
// write of one key builds the new file while it walks the old one, line by
// line in place: no document, nothing allocated per line, and a settings file
// of years of reading costs little more than reading and writing its bytes.
// A write of the key just read, to a file that the reading found normalised
// (as this store leaves every file it writes), walks nothing: it changes or
// adds the one line where the reading found its place. All give what the
// document gives, byte for byte (the tests hold them against each other).

namespace {

bool IsAscii(std::string_view bytes) {
  unsigned char seen = 0;
  for (const char c : bytes) seen |= static_cast<unsigned char>(c);
  return seen < 0x80;
}

bool IsAscii(TextView text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

std::string Narrow(TextView ascii) {
  return std::string(ascii.begin(), ascii.end());
}

Text Widen(std::string_view ascii) {
  return Text(ascii.begin(), ascii.end());
}

bool IsBlankByte(char c) {
  return IsBlank(static_cast<unsigned char>(c));
}

std::string_view TrimLeft(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && IsBlankByte(t[i])) ++i;
  return t.substr(i);
}

std::string_view TrimRight(std::string_view t) {
  std::size_t n = t.size();
  while (n > 0 && IsBlankByte(t[n - 1])) --n;
  return t.substr(0, n);
}

std::string_view Trim(std::string_view t) {
  return TrimRight(TrimLeft(t));
}

std::string_view CutAtNul(std::string_view t) {
  return t.substr(0, std::min(t.find('\0'), t.size()));
}

char FoldedByte(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// From the end: keys of one kind (read points are thread URLs) share their
// start and differ at their end.
bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i] && FoldedByte(a[i]) != FoldedByte(b[i])) return false;
  return true;
}

// One line as ProfileDocument::Parse reads it.
struct AsciiLine {
  enum class Kind { Blank, Header, Key } kind = Kind::Blank;
  std::string_view name;
  bool hasValue = false;
  std::string_view value;
  std::string_view raw;     // as it stands in the file, without its line break
  bool normalised = false;  // raw is what a write gives back, and a CR LF ends it
};

// Whether a write gives the line back as it stands: nothing around its name
// and value to strip, nothing after a header's "]", and no NUL in the file.
bool IsNormalised(const AsciiLine& line) {
  switch (line.kind) {
    case AsciiLine::Kind::Blank:
      return false;
    case AsciiLine::Kind::Header:
      // A nameless header is not written back at all.
      return !line.name.empty() && line.raw.size() == line.name.size() + 2;
    case AsciiLine::Kind::Key:
      return line.raw.size() == line.name.size() + (line.hasValue ? 1 + line.value.size() : 0);
  }
  return false;
}

// cutAtNul: whether the file holds a NUL at all; most hold none, and their
// lines need no search for one.
AsciiLine ReadAsciiLine(std::string_view raw, bool cutAtNul) {
  AsciiLine read;
  // Most lines are "name=value" with nothing to strip, as written: the
  // general reading below gives them as they stand.
  if (!cutAtNul && !raw.empty() && raw.front() != '[' && !IsBlankByte(raw.front()) &&
      !IsBlankByte(raw.back())) {
    const std::size_t equals = raw.find('=');
    if (equals != std::string_view::npos && (equals == 0 || !IsBlankByte(raw[equals - 1])) &&
        (equals + 1 == raw.size() || !IsBlankByte(raw[equals + 1]))) {
      read.kind = AsciiLine::Kind::Key;
      read.name = raw.substr(0, equals);
      read.hasValue = true;
      read.value = raw.substr(equals + 1);
      return read;
    }
  }
  const auto cut = [cutAtNul](std::string_view t) { return cutAtNul ? CutAtNul(t) : t; };
  const std::string_view line = Trim(raw);
  if (line.empty()) return read;
  if (line.front() == '[') {
    const std::size_t close = line.rfind(']');
    if (close != std::string_view::npos) {
      read.kind = AsciiLine::Kind::Header;
      read.name = cut(Trim(line.substr(1, close - 1)));
      return read;
    }
  }
  read.kind = AsciiLine::Kind::Key;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    read.name = cut(line);
  } else {
    read.name = cut(TrimRight(line.substr(0, equals)));
    read.hasValue = true;
    read.value = cut(TrimLeft(line.substr(equals + 1)));
  }
  return read;
}

// Calls each(line) for every line of content: CR and LF each end one. The next
// CR and the next LF are each found with memchr and kept until passed; the
// empty line between the CR and LF of a CR LF is skipped, as every blank line
// would be.
template <typename Each>
void ForEachLine(std::string_view content, Each each) {
  if (content.empty()) return;  // a missing file's view may point nowhere
  const char* p = content.data();
  const char* const end = p + content.size();
  const bool cutAtNul = std::memchr(p, '\0', content.size()) != nullptr;
  const auto next = [&](char c) {
    const void* found = std::memchr(p, c, static_cast<std::size_t>(end - p));
    return found ? static_cast<const char*>(found) : end;
  };
  const char* cr = next('\r');
  const char* lf = next('\n');
  while (p < end) {
    if (cr < p) cr = next('\r');
    if (lf < p) lf = next('\n');
    const char* q = std::min(cr, lf);
    AsciiLine line = ReadAsciiLine(std::string_view(p, static_cast<std::size_t>(q - p)), cutAtNul);
    line.raw = std::string_view(p, static_cast<std::size_t>(q - p));
    const bool crLf = q == cr && q + 1 == lf && lf != end;
    line.normalised = crLf && !cutAtNul && IsNormalised(line);
    if (!each(line)) return;
    p = crLf ? q + 2 : q + 1;
  }
}

// Lines as a write puts them, each ended by CR LF.
void AppendHeaderLine(std::string& out, std::string_view name) {
  out += '[';
  out += name;
  out += "]\r\n";
}

void AppendKeyLine(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += '=';
  out += value;
  out += "\r\n";
}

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

AsciiScan ScanAsciiText(std::string_view content, std::string_view section, std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  AsciiScan scan;
  bool inSection = section.empty();
  bool sectionSeen = inSection;
  bool found = false;
  const auto offset = [&](const char* p) { return static_cast<std::size_t>(p - content.data()); };
  ForEachLine(content, [&](const AsciiLine& line) {
    scan.normalised = scan.normalised && line.normalised;
    switch (line.kind) {
      case AsciiLine::Kind::Blank:
        break;
      case AsciiLine::Kind::Header:
        // Only the first section of the name counts.
        if (inSection && !found) {
          found = true;
          scan.place = AsciiScan::Place::SectionEnd;
          scan.at = offset(line.raw.data());
        }
        inSection = !sectionSeen && FoldedEqual(line.name, section);
        sectionSeen = sectionSeen || inSection;
        break;
      case AsciiLine::Kind::Key:
        if (inSection && !found && FoldedEqual(line.name, key)) {
          found = true;
          if (line.hasValue) scan.value = line.value;
          scan.place = AsciiScan::Place::Line;
          scan.nameEnd = offset(line.name.data() + line.name.size());
          scan.at = offset(line.raw.data() + line.raw.size());
        }
        break;
    }
    // Past the key, only whether the rest is normalised is still wanted.
    return scan.normalised || !found;
  });
  if (!found && sectionSeen) {
    scan.place = AsciiScan::Place::SectionEnd;
    scan.at = content.size();
  }
  return scan;
}

// The file that a write of the scanned key to value makes of a normalised
// content, as PutInAsciiText makes it; false when the key already holds the
// value.
bool PutAtScannedPlace(std::string_view content, const AsciiScan& scan, std::string_view section,
                       std::string_view key, std::string_view value, std::string& out) {
  const std::string_view newValue = TrimLeft(value);
  if (scan.value == newValue) return false;
  out.clear();
  out.reserve(content.size() + section.size() + key.size() + value.size() + 8);
  switch (scan.place) {
    case AsciiScan::Place::Line:
      out += content.substr(0, scan.nameEnd);
      out += '=';
      out += newValue;
      out += content.substr(scan.at);
      break;
    case AsciiScan::Place::SectionEnd:
      out += content.substr(0, scan.at);
      AppendKeyLine(out, TrimLeft(key), newValue);
      out += content.substr(scan.at);
      break;
    case AsciiScan::Place::NoSection:
      out += content;
      AppendHeaderLine(out, TrimLeft(section));
      AppendKeyLine(out, TrimLeft(key), newValue);
      break;
  }
  return true;
}

// The file that ProfileDocument::Parse, Put and Serialize make of content:
// every line as a reading normalises it, the written line as it was written;
// false, and out unfinished, when the key already holds the value.
bool PutInAsciiText(std::string_view content, std::string_view section, std::string_view key,
                    std::string_view value, std::string& out) {
  const std::string_view sectionName = Trim(section);
  const std::string_view keyName = Trim(key);
  const std::string_view newValue = TrimLeft(value);
  out.clear();
  out.reserve(content.size() + section.size() + key.size() + value.size() + 8);
  bool inSection = sectionName.empty();
  bool sectionSeen = inSection;
  bool written = false;
  bool unchanged = false;
  const auto writeNewKey = [&] {
    AppendKeyLine(out, TrimLeft(key), newValue);
    written = true;
  };
  ForEachLine(content, [&](const AsciiLine& line) {
    switch (line.kind) {
      case AsciiLine::Kind::Blank:
        return true;
      case AsciiLine::Kind::Header:
        // A new key goes at the end of its section.
        if (inSection && !written) writeNewKey();
        inSection = !sectionSeen && FoldedEqual(line.name, sectionName);
        sectionSeen = sectionSeen || inSection;
        if (!line.name.empty()) AppendHeaderLine(out, line.name);
        return true;
      case AsciiLine::Kind::Key:
        if (inSection && !written && FoldedEqual(line.name, keyName)) {
          if (line.hasValue && line.value == newValue) {
            unchanged = true;
            return false;
          }
          AppendKeyLine(out, line.name, newValue);
          written = true;
          return true;
        }
        out += line.name;
        if (line.hasValue) {
          out += '=';
          out += line.value;
        }
        out += "\r\n";
        return true;
    }
    return true;
  });
  if (unchanged) return false;
  if (!written) {
    if (!sectionSeen) AppendHeaderLine(out, TrimLeft(section));
    writeNewKey();
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The files

namespace {

// What a reading of the file found. A missing file in an existing folder reads
// as an empty profile; any other failure (a missing folder, no permission, a
// folder in the file's place) makes the profile functions give up: a read
// gives the default as passed, a write writes nothing.
struct FileContent {
  enum class State { Missing, Unusable, Read } state;
  std::string_view bytes;  // in the room the store keeps for its readings
};

std::optional<fs::path> PathOf(TextView file) {
  if (file.empty()) return std::nullopt;
  try {
    return fs::path(Text(file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Reads into room, which keeps its size from one reading to the next: a large
// settings file then costs no fresh memory, which the system hands out zeroed
// page by page, on every call.
FileContent ReadProfileFile(const fs::path& path, std::string& room) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const bool folderExists = fs::is_directory(folder, ec);
    return {folderExists ? FileContent::State::Missing : FileContent::State::Unusable, {}};
  }
  if (ec || status.type() != fs::file_type::regular) return {FileContent::State::Unusable, {}};
  // Read straight into the string, sized from the file: a stream buffer would
  // cost a block of its own for every read.
  std::ifstream in;
  in.rdbuf()->pubsetbuf(nullptr, 0);
  in.open(path, std::ios::binary);
  if (!in) return {FileContent::State::Unusable, {}};
  const std::uintmax_t size = fs::file_size(path, ec);
  std::size_t length = 0;
  // One more byte than the size shows the end of a file that did not grow since.
  const std::size_t wanted = ec ? 4096 : static_cast<std::size_t>(size) + 1;
  if (room.size() < wanted) room.resize(wanted);
  for (;;) {
    in.read(room.data() + length, static_cast<std::streamsize>(room.size() - length));
    length += static_cast<std::size_t>(in.gcount());
    if (!in) break;
    room.resize(room.size() * 2);
  }
  if (in.bad()) return {FileContent::State::Unusable, {}};
  return {FileContent::State::Read, std::string_view(room.data(), length)};
}

// Whether the file holds exactly bytes, read block by block against them: a
// settings file of years is compared without a second room of its size.
bool FileHolds(const fs::path& path, std::string_view bytes) {
  std::ifstream in;
  in.rdbuf()->pubsetbuf(nullptr, 0);
  in.open(path, std::ios::binary);
  if (!in) return false;
  std::array<char, 64 * 1024> block;
  std::size_t at = 0;
  for (;;) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto count = static_cast<std::size_t>(in.gcount());
    if (count > bytes.size() - at || std::memcmp(block.data(), bytes.data() + at, count) != 0)
      return false;
    at += count;
    if (!in) return !in.bad() && at == bytes.size();
  }
}

// What tells that a file is still the one read before, without reading it: its
// size, times, device and file number (a file renamed over it within one tick of
// the clock has another number). Nothing for a file that is not a plain file,
// and nothing on Windows, whose own profile functions keep what they read: there
// this store serves only to compute a batch and to prove the two stores equal.
using FileStamp = std::array<std::int64_t, 7>;

std::optional<FileStamp> StampOf([[maybe_unused]] const fs::path& path) {
#ifdef _WIN32
  return std::nullopt;
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(st.st_size),
                   st.st_mtim.tv_sec,
                   st.st_mtim.tv_nsec,
                   st.st_ctim.tv_sec,
                   st.st_ctim.tv_nsec,
                   static_cast<std::int64_t>(st.st_dev),
                   static_cast<std::int64_t>(st.st_ino)};
#endif
}

// A kept document is trusted only when its file's last write was, when the file
// was read, at least this much older than the clock: a rewrite of the same size
// within the same tick of the file system's clock would leave every stamp
// equal, and file times move in ticks (of up to 10 ms on Linux, 2 s on FAT). A
// later write then always shows a later time. Wine distrusts recent write times
// the same way.
constexpr std::int64_t kSettledNanoseconds = 2'000'000'000;

std::int64_t NowNanoseconds() {
#ifdef _WIN32
  return 0;
#else
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
#endif
}

bool IsSettled(const FileStamp& stamp, std::int64_t readAt) {
  // The later of the write and change times (a rename or chmod moves only the latter).
  const std::int64_t written =
      std::max(stamp[1] * 1'000'000'000 + stamp[2], stamp[3] * 1'000'000'000 + stamp[4]);
  return written <= readAt - kSettledNanoseconds;
}

#ifndef _WIN32
// Writers of one profile file take turns across processes with an flock on a
// lock file beside it, "NAME.lock", created on first use and never removed. The
// lock is not taken on the profile file itself because every write replaces
// that file by a rename: a writer waiting on the old file would get its lock
// after the file had gone, and a missing file would have to be created just to
// lock it. An flock dies with its process, so a killed writer blocks nobody;
// a writer that is stopped while holding it is waited for kLockWait, after
// which the write fails as any write failure does. A lock file that cannot be
// created (a read-only folder) fails the write the same way. A file system
// without flock (some network and FUSE file systems) answers that it has none,
// and there the write goes on unlocked: the file stays whole, but writers at
// the same moment may lose each other's changes, as they did before.
class ProfileWriteTurn {
 public:
  explicit ProfileWriteTurn(const fs::path& target) {
    std::string lock = target.string() + ".lock";
    fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // Another user's lock file, or one made read-only, locks as well.
    if (fd_ < 0 && errno == EACCES) fd_ = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
      if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        held_ = true;
        return;
      }
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) {
        held_ = true;  // no locks here: go on unlocked
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      if (std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(20'000));
    }
  }
  ~ProfileWriteTurn() {
    if (fd_ >= 0) close(fd_);  // closing lets the lock go
  }
  ProfileWriteTurn(const ProfileWriteTurn&) = delete;
  ProfileWriteTurn& operator=(const ProfileWriteTurn&) = delete;
  bool held() const { return held_; }

 private:
  static constexpr std::chrono::seconds kLockWait{10};
  int fd_ = -1;
  bool held_ = false;
};
#else
// Windows' own profile functions write the files there; this store only
// computes a batch for them.
class ProfileWriteTurn {
 public:
  explicit ProfileWriteTurn(const fs::path&) {}
  bool held() const { return true; }
};
#endif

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

// The file whose lock a write takes: the one a symbolic link names, so that
// writers through the link and writers of the file itself take turns.
fs::path LockTarget(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  fs::path target = fs::canonical(path, ec);
  return ec ? path : target;
}

}  // namespace

// The documents of the files read last, each with its file's stamp. Calls on
// one store take turns, as Windows' profile functions do.
class ProfileFileStore::Cache {
 public:
  std::mutex calls;
  // The room of the last reading and of the last new file built in one pass,
  // kept for the next call (in turn, as calls take turns).
  std::string readRoom;
  std::string writeRoom;

  // What readRoom holds after a reading of one key in an ASCII file: a write
  // that follows (Convert reads the read point, then stores the new one)
  // builds on that reading when the file still holds those bytes, which a
  // stamp that had settled when the file was read tells without reading it
  // again.
  struct RoomHolds {
    fs::path path;
    std::optional<FileStamp> settled;
    std::size_t length;
    std::string section;
    std::string key;
    AsciiScan scan;
  };
  std::optional<RoomHolds> roomHolds;

  FileContent ReadIntoRoom(const fs::path& path) {
    roomHolds.reset();
    return ReadProfileFile(path, readRoom);
  }

  // The file as it is now, under the write's lock, and what a reading of it
  // found when that is still what it holds.
  std::pair<FileContent, const RoomHolds*> ReadForWrite(const fs::path& path,
                                                        const std::optional<FileStamp>& stamp) {
    if (!roomHolds || roomHolds->path != path) return {ReadIntoRoom(path), nullptr};
    const std::string_view held(readRoom.data(), roomHolds->length);
    if (roomHolds->settled && roomHolds->settled == stamp)
      return {{FileContent::State::Read, held}, &*roomHolds};
    if (FileHolds(path, held)) return {{FileContent::State::Read, held}, &*roomHolds};
    return {ReadIntoRoom(path), nullptr};
  }

  // The kept document of path when its file is as stamped, or nothing.
  std::shared_ptr<const ProfileDocument> Kept(const fs::path& path, const FileStamp& stamp) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& entry) { return entry.path == path; });
    if (found == entries_.end()) return nullptr;
    if (found->stamp != stamp) {
      entries_.erase(found);
      return nullptr;
    }
    std::rotate(entries_.begin(), found, found + 1);
    return entries_.front().document;
  }

  void Forget(const fs::path& path) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return entry.path == path; }),
                   entries_.end());
  }

  void Keep(const fs::path& path, const FileStamp& stamp,
            std::shared_ptr<const ProfileDocument> document) {
    Forget(path);
    if (entries_.size() == kFilesKept) entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{path, stamp, std::move(document)});
  }

 private:
  // The settings file and the title caches of the servers in use.
  static constexpr std::size_t kFilesKept = 4;

  struct Entry {
    fs::path path;
    FileStamp stamp;
    std::shared_ptr<const ProfileDocument> document;
  };

  std::vector<Entry> entries_;  // the one used last first
};

ProfileFileStore::ProfileFileStore(AnsiCodePage& ansi, FileSystem* files)
    : ansi_(ansi), files_(files), cache_(std::make_unique<Cache>()) {
  std::string ascii(0x80, '\0');
  for (std::size_t i = 0; i < ascii.size(); ++i) ascii[i] = static_cast<char>(i);
  const Text decoded = ansi_.Decode(ascii);
  asciiIsItself_ = decoded == Widen(ascii) && ansi_.Encode(decoded) == ascii;
}

ProfileFileStore::~ProfileFileStore() = default;

ProfileRead ProfileFileStore::GetProfileText(TextView file, TextView section, TextView key,
                                             TextView defaultValue, Pos capacity) {
  if (capacity <= 0) return ProfileBuffer(u"", capacity);
  const Text defaultText = TrimmedDefault(ProfileArgument(ansi_, defaultValue));
  const std::optional<fs::path> path = PathOf(file);
  if (!path) return ProfileBuffer(defaultText, capacity);
  const Text sectionText = ProfileArgument(ansi_, section);
  const Text keyText = ProfileArgument(ansi_, key);
  const std::lock_guard<std::mutex> turn(cache_->calls);
  const std::int64_t readAt = NowNanoseconds();
  const std::optional<FileStamp> stamp = StampOf(*path);
  std::shared_ptr<const ProfileDocument> document = stamp ? cache_->Kept(*path, *stamp) : nullptr;
  if (!document) {
    const FileContent content = cache_->ReadIntoRoom(*path);
    switch (content.state) {
      case FileContent::State::Unusable:
        cache_->Forget(*path);
        return ProfileBuffer(defaultText, capacity);
      case FileContent::State::Missing:
        cache_->Forget(*path);
        return ProfileBuffer(WithoutQuotes(defaultText), capacity);
      case FileContent::State::Read:
        break;
    }
    if (asciiIsItself_ && IsAscii(content.bytes) && IsAscii(sectionText) && IsAscii(keyText)) {
      Cache::RoomHolds& holds = cache_->roomHolds.emplace(Cache::RoomHolds{
          *path, std::nullopt, content.bytes.size(), Narrow(sectionText), Narrow(keyText), {}});
      if (stamp && IsSettled(*stamp, readAt)) holds.settled = stamp;
      holds.scan = ScanAsciiText(content.bytes, holds.section, holds.key);
      const std::optional<std::string_view> value = holds.scan.value;
      return ProfileBuffer(WithoutQuotes(value ? Widen(*value) : defaultText), capacity);
    }
    document = std::make_shared<const ProfileDocument>(
        ProfileDocument::Parse(ansi_.Decode(content.bytes)));
    if (stamp && IsSettled(*stamp, readAt)) cache_->Keep(*path, *stamp, document);
  }
  const Text* value = document->Find(sectionText, keyText);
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
  std::vector<std::pair<Text, Text>> writes;
  writes.reserve(entries.size());
  for (const auto& [key, value] : entries) {
    Text keyText = ProfileArgument(ansi_, key);
    Text valueText = ProfileArgument(ansi_, value);
    if (IsSafeProfileWrite(sectionText, keyText, valueText))
      writes.emplace_back(std::move(keyText), std::move(valueText));
  }
  if (writes.empty()) return;

  const std::lock_guard<std::mutex> turn(cache_->calls);
  // Writes that would change nothing leave the file untouched, which the kept
  // document tells without reading the file.
  if (const std::optional<FileStamp> stamp = StampOf(*path)) {
    const std::shared_ptr<const ProfileDocument> kept = cache_->Kept(*path, *stamp);
    if (kept && std::all_of(writes.begin(), writes.end(), [&](const auto& write) {
          const Text* stored = kept->Find(sectionText, write.first);
          return stored && *stored == TrimLeft(write.second);
        }))
      return;
  }
  // What is written is built on the file as it is now, never on a kept copy,
  // and no other writer changes it before it is replaced. A file that no write
  // can replace needs no lock file.
  {
    std::error_code ec;
    const fs::file_status status = fs::status(*path, ec);
    if (fs::exists(status) && (status.type() != fs::file_type::regular ||
                               (status.permissions() & fs::perms::owner_write) == fs::perms::none))
      return;
  }
  const ProfileWriteTurn turnAcrossProcesses(LockTarget(*path));
  if (!turnAcrossProcesses.held()) return;
  const auto [content, holds] = cache_->ReadForWrite(*path, StampOf(*path));
  if (content.state == FileContent::State::Unusable) return;
  std::string encoded;
  std::string_view bytes;
  const bool asciiWrite = writes.size() == 1 && asciiIsItself_ && IsAscii(sectionText) &&
                          IsAscii(writes[0].first) && IsAscii(writes[0].second);
  if (asciiWrite && holds && holds->scan.normalised && holds->section == Narrow(sectionText) &&
      holds->key == Narrow(writes[0].first)) {
    if (!PutAtScannedPlace(content.bytes, holds->scan, holds->section, holds->key,
                           Narrow(writes[0].second), cache_->writeRoom))
      return;
    bytes = cache_->writeRoom;
  } else if (asciiWrite && IsAscii(content.bytes)) {
    if (!PutInAsciiText(content.bytes, Narrow(sectionText), Narrow(writes[0].first),
                        Narrow(writes[0].second), cache_->writeRoom))
      return;
    bytes = cache_->writeRoom;
  } else {
    ProfileDocument document = ProfileDocument::Parse(ansi_.Decode(content.bytes));
    bool changed = false;
    for (const auto& [key, value] : writes)
      changed = document.Put(sectionText, key, value) || changed;
    if (!changed) return;
    encoded = ansi_.Encode(document.Serialize());
    bytes = encoded;
  }
  cache_->Forget(*path);
  cache_->roomHolds.reset();
  if (!files_) {
    ReplaceProfileFile(*path, bytes);
    return;
  }
  try {
    files_->WriteBytes(Text(file), bytes);
  } catch (const Failure&) {
    // Not reported: the next read gives the old value.
  }
}

}  // namespace tallowen
