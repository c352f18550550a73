// What the DLL does so that the compiler's run-time linked into it, and the
// DLL itself, cost the host nothing however often COM loads and unloads it:
// the run-time starts at the module's first entry point, outside the loader
// lock, once a thread-local-storage index is known to be free; and the module
// pins itself when it first hands out its class object.
#pragma once

#include <windows.h>

namespace tallowen::com {

// Every entry point's first step. Takes the TLS index of the thread states
// and makes the run-time take its own, then registers the module's unwind
// tables with its own unwinder where the target needs it. E_OUTOFMEMORY,
// and nothing taken, when the process has no two TLS indexes left: the
// run-time would end the process when it found none.
HRESULT PrepareRunTime() noexcept;

// Keeps the module loaded until the process ends, from the first class
// object on: the run-time's TLS index, its thread records and the unwinder's
// tables are then taken once per process, and no unload runs the run-time's
// exit code under the loader lock while the process lives.
HRESULT PinModule() noexcept;

}  // namespace tallowen::com
