// The thread that takes the tool's signals.
#include "tool/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "platform/posix/posix_temp_files.h"
#include "tool/archive_stop.h"
#include "tool/outcomes.h"

namespace tallowen::tool {

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Ends the process by the signal itself, so that the parent sees what ended it.
[[noreturn]] void EndBySignal(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  // The default action, so that the raise below ends the process rather than being taken again.
  sigaction(signal, &fallback, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  // Every thread blocks the signal, so without unblocking it here the raise would only leave it
  // pending.
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(signal);
  // Reached only if raise returned; the exit status still carries the signal's number.
  _exit(kExitSignalBase + signal);
}

void TakeSignals(sigset_t taken) {
  for (;;) {
    int signal = 0;
    // A failed wait takes no signal, so the loop simply waits again.
    if (sigwait(&taken, &signal) != 0) continue;
    // When a run's stop takes the signal, this thread goes back to waiting; otherwise the run's
    // temporaries are removed and the process ends.
    if (StopOnSignal(signal)) continue;
    RemoveNotedTemporaries();
    EndBySignal(signal);
  }
}

}  // namespace

void TakeSignalsInOneThread() {
  sigset_t blocked;
  sigset_t taken;
  sigemptyset(&blocked);
  sigemptyset(&taken);
  for (const int signal : kStopSignals) {
    sigaddset(&blocked, signal);
    struct sigaction previous {};
    // A signal ignored at start is blocked but never waited for, so it keeps having no effect.
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaddset(&taken, signal);
  }
  // Blocked before the thread starts, so that it and every later thread inherit the mask and only
  // sigwait receives these signals.
  pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
  std::thread(TakeSignals, taken).detach();
}

}  // namespace tallowen::tool
