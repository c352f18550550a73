// ShowForm on the shared state: the post dialog's outcome mapped onto
// HostWindow, IsShowForm, FormActionURL, ReturnURL and SendTextData.
#pragma once

#include <cstdint>

#include "board/text.h"
#include "extension/extension_state.h"
#include "platform/platform.h"

namespace tallowen {

// True when a POST request was built; formIndex and sourceFileName are not used.
bool ShowForm(ExtensionState& state, Platform& platform, std::int32_t fwHwnd,
              std::int32_t formIndex, TextView baseUrl, TextView sourceFileName);

}  // namespace tallowen
