/*
 * Drives ScriptedPostDialogs, whose constructor scripts what each shown dialog gets: three typed
 * texts, a close result and an end position. Fields stay empty until ShowModal, Open counts
 * windows created and not destroyed, and the size case pins fixed screen and outer sizes.
 */
#include "platform/posix/posix_dialog.h"

#include <gtest/gtest.h>

namespace tallowen {
namespace {

TEST(ScriptedPostDialogs, EachDialogStartsEmptyAndIsTypedIntoWhenShown) {
  ScriptedPostDialogs dialogs(
      {u"名前", u"メール", u"本文", DialogClose::Cancel, std::make_pair(10.0f, 20.0f)});
  std::unique_ptr<PostDialogWindow> window = dialogs.Create();
  EXPECT_EQ(dialogs.Open(), 1);
  EXPECT_EQ(window->HandleText(), u"");
  window->SetOwner(5);
  window->MoveTo(1.5f, 2.5f);
  window->SetTitle(u"題");
  EXPECT_EQ(window->ShowModal(), DialogClose::Cancel);
  EXPECT_EQ(window->HandleText(), u"名前");
  EXPECT_EQ(window->MailaddressText(), u"メール");
  EXPECT_EQ(window->MessageText(), u"本文");
  EXPECT_EQ(window->Left(), 10.0f);
  EXPECT_EQ(window->Top(), 20.0f);
  window->Destroy();
  EXPECT_EQ(dialogs.Open(), 0);

  // Shown records the title, owner and position set before ShowModal, not the scripted position
  // the window reports afterwards.
  ASSERT_EQ(dialogs.Shown().size(), 1u);
  const ShownPostDialog& shown = dialogs.Shown()[0];
  EXPECT_EQ(shown.title, u"題");
  EXPECT_EQ(shown.owner, 5);
  EXPECT_EQ(shown.left, 1.5f);
  EXPECT_EQ(shown.top, 2.5f);
}

TEST(ScriptedPostDialogs, OuterSizeIsTheClientAreaWithItsFrame) {
  ScriptedPostDialogs dialogs;
  std::unique_ptr<PostDialogWindow> window = dialogs.Create();
  EXPECT_EQ(window->ScreenWidth(), 15360);
  EXPECT_EQ(window->ScreenHeight(), 11520);
  EXPECT_EQ(window->OuterWidth(), 7110);
  EXPECT_EQ(window->OuterHeight(), 3075);
}

}  // namespace
}  // namespace tallowen
