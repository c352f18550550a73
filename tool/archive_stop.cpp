// The stop request of a run over many files.
#include "tool/archive_stop.h"

#include <algorithm>
#include <atomic>
#include <csignal>

namespace tallowen::tool {
namespace {

std::atomic<int> stopSignal{-1};

}  // namespace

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
