// Threads, critical sections, kernel handles (events and threads), waits, the
// shared clock and the UI lock.
//
// All kernel object state and all message queue state (Window.cpp) live under one
// process-wide mutex with one condition variable. Every change that could end a
// wait (an event set, a thread ending, a message queued, the virtual clock moved)
// notifies it, and every waiter re-checks its own condition. One lock makes the
// combined waits (objects + sent messages + queued messages) free of lost wake-ups.
#include "ceplat/Thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "ceplat/System.h"

#include "platform/src/Internal.h"

namespace ceplat::internal {

// Process-wide state is created once and never destroyed, so that threads still
// running while static destructors run at exit find it intact.
std::mutex& KernelMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::condition_variable& KernelCv() {
  static auto* cv = new std::condition_variable;
  return *cv;
}

}  // namespace ceplat::internal

using namespace ceplat::internal;

namespace {

// ---- thread ids ---------------------------------------------------------------
// Ids are handed out from a counter and never reused within the process, so an id
// kept by a caller can never name a later thread.
std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

// ---- kernel handle table ----------------------------------------------------------
struct KernelObject {
  enum class Kind { Event, Thread } kind;
  bool manualReset = false;
  bool signaled = false;
  DWORD exitCode = STILL_ACTIVE;
};

// Handle value: tag bit 30 | generation (14 bits) << 16 | slot index + 1 (16 bits).
constexpr uintptr_t kHandleTag = 0x40000000u;
constexpr uint32_t kMaxSlots = 0xFFFE;
constexpr uint16_t kGenMask = 0x3FFF;

struct KernelSlot {
  uint16_t generation = 1;
  std::shared_ptr<KernelObject> object;
};
struct KernelTable {
  std::vector<KernelSlot> slots;
  std::deque<uint32_t> freeSlots;  // oldest freed first: a stale handle's slot is reused late
};
KernelTable& Table() {
  static auto* t = new KernelTable;
  return *t;
}

HANDLE AddObjectLocked(std::shared_ptr<KernelObject> object) {
  KernelTable& t = Table();
  uint32_t index;
  if (!t.freeSlots.empty() && (t.slots.size() >= kMaxSlots || t.freeSlots.size() > 64)) {
    index = t.freeSlots.front();
    t.freeSlots.pop_front();
  } else if (t.slots.size() < kMaxSlots) {
    index = static_cast<uint32_t>(t.slots.size());
    t.slots.emplace_back();
  } else {
    return nullptr;
  }
  KernelSlot& s = t.slots[index];
  s.object = std::move(object);
  uintptr_t v = kHandleTag | (static_cast<uintptr_t>(s.generation) << 16) | (index + 1);
  return reinterpret_cast<HANDLE>(v);
}

// Finds the object of a live handle; null for null, stale, closed or foreign values.
std::shared_ptr<KernelObject> FindObjectLocked(HANDLE h, uint32_t* indexOut = nullptr) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if ((v & ~static_cast<uintptr_t>(0x7FFFFFFF)) != 0 || !(v & kHandleTag)) return nullptr;
  uint32_t index1 = v & 0xFFFF;
  uint16_t gen = (v >> 16) & kGenMask;
  KernelTable& t = Table();
  if (index1 == 0 || index1 > t.slots.size()) return nullptr;
  KernelSlot& s = t.slots[index1 - 1];
  if (s.generation != gen || !s.object) return nullptr;
  if (indexOut) *indexOut = index1 - 1;
  return s.object;
}

// ---- clock --------------------------------------------------------------------
std::atomic<bool> g_virtualClock{false};
std::atomic<DWORD> g_virtualTick{0};

DWORD RealTick() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
  return static_cast<DWORD>(static_cast<uint64_t>(ms));
}

// ---- UI lock ------------------------------------------------------------------
struct UiLockState {
  std::mutex mutex;
  std::condition_variable cv;
  DWORD owner = 0;
  int count = 0;
};
UiLockState& Ui() {
  static auto* s = new UiLockState;
  return *s;
}

void UiAcquire(int count) {
  if (count <= 0) return;
  UiLockState& u = Ui();
  DWORD me = GetCurrentThreadId();
  std::unique_lock lk(u.mutex);
  u.cv.wait(lk, [&] { return u.owner == 0 || u.owner == me; });
  u.owner = me;
  u.count += count;
}

[[noreturn]] void FatalMisuse(const char* what) {
  std::fprintf(stderr, "ceplat: %s\n", what);
  std::abort();
}

std::recursive_mutex* SectionMutex(CRITICAL_SECTION* cs) {
  if (!cs || !cs->impl) FatalMisuse("critical section used before InitializeCriticalSection or after Delete");
  return cs->impl;
}

}  // namespace

namespace ceplat::internal {

bool ClockIsVirtual() { return g_virtualClock.load(); }

int UiReleaseAll() {
  UiLockState& u = Ui();
  DWORD me = GetCurrentThreadId();
  std::lock_guard lk(u.mutex);
  if (u.owner != me) return 0;
  int n = u.count;
  u.owner = 0;
  u.count = 0;
  u.cv.notify_all();
  return n;
}

void UiRestore(int count) { UiAcquire(count); }

// The one wait used by WaitForSingleObject, WaitForMultipleObjects and
// MsgWaitForMultipleObjects. On a thread with a message queue it handles messages
// sent by other threads while it waits and releases the UI lock for the time it
// blocks (restored before return).
DWORD WaitCore(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, bool wakeOnMessage) {
  constexpr DWORD kMaxObjects = 64;
  if (count > kMaxObjects || (count > 0 && !handles) || (count == 0 && !wakeOnMessage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  auto start = std::chrono::steady_clock::now();
  auto deadline = start + std::chrono::milliseconds(milliseconds);
  std::unique_lock lk(KernelMutex());
  std::vector<std::shared_ptr<KernelObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto o = FindObjectLocked(handles[i]);
    if (!o) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(o));
  }
  bool hasQueue = ThreadHasQueueLocked();
  bool released = false;
  int releasedCount = 0;
  auto finish = [&](DWORD result) {
    lk.unlock();
    if (released) UiRestore(releasedCount);
    return result;
  };
  auto consume = [](KernelObject& o) {
    if (o.kind == KernelObject::Kind::Event && !o.manualReset) o.signaled = false;
  };
  for (;;) {
    if (hasQueue && HandleOneSentLocked(lk)) continue;
    if (waitAll && count > 0) {
      bool all = true;
      for (auto& o : objects) all = all && o->signaled;
      if (all) {
        for (auto& o : objects) consume(*o);
        return finish(WAIT_OBJECT_0);
      }
    } else {
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->signaled) {
          consume(*objects[i]);
          return finish(WAIT_OBJECT_0 + i);
        }
      }
    }
    if (wakeOnMessage && MessageAvailableLocked()) return finish(WAIT_OBJECT_0 + count);
    auto now = std::chrono::steady_clock::now();
    if (milliseconds != INFINITE && now >= deadline) return finish(WAIT_TIMEOUT);
    if (hasQueue && !released) {
      lk.unlock();
      releasedCount = UiReleaseAll();
      released = true;
      lk.lock();
      continue;
    }
    auto wakeAt = milliseconds == INFINITE ? std::chrono::steady_clock::time_point::max() : deadline;
    if (wakeOnMessage) {
      long long toTimer = MsUntilNextTimerLocked();
      if (toTimer >= 0) wakeAt = std::min(wakeAt, now + std::chrono::milliseconds(toTimer));
    }
    if (wakeAt == std::chrono::steady_clock::time_point::max()) KernelCv().wait(lk);
    else KernelCv().wait_until(lk, wakeAt);
  }
}

}  // namespace ceplat::internal

// ---- critical sections ------------------------------------------------------------

void InitializeCriticalSection(CRITICAL_SECTION* cs) {
  if (!cs) FatalMisuse("InitializeCriticalSection(null)");
  cs->impl = new std::recursive_mutex;
}

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
  if (!cs) return;
  delete cs->impl;
  cs->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) { SectionMutex(cs)->lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { SectionMutex(cs)->unlock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return SectionMutex(cs)->try_lock() ? TRUE : FALSE; }

// ---- threads --------------------------------------------------------------------

DWORD GetCurrentThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
  return t_threadId;
}

// The stack size is not applied: std::thread gives every thread the system's
// default stack (8 MiB here), far above what any caller asks for. Creation flags
// are not supported (no caller creates suspended threads) and are refused.
HANDLE CreateThread(void* securityAttributes, size_t stackSize, LPTHREAD_START_ROUTINE start, void* param,
                    DWORD creationFlags, DWORD* threadId) {
  if (!start || creationFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<KernelObject>();
  object->kind = KernelObject::Kind::Thread;
  object->manualReset = true;
  DWORD id = g_nextThreadId.fetch_add(1);
  HANDLE h;
  {
    std::lock_guard lk(KernelMutex());
    h = AddObjectLocked(object);
  }
  if (!h) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  try {
    std::thread([object, start, param, id] {
      t_threadId = id;
      DWORD result = start(param);
      // Retire the queue first: pending sends to this thread fail and its windows
      // go away before a joiner sees the thread as ended.
      RetireCurrentThreadQueue();
      {
        std::lock_guard lk(KernelMutex());
        object->exitCode = result;
        object->signaled = true;
      }
      KernelCv().notify_all();
    }).detach();
  } catch (const std::system_error&) {
    CloseHandle(h);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = id;
  return h;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  std::lock_guard lk(KernelMutex());
  auto o = FindObjectLocked(thread);
  if (!o || o->kind != KernelObject::Kind::Thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = o->exitCode;
  return TRUE;
}

// ---- events -------------------------------------------------------------------

// Named events are not shared between processes here; a name is refused rather
// than silently giving an unshared event.
HANDLE CreateEventW(void* securityAttributes, BOOL manualReset, BOOL initialState, const char16_t* name) {
  if (name && name[0]) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto object = std::make_shared<KernelObject>();
  object->kind = KernelObject::Kind::Event;
  object->manualReset = manualReset != FALSE;
  object->signaled = initialState != FALSE;
  std::lock_guard lk(KernelMutex());
  HANDLE h = AddObjectLocked(std::move(object));
  if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

static BOOL SetEventState(HANDLE event, bool signaled) {
  {
    std::lock_guard lk(KernelMutex());
    auto o = FindObjectLocked(event);
    if (!o || o->kind != KernelObject::Kind::Event) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    o->signaled = signaled;
  }
  if (signaled) KernelCv().notify_all();
  return TRUE;
}

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

BOOL CloseHandle(HANDLE handle) {
  if (CloseSerialPort(handle)) return TRUE;
  if (CloseKeyDevice(handle)) return TRUE;
  std::lock_guard lk(KernelMutex());
  uint32_t index;
  if (!FindObjectLocked(handle, &index)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  KernelTable& t = Table();
  KernelSlot& s = t.slots[index];
  s.object.reset();  // a running thread keeps its own reference
  s.generation = static_cast<uint16_t>((s.generation % kGenMask) + 1);
  t.freeSlots.push_back(index);
  return TRUE;
}

// ---- waits --------------------------------------------------------------------

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitCore(1, &handle, false, milliseconds, false);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  return WaitCore(count, handles, waitAll != FALSE, milliseconds, false);
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

LONG InterlockedIncrement(volatile LONG* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(volatile LONG* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(volatile LONG* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

// ---- clock --------------------------------------------------------------------

DWORD GetTickCount() { return g_virtualClock.load() ? g_virtualTick.load() : RealTick(); }

namespace ceplat {

void UseVirtualClock(DWORD startTick) {
  {
    std::lock_guard lk(KernelMutex());
    g_virtualTick.store(startTick);
    g_virtualClock.store(true);
  }
  KernelCv().notify_all();
}

void UseRealClock() {
  {
    std::lock_guard lk(KernelMutex());
    g_virtualClock.store(false);
  }
  KernelCv().notify_all();
}

// Only the virtual clock can be moved; moving the real one is a caller error.
void AdvanceClock(DWORD milliseconds) {
  {
    std::lock_guard lk(KernelMutex());
    if (!g_virtualClock.load()) {
      std::fprintf(stderr, "ceplat: AdvanceClock needs the virtual clock (UseVirtualClock)\n");
      return;
    }
    g_virtualTick.store(g_virtualTick.load() + milliseconds);  // wraps at 32 bits
  }
  KernelCv().notify_all();
}

// ---- UI lock ------------------------------------------------------------------

void UiLock() { UiAcquire(1); }

void UiUnlock() {
  UiLockState& u = Ui();
  std::lock_guard lk(u.mutex);
  if (u.owner != GetCurrentThreadId() || u.count <= 0)
    FatalMisuse("UiUnlock by a thread that does not hold the UI lock");
  if (--u.count == 0) {
    u.owner = 0;
    u.cv.notify_all();
  }
}

bool UiLockHeldByMe() {
  UiLockState& u = Ui();
  std::lock_guard lk(u.mutex);
  return u.owner == GetCurrentThreadId();
}

int UiLockReleaseAll() { return UiReleaseAll(); }
void UiLockRestore(int count) { UiRestore(count); }

}  // namespace ceplat
