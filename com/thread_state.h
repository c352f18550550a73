// The per-thread ExtensionState of the module, and when its host objects go.
//
// Each thread that creates extend objects gets one state, held in a Win32 TLS
// slot and shared by every object on that thread. The host objects that
// start-up stores in it belong to the thread's apartment. They are released
// there when the thread's last extend object is released, or when the
// apartment closes, whichever comes first: a watch registered on the thread
// (an initialize spy) sees the apartment's last CoUninitialize before it
// closes, also when the client still holds objects. An object created later,
// in a new apartment of the thread, runs start-up afresh. The rest of the
// state stays as long as the thread.
//
// The module is pinned before its first object exists (module_runtime.h), so
// states are never freed at an unload and COM may keep the watch. A thread
// that ends hands its state to a list at DLL_THREAD_DETACH without freeing
// anything there; the next creation on any thread frees it, outside the
// loader lock.
#pragma once

#include <windows.h>

#include "extension/extension_state.h"

namespace tallowen::com {

// A counted reference to the calling thread's state, one for each extend
// object. The last one released on the state's thread releases the host
// objects there, unless the apartment's close did.
class ThreadStateRef {
 public:
  // The calling thread's state, made on first use, with the watch on the
  // thread's apartments. Fails with std::bad_alloc.
  static ThreadStateRef OfCallingThread();

  ThreadStateRef(ThreadStateRef&& other) noexcept : entry_(other.entry_) { other.entry_ = nullptr; }
  ThreadStateRef(const ThreadStateRef&) = delete;
  ThreadStateRef& operator=(const ThreadStateRef&) = delete;
  ThreadStateRef& operator=(ThreadStateRef&&) = delete;
  ~ThreadStateRef();

  ExtensionState& State() const;

  struct Entry;

 private:
  explicit ThreadStateRef(Entry* entry) : entry_(entry) {}
  Entry* entry_;
};

// The TLS index the states live in, from the module's run-time start.
void UseStateSlot(DWORD index) noexcept;

// DllMain's share: the ended thread's state handed over at thread detach
// (under the loader lock: no call, no free, no wait), and the slot at an
// unload.
void DetachThread() noexcept;
void DetachProcess(bool processEnding) noexcept;

}  // namespace tallowen::com
