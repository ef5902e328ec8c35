// Integer square root, map distance and the lock wrappers.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

#include "base/Lock.h"
#include "base/MapMath.h"

namespace {

TEST(ISqrt, EdgeValues) {
  struct Case {
    uint32_t x;
    uint32_t root;
  };
  const Case cases[] = {
      {0, 0},
      {1, 1},
      {2, 1},
      {3, 1},
      {4, 2},
      {15, 3},
      {16, 4},
      {17, 4},
      {2147395599, 46339},
      {2147395600, 46340},  // 46340^2 - 1, 46340^2
      {2147483647, 46340},
      {2147483648u, 46340},  // the documented range ends at 2^31
      {2147483649u, 46340},
      {2147488280u, 46340},
      {2147488281u, 46341},
      {4294836224u, 65534},
      {4294836225u, 65535},
      {4294967295u, 65535},
  };
  for (const Case& c : cases) EXPECT_EQ(ISqrt(c.x), c.root) << "x = " << c.x;
}

// Every square and its predecessor across the whole 32-bit range: both paths, the
// given iteration up to 2^31 and the exact floor above it.
TEST(ISqrt, FloorAtEverySquareBoundary) {
  for (uint64_t k = 1; k <= 65535; ++k) {
    const uint32_t square = static_cast<uint32_t>(k * k);
    ASSERT_EQ(ISqrt(square), k) << "k = " << k;
    ASSERT_EQ(ISqrt(square - 1), k - 1) << "k = " << k;
  }
}

TEST(MapDistance, EdgeValues) {
  struct Case {
    int32_t dx;
    int32_t dy;
    int32_t mm;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, 1, 300},
      {1, 0, 200},  // ISqrt(6) = 2
      {3, 4, 1400},
      {9999, 9999, 3872500},  // last value of the unscaled branch
      {-9999, 9999, 3872500},
      {10000, 0, 2449000},  // scaled once: ISqrt(6 * 1000^2) * 1000
      {-10000, 0, 2449000},
      {99999, 0, 24492000},
      {0, 100000, 30000000},  // scaled twice
      {123456, -654321, 198600000},
      {999999, 999999, 387250000},
      {0, 7150000, 2145000000},  // scaled three times, still in range
      {0, 7160000, 2147483647},  // would pass INT32_MAX: saturated
      {45727800, 13504800, 2147483647},
      {INT32_MIN, INT32_MIN, 2147483647},
      {INT32_MAX, 0, 2147483647},
  };
  for (const Case& c : cases) {
    const int32_t delta[2] = {c.dx, c.dy};
    EXPECT_EQ(MapDeltaDistance(delta), c.mm) << c.dx << ", " << c.dy;
    // MapDistance measures the same difference between two points.
    const MapPoint a{c.dx, c.dy};
    const MapPoint origin{0, 0};
    EXPECT_EQ(MapDistance(&a, &origin), c.mm) << c.dx << ", " << c.dy;
    EXPECT_EQ(MapDistance(&origin, &a), c.mm) << c.dx << ", " << c.dy;
  }
}

// Differences that do not fit 32 bits must neither wrap nor overflow.
TEST(MapDistance, ExtremePointsSaturate) {
  const MapPoint low{INT32_MIN, INT32_MIN};
  const MapPoint high{INT32_MAX, INT32_MAX};
  EXPECT_EQ(MapDistance(&low, &high), 2147483647);
  EXPECT_EQ(MapDistance(&high, &low), 2147483647);
  const MapPoint same{INT32_MIN, INT32_MAX};
  EXPECT_EQ(MapDistance(&same, &same), 0);
}

// The owner enters twice (recursive) and leaves twice; a second thread waiting on the
// lock gets it only after the second leave.
TEST(Lock, WaiterGetsTheLockOnlyAfterTheLastLeave) {
  CRITICAL_SECTION cs;
  ASSERT_EQ(LockInit(&cs), &cs);
  LockEnter(&cs);
  LockEnter(&cs);

  std::atomic<bool> waiting{false};
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    waiting = true;
    LockEnter(&cs);
    acquired = true;
    LockLeave(&cs);
  });
  while (!waiting) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the waiter block
  EXPECT_FALSE(acquired);
  LockLeave(&cs);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(acquired) << "held once more, the lock must still keep the waiter out";
  LockLeave(&cs);
  waiter.join();
  EXPECT_TRUE(acquired);

  // Usable again by the first thread afterwards.
  LockEnter(&cs);
  LockLeave(&cs);
  LockDelete(&cs);
}

}  // namespace
