// The car mark: position limits, blinking, the guide line and the screen rectangle.
#include "tests/display/OverlayFixture.h"
#include "tools/themewriter/ThemeWriter.h"

namespace {

using overlayfix::OverlayTest;

TEST_F(OverlayTest, CarOutsideTheMapKeepsItsPosition) {
  disp_.SetFollowCar(0);
  EXPECT_EQ(disp_.SetCarPosition(45727800, 13504800, 30, 0, -1, 9), 1);
  EXPECT_EQ(disp_.SetCarPosition(dalfix::kMinX - 1, 13504800, 60, 0, -1, 9), 1);
  EXPECT_TRUE(SawLogged(u"{DISP} WARNING: Car location out of map area\n"));
  int32_t x = 0, y = 0;
  int16_t heading = 0;
  disp_.GetCarPosition(&x, &y, &heading);
  EXPECT_EQ(x, 45727800);
  EXPECT_EQ(y, 13504800);
  EXPECT_EQ(heading, 30);
}

TEST_F(OverlayTest, BlinkingByKind) {
  disp_.SetFollowCar(0);
  disp_.SetCarPosition(45727800, 13504800, 0, 0, -1, 9);
  struct Case {
    int16_t kind;
    std::vector<uint8_t> blinks;
  };
  for (const Case& c : {Case{0, {0, 1, 0}}, Case{100, {0, 0, 0}}, Case{2, {0, 1, 0}}}) {
    disp_.SetCarKind(c.kind);
    EXPECT_EQ(disp_.car->kind(), static_cast<uint16_t>(c.kind));
    std::vector<uint8_t> seen;
    for (int frame = 0; frame < 3; ++frame) {
      seen.push_back(disp_.car->blink());
      DrawOverlays();
    }
    EXPECT_EQ(seen, c.blinks) << c.kind;
  }
  // The same kind again changes nothing but marks the view dirty.
  disp_.car->setBlink(1);
  disp_.view->ClearDirty();
  disp_.SetCarKind(2);
  EXPECT_EQ(disp_.car->blink(), 1);
  EXPECT_EQ(disp_.IsDirty(), 1);
}

TEST_F(OverlayTest, CarOnAnAxisIsNotDrawn) {
  disp_.SetFollowCar(0);
  disp_.SetCarKind(0);
  // A map whose bounds reach x = 0 lets the car stand at (0, y).
  disp_.info->mapBounds.left = 0;
  ASSERT_EQ(disp_.SetCarPosition(0, 13504800, 0, 0, -1, 9), 1);
  disp_.SetCarTarget(45727900, 13504900);
  DrawOverlays();
  EXPECT_EQ(disp_.car->blink(), 0);  // not drawn: the blink did not step
  EXPECT_EQ(rec_.Count("DrawDashedPolyline"), 0u);
  // The same car inside the view steps it.
  ASSERT_EQ(disp_.SetCarPosition(45727800, 13504800, 0, 0, -1, 9), 1);
  DrawOverlays();
  EXPECT_EQ(disp_.car->blink(), 1);
}

TEST_F(OverlayTest, GuideLineNeedsATargetAndAStyle) {
  disp_.SetFollowCar(0);
  disp_.SetCarPosition(45727800, 13504800, 0, 0, -1, 9);
  disp_.SetCarTarget(45728800, 13505800);
  DrawOverlays();
  // The empty theme has no guide line pen: nothing is drawn, and no symbol either.
  EXPECT_EQ(rec_.Count("DrawDashedPolyline"), 0u) << rec_.Dump();
  EXPECT_EQ(rec_.Count("BlendImage"), 0u);
  EXPECT_EQ(rec_.Count("DrawPixelmap"), 0u);
}

TEST_F(OverlayTest, GuideLineWithATheme) {
  themewriter::Theme theme;
  theme.pens.push_back({0x0000FF, 9, 0});
  themewriter::ClassRecord guide;
  guide.cls = 7;
  guide.entries = {1, 1};
  theme.sections[themewriter::kRoute] = {themewriter::Block{{guide}}};
  std::string bytes, error;
  ASSERT_TRUE(themewriter::Build(theme, &bytes, &error)) << error;
  env_.WriteFile("Data/Guide.bin", bytes);
  disp_.LoadThemeStyle(u"\\Data\\Guide.bin");
  disp_.SetFollowCar(0);
  disp_.SetCarPosition(45727800, 13504800, 0, 0, -1, 9);
  int32_t tx = 0, ty = 0;
  disp_.MapToScreen(45728800, 13505800, &tx, &ty);
  disp_.SetCarTarget(45728800, 13505800);
  DrawOverlays();
  const auto lines = rec_.Of("DrawDashedPolyline");
  ASSERT_EQ(lines.size(), 1u) << rec_.Dump();
  EXPECT_EQ(lines[0].args[0], "[(240,136),(" + std::to_string(tx) + "," + std::to_string(ty) + ")]");
  EXPECT_EQ(rec_.Last("SetLineWidth").args[0], "3");
  // Without a target no guide line.
  disp_.SetCarTarget(0, 0);
  DrawOverlays();
  EXPECT_EQ(rec_.Count("DrawDashedPolyline"), 0u);
}

TEST_F(OverlayTest, CarRectangle) {
  disp_.SetFollowCar(0);
  // A map point that lands exactly on screen point (100, 50).
  MapPoint p{};
  ASSERT_EQ(disp_.ScreenToMap(100, 50, &p.x, &p.y), 1);
  int32_t sx = 0, sy = 0;
  for (int step = 0; step < 200; ++step) {
    disp_.MapToScreen(p.x, p.y, &sx, &sy);
    if (sx == 100 && sy == 50) break;
    p.x += sx > 100 ? -1 : sx < 100 ? 1 : 0;
    p.y += sy > 50 ? 1 : sy < 50 ? -1 : 0;
  }
  ASSERT_EQ(sx, 100);
  ASSERT_EQ(sy, 50);
  disp_.SetCarKind(110);
  disp_.SetCarPosition(p.x, p.y, 0, 0, -1, 9);
  DispRect r{1, 2, 3, 4};
  EXPECT_EQ(disp_.GetCarRect(&r), 1);
  EXPECT_EQ(r.left, 82);
  EXPECT_EQ(r.top, 68);
  EXPECT_EQ(r.right, 118);
  EXPECT_EQ(r.bottom, 32);
  EXPECT_EQ(disp_.GetCarRect(nullptr), 0);
}

TEST_F(OverlayTest, CarPositionTogglesTheMarkBlinkBytes) {
  EXPECT_EQ(disp_.marks->blinkA(), 1);
  disp_.SetCarPosition(45727800, 13504800, 0, 0, -1, 9);
  EXPECT_EQ(disp_.marks->blinkA(), 0);
  EXPECT_EQ(disp_.marks->blinkB(), 0);
  disp_.SetCarPosition(1, 1, 0, 0, -1, 9);  // even when the position is refused
  EXPECT_EQ(disp_.marks->blinkA(), 1);
}

}  // namespace
