// The thread title lookup and its per-server title cache.
#include "convert/title_lookup.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>
#include <vector>

#include "board/board_url.h"
#include "convert/thread_list_line.h"

namespace tallowen {
namespace {

// The lookup's skip, wider than the component's: the lookup never reports a
// failure, so a step that fails in any way (a typed failure, or another the
// platform or the host runs into, such as a list too large to hold) ends that
// step alone and is skipped (false). Only running out of memory goes on to the
// caller.
template <class Step>
bool SkipLookupStep(Step&& step) {
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
}

// A test that cannot be made counts as a file that exists, so that the deletion
// that follows is tried.
bool ExistsOrUnknown(FileSystem& files, const Text& path) {
  bool exists = true;
  SkipLookupStep([&] { exists = files.Exists(path); });
  return exists;
}

void DeleteIfPresent(FileSystem& files, const Text& path) {
  if (ExistsOrUnknown(files, path)) SkipLookupStep([&] { files.Delete(path); });
}

bool IsAsciiAlphanumeric(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Windows opens these devices for any file name whose part before the first
// '.' is one of them, whatever the extension.
bool IsDeviceName(TextView firstLabel) {
  static constexpr std::array<TextView, 4> kDevices = {u"con", u"prn", u"aux", u"nul"};
  for (TextView device : kDevices) {
    if (EqualsIgnoreCase(firstLabel, device)) return true;
  }
  if (firstLabel.size() == 4 && firstLabel[3] >= u'1' && firstLabel[3] <= u'9') {
    TextView stem = firstLabel.substr(0, 3);
    return EqualsIgnoreCase(stem, u"com") || EqualsIgnoreCase(stem, u"lpt");
  }
  return false;
}

}  // namespace

bool IsPlainHostName(TextView host) {
  if (host.empty() || host.front() == u'.') return false;
  if (host.find(u"..") != TextView::npos) return false;
  for (char16_t c : host) {
    if (!IsAsciiAlphanumeric(c) && c != u'-' && c != u'.') return false;
  }
  return !IsDeviceName(host.substr(0, host.find(u'.')));
}

Text TitleCachePath(Platform& platform, TextView host) {
  if (!IsPlainHostName(host)) return Text();
  Text name(host);
  name += u".dat";
  return JoinPath(platform.files, platform.module.Folder(), name);
}

std::optional<ThreadListEntry> ParseThreadListLine(TextView line) {
  const std::optional<ThreadListLine> read = ReadThreadListLine(line, FailedLineStep::Skipped);
  if (!read) return std::nullopt;
  return ThreadListEntry{Text(read->key), Text(read->title)};
}

Text GetThreadTitle(const TitleSource& source, TextView host, TextView bbs, TextView key) {
  // The lookup never reports a failure: a step that fails is skipped and the
  // lookup goes on with the next one.
  Text result;
  // An empty board or key names no thread: nothing to look up or download.
  if (bbs.empty() || key.empty()) return result;
  Platform& platform = source.platform;
  FileSystem& files = platform.files;

  // A host that cannot name a file leaves cache empty: every lookup misses and
  // nothing is read, written or deleted for it.
  Text cache;
  SkipLookupStep([&] { cache = TitleCachePath(platform, host); });

  if (!cache.empty()) {
    bool hit = false;
    SkipLookupStep([&] {
      const ProfileRead read =
          platform.profiles.GetProfileText(cache, bbs, key, u"", kTitleCapacity);
      if (read.count != 0) {
        result = Text(ValueUpToNul(read));
        hit = true;
      }
    });
    if (hit) return result;
    DeleteIfPresent(files, cache);
  }

  Text list;
  SkipLookupStep([&] { list = ThreadListURL(BoardAddress{Text(host), Text(bbs), Text()}); });

  Text temp;
  SkipLookupStep([&] {
    temp = JoinPath(files, RequiredBrowser(source.browser).TempPath(), kThreadListFileName);
  });
  if (!temp.empty()) DeleteIfPresent(files, temp);

  Text answer;
  if (!SkipLookupStep([&] {
        answer =
            RequiredBrowser(source.browser).RequestURL(source.hostWindow, list, u"", u"", temp, 0);
      }))
    return result;
  if (answer.empty()) return result;

  // Without a temporary file name the host had nowhere to put the list.
  Text content;
  if (!temp.empty()) {
    SkipLookupStep([&] { content = platform.ansi.Decode(files.ReadBytes(temp)); });
  }

  // The line counter is 16-bit: lines past its range are skipped.
  const std::size_t counted = std::min<std::size_t>(CountLines(content), 32768);
  TextView unread = content;
  std::vector<std::pair<Text, Text>> titles;
  for (std::size_t i = 0; i < counted; ++i) {
    std::optional<ThreadListEntry> entry = ParseThreadListLine(NextLine(unread));
    if (!entry) continue;
    if (entry->key == key) result = entry->title;
    titles.emplace_back(std::move(entry->key), std::move(entry->title));
  }

  if (!cache.empty()) {
    // One batch in list order: the profile layer leaves the file that the
    // writes one by one would leave, and a title it cannot write is missing.
    if (!titles.empty())
      SkipLookupStep([&] { platform.profiles.PutProfileTexts(cache, bbs, titles); });
    if (ExistsOrUnknown(files, cache)) SkipLookupStep([&] { files.SetHiddenOnly(cache); });
  }
  return result;
}

}  // namespace tallowen
