// The files of one conversion.
#include "tool/convert_files.h"

#include <sys/stat.h>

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

}  // namespace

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

void ConvertFiles::Start(TextView source, std::optional<Text> target) {
  source_ = Text(source);
  target_ = std::move(target);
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
  return Recorded(path, "opened", [&] { return files_.FileLength(path); });
}

std::string ConvertFiles::ReadBytes(TextView path) {
  std::string bytes = Recorded(path, "read", [&] { return files_.ReadBytes(path); });
  // No page of the board holds a NUL byte: this is a compressed or binary
  // file, which the component would turn into a page of rubbish.
  if (path == source_ && bytes.find('\0') != std::string::npos)
    throw RefusedFile("holds NUL bytes: a binary or compressed file, not a page; left as it was");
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
  Recorded(path, "deleted", [&] { files_.Delete(path); });
}

void ConvertFiles::SetHiddenOnly(TextView path) {
  Recorded(path, "changed", [&] { files_.SetHiddenOnly(path); });
}

}  // namespace tallowen::tool
