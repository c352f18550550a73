// Convert: reads a downloaded file, lets the converter chosen by the fetched
// URL rewrite it, keeps the thread's read point and writes the result back.
#include "extension/convert.h"

#include <optional>
#include <string>
#include <utility>

#include "convert/dat_to_html.h"
#include "convert/thread_list.h"
#include "convert/thread_page.h"
#include "convert/title_lookup.h"
#include "extension/hooks.h"

namespace tallowen {
namespace {

// Convert's result: 0 when the file now holds a link-text page, 1 otherwise
// (the dat's HTML page, or the file as it was).
constexpr std::int32_t kNotLinkText = 1;
constexpr std::int32_t kLinkText = 0;

// A stored read point is read into a buffer of this many characters; a post
// number needs six at most.
constexpr Pos kReadPointCapacity = 256;

// The file's content decoded from the ANSI code page. Its length is taken
// first, so that a missing file fails as not found.
Text ReadSource(Platform& platform, const Text& path) {
  const std::int64_t length = platform.files.FileLength(path);
  std::string bytes = platform.files.ReadBytes(path);
  if (static_cast<std::int64_t>(bytes.size()) > length) {
    bytes.resize(static_cast<std::size_t>(length));
  }
  return platform.ansi.Decode(bytes);
}

// ReturnURL gets the read point stored at the previous conversion of url, after
// a "#"; the new last post is stored for the next one.
void KeepReadPoint(ExtensionState& state, Platform& platform, TextView url, Int16 lastPost) {
  const ProfileRead read = platform.profiles.GetProfileText(state.settingsPath, kReadPointSection,
                                                            url, u"", kReadPointCapacity);
  if (read.count != 0) {
    const TextView stored = ValueUpToNul(read);
    // Head(url, h) keeps the "#" found, so the fragment's old number is
    // replaced and "#" stands twice.
    const Int16 h = Int16Of(FindLast(url, u"#"));
    Text returnUrl(h == 0 ? url : Head(url, h));
    returnUrl += u'#';
    returnUrl += stored;
    state.returnURL = std::move(returnUrl);
  }
  platform.profiles.PutProfileText(state.settingsPath, kReadPointSection, url,
                                   ReadPointValue(lastPost));
}

}  // namespace

bool ConvertDat(Text& text, Int16& lastPost, TextView url, ExtensionState& state,
                Platform& platform) {
  // The form's time is taken when the conversion begins.
  const std::int32_t stamp = DatTimeStamp(platform.clock.Now());
  state.datPage = DatPageFacts();
  const std::optional<BoardAddress> address = AcceptDat(text, url);
  if (!address) return false;
  {
    // The title lookup's hook (extension/hooks.h): the dat, for as long as
    // the lookup runs.
    struct InLookup {
      explicit InLookup(ExtensionState& s, TextView dat) : state(s) {
        state.datInTitleLookup = dat;
      }
      ~InLookup() { state.datInTitleLookup = TextView(); }
      ExtensionState& state;
    } inLookup(state, text);
    state.pageTitle =
        GetThreadTitle(TitleSourceOf(state, platform), address->host, address->bbs, address->key);
  }
  text = DatToHtml(text, *address, state.pageTitle, stamp, lastPost, TakePageBuffer(state),
                   &state.datPage);
  state.contentType = u"text/html";
  return true;
}

bool ConvertThreadPage(Text& text, Int16& lastPost, TextView url, ExtensionState& state) {
  const std::optional<AcceptedPage> accepted = AcceptThreadPage(text, url);
  if (!accepted) return false;
  state.pageTitle = accepted->title;
  text = ThreadPageToText(text, url, *accepted, state.smartLink, lastPost, TakePageBuffer(state));
  return true;
}

bool ConvertThreadList(Text& text, TextView url, ExtensionState& state) {
  const std::optional<AcceptedPage> accepted = AcceptThreadList(text, url);
  if (!accepted) return false;
  state.pageTitle = accepted->title;
  text = ThreadListToText(text, url, *accepted, state.smartLink, TakePageBuffer(state));
  return true;
}

std::int32_t Convert(ExtensionState& state, Platform& platform, std::int32_t fwHwnd,
                     TextView sourceFileName, TextView url, TextView getUrl) {
  state.hostWindow = fwHwnd;
  const Text path(sourceFileName);
  Text text = ReadSource(platform, path);
  Int16 lastPost = 0;
  std::int32_t result = kNotLinkText;

  if (IsDatDownload(getUrl)) {
    if (!ConvertDat(text, lastPost, url, state, platform)) {
      state.returnURL = Text(url);
      return kNotLinkText;
    }
    state.returnURL = Text(url);
    KeepReadPoint(state, platform, url, lastPost);
    result = kNotLinkText;
  } else if (Find(1, getUrl, u"read.cgi") != 0) {
    if (!ConvertThreadPage(text, lastPost, url, state)) return kNotLinkText;
    KeepReadPoint(state, platform, url, lastPost);
    result = kLinkText;
  } else if (Tail(getUrl, 12) == u"subback.html") {
    if (!ConvertThreadList(text, url, state)) return kNotLinkText;
    result = kLinkText;
  } else {
    return kNotLinkText;
  }

  // The write replaces the file safely: when it fails, the downloaded content
  // stays whole.
  state.charset = 1;
  // CR LF is the same two bytes in every ANSI code page; added before the
  // encoding, it finds room in the page's buffer, where the encoded bytes
  // would have to grow into a fresh block for it.
  text += kCrLf;
  const std::string bytes = platform.ansi.Encode(text);
  KeepPageBuffer(state, std::move(text));
  platform.files.WriteBytes(path, bytes);
  return result;
}

Text DatTitleField(TextView dat) {
  TextView line = dat.substr(0, dat.find(kLf));
  if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
  // name<>mail<>date<>body<>title
  std::size_t at = 0;
  for (int field = 0; field < 4; ++field) {
    at = line.find(u"<>", at);
    if (at == TextView::npos) return Text();
    at += 2;
  }
  const std::size_t end = line.find(u"<>", at);
  return Text(line.substr(at, end == TextView::npos ? TextView::npos : end - at));
}

}  // namespace tallowen
