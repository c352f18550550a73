// An archive run's plan.
#include "tool/archive_plan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "tool/outcomes.h"
#include "tool/tool_support.h"

namespace tallowen::tool {
namespace {

// The thread's key when name (the last part of a path) is KEY.dat with KEY
// in digits; nothing otherwise.
std::optional<std::string> KeyOfName(const std::string& name) {
  constexpr std::string_view kSuffix = ".dat";
  if (name.size() <= kSuffix.size() || name.compare(name.size() - 4, 4, kSuffix) != 0)
    return std::nullopt;
  const std::string key = name.substr(0, name.size() - 4);
  if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return key;
}

bool EndsWithDat(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".dat") == 0;
}

std::string BaseName(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const auto slash = trimmed.find_last_of('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::optional<std::string> RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

bool IsInside(const std::string& path, const std::string& folder) {
  return path == folder ||
         (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
          (folder == "/" || path[folder.size()] == '/'));
}

class Planner {
 public:
  Planner(const BoardAddress& board, std::optional<std::string> outputFolder)
      : board_(board), outputFolder_(std::move(outputFolder)) {}

  void AddNamed(const std::string& path) {
    struct stat st;
    const bool found = stat(path.c_str(), &st) == 0;
    if (found && S_ISDIR(st.st_mode)) {
      AddFolder(path);
    } else {
      AddFile(path, found ? &st : nullptr);
    }
  }

  Plan Take() { return std::move(plan_); }

 private:
  void Refuse(const std::string& path, const std::string& why) {
    ReportError(path, why);
    ++plan_.refused;
  }

  void AddFolder(const std::string& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (dir == nullptr) {
      Refuse(folder, "the folder cannot be read");
      return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path = Joined(folder, name);
      // Looked up in the folder listed, not along the whole path again.
      struct stat st;
      const bool found = fstatat(dirfd(dir.get()), name.c_str(), &st, 0) == 0;
      if (found && S_ISDIR(st.st_mode)) {
        Refuse(path, "a folder inside a folder; folders are not searched");
      } else if (!EndsWithDat(name)) {
        ++plan_.leftOut;  // a README, a list, a page saved beside the dat files
      } else {
        AddFile(path, found ? &st : nullptr);
      }
    }
  }

  // st: the file's status as the listing found it; nullptr when it has none.
  void AddFile(const std::string& path, const struct stat* st) {
    const std::optional<std::string> key = KeyOfName(BaseName(path));
    if (!key) {
      Refuse(path, "not named KEY.dat with KEY in digits; not converted");
      return;
    }
    if (st != nullptr) {
      const auto [at, added] = seen_.try_emplace({st->st_dev, st->st_ino}, path);
      if (!added) {
        ReportError(path, "the same file as " + DisplayName(at->second) + "; converted once");
        return;
      }
    }
    Job job{path, "", u"", u""};
    if (outputFolder_) {
      job.output = Joined(*outputFolder_, BaseName(path));
      const auto [at, added] = outputs_.try_emplace(job.output, path);
      if (!added) {
        Refuse(path, "its page would be written to " + DisplayName(job.output) + " as well as " +
                         DisplayName(at->second) + "'s; not converted");
        return;
      }
    }
    BoardAddress thread = board_;
    thread.key = FromUtf8(*key);
    job.url = ThreadPageURL(board_, thread.key);
    job.getUrl = DatURL(thread);
    plan_.jobs.push_back(std::move(job));
  }

  const BoardAddress& board_;
  const std::optional<std::string> outputFolder_;
  Plan plan_;
  std::map<std::pair<dev_t, ino_t>, std::string> seen_;
  std::map<std::string, std::string> outputs_;
};

}  // namespace

// The board's address from http://HOST/BBS/ or its thread list URL
// http://HOST/BBS/subback.html, and nothing else: HOST a host name (letters,
// digits, "-" and "."; no user, password or port), BBS an ASCII board name
// (letters, digits, "_" and "-"), no further path. The component's own parse
// takes more (any scheme, a path of several parts whose first is the board,
// any character), which for an archive would store its read points under
// keys that no browser ever converts.
BoardAddress BoardOf(const CommandLine& line, const std::string& board) {
  const auto fail = [&] {
    line.Fail(
        "option '--board' takes a board's URL, http://HOST/BBS/ or "
        "http://HOST/BBS/subback.html (HOST a host name without user, password or port, "
        "BBS letters, digits, '_' or '-'), not '" +
        DisplayName(board) + "'");
  };
  constexpr std::string_view kScheme = "http://";
  if (board.compare(0, kScheme.size(), kScheme) != 0) fail();
  const std::string rest = board.substr(kScheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string::npos) fail();
  const std::string host = rest.substr(0, slash);
  std::string path = rest.substr(slash + 1);
  constexpr std::string_view kList = "subback.html";
  if (path.size() > kList.size() &&
      path.compare(path.size() - kList.size(), kList.size(), kList) == 0)
    path.resize(path.size() - kList.size());
  if (path.size() < 2 || path.back() != '/') fail();
  const std::string bbs = path.substr(0, path.size() - 1);
  const auto isAlnum = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  };
  if (host.empty() || host.front() == '.' || host.front() == '-' ||
      !std::all_of(host.begin(), host.end(),
                   [&](char c) { return isAlnum(c) || c == '-' || c == '.'; }) ||
      !std::all_of(bbs.begin(), bbs.end(),
                   [&](char c) { return isAlnum(c) || c == '-' || c == '_'; }))
    fail();
  BoardAddress address;
  if (ParseBoardURL(FromUtf8("http://" + host + "/" + bbs + "/subback.html"), address) != kTrue16 ||
      address.bbs != FromUtf8(bbs) || address.host != FromUtf8(host))
    fail();
  return address;
}

std::optional<std::string> OutputFolderOf(const CommandLine& line,
                                          const std::vector<std::string>& named) {
  std::optional<std::string> outputFolder = line.Value("output");
  if (outputFolder) {
    if (*outputFolder == "-") line.Fail("option '--output' with '--board' needs a folder, not '-'");
    struct stat st;
    const bool exists = stat(outputFolder->c_str(), &st) == 0;
    if (exists && !S_ISDIR(st.st_mode)) {
      line.Fail("option '--output' with '--board' needs a folder; " + DisplayName(*outputFolder) +
                " is not one");
    }
    // Pages written into a folder being converted would be converted again
    // on the next run, or overwrite the dat files they come from.
    std::optional<std::string> real = RealPath(*outputFolder);
    if (!exists) {
      std::string trimmed = *outputFolder;
      while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
      const std::string name = BaseName(trimmed);
      const std::string parent = trimmed.substr(0, trimmed.size() - name.size());
      real = RealPath(parent.empty() ? "." : parent);
      if (real) *real = Joined(*real, name);
    }
    for (const std::string& path : named) {
      struct stat input;
      const bool isFolder = stat(path.c_str(), &input) == 0 && S_ISDIR(input.st_mode);
      if (isFolder) {
        const std::optional<std::string> folder = RealPath(path);
        if (real && folder && IsInside(*real, *folder))
          line.Fail("option '--output': " + DisplayName(*outputFolder) + " lies inside " +
                    DisplayName(path) + ", a folder being converted");
        continue;
      }
      // A file's own folder, however the file is named (DIR/*.dat, ./x.dat,
      // through a symbolic link to the folder): its page would replace it.
      std::string trimmed = path;
      const std::string name = BaseName(trimmed);
      const std::string parent = trimmed.substr(0, trimmed.size() - name.size());
      const std::optional<std::string> folder = RealPath(parent.empty() ? "." : parent);
      if (real && folder && *real == *folder)
        line.Fail("option '--output': " + DisplayName(*outputFolder) + " is the folder of " +
                  DisplayName(path) + ", a file being converted, whose page would replace it");
    }
    if (!exists && mkdir(outputFolder->c_str(), 0777) != 0) {
      line.Fail("option '--output': the folder " + DisplayName(*outputFolder) +
                " cannot be created");
    }
  }

  return outputFolder;
}

Plan PlanArchive(const BoardAddress& board, const std::optional<std::string>& outputFolder,
                 const std::vector<std::string>& named) {
  Planner planner(board, outputFolder);
  for (const std::string& path : named) planner.AddNamed(path);
  return planner.Take();
}

}  // namespace tallowen::tool
