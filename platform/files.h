// The file system as the core sees it: whole files as bytes, existence that also
// sees hidden files, deletion and the hidden attribute. Paths are UTF-16 and use
// the platform's separator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "board/text.h"

namespace tallowen {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The separator between a folder and a name ('\\' on Windows, '/' on POSIX).
  virtual char16_t Separator() const = 0;

  // Length in bytes; a missing file fails with FileNotFound.
  virtual std::int64_t FileLength(TextView path) = 0;
  // The whole file as raw bytes; fails (FileNotFound, PermissionDenied, ...) when
  // it cannot be opened or read.
  virtual std::string ReadBytes(TextView path) = 0;
  // Replaces the whole content of path with bytes, creating the file when it is
  // missing. A failure (read-only, locked, disk full) leaves the old content whole.
  virtual void WriteBytes(TextView path, std::string_view bytes) = 0;
  // True when a file exists at path, hidden or not. A test that cannot be made
  // answers true, so that the deletion that follows is tried.
  virtual bool Exists(TextView path) = 0;
  // Fails when the file cannot be deleted.
  virtual void Delete(TextView path) = 0;
  // Sets the attributes to hidden alone; fails when that cannot be done.
  virtual void SetHiddenOnly(TextView path) = 0;
};

// The system's ANSI code page (932 on the target systems).
class AnsiCodePage {
 public:
  virtual ~AnsiCodePage() = default;
  virtual Text Decode(std::string_view bytes) = 0;
  virtual std::string Encode(TextView text) = 0;
};

inline Text JoinPath(const FileSystem& files, TextView folder, TextView name) {
  Text path(folder);
  path += files.Separator();
  path += name;
  return path;
}

}  // namespace tallowen
