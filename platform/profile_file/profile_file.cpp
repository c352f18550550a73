// The profile-file store: files read, kept while unchanged, locked, written
// whole and flushed. Relies on the document (profile_document.h) for what a
// file means and on the one-pass path (profile_one_pass.h) for ASCII files,
// and on the file system and, on POSIX, its locks.
#include "platform/profile_file/profile_file.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include "board/failure.h"
#include "platform/profile_file/profile_one_pass.h"

namespace tallowen {

namespace fs = std::filesystem;

#ifndef _WIN32
namespace profile_file_calls {
int (*Flock)(int fd, int operation) = flock;
}  // namespace profile_file_calls
#endif

namespace {

// What a reading of the file found. A missing file in an existing folder reads
// as an empty profile; any other failure (a missing folder, no permission, a
// folder in the file's place) makes the profile functions give up: a read
// gives the default as passed, a write writes nothing.
struct FileContent {
  enum class State { Missing, Unusable, Read } state;
  std::string_view bytes;  // in the room the store keeps for its readings
};

// nativePath: the file name's bytes, where the system names files by bytes.
std::optional<fs::path> PathOf(TextView file, std::string (*nativePath)(TextView)) {
  if (file.empty()) return std::nullopt;
  try {
    if (nativePath) return fs::path(nativePath(file));
    return fs::path(Text(file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Reads into room, which keeps its size from one reading to the next: a large
// settings file then costs no fresh memory, which the system hands out zeroed
// page by page, on every call.
#ifndef _WIN32
// The file is opened first and what it is taken from that descriptor: a
// network file system checks a name with the server on open, while a stat of
// the name may answer from a cache (a file another machine made may still
// look missing, and a missing file makes a write start from nothing).
FileContent ReadProfileFile(const fs::path& path, std::string& room) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return {FileContent::State::Unusable, {}};
    std::error_code ec;
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    return {
        fs::is_directory(folder, ec) ? FileContent::State::Missing : FileContent::State::Unusable,
        {}};
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return {FileContent::State::Unusable, {}};
  }
  // One more byte than the size shows the end of a file that did not grow since.
  const std::size_t wanted = static_cast<std::size_t>(st.st_size) + 1;
  if (room.size() < wanted) room.resize(wanted);
  std::size_t length = 0;
  for (;;) {
    if (length == room.size()) room.resize(room.size() * 2);
    const ssize_t n = read(fd, room.data() + length, room.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return {FileContent::State::Unusable, {}};
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  close(fd);
  return {FileContent::State::Read, std::string_view(room.data(), length)};
}
#else
FileContent ReadProfileFile(const fs::path& path, std::string& room) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) {
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const bool folderExists = fs::is_directory(folder, ec);
    return {folderExists ? FileContent::State::Missing : FileContent::State::Unusable, {}};
  }
  if (ec || status.type() != fs::file_type::regular) return {FileContent::State::Unusable, {}};
  // Read straight into the string, sized from the file: a stream buffer would
  // cost a block of its own for every read.
  std::ifstream in;
  in.rdbuf()->pubsetbuf(nullptr, 0);
  in.open(path, std::ios::binary);
  if (!in) return {FileContent::State::Unusable, {}};
  const std::uintmax_t size = fs::file_size(path, ec);
  std::size_t length = 0;
  // One more byte than the size shows the end of a file that did not grow since.
  const std::size_t wanted = ec ? 4096 : static_cast<std::size_t>(size) + 1;
  if (room.size() < wanted) room.resize(wanted);
  for (;;) {
    in.read(room.data() + length, static_cast<std::streamsize>(room.size() - length));
    length += static_cast<std::size_t>(in.gcount());
    if (!in) break;
    room.resize(room.size() * 2);
  }
  if (in.bad()) return {FileContent::State::Unusable, {}};
  return {FileContent::State::Read, std::string_view(room.data(), length)};
}
#endif

// Whether the file holds exactly bytes, read block by block against them: a
// settings file of years is compared without a second room of its size.
bool FileHolds(const fs::path& path, std::string_view bytes) {
  std::ifstream in;
  in.rdbuf()->pubsetbuf(nullptr, 0);
  in.open(path, std::ios::binary);
  if (!in) return false;
  std::array<char, 64 * 1024> block;
  std::size_t at = 0;
  for (;;) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto count = static_cast<std::size_t>(in.gcount());
    if (count > bytes.size() - at || std::memcmp(block.data(), bytes.data() + at, count) != 0)
      return false;
    at += count;
    if (!in) return !in.bad() && at == bytes.size();
  }
}

// What tells that a file is still the one read before, without reading it: its
// size, times, device and file number (a file renamed over it within one tick of
// the clock has another number). Nothing for a file that is not a plain file,
// and nothing on Windows, whose own profile functions keep what they read: there
// this store serves only to compute a batch and to prove the two stores equal.
using FileStamp = std::array<std::int64_t, 7>;

std::optional<FileStamp> StampOf([[maybe_unused]] const fs::path& path) {
#ifdef _WIN32
  return std::nullopt;
#else
  // The attributes of a descriptor just opened: a network file system checks
  // them with the server on open, while a stat of the name may answer from a
  // cache up to a minute old and miss another machine's write.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st;
  const bool stamped = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  close(fd);
  if (!stamped) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(st.st_size),
                   st.st_mtim.tv_sec,
                   st.st_mtim.tv_nsec,
                   st.st_ctim.tv_sec,
                   st.st_ctim.tv_nsec,
                   static_cast<std::int64_t>(st.st_dev),
                   static_cast<std::int64_t>(st.st_ino)};
#endif
}

// A kept document is trusted only when its file's last write was, when the file
// was read, at least this much older than the clock: a rewrite of the same size
// within the same tick of the file system's clock would leave every stamp
// equal, and file times move in ticks (of up to 10 ms on Linux, 2 s on FAT). A
// later write then always shows a later time. Wine distrusts recent write times
// the same way.
constexpr std::int64_t kSettledNanoseconds = 2'000'000'000;

std::int64_t NowNanoseconds() {
#ifdef _WIN32
  return 0;
#else
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
#endif
}

bool IsSettled(const FileStamp& stamp, std::int64_t readAt) {
  // The later of the write and change times (a rename or chmod moves only the latter).
  const std::int64_t written =
      std::max(stamp[1] * 1'000'000'000 + stamp[2], stamp[3] * 1'000'000'000 + stamp[4]);
  return written <= readAt - kSettledNanoseconds;
}

#ifndef _WIN32
// Who holds the flock on a file, as /proc/locks tells it (Linux): the process
// number of the holder, or 0 when the lock is held from elsewhere (another
// machine) or the system does not tell.
pid_t LockHolder(const struct stat& lockFile) {
  std::ifstream locks("/proc/locks");
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(lockFile.st_dev),
                minor(lockFile.st_dev), static_cast<unsigned long long>(lockFile.st_ino));
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF"; a waiter's line has "->".
    if (line.find("->") != std::string::npos) continue;
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, where;
    if (!(fields >> number >> kind >> advisory >> mode >> pid >> where)) continue;
    if (where == device) return static_cast<pid_t>(std::atoi(pid.c_str()));
  }
  return 0;
}

// File systems whose flock excludes only the processes of this machine, as
// statfs names them: SMB/CIFS (the client's own emulation), and FUSE, whose
// locks are those of the program behind it, most of them local.
bool LocksOnlyThisMachine(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return false;
  const auto type = static_cast<unsigned long>(fs.f_type);
  return type == 0xFF534D42ul || type == 0xFE534D42ul || type == 0x517Bul || type == 0x65735546ul;
}

// Whether a process is stopped (Ctrl-Z, a debugger) or gone.
enum class HolderState { Running, StoppedOrGone, Unknown };

HolderState StateOf(pid_t holder) {
  if (holder <= 0) return HolderState::Unknown;
  std::ifstream stat("/proc/" + std::to_string(holder) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return HolderState::StoppedOrGone;
  // "PID (NAME) STATE ...": the name may hold anything, the state follows its last ")".
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 >= text.size()) return HolderState::Unknown;
  const char state = text[close + 2];
  return state == 'T' || state == 't' || state == 'Z' || state == 'X' ? HolderState::StoppedOrGone
                                                                      : HolderState::Running;
}

// Writers of one profile file take turns across processes with an flock on a
// lock file beside it, "NAME.lock", created on first use and never removed. The
// lock is not taken on the profile file itself because every write replaces
// that file by a rename: a writer waiting on the old file would get its lock
// after the file had gone, and a missing file would have to be created just to
// lock it. An flock dies with its process, so a killed writer blocks nobody.
// A holder that runs is waited for as long as it holds the lock; one that is
// stopped or gone (a child that inherited the lock) for kStoppedWait, and one
// that the system cannot name (another machine) for kUnknownWait, after which
// the write fails. A lock file that cannot be opened (a read-only folder, a
// folder or symbolic link in its place) fails the write the same way. Where
// the file system cannot lock (ENOLCK, no flock at all; EBADF for a lock file
// opened read-only on NFS, where an exclusive lock needs a writable
// descriptor) the write goes on unlocked and the store tells its owner once.
class ProfileWriteTurn {
 public:
  ProfileWriteTurn(const fs::path& target, const ProfileFileStore::Notices& notices) {
    const std::string lock = target.string() + ".lock";
    fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Another user's lock file, or one made read-only, locks as well.
    if (fd_ < 0 && errno == EACCES) fd_ = open(lock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return;
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const auto start = std::chrono::steady_clock::now();
    auto givenUpAt = start + kUnknownWait;
    HolderState last = HolderState::Unknown;
    bool told = false;
    auto pause = std::chrono::microseconds(200);
    for (;;) {
      if (profile_file_calls::Flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        if (notices.unlocked && LocksOnlyThisMachine(fd_))
          notices.unlocked(target.parent_path().string());
        held_ = true;
        return;
      }
      if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL ||
          errno == EBADF) {
        if (notices.unlocked) notices.unlocked(target.parent_path().string());
        held_ = true;  // no locks here: go on unlocked
        return;
      }
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      const auto now = std::chrono::steady_clock::now();
      if (!told && now - start >= kTellAfter) {
        told = true;
        if (notices.waiting) notices.waiting(static_cast<long>(LockHolder(st)));
      }
      const HolderState state = StateOf(LockHolder(st));
      if (state != last) {
        givenUpAt = now + (state == HolderState::StoppedOrGone ? kStoppedWait : kUnknownWait);
        last = state;
      }
      if (state != HolderState::Running && now >= givenUpAt) return;
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::microseconds(20'000));
    }
  }
  ~ProfileWriteTurn() {
    if (fd_ >= 0) close(fd_);  // closing lets the lock go
  }
  ProfileWriteTurn(const ProfileWriteTurn&) = delete;
  ProfileWriteTurn& operator=(const ProfileWriteTurn&) = delete;
  bool held() const { return held_; }

 private:
  static constexpr std::chrono::seconds kTellAfter{1};
  static constexpr std::chrono::seconds kStoppedWait{10};
  static constexpr std::chrono::seconds kUnknownWait{60};
  int fd_ = -1;
  bool held_ = false;
};
#else
// Windows' own profile functions write the files there; this store only
// computes a batch for them.
class ProfileWriteTurn {
 public:
  ProfileWriteTurn(const fs::path&, const ProfileFileStore::Notices&) {}
  bool held() const { return true; }
};
#endif

fs::path TempPathBeside(const fs::path& target) {
  // One engine per thread: objects on several apartment threads write at once.
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (;;) {
    fs::path temp = target;
    std::string suffix(".");
    suffix += std::to_string(random());
    suffix += ".tmp";
    temp += suffix;
    std::error_code ec;
    // A folder that cannot be looked into fails the write that follows.
    if (!fs::exists(temp, ec) || ec) return temp;
  }
}

// Replaces the file's content through a new file renamed over it. A file
// without the owner's write permission is read-only and stays as it is; a
// symbolic link keeps pointing at the file it names, which gets the content.
bool ReplaceProfileFile(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(path, ec)) {
    target = fs::canonical(path, ec);
    if (ec) return false;
  }
  const fs::file_status old = fs::status(target, ec);
  const bool exists = fs::exists(old);
  if (exists && (old.permissions() & fs::perms::owner_write) == fs::perms::none) return false;

  const fs::path temp = TempPathBeside(target);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      return false;
    }
  }
  if (exists) fs::permissions(temp, old.permissions(), ec);
  fs::rename(temp, target, ec);
  if (!ec) return true;
  fs::remove(temp, ec);
  return false;
}

// The file whose lock a write takes: the one a symbolic link names, so that
// writers through the link and writers of the file itself take turns.
fs::path LockTarget(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  fs::path target = fs::canonical(path, ec);
  return ec ? path : target;
}

}  // namespace

// The documents of the files read last, each with its file's stamp. Calls on
// one store take turns, as Windows' profile functions do.
class ProfileFileStore::Cache {
 public:
  std::mutex calls;
  // The room of the last reading and of the last new file built in one pass,
  // kept for the next call (in turn, as calls take turns).
  std::string readRoom;
  std::string writeRoom;

  // What readRoom holds after a reading of one key in an ASCII file: a write
  // that follows (Convert reads the read point, then stores the new one)
  // builds on that reading when the file still holds those bytes, which a
  // stamp that had settled when the file was read tells without reading it
  // again.
  struct RoomHolds {
    fs::path path;
    std::optional<FileStamp> settled;
    std::size_t length;
    std::string section;
    std::string key;
    AsciiScan scan;
  };
  std::optional<RoomHolds> roomHolds;

  FileContent ReadIntoRoom(const fs::path& path) {
    roomHolds.reset();
    return ReadProfileFile(path, readRoom);
  }

  // The file as it is now, under the write's lock, and what a reading of it
  // found when that is still what it holds.
  std::pair<FileContent, const RoomHolds*> ReadForWrite(const fs::path& path,
                                                        const std::optional<FileStamp>& stamp) {
    if (!roomHolds || roomHolds->path != path) return {ReadIntoRoom(path), nullptr};
    const std::string_view held(readRoom.data(), roomHolds->length);
    if (roomHolds->settled && roomHolds->settled == stamp)
      return {{FileContent::State::Read, held}, &*roomHolds};
    if (FileHolds(path, held)) return {{FileContent::State::Read, held}, &*roomHolds};
    return {ReadIntoRoom(path), nullptr};
  }

  // The kept document of path when its file is as stamped, or nothing.
  std::shared_ptr<const ProfileDocument> Kept(const fs::path& path, const FileStamp& stamp) {
    const auto found = std::find_if(entries_.begin(), entries_.end(),
                                    [&](const Entry& entry) { return entry.path == path; });
    if (found == entries_.end()) return nullptr;
    if (found->stamp != stamp) {
      entries_.erase(found);
      return nullptr;
    }
    std::rotate(entries_.begin(), found, found + 1);
    return entries_.front().document;
  }

  void Forget(const fs::path& path) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& entry) { return entry.path == path; }),
                   entries_.end());
  }

  void Keep(const fs::path& path, const FileStamp& stamp,
            std::shared_ptr<const ProfileDocument> document) {
    Forget(path);
    if (entries_.size() == kFilesKept) entries_.pop_back();
    entries_.insert(entries_.begin(), Entry{path, stamp, std::move(document)});
  }

 private:
  // The settings file and the title caches of the servers in use.
  static constexpr std::size_t kFilesKept = 4;

  struct Entry {
    fs::path path;
    FileStamp stamp;
    std::shared_ptr<const ProfileDocument> document;
  };

  std::vector<Entry> entries_;  // the one used last first
};

ProfileFileStore::ProfileFileStore(AnsiCodePage& ansi, FileSystem* files,
                                   std::string (*nativePath)(TextView))
    : ansi_(ansi), files_(files), nativePath_(nativePath), cache_(std::make_unique<Cache>()) {
  std::string ascii(0x80, '\0');
  for (std::size_t i = 0; i < ascii.size(); ++i) ascii[i] = static_cast<char>(i);
  const Text decoded = ansi_.Decode(ascii);
  asciiIsItself_ = decoded == Widen(ascii) && ansi_.Encode(decoded) == ascii;
}

ProfileFileStore::~ProfileFileStore() = default;

ProfileRead ProfileFileStore::GetProfileText(TextView file, TextView section, TextView key,
                                             TextView defaultValue, Pos capacity) {
  if (capacity <= 0) return ProfileBuffer(u"", capacity);
  const Text defaultText = TrimmedDefault(ProfileArgument(ansi_, defaultValue));
  const std::optional<fs::path> path = PathOf(file, nativePath_);
  if (!path) return ProfileBuffer(defaultText, capacity);
  const Text sectionText = ProfileArgument(ansi_, section);
  const Text keyText = ProfileArgument(ansi_, key);
  const std::lock_guard<std::mutex> turn(cache_->calls);
  const std::int64_t readAt = NowNanoseconds();
  const std::optional<FileStamp> stamp = StampOf(*path);
  std::shared_ptr<const ProfileDocument> document = stamp ? cache_->Kept(*path, *stamp) : nullptr;
  if (!document) {
    const FileContent content = cache_->ReadIntoRoom(*path);
    switch (content.state) {
      case FileContent::State::Unusable:
        cache_->Forget(*path);
        return ProfileBuffer(defaultText, capacity);
      case FileContent::State::Missing:
        cache_->Forget(*path);
        return ProfileBuffer(WithoutQuotes(defaultText), capacity);
      case FileContent::State::Read:
        break;
    }
    if (asciiIsItself_ && IsAscii(content.bytes) && IsAscii(sectionText) && IsAscii(keyText)) {
      Cache::RoomHolds& holds = cache_->roomHolds.emplace(Cache::RoomHolds{
          *path, std::nullopt, content.bytes.size(), Narrow(sectionText), Narrow(keyText), {}});
      if (stamp && IsSettled(*stamp, readAt)) holds.settled = stamp;
      holds.scan = ScanAsciiText(content.bytes, holds.section, holds.key);
      const std::optional<std::string_view> value = holds.scan.value;
      return ProfileBuffer(WithoutQuotes(value ? Widen(*value) : defaultText), capacity);
    }
    document = std::make_shared<const ProfileDocument>(
        ProfileDocument::Parse(ansi_.Decode(content.bytes)));
    if (stamp && IsSettled(*stamp, readAt)) cache_->Keep(*path, *stamp, document);
  }
  const Text* value = document->Find(sectionText, keyText);
  return ProfileBuffer(WithoutQuotes(value ? *value : defaultText), capacity);
}

void ProfileFileStore::PutProfileText(TextView file, TextView section, TextView key,
                                      TextView value) {
  PutProfileTexts(file, section, {{Text(key), Text(value)}});
}

void ProfileFileStore::PutProfileTexts(TextView file, TextView section,
                                       const std::vector<std::pair<Text, Text>>& entries) {
  if (TryPutProfileTexts(file, section, entries)) return;
  const std::lock_guard<std::mutex> turn(failedTurn_);
  failedWrites_.fetch_add(1);
  lastFailedFile_ = Text(file);
}

Text ProfileFileStore::LastFailedFile() const {
  const std::lock_guard<std::mutex> turn(failedTurn_);
  return lastFailedFile_;
}

bool ProfileFileStore::TryPutProfileTexts(TextView file, TextView section,
                                          const std::vector<std::pair<Text, Text>>& entries) {
  const Text sectionText = ProfileArgument(ansi_, section);
  const std::optional<fs::path> path = PathOf(file, nativePath_);
  if (!path) return false;
  std::vector<std::pair<Text, Text>> writes;
  writes.reserve(entries.size());
  for (const auto& [key, value] : entries) {
    Text keyText = ProfileArgument(ansi_, key);
    Text valueText = ProfileArgument(ansi_, value);
    if (IsSafeProfileWrite(sectionText, keyText, valueText))
      writes.emplace_back(std::move(keyText), std::move(valueText));
  }
  // Writes that the profile functions refuse store nothing, and fail nothing.
  if (writes.empty()) return true;

  const std::lock_guard<std::mutex> turn(cache_->calls);
  // Writes that would change nothing leave the file untouched, which the kept
  // document tells without reading the file.
  if (const std::optional<FileStamp> stamp = StampOf(*path)) {
    const std::shared_ptr<const ProfileDocument> kept = cache_->Kept(*path, *stamp);
    if (kept && std::all_of(writes.begin(), writes.end(), [&](const auto& write) {
          return kept->Holds(sectionText, write.first, write.second);
        }))
      return true;
  }
  // What is written is built on the file as it is now, never on a kept copy,
  // and no other writer changes it before it is replaced. A file that no write
  // can replace needs no lock file.
  {
    std::error_code ec;
    const fs::file_status status = fs::status(*path, ec);
    if (fs::exists(status) && (status.type() != fs::file_type::regular ||
                               (status.permissions() & fs::perms::owner_write) == fs::perms::none))
      return false;
  }
  const ProfileWriteTurn turnAcrossProcesses(LockTarget(*path), notices_);
  if (!turnAcrossProcesses.held()) return false;
  const auto [content, holds] = cache_->ReadForWrite(*path, StampOf(*path));
  if (content.state == FileContent::State::Unusable) return false;
  std::string encoded;
  std::string_view bytes;
  const bool asciiWrite = writes.size() == 1 && asciiIsItself_ && IsAscii(sectionText) &&
                          IsAscii(writes[0].first) && IsAscii(writes[0].second);
  if (asciiWrite && holds && holds->scan.normalised && holds->section == Narrow(sectionText) &&
      holds->key == Narrow(writes[0].first)) {
    if (!PutAtScannedPlace(content.bytes, holds->scan, holds->section, holds->key,
                           Narrow(writes[0].second), cache_->writeRoom))
      return true;
    bytes = cache_->writeRoom;
  } else if (asciiWrite && IsAscii(content.bytes)) {
    if (!PutInAsciiText(content.bytes, Narrow(sectionText), Narrow(writes[0].first),
                        Narrow(writes[0].second), cache_->writeRoom))
      return true;
    bytes = cache_->writeRoom;
  } else {
    ProfileDocument document = ProfileDocument::Parse(ansi_.Decode(content.bytes));
    bool changed = false;
    for (const auto& [key, value] : writes)
      changed = document.Put(sectionText, key, value) || changed;
    if (!changed) return true;
    encoded = ansi_.Encode(document.Serialize());
    bytes = encoded;
  }
  cache_->Forget(*path);
  cache_->roomHolds.reset();
  if (!files_) return ReplaceProfileFile(*path, bytes);
  try {
    files_->WriteBytes(Text(file), bytes);
    return true;
  } catch (const Failure&) {
    // The old file stays whole; the next read gives the old value.
    return false;
  }
}

}  // namespace tallowen