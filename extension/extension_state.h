// The per-thread state behind every extend object, and the thread's instance.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "board/text.h"
#include "platform/host.h"

namespace tallowen {

struct ExtensionState {
  bool started = false;  // Main has run on this thread
  std::unique_ptr<AppObject> appObject;
  std::unique_ptr<BrowserObject> browserObject;
  bool smartLink = false;
  Text settingsPath;
  std::int32_t hostWindow = 0;
  Int16 charset = 0;
  bool isShowForm = false;
  Text contentType;
  Text sendTextData;
  Text formActionURL;
  Text pageTitle;
  Text returnURL;
  std::array<Text, 11> urlList;
};

// The state of the calling thread: objects on one thread share it, objects on
// another thread see their own.
ExtensionState& ThreadExtensionState();

}  // namespace tallowen
