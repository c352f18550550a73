// Profile files: sectioned key=value files in the ANSI code page, read and
// written one key at a time, as the Windows profile functions do.
#pragma once

#include <utility>
#include <vector>

#include "board/text.h"

namespace tallowen {

struct ProfileRead {
  Text buffer;  // capacity characters: the value (or default), then NULs
  Pos count;    // characters copied, without the NUL
};

// A read value as the rules take it from the buffer: up to its first NUL (the
// read point, a title), or its first count characters (the dialog's position).
inline TextView ValueUpToNul(const ProfileRead& read) {
  return TextView(read.buffer).substr(0, read.buffer.find(kNul));
}
inline TextView ValueOfCount(const ProfileRead& read) {
  return Head(read.buffer, read.count);
}

class ProfileStore {
 public:
  virtual ~ProfileStore() = default;

  virtual ProfileRead GetProfileText(TextView file, TextView section, TextView key,
                                     TextView defaultValue, Pos capacity) = 0;
  // Failures are not reported: the next read gives the old value or the default.
  virtual void PutProfileText(TextView file, TextView section, TextView key, TextView value) = 0;
  // The same as PutProfileText for each entry in order; leaves exactly the file
  // that those writes one by one would leave, but may write it at once.
  virtual void PutProfileTexts(TextView file, TextView section,
                               const std::vector<std::pair<Text, Text>>& entries) = 0;
};

}  // namespace tallowen
