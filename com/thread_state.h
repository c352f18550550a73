// The per-thread ExtensionState of the module, whose end the module controls.
//
// Each thread that creates extend objects gets one state, held in a Win32 TLS
// slot and shared by every object on that thread. The host objects that
// start-up stores in it belong to the thread's apartment, so they are released
// only while that apartment is alive: when the thread's last CoUninitialize is
// about to run (an initialize spy watches for it), or when the module is asked
// whether it may be unloaded on that thread. The state itself is memory only
// and goes when the thread ends or the module is unloaded; whatever host object
// is still held then belongs to an apartment that is gone or going, so its
// reference is let go without a call into it.
#pragma once

#include <windows.h>

#include "extension/extension_state.h"

namespace tallowen::com {

// A counted reference to the calling thread's state, taken by each object.
class ThreadStateRef {
 public:
  // The calling thread's state, made on first use; watches the thread's
  // apartment so that the host objects go with it. Fails with
  // std::bad_alloc, or with a Failure when the apartment cannot be watched.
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

// For DllCanUnloadNow on the calling thread: when the calling thread's state
// is the only thing that keeps the module, its host objects are released
// (its apartment is alive: the caller is in it) and its apartment is no longer
// watched. True when nothing of the calling thread keeps the module then.
bool ReleaseCallingThreadHostObjects();

// DllMain's share: the slot at process attach, the thread's state at thread
// detach (under the loader lock: memory only), and every state at unload.
bool AttachProcess() noexcept;
void DetachThread() noexcept;
void DetachProcess(bool processEnding) noexcept;

}  // namespace tallowen::com
