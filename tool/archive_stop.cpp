// The stop request of a run over many files.
#include "tool/archive_stop.h"

#include <signal.h>

#include <algorithm>
#include <utility>

namespace tallowen::tool {
namespace {

// Until StopBetweenFilesOnSignals sets this, StopOnSignal answers false and every signal ends the
// tool.
std::atomic<bool> runActive{false};
// -1 means no stop was asked; StopSignal turns it into 0.
std::atomic<int> stopSignal{-1};
std::atomic<int> signalsTaken{0};
std::atomic<bool> dropRequested{false};
std::atomic<bool> stopFlag{false};
std::function<void(int, int)> stopTold;

}  // namespace

void StopBetweenFilesOnSignals() {
  runActive = true;
}

bool StopOnSignal(int signal) {
  if (!runActive) return false;
  // The increment is atomic, so each signal gets its own count: 1 asks for the stop, 2 also drops
  // the files in progress, 3 or more return false to end the tool.
  const int taken = ++signalsTaken;
  switch (taken) {
    case 1:
      RequestStop(signal);
      break;
    case 2:
      RequestStop(signal);
      dropRequested = true;
      break;
    default:
      return false;
  }
  // The listener is told only after the flags are set.
  if (stopTold) stopTold(signal, taken);
  return true;
}

const std::atomic<bool>& StopFlag() {
  return stopFlag;
}

void OnStopSignal(std::function<void(int signal, int taken)> told) {
  stopTold = std::move(told);
}

bool StopRequested() {
  return stopSignal.load() >= 0;
}

const std::atomic<bool>& DropRequested() {
  return dropRequested;
}

void RequestStop(int signal) {
  int none = -1;
  // Only the first request is recorded: after SIGTERM, a later RequestStop(0) for a full disk
  // leaves SIGTERM as the signal named.
  stopSignal.compare_exchange_strong(none, signal);
  stopFlag = true;
}

int StopSignal() {
  return std::max(0, stopSignal.load());
}

std::string StopSignalName() {
  return SignalName(StopSignal());
}

std::string SignalName(int signal) {
  switch (signal) {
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
