#include "parceldata/MapSegment.h"

#include "base/MapMath.h"

int32_t MapSegmentDistance(const MapPoint* p, const MapPoint* a, const MapPoint* b, MapPoint* nearest) {
  const int64_t sx = static_cast<int64_t>(b->x) - a->x, sy = static_cast<int64_t>(b->y) - a->y;
  const int64_t ox = static_cast<int64_t>(p->x) - a->x, oy = static_cast<int64_t>(p->y) - a->y;
  MapPoint n = *a;
  if (sx != 0 || sy != 0) {
    const __int128 dot = static_cast<__int128>(ox) * sx + static_cast<__int128>(oy) * sy;
    const __int128 len2 = static_cast<__int128>(sx) * sx + static_cast<__int128>(sy) * sy;
    if (dot >= len2) {
      n = *b;
    } else if (dot > 0) {
      n.x = static_cast<int32_t>(a->x + static_cast<int64_t>(dot * sx / len2));
      n.y = static_cast<int32_t>(a->y + static_cast<int64_t>(dot * sy / len2));
    }
  }
  if (nearest) *nearest = n;
  // Differences of two map points fit 32 bits only for points on the map; larger ones
  // saturate like MapDistance.
  return MapDistance(p, &n);
}
