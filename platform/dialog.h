// The post dialog window as the posting rules drive it. The window itself lives
// in the platform layer; its layout, load and unload rules live in posting/.
#pragma once

#include <memory>

namespace tallowen {

class PostDialogWindow;

class PostDialogs {
 public:
  virtual ~PostDialogs() = default;
  // A new dialog, created hidden with empty boxes.
  virtual std::unique_ptr<PostDialogWindow> Create() = 0;
};

}  // namespace tallowen
