// The hooks extension/ offers whoever runs the core over a profile store of
// its own (the command-line tool's archive runs): what Convert reads and
// writes there is named here, so that no caller matches private strings or
// relies on the order of the calls inside a conversion.
//
// Read points: Convert stores, under kReadPointSection of the state's
// settings file, the key url (the thread's URL as Convert was given it) with
// ReadPointValue(the page's last post), after it has read the old one.
//
// Title cache: a dat's title is looked up in the board server's title cache
// (TitleCachePath of convert/title_lookup.h, section the board's name, key
// the thread's key). While that lookup runs, ExtensionState::datInTitleLookup
// is the dat being converted, whose own title DatTitleField gives; a store
// that answers the cache's read may take it from there.
#pragma once

#include "board/text.h"
#include "extension/extension_state.h"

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

// The title field of a dat's first line: the field after its fourth "<>",
// up to a further "<>" or the line's end (less a CR there); empty when the
// line has no such field.
Text DatTitleField(TextView dat);

}  // namespace tallowen
