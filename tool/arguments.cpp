// Reading the command line against the help table.
#include "tool/arguments.h"

#include <cctype>

namespace tallowen::tool {
namespace {

// Linear search; the first option with this name wins.
const OptionHelp* FindLong(std::span<const OptionHelp> options, std::string_view name) {
  for (const OptionHelp& option : options) {
    if (name == option.longName) return &option;
  }
  return nullptr;
}

const OptionHelp* FindShort(std::span<const OptionHelp> options, char name) {
  for (const OptionHelp& option : options) {
    if (option.shortName == name) return &option;
  }
  return nullptr;
}

// The option of this name that the command (or every command) takes.
const OptionHelp* FindOption(const CommandHelp* command, std::string_view longName,
                             char shortName) {
  // A nonzero short name selects the lookup by short name, otherwise the long name is used.
  const auto find = [&](std::span<const OptionHelp> options) {
    return shortName != '\0' ? FindShort(options, shortName) : FindLong(options, longName);
  };
  // Global options are searched first, so a command's option of the same name never matches.
  if (const OptionHelp* global = find(GlobalOptions())) return global;
  return command != nullptr ? find(command->options) : nullptr;
}

// Whether an option of this name takes a value in any command, so that the
// command's name can be found before the command is known: options may come
// before it.
bool TakesValueAnywhere(std::string_view longName, char shortName) {
  if (FindOption(nullptr, longName, shortName) != nullptr)
    return FindOption(nullptr, longName, shortName)->argument != nullptr;
  // Global options were ruled out above; the first command that has the option decides whether it
  // takes a value.
  for (const CommandHelp& command : Commands()) {
    const OptionHelp* option = FindOption(&command, longName, shortName);
    if (option != nullptr) return option->argument != nullptr;
  }
  return false;
}

// "-5" is an operand, not a short option.
bool IsNegativeNumber(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && std::isdigit(static_cast<unsigned char>(arg[1]));
}

// A lone "-" is one character long and so counts as an operand.
bool IsOptionLike(const std::string& arg) {
  return arg.size() > 1 && arg[0] == '-' && !IsNegativeNumber(arg);
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted += text;
  quoted += '\'';
  return quoted;
}

}  // namespace

CommandLine CommandLine::Read(int argc, char** argv) {
  // argv[0], the program's name, is skipped.
  const std::vector<std::string> args(argv + 1, argv + argc);
  CommandLine line;

  // The command's name: the first argument that is neither an option nor an
  // option's value.
  std::size_t commandAt = args.size();
  // This pass only finds the command, stepping over option values: with args ["-o", "x",
  // "convert"] and -o taking a value in some command, i skips "x" and commandAt becomes 2.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // After "--" the next argument, when there is one, is the command.
    if (arg == "--") {
      if (i + 1 < args.size()) commandAt = i + 1;
      break;
    }
    if (!IsOptionLike(arg)) {
      commandAt = i;
      break;
    }
    if (arg.compare(0, 2, "--") == 0) {
      // "--name=value" carries its own value, so nothing is skipped for it.
      if (arg.find('=') == std::string::npos && TakesValueAnywhere(arg.substr(2), '\0')) ++i;
    } else if (arg.size() == 2 && TakesValueAnywhere("", arg[1])) {
      ++i;
    }
  }
  // "tallowen help [COMMAND]" is "tallowen [COMMAND] --help".
  if (commandAt < args.size() && args[commandAt] == "help") {
    line.help_ = true;
    if (commandAt + 1 < args.size()) {
      line.command_ = FindCommand(args[commandAt + 1]);
      if (line.command_ == nullptr)
        throw UsageError(nullptr, "unknown command " + Quoted(args[commandAt + 1]));
    }
    return line;
  }
  if (commandAt < args.size()) {
    line.command_ = FindCommand(args[commandAt]);
    if (line.command_ == nullptr)
      throw UsageError(nullptr, "unknown command " + Quoted(args[commandAt]));
  }
  const CommandHelp* const command = line.command_;

  // Every option is recorded under its long name, with its value or an empty string; repeats pile
  // up, which Value later rejects.
  const auto take = [&](const OptionHelp& option, std::optional<std::string> value) {
    const std::string name = option.longName;
    if (name == "help") {
      line.help_ = true;
    } else if (name == "version") {
      line.version_ = true;
    }
    line.options_[name].push_back(value.value_or(""));
  };
  const auto unknown = [&](const std::string& option) {
    throw UsageError(command, "unknown option " + Quoted(option));
  };

  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The command's own name is neither an option nor an operand.
    if (i == commandAt) continue;
    if (optionsEnded || !IsOptionLike(arg)) {
      line.operands_.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg.compare(0, 2, "--") == 0) {
      const std::size_t equals = arg.find('=');
      // The name starts at index 2, hence the length equals - 2: "--out=x" has equals at 5 and
      // gives "out". Without '=', npos takes the rest.
      const std::string name = arg.substr(2, equals == std::string::npos ? equals : equals - 2);
      const OptionHelp* option = FindOption(command, name, '\0');
      if (option == nullptr) unknown("--" + name);
      if (option->argument == nullptr) {
        if (equals != std::string::npos)
          throw UsageError(command, "option " + Quoted("--" + name) + " takes no value");
        take(*option, std::nullopt);
      } else if (equals != std::string::npos) {
        take(*option, arg.substr(equals + 1));
      } else if (i + 1 < args.size() && i + 1 != commandAt) {
        take(*option, args[++i]);
      } else {
        throw UsageError(
            command, "option " + Quoted("--" + name) + " needs a value (" + option->argument + ")");
      }
      continue;
    }
    // Short options, bundled: "-hV", "-o FILE", "-oFILE".
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const OptionHelp* option = FindOption(command, "", arg[k]);
      if (option == nullptr) unknown(std::string("-") + arg[k]);
      if (option->argument == nullptr) {
        take(*option, std::nullopt);
        continue;
      }
      if (k + 1 < arg.size()) {
        take(*option, arg.substr(k + 1));
      } else if (i + 1 < args.size() && i + 1 != commandAt) {
        take(*option, args[++i]);
      } else {
        throw UsageError(command, "option " + Quoted(std::string("-") + arg[k]) +
                                      " needs a value (" + option->argument + ")");
      }
      break;
    }
  }
  // No command is accepted only with --help or --version.
  if (command == nullptr && !line.help_ && !line.version_) {
    if (!line.operands_.empty()) throw UsageError(nullptr, "unknown command " + Quoted(args[0]));
    throw UsageError(nullptr, "no command given");
  }
  return line;
}

bool CommandLine::Flag(const std::string& longName) const {
  return options_.count(longName) != 0;
}

std::vector<std::string> CommandLine::Values(const std::string& longName) const {
  const auto found = options_.find(longName);
  // A copy is returned, empty when the option was not given.
  return found == options_.end() ? std::vector<std::string>() : found->second;
}

std::optional<std::string> CommandLine::Value(const std::string& longName) const {
  const std::vector<std::string> values = Values(longName);
  if (values.empty()) return std::nullopt;
  // Repeating an option is an error here, though Values accepts repeats.
  if (values.size() > 1) Fail("option " + Quoted("--" + longName) + " given more than once");
  return values.front();
}

std::string CommandLine::Required(const std::string& longName) const {
  const std::optional<std::string> value = Value(longName);
  if (!value) Fail("option " + Quoted("--" + longName) + " is required");
  return *value;
}

void CommandLine::Exclusive(const std::string& first, const std::string& second) const {
  if (Flag(first) && Flag(second))
    Fail("options " + Quoted("--" + first) + " and " + Quoted("--" + second) +
         " cannot be given together");
}

std::vector<std::string> CommandLine::Operands(const std::vector<std::string>& names) const {
  // With names {"INPUT", "OUTPUT"} and one operand, names[1] gives "missing OUTPUT".
  if (operands_.size() < names.size()) Fail("missing " + names[operands_.size()]);
  if (operands_.size() > names.size())
    Fail("unexpected argument " + Quoted(operands_[names.size()]));
  return operands_;
}

void CommandLine::Fail(const std::string& message) const {
  // The error carries the command, when one was named, alongside the message.
  throw UsageError(command_, message);
}

}  // namespace tallowen::tool
