// Polylines, polygons, one-pixel lines and cross ticks through the module's table, on
// the module's own surface: bytes exact at full coverage, +-2 at anti-aliased edges.
#include <set>

#include "tests/graphics/PixovaFixture.h"

namespace {

constexpr PixovaColour kBlack{0.0f, 0.0f, 0.0f, 1.0f};

class PixovaLinesTest : public PixovaTest {
 protected:
  void SetUp() override {
    PixovaTest::SetUp();
    ASSERT_EQ(Init(200, 100), 1);
    ops_->SetColour(m_, kBlack);
  }
  // Rows top..bottom fully black across the surface, nothing else painted.
  void ExpectBand(int top, int bottom) {
    const PixovaRect box = PaintedBox();
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, ops_->GetWidth(m_) - 1);
    EXPECT_EQ(box.top, top);
    EXPECT_EQ(box.bottom, bottom);
    for (int y = top; y <= bottom; ++y) EXPECT_EQ(Pixel(100, y), (std::array<uint8_t, 3>{0, 0, 0})) << y;
  }
  // Columns that hold any painted pixel.
  std::set<int> PaintedColumns() const {
    std::set<int> columns;
    for (int y = 0; y < ops_->GetHeight(m_); ++y) {
      for (int x = 0; x < ops_->GetWidth(m_); ++x) {
        if (Painted(x, y)) columns.insert(x);
      }
    }
    return columns;
  }
};

TEST_F(PixovaLinesTest, ThickLineIsABandOfTwiceTheWidth) {
  ops_->SetLineWidth(m_, 2.0f);
  const PixovaPoint line[] = {{10, 10}, {20, 10}};
  ops_->DrawThickPolyline(m_, line, 2);
  for (int y = 8; y <= 11; ++y) {
    for (int x = 10; x < 20; ++x) ASSERT_EQ(Pixel(x, y), (std::array<uint8_t, 3>{0, 0, 0})) << x << "," << y;
  }
  EXPECT_FALSE(Painted(15, 7));
  EXPECT_FALSE(Painted(15, 12));
  EXPECT_FALSE(Painted(9, 10));
  EXPECT_FALSE(Painted(20, 10));
  // The 16-bit variant and the explicit colour give the same band.
  ops_->ClearSurface(m_);
  const PixovaPoint16 line16[] = {{10, 10}, {20, 10}};
  ops_->DrawThickPolyline16Colour(m_, line16, 2, PixovaColour{1.0f, 0.0f, 0.0f, 1.0f});
  EXPECT_EQ(Pixel(15, 8), (std::array<uint8_t, 3>{0, 0, 255}));
  EXPECT_EQ(PaintedBox().top, 8);
  EXPECT_EQ(PaintedBox().bottom, 11);
}

TEST_F(PixovaLinesTest, NothingForTooFewOrEqualPoints) {
  ops_->SetLineWidth(m_, 2.0f);
  const PixovaPoint same[] = {{30, 30}, {30, 30}, {30, 30}};
  const PixovaPoint two[] = {{10, 10}, {50, 50}};
  const PixovaPoint16 same16[] = {{30, 30}, {30, 30}};
  ops_->DrawThickPolyline(m_, same, 3);
  ops_->DrawThickPolyline16(m_, same16, 2);
  ops_->DrawCappedPolylineBoth(m_, same, 3, 1);
  ops_->DrawThickPolyline(m_, two, 1);
  ops_->DrawThickPolyline(m_, two, 0);
  ops_->DrawThickPolyline(m_, two, -5);
  ops_->DrawCappedPolyline(m_, two, 1, 1, 1);
  ops_->DrawDashedPolyline(m_, two, 1);
  ops_->StrokePolyline(m_, two, 1);
  ops_->FillPolygon(m_, two, 2);
  ops_->FillPolygon16(m_, same16, 2);
  ops_->DrawPixelPolyline(m_, two, 1);
  ops_->FillPolygon(m_, same, 3);
  EXPECT_EQ(PaintedCount(), 0);
  // Line width 0: no area.
  ops_->SetLineWidth(m_, 0.0f);
  ops_->DrawThickPolyline(m_, two, 2);
  EXPECT_EQ(PaintedCount(), 0);
}

TEST_F(PixovaLinesTest, FarPointsAreClippedToTheSurface) {
  ops_->SetLineWidth(m_, 3.0f);
  const PixovaPoint far[] = {{-60000, -60000}, {60000, 60000}, {-60000, 60000}, {60000, -60000}};
  ops_->DrawThickPolyline(m_, far, 4);
  ops_->DrawCappedPolylineBoth(m_, far, 4, 1);
  ops_->DrawDashedPolyline(m_, far, 4);
  ops_->StrokePolyline(m_, far, 4);
  ops_->DrawPixelPolyline(m_, far, 4);
  ops_->FillPolygon(m_, far, 4);
  // Both diagonals through the surface: the centre is covered.
  EXPECT_EQ(Pixel(50, 50), (std::array<uint8_t, 3>{0, 0, 0}));
  // A steep thick segment at 50,000 px: K x dy needs 64 bits for width 5.
  ops_->ClearSurface(m_);
  ops_->SetLineWidth(m_, 5.0f);
  const PixovaPoint steep[] = {{100, -50000}, {100, 50000}};
  ops_->DrawThickPolyline(m_, steep, 2);
  const PixovaRect box = PaintedBox();
  EXPECT_EQ(box.left, 95);
  EXPECT_EQ(box.right, 104);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.bottom, 99);
  // Coordinates near the int limits are clipped before fixed point: the band is right.
  ops_->ClearSurface(m_);
  ops_->SetLineWidth(m_, 2.0f);
  const PixovaPoint huge[] = {{-2000000000, 50}, {2000000000, 50}};
  ops_->DrawThickPolyline(m_, huge, 2);
  ExpectBand(48, 51);
  ops_->ClearSurface(m_);
  const PixovaPoint hugeSquare[] = {{INT32_MIN, 48}, {INT32_MAX, 48}, {INT32_MAX, 52}, {INT32_MIN, 52}};
  ops_->FillPolygon(m_, hugeSquare, 4);
  ExpectBand(48, 51);
}

TEST_F(PixovaLinesTest, CappedLineHasPointedCapsOnlyWhereAsked) {
  ops_->SetLineWidth(m_, 2.0f);
  const PixovaPoint line[] = {{10, 10}, {30, 10}};
  ops_->DrawCappedPolyline(m_, line, 2, 1, 0);
  // Start cap: corners near (8.27, 9) and (8.27, 11).
  EXPECT_EQ(Pixel(9, 9), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(Pixel(9, 10), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_TRUE(Painted(8, 9));
  EXPECT_TRUE(Painted(8, 10));
  EXPECT_LT(At(8, 9, 0), 255);
  EXPECT_GT(At(8, 9, 0), 0);
  EXPECT_FALSE(Painted(7, 10));
  // Square right end.
  EXPECT_EQ(Pixel(29, 10), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_FALSE(Painted(30, 10));
  EXPECT_FALSE(Painted(30, 8));
}

TEST_F(PixovaLinesTest, DashedLineLeavesTheGaps) {
  ops_->SetLineWidth(m_, 1.0f);
  ops_->SetDashLength(m_, 4);
  const PixovaPoint line[] = {{0, 10}, {20, 10}};
  ops_->DrawDashedPolyline(m_, line, 2);
  for (int x : {5, 6, 13, 14}) {
    EXPECT_FALSE(Painted(x, 9)) << x;
    EXPECT_FALSE(Painted(x, 10)) << x;
  }
  for (int x : {1, 3, 9, 11, 17, 19}) EXPECT_TRUE(Painted(x, 10)) << x;
  // Dash length 0 and below: the same line stroked solid.
  for (int d : {0, -3}) {
    ops_->ClearSurface(m_);
    ops_->SetDashLength(m_, d);
    ops_->DrawDashedPolyline(m_, line, 2);
    for (int x = 0; x < 20; ++x) EXPECT_TRUE(Painted(x, 10)) << d << ": " << x;
  }
}

TEST_F(PixovaLinesTest, StrokedPolylineAndPolygon) {
  ops_->SetLineWidth(m_, 2.0f);
  const PixovaPoint corner[] = {{10, 10}, {30, 10}, {30, 30}};
  ops_->StrokePolyline(m_, corner, 3);
  EXPECT_EQ(Pixel(20, 9), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(Pixel(30, 20), (std::array<uint8_t, 3>{0, 0, 0}));
  EXPECT_FALSE(Painted(20, 20));  // not closed
  // Square caps reach one half width beyond the end.
  EXPECT_TRUE(Painted(9, 10));
  EXPECT_FALSE(Painted(7, 10));

  ops_->ClearSurface(m_);
  const PixovaPoint16 triangle[] = {{10, 10}, {50, 10}, {10, 50}};
  ops_->SetOrigin(m_, 100, 0);
  ops_->FillPolygon16(m_, triangle, 3);
  const PixovaRect box = PaintedBox();
  EXPECT_EQ(box.left, 110);
  EXPECT_EQ(box.top, 10);
  EXPECT_EQ(box.right, 149);
  EXPECT_EQ(box.bottom, 49);
  EXPECT_EQ(Pixel(115, 15), (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST_F(PixovaLinesTest, DrawingStateReachesThePixels) {
  const PixovaPoint square[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  ops_->SetColour(m_, PixovaColour{1.0f, 0.0f, 0.0f, 1.0f});
  ops_->FillPolygon(m_, square, 4);
  EXPECT_EQ(Pixel(15, 15), (std::array<uint8_t, 3>{0, 0, 255}));

  // A half-covered edge pixel, black on white, at two gammas.
  struct Case {
    float gamma;
    int value;
  };
  for (const Case c : {Case{1.0f, 127}, Case{0.4f, 61}}) {
    ops_->ClearSurface(m_);
    ops_->SetGamma(m_, c.gamma);
    ops_->SetColour(m_, kBlack);
    ops_->SetLineWidth(m_, 0.5f);
    const PixovaPoint line[] = {{40, 40}, {60, 40}};
    ops_->DrawThickPolyline(m_, line, 2);
    EXPECT_NEAR(At(50, 39, 0), c.value, 2) << c.gamma;
    EXPECT_NEAR(At(50, 40, 1), c.value, 2) << c.gamma;
  }

  // After LoadSurface the next shape is clipped only by the surface; the clip rectangle
  // the module reports stays as set.
  ops_->ClearSurface(m_);
  PixovaRect old{};
  ops_->SetClipBox(m_, &old, 0, 0, 10, 10);
  std::vector<uint8_t> copy(ops_->GetBufferSize(m_));
  ops_->LoadSurface(m_, copy.data(), static_cast<int32_t>(copy.size()));
  const PixovaPoint big[] = {{0, 0}, {100, 0}, {100, 60}, {0, 60}};
  ops_->FillPolygon(m_, big, 4);
  EXPECT_TRUE(Painted(50, 50));
  PixovaRect clip{};
  ops_->GetClipRect(m_, &clip);
  EXPECT_EQ(clip.right, 10);
  EXPECT_EQ(clip.bottom, 10);
}

TEST_F(PixovaLinesTest, PixelLinesWriteInsideTheClipOnly) {
  const uint8_t bgr[3] = {1, 2, 3};
  auto isLine = [&](int x, int y) { return Pixel(x, y) == std::array<uint8_t, 3>{1, 2, 3}; };
  PixovaRect old{};
  ops_->SetClipBox(m_, &old, -1, -1, 300, 300);
  ops_->DrawPixelLine(m_, 0, 0, 3, 1, bgr);
  EXPECT_EQ(PaintedCount(), 4);
  EXPECT_TRUE(isLine(0, 0));
  EXPECT_TRUE(isLine(3, 1));
  ops_->ClearSurface(m_);
  ops_->SetClipBox(m_, &old, 0, 0, 100, 100);
  ops_->DrawPixelLine(m_, 0, 0, 3, 1, bgr);
  // Row 0 lies on the clip's top edge: only (2, 1) and (3, 1) are written.
  EXPECT_EQ(PaintedCount(), 2);
  EXPECT_FALSE(Painted(0, 0));
  EXPECT_TRUE(isLine(2, 1));
  // Polylines: alpha ignored, colour bytes truncated, the origin added once.
  ops_->ClearSurface(m_);
  ops_->SetOrigin(m_, 10, 10);
  const PixovaPoint path[] = {{0, 0}, {10, 0}, {10, 10}};
  ops_->DrawPixelPolylineColour(m_, path, 3, PixovaColour{1.0f, 0.5f, 0.0f, 0.0f});
  EXPECT_EQ(Pixel(15, 10), (std::array<uint8_t, 3>{0, 127, 255}));
  EXPECT_EQ(Pixel(20, 15), (std::array<uint8_t, 3>{0, 127, 255}));
  EXPECT_EQ(PaintedCount(), 21);
  // SetPixel takes no origin; rows count from the bottom.
  ops_->ClearSurface(m_);
  ops_->SetPixel(m_, 5, 100, bgr);  // row 100 = y 0: on the clip edge
  ops_->SetPixel(m_, 5, 99, bgr);
  EXPECT_EQ(PaintedCount(), 1);
  EXPECT_TRUE(isLine(5, 1));
}

TEST_F(PixovaLinesTest, PixelLinesAfterSwapStayInsideTheSurface) {
  // 200 x 100 becomes 100 x 200 while the clip stays (0, 0, 200, 100).
  ASSERT_EQ(ops_->SwapSurfaceSize(m_, 1), 1);
  ASSERT_EQ(ops_->GetWidth(m_), 100);
  const uint8_t bgr[3] = {0, 0, 0};
  ops_->DrawPixelLine(m_, 0, 1, 199, 1, bgr);
  ops_->DrawPixelLine(m_, 198, 0, 198, 99, bgr);
  ops_->DrawPixelLine(m_, 0, 98, 199, 98, bgr);
  ops_->SetPixel(m_, 150, 150, bgr);
  EXPECT_TRUE(Painted(99, 1));
  EXPECT_TRUE(Painted(1, 98));
  EXPECT_FALSE(Painted(0, 1));
  EXPECT_EQ(PaintedCount(), 99 + 99);
}

TEST_F(PixovaLinesTest, CrossTicksAlongAPolyline) {
  ops_->SetGamma(m_, 1.0f);
  ops_->SetLineWidth(m_, 0.5f);
  const PixovaPoint straight[] = {{0, 20}, {35, 20}};
  ops_->DrawCrossTicks(m_, straight, 2, 10, 5);
  EXPECT_EQ(PaintedColumns(), (std::set<int>{9, 10, 19, 20, 29, 30}));
  PixovaRect box = PaintedBox();
  EXPECT_EQ(box.top, 15);
  EXPECT_EQ(box.bottom, 24);

  // The spacing ends exactly on a vertex.
  ops_->ClearSurface(m_);
  const PixovaPoint bent[] = {{0, 20}, {10, 20}, {20, 20}};
  ops_->DrawCrossTicksColour(m_, bent, 3, 10, 5, kBlack);
  EXPECT_EQ(PaintedColumns(), (std::set<int>{9, 10, 19, 20}));

  // Spacing 0, negative, and 1 on a short diagonal: the calls return.
  ops_->ClearSurface(m_);
  const PixovaPoint diagonal[] = {{0, 0}, {3, 3}};
  ops_->DrawCrossTicks(m_, diagonal, 2, 0, 5);
  ops_->DrawCrossTicks(m_, diagonal, 2, -4, 5);
  EXPECT_EQ(PaintedCount(), 0);
  ops_->DrawCrossTicks(m_, diagonal, 2, 1, 5);
  ops_->DrawCrossTicks(m_, straight, 2, 1, 0);  // half-length 0
  const PixovaPoint far[] = {{-60000, 20}, {60000, 20}};
  ops_->DrawCrossTicks(m_, far, 2, 1, 5);
}

TEST_F(PixovaLinesTest, OneCrossTick) {
  ops_->SetGamma(m_, 1.0f);
  ops_->SetLineWidth(m_, 0.5f);
  ops_->SetOrigin(m_, 50, 50);  // not applied
  ops_->DrawCrossTick(m_, 10, 10, 0.0f, 4);
  const PixovaRect box = PaintedBox();
  EXPECT_EQ(box.left, 9);
  EXPECT_EQ(box.right, 10);
  EXPECT_EQ(box.top, 6);
  EXPECT_EQ(box.bottom, 13);
  for (int y = 6; y <= 13; ++y) {
    EXPECT_NEAR(At(9, y, 0), 127, 2) << y;
    EXPECT_NEAR(At(10, y, 0), 127, 2) << y;
  }
  ops_->ClearSurface(m_);
  ops_->DrawCrossTick(m_, 10, 10, 0.0f, 0);
  EXPECT_EQ(PaintedCount(), 0);
}

TEST_F(PixovaLinesTest, PathTicksRestartAtAMove) {
  ops_->SetGamma(m_, 1.0f);
  ops_->SetLineWidth(m_, 0.5f);
  ops_->BeginPath(m_);
  const PixovaPoint first[] = {{0, 20}, {15, 20}};
  const PixovaPoint second[] = {{100, 20}, {115, 20}};
  ops_->AddPathPoints(m_, first, 2, 0);
  ops_->AddPathPoints(m_, second, 2, 0);
  ops_->DrawPathCrossTicks(m_, 10);
  // Ticks at 10 and 110, not at 105 (the walk restarts at the move).
  EXPECT_EQ(PaintedColumns(), (std::set<int>{9, 10, 109, 110}));
  ops_->ClearSurface(m_);
  ops_->DrawPathCrossTicks(m_, 0);
  ops_->BeginPath(m_);
  ops_->DrawPathCrossTicks(m_, 10);
  EXPECT_EQ(PaintedCount(), 0);
}

}  // namespace
