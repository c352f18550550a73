// The file world of the native build: PosixFileSystem, the code page 932 codec
// and ProfileFileStore on the real file system (see file_world.h).
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/cp932/cp932.h"
#include "platform/posix/posix_files.h"
#include "platform/profile_file/profile_file.h"
#include "tests/platform/file_world.h"

namespace tallowen::testing {
namespace {

namespace fs = std::filesystem;

fs::path PathOf(TextView path) {
  return fs::path(ToUtf8(path));
}

// Runs fn as an unprivileged user when this process runs as root, which file
// permissions do not stop; what fn reports comes back through a pipe.
std::string AsUnprivileged(const std::function<std::string()>& fn) {
  if (geteuid() != 0) return fn();
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "(no pipe)";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    const std::string report = fn();
    const bool whole =
        write(pipeEnds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    _exit(whole ? 0 : 1);
  }
  close(pipeEnds[1]);
  std::string report;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? report : "(the child failed)";
}

class PosixFileWorld : public FileWorld {
 public:
  ~PosixFileWorld() override {
    for (const fs::path& at : mounted_) umount2(at.c_str(), MNT_DETACH);
  }

  FileSystem& Files() override { return files_; }
  AnsiCodePage& Ansi() override { return ansi_; }
  ProfileStore& Profiles() override { return profiles_; }

  Text NewFolder(std::string_view name) override {
    const fs::path folder =
        fs::temp_directory_path() /
        ("tallowen-files-" + std::to_string(::getpid()) + "-" + std::string(name));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);
    return FromUtf8(folder.string());
  }
  void MakeFolder(TextView path) override {
    fs::create_directories(PathOf(path));
    fs::permissions(PathOf(path), fs::perms::all);
  }
  void Remove(TextView folder) override {
    for (const fs::path& at : mounted_) umount2(at.c_str(), MNT_DETACH);
    mounted_.clear();
    fs::remove_all(PathOf(folder));
  }

  // Read-only is the owner's write permission taken away (as the layer has
  // it); hidden alone is plain, since nothing hides a file here.
  void Put(TextView path, std::string_view bytes, Mark mark) override {
    const fs::path at = PathOf(path);
    std::error_code ignored;
    fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write, ignored);
    std::ofstream(at, std::ios::binary | std::ios::trunc) << bytes;
    fs::permissions(at, mark == Mark::ReadOnly ? fs::perms::owner_read | fs::perms::group_read
                                               : fs::perms::owner_read | fs::perms::owner_write);
  }
  std::optional<std::string> Bytes(TextView path) override {
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  bool HasMark(TextView path, Mark mark) override {
    const bool writable =
        (fs::status(PathOf(path)).permissions() & fs::perms::owner_write) != fs::perms::none;
    return writable == (mark != Mark::ReadOnly);
  }
  std::optional<std::vector<std::string>> Names(TextView folder) override {
    if (!fs::is_directory(PathOf(folder))) return std::nullopt;
    std::vector<std::string> names;
    // The empty lock files that the profile store keeps beside the files it
    // writes ("NAME.lock") hold nothing that a case could compare.
    for (const auto& entry : fs::directory_iterator(PathOf(folder)))
      if (entry.is_regular_file() && entry.path().extension() != ".lock")
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string WhileHeld(TextView path, Hold hold,
                        const std::function<std::string()>& convert) override {
    if (hold != Hold::Unreadable) return convert();
    fs::permissions(PathOf(path), fs::perms::none);
    const std::string report = AsUnprivileged(convert);
    fs::permissions(PathOf(path), fs::perms::owner_read | fs::perms::owner_write);
    return report;
  }

  bool MakeSmallDisk(Text& folder, std::string& why) override {
    const fs::path at = PathOf(folder);
    fs::create_directories(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256k,mode=0777") != 0) {
      why = std::string("mounting a tmpfs is not permitted here (") + std::strerror(errno) + ")";
      return false;
    }
    mounted_.push_back(at);
    return true;
  }
  void FillDisk(TextView folder) override {
    std::ofstream filler(PathOf(folder) / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size())) filler.flush();
  }

  std::string ProfilesWriteReadOnly(TextView) override { return ""; }

 private:
  PosixFileSystem files_;
  Cp932CodePage ansi_;
  ProfileFileStore profiles_{ansi_, &files_};
  std::vector<fs::path> mounted_;
};

}  // namespace

// Unreadable is a file without read permission; POSIX has no share modes.
bool CanHold(Hold hold) {
  return hold != Hold::SharedReading;
}

std::unique_ptr<FileWorld> NewFileWorld() {
  return std::make_unique<PosixFileWorld>();
}

}  // namespace tallowen::testing
