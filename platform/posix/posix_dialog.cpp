// The scripted post dialog.
#include "platform/posix/posix_dialog.h"

#include "board/failure.h"

namespace tallowen {

// Plays back one scripted answer: ShowModal fills the boxes with it and returns its close, while
// the owner's open count and shown record track each dialog.
class ScriptedPostDialog : public PostDialogWindow {
 public:
  ScriptedPostDialog(ScriptedPostDialogs& owner, PostDialogAnswer answer)
      : owner_(owner), answer_(std::move(answer)) {
    ++owner_.open_;
  }
  // Destroy is guarded by destroyed_, so a dialog destroyed before its destruction lowers the
  // owner's open count once only.
  ~ScriptedPostDialog() override { Destroy(); }

  void SetOwner(std::int32_t ownerWindow) override { ownerWindow_ = ownerWindow; }
  double ScreenWidth() override { return kScriptedScreenWidth; }
  double ScreenHeight() override { return kScriptedScreenHeight; }
  // Client width plus a frame each side: 6990 + 2 × 60 = 7110 twips.
  double OuterWidth() override { return kWriteWinClientWidth + 2 * kScriptedFrameWidth; }
  double OuterHeight() override {
    // Adds the title bar too: 2670 + 120 + 285 = 3075 twips.
    return kWriteWinClientHeight + 2 * kScriptedFrameWidth + kScriptedTitleHeight;
  }
  void MoveTo(float left, float top) override {
    left_ = left;
    top_ = top;
  }
  float Left() override { return left_; }
  float Top() override { return top_; }
  void SetTitle(TextView title) override { title_ = Text(title); }

  DialogClose ShowModal() override {
    // Recorded before the scripted move, so the record holds the position the dialog was shown at.
    owner_.shown_.push_back({title_, ownerWindow_, left_, top_});
    handle_ = answer_.name;
    mailaddress_ = answer_.mail;
    message_ = answer_.message;
    // After this, Left and Top report the position the user dragged to.
    if (answer_.moveTo) MoveTo(answer_.moveTo->first, answer_.moveTo->second);
    return answer_.close;
  }

  Text HandleText() override { return handle_; }
  Text MailaddressText() override { return mailaddress_; }
  Text MessageText() override { return message_; }

  void Destroy() override {
    if (destroyed_) return;
    destroyed_ = true;
    --owner_.open_;
  }

 private:
  ScriptedPostDialogs& owner_;
  PostDialogAnswer answer_;
  std::int32_t ownerWindow_ = 0;
  float left_ = 0;
  float top_ = 0;
  Text title_;
  Text handle_;
  Text mailaddress_;
  Text message_;
  bool destroyed_ = false;
};

std::unique_ptr<PostDialogWindow> ScriptedPostDialogs::Create() {
  // Each dialog takes a copy of the current answer, so SetAnswer affects only later dialogs.
  return std::make_unique<ScriptedPostDialog>(*this, answer_);
}

}  // namespace tallowen
