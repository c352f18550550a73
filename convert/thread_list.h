// ThreadListToText: a board's thread list page (subback.html) as LinkText.
#pragma once

#include "board/text.h"
#include "extension/extension_state.h"

namespace tallowen {

// Replaces text with the LinkText page; false, with nothing changed, for a page
// it does not accept. A page of the wrong shape past the checks fails, leaving
// text unchanged (PageTitle may already be set).
bool ThreadListToText(Text& text, TextView url, ExtensionState& state);

}  // namespace tallowen
