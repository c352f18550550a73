// ThreadPageToText: a thread page of the board service (one post per line) as
// LinkText.
#pragma once

#include <optional>

#include "board/text.h"
#include "convert/link_text.h"

namespace tallowen {

// The checks: a thread page URL and a page whose first line is "<html>";
// nothing for a page the converter declines. A page without any LF fails.
std::optional<AcceptedPage> AcceptThreadPage(TextView page, TextView url);

// The LinkText page of an accepted thread page, written into room (an empty
// text whose buffer a page converted earlier left); lastPost becomes the number
// of each post line as it is read. A page of the wrong shape past the checks
// fails, lastPost holding the last number read.
Text ThreadPageToText(TextView page, TextView url, const AcceptedPage& accepted, bool smartLink,
                      Int16& lastPost, Text room);

}  // namespace tallowen
