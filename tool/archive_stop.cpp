// The stop request of a run over many files.
#include "tool/archive_stop.h"

#include <signal.h>

#include <algorithm>

namespace tallowen::tool {
namespace {

std::atomic<bool> runActive{false};
std::atomic<int> stopSignal{-1};
std::atomic<int> signalsTaken{0};
std::atomic<bool> dropRequested{false};

}  // namespace

void StopBetweenFilesOnSignals() {
  runActive = true;
}

bool StopOnSignal(int signal) {
  if (!runActive) return false;
  switch (++signalsTaken) {
    case 1:
      RequestStop(signal);
      return true;
    case 2:
      RequestStop(signal);
      dropRequested = true;
      return true;
    default:
      return false;
  }
}

bool StopRequested() {
  return stopSignal.load() >= 0;
}

const std::atomic<bool>& DropRequested() {
  return dropRequested;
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
    case SIGHUP:
      return "SIGHUP (the terminal closed)";
    default:
      return "a failure";
  }
}

}  // namespace tallowen::tool
