// ParseBoardURL on arbitrary URLs: it never fails, fills only fields it gets
// to, and on success its fields are the parts that the two URL shapes name.
#include "board/board_url.h"
#include "fuzz_support.h"

using namespace tallowen;
using namespace tallowen::fuzz;

namespace {

const Text kUnsetHost = u"\uFFFF(host)";
const Text kUnsetBbs = u"\uFFFF(bbs)";
const Text kUnsetKey = u"\uFFFF(key)";

// Bit 0: the bytes are UTF-16LE code units rather than code page 932. Bit 1:
// the URL is padded in front to just below 32767 characters, so that found
// positions and their sums reach the 16-bit limit.
Text UrlOf(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const std::uint8_t flags = data[0];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  Text url;
  if (flags & 2) url.assign(32760 - (flags >> 2), u'x');
  if (flags & 1) {
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      url += static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                   static_cast<std::uint8_t>(bytes[i + 1]) << 8);
  } else {
    url += Cp932Decode(bytes);
  }
  return url;
}

bool StartsWith(TextView t, TextView start) {
  return t.substr(0, start.size()) == start;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Text url = UrlOf(data, size);
  BoardAddress a{kUnsetHost, kUnsetBbs, kUnsetKey};
  const Int16 result = ParseBoardURL(url, a);
  Check(result == 0 || result == -1, "a result other than -1 or 0");

  const bool page = url.find(u"read.cgi") != Text::npos;
  const bool list = !page && url.find(u"subback.html") != Text::npos;
  if (!page && !list) {
    Check(result == 0 && a.host == kUnsetHost && a.bbs == kUnsetBbs && a.key == kUnsetKey,
          "a URL of neither shape changed a field or parsed");
    return 0;
  }
  if (list) Check(a.key == kUnsetKey, "a thread list URL changed Key");
  if (result == 0) return 0;

  Check(a.host.find(u'/') == Text::npos && a.bbs.find(u'/') == Text::npos,
        "a parsed Host or Bbs holds a /");
  if (page) Check(a.key.find(u'/') == Text::npos, "a parsed Key holds a /");

  // Short URLs have no position near the 16-bit limit: the fields are then
  // exactly the parts that the shape names.
  if (url.size() > 30000) return 0;
  const Text u = page && (url.empty() || url.back() != u'/') ? url + u"/" : url;
  const std::size_t slashes = u.find(u"//");
  Check(slashes != Text::npos, "parsed without //");
  const Text front = u"//" + a.host + u"/";
  Check(StartsWith(TextView(u).substr(slashes), front), "Host is not the part after //");
  if (list) {
    Check(StartsWith(TextView(u).substr(slashes + front.size()), a.bbs + u"/"),
          "Bbs is not the part after Host");
  } else {
    const std::size_t cgi = u.find(u"read.cgi");
    Check(
        cgi + 9 <= u.size() && StartsWith(TextView(u).substr(cgi + 9), a.bbs + u"/" + a.key + u"/"),
        "Bbs and Key are not the parts after read.cgi");
  }
  return 0;
}
