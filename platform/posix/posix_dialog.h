// A post dialog without a screen: each dialog is "typed into" from a scripted
// answer and closed the way the answer says. It keeps a record of every dialog
// shown, for tests and the command-line tool.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dialog.h"

namespace tallowen {

struct PostDialogAnswer {
  Text name;
  Text mail;
  Text message;
  DialogClose close = DialogClose::Submit;
  // Where the user drags the dialog while it is shown (left, top in twips).
  std::optional<std::pair<float, float>> moveTo;
};

struct ShownPostDialog {
  Text title;
  std::int32_t owner = 0;
  float left = 0;  // position when shown
  float top = 0;
};

// A screen of 1024 x 768 pixels at 96 dots per inch, and a frame of 4 pixels
// with a title bar of 19 pixels around the client area.
constexpr double kScriptedScreenWidth = 1024 * 15;
constexpr double kScriptedScreenHeight = 768 * 15;
constexpr double kScriptedFrameWidth = 4 * 15;
constexpr double kScriptedTitleHeight = 19 * 15;

class ScriptedPostDialogs : public PostDialogs {
 public:
  explicit ScriptedPostDialogs(PostDialogAnswer answer = {}) : answer_(std::move(answer)) {}

  // The answer for the dialogs created from now on.
  void SetAnswer(PostDialogAnswer answer) { answer_ = std::move(answer); }
  const std::vector<ShownPostDialog>& Shown() const { return shown_; }
  // Dialogs created and not yet destroyed.
  int Open() const { return open_; }

  std::unique_ptr<PostDialogWindow> Create() override;

 private:
  friend class ScriptedPostDialog;
  PostDialogAnswer answer_;
  std::vector<ShownPostDialog> shown_;
  int open_ = 0;
};

}  // namespace tallowen
