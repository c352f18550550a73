// The component's own module as Windows knows it: the folder of the DLL that
// holds this code and the version block compiled into it.
#pragma once

#include "platform/module_info.h"

namespace tallowen {

class Win32ModuleInfo : public ModuleInfo {
 public:
  Text Folder() override;
  VersionNumbers Version() override;
  Text Comments() override;
};

// The full path of the module that holds this code.
Text OwnModulePath();

}  // namespace tallowen
