// The per-thread states: a TLS slot per thread, a watch on each thread's
// apartments, a count of each thread's objects that ends its host objects,
// and the states of ended threads waiting to be freed.
#include "com/thread_state.h"

#include <atomic>
#include <new>
#include <utility>

#include "platform/win32/win32_host.h"

namespace tallowen::com {

struct ThreadStateRef::Entry {
  ExtensionState state;
  LONG references = 1;  // the thread's slot, and one for each object
  LONG objects = 0;     // the extend objects of the thread alive
  DWORD thread = GetCurrentThreadId();
  // The apartment watch is registered on the thread.
  bool watched = false;
  // Set at the thread's detach, on the thread: from then on the host objects
  // are the list's, which lets go of them without a call.
  bool ended = false;
  Entry* nextEnded = nullptr;
};

namespace {

using Entry = ThreadStateRef::Entry;

std::atomic<DWORD> slot{TLS_OUT_OF_INDEXES};
// Ended threads' states, pushed at thread detach and taken all at once.
std::atomic<Entry*> endedThreads{nullptr};

Entry* CallingThreadEntry() {
  const DWORD index = slot.load();
  return index == TLS_OUT_OF_INDEXES ? nullptr : static_cast<Entry*>(TlsGetValue(index));
}

void Unref(Entry* entry) {
  if (InterlockedDecrement(&entry->references) == 0) delete entry;
}

// On the thread, in start-up's apartment: the state is taken out of start-up
// before the first release, which is an outgoing call when the objects are
// proxies. COM may dispatch an incoming call meanwhile; an object created by
// it finds the state not started, runs start-up afresh and owns what it
// takes, which its own last release lets go of.
void ReleaseHostObjects(Entry& entry) {
  HeldHostObjects held = EndStartUp(entry.state);
  held.appObject.reset();
  held.browserObject.reset();
}

// The thread is gone, and its apartment with it: the references are let go
// without a call into the objects, since a call into a torn-down apartment
// can crash or hang. The reference is lost, which the host's ended apartment
// had lost with it anyway.
void AbandonHostObjects(Entry& entry) {
  HeldHostObjects held = EndStartUp(entry.state);
  AbandonHostObject(std::move(held.appObject));
  AbandonHostObject(std::move(held.browserObject));
}

// Tells a thread's state that its apartment closes, while it is still open:
// the host objects go then, in it, whether or not the client still holds
// extend objects (a client that uninitialises COM with objects held closes
// the apartment all the same). One object for the process, registered once
// on each thread that creates extend objects; the module is pinned, so COM
// may hold and call it for as long as it likes.
class ApartmentWatch final : public IInitializeSpy {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IInitializeSpy)) {
      *object = static_cast<IInitializeSpy*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP PreInitialize(DWORD, DWORD) override { return S_OK; }
  STDMETHODIMP PostInitialize(HRESULT result, DWORD, DWORD) override { return result; }
  // The last CoUninitialize of the apartment is about to close it.
  STDMETHODIMP PreUninitialize(DWORD initializations) override {
    if (initializations != 1) return S_OK;
    Entry* entry = CallingThreadEntry();
    if (entry == nullptr || entry->ended || !entry->state.started) return S_OK;
    try {
      ReleaseHostObjects(*entry);
    } catch (...) {
      // Nothing may fail CoUninitialize; a release throws nothing anyway.
    }
    return S_OK;
  }
  STDMETHODIMP PostUninitialize(DWORD) override { return S_OK; }
};

ApartmentWatch apartmentWatch;

void WatchApartments(Entry& entry) {
  if (entry.watched) return;
  ULARGE_INTEGER cookie;
  if (FAILED(CoRegisterInitializeSpy(&apartmentWatch, &cookie))) throw std::bad_alloc();
  entry.watched = true;
}

// Frees the states of threads that ended since the last creation. Their
// objects still alive keep theirs until they go.
void FreeEndedThreads() {
  Entry* entry = endedThreads.exchange(nullptr);
  while (entry != nullptr) {
    Entry* next = entry->nextEnded;
    AbandonHostObjects(*entry);
    Unref(entry);
    entry = next;
  }
}

}  // namespace

ThreadStateRef ThreadStateRef::OfCallingThread() {
  FreeEndedThreads();
  const DWORD index = slot.load();
  if (index == TLS_OUT_OF_INDEXES) throw std::bad_alloc();
  Entry* entry = CallingThreadEntry();
  if (entry == nullptr) {
    entry = new Entry;
    if (!TlsSetValue(index, entry)) {
      delete entry;
      throw std::bad_alloc();
    }
  }
  WatchApartments(*entry);
  InterlockedIncrement(&entry->references);
  InterlockedIncrement(&entry->objects);
  return ThreadStateRef(entry);
}

ThreadStateRef::~ThreadStateRef() {
  if (entry_ == nullptr) return;
  // The thread's last object goes: its host objects go with it, unless its
  // apartment's close took them already. COM calls an object of an
  // apartment only on its thread; a release on another thread breaks that
  // rule and leaves the host objects to the thread. A release after the
  // thread's detach (a host's thread-local object going after it) leaves
  // them to the list of ended threads.
  if (InterlockedDecrement(&entry_->objects) == 0 && entry_->thread == GetCurrentThreadId() &&
      !entry_->ended && entry_->state.started)
    ReleaseHostObjects(*entry_);
  Unref(entry_);
}

ExtensionState& ThreadStateRef::State() const {
  return entry_->state;
}

void UseStateSlot(DWORD index) noexcept {
  slot.store(index);
}

void DetachThread() noexcept {
  Entry* entry = CallingThreadEntry();
  if (entry == nullptr) return;
  TlsSetValue(slot.load(), nullptr);
  entry->ended = true;
  Entry* head = endedThreads.load();
  do {
    entry->nextEnded = head;
  } while (!endedThreads.compare_exchange_weak(head, entry));
}

void DetachProcess(bool processEnding) noexcept {
  // At process exit the states go with the process. An unload comes only
  // before the module was pinned, when no state exists.
  if (processEnding) return;
  const DWORD index = slot.exchange(TLS_OUT_OF_INDEXES);
  if (index != TLS_OUT_OF_INDEXES) TlsFree(index);
}

}  // namespace tallowen::com
