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

}  // namespace tallowen
