// Thread titles and read points in a run over an archive.
#include "tool/archive_profiles.h"

#include <new>

#include "convert/title_lookup.h"
#include "extension/hooks.h"

namespace tallowen::tool {
Text OnceThreadList::TitleOf(TextView key) {
  const auto title = [&] {
    const auto found = titles_.find(Text(key));
    return found == titles_.end() ? Text() : found->second;
  };
  // Once the list was asked for, its titles no longer change: every thread
  // reads them at once.
  if (listed_) return title();
  const std::lock_guard<std::mutex> lock(mutex_);
  if (!asked_) {
    asked_ = true;
    if (!options_.host.offline) Download(key);
  }
  listed_ = true;
  return title();
}

bool OnceThreadList::CacheKnownMissing(TextView path, FileSystem& files) {
  if (cache_ == kCacheUnknown) {
    int unknown = kCacheUnknown;
    // A refill that wrote it meanwhile is not undone.
    cache_.compare_exchange_strong(unknown, files.Exists(path) ? kCacheFound : kCacheMissing);
  }
  return cache_ == kCacheMissing;
}

void OnceThreadList::Download(TextView key) {
  // A session of its own, whose host really downloads; its temporary folder
  // goes with it.
  try {
    PosixFileSystem system;
    ConvertFiles files(system);
    Recorder recorder(store_, titles_, cache_);
    Session session(options_, nullptr, &files, &recorder);
    files.Keep(TitleCachePath(session.platform(), board_.host));
    GetThreadTitle(TitleSourceOf(session.state(), session.platform()), board_.host, board_.bbs,
                   key);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // Like the lookup itself: no title, and no failure of the file.
  }
}

ProfileRead ArchiveProfiles::GetProfileText(TextView file, TextView section, TextView key,
                                            TextView defaultValue, Pos capacity) {
  if (IsReadPointCall(settings_, file, section)) return ProfileBuffer(defaultValue, capacity);
  if (cache_.empty() || file != cache_ || section != bbs_)
    return store_.GetProfileText(file, section, key, defaultValue, capacity);
  // A cache that cannot be read knows no title.
  ProfileRead read = ProfileBuffer(defaultValue, capacity);
  try {
    if (!list_.CacheKnownMissing(file, files_))
      read = store_.GetProfileText(file, section, key, defaultValue, capacity);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
  }
  if (read.count != 0) return read;
  Text title = list_.TitleOf(key);
  if (title.empty() && state_ != nullptr) title = DatTitleField(state_->datInTitleLookup);
  // As the cache would give it: cut to the lookup's capacity.
  return title.empty() ? read : ProfileBuffer(title, capacity);
}

void ArchiveProfiles::PutProfileText(TextView file, TextView section, TextView key,
                                     TextView value) {
  if (IsReadPointCall(settings_, file, section)) {
    held_.emplace_back(Text(key), Text(value));
    return;
  }
  store_.PutProfileText(file, section, key, value);
}

void ArchiveProfiles::KeepHeldReadPoint() {
  for (const auto& [key, value] : held_)
    store_.PutProfileText(settings_, kReadPointSection, key, value);
  held_.clear();
}

bool ArchiveProfiles::RestoreReadPoint(TextView url, int posts) {
  // A read point needs six characters at most; an empty one is none.
  const ProfileRead read = store_.GetProfileText(settings_, kReadPointSection, url, u"", 256);
  if (!ValueUpToNul(read).empty()) return false;
  store_.PutProfileText(settings_, kReadPointSection, url, ReadPointValue(Int16Of(posts)));
  return true;
}

}  // namespace tallowen::tool
