// ShowForm and PostTimeStamp: the post dialog's input turned into a POST body.
#pragma once

#include <cstdint>

#include "board/text.h"
#include "extension/extension_state.h"
#include "platform/platform.h"

namespace tallowen {

bool ShowForm(ExtensionState& state, Platform& platform, std::int32_t fwHwnd,
              std::int32_t formIndex, TextView baseUrl, TextView sourceFileName);

Text PostTimeStamp(Clock& clock);

}  // namespace tallowen
