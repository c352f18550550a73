// The temporary files and folders of this process, and of runs before it.
#include "platform/posix/posix_temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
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

// The record of the temporaries in use, by number, in parts: each thread
// notes its own in one part, whose turn it holds while it creates a file, so
// that threads writing at once seldom wait for each other's creation. A
// removal takes every part's turn in order.
struct NotedTemporary::Part {
  std::mutex turn;
  std::map<unsigned long, std::pair<std::string, NotedTemporary::Kind>> record;
};

namespace {

using RecordPart = NotedTemporary::Part;
constexpr std::size_t kRecordParts = 16;
RecordPart recordParts[kRecordParts];
std::atomic<unsigned long> nextId{0};
std::atomic<std::size_t> nextPart{0};

RecordPart& PartOfThisThread() {
  thread_local RecordPart& part = recordParts[nextPart++ % kRecordParts];
  return part;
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

}  // namespace

std::unique_lock<std::mutex> TemporaryRecordTurn() {
  return std::unique_lock<std::mutex>(PartOfThisThread().turn);
}

NotedTemporary::NotedTemporary(const std::string& path, Kind kind,
                               const std::unique_lock<std::mutex>& turn)
    : id_(nextId++) {
  for (RecordPart& part : recordParts) {
    if (&part.turn != turn.mutex()) continue;
    part_ = &part;
    part.record.emplace(id_, std::make_pair(path, kind));
    return;
  }
}

NotedTemporary::~NotedTemporary() {
  if (part_ == nullptr) return;
  const std::lock_guard<std::mutex> turn(part_->turn);
  part_->record.erase(id_);
}

void RemoveNotedTemporaries() {
  for (RecordPart& part : recordParts) {
    part.turn.lock();  // never given back: the process is ending
    for (const auto& [id, noted] : part.record) {
      const auto& [path, kind] = noted;
      if (kind == NotedTemporary::Kind::File) {
        unlink(path.c_str());
      } else {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    }
  }
}

namespace {

std::atomic<pid_t> processNumber{0};

// getpid() asked once: a name is made for every file written. A child of
// fork asks again.
pid_t ProcessNumber() {
  static const bool forgottenInChildren = [] {
    pthread_atfork(nullptr, nullptr, [] { processNumber.store(0); });
    return true;
  }();
  static_cast<void>(forgottenInChildren);
  pid_t pid = processNumber.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = getpid();
    processNumber.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

}  // namespace

std::string TemporaryNameBeside(const std::string& target, unsigned counter) {
  const auto slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  // Cut so that the added dot and ending keep the name within the system's limit.
  const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1, 200);
  return (slash == 0 ? std::string() : folder) + "/." + name + kMark +
         std::to_string(ProcessNumber()) + "-" + std::to_string(counter) + ".tmp";
}

namespace {

// ".NAME.tallowen-PID-N.tmp": the writer's process number; 0 when the name is
// not of this form.
pid_t WriterOfFileName(const std::string& name) {
  if (!EndsWith(name, ".tmp") || name[0] != '.') return 0;
  const std::size_t end = name.size() - 4;
  const std::size_t mark = name.rfind(kMark, end);
  if (mark == std::string::npos || mark <= 1) return 0;
  const std::size_t numbers = mark + std::strlen(kMark);
  const std::size_t dash = name.find('-', numbers);
  if (dash == std::string::npos || dash >= end || !IsDigits(name, numbers, dash) ||
      !IsDigits(name, dash + 1, end) || dash - numbers > 9)
    return 0;
  return static_cast<pid_t>(std::stol(name.substr(numbers, dash - numbers)));
}

bool IsOlderTemporaryFileName(const std::string& name) {
  if (!EndsWith(name, ".tmp")) return false;
  const std::size_t end = name.size() - 4;
  // ".NAME.PID.N.tmp", written beside pages before.
  if (name[0] == '.') {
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

bool IsAlphanumeric(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "tallowen-PID-XXXXXX": the run's process number; 0 for any other name.
pid_t RunOfFolderName(const std::string& name) {
  const std::size_t prefix = std::strlen(kTemporaryFolderPrefix);
  if (name.size() < prefix + 8 || name.compare(0, prefix, kTemporaryFolderPrefix) != 0) return 0;
  const std::size_t dash = name.size() - 7;
  if (name[dash] != '-' || !IsDigits(name, prefix, dash) || dash - prefix > 9) return 0;
  if (!std::all_of(name.begin() + static_cast<long>(dash) + 1, name.end(), IsAlphanumeric))
    return 0;
  return static_cast<pid_t>(std::stol(name.substr(prefix, dash - prefix)));
}

// "tallowen-XXXXXX", the run's folder that earlier versions made.
bool IsOlderTemporaryFolderName(const std::string& name) {
  const std::size_t prefix = std::strlen(kTemporaryFolderPrefix);
  return name.size() == prefix + 6 && name.compare(0, prefix, kTemporaryFolderPrefix) == 0 &&
         std::all_of(name.begin() + static_cast<long>(prefix), name.end(), IsAlphanumeric);
}

// Whether a process of that number runs on this machine.
bool IsAlive(pid_t pid) {
  return kill(pid, 0) == 0 || errno == EPERM;
}

// Removes the temporary name in folder when it is proven abandoned: the
// user's own, still the file or folder that was looked at, and held by no lock
// (every writer of ours holds one from just after it made the file until it
// renames it; a run holds its folder while it lives); then, when its name
// gives a process of this machine that is gone, at once, and otherwise once it
// is older than limit (the moment between making and locking, older
// versions that took no lock, a file system without locks).
void RemoveIfAbandoned(int parent, const std::string& path, const char* name, bool folder,
                       pid_t writer, time_t limit) {
  struct stat seen;
  if (fstatat(parent, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) return;
  if ((folder ? !S_ISDIR(seen.st_mode) : !S_ISREG(seen.st_mode)) || seen.st_uid != geteuid())
    return;
  // A file opened for writing, as an exclusive lock on NFS needs; a folder
  // cannot be, and there a failing lock leaves only its age to tell.
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = openat(parent, name, flags | (folder ? O_RDONLY | O_DIRECTORY : O_RDWR));
  if (fd < 0 && !folder && errno == EACCES) fd = openat(parent, name, flags | O_RDONLY);
  if (fd < 0) return;
  struct stat opened;
  bool abandoned = false;
  if (fstat(fd, &opened) == 0 && opened.st_dev == seen.st_dev && opened.st_ino == seen.st_ino) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      abandoned = (writer > 0 && !IsAlive(writer)) || seen.st_mtime <= limit;
    } else if (errno != EWOULDBLOCK && errno != EINTR) {
      abandoned = seen.st_mtime <= limit;  // no locks here: age alone tells
    }
  }
  // Still the same at that name, just before it goes.
  struct stat now;
  if (abandoned && fstatat(parent, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == opened.st_dev && now.st_ino == opened.st_ino) {
    if (folder) {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    } else {
      unlinkat(parent, name, 0);
    }
  }
  close(fd);
}

}  // namespace

bool IsTemporaryFileName(const std::string& name) {
  return WriterOfFileName(name) > 0 || IsOlderTemporaryFileName(name);
}

bool IsTemporaryFolderName(const std::string& name) {
  return RunOfFolderName(name) > 0 || IsOlderTemporaryFolderName(name);
}

std::string TemporaryFolderPattern(const std::string& parent) {
  return parent + "/" + kTemporaryFolderPrefix + std::to_string(ProcessNumber()) + "-XXXXXX";
}

int HoldTemporaryFolder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fd;
  // Nobody else locks a folder of ours this early: only an interruption (EINTR)
  // stands in the way, or a file system without locks, where the run's
  // number in the name and the folder's age protect it.
  while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
  return fd;
}

void HoldTemporaryFile(int fd) {
  // A shared lock on NFS needs a descriptor opened for reading, which the
  // writer's is (see CreateTempBeside).
  while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
  }
}

void RemoveLeftTemporaries(const std::string& folder, Left left, std::chrono::seconds age) {
  static std::mutex seenTurn;
  static std::set<std::pair<std::string, int>> seen;
  {
    const std::lock_guard<std::mutex> turn(seenTurn);
    if (!seen.insert({folder, static_cast<int>(left)}).second) return;
  }
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return;
  const time_t limit = time(nullptr) - static_cast<time_t>(age.count());
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    const bool folders = left == Left::Folders;
    const pid_t writer = folders ? RunOfFolderName(name) : WriterOfFileName(name);
    const bool older = folders
                           ? IsOlderTemporaryFolderName(name)
                           : left == Left::FilesWithOlderNames && IsOlderTemporaryFileName(name);
    if (writer == 0 && !older) continue;
    RemoveIfAbandoned(dirfd(listing), folder + "/" + name, name.c_str(), folders, writer, limit);
  }
  closedir(listing);
}

}  // namespace tallowen
