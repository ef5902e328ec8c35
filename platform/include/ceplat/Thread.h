// Threads, critical sections, events, waits, the shared clock and the UI lock.
#pragma once
#include <mutex>
#include "ceplat/Types.h"

// A critical section is a recursive mutex whose storage belongs to the caller.
struct CRITICAL_SECTION {
  std::recursive_mutex* impl;
};
CEPLAT_API void InitializeCriticalSection(CRITICAL_SECTION* cs);
CEPLAT_API void DeleteCriticalSection(CRITICAL_SECTION* cs);
CEPLAT_API void EnterCriticalSection(CRITICAL_SECTION* cs);
CEPLAT_API void LeaveCriticalSection(CRITICAL_SECTION* cs);
CEPLAT_API BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);

using LPTHREAD_START_ROUTINE = DWORD (*)(void* param);

// Kernel objects share one handle space: events and threads. A thread handle is
// signalled when the thread ends. Handles stay valid until CloseHandle; closing a
// running thread's handle detaches it.
CEPLAT_API HANDLE CreateThread(void* securityAttributes, size_t stackSize, LPTHREAD_START_ROUTINE start, void* param,
                               DWORD creationFlags, DWORD* threadId);
CEPLAT_API HANDLE CreateEventW(void* securityAttributes, BOOL manualReset, BOOL initialState, const char16_t* name);
CEPLAT_API BOOL SetEvent(HANDLE event);
CEPLAT_API BOOL ResetEvent(HANDLE event);
CEPLAT_API BOOL CloseHandle(HANDLE handle);
CEPLAT_API BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
CEPLAT_API DWORD GetCurrentThreadId();

enum : DWORD {
  WAIT_OBJECT_0 = 0,
  WAIT_ABANDONED = 0x80,
  WAIT_TIMEOUT = 258,
  WAIT_FAILED = 0xFFFFFFFFu,
  STILL_ACTIVE = 259,
};
// Waits measure real time (the virtual clock only drives GetTickCount and timers).
// On a thread that owns windows, a wait keeps handling messages sent to it by other
// threads, and it releases the UI lock for its duration (restored before return).
CEPLAT_API DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
CEPLAT_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
CEPLAT_API void Sleep(DWORD milliseconds);

CEPLAT_API LONG InterlockedIncrement(volatile LONG* value);
CEPLAT_API LONG InterlockedDecrement(volatile LONG* value);
CEPLAT_API LONG InterlockedExchange(volatile LONG* target, LONG value);

namespace ceplat {

// The clock behind GetTickCount and the timers. Tests switch to a virtual clock
// that only moves when told; AdvanceClock moves it and wakes threads whose timers
// have come due. Start value lets tests place the clock just before the 32-bit wrap.
CEPLAT_API void UseVirtualClock(DWORD startTick);
CEPLAT_API void UseRealClock();
CEPLAT_API void AdvanceClock(DWORD milliseconds);

// The UI lock: one recursive lock that the UI thread holds while it dispatches a
// message or paints. Other threads take it around their calls into the UI runtime
// and must not hold it across SendMessage to the UI thread (SendMessage releases it
// for the wait and takes it back).
CEPLAT_API void UiLock();
CEPLAT_API void UiUnlock();
CEPLAT_API bool UiLockHeldByMe();
// For a blocking wait outside the platform's own waits (a socket read, say):
// releases the caller's hold on the UI lock completely and returns its recursion
// count (0 when it did not hold it); UiLockRestore takes it back that many times.
CEPLAT_API int UiLockReleaseAll();
CEPLAT_API void UiLockRestore(int count);

// Scoped UI lock for worker threads.
class UiLockGuard {
 public:
  UiLockGuard() { UiLock(); }
  ~UiLockGuard() { UiUnlock(); }
  UiLockGuard(const UiLockGuard&) = delete;
  UiLockGuard& operator=(const UiLockGuard&) = delete;
};

}  // namespace ceplat
