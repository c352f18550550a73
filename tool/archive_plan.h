// An archive run's plan: the board it converts for (--board), the folder
// its pages go to (--output), and the files it converts, each with the URLs
// its name gives; what was refused or left out before anything is converted
// is counted, and refused files are named on standard error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "board/board_url.h"
#include "tool/arguments.h"

namespace tallowen::tool {

struct Job {
  std::string path;    // as given or found, bytes
  std::string output;  // bytes; empty: in place
  Text url;
  Text getUrl;
};

struct Plan {
  std::vector<Job> jobs;
  std::size_t refused = 0;
  std::size_t leftOut = 0;  // files of a folder not named *.dat
};

// The board's address from --board; a usage error for any other form.
BoardAddress BoardOf(const CommandLine& line, const std::string& board);

// The folder of --output with --board, made when missing; a usage error when
// it is no folder, lies inside a folder being converted or is the folder of a
// file being converted. Nothing when --output is not given.
std::optional<std::string> OutputFolderOf(const CommandLine& line,
                                          const std::vector<std::string>& named);

// The files named and those of the folders named, in order, each once.
Plan PlanArchive(const BoardAddress& board, const std::optional<std::string>& outputFolder,
                 const std::vector<std::string>& named);

}  // namespace tallowen::tool
