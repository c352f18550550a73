// The Windows platform: stateless services, shared by every thread.
#include "platform/win32/win32_platform.h"

namespace tallowen {

Win32Platform::Win32Platform()
    : profiles_(ansi_), platform_{files_, ansi_,    profiles_,   hosts_,
                                  clock_, dialogs_, messageBox_, module_} {}

}  // namespace tallowen
