// The per-thread states: a TLS slot per thread, a list for the module's
// unload, and a count of each thread's objects that ends its host objects.
#include "com/thread_state.h"

#include <new>
#include <utility>

#include "platform/win32/win32_host.h"

namespace tallowen::com {

struct ThreadStateRef::Entry {
  ExtensionState state;
  LONG references = 1;  // the thread's slot, and one for each object
  LONG objects = 0;     // the extend objects of the thread alive
  DWORD thread = GetCurrentThreadId();
  Entry* previous = nullptr;  // the module's list, while the thread has the entry
  Entry* next = nullptr;
};

namespace {

using Entry = ThreadStateRef::Entry;

DWORD slot = TLS_OUT_OF_INDEXES;
SRWLOCK listLock = SRWLOCK_INIT;
Entry* listed = nullptr;

Entry* CallingThreadEntry() {
  return slot == TLS_OUT_OF_INDEXES ? nullptr : static_cast<Entry*>(TlsGetValue(slot));
}

void List(Entry* entry) {
  AcquireSRWLockExclusive(&listLock);
  entry->next = listed;
  if (listed != nullptr) listed->previous = entry;
  listed = entry;
  ReleaseSRWLockExclusive(&listLock);
}

void Unlist(Entry* entry) {
  AcquireSRWLockExclusive(&listLock);
  if (entry->previous != nullptr) entry->previous->next = entry->next;
  if (entry->next != nullptr) entry->next->previous = entry->previous;
  if (listed == entry) listed = entry->next;
  entry->previous = entry->next = nullptr;
  ReleaseSRWLockExclusive(&listLock);
}

void Unref(Entry* entry) {
  if (InterlockedDecrement(&entry->references) == 0) delete entry;
}

// On the thread, in its apartment: the state is taken out of start-up before
// the first release, which is an outgoing call when the objects are proxies.
// COM may dispatch an incoming call meanwhile; an object created by it finds
// the state not started, runs start-up afresh and owns what it takes, which
// its own last release lets go of.
void ReleaseHostObjects(ExtensionState& state) {
  HeldHostObjects held = EndStartUp(state);
  held.appObject.reset();
  held.browserObject.reset();
}

// The apartment is gone or going and the caller may hold the loader lock: the
// references are let go without a call into the objects, since a call into a
// torn-down apartment, or across apartments under the loader lock, can crash
// or hang. The reference is lost, which the host's ended apartment had lost
// with it anyway.
void AbandonHostObjects(ExtensionState& state) {
  HeldHostObjects held = EndStartUp(state);
  AbandonHostObject(std::move(held.appObject));
  AbandonHostObject(std::move(held.browserObject));
}

}  // namespace

ThreadStateRef ThreadStateRef::OfCallingThread() {
  if (slot == TLS_OUT_OF_INDEXES) throw std::bad_alloc();
  Entry* entry = CallingThreadEntry();
  if (entry == nullptr) {
    entry = new Entry;
    if (!TlsSetValue(slot, entry)) {
      delete entry;
      throw std::bad_alloc();
    }
    List(entry);
  }
  InterlockedIncrement(&entry->references);
  InterlockedIncrement(&entry->objects);
  return ThreadStateRef(entry);
}

ThreadStateRef::~ThreadStateRef() {
  if (entry_ == nullptr) return;
  // The thread's last object goes: its host objects go with it. COM calls an
  // object of this apartment only on its thread; a release on another thread
  // breaks that rule and leaves the host objects to the thread.
  if (InterlockedDecrement(&entry_->objects) == 0 && entry_->thread == GetCurrentThreadId())
    ReleaseHostObjects(entry_->state);
  Unref(entry_);
}

ExtensionState& ThreadStateRef::State() const {
  return entry_->state;
}

bool AttachProcess() noexcept {
  slot = TlsAlloc();
  return slot != TLS_OUT_OF_INDEXES;
}

void DetachThread() noexcept {
  Entry* entry = CallingThreadEntry();
  if (entry == nullptr) return;
  TlsSetValue(slot, nullptr);
  Unlist(entry);
  // The thread ends, under the loader lock, still holding objects it never
  // released: the host objects of its apartment are let go without a call.
  AbandonHostObjects(entry->state);
  Unref(entry);
}

void DetachProcess(bool processEnding) noexcept {
  // At process exit the other threads are gone, and so may be the DLLs the
  // states would free into: nothing is touched.
  if (processEnding || slot == TLS_OUT_OF_INDEXES) return;
  // Unloaded: the module answered that no object is alive, so no state holds a
  // host object any more, unless a client uninitialised COM while it still
  // held objects; those are let go without a call. The states are memory.
  AcquireSRWLockExclusive(&listLock);
  Entry* entry = listed;
  listed = nullptr;
  ReleaseSRWLockExclusive(&listLock);
  while (entry != nullptr) {
    Entry* next = entry->next;
    AbandonHostObjects(entry->state);
    delete entry;
    entry = next;
  }
  TlsFree(slot);
  slot = TLS_OUT_OF_INDEXES;
}

}  // namespace tallowen::com
