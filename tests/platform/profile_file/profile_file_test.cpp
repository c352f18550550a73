// Profile files kept by our own code: the cases every store must pass
// (profile_cases.cpp), and failed writes in a read-only folder, on a full
// disk and through a symbolic link that leave the old file whole, and the
// copy it keeps of what it read, which every change of the file must end.
#include "platform/profile_file/profile_file.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/profile_test.h"

namespace tallowen {
namespace {

namespace fs = std::filesystem;

class ProfileFileTest : public testing::ProfileTest {
 protected:
  ProfileFileStore store_{ansi_};
};

TEST_F(ProfileFileTest, WritesLeaveTheFileOfTheProfileFunctions) {
  WritesLeaveTheFileOfTheProfileFunctions(store_);
}
TEST_F(ProfileFileTest, ReadsGiveTheValueOrTheDefaultCutToCapacity) {
  ReadsGiveTheValueOrTheDefaultCutToCapacity(store_);
}
TEST_F(ProfileFileTest, FilesThatCannotBeOpenedGiveTheDefaultAsPassed) {
  FilesThatCannotBeOpenedGiveTheDefaultAsPassed(store_);
}
TEST_F(ProfileFileTest, CapacityZeroGivesAnEmptyBuffer) {
  CapacityZeroGivesAnEmptyBuffer(store_);
}
TEST_F(ProfileFileTest, BatchLeavesTheFileOfTheWritesOneByOne) {
  BatchLeavesTheFileOfTheWritesOneByOne(store_);
}
TEST_F(ProfileFileTest, WritesLeaveNoOtherFileBehind) {
  WritesLeaveNoOtherFileBehind(store_);
}

// A store keeps what it read of a file while the file stays as it was: every
// change must still show at once, however it was made and however soon.
TEST_F(ProfileFileTest, ReadsAndWritesSeeEveryChangeOfTheFile) {
  const auto read = [&](ProfileFileStore& store) {
    return Text(ValueUpToNul(store.GetProfileText(File("s.ini"), u"S", u"k", u"none", 16)));
  };
  ProfileFileStore other{ansi_};
  Write("s.ini", "[S]\r\nk=1\r\n");
  EXPECT_EQ(read(store_), u"1");
  Write("s.ini", "[S]\r\nk=2\r\n");  // in place, the same size
  EXPECT_EQ(read(store_), u"2");
  Write("s.new", "[S]\r\nk=3\r\n");
  fs::rename(folder_ / "s.new", folder_ / "s.ini");  // another file, the same size
  EXPECT_EQ(read(store_), u"3");
  other.PutProfileText(File("s.ini"), u"S", u"k", u"4");  // another store
  EXPECT_EQ(read(store_), u"4");
  fs::remove(folder_ / "s.ini");
  EXPECT_EQ(read(store_), u"none");

  // A write that the kept copy says changes nothing must still be made when the
  // file has changed since.
  Write("s.ini", "[S]\r\nk=5\r\n");
  EXPECT_EQ(read(store_), u"5");
  Write("s.ini", "[S]\r\nk=6\r\n");
  store_.PutProfileText(File("s.ini"), u"S", u"k", u"5");
  EXPECT_EQ(Content("s.ini"), "[S]\r\nk=5\r\n");

  // One that changes nothing leaves the file as it stands, unnormalised.
  Write("s.ini", "[S]\r\n  k =  7\r\n\r\n");
  EXPECT_EQ(read(store_), u"7");
  store_.PutProfileTexts(File("s.ini"), u"S", {{u"k", u"7"}, {u"K", u"  7"}});
  EXPECT_EQ(Content("s.ini"), "[S]\r\n  k =  7\r\n\r\n");
}

TEST_F(ProfileFileTest, ReadOnlyFileStaysWhole) {
  ReadOnlyFileStaysWhole(store_);
}

TEST_F(ProfileFileTest, ReadOnlyFolderLeavesTheOldFileWhole) {
  Write("f.ini", "[S]\r\nk=1\r\n");
  fs::permissions(folder_,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  if (std::ofstream(folder_ / "probe")) {
    fs::remove(folder_ / "probe");
    GTEST_SKIP() << "this user may write in a read-only folder";
  }
  store_.PutProfileText(File("f.ini"), u"S", u"k", u"2");
  store_.PutProfileText(File("g.ini"), u"S", u"k", u"2");
  EXPECT_EQ(Content("f.ini"), "[S]\r\nk=1\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"f.ini"});
  EXPECT_EQ(store_.GetProfileText(File("f.ini"), u"S", u"k", u"", 3).buffer, Text(u"1\0\0", 3));
}

#if !defined(_WIN32)
TEST_F(ProfileFileTest, DiskFullLeavesTheOldFileWhole) {
  const std::string old = "[S]\r\nk=1\r\n";
  Write("full.ini", old);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  store_.PutProfileText(File("full.ini"), u"S", u"k", Text(5000, u'x'));
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(Content("full.ini"), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"full.ini"});
}
#endif

TEST_F(ProfileFileTest, WriteThroughASymbolicLinkKeepsTheLink) {
  Write("target.ini", "[S]\r\nk=1\r\n");
  std::error_code ec;
  fs::create_symlink(folder_ / "target.ini", folder_ / "link.ini", ec);
  if (ec) GTEST_SKIP() << "no symbolic links here";
  store_.PutProfileText(File("link.ini"), u"S", u"k", u"2");
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.ini"));
  EXPECT_EQ(Content("target.ini"), "[S]\r\nk=2\r\n");
}

}  // namespace
}  // namespace tallowen
