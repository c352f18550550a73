// Profile files of ASCII in one pass: the lines of a file's bytes read as the
// document reads them, and one key found or written while the file is walked.
// Relies on the document's rules (IsProfileBlank and the layout that
// ProfileDocument gives); the profile-file tests hold the two against each other.
#include "platform/profile_file/profile_one_pass.h"

#include <algorithm>
#include <cstring>

#include "platform/profile_file/profile_document.h"

namespace tallowen {

namespace {

bool IsBlankByte(char c) {
  return IsProfileBlank(static_cast<unsigned char>(c));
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

}  // namespace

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

}  // namespace tallowen
