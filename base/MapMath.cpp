#include "base/MapMath.h"

#include <cmath>

namespace {

constexpr int64_t kMaxDistance = 2147483647;

// Exact floor of the square root of a 64-bit value.
uint64_t ISqrt64(uint64_t x) {
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)));
  while (r > 0 && (r > 0xFFFFFFFFull || r * r > x)) --r;
  while (r < 0xFFFFFFFFull && (r + 1) * (r + 1) <= x) ++r;
  return r;
}

// The distance steps on 64-bit differences: each axis is scaled down by tens until
// both are below 10000, so that 9 * ay^2 + 6 * ax^2 stays in the exact range of
// ISqrt; the last step takes whatever remains. The result saturates at INT32_MAX.
int32_t DeltaDistance(int64_t dx, int64_t dy) {
  int64_t ax = dx < 0 ? -dx : dx;
  int64_t ay = dy < 0 ? -dy : dy;
  int64_t factor = 100;
  for (int step = 0; step < 3; ++step) {
    if (ax < 10000 && ay < 10000) {
      const uint32_t sum = static_cast<uint32_t>(9 * ay * ay + 6 * ax * ax);
      return static_cast<int32_t>(ISqrt(sum) * factor);
    }
    ax /= 10;
    ay /= 10;
    factor *= 10;
  }
  const uint64_t root = ISqrt64(static_cast<uint64_t>(9 * ay * ay + 6 * ax * ax));
  const uint64_t distance = root * static_cast<uint64_t>(factor);
  return distance > static_cast<uint64_t>(kMaxDistance) ? static_cast<int32_t>(kMaxDistance)
                                                        : static_cast<int32_t>(distance);
}

}  // namespace

uint32_t ISqrt(uint32_t x) {
  if (x > 2147483648u) return static_cast<uint32_t>(ISqrt64(x));
  uint32_t r = 32768;
  uint32_t step = 32768;
  for (;;) {
    const int32_t d = static_cast<int32_t>(r * r - x);
    if (d > 0) {
      r -= step;
    } else if (d == 0) {
      return r;
    }
    step >>= 1;
    r += step;
    if (step == 0) break;
  }
  return r;
}

int32_t MapDeltaDistance(const int32_t* delta) { return DeltaDistance(delta[0], delta[1]); }

int32_t MapDistance(const MapPoint* a, const MapPoint* b) {
  return DeltaDistance(static_cast<int64_t>(a->x) - b->x, static_cast<int64_t>(a->y) - b->y);
}
