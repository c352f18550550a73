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
SourceTurn::SourceTurn(const std::string& path, const std::atomic<bool>* abandon) {
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  // A lock that follows the path: the page that replaced the file waited
  // for is read, not the file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  auto pause = std::chrono::microseconds(200);
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline ||
        (abandon != nullptr && abandon->load()))
      return;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20'000));
  }
  // The file locked is read only when the path still names it: a run that
  // held the turn before may have replaced it by its page.
  struct stat named;
  readable_ = fstat(fd_, &locked_) == 0 && S_ISREG(locked_.st_mode) &&
              stat(path.c_str(), &named) == 0 && named.st_dev == locked_.st_dev &&
              named.st_ino == locked_.st_ino;
}

SourceTurn::~SourceTurn() {
  if (fd_ >= 0) close(fd_);  // closing lets the lock go
}

void ConvertFiles::Start(TextView source, std::optional<Text> target, bool datDownload,
                         ReplaceDecision& decision, const DatPageFacts& page) {
  decision_ = &decision;
  page_ = &page;
  source_ = Text(source);
  target_ = std::move(target);
  datDownload_ = datDownload;
  turn_ = nullptr;
  sourceLength_.reset();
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
  if (path != source_) return Recorded(path, "opened", [&] { return files_.FileLength(path); });
  sourceLength_ = turn_ != nullptr && turn_->Readable()
                      ? turn_->Length()
                      : Recorded(path, "opened", [&] { return files_.FileLength(path); });
  return *sourceLength_;
}

std::string ConvertFiles::ReadBytes(TextView path) {
  if (path != source_) return Recorded(path, "read", [&] { return files_.ReadBytes(path); });
  const SourceTurn* turn = std::exchange(turn_, nullptr);
  const bool through = turn != nullptr && turn->Readable();
  // The file as found before it is read, which it must still be when the
  // page replaces it.
  struct stat found {};
  if (through) {
    found = turn->Status();
  } else {
    stat(PathBytes(path).c_str(), &found);
  }
  std::string bytes = Recorded(path, "read", [&] {
    return through ? ReadWholeFile(turn->Descriptor(), static_cast<std::size_t>(turn->Length()))
                   : files_.ReadBytes(path);
  });
  // The component converts as much as the file held when it took its length;
  // a file that has grown since is held to that length, so that the check
  // before the replacement finds it changed.
  if (sourceLength_) found.st_size = static_cast<off_t>(*sourceLength_);
  const std::string_view converted = std::string_view(bytes).substr(
      0, static_cast<std::size_t>(std::max<off_t>(found.st_size, 0)));
  decision_->SourceRead(converted, found, datDownload_);
  return bytes;
}

void ConvertFiles::WriteBytes(TextView path, std::string_view bytes) {
  if (path != source_) {
    Recorded(path, "written", [&] { files_.WriteBytes(path, bytes); });
    return;
  }
  if (datDownload_ && page_ != nullptr) decision_->PageMade(*page_);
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
