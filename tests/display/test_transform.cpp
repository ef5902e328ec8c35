// The coordinate transform: rotation, centre limits, the forward and inverse
// conversions and the graphics module's drawing origin.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/LevelTable.h"
#include "display/ViewTransform.h"
#include "include/MirelApi.h"

namespace {

// The order is left, top, right, bottom, and top is the smaller y although map y grows upwards on
// the screen.
constexpr MapRect kBounds = {45000000, 13000000, 46000000, 14000000};

class TransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroing also leaves the graphics module pointer null, so the tests run without a drawing
    // origin until one sets it.
    std::memset(&info_, 0, sizeof info_);
    info_.levelCount = 12;
    info_.mapBounds = kBounds;
    t_.SetScreenRect(0, 0, 480, 272);
    t_.SetLevel(9);
    t_.SetCentre(45500000, 13500000);
    // Recompute comes last, once the screen, level and centre are set. The 480 by 272 screen puts
    // the centre at pixel 240,136.
    t_.Recompute(0);
  }

  DispInfo info_;
  LevelTable levels_{12, nullptr};
  // The transform keeps working with info_ and levels_ through these pointers, so both must be
  // declared before it.
  ViewTransform t_{&info_, &levels_};
};

TEST_F(TransformTest, RotationIsNormalised) {
  t_.SetRotation(-90);
  EXPECT_EQ(t_.rotation(), 270);
  t_.SetRotation(720);
  EXPECT_EQ(t_.rotation(), 0);
  t_.SetRotation(359);
  EXPECT_EQ(t_.rotation(), 359);
  t_.SetRotation(-721);
  // -721 plus three full turns of 360 is 359.
  EXPECT_EQ(t_.rotation(), 359);
}

TEST_F(TransformTest, CentreIsLimitedToTheMapBounds) {
  t_.SetCentre(47000000, 15000000);
  // The right and bottom bounds are exclusive, so the largest centre is 45999999, 13999999; left
  // and top are inclusive.
  EXPECT_EQ(t_.GetCentre().x, kBounds.right - 1);
  EXPECT_EQ(t_.GetCentre().y, kBounds.bottom - 1);
  t_.SetCentre(1, 2);
  EXPECT_EQ(t_.GetCentre().x, kBounds.left);
  EXPECT_EQ(t_.GetCentre().y, kBounds.top);
}

TEST_F(TransformTest, LevelOutsideTheTableIsRefused) {
  EXPECT_EQ(t_.SetLevel(0), 0);
  EXPECT_EQ(t_.SetLevel(13), 0);
  // The result 0 means that nothing changed, which covers a refused level as well as the current
  // one.
  EXPECT_EQ(t_.SetLevel(9), 0);  // unchanged
  EXPECT_EQ(t_.SetLevel(10), 1);
  EXPECT_EQ(t_.level(), 10);
}

TEST_F(TransformTest, PointEastOfTheCentre) {
  const int32_t px = levels_.scaled(9).mx;
  int32_t sx, sy;
  t_.MapToScreen({45500000 + 1000, 13500000}, &sx, &sy);
  // The LL suffix keeps the product in 64 bits. With these numbers the offset is px / 100 pixels,
  // cut to a whole number.
  EXPECT_EQ(sx, 240 + static_cast<int32_t>(1000LL * 100 * px / 10000000));
  EXPECT_EQ(sy, 136);
  EXPECT_GT(sx, 240);
}

TEST_F(TransformTest, FractionScalesOffsets) {
  int32_t sx0, sy0, sx1, sy1;
  const MapPoint p = {45500000 + 4000, 13500000 - 3000};
  t_.MapToScreen(p, &sx0, &sy0);
  t_.SetFraction(0.5f);
  t_.MapToScreen(p, &sx1, &sy1);
  // A fraction of 0.5 scales offsets by 1 + 0.5. The tolerance of one pixel covers the rounding of
  // both conversions.
  EXPECT_NEAR(sx1 - 240, 1.5 * (sx0 - 240), 1.0);
  EXPECT_NEAR(sy1 - 136, 1.5 * (sy0 - 136), 1.0);
}

// Screen -> map -> screen comes back to the same pixel (within the precision of the
// whole-percent sine and cosine of the forward coefficients).
TEST_F(TransformTest, RoundTrips) {
  for (int32_t rotation : {0, 90, 37}) {
    t_.Recompute(rotation);
    for (float fraction : {0.0f, 0.5f}) {
      t_.SetFraction(fraction);
      const int32_t pts[][2] = {{240, 136}, {0, 0}, {479, 271}, {100, 250}, {400, 20}};
      for (const auto& s : pts) {
        MapPoint m;
        t_.ScreenToMap(s[0], s[1], &m);
        int32_t x, y;
        t_.MapToScreen(m, &x, &y);
        // Sine and cosine are exact at 0 and 90 degrees, but at 37 they are about 0.602 and 0.799,
        // which whole percents can't hold, so more drift is allowed.
        const int32_t tolerance = rotation == 0 || rotation == 90 ? 1 : 3;
        EXPECT_LE(std::abs(x - s[0]), tolerance) << rotation << " " << fraction << " " << s[0] << "," << s[1];
        EXPECT_LE(std::abs(y - s[1]), tolerance) << rotation << " " << fraction << " " << s[0] << "," << s[1];
      }
    }
  }
}

TEST_F(TransformTest, PanMovesByScreenPixels) {
  const MapPoint c = t_.GetCentre();
  t_.Pan(0, 0);
  EXPECT_EQ(t_.GetCentre().x, c.x);
  // Panning moves the centre 100 pixels right, so the old centre appears 100 pixels to the left.
  t_.Pan(100, 0);
  int32_t sx, sy;
  t_.MapToScreen(c, &sx, &sy);
  EXPECT_NEAR(sx, 240 - 100, 1);
  EXPECT_NEAR(sy, 136, 1);
  t_.Recompute(90);
  const MapPoint c2 = t_.GetCentre();
  // With the map turned by 90 degrees, the pan must still follow the screen axes and not the
  // map's.
  t_.Pan(0, 50);
  t_.MapToScreen(c2, &sx, &sy);
  EXPECT_NEAR(sx, 240, 1);
  EXPECT_NEAR(sy, 136 - 50, 1);
}

// Far points saturate at the int32 range instead of overflowing.
TEST_F(TransformTest, FarPointsSaturate) {
  t_.SetLevel(12);
  t_.SetFraction(0.99f);  // close to twice level 12's scale: offsets beyond the int32 range
  t_.Recompute(0);
  int32_t sx = 0, sy = 0;
  t_.MapToScreen({INT32_MAX, INT32_MIN}, &sx, &sy);
  // This offset is already at the maximum, so adding the centre has to saturate as well.
  EXPECT_EQ(sx, INT32_MAX);
  EXPECT_EQ(sy, INT32_MAX);
  // The offset saturates first, then the screen centre is added.
  t_.MapToScreen({INT32_MIN, INT32_MAX}, &sx, &sy);
  EXPECT_EQ(sx, INT32_MIN + 240);
  // Screen y runs against map y, so the saturated offset is subtracted from 136; the result still
  // fits in an int32.
  EXPECT_EQ(sy, 136 - INT32_MAX);
  t_.SetLevel(1);
  t_.Recompute(0);
  MapPoint m{};
  t_.ScreenToMap(INT32_MAX, INT32_MIN, &m);
  // Only the direction is checked: far right on the screen is a larger map x, far up a larger map
  // y.
  EXPECT_GT(m.x, 45500000);
  EXPECT_GT(m.y, 13500000);
}

// The conversion is relative to the graphics module's drawing origin.
PixovaPoint* FakeOrigin(PixovaModule* m, PixovaPoint* out) {
  out->x = m->originX;
  out->y = m->originY;
  return out;
}

TEST_F(TransformTest, MapToScreenSubtractsTheDrawingOrigin) {
  PixovaOps ops;
  // Every entry but GetOrigin stays null, so the conversions can call nothing else in the module.
  std::memset(&ops, 0, sizeof ops);
  ops.GetOrigin = FakeOrigin;
  PixovaModule pixova;
  std::memset(&pixova, 0, sizeof pixova);
  pixova.ops = &ops;
  pixova.originX = 30;
  pixova.originY = -7;
  // The module is attached after SetUp and without another Recompute, so MapToScreen has to read
  // the origin at each call.
  info_.pixova = &pixova;
  int32_t sx, sy;
  t_.MapToScreen({45500000, 13500000}, &sx, &sy);
  EXPECT_EQ(sx, 240 - 30);
  // Subtracting the origin of -7 moves the point down, from 136 to 143.
  EXPECT_EQ(sy, 136 + 7);
  MapPoint back;
  t_.ScreenToMap(240, 136, &back);  // the inverse works on absolute view pixels
  EXPECT_EQ(back.x, 45500000);
  EXPECT_EQ(back.y, 13500000);
}

}  // namespace
