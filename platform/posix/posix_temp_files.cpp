// The temporary files and folders of this process, and of runs before it.
#include "platform/posix/posix_temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

namespace tallowen {

namespace {

// The record: fixed slots, each claimed, filled and then published through its
// state, so that a signal handler never reads a slot being filled. A run has a
// page, a settings file, a title cache and a folder in use at most; the record
// leaves room for many threads of a program that uses the core.
constexpr int kSlots = 64;
enum SlotState : int { kFree, kFilling, kFile, kFolder, kRemoving };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

Slot slots[kSlots];

// A file or folder, the folder's content first; entries reached through a
// descriptor, never a built path, so that nothing here allocates. Depth is
// bounded: the run's folder holds plain files.
void RemoveEntry(int folder, const char* name, int depth) {
  if (unlinkat(folder, name, 0) == 0 || errno == ENOENT) return;
  if (depth == 0) return;
  const int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inner < 0) return;
#ifdef __linux__
  alignas(8) char buffer[4096];
  for (;;) {
    const long n = syscall(SYS_getdents64, inner, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long offset = 0; offset < n;) {
      // struct linux_dirent64: inode (8), offset (8), record length (2), type (1), name.
      unsigned short length;
      std::memcpy(&length, buffer + offset + 16, sizeof length);
      const char* entry = buffer + offset + 19;
      if (std::strcmp(entry, ".") != 0 && std::strcmp(entry, "..") != 0)
        RemoveEntry(inner, entry, depth - 1);
      offset += length;
    }
  }
#endif
  close(inner);
  unlinkat(folder, name, AT_REMOVEDIR);
}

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

NotedTemporary::NotedTemporary(const std::string& path, Kind kind) : slot_(-1) {
  if (path.size() >= PATH_MAX) return;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(kind == Kind::File ? kFile : kFolder, std::memory_order_release);
    slot_ = i;
    return;
  }
}

NotedTemporary::~NotedTemporary() {
  if (slot_ < 0) return;
  // A slot that a signal handler is removing stays its own: the process is ending.
  int state = slots[slot_].state.load();
  if (state != kRemoving) slots[slot_].state.compare_exchange_strong(state, kFree);
}

void RemoveNotedTemporaries() {
  for (Slot& slot : slots) {
    int state = slot.state.load(std::memory_order_acquire);
    if (state != kFile && state != kFolder) continue;
    if (!slot.state.compare_exchange_strong(state, kRemoving)) continue;
    if (state == kFile)
      unlink(slot.path);
    else
      RemoveEntry(AT_FDCWD, slot.path, 4);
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
  if (fd >= 0) flock(fd, LOCK_SH);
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
