// ThreadListToText on arbitrary pages and URLs, numbered links on and off: a
// false result or a failure leaves the text as it was, a failure is a typed one
// of the text rules, and the LinkText holds no line break that it did not
// write or copy.
#include "convert/link_text.h"
#include "convert/thread_list.h"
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
  bool converted = false;
  try {
    converted = ConvertThreadList(text, in.url, state);
  } catch (const Failure& f) {
    CheckRuleFailure(f);
    Check(text == in.page, "a failure changed the text");
    return 0;
  }
  if (!converted) {
    Check(text == in.page, "false changed the text");
    Check(state.pageTitle == u"(earlier title)", "false set PageTitle");
    return 0;
  }
  Check(state.pageTitle == GetHtmlTitle(in.page), "PageTitle is not the page's title");
  Check(EndsWith(text, kCrLf), "LinkText that does not end with CR LF");
  const std::size_t copied =
      Count(state.pageTitle, kLf) + (state.smartLink ? Count(GetBaseHref(in.page), kLf) : 0);
  Check(BareLineFeeds(text) <= copied, "an LF neither written as CR LF nor copied");
  if (state.smartLink) {
    Check(text.find(LinksSectionHeader() + u"URL:" + in.url + Text(kCrLf)) != Text::npos,
          "numbered links without the links section heading");
  }
  return 0;
}
