// The state of the windows and message queues that the window files share: the
// window table, the queues of the threads, and the lookups done under the kernel
// mutex (Internal.h). Not installed, not for callers outside Window.cpp and its parts.
#pragma once
#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ceplat/Window.h"
#include "platform/src/Internal.h"

namespace ceplat::internal::wnd {

using Lock = std::unique_lock<std::mutex>;

// A message sent from another thread, waiting for the owner to handle it.
struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool done = false;
  bool failed = false;  // the window or its thread went away before handling
  LRESULT result = 0;
};

struct Timer {
  HWND hwnd;  // null: a thread timer
  UINT_PTR id;
  UINT interval;
  TIMERPROC proc;
  DWORD due;
  uint64_t seq;  // creation order, for timers due at the same tick
};

// An input message with the key and pen state as of its injection.
struct QueuedInput {
  MSG msg;
  std::bitset<256> keys;
};

struct Queue {
  DWORD threadId = 0;
  bool dead = false;
  std::deque<std::shared_ptr<SentMessage>> sent;
  std::deque<MSG> posted;
  std::deque<QueuedInput> input;
  std::bitset<256> keys;  // the key state as of the last input message the thread took
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  std::vector<HWND> windows;  // in creation order
  std::chrono::steady_clock::time_point lastPump = std::chrono::steady_clock::now();
};

struct Window {
  HWND self = nullptr;
  bool remote = false;
  std::string endpointPath;  // remote windows
  std::u16string className;
  std::u16string title;
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
  LONG_PTR controlId = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  bool isEdit = false;  // the built-in "edit" class
  int x = 0, y = 0, width = 0, height = 0;
  HWND parent = nullptr;
  std::shared_ptr<Queue> queue;
  bool visible = false;
  bool destroying = false;
  bool hasUpdate = false;
  bool erase = false;
  RECT update{};
  std::shared_ptr<Surface> surface;  // top-level windows
  uint64_t seq = 0;
};

// HWND value: generation (15 bits) << 16 | slot index + 1 (16 bits); fits in 31 bits.
constexpr uint32_t kMaxSlots = 0xFFFE;
constexpr uint16_t kGenMask = 0x7FFF;

struct Slot {
  uint16_t generation = 1;
  std::shared_ptr<Window> window;
};

struct State {
  std::vector<Slot> slots;
  std::deque<uint32_t> freeSlots;  // oldest freed first
  std::map<DWORD, std::shared_ptr<Queue>> queues;
  std::map<std::u16string, WNDPROC> classes;
  HWND focus = nullptr;
  HWND active = nullptr;
  uint64_t nextWindowSeq = 1;
  uint64_t nextTimerSeq = 1;
  UINT_PTR nextThreadTimerId = 1;
  bool penDown = false;
  POINT lastPen{};
  HWND penWindow = nullptr;  // the window that got the pen press: moves and the release go there
  std::bitset<256> keys;     // as of the latest injected event
};

State& St();

// Thread end: pending sends fail, the thread's windows are removed without calling
// their procedures, timers end.
void Retire(std::shared_ptr<Queue> q);

// The calling thread's queue. Its destructor runs at thread exit (for threads not
// made by CreateThread, which retires the queue itself before signalling).
struct QueueHolder {
  std::shared_ptr<Queue> queue;
  ~QueueHolder() {
    if (queue) Retire(std::move(queue));
  }
};
extern thread_local QueueHolder t_queue;

// The caller's queue, made at its first use (kernel mutex held).
Queue& EnsureQueueLocked();
// The window of a handle, a peer's too; null for a stale or foreign handle.
std::shared_ptr<Window> FindLocked(HWND h);
// A live window of this process (not a peer's).
std::shared_ptr<Window> FindLocalLocked(HWND h);
// Whether the window and every parent of it are visible.
bool VisibleLocked(const Window& w);
// Wakes every wait on the kernel condition.
void Notify();

inline bool EmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

inline RECT ClientRectOf(const Window& w) { return RECT{0, 0, w.width, w.height}; }

inline RECT Intersect(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

inline RECT Union(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

}  // namespace ceplat::internal::wnd
