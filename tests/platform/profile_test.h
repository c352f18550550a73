// The profile-store tests' folder and the cases that every store must pass,
// written once (profile_cases.cpp) and run against our own store in every
// build (profile_file/profile_file_test.cpp) and against the Windows profile
// functions under Wine (win32/win32_profile_test.cpp).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp932/cp932.h"
#include "platform/profile.h"

namespace tallowen::testing {

inline Text T(const std::string& bytes) {
  return Cp932Decode(bytes);
}

class ProfileTest : public ::testing::Test {
 protected:
  ProfileTest() {
    std::random_device random;
    folder_ = std::filesystem::temp_directory_path() / ("profile_" + std::to_string(random()));
    std::filesystem::create_directories(folder_);
  }
  ~ProfileTest() override {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (const auto& entry : fs::directory_iterator(folder_, ec))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder_, ec);
  }

  Text File(const std::string& name) const { return (folder_ / name).u16string(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  std::optional<std::string> Content(const std::string& name) const {
    std::ifstream in(folder_ / name, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  // The files in the folder, but for the lock files ("NAME.lock") that the
  // POSIX store keeps beside the files it writes, on purpose.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  void Remove(const std::string& name) const {
    std::error_code ec;
    std::filesystem::remove(folder_ / name, ec);
  }

  // The cases every store must pass.
  void WritesLeaveTheFileOfTheProfileFunctions(ProfileStore& store);
  void ReadsGiveTheValueOrTheDefaultCutToCapacity(ProfileStore& store);
  void FilesThatCannotBeOpenedGiveTheDefaultAsPassed(ProfileStore& store);
  void CapacityZeroGivesAnEmptyBuffer(ProfileStore& store);
  void BatchLeavesTheFileOfTheWritesOneByOne(ProfileStore& store);
  void WritesLeaveNoOtherFileBehind(ProfileStore& store);
  void ReadOnlyFileStaysWhole(ProfileStore& store);

  std::filesystem::path folder_;
  Cp932CodePage ansi_;
};

}  // namespace tallowen::testing
