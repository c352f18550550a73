// The file layer (platform/files.h) on a scratch folder, the same cases over
// the file world of each build (the POSIX stand-in natively, the Win32 layer
// under Wine): whole-file reading and safe replacing, names in their own
// characters, the failures Windows gives (missing, a folder, a cut path,
// read-only), hidden alone, and no temporary file left behind.
#include <gtest/gtest.h>

#include <string>

#include "board/failure.h"
#include "tests/platform/files_test.h"
#include "tests/support/failure_of.h"

namespace tallowen {
namespace {

using testing::ErrorOf;
using testing::FilesTest;
using testing::Mark;
using testing::Names;

TEST_F(FilesTest, WritesAndReadsWholeFilesByteForByte) {
  using namespace std::string_literals;
  const std::string bytes = "\x83\x65\x83\x58\x83\x67\r\n\0\x80\xFF"s;
  files_.WriteBytes(PathOf(u"page.dat"), bytes);
  EXPECT_EQ(world_->Bytes(PathOf(u"page.dat")), bytes);
  EXPECT_EQ(files_.FileLength(PathOf(u"page.dat")), 11);
  EXPECT_EQ(files_.ReadBytes(PathOf(u"page.dat")), bytes);
  EXPECT_TRUE(files_.Exists(PathOf(u"page.dat")));
  EXPECT_TRUE(world_->HasMark(PathOf(u"page.dat"), Mark::Plain));

  // A shorter content replaces the whole file.
  files_.WriteBytes(PathOf(u"page.dat"), "ab");
  EXPECT_EQ(world_->Bytes(PathOf(u"page.dat")), "ab");
  files_.WriteBytes(PathOf(u"page.dat"), "");
  EXPECT_EQ(files_.ReadBytes(PathOf(u"page.dat")), "");
  EXPECT_EQ(files_.FileLength(PathOf(u"page.dat")), 0);
  EXPECT_EQ(FolderNames(), Names{"page.dat"});
}

TEST_F(FilesTest, NamesFilesInTheirOwnCharacters) {
  const Text path = PathOf(u"\u30B9\u30EC\u30C3\u30C9.dat");
  files_.WriteBytes(path, "x");
  EXPECT_EQ(FolderNames(), Names{"\xE3\x82\xB9\xE3\x83\xAC\xE3\x83\x83\xE3\x83\x89.dat"});
  EXPECT_EQ(files_.ReadBytes(path), "x");
}

TEST_F(FilesTest, FailsOnMissingFilesWithFileNotFound) {
  const Text missing = PathOf(u"missing.dat");
  const Text belowAFile = JoinPath(files_, PathOf(u"plain"), u"missing.dat");
  const Text inAMissingFolder = JoinPath(files_, PathOf(u"no"), u"such.dat");
  world_->Put(PathOf(u"plain"), "p", Mark::Plain);
  EXPECT_FALSE(files_.Exists(missing));
  EXPECT_FALSE(files_.Exists(belowAFile));
  EXPECT_FALSE(files_.Exists(inAMissingFolder));
  EXPECT_EQ(ErrorOf([&] { files_.FileLength(missing); }), 53);
  EXPECT_EQ(ErrorOf([&] { files_.ReadBytes(missing); }), 53);
  EXPECT_EQ(ErrorOf([&] { files_.Delete(missing); }), 53);
  EXPECT_EQ(ErrorOf([&] { files_.SetHiddenOnly(missing); }), 53);
  EXPECT_EQ(ErrorOf([&] { files_.WriteBytes(inAMissingFolder, "x"); }), 53);
  EXPECT_EQ(FolderNames(), Names{"plain"});
}

TEST_F(FilesTest, TreatsAFolderAsNoFile) {
  EXPECT_EQ(ErrorOf([&] { files_.FileLength(folder_); }), 53);
  EXPECT_EQ(ErrorOf([&] { files_.ReadBytes(folder_); }), 75);
  EXPECT_EQ(ErrorOf([&] { files_.WriteBytes(folder_, "x"); }), 75);
  EXPECT_EQ(ErrorOf([&] { files_.Delete(folder_); }), 75);
  EXPECT_TRUE(files_.Exists(folder_));
}

TEST_F(FilesTest, RefusesAPathWithNul) {
  using namespace std::string_literals;
  world_->Put(PathOf(u"a"), "kept", Mark::Plain);
  const Text cut = PathOf(u"a") + u"\0b"s;
  EXPECT_EQ(ErrorOf([&] { files_.WriteBytes(cut, "x"); }), 52);
  EXPECT_EQ(ErrorOf([&] { files_.Delete(cut); }), 52);
  EXPECT_TRUE(files_.Exists(cut));
  EXPECT_EQ(world_->Bytes(PathOf(u"a")), "kept");
}

// A read-only file is neither replaced nor deleted; setting hidden alone clears
// read-only, after which both work and the file stays hidden.
TEST_F(FilesTest, KeepsAReadOnlyFileUntilHiddenOnlyIsSet) {
  const Text cache = PathOf(u"cache.dat");
  world_->Put(cache, "old", Mark::ReadOnly);
  EXPECT_EQ(ErrorOf([&] { files_.WriteBytes(cache, "new"); }), 70);
  EXPECT_EQ(ErrorOf([&] { files_.Delete(cache); }), 70);
  EXPECT_EQ(world_->Bytes(cache), "old");
  EXPECT_EQ(FolderNames(), Names{"cache.dat"});

  files_.SetHiddenOnly(cache);
  EXPECT_TRUE(world_->HasMark(cache, Mark::Hidden));
  EXPECT_TRUE(files_.Exists(cache));
  EXPECT_EQ(files_.FileLength(cache), 3);
  files_.WriteBytes(cache, "new");
  EXPECT_EQ(files_.ReadBytes(cache), "new");
  EXPECT_TRUE(world_->HasMark(cache, Mark::Hidden));
  files_.Delete(cache);
  EXPECT_FALSE(files_.Exists(cache));
  EXPECT_EQ(FolderNames(), Names{});
}

TEST_F(FilesTest, SeesDotFiles) {
  world_->Put(PathOf(u".hidden"), "h", Mark::Plain);
  EXPECT_TRUE(files_.Exists(PathOf(u".hidden")));
  files_.Delete(PathOf(u".hidden"));
  EXPECT_FALSE(files_.Exists(PathOf(u".hidden")));
}

}  // namespace
}  // namespace tallowen
