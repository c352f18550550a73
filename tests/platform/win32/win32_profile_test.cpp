// The Windows store: the cases every store must pass (profile_cases.cpp), and
// against our own store the same generated operations through the Windows
// profile functions and through ours, each on its own file; every read and
// every resulting file must agree byte for byte. And a refill's batch of
// titles written at once into a deleted cache file must leave the file that
// the Windows calls one by one leave. Runs under Wine in code page 932.
#include "platform/win32/win32_profile.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/profile_file/profile_file.h"
#include "platform/win32/win32_resources.h"
#include "tests/platform/profile_test.h"

namespace tallowen {
namespace {

using namespace std::string_literals;
using testing::T;

// Picks by modulo of the generator's output, so a fixed seed gives the same picks on every run and
// a failing round can be reproduced.
template <typename Pool>
const auto& Pick(std::mt19937& random, const Pool& pool) {
  return pool[random() % pool.size()];
}

// Both stores are built on the fixture's ansi_. The tables below hold raw bytes whose meaning
// depends on that code page.
class Win32ProfileTest : public testing::ProfileTest {
 protected:
  // A failed ASSERT in SetUp stops the test before its body runs.
  void SetUp() override { ASSERT_EQ(GetACP(), 932u) << "run under a Japanese locale"; }

  ProfileFileStore ours_{ansi_};
  Win32ProfileStore windows_{ansi_};
};

// The cases every store must pass, against the Windows profile functions.
TEST_F(Win32ProfileTest, WritesLeaveTheFileOfTheProfileFunctions) {
  // Each of these tests forwards to a shared case from profile_test.h and runs it on the Windows
  // store.
  WritesLeaveTheFileOfTheProfileFunctions(windows_);
}
TEST_F(Win32ProfileTest, ReadsGiveTheValueOrTheDefaultCutToCapacity) {
  ReadsGiveTheValueOrTheDefaultCutToCapacity(windows_);
}
TEST_F(Win32ProfileTest, FilesThatCannotBeOpenedGiveTheDefaultAsPassed) {
  FilesThatCannotBeOpenedGiveTheDefaultAsPassed(windows_);
}
TEST_F(Win32ProfileTest, CapacityZeroGivesAnEmptyBuffer) {
  CapacityZeroGivesAnEmptyBuffer(windows_);
}
TEST_F(Win32ProfileTest, BatchLeavesTheFileOfTheWritesOneByOne) {
  BatchLeavesTheFileOfTheWritesOneByOne(windows_);
}
TEST_F(Win32ProfileTest, WritesLeaveNoOtherFileBehind) {
  WritesLeaveNoOtherFileBehind(windows_);
}
// Wine run by root, whom the system lets write any file, writes through the
// read-only attribute inside the profile functions.
TEST_F(Win32ProfileTest, ReadOnlyFileStaysWhole) {
  // This repeats the root probe of the file world on the fixture's folder, and skips the case
  // rather than fail it when the attribute is not enforced.
  Write("probe", "p");
  const std::wstring probe = (folder_ / "probe").wstring();
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY);
  const bool writes =
      Handle(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr))
          .Valid();
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(probe.c_str());
  if (writes) {
    GTEST_SKIP() << "the profile functions write read-only files here (Wine run as root); "
                    "run the tests as another user for this case";
  }
  ReadOnlyFileStaysWhole(windows_);
}

// A nullopt entry means no file exists at the start. The others mix CR LF with bare LF and CR,
// spaces around names, comments, blank lines, sections differing only in case, unclosed brackets
// and a last line with no line end.
const std::vector<std::optional<std::string>> kStartFiles = {
    std::nullopt,
    "[S]\r\nk=1\r\n",
    "top=1\r\n; comment\r\n\r\n\r\n  [ Sp ] \r\n  k1  =  v1  \r\nnoeq\r\n\r\n[S]\r\nA=1\r\na=2\r\n"
    "=empty\r\n\r\n; trailing comment\r\n\r\n[s]\r\nB=3\r\n[T]x\r\ny=1\r\n[U\r\nz=2",
    "[\t a b \x1a]junk\r\nk=1\r\n[]\r\ne=2\r\n[ ]\r\nf=3\r\n\r\n\n\r\n  ;c  \r\nlast=\t\"x\"\t",
    "[S]\nk=1\nj=2\rm=3\n",
    "[S]\r\nbad=x\x81",
    "[S]\r\nnoeq\r\n;c\r\nq=\"abcdef\"\r\n[a]b]c\r\n[x=1\r\n",
};
const std::vector<std::string> kSections = {
    "S", "s", " S ", "Sec", "", " ", "a]b", "New  ", "\x82\x60\x82\x61", "\x83\x5c", "[x", "X\nY"};
const std::vector<std::string> kKeys = {
    "k",        "K",  " k ", "a=b", "a",   "",     "k  ", "\x81\x5b", "\x95\x5c", "\x82\x60",
    "\x82\x81", ";c", "[x",  "[x]", "k\r", "noeq", "A",   "a = b",    "q",        "\t\x1a"};
// The 300-character value is longer than every capacity but 1024, so reads of it are cut. The s
// suffix on "a\0b"s keeps the embedded zero in the string.
const std::vector<std::string> kValues = {"v",
                                          "  v  ",
                                          "\"q\"",
                                          "'a'",
                                          "\"",
                                          "",
                                          "x=y",
                                          "\x95\x5c\x8e\xa6",
                                          "v\t",
                                          "a\nb",
                                          std::string(300, 'x'),
                                          "\"abcdef\"",
                                          "\t\x1a v",
                                          "\x81\x40v\x81\x40",
                                          "a\0b"s,
                                          "]"};
const std::vector<std::string> kDefaults = {
    "", "d", "def   ", "   ", "\"q\"", "'q' ", "abcdefgh", "\x82\xa0\x82\xa2\x82\xa4", "\"a\0\""s};
// The small capacities sit around the lengths of the short defaults, so reads that cut and reads
// that fit both occur.
const std::vector<Pos> kCapacities = {0, 1, 2, 3, 4, 7, 8, 256, 1024};

// A fixed seed makes every run the same: 120 rounds of 25 steps each. Round r starts from
// kStartFiles[r % 7], so round 8 starts from the second entry.
TEST_F(Win32ProfileTest, GeneratedOperationsGiveTheSameReadsAndFiles) {
  std::mt19937 random(932);
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Fresh names each round: no file the Windows functions may still hold in memory.
    const std::string ours = "ours" + std::to_string(round) + ".ini";
    const std::string windows = "windows" + std::to_string(round) + ".ini";
    if (const auto& start = kStartFiles[round % kStartFiles.size()]) {
      Write(ours, *start);
      Write(windows, *start);
    }
    for (int step = 0; step < 25; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      // The section is picked once, before the switch, so both stores receive exactly the same
      // arguments on every step.
      const Text section = T(Pick(random, kSections));
      // Of the eight results, three write one entry, three read, one writes a batch and one
      // deletes both files.
      switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
          const Text key = T(Pick(random, kKeys));
          const Text value = T(Pick(random, kValues));
          ours_.PutProfileText(File(ours), section, key, value);
          windows_.PutProfileText(File(windows), section, key, value);
          break;
        }
        case 3:
        case 4:
        case 5: {
          const Text key = T(Pick(random, kKeys));
          const Text defaultValue = T(Pick(random, kDefaults));
          const Pos capacity = Pick(random, kCapacities);
          const ProfileRead a =
              ours_.GetProfileText(File(ours), section, key, defaultValue, capacity);
          const ProfileRead b =
              windows_.GetProfileText(File(windows), section, key, defaultValue, capacity);
          EXPECT_EQ(a.buffer, b.buffer);
          EXPECT_EQ(a.count, b.count);
          break;
        }
        case 6: {
          std::vector<std::pair<Text, Text>> entries;
          // Each batch holds 1 to 6 entries, picked from the same key and value tables as the
          // single writes.
          for (int n = 1 + random() % 6; n > 0; --n)
            entries.emplace_back(T(Pick(random, kKeys)), T(Pick(random, kValues)));
          ours_.PutProfileTexts(File(ours), section, entries);
          windows_.PutProfileTexts(File(windows), section, entries);
          break;
        }
        case 7:
          Remove(ours);
          // Deleting a file that does not exist yet counts as done, so this step may come before
          // any write.
          ASSERT_TRUE(DeleteFileW(reinterpret_cast<const wchar_t*>(File(windows).c_str())) ||
                      GetLastError() == ERROR_FILE_NOT_FOUND);
          break;
      }
      // The files are compared after every step, so a failure names the first step at which the
      // two stores diverged; two missing files compare equal.
      ASSERT_EQ(Content(ours), Content(windows));
    }
  }
}

// A board's thread list as a refill stores it: thread keys with duplicates,
// keys differing only in case, "=" in keys, blanks, quotes, Japanese titles,
// and lines that are refused.
std::vector<std::pair<Text, Text>> GeneratedTitles(std::mt19937& random, int count) {
  // Keys and titles include duplicates, case variants, blanks, quotes and entries that the stores
  // refuse.
  const std::vector<std::string> keys = {"1234567",  "abc",          "ABC", "a=b",
                                         " k ",      "k  ",          "",    "x y",
                                         "\x83\x5c", "\x82\x60\x82", "[z",  "k\n"};
  const std::vector<std::string> titles = {"\x83\x58\x83\x8c\x83\x62\x83\x68",
                                           "  \x95\x5c\x8e\xa6  ",
                                           "\"quoted\"",
                                           "a=b",
                                           "\x81\x40\x82\xa0",
                                           "",
                                           "title (1)",
                                           "tab\t",
                                           "bad\r"};
  std::vector<std::pair<Text, Text>> entries;
  for (int i = 0; i < count; ++i) {
    std::string key = Pick(random, keys);
    // Three picks in four get a numeric suffix from 0 to count/2. For example, count 8 gives
    // suffixes 0 to 4, so repeated keys are likely. When count is 1, every suffix is "0".
    if (random() % 4) key += std::to_string(random() % (count / 2 + 1));
    entries.emplace_back(T(key), T(Pick(random, titles)));
  }
  return entries;
}

// The ten sizes run twice, making 20 rounds. Each file name is new in its round, so every write
// goes into a file that does not exist. The one-by-one Windows file is the expected result for
// both batches.
TEST_F(Win32ProfileTest, BatchIntoADeletedCacheLeavesTheFileOfTheWritesOneByOne) {
  std::mt19937 random(1000);
  const std::vector<int> sizes = {1, 2, 3, 5, 8, 13, 40, 100, 300, 1000};
  for (std::size_t round = 0; round < sizes.size() * 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<std::pair<Text, Text>> entries =
        GeneratedTitles(random, sizes[round % sizes.size()]);
    // The section cycles with round % 3: round 0 uses the byte section, round 1 "news" and round 2
    // " Bbs ".
    const Text section = round % 3 == 0 ? T("\x94\xc2") : round % 3 == 1 ? u"news" : u" Bbs ";
    const std::string batch = "batch" + std::to_string(round) + ".dat";
    const std::string single = "single" + std::to_string(round) + ".dat";
    const std::string ours = "ours" + std::to_string(round) + ".dat";
    windows_.PutProfileTexts(File(batch), section, entries);
    for (const auto& [key, value] : entries)
      windows_.PutProfileText(File(single), section, key, value);
    ours_.PutProfileTexts(File(ours), section, entries);
    const std::optional<std::string> expected = Content(single);
    EXPECT_EQ(Content(batch), expected);
    EXPECT_EQ(Content(ours), expected);
  }
}

// The old file already holds a "news" section with two keys and a following "other" section.
// Batches of 20, 50, up to 170 entries go into "news", and the Windows batch file is compared
// directly with ours.
TEST_F(Win32ProfileTest, BatchIntoACacheThatWasNotDeletedAddsToIt) {
  std::mt19937 random(53);
  const std::string old = "[news]\r\nabc=old\r\n1234567=\x8c\xc3\r\n[other]\r\nk=1\r\n";
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<std::pair<Text, Text>> entries = GeneratedTitles(random, 20 + 30 * round);
    const std::string batch = "batch" + std::to_string(round) + ".dat";
    const std::string ours = "ours" + std::to_string(round) + ".dat";
    Write(batch, old);
    Write(ours, old);
    windows_.PutProfileTexts(File(batch), u"news", entries);
    ours_.PutProfileTexts(File(ours), u"news", entries);
    EXPECT_EQ(Content(batch), Content(ours));
  }
}

}  // namespace
}  // namespace tallowen
