// Polylines and polygons: thick and capped polylines as one quadrilateral per
// segment, dashed and stroked polylines, filled polygons and one-pixel lines; and the
// rendering helpers the other drawing files share.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <agg_conv_dash.h>
#include <agg_renderer_scanline.h>
#include "base/MapMath.h"
#include "graphics/PixovaInternal.h"

namespace pixova {

// Turns point lists into filled shapes on the module's target surface. The anti-aliased shapes are
// gathered in the one rasterizer that Shared() hands out, with the module's origin added, and
// RenderSolid then paints them through a Canvas. The rasterizer, paths and stroke converters
// outlive a call, so each drawing resets or clears what it uses before adding points. Pixel
// polylines take another path: DrawPixelLine walks the line and SetPixel writes the bytes straight
// into the surface. The variants without a colour argument pass on the module's current one.
Canvas::Canvas(PixovaModule* m) {
  if (!m || !m->target || !m->target->buffer || m->target->width == 0 || m->target->height == 0) return;
  buffer.attach(m->target->buffer, m->target->width, m->target->height, m->target->stride);
  base.reset_clipping(true);
  ok = true;
}

agg::rgba8 ToAgg(const PixovaColour& c) {
  auto hold = [](float v) { return v < 0.0f ? 0.0 : v > 1.0f ? 1.0 : static_cast<double>(v); };
  return agg::rgba8(agg::rgba(hold(c.r), hold(c.g), hold(c.b), hold(c.a)));
}

// Paints whatever the shared rasterizer holds. The reset also runs when the canvas is unusable, so
// a shape that could not be painted does not turn up in the next drawing.
void RenderSolid(PixovaModule* m, const PixovaColour& colour) {
  SharedState& s = Shared();
  Canvas canvas(m);
  if (canvas.ok) agg::render_scanlines_aa_solid(s.rasterizer, s.scanline, canvas.base, ToAgg(colour));
  s.rasterizer.reset();
}

// Whole square root of the integer part of `value`; zero, negative values and NaN give 0. Values
// up to 2^31 go to ISqrt, larger ones through the floating-point root below.
uint64_t SquareRoot(double value) {
  if (!(value > 0.0)) return 0;
  // This is the largest double below 2^64. Stopping here keeps the cast below defined, and the
  // root is 4294967295 in any case.
  if (value >= 18446744073709549568.0) return 0xFFFFFFFFull;
  const uint64_t x = static_cast<uint64_t>(value);
  if (x <= 0x80000000ull) return ISqrt(static_cast<uint32_t>(x));
  // The floating-point root may be off by a little, so the loops move r until r * r <= x < (r + 1)
  // * (r + 1). Holding r to 32 bits keeps both squares within 64 bits.
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(x)));
  while (r > 0 && (r > 0xFFFFFFFFull || r * r > x)) --r;
  while (r < 0xFFFFFFFFull && (r + 1) * (r + 1) <= x) ++r;
  return r;
}

// The squares are summed in single precision and the root is a whole number, so a diagonal of (1,
// 1) cannot come out as 1.41. Every offset divided by this length carries that rounding.
int64_t SegmentLength(int64_t dx, int64_t dy) {
  const float fx = static_cast<float>(dx);
  const float fy = static_cast<float>(dy);
  return static_cast<int64_t>(SquareRoot(static_cast<double>(fx * fx + fy * fy)));
}

namespace {

// The normal of a segment for the thick and capped polylines: K x dy / len and
// K x dx / len with K = width x 100000, in 64-bit integer arithmetic, then scaled
// back in single precision. False for a segment of zero length.
bool Normal(int64_t dx, int64_t dy, float width, float& nx, float& ny) {
  if (dx == 0 && dy == 0) return false;
  const int64_t len = SegmentLength(dx, dy);
  if (len == 0) return false;
  const float scaled = width * 100000.0f;
  // Keeps the cast to 64 bits defined; a NaN width fails the comparison too and gives no normal.
  if (!(scaled > -9.0e18f && scaled < 9.0e18f)) return false;
  // K x d needs more than 64 bits only for absurd widths; 128 bits take them all.
  __extension__ using Wide = __int128;
  const Wide k = static_cast<int64_t>(scaled);
  // For dx 30, dy 40 and width 2 the length is 50 and k is 200000: nx = 8000000 / 50 x 0.00001 =
  // 1.6 and ny = 1.2. The integer division drops everything past the fifth decimal.
  nx = static_cast<float>(static_cast<double>((k * dy) / len)) * 0.00001f;
  ny = static_cast<float>(static_cast<double>((k * dx) / len)) * 0.00001f;
  return true;
}

// Adds one quadrilateral per segment and paints them together at the end, so a translucent colour
// is not blended segment by segment. `scaled` takes the offsets from Normal, otherwise they are
// computed directly in single precision. A single point passes the check but forms no segment, so
// nothing is painted.
template <class Point>
void ThickPolyline(PixovaModule* m, const Point* points, int32_t count, const PixovaColour& colour, bool scaled) {
  if (!points || count < 1) return;
  SharedState& s = Shared();
  s.rasterizer.reset();
  bool added = false;
  // 64-bit origins make the sums below 64-bit, so a point near the 32-bit limit does not overflow.
  const int64_t ox = m->originX;
  const int64_t oy = m->originY;
  for (int32_t i = 0; i + 1 < count; ++i) {
    const int64_t x0 = points[i].x + ox, y0 = points[i].y + oy;
    const int64_t x1 = points[i + 1].x + ox, y1 = points[i + 1].y + oy;
    if (scaled) {
      added |= AddThickSegment(x0, y0, x1, y1, m->lineWidth);
      continue;
    }
    const int64_t dx = x1 - x0, dy = y1 - y0;
    // A repeated point has no direction, and its zero length would be a divisor below.
    if (dx == 0 && dy == 0) continue;
    const int64_t len = SegmentLength(dx, dy);
    if (len == 0) continue;
    // The offset goes to both sides of the segment, so the band is twice lineWidth across. With
    // width 2, (0, 0) -> (10, 0) gives nx 0 and ny 2, and the corners (0, 2), (10, 2), (10, -2),
    // (0, -2).
    const float nx = m->lineWidth * static_cast<float>(dy) / static_cast<float>(len);
    const float ny = m->lineWidth * static_cast<float>(dx) / static_cast<float>(len);
    s.rasterizer.move_to_d(x0 - nx, y0 + ny);
    s.rasterizer.line_to_d(x1 - nx, y1 + ny);
    s.rasterizer.line_to_d(x1 + nx, y1 - ny);
    s.rasterizer.line_to_d(x0 + nx, y0 - ny);
    added = true;
  }
  if (added) RenderSolid(m, colour);
}

// A path of a move to the first point and lines to the others, origin added.
template <class Point>
void OpenPath(PixovaModule* m, const Point* points, int32_t count, agg::path_storage& path) {
  // Converting to double before adding the origin avoids integer overflow. The path is only
  // appended to, so the caller clears it first and makes sure there is at least one point.
  path.move_to(static_cast<double>(points[0].x) + m->originX, static_cast<double>(points[0].y) + m->originY);
  for (int32_t i = 1; i < count; ++i) {
    path.line_to(static_cast<double>(points[i].x) + m->originX, static_cast<double>(points[i].y) + m->originY);
  }
}

// Strokes through one of the kept stroke converters, set as every stroked line is.
template <class Stroke>
void StrokeSolid(PixovaModule* m, Stroke& stroke, const PixovaColour& colour) {
  // The settings are written each time because the converters are kept between drawings. add_path
  // pulls the vertices through the converter at once, so the path and any dashes must be complete
  // before this call.
  stroke.width(m->lineWidth);
  stroke.line_cap(agg::square_cap);
  stroke.line_join(agg::round_join);
  stroke.miter_limit(4.0);
  SharedState& s = Shared();
  s.rasterizer.reset();
  s.rasterizer.add_path(stroke);
  RenderSolid(m, colour);
}

// Fewer than three points enclose no area. The last point needs no line back to the first, as
// AGG's rasterizer closes an open outline by default.
template <class Point>
void Polygon(PixovaModule* m, const Point* points, int32_t count, const PixovaColour& colour) {
  if (!points || count < 3) return;
  SharedState& s = Shared();
  s.rasterizer.reset();
  s.rasterizer.move_to_d(static_cast<double>(points[0].x) + m->originX, static_cast<double>(points[0].y) + m->originY);
  for (int32_t i = 1; i < count; ++i) {
    s.rasterizer.line_to_d(static_cast<double>(points[i].x) + m->originX,
                           static_cast<double>(points[i].y) + m->originY);
  }
  RenderSolid(m, colour);
}

template <class Point>
void PixelPolyline(PixovaModule* m, const Point* points, int32_t count, const PixovaColour& colour) {
  if (!points || count < 2) return;
  // The bytes are in surface order: blue, green, red. The cast truncates, so 0.5 gives 127, and
  // alpha is not used because SetPixel overwrites.
  const uint8_t bytes[3] = {static_cast<uint8_t>(std::clamp(colour.b, 0.0f, 1.0f) * 255.0f),
                            static_cast<uint8_t>(std::clamp(colour.g, 0.0f, 1.0f) * 255.0f),
                            static_cast<uint8_t>(std::clamp(colour.r, 0.0f, 1.0f) * 255.0f)};
  for (int32_t i = 0; i + 1 < count; ++i)
    DrawPixelLine(m, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, bytes);
}

}  // namespace

// Only adds the quadrilateral: the caller resets the rasterizer before, renders after and passes
// points with the origin already added. False means nothing was added, so a caller can skip
// rendering.
bool AddThickSegment(int64_t ax, int64_t ay, int64_t bx, int64_t by, float width) {
  float nx, ny;
  if (!Normal(bx - ax, by - ay, width, nx, ny)) return false;
  SharedState& s = Shared();
  s.rasterizer.move_to_d(ax - nx, ay + ny);
  s.rasterizer.line_to_d(bx - nx, by + ny);
  s.rasterizer.line_to_d(bx + nx, by - ny);
  s.rasterizer.line_to_d(ax + nx, ay - ny);
  return true;
}

void DrawThickPolylineColour(PixovaModule* m, const PixovaPoint* points, int32_t count, PixovaColour colour) {
  ThickPolyline(m, points, count, colour, true);
}
void DrawThickPolyline(PixovaModule* m, const PixovaPoint* points, int32_t count) {
  DrawThickPolylineColour(m, points, count, m->colour);
}
// The 16-bit variant computes its offsets in single precision instead of through Normal, so the
// edges can differ slightly from the 32-bit one for the same points.
void DrawThickPolyline16Colour(PixovaModule* m, const PixovaPoint16* points, int32_t count, PixovaColour colour) {
  ThickPolyline(m, points, count, colour, false);
}
void DrawThickPolyline16(PixovaModule* m, const PixovaPoint16* points, int32_t count) {
  DrawThickPolyline16Colour(m, points, count, m->colour);
}

// Builds each segment as one outline of four to eight corners. The caps belong to the segment and
// not to the polyline, so inner joints get them as well.
void DrawCappedPolylineColour(PixovaModule* m, const PixovaPoint* points, int32_t count, PixovaColour colour,
                              uint8_t startCap, uint8_t endCap) {
  if (!points || count <= 1) return;
  SharedState& s = Shared();
  s.rasterizer.reset();
  // About half the square root of 3. With the half side offset it puts both cap corners one line
  // width from the end point, which makes the cap half of a regular hexagon.
  const float k = 0.86602f;
  bool added = false;
  for (int32_t i = 0; i + 1 < count; ++i) {
    const int64_t x0 = static_cast<int64_t>(points[i].x) + m->originX;
    const int64_t y0 = static_cast<int64_t>(points[i].y) + m->originY;
    const int64_t x1 = static_cast<int64_t>(points[i + 1].x) + m->originX;
    const int64_t y1 = static_cast<int64_t>(points[i + 1].y) + m->originY;
    float nx, ny;
    if (!Normal(x1 - x0, y1 - y0, m->lineWidth, nx, ny)) continue;
    // f: forward offset of length W along the segment; s: side offset.
    const float fx = ny, fy = nx;
    // For (0, 0) -> (10, 0) and width 2, f is (2, 0) and s is (0, 2), so the end cap has its
    // corners near (11.73, 1) and (11.73, -1).
    const float sx = -nx, sy = ny;
    const float ax = static_cast<float>(x0), ay = static_cast<float>(y0);
    const float bx = static_cast<float>(x1), by = static_cast<float>(y1);
    s.rasterizer.move_to_d(ax + sx, ay + sy);
    s.rasterizer.line_to_d(bx + sx, by + sy);
    // The cap corners go between the two sides of the end point, from +s to -s; another order
    // would make the outline cross itself. The start cap runs back from -s to +s.
    if (endCap) {
      s.rasterizer.line_to_d(bx + 0.5f * sx + k * fx, by + 0.5f * sy + k * fy);
      s.rasterizer.line_to_d(bx - 0.5f * sx + k * fx, by - 0.5f * sy + k * fy);
    }
    s.rasterizer.line_to_d(bx - sx, by - sy);
    s.rasterizer.line_to_d(ax - sx, ay - sy);
    if (startCap) {
      s.rasterizer.line_to_d(ax - 0.5f * sx - k * fx, ay - 0.5f * sy - k * fy);
      s.rasterizer.line_to_d(ax + 0.5f * sx - k * fx, ay + 0.5f * sy - k * fy);
    }
    added = true;
  }
  if (added) RenderSolid(m, colour);
}
void DrawCappedPolyline(PixovaModule* m, const PixovaPoint* points, int32_t count, uint8_t startCap, uint8_t endCap) {
  DrawCappedPolylineColour(m, points, count, m->colour, startCap, endCap);
}
void DrawCappedPolylineBoth(PixovaModule* m, const PixovaPoint* points, int32_t count, uint8_t caps) {
  DrawCappedPolylineColour(m, points, count, m->colour, caps, caps);
}

void DrawDashedPolylineColour(PixovaModule* m, const PixovaPoint* points, int32_t count, PixovaColour colour) {
  if (!points || count < 2) return;
  SharedState& s = Shared();
  s.linePath.remove_all();
  OpenPath(m, points, count, s.linePath);
  // AGG's dash generator never ends on a dash shorter than a pixel: such a line is
  // stroked solid with the same stroke settings.
  if (m->dashLength < 1) {
    StrokeSolid(m, s.lineStroke, colour);
    return;
  }
  // The converter keeps its dashes between drawings, so without this each call would lengthen the
  // pattern.
  s.lineDash.remove_all_dashes();
  // Dash and gap are equally long, but the square caps lengthen each dash by half the line width
  // at both ends: length 5 with width 3 shows 8 on and 2 off.
  s.lineDash.add_dash(m->dashLength, m->dashLength);
  StrokeSolid(m, s.dashStroke, colour);
}
void DrawDashedPolyline(PixovaModule* m, const PixovaPoint* points, int32_t count) {
  DrawDashedPolylineColour(m, points, count, m->colour);
}

// Strokes the points as one path, so corners get round joins. Here lineWidth is the full width: 4
// gives 4 pixels, where DrawThickPolyline covers 8.
void StrokePolylineColour(PixovaModule* m, const PixovaPoint* points, int32_t count, PixovaColour colour) {
  if (!points || count < 2) return;
  SharedState& s = Shared();
  s.linePath.remove_all();
  OpenPath(m, points, count, s.linePath);
  StrokeSolid(m, s.lineStroke, colour);
}
void StrokePolyline(PixovaModule* m, const PixovaPoint* points, int32_t count) {
  StrokePolylineColour(m, points, count, m->colour);
}

void FillPolygonColour(PixovaModule* m, const PixovaPoint* points, int32_t count, PixovaColour colour) {
  Polygon(m, points, count, colour);
}
void FillPolygon(PixovaModule* m, const PixovaPoint* points, int32_t count) {
  FillPolygonColour(m, points, count, m->colour);
}
void FillPolygon16Colour(PixovaModule* m, const PixovaPoint16* points, int32_t count, PixovaColour colour) {
  Polygon(m, points, count, colour);
}
void FillPolygon16(PixovaModule* m, const PixovaPoint16* points, int32_t count) {
  FillPolygon16Colour(m, points, count, m->colour);
}

void DrawPixelPolylineColour(PixovaModule* m, const PixovaPoint* points, int32_t count, PixovaColour colour) {
  PixelPolyline(m, points, count, colour);
}
void DrawPixelPolyline(PixovaModule* m, const PixovaPoint* points, int32_t count) {
  DrawPixelPolylineColour(m, points, count, m->colour);
}
void DrawPixelPolyline16Colour(PixovaModule* m, const PixovaPoint16* points, int32_t count, PixovaColour colour) {
  PixelPolyline(m, points, count, colour);
}
void DrawPixelPolyline16(PixovaModule* m, const PixovaPoint16* points, int32_t count) {
  DrawPixelPolyline16Colour(m, points, count, m->colour);
}

// Integer line walk that takes one step along the longer axis per pixel and one along the shorter
// when the error is full. `rgb` is written in the order given, which PixelPolyline makes blue,
// green, red.
void DrawPixelLine(PixovaModule* m, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const uint8_t* rgb) {
  if (!rgb || !m->target) return;
  const int64_t height = m->target->height;
  int64_t x = static_cast<int64_t>(x1) + m->originX;
  // Rows count upwards from the bottom of the surface: y 0 becomes row `height` and y height - 1
  // becomes row 1.
  int64_t r = height - (static_cast<int64_t>(y1) + m->originY);
  const int64_t xEnd = static_cast<int64_t>(x2) + m->originX;
  const int64_t rEnd = height - (static_cast<int64_t>(y2) + m->originY);
  const int64_t dx = std::llabs(xEnd - x);
  const int64_t dr = std::llabs(rEnd - r);
  const int64_t stepX = xEnd < x ? -1 : 1;
  const int64_t stepR = rEnd < r ? -1 : 1;
  const bool alongR = dx < dr;
  const int64_t major = alongR ? dr : dx;
  const int64_t minor = alongR ? dx : dr;
  // Starting at half centres the minor steps. For dx 4 and dr 2 the error starts at 2, and the
  // pixels are (0, 0), (1, 1), (2, 1), (3, 2), (4, 2) relative to the start.
  int64_t error = major / 2;
  // Both end points are drawn, so a line of zero length still sets one pixel.
  for (int64_t i = 0; i <= major; ++i) {
    // Positions outside 32 bits are skipped, not clamped, so the walk keeps its slope.
    if (x >= INT32_MIN && x <= INT32_MAX && r >= INT32_MIN && r <= INT32_MAX) {
      SetPixel(m, static_cast<int32_t>(x), static_cast<int32_t>(r), rgb);
    }
    error += minor;
    if (alongR) {
      r += stepR;
    } else {
      x += stepX;
    }
    if (error >= major) {
      if (alongR) {
        x += stepX;
      } else {
        r += stepR;
      }
      error -= major;
    }
  }
}

void SetPixel(PixovaModule* m, int32_t x, int32_t row, const uint8_t* rgb) {
  if (!rgb || !m->target || !m->target->buffer) return;
  const int64_t width = m->target->width;
  const int64_t height = m->target->height;
  // Undoes the flip made in DrawPixelLine, since the clip rectangle is tested with y counted
  // downwards.
  const int64_t y = height - static_cast<int64_t>(row);
  if (y < INT32_MIN || y > INT32_MAX) return;
  const PixovaRect& c = m->clip;
  if (!PointInRect(m, c.left, c.top, c.right, c.bottom, PixovaPoint{x, static_cast<int32_t>(y)})) return;
  // The clip rectangle may be larger than the surface (after SwapSurfaceSize).
  if (x < 0 || x >= width || row < 1 || row > height) return;
  // Row 1 is the first row in memory. With height 50 and stride 300, the pixel x 10, y 0 is row 50
  // and lies at 49 x 300 + 30 = 14730.
  uint8_t* p =
      m->target->buffer + static_cast<size_t>(row - 1) * std::abs(m->target->stride) + static_cast<size_t>(x) * 3;
  p[0] = rgb[0];
  p[1] = rgb[1];
  p[2] = rgb[2];
}

}  // namespace pixova
