// DatToHtml on arbitrary dat text and URLs, numbered links on and off: a false
// result or a failure leaves the text as it was, a failure is a typed one of
// the text rules, and a page holds no line break that it did not write.
#include "board/board_url.h"
#include "convert/dat_to_html.h"
#include "extension/convert.h"
#include "fuzz_support.h"
#include "tests/support/fake_platform.h"

using namespace tallowen;
using namespace tallowen::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ConverterInput in = SplitConverterInput(data, size);
  Cp932CodePage cp932;
  testing::FakePlatform fake(&cp932);
  ExtensionState state;
  state.smartLink = (in.flags & 1) != 0;
  state.pageTitle = u"(earlier title)";
  state.contentType = u"(earlier type)";

  // Bit 1: the host serves the board's thread list with this thread's title.
  BoardAddress a;
  if ((in.flags & 2) && ParseBoardURL(in.url, a) == kTrue16) {
    fake.browser.pages[ThreadListURL(a)] =
        Cp932Encode(u"<a href=\"" + a.key + u"/l50\">Title &lt;1&gt; (12)</a>\n");
  }

  Text text = in.page;
  const Int16 before = static_cast<Int16>(in.flags >> 3);
  Int16 lastPost = before;
  bool converted = false;
  try {
    converted = ConvertDat(text, lastPost, in.url, state, fake.platform);
  } catch (const Failure& f) {
    CheckRuleFailure(f);
    Check(text == in.page, "a failure changed the text");
    Check(state.contentType == u"(earlier type)", "a failure set ContentType");
    return 0;
  }
  if (!converted) {
    Check(text == in.page, "false changed the text");
    Check(lastPost == before, "false changed lastPost");
    Check(state.pageTitle == u"(earlier title)", "false set PageTitle");
    Check(state.contentType == u"(earlier type)", "false set ContentType");
    return 0;
  }
  Check(state.contentType == u"text/html", "a page without ContentType text/html");
  const Text opening = u"<HTML><HEAD><TITLE>" + state.pageTitle + u"</TITLE>";
  Check(text.compare(0, opening.size(), opening) == 0, "a page that does not open with its title");
  Check(EndsWith(text, u"</BODY></HTML>\r\n"), "a page that does not end with </BODY></HTML>");
  // The URL holds no LF, the title comes from one line of the list, and the
  // dat lines lose their LFs: every LF of the page is one of its own CR LFs.
  Check(BareLineFeeds(text) == 0, "an LF that is not part of a CR LF");
  if (Count(in.url, kCr) == 0 && Count(state.pageTitle, kCr) == 0) {
    std::size_t bareCr = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
      bareCr += text[i] == kCr && (i + 1 == text.size() || text[i + 1] != kLf);
    Check(bareCr <= Count(in.page, kCr), "more lone CRs than the dat text holds");
  }
  return 0;
}
