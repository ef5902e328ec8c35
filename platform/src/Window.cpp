// Windows, per-thread message queues, sent messages and the message box. Painting,
// timers and injected input are in Window_paint.cpp, Window_timers.cpp and
// Window_input.cpp; the state they share is in Window_state.h.
//
// State lives under the kernel mutex of Thread.cpp (one lock for kernel objects
// and queues, so a wait can watch both). Window procedures, timer procedures and
// the endpoint hooks are always called with that mutex released.
//
// Retrieval order of a queue: messages sent by other threads (handled inside the
// retrieving call, never returned), posted messages, WM_QUIT, input, WM_PAINT (one
// per window, generated while its update rectangle is not empty), WM_TIMER
// (generated from the timer table when due: at most one pending per timer).
#include "ceplat/Window.h"

#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ceplat/Edit.h"
#include "ceplat/Gdi.h"
#include "ceplat/System.h"
#include "ceplat/Text.h"
#include "ceplat/Thread.h"
#include "platform/src/Internal.h"
#include "platform/src/Window_state.h"

using namespace ceplat::internal;
using namespace ceplat::internal::wnd;

namespace ceplat::internal::wnd {

State& St() {
  static auto* s = new State;  // never destroyed: threads may outlive static destruction
  return *s;
}

thread_local QueueHolder t_queue;

// Gives the calling thread its queue, made on first need. The thread-local holder and the table
// keyed by thread id share ownership, so other threads can find the queue to post to it. The
// caller holds the kernel mutex.
Queue& EnsureQueueLocked() {
  if (!t_queue.queue) {
    auto q = std::make_shared<Queue>();
    q->threadId = GetCurrentThreadId();
    St().queues[q->threadId] = q;
    t_queue.queue = std::move(q);
  }
  return *t_queue.queue;
}

// A handle packs the slot number plus one in the low 16 bits and the slot's generation above them:
// 0x00030005 means slot 4, generation 3. A handle kept after its window was removed carries an old
// generation and finds nothing, even when the slot is in use again. The result may be a peer's
// window, which has no queue; use FindLocalLocked before touching one.
std::shared_ptr<Window> FindLocked(HWND h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v == 0 || v > 0x7FFFFFFF) return nullptr;
  uint32_t index1 = v & 0xFFFF;
  uint16_t gen = static_cast<uint16_t>(v >> 16);
  State& s = St();
  if (index1 == 0 || index1 > s.slots.size()) return nullptr;
  Slot& slot = s.slots[index1 - 1];
  if (slot.generation != gen || !slot.window) return nullptr;
  return slot.window;
}

// A live window of this process (not a peer's).
std::shared_ptr<Window> FindLocalLocked(HWND h) {
  auto w = FindLocked(h);
  return w && !w->remote ? w : nullptr;
}

// A window counts as visible only if it and its whole chain of parents are. A parent that is gone
// ends the walk as not visible, and so does the depth limit, which also stops a cycle of parents.
bool VisibleLocked(const Window& w) {
  const Window* cur = &w;
  for (int depth = 0; cur && depth < 256; ++depth) {
    if (!cur->visible) return false;
    if (!cur->parent) return true;
    auto p = FindLocalLocked(cur->parent);
    cur = p.get();
  }
  return false;
}

// Threads waiting for messages, for replies to sends and for kernel objects share this one
// condition variable, so all are woken and each checks its own condition again.
void Notify() { KernelCv().notify_all(); }

}  // namespace ceplat::internal::wnd

namespace {

// Returns null when the table is full. The window's own handle is set here, before the slot takes
// ownership.
HWND AllocSlotLocked(std::shared_ptr<Window> w) {
  State& s = St();
  uint32_t index;
  // While the table can still grow, a freed slot is reused only once more than 64 are waiting,
  // oldest first. This spreads reuse out, so a generation takes longer to come round again for a
  // stale handle.
  if (!s.freeSlots.empty() && (s.slots.size() >= kMaxSlots || s.freeSlots.size() > 64)) {
    index = s.freeSlots.front();
    s.freeSlots.pop_front();
  } else if (s.slots.size() < kMaxSlots) {
    index = static_cast<uint32_t>(s.slots.size());
    s.slots.emplace_back();
  } else {
    return nullptr;
  }
  Slot& slot = s.slots[index];
  // Adding one to the index keeps the low word of slot 0 from being 0, which FindLocked rejects.
  HWND h = reinterpret_cast<HWND>((static_cast<uintptr_t>(slot.generation) << 16) | (index + 1));
  w->self = h;
  slot.window = std::move(w);
  return h;
}

void FreeSlotLocked(HWND h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  uint32_t index = (v & 0xFFFF) - 1;
  State& s = St();
  Slot& slot = s.slots[index];
  slot.window.reset();
  // Generations run from 1 to kGenMask and then start again at 1, skipping 0. The change is what
  // makes the old handle invalid.
  slot.generation = static_cast<uint16_t>((slot.generation % kGenMask) + 1);
  s.freeSlots.push_back(index);
}

// Both limits 0 means no filter.
bool InRange(UINT msg, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (msg >= lo && msg <= hi); }

// The signed difference survives the wrap of the 32-bit tick count: due 0xFFFFFFF0 and now
// 0x00000010 give +32, so the timer is due. It holds while the two are less than 2^31 ms apart,
// about 24 days.
bool DueLocked(const Timer& t, DWORD now) { return static_cast<int32_t>(now - t.due) >= 0; }

bool PaintPendingLocked(const Window& w) { return w.hasUpdate && !w.destroying && VisibleLocked(w); }

// Adds the whole client area to the pending update. A window with an empty client area is left
// alone, since a pending update with nothing to paint would still generate WM_PAINT.
void InvalidateAllLocked(Window& w) {
  RECT client = ClientRectOf(w);
  if (EmptyRect(client)) return;
  w.update = w.hasUpdate ? Union(w.update, client) : client;
  w.hasUpdate = true;
  w.erase = true;
}

// Takes the next message for the caller's queue in retrieval order (sent messages
// are handled before this is called). With `remove` false the queue is unchanged.
bool TakeLocked(Queue& q, HWND filter, UINT lo, UINT hi, bool remove, MSG* out) {
  auto matches = [&](const MSG& m) { return (!filter || m.hwnd == filter) && InRange(m.message, lo, hi); };
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!matches(*it)) continue;
    *out = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  // Quit is a flag, not a queued message, so messages already posted come out first. The window
  // filter does not apply to it, only the message range does.
  if (q.quit && InRange(WM_QUIT, lo, hi)) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), St().lastPen};
    if (remove) q.quit = false;
    return true;
  }
  for (auto it = q.input.begin(); it != q.input.end(); ++it) {
    if (!matches(it->msg)) continue;
    *out = it->msg;
    if (remove) {
      // The queue's key state moves on only when the input is really taken, so it matches the
      // message being handled and a peek leaves it alone.
      q.keys = it->keys;
      q.input.erase(it);
    }
    return true;
  }
  if (InRange(WM_PAINT, lo, hi)) {
    for (HWND h : q.windows) {
      if (filter && h != filter) continue;
      auto w = FindLocalLocked(h);
      if (w && PaintPendingLocked(*w)) {
        // The update rectangle stays until BeginPaint or ValidateRect.
        *out = MSG{h, WM_PAINT, 0, 0, GetTickCount(), St().lastPen};
        return true;
      }
    }
  }
  if (InRange(WM_TIMER, lo, hi)) {
    DWORD now = GetTickCount();
    Timer* best = nullptr;
    for (Timer& t : q.timers) {
      if (filter && t.hwnd != filter) continue;
      if (!DueLocked(t, now)) continue;
      if (!best) {
        best = &t;
        continue;
      }
      int32_t d = static_cast<int32_t>(t.due - best->due);
      // The timer that has been due longest wins, again by signed difference. When two fell due at
      // the same tick, the lower sequence number goes first.
      if (d < 0 || (d == 0 && t.seq < best->seq)) best = &t;
    }
    if (best) {
      *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), now, St().lastPen};
      // No catch-up: the next one is a full interval after this retrieval.
      if (remove) best->due = now + best->interval;
      return true;
    }
  }
  return false;
}

// Fails every queued send addressed to `h` (or all of them when h is null).
void FailSendsLocked(Queue& q, HWND h) {
  // Marking an item done releases the sender that waits for it in SendCore, and that sender keeps
  // its own reference, so erasing the item here is fine. The sender sleeps until the caller calls
  // Notify.
  for (auto it = q.sent.begin(); it != q.sent.end();) {
    if (!h || (*it)->hwnd == h) {
      (*it)->failed = true;
      (*it)->done = true;
      it = q.sent.erase(it);
    } else {
      ++it;
    }
  }
}

// Removes a window from the table after its destruction (or its thread's end).
void RemoveWindowLocked(HWND h) {
  auto w = FindLocalLocked(h);
  if (!w) return;
  State& s = St();
  if (w->queue) {
    Queue& q = *w->queue;
    // Everything that names the handle must leave the queue before the slot is freed. Senders
    // still waiting are failed, not forgotten, or they would wait on.
    FailSendsLocked(q, h);
    auto notFor = [h](const MSG& m) { return m.hwnd == h; };
    q.posted.erase(std::remove_if(q.posted.begin(), q.posted.end(), notFor), q.posted.end());
    q.input.erase(std::remove_if(q.input.begin(), q.input.end(), [h](const QueuedInput& i) { return i.msg.hwnd == h; }),
                  q.input.end());
    q.timers.erase(std::remove_if(q.timers.begin(), q.timers.end(), [h](const Timer& t) { return t.hwnd == h; }),
                   q.timers.end());
    q.windows.erase(std::remove(q.windows.begin(), q.windows.end(), h), q.windows.end());
  }
  if (s.focus == h) s.focus = nullptr;
  if (s.active == h) s.active = nullptr;
  // Code elsewhere may still hold a shared pointer to this window; the flag tells it the window is
  // finished.
  w->destroying = true;
  FreeSlotLocked(h);
}

}  // namespace

namespace ceplat::internal::wnd {

// Thread end: pending sends fail, the thread's windows are removed without calling
// their procedures (the code behind them may already be gone), timers end.
void Retire(std::shared_ptr<Queue> q) {
  std::vector<HWND> windows;
  {
    Lock lk(KernelMutex());
    // A queue is retired once; a second call finds it dead and returns. After the flag is set,
    // SendCore and PostCore refuse this queue, so nothing new arrives while it is taken apart.
    if (q->dead) return;
    q->dead = true;
    FailSendsLocked(*q, nullptr);
    auto it = St().queues.find(q->threadId);
    // Erase the table entry only if it is still this queue, because a thread id can be used again
    // by a newer thread.
    if (it != St().queues.end() && it->second == q) St().queues.erase(it);
    // The list is copied because the mutex is released for UnpublishWindow and RemoveWindowLocked
    // then erases from the original.
    windows = q->windows;
  }
  Notify();
  for (HWND h : windows) UnpublishWindow(h);
  {
    Lock lk(KernelMutex());
    for (HWND h : windows) RemoveWindowLocked(h);
    q->timers.clear();
    q->posted.clear();
    q->input.clear();
  }
  Notify();
}

}  // namespace ceplat::internal::wnd

namespace {

// Calls a window procedure under the UI lock.
LRESULT CallLocked(WNDPROC proc, HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ceplat::UiLockGuard ui;
  return proc(h, msg, wp, lp);
}

// A thread counts as hung only if it has not looked at its queue for over five seconds and a sent
// message is waiting. An idle thread asleep in GetMessageW with no sends is therefore not hung.
bool HungLocked(const Queue& q) {
  return std::chrono::steady_clock::now() - q.lastPump > std::chrono::seconds(5) && !q.sent.empty();
}

// Sends to a window; `ok` false when it could not be delivered or handled.
// Cross-thread: queued on the owner's sent queue; the UI lock is released only
// once the message is queued, and restored after the wait.
LRESULT SendCore(HWND h, UINT msg, WPARAM wp, LPARAM lp, DWORD timeout, UINT flags, bool* ok) {
  *ok = false;
  // There are three routes. A peer's window goes through its endpoint, a window of this thread is
  // called directly, and a window of another thread gets a queued item that this thread waits on.
  // The caller must not hold the kernel mutex.
  Lock lk(KernelMutex());
  auto w = FindLocked(h);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->remote) {
    std::string path = w->endpointPath;
    lk.unlock();
    // An endless timeout is cut to 5000 ms for a peer, so a process that stopped answering cannot
    // block this one for good.
    constexpr DWORD kRemoteBound = 5000;
    LRESULT result = 0;
    // The peer may need this process's UI (it can send back): never wait holding the UI lock.
    const int uiHeld = ceplat::UiLockReleaseAll();
    *ok = EndpointSend(path, msg, wp, lp, true, timeout == INFINITE ? kRemoteBound : timeout, &result);
    ceplat::UiLockRestore(uiHeld);
    return *ok ? result : 0;
  }
  auto q = w->queue;
  // A send to the thread's own window skips the queue, so it runs ahead of anything already
  // waiting there. The mutex is released first because the procedure may call back into this
  // layer.
  if (q->threadId == GetCurrentThreadId()) {
    WNDPROC proc = w->proc;
    lk.unlock();
    *ok = true;
    return proc(h, msg, wp, lp);
  }
  if (q->dead) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // This check comes before the item is queued: HungLocked wants a waiting send, and this one must
  // not count as its own evidence.
  if ((flags & SMTO_ABORTIFHUNG) && HungLocked(*q)) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  // The item is shared by sender, queue and handler. If the sender gives up while the procedure is
  // running, the handler can still write its result into it.
  auto item = std::make_shared<SentMessage>(SentMessage{h, msg, wp, lp});
  q->sent.push_back(item);
  Notify();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  // While waiting, a thread with a queue also answers messages sent to it. Without this, two
  // threads sending to each other would both wait forever. SMTO_BLOCK turns it off.
  bool mine = ThreadHasQueueLocked() && !(flags & SMTO_BLOCK);
  lk.unlock();
  int uiCount = UiReleaseAll();
  lk.lock();
  bool timedOut = false;
  while (!item->done) {
    // HandleOneSentLocked drops the mutex while the procedure runs, and the reply may have come in
    // that time, so the loop starts again at the done check before it can sleep.
    if (mine && HandleOneSentLocked(lk)) continue;
    if (timeout != INFINITE && std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      // If the receiver has not taken the item yet, it will now never see the message. If it has,
      // nothing is found here and the late result is dropped.
      q->sent.erase(std::remove(q->sent.begin(), q->sent.end(), item), q->sent.end());
      break;
    }
    if (timeout == INFINITE) KernelCv().wait(lk);
    else KernelCv().wait_until(lk, deadline);
  }
  bool handled = item->done && !item->failed;
  LRESULT result = item->result;
  // The kernel mutex is let go before the UI lock is taken back. A thread holding the UI lock may
  // need the mutex, so waiting for the UI lock with the mutex held could deadlock.
  lk.unlock();
  UiRestore(uiCount);
  if (timedOut) {
    SetLastError(ERROR_TIMEOUT);
    return 0;
  }
  if (!handled) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  *ok = true;
  return result;
}

// Queues a message without waiting for it to be handled. A window whose destruction has begun is
// refused here already, although its handle stays in the table until the end.
BOOL PostCore(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  Lock lk(KernelMutex());
  auto w = FindLocked(h);
  if (!w || w->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->remote) {
    // The path is copied so that the mutex is not held during the call to the peer.
    std::string path = w->endpointPath;
    lk.unlock();
    return EndpointSend(path, msg, wp, lp, false, 0, nullptr) ? TRUE : FALSE;
  }
  if (w->queue->dead) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->queue->posted.push_back(MSG{h, msg, wp, lp, GetTickCount(), St().lastPen});
  lk.unlock();
  Notify();
  return TRUE;
}

// Sends a notification to a window (focus, activation); nothing when it is gone.
void Notify(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (!h) return;
  // The wait has no time limit for a window of another thread of this process, and SendCore takes
  // the kernel mutex itself, so call this with the mutex released.
  bool ok;
  SendCore(h, msg, wp, lp, INFINITE, SMTO_NORMAL, &ok);
}

}  // namespace

// ---- hooks for Thread.cpp and the other parts of the layer ------------------------

namespace ceplat::internal {

bool ThreadHasQueueLocked() { return t_queue.queue && !t_queue.queue->dead; }

// Handles the oldest message sent to this thread and returns whether there was one. The lock is
// released while the procedure runs, so callers must look again at all they had read before. A
// window that is gone or being destroyed gets no call, and its sender sees a failure.
bool HandleOneSentLocked(Lock& lk) {
  // This copy of the pointer keeps the queue alive while the mutex is released.
  auto q = t_queue.queue;
  if (!q || q->sent.empty()) return false;
  auto item = q->sent.front();
  q->sent.pop_front();
  auto w = FindLocalLocked(item->hwnd);
  WNDPROC proc = w && !w->destroying ? w->proc : nullptr;
  lk.unlock();
  LRESULT result = proc ? CallLocked(proc, item->hwnd, item->msg, item->wParam, item->lParam) : 0;
  lk.lock();
  item->result = result;
  item->failed = proc == nullptr;
  item->done = true;
  Notify();
  return true;
}

// Peeks without a filter and removes nothing. Waiting sent messages are not counted, since
// TakeLocked does not look at them.
bool MessageAvailableLocked() {
  auto q = t_queue.queue;
  if (!q) return false;
  MSG m;
  return TakeLocked(*q, nullptr, 0, 0, false, &m);
}

// Returns how long a wait may sleep before a timer needs service: 0 when one is already overdue,
// -1 when no timer limits the wait. Under a virtual clock it is also -1, since real waiting time
// says nothing about when such a timer falls due.
long long MsUntilNextTimerLocked() {
  auto q = t_queue.queue;
  if (!q || q->timers.empty() || ClockIsVirtual()) return -1;
  DWORD now = GetTickCount();
  long long best = -1;
  for (const Timer& t : q->timers) {
    long long d = std::max<int32_t>(0, static_cast<int32_t>(t.due - now));
    if (best < 0 || d < best) best = d;
  }
  return best;
}

void RetireCurrentThreadQueue() {
  // Moving the pointer out detaches the queue from the thread before it is retired, so Retire
  // works on the last thread-side reference.
  if (t_queue.queue) Retire(std::move(t_queue.queue));
  t_queue.queue.reset();
}

// Returns the window itself if it has no parent, and null if the handle or a link in the chain is
// no longer live.
HWND TopLevelOf(HWND hwnd) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  for (int depth = 0; w && depth < 256; ++depth) {
    if (!w->parent) return w->self;
    w = FindLocalLocked(w->parent);
  }
  return nullptr;
}

HWND ShownTopLevel() {
  Lock lk(KernelMutex());
  State& s = St();
  auto a = s.active ? FindLocalLocked(s.active) : nullptr;
  // The active window is preferred if it is a visible top-level one with a surface. Otherwise the
  // most recently created window of that kind is chosen, by highest sequence number.
  if (a && !a->destroying && !a->parent && a->visible && a->surface) return a->self;
  std::shared_ptr<Window> best;
  for (Slot& slot : s.slots) {
    auto& w = slot.window;
    if (!w || w->remote || w->destroying || w->parent || !w->visible || !w->surface) continue;
    if (!best || w->seq > best->seq) best = w;
  }
  return best ? best->self : nullptr;
}

// Runs after a window or timer procedure has returned. The kernel mutex must be free, because
// TopLevelOf takes it.
void AfterDispatch(HWND hwnd) {
  DrawEditOverlays(hwnd ? TopLevelOf(hwnd) : nullptr);
  if (HostActiveOnThisThread()) HostPresent();
}

// The shared pointer keeps the pixels alive for the caller even if MoveWindow gives the window a
// new surface meanwhile.
std::shared_ptr<Surface> WindowSurface(HWND hwnd) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  return w ? w->surface : nullptr;
}

bool WindowNames(HWND hwnd, std::u16string* className, std::u16string* title) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  if (!w) return false;
  if (className) *className = w->className;
  if (title) *title = w->title;
  return true;
}

// Each endpoint path gets one handle: the table is searched first, so asking twice gives the same
// handle. The entry made here has only a path, with no queue or procedure.
HWND RemoteWindowHandle(const std::string& endpointPath) {
  Lock lk(KernelMutex());
  for (Slot& slot : St().slots)
    if (slot.window && slot.window->remote && slot.window->endpointPath == endpointPath) return slot.window->self;
  auto w = std::make_shared<Window>();
  w->remote = true;
  w->endpointPath = endpointPath;
  HWND h = AllocSlotLocked(std::move(w));
  if (!h) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return h;
}

bool RemoteWindowPath(HWND hwnd, std::string* endpointPath) {
  Lock lk(KernelMutex());
  auto w = FindLocked(hwnd);
  if (!w || !w->remote) return false;
  if (endpointPath) *endpointPath = w->endpointPath;
  return true;
}

}  // namespace ceplat::internal

// ---- classes and windows ------------------------------------------------------------

BOOL RegisterClassW(const WNDCLASSW* wc) {
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || !wc->lpszClassName[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Lock lk(KernelMutex());
  // emplace leaves an existing class untouched, so a second registration fails without changing
  // the procedure of the first.
  auto [it, added] = St().classes.emplace(std::u16string(wc->lpszClassName), wc->lpfnWndProc);
  if (!added) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return FALSE;
  }
  return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, const char16_t* className, const char16_t* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, void* menu, HINSTANCE instance, void* param) {
  if (!className) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  HWND h;
  {
    Lock lk(KernelMutex());
    State& s = St();
    auto cls = s.classes.find(className);
    // The edit class is built in and matches in any letter case, but a registered class found
    // under the given name takes precedence.
    const bool isEdit = cls == s.classes.end() && _wcsicmp(className, u"edit") == 0;
    if (cls == s.classes.end() && !isEdit) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if (parent && !FindLocalLocked(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    Queue& q = EnsureQueueLocked();
    auto w = std::make_shared<Window>();
    w->className = className;
    w->title = title ? title : u"";
    w->proc = isEdit ? EditClassProc : cls->second;
    w->isEdit = isEdit;
    w->style = style;
    w->exStyle = exStyle;
    w->x = x;
    w->y = y;
    w->width = std::max(0, width);
    w->height = std::max(0, height);
    w->parent = parent;
    if (style & WS_CHILD) w->controlId = static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menu));  // a child's id
    w->queue = t_queue.queue;
    w->visible = (style & WS_VISIBLE) != 0;
    w->seq = s.nextWindowSeq++;
    // Only windows without WS_CHILD get a surface of their own; the WindowSurface of a child is
    // null.
    if (!(style & WS_CHILD)) w->surface = NewSurface(w->width, w->height);
    if (w->visible) InvalidateAllLocked(*w);
    h = AllocSlotLocked(w);
    if (!h) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    q.windows.push_back(h);
  }
  CREATESTRUCTW cs{param, instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                   title, className, exStyle};
  // The message goes out after the mutex is released and the handle is in the table, so the
  // procedure can already use its window. An answer of -1 vetoes the creation and the window is
  // destroyed again.
  if (SendMessageW(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Notify();
  return h;
}

BOOL DestroyWindow(HWND hwnd) {
  std::vector<HWND> children;
  {
    Lock lk(KernelMutex());
    auto w = FindLocalLocked(hwnd);
    if (!w || w->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // As on the device, only the owning thread destroys a window.
    if (w->queue->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // Set first, this flag makes a nested DestroyWindow from inside WM_DESTROY fail instead of
    // recursing, and it makes PostCore refuse new messages. The handle stays valid until
    // RemoveWindowLocked, so the procedure can still query its window.
    w->destroying = true;
    State& s = St();
    if (s.focus == hwnd) s.focus = nullptr;
    if (s.active == hwnd) s.active = nullptr;
    // Children are collected first, because destroying one erases it from the list being walked
    // here.
    for (HWND c : w->queue->windows) {
      auto cw = FindLocalLocked(c);
      if (cw && cw->parent == hwnd) children.push_back(c);
    }
    // Messages sent to the window and not yet handled fail now.
    FailSendsLocked(*w->queue, hwnd);
  }
  Notify();
  {
    Lock lk(KernelMutex());
    auto w = FindLocalLocked(hwnd);
    WNDPROC proc = w ? w->proc : nullptr;
    lk.unlock();
    if (proc) proc(hwnd, WM_DESTROY, 0, 0);
  }
  // The parent has had its WM_DESTROY by now, but its slot is freed only after the children are
  // gone. Each child does the same for its own children.
  for (HWND c : children) DestroyWindow(c);
  UnpublishWindow(hwnd);
  {
    Lock lk(KernelMutex());
    RemoveWindowLocked(hwnd);
  }
  Notify();
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  Lock lk(KernelMutex());
  // A handle that stands for a peer's window also counts.
  return FindLocked(hwnd) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  bool wasVisible;
  bool show = cmd != SW_HIDE;
  {
    Lock lk(KernelMutex());
    auto w = FindLocalLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasVisible = w->visible;
    // Nothing changes, so neither a repaint nor WM_SHOWWINDOW follows. The return value is the
    // previous visibility, not success.
    if (wasVisible == show) return wasVisible ? TRUE : FALSE;
    w->visible = show;
    if (show) InvalidateAllLocked(*w);
  }
  // Without arguments Notify wakes waiting threads, here for the new WM_PAINT; the next call is
  // the other overload, which sends a message to the window.
  Notify();
  Notify(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  return w && VisibleLocked(*w) ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  {
    Lock lk(KernelMutex());
    auto w = FindLocalLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // With no update pending, or with the window hidden, this succeeds without calling the
    // procedure.
    if (!PaintPendingLocked(*w)) return TRUE;
    if (w->queue->threadId == GetCurrentThreadId()) {
      // Painting on the owner's thread: under the UI lock, as a dispatched WM_PAINT.
      WNDPROC proc = w->proc;
      lk.unlock();
      CallLocked(proc, hwnd, WM_PAINT, 0, 0);
      AfterDispatch(hwnd);
      return TRUE;
    }
  }
  SendMessageW(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  if (!w || !rect) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = ClientRectOf(*w);
  return TRUE;
}

// Screen coordinates: child positions are relative to their parent.
BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  if (!w || !rect) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A child at (5, 5) whose top-level parent is at (10, 20) comes out at (15, 25).
  LONG x = w->x, y = w->y;
  auto p = w->parent ? FindLocalLocked(w->parent) : nullptr;
  for (int depth = 0; p && depth < 256; ++depth) {
    x += p->x;
    y += p->y;
    p = p->parent ? FindLocalLocked(p->parent) : nullptr;
  }
  *rect = RECT{x, y, x + w->width, y + w->height};
  return TRUE;
}

// A new size gives a top-level window a new surface (contents start black).
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  bool moved, resized;
  width = std::max(0, width);
  height = std::max(0, height);
  {
    Lock lk(KernelMutex());
    auto w = FindLocalLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    moved = w->x != x || w->y != y;
    resized = w->width != width || w->height != height;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    if (resized && w->surface) w->surface = NewSurface(width, height);
    // A pending update is clipped to the new size. If nothing of it remains, the pending flag is
    // cleared too, so no WM_PAINT comes for an empty rectangle.
    if (w->hasUpdate) {
      w->update = Intersect(w->update, ClientRectOf(*w));
      w->hasUpdate = !EmptyRect(w->update);
    }
    if (repaint) InvalidateAllLocked(*w);
  }
  Notify();
  // Both messages go out after the new geometry is stored and the mutex released. Coordinates are
  // packed as 16 bits each, so an x of -5 travels as 0xFFFB and must be read back as signed.
  if (moved) Notify(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
  if (resized) Notify(hwnd, WM_SIZE, 0, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
  return TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    Lock lk(KernelMutex());
    auto w = FindLocalLocked(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Already in the wanted state, so no WM_ENABLE is sent. As in ShowWindow, the return value is
    // the state before the call.
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    if (enable) w->style &= ~static_cast<DWORD>(WS_DISABLED);
    else w->style |= WS_DISABLED;
  }
  Notify(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND GetDlgItem(HWND parent, int id) {
  Lock lk(KernelMutex());
  auto p = FindLocalLocked(parent);
  if (!p) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Looks at direct children that belong to the parent's thread, in order of creation, so the
  // oldest wins when two share an id.
  for (HWND c : p->queue->windows) {
    auto cw = FindLocalLocked(c);
    if (cw && !cw->destroying && cw->parent == parent && cw->controlId == id) return c;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  return w ? static_cast<int>(w->controlId) : 0;
}

HWND GetParent(HWND hwnd) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A parent that has since been removed is reported as none, not as a stale handle.
  return w->parent && FindLocalLocked(w->parent) ? w->parent : nullptr;
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  SetLastError(ERROR_SUCCESS);  // lets callers tell a previous 0 from a failure
  LONG_PTR old;
  switch (index) {
    case GWL_WNDPROC:
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->proc);
      // Later messages use the new procedure; one already running is not affected, since callers
      // copy the pointer under the mutex before they call it.
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWL_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    case GWL_ID:
      old = w->controlId;
      w->controlId = value;
      return old;
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(w->style);
      // Visibility is kept in a separate flag, so changing WS_VISIBLE here neither shows nor hides
      // the window. WS_DISABLED is read from the style and takes effect at once, without
      // WM_ENABLE.
      w->style = static_cast<DWORD>(value);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      return old;
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_USERDATA: return w->userData;
    case GWL_ID: return w->controlId;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

int GetWindowTextW(HWND hwnd, char16_t* buf, int cap) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!buf || cap <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // An edit window is asked by message instead of reading the stored title. The mutex must be
  // released first because the send takes it again.
  if (w->isEdit) {
    lk.unlock();
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(cap), reinterpret_cast<LPARAM>(buf)));
  }
  // The capacity includes the terminator: with 4, the title Hello is cut to Hel and 3 is returned.
  size_t n = std::min(w->title.size(), static_cast<size_t>(cap - 1));
  std::copy_n(w->title.data(), n, buf);
  buf[n] = 0;
  return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND hwnd) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->isEdit) {
    lk.unlock();
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
  }
  return static_cast<int>(w->title.size());
}

BOOL SetWindowTextW(HWND hwnd, const char16_t* text) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->isEdit) {
    lk.unlock();
    return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) ? TRUE : FALSE;
  }
  w->title = text ? text : u"";
  return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  Lock lk(KernelMutex());
  auto w = FindLocalLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId) *processId = static_cast<DWORD>(getpid());
  return w->queue->threadId;
}

HWND SetFocus(HWND hwnd) {
  HWND old;
  {
    Lock lk(KernelMutex());
    if (hwnd && !FindLocalLocked(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    old = St().focus;
    // A recorded window that no longer exists is treated as no focus, so no message is sent to it.
    if (old && !FindLocalLocked(old)) old = nullptr;
    if (old == hwnd) return old;
    St().focus = hwnd;
  }
  // The focus is already switched when the messages go out, so GetFocus called inside either
  // handler gives the new window. The one losing it is told first, and a null handle on either
  // side is skipped.
  Notify(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  Notify(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  Lock lk(KernelMutex());
  HWND f = St().focus;
  return f && FindLocalLocked(f) ? f : nullptr;
}

HWND SetActiveWindow(HWND hwnd) {
  HWND old;
  {
    Lock lk(KernelMutex());
    if (hwnd && !FindLocalLocked(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    old = St().active;
    if (old && !FindLocalLocked(old)) old = nullptr;
    if (old == hwnd) return old;
    St().active = hwnd;
  }
  // Same order as in SetFocus: state first, then the old window, then the new one, with the mutex
  // released.
  Notify(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  Notify(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  return old;
}

HWND GetActiveWindow() {
  Lock lk(KernelMutex());
  HWND a = St().active;
  return a && FindLocalLocked(a) ? a : nullptr;
}

LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    // Clearing the update rectangle matters: while it is not empty, retrieval would generate
    // WM_PAINT again and again.
    case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
    default: return 0;
  }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return proc(hwnd, msg, wParam, lParam);
}

// A null class or title matches any. Among several matches the window created first is returned,
// the opposite choice to ShownTopLevel.
HWND ceplat::internal::FindLocalWindow(const char16_t* className, const char16_t* title) {
  Lock lk(KernelMutex());
  std::shared_ptr<Window> best;
  for (Slot& slot : St().slots) {
    auto& w = slot.window;
    if (!w || w->remote || w->destroying) continue;
    if (className && w->className != className) continue;
    if (title && w->title != title) continue;
    if (!best || w->seq < best->seq) best = w;
  }
  return best ? best->self : nullptr;
}

HWND FindWindowW(const char16_t* className, const char16_t* title) {
  if (HWND local = FindLocalWindow(className, title)) return local;
  std::string path;
  if (!FindEndpoint(className, title, &path)) return nullptr;
  // The endpoint found may belong to this process. Then the real window is returned, not a remote
  // entry that would send through the endpoint.
  if (HWND local = LocalWindowForEndpoint(path)) return local;
  return RemoteWindowHandle(path);
}

HWND ceplat::WindowFromHandleNumber(long long number) {
  if (number <= 0) return nullptr;
  // A number known to this process is settled here: if its window is gone the result is null, and
  // peers are not searched.
  if (HWND local = LocalWindowForNumber(number)) return IsWindow(local) ? local : nullptr;
  std::string path;
  if (!FindEndpointByNumber(number, &path)) return nullptr;
  if (HWND local = LocalWindowForEndpoint(path)) return local;
  return RemoteWindowHandle(path);
}

// ---- posting and sending ----------------------------------------------------------

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return PostCore(hwnd, msg, wParam, lParam); }

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    Lock lk(KernelMutex());
    auto it = St().queues.find(threadId);
    // The target thread must already have a queue; posting does not create one for it. The message
    // carries no window, so a retrieval filtered by window passes over it.
    if (it == St().queues.end() || it->second->dead) {
      SetLastError(ERROR_INVALID_THREAD_ID);
      return FALSE;
    }
    it->second->posted.push_back(MSG{nullptr, msg, wParam, lParam, GetTickCount(), St().lastPen});
  }
  Notify();
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  {
    Lock lk(KernelMutex());
    Queue& q = EnsureQueueLocked();
    // A second call before WM_QUIT is retrieved only replaces the exit code, so one quit message
    // comes out.
    q.quit = true;
    q.quitCode = exitCode;
  }
  Notify();
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool ok;
  return SendCore(hwnd, msg, wParam, lParam, INFINITE, SMTO_NORMAL, &ok);
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            DWORD_PTR* result) {
  bool ok;
  LRESULT r = SendCore(hwnd, msg, wParam, lParam, timeout, flags, &ok);
  // A null result pointer is allowed. On failure the result is set to 0, and the return value
  // tells that apart from a real answer of 0.
  if (result) *result = ok ? static_cast<DWORD_PTR>(r) : 0;
  return ok ? TRUE : FALSE;
}

// ---- retrieval ----------------------------------------------------------------

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  Lock lk(KernelMutex());
  if (hwnd && !FindLocalLocked(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  Queue& q = EnsureQueueLocked();
  bool released = false;
  int uiCount = 0;
  const bool host = HostActiveOnThisThread();
  for (;;) {
    // Refreshed on each pass; HungLocked measures from this time.
    q.lastPump = std::chrono::steady_clock::now();
    // Sent messages are handled until none is left before anything is returned, which gives them
    // their place at the front of the order.
    if (HandleOneSentLocked(lk)) continue;
    if (host) {
      // HostPump runs with the mutex released, as PeekMessageW also calls it; input it brings can
      // then be found by TakeLocked right below.
      lk.unlock();
      HostPump();
      lk.lock();
    }
    if (TakeLocked(q, hwnd, filterMin, filterMax, true, msg)) break;
    if (!released) {
      // Blocking: let workers take the UI lock meanwhile.
      lk.unlock();
      uiCount = UiReleaseAll();
      released = true;
      lk.lock();
      // Go round once more before sleeping: the mutex was free for a moment, and a message that
      // arrived then has already sent its wake-up.
      continue;
    }
    // Sleep no longer than the next timer allows, because timers are noticed by looking at the
    // table and do not signal the condition variable.
    long long toTimer = MsUntilNextTimerLocked();
    // The desktop's events do not wake the queue: look at them every 10 ms.
    if (host && (toTimer < 0 || toTimer > 10)) toTimer = 10;
    if (toTimer >= 0) KernelCv().wait_for(lk, std::chrono::milliseconds(toTimer));
    else KernelCv().wait(lk);
  }
  lk.unlock();
  // Taken back only after the kernel mutex is released, the same order as in SendCore.
  if (released) UiRestore(uiCount);
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (HostActiveOnThisThread()) HostPump();
  Lock lk(KernelMutex());
  Queue& q = EnsureQueueLocked();
  q.lastPump = std::chrono::steady_clock::now();
  // Answers all waiting sent messages even when the filter matches nothing, so polling with
  // PeekMessageW also keeps senders from waiting.
  while (HandleOneSentLocked(lk)) {
  }
  return TakeLocked(q, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0, msg) ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // lParam names a timer procedure. It is called only when it is the procedure
    // of a live timer with this window and id: a posted WM_TIMER cannot make the
    // dispatch jump to an arbitrary address.
    TIMERPROC proc = nullptr;
    {
      Lock lk(KernelMutex());
      std::shared_ptr<Queue> q;
      if (msg->hwnd) {
        auto w = FindLocalLocked(msg->hwnd);
        if (w) q = w->queue;
      } else {
        q = t_queue.queue;
      }
      if (q) {
        for (const Timer& t : q->timers)
          if (t.hwnd == msg->hwnd && t.id == msg->wParam && reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
            proc = t.proc;
      }
    }
    // A timer that was removed after its message was retrieved ends here too, without a call.
    if (!proc) return 0;
    ceplat::UiLockGuard ui;
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    AfterDispatch(msg->hwnd);
    return 0;
  }
  if (!msg->hwnd) return 0;  // thread messages have no window procedure
  WNDPROC proc;
  {
    Lock lk(KernelMutex());
    auto w = FindLocalLocked(msg->hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    const bool input = (msg->message >= WM_KEYDOWN && msg->message <= WM_CHAR) ||
                       (msg->message >= WM_IME_STARTCOMPOSITION && msg->message <= WM_IME_COMPOSITION) ||
                       (msg->message >= WM_MOUSEMOVE && msg->message <= WM_LBUTTONUP);
    // The check is made at dispatch, so input queued before the window was disabled is dropped as
    // well. Other messages still reach it.
    if (input && (w->style & WS_DISABLED)) return 0;  // a disabled window takes no input
    proc = w->proc;
  }
  // Taken after the kernel mutex is released and held through AfterDispatch, so workers that need
  // the UI lock wait until the drawing is finished.
  ceplat::UiLockGuard ui;
  LRESULT r = proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  AfterDispatch(msg->hwnd);
  return r;
}

// Characters arrive as WM_CHAR from text input already; there is nothing to translate.
BOOL TranslateMessage(const MSG* msg) { return FALSE; }

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask) {
  {
    Lock lk(KernelMutex());
    // The thread needs a queue before the wait, or messages posted to its id would be refused and
    // could not end the wait.
    EnsureQueueLocked();
  }
  return WaitCore(count, handles, waitAll != FALSE, milliseconds, true);
}

namespace ceplat {

bool GetWindowSurface(HWND hwnd, SurfaceView* out) {
  auto s = internal::WindowSurface(hwnd);
  if (!s || !out) return false;
  *out = SurfaceView{s->bits.data(), s->width, s->height, s->stride};
  return true;
}

}  // namespace ceplat

// ---- message box --------------------------------------------------------------

// Headless: the text goes to the log and the box is answered OK at once.
int MessageBoxW(HWND hwnd, const char16_t* text, const char16_t* caption, UINT type) {
  int answer = IDOK;
  // If the host shows the box itself, its answer is returned and nothing is logged.
  if (HostMessageBox(text, caption, type, &answer)) return answer;
  ceplat::ConsoleSend(ceplat::FormatString(u"[msgbox] %s\n", text ? text : u"").c_str());
  return IDOK;
}
