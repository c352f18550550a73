// LinkText: the host's plain-text page format with link marks in the body and,
// in numbered-link mode, a links section at the end. The operations both text
// converters build it with, and their shared opening and closing steps.
#pragma once

#include "board/board_url.h"
#include "board/text.h"
#include "build_config.h"

namespace tallowen {

// The page being built by one converter call.
struct LinkTextState {
  Text body;
  Text links;
  Int16 counter = 1;  // the number the next numbered link gets
};

// Appends one link mark to the body; in numbered-link mode also its line in the
// links section. Fails with an overflow when the counter would pass 32767.
void AppendLink(bool smartLink, TextView target, TextView label, LinkTextState& s);

// The fixed first three lines of the links section, each ending in CR LF.
Text LinksSectionHeader();

// Replaces every occurrence of sought, left to right in one pass; the text
// produced by a replacement is not searched again. An empty sought changes nothing.
void ReplaceAll(Text& text, TextView sought, TextView replacement);
// ReplaceAll of a copy of text written into out, whose room is reused.
void ReplaceAllInto(Text& out, TextView text, TextView sought, TextView replacement);

// The text between the first "<title>" and the next "</title>", or empty.
Text GetHtmlTitle(TextView page);

// The double-quoted href value of the first "<base " tag, or empty.
Text GetBaseHref(TextView page);

// Cuts the first redirector prefix out of a link target, or turns a relative
// link to a post ("../" ... "read.cgi" ... "/N") into the in-page anchor "#N".
Text NormalizeLinkTarget(TextView target, TextView redirectorPrefix = kRedirectorPrefix);

// Room for the finished page (body, CR LF, links section) that a converter
// reserves once: the page's own length, which the marks never outgrow since
// each replaces longer markup, plus perLine characters for each of lines lines,
// a few for each link, and the fixed lines and addresses.
std::size_t LinkTextCapacity(TextView page, TextView pageUrl, std::size_t lines,
                             std::size_t perLine);

// A page that a text converter's checks accepted: its board, and its title
// (the text of its "<title>" element), which becomes PageTitle.
struct AcceptedPage {
  BoardAddress address;
  Text title;
};

// The normalised target of the link that r starts with: "<a href=", the
// opening double quote, then the target up to the next double quote.
Text LinkTarget(TextView r);

// The one link scan of a post's body, shared by the dat page and the thread
// page: left to right, onText(run) gets the text before each "<a" and
// onLink(target, label) each link, its target normalised and its label the
// text between the tag's ">" and "</a>". The result is the text after the last
// link when it holds no further "<a" (empty when a link ends the body).
template <class OnText, class OnLink>
TextView ScanLinks(TextView body, OnText&& onText, OnLink&& onLink) {
  TextView r = body;
  while (!r.empty()) {
    const Pos a = Find(1, r, u"<a");
    if (a == 0) return r;
    onText(Head(r, a - 1));
    r = Sub(r, a);
    const Text target = LinkTarget(r);
    const Pos g = Find(1, r, u">");
    const Pos e = Find(1, r, u"</a>");
    const TextView label = Sub(r, g + 1, e - g - 1);
    r = Sub(r, e + 4);
    onLink(target, label);
  }
  return r;
}

// Opening steps shared by the text converters: the links section heading (with
// the page URL and base address) in numbered-link mode, and the title line of
// the body. The body is written into room, given capacity characters, so that
// the page is written without growing.
LinkTextState OpenLinkText(bool smartLink, TextView title, TextView page, TextView pageUrl,
                           Text room, std::size_t capacity);

// Closing steps: the four entities replaced in the body, then the finished page
// (body, CR LF, links section), written in the body's own buffer.
Text CloseLinkText(LinkTextState& s);

}  // namespace tallowen
