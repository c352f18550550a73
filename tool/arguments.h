// The command line read the way GNU tools read it: the command's name, the
// global options anywhere, "--name VALUE", "--name=VALUE", "-x VALUE", "-xVALUE",
// bundled short flags ("-hV"), and "--" ending the options. The options a command
// takes come from the help table.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tool/help.h"
#include "tool/outcomes.h"

namespace tallowen::tool {

class CommandLine {
 public:
  // Reads argv[1..argc). Fails with UsageError on an unknown command or option,
  // a missing value or a value given to a flag.
  static CommandLine Read(int argc, char** argv);

  // nullptr when no command was named (only allowed with --help or --version).
  const CommandHelp* Command() const { return command_; }
  bool HelpAsked() const { return help_; }
  bool VersionAsked() const { return version_; }

  bool Flag(const std::string& longName) const;
  // The value of an option given at most once; fails when it was given twice.
  std::optional<std::string> Value(const std::string& longName) const;
  std::vector<std::string> Values(const std::string& longName) const;
  // Fails naming the option when it is missing.
  std::string Required(const std::string& longName) const;
  // Fails naming the option when both are given.
  void Exclusive(const std::string& first, const std::string& second) const;
  const std::vector<std::string>& Operands() const { return operands_; }
  // The operands, exactly as many as names; fails naming the first one missing
  // or the first one too many.
  std::vector<std::string> Operands(const std::vector<std::string>& names) const;

  [[noreturn]] void Fail(const std::string& message) const;

 private:
  const CommandHelp* command_ = nullptr;
  bool help_ = false;
  bool version_ = false;
  std::map<std::string, std::vector<std::string>> options_;
  std::vector<std::string> operands_;
};

}  // namespace tallowen::tool
