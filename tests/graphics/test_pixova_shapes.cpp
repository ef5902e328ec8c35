// Rectangles, rounded rectangles, ellipses, the shared path and gradient fills
// through the module's table.
#include "tests/graphics/PixovaFixture.h"
#include "tools/imgwriters/ImgWriters.h"

namespace {

constexpr PixovaColour kBlack{0.0f, 0.0f, 0.0f, 1.0f};
constexpr PixovaColour kWhite{1.0f, 1.0f, 1.0f, 1.0f};
using Bytes = std::array<uint8_t, 3>;
constexpr Bytes kBlackBytes{0, 0, 0};

class PixovaShapesTest : public PixovaTest {
 protected:
  void SetUp() override {
    PixovaTest::SetUp();
    ASSERT_EQ(Init(120, 120), 1);
    ops_->SetColour(m_, kBlack);
  }
};

TEST_F(PixovaShapesTest, OutlinedRectangleCoversTheBandAroundEachEdge) {
  ops_->SetLineWidth(m_, 1.0f);
  ops_->DrawRect(m_, 10, 10, 20, 20, 0);
  for (int y = 5; y <= 25; ++y) {
    for (int x = 5; x <= 25; ++x) {
      const bool inBox = x >= 9 && x <= 20 && y >= 9 && y <= 20;
      const bool ring = inBox && (x <= 10 || x >= 19 || y <= 10 || y >= 19);
      EXPECT_EQ(Painted(x, y), ring) << x << "," << y;
    }
  }
  // Slot 106 draws the same picture as slot 107.
  const std::vector<uint8_t> rect = Snapshot();
  ops_->ClearSurface(m_);
  ops_->DrawRectangle(m_, 10, 10, 20, 20, 0);
  EXPECT_EQ(Snapshot(), rect);
  ops_->ClearSurface(m_);
  EXPECT_EQ(ops_->DrawRectangle(m_, 10, 10, 20, 20, 1), 1);
  EXPECT_EQ(PaintedCount(), 100);
  EXPECT_EQ(Pixel(10, 10), kBlackBytes);
  // An inverted box fills the same pixels.
  const std::vector<uint8_t> filled = Snapshot();
  ops_->ClearSurface(m_);
  ops_->DrawRect(m_, 20, 20, 10, 10, 1);
  EXPECT_EQ(Snapshot(), filled);
}

TEST_F(PixovaShapesTest, RoundedCornersFollowTheScreen) {
  ops_->DrawRoundRectCorners(m_, 10, 10, 50, 50, 5, 5, 0, 0, 1);
  EXPECT_FALSE(Painted(10, 10));          // top-left rounded
  EXPECT_FALSE(Painted(49, 10));          // top-right rounded
  EXPECT_EQ(Pixel(10, 49), kBlackBytes);  // bottom-left square
  EXPECT_EQ(Pixel(49, 49), kBlackBytes);
  EXPECT_EQ(Pixel(30, 10), kBlackBytes);

  // With a translucent colour the four-radius form and the one-radius form blend the
  // shape once: the same bytes.
  ops_->ClearSurface(m_);
  ops_->SetColour(m_, PixovaColour{0.2f, 0.4f, 0.8f, 0.5f});
  ops_->DrawRoundRectCorners(m_, 10, 10, 50, 50, 5, 5, 5, 5, 1);
  const std::vector<uint8_t> corners = Snapshot();
  ops_->ClearSurface(m_);
  ops_->DrawRoundRect(m_, 10, 10, 50, 50, 5, 1);
  EXPECT_EQ(Snapshot(), corners);

  // Outlined, radii larger than the box, inverted box: drawn and clipped, never outside.
  ops_->ClearSurface(m_);
  ops_->SetColour(m_, kBlack);
  ops_->SetLineWidth(m_, 2.0f);
  EXPECT_EQ(ops_->DrawRoundRect(m_, 10, 10, 50, 50, 5, 0), 1);
  EXPECT_TRUE(Painted(30, 10));
  EXPECT_FALSE(Painted(30, 30));
  ops_->DrawRoundRect(m_, 100, 100, 60, 60, 80, 1);
  ops_->DrawRoundRect(m_, -60000, -60000, 60000, 60000, 5, 0);
  ops_->DrawRoundRectCorners(m_, 0, 0, 10, 10, 0, 0, 0, 0, 1);
}

TEST_F(PixovaShapesTest, EllipsesInTheirBox) {
  ops_->SetOrigin(m_, 20, 20);
  EXPECT_EQ(ops_->DrawEllipseInBox(m_, 0, 0, 11, 6, 1), 1);
  PixovaRect box = PaintedBox();
  EXPECT_EQ(box.left, 20);
  EXPECT_EQ(box.right, 29);
  EXPECT_EQ(box.top, 20);
  EXPECT_EQ(box.bottom, 25);
  EXPECT_EQ(Pixel(25, 23), kBlackBytes);

  // Centre and radii form in an explicit colour; 0 steps lets AGG choose.
  ops_->ClearSurface(m_);
  ops_->SetOrigin(m_, 0, 0);
  EXPECT_EQ(ops_->DrawEllipseColour(m_, 60, 60, 40, 20, PixovaColour{0.0f, 1.0f, 0.0f, 1.0f}, 0, 1), 1);
  box = PaintedBox();
  EXPECT_EQ(box.left, 40);
  EXPECT_EQ(box.right, 79);
  EXPECT_EQ(box.top, 50);
  EXPECT_EQ(box.bottom, 69);
  EXPECT_EQ(Pixel(60, 60), (Bytes{0, 255, 0}));
  // Outlined: the centre stays white.
  ops_->ClearSurface(m_);
  ops_->SetLineWidth(m_, 2.0f);
  ops_->DrawEllipse(m_, 60, 60, 40, 20, 0, 0);
  EXPECT_FALSE(Painted(60, 60));
  EXPECT_TRUE(Painted(60, 50));
  // Degenerate and far ellipses return and stay on the surface.
  ops_->DrawEllipse(m_, 60, 60, 0, 0, 0, 1);
  ops_->DrawEllipseInBoxColour(m_, 50, 50, 10, 10, kBlack, 1);
  ops_->DrawEllipse(m_, 0, 0, 120000, 120000, 0, 0);
  ops_->DrawEllipse(m_, 60, 60, 20, 20, -1, 1);
}

TEST_F(PixovaShapesTest, SharedPathFillStrokeAndTranslate) {
  ops_->BeginPath(m_);
  ops_->AddPathPoints(m_, nullptr, 0, 1);
  ops_->SetLineWidth(m_, 2.0f);
  ops_->StrokePath(m_);
  ops_->FillPathTest(m_);
  ops_->StrokePathTest(m_);
  ops_->StrokePathDashedTest(m_, 3);
  EXPECT_EQ(PaintedCount(), 0);

  const PixovaPoint square[] = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  ops_->SetOrigin(m_, 50, 50);  // the path takes no origin
  ops_->AddPathPoints(m_, square, 4, 1);
  ops_->FillPathTest(m_);
  // (0.7, 0.5, 0.1) at half alpha over white.
  EXPECT_NEAR(At(20, 20, 2), 255 - (255 - 178) / 2, 2);
  EXPECT_NEAR(At(20, 20, 0), 255 - (255 - 25) / 2, 2);
  EXPECT_FALSE(Painted(60, 60));

  ops_->ClearSurface(m_);
  ops_->TranslatePath(m_, 40, 0);
  ops_->StrokePath(m_);  // closed path, round joins: the whole outline
  EXPECT_EQ(Pixel(60, 10), kBlackBytes);
  EXPECT_EQ(Pixel(70, 20), kBlackBytes);
  EXPECT_FALSE(Painted(60, 20));
  ops_->ClearSurface(m_);
  ops_->StrokePathTest(m_);
  EXPECT_EQ(Pixel(60, 10), (Bytes{77, 0, 0}));  // 0.3 x 255 rounded
  ops_->ClearSurface(m_);
  ops_->StrokePathDashedTest(m_, 2);
  const int dashed = PaintedCount();
  EXPECT_GT(dashed, 0);
  ops_->ClearSurface(m_);
  ops_->StrokePathTest(m_);
  EXPECT_LT(dashed, PaintedCount());
}

TEST_F(PixovaShapesTest, PixelMapFillsThePath) {
  imgw::TgaOptions o;
  o.depth = 32;
  o.alphaBits = 8;
  const std::string tga = imgw::WriteTga(o, 8, 8, std::vector<uint32_t>(64, 0xFF0000FFu));
  const PixovaHandle handle =
      ops_->CreatePixelMapFromTga(m_, reinterpret_cast<const uint8_t*>(tga.data()), static_cast<int32_t>(tga.size()));
  ASSERT_NE(handle, kPixovaNoObject);
  ops_->BeginPath(m_);
  const PixovaPoint square[] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
  ops_->AddPathPoints(m_, square, 4, 1);
  ops_->DrawPixelmapTransformed(m_, handle, 0, 1);
  EXPECT_EQ(Pixel(4, 4), (Bytes{255, 0, 0}));
  EXPECT_FALSE(Painted(10, 10));
}

TEST_F(PixovaShapesTest, VerticalGradient) {
  ops_->FillRectGradient(m_, 0, 0, 10, 100, 0, 100, kBlack, kWhite);
  EXPECT_LE(At(5, 0, 0), 2);
  EXPECT_GE(At(5, 99, 0), 252);
  EXPECT_NEAR(At(5, 50, 1), 128, 2);
  for (int y = 1; y < 100; ++y) EXPECT_GE(At(5, y, 0), At(5, y - 1, 0)) << y;

  // Start = end = 50: two halves, at most one row between.
  ops_->ClearSurface(m_);
  ops_->FillRectGradient(m_, 0, 0, 10, 100, 50, 50, kBlack, PixovaColour{1.0f, 0.0f, 0.0f, 1.0f});
  for (int y = 0; y < 49; ++y) EXPECT_EQ(Pixel(5, y), kBlackBytes) << y;
  for (int y = 51; y < 100; ++y) EXPECT_EQ(Pixel(5, y), (Bytes{0, 0, 255})) << y;

  // End above start: a hard change at the start line.
  ops_->ClearSurface(m_);
  ops_->FillRectGradient(m_, 0, 0, 10, 100, 60, 40, kBlack, PixovaColour{1.0f, 0.0f, 0.0f, 1.0f});
  EXPECT_EQ(Pixel(5, 59), kBlackBytes);
  EXPECT_EQ(Pixel(5, 60), (Bytes{0, 0, 255}));

  // The origin shifts the whole picture.
  ops_->ClearSurface(m_);
  const PixovaPoint square[] = {{0, 0}, {20, 0}, {20, 50}, {0, 50}};
  ops_->FillPolygonGradient(m_, square, 4, 10, 90, kBlack, kWhite);
  std::vector<Bytes> plain;
  for (int y = 0; y < 60; ++y) plain.push_back(Pixel(7, y));
  ops_->ClearSurface(m_);
  ops_->SetOrigin(m_, 0, 40);
  ops_->FillPolygonGradient(m_, square, 4, 10, 90, kBlack, kWhite);
  for (int y = 0; y < 60; ++y) EXPECT_EQ(Pixel(7, y + 40), plain[y]) << y;
  for (int y = 0; y < 40; ++y) EXPECT_FALSE(Painted(7, y));
  // Too few points: nothing.
  ops_->ClearSurface(m_);
  ops_->FillPolygonGradient(m_, square, 2, 0, 100, kBlack, kWhite);
  EXPECT_EQ(PaintedCount(), 0);
}

TEST_F(PixovaShapesTest, GradientShapes) {
  const PixovaColour red{1.0f, 0.0f, 0.0f, 1.0f};
  const PixovaColour blue{0.0f, 0.0f, 1.0f, 1.0f};
  ops_->FillEllipseGradientInBox(m_, 0, 0, 40, 20, 0, 100, red, blue);
  const PixovaRect box = PaintedBox();
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.bottom, 19);
  // Start colour on the top row, end colour on the bottom row.
  EXPECT_GT(At(20, 0, 2), At(20, 0, 0));
  EXPECT_GT(At(20, 19, 0), At(20, 19, 2));
  EXPECT_EQ(Pixel(20, 10)[1], 0);

  ops_->ClearSurface(m_);
  ops_->FillRoundRectGradient(m_, 10, 10, 50, 50, 0, 100, red, blue, 8);
  EXPECT_FALSE(Painted(10, 10));
  EXPECT_NEAR(At(30, 10, 2), 255, 4);
  EXPECT_NEAR(At(30, 49, 0), 255, 4);
  ops_->ClearSurface(m_);
  ops_->FillRoundRectGradientCorners(m_, 10, 10, 50, 50, 0, 100, red, blue, 8, 8, 0, 0);
  EXPECT_FALSE(Painted(10, 10));
  EXPECT_TRUE(Painted(10, 49));
  ops_->ClearSurface(m_);
  ops_->FillEllipseGradient(m_, 60, 60, 40, 40, 0, 0, 100, red, blue);
  EXPECT_EQ(PaintedBox().top, 40);
  EXPECT_EQ(PaintedBox().bottom, 79);
  // Zero-height shapes and far boxes: nothing outside the surface.
  ops_->FillRectGradient(m_, 0, 50, 100, 50, 0, 100, red, blue);
  ops_->FillRectGradient(m_, -60000, -60000, 60000, 60000, -50, 150, red, blue);
}

}  // namespace
