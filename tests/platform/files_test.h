// The fixture of the file layer's tests: a scratch folder of the test's own in
// the file world of the build (the shared cases in files_test.cpp, and those of
// one layer in posix/ and win32/).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/platform/file_world.h"

namespace tallowen::testing {

using Names = std::vector<std::string>;

class FilesTest : public ::testing::Test {
 protected:
  FilesTest()
      : world_(NewFileWorld()),
        files_(world_->Files()),
        folder_(
            world_->NewFolder(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
  ~FilesTest() override { world_->Remove(folder_); }

  Text PathOf(TextView name) const { return JoinPath(files_, folder_, name); }
  std::optional<Names> FolderNames() const { return world_->Names(folder_); }

  std::unique_ptr<FileWorld> world_;
  FileSystem& files_;
  Text folder_;
};

}  // namespace tallowen::testing
