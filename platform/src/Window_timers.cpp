// Timers of windows and threads.
#include <algorithm>
#include <memory>
#include <mutex>

#include "ceplat/Gdi.h"
#include "ceplat/System.h"
#include "ceplat/Window.h"
#include "platform/src/Internal.h"
#include "platform/src/Window_state.h"

using namespace ceplat::internal;
using namespace ceplat::internal::wnd;

// Intervals below 10 ms are raised to 10 ms, as on the device, so that a zero
// interval cannot keep a queue permanently busy.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  // The raised or capped value is what gets stored in the timer and added to the tick count below,
  // so the due time is at most 0x7FFFFFFF ticks ahead, half the 32-bit range.
  constexpr UINT kMinimum = 10;
  constexpr UINT kMaximum = 0x7FFFFFFF;
  elapse = std::clamp(elapse, kMinimum, kMaximum);
  {
    Lock lk(KernelMutex());
    State& s = St();
    std::shared_ptr<Queue> q;
    if (hwnd) {
      auto w = FindLocalLocked(hwnd);
      if (!w || w->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      q = w->queue;
    } else {
      EnsureQueueLocked();
      q = t_queue.queue;
      bool existing = false;
      for (const Timer& t : q->timers) existing = existing || (!t.hwnd && t.id == id);
      // For a thread timer the caller's id counts only when it names an existing thread timer of
      // this queue, which is then replaced.
      if (!existing || id == 0) {
        // Thread timers get a fresh id that no timer of this thread uses.
        do {
          id = s.nextThreadTimerId++;
          existing = false;
          for (const Timer& t : q->timers) existing = existing || (!t.hwnd && t.id == id);
        } while (id == 0 || existing);
      }
    }
    // The sum is a DWORD and wraps with the tick counter.
    DWORD due = GetTickCount() + elapse;
    Timer* found = nullptr;
    for (Timer& t : q->timers)
      if (t.hwnd == hwnd && t.id == id) found = &t;
    // Setting a known window and id again restarts that timer in place, with a new due time and a
    // new sequence number.
    if (found) {
      *found = Timer{hwnd, id, elapse, proc, due, s.nextTimerSeq++};
    } else {
      q->timers.push_back(Timer{hwnd, id, elapse, proc, due, s.nextTimerSeq++});
    }
  }
  Notify();
  // A window timer may have id 0, but 0 means failure here, so success reports 1 instead.
  return id != 0 ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  Lock lk(KernelMutex());
  std::shared_ptr<Queue> q;
  if (hwnd) {
    auto w = FindLocalLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    q = w->queue;
  } else {
    q = t_queue.queue;
  }
  // A thread that has no queue yet has no timers; this returns without setting a last error.
  if (!q) return FALSE;
  auto it =
      std::find_if(q->timers.begin(), q->timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it == q->timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  q->timers.erase(it);
  return TRUE;
}
