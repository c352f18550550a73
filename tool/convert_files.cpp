// The files of one conversion.
#include "tool/convert_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/failure.h"
#include "platform/posix/posix_files.h"
#include "tool/tool_support.h"

namespace tallowen::tool {
namespace {

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

bool StartsWith(std::string_view bytes, std::string_view opening) {
  return bytes.substr(0, opening.size()) == opening;
}

}  // namespace

const char* CompressedKind(std::string_view bytes) {
  using namespace std::string_view_literals;
  struct Signature {
    std::string_view opening;
    const char* kind;
  };
  // The openings their formats put first. None of them can open a page of
  // the board: each holds a control byte, or (bzip2, lzip) a header no post
  // line has.
  static constexpr Signature kSignatures[] = {
      {"\x1F\x8B"sv, "a gzip file"},
      {"\x1F\x9D"sv, "a compress (.Z) file"},
      {"\xFD\x37\x7A\x58\x5A\0"sv, "an xz file"},
      {"\x28\xB5\x2F\xFD"sv, "a zstd file"},
      {"PK\x03\x04"sv, "a zip file"},
      {"PK\x05\x06"sv, "a zip file"},
      {"7z\xBC\xAF\x27\x1C"sv, "a 7z file"},
      {"Rar!\x1A\x07"sv, "a RAR file"},
      {"\x04\x22\x4D\x18"sv, "an lz4 file"},
      {"LZIP\x01"sv, "an lzip file"},
  };
  for (const Signature& signature : kSignatures) {
    if (StartsWith(bytes, signature.opening)) return signature.kind;
  }
  // bzip2: "BZh", the block size 1 to 9, then a block's or the end's magic.
  if (bytes.size() >= 10 && StartsWith(bytes, "BZh") && bytes[3] >= '1' && bytes[3] <= '9' &&
      (bytes.substr(4, 6) == "1AY&SY"sv || bytes.substr(4, 6) == "\x17\x72\x45\x38\x50\x90"sv))
    return "a bzip2 file";
  return nullptr;
}

bool IsDatPage(std::string_view bytes) {
  constexpr std::string_view kOpening = "<html><head><title>";
  if (bytes.size() < kOpening.size()) return false;
  for (std::size_t i = 0; i < kOpening.size(); ++i) {
    char c = bytes[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kOpening[i]) return false;
  }
  return true;
}

void CheckRegularFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
  throw RefusedFile(std::string("not a regular file (") + KindOf(st.st_mode) +
                    "); nothing was read");
}

void CheckOutputFile(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
  throw RefusedFile(std::string("the output is not a regular file (") + KindOf(st.st_mode) +
                    "); nothing was converted");
}

SourceTurn::SourceTurn(const std::string& path) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  // A lock that follows the path: the page that replaced the file waited
  // for is read, not the file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto pause = std::chrono::microseconds(200);
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline)
      return;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20'000));
  }
  // The file locked is read only when the path still names it: a run that
  // held the turn before may have replaced it by its page.
  struct stat locked;
  struct stat named;
  readable_ = fstat(fd_, &locked) == 0 && S_ISREG(locked.st_mode) &&
              stat(path.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
              named.st_ino == locked.st_ino;
  if (readable_) length_ = static_cast<std::int64_t>(locked.st_size);
}

SourceTurn::~SourceTurn() {
  if (fd_ >= 0) close(fd_);  // closing lets the lock go
}

void ConvertFiles::Start(TextView source, std::optional<Text> target, bool datDownload) {
  source_ = Text(source);
  target_ = std::move(target);
  datDownload_ = datDownload;
  turn_ = nullptr;
  firstLine_.clear();
  pageWritten_ = false;
  failedPath_.reset();
}

std::string ConvertFiles::FailedFile(bool sourceNamed) const {
  if (!failedPath_) return "";
  const std::string what = std::string("could not be ") + failedWhat_;
  if (sourceNamed && *failedPath_ == source_) return what;
  return DisplayName(PathBytes(*failedPath_)) + ": " + what;
}

template <class Operation>
auto ConvertFiles::Recorded(TextView path, const char* what, Operation&& operation) {
  try {
    return operation();
  } catch (const Failure&) {
    failedPath_ = Text(path);
    failedWhat_ = what;
    throw;
  }
}

std::int64_t ConvertFiles::FileLength(TextView path) {
  if (turn_ != nullptr && turn_->Readable() && path == source_) return turn_->Length();
  return Recorded(path, "opened", [&] { return files_.FileLength(path); });
}

std::string ConvertFiles::ReadBytes(TextView path) {
  if (path != source_) return Recorded(path, "read", [&] { return files_.ReadBytes(path); });
  const SourceTurn* turn = std::exchange(turn_, nullptr);
  std::string bytes = Recorded(path, "read", [&] {
    return turn != nullptr && turn->Readable()
               ? ReadWholeFile(turn->Descriptor(), static_cast<std::size_t>(turn->Length()))
               : files_.ReadBytes(path);
  });
  // A compressed file would become a page of rubbish. Stray NUL bytes alone
  // do not make a file binary: real dat files hold them after a broken
  // write, and the component converts them.
  if (const char* kind = CompressedKind(bytes))
    throw RefusedFile(std::string(kind) + " (compressed), not a page; left as it was");
  if (datDownload_ && IsDatPage(bytes))
    throw AlreadyConverted("already converted: an HTML page, left as it was");
  firstLine_.assign(bytes, 0, bytes.find('\n'));
  return bytes;
}

void ConvertFiles::WriteBytes(TextView path, std::string_view bytes) {
  if (path != source_) {
    Recorded(path, "written", [&] { files_.WriteBytes(path, bytes); });
    return;
  }
  if (target_) {
    Recorded(*target_, "written", [&] { files_.WriteBytes(*target_, bytes); });
  } else if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
             std::fflush(stdout) != 0) {
    throw std::runtime_error(std::string("cannot write to standard output: ") +
                             std::strerror(errno));
  }
  pageWritten_ = true;
}

void ConvertFiles::Delete(TextView path) {
  if (!kept_.empty() && path == kept_)
    throw Failure(ErrorNumber::PermissionDenied, "the file is in use by this run");
  Recorded(path, "deleted", [&] { files_.Delete(path); });
}

void ConvertFiles::SetHiddenOnly(TextView path) {
  Recorded(path, "changed", [&] { files_.SetHiddenOnly(path); });
}

}  // namespace tallowen::tool
