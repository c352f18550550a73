// The subcommands of the tallowen tool; args are those after the subcommand's name.
#pragma once

#include <string>
#include <vector>

namespace tallowen::tool {

int RunChangeURLCommand(const std::vector<std::string>& args);
int RunChangeAgentCommand(const std::vector<std::string>& args);
int RunURLListCommand(const std::vector<std::string>& args);
int RunVersionCommand(const std::vector<std::string>& args);
int RunConvertCommand(const std::vector<std::string>& args);
int RunPostCommand(const std::vector<std::string>& args);

}  // namespace tallowen::tool
