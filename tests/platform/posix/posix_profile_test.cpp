// The profile store as the POSIX build uses it (writing through the POSIX file
// layer) with many processes at once: real processes, started together, each
// with a time limit; every write checked afterwards.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp932/cp932.h"
#include "platform/posix/posix_files.h"
#include "platform/profile_file/profile_file.h"

namespace tallowen {
namespace {

namespace fs = std::filesystem;

class PosixProfileTest : public ::testing::Test {
 protected:
  PosixProfileTest() {
    std::string pattern = (fs::temp_directory_path() / "posix_profile_XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
  }
  ~PosixProfileTest() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::string File(const std::string& name) const { return (folder_ / name).string(); }

  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // The expected lines that the file lacks, and its lines that were not expected.
  static void ExpectLines(const std::string& path, const std::multiset<std::string>& expected) {
    const std::multiset<std::string> lines = Lines(ReadAll(path));
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), lines.begin(), lines.end(),
                        std::back_inserter(missing));
    std::set_difference(lines.begin(), lines.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    EXPECT_TRUE(missing.empty()) << missing.size() << " lines lost, the first: " << missing[0];
    EXPECT_TRUE(extra.empty()) << extra.size() << " lines not written, the first: " << extra[0];
  }

  static std::multiset<std::string> Lines(const std::string& bytes) {
    std::multiset<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
      lines.insert(bytes.substr(start, end - start));
    EXPECT_EQ(start, bytes.size()) << "the file ends within a line";
    return lines;
  }

  // Runs body(0 .. count - 1) in as many processes, released together; fails,
  // naming what it waited for, when they are not all done within the limit.
  static void InProcesses(int count, const std::function<void(int)>& body, const char* what,
                          std::chrono::seconds limit = std::chrono::seconds(60)) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(gate[1]);
        char byte;
        while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
        }
        int status = 0;
        try {
          body(i);
        } catch (...) {
          status = 1;
        }
        _exit(status);
      }
      children.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);  // releases them all
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int failed = 0;
    std::size_t done = 0;
    while (done < children.size()) {
      int status;
      const pid_t pid = waitpid(-1, &status, WNOHANG);
      if (pid > 0) {
        ++done;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
        continue;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        for (const pid_t child : children) kill(child, SIGKILL);
        while (waitpid(-1, &status, 0) > 0) {
        }
        FAIL() << count - static_cast<int>(done) << " of " << count << " processes still " << what
               << " after " << limit.count() << " s";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(failed, 0) << "processes that failed while " << what;
  }

  fs::path folder_;
};

std::string ReadPointKey(int process, int thread) {
  return "http://pc11.board.example.jp/test/read.cgi/news/" + std::to_string(process) + "0" +
         std::to_string(thread) + "/";
}

// Tens of processes store their own read points into one settings file that
// already holds thousands: afterwards every one of them is there, and every old one.
TEST_F(PosixProfileTest, ProcessesAtOnceLoseNoReadPoint) {
  constexpr int kOld = 3000, kProcesses = 32, kEach = 8;
  std::string content = "[ReadPoint]\r\n";
  std::multiset<std::string> expected = {"[ReadPoint]"};
  for (int i = 0; i < kOld; ++i) {
    const std::string line = ReadPointKey(9000 + i, 1) + "=" + std::to_string(i % 1000);
    content += line + "\r\n";
    expected.insert(line);
  }
  std::ofstream(File("tallowen.ini"), std::ios::binary) << content;

  InProcesses(
      kProcesses,
      [&](int process) {
        PosixFileSystem files;
        Cp932CodePage ansi;
        ProfileFileStore store(ansi, &files);
        const Text file = FromUtf8(File("tallowen.ini"));
        for (int thread = 0; thread < kEach; ++thread) {
          // As Convert does: the read point read, then the new one stored.
          store.GetProfileText(file, u"ReadPoint", FromUtf8(ReadPointKey(process, thread)), u"",
                               256);
          store.PutProfileText(file, u"ReadPoint", FromUtf8(ReadPointKey(process, thread)),
                               FromUtf8(std::to_string(thread + 1)));
        }
      },
      "storing read points");
  for (int process = 0; process < kProcesses; ++process)
    for (int thread = 0; thread < kEach; ++thread)
      expected.insert(ReadPointKey(process, thread) + "=" + std::to_string(thread + 1));
  ExpectLines(File("tallowen.ini"), expected);
}

// Several processes refill the title cache of one server at once, each for its
// board (one section each), twice over: every board keeps all its titles.
TEST_F(PosixProfileTest, ProcessesAtOnceRefillOneTitleCache) {
  constexpr int kBoards = 12, kTitles = 300;
  const auto titles = [](int board) {
    std::vector<std::pair<Text, Text>> list;
    for (int t = 0; t < kTitles; ++t)
      list.emplace_back(FromUtf8(std::to_string(1200000000 + t) + ".dat"),
                        FromUtf8("スレ " + std::to_string(board) + "-" + std::to_string(t)));
    return list;
  };
  InProcesses(
      kBoards,
      [&](int board) {
        PosixFileSystem files;
        Cp932CodePage ansi;
        ProfileFileStore store(ansi, &files);
        for (int round = 0; round < 2; ++round)
          store.PutProfileTexts(FromUtf8(File("pc11.board.example.jp.dat")),
                                FromUtf8("board" + std::to_string(board)), titles(board));
      },
      "refilling the title cache");

  Cp932CodePage ansi;
  ProfileFileStore reader(ansi);
  const Text cache = FromUtf8(File("pc11.board.example.jp.dat"));
  std::size_t found = 0;
  for (int board = 0; board < kBoards; ++board)
    for (const auto& [key, title] : titles(board)) {
      const ProfileRead read =
          reader.GetProfileText(cache, FromUtf8("board" + std::to_string(board)), key, u"", 1024);
      found += read.buffer.substr(0, static_cast<std::size_t>(read.count)) == title;
    }
  EXPECT_EQ(found, static_cast<std::size_t>(kBoards * kTitles));
  EXPECT_EQ(Lines(ReadAll(File("pc11.board.example.jp.dat"))).size(),
            static_cast<std::size_t>(kBoards * (kTitles + 1)));
}

// A lock that a killed writer held is free at once; a lock file that cannot be
// made fails the write as any write failure does, leaving the file whole.
TEST_F(PosixProfileTest, LockOfAKilledWriterIsFreeAndAMissingLockFailsTheWrite) {
  std::ofstream(File("tallowen.ini"), std::ios::binary) << "[ReadPoint]\r\nold=1\r\n";
  PosixFileSystem files;
  Cp932CodePage ansi;
  ProfileFileStore store(ansi, &files);
  const Text file = FromUtf8(File("tallowen.ini"));

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    const int fd = open((File("tallowen.ini") + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the lock holder did not start";
  close(ready[0]);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  const auto start = std::chrono::steady_clock::now();
  store.PutProfileText(file, u"ReadPoint", u"new", u"2");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
      << "waited on the lock of a killed writer";
  EXPECT_EQ(ReadAll(File("tallowen.ini")), "[ReadPoint]\r\nold=1\r\nnew=2\r\n");

  // A folder where the lock file should be: the lock cannot be made.
  fs::remove(File("tallowen.ini.lock"));
  fs::create_directory(File("tallowen.ini.lock"));
  store.PutProfileText(file, u"ReadPoint", u"third", u"3");
  EXPECT_EQ(ReadAll(File("tallowen.ini")), "[ReadPoint]\r\nold=1\r\nnew=2\r\n");
  EXPECT_EQ(Text(store.GetProfileText(file, u"ReadPoint", u"third", u"", 256).buffer.c_str()), u"");
}

// A rewrite in place, of the same size, right after a read: on kernels whose
// file times move once per tick it leaves every stamp of the file as it was,
// and the store must still see it. Many rounds, so that some fall within one tick.
TEST_F(PosixProfileTest, RewriteInPlaceWithinOneTickIsSeen) {
  Cp932CodePage ansi;
  PosixFileSystem files;
  ProfileFileStore store(ansi, &files);
  const Text file = FromUtf8(File("s.ini"));
  for (int round = 0; round < 2000; ++round) {
    const std::string value = std::to_string(1000 + round % 9000);
    {
      std::fstream out(File("s.ini"), std::ios::binary | std::ios::in | std::ios::out |
                                          (round == 0 ? std::ios::trunc : std::ios::openmode()));
      out << "[S]\r\nk=" << value << "\r\n";
    }
    const ProfileRead read = store.GetProfileText(file, u"S", u"k", u"", 16);
    ASSERT_EQ(read.buffer.substr(0, static_cast<std::size_t>(read.count)), FromUtf8(value))
        << "round " << round;
  }
}

}  // namespace
}  // namespace tallowen
