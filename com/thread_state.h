// The per-thread ExtensionState of the module, and when its host objects go.
//
// Each thread that creates extend objects gets one state, held in a Win32 TLS
// slot and shared by every object on that thread. The host objects that
// start-up stores in it belong to the thread's apartment. They are released
// when the thread's last extend object is released: that call comes on the
// thread, in its apartment, which COM's rules keep alive while the client
// still holds objects of it. The next object created on the thread starts the
// component again; the rest of the state stays as long as the module.
//
// Nothing of the module is registered with COM beyond its objects, so COM
// never calls into it once the objects are gone, and unloading needs no more
// than the module count. The state itself is memory only and goes when its
// thread ends or the module is unloaded; whatever host object is still held
// then belongs to an apartment that is gone or going, so its reference is let
// go without a call into it.
#pragma once

#include <windows.h>

#include "extension/extension_state.h"

namespace tallowen::com {

// A counted reference to the calling thread's state, one for each extend
// object. The last one released on the state's thread releases the host
// objects there.
class ThreadStateRef {
 public:
  // The calling thread's state, made on first use. Fails with std::bad_alloc.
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

// DllMain's share: the slot at process attach, the thread's state at thread
// detach (under the loader lock: memory only), and every state at unload.
bool AttachProcess() noexcept;
void DetachThread() noexcept;
void DetachProcess(bool processEnding) noexcept;

}  // namespace tallowen::com
