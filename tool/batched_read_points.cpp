// Read points written in batches.
#include "tool/batched_read_points.h"

#include <algorithm>

namespace tallowen::tool {
namespace {

constexpr TextView kReadPointSection = u"ReadPoint";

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
  if (!entries_.empty() && file != file_) FlushLocked();
  file_ = Text(file);
  entries_.emplace_back(Text(key), Text(value));
  if (entries_.size() >= batch_) FlushLocked();
}

void BatchedReadPoints::PutProfileTexts(TextView file, TextView section,
                                        const std::vector<std::pair<Text, Text>>& entries) {
  store_.PutProfileTexts(file, section, entries);
}

void BatchedReadPoints::Flush() {
  const std::lock_guard<std::mutex> lock(gathered_);
  FlushLocked();
}

void BatchedReadPoints::FlushLocked() {
  if (entries_.empty()) return;
  std::vector<std::pair<Text, Text>> entries;
  entries.swap(entries_);
  store_.PutProfileTexts(file_, kReadPointSection, entries);
}

}  // namespace tallowen::tool
