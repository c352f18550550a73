// Profile files through the Windows profile functions (GetPrivateProfileStringA,
// WritePrivateProfileStringA), texts converted with the ANSI code page.
#pragma once

#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/profile.h"

namespace tallowen {

class Win32ProfileStore : public ProfileStore {
 public:
  explicit Win32ProfileStore(AnsiCodePage& ansi) : ansi_(ansi) {}

  // Reads the whole value (a buffer that grows until it holds it) and cuts it
  // to capacity - 1 characters, so that the cut counts characters, not bytes.
  ProfileRead GetProfileText(TextView file, TextView section, TextView key, TextView defaultValue,
                             Pos capacity) override;
  // Refuses (writes nothing) a section, key or value that would add lines to
  // the file or turn a key line into a section header.
  void PutProfileText(TextView file, TextView section, TextView key, TextView value) override;
  // A missing file is created with the content that the writes one by one
  // would leave, worked out by our own store's rules and written at once; an
  // existing file gets one WritePrivateProfileStringA per entry.
  void PutProfileTexts(TextView file, TextView section,
                       const std::vector<std::pair<Text, Text>>& entries) override;

 private:
  AnsiCodePage& ansi_;
};

}  // namespace tallowen
