// The post dialog as a real Windows modal dialog: built in memory, sized in
// twips at the screen's real DPI, run by its own modal loop on the calling
// thread.
#pragma once

#include "platform/dialog.h"

namespace tallowen {

// The identifiers of the dialog's controls ("書き込む" is IDOK, "キャンセル"
// IDCANCEL), for whatever drives the dialog from outside.
constexpr int kWriteWinSubmitKeyId = 1;
constexpr int kWriteWinCancelKeyId = 2;
constexpr int kWriteWinNameLabelId = 1000;
constexpr int kWriteWinHandleId = 1001;
constexpr int kWriteWinMailLabelId = 1002;
constexpr int kWriteWinMailaddressId = 1003;
constexpr int kWriteWinMessageId = 1004;

class Win32PostDialogs : public PostDialogs {
 public:
  std::unique_ptr<PostDialogWindow> Create() override;
};

}  // namespace tallowen
