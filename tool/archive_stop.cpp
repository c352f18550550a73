// The stop request of a run over many files.
#include "tool/archive_stop.h"

#include <signal.h>

#include <algorithm>
#include <atomic>

namespace tallowen::tool {
namespace {

std::atomic<int> stopSignal{-1};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// The actions in place before the run's own: the tool's, which end it.
struct sigaction previousInterrupt {};
struct sigaction previousTerminate {};

void OnStopSignal(int signal) {
  RequestStop(signal);
  // The next signal ends the tool as it would outside the run.
  sigaction(SIGINT, &previousInterrupt, nullptr);
  sigaction(SIGTERM, &previousTerminate, nullptr);
}

}  // namespace

void StopBetweenFilesOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction& previous = signal == SIGINT ? previousInterrupt : previousTerminate;
    if (sigaction(signal, nullptr, &previous) != 0) continue;
    // A signal ignored when the tool started (a background job) stays ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

bool StopRequested() {
  return stopSignal.load() >= 0;
}

void RequestStop(int signal) {
  int none = -1;
  stopSignal.compare_exchange_strong(none, signal);
}

int StopSignal() {
  return std::max(0, stopSignal.load());
}

std::string StopSignalName() {
  switch (StopSignal()) {
    case SIGINT:
      return "Ctrl-C (SIGINT)";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a failure";
  }
}

}  // namespace tallowen::tool
