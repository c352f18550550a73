// ThreadPageToText: a thread page of the board service (one post per line) as
// LinkText.
#pragma once

#include "board/text.h"
#include "extension/extension_state.h"

namespace tallowen {

// Replaces text with the LinkText page and sets lastPost to the number of the
// last post line; false, with nothing changed, for a page it does not accept.
// A page of the wrong shape past the checks fails, leaving text unchanged
// (PageTitle and lastPost may already be set).
bool ThreadPageToText(Text& text, Int16& lastPost, TextView url, ExtensionState& state);

}  // namespace tallowen
