// Interruption of the tool: Ctrl-C (SIGINT) and SIGTERM remove the temporary
// files and folders of the run in progress, then end the process as the signal
// would have (exit status 128 + the signal's number).
#pragma once

namespace tallowen::tool {

// Installs the handlers; call once, before any work.
void RemoveTemporariesOnInterrupt();

}  // namespace tallowen::tool
