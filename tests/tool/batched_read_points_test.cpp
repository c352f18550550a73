// The read points of an archive run written in batches: by count and by the
// time the oldest has waited, and a batch that cannot be written kept whole
// and written by the next try.
#include "tool/batched_read_points.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "platform/cp932/cp932.h"
#include "platform/posix/posix_files.h"

namespace tallowen::tool {
namespace {

namespace fs = std::filesystem;

class BatchedReadPointsTest : public ::testing::Test {
 protected:
  BatchedReadPointsTest() {
    folder_ = fs::temp_directory_path() / ("batched_" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  ~BatchedReadPointsTest() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  Text Settings() const { return PathText((folder_ / "tallowen.ini").string()); }
  std::string Content() const {
    std::ifstream in(folder_ / "tallowen.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path folder_;
  Cp932CodePage ansi_;
  PosixFileSystem files_;
  ProfileFileStore store_{ansi_, &files_, PathBytes};
};

TEST_F(BatchedReadPointsTest, WritesAFullBatchAndWhatWaitedLong) {
  BatchedReadPoints batch(store_, 2);
  batch.PutProfileText(Settings(), u"ReadPoint", u"http://h/1/", u"1");
  EXPECT_EQ(Content(), "");
  batch.PutProfileText(Settings(), u"ReadPoint", u"http://h/2/", u"2");
  EXPECT_EQ(Content(), "[ReadPoint]\r\nhttp://h/1/=1\r\nhttp://h/2/=2\r\n");
  batch.PutProfileText(Settings(), u"ReadPoint", u"http://h/3/", u"3");
  batch.FlushIfDue();
  EXPECT_EQ(batch.NotStored(), 1u);
  // Time passing, not a wait for another thread.
  std::this_thread::sleep_for(BatchedReadPoints::kOldest + std::chrono::milliseconds(100));
  batch.FlushIfDue();
  EXPECT_EQ(batch.NotStored(), 0u);
  EXPECT_EQ(Content(), "[ReadPoint]\r\nhttp://h/1/=1\r\nhttp://h/2/=2\r\nhttp://h/3/=3\r\n");
}

TEST_F(BatchedReadPointsTest, KeepsABatchThatFailedAndWritesItWithTheNext) {
  BatchedReadPoints batch(store_, 2);
  fs::create_directory(folder_ / "tallowen.ini.lock");  // no write can take its turn
  batch.PutProfileText(Settings(), u"ReadPoint", u"http://h/1/", u"1");
  batch.PutProfileText(Settings(), u"ReadPoint", u"http://h/2/", u"2");
  EXPECT_FALSE(batch.Flush());
  EXPECT_EQ(batch.NotStored(), 2u);
  EXPECT_EQ(batch.NotStoredFile(), Settings());
  fs::remove(folder_ / "tallowen.ini.lock");
  batch.PutProfileText(Settings(), u"ReadPoint", u"http://h/3/", u"3");
  EXPECT_TRUE(batch.Flush());
  EXPECT_EQ(batch.NotStored(), 0u);
  EXPECT_EQ(Content(), "[ReadPoint]\r\nhttp://h/1/=1\r\nhttp://h/2/=2\r\nhttp://h/3/=3\r\n");
}

}  // namespace
}  // namespace tallowen::tool
