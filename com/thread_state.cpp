// The per-thread states: a TLS slot per thread, a list for the module's
// unload, and an initialize spy per thread that holds host objects.
#include "com/thread_state.h"

#include <objbase.h>

#include <string>

#include "board/failure.h"
#include "com/server.h"
#include "platform/win32/win32_host.h"

namespace tallowen::com {

struct ThreadStateRef::Entry {
  ExtensionState state;
  LONG references = 1;              // the thread's slot, and one for each object
  IInitializeSpy* watch = nullptr;  // registered on the thread, one reference ours
  ULARGE_INTEGER cookie{};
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

// In the thread's apartment, which is alive: the host objects go, and the
// next object on the thread starts the component again.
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

void Unwatch(Entry& entry) {
  IInitializeSpy* watch = entry.watch;
  if (watch == nullptr) return;
  entry.watch = nullptr;
  CoRevokeInitializeSpy(entry.cookie);
  watch->Release();
}

// Watches the thread's COM initialisation: at its last CoUninitialize, while
// the apartment is still alive, the thread's host objects are released. Each
// watch holds the module, so the module is not unloaded while one can still
// be called.
class ApartmentWatch final : public IInitializeSpy {
 public:
  ApartmentWatch() { LockModule(); }
  ~ApartmentWatch() { UnlockModule(); }
  ApartmentWatch(const ApartmentWatch&) = delete;
  ApartmentWatch& operator=(const ApartmentWatch&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IInitializeSpy)) {
      *object = static_cast<IInitializeSpy*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP PreInitialize(DWORD, DWORD) override { return S_OK; }
  STDMETHODIMP PostInitialize(HRESULT result, DWORD, DWORD) override { return result; }
  STDMETHODIMP PreUninitialize(DWORD apartments) override {
    // One: the thread's last CoUninitialize, about to end its apartment. Zero:
    // an uninitialisation too many, which COM ignores; so does the watch.
    if (apartments != 1) return S_OK;
    Entry* entry = CallingThreadEntry();
    if (entry == nullptr || entry->watch != this) return S_OK;
    ReleaseHostObjects(entry->state);
    // Revoked from inside its own call, as COM allows; the last reference,
    // the entry's, goes last, and nothing of this object is touched after it.
    Unwatch(*entry);
    return S_OK;
  }
  STDMETHODIMP PostUninitialize(DWORD) override { return S_OK; }

 private:
  LONG references_ = 1;
};

void Watch(Entry& entry) {
  if (entry.watch != nullptr) return;
  IInitializeSpy* watch = new ApartmentWatch;
  const HRESULT hr = CoRegisterInitializeSpy(watch, &entry.cookie);
  if (FAILED(hr)) {
    watch->Release();
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    throw Failure(static_cast<ErrorNumber>(hr), "Automation error (CoRegisterInitializeSpy)");
  }
  entry.watch = watch;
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
  Watch(*entry);
  InterlockedIncrement(&entry->references);
  return ThreadStateRef(entry);
}

ThreadStateRef::~ThreadStateRef() {
  if (entry_ != nullptr) Unref(entry_);
}

ExtensionState& ThreadStateRef::State() const {
  return entry_->state;
}

bool ReleaseCallingThreadHostObjects() {
  Entry* entry = CallingThreadEntry();
  if (entry == nullptr || entry->watch == nullptr) return false;
  // Objects of the thread still use the host objects.
  if (InterlockedCompareExchange(&entry->references, 0, 0) != 1) return false;
  APTTYPE type;
  APTTYPEQUALIFIER qualifier;
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return false;
  ReleaseHostObjects(entry->state);
  Unwatch(*entry);
  return true;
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
  // The thread ends without its last CoUninitialize, under the loader lock.
  AbandonHostObjects(entry->state);
  if (entry->watch != nullptr) {
    // COM keeps its own reference to the watch until the thread's COM data
    // goes; the module stays loaded until then.
    entry->watch->Release();
    entry->watch = nullptr;
  }
  Unref(entry);
}

void DetachProcess(bool processEnding) noexcept {
  // At process exit the other threads are gone, and so may be the DLLs the
  // states would free into: nothing is touched.
  if (processEnding || slot == TLS_OUT_OF_INDEXES) return;
  // Unloaded: the module answered that nothing holds it, so no state holds a
  // host object or a watch any more; the states left are memory only.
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
