// The POSIX stand-ins for the clock, the module information and the message box.
#pragma once

#include <cstdio>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/module_info.h"

namespace tallowen {

class SystemClock : public Clock {
 public:
  LocalTime Now() override;
};

// The folder given stands for the module's folder: settings file, title caches
// and the help file path live there.
class PosixModuleInfo : public ModuleInfo {
 public:
  explicit PosixModuleInfo(Text folder) : folder_(std::move(folder)) {}
  Text Folder() override { return folder_; }
  VersionNumbers Version() override;
  Text Comments() override;

 private:
  Text folder_;
};

// A message box on a terminal: the title and text on one stream.
class StreamMessageBox : public ModalMessageBox {
 public:
  explicit StreamMessageBox(std::FILE* stream) : stream_(stream) {}
  void ShowInformation(std::int32_t ownerWindow, TextView text, TextView title) override;

 private:
  std::FILE* stream_;
};

}  // namespace tallowen
