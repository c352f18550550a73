// Argument reading and the POSIX session behind every subcommand.
#include "tool/tool_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tallowen::tool {

Args::Args(std::vector<std::string> args) : args_(std::move(args)), taken_(args_.size(), false) {}

namespace {

bool IsOption(const std::string& arg) {
  return arg.size() > 2 && arg.compare(0, 2, "--") == 0;
}

}  // namespace

bool Args::Flag(const std::string& name) {
  bool found = false;
  for (std::size_t i = 0; i < args_.size(); ++i) {
    if (!taken_[i] && args_[i] == "--" + name) {
      taken_[i] = true;
      found = true;
    }
  }
  return found;
}

std::vector<std::string> Args::Values(const std::string& name) {
  std::vector<std::string> values;
  const std::string option = "--" + name;
  for (std::size_t i = 0; i < args_.size(); ++i) {
    if (taken_[i]) continue;
    if (args_[i] == option) {
      if (i + 1 >= args_.size()) throw UsageError(option + " needs a value");
      taken_[i] = taken_[i + 1] = true;
      values.push_back(args_[i + 1]);
      ++i;
    } else if (args_[i].compare(0, option.size() + 1, option + "=") == 0) {
      taken_[i] = true;
      values.push_back(args_[i].substr(option.size() + 1));
    }
  }
  return values;
}

std::optional<std::string> Args::Value(const std::string& name) {
  std::vector<std::string> values = Values(name);
  if (values.empty()) return std::nullopt;
  if (values.size() > 1) throw UsageError("--" + name + " given twice");
  return values.front();
}

std::string Args::Required(const std::string& name) {
  std::optional<std::string> value = Value(name);
  if (!value) throw UsageError("--" + name + " is required");
  return *value;
}

std::vector<std::string> Args::Positional(std::size_t count) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args_.size(); ++i) {
    if (taken_[i]) continue;
    if (IsOption(args_[i])) throw UsageError("unknown option " + args_[i]);
    positional.push_back(args_[i]);
  }
  if (positional.size() != count) throw UsageError("wrong number of arguments");
  return positional;
}

std::string DefaultHome() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && *state != '\0') return std::string(state) + "/tallowen";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.local/state/tallowen";
}

SessionOptions ReadSessionOptions(Args& args) {
  SessionOptions options;
  options.home = args.Value("home").value_or(DefaultHome());
  options.host.offline = args.Flag("offline");
  options.host.smartLink = args.Flag("smart-link");
  options.host.connectTo = args.Values("connect-to");
  return options;
}

std::unique_ptr<PostDialogWindow> Session::NoDialogs::Create() {
  throw Failure(ErrorNumber::AutomationError, "no post dialog in this command");
}

Session::Session(const SessionOptions& options, PostDialogs* dialogs)
    : profiles_(ansi_, &files_),
      hosts_(options.host, ansi_),
      messageBox_(stdout),
      module_(FromUtf8(std::filesystem::absolute(options.home).lexically_normal().string())),
      platform_{files_,      ansi_,  profiles_, hosts_, clock_, dialogs ? *dialogs : noDialogs_,
                messageBox_, module_} {
  std::error_code error;
  std::filesystem::create_directories(options.home, error);
  if (error) throw Failure(ErrorNumber::PathFileAccess, "cannot create the folder " + options.home);
  extension_ = std::make_unique<Extension>(state_, platform_);
}

void PrintField(const std::string& name, TextView value) {
  std::printf("%s=%s\n", name.c_str(), ToUtf8(value).c_str());
}

}  // namespace tallowen::tool
