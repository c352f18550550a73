// LinkText output: link marks, the links section, entity replacement and the
// page readers shared by the thread page and thread list converters.
#include "convert/link_text.h"

#include <utility>

namespace tallowen {

void AppendLink(bool smartLink, TextView target, TextView label, LinkTextState& s) {
  if (!smartLink) {
    s.body.append(u"[a:").append(target).append(u"]").append(label);
    return;
  }
  const Text number = IntText(s.counter);
  s.body.append(u"[").append(number).append(u":").append(label).append(u".]");
  s.links.append(number).append(u":").append(target).append(kCrLf);
  s.counter = Int16Of(s.counter + 1);
}

Text LinksSectionHeader() {
  Text header;
  header.append(u"[links]").append(kCrLf);
  header.append(u"ここから先は、Lumbrix が自動で作成した情報です。").append(kCrLf);
  header.append(u"リンクに書いてある番号に対応するURLを記述しています。").append(kCrLf);
  return header;
}

void ReplaceAll(Text& text, TextView sought, TextView replacement) {
  if (sought.empty() || FindText(text, sought) == TextView::npos) return;
  Text out;
  ReplaceAllInto(out, text, sought, replacement);
  text = std::move(out);
}

void ReplaceAllInto(Text& out, TextView text, TextView sought, TextView replacement) {
  out.clear();
  if (sought.empty()) {
    out.assign(text);
    return;
  }
  out.reserve(text.size());
  TextView::size_type from = 0;
  for (auto at = FindText(text, sought); at != TextView::npos; at = FindText(text, sought, from)) {
    out.append(text.substr(from, at - from)).append(replacement);
    from = at + sought.size();
  }
  out.append(text.substr(from));
}

Text GetHtmlTitle(TextView page) {
  const Pos s = Find(1, page, u"<title>");
  if (s == 0) return {};
  const Pos e = Find(s, page, u"</title>");
  if (e == 0) return {};
  return Text(Sub(page, s + 7, e - s - 7));
}

Text GetBaseHref(TextView page) {
  const Pos s = Find(1, page, u"<base ");
  if (s == 0) return {};
  const Pos g = Find(s, page, u">");
  if (g == 0) return {};
  const TextView tag = Sub(page, s, g - s + 1);
  const Pos h = Find(1, tag, u"href=\"");
  if (h == 0) return {};
  const Pos q = Find(h + 6, tag, u"\"");
  if (q == 0) return {};
  return Text(Sub(tag, h + 6, q - h - 6));
}

Text NormalizeLinkTarget(TextView target, TextView redirectorPrefix) {
  const Int16 p = Int16Of(Find(1, target, redirectorPrefix));
  if (p != 0) {
    Text cut(Head(target, p - 1));
    cut.append(Sub(target, p + Length(redirectorPrefix)));
    return cut;
  }
  if (Head(target, 3) == u"../") {
    const Int16 readCgi = Int16Of(Find(1, target, u"read.cgi"));
    if (readCgi != 0) {
      // A relative link to a post: only the leading number after the last "/"
      // counts, whatever board and thread the link names.
      const Int16 k = Int16Of(FindLast(target, u"/"));
      Text anchor = u"#";
      anchor += RealText(LeadingNumber(Sub(target, Pos{k} + 1)));
      return anchor;
    }
  }
  return Text(target);
}

Text LinkTarget(TextView r) {
  // Position 10 follows "<a href=" and the opening double quote.
  const Pos q = Find(10, r, u"\"");
  return NormalizeLinkTarget(Sub(r, 10, q - 10));
}

std::size_t LinkTextCapacity(TextView page, TextView pageUrl, std::size_t lines,
                             std::size_t perLine) {
  // A numbered link's two numbers may take four characters more than the
  // shortest markup they replace; the page's address and the board's stand up
  // to twice each.
  std::size_t links = 0;
  for (auto at = FindText(page, u"<a"); at != TextView::npos; at = FindText(page, u"<a", at + 2))
    ++links;
  return page.size() + 4 * links + lines * perLine + 4 * pageUrl.size() + 512;
}

LinkTextState OpenLinkText(bool smartLink, TextView title, TextView page, TextView pageUrl,
                           Text room, std::size_t capacity) {
  LinkTextState s;
  if (smartLink) {
    s.links = LinksSectionHeader();
    s.links.append(u"URL:").append(pageUrl).append(kCrLf);
    const Text base = GetBaseHref(page);
    if (!base.empty()) s.links.append(u"BASE:").append(base).append(kCrLf);
  }
  s.body = std::move(room);
  s.body.clear();
  s.body.reserve(capacity);
  s.body.append(title).append(kCrLf).append(kCrLf);
  return s;
}

Text CloseLinkText(LinkTextState& s) {
  // The entity replacement is ReplaceAll of "&lt;", "&gt;", "&nbsp;" and
  // "&quot;" in this order. Each entity holds "&" only first, no replacement
  // character occurs in any of them, and none can overlap another, so one pass
  // that replaces whichever entity starts at each "&" gives the same text.
  // "&amp;" and numeric references stay as written, so "&amp;lt;" survives.
  // The links section keeps its targets untouched.
  struct Entity {
    TextView sought;
    TextView replacement;
  };
  static constexpr Entity kEntities[] = {
      {u"&lt;", u"<"}, {u"&gt;", u">"}, {u"&nbsp;", u" "}, {u"&quot;", u"\""}};
  // Every replacement is shorter than its entity, so the text moves only
  // towards the start and the body is rewritten in place, ahead of the part
  // still to be read.
  Text& body = s.body;
  char16_t* const units = body.data();
  std::size_t written = 0;
  std::size_t from = 0;
  auto amp = FindUnit(body, u'&');
  while (amp != Text::npos) {
    const TextView rest = TextView(body).substr(amp);
    const Entity* hit = nullptr;
    for (const Entity& entity : kEntities) {
      if (rest.starts_with(entity.sought)) hit = &entity;
    }
    if (hit == nullptr) {
      amp = FindUnit(body, u'&', amp + 1);
      continue;
    }
    Text::traits_type::move(units + written, units + from, amp - from);
    written += amp - from;
    Text::traits_type::copy(units + written, hit->replacement.data(), hit->replacement.size());
    written += hit->replacement.size();
    from = amp + hit->sought.size();
    amp = FindUnit(body, u'&', from);
  }
  if (from > written) {
    Text::traits_type::move(units + written, units + from, body.size() - from);
    body.resize(written + body.size() - from);
  }
  body.append(kCrLf).append(s.links);
  return std::move(body);
}

}  // namespace tallowen
