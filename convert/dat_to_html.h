// DatToHtml: a thread's dat file (one post per line) turned into the host's
// HTML page with the thread title, the posting form, the numbered posts and the
// link back to the board.
#pragma once

#include <cstdint>

#include "board/text.h"
#include "extension/extension_state.h"
#include "platform/clock.h"
#include "platform/platform.h"

namespace tallowen {

// The page has room for this many posts; one more post line fails.
constexpr int kPostSlots = 1101;
// A post's block holds at most this many characters.
constexpr Pos kPostBlockSize = 10240;

// On true text holds the page and lastPost the number of the last post shown;
// false (text unchanged) when url is no thread URL or text is an HTML page.
bool DatToHtml(Text& text, Int16& lastPost, TextView url, ExtensionState& state,
               Platform& platform);

// Whole seconds from 1970-01-01 00:00:00 to time, both read as wall-clock times
// with no time-zone offset; an overflow failure when that leaves 32 bits.
std::int32_t DatTimeStamp(const LocalTime& time);

}  // namespace tallowen
