// The Windows implementations of every platform interface, bundled into the
// one Platform that the COM shell hands to the core.
#pragma once

#include "platform/platform.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_dialog.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_host.h"
#include "platform/win32/win32_message_box.h"
#include "platform/win32/win32_module.h"
#include "platform/win32/win32_profile.h"

namespace tallowen {

class Win32Platform {
 public:
  Win32Platform();
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  Platform& Get() { return platform_; }

 private:
  Win32FileSystem files_;
  Win32AnsiCodePage ansi_;
  Win32ProfileStore profiles_;
  Win32HostObjects hosts_;
  Win32Clock clock_;
  Win32PostDialogs dialogs_;
  Win32MessageBox messageBox_;
  Win32ModuleInfo module_;
  Platform platform_;
};

}  // namespace tallowen
