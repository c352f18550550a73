// The floor of an archive run: every dat file of a folder read, decoded from
// code page 932, encoded again and written back once, on JOBS threads, with
// the tool's own file and code page layers but none of its work between
// (no conversion, read point or title) and a plain write, not flushed.
//   tallowen_archive_floor FOLDER JOBS   prints the seconds taken
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp932/cp932.h"
#include "platform/posix/posix_files.h"

namespace {

bool WritePlain(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tallowen_archive_floor FOLDER JOBS\n");
    return 2;
  }
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.path().extension() == ".dat") paths.push_back(entry.path().string());
  }
  const int jobs = std::max(1, std::atoi(argv[2]));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int k = 0; k < jobs; ++k) {
    workers.emplace_back([&] {
      tallowen::PosixFileSystem files;
      tallowen::Cp932CodePage ansi;
      for (std::size_t i; (i = next.fetch_add(1)) < paths.size();) {
        const tallowen::Text text = ansi.Decode(files.ReadBytes(tallowen::PathText(paths[i])));
        if (!WritePlain(paths[i], ansi.Encode(text))) failed = true;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (failed) {
    std::fprintf(stderr, "tallowen_archive_floor: a file could not be written\n");
    return 1;
  }
  std::printf("%.3f\n", seconds);
  return 0;
}
