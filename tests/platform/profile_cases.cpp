// The cases that every profile store must pass (see profile_test.h): the files
// that sequences of writes leave, byte for byte, the reads with their default,
// quote and capacity rules, the batch write, and failed writes that leave the
// old file whole. Texts are code page 932 bytes, as the files hold them.
#include <random>
#include <string>
#include <vector>

#include "tests/platform/profile_test.h"

namespace tallowen::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// One PutProfileText call of a write case, its three texts in code page 932 bytes.
struct Put {
  std::string section, key, value;
};

// initial is the file before the puts (nullopt: none exists); the puts run in order on that one
// file, and expected is its whole content afterwards.
struct WriteCase {
  const char* name;
  std::optional<std::string> initial;
  std::vector<Put> puts;
  std::optional<std::string> expected;  // nullopt: no file
};

// A start that hits most parsing rules at once: a key above any header, comments and blank lines,
// a padded header and key, a line without =, keys differing in case, an empty key, a second
// section named in other case, text after ], an unclosed header and no final line end; the "first
// change normalises" case shows what a rewrite makes of it.
const std::string kMessy =
    "top=1\r\n; comment\r\n\r\n\r\n  [ Sp ] \r\n  k1  =  v1  \r\nnoeq\r\n\r\n[S]\r\nA=1\r\na=2\r\n"
    "=empty\r\n\r\n; trailing comment\r\n\r\n[s]\r\nB=3\r\n[T]x\r\ny=1\r\n[U\r\nz=2";

// expected is what comes before the NUL padding; the check pads it with NULs to capacity and takes
// its length as the count.
struct ReadCase {
  const char* name;
  std::optional<std::string> file;  // nullopt: no file in an existing folder
  std::string section, key, defaultValue;
  Pos capacity;
  std::string expected;  // the text before the NULs
};

// Title lists as a refill writes them: duplicate keys, keys differing in case,
// keys with "=", blanks, quotes, Japanese titles, and entries that are refused.
std::vector<std::pair<Text, Text>> GeneratedTitles(std::mt19937& random, int count) {
  // Keys that stress matching: case twins, an = inside, blanks around or an empty key, a two-byte
  // character whose trail byte is a backslash, keys that begin with [, and one with LF that must
  // be refused.
  const std::vector<std::string> keys = {"1234567890", "abc",      "ABC", "a=b", " k ", "",
                                         "k  ",        "\x83\x5c", "x",   "[x",  "[y]", "k\n"};
  // Titles with blanks to strip, quotes, an =, the empty value, and a CR that gets the write
  // refused.
  const std::vector<std::string> titles = {
      "title", "  spaced  ", "\"quoted\"", "\x95\x5c\x8e\xa6 (1)", "x=y", "", "\x81\x40", "t\r"};
  std::vector<std::pair<Text, Text>> entries;
  for (int i = 0; i < count; ++i) {
    std::string key = keys[random() % keys.size()];
    // Half the keys get a numeric suffix below 20, so repeats within one list are common but not
    // universal.
    if (random() % 2) key += std::to_string(random() % 20);
    entries.emplace_back(T(key), T(titles[random() % titles.size()]));
  }
  return entries;
}

}  // namespace

// Each case gets its own file; the puts go through the store one by one and the file they leave is
// compared byte for byte with expected, where nullopt means that no file may exist.
void ProfileTest::WritesLeaveTheFileOfTheProfileFunctions(ProfileStore& store) {
  const std::vector<WriteCase> cases = {
      {"new file", std::nullopt, {{"S", "Key", "value"}}, "[S]\r\nKey=value\r\n"},
      {"new section at the end, no blank line",
       "[S]\r\nKey=value\r\n",
       {{"sec2", "k", "  spaced  "}},
       "[S]\r\nKey=value\r\n[sec2]\r\nk=spaced  \r\n"},
      {"the next write rereads: blanks of the earlier value gone",
       "[S]\r\nKey=value\r\n[sec2]\r\nk=spaced  \r\n",
       {{"S", "KEY", "v2"}},
       "[S]\r\nKey=v2\r\n[sec2]\r\nk=spaced\r\n"},
      {"names matched stripped of blanks, a new key keeps its trailing ones",
       "[S]\r\nk=v\r\n",
       {{"  s  ", "  new key  ", "v3"}},
       "[S]\r\nk=v\r\nnew key  =v3\r\n"},
      {"key with =: stored whole, read back as the part before it",
       std::nullopt,
       {{"S", "a=b", "v"}, {"S", "a=b", "w"}, {"S", "a", "x"}},
       "[S]\r\na=x\r\na=b=w\r\n"},
      {"first change normalises the whole file",
       kMessy,
       {{"S", "new", "n"}},
       "top=1\r\n; comment\r\n[Sp]\r\nk1=v1\r\nnoeq\r\n[S]\r\nA=1\r\na=2\r\n=empty\r\n"
       "; trailing comment\r\nnew=n\r\n[s]\r\nB=3\r\n[T]\r\ny=1\r\n[U\r\nz=2\r\n"},
      {"same value again: file not written", kMessy, {{"S", "a", "1"}}, kMessy},
      {"line without = gets a value",
       "[Sp]\r\nnoeq\r\n",
       {{"Sp", "noeq", "val"}},
       "[Sp]\r\nnoeq=val\r\n"},
      {"empty or blank section: the part above the first header",
       "[S]\r\nk=1\r\n",
       {{"", "k", "v"}, {" ", "k2", "w"}},
       "k=v\r\nk2=w\r\n[S]\r\nk=1\r\n"},
      {"empty key is a name like any other",
       std::nullopt,
       {{"S", "", "ev"}, {"S", "  ", "ev2"}},
       "[S]\r\n=ev2\r\n"},
      {"blanks: tab, VT, FF, ^Z, space; not the ideographic space",
       std::nullopt,
       {{"S", "k1", "\t\x1a\x0b\x0cv"}, {"S", "\x81\x40k2", "\x81\x40v\x81\x40"}},
       "[S]\r\nk1=v\r\n\x81\x40k2=\x81\x40v\x81\x40\r\n"},
      {"NUL ends a text", std::nullopt, {{"S", "k", "a\0b"s}}, "[S]\r\nk=a\r\n"},
      {"CR or LF anywhere: nothing written",
       std::nullopt,
       {{"S", "c1", "a\r\nb=c"}, {"S", "c2", "a\rb"}, {"X\nY", "c3", "v"}, {"S", "k\n", "v"}},
       std::nullopt},
      {"CR or LF: existing file untouched",
       "[S]\r\nk=1\r\n",
       {{"S", "k", "\n2"}, {"S", "\rk", "2"}},
       "[S]\r\nk=1\r\n"},
      {"key line that would read as a header: nothing written",
       "[S]\r\nk=1\r\n",
       {{"S", "[x]", "v"}, {"S", " [x", "y]"}, {"T", "[T]", "1"}},
       "[S]\r\nk=1\r\n"},
      {"key starting with [ without ]: an ordinary key",
       std::nullopt,
       {{"S", "[x", "1"}},
       "[S]\r\n[x=1\r\n"},
      {"header: name up to the last ], text after it dropped",
       "[a]b]c\r\nk=1\r\n[x=1\r\n",
       {{"a]b", "k", "\"q\""}},
       "[a]b]\r\nk=\"q\"\r\n[x=1\r\n"},
      {"header blanks stripped; nameless headers are no headers",
       "[\t a b \x1a]junk\r\nk=1\r\n[]\r\ne=2\r\n[ ]\r\nf=3\r\n\r\n\n\r\n  ;c  \r\nlast=\t\"x\"\t",
       {{"", "top", "t"}},
       "top=t\r\n[a b]\r\nk=1\r\ne=2\r\nf=3\r\n;c\r\nlast=\"x\"\r\n"},
      {"LF and CR each end a line",
       "[S]\nk=1\nj=2\rm=3\n",
       {{"S", "k", "5"}},
       "[S]\r\nk=5\r\nj=2\r\nm=3\r\n"},
      {"new section keeps trailing blanks until the next write",
       std::nullopt,
       {{"  New  ", "k", "v"}},
       "[New  ]\r\nk=v\r\n"},
      {"then normalised", "[New  ]\r\nk=v\r\n", {{"New", "k2", "v"}}, "[New]\r\nk=v\r\nk2=v\r\n"},
      {"code page 932: full-width letters are not folded, trail bytes [ ] \\ are no marks",
       std::nullopt,
       {{"\x94\xc2", "\x83\x5c", "\x95\x5c\x8e\xa6"},
        {"\x94\xc2", "\x82\x60", "1"},
        {"\x94\xc2", "\x82\x81", "2"},
        {"\x94\xc2", "\x81\x5b]", "3"},
        {"\x94\xc2", "A", "4"},
        {"\x94\xc2", "a", "5"}},
       "[\x94\xc2]\r\n\x83\x5c=\x95\x5c\x8e\xa6\r\n\x82\x60=1\r\n\x82\x81=2\r\n\x81\x5b]=3\r\n"
       "A=5\r\n"},
      {"undecodable bytes elsewhere come back as the middle dot",
       "[S]\r\nbad=x\x81",
       {{"S", "k", "v"}},
       "[S]\r\nbad=x\x81\x45\r\nk=v\r\n"},
  };
  // A file of its own for each case: the Windows functions may keep a file
  // they read in memory.
  int index = 0;
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "case" + std::to_string(index++) + ".ini";
    // Without initial the folder holds no such file, so the first accepted put must create it.
    if (c.initial) Write(name, *c.initial);
    for (const Put& put : c.puts)
      store.PutProfileText(File(name), T(put.section), T(put.key), T(put.value));
    // A case whose puts are all refused, such as the CR or LF one, expects no file at all.
    EXPECT_EQ(Content(name), c.expected);
  }
}

// One file covers the read rules: a duplicate [sec] after [Sec] that is never reached, quoted and
// half-quoted values, keys with = or none, case twins and a full-width key, each case read from a
// file of its own.
void ProfileTest::ReadsGiveTheValueOrTheDefaultCutToCapacity(ProfileStore& store) {
  const std::string file =
      "top=0\r\n[Sec]\r\nKey=value\r\nq=\"quoted\"\r\nq2='a'\r\nq3=\"\r\nq4=\"abc'\r\nq5=\"\"\r\n"
      "a=b=v\r\nnoeq\r\n=empty\r\nA=1\r\na=2\r\n\x82\x60=fw\r\nj=\x82\xa0\x82\xa2\x82\xa4\r\n"
      "[sec]\r\nB=3\r\n";
  // With capacity 256 a 300-character value comes back as 255 characters, one slot left for the
  // NUL.
  const std::string long300(300, 'x');
  const std::vector<ReadCase> cases = {
      {"value", file, "Sec", "Key", "d", 100, "value"},
      {"section and key ignoring ASCII case", file, "SEC", "kEY", "d", 100, "value"},
      {"query names stripped of blanks", file, " \tSec ", " Key\x1a", "d", 100, "value"},
      {"missing key: default", file, "Sec", "nokey", "def", 100, "def"},
      {"missing section: default", file, "none", "Key", "def", 100, "def"},
      {"second section of the same name is never found", file, "sec", "B", "d", 100, "d"},
      {"first of two keys of the same name", file, "Sec", "a", "d", 100, "b=v"},
      {"key with = is not found", file, "Sec", "a=b", "d", 100, "d"},
      {"line without =: default", file, "Sec", "noeq", "d", 100, "d"},
      {"empty key finds =value", file, "Sec", "", "d", 100, "empty"},
      {"empty section: the part above the first header", file, "", "top", "d", 100, "0"},
      {"full-width letters not folded", file, "Sec", "\x82\x81", "d", 100, "d"},
      {"full-width letter itself", file, "Sec", "\x82\x60", "d", 100, "fw"},
      {"quotes removed", file, "Sec", "q", "d", 100, "quoted"},
      {"single quotes removed", file, "Sec", "q2", "d", 100, "a"},
      {"a lone quote stays", file, "Sec", "q3", "d", 100, "\""},
      {"unmatched quotes stay", file, "Sec", "q4", "d", 100, "\"abc'"},
      {"empty quotes: empty", file, "Sec", "q5", "d", 100, ""},
      {"default: trailing spaces removed", file, "Sec", "x", "def   ", 100, "def"},
      {"default: first character kept", file, "Sec", "x", "   ", 100, " "},
      {"default: leading spaces kept", file, "Sec", "x", " a", 100, " a"},
      {"default: only spaces removed", file, "Sec", "x", "d\t", 100, "d\t"},
      {"default: quotes removed", file, "Sec", "x", "'q' ", 100, "q"},
      {"no file: default, quotes removed", std::nullopt, "Sec", "x", "\"q\" ", 100, "q"},
      {"value cut to capacity - 1", file, "Sec", "Key", "d", 4, "val"},
      {"quoted value: quotes removed, then cut", file, "Sec", "q", "d", 7, "quoted"},
      {"capacity 1: empty", file, "Sec", "Key", "d", 1, ""},
      {"default cut to capacity - 1", file, "Sec", "x", "abcdefgh", 4, "abc"},
      {"capacity counts characters", file, "Sec", "j", "d", 3, "\x82\xa0\x82\xa2"},
      {"300 characters with capacity 256: 255", "[S]\r\nk=" + long300 + "\r\n", "S", "k", "", 256,
       long300.substr(0, 255)},
      {"absent key with the empty default", file, "Sec", "x", "", 256, ""},
  };
  int index = 0;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "read" + std::to_string(index++) + ".ini";
    if (c.file) Write(name, *c.file);
    const ProfileRead read =
        store.GetProfileText(File(name), T(c.section), T(c.key), T(c.defaultValue), c.capacity);
    Text expected = T(c.expected);
    // The count is taken before padding and is in characters: the j case expects two two-byte
    // characters at capacity 3, so count 2.
    const Pos count = static_cast<Pos>(expected.size());
    // For "value cut to capacity - 1": expected "val", count 3, buffer "val" plus one NUL to fill
    // capacity 4.
    expected.resize(static_cast<std::size_t>(c.capacity), kNul);
    EXPECT_EQ(read.buffer, expected);
    EXPECT_EQ(read.count, count);
  }
}

// A missing folder, a folder under the file's name and an empty name all fail to open; unlike a
// missing file in an existing folder, the read then hands back the default untouched, quotes kept.
void ProfileTest::FilesThatCannotBeOpenedGiveTheDefaultAsPassed(ProfileStore& store) {
  fs::create_directory(folder_ / "folder.ini");
  const std::vector<Text> files = {File("nofolder/x.ini"), File("folder.ini"), u""};
  for (const Text& file : files) {
    const ProfileRead read = store.GetProfileText(file, u"S", u"k", u"\"q\"", 5);
    // The three characters of "q" in quotes, then NULs up to capacity 5, with count 3.
    EXPECT_EQ(read.buffer, Text(u"\"q\"\0", 5));
    EXPECT_EQ(read.count, 3);
    store.PutProfileText(file, u"S", u"k", u"v");
  }
  // The puts into those paths must create nothing: only the folder made above remains.
  EXPECT_EQ(Names(), std::vector<std::string>{"folder.ini"});
}

// Capacity 0 leaves no room even for a NUL, so the buffer is empty and the count 0 though the key
// exists.
void ProfileTest::CapacityZeroGivesAnEmptyBuffer(ProfileStore& store) {
  Write("z.ini", "[S]\r\nk=v\r\n");
  const ProfileRead read = store.GetProfileText(File("z.ini"), u"S", u"k", u"", 0);
  EXPECT_EQ(read.buffer, Text());
  EXPECT_EQ(read.count, 0);
}

void ProfileTest::BatchLeavesTheFileOfTheWritesOneByOne(ProfileStore& store) {
  // A fixed seed makes every run draw the same entries.
  std::mt19937 random(20241212);
  const std::vector<std::optional<std::string>> starts = {
      std::nullopt, "[bbs]\r\nabc=old\r\n[other]\r\nk=1\r\n", kMessy};
  // Sixty rounds cycle the starts (no file, a file that already has [bbs], kMessy), use 1 to 40
  // entries, and every fifth round names the section BBS, differing from [bbs] only in case; round
  // 0, for instance, writes one entry under BBS into no file.
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const auto& start = starts[round % starts.size()];
    const std::vector<std::pair<Text, Text>> entries = GeneratedTitles(random, 1 + round % 40);
    const Text section = round % 5 == 0 ? u"BBS" : u"bbs";
    const std::string batch = "batch" + std::to_string(round) + ".dat";
    const std::string single = "single" + std::to_string(round) + ".dat";
    if (start) {
      Write(batch, *start);
      Write(single, *start);
    }
    store.PutProfileTexts(File(batch), section, entries);
    for (const auto& [key, value] : entries)
      store.PutProfileText(File(single), section, key, value);
    // The batch must leave the same bytes as the single puts, refused entries and repeated keys
    // included.
    EXPECT_EQ(Content(batch), Content(single));
  }
}

// A single put then a batch that changes k and adds j: the writes must leave only a.ini, with j
// after k.
void ProfileTest::WritesLeaveNoOtherFileBehind(ProfileStore& store) {
  store.PutProfileText(File("a.ini"), u"S", u"k", u"1");
  store.PutProfileTexts(File("a.ini"), u"S", {{u"k", u"2"}, {u"j", u"3"}});
  EXPECT_EQ(Names(), std::vector<std::string>{"a.ini"});
  EXPECT_EQ(Content("a.ini"), "[S]\r\nk=2\r\nj=3\r\n");
}

void ProfileTest::ReadOnlyFileStaysWhole(ProfileStore& store) {
  Write("ro.ini", "[S]\r\nk=1\r\n");
  // Write permission is removed for everyone, so both kinds of write must leave the file as it
  // was, with no other file beside it.
  fs::permissions(folder_ / "ro.ini",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  store.PutProfileText(File("ro.ini"), u"S", u"k", u"2");
  store.PutProfileTexts(File("ro.ini"), u"S", {{u"j", u"3"}});
  EXPECT_EQ(Content("ro.ini"), "[S]\r\nk=1\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"ro.ini"});
  // Reads still work on the read-only file: "1" padded with two NULs to capacity 3.
  EXPECT_EQ(store.GetProfileText(File("ro.ini"), u"S", u"k", u"", 3).buffer, Text(u"1\0\0", 3));
}

}  // namespace tallowen::testing
