// Convert: the conversion entry that rewrites a downloaded file in place.
#pragma once

#include <cstdint>

#include "board/text.h"
#include "extension/extension_state.h"
#include "platform/platform.h"

namespace tallowen {

std::int32_t Convert(ExtensionState& state, Platform& platform, std::int32_t fwHwnd,
                     TextView sourceFileName, TextView url, TextView getUrl);

}  // namespace tallowen
