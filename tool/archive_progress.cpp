// The progress line of an archive run.
#include "tool/archive_progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "tool/archive_stop.h"
#include "tool/outcomes.h"
#include "tool/tool_support.h"

namespace tallowen::tool {
namespace {

// The terminal's columns, 0 when it does not tell.
std::size_t TerminalWidth() {
  // The size is asked of stderr, where the line is drawn; when it is not a terminal or the call
  // fails, 0 tells Draw to leave the line uncut.
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace

// The line is shown only when stderr is a terminal; otherwise Draw and Stopping do nothing, and
// Print runs its printing without erasing anything.
Progress::Progress(std::size_t total, Clock::time_point start)
    : shown_(isatty(STDERR_FILENO) == 1), total_(total), start_(start) {}

void Progress::Print(const std::function<void()>& print) {
  const std::lock_guard<std::mutex> lock(stream_);
  // Carriage return and erase-to-end-of-line wipe the progress line, so the printed text starts on
  // an empty line; drawn_ then keeps a second Print from erasing again until Draw redraws.
  if (shown_ && drawn_) std::fputs("\r\033[K", stderr);
  drawn_ = false;
  print();
}

void Progress::Draw(std::size_t done, std::size_t failed) {
  if (!shown_) return;
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  char rate[32];
  // Files per second since the start, rounded to a whole number, e.g. 450 done in 3 s gives "150";
  // with no time elapsed it is 0, not a division by zero.
  std::snprintf(rate, sizeof rate, "%.0f", seconds > 0 ? static_cast<double>(done) / seconds : 0.0);
  const std::string counts =
      Grouped(done) + "/" + Grouped(total_) + " files, " + Grouped(failed) + " failed";
  // The line fits the terminal's width: a line that wrapped would scroll at
  // every redraw. Shorter forms first, then cut.
  const std::size_t width = TerminalWidth();
  std::string line = "tallowen: " + counts + ", " + rate + " files/s";
  if (width > 0 && line.size() >= width) line = counts + ", " + rate + "/s";
  if (width > 0 && line.size() >= width) line = counts;
  // The last resort cuts the bare counts to width - 1 characters, leaving the last column free so
  // the cursor does not wrap; width > 0 keeps this from underflowing.
  if (width > 0 && line.size() >= width) line.resize(width - 1);
  // The lock is taken only for the write, so the line is built without holding up Print.
  const std::lock_guard<std::mutex> lock(stream_);
  std::fprintf(stderr, "\r\033[K%s", line.c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::Stopping(int signal, int taken) {
  if (!shown_) return;
  // SIGINT gets the short "Ctrl-C"; other signals get SignalName's wording.
  const std::string name = signal == SIGINT ? "Ctrl-C" : SignalName(signal);
  const std::string message =
      taken == 1 ? name + ": stopping after the files in progress, then storing the read points (" +
                       name + " again drops the files in progress)\u2026"
                 : name +
                       " again: dropping the files in progress, then storing the read points "
                       "(a third ends the tool at once, a later run gives the read points "
                       "back)\u2026";
  // Print wipes the progress line first, so the message does not run on after it.
  Print([&] { ReportError("", message); });
}

void Progress::Clear() {
  const std::lock_guard<std::mutex> lock(stream_);
  if (shown_ && drawn_) std::fputs("\r\033[K", stderr);
  drawn_ = false;
}

}  // namespace tallowen::tool
