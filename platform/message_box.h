// A modal information message box owned by a host window.
#pragma once

#include <cstdint>

#include "board/text.h"

namespace tallowen {

class ModalMessageBox {
 public:
  virtual ~ModalMessageBox() = default;
  // Shows text with the information icon and one OK button; returns when closed.
  virtual void ShowInformation(std::int32_t ownerWindow, TextView text, TextView title) = 0;
};

}  // namespace tallowen
