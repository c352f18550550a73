// Stopping a run over many files. The first SIGINT, SIGTERM or SIGHUP asks
// for it: the files being converted are finished (each is written whole or
// not at all), no new one is started, and the read points gathered are
// stored. A second signal drops the files in progress (their temporary files
// removed, their pages left as they were) and the read points are still
// stored. A third ends the tool at once, as outside such a run
// (tool/signals.h).
#pragma once

#include <atomic>
#include <functional>
#include <string>

namespace tallowen::tool {

// From now on signals stop the run as above.
void StopBetweenFilesOnSignals();
bool StopRequested();
// Set once the run is asked to stop: what waits (a download) gives up.
const std::atomic<bool>& StopFlag();
// Told at once, on the signal thread, when a signal stops the run: taken is
// 1 for the first signal, 2 for the second. Set before the signals stop the run.
void OnStopSignal(std::function<void(int signal, int taken)> told);
// Set once a second signal came: writes in progress fail before they replace anything.
const std::atomic<bool>& DropRequested();
// Asks the run to stop (signal 0: not for a signal).
void RequestStop(int signal = 0);
// The signal that asked, 0 for none.
int StopSignal();
std::string StopSignalName();
// "SIGTERM", "Ctrl-C (SIGINT)", ...; "a failure" for 0.
std::string SignalName(int signal);

// What the signal thread does with a signal during a run; false when the
// signal is to end the tool.
bool StopOnSignal(int signal);

}  // namespace tallowen::tool
