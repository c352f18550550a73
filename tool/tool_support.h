// What every subcommand of the tallowen tool shares: argument reading, the
// POSIX platform behind the core, and the exit codes.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "extension/extension.h"
#include "platform/cp932/cp932.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/posix_system.h"
#include "platform/profile_file/profile_file.h"

namespace tallowen::tool {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Bad usage: the message and the usage text go to stderr, exit 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Options are "--name VALUE", "--name=VALUE" or "--flag"; anything else,
// "-1" included, is a positional argument.
class Args {
 public:
  explicit Args(std::vector<std::string> args);
  bool Flag(const std::string& name);
  std::optional<std::string> Value(const std::string& name);
  std::vector<std::string> Values(const std::string& name);
  std::string Required(const std::string& name);
  // The positional arguments; fails on any option not taken by now.
  std::vector<std::string> Positional(std::size_t count);

 private:
  std::vector<std::string> args_;
  std::vector<bool> taken_;
};

// The options every subcommand takes: --home DIR, and for those that download,
// --offline, --smart-link and --connect-to.
struct SessionOptions {
  std::string home;  // the folder that stands for the module's folder
  PosixHostOptions host;
};

SessionOptions ReadSessionOptions(Args& args);
std::string DefaultHome();

// The core on the POSIX stand-ins, with one thread's state.
class Session {
 public:
  // dialogs: the post dialog to use; by default any attempt to show one fails.
  explicit Session(const SessionOptions& options, PostDialogs* dialogs = nullptr);
  Extension& extension() { return *extension_; }
  Platform& platform() { return platform_; }
  ExtensionState& state() { return state_; }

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

// One line "Name=value" in UTF-8.
void PrintField(const std::string& name, TextView value);

}  // namespace tallowen::tool
