// Windows and message queues: retrieval order, cross-thread sends, painting,
// injected input, stale handles and the window object's own calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "ceplat/System.h"
#include "ceplat/Thread.h"
#include "ceplat/Window.h"
#include "tests/support/TestConsole.h"
#include "tests/support/TestEnv.h"

namespace {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// The window procedure of every test window: the handler travels as the
// WM_CREATE parameter and is kept in GWL_USERDATA.
LRESULT TestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The pointer is stored before the lookup below, so WM_CREATE itself already reaches the handler
  // and its answer can refuse the window. A message that comes earlier finds no handler and goes
  // to DefWindowProcW, as does each message of a window whose Handler is empty. The window keeps a
  // bare pointer, so the Handler object must outlive the messages it gets.
  if (m == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(h, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* fn = reinterpret_cast<Handler*>(GetWindowLongPtrW(h, GWL_USERDATA));
  if (fn && *fn) return (*fn)(h, m, w, l);
  return DefWindowProcW(h, m, w, l);
}

// Called for each new window, so every call after the first fails to register, and that one error
// is accepted. The function returns void because ASSERT_EQ can only be used in a void function.
void EnsureClass() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = TestProc;
  wc.lpszClassName = u"TestWindow";
  if (!RegisterClassW(&wc)) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  }
}

// With style 0 the window starts hidden. The painting, surface and size checks count on the 100 by
// 80 client area given here. The result is null when the handler answers WM_CREATE with -1.
HWND MakeWindow(Handler* fn, DWORD style = 0, const char16_t* title = u"test") {
  EnsureClass();
  return CreateWindowExW(0, u"TestWindow", title, style, 0, 0, 100, 80, nullptr, nullptr, nullptr, fn);
}

// Sent messages are handled inside PeekMessageW and do not come back as m. A handler that takes
// WM_PAINT itself must validate the window, otherwise the paint stays pending and this loop does
// not end.
void PumpAll() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// Runs SendMessageW on a worker that holds the UI lock and returns once the
// message is queued: SendMessageW lets go of the UI lock only after queuing.
class QueuedSend {
 public:
  // The promise makes sure the worker owns the UI lock before this thread asks for it. Without
  // that wait this thread could get the lock first and return with nothing queued. Since set_value
  // is called under the lock, the local promise also outlives the worker's use of it.
  QueuedSend(HWND h, UINT msg, WPARAM wp = 0) {
    std::promise<void> locked;
    auto f = locked.get_future();
    worker_ = std::thread([this, h, msg, wp, &locked] {
      ceplat::UiLock();
      locked.set_value();
      result_ = SendMessageW(h, msg, wp, 0);
      ceplat::UiUnlock();
    });
    f.wait();
    ceplat::UiLock();  // free once the send is queued
    ceplat::UiUnlock();
  }
  // Covers a test that leaves early without calling Result, since destroying a joinable
  // std::thread ends the program.
  ~QueuedSend() {
    if (worker_.joinable()) worker_.join();
  }
  // Blocks until the send is over, so the window's thread must first have pumped, destroyed the
  // window or ended. Call it once: a second join on the same thread throws.
  LRESULT Result() {
    worker_.join();
    return result_;
  }

 private:
  std::thread worker_;
  // Differs from the 0 of a failed send and from the handlers' answers, so a result that was not
  // written shows up.
  LRESULT result_ = -99;
};

// The messages are made in nearly the reverse of the order they must come out in: the timer falls
// due first and the send is queued last. The pending paint comes from creating the window visible.
TEST(Messages, RetrievalOrderSentPostedInputPaintTimer) {
  TestEnv env;
  ceplat::UseVirtualClock(1000);
  std::vector<UINT> seen;
  Handler fn = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // WM_PAINT is below WM_USER and is not named here, so it is recorded once, in the branch
    // below. Other messages, such as those of window creation, are left out to keep the expected
    // list exact.
    if (m >= WM_USER || m == WM_KEYDOWN || m == WM_TIMER) seen.push_back(m);
    if (m == WM_PAINT) {
      seen.push_back(m);
      ValidateRect(h, nullptr);
    }
    return m == WM_USER + 4 ? 55 : 0;
  };
  HWND h = MakeWindow(&fn, WS_VISIBLE);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(SetTimer(h, 9, 100, nullptr));
  // The virtual clock goes from 1000 to 1100, which makes the 100 ms timer due without any real
  // waiting.
  ceplat::AdvanceClock(100);
  ceplat::InjectKey(h, VK_SPACE, true);
  ASSERT_TRUE(PostMessageW(h, WM_USER + 2, 0, 0));
  QueuedSend send(h, WM_USER + 4);
  PumpAll();
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 4, WM_USER + 2, WM_KEYDOWN, WM_PAINT, WM_TIMER}));
  EXPECT_EQ(send.Result(), 55);
}

TEST(Messages, PeekNoRemoveLeavesAPressQueued) {
  TestEnv env;
  Handler fn;
  HWND h = MakeWindow(&fn);
  ASSERT_TRUE(PostMessageW(h, WM_USER, 1, 2));
  ceplat::InjectPen(h, ceplat::PenAction::Down, 5, 6);
  MSG m{};
  // The second round must find the same press again, which shows that PM_NOREMOVE took nothing
  // from the queue.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_LBUTTONDOWN, WM_LBUTTONUP, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONDOWN)) << "the range skips the posted WM_USER";
    EXPECT_EQ(m.hwnd, h);
    EXPECT_EQ(m.wParam, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(m.lParam, MAKELPARAM(5, 6));
  }
  ASSERT_TRUE(PeekMessageW(&m, h, WM_LBUTTONDOWN, WM_LBUTTONUP, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_LBUTTONDOWN));
  // With the press removed the range is empty, while the WM_USER posted before it is still there
  // for the unfiltered call that follows.
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_LBUTTONDOWN, WM_LBUTTONUP, PM_REMOVE));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  // Lift the pen and take its message back out: the window's handler ends with this test.
  ceplat::InjectPen(h, ceplat::PenAction::Up, 5, 6);
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

TEST(Painting, InvalidationsCoalesceIntoOnePaintWithTheUnion) {
  TestEnv env;
  std::vector<RECT> painted;
  Handler fn = [&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
    // BeginPaint supplies the combined rectangle and validates the window, so one pass of the pump
    // records one entry per paint.
    if (m != WM_PAINT) return 0;
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(h, &ps);
    EXPECT_NE(dc, nullptr);
    painted.push_back(ps.rcPaint);
    if (dc) EndPaint(h, &ps);
    return 0;
  };
  HWND h = MakeWindow(&fn, WS_VISIBLE);
  ValidateRect(h, nullptr);  // the first show's full repaint is not under test
  // The union takes the smallest left and top and the largest right and bottom: left 0 from the
  // third part, top 5 and right 60 from the second, bottom 40 from the third.
  const RECT parts[] = {{10, 10, 20, 20}, {50, 5, 60, 15}, {0, 30, 5, 40}};
  for (const RECT& r : parts) ASSERT_TRUE(InvalidateRect(h, &r, FALSE));
  RECT outside{200, 200, 300, 300};  // clipped to the client area: nothing
  ASSERT_TRUE(InvalidateRect(h, &outside, FALSE));
  RECT update{};
  ASSERT_TRUE(GetUpdateRect(h, &update, FALSE));
  PumpAll();
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].left, 0);
  EXPECT_EQ(painted[0].top, 5);
  EXPECT_EQ(painted[0].right, 60);
  EXPECT_EQ(painted[0].bottom, 40);
  EXPECT_FALSE(GetUpdateRect(h, &update, FALSE));

  // A hidden window gets no WM_PAINT until it is shown.
  ShowWindow(h, SW_HIDE);
  // A null rectangle marks the whole client area, which is why the paint after the show must reach
  // 100 by 80.
  InvalidateRect(h, nullptr, FALSE);
  PumpAll();
  EXPECT_EQ(painted.size(), 1u);
  ShowWindow(h, SW_SHOW);
  PumpAll();
  ASSERT_EQ(painted.size(), 2u);
  EXPECT_EQ(painted[1].right, 100);
  EXPECT_EQ(painted[1].bottom, 80);
}

// The pending area is one rectangle, so validating can shrink it only when the rest is still a
// rectangle. Starting from {10, 10, 50, 40}, a full-width band down to y = 20 moves the top to 20,
// while a hole in the middle changes nothing. Repainting too much is accepted, losing an invalid
// part is not.
TEST(Painting, PartialValidationNeverLosesAnInvalidPart) {
  TestEnv env;
  Handler fn;
  HWND h = MakeWindow(&fn, WS_VISIBLE);
  const struct {
    RECT validate;
    RECT expect;  // left == right: nothing left to paint
  } cases[] = {
      {{0, 0, 100, 20}, {10, 20, 50, 40}},   // a full-width band off the top
      {{0, 30, 100, 80}, {10, 10, 50, 30}},  // off the bottom
      {{0, 0, 30, 80}, {30, 10, 50, 40}},    // a full-height band off the left
      {{20, 20, 30, 30}, {10, 10, 50, 40}},  // a hole: the rectangle stays
      {{0, 0, 100, 80}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left, because invalidating adds to the pending area rather
    // than replacing it.
    ValidateRect(h, nullptr);
    RECT start{10, 10, 50, 40};
    InvalidateRect(h, &start, FALSE);
    ValidateRect(h, &c.validate);
    RECT u{};
    BOOL pending = GetUpdateRect(h, &u, FALSE);
    EXPECT_EQ(pending != FALSE, c.expect.left != c.expect.right);
    EXPECT_EQ(u.left, c.expect.left);
    EXPECT_EQ(u.top, c.expect.top);
    EXPECT_EQ(u.right, c.expect.right);
    EXPECT_EQ(u.bottom, c.expect.bottom);
  }
}

// The worker sends 20 and the procedure answers 20 * 2 + 1 = 41, which travels back as the
// worker's exit code. This thread runs no message loop: the procedure has to be called from inside
// WaitForSingleObject.
TEST(Sending, WorkerGetsTheWindowProcedureResult) {
  TestEnv env;
  DWORD owner = GetCurrentThreadId();
  Handler fn = [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m != WM_USER + 3) return 0;
    EXPECT_EQ(GetCurrentThreadId(), owner) << "handled on the window's thread";
    EXPECT_TRUE(ceplat::UiLockHeldByMe());
    return static_cast<LRESULT>(w * 2 + 1);
  };
  HWND h = MakeWindow(&fn);
  HANDLE t = CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD { return static_cast<DWORD>(SendMessageW(static_cast<HWND>(p), WM_USER + 3, 20, 0)); }, h, 0,
      nullptr);
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0) << "the wait handles the send";
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 41u);
  CloseHandle(t);
}

// Shared by the test, its handler and the worker. The handle is filled in after the window is
// made, and the worker starts only from WM_APP, posted after that, so it reads a finished struct.
struct JoinCase {
  HWND hwnd;
  bool workerHoldsUiLock;
};

// In the locked variant the worker can enter the guard only after the joining thread has let go of
// the UI lock. SendMessageW must then release it again, or the window procedure could not run.
DWORD SendFromWorker(void* param) {
  auto* c = static_cast<JoinCase*>(param);
  if (c->workerHoldsUiLock) {
    ceplat::UiLockGuard ui;
    return static_cast<DWORD>(SendMessageW(c->hwnd, WM_USER + 5, 0, 0));
  }
  return static_cast<DWORD>(SendMessageW(c->hwnd, WM_USER + 5, 0, 0));
}

TEST(Sending, UiThreadJoinsAWorkerBlockedInSend) {
  TestEnv env;
  for (bool holds : {false, true}) {
    SCOPED_TRACE(holds ? "worker holds the UI lock" : "worker without the UI lock");
    JoinCase c{nullptr, holds};
    DWORD joinResult = 0, exitCode = 0;
    bool lockedAfterJoin = false;
    Handler fn = [&](HWND h, UINT m, WPARAM, LPARAM) -> LRESULT {
      // This answer is given in a nested call, while the WM_APP branch below is still inside its
      // wait.
      if (m == WM_USER + 5) return 77;
      if (m != WM_APP) return 0;
      EXPECT_TRUE(ceplat::UiLockHeldByMe());
      HANDLE t = CreateThread(nullptr, 0, SendFromWorker, &c, 0, nullptr);
      // The handler enters this wait holding the UI lock. The wait has to give the lock up and
      // also handle the worker's send; without either, both threads would stand still until the 5
      // seconds run out.
      joinResult = WaitForSingleObject(t, 5000);
      lockedAfterJoin = ceplat::UiLockHeldByMe();
      GetExitCodeThread(t, &exitCode);
      CloseHandle(t);
      PostQuitMessage(0);
      return 0;
    };
    c.hwnd = MakeWindow(&fn);
    ASSERT_TRUE(PostMessageW(c.hwnd, WM_APP, 0, 0));
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    EXPECT_EQ(joinResult, WAIT_OBJECT_0);
    EXPECT_EQ(exitCode, 77u);
    EXPECT_TRUE(lockedAfterJoin) << "the wait restores the UI lock";
    // The lock belongs to the time inside the window procedure. Once the loop has ended, this
    // thread no longer holds it.
    EXPECT_FALSE(ceplat::UiLockHeldByMe());
    DestroyWindow(c.hwnd);
  }
}

// Each thread is blocked in a send while the other sends to it, so a waiting send must itself
// handle incoming sends. The value 5 goes to the other thread, comes back here as 5 + 100 = 105,
// and returns with 1 added as 106.
TEST(Sending, MutualSendsBetweenTwoThreadsComplete) {
  TestEnv env;
  Handler mainFn = [](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT { return m == WM_USER ? w + 100 : 0; };
  HWND mainWnd = MakeWindow(&mainFn);
  std::promise<HWND> otherWnd;
  std::thread other([&] {
    Handler fn = [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
      if (m == WM_USER + 4) {
        LRESULT r = SendMessageW(mainWnd, WM_USER, w, 0);  // main is itself waiting in a send to us
        PostQuitMessage(0);
        return r + 1;
      }
      return 0;
    };
    HWND h = MakeWindow(&fn);
    otherWnd.set_value(h);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    DestroyWindow(h);
  });
  HWND h = otherWnd.get_future().get();
  EXPECT_EQ(SendMessageW(h, WM_USER + 4, 5, 0), 106);
  other.join();
}

TEST(Sending, FailsWhenTheWindowIsDestroyedFirst) {
  TestEnv env;
  bool reached = false;
  Handler fn = [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_USER + 7) reached = true;
    // A non-zero answer lets the 0 of a failed send be told apart from a handled one. WM_CREATE
    // gets it too, and only -1 would refuse the window.
    return 1;
  };
  HWND h = MakeWindow(&fn);
  QueuedSend send(h, WM_USER + 7);
  ASSERT_TRUE(DestroyWindow(h));
  EXPECT_EQ(send.Result(), 0);
  PumpAll();
  EXPECT_FALSE(reached);
}

// The order matters: the send is queued first and the owner is released afterwards, so the sender
// is already waiting when the thread ends. The result must be 0, not the handler's 1.
TEST(Sending, FailsWhenTheOwnerThreadEndsFirst) {
  TestEnv env;
  std::promise<HWND> made;
  std::promise<void> end;
  std::thread owner([&] {
    Handler fn = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 1; };
    made.set_value(MakeWindow(&fn));
    end.get_future().wait();  // ends without ever pumping
  });
  HWND h = made.get_future().get();
  QueuedSend send(h, WM_USER);
  end.set_value();
  EXPECT_EQ(send.Result(), 0);
  owner.join();
  EXPECT_FALSE(IsWindow(h)) << "the thread's windows go with it";
  EXPECT_FALSE(PostMessageW(h, WM_USER, 0, 0));
}

// The owner stays parked until pump is set, so the 30 ms send cannot be answered. The later
// WM_USER + 4 is queued behind it and also ends the loop. Had the abandoned WM_USER remained, it
// would have been handled first and the counter would not be 0.
TEST(Sending, TimeoutGivesUpAndTheMessageIsNotHandledLater) {
  TestEnv env;
  std::promise<HWND> made;
  std::promise<void> pump;
  std::atomic<int> handled{0};
  std::thread owner([&] {
    Handler fn = [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
      if (m == WM_USER) ++handled;
      if (m == WM_USER + 4) PostQuitMessage(0);
      return 1;
    };
    HWND h = MakeWindow(&fn);
    made.set_value(h);
    pump.get_future().wait();
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    DestroyWindow(h);
  });
  HWND h = made.get_future().get();
  // Starts at a value neither send produces, so the check below proves that a timeout writes 0.
  DWORD_PTR result = 5;
  SetLastError(0);
  EXPECT_FALSE(SendMessageTimeoutW(h, WM_USER, 0, 0, SMTO_NORMAL, 30, &result));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(result, 0u);
  pump.set_value();
  EXPECT_TRUE(SendMessageTimeoutW(h, WM_USER + 4, 0, 0, SMTO_NORMAL, 5000, &result));
  EXPECT_EQ(result, 1u);
  owner.join();
  EXPECT_EQ(handled.load(), 0);
}

TEST(Windows, StaleAndFabricatedHandlesAreRefused) {
  TestEnv env;
  Handler fn;
  HWND gone = MakeWindow(&fn);
  ASSERT_TRUE(DestroyWindow(gone));
  HWND fresh = MakeWindow(&fn);
  EXPECT_NE(fresh, gone) << "a reused slot gets a new generation";
  const struct {
    const char* name;
    HWND h;
  } bad[] = {{"null", nullptr},
             {"destroyed", gone},
             {"never made", reinterpret_cast<HWND>(static_cast<uintptr_t>(0x00057777))},
             {"out of range", reinterpret_cast<HWND>(~static_cast<uintptr_t>(0))}};
  // Each call must fail by its return value alone, without touching the live window. The destroyed
  // handle is the hard case, because its slot may already belong to the fresh one.
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(b.h, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessageW(b.h, WM_USER, 0, 0), 0);
    EXPECT_FALSE(IsWindow(b.h));
    EXPECT_FALSE(DestroyWindow(b.h));
    if (b.h) {  // null: a thread timer, and GetMessage for any window
      EXPECT_EQ(SetTimer(b.h, 1, 100, nullptr), 0u);
      MSG got;
      EXPECT_EQ(GetMessageW(&got, b.h, 0, 0), -1);
    }
    RECT r;
    EXPECT_FALSE(GetClientRect(b.h, &r));
    EXPECT_FALSE(InvalidateRect(b.h, nullptr, FALSE));
    EXPECT_EQ(GetWindowLongPtrW(b.h, GWL_USERDATA), 0);
    ceplat::SurfaceView view;
    EXPECT_FALSE(ceplat::GetWindowSurface(b.h, &view));
    MSG m{b.h, WM_USER, 0, 0, 0, {}};
    EXPECT_EQ(DispatchMessageW(&m), 0);
  }
  EXPECT_TRUE(IsWindow(fresh));
  DestroyWindow(fresh);
}

TEST(Windows, ObjectCalls) {
  TestEnv env;
  std::vector<UINT> seen;
  Handler fn = [&](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    seen.push_back(m);
    // Forwarding everything keeps the default handling, which the WM_CLOSE step at the end needs
    // to destroy the window.
    return DefWindowProcW(h, m, w, l);
  };
  HWND h = MakeWindow(&fn, 0, u"Atlavo");
  ASSERT_NE(h, nullptr);

  WNDCLASSW again{};
  again.lpfnWndProc = TestProc;
  again.lpszClassName = u"TestWindow";
  EXPECT_FALSE(RegisterClassW(&again));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);

  // WM_CREATE answering -1 refuses the window.
  Handler refuse = [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT { return m == WM_CREATE ? -1 : 0; };
  EXPECT_EQ(MakeWindow(&refuse), nullptr);

  // Text: exact lookup, truncation to the buffer.
  EXPECT_EQ(FindWindowW(u"TestWindow", u"Atlavo"), h);
  EXPECT_EQ(FindWindowW(nullptr, u"Atlavo"), h);
  EXPECT_EQ(FindWindowW(u"TestWindow", u"atlavo"), nullptr);
  char16_t buf[4];
  // Four units hold three characters and the terminator, and the count returned leaves the
  // terminator out.
  EXPECT_EQ(GetWindowTextW(h, buf, 4), 3);
  EXPECT_EQ(std::u16string(buf), u"Atl");
  ASSERT_TRUE(SetWindowTextW(h, u"지도"));
  EXPECT_EQ(FindWindowW(nullptr, u"지도"), h);

  // Subclassing returns the old procedure and routes messages through the new one.
  static std::vector<UINT>* subSeen;
  // A lambda turns into a WNDPROC only if it captures nothing, so the list is reached through a
  // static pointer. The window is destroyed before the list goes out of scope.
  subSeen = &seen;
  WNDPROC sub = [](HWND hh, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    subSeen->push_back(0xBEEF);
    return CallWindowProcW(TestProc, hh, m, w, l);
  };
  EXPECT_EQ(SetWindowLongPtrW(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(sub)), reinterpret_cast<LONG_PTR>(TestProc));
  seen.clear();
  SendMessageW(h, WM_USER, 0, 0);
  // The marker comes first because the new procedure runs before it passes the message on to
  // TestProc, whose handler records WM_USER.
  EXPECT_EQ(seen, (std::vector<UINT>{0xBEEF, WM_USER}));

  // Size, surface, visibility.
  RECT rc;
  ASSERT_TRUE(GetClientRect(h, &rc));
  EXPECT_EQ(rc.right, 100);
  EXPECT_EQ(rc.bottom, 80);
  ceplat::SurfaceView view{};
  ASSERT_TRUE(ceplat::GetWindowSurface(h, &view));
  EXPECT_EQ(view.width, 100);
  // Three bytes per pixel: 100 * 3 = 300 is already a multiple of 4. After the resize, 33 * 3 = 99
  // is rounded up to 100.
  EXPECT_EQ(view.stride, 300);
  ASSERT_TRUE(MoveWindow(h, 3, 4, 33, 20, FALSE));
  ASSERT_TRUE(ceplat::GetWindowSurface(h, &view));
  EXPECT_EQ(view.width, 33);
  EXPECT_EQ(view.height, 20);
  EXPECT_EQ(view.stride, 100) << "rows padded to 4 bytes";
  ASSERT_TRUE(GetWindowRect(h, &rc));
  EXPECT_EQ(rc.left, 3);
  EXPECT_EQ(rc.bottom, 24);
  EXPECT_FALSE(IsWindowVisible(h));
  // ShowWindow returns whether the window was visible before the call, not whether it worked.
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(h));

  // Focus and activation notify both sides.
  Handler otherFn;
  HWND other = MakeWindow(&otherFn);
  // SetFocus and SetActiveWindow return the previous holder, so the first call of each gives null.
  EXPECT_EQ(SetFocus(h), nullptr);
  EXPECT_EQ(SetFocus(other), h);
  EXPECT_EQ(GetFocus(), other);
  EXPECT_EQ(SetActiveWindow(h), nullptr);
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<UINT>(WM_KILLFOCUS)), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), static_cast<UINT>(WM_ACTIVATE)), seen.end());

  // WM_CLOSE through DefWindowProcW destroys, with WM_DESTROY last to the window.
  seen.clear();
  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(h));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), static_cast<UINT>(WM_DESTROY));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  DestroyWindow(other);
}

TEST(Windows, OnlyTheOwnerThreadDestroysAWindow) {
  TestEnv env;
  Handler fn;
  HWND h = MakeWindow(&fn);
  BOOL fromOther = TRUE;
  DWORD error = 0;
  // The error code belongs to the calling thread, so it must be read inside the worker. The join
  // makes both variables readable afterwards.
  std::thread([&] {
    fromOther = DestroyWindow(h);
    error = GetLastError();
  }).join();
  EXPECT_FALSE(fromOther);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(DestroyWindow(h));
}

TEST(Queue, ThreadMessagesAndQuit) {
  TestEnv env;
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes this thread's queue
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 1, 3, 4));
  // Quitting does not overtake the message posted before it: GetMessageW returns that one first,
  // then FALSE for WM_QUIT with the exit code in wParam.
  PostQuitMessage(42);
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_APP + 1));
  EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 42u);

  DWORD deadThread = 0;
  std::thread([&] {
    // Gives the thread a queue while it lives, so the failed post below is due to the thread
    // having ended and not to a queue that never existed.
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    deadThread = GetCurrentThreadId();
  }).join();
  SetLastError(0);
  EXPECT_FALSE(PostThreadMessageW(deadThread, WM_APP, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(Queue, MsgWaitReturnsForAMessageFromAnotherThread) {
  TestEnv env;
  Handler fn;
  HWND h = MakeWindow(&fn);
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A zero timeout only looks, and shows that making the window left no input waiting.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
  std::thread poster([h] { PostMessageW(h, WM_USER, 0, 0); });
  // One handle is passed and it stays unsignaled, so index 1, just past the handles, means that a
  // message arrived.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  poster.join();
  CloseHandle(never);
  DestroyWindow(h);
}

struct InputCase {
  const char* name;
  std::function<void(HWND)> inject;
  std::vector<MSG> expect;  // hwnd is not compared
};

TEST(Input, InjectedEventsBecomeMessagesInOrder) {
  TestEnv env;
  Handler fn;
  HWND h = MakeWindow(&fn);
  using ceplat::PenAction;
  // In the pen case six events give three messages, since the first move and the last move and up
  // lie outside the stroke. In the text case U+1F600 does not fit one UTF-16 unit and arrives as
  // the pair D83D, DE00. The 0xC0000001 of a key release is repeat count 1 with bits 30 and 31
  // set.
  const InputCase cases[] = {
      {"pen stroke; moves outside it are dropped",
       [](HWND w) {
         ceplat::InjectPen(w, PenAction::Move, 1, 1);
         ceplat::InjectPen(w, PenAction::Down, 10, 20);
         EXPECT_EQ(GetKeyState(VK_LBUTTON), 0) << "not before its message is taken";
         ceplat::InjectPen(w, PenAction::Move, 11, 21);
         ceplat::InjectPen(w, PenAction::Up, 12, 22);
         ceplat::InjectPen(w, PenAction::Move, 13, 23);
         ceplat::InjectPen(w, PenAction::Up, 14, 24);
       },
       {{nullptr, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20)},
        {nullptr, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(11, 21)},
        {nullptr, WM_LBUTTONUP, 0, MAKELPARAM(12, 22)}}},
      {"keys",
       [](HWND w) {
         ceplat::InjectKey(w, VK_RETURN, true);
         EXPECT_EQ(GetKeyState(VK_RETURN), 0) << "not before its message is taken";
         ceplat::InjectKey(w, VK_RETURN, false);
       },
       {{nullptr, WM_KEYDOWN, VK_RETURN, 1}, {nullptr, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC0000001)}}},
      {"text: one WM_CHAR per UTF-16 unit",
       [](HWND w) { ceplat::InjectText(w, u"가a\U0001F600"); },
       {{nullptr, WM_CHAR, 0xAC00, 1},
        {nullptr, WM_CHAR, 'a', 1},
        {nullptr, WM_CHAR, 0xD83D, 1},
        {nullptr, WM_CHAR, 0xDE00, 1}}},
      {"posted before injected input, whatever came first",
       [](HWND w) {
         ceplat::InjectKey(w, VK_UP, true);
         PostMessageW(w, WM_USER, 0, 0);
         ceplat::InjectKey(w, VK_UP, false);
       },
       {{nullptr, WM_USER, 0, 0},
        {nullptr, WM_KEYDOWN, VK_UP, 1},
        {nullptr, WM_KEYUP, VK_UP, static_cast<LPARAM>(0xC0000001)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.inject(h);
    std::vector<MSG> got;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) got.push_back(m);
    // Stops on a different count, so the index below stays inside both lists.
    ASSERT_EQ(got.size(), c.expect.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].hwnd, h);
      EXPECT_EQ(got[i].message, c.expect[i].message) << i;
      EXPECT_EQ(got[i].wParam, c.expect[i].wParam) << i;
      EXPECT_EQ(got[i].lParam, c.expect[i].lParam) << i;
    }
  }
  DestroyWindow(h);
}

// A quick Ctrl+Right, all injected before the thread reads a message: while it
// handles each message it sees the keys as they were when that message came, as on
// the device; another thread sees only the messages it took itself.
TEST(Input, KeyStateIsThatOfTheMessageTaken) {
  TestEnv env;
  Handler fn;
  HWND h = MakeWindow(&fn);
  ceplat::InjectKey(h, VK_CONTROL, true);
  ceplat::InjectKey(h, VK_RIGHT, true);
  ceplat::InjectPen(h, ceplat::PenAction::Down, 5, 5);
  ceplat::InjectKey(h, VK_CONTROL, false);
  ceplat::InjectKey(h, VK_RIGHT, false);
  ceplat::InjectPen(h, ceplat::PenAction::Up, 5, 5);
  // The key states expected right after the message of this step has been removed, not those at
  // the time of injection.
  struct Step {
    UINT message;
    bool control, right, pen;
  };
  const Step steps[] = {{WM_KEYDOWN, true, false, false},   {WM_KEYDOWN, true, true, false},
                        {WM_LBUTTONDOWN, true, true, true}, {WM_KEYUP, false, true, true},
                        {WM_KEYUP, false, false, true},     {WM_LBUTTONUP, false, false, false}};
  EXPECT_EQ(GetKeyState(VK_CONTROL), 0) << "nothing taken yet";
  for (const Step& step : steps) {
    MSG m{};
    // Looking without taking changes nothing.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    SCOPED_TRACE(::testing::Message() << "message " << m.message << " wParam " << m.wParam);
    EXPECT_EQ(m.message, step.message);
    // GetKeyState returns a signed value whose top bit means down, so a held key reads as
    // negative.
    EXPECT_EQ(GetKeyState(VK_CONTROL) < 0, step.control);
    EXPECT_EQ(GetKeyState(VK_RIGHT) < 0, step.right);
    EXPECT_EQ(GetKeyState(VK_LBUTTON) < 0, step.pen);
    // Checked at the second step because Ctrl is down here for this thread, while the new thread
    // has taken no message and must see it up.
    if (&step == &steps[1]) {
      std::thread other([] { EXPECT_EQ(GetKeyState(VK_CONTROL), 0); });
      other.join();
    }
  }
  DestroyWindow(h);
}

TEST(Input, UntargetedInputFindsTheActiveThenTheNewestVisibleWindow) {
  TestEnv env;
  Handler fn;
  HWND older = MakeWindow(&fn, WS_VISIBLE);
  HWND newer = MakeWindow(&fn, WS_VISIBLE);
  HWND hidden = MakeWindow(&fn);
  ValidateRect(older, nullptr);
  ValidateRect(newer, nullptr);
  auto takeTarget = [] {
    MSG m{};
    EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_LBUTTONDOWN, WM_LBUTTONUP, PM_REMOVE));
    return m.hwnd;
  };
  ceplat::InjectPen(nullptr, ceplat::PenAction::Down, 1, 1);
  // No window is active yet, so the newest visible one is chosen. The hidden window was made last
  // and is passed over.
  EXPECT_EQ(takeTarget(), newer);
  SetActiveWindow(older);
  ceplat::InjectPen(nullptr, ceplat::PenAction::Up, 1, 1);
  // The release goes to the window active now, although the press went to the other one: the
  // target is looked up for each event.
  EXPECT_EQ(takeTarget(), older);
  // Keys and text go to the focus window first, as keyboard input does.
  SetFocus(hidden);
  ceplat::InjectKey(nullptr, VK_F1, true);
  MSG m{};
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  // The focus window receives keys even though it is hidden and another window is active.
  EXPECT_EQ(m.hwnd, hidden);
  ceplat::InjectKey(nullptr, VK_F1, false);
  PumpAll();
}

TEST(Input, InputCrossesToTheWindowsThread) {
  TestEnv env;
  std::promise<HWND> made;
  std::promise<std::vector<UINT>> got;
  std::thread ui([&] {
    std::vector<UINT> seen;
    Handler fn = [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
      if (m == WM_LBUTTONDOWN || m == WM_LBUTTONUP) seen.push_back(m);
      // The release ends the loop, so the list is complete when it is handed over through the
      // promise. The test thread reads it only from the future and needs no lock.
      if (m == WM_LBUTTONUP) PostQuitMessage(0);
      return 0;
    };
    HWND h = MakeWindow(&fn);
    made.set_value(h);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(h);
    got.set_value(seen);
  });
  HWND h = made.get_future().get();
  ceplat::InjectPen(h, ceplat::PenAction::Down, 2, 2);
  ceplat::InjectPen(h, ceplat::PenAction::Up, 2, 2);
  EXPECT_EQ(got.get_future().get(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  ui.join();
}

TEST(MessageBox, HeadlessBoxIsLoggedAndAnsweredOk) {
  TestEnv env;
  TestConsole console;
  EXPECT_EQ(MessageBoxW(nullptr, u"지도 파일이 없습니다", u"Tovira", MB_OK | MB_ICONERROR), IDOK);
  // The logged line holds the text and not the caption.
  EXPECT_TRUE(console.WaitFor(u"[msgbox] 지도 파일이 없습니다\n"));
}

}  // namespace
