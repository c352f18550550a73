// The real files that the suites of the file layer (tests/platform/
// files_test.cpp) and of Convert (tests/extension/convert_files_test.cpp) run
// on, as each build has them: the POSIX stand-ins natively
// (posix/posix_file_world.cpp), the Win32 layers under Wine
// (win32/win32_file_world.cpp). The same cases run against both, which shows
// that the stand-ins behave as Windows does.
//
// Where the two worlds cannot make the same fault, the world says why and the
// case is skipped with that reason; these are the only differences:
// - a file held by a reader that shares reading only: Windows only (POSIX has
//   no share modes);
// - a full disk: POSIX only, where a small tmpfs may be mounted (root);
// - a file the profile functions must not write because it is read-only:
//   Wine run by root writes through the attribute there, so the files of such
//   a case are not compared;
// - an unreadable file is one without permission natively (read by an
//   unprivileged child when the tests run as root) and one opened by another
//   handle without sharing under Wine;
// - "hidden alone" is the read-only attribute cleared on POSIX, where nothing
//   hides a file.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"

namespace tallowen::testing {

enum class Mark { Plain, ReadOnly, Hidden };
enum class Hold { None, Unreadable, SharedReading };

class FileWorld {
 public:
  virtual ~FileWorld() = default;

  // The layers Convert runs over.
  virtual FileSystem& Files() = 0;
  virtual AnsiCodePage& Ansi() = 0;
  virtual ProfileStore& Profiles() = 0;

  // A new empty folder of the case's own in the temporary folder; Remove takes
  // it away with everything in it.
  virtual Text NewFolder(std::string_view name) = 0;
  virtual void MakeFolder(TextView path) = 0;
  virtual void Remove(TextView folder) = 0;

  virtual void Put(TextView path, std::string_view bytes, Mark mark) = 0;
  // The whole file; nullopt when it is missing.
  virtual std::optional<std::string> Bytes(TextView path) = 0;
  virtual bool HasMark(TextView path, Mark mark) = 0;
  // The names of the files in a folder, sorted, hidden ones included (but for
  // the POSIX profile store's empty lock files); nullopt when the folder is missing.
  virtual std::optional<std::vector<std::string>> Names(TextView folder) = 0;

  // Runs convert while path is held so and gives what it reported.
  virtual std::string WhileHeld(TextView path, Hold hold,
                                const std::function<std::string()>& convert) = 0;

  // Makes folder a small disk of its own, or, where the test cannot mount one,
  // sets folder to an empty small disk that it holds until the world ends;
  // false with the reason when there is none.
  virtual bool MakeSmallDisk(Text& folder, std::string& why) = 0;
  // Fills the small disk with a file "filler" until no block is free.
  virtual void FillDisk(TextView folder) = 0;

  // Why the profile functions here write a read-only file (probe is a path
  // they may try), or empty when they refuse.
  virtual std::string ProfilesWriteReadOnly(TextView probe) = 0;
};

std::unique_ptr<FileWorld> NewFileWorld();

// Whether this build's world can hold a file so (POSIX has no share modes):
// the cases of a hold it cannot make are not instantiated here.
bool CanHold(Hold hold);

}  // namespace tallowen::testing
