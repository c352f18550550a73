// The thread list's line rule.
#include "convert/thread_list_line.h"

#include "board/failure.h"

namespace tallowen {
namespace {

std::optional<ThreadListLine> ReadLine(TextView line, bool cutMayFail) {
  const Int16 link = Int16Of(Find(1, line, u"<a href="));
  if (link == 0) return std::nullopt;
  const Int16 slash = Int16Of(Find(link, line, u"/"));
  if (slash == 0) return std::nullopt;
  // Nine characters: "<a href=" and the quote that opens the target.
  const TextView key = Sub(line, link + 9, slash - link - 9);
  const Int16 space = Int16Of(Find(slash, line, u" "));
  if (space == 0) return std::nullopt;
  const Int16 end = Int16Of(Find(space, line, u"</a>"));
  if (end == 0) return std::nullopt;
  TextView title = Sub(line, space + 1, end - space - 1);
  // The count in brackets and the one character before it end the title.
  const Int16 bracket = Int16Of(FindLast(title, u"("));
  if (bracket == 0) return std::nullopt;
  if (bracket > 1 || cutMayFail) title = Head(title, bracket - 2);
  if (title.empty()) return std::nullopt;
  return ThreadListLine{key, title};
}

}  // namespace

std::optional<ThreadListLine> ReadThreadListLine(TextView line, FailedLineStep onFailure) {
  if (onFailure == FailedLineStep::Fails) return ReadLine(line, true);
  return ValueOrOnFailure(std::optional<ThreadListLine>(), [&] { return ReadLine(line, false); });
}

}  // namespace tallowen
