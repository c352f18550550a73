// ParseBoardURL and the URL forms of the board service.
#include "board/board_url.h"

#include <initializer_list>

namespace tallowen {

namespace {

// The parse never fails: a step that fails (a position beyond 16 bits) is
// skipped by SkipOnFailure and leaves what it would have set unchanged.

Int16 ParseThreadList(TextView u, BoardAddress& a) {
  Int16 p = 0, q = 0;
  if (Find(1, u, u"subback.html") == 0) return kFalse16;
  SkipOnFailure([&] { p = Int16Of(Find(1, u, u"//")); });
  // Each early return leaves the fields set so far in place.
  if (p == 0) return kFalse16;
  SkipOnFailure([&] { q = Int16Of(Find(Int16Of(p + 2), u, u"/")); });
  if (q == 0 || q < p) return kFalse16;
  SkipOnFailure([&] { a.host = Text(Sub(u, p + 2, q - (p + 2))); });
  SkipOnFailure([&] { p = Int16Of(Find(Int16Of(q + 1), u, u"/")); });
  // The board needs a "/" after it; q > p can arise only when the search for p was skipped and
  // left its old value.
  if (p == 0 || q > p) return kFalse16;
  SkipOnFailure([&] { a.bbs = Text(Sub(u, q + 1, p - (q + 1))); });
  return kTrue16;
}

Int16 ParseThreadPage(TextView url, BoardAddress& a) {
  Text u(url);
  // A closing "/" is added so that a key written without one, as in
  // ".../read.cgi/news/1200000002", is still delimited.
  if (Tail(u, 1) != u"/") u += u'/';
  Int16 p = 0, q = 0;
  SkipOnFailure([&] { p = Int16Of(Find(1, u, u"//")); });
  if (p == 0) return kFalse16;
  SkipOnFailure([&] { q = Int16Of(Find(Int16Of(p + 2), u, u"/")); });
  if (q == 0 || q < p) return kFalse16;
  SkipOnFailure([&] { a.host = Text(Sub(u, p + 2, q - (p + 2))); });
  SkipOnFailure([&] { p = Int16Of(Find(1, u, u"read.cgi")); });
  if (p == 0) return kFalse16;
  // p + 9 is a 32-bit sum: "read.cgi" and the one character after it.
  SkipOnFailure([&] { q = Int16Of(Find(static_cast<Pos>(p) + 9, u, u"/")); });
  if (q == 0 || q < p) return kFalse16;
  SkipOnFailure(
      [&] { a.bbs = Text(Sub(u, static_cast<Pos>(p) + 9, q - (static_cast<Pos>(p) + 9))); });
  SkipOnFailure([&] { p = Int16Of(Find(Int16Of(q + 1), u, u"/")); });
  if (p == 0 || q > p) return kFalse16;
  SkipOnFailure([&] { a.key = Text(Sub(u, q + 1, p - (q + 1))); });
  return kTrue16;
}

Text Joined(std::initializer_list<TextView> parts) {
  Text t;
  for (TextView part : parts) t += part;
  return t;
}

}  // namespace

Int16 ParseBoardURL(TextView url, BoardAddress& address) {
  // A URL without "read.cgi" is taken as a thread list; any other as a thread page.
  if (Find(1, url, u"read.cgi") == 0) return ParseThreadList(url, address);
  return ParseThreadPage(url, address);
}

Text DatURL(const BoardAddress& a) {
  return Joined({u"http://", a.host, u"/", a.bbs, u"/dat/", a.key, u".dat"});
}

Text BoardTopURL(const BoardAddress& a) {
  return Joined({u"http://", a.host, u"/", a.bbs, u"/"});
}

Text ThreadListURL(const BoardAddress& a) {
  return Joined({u"http://", a.host, u"/", a.bbs, u"/subback.html"});
}

// The key comes from the caller, not from a.key.
Text ThreadPageURL(const BoardAddress& a, TextView key) {
  return Joined({u"http://", a.host, u"/test/read.cgi/", a.bbs, u"/", key, u"/"});
}

Text PostTargetURL(const BoardAddress& a) {
  return Joined({u"http://", a.host, u"/test/bbs.cgi"});
}

Text URLPattern(TextView boardDomain) {
  return Joined({u"http://*.", boardDomain, u"/*"});
}

}  // namespace tallowen
