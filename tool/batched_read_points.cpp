// Read points written in batches.
#include "tool/batched_read_points.h"

#include <algorithm>

#include "extension/hooks.h"

namespace tallowen::tool {
namespace {

// Keys are matched ignoring the case of ASCII letters, as the profile
// functions match them; anything that might be the same key counts.
bool MaybeSameKey(TextView a, TextView b) {
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

}  // namespace

ProfileRead BatchedReadPoints::GetProfileText(TextView file, TextView section, TextView key,
                                              TextView defaultValue, Pos capacity) {
  {
    const std::lock_guard<std::mutex> lock(gathered_);
    if (!entries_.empty() && file == file_ &&
        std::any_of(entries_.begin(), entries_.end(),
                    [&](const auto& entry) { return MaybeSameKey(entry.first, key); }))
      FlushLocked();
  }
  return store_.GetProfileText(file, section, key, defaultValue, capacity);
}

void BatchedReadPoints::PutProfileText(TextView file, TextView section, TextView key,
                                       TextView value) {
  if (section != kReadPointSection) {
    store_.PutProfileText(file, section, key, value);
    return;
  }
  const std::lock_guard<std::mutex> lock(gathered_);
  // Another settings file: what was gathered for the first is written, or,
  // when it cannot be, stays gathered for it.
  if (!entries_.empty() && file != file_ && !FlushLocked()) {
    store_.PutProfileText(file, section, key, value);
    return;
  }
  if (entries_.empty()) oldest_ = Clock::now();
  file_ = Text(file);
  entries_.emplace_back(Text(key), Text(value));
  if (entries_.size() >= batch_ || Clock::now() - oldest_ >= kOldest) FlushIfAllowedLocked();
}

void BatchedReadPoints::PutProfileTexts(TextView file, TextView section,
                                        const std::vector<std::pair<Text, Text>>& entries) {
  store_.PutProfileTexts(file, section, entries);
}

bool BatchedReadPoints::Flush() {
  const std::lock_guard<std::mutex> lock(gathered_);
  return FlushLocked();
}

void BatchedReadPoints::Forget() {
  const std::lock_guard<std::mutex> lock(gathered_);
  entries_.clear();
}

void BatchedReadPoints::FlushIfDue() {
  const std::lock_guard<std::mutex> lock(gathered_);
  if (!entries_.empty() && Clock::now() - oldest_ >= kOldest) FlushIfAllowedLocked();
}

void BatchedReadPoints::FlushIfAllowedLocked() {
  // After a failure, the next try waits a while: each may wait on a lock.
  if (Clock::now() >= retryAt_) FlushLocked();
}

std::size_t BatchedReadPoints::NotStored() {
  const std::lock_guard<std::mutex> lock(gathered_);
  return entries_.size();
}

Text BatchedReadPoints::NotStoredFile() {
  const std::lock_guard<std::mutex> lock(gathered_);
  return file_;
}

bool BatchedReadPoints::FlushLocked() {
  if (entries_.empty()) return true;
  if (!store_.TryPutProfileTexts(file_, kReadPointSection, entries_)) {
    // Kept whole, and tried again later with what comes after it.
    retryAt_ = Clock::now() + kOldest;
    return false;
  }
  entries_.clear();
  return true;
}

}  // namespace tallowen::tool
