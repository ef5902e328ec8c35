// Integer geometry through the module's table, and the whole-degree trigonometry
// (the shared source the map display module links too).
#include <climits>
#include <cstdint>

#include "graphics/IntTrig.h"
#include "tests/graphics/PixovaFixture.h"

namespace {

// Sine and cosine are integers scaled by 100000. Negative angles are reduced by magnitude and the
// sine's sign is turned afterwards, so -30 gives -49999 while 330 reads its own entry, -50000. The
// magnitude of INT_MIN does not fit in 32 bits and needs care before the modulo.
TEST(IntTrig, TableValuesAndArguments) {
  struct Case {
    int32_t degrees;
    int32_t sine;
    int32_t cosine;
  };
  const Case cases[] = {
      {0, 0, 100000},
      {1, 1745, 99984},
      {30, 49999, 86602},
      {-30, -49999, 86602},
      {390, 49999, 86602},
      {330, -50000, 86602},
      {-60, -86602, 50000},
      {90, 100000, 0},
      {180, 0, -100000},
      {359, -1745, 99984},
      {720, 0, 100000},
      {-720, 0, 100000},
      {INT_MIN, -78801, -61566},  // |INT_MIN| mod 360 = 128
      {INT_MAX, 79863, -60181},   // 127
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntSinDeg(c.degrees), c.sine) << c.degrees;
    EXPECT_EQ(IntCosDeg(c.degrees), c.cosine) << c.degrees;
  }
  EXPECT_EQ(kIntTanTable[45], 100000);
  // The tangent is scaled like the sine; 89 degrees is the last entry before the tangent becomes
  // infinite.
  EXPECT_EQ(kIntTanTable[89], 5728996);
  EXPECT_EQ(kIntTanTable[1], 1745);
}

// The arguments are dy, then dx, and y grows downwards, so a positive dy gives a positive angle. A
// zero dx is answered without division, which makes (0, 0) 90. The fraction is dropped: 1 over 2
// is 50000 when scaled, between the tangents of 26 and 27, hence 26. Scaling 100000 or INT_MAX by
// 100000 exceeds 32 bits.
TEST(IntTrig, ArcTangentInScreenDegrees) {
  struct Case {
    int32_t dy;
    int32_t dx;
    int32_t degrees;
  };
  const Case cases[] = {
      {0, 5, 0},
      {5, 0, 90},
      {0, 0, 90},
      {-5, 0, -90},
      {0, -5, 180},
      {5, 5, 45},
      {-5, -5, -135},
      {1, 2, 26},
      {5, -5, 135},
      {-5, 5, -45},
      {100000, 1, 90},
      {-100000, 1, -90},
      {99999, 99999, 45},
      {1, 100000, 0},
      {INT_MAX, 1, 90},
      {INT_MIN, 1, -90},
      {INT_MIN, INT_MIN, -135},
      {1, INT_MIN, 180},
      {12345678, 12345678, 45},
  };
  for (const Case& c : cases) EXPECT_EQ(IntAtan2Deg(c.dy, c.dx), c.degrees) << c.dy << ", " << c.dx;
  // The search returns the largest whole degree whose tangent is not above the value.
  EXPECT_EQ(IntAtanDeg(0), 0);
  // One below the entry for 45 still gives 44, and one above the entry for 89 gives 90, which pins
  // both sides of the comparison in the search.
  EXPECT_EQ(IntAtanDeg(99999), 44);
  EXPECT_EQ(IntAtanDeg(100000), 45);
  EXPECT_EQ(IntAtanDeg(5728996), 89);
  EXPECT_EQ(IntAtanDeg(5728997), 90);
  EXPECT_FLOAT_EQ(SegmentAngle(0, 0, 0, 10), 90.0f);
  // The difference between these x values is 4294967295, which does not fit in 32 bits; a wrapped
  // difference of -1 would turn the angle to 180.
  EXPECT_FLOAT_EQ(SegmentAngle(INT_MIN, 0, INT_MAX, 0), 0.0f);
}

class PixovaGeometryTest : public PixovaTest {};

TEST_F(PixovaGeometryTest, PointInRectExcludesTheEdges) {
  struct Case {
    PixovaRect r;
    PixovaPoint p;
    uint8_t inside;
  };
  // Points on an edge count as outside, so 10 is out and 9 is in for a side at 10. Corners given
  // in reverse order describe the same rectangle.
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5}, 1},
      {{0, 0, 10, 10}, {0, 5}, 0},
      {{0, 0, 10, 10}, {11, 5}, 0},
      {{0, 0, 10, 10}, {10, 10}, 0},
      {{0, 0, 10, 10}, {9, 1}, 1},
      {{10, 10, 0, 0}, {5, 5}, 1},
      {{-60000, -60000, 60000, 60000}, {59999, -59999}, 1},
      {{-60000, -60000, 60000, 60000}, {60001, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ops_->PointInRect(m_, c.r.left, c.r.top, c.r.right, c.r.bottom, c.p), c.inside) << c.p.x << ", " << c.p.y;
  }
}

TEST_F(PixovaGeometryTest, SegmentsAndLines) {
  // Two segments as x0, y0, x1, y1 each, one after the other.
  struct Case {
    int32_t v[8];
    uint8_t crosses;
  };
  // Only a crossing inside both segments counts. With coordinates of 50000 the differences reach
  // 100000 and their products 10^10, so the side tests need 64-bit arithmetic.
  const Case cases[] = {
      {{0, 0, 10, 10, 0, 10, 10, 0}, 1},  // an X
      {{0, 0, 10, 0, 5, 0, 5, -10}, 0},   // touching at an end: not a crossing
      {{0, 0, 10, 0, 2, 0, 8, 0}, 0},     // on one line
      {{0, 0, 10, 0, 20, -5, 20, 5}, 0},  // beyond the end
      {{0, 0, 10, 10, 0, 1, 10, 11}, 0},  // parallel
      // At +-50,000 the products exceed 32 bits; the answer is still the geometric one.
      {{-50000, -50000, 50000, 50000, -50000, 50000, 50000, -50000}, 1},
      {{-50000, -50000, 50000, 50000, -50000, 49000, -49000, 50000}, 0},
      {{-50000, 0, 50000, 1, 0, -50000, 1, 50000}, 1},
  };
  for (const Case& c : cases) {
    const int32_t* v = c.v;
    EXPECT_EQ(ops_->SegmentsIntersect(m_, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]), c.crosses)
        << v[0] << "," << v[1] << " " << v[4] << "," << v[5];
  }
  // The starting value 7, 7 lies off the expected answer, so it shows whether the call wrote the
  // point or left it alone.
  PixovaPoint out{7, 7};
  EXPECT_EQ(ops_->LineIntersection(m_, 0, 0, 10, 0, 5, -5, 5, 5, &out), 1);
  EXPECT_EQ(out.x, 5);
  EXPECT_EQ(out.y, 0);
  out = PixovaPoint{7, 7};
  EXPECT_EQ(ops_->LineIntersection(m_, 0, 0, 10, 10, 0, 1, 10, 11, &out), 0);  // parallel: untouched
  EXPECT_EQ(out.x, 7);
  EXPECT_EQ(ops_->LineIntersection(m_, -50000, -50000, 50000, 50000, -50000, 50000, 50000, -50000, &out), 1);
  EXPECT_EQ(out.x, 0);
  EXPECT_EQ(out.y, 0);
}

TEST_F(PixovaGeometryTest, SegmentIntersectsRectKeepsTheInsidePart) {
  PixovaPoint a{-1, -1}, b{-1, -1};
  // p0 outside: 0 although the segment crosses the rectangle; outputs untouched.
  EXPECT_EQ(ops_->SegmentIntersectsRect(m_, 0, 0, 100, 100, {-10, 50}, {50, 50}, &a, &b), 0);
  EXPECT_EQ(a.x, -1);
  // With both ends inside, the segment is kept whole and b receives its far end.
  EXPECT_EQ(ops_->SegmentIntersectsRect(m_, 0, 0, 100, 100, {10, 20}, {30, 40}, &a, &b), 1);
  EXPECT_EQ(b.x, 30);
  EXPECT_EQ(b.y, 40);
  // The start stays and the end is cut where the segment leaves: at x = 100 here, and at y = 0 for
  // the upward one below.
  EXPECT_EQ(ops_->SegmentIntersectsRect(m_, 0, 0, 100, 100, {50, 50}, {150, 50}, &a, &b), 1);
  EXPECT_EQ(a.x, 50);
  EXPECT_EQ(b.x, 100);
  EXPECT_EQ(b.y, 50);
  EXPECT_EQ(ops_->SegmentIntersectsRect(m_, 0, 0, 100, 100, {50, 50}, {50, -60000}, &a, &b), 1);
  EXPECT_EQ(b.x, 50);
  EXPECT_EQ(b.y, 0);
}

TEST_F(PixovaGeometryTest, ClipSegmentCases) {
  struct Case {
    PixovaPoint p0, p1;
    uint8_t result;
    PixovaPoint out0, out1;
  };
  // Result 1 means some part lies inside, even if nothing had to be cut. Result 0 hands back the
  // original points in the outputs, not zeros, and this also holds for a segment of a single
  // point.
  const Case cases[] = {
      {{-10, 50}, {10, 50}, 1, {0, 50}, {10, 50}},
      {{-10, -10}, {-5, -5}, 0, {-10, -10}, {-5, -5}},
      {{50, 50}, {150, 150}, 1, {50, 50}, {100, 100}},
      {{0, 0}, {100, 0}, 1, {0, 0}, {100, 0}},  // on the edge: inside
      {{-60000, 50}, {60000, 50}, 1, {0, 50}, {100, 50}},
      {{50, 200}, {50, 200}, 0, {50, 200}, {50, 200}},
  };
  for (const Case& c : cases) {
    PixovaPoint a{}, b{};
    EXPECT_EQ(ops_->ClipSegment(m_, 0, 0, 100, 100, c.p0, c.p1, &a, &b), c.result) << c.p0.x << "," << c.p0.y;
    EXPECT_EQ(a.x, c.out0.x);
    EXPECT_EQ(a.y, c.out0.y);
    EXPECT_EQ(b.x, c.out1.x);
    EXPECT_EQ(b.y, c.out1.y);
  }
}

TEST_F(PixovaGeometryTest, ClipPolygonKeepsPointsInsideTheRectangle) {
  const PixovaPoint inside[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  PixovaPoint* out = nullptr;
  int32_t n = -1;
  // The module allocates the array and stores it in out, and the caller returns it through
  // FreePoints after reading it.
  ops_->ClipPolygon(m_, 0, 0, 100, 100, inside, 4, &out, &n);
  ASSERT_EQ(n, 4);
  std::vector<std::pair<int, int>> got, want;
  for (int i = 0; i < 4; ++i) {
    got.emplace_back(out[i].x, out[i].y);
    want.emplace_back(inside[i].x, inside[i].y);
  }
  // Clipping may start the polygon at another corner, so both lists are sorted and compared as
  // sets of points; the order around the polygon is not checked.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  ops_->FreePoints(m_, out);

  const PixovaPoint outside[] = {{200, 200}, {300, 200}, {300, 300}, {200, 300}};
  out = nullptr;
  ops_->ClipPolygon(m_, 0, 0, 100, 100, outside, 4, &out, &n);
  EXPECT_EQ(n, 0);
  // The result of an empty clip is passed to FreePoints like any other, and a null pointer is
  // accepted as well.
  ops_->FreePoints(m_, out);
  ops_->FreePoints(m_, nullptr);

  // Count 1 (and below): nothing is written.
  PixovaPoint* untouched = reinterpret_cast<PixovaPoint*>(0x1);
  // The marker pointer and 77 are only compared, not used; the pointer must not be freed.
  int32_t count = 77;
  for (int c : {1, 0, -3}) {
    ops_->ClipPolygon(m_, 0, 0, 100, 100, inside, c, &untouched, &count);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(untouched, reinterpret_cast<PixovaPoint*>(0x1));
  }

  // A big triangle at +-50,000 around a small rectangle: every point on or inside.
  const PixovaPoint big[] = {{-50000, -50000}, {50000, -40000}, {-40000, 50000}};
  ops_->ClipPolygon(m_, -100, -100, 100, 100, big, 3, &out, &n);
  // At least three points are required, since the bounds checks below would also pass for an empty
  // result.
  ASSERT_GE(n, 3);
  for (int i = 0; i < n; ++i) {
    EXPECT_GE(out[i].x, -100);
    EXPECT_LE(out[i].x, 100);
    EXPECT_GE(out[i].y, -100);
    EXPECT_LE(out[i].y, 100);
  }
  ops_->FreePoints(m_, out);
  // A square half out on the left: the left side becomes x = 0.
  const PixovaPoint half[] = {{-10, 10}, {10, 10}, {10, 20}, {-10, 20}};
  ops_->ClipPolygon(m_, 0, 0, 100, 100, half, 4, &out, &n);
  // The corners at x = -10 move to the edge at x = 0 and the two at 10 stay, so the count remains
  // four and no other x value may appear.
  ASSERT_EQ(n, 4);
  for (int i = 0; i < n; ++i) EXPECT_TRUE(out[i].x == 0 || out[i].x == 10) << out[i].x;
  ops_->FreePoints(m_, out);
}

}  // namespace
