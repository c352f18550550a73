// Everything the tool says about how to use it, in one table: the commands,
// their options and the sections of the manual. `--help` prints from it, the
// argument reader takes the options it knows from it, and the manual page is
// generated from it, so that the three cannot drift apart.
#pragma once

#include <cstdio>
#include <span>
#include <string>

namespace tallowen::tool {

struct OptionHelp {
  char shortName;        // '\0' when the option has no short form
  const char* longName;  // without the leading "--"
  const char* argument;  // the value's name; nullptr for a flag
  const char* text;
};

struct CommandHelp {
  const char* name;
  const char* operands;     // what follows the options in the synopsis
  const char* summary;      // one line
  const char* description;  // paragraphs separated by "\n\n"
  std::span<const OptionHelp> options;
};

struct SectionHelp {
  const char* title;
  const char* text;  // paragraphs separated by "\n\n"; lines starting "  " stay as they are
};

std::span<const CommandHelp> Commands();
// The options every command takes, before or after its name.
std::span<const OptionHelp> GlobalOptions();
// EXIT STATUS, FILES, ENVIRONMENT, EXAMPLES.
std::span<const SectionHelp> Sections();

// nullptr when there is no such command.
const CommandHelp* FindCommand(const std::string& name);

// `tallowen --help`: every command in a line, the global options, the sections.
void PrintToolHelp(std::FILE* out);
// `tallowen COMMAND --help`.
void PrintCommandHelp(std::FILE* out, const CommandHelp& command);
// The line that follows a usage error.
std::string TryHelpLine(const CommandHelp* command);
// "tallowen VERSION" and the build's board domain.
void PrintVersion(std::FILE* out);

// The manual page tallowen(1) in roff.
std::string ManualPage();
// The bash completion of the commands, their options and the file names they take.
std::string BashCompletion();

}  // namespace tallowen::tool
