// The read points Convert keeps, named for those who watch the settings file
// through the profile store they hand to the core (the command-line tool
// holds a thread's read point until its page is written): the section, the
// key (the thread's URL as Convert was given it) and the value (the page's
// last post).
#pragma once

#include "board/text.h"

namespace tallowen {

// The settings file's section of the read points.
inline constexpr TextView kReadPointSection = u"ReadPoint";

// Whether a profile call on file and section is about the read points of
// the settings file settingsPath (a state's settingsPath).
inline bool IsReadPointCall(TextView settingsPath, TextView file, TextView section) {
  return !settingsPath.empty() && file == settingsPath && section == kReadPointSection;
}

// The value Convert stores for a page whose last post is lastPost.
inline Text ReadPointValue(Int16 lastPost) {
  return IntText(lastPost);
}

}  // namespace tallowen
