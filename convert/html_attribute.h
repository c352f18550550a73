// Values written into the unquoted attribute values of the dat page.
#pragma once

#include "board/text.h"

namespace tallowen {

// Appends value so that it cannot end the attribute or the tag, nor open a new
// one: white space, control characters, '"', '\'', '<', '>' and '`' become
// decimal character references ("&#32;" for a space); every other character is
// copied unchanged, so ordinary addresses, board names and keys stay as they are.
void AppendAttributeValue(Text& out, TextView value);

}  // namespace tallowen
