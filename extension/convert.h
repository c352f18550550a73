// Convert: the conversion entry that rewrites a downloaded file in place, and
// the three converters with their results mapped onto the shared state.
#pragma once

#include <cstdint>

#include "board/text.h"
#include "extension/extension_state.h"
#include "platform/platform.h"

namespace tallowen {

// Whether Convert takes a file fetched from getUrl for a dat file.
inline bool IsDatDownload(TextView getUrl) {
  return Tail(getUrl, 4) == u".dat";
}

std::int32_t Convert(ExtensionState& state, Platform& platform, std::int32_t fwHwnd,
                     TextView sourceFileName, TextView url, TextView getUrl);

// Each converter on text: true with text replaced by the page, false (text and
// state unchanged) when the converter declines. PageTitle is set once the
// checks have passed, so it stays set when the page then fails; the dat page
// also sets ContentType, once it is built.
bool ConvertDat(Text& text, Int16& lastPost, TextView url, ExtensionState& state,
                Platform& platform);
bool ConvertThreadPage(Text& text, Int16& lastPost, TextView url, ExtensionState& state);
bool ConvertThreadList(Text& text, TextView url, ExtensionState& state);

}  // namespace tallowen
