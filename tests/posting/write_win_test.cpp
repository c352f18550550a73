/*
 * Tests where the posting dialog opens. CentredEdge centres one axis, and LoadedEdge takes a
 * stored Left or Top from the WriteWin section or else centres. Constructing a WriteWin places the
 * window with them. Show reports how it closed, CancelFlg tells whether Cancel was pressed, and
 * only Unload saves the position; destruction without it saves nothing but still releases the
 * window.
 */
#include "posting/write_win.h"

#include <gtest/gtest.h>

#include <optional>

#include "board/failure.h"
#include "platform/posix/posix_dialog.h"
#include "tests/support/fake_platform.h"

namespace tallowen {
namespace {

using testing::FakePlatform;
using testing::FakeProfiles;

constexpr TextView kSettings = u"/module/tallowen.ini";

// Differences 15 and -3 give 7 and -1. Ties round to even before halving, so 2.5 gives 2 then 1,
// and 3.5 gives 4 then 2.
TEST(CentredEdge, HalvesTheRoundedDifferenceTowardsZero) {
  struct Case {
    double screen;
    double outer;
    std::int32_t expected;
  };
  const Case cases[] = {
      {15360, 7080, 4140}, {7095, 7080, 7}, {7080, 7095, -7}, {7082.5, 7080, 1},  {7083.5, 7080, 2},
      {7080, 7080, 0},     {0, 1, 0},       {1, 0, 0},        {7080, 7083.5, -2}, {-3, 0, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CentredEdge(c.screen, c.outer), c.expected) << c.screen << " - " << c.outer;
}

// Written as "writewin"/"LEFT" but read as WriteWin/Left, so matching ignores case. Absent or
// empty values fall back to CentredEdge(7095, 7080), which is 7.
TEST(LoadedEdge, StoredValueOrTheCentredEdge) {
  struct Case {
    const char* name;
    std::optional<Text> stored;
    float expected;
  };
  const Case cases[] = {
      {"absent", std::nullopt, 7.0f},     {"empty", u"", 7.0f},
      {"integral", u"1500", 1500.0f},     {"fraction", u"100.5", 100.5f},
      {"negative", u"-240", -240.0f},     {"surrounding spaces", u" 45 ", 45.0f},
      {"single precision", u"0.1", 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeProfiles profiles;
    if (c.stored) profiles.PutProfileText(kSettings, u"writewin", u"LEFT", *c.stored);
    EXPECT_EQ(LoadedEdge(profiles, kSettings, u"Left", 7095, 7080), c.expected);
  }
}

// Text that is not wholly a number raises TypeMismatch, and a value beyond float range in either
// sign raises Overflow.
TEST(LoadedEdge, ValueThatIsNoNumberOrBeyondSinglePrecisionFails) {
  struct Case {
    Text stored;
    ErrorNumber expected;
  };
  const Case cases[] = {
      {u"abc", ErrorNumber::TypeMismatch},
      {u"12px", ErrorNumber::TypeMismatch},
      {u"1e39", ErrorNumber::Overflow},
      {u"-1e39", ErrorNumber::Overflow},
  };
  for (const Case& c : cases) {
    FakeProfiles profiles;
    profiles.PutProfileText(kSettings, u"WriteWin", u"Top", c.stored);
    try {
      LoadedEdge(profiles, kSettings, u"Top", 0, 0);
      ADD_FAILURE() << ToUtf8(c.stored);
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Number(), c.expected) << ToUtf8(c.stored);
    }
  }
}

struct Fixture {
  ScriptedPostDialogs dialogs;
  FakePlatform fake{nullptr, &dialogs};
  static constexpr std::int32_t kHostWindow = 99;
};

// Width: 15360 - 7110 = 8250, halved to 4125. Height: 11520 - 3075 = 8445, halved toward zero to
// 4222. With no answer scripted, the dialog closes with Submit.
TEST(WriteWin, LoadCentresAnUnplacedDialogAndUnloadSavesWhereItWas) {
  Fixture f;
  {
    WriteWin dialog(f.fake.platform, Fixture::kHostWindow, kSettings);
    dialog.SetTitle(u"題");
    EXPECT_EQ(dialog.Show(), DialogClose::Submit);
    EXPECT_EQ(dialog.CancelFlg(), 0);
    dialog.Unload();
  }
  // Screen 15360 x 11520; outer 6990 + 120 by 2670 + 120 + 285.
  ASSERT_EQ(f.dialogs.Shown().size(), 1u);
  EXPECT_EQ(f.dialogs.Shown()[0].left, 4125.0f);
  EXPECT_EQ(f.dialogs.Shown()[0].top, 4222.0f);
  EXPECT_EQ(f.dialogs.Shown()[0].owner, 99);
  EXPECT_EQ(f.dialogs.Shown()[0].title, u"題");
  EXPECT_EQ(f.fake.profiles.Value(kSettings, u"WriteWin", u"Left"), u"4125");
  EXPECT_EQ(f.fake.profiles.Value(kSettings, u"WriteWin", u"Top"), u"4222");
  EXPECT_EQ(f.dialogs.Open(), 0);
}

// Both end the dialog, but only Cancel sets CancelFlg to -1.
TEST(WriteWin, CancelSetsTheFlagAndTheCloseBoxDoesNot) {
  for (DialogClose close : {DialogClose::Cancel, DialogClose::CloseBox}) {
    Fixture f;
    f.dialogs.SetAnswer({u"", u"", u"", close, std::nullopt});
    WriteWin dialog(f.fake.platform, Fixture::kHostWindow, kSettings);
    EXPECT_EQ(dialog.Show(), close);
    EXPECT_EQ(dialog.CancelFlg(), close == DialogClose::Cancel ? -1 : 0);
  }
}

// Without Unload, the move to (1, 2) is not saved.
TEST(WriteWin, DialogReleasedWithoutUnloadSavesNothing) {
  Fixture f;
  f.dialogs.SetAnswer({u"", u"", u"", DialogClose::Submit, std::make_pair(1.0f, 2.0f)});
  {
    WriteWin dialog(f.fake.platform, Fixture::kHostWindow, kSettings);
    dialog.Show();
  }
  EXPECT_FALSE(f.fake.profiles.Has(kSettings, u"WriteWin", u"Left"));
  EXPECT_EQ(f.dialogs.Open(), 0);
}

// A stored Top of "x" makes construction throw, and no window stays open or is shown.
TEST(WriteWin, FailedLoadDestroysTheWindow) {
  Fixture f;
  f.fake.profiles.PutProfileText(kSettings, u"WriteWin", u"Top", u"x");
  EXPECT_THROW(WriteWin(f.fake.platform, Fixture::kHostWindow, kSettings), Failure);
  EXPECT_EQ(f.dialogs.Open(), 0);
  EXPECT_TRUE(f.dialogs.Shown().empty());
}

}  // namespace
}  // namespace tallowen
