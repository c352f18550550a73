// WriteWin, the post dialog: its load step (owner, remembered or centred
// position, cleared CancelFlg) and unload step (position saved), around the
// platform's window.
#pragma once

#include <cstdint>
#include <memory>

#include "board/text.h"
#include "platform/platform.h"

namespace tallowen {

constexpr TextView kWriteWinSection = u"WriteWin";
// A stored edge is read into a buffer of this many characters.
constexpr Pos kWriteWinCapacity = 256;

// The edge that centres an outer size on a screen size: the difference made an
// integer with ToInt32, halved towards zero.
std::int32_t CentredEdge(double screen, double outer);

// The left or top edge at load: the stored value of key in the "WriteWin"
// section, or the centred edge when the key is absent or empty. A stored value
// that is not a number fails with a type mismatch.
float LoadedEdge(ProfileStore& profiles, TextView settingsPath, TextView key, double screen,
                 double outer);

class WriteWin {
 public:
  // Creates the window hidden and runs the load step. A failing load destroys
  // the window and the failure goes on to the caller.
  WriteWin(Platform& platform, std::int32_t hostWindow, TextView settingsPath);
  ~WriteWin();
  WriteWin(const WriteWin&) = delete;
  WriteWin& operator=(const WriteWin&) = delete;

  void SetTitle(TextView title);
  // Shows the dialog modally; the buttons set CancelFlg as the user chose.
  DialogClose Show();
  // -1 once "キャンセル" was pressed, 0 otherwise.
  Int16 CancelFlg() const { return cancelFlg_; }
  Text HandleText();
  Text MailaddressText();
  Text MessageText();
  // The unload step, then the window is destroyed. Without it the destructor
  // destroys the window and saves nothing.
  void Unload();

 private:
  Platform& platform_;
  Text settingsPath_;
  std::unique_ptr<PostDialogWindow> window_;
  Int16 cancelFlg_ = kFalse16;
};

}  // namespace tallowen
