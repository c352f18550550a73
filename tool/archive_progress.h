// What an archive run shows while it works: the progress line on a terminal
// (within its width, drawn over and cleared), the lines printed over it, the
// acknowledgement of a stop, and the numbers as they are grouped.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace tallowen::tool {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  Progress(std::size_t total, Clock::time_point start);

  // Under the lock of the stream: a line printed over the progress line.
  void Print(const std::function<void()>& print);
  void Draw(std::size_t done, std::size_t failed);
  // On a terminal: a line saying at once what a stop signal does (taken: 1
  // for the first, 2 for the second).
  void Stopping(int signal, int taken);
  void Clear();

 private:
  const bool shown_;
  const std::size_t total_;
  const Clock::time_point start_;
  std::mutex stream_;
  bool drawn_ = false;
};

}  // namespace tallowen::tool
