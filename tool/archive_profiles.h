// The profiles of a run over an archive: thread titles and read points.
// Most threads of an archive have left the board's thread list, so the
// component's lookup would throw the title cache away and download the list
// again for each of them. In a run, a thread's title comes from the title
// cache, else from the board's list, downloaded once for the whole run, else
// from the dat file's own first line; the cache is never deleted.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board_url.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "tool/convert_files.h"
#include "tool/tool_support.h"

namespace tallowen::tool {

// The board's thread list, asked for at most once in a run whatever the
// number of files and threads, and never again after the download failed.
// The download and the refill of the title cache are the component's own
// lookup, except that the cache is not deleted first.
class OnceThreadList {
 public:
  // options: the run's; with --offline nothing is downloaded. store: the
  // run's profile store, where the list's titles are kept.
  OnceThreadList(const SessionOptions& options, BoardAddress board, ProfileStore& store)
      : options_(options), board_(std::move(board)), store_(store) {}

  // The title the list gives key; the first call downloads the list, and the
  // others wait for it.
  Text TitleOf(TextView key);

  // Whether the title cache at path is known to be missing: it was when the
  // run first looked (files tells), and the refill of the list has not
  // written it since. Then no read of it is tried: each would look for the
  // file again, for every thread. A cache that another run writes meanwhile
  // is not looked for.
  bool CacheKnownMissing(TextView path, FileSystem& files);

 private:
  enum CacheState { kCacheUnknown, kCacheMissing, kCacheFound };

  // The run's profile store, noting the titles the refill writes.
  class Recorder : public ProfileStore {
   public:
    Recorder(ProfileStore& store, std::map<Text, Text>& titles, std::atomic<int>& cache)
        : store_(store), titles_(titles), cache_(cache) {}
    ProfileRead GetProfileText(TextView file, TextView section, TextView key, TextView defaultValue,
                               Pos capacity) override {
      return store_.GetProfileText(file, section, key, defaultValue, capacity);
    }
    void PutProfileText(TextView file, TextView section, TextView key, TextView value) override {
      titles_[Text(key)] = Text(value);
      cache_ = kCacheFound;
      store_.PutProfileText(file, section, key, value);
    }
    void PutProfileTexts(TextView file, TextView section,
                         const std::vector<std::pair<Text, Text>>& entries) override {
      for (const auto& [key, value] : entries) titles_[key] = value;
      cache_ = kCacheFound;
      store_.PutProfileTexts(file, section, entries);
    }

   private:
    ProfileStore& store_;
    std::map<Text, Text>& titles_;
    std::atomic<int>& cache_;
  };

  void Download(TextView key);

  const SessionOptions options_;
  const BoardAddress board_;
  ProfileStore& store_;
  std::mutex mutex_;
  bool asked_ = false;
  std::atomic<bool> listed_{false};  // the list was asked for: titles_ stays as it is
  std::map<Text, Text> titles_;
  std::atomic<int> cache_{kCacheUnknown};
};

// The profile store a worker's session uses: everything goes to the run's
// store, but
// - a read of the board's title cache that finds no title (or the cache
//   known to be missing) is answered from the list, else from the first
//   line of the dat file being converted (the title cache's hook of
//   extension/hooks.h), as if the cache held that title;
// - a read of a stored read point answers none. The rules read it only for
//   ReturnURL, which an archive run does not show, and the settings file it
//   is read from grows by a line for every thread: read for each thread, it
//   would cost more than the conversions;
// - the new read point is held until the file's outcome is known: kept (as
//   the rules store it) for a page that was written, let go otherwise.
class ArchiveProfiles : public ProfileStore {
 public:
  // files: where the title cache is looked for.
  ArchiveProfiles(ProfileStore& store, OnceThreadList& list, Text bbs, FileSystem& files)
      : store_(store), list_(list), bbs_(std::move(bbs)), files_(files) {}

  // The title cache file whose reads are answered, and the session's state
  // (its settings file, the dat in its title lookup).
  void Answer(Text cache, const ExtensionState& state) {
    cache_ = std::move(cache);
    settings_ = state.settingsPath;
    state_ = &state;
  }

  ProfileRead GetProfileText(TextView file, TextView section, TextView key, TextView defaultValue,
                             Pos capacity) override;
  void PutProfileText(TextView file, TextView section, TextView key, TextView value) override;
  void PutProfileTexts(TextView file, TextView section,
                       const std::vector<std::pair<Text, Text>>& entries) override {
    store_.PutProfileTexts(file, section, entries);
  }

  // The read point held for the file just converted: stored, its page being
  // written, or let go.
  void KeepHeldReadPoint();
  void DropHeldReadPoint() { held_.clear(); }
  // The read point of url when none is stored: that of a page of posts
  // posts, as Convert stores it. True when it was stored so.
  bool RestoreReadPoint(TextView url, int posts);

 private:
  ProfileStore& store_;
  OnceThreadList& list_;
  Text cache_;
  Text settings_;
  const Text bbs_;
  FileSystem& files_;
  const ExtensionState* state_ = nullptr;
  std::vector<std::pair<Text, Text>> held_;
};

}  // namespace tallowen::tool
