// The thread list's line rule in its two callers' forms: the same lines read by
// the thread list converter (a failing step fails) and by the title lookup (a
// failing step is skipped).
#include "convert/thread_list_line.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/failure_of.h"

namespace tallowen {
namespace {

using testing::ErrorOf;

struct Read {
  Text key;
  Text title;
  bool operator==(const Read&) const = default;
};

std::optional<Read> ReadAs(TextView line, FailedLineStep onFailure) {
  const std::optional<ThreadListLine> read = ReadThreadListLine(line, onFailure);
  if (!read) return std::nullopt;
  return Read{Text(read->key), Text(read->title)};
}

TEST(ReadThreadListLine, BothFormsAgreeWhereNoStepFails) {
  const struct {
    Text line;
    std::optional<Read> expected;
  } cases[] = {
      {u"<a href=\"1234567890/l50\">1: 今日の話題 (12)</a>", Read{u"1234567890", u"今日の話題"}},
      {u"<a href=\"111/l50\">2: A (b) c (34)</a>", Read{u"111", u"A (b) c"}},
      {u"<a href=\"111/l50\">3: Title(34)</a>", Read{u"111", u"Titl"}},
      {u"<a href=\"111/l50\">4:  (12)</a>", std::nullopt},
      {u"<a href=\"111/l50\">6: Title</a>", std::nullopt},
      {u"<p>7: Title (3)</p>", std::nullopt},
      {u"<a href=\"111/l50\">8: T (1)", std::nullopt},
      {u"<a href=\"/l50\">11: T (1)</a>", Read{u"", u"T"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAs(c.line, FailedLineStep::Fails), c.expected) << ToUtf8(c.line);
    EXPECT_EQ(ReadAs(c.line, FailedLineStep::Skipped), c.expected) << ToUtf8(c.line);
  }
}

// The list converter's failure goes on to the host; the lookup never fails, so
// the same line yields nothing there, or keeps a title whose bracket is first.
TEST(ReadThreadListLine, AFailingStepFailsTheListAndIsSkippedByTheLookup) {
  const Text longPad(32760, u'x');
  const struct {
    Text line;
    int listError;
    std::optional<Read> lookup;
  } cases[] = {
      {u"<a href=\"111/l50\">5: (12)</a>", 5, Read{u"111", u"(12)"}},
      {u"<a href=/111/l50 T (1)</a>", 5, std::nullopt},
      {longPad + u"<a href=\"111/l50\">13: T (1)</a>", 6, std::nullopt},
      {u"<a href=\"111/l50\">14: T (1)" + longPad + u"</a>", 6, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ReadThreadListLine(c.line, FailedLineStep::Fails); }), c.listError)
        << ToUtf8(c.line.substr(0, 40));
    EXPECT_EQ(ReadAs(c.line, FailedLineStep::Skipped), c.lookup) << ToUtf8(c.line.substr(0, 40));
  }
}

}  // namespace
}  // namespace tallowen
