// The commands of the tallowen tool, over the command line as read.
#pragma once

#include "tool/arguments.h"

namespace tallowen::tool {

int RunChangeURLCommand(const CommandLine& line);
int RunChangeAgentCommand(const CommandLine& line);
int RunURLListCommand(const CommandLine& line);
int RunVersionCommand(const CommandLine& line);
int RunConvertCommand(const CommandLine& line);
int RunPostCommand(const CommandLine& line);
// convert --board: many dat files of one board at once.
int RunArchiveCommand(const CommandLine& line);

}  // namespace tallowen::tool
