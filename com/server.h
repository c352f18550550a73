// The module's one reference count (live objects, class objects held, server
// locks) behind DllCanUnloadNow, and the platform every object works on.
#pragma once

#include "platform/platform.h"

namespace tallowen::com {

void LockModule() noexcept;
void UnlockModule() noexcept;

// The Windows implementations of the platform interfaces, one per process.
Platform& ModulePlatform();

}  // namespace tallowen::com
