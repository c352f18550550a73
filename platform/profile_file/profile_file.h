// Profile files kept by our own code, in the layout and with the observable
// rules of the Windows profile functions (GetPrivateProfileStringA and
// WritePrivateProfileStringA as Wine's kernel32 has them). Portable: the Windows
// build compiles it too, to compute a batch of writes at once and to prove the
// two stores equal.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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
// failure leaves the old file whole. The profile functions never report a
// failed write (PutProfileText); TryPutProfileTexts tells its caller. On POSIX,
// writers of one file take turns across processes through a lock file beside
// it (see ProfileWriteTurn in profile_file.cpp).
class ProfileFileStore : public ProfileStore {
 public:
  // files: what replaces a file, flushed to the disk; without it, a portable
  // rename of a new file that is not flushed (the Windows build, which only
  // computes a batch with this store).
  // nativePath: the bytes that name a file, where the system names files by
  // bytes (PathBytes on POSIX); without it, the UTF-16 name as the standard
  // library converts it.
  explicit ProfileFileStore(AnsiCodePage& ansi, FileSystem* files = nullptr,
                            std::string (*nativePath)(TextView) = nullptr);
  ~ProfileFileStore() override;

  ProfileRead GetProfileText(TextView file, TextView section, TextView key, TextView defaultValue,
                             Pos capacity) override;
  void PutProfileText(TextView file, TextView section, TextView key, TextView value) override;
  // Reads the file once and writes it once, leaving the file that the writes
  // one by one would leave.
  void PutProfileTexts(TextView file, TextView section,
                       const std::vector<std::pair<Text, Text>>& entries) override;

  // PutProfileTexts, true when the file holds the entries afterwards (written,
  // or holding them already) or the profile functions refuse them all; false
  // when the file could not be written.
  bool TryPutProfileTexts(TextView file, TextView section,
                          const std::vector<std::pair<Text, Text>>& entries);
  // The writes of PutProfileText and PutProfileTexts that failed.
  std::size_t FailedWrites() const { return failedWrites_.load(); }
  Text LastFailedFile() const;

  // What a write tells its owner: that it waits for another process's lock
  // (once, after a second; the holder's process number, 0 when the system
  // does not tell), and that a folder's file system cannot lock across
  // machines (the write goes on unlocked). Set before any call.
  struct Notices {
    std::function<void(long holder)> waiting;
    std::function<void(const std::string& folder)> unlocked;
  };
  void SetNotices(Notices notices) { notices_ = std::move(notices); }

 private:
  class Cache;
  AnsiCodePage& ansi_;
  FileSystem* files_;
  std::string (*nativePath_)(TextView);
  Notices notices_;
  std::atomic<std::size_t> failedWrites_{0};
  mutable std::mutex failedTurn_;
  Text lastFailedFile_;
  bool asciiIsItself_ = false;  // the code page maps ASCII to itself and back
  std::unique_ptr<Cache> cache_;
};

#ifndef _WIN32
// The lock call of a write, which tests replace to give the failures of
// network file systems.
namespace profile_file_calls {
extern int (*Flock)(int fd, int operation);
}  // namespace profile_file_calls
#endif

}  // namespace tallowen
