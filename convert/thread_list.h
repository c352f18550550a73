// ThreadListToText: a board's thread list page (subback.html) as LinkText.
#pragma once

#include <optional>

#include "board/text.h"
#include "convert/link_text.h"

namespace tallowen {

// The checks: a thread list URL and a page that opens with "<html lang=";
// nothing for a page the converter declines.
std::optional<AcceptedPage> AcceptThreadList(TextView page, TextView url);

// The LinkText page of an accepted list, written into room (an empty text
// whose buffer a page converted earlier left). A page of the wrong shape past
// the checks fails.
Text ThreadListToText(TextView page, TextView url, const AcceptedPage& accepted, bool smartLink,
                      Text room);

}  // namespace tallowen
