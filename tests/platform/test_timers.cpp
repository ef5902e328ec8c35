// Timers and GetTickCount on the virtual clock.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "ceplat/System.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "tests/support/TestEnv.h"

namespace {

using Fired = std::vector<std::pair<DWORD, UINT_PTR>>;  // (tick, timer id)
// Points at the running fixture's list, since the callbacks have no parameter for it. While it is
// null they record nothing.
Fired* g_fired = nullptr;
// The window that TimerProcedure expects to be called with; null for timers without a window.
HWND g_procWindow = nullptr;

// Records the tick at which the message is handled, which may be later than the tick at which the
// timer was due. For WM_TIMER, wParam holds the timer id.
LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_TIMER && g_fired) g_fired->emplace_back(GetTickCount(), w);
  return DefWindowProcW(h, m, w, l);
}

// Runs when a timer set with this procedure is dispatched. Besides recording the timer it checks
// the calling rules: the time passed is the current tick, and the UI lock is held.
void TimerProcedure(HWND h, UINT m, UINT_PTR id, DWORD time) {
  EXPECT_EQ(h, g_procWindow);
  EXPECT_EQ(m, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(time, GetTickCount());
  EXPECT_TRUE(ceplat::UiLockHeldByMe());
  if (g_fired) g_fired->emplace_back(time, id);
}

class Timers : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"TimerWindow";
    RegisterClassW(&wc);
    g_fired = &fired_;
  }
  // The window is destroyed while the list can still be written to; only then is the pointer
  // cleared. Going back to the real clock keeps virtual time out of later tests.
  void TearDown() override {
    if (hwnd_) DestroyWindow(hwnd_);
    g_fired = nullptr;
    ceplat::UseRealClock();
  }
  HWND Window() {
    hwnd_ = CreateWindowExW(0, u"TimerWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_procWindow = hwnd_;
    return hwnd_;
  }
  // Sets the four timers of the device's main screen.
  void SetScreenTimers(HWND h) {
    ASSERT_EQ(SetTimer(h, 700001, 250, nullptr), 700001u);
    // The only one of the four with a procedure; the others arrive at RecordingProc as messages.
    ASSERT_EQ(SetTimer(h, 700100, 100, TimerProcedure), 700100u);
    ASSERT_EQ(SetTimer(h, 710000, 3000, nullptr), 710000u);
    ASSERT_EQ(SetTimer(h, 1, 1000, nullptr), 1u);
  }
  // Empties the queue without blocking. On the virtual clock no time passes meanwhile, so no
  // further timer can come due and the loop ends.
  void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }

  TestEnv env_;
  Fired fired_;
  HWND hwnd_ = nullptr;
};

TEST_F(Timers, VirtualTickCountMovesOnlyWhenAdvanced) {
  ceplat::UseVirtualClock(5);
  EXPECT_EQ(GetTickCount(), 5u);
  ceplat::AdvanceClock(10);
  EXPECT_EQ(GetTickCount(), 15u);
  // 0xFFFFFFF0 + 0x20 is 0x100000010, and the low 32 bits are 0x10.
  ceplat::UseVirtualClock(0xFFFFFFF0u);
  ceplat::AdvanceClock(0x20);
  EXPECT_EQ(GetTickCount(), 0x10u) << "32-bit wrap";
}

TEST_F(Timers, FireInOrderOfDueTimeThenCreation) {
  ceplat::UseVirtualClock(0);
  HWND h = Window();
  SetScreenTimers(h);
  for (DWORD t = 50; t <= 6000; t += 50) {
    ceplat::AdvanceClock(50);
    Pump();
  }
  // Every interval is a multiple of the step, so each timer is retrieved exactly
  // at its due tick; ties come out in creation order.
  const std::pair<UINT_PTR, DWORD> created[] = {{700001, 250}, {700100, 100}, {710000, 3000}, {1, 1000}};
  // The list is built by tick and, within a tick, in creation order. At 500, for instance, 700001
  // comes before 700100, although the latter has the shorter interval.
  Fired expected;
  for (DWORD t = 50; t <= 6000; t += 50)
    for (const auto& [id, interval] : created)
      if (t % interval == 0) expected.emplace_back(t, id);
  EXPECT_EQ(fired_, expected);
}

TEST_F(Timers, OneMessagePerTimerAfterALongUnpumpedStretch) {
  ceplat::UseVirtualClock(1000);
  HWND h = Window();
  SetScreenTimers(h);
  ceplat::AdvanceClock(1000);
  Pump();
  // In order of due time: 700100 (1100), 700001 (1250), 1 (2000); 710000 not due.
  EXPECT_EQ(fired_, (Fired{{2000, 700100}, {2000, 700001}, {2000, 1}}));
  // No catch-up burst: the next ones are a full interval after the retrieval.
  fired_.clear();
  // Timer 700100 was retrieved at 2000, so it is due at 2100. At 2099 nothing may fire, and one
  // more millisecond brings it.
  ceplat::AdvanceClock(99);
  Pump();
  EXPECT_TRUE(fired_.empty());
  ceplat::AdvanceClock(1);
  Pump();
  EXPECT_EQ(fired_, (Fired{{2100, 700100}}));
}

TEST_F(Timers, ATimerAcrossTheWrapFires) {
  ceplat::UseVirtualClock(0xFFFFFF00u);
  HWND h = Window();
  // 256 ms remain until the counter wraps to 0, so the timer is due at 500 - 256 = 244. A plain
  // comparison of tick values would see the due time as already past.
  ASSERT_TRUE(SetTimer(h, 7, 500, nullptr));
  ceplat::AdvanceClock(0x100);  // tick 0: 256 ms in, not yet due
  Pump();
  EXPECT_TRUE(fired_.empty());
  ceplat::AdvanceClock(243);
  Pump();
  EXPECT_TRUE(fired_.empty());
  ceplat::AdvanceClock(1);
  Pump();
  EXPECT_EQ(fired_, (Fired{{244, 7}}));
}

TEST_F(Timers, SettingAgainRestartsAndKillStops) {
  ceplat::UseVirtualClock(0);
  HWND h = Window();
  ASSERT_TRUE(SetTimer(h, 3, 100, nullptr));
  ceplat::AdvanceClock(80);
  ASSERT_TRUE(SetTimer(h, 3, 100, nullptr));  // due again at 180
  // The clock is at 160, beyond the first due time of 100, so silence here proves that the second
  // SetTimer restarted the interval.
  ceplat::AdvanceClock(80);
  Pump();
  EXPECT_TRUE(fired_.empty());
  ceplat::AdvanceClock(20);
  Pump();
  EXPECT_EQ(fired_, (Fired{{180, 3}}));
  ASSERT_TRUE(KillTimer(h, 3));
  // Killing a timer that is gone reports failure.
  EXPECT_FALSE(KillTimer(h, 3));
  ceplat::AdvanceClock(1000);
  Pump();
  EXPECT_EQ(fired_.size(), 1u);
}

TEST_F(Timers, ThreadTimerWithoutAWindow) {
  ceplat::UseVirtualClock(0);
  g_procWindow = nullptr;
  // Without a window the id is chosen by the call, so the test checks only that the two are
  // nonzero and different.
  UINT_PTR a = SetTimer(nullptr, 0, 40, TimerProcedure);
  UINT_PTR b = SetTimer(nullptr, 0, 40, TimerProcedure);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  ceplat::AdvanceClock(40);
  Pump();
  EXPECT_EQ(fired_, (Fired{{40, a}, {40, b}}));
  EXPECT_TRUE(KillTimer(nullptr, a));
  EXPECT_TRUE(KillTimer(nullptr, b));
}

// Adds 1000000 to the id, so a call that should not happen would show up as 1000004 for timer 4.
void NotATimerProcedure(HWND, UINT, UINT_PTR id, DWORD time) {
  if (g_fired) g_fired->emplace_back(time, id + 1000000);
}

TEST_F(Timers, DispatchCallsOnlyTheProcedureOfALiveTimer) {
  ceplat::UseVirtualClock(0);
  HWND h = Window();
  ASSERT_TRUE(SetTimer(h, 4, 100, TimerProcedure));
  // The procedure address travels in the message itself. It may be called only if a live timer has
  // both that id and that address.
  const MSG forged[] = {
      {h, WM_TIMER, 4, reinterpret_cast<LPARAM>(NotATimerProcedure), 0, {}},  // right timer, other address
      {h, WM_TIMER, 5, reinterpret_cast<LPARAM>(TimerProcedure), 0, {}},      // no such timer
  };
  for (const MSG& m : forged) DispatchMessageW(&m);
  // The same mismatch again, this time through the message queue instead of a direct dispatch.
  ASSERT_TRUE(PostMessageW(h, WM_TIMER, 4, reinterpret_cast<LPARAM>(NotATimerProcedure)));
  Pump();
  EXPECT_TRUE(fired_.empty());
  // The genuine timer must be unaffected by the rejected messages and fire once, on time.
  ceplat::AdvanceClock(100);
  Pump();
  EXPECT_EQ(fired_, (Fired{{100, 4}}));
}

TEST_F(Timers, AdvancingWakesAThreadBlockedInGetMessage) {
  ceplat::UseVirtualClock(0);
  std::promise<void> ready;
  std::promise<UINT_PTR> got;
  std::thread ui([&] {
    MSG m;
    // Under Win32 rules a first peek gives the thread its message queue; PM_NOREMOVE leaves the
    // queue as it was.
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    UINT_PTR id = SetTimer(nullptr, 0, 500, nullptr);
    // Signalled only after the timer is set at tick 0, so advancing by 500 makes it due whether or
    // not the thread has reached GetMessageW.
    ready.set_value();
    GetMessageW(&m, nullptr, 0, 0);
    // Timer ids are nonzero, so 0 can stand for a wrong message.
    got.set_value(m.message == WM_TIMER && m.wParam == id ? id : 0);
    KillTimer(nullptr, id);
  });
  ready.get_future().wait();
  ceplat::AdvanceClock(500);
  auto f = got.get_future();
  // The wait is bounded so that a missed wake-up is reported as a failure after ten seconds.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(f.get(), 0u);
  ui.join();
}

TEST_F(Timers, RealClockTimerComesDueWithoutBeingPoked) {
  HWND h = Window();
  // No virtual clock is chosen here, so GetMessageW has to wake by itself once 20 real
  // milliseconds have passed.
  ASSERT_TRUE(SetTimer(h, 8, 20, nullptr));
  MSG m;
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.wParam, 8u);
}

}  // namespace
