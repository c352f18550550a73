// The file system on POSIX: UTF-16 paths as UTF-8, '/' between folder and name.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace tallowen {

// File names on POSIX are bytes, in no set encoding. A path's bytes that are
// not UTF-8 travel through UTF-16 as the lone low surrogates U+DC80..U+DCFF,
// one for each byte, so that every name that exists can be named and comes
// back byte for byte: PathBytes(PathText(b)) == b for any b.
Text PathText(std::string_view bytes);
std::string PathBytes(TextView path);

// The rest of a file opened for reading, up to its end, with ReadBytes'
// failures; sizeHint: the length expected (room is kept for it).
std::string ReadWholeFile(int fd, std::size_t sizeHint);

// POSIX has no read-only or hidden attribute. This layer stands in for them with
// the owner's write permission: a file without it is read-only (writing and
// deleting it fail, as Windows refuses both for a read-only file), and setting
// the attributes to hidden alone clears read-only by giving the owner read and
// write permission back; nothing hides the file.
class PosixFileSystem : public FileSystem {
 public:
  char16_t Separator() const override { return u'/'; }
  std::int64_t FileLength(TextView path) override;
  std::string ReadBytes(TextView path) override;
  // Writes a temporary file beside path, flushes it to the disk and renames it
  // over path, so that path holds either its old content or the new one.
  void WriteBytes(TextView path, std::string_view bytes) override;
  bool Exists(TextView path) override;
  void Delete(TextView path) override;
  void SetHiddenOnly(TextView path) override;

  // What a write asks right before it replaces its file, once the new content
  // is whole on the disk: BeforeReplace may throw, and the write then fails
  // and removes its temporary file, leaving target as it was. target: the
  // file about to be replaced (a symbolic link's target); newFile: the
  // descriptor of the new content, whose owner and mode it may set.
  class ReplaceCheck {
   public:
    virtual ~ReplaceCheck() = default;
    virtual void BeforeReplace(const std::string& target, int newFile) = 0;
  };
  void CheckBeforeReplace(ReplaceCheck* check) { check_ = check; }

  // Writes in the home folder, where the temporary names of earlier versions
  // are also removed once abandoned (elsewhere another program may give such
  // names to its own files).
  void SweepOlderTemporaryNames() { olderNames_ = true; }

 private:
  ReplaceCheck* check_ = nullptr;
  bool olderNames_ = false;
};

// The errors of a folder's fsync that mean the file system does not offer it;
// any other fails the write that renamed a file into the folder.
bool IsFolderFlushNotOffered(int error);

// The flushes of a write: of the new file before its rename, and of its
// folder after it, which tests replace to give a failing disk or to look at
// the write half done.
namespace posix_file_calls {
extern int (*FsyncFile)(int fd);
extern int (*FsyncFolder)(int fd);
}  // namespace posix_file_calls

}  // namespace tallowen
