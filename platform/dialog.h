// The post dialog window as the posting rules drive it. The window itself lives
// in the platform layer; its layout, load and unload rules live in posting/.
#pragma once

#include <cstdint>
#include <memory>

#include "board/text.h"

namespace tallowen {

// How a modal show ended.
enum class DialogClose {
  Submit,    // "書き込む" (click or Enter)
  Cancel,    // "キャンセル" (click or Esc)
  CloseBox,  // the close box or the system menu's close
};

// The dialog's client area, in twips (1/1440 inch): the window around it adds
// the platform's frame and title bar.
constexpr int kWriteWinClientWidth = 6990;
constexpr int kWriteWinClientHeight = 2670;

// Sizes and positions are in twips, as the dialog's rules count.
class PostDialogWindow {
 public:
  virtual ~PostDialogWindow() = default;

  // Makes ownerWindow (a host window handle) the dialog's owner, as
  // SetWindowLongPtr with GWL_HWNDPARENT does; the result is not looked at.
  virtual void SetOwner(std::int32_t ownerWindow) = 0;

  // The primary screen's size.
  virtual double ScreenWidth() = 0;
  virtual double ScreenHeight() = 0;
  // The dialog's outer size, frame and title bar included.
  virtual double OuterWidth() = 0;
  virtual double OuterHeight() = 0;

  // Moves the outer frame's left and top edges to these screen coordinates.
  virtual void MoveTo(float left, float top) = 0;
  // Where the outer frame's edges are now, after any move by the user.
  virtual float Left() = 0;
  virtual float Top() = 0;

  virtual void SetTitle(TextView title) = 0;

  // Shows the dialog modally on the calling thread and returns once it is hidden
  // again; the boxes keep their texts.
  virtual DialogClose ShowModal() = 0;

  // The texts of the boxes Handle (name), Mailaddress (mail) and Message.
  virtual Text HandleText() = 0;
  virtual Text MailaddressText() = 0;
  virtual Text MessageText() = 0;

  // Destroys the window; nothing else may be called afterwards.
  virtual void Destroy() = 0;
};

class PostDialogs {
 public:
  virtual ~PostDialogs() = default;
  // A new dialog, created hidden with empty boxes.
  virtual std::unique_ptr<PostDialogWindow> Create() = 0;
};

}  // namespace tallowen
