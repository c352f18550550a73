// The module's one reference count (live objects, class objects held, server
// locks) behind DllCanUnloadNow, and the platform every object works on.
#pragma once

#include "platform/platform.h"

namespace tallowen::com {

void LockModule() noexcept;
void UnlockModule() noexcept;

// Holds the module for as long as it lives. An object makes it its first
// member, so that the count drops only after everything else of the object
// has gone.
class ModuleLock {
 public:
  ModuleLock() noexcept { LockModule(); }
  ~ModuleLock() { UnlockModule(); }
  ModuleLock(const ModuleLock&) = delete;
  ModuleLock& operator=(const ModuleLock&) = delete;
};

// The Windows implementations of the platform interfaces, one per process.
Platform& ModulePlatform();

}  // namespace tallowen::com
