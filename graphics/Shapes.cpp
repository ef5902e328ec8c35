// Rectangles, rounded rectangles, ellipses, the shared path, vertical gradient fills
// and cross ticks along a polyline.
#include <algorithm>
#include <cmath>
#include <vector>

#include <agg_conv_dash.h>
#include <agg_ellipse.h>
#include <agg_renderer_scanline.h>
#include <agg_rounded_rect.h>
#include <agg_span_allocator.h>
#include <agg_span_gradient.h>
#include <agg_span_interpolator_linear.h>
#include "graphics/IntTrig.h"
#include "graphics/PixovaInternal.h"

// AGG's ellipse answers its end-of-polygon command without coordinates, which the
// rasterizer never reads; GCC cannot see that once add_path is inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace pixova {
namespace {

// Fills the shape or strokes it with the line width (AGG's default caps and joins),
// rendered once.
template <class Shape>
void FillOrStroke(PixovaModule* m, Shape& shape, const PixovaColour& colour, bool fill) {
  SharedState& s = Shared();
  // The rasterizer is shared, so cells left by an earlier shape would be drawn along with this
  // one.
  s.rasterizer.reset();
  if (fill) {
    s.rasterizer.add_path(shape);
  } else {
    // The stroke is centred on the outline: half the line width falls inside the shape and half
    // outside.
    agg::conv_stroke<Shape> stroke(shape);
    stroke.width(m->lineWidth);
    s.rasterizer.add_path(stroke);
  }
  RenderSolid(m, colour);
}

// AGG names the rounded rectangle's corners y-up: its "bottom" pair is the pair at
// the smaller y, which is the top of the screen.
agg::rounded_rect RoundedRect(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t rxTop,
                              int32_t ryTop, int32_t rxBottom, int32_t ryBottom) {
  // The origin is added in double, so large coordinates cannot overflow an int. The zero radius is
  // a placeholder that the radius call below replaces.
  agg::rounded_rect shape(static_cast<double>(left) + m->originX, static_cast<double>(top) + m->originY,
                          static_cast<double>(right) + m->originX, static_cast<double>(bottom) + m->originY, 0.0);
  shape.radius(rxTop, ryTop, rxBottom, ryBottom);
  return shape;
}

// Renders the rasterizer's shape with the vertical gradient from row y1 to row y2.
void RenderGradient(PixovaModule* m, int y1, int y2, const PixovaColour& startColour, const PixovaColour& endColour) {
  using ColourTable = agg::gradient_linear_color<agg::rgba8>;
  using Interpolator = agg::span_interpolator_linear<>;
  using Span = agg::span_gradient<agg::rgba8, Interpolator, agg::gradient_y, ColourTable>;
  SharedState& s = Shared();
  Canvas canvas(m);
  // Without a usable canvas nothing is drawn, but the reset at the end still discards the shape.
  if (canvas.ok) {
    // With the identity transform the gradient is measured in target pixels, so y1 and y2 must
    // already include the origin.
    agg::trans_affine identity;
    Interpolator interpolator(identity);
    agg::gradient_y function;
    ColourTable table(ToAgg(startColour), ToAgg(endColour), 256);
    // Rows before y1 take the first colour of the table and rows past y2 the last, so the gradient
    // may cover just a part of the shape.
    Span span(interpolator, function, table, y1, y2);
    agg::span_allocator<agg::rgba8> allocator;
    agg::render_scanlines_aa(s.rasterizer, s.scanline, canvas.base, allocator, span);
  }
  s.rasterizer.reset();
}

// The start and end rows: the shape's top plus start and end percent of its height.
// AGG's gradient works in 1/16 pixel and multiplies the distance from the start line
// by the table size in int: the lines are held within +-400,000 rows, far beyond any
// picture, so that this stays in range.
void GradientRows(int64_t top, int64_t height, int32_t start, int32_t end, int& y1, int& y2) {
  // One percent of the height. Top 10, height 200, start 25 and end 75 give k = 2 and the rows 60
  // and 160. Percentages outside 0 to 100 put the lines beyond the shape.
  const float k = static_cast<float>(height) * 0.01f;
  constexpr float kLimit = 400000.0f;
  // The clamp has to come before the cast, because converting a float that does not fit an int is
  // undefined.
  y1 = static_cast<int>(std::clamp(static_cast<float>(top) + static_cast<float>(start) * k, -kLimit, kLimit));
  y2 = static_cast<int>(std::clamp(static_cast<float>(top) + static_cast<float>(end) * k, -kLimit, kLimit));
}

// The walk along a polyline that places a tick every `spacing` pixels of path
// length. `moves` marks vertices that start a new sub-path (null: none do).
void TickWalk(PixovaModule* m, const PixovaPoint* p, const std::vector<bool>* moves, int32_t n, int32_t spacing,
              int32_t halfLength, const PixovaColour& colour, int64_t ox, int64_t oy);

// Draws one tick centred on x, y and square to the direction given by angle in degrees. It uses
// the shared rasterizer, so any shape waiting there is lost.
void Tick(PixovaModule* m, int64_t x, int64_t y, float angle, int32_t d, const PixovaColour& colour) {
  if (d == 0 || std::isnan(angle)) return;
  // A quarter turn makes the tick cross the path. The clamp keeps the value within int for the
  // cast.
  const int a = static_cast<int>(std::clamp(angle + 90.0f, -1e9f, 1e9f));
  const int64_t s = IntSinDeg(a);
  const int64_t c = IntCosDeg(a);
  // The division by 100000 takes out the scale of the integer sine and cosine. With d = 5, c = 0
  // and s = 100000 the ends are y + 5 and y - 5, so d is half the tick's length.
  const int64_t ax = x + (d * c) / 100000, ay = y + (d * s) / 100000;
  // d is widened before the negation, since the smallest int32 has no positive counterpart.
  const int64_t bx = x + (-static_cast<int64_t>(d) * c) / 100000, by = y + (-static_cast<int64_t>(d) * s) / 100000;
  SharedState& sh = Shared();
  sh.rasterizer.reset();
  // Nothing is rendered when no segment was added to the rasterizer.
  if (AddThickSegment(ax, ay, bx, by, m->lineWidth)) RenderSolid(m, colour);
}

// Length in whole pixels: the cast drops the fraction, so 1.41 counts as 1. The differences are
// squared in double, where they cannot overflow as integers would.
int64_t Distance(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
  const double dx = static_cast<double>(bx - ax);
  const double dy = static_cast<double>(by - ay);
  return static_cast<int64_t>(SquareRoot(dx * dx + dy * dy));
}

// last is the walk's position, acc the path length since the last tick, and fresh tells that last
// is a vertex and not a tick inside a segment. For (0,0), (25,0), (125,0) and spacing 50, the
// first segment leaves acc = 25; in the second, t = 25 / 100 puts a tick at x = 50. When moves is
// given it needs an entry for each of the n points.
void TickWalk(PixovaModule* m, const PixovaPoint* p, const std::vector<bool>* moves, int32_t n, int32_t spacing,
              int32_t halfLength, const PixovaColour& colour, int64_t ox, int64_t oy) {
  if (!p || n < 2 || spacing <= 0) return;
  const int64_t S = spacing;
  int64_t lastX = p[0].x, lastY = p[0].y;
  int64_t acc = 0;
  bool fresh = true;
  int32_t i = 0;
  // i advances only when a segment is used up; after a tick inside a segment the loop comes back
  // to the same one with a shorter remainder.
  while (i < n - 1) {
    const int64_t curX = p[i].x, curY = p[i].y;
    const int64_t nextX = p[i + 1].x, nextY = p[i + 1].y;
    // The gap between two sub-paths is not walked, and the spacing starts again from zero at the
    // new one.
    if (moves && (*moves)[i + 1]) {
      lastX = nextX;
      lastY = nextY;
      acc = 0;
      fresh = true;
      ++i;
      continue;
    }
    // L is what is left from the walk's position to the next vertex; segment is the full length
    // between the two vertices.
    const int64_t L = Distance(lastX, lastY, nextX, nextY);
    const int64_t segment = Distance(curX, curY, nextX, nextY);
    // The comparison is strict: a tick that falls exactly on the next vertex is left to the branch
    // below.
    if (S < acc + L) {
      // acc is below S at the top of each pass, so reaching this line means L is above 0 and the
      // division is sound.
      const float t = static_cast<float>(S - acc) / static_cast<float>(L);
      int64_t qx = lastX + static_cast<int64_t>(static_cast<float>(nextX - lastX) * t);
      int64_t qy = lastY + static_cast<int64_t>(static_cast<float>(nextY - lastY) * t);
      // For a second or later tick in the same segment, the point is placed again as a share u of
      // the whole segment, measured from its first vertex. Otherwise the cut-off fractions of
      // successive points would add up and pull the ticks off the line.
      if (!fresh && segment > 0) {
        const int64_t R = Distance(qx, qy, nextX, nextY);
        const float u = static_cast<float>(segment - R) / static_cast<float>(segment);
        qx = curX + static_cast<int64_t>(static_cast<float>(nextX - curX) * u);
        qy = curY + static_cast<int64_t>(static_cast<float>(nextY - curY) * u);
        // The walk cannot move on within this segment (the recomputed point is the
        // last one, or no nearer to the segment's end): leave it.
        if ((qx == lastX && qy == lastY) || Distance(qx, qy, nextX, nextY) >= L) {
          // Without this exit the loop would repeat the same point forever, as neither i nor the
          // remainder would change.
          acc = 0;
          lastX = nextX;
          lastY = nextY;
          fresh = true;
          ++i;
          continue;
        }
      }
      // The walk stays in the points' own coordinates; the offset ox, oy is added only for
      // drawing.
      Tick(m, qx + ox, qy + oy,
           SegmentAngle(static_cast<int32_t>(lastX), static_cast<int32_t>(lastY), static_cast<int32_t>(nextX),
                        static_cast<int32_t>(nextY)),
           halfLength, colour);
      lastX = qx;
      lastY = qy;
      acc = 0;
      fresh = false;
      continue;
    }
    // The remainder is too short for a tick inside it, so its length is carried over the vertex to
    // the next segment.
    acc += L;
    // With spacing 50 on a segment of 100, the first tick falls at 50, the remaining 50 makes acc
    // equal to S, and the second tick sits on the vertex itself.
    if (S == acc) {
      Tick(m, nextX + ox, nextY + oy,
           SegmentAngle(static_cast<int32_t>(curX), static_cast<int32_t>(curY), static_cast<int32_t>(nextX),
                        static_cast<int32_t>(nextY)),
           halfLength, colour);
      acc = 0;
    }
    lastX = nextX;
    lastY = nextY;
    fresh = true;
    ++i;
  }
}

}  // namespace

// Rectangles.
int32_t DrawRect(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill) {
  if (fill) {
    const PixovaPoint corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    FillPolygonColour(m, corners, 4, m->colour);
  } else {
    // The first corner is repeated at the end, because a polyline does not draw the side back to
    // its start by itself.
    const PixovaPoint ring[5] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}, {left, top}};
    DrawCappedPolylineColour(m, ring, 5, m->colour, 1, 1);
  }
  return 1;
}

// The first radius pair rounds the corners at top and the second those at bottom, in both the
// filled and the stroked form.
int32_t DrawRoundRectCorners(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t rxTop,
                             int32_t ryTop, int32_t rxBottom, int32_t ryBottom, uint8_t fill) {
  agg::rounded_rect shape = RoundedRect(m, left, top, right, bottom, rxTop, ryTop, rxBottom, ryBottom);
  FillOrStroke(m, shape, m->colour, fill != 0);
  return 1;
}

int32_t DrawRoundRect(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t radius,
                      uint8_t fill) {
  return DrawRoundRectCorners(m, left, top, right, bottom, radius, radius, radius, radius, fill);
}

// Ellipses. A negative vertex count draws nothing: AGG would take it as a count of
// billions.
uint8_t DrawEllipseColour(PixovaModule* m, int32_t cx, int32_t cy, int32_t width, int32_t height, PixovaColour colour,
                          int32_t steps, uint8_t fill) {
  if (steps < 0) return 1;
  // The radii are integer halves, so a width of 9 gives a radius of 4. With a step count of 0 AGG
  // works out a number from the radii.
  agg::ellipse shape(static_cast<double>(cx) + m->originX, static_cast<double>(cy) + m->originY, width / 2, height / 2,
                     static_cast<unsigned>(steps), false);
  FillOrStroke(m, shape, colour, fill != 0);
  return 1;
}

uint8_t DrawEllipseInBoxColour(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom,
                               PixovaColour colour, uint8_t fill) {
  const int32_t width = right - left;
  const int32_t height = bottom - top;
  // The vertex count is half the longer side: a box of 40 by 20 at 0, 0 gives the centre 20, 10
  // and 20 vertices. A box inverted in both directions yields a negative count and draws nothing,
  // unless a side is just one pixel.
  return DrawEllipseColour(m, left + width / 2, top + height / 2, width, height, colour, std::max(width, height) / 2,
                           fill);
}

uint8_t DrawEllipse(PixovaModule* m, int32_t cx, int32_t cy, int32_t width, int32_t height, int32_t steps,
                    uint8_t fill) {
  return DrawEllipseColour(m, cx, cy, width, height, m->colour, steps, fill);
}

uint8_t DrawEllipseInBox(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t fill) {
  return DrawEllipseInBoxColour(m, left, top, right, bottom, m->colour, fill);
}

// The shared path.
void BeginPath(PixovaModule*) { Shared().path.remove_all(); }

// Appends a sub-path to what the shared path already holds; BeginPath is what empties it. The
// points are stored as given, without the module's origin.
void AddPathPoints(PixovaModule*, const PixovaPoint* points, int32_t count, uint8_t close) {
  if (!points || count <= 0) return;
  agg::path_storage& path = Shared().path;
  path.move_to(points[0].x, points[0].y);
  for (int32_t i = 1; i < count; ++i) path.line_to(points[i].x, points[i].y);
  if (close) path.close_polygon();
}

// Changes the stored vertices, so repeated calls add up and points appended later are not moved.
void TranslatePath(PixovaModule*, int32_t dx, int32_t dy) { Shared().path.translate_all_paths(dx, dy); }

namespace {
// Strokes the shared path without using it up, so it can be stroked or filled again until
// BeginPath.
void StrokeShared(PixovaModule* m, double width, const PixovaColour& colour) {
  SharedState& s = Shared();
  agg::conv_stroke<agg::path_storage> stroke(s.path);
  stroke.width(width);
  stroke.line_cap(agg::round_cap);
  stroke.line_join(agg::round_join);
  stroke.miter_limit(4.0);
  s.rasterizer.reset();
  s.rasterizer.add_path(stroke);
  RenderSolid(m, colour);
}
}  // namespace

void StrokePath(PixovaModule* m) { StrokeShared(m, m->lineWidth, m->colour); }
// Takes a fixed width and colour; the line width and colour set on the module play no part.
void StrokePathTest(PixovaModule* m) { StrokeShared(m, 2.0, PixovaColour{0.0f, 0.0f, 0.3f, 1.0f}); }

void StrokePathDashedTest(PixovaModule* m, int32_t width) {
  SharedState& s = Shared();
  // The dashes are cut from the path first and each one is then stroked, so every dash gets its
  // own round caps.
  agg::conv_dash<agg::path_storage> dash(s.path);
  // Each pair is a dash and the gap after it, and the pattern repeats every 28.4 units. The caps
  // add half the width at both ends, so the 0.4 dash shows as a dot and the gaps look shorter than
  // 5.
  dash.add_dash(0.4, 5.0);
  dash.add_dash(5.0, 5.0);
  dash.add_dash(8.0, 5.0);
  agg::conv_stroke<agg::conv_dash<agg::path_storage>> stroke(dash);
  stroke.width(width);
  stroke.line_cap(agg::round_cap);
  stroke.line_join(agg::round_join);
  stroke.miter_limit(4.0);
  s.rasterizer.reset();
  s.rasterizer.add_path(stroke);
  RenderSolid(m, PixovaColour{0.0f, 0.0f, 0.3f, 1.0f});
}

void FillPathTest(PixovaModule* m) {
  SharedState& s = Shared();
  s.rasterizer.reset();
  // Filling treats open sub-paths as closed: the rasterizer joins the last point to the first.
  s.rasterizer.add_path(s.path);
  RenderSolid(m, PixovaColour{0.7f, 0.5f, 0.1f, 0.5f});
}

// Gradients.
void FillPolygonGradient(PixovaModule* m, const PixovaPoint* points, int32_t count, int32_t start, int32_t end,
                         PixovaColour startColour, PixovaColour endColour) {
  if (!points || count < 3) return;
  SharedState& s = Shared();
  s.rasterizer.reset();
  // The extremes start inverted so that the first point sets both; the check above ensures there
  // is one.
  int64_t minY = INT64_MAX, maxY = INT64_MIN;
  for (int32_t i = 0; i < count; ++i) {
    // Widened to 64 bits before the origin is added, so the sum cannot overflow.
    const int64_t x = static_cast<int64_t>(points[i].x) + m->originX;
    const int64_t y = static_cast<int64_t>(points[i].y) + m->originY;
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    if (i == 0) {
      s.rasterizer.move_to_d(x, y);
    } else {
      s.rasterizer.line_to_d(x, y);
    }
  }
  int y1, y2;
  // The percentages refer to the polygon's own height, including any part that lies outside the
  // clip.
  GradientRows(minY, maxY - minY, start, end, y1, y2);
  RenderGradient(m, y1, y2, startColour, endColour);
}

void FillRectGradient(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start,
                      int32_t end, PixovaColour startColour, PixovaColour endColour) {
  // Swapping top and bottom changes nothing in the gradient, as the polygon version finds the
  // smallest and largest y itself.
  const PixovaPoint corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
  FillPolygonGradient(m, corners, 4, start, end, startColour, endColour);
}

void FillRoundRectGradientCorners(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                  int32_t start, int32_t end, PixovaColour startColour, PixovaColour endColour,
                                  int32_t rxTop, int32_t ryTop, int32_t rxBottom, int32_t ryBottom) {
  agg::rounded_rect shape = RoundedRect(m, left, top, right, bottom, rxTop, ryTop, rxBottom, ryBottom);
  SharedState& s = Shared();
  s.rasterizer.reset();
  // The shape must be in the rasterizer before RenderGradient, which draws what it finds there and
  // then empties it.
  s.rasterizer.add_path(shape);
  int y1, y2;
  // Here the extent is taken from the arguments and not measured, with the origin added to match
  // the shape.
  GradientRows(static_cast<int64_t>(top) + m->originY, static_cast<int64_t>(bottom) - top, start, end, y1, y2);
  RenderGradient(m, y1, y2, startColour, endColour);
}

void FillRoundRectGradient(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start,
                           int32_t end, PixovaColour startColour, PixovaColour endColour, int32_t radius) {
  FillRoundRectGradientCorners(m, left, top, right, bottom, start, end, startColour, endColour, radius, radius, radius,
                               radius);
}

void FillEllipseGradient(PixovaModule* m, int32_t cx, int32_t cy, int32_t width, int32_t height, int32_t steps,
                         int32_t start, int32_t end, PixovaColour startColour, PixovaColour endColour) {
  if (steps < 0) return;
  agg::ellipse shape(static_cast<double>(cx) + m->originX, static_cast<double>(cy) + m->originY, width / 2, height / 2,
                     static_cast<unsigned>(steps), false);
  SharedState& s = Shared();
  s.rasterizer.reset();
  s.rasterizer.add_path(shape);
  int y1, y2;
  // The top is half the height above the centre: cy 150, height 200 and origin 0 give 50, so 0 and
  // 100 percent become the rows 50 and 250.
  GradientRows(static_cast<int64_t>(cy) + m->originY - height / 2, height, start, end, y1, y2);
  RenderGradient(m, y1, y2, startColour, endColour);
}

void FillEllipseGradientInBox(PixovaModule* m, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t start,
                              int32_t end, PixovaColour startColour, PixovaColour endColour) {
  const int32_t width = right - left;
  const int32_t height = bottom - top;
  FillEllipseGradient(m, left + width / 2, top + height / 2, width, height, std::max(width, height) / 2, start, end,
                      startColour, endColour);
}

// Cross ticks.
void DrawCrossTick(PixovaModule* m, int32_t x, int32_t y, float angle, int32_t halfLength) {
  // The position is passed on as given, without adding the origin.
  Tick(m, x, y, angle, halfLength, m->colour);
}

void DrawCrossTicksColour(PixovaModule* m, const PixovaPoint* points, int32_t count, int32_t spacing,
                          int32_t halfLength, PixovaColour colour) {
  // Without move marks the points count as one connected line, and the origin is applied as the
  // drawing offset.
  TickWalk(m, points, nullptr, count, spacing, halfLength, colour, m->originX, m->originY);
}

void DrawCrossTicks(PixovaModule* m, const PixovaPoint* points, int32_t count, int32_t spacing, int32_t halfLength) {
  DrawCrossTicksColour(m, points, count, spacing, halfLength, m->colour);
}

void DrawPathCrossTicks(PixovaModule* m, int32_t spacing) {
  agg::path_storage& path = Shared().path;
  std::vector<PixovaPoint> points;
  std::vector<bool> moves;
  // Reading starts again at the first vertex, wherever an earlier reader of the shared path
  // stopped.
  path.rewind(0);
  double x, y;
  unsigned command;
  while (!agg::is_stop(command = path.vertex(&x, &y))) {
    // Closing commands carry no point and are skipped, so no ticks are placed along the edge that
    // closes a polygon.
    if (!agg::is_vertex(command)) continue;
    // Fractions are cut off here, since the walk works on whole pixels. points and moves grow
    // together, so one index serves both.
    points.push_back(PixovaPoint{static_cast<int32_t>(x), static_cast<int32_t>(y)});
    moves.push_back(agg::is_move_to(command));
  }
  if (points.size() > static_cast<size_t>(INT32_MAX)) return;
  // The offset is 0, as the shared path is drawn without the origin elsewhere too. An empty path
  // gives a count of 0, which the walk refuses.
  TickWalk(m, points.data(), &moves, static_cast<int32_t>(points.size()), spacing, 5, m->colour, 0, 0);
}

}  // namespace pixova
