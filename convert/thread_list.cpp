// ThreadListToText: reads a board's thread list line by line and writes one
// link per thread, labelled with its title, between two links to the board.
#include "convert/thread_list.h"

#include <utility>
#include <vector>

#include "board/board_url.h"
#include "convert/link_text.h"

namespace tallowen {

namespace {

constexpr TextView kBackLabel = u"戻る";

// The key and title of a thread line; false for a line that names no thread.
// Positions in a line are 16-bit. A key of negative length, or a title whose
// last "(" stands first, fails instead of skipping the line.
bool ReadThreadLine(TextView line, TextView& key, TextView& title) {
  const Int16 a = Int16Of(Find(1, line, u"<a href="));
  if (a == 0) return false;
  const Int16 sl = Int16Of(Find(a, line, u"/"));
  if (sl == 0) return false;
  key = Sub(line, a + 9, sl - a - 9);
  const Int16 sp = Int16Of(Find(sl, line, u" "));
  if (sp == 0) return false;
  const Int16 ea = Int16Of(Find(sp, line, u"</a>"));
  if (ea == 0) return false;
  title = Sub(line, sp + 1, ea - sp - 1);
  // The count in brackets and the one character before it end the title.
  const Int16 lp = Int16Of(FindLast(title, u"("));
  if (lp == 0) return false;
  title = Head(title, lp - 2);
  return !title.empty();
}

}  // namespace

std::optional<AcceptedPage> AcceptThreadList(TextView page, TextView url) {
  BoardAddress address;
  if (ParseBoardURL(url, address) != kTrue16) return std::nullopt;
  if (Head(page, 11) != u"<html lang=") return std::nullopt;
  return AcceptedPage{std::move(address), GetHtmlTitle(page)};
}

Text ThreadListToText(TextView page, TextView url, const AcceptedPage& accepted, bool smartLink,
                      Text room) {
  const BoardAddress& address = accepted.address;
  const Text boardUrl = BoardTopURL(address);
  // The list starts at the first link of the page, thread link or not; a page
  // without any fails, but only after the opening steps.
  const Pos start = Find(1, page, u"<a href=");
  const std::vector<TextView> lines =
      start != 0 ? SplitLineViews(Sub(page, start)) : std::vector<TextView>();
  // Each thread's link names the whole address of its page, where the list
  // gives only the key.
  LinkTextState s = OpenLinkText(smartLink, accepted.title, page, url, std::move(room),
                                 LinkTextCapacity(page, url, lines.size(), boardUrl.size() + 32));
  AppendLink(smartLink, boardUrl, kBackLabel, s);
  s.body.append(kCrLf).append(kCrLf);

  if (start == 0) FailInvalidArgument();
  // The line loop counts lines in 16 bits.
  const Int16 count = Int16Of(static_cast<long long>(lines.size()));
  for (Int16 i = 0; i < count; ++i) {
    TextView key;
    TextView title;
    if (!ReadThreadLine(lines[i], key, title)) continue;
    AppendLink(smartLink, ThreadPageURL(address, key), title, s);
    s.body.append(kCrLf);
  }

  s.body.append(kCrLf);
  AppendLink(smartLink, boardUrl, kBackLabel, s);
  s.body.append(kCrLf).append(kCrLf);
  return CloseLinkText(s);
}

}  // namespace tallowen
