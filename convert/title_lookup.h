// GetThreadTitle: thread titles from the per-server title cache, which a miss
// throws away and refills from the board's thread list downloaded by the host.
#pragma once

#include <cstdint>
#include <optional>

#include "board/text.h"
#include "platform/platform.h"

namespace tallowen {

// The temporary file in the host's temporary folder that receives the list.
constexpr TextView kThreadListFileName = u"bbslist.tmp";
// Capacity of a title read from the cache.
constexpr Pos kTitleCapacity = 1024;

// What the lookup reaches: the platform, the host's browser object (nullptr
// when start-up could not create it) and the host window the download is for.
struct TitleSource {
  Platform& platform;
  BrowserObject* browser;
  std::int32_t hostWindow;
};

// The title of thread key on board bbs of server host, or the empty text. Never
// fails: every step that fails is skipped.
Text GetThreadTitle(const TitleSource& source, TextView host, TextView bbs, TextView key);

struct ThreadListEntry {
  Text key;
  Text title;
};

// The thread key and title that one line of a thread list page lists; nothing
// for a line of another shape. A step of the line rule that fails is skipped.
std::optional<ThreadListEntry> ParseThreadListLine(TextView line);

// True when host can name a title cache file: ASCII letters, digits, '-' and
// '.', not empty, not starting with '.', without "..", and not a device name of
// Windows. Any other host names no file, so that no path can leave the
// component's folder.
bool IsPlainHostName(TextView host);

// The component's folder, the separator, host and ".dat"; the empty text when
// host is not a plain host name.
Text TitleCachePath(Platform& platform, TextView host);

}  // namespace tallowen
