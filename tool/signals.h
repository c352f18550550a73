// The tool's signals, all taken in one place. SIGINT (Ctrl-C), SIGTERM and
// SIGHUP (the terminal closed, the ssh session lost) are blocked in every
// thread and taken by one thread of their own, so that no worker is ever
// interrupted in a system call and no handler races with the workers. Outside
// a run over many files a signal removes the temporary files and folders of
// the run in progress, then ends the process as the signal would have (exit
// status 128 + the signal's number). Within such a run, see tool/archive_stop.h.
#pragma once

namespace tallowen::tool {

// Blocks the signals and starts the thread that takes them; call first in
// main, before any other thread exists, so that every thread inherits the mask.
// A signal ignored when the tool started (a background job of a shell) stays
// ignored.
void TakeSignalsInOneThread();

}  // namespace tallowen::tool
