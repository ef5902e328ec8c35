// Distance rings, the scale bar and the marks drawn over the map, as graphics calls.
#include "tests/display/OverlayFixture.h"

namespace {

using overlayfix::OverlayTest;
using overlayfix::ParsePoints;

TEST_F(OverlayTest, RingsAreLabelledClosedOutlines) {
  const int32_t radii[2] = {200, 1500};
  disp_.SetDistanceRings(2, radii, PixovaColour{1, 0, 0, 0.5f}, 2.5);
  disp_.SetDistanceRingCentre(45727800, 13504800);
  EXPECT_EQ(disp_.IsDirty(), 1);
  DrawOverlays();
  const auto lines = rec_.Of("DrawThickPolyline");
  ASSERT_EQ(lines.size(), 2u) << rec_.Dump();
  const auto labels = rec_.Of("DrawText");
  ASSERT_EQ(labels.size(), 2u) << rec_.Dump();
  const char* texts[2] = {"\"200 m\"", "\"1.5 km\""};
  int32_t previousWidth = 0;
  for (int i = 0; i < 2; ++i) {
    const std::vector<PixovaPoint> pts = ParsePoints(lines[i].args[0]);
    ASSERT_EQ(pts.size(), 36u);
    EXPECT_EQ(lines[i].args[1], "36");
    EXPECT_EQ(pts[35].x, pts[0].x);
    EXPECT_EQ(pts[35].y, pts[0].y);
    EXPECT_EQ(labels[i].args[2], texts[i]);
    EXPECT_EQ(labels[i].args[0], std::to_string(pts[9].x));
    EXPECT_EQ(labels[i].args[1], std::to_string(pts[9].y));
    // Point 0 lies east of the centre; the larger ring is wider.
    const int32_t width = pts[0].x - 240;
    EXPECT_GT(width, previousWidth);
    previousWidth = width;
  }
  EXPECT_EQ(rec_.Last("SetColour").args[0], recfmt::Colour(PixovaColour{1, 0, 0, 0.5f}));
  EXPECT_EQ(rec_.Last("SetLineWidth").args[0], "2.5");
  EXPECT_EQ(rec_.Last("SetTextSize").args[0], "18");
  // A negative centre removes them.
  disp_.SetDistanceRingCentre(-1, -1);
  DrawOverlays();
  EXPECT_EQ(rec_.Count("DrawThickPolyline"), 0u);
  EXPECT_EQ(rec_.Count("DrawText"), 0u);
}

TEST_F(OverlayTest, RingOutlineGeometry) {
  const int32_t radii[1] = {1000};
  disp_.SetDistanceRings(1, radii, PixovaColour{0, 0, 0, 1}, 1.0);
  EXPECT_EQ(disp_.view->ringOutline(0), nullptr);  // no centre yet
  disp_.SetDistanceRingCentre(45727800, 13504800);
  const MapPoint* outline = disp_.view->ringOutline(0);
  ASSERT_NE(outline, nullptr);
  // R = 10 * isqrt(1000 * 1000 / 6) = 4080 map units; 0.84 times as high as wide.
  EXPECT_NEAR(outline[0].x, 45727800 + 4080, 4);
  EXPECT_NEAR(outline[0].y, 13504800, 4);
  EXPECT_NEAR(outline[9].y - 13504800, static_cast<int32_t>(4080 * (IntSinDeg(92) / 100000.0) * 0.84), 4);
  // A new ring set shows nothing until a centre is set again.
  disp_.SetDistanceRings(1, radii, PixovaColour{0, 0, 0, 1}, 1.0);
  EXPECT_EQ(disp_.view->ringOutline(0), nullptr);
  // Radii whose squares overflow 32 bits still give a ring.
  const int32_t far[1] = {200000};
  disp_.SetDistanceRings(1, far, PixovaColour{0, 0, 0, 1}, 1.0);
  disp_.SetDistanceRingCentre(45727800, 13504800);
  ASSERT_NE(disp_.view->ringOutline(0), nullptr);
  EXPECT_NEAR(disp_.view->ringOutline(0)[0].x - 45727800, 816490, 10);
}

TEST_F(OverlayTest, ScaleBarLength) {
  struct Case {
    double zoom;
    const char* label;
    int32_t metres;
  };
  for (const Case& c : {Case{9.5, "\"100 m\"", 100}, Case{1.0, "\"40.0 km\"", 40000}, Case{12.0, "\"10 m\"", 10}}) {
    ASSERT_EQ(disp_.SetZoom(c.zoom), 1);
    disp_.SetScaleBarPosition(100, 200, 14, 3);
    DrawOverlays();
    const auto texts = rec_.Of("DrawText");
    ASSERT_EQ(texts.size(), 1u) << rec_.Dump();
    EXPECT_EQ(texts[0].args[2], c.label) << c.zoom;
    EXPECT_EQ(MapView::ScaleBarMetres(static_cast<int32_t>(c.zoom)), c.metres);
    // Four filled quarters and the outline.
    const auto rects = rec_.Of("DrawRect");
    ASSERT_EQ(rects.size(), 5u) << rec_.Dump();
    EXPECT_EQ(rects[4].args[4], "0");
    // The bar starts at the centre shifted by (-w/2 + x, -h/2 + y).
    EXPECT_EQ(rects[0].args[0], std::to_string(240 - 240 + 100));
    EXPECT_EQ(rects[0].args[1], std::to_string(136 - 136 + 200 - 3));
    EXPECT_EQ(texts[0].args[1], std::to_string(200 - (14 + 3)));
  }
  disp_.SetScaleBarPosition(100, 200, 0, 0);
  DrawOverlays();
  EXPECT_EQ(rec_.Count("DrawRect"), 0u);
}

TEST_F(OverlayTest, DistanceLabels) {
  char16_t text[32];
  const std::pair<int32_t, const char16_t*> cases[] = {
      {0, u"0 m"}, {999, u"999 m"}, {1000, u"1.0 km"}, {1550, u"1.6 km"}, {40000, u"40.0 km"}};
  for (const auto& [metres, expected] : cases) {
    MapView::FormatDistanceLabel(metres, text, 32);
    EXPECT_EQ(std::u16string(text), expected) << metres;
  }
}

TEST_F(OverlayTest, MarksDrawNothingWithoutSymbols) {
  disp_.SetMark(0, 45727800, 13504800);
  disp_.SetMark(2, 45727900, 13504900);
  disp_.SetSecondMark(1, 45727800, 13504800);
  DrawOverlays();
  // No pixel-map symbol handle is loaded, so no image reaches the surface.
  for (const char* slot : {"BlendImage", "DrawPixelmap", "DrawPixelmapList", "DrawPixelmapAt", "DrawPixelmapSlice"})
    EXPECT_EQ(rec_.Count(slot), 0u) << slot << "\n" << rec_.Dump();
}

}  // namespace
