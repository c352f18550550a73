// The POSIX file system layer on a scratch folder: whole-file reading and safe
// replacing, the failures Windows gives (missing, read-only, disk full), and no
// temporary file left behind.
#include "platform/posix/posix_files.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "board/failure.h"

namespace tallowen {
namespace {

class PosixFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "posix_files_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    for (const std::string& name : Names()) {
      chmod((folder_ + "/" + name).c_str(), 0600);
      unlink((folder_ + "/" + name).c_str());
    }
    rmdir(folder_.c_str());
  }

  std::string Native(const std::string& name) const { return folder_ + "/" + name; }
  Text PathOf(const std::string& name) const { return FromUtf8(Native(name)); }

  void Put(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    std::ofstream(Native(name), std::ios::binary) << bytes;
    ASSERT_EQ(chmod(Native(name).c_str(), mode), 0);
  }
  std::string Content(const std::string& name) const {
    std::ifstream in(Native(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  mode_t Mode(const std::string& name) const {
    struct stat st;
    EXPECT_EQ(stat(Native(name).c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  // Every name in the folder, hidden ones included, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder_.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  PosixFileSystem files_;
  std::string folder_;
};

int FailureCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.Code();
  }
  return 0;
}

TEST_F(PosixFilesTest, WritesAndReadsWholeFilesByteForByte) {
  using namespace std::string_literals;
  const std::string bytes = "\x83\x65\x83\x58\x83\x67\r\n\0\x80\xFF"s;
  files_.WriteBytes(PathOf("page.dat"), bytes);
  EXPECT_EQ(Content("page.dat"), bytes);
  EXPECT_EQ(files_.FileLength(PathOf("page.dat")), 11);
  EXPECT_EQ(files_.ReadBytes(PathOf("page.dat")), bytes);
  EXPECT_TRUE(files_.Exists(PathOf("page.dat")));
  EXPECT_EQ(
      Mode("page.dat"), 0666 & ~[] {
        const mode_t mask = umask(0);
        umask(mask);
        return mask;
      }());

  // A shorter content replaces the whole file and keeps its permissions.
  ASSERT_EQ(chmod(Native("page.dat").c_str(), 0640), 0);
  files_.WriteBytes(PathOf("page.dat"), "ab");
  EXPECT_EQ(Content("page.dat"), "ab");
  EXPECT_EQ(Mode("page.dat"), 0640u);
  files_.WriteBytes(PathOf("page.dat"), "");
  EXPECT_EQ(files_.ReadBytes(PathOf("page.dat")), "");
  EXPECT_EQ(files_.FileLength(PathOf("page.dat")), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"page.dat"});
}

TEST_F(PosixFilesTest, NamesFilesInUtf8) {
  const Text name = u"\u30B9\u30EC\u30C3\u30C9.dat";
  const Text path = FromUtf8(folder_) + files_.Separator() + name;
  files_.WriteBytes(path, "x");
  EXPECT_EQ(Names(),
            std::vector<std::string>{"\xE3\x82\xB9\xE3\x83\xAC\xE3\x83\x83\xE3\x83\x89.dat"});
  EXPECT_EQ(files_.ReadBytes(path), "x");
}

TEST_F(PosixFilesTest, FailsOnMissingFilesWithFileNotFound) {
  const Text missing = PathOf("missing.dat");
  const Text below_a_file = PathOf("plain/missing.dat");
  Put("plain", "p");
  EXPECT_FALSE(files_.Exists(missing));
  EXPECT_FALSE(files_.Exists(below_a_file));
  EXPECT_EQ(FailureCode([&] { files_.FileLength(missing); }), 53);
  EXPECT_EQ(FailureCode([&] { files_.ReadBytes(missing); }), 53);
  EXPECT_EQ(FailureCode([&] { files_.Delete(missing); }), 53);
  EXPECT_EQ(FailureCode([&] { files_.SetHiddenOnly(missing); }), 53);
  EXPECT_EQ(FailureCode([&] { files_.WriteBytes(PathOf("no/such/folder.dat"), "x"); }), 53);
  EXPECT_EQ(Names(), std::vector<std::string>{"plain"});
}

TEST_F(PosixFilesTest, TreatsAFolderAsNoFile) {
  const Text folder = FromUtf8(folder_);
  EXPECT_EQ(FailureCode([&] { files_.FileLength(folder); }), 53);
  EXPECT_EQ(FailureCode([&] { files_.ReadBytes(folder); }), 75);
  EXPECT_EQ(FailureCode([&] { files_.WriteBytes(folder, "x"); }), 75);
  EXPECT_EQ(FailureCode([&] { files_.Delete(folder); }), 75);
  EXPECT_TRUE(files_.Exists(folder));
}

TEST_F(PosixFilesTest, RefusesAPathWithNul) {
  using namespace std::string_literals;
  Put("a", "kept");
  const Text cut = PathOf("a") + u"\0b"s;
  EXPECT_EQ(FailureCode([&] { files_.WriteBytes(cut, "x"); }), 52);
  EXPECT_EQ(FailureCode([&] { files_.Delete(cut); }), 52);
  EXPECT_TRUE(files_.Exists(cut));
  EXPECT_EQ(Content("a"), "kept");
}

// Read-only: the owner may not write. Writing and deleting fail and keep the file;
// setting hidden alone clears read-only, after which both work.
TEST_F(PosixFilesTest, KeepsAReadOnlyFileUntilHiddenOnlyIsSet) {
  Put("cache.dat", "old", 0444);
  EXPECT_EQ(FailureCode([&] { files_.WriteBytes(PathOf("cache.dat"), "new"); }), 70);
  EXPECT_EQ(FailureCode([&] { files_.Delete(PathOf("cache.dat")); }), 70);
  EXPECT_EQ(Content("cache.dat"), "old");
  EXPECT_EQ(Names(), std::vector<std::string>{"cache.dat"});

  files_.SetHiddenOnly(PathOf("cache.dat"));
  EXPECT_EQ(Mode("cache.dat"), 0644u);
  EXPECT_TRUE(files_.Exists(PathOf("cache.dat")));
  files_.WriteBytes(PathOf("cache.dat"), "new");
  EXPECT_EQ(Content("cache.dat"), "new");
  files_.Delete(PathOf("cache.dat"));
  EXPECT_FALSE(files_.Exists(PathOf("cache.dat")));
  EXPECT_EQ(Names(), std::vector<std::string>{});
}

TEST_F(PosixFilesTest, SeesDotFiles) {
  Put(".hidden", "h");
  EXPECT_TRUE(files_.Exists(PathOf(".hidden")));
  files_.Delete(PathOf(".hidden"));
  EXPECT_FALSE(files_.Exists(PathOf(".hidden")));
}

// A write that runs out of room (here: past the process's file size limit)
// fails with DiskFull, leaves the old content whole and no temporary file.
TEST_F(PosixFilesTest, KeepsTheOldContentWhenTheDiskIsFull) {
  Put("page.dat", "old content");
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int code =
      FailureCode([&] { files_.WriteBytes(PathOf("page.dat"), std::string(10000, 'x')); });
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(code, 61);
  EXPECT_EQ(Content("page.dat"), "old content");
  EXPECT_EQ(Names(), std::vector<std::string>{"page.dat"});
}

TEST_F(PosixFilesTest, RewritesTheFileBehindASymbolicLink) {
  Put("real.dat", "old");
  ASSERT_EQ(symlink("real.dat", Native("link.dat").c_str()), 0);
  files_.WriteBytes(PathOf("link.dat"), "new");
  EXPECT_EQ(Content("real.dat"), "new");
  char target[16] = {};
  ASSERT_EQ(readlink(Native("link.dat").c_str(), target, sizeof target - 1), 8);
  EXPECT_EQ(std::string(target), "real.dat");
  EXPECT_EQ(Names(), (std::vector<std::string>{"link.dat", "real.dat"}));
}

}  // namespace
}  // namespace tallowen
