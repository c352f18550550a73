// ThreadPageToText: reads a thread page by its fixed markers, one post per line,
// and writes the posts, names, dates, messages and links as LinkText.
#include "convert/thread_page.h"

#include <utility>

#include "board/board_url.h"
#include "convert/link_text.h"

namespace tallowen {

namespace {

constexpr TextView kBackLabel = u"掲示板に戻る";
constexpr TextView kFormLabel = u"<入力フォームを開く>";
constexpr TextView kIdeographicSpace = u"\u3000";
constexpr TextView kLfText = u"\n";

// The name between "<b>" and "</b>"; r moves on past "</b>".
TextView TakeName(TextView& r) {
  const Pos b1 = Find(1, r, u"<b>");
  const Pos b2 = Find(1, r, u"</b>");
  const TextView name = Sub(r, b1 + 3, b2 - b1 - 3);
  r = Sub(r, b2 + 4);
  return name;
}

// The message: line breaks first, so a "<br>" inside a link label breaks the
// label too; then the text between links as it is, and each link as a mark.
// The message with its line breaks is written into broken, whose room serves
// every message of the page.
void AppendMessage(TextView message, bool smartLink, LinkTextState& s, Text& broken) {
  ReplaceAllInto(broken, message, u"<br>", kCrLf);
  const TextView tail = ScanLinks(
      broken, [&](TextView text) { s.body.append(text); },
      [&](TextView target, TextView label) { AppendLink(smartLink, target, label, s); });
  s.body.append(tail);
}

// One post line: "<dt>", number text, name part, date part, "<dd>", message.
void AppendPost(TextView line, Int16& lastPost, bool smartLink, LinkTextState& s, Text& broken) {
  TextView r = Sub(line, 5);
  const Pos p = Find(1, r, u"<");
  const TextView numberText = Head(r, p - 1);
  lastPost = ToInt16(LeadingNumber(numberText));
  s.body.append(u"[#").append(IntText(lastPost)).append(u"]").append(kCrLf).append(numberText);
  r = Sub(r, p);
  if (Head(r, 2) == u"<a") {
    const Text mailTarget = LinkTarget(r);
    const TextView name = TakeName(r);
    if (Lower(mailTarget) == u"mailto:sage") {
      s.body.append(name);
    } else {
      AppendLink(smartLink, mailTarget, name, s);
    }
  } else {
    s.body.append(TakeName(r));
  }
  const Pos c = Find(1, r, u"：");
  const Pos k = Find(1, r, u"<dd>");
  s.body.append(Sub(r, c, k - c)).append(kCrLf).append(kCrLf);
  AppendMessage(Sub(r, k + 4), smartLink, s, broken);
}

}  // namespace

std::optional<AcceptedPage> AcceptThreadPage(TextView page, TextView url) {
  BoardAddress address;
  if (ParseBoardURL(url, address) != kTrue16) return std::nullopt;
  // A page without any LF fails here rather than being declined.
  if (Head(page, Find(1, page, kLfText) - 1) != u"<html>") return std::nullopt;
  return AcceptedPage{std::move(address), GetHtmlTitle(page)};
}

Text ThreadPageToText(TextView page, TextView url, const AcceptedPage& accepted, bool smartLink,
                      Int16& lastPost, Text room) {
  const Text boardUrl = BoardTopURL(accepted.address);
  // The region ends two characters before "</dl>": the line break in front of
  // it would otherwise give an empty last line. A page without either marker
  // fails, but only after the opening steps.
  const Pos d = Find(1, page, u"<dt>");
  const Pos e = d == 0 ? 0 : Find(d, page, u"</dl>");
  const bool hasRegion = d != 0 && e != 0;
  const TextView region = hasRegion ? Sub(page, d, e - d - 1) : TextView();
  const std::size_t lineCount = CountLines(region);
  // A post's number mark "[#N]" and line breaks may outgrow the markup that
  // they replace by a few characters.
  LinkTextState s = OpenLinkText(smartLink, accepted.title, page, url, std::move(room),
                                 LinkTextCapacity(page, url, lineCount, 16));
  AppendLink(smartLink, boardUrl, kBackLabel, s);
  s.body.append(kIdeographicSpace);
  AppendLink(smartLink, u"<form0>", kFormLabel, s);
  s.body.append(kCrLf).append(kCrLf);

  if (!hasRegion) FailInvalidArgument();
  // Every line is a post; the post loop counts lines in 16 bits.
  const Int16 count = Int16Of(static_cast<long long>(lineCount));
  TextView unread = region;
  Text broken;
  for (Int16 i = 0; i < count; ++i) AppendPost(NextLine(unread), lastPost, smartLink, s, broken);

  AppendLink(smartLink, boardUrl, kBackLabel, s);
  s.body.append(kIdeographicSpace);
  AppendLink(smartLink, u"<form1>", kFormLabel, s);
  s.body.append(kCrLf).append(kCrLf);
  return CloseLinkText(s);
}

}  // namespace tallowen
