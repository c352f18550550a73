// The line rule of a board's thread list, shared by the thread list converter
// and the title lookup.
#pragma once

#include <optional>

#include "board/text.h"

namespace tallowen {

struct ThreadListLine {
  TextView key;    // between "<a href=" and its quote, and the first "/"
  TextView title;  // after the first space, up to the character before the last "("
};

// What a step of the rule that fails does: a position beyond 32767 (overflow),
// a key of negative length or a title whose last "(" stands first (invalid
// argument).
enum class FailedLineStep {
  Fails,    // the thread list converter: the failure goes on to its caller
  Skipped,  // the title lookup: the line yields nothing, except that a title
            // whose last "(" stands first is kept whole
};

// The key and title that line names; nothing for a line without the rule's
// markers or with an empty title. The views point into line.
std::optional<ThreadListLine> ReadThreadListLine(TextView line, FailedLineStep onFailure);

}  // namespace tallowen
