// Integer geometry: point in rectangle, segment crossings, line intersection,
// segment and polygon clipping, and the whole-degree arc tangent.
// Products of coordinates are taken in 64 bits: map symbols and lines reach tens of
// thousands of pixels at high zoom, where 32-bit cross values overflow.
#include <cstdlib>
#include <vector>

#include "graphics/PixovaInternal.h"

namespace pixova {
namespace {

// Cross value of p against the directed edge a -> b.
int64_t Cross(int64_t px, int64_t py, int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  // With y pointing down, the result is negative when p lies to the right of a -> b, positive to
  // the left and 0 on the line through them. Callers use only the sign.
  return (px - bx) * (by - ay) - (py - by) * (bx - ax);
}

}  // namespace

// Walks the four edges as a loop and wants p on the same side of each, so corners swapped on one
// axis still work. With x1 < x2 and y1 < y2 a point on an edge is outside: for 0,0,10,10 the point
// (5, 5) gives -50 four times, but (0, 5) gives 0 on the left edge and is refused.
uint8_t PointInRect(PixovaModule*, int32_t x1, int32_t y1, int32_t x2, int32_t y2, PixovaPoint p) {
  const bool a = Cross(p.x, p.y, x1, y1, x2, y1) < 0;
  const bool b = Cross(p.x, p.y, x2, y1, x2, y2) < 0;
  const bool c = Cross(p.x, p.y, x2, y2, x1, y2) < 0;
  const bool d = Cross(p.x, p.y, x1, y2, x1, y1) < 0;
  return (a == b && b == c && c == d) ? 1 : 0;
}

uint8_t SegmentsIntersect(PixovaModule*, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                          int32_t x4, int32_t y4) {
  const int64_t d1 = Cross(x3, y3, x1, y1, x2, y2);
  const int64_t d2 = Cross(x4, y4, x1, y1, x2, y2);
  // Zero counts with the positive side, so collinear segments give 0, and an end touching the line
  // counts only if the other end is on the negative side.
  if ((d1 < 0) == (d2 < 0)) return 0;
  const int64_t d3 = Cross(x1, y1, x3, y3, x4, y4);
  const int64_t d4 = Cross(x2, y2, x3, y3, x4, y4);
  return (d3 < 0) != (d4 < 0) ? 1 : 0;
}

// Works on the endless lines through the points, not the segments; callers that need a crossing
// within both must ask SegmentsIntersect first.
uint8_t LineIntersection(PixovaModule*, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3,
                         int32_t x4, int32_t y4, PixovaPoint* out) {
  const int64_t l = (static_cast<int64_t>(x2) - x1) * (static_cast<int64_t>(y4) - y3) -
                    (static_cast<int64_t>(y2) - y1) * (static_cast<int64_t>(x4) - x3);
  // Parallel lines, or a pair of equal points, have no single crossing; out stays unwritten.
  if (l == 0) return 0;
  const int64_t n = (static_cast<int64_t>(y1) - y3) * (static_cast<int64_t>(x4) - x3) -
                    (static_cast<int64_t>(x1) - x3) * (static_cast<int64_t>(y4) - y3);
  // t is the position along the first line, 0 at its start and 1 at its end. For (0,0)-(10,0) and
  // (5,-5)-(5,5), l is 100 and n is 50, so t is 0.5 and the crossing is (5, 0).
  const float t = static_cast<float>(n) / static_cast<float>(l);
  if (out) {
    out->x = static_cast<int32_t>(static_cast<float>(x1) + t * static_cast<float>(static_cast<int64_t>(x2) - x1));
    out->y = static_cast<int32_t>(static_cast<float>(y1) + t * static_cast<float>(static_cast<int64_t>(y2) - y1));
  }
  return 1;
}

// Follows the segment from p0 to where it leaves the rectangle. p0 must be strictly inside,
// otherwise the result is 0 and the outputs are untouched, even if the segment passes through.
uint8_t SegmentIntersectsRect(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, PixovaPoint p0,
                              PixovaPoint p1, PixovaPoint* out0, PixovaPoint* out1) {
  if (!PointInRect(m, left, top, right, bottom, p0)) return 0;
  if (PointInRect(m, left, top, right, bottom, p1)) {
    if (out0) *out0 = p0;
    if (out1) *out1 = p1;
    return 1;
  }
  const int32_t edges[4][4] = {
      {left, top, right, top}, {right, top, right, bottom}, {right, bottom, left, bottom}, {left, bottom, left, top}};
  for (const auto& e : edges) {
    if (SegmentsIntersect(m, p0.x, p0.y, p1.x, p1.y, e[0], e[1], e[2], e[3])) {
      PixovaPoint crossing = p1;
      LineIntersection(m, p0.x, p0.y, p1.x, p1.y, e[0], e[1], e[2], e[3], &crossing);
      if (out0) *out0 = p0;
      if (out1) *out1 = crossing;
      return 1;
    }
  }
  return 0;
}

uint8_t ClipSegment(PixovaModule*, int32_t left, int32_t top, int32_t right, int32_t bottom, PixovaPoint p0,
                    PixovaPoint p1, PixovaPoint* out0, PixovaPoint* out1) {
  // The outputs start as the whole segment, so they hold the input ends even when 0 is returned.
  if (out0) *out0 = p0;
  if (out1) *out1 = p1;
  const float dx = static_cast<float>(static_cast<int64_t>(p1.x) - p0.x);
  const float dy = static_cast<float>(static_cast<int64_t>(p1.y) - p0.y);
  float tE = 0.0f;
  float tL = 1.0f;
  // Each row pairs the movement towards the outside of one edge with the distance left to it. For
  // x from -50 to 150 against 0..100, the left row gives -50 / -200 = 0.25 as entry and the right
  // row 150 / 200 = 0.75 as exit.
  const float tests[4][2] = {{-dx, static_cast<float>(static_cast<int64_t>(p0.x) - left)},
                             {dx, static_cast<float>(static_cast<int64_t>(right) - p0.x)},
                             {-dy, static_cast<float>(static_cast<int64_t>(p0.y) - top)},
                             {dy, static_cast<float>(static_cast<int64_t>(bottom) - p0.y)}};
  for (const auto& test : tests) {
    const float denominator = test[0];
    const float numerator = test[1];
    if (denominator < 0) {
      const float t = numerator / denominator;
      // The segment would enter this side after already leaving another, so no part is inside.
      if (t > tL) return 0;
      if (t > tE) tE = t;
    } else if (denominator > 0) {
      const float t = numerator / denominator;
      if (t < tE) return 0;
      // Parallel to this edge: a negative distance puts the whole segment outside, while 0 lies on
      // the edge and is kept.
      if (t < tL) tL = t;
    } else if (numerator < 0) {
      return 0;
    }
  }
  if (tL < 1.0f && out1) {
    out1->x = static_cast<int32_t>(static_cast<float>(p0.x) + tL * dx + 0.5f);
    out1->y = static_cast<int32_t>(static_cast<float>(p0.y) + tL * dy + 0.5f);
  }
  if (tE > 0.0f && out0) {
    out0->x = static_cast<int32_t>(static_cast<float>(p0.x) + tE * dx + 0.5f);
    out0->y = static_cast<int32_t>(static_cast<float>(p0.y) + tE * dy + 0.5f);
  }
  return 1;
}

namespace {

// One Sutherland-Hodgman pass over the edge (x1, y1) -> (x2, y2).
void ClipPass(const std::vector<PixovaPoint>& in, std::vector<PixovaPoint>& out, int32_t x1, int32_t y1, int32_t x2,
              int32_t y2) {
  out.clear();
  if (in.empty()) return;
  const bool horizontal = y1 == y2;
  auto inside = [&](const PixovaPoint& p) {
    // The edge's direction selects the one test that applies, so the edges must run top, right,
    // bottom, left. Points on an edge are kept.
    return (x1 < x2 && p.y >= y1) || (x2 < x1 && p.y <= y1) || (y1 < y2 && p.x <= x2) || (y2 < y1 && p.x >= x2);
  };
  // Called only for ends on opposite sides of the edge, which keeps the divisor from being 0.
  auto crossing = [&](const PixovaPoint& a, const PixovaPoint& b) {
    const int64_t ax = a.x, ay = a.y, bx = b.x, by = b.y;
    if (horizontal) {
      return PixovaPoint{static_cast<int32_t>(ax + ((y1 - ay) * (bx - ax)) / (by - ay)), y1};
    }
    return PixovaPoint{x1, static_cast<int32_t>(ay + ((x1 - ax) * (by - ay)) / (bx - ax))};
  };
  // Starting from the last point also clips the closing side of the polygon.
  PixovaPoint prev = in.back();
  for (const PixovaPoint& cur : in) {
    if (inside(cur)) {
      if (!inside(prev)) out.push_back(crossing(prev, cur));
      out.push_back(cur);
    } else if (inside(prev)) {
      out.push_back(crossing(prev, cur));
    }
    prev = cur;
  }
}

}  // namespace

void ClipPolygon(PixovaModule*, int32_t left, int32_t top, int32_t right, int32_t bottom, const PixovaPoint* points,
                 int32_t count, PixovaPoint** out, int32_t* outCount) {
  if (count < 2 || !points || !out || !outCount) return;
  std::vector<PixovaPoint> a(points, points + count);
  std::vector<PixovaPoint> b;
  // Each pass clears its output before reading its input, so the two vectors must differ; after
  // four passes the result is back in a.
  ClipPass(a, b, left, top, right, top);
  ClipPass(b, a, right, top, right, bottom);
  ClipPass(a, b, right, bottom, left, bottom);
  ClipPass(b, a, left, bottom, left, top);
  // The extra element gives an empty result a real array too, with a count of 0. The caller
  // releases it through FreePoints.
  auto* result = new (std::nothrow) PixovaPoint[a.size() + 1];
  if (!result) {
    Log(u"{Pixova} ClipPolygon: out of memory (%d points)\n", static_cast<int>(a.size()));
    *out = nullptr;
    *outCount = 0;
    return;
  }
  for (size_t i = 0; i < a.size(); ++i) result[i] = a[i];
  *out = result;
  *outCount = static_cast<int32_t>(a.size());
}

void FreePoints(PixovaModule*, PixovaPoint* points) { delete[] points; }

}  // namespace pixova
