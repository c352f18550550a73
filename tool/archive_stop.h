// Stopping a run over many files between two files: Ctrl-C (SIGINT) or SIGTERM
// asks for it; the files being converted are finished, no new one is started.
#pragma once

#include <string>

namespace tallowen::tool {

bool StopRequested();
// Asks the run to stop (signal 0: not for a signal).
void RequestStop(int signal = 0);
// The signal that asked, 0 for none.
int StopSignal();
std::string StopSignalName();

}  // namespace tallowen::tool
