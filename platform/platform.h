// The outside world of the core, one interface per service. The Windows build
// and the POSIX stand-ins each fill one Platform.
#pragma once

#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/message_box.h"
#include "platform/module_info.h"
#include "platform/profile.h"

namespace tallowen {

struct Platform {
  FileSystem& files;
  AnsiCodePage& ansi;
  ProfileStore& profiles;
  HostObjects& hosts;
  Clock& clock;
  PostDialogs& dialogs;
  ModalMessageBox& messageBox;
  ModuleInfo& module;
};

}  // namespace tallowen
