// The file system on POSIX, with Windows' failures: a missing file, a read-only
// file, a full disk.
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>

#include "board/failure.h"
#include "platform/posix/posix_temp_files.h"

namespace tallowen {
namespace {

// A path as the system takes it. A NUL would cut the path short and name another
// file, so it is refused.
std::string NativePath(TextView path) {
  if (path.empty() || path.find(kNul) != TextView::npos) throw Failure(ErrorNumber::BadFileName);
  return PathBytes(path);
}

bool IsByteStandIn(char16_t c) {
  return c >= 0xDC80 && c <= 0xDCFF;
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

// The length of the well-formed UTF-8 sequence at the start of bytes, 0 when
// there is none (a stray byte, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const auto continuation = [&](std::size_t i, unsigned char low, unsigned char high) {
    return i < bytes.size() && at(i) >= low && at(i) <= high;
  };
  const unsigned char b = at(0);
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return continuation(1, 0x80, 0xBF) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = b == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2, 0x80, 0xBF) && continuation(3, 0x80, 0xBF)
               ? 4
               : 0;
  }
  return 0;
}

ErrorNumber NumberOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ErrorNumber::FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      return ErrorNumber::PermissionDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorNumber::DiskFull;
    case ENAMETOOLONG:
      return ErrorNumber::BadFileName;
    default:
      return ErrorNumber::PathFileAccess;
  }
}

[[noreturn]] void Fail(int error) {
  throw Failure(NumberOf(error));
}

// Read-only: the owner may not write (see PosixFileSystem), or this process may not.
bool IsReadOnly(const std::string& path, const struct stat& st) {
  return (st.st_mode & S_IWUSR) == 0 || access(path.c_str(), W_OK) != 0;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the failure that a delayed write may show only here.
  int Close() {
    const int result = close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Creates a new file beside target (see TemporaryNameBeside) and returns its
// descriptor and name, after removing what interrupted runs left there. The
// file is noted once it was created exclusively, in the record's turn, so that
// no interruption leaves it and none removes a file of another's.
int CreateTempBeside(const std::string& target, mode_t mode, Left left, std::string& temp,
                     std::unique_ptr<NotedTemporary>& noted) {
  static std::atomic<unsigned> counter{0};
  RemoveLeftTemporaries(FolderOf(target), left);
  for (;;) {
    temp = TemporaryNameBeside(target, counter++);
    const std::unique_lock<std::mutex> turn = TemporaryRecordTurn();
    const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      noted = std::make_unique<NotedTemporary>(temp, NotedTemporary::Kind::File, turn);
      return fd;
    }
    if (errno != EEXIST && errno != EINTR) Fail(errno);
  }
}

}  // namespace

namespace posix_file_calls {
int (*FsyncFile)(int fd) = fsync;
int (*FsyncFolder)(int fd) = fsync;
}  // namespace posix_file_calls

bool IsFolderFlushNotOffered(int error) {
  // EINVAL: the file system cannot flush a folder (some FUSE and network file
  // systems); ENOTSUP, ENOSYS: no such call there; EBADF: a system that flushes
  // only descriptors opened for writing, which a folder never is.
  return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS ||
         error == EBADF;
}

Text PathText(std::string_view bytes) {
  Text text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t n = Utf8SequenceLength(bytes);
    if (n == 0) {
      text += static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[0]));
      bytes.remove_prefix(1);
    } else {
      text += FromUtf8(bytes.substr(0, n));
      bytes.remove_prefix(n);
    }
  }
  return text;
}

std::string PathBytes(TextView path) {
  std::string bytes;
  bytes.reserve(path.size());
  std::size_t run = 0;  // where the characters not yet written begin
  for (std::size_t i = 0; i < path.size(); ++i) {
    const bool pairedLow = i > 0 && IsHighSurrogate(path[i - 1]);
    if (!IsByteStandIn(path[i]) || pairedLow) continue;
    bytes += ToUtf8(path.substr(run, i - run));
    bytes += static_cast<char>(path[i] - 0xDC00);
    run = i + 1;
  }
  bytes += ToUtf8(path.substr(run));
  return bytes;
}

std::int64_t PosixFileSystem::FileLength(TextView path) {
  const std::string native = NativePath(path);
  struct stat st;
  if (stat(native.c_str(), &st) != 0) Fail(errno);
  if (S_ISDIR(st.st_mode)) throw Failure(ErrorNumber::FileNotFound);
  return static_cast<std::int64_t>(st.st_size);
}

std::string ReadWholeFile(int fd, std::size_t sizeHint) {
  std::string bytes;
  bytes.reserve(sizeHint);
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(errno);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::string PosixFileSystem::ReadBytes(TextView path) {
  const std::string native = NativePath(path);
  Descriptor file(open(native.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) Fail(errno);
  struct stat st;
  if (fstat(file.get(), &st) != 0) Fail(errno);
  if (S_ISDIR(st.st_mode)) throw Failure(ErrorNumber::PathFileAccess);
  return ReadWholeFile(file.get(), static_cast<std::size_t>(st.st_size));
}

void PosixFileSystem::WriteBytes(TextView path, std::string_view bytes) {
  std::string target = NativePath(path);
  struct stat st;
  bool exists = lstat(target.c_str(), &st) == 0;
  if (exists && S_ISLNK(st.st_mode)) {
    // A rewrite through a symbolic link replaces the linked file and keeps the link.
    char resolved[PATH_MAX];
    if (realpath(target.c_str(), resolved)) target = resolved;
    exists = stat(target.c_str(), &st) == 0;
  }
  if (!exists && errno != ENOENT) Fail(errno);
  if (exists && S_ISDIR(st.st_mode)) throw Failure(ErrorNumber::PathFileAccess);
  if (exists && IsReadOnly(target, st)) throw Failure(ErrorNumber::PermissionDenied);

  std::string temp;
  std::unique_ptr<NotedTemporary> noted;
  Descriptor file(CreateTempBeside(target, exists ? 0600 : 0666,
                                   olderNames_ ? Left::FilesWithOlderNames : Left::Files, temp,
                                   noted));
  // Held until it is renamed, so that no other run takes it for abandoned.
  HoldTemporaryFile(file.get());
  try {
    // The new content keeps the old file's permissions.
    if (exists && fchmod(file.get(), st.st_mode & 07777) != 0) Fail(errno);
    WriteAll(file.get(), bytes);
    if (posix_file_calls::FsyncFile(file.get()) != 0) Fail(errno);
    if (check_ != nullptr) check_->BeforeReplace(target, file.get());
    if (rename(temp.c_str(), target.c_str()) != 0) Fail(errno);
  } catch (...) {
    unlink(temp.c_str());
    throw;
  }
  // Closed once renamed, which lets its lock go. The fsync above has reported
  // every failure of the writes, and the new content has replaced the old:
  // nothing a close could say would make the old content come back.
  file.Close();
  // The rename itself reaches the disk with the folder: a write whose folder
  // could not be flushed is a failed write (its new content may be gone after
  // a power loss), unless the file system does not offer it at all.
  Descriptor folder(open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    if (errno == EACCES) return;  // a folder we may write but not read: nothing to flush with
    Fail(errno);
  }
  if (posix_file_calls::FsyncFolder(folder.get()) != 0 && !IsFolderFlushNotOffered(errno))
    Fail(errno);
}

bool PosixFileSystem::Exists(TextView path) {
  // A test that cannot be made answers true, so that a deletion after it is tried.
  if (path.empty() || path.find(kNul) != TextView::npos) return true;
  const std::string native = NativePath(path);
  struct stat st;
  if (stat(native.c_str(), &st) == 0) return true;
  return errno != ENOENT && errno != ENOTDIR;
}

void PosixFileSystem::Delete(TextView path) {
  const std::string native = NativePath(path);
  struct stat st;
  if (lstat(native.c_str(), &st) != 0) Fail(errno);
  if (S_ISDIR(st.st_mode)) throw Failure(ErrorNumber::PathFileAccess);
  if (!S_ISLNK(st.st_mode) && IsReadOnly(native, st)) throw Failure(ErrorNumber::PermissionDenied);
  if (unlink(native.c_str()) != 0) Fail(errno);
}

void PosixFileSystem::SetHiddenOnly(TextView path) {
  const std::string native = NativePath(path);
  struct stat st;
  if (stat(native.c_str(), &st) != 0) Fail(errno);
  if (chmod(native.c_str(), (st.st_mode & 07777) | S_IRUSR | S_IWUSR) != 0) Fail(errno);
}

}  // namespace tallowen
