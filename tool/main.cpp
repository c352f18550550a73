// The tallowen command-line tool: the component's core on the POSIX stand-ins.
#include <clocale>
#include <cstdio>
#include <exception>
#include <string>

#include "tool/commands.h"
#include "tool/help.h"
#include "tool/signals.h"
#include "tool/tool_support.h"

namespace {

using namespace tallowen::tool;

struct Command {
  const char* name;
  int (*run)(const CommandLine&);
};

constexpr Command kCommands[] = {
    {"change-url", RunChangeURLCommand}, {"change-agent", RunChangeAgentCommand},
    {"url-list", RunURLListCommand},     {"version", RunVersionCommand},
    {"convert", RunConvertCommand},      {"post", RunPostCommand},
};

int Run(const CommandLine& line) {
  if (line.HelpAsked()) {
    if (line.Command() == nullptr) {
      PrintToolHelp(stdout);
    } else {
      PrintCommandHelp(stdout, *line.Command());
    }
    return 0;
  }
  if (line.VersionAsked()) {
    PrintVersion(stdout);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (line.Command()->name == std::string(command.name)) return command.run(line);
  }
  return kExitUsage;  // every command of the help table is in kCommands
}

}  // namespace

int main(int argc, char** argv) {
  TakeSignalsInOneThread();
  // File names are shown in the terminal's character set.
  std::setlocale(LC_CTYPE, "");
  const CommandHelp* command = nullptr;
  try {
    const CommandLine line = CommandLine::Read(argc, argv);
    command = line.Command();
    return Run(line);
  } catch (const UsageError& e) {
    // Usage is said with the command's name and a pointer to its help.
    const CommandHelp* at = e.Command() != nullptr ? e.Command() : command;
    const std::string prefix = at != nullptr ? std::string("tallowen ") + at->name : "tallowen";
    std::fprintf(stderr, "%s: %s\n%s\n", prefix.c_str(), e.what(), TryHelpLine(at).c_str());
    return ExitCodeOf(Outcome::kUsage);
  } catch (...) {
    const Caught caught = CaughtNow();
    Report(caught, "");
    return ExitCodeOf(caught.outcome);
  }
}
