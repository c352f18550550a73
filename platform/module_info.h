// What the component knows of its own module: its folder and version block.
#pragma once

#include "board/text.h"

namespace tallowen {

struct VersionNumbers {
  int major;
  int minor;
  int build;
  int revision;
};

class ModuleInfo {
 public:
  virtual ~ModuleInfo() = default;
  // The folder that holds the module file, without a trailing separator.
  virtual Text Folder() = 0;
  virtual VersionNumbers Version() = 0;
  // The comments text of the version block.
  virtual Text Comments() = 0;
};

constexpr TextView kHelpFileName = u"tallowen.chm";
constexpr TextView kSettingsFileName = u"tallowen.ini";

}  // namespace tallowen
