// The title lookup on arbitrary thread lists and addresses: the line parse
// gives only keys and titles that stand in the line where the thread-line shape
// puts them, GetThreadTitle never fails, answers with the last title listed
// for the key, stores every title found, and answers the next time from the
// cache without a download.
#include <memory>

#include "board/board_url.h"
#include "convert/title_lookup.h"
#include "extension/extension_state.h"
#include "fuzz_support.h"
#include "tests/support/fake_platform.h"

using namespace tallowen;
using namespace tallowen::fuzz;

namespace {

// The next piece of the input up to an LF.
std::string_view NextLine(std::string_view& bytes) {
  const std::size_t lf = bytes.find('\n');
  const std::string_view line = bytes.substr(0, lf);
  bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
  return line;
}

void CheckLineParse(TextView line, const std::optional<ThreadListEntry>& entry) {
  const std::size_t a = line.find(u"<a href=");
  if (a == TextView::npos || line.find(u"</a>") == TextView::npos ||
      line.find(u'(') == TextView::npos) {
    Check(!entry, "a line without <a href=, </a> or ( gave a thread");
  }
  if (!entry) return;
  Check(!entry->title.empty(), "a thread with an empty title");
  Check(entry->key.find(u'/') == Text::npos, "a key that holds a /");
  Check(a + 9 <= line.size() && line.substr(a + 9, entry->key.size() + 1) == entry->key + u"/",
        "a key that is not the text after <a href=\" up to the first /");
  Check(line.find(u" " + entry->title) != TextView::npos, "a title that does not follow a space");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::uint8_t flags = bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes.front());
  if (!bytes.empty()) bytes.remove_prefix(1);
  const Text host = Cp932Decode(NextLine(bytes));
  const Text bbs = Cp932Decode(NextLine(bytes));
  const Text key = Cp932Decode(NextLine(bytes));
  std::string list(bytes);
  // Bit 4: the first line is padded to reach the 16-bit position limit.
  if (flags & 16) list.insert(0, 32760 - (flags >> 5), 'x');

  Cp932CodePage cp932;
  testing::FakePlatform fake(&cp932);
  fake.browser.requestFails = (flags & 1) != 0;
  const bool served = (flags & 2) == 0;
  if (served) fake.browser.pages[ThreadListURL(BoardAddress{host, bbs, Text()})] = list;
  ExtensionState state;
  state.browserObject = std::make_unique<testing::BrowserProxy>(fake.browser);

  // What the list gives, line by line.
  const Text content = cp932.Decode(list);
  std::vector<ThreadListEntry> entries;
  Text expected;
  const std::vector<TextView> lines = SplitLineViews(content);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::optional<ThreadListEntry> entry = ParseThreadListLine(lines[i]);
    CheckLineParse(lines[i], entry);
    if (!entry || i >= 32768) continue;
    if (entry->key == key) expected = entry->title;
    entries.push_back(*entry);
  }

  const Text title = GetThreadTitle(TitleSourceOf(state, fake.platform), host, bbs, key);
  const bool downloaded = !bbs.empty() && !key.empty() && !fake.browser.requestFails && served;
  Check(title == (downloaded ? expected : Text()), "not the last title listed for the key");
  if (!downloaded) return 0;

  const Text cache = TitleCachePath(fake.platform, host);
  if (cache.empty()) return 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Text last = entries[i].title;
    for (std::size_t j = i + 1; j < entries.size(); ++j)
      if (EqualsIgnoreCase(entries[j].key, entries[i].key)) last = entries[j].title;
    Check(fake.profiles.Value(cache, bbs, entries[i].key) == last, "a title listed is not stored");
  }

  const std::size_t requests = fake.browser.requests.size();
  const testing::FakeProfiles::Entry* stored = fake.profiles.FindEntry(cache, bbs, key);
  const Text again = GetThreadTitle(TitleSourceOf(state, fake.platform), host, bbs, key);
  if (stored && !stored->value.empty()) {
    Check(fake.browser.requests.size() == requests, "a cached title downloaded the list again");
    Check(again == stored->value.substr(0, stored->value.find(kNul)), "not the cached title");
  } else {
    Check(fake.browser.requests.size() == requests + 1, "a miss that did not download");
  }
  return 0;
}
