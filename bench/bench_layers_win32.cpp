// The Windows layers: Win32 files, the profile functions and the ANSI code page.
#include "bench/bench_layers.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_profile.h"

namespace tallowen::bench {

SystemLayers TheSystemLayers() {
  static Win32FileSystem files;
  static Win32AnsiCodePage ansi;
  static Win32ProfileStore profiles(ansi);
  return {files, profiles, ansi};
}

}  // namespace tallowen::bench
