// The modal information message box of Windows.
#pragma once

#include "platform/message_box.h"

namespace tallowen {

class Win32MessageBox : public ModalMessageBox {
 public:
  void ShowInformation(std::int32_t ownerWindow, TextView text, TextView title) override;
};

}  // namespace tallowen
