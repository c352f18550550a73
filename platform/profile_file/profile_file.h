// Profile files kept by our own code, in the layout and with the observable
// rules of the Windows profile functions (GetPrivateProfileStringA and
// WritePrivateProfileStringA as Wine's kernel32 has them). Portable: the Windows
// build compiles it too, to compute a batch of writes at once and to prove the
// two stores equal.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "board/text.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/profile_file/profile_document.h"

namespace tallowen {

// Profile files read and written by our own code. A read parses the file once
// and keeps what it parsed while the file stays as it was (the same file, size
// and change times) and its last write is old enough that no rewrite can hide
// within the same tick of the file system's clock, as Windows keeps its profile
// files. A write always reads the file anew, builds the new content in memory
// and replaces the file whole through a new file renamed over it, so that a
// failure (never reported) leaves the old file whole. On POSIX, writers of one
// file take turns across processes through a lock file beside it (see
// ProfileWriteTurn in profile_file.cpp).
class ProfileFileStore : public ProfileStore {
 public:
  // files: what replaces a file, flushed to the disk; without it, a portable
  // rename of a new file that is not flushed (the Windows build, which only
  // computes a batch with this store).
  explicit ProfileFileStore(AnsiCodePage& ansi, FileSystem* files = nullptr);
  ~ProfileFileStore() override;

  ProfileRead GetProfileText(TextView file, TextView section, TextView key, TextView defaultValue,
                             Pos capacity) override;
  void PutProfileText(TextView file, TextView section, TextView key, TextView value) override;
  // Reads the file once and writes it once, leaving the file that the writes
  // one by one would leave.
  void PutProfileTexts(TextView file, TextView section,
                       const std::vector<std::pair<Text, Text>>& entries) override;

 private:
  class Cache;
  AnsiCodePage& ansi_;
  FileSystem* files_;
  bool asciiIsItself_ = false;  // the code page maps ASCII to itself and back
  std::unique_ptr<Cache> cache_;
};

}  // namespace tallowen
