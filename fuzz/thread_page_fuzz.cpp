// ThreadPageToText on arbitrary pages and URLs, numbered links on and off: a
// false result or a failure leaves the text as it was, a failure is a typed one
// of the text rules, and the LinkText holds no line break that it did not
// write or copy.
#include "convert/link_text.h"
#include "convert/thread_page.h"
#include "extension/convert.h"
#include "fuzz_support.h"

using namespace tallowen;
using namespace tallowen::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ConverterInput in = SplitConverterInput(data, size);
  ExtensionState state;
  state.smartLink = (in.flags & 1) != 0;
  state.pageTitle = u"(earlier title)";

  Text text = in.page;
  const Int16 before = static_cast<Int16>(in.flags >> 3);
  Int16 lastPost = before;
  bool converted = false;
  try {
    converted = ConvertThreadPage(text, lastPost, in.url, state);
  } catch (const Failure& f) {
    CheckRuleFailure(f);
    Check(text == in.page, "a failure changed the text");
    return 0;
  }
  if (!converted) {
    Check(text == in.page, "false changed the text");
    Check(lastPost == before, "false changed lastPost");
    Check(state.pageTitle == u"(earlier title)", "false set PageTitle");
    return 0;
  }
  Check(state.pageTitle == GetHtmlTitle(in.page), "PageTitle is not the page's title");
  Check(EndsWith(text, kCrLf), "LinkText that does not end with CR LF");
  // Post lines lose their LFs; only the title line and the BASE line copy text
  // that may hold one. A message's "<br>" becomes CR LF before its links are
  // read, and a link's target starts at a fixed distance after "<a": in markup
  // of another shape than the board's it may start between that CR and LF and
  // take the LF alone, as the rule says.
  const std::size_t copied = Count(state.pageTitle, kLf) +
                             (state.smartLink ? Count(GetBaseHref(in.page), kLf) : 0) +
                             CountText(in.page, u"<br>");
  Check(BareLineFeeds(text) <= copied, "an LF neither written as CR LF nor copied");
  if (state.smartLink) {
    Check(text.find(LinksSectionHeader() + u"URL:" + in.url + Text(kCrLf)) != Text::npos,
          "numbered links without the links section heading");
  }
  return 0;
}
