// DatToHtml: a thread's dat file (one post per line) turned into the host's
// HTML page with the thread title, the posting form, the numbered posts and the
// link back to the board.
#pragma once

#include <cstdint>

#include <optional>

#include "board/board_url.h"
#include "board/text.h"
#include "platform/clock.h"

namespace tallowen {

// The page has room for this many posts; one more post line fails.
constexpr int kPostSlots = 1101;
// A post's block holds at most this many characters.
constexpr Pos kPostBlockSize = 10240;

// What a dat page left out of its dat, for a caller that must know whether
// the page holds every post whole: the first post whose block passed its
// slot and was cut at the slot's end (0: none). The page is the same whether
// or not anyone asks.
struct DatPageFacts {
  Int16 firstCutPost = 0;
};

// The checks: the board address of a thread URL; nothing when url is no
// thread URL or dat is an HTML page, which the converter declines.
std::optional<BoardAddress> AcceptDat(TextView dat, TextView url);

// The HTML page of an accepted dat file under pageTitle, its form stamped with
// stamp (DatTimeStamp of the time the conversion began), written into room (an
// empty text whose buffer a page converted earlier left). lastPost becomes the
// number of each post as it is written; a dat without posts keeps the caller's,
// which then decides whether the form is shown.
Text DatToHtml(TextView dat, const BoardAddress& address, TextView pageTitle, std::int32_t stamp,
               Int16& lastPost, Text room, DatPageFacts* facts = nullptr);

// Whole seconds from 1970-01-01 00:00:00 to time, both read as wall-clock times
// with no time-zone offset; an overflow failure when that leaves 32 bits.
std::int32_t DatTimeStamp(const LocalTime& time);

}  // namespace tallowen
