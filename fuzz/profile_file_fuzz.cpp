// The POSIX profile-file layer on arbitrary file content and arbitrary
// sections, keys and values: a write changes its own key and no other, reads
// back as written, leaves the file alone when it would break its lines, and a
// file built by writes alone holds exactly the keys written.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "platform/profile_file/profile_file.h"

using namespace tallowen;
using namespace tallowen::fuzz;

namespace {

const std::string& ProfilePath() {
  static const std::string path = [] {
    std::string folder = (std::filesystem::temp_directory_path() / "tallowen-fuzz-XXXXXX").string();
    if (!mkdtemp(folder.data())) Fail("no temporary folder");
    return folder + "/p.ini";
  }();
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool IsBlank(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == u' ';
}

Text Trim(TextView t) {
  while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
  return Text(t);
}

Text Folded(TextView t) {
  Text f(t);
  for (char16_t& c : f)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return f;
}

Text CutAtNul(TextView t) {
  return Text(t.substr(0, std::min(t.find(kNul), t.size())));
}

struct KeyLine {
  Text section;
  Text key;
};

// The key lines of a profile text, read the plain way: lines end at CR or LF, a
// line "[name]" opens a section, a line with "=" names a key before it. A
// header whose name is empty opens a section that no read can reach and that
// a rewrite merges into the part above the first header, as the Windows
// profile functions do; its keys are left out.
std::vector<KeyLine> ScanKeyLines(TextView content) {
  std::vector<KeyLine> lines;
  Text section;
  bool reachable = true;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = start;
    while (end < content.size() && content[end] != kCr && content[end] != kLf) ++end;
    const Text line = Trim(content.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    const std::size_t close = line.rfind(u']');
    if (line.front() == u'[' && close != Text::npos) {
      section = CutAtNul(Trim(TextView(line).substr(1, close - 1)));
      reachable = !section.empty();
    } else if (const std::size_t equals = line.find(u'='); reachable && equals != Text::npos) {
      lines.push_back({section, CutAtNul(Trim(TextView(line).substr(0, equals)))});
    }
  }
  return lines;
}

std::string_view NextLine(std::string_view& bytes) {
  const std::size_t lf = bytes.find('\n');
  const std::string_view line = bytes.substr(0, lf);
  bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
  return line;
}

constexpr Pos kCapacity = 8192;

}  // namespace

// Input: a flag byte, two bytes of file length, the file content, then lines
// taken three at a time as section, key and value of one write each.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint8_t flags = static_cast<std::uint8_t>(bytes[0]);
  const std::size_t length = std::min<std::size_t>(
      static_cast<std::uint8_t>(bytes[1]) | static_cast<std::uint8_t>(bytes[2]) << 8,
      bytes.size() - 3);
  const std::string content(bytes.substr(3, length));
  bytes.remove_prefix(3 + length);

  const std::string& path = ProfilePath();
  const Text file = FromUtf8(path);
  std::filesystem::remove(path);
  // Bit 0: the writes start from a missing file, and the file must end up
  // holding exactly the keys written.
  const bool fromNothing = (flags & 1) != 0;
  if (!fromNothing) std::ofstream(path, std::ios::binary) << content;

  Cp932CodePage cp932;
  ProfileFileStore store(cp932);
  std::map<std::pair<Text, Text>, Text> written;  // folded section and key -> value read

  for (int op = 0; op < 8 && !bytes.empty(); ++op) {
    const Text section = Cp932Decode(NextLine(bytes));
    const Text key = Cp932Decode(NextLine(bytes));
    const Text value = Cp932Decode(NextLine(bytes));
    const Text s = ProfileArgument(cp932, section);
    const Text k = ProfileArgument(cp932, key);
    const Text v = ProfileArgument(cp932, value);
    const bool keyHasEquals = k.find(u'=') != Text::npos;
    if (fromNothing && keyHasEquals) continue;

    const std::string before = ReadFile(path);
    const ProfileDocument beforeDoc = ProfileDocument::Parse(cp932.Decode(before));
    store.PutProfileText(file, section, key, value);
    const std::string after = ReadFile(path);

    if (!IsSafeProfileWrite(s, k, v)) {
      Check(after == before, "a write that would break the file's lines changed it");
      continue;
    }
    const ProfileDocument afterDoc = ProfileDocument::Parse(cp932.Decode(after));
    const Text ws = Folded(Trim(s));
    const Text wk = Folded(Trim(k));
    const Text wkBeforeEquals = Folded(Trim(TextView(k).substr(0, k.find(u'='))));
    // A NUL in the file ends a name where the profile functions compare it, but
    // the rewrite keeps the name up to the NUL, blanks and all, as Windows
    // does: only files without NUL keep every other key exactly. (The writes
    // of the component never put a NUL into the file.)
    const bool nulFree = before.find('\0') == std::string::npos;
    for (const KeyLine& line :
         nulFree ? ScanKeyLines(cp932.Decode(before)) : std::vector<KeyLine>()) {
      const Text ls = Folded(line.section);
      const Text lk = Folded(line.key);
      if (ls == ws && (lk == wk || (keyHasEquals && lk == wkBeforeEquals))) continue;
      const Text* was = beforeDoc.Find(line.section, line.key);
      const Text* is = afterDoc.Find(line.section, line.key);
      Check((was == nullptr) == (is == nullptr) && (!was || *was == *is),
            "a write changed another key");
    }
    // A name cut by a NUL can, once rewritten without it, come to equal the
    // name written; files without NUL read back every write.
    if (keyHasEquals || !nulFree) continue;

    const Text expected = WithoutQuotes(Trim(v));
    const ProfileRead read = store.GetProfileText(file, section, key, u"", kCapacity);
    Check(read.count == std::min<Pos>(Length(expected), kCapacity - 1) &&
              read.buffer.compare(0, read.count, expected, 0, read.count) == 0,
          "a value that does not read back as written");
    written[{ws, wk}] = expected;
  }

  if (fromNothing) {
    const Text text = cp932.Decode(ReadFile(path));
    const std::vector<KeyLine> lines = ScanKeyLines(text);
    Check(lines.size() == written.size(), "a file that holds other keys than those written");
    for (const KeyLine& line : lines) {
      Check(written.count({Folded(line.section), Folded(line.key)}) == 1,
            "a file that holds a key never written");
    }
    for (const auto& [name, value] : written) {
      const ProfileRead read = store.GetProfileText(file, name.first, name.second, u"", kCapacity);
      Check(read.buffer.compare(0, read.count, value, 0, read.count) == 0 &&
                read.count == std::min<Pos>(Length(value), kCapacity - 1),
            "a key that does not read back its last value");
    }
  }
  return 0;
}
