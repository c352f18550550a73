// Stopping a run over many files between two files: the first Ctrl-C (SIGINT)
// or SIGTERM asks for it, the files being converted are finished (each is
// written whole or not at all) and no new one is started. A second signal
// ends the tool at once, as outside such a run (tool/signals.h).
#pragma once

#include <string>

namespace tallowen::tool {

// From now on the first SIGINT or SIGTERM asks the run to stop; call after
// the tool's own handlers are installed.
void StopBetweenFilesOnSignals();
bool StopRequested();
// Asks the run to stop (signal 0: not for a signal).
void RequestStop(int signal = 0);
// The signal that asked, 0 for none.
int StopSignal();
std::string StopSignalName();

}  // namespace tallowen::tool
