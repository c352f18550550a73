// The file system and the ANSI code page through the wide Win32 calls.
#pragma once

#include "platform/files.h"

namespace tallowen {

class Win32FileSystem : public FileSystem {
 public:
  char16_t Separator() const override { return u'\\'; }
  std::int64_t FileLength(TextView path) override;
  std::string ReadBytes(TextView path) override;
  // Writes a temporary file beside path, flushes it and moves it over path, so
  // that path holds either its old content or the new one. A read-only or locked
  // file is refused and kept.
  void WriteBytes(TextView path, std::string_view bytes) override;
  bool Exists(TextView path) override;
  void Delete(TextView path) override;
  void SetHiddenOnly(TextView path) override;
};

// The system's ANSI code page (CP_ACP) with default flags.
class Win32AnsiCodePage : public AnsiCodePage {
 public:
  Text Decode(std::string_view bytes) override;
  std::string Encode(TextView text) override;
};

}  // namespace tallowen
