// The tallowen command-line tool: the component's core on the POSIX stand-ins.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tool/commands.h"
#include "tool/signals.h"
#include "tool/tool_support.h"

namespace {

using tallowen::tool::kExitFailure;
using tallowen::tool::kExitUsage;

constexpr char kUsage[] =
    "usage: tallowen COMMAND [--home DIR] ...\n"
    "  change-url URL\n"
    "  change-agent URL NEWURL AGENT\n"
    "  url-list INDEX\n"
    "  version\n"
    "  convert [--smart-link] [--offline] [--connect-to H:P:H2:P2] --url URL --get-url GETURL\n"
    "          [--ref-url R] [--context-type C] FILE\n"
    "  post [--offline] [--connect-to H:P:H2:P2] --url BASEURL --name N --mail M\n"
    "       --message TEXT [--cancel]\n"
    "--home DIR stands for the module's folder (settings file, title caches);\n"
    "default $XDG_STATE_HOME/tallowen or ~/.local/state/tallowen.\n";

struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>&);
};

constexpr Command kCommands[] = {
    {"change-url", tallowen::tool::RunChangeURLCommand},
    {"change-agent", tallowen::tool::RunChangeAgentCommand},
    {"url-list", tallowen::tool::RunURLListCommand},
    {"version", tallowen::tool::RunVersionCommand},
    {"convert", tallowen::tool::RunConvertCommand},
    {"post", tallowen::tool::RunPostCommand},
};

}  // namespace

int main(int argc, char** argv) {
  tallowen::tool::RemoveTemporariesOnInterrupt();
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) != 0) continue;
    try {
      return command.run(std::vector<std::string>(argv + 2, argv + argc));
    } catch (const tallowen::tool::UsageError& e) {
      std::fprintf(stderr, "tallowen: %s\n%s", e.what(), kUsage);
      return kExitUsage;
    } catch (const tallowen::Failure& f) {
      std::fprintf(stderr, "tallowen: error %d: %s\n", f.Code(), f.what());
      return kExitFailure;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tallowen: error: %s\n", e.what());
      return kExitFailure;
    }
  }
  std::fprintf(stderr, "tallowen: unknown command %s\n%s", argv[1], kUsage);
  return kExitUsage;
}
