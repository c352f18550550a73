// Profile files kept by our own code: the cases every store must pass
// (profile_cases.cpp), and failed writes in a read-only folder, on a full
// disk and through a symbolic link that leave the old file whole, and the
// copy it keeps of what it read, which every change of the file must end.
#include "platform/profile_file/profile_file.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/profile_test.h"

namespace tallowen {
namespace {

namespace fs = std::filesystem;
using testing::T;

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

// A string literal whole, NULs included.
template <std::size_t N>
std::string WithNuls(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

// ASCII files are read and written line by line in place, without a
// document: every read and every file written must be the document's, byte for
// byte. Tricky lines from a table, then many made of the characters that matter.
TEST_F(ProfileFileTest, AsciiFilesGiveWhatTheDocumentGives) {
  const std::vector<std::string> files = {
      "",
      "[ReadPoint]\r\nhttp://a/1/=5\r\nhttp://a/2/=7\r\n",
      "top=1\r\n[S]\r\nk=1\r\n[s]\r\nk=2\r\n[T]\r\n",
      "  [ S ] tail\r\n\r\n\n  k  =  v  \r  K=w\r\nnovalue\r\n[]\r\nk=x\r\n[S]k=y",
      "[S]\r\nk\r\nk=later\r\n\x1a[U]\r\n\tkey\t=\t\"quoted\"\t\r\n",
      WithNuls("[S]\r\nk\0hidden=v\0cut\r\n[S\0x]\r\na=b\r\n"),
      "\r\n\r\n[S]\r\n=empty\r\n[[S]]\r\nk=]\r\n",
  };
  const std::vector<std::array<std::string, 3>> writes = {
      {"ReadPoint", "http://a/2/", "8"},
      {"ReadPoint", "http://a/3/", "1"},
      {"S", "k", "1"},
      {"s", "K", "9"},
      {"S", "new", "v  "},
      {"T", "k", "t"},
      {"New", "k", "v"},
      {"  New  ", "  k  ", "  v"},
      {"", "top", "2"},
      {"", "fresh", "3"},
      {"U", "key", "\"quoted\""},
      {"S", "k=x", "y"},
      {"[S]", "k", "v"},
  };
  const auto documentWrite = [&](const std::string& before, const std::array<std::string, 3>& w) {
    ProfileDocument document = ProfileDocument::Parse(T(before));
    if (!document.Put(T(w[0]), T(w[1]), T(w[2]))) return before;
    return Cp932Encode(document.Serialize());
  };
  const auto check = [&](const std::string& before, const std::array<std::string, 3>& w) {
    SCOPED_TRACE(::testing::PrintToString(before) + " " + w[0] + "|" + w[1] + "|" + w[2]);
    Write("a.ini", before);
    const ProfileDocument document = ProfileDocument::Parse(T(before));
    const Text* stored = document.Find(T(w[0]), T(w[1]));
    const ProfileRead read = store_.GetProfileText(File("a.ini"), T(w[0]), T(w[1]), u"none", 64);
    EXPECT_EQ(Text(ValueUpToNul(read)), WithoutQuotes(stored ? *stored : Text(u"none")));
    store_.PutProfileText(File("a.ini"), T(w[0]), T(w[1]), T(w[2]));
    EXPECT_EQ(Content("a.ini"), documentWrite(before, w));
  };
  for (const std::string& file : files)
    for (const auto& write : writes) check(file, write);

  // Each random file also as a write leaves it (every line normalised, as
  // this store writes them), where a write builds on what the read found.
  std::mt19937 random(19);
  const std::string alphabet = WithNuls("[]= \t\r\nkKsS1\0");
  for (int round = 0; round < 1500; ++round) {
    std::string file;
    const int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) file += alphabet[random() % alphabet.size()];
    const std::array<std::string, 3> write = {std::string(1, "sS k"[random() % 4]),
                                              std::string(1, "kK s"[random() % 4]),
                                              std::string(1 + random() % 2, "1 k"[random() % 3])};
    if (!IsSafeProfileWrite(T(write[0]), T(write[1]), T(write[2]))) continue;
    check(file, write);
    check(Cp932Encode(ProfileDocument::Parse(T(file)).Serialize()), write);
    if (HasFailure()) break;
  }
}

// A settings file of 10 MB, with a line of 100,000 characters, in ASCII and
// with a Shift_JIS line (read through the document): a read finds its key and
// cuts its value to the buffer, a write adds its line and leaves every other.
TEST_F(ProfileFileTest, TenMegabyteFileWithALongLine) {
  for (const std::string& first : {std::string(), std::string("\x83\x58\x83\x8c=1\r\n")}) {
    std::string content = "[ReadPoint]\r\n" + first + "long=" + std::string(100000, 'x') + "\r\n";
    for (int i = 0; content.size() < 10'000'000; ++i)
      content += "http://pc11.board.example.jp/test/read.cgi/news/" + std::to_string(i) + "/=5\r\n";
    Write("big.ini", content);
    const ProfileRead read =
        store_.GetProfileText(File("big.ini"), u"ReadPoint", u"long", u"", 256);
    EXPECT_EQ(Text(ValueUpToNul(read)), Text(255, u'x'));
    EXPECT_EQ(Text(ValueUpToNul(store_.GetProfileText(
                  File("big.ini"), u"ReadPoint",
                  u"http://pc11.board.example.jp/test/read.cgi/news/100000/", u"", 256))),
              u"5");
    store_.PutProfileText(File("big.ini"), u"ReadPoint", u"new", u"7");
    EXPECT_EQ(Content("big.ini"), content + "new=7\r\n");
  }
}

#if !defined(_WIN32)
// A write right after a read of a file whose last change had settled builds
// on what was read, unless the file changed in between: then on the file as it
// is, even when the change kept its size and its write time. (The test waits
// for the file's change time to settle: it cannot be set.)
TEST_F(ProfileFileTest, WriteAfterAReadOfASettledFileSeesAChangeBetween) {
  const auto writeTime = [&] { return fs::last_write_time(folder_ / "s.ini"); };
  Write("s.ini", "[S]\r\na=1\r\nb=2\r\n");
  Write("t.ini", "[S]\r\na=1\r\n[T]\r\nb=2\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(Text(ValueUpToNul(store_.GetProfileText(File("t.ini"), u"S", u"new", u"", 8))), u"");
  store_.PutProfileText(File("t.ini"), u"S", u"new", u"3");
  EXPECT_EQ(Content("t.ini"), "[S]\r\na=1\r\nnew=3\r\n[T]\r\nb=2\r\n");

  EXPECT_EQ(Text(ValueUpToNul(store_.GetProfileText(File("s.ini"), u"S", u"a", u"", 8))), u"1");
  const auto before = writeTime();
  Write("s.ini", "[S]\r\na=7\r\nb=8\r\n");  // in place, the same size and write time
  fs::last_write_time(folder_ / "s.ini", before);
  store_.PutProfileText(File("s.ini"), u"S", u"c", u"3");
  EXPECT_EQ(Content("s.ini"), "[S]\r\na=7\r\nb=8\r\nc=3\r\n");
}
#endif

TEST_F(ProfileFileTest, ReadOnlyFileStaysWhole) {
  ReadOnlyFileStaysWhole(store_);
}

#if !defined(_WIN32)
// A folder without write permission is POSIX's: a Windows folder's read-only
// attribute stops no new file, and there the files are written through the
// system's profile functions.
TEST_F(ProfileFileTest, ReadOnlyFolderLeavesTheOldFileWhole) {
  Write("f.ini", "[S]\r\nk=1\r\n");
  fs::permissions(folder_,
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const auto write = [&] {
    store_.PutProfileText(File("f.ini"), u"S", u"k", u"2");
    store_.PutProfileText(File("g.ini"), u"S", u"k", u"2");
  };
  // Root writes in any folder: the writes are made by an ordinary user then.
  if (geteuid() == 0) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
      write();
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the ordinary user's writes";
  } else {
    write();
  }
  EXPECT_EQ(Content("f.ini"), "[S]\r\nk=1\r\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"f.ini"});
  EXPECT_EQ(store_.GetProfileText(File("f.ini"), u"S", u"k", u"", 3).buffer, Text(u"1\0\0", 3));
}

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

#if !defined(_WIN32)
// A settings file linked from elsewhere is a POSIX user's habit; the Windows
// build writes its files through the system's profile functions.
TEST_F(ProfileFileTest, WriteThroughASymbolicLinkKeepsTheLink) {
  Write("target.ini", "[S]\r\nk=1\r\n");
  fs::create_symlink(folder_ / "target.ini", folder_ / "link.ini");
  store_.PutProfileText(File("link.ini"), u"S", u"k", u"2");
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.ini"));
  EXPECT_EQ(Content("target.ini"), "[S]\r\nk=2\r\n");
}
#endif

#if !defined(_WIN32)
// Where the file system cannot lock, a write goes on unlocked and tells its
// owner which folder it is: NFS gives EBADF for a lock file that could only be
// opened read-only and ENOLCK without its lock manager; others have no flock.
// Where another holds the lock (EWOULDBLOCK) and the holder cannot be named,
// the write waits and then fails, and says so.
TEST_F(ProfileFileTest, LockFailuresOfNetworkFileSystems) {
  struct Case {
    int error;
    bool stored;
  };
  const Case cases[] = {{EBADF, true}, {ENOLCK, true}, {EOPNOTSUPP, true}, {ENOSYS, true}};
  static int injected = 0;
  const auto saved = profile_file_calls::Flock;
  profile_file_calls::Flock = [](int, int) {
    errno = injected;
    return -1;
  };
  int value = 0;
  for (const Case& c : cases) {
    injected = c.error;
    ProfileFileStore store(ansi_);
    std::vector<std::string> told;
    store.SetNotices({nullptr, [&](const std::string& folder) { told.push_back(folder); }});
    const Text written = T(std::to_string(++value));
    EXPECT_EQ(store.TryPutProfileTexts(File("f.ini"), u"S", {{u"k", written}}), c.stored)
        << std::strerror(c.error);
    EXPECT_EQ(Content("f.ini"), "[S]\r\nk=" + std::to_string(value) + "\r\n");
    EXPECT_EQ(told, std::vector<std::string>{folder_.string()});
    EXPECT_EQ(store.FailedWrites(), 0u);
  }
  profile_file_calls::Flock = saved;
}

// A write that cannot be made is told to the caller that asks, and counted
// for the one that does not (the profile functions report nothing).
TEST_F(ProfileFileTest, FailedWritesAreToldAndCounted) {
  Write("f.ini", "[S]\r\nk=1\r\n");
  // Holding the value already, or refused by the profile functions' own rule: nothing failed.
  EXPECT_TRUE(store_.TryPutProfileTexts(File("f.ini"), u"S", {{u"k", u"1"}}));
  EXPECT_TRUE(store_.TryPutProfileTexts(File("f.ini"), u"S", {{u"k", u"a\nb"}}));
  Remove("f.ini.lock");
  ASSERT_TRUE(fs::create_directory(folder_ / "f.ini.lock"));  // no lock file can be made
  EXPECT_FALSE(store_.TryPutProfileTexts(File("f.ini"), u"S", {{u"k", u"2"}}));
  store_.PutProfileText(File("f.ini"), u"S", u"k", u"3");
  EXPECT_EQ(store_.FailedWrites(), 1u);
  EXPECT_EQ(store_.LastFailedFile(), File("f.ini"));
  EXPECT_EQ(Content("f.ini"), "[S]\r\nk=1\r\n");
}
#endif

}  // namespace
}  // namespace tallowen
