// The POSIX layers: files, profile files and the code page 932 codec.
#include "bench/bench_layers.h"
#include "platform/cp932/cp932.h"
#include "platform/posix/posix_files.h"
#include "platform/profile_file/profile_file.h"

namespace tallowen::bench {

SystemLayers TheSystemLayers() {
  static PosixFileSystem files;
  static Cp932CodePage ansi;
  static ProfileFileStore profiles(ansi, &files);
  return {files, profiles, ansi};
}

}  // namespace tallowen::bench
