// The UI lock as the UI runtime relies on it: held by the UI thread around every
// procedure it runs for a window (dispatch, timer procedures, painting, messages
// sent by other threads, the edit control), and never a deadlock for a worker
// that holds it while it sends to the UI thread or changes the UI thread's timers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ceplat/Edit.h"
#include "ceplat/System.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "tests/support/TestEnv.h"

namespace {

std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>* g_handler = nullptr;

LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (g_handler && *g_handler) return (*g_handler)(h, m, w, l);
  return DefWindowProcW(h, m, w, l);
}

HWND MakeWindow(DWORD style = WS_VISIBLE) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.lpszClassName = u"UiLockTest";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"UiLockTest", u"ui", style, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
}

void Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

bool g_timerProcLocked = false;
void TimerProcedure(HWND, UINT, UINT_PTR, DWORD) { g_timerProcLocked = ceplat::UiLockHeldByMe(); }

TEST(UiLockHeld, AroundEveryProcedureTheUiThreadRuns) {
  TestEnv env;
  ceplat::UseVirtualClock(5000);
  std::vector<std::string> unlocked;
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> fn = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER || m == WM_TIMER || m == WM_PAINT || m == WM_APP || m == WM_LBUTTONDOWN || m == WM_CHAR ||
        m == WM_COMMAND) {
      if (!ceplat::UiLockHeldByMe()) unlocked.push_back(std::to_string(m));
    }
    if (m == WM_PAINT) ValidateRect(h, nullptr);
    return DefWindowProcW(h, m, w, l);
  };
  g_handler = &fn;
  HWND h = MakeWindow();
  Pump();                                               // the first paint
  PostMessageW(h, WM_USER, 0, 0);                       // posted
  ceplat::InjectPen(h, ceplat::PenAction::Down, 3, 3);  // input
  SetTimer(h, 1, 10, nullptr);                          // WM_TIMER
  SetTimer(h, 2, 10, TimerProcedure);                   // timer procedure
  ceplat::AdvanceClock(10);
  Pump();
  EXPECT_TRUE(g_timerProcLocked);
  InvalidateRect(h, nullptr, FALSE);
  UpdateWindow(h);  // painting outside the loop
  std::atomic<bool> sent{false};
  std::thread worker([h, &sent] {
    SendMessageW(h, WM_APP, 0, 0);  // sent from another thread
    sent = true;
  });
  while (!sent) {
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // handles the send
    std::this_thread::yield();
  }
  worker.join();
  HWND edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, h,
                              reinterpret_cast<void*>(static_cast<uintptr_t>(7)), nullptr, nullptr);
  ceplat::InjectText(edit, u"q");  // the edit control notifies the parent (WM_COMMAND)
  Pump();
  EXPECT_TRUE(unlocked.empty()) << "messages handled without the lock: " << unlocked.size();
  EXPECT_FALSE(ceplat::UiLockHeldByMe()) << "released after each procedure";
  DestroyWindow(h);
  g_handler = nullptr;
}

// A worker that holds the UI lock while it changes shared UI state, sets and kills
// the UI window's timers, sends to and posts to the UI thread — 1000 times, while
// the UI thread runs its loop and touches the same state.
TEST(UiLockWorker, HoldsTheLockWhileSendingAndSettingTimersWithoutDeadlock) {
  TestEnv env;
  ceplat::UseRealClock();
  constexpr int kRounds = 1000;
  int shared = 0;  // guarded by the UI lock only
  std::atomic<int> timerFires{0};
  std::atomic<bool> wrongThread{false};
  DWORD uiThread = GetCurrentThreadId();
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> fn = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (GetCurrentThreadId() != uiThread) wrongThread = true;
    switch (m) {
      case WM_USER: ++shared; return shared;
      case WM_USER + 4: ++shared; return 0;
      case WM_TIMER:
        ++timerFires;
        KillTimer(h, w);
        return 0;
      case WM_APP: PostQuitMessage(0); return 0;
      case WM_PAINT: ValidateRect(h, nullptr); return 0;
      default: return DefWindowProcW(h, m, w, l);
    }
  };
  g_handler = &fn;
  HWND h = MakeWindow();
  std::atomic<int> badResults{0};
  std::thread worker([&] {
    for (int i = 0; i < kRounds; ++i) {
      ceplat::UiLockGuard ui;
      int before = ++shared;
      SetTimer(h, 100 + (i % 4), 10, nullptr);  // the UI thread's timers
      if (i % 3 == 0) KillTimer(h, 100 + (i % 4));
      LRESULT r = SendMessageW(h, WM_USER, 0, 0);  // lets go of the lock for the wait only
      if (r <= before) ++badResults;
      if (!ceplat::UiLockHeldByMe()) ++badResults;
      PostMessageW(h, WM_USER + 4, 0, 0);
    }
    PostMessageW(h, WM_APP, 0, 0);
  });
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  worker.join();
  Pump();
  EXPECT_EQ(badResults.load(), 0);
  EXPECT_FALSE(wrongThread.load());
  EXPECT_EQ(shared, 3 * kRounds) << "every change counted once";
  DestroyWindow(h);
  g_handler = nullptr;
}

// The UI thread waits for a worker (join) while the worker, holding the UI lock,
// sends to it: the wait handles the send and gives the lock up meanwhile.
TEST(UiLockWorker, UiThreadWaitingOnAnEventServesTheLockedWorker) {
  TestEnv env;
  std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> fn = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER) return 42;
    return DefWindowProcW(h, m, w, l);
  };
  g_handler = &fn;
  HWND h = MakeWindow();
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LRESULT got = 0;
  ceplat::UiLock();  // the UI thread holds it, as inside a dispatch
  std::thread worker([&] {
    ceplat::UiLockGuard ui;
    got = SendMessageW(h, WM_USER, 0, 0);
    SetEvent(done);
  });
  EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(ceplat::UiLockHeldByMe()) << "restored after the wait";
  ceplat::UiUnlock();
  worker.join();
  EXPECT_EQ(got, 42);
  CloseHandle(done);
  DestroyWindow(h);
  g_handler = nullptr;
}

}  // namespace
