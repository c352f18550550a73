// The tool's SIGINT and SIGTERM handlers.
#include "tool/signals.h"

#include <signal.h>

#include "platform/posix/posix_temp_files.h"

namespace tallowen::tool {

namespace {

void OnInterrupt(int signal) {
  RemoveNotedTemporaries();
  // Ended by the signal itself, so that the parent sees what ended it. The
  // signal stays blocked while this handler runs and arrives once it returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

}  // namespace

void RemoveTemporariesOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // One removal at a time: the other signal waits until the first ends the process.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  for (const int signal : {SIGINT, SIGTERM}) {
    struct sigaction previous {};
    // A signal ignored when the tool started (a background job of a shell) stays ignored.
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace tallowen::tool
