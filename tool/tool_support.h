// What every command of the tallowen tool shares: the POSIX platform behind
// the core, the options that set it up, and the lines it prints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "extension/extension.h"
#include "platform/cp932/cp932.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/posix_system.h"
#include "platform/profile_file/profile_file.h"
#include "tool/arguments.h"
#include "tool/outcomes.h"

namespace tallowen::tool {

// The options every command takes (--home DIR) and, for those that download,
// --offline, --smart-link and --connect-to.
struct SessionOptions {
  std::string home;  // the folder that stands for the module's folder, as bytes
  PosixHostOptions host;
};

SessionOptions ReadSessionOptions(const CommandLine& line);
std::string DefaultHome();

// The core on the POSIX stand-ins, with one thread's state.
class Session {
 public:
  // dialogs: the post dialog to use; by default any attempt to show one fails.
  // files, profiles: services to use instead of the session's own (the profile
  // store shared by sessions on several threads, whose calls take turns).
  // ansi: the code page the core decodes and encodes files with (by default
  // the session's own).
  explicit Session(const SessionOptions& options, PostDialogs* dialogs = nullptr,
                   FileSystem* files = nullptr, ProfileStore* profiles = nullptr,
                   AnsiCodePage* ansi = nullptr);
  Extension& extension() { return *extension_; }
  ExtensionState& state() { return state_; }
  Platform& platform() { return platform_; }
  // The writes of the session's own profile store that failed, and the file
  // of the last of them.
  std::size_t FailedProfileWrites() const { return profiles_.FailedWrites(); }
  Text LastFailedProfileFile() const { return profiles_.LastFailedFile(); }
  // Names the file of the last failed write, saying that what was to be
  // stored there (lost) is gone; true when a write failed. The component
  // tells the browser nothing of it, so the tool must tell its user.
  bool ReportFailedProfileWrites(const std::string& lost) const;

 private:
  class NoDialogs : public PostDialogs {
   public:
    std::unique_ptr<PostDialogWindow> Create() override;
  };

  Cp932CodePage ansi_;
  PosixFileSystem files_;
  ProfileFileStore profiles_;
  PosixHostObjects hosts_;
  SystemClock clock_;
  NoDialogs noDialogs_;
  StreamMessageBox messageBox_;
  PosixModuleInfo module_;
  Platform platform_;
  ExtensionState state_;
  std::unique_ptr<Extension> extension_;
};

// What a profile store tells while it writes, printed through print (which
// may clear a progress line first): a wait for another run's lock, on a
// terminal only, and once per process a folder whose file system cannot lock
// files across machines.
ProfileFileStore::Notices StoreNotices(
    std::function<void(const std::function<void()>&)> print = nullptr);

// The line told while a write waits for the settings file's lock held by
// process holder (0: unknown): the holder's program and number when it is
// not a tallowen run.
std::string WaitingFor(long holder);

// A count with its thousands grouped by commas, as every line of the tool
// shows counts: 12,345.
std::string Grouped(std::uint64_t n);

// One line "Name=value" in UTF-8.
void PrintField(std::FILE* out, const std::string& name, TextView value);

// A file name as the terminal can show it: as it is when it is text in the
// terminal's character set (UTF-8 or ASCII), control characters and bytes that
// are not shown as \xHH.
std::string DisplayName(std::string_view bytes);

}  // namespace tallowen::tool
