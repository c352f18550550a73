// ThreadListToText: reads a board's thread list line by line and writes one
// link per thread, labelled with its title, between two links to the board.
#include "convert/thread_list.h"

#include <utility>

#include "board/board_url.h"
#include "convert/link_text.h"
#include "convert/thread_list_line.h"

namespace tallowen {

namespace {

constexpr TextView kBackLabel = u"戻る";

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
  const TextView list = start != 0 ? Sub(page, start) : TextView();
  const std::size_t lineCount = CountLines(list);
  // Each thread's link names the whole address of its page, where the list
  // gives only the key.
  LinkTextState s = OpenLinkText(smartLink, accepted.title, page, url, std::move(room),
                                 LinkTextCapacity(page, url, lineCount, boardUrl.size() + 32));
  AppendLink(smartLink, boardUrl, kBackLabel, s);
  s.body.append(kCrLf).append(kCrLf);

  if (start == 0) FailInvalidArgument();
  // The line loop counts lines in 16 bits.
  const Int16 count = Int16Of(static_cast<long long>(lineCount));
  TextView unread = list;
  for (Int16 i = 0; i < count; ++i) {
    const std::optional<ThreadListLine> line =
        ReadThreadListLine(NextLine(unread), FailedLineStep::Fails);
    if (!line) continue;
    AppendLink(smartLink, ThreadPageURL(address, line->key), line->title, s);
    s.body.append(kCrLf);
  }

  s.body.append(kCrLf);
  AppendLink(smartLink, boardUrl, kBackLabel, s);
  s.body.append(kCrLf).append(kCrLf);
  return CloseLinkText(s);
}

}  // namespace tallowen
