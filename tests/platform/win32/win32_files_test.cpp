// The Win32 file layer beyond the shared cases (files_test.cpp): the
// separator, a file locked by another handle, and the ANSI code page.
#include "platform/win32/win32_files.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32_resources.h"
#include "tests/platform/files_test.h"
#include "tests/support/failure_of.h"

namespace tallowen {
namespace {

using testing::ErrorOf;
using testing::Mark;
using testing::Names;

class Win32FilesTest : public testing::FilesTest {};

// A file that another handle holds without sharing is not replaced, read or
// deleted.
TEST_F(Win32FilesTest, KeepsALockedFile) {
  EXPECT_EQ(files_.Separator(), u'\\');
  const Text page = PathOf(u"page.dat");
  world_->Put(page, "old", Mark::Plain);
  Handle lock(CreateFileW(std::wstring(page.begin(), page.end()).c_str(), GENERIC_READ, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(lock.Valid());
  const int write_code = ErrorOf([&] { files_.WriteBytes(page, "new"); });
  const int read_code = ErrorOf([&] { files_.ReadBytes(page); });
  const int delete_code = ErrorOf([&] { files_.Delete(page); });
  lock.Close();
  EXPECT_EQ(write_code, 70);
  EXPECT_EQ(read_code, 70);
  EXPECT_EQ(delete_code, 70);
  EXPECT_EQ(world_->Bytes(page), "old");
  EXPECT_EQ(FolderNames(), Names{"page.dat"});
}

struct AnsiCase {
  const char* name;
  std::string bytes;
  Text text;
};

// The system's ANSI code page is 932 here: raw bytes both ways.
TEST(Win32AnsiCodePage, ConvertsInCodePage932) {
  ASSERT_EQ(GetACP(), 932u) << "run Wine with a Japanese locale";
  Win32AnsiCodePage ansi;
  const AnsiCase both_ways[] = {
      {"empty", "", u""},
      {"kana, kanji, CR LF", "\x83\x65\x83\x58\x83\x67\x88\x9F\r\n",
       u"\u30C6\u30B9\u30C8\u4E9C\r\n"},
      {"half-width and 0x80", "\xB1\x80", u"\uFF71\u0080"},
      {"IBM rows", "\xFA\x40\xFA\x5C", u"\u2170\u7E8A"},
  };
  for (const AnsiCase& c : both_ways) {
    EXPECT_EQ(ansi.Decode(c.bytes), c.text) << c.name;
    EXPECT_EQ(ansi.Encode(c.text), c.bytes) << c.name;
  }
  EXPECT_EQ(ansi.Decode("\x81\x20\x81"), u"\u30FB\u30FB");
  EXPECT_EQ(ansi.Encode(u"\u301C\u00E9\U0001F600"), "?e??");
}

}  // namespace
}  // namespace tallowen
