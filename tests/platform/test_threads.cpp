// Critical sections, threads, events, waits, kernel handles, Interlocked and the UI lock.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "ceplat/Thread.h"
#include "tests/support/TestEnv.h"

namespace {

// One row of the reset-mode table: how the event is created, whether it is set before waiting, and
// the results of two waits in a row.
struct EventCase {
  const char* name;
  BOOL manual;
  BOOL initial;
  bool setBefore;
  DWORD firstWait;
  DWORD secondWait;
};

TEST(Events, ResetModesAndTimedWaits) {
  TestEnv env;
  const EventCase cases[] = {
      {"auto, initially set", FALSE, TRUE, false, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {"auto, set once", FALSE, FALSE, true, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {"auto, never set", FALSE, FALSE, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {"manual, initially set", TRUE, TRUE, false, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {"manual, set once", TRUE, FALSE, true, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {"manual, never set", TRUE, FALSE, false, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE e = CreateEventW(nullptr, c.manual, c.initial, nullptr);
    ASSERT_NE(e, nullptr);
    if (c.setBefore) {
      ASSERT_TRUE(SetEvent(e));
    }
    // The pair of waits tells the modes apart. A successful wait clears an auto-reset event, so
    // the second one times out, while a manual-reset event satisfies both.
    EXPECT_EQ(WaitForSingleObject(e, 0), c.firstWait);
    EXPECT_EQ(WaitForSingleObject(e, 20), c.secondWait);  // a bounded wait that may run out
    // Resetting must succeed in every row, including those where the event is already clear, and
    // afterwards neither mode may satisfy a wait.
    ASSERT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(CloseHandle(e));
  }
}

// The parameter is the event handle itself, not a pointer to one. The exit code carries the
// outcome to the test: 1 for a signalled event, 2 for anything else.
DWORD WaitOnEvent(void* param) {
  return WaitForSingleObject(static_cast<HANDLE>(param), INFINITE) == WAIT_OBJECT_0 ? 1 : 2;
}

TEST(Events, AutoResetReleasesOneWaiterPerSet) {
  TestEnv env;
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE threads[2] = {CreateThread(nullptr, 0, WaitOnEvent, e, 0, nullptr),
                       CreateThread(nullptr, 0, WaitOnEvent, e, 0, nullptr)};
  ASSERT_TRUE(threads[0] && threads[1]);
  // There is no need to know that the threads are waiting yet: an auto-reset event stays set until
  // one wait takes it.
  ASSERT_TRUE(SetEvent(e));
  // Waiting for any of the two thread handles returns the index of the one that ended. The value
  // is checked to be below 2 before use, which rules out a timeout or failure, and 1 - first is
  // then the other thread.
  DWORD first = WaitForMultipleObjects(2, threads, FALSE, 5000);
  ASSERT_LT(first, 2u);
  HANDLE other = threads[1 - first];
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(other, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));  // the set was consumed by one waiter
  // A zero wait confirms that the first set is used up and not still pending for the second
  // thread.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(e));
  ASSERT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
  // Both threads have ended by now, so their exit codes are final; 1 means that each one saw the
  // event signalled.
  for (HANDLE t : threads) {
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 1u);
    CloseHandle(t);
  }
  CloseHandle(e);
}

// The manual-reset event has index 0 and the auto-reset event index 1. Each step depends on the
// state the one before has left, so the order of the checks matters.
TEST(Waits, MultipleObjectsAnyAndAll) {
  TestEnv env;
  HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE autoEv = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[2] = {manual, autoEv};

  ASSERT_TRUE(SetEvent(autoEv));
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);  // only one of two set
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0) << "a failed wait-all must not consume";

  ASSERT_TRUE(SetEvent(manual));
  ASSERT_TRUE(SetEvent(autoEv));
  // This wait must leave the auto-reset event at index 1 untouched, or the wait-all on the next
  // line would time out.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0) << "lowest signalled index first";
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT) << "wait-all consumes the auto-reset event";
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);

  // With index 0 cleared, the result has to name index 1, the only event still set.
  ResetEvent(manual);
  ASSERT_TRUE(SetEvent(autoEv));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  CloseHandle(manual);
  CloseHandle(autoEv);
}

// Shared between the test and its thread. `go` keeps the thread alive for as long as the test
// needs, and `seenId` is atomic because one thread writes it and the other reads it.
struct ThreadProbe {
  HANDLE go;
  std::atomic<DWORD> seenId{0};
};

DWORD ProbeThread(void* param) {
  auto* p = static_cast<ThreadProbe*>(param);
  p->seenId = GetCurrentThreadId();
  WaitForSingleObject(p->go, INFINITE);
  return 1234;
}

TEST(Threads, ExitCodeIdAndSignalOnEnd) {
  TestEnv env;
  ThreadProbe probe;
  // Created clear, so the thread cannot end before the test has looked at it while it runs.
  probe.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, ProbeThread, &probe, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  SetEvent(probe.go);
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  // Read only after the wait for the thread, when the thread has certainly stored its id.
  EXPECT_EQ(probe.seenId.load(), id);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 1234u);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0) << "an ended thread stays signalled";
  EXPECT_TRUE(CloseHandle(t));
  CloseHandle(probe.go);
}

// The parameter is an array on the test's stack. The thread reads it for the last time just before
// signalling events[1], so the test may return once that event is set.
DWORD SetWhenReleased(void* param) {
  auto* events = static_cast<HANDLE*>(param);
  WaitForSingleObject(events[0], INFINITE);
  SetEvent(events[1]);
  return 0;
}

TEST(Threads, ClosingTheHandleOfARunningThreadDetachesIt) {
  TestEnv env;
  HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  HANDLE t = CreateThread(nullptr, 0, SetWhenReleased, events, 0, nullptr);
  // The thread is still blocked on events[0] or has not reached it yet. Closing its handle must
  // not stop it.
  ASSERT_TRUE(CloseHandle(t));
  SetEvent(events[0]);
  // Without a handle the thread cannot be waited for, so the second event is the proof that it ran
  // on.
  EXPECT_EQ(WaitForSingleObject(events[1], 5000), WAIT_OBJECT_0);
  CloseHandle(events[0]);
  CloseHandle(events[1]);
}

TEST(Handles, BadHandlesAreRefused) {
  TestEnv env;
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  HANDLE reused = CreateEventW(nullptr, TRUE, TRUE, nullptr);  // may take the same slot
  // Even if the slot is used again, the handle value must differ; otherwise the old handle would
  // silently name the new event.
  EXPECT_NE(reused, closed);
  // A value that is not null but was not returned by any call in this test.
  HANDLE fabricated = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x40011234));
  const struct {
    const char* name;
    HANDLE h;
  } bad[] = {{"null", nullptr},
             {"closed", closed},
             {"INVALID_HANDLE_VALUE", INVALID_HANDLE_VALUE},
             {"fabricated", fabricated}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    // Cleared for each handle so that a code left by the previous one cannot pass the check.
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(b.h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(b.h));
    EXPECT_FALSE(CloseHandle(b.h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // `reused` is a manual-reset event created set, so index 0 alone would satisfy this wait. The
    // failure can come only from the second handle.
    HANDLE pair[2] = {reused, b.h};
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_FAILED) << "one bad handle fails the whole wait";
  }
  // A thread handle is not an event, and an event has no exit code.
  HANDLE t = CreateThread(
      nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, nullptr);
  // The handle is valid but of the wrong kind, and the type has to be checked whether or not the
  // thread has already ended.
  EXPECT_FALSE(SetEvent(t));
  DWORD code;
  EXPECT_FALSE(GetExitCodeThread(reused, &code));
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  CloseHandle(t);

  // One more than the 64 objects Win32 allows in a wait. Every entry is a valid, set event, so the
  // count is the only thing wrong. A count of 0 is refused too.
  HANDLE many[65];
  for (HANDLE& h : many) h = reused;
  SetLastError(0);
  EXPECT_EQ(WaitForMultipleObjects(65, many, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(0, many, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Global\\shared"), nullptr) << "named events are not shared here";
  CloseHandle(reused);
}

TEST(CriticalSection, RecursiveEntryFromOneThread) {
  TestEnv env;
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // A successful try counts as an entry, so three entries are open after the next line and three
  // leaves are needed.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  EnterCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  DeleteCriticalSection(&cs);
  // Deleting the section also clears its pointer.
  EXPECT_EQ(cs.impl, nullptr);
}

// Shared by the test, a thread that blocks on the lock and a thread that only tries it.
struct LockShare {
  CRITICAL_SECTION cs;
  HANDLE waiting;
  std::atomic<bool> entered{false};
};

DWORD EnterAndLeave(void* param) {
  auto* s = static_cast<LockShare*>(param);
  // Signalled just before entering, so the test learns that the thread is about to block, not that
  // it already has.
  SetEvent(s->waiting);
  EnterCriticalSection(&s->cs);
  // Set while the section is held, so seeing true means that the thread really got in.
  s->entered = true;
  LeaveCriticalSection(&s->cs);
  return 0;
}

// Exit code 1 means the lock was free and 0 that it was taken. This needs a thread of its own,
// because the owner could enter again and would learn nothing.
DWORD TryEnterOnce(void* param) {
  auto* s = static_cast<LockShare*>(param);
  if (!TryEnterCriticalSection(&s->cs)) return 0;
  LeaveCriticalSection(&s->cs);
  return 1;
}

TEST(CriticalSection, EnteredAndLeftTwiceWhileAnotherThreadWaits) {
  TestEnv env;
  LockShare s;
  InitializeCriticalSection(&s.cs);
  s.waiting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Two entries by one thread. The waiter may get in only after two leaves.
  EnterCriticalSection(&s.cs);
  EnterCriticalSection(&s.cs);
  HANDLE waiter = CreateThread(nullptr, 0, EnterAndLeave, &s, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(s.waiting, 5000), WAIT_OBJECT_0);

  LeaveCriticalSection(&s.cs);  // still held once
  HANDLE probe = CreateThread(nullptr, 0, TryEnterOnce, &s, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(probe, 5000), WAIT_OBJECT_0);
  // The starting value 9 is neither possible exit code, so a failed GetExitCodeThread would not
  // pass as 0.
  DWORD code = 9;
  GetExitCodeThread(probe, &code);
  EXPECT_EQ(code, 0u) << "another thread got in after only one of two leaves";
  EXPECT_FALSE(s.entered.load());

  // The second leave gives up ownership, and the waiter can now finish.
  LeaveCriticalSection(&s.cs);
  ASSERT_EQ(WaitForSingleObject(waiter, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(s.entered.load());
  CloseHandle(probe);
  CloseHandle(waiter);
  CloseHandle(s.waiting);
  DeleteCriticalSection(&s.cs);
}

struct Counter {
  volatile LONG value = 0;
};

// Each round adds two and takes one away, a net gain of 1, so one thread contributes 20000. Mixing
// both operations makes a lost update of either kind change the total.
DWORD Bump(void* param) {
  auto* c = static_cast<Counter*>(param);
  for (int i = 0; i < 20000; ++i) {
    InterlockedIncrement(&c->value);
    InterlockedIncrement(&c->value);
    InterlockedDecrement(&c->value);
  }
  return 0;
}

TEST(Interlocked, ConcurrentUpdatesAreNotLost) {
  TestEnv env;
  Counter c;
  HANDLE threads[4];
  for (HANDLE& t : threads) t = CreateThread(nullptr, 0, Bump, &c, 0, nullptr);
  // The total is read only after all four threads have ended, so a plain read is enough.
  ASSERT_EQ(WaitForMultipleObjects(4, threads, TRUE, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(c.value, 4 * 20000);
  // The exchange returns the old value, 80000, while increment and decrement return the new one:
  // from -5 to -4 and back to -5.
  EXPECT_EQ(InterlockedExchange(&c.value, -5), 4 * 20000);
  EXPECT_EQ(InterlockedIncrement(&c.value), -4);
  EXPECT_EQ(InterlockedDecrement(&c.value), -5);
  for (HANDLE t : threads) CloseHandle(t);
}

// `tried` tells the test that the thread is about to ask for the lock, and `got` that it has it.
struct UiShare {
  HANDLE tried;
  std::atomic<bool> got{false};
};

DWORD TakeUiLock(void* param) {
  auto* s = static_cast<UiShare*>(param);
  SetEvent(s->tried);
  ceplat::UiLock();
  s->got = true;
  // Asked while the lock is held; the answer travels to the test as the exit code.
  bool mine = ceplat::UiLockHeldByMe();
  ceplat::UiUnlock();
  return mine ? 1 : 0;
}

TEST(UiLock, RecursiveAndReleasedCompletelyForAWait) {
  TestEnv env;
  UiShare s;
  s.tried = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ceplat::UiLock();
  ceplat::UiLock();
  HANDLE t = CreateThread(nullptr, 0, TakeUiLock, &s, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(s.tried, 5000), WAIT_OBJECT_0);
  // One of two levels is given back, so this thread still owns the lock and the other one must
  // still be outside.
  ceplat::UiUnlock();
  EXPECT_TRUE(ceplat::UiLockHeldByMe());
  EXPECT_FALSE(s.got.load());

  // Releasing all of it lets the other thread through; restoring gives back both levels.
  int count = ceplat::UiLockReleaseAll();
  // Two locks less one unlock leave one level, and that is the count returned.
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(ceplat::UiLockHeldByMe());
  // The thread can finish only if the lock is really free. Had the release left a level behind,
  // this wait would run out.
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 1u);
  // The levels go on from here: restoring 1 and locking again makes 2, which are released and
  // restored together, and the two unlocks then bring the lock down to 1 and to 0.
  ceplat::UiLockRestore(count);
  ceplat::UiLock();
  EXPECT_EQ(ceplat::UiLockReleaseAll(), 2);
  ceplat::UiLockRestore(2);
  ceplat::UiUnlock();
  EXPECT_TRUE(ceplat::UiLockHeldByMe());
  ceplat::UiUnlock();
  EXPECT_FALSE(ceplat::UiLockHeldByMe());
  EXPECT_EQ(ceplat::UiLockReleaseAll(), 0) << "nothing to release when not held";
  CloseHandle(t);
  CloseHandle(s.tried);
}

// EXPECT_DEATH runs the call in a child process and matches the text against its error output, so
// the test program itself goes on.
TEST(UiLock, UnlockWithoutHoldingIsAFatalMisuse) { EXPECT_DEATH(ceplat::UiUnlock(), "does not hold the UI lock"); }

}  // namespace
