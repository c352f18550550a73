// The POSIX file layer beyond the shared cases (files_test.cpp): the
// permissions it gives and keeps, a full disk, a symbolic link, and the lock
// on a file being written.
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/posix/posix_temp_files.h"
#include "tests/platform/files_test.h"
#include "tests/support/failure_of.h"

namespace tallowen {
namespace {

using testing::ErrorOf;
using testing::Mark;
using testing::Names;

class PosixFilesTest : public testing::FilesTest {
 protected:
  std::string Native(TextView name) const { return ToUtf8(PathOf(name)); }
  mode_t Mode(TextView name) const {
    struct stat st;
    EXPECT_EQ(stat(Native(name).c_str(), &st), 0);
    return st.st_mode & 07777;
  }
};

// A new file gets what the umask leaves; a replaced one keeps its permissions;
// hidden alone gives the owner read and write back.
TEST_F(PosixFilesTest, GivesAndKeepsPermissions) {
  files_.WriteBytes(PathOf(u"page.dat"), "new");
  EXPECT_EQ(
      Mode(u"page.dat"), 0666 & ~[] {
        const mode_t mask = umask(0);
        umask(mask);
        return mask;
      }());
  ASSERT_EQ(chmod(Native(u"page.dat").c_str(), 0640), 0);
  files_.WriteBytes(PathOf(u"page.dat"), "ab");
  EXPECT_EQ(Mode(u"page.dat"), 0640u);

  world_->Put(PathOf(u"cache.dat"), "old", Mark::Plain);
  ASSERT_EQ(chmod(Native(u"cache.dat").c_str(), 0444), 0);
  files_.SetHiddenOnly(PathOf(u"cache.dat"));
  EXPECT_EQ(Mode(u"cache.dat"), 0644u);
}

// A write that runs out of room (here: past the process's file size limit)
// fails with DiskFull, leaves the old content whole and no temporary file.
TEST_F(PosixFilesTest, KeepsTheOldContentWhenTheDiskIsFull) {
  world_->Put(PathOf(u"page.dat"), "old content", Mark::Plain);
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int code =
      ErrorOf([&] { files_.WriteBytes(PathOf(u"page.dat"), std::string(10000, 'x')); });
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(code, 61);
  EXPECT_EQ(world_->Bytes(PathOf(u"page.dat")), "old content");
  EXPECT_EQ(FolderNames(), Names{"page.dat"});
}

TEST_F(PosixFilesTest, RewritesTheFileBehindASymbolicLink) {
  world_->Put(PathOf(u"real.dat"), "old", Mark::Plain);
  ASSERT_EQ(symlink("real.dat", Native(u"link.dat").c_str()), 0);
  files_.WriteBytes(PathOf(u"link.dat"), "new");
  EXPECT_EQ(world_->Bytes(PathOf(u"real.dat")), "new");
  char target[16] = {};
  ASSERT_EQ(readlink(Native(u"link.dat").c_str(), target, sizeof target - 1), 8);
  EXPECT_EQ(std::string(target), "real.dat");
  EXPECT_EQ(FolderNames(), (Names{"link.dat", "real.dat"}));
}

// A folder that cannot be flushed after the rename fails the write (the file
// holds the new content, which a power loss may still take), unless the file
// system does not offer the flush at all.
TEST_F(PosixFilesTest, FailsAWriteWhoseFolderCannotBeFlushed) {
  struct Case {
    int error;
    int code;  // of the write's failure; 0: it succeeds
  };
  const Case cases[] = {{EIO, 75},    {ENOSPC, 61}, {EDQUOT, 61}, {EINVAL, 0},
                        {ENOTSUP, 0}, {ENOSYS, 0},  {EBADF, 0}};
  static int injected = 0;
  const auto saved = posix_file_calls::FsyncFolder;
  posix_file_calls::FsyncFolder = [](int) {
    errno = injected;
    return -1;
  };
  for (const Case& c : cases) {
    injected = c.error;
    EXPECT_EQ(ErrorOf([&] { files_.WriteBytes(PathOf(u"page.dat"), "new"); }), c.code)
        << std::strerror(c.error);
    EXPECT_EQ(world_->Bytes(PathOf(u"page.dat")), "new");
    EXPECT_EQ(FolderNames(), Names{"page.dat"});
    world_->Put(PathOf(u"page.dat"), "old", Mark::Plain);
  }
  posix_file_calls::FsyncFolder = saved;
}

// The temporary file is locked from its creation until its rename, as the
// removal of abandoned ones by other runs needs: looked at while it is
// flushed, it cannot be locked for removal (opened as the removal opens it).
TEST_F(PosixFilesTest, HoldsItsTemporaryFileLockedUntilTheRename) {
  world_->Put(PathOf(u"page.dat"), "old", Mark::Plain);
  static std::string folder;
  static std::vector<std::string> seen;  // "NAME: what a lock for removal met"
  folder = Native(u"");
  seen.clear();
  const auto saved = posix_file_calls::FsyncFile;
  posix_file_calls::FsyncFile = [](int fd) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name == "page.dat") continue;
      const int other = open(entry.path().c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      const bool locked = other >= 0 && flock(other, LOCK_EX | LOCK_NB) == 0;
      seen.push_back(name + ": " + (locked ? "free" : std::strerror(errno)));
      if (other >= 0) close(other);
    }
    return fsync(fd);
  };
  files_.WriteBytes(PathOf(u"page.dat"), "new");
  posix_file_calls::FsyncFile = saved;
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(IsTemporaryFileName(seen[0].substr(0, seen[0].find(':')))) << seen[0];
  EXPECT_EQ(seen[0].substr(seen[0].find(':')), std::string(": ") + std::strerror(EWOULDBLOCK));
  EXPECT_EQ(world_->Bytes(PathOf(u"page.dat")), "new");
  EXPECT_EQ(FolderNames(), Names{"page.dat"});
}

// Names are bytes: whatever is not UTF-8 comes back byte for byte, and UTF-8
// reads as the text it is.
TEST(PosixPathTest, CarriesEveryByteOfAName) {
  const std::string names[] = {
      "plain.dat",
      "\x83\x65\x83\x58\x83\x67.dat",              // Shift_JIS
      "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.dat",  // UTF-8
      "\xF0\x9F\x98\x80\x80.dat",                  // a character beyond 16 bits, then a stray byte
      "\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80\xE3\x83",  // overlong, surrogate, too large, cut
      "\xFF\xFE\x80",
  };
  for (const std::string& name : names) EXPECT_EQ(PathBytes(PathText(name)), name) << name;
  EXPECT_EQ(PathText("\xE3\x83\x86.dat"), u"\u30C6.dat");
  EXPECT_EQ(PathText("\x83\x65"), Text({char16_t{0xDC83}, u'e'}));
}

TEST_F(PosixFilesTest, ReadsAndWritesAFileNamedInShiftJis) {
  const std::string name = "\x83\x65\x83\x58\x83\x67.dat";
  const Text path = JoinPath(files_, folder_, PathText(name));
  files_.WriteBytes(path, "page");
  EXPECT_EQ(files_.FileLength(path), 4);
  EXPECT_EQ(files_.ReadBytes(path), "page");
  EXPECT_EQ(FolderNames(), Names{name});
}

}  // namespace
}  // namespace tallowen
