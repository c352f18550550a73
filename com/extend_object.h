// The class extend: the dual interface _extend over the core's Extension.
#pragma once

#include <windows.h>

namespace tallowen::com {

// Creates an extend object: runs start-up on the first creation on the
// calling thread and the per-object initialisation every time. When either
// fails, creation fails with the failure's automation error and error
// information, and no object is handed out.
HRESULT CreateExtendObject(REFIID iid, void** object);

}  // namespace tallowen::com
