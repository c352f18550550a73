// The temporary files and folders of this process, and of runs before it.
#include "platform/posix/posix_temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

namespace tallowen {

namespace {

// The record of the temporaries in use, by number.
std::mutex recordTurn;
std::map<unsigned long, std::pair<std::string, NotedTemporary::Kind>> record;
unsigned long nextId = 0;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool IsDigits(const std::string& text, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

constexpr char kMark[] = ".tallowen-";

// A run holds a shared lock on its folder while it lives (HoldTemporaryFolder).
bool IsFolderInUse(int parent, const char* name) {
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;
  const bool inUse = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return inUse;
}

}  // namespace

std::unique_lock<std::mutex> TemporaryRecordTurn() {
  return std::unique_lock<std::mutex>(recordTurn);
}

NotedTemporary::NotedTemporary(const std::string& path, Kind kind,
                               const std::unique_lock<std::mutex>&)
    : id_(nextId++) {
  record.emplace(id_, std::make_pair(path, kind));
}

NotedTemporary::~NotedTemporary() {
  const std::lock_guard<std::mutex> turn(recordTurn);
  record.erase(id_);
}

void RemoveNotedTemporaries() {
  recordTurn.lock();  // never given back: the process is ending
  for (const auto& [id, noted] : record) {
    const auto& [path, kind] = noted;
    if (kind == NotedTemporary::Kind::File) {
      unlink(path.c_str());
    } else {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  }
}

std::string TemporaryNameBeside(const std::string& target, unsigned counter) {
  const auto slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  // Cut so that the added dot and ending keep the name within the system's limit.
  const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1, 200);
  return (slash == 0 ? std::string() : folder) + "/." + name + kMark + std::to_string(getpid()) +
         "-" + std::to_string(counter) + ".tmp";
}

bool IsTemporaryFileName(const std::string& name) {
  if (!EndsWith(name, ".tmp")) return false;
  const std::size_t end = name.size() - 4;
  // ".NAME.tallowen-PID-N.tmp"
  if (name[0] == '.') {
    const std::size_t mark = name.rfind(kMark, end);
    if (mark != std::string::npos && mark > 1) {
      const std::size_t numbers = mark + std::strlen(kMark);
      const std::size_t dash = name.find('-', numbers);
      if (dash != std::string::npos && dash < end && IsDigits(name, numbers, dash) &&
          IsDigits(name, dash + 1, end))
        return true;
    }
    // ".NAME.PID.N.tmp", written beside pages before.
    const std::size_t second = name.rfind('.', end - 1);
    if (second != std::string::npos && second > 1 && IsDigits(name, second + 1, end)) {
      const std::size_t first = name.rfind('.', second - 1);
      if (first != std::string::npos && first > 0 && IsDigits(name, first + 1, second)) return true;
    }
  }
  // "NAME.ini.N.tmp" and "NAME.dat.N.tmp", written beside profile files before.
  const std::size_t dot = name.rfind('.', end - 1);
  if (dot == std::string::npos || !IsDigits(name, dot + 1, end)) return false;
  const std::string stem = name.substr(0, dot);
  return stem.size() > 4 && (EndsWith(stem, ".ini") || EndsWith(stem, ".dat"));
}

bool IsTemporaryFolderName(const std::string& name) {
  const std::size_t prefix = std::strlen(kTemporaryFolderPrefix);
  if (name.size() != prefix + 6 || name.compare(0, prefix, kTemporaryFolderPrefix) != 0)
    return false;
  for (std::size_t i = prefix; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

int HoldTemporaryFolder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fd;
  // Nobody else locks a folder of ours this early: only an interruption (EINTR)
  // stands in the way, or a file system without locks, where the age of the
  // folder is all that protects it.
  while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  return fd;
}

void RemoveLeftTemporaries(const std::string& folder, bool folders, std::chrono::seconds age) {
  static std::mutex seenTurn;
  static std::set<std::string> seen;
  {
    const std::lock_guard<std::mutex> turn(seenTurn);
    if (!seen.insert(folder).second) return;
  }
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  const time_t limit = time(nullptr) - static_cast<time_t>(age.count());
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (!(folders ? IsTemporaryFolderName(name) : IsTemporaryFileName(name))) continue;
    struct stat st;
    if (fstatat(dirfd(listing), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (st.st_mtime > limit) continue;
    if (folders && S_ISDIR(st.st_mode) && !IsFolderInUse(dirfd(listing), name.c_str())) {
      std::error_code ignored;
      std::filesystem::remove_all(folder + "/" + name, ignored);
    } else if (!folders && S_ISREG(st.st_mode)) {
      unlinkat(dirfd(listing), name.c_str(), 0);
    }
  }
  closedir(listing);
}

}  // namespace tallowen
