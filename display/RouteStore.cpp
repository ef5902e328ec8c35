/*
 * Holds its own copy of a route and a parallel screen array of two int32 per point. Set allocates
 * both, ToScreen refills the second from the first, and Clear frees them.
 */
#include "display/RouteStore.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/DebugPrint.h"
#include "display/ViewTransform.h"

int32_t RouteStore::Set(const MapPoint* points, int32_t count, MapRect* bbox) {
  // The old arrays are freed before the copy, so points must not come from this store's own
  // points().
  Clear();
  if (!points || count <= 0) return 0;
  // count_ has 16 bits; a larger count would wrap there.
  if (count > 0xFFFF) {
    DebugPrint(u"{Disp} route of %d points: the first %d are kept\n", count, 0xFFFF);
    count = 0xFFFF;
  }
  points_ = new (std::nothrow) MapPoint[count];
  screen_ = new (std::nothrow) int32_t[static_cast<size_t>(count) * 2];
  if (!points_ || !screen_) {
    Clear();
    return 0;
  }
  std::memcpy(points_, points, sizeof(MapPoint) * count);
  std::memset(screen_, 0, sizeof(int32_t) * 2 * count);
  count_ = static_cast<uint16_t>(count);
  if (bbox) {
    // Points (3,9) and (7,2) give left 3, top 2, right 7, bottom 9.
    MapRect b = {points_[0].x, points_[0].y, points_[0].x, points_[0].y};
    for (int32_t i = 1; i < count; ++i) {
      b.left = std::min(b.left, points_[i].x);
      b.top = std::min(b.top, points_[i].y);
      b.right = std::max(b.right, points_[i].x);
      b.bottom = std::max(b.bottom, points_[i].y);
    }
    bbox_ = b;
    *bbox = b;
  }
  shown_ = 1;
  return 1;
}

void RouteStore::Clear() {
  attribute_ = 0;
  shown_ = 0;
  delete[] points_;
  delete[] screen_;
  points_ = nullptr;
  screen_ = nullptr;
  count_ = 0;
}

void RouteStore::ToScreen(const ViewTransform& transform) {
  if (!points_ || !screen_) return;
  transform.MapToScreenArray(points_, count_, screen_);
}
