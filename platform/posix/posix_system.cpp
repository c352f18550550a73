// The POSIX clock, module information and message box.
#include "platform/posix/posix_system.h"

#include <ctime>

#include "build_config.h"

namespace tallowen {

LocalTime SystemClock::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour,        local.tm_min,     local.tm_sec};
}

VersionNumbers PosixModuleInfo::Version() {
  return {kVersionMajor, kVersionMinor, kVersionBuild, kVersionRevision};
}

Text PosixModuleInfo::Comments() {
  return Text(kVersionComments);
}

void StreamMessageBox::ShowInformation(std::int32_t, TextView text, TextView title) {
  std::fprintf(stream_, "%s: %s\n", ToUtf8(title).c_str(), ToUtf8(text).c_str());
}

}  // namespace tallowen
