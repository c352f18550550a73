// Writes the files generated from the help table at build time: the manual
// page (--manual-page) or the bash completion (--bash-completion).
#include <cstdio>
#include <cstring>

#include "tool/help.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--manual-page") == 0) {
    std::fputs(tallowen::tool::ManualPage().c_str(), stdout);
  } else if (argc == 2 && std::strcmp(argv[1], "--bash-completion") == 0) {
    std::fputs(tallowen::tool::BashCompletion().c_str(), stdout);
  } else {
    std::fputs("usage: tallowen_help_files --manual-page|--bash-completion\n", stderr);
    return 2;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
