// The host's automation objects on Windows: created by ProgID and called late
// bound, by member name through IDispatch.
#pragma once

#include "platform/host.h"

namespace tallowen {

class Win32HostObjects : public HostObjects {
 public:
  std::unique_ptr<AppObject> CreateAppObject() override;
  std::unique_ptr<BrowserObject> CreateBrowserObject() override;
};

// Destroys a host object made here without a call into it: its reference is
// let go, not released. For an object whose apartment is gone or going, or
// while the loader lock is held.
void AbandonHostObject(std::unique_ptr<AppObject> object) noexcept;
void AbandonHostObject(std::unique_ptr<BrowserObject> object) noexcept;

}  // namespace tallowen
