// The platform's real file system, profile files and ANSI code page, as the
// build at hand has them.
#pragma once

#include "platform/files.h"
#include "platform/profile.h"

namespace tallowen::bench {

struct SystemLayers {
  FileSystem& files;
  ProfileStore& profiles;
  AnsiCodePage& ansi;
};

SystemLayers TheSystemLayers();

}  // namespace tallowen::bench
