// The background layer of a display parcel: copied from a writer block, projected and
// drawn through the recording PixovaU in the pass the frame selected.
#include <gtest/gtest.h>

#include "tests/display/RenderFixture.h"

namespace {

using renderfix::BgLayerJson;
using renderfix::Feature;
using renderfix::json;
using renderfix::MiddleSquare;
using renderfix::ParcelHarness;

// Draws slot 0 of the parcel in one pass after the frame's selection for its class.
void DrawSlot(ParcelHarness& h, int slot, int pass, int level = 12) {
  // The painter takes its origin from the transform as it stands now, so a view change has to come
  // before this call.
  MapPainter p = h.Painter();
  BgLayerTable* t = h.parcel_->data()->background();
  // A failed assertion leaves just this helper; the calling test carries on and then fails on its
  // own counts.
  ASSERT_NE(t, nullptr);
  // The level given here picks the theme style and is separate from the harness's view level. A
  // test that changes one with SetView passes the same level here too, and the default 12 matches
  // the harness constructor.
  p.SelectStyle(level, THEME_BACKGROUND, pass, t->GetLayerClass(slot), 1);
  t->DrawLayer(slot, p, pass);
}

// Relies on the recorder putting the point count last among a call's arguments. The counts come
// back in drawing order, and std::stoi would throw on an argument that is not a number.
std::vector<int> PointCounts(const RecordingPixova& rec, const char* name) {
  std::vector<int> counts;
  for (const auto& c : rec.Of(name)) counts.push_back(std::stoi(c.args.back()));
  return counts;
}

TEST(BgLayer, OutlineRunsFollowRepeatedVertices) {
  // A B B C D D A with head bit 6: class 5 outlines A-B and D-A, class 6 only B-C-D.
  const int32_t mx = ParcelHarness::kCellW / 2, my = ParcelHarness::kCellH / 2;
  // Seven vertices: A is repeated at the end to close the ring, B fills indices 1 and 2, D fills 4
  // and 5. The doubled points cut the outline into A-B, B-C-D and D-A, which have 2, 3 and 2
  // points.
  const json v = json::array({{mx - 50, my - 50},
                              {mx + 50, my - 50},
                              {mx + 50, my - 50},
                              {mx + 50, my + 50},
                              {mx - 50, my + 50},
                              {mx - 50, my + 50},
                              {mx - 50, my - 50}});
  struct Case {
    int cls;
    std::vector<int> runs;
  };
  for (const Case& c : {Case{5, {2, 2}}, Case{6, {3}}}) {
    ParcelHarness h;
    h.Build(json{{"layers", json::array({BgLayerJson(c.cls, "polygons", json::array({Feature(v, 0, true)}))})}});
    // Passes 0 and 1 are the two line passes and must yield the same runs; the log is cleared
    // before each draw so that the counts belong to one pass.
    for (int pass : {0, 1}) {
      h.rec_.Clear();
      DrawSlot(h, 0, pass);
      EXPECT_EQ(PointCounts(h.rec_, "DrawThickPolyline"), c.runs) << c.cls << " " << h.rec_.Dump();
    }
    // Without head bit 6 the whole outline is drawn; the fill pass fills all points.
    h.Build(json{{"layers", json::array({BgLayerJson(c.cls, "polygons", json::array({Feature(v)}))})}});
    h.rec_.Clear();
    DrawSlot(h, 0, 0);
    // All 7 points arrive, so the doubled vertices are passed on and not merged when the outline
    // is whole.
    EXPECT_EQ(PointCounts(h.rec_, "DrawThickPolyline"), std::vector<int>{7});
    h.rec_.Clear();
    DrawSlot(h, 0, 2);
    EXPECT_EQ(PointCounts(h.rec_, "FillPolygon"), std::vector<int>{7});
  }
  // The class 5 runs are exactly A-B and D-A on screen.
  ParcelHarness h;
  h.Build(json{{"layers", json::array({BgLayerJson(5, "polygons", json::array({Feature(v, 0, true)}))})}});
  DrawSlot(h, 0, 0);
  const auto runs = h.rec_.Of("DrawThickPolyline");
  ASSERT_EQ(runs.size(), 2u);
  int32_t ax, ay, bx, by, dx, dy;
  // The expected points come from the parcel's own projection, so the check is about which
  // vertices form a run and in what direction, not about the projection arithmetic.
  h.parcel_->Project(mx - 50, my - 50, &ax, &ay);
  h.parcel_->Project(mx + 50, my - 50, &bx, &by);
  h.parcel_->Project(mx - 50, my + 50, &dx, &dy);
  EXPECT_EQ(runs[0].args[0], "[" + recfmt::Point({ax, ay}) + "," + recfmt::Point({bx, by}) + "]");
  EXPECT_EQ(runs[1].args[0], "[" + recfmt::Point({dx, dy}) + "," + recfmt::Point({ax, ay}) + "]");
}

// Two squares differ only in type, 30000 and 29999. One fill from level 8 on means a single square
// is drawn, and at level 7 neither is. The rule ignores the pass: passes 0 and 1, which draw
// outlines for other classes, fill here as well.
TEST(BgLayer, Class61TypeThirtyThousandIsRedFromLevelEight) {
  const json block = {
      {"layers",
       json::array({BgLayerJson(61, "polygons",
                                json::array({Feature(MiddleSquare(20), 30000), Feature(MiddleSquare(30), 29999)}))})}};
  for (int level : {7, 8, 12}) {
    ParcelHarness h;
    h.SetView(level, 0);
    h.Build(block);
    for (int pass : {2, 0, 1}) {
      h.rec_.Clear();
      DrawSlot(h, 0, pass, level);
      const size_t fills = h.rec_.Count("FillPolygon");
      EXPECT_EQ(fills, level >= 8 ? 1u : 0u) << level << " " << pass << h.rec_.Dump();
      EXPECT_EQ(h.rec_.Count("DrawThickPolyline"), 0u);
      if (fills) {
        // Pure red cannot come from the test theme, whose class 61 colours have red 61 and blue
        // 0x42, so this shows a fixed colour replacing the selected style.
        EXPECT_EQ(h.rec_.Last("SetColour").args[0], recfmt::Colour({1, 0, 0, 1}));
      }
    }
  }
}

TEST(BgLayer, LineClassRules) {
  const int32_t mx = ParcelHarness::kCellW / 2, my = ParcelHarness::kCellH / 2;
  const json line = json::array({{mx - 100, my}, {mx + 100, my}, {mx + 100, my + 40}});
  struct Case {
    int cls;
    uint32_t type;
    const char* call;  // the drawing call
    // A null dash skips the SetDashLength check; it does not assert that the call is absent.
    const char* dash;  // SetDashLength argument, or null
  };
  // The two class 40 rows differ in the type alone: 0x6410 is dashed and 0x6411 is solid. The
  // other rows use type 0, so their result follows from the class.
  const Case cases[] = {
      {40, 0x6410, "DrawDashedPolyline", "2"}, {40, 0x6411, "DrawThickPolyline", nullptr},
      {106, 0, "DrawDashedPolyline", "4"},     {105, 0, "DrawDashedPolyline", "6"},
      {70, 0, "DrawCrossTicks", nullptr},      {71, 0, "DrawCrossTicks", nullptr},
      {115, 0, "DrawCappedPolyline", nullptr}, {5, 0, "DrawThickPolyline", nullptr},
  };
  for (const Case& c : cases) {
    ParcelHarness h;
    h.Build(json{{"layers", json::array({BgLayerJson(c.cls, "lines", json::array({Feature(line, c.type)}))})}});
    h.rec_.Clear();
    DrawSlot(h, 0, 2);
    EXPECT_EQ(h.rec_.Count(c.call), 0u) << c.cls << ": lines draw nothing in the fill pass\n" << h.rec_.Dump();
    h.rec_.Clear();
    DrawSlot(h, 0, 0);
    EXPECT_EQ(h.rec_.Count(c.call), 1u) << c.cls << "\n" << h.rec_.Dump();
    if (c.dash) {
      EXPECT_EQ(h.rec_.Last("SetDashLength").args.at(0), c.dash) << c.cls;
    }
  }
  // Class 40 with 0x6410: canvas class 10 at level 12, width 2; cross ticks: 6 apart, 4 long,
  // then the line at 0.6.
  ParcelHarness h;
  h.Build(json{{"layers", json::array({BgLayerJson(40, "lines", json::array({Feature(line, 0x6410)}))})}});
  DrawSlot(h, 0, 0);  // the canvas section has pass 0 only
  // DrawSlot selected background class 40, yet the last colour is that of canvas class 10: red 10,
  // green 1, blue 0x46. The layer therefore changes the style itself while drawing.
  EXPECT_EQ(h.rec_.Last("SetColour").args[0], renderfix::ColourText(6, 10, 0));
  EXPECT_EQ(h.rec_.Last("SetLineWidth").args[0], "2");
  ParcelHarness t;
  t.Build(json{{"layers", json::array({BgLayerJson(70, "lines", json::array({Feature(line)}))})}});
  DrawSlot(t, 0, 0);
  const auto ticks = t.rec_.Last("DrawCrossTicks");
  // Stops the test before args[2] and args[3] are read from a shorter record.
  ASSERT_GE(ticks.args.size(), 4u);
  EXPECT_EQ(ticks.args[2], "6");
  EXPECT_EQ(ticks.args[3], "4");
  EXPECT_EQ(t.rec_.Last("SetLineWidth").args[0], "0.6");
  const auto names = t.rec_.Names();
  // The solid line has to be the last call, drawn after the ticks.
  EXPECT_EQ(names.back(), "DrawThickPolyline");
}

TEST(BgLayer, FeaturesOutsideTheViewOrWithoutVerticesAreNotDrawn) {
  const int32_t mx = ParcelHarness::kCellW / 2, my = ParcelHarness::kCellH / 2;
  ParcelHarness h;
  h.Build(
      json{{"layers", json::array({BgLayerJson(
                          5, "lines",
                          json::array({Feature(json::array({{10, 10}, {60, 10}})),  // far corner
                                       Feature(json::array()), Feature(json::array({{mx, my}, {mx + 5, my}}))}))})}});
  DrawSlot(h, 0, 0);
  // The single entry of 2 is the line at the cell's middle. The line near (10, 10) is far from the
  // view centre at (5625, 3750), and the feature with no vertices makes no call at all.
  EXPECT_EQ(PointCounts(h.rec_, "DrawThickPolyline"), std::vector<int>{2}) << h.rec_.Dump();
  // Panned to the far corner, only the first one is drawn.
  h.SetCentre(ParcelHarness::kCellX + 30, ParcelHarness::kCellY + 10);
  h.rec_.Clear();
  DrawSlot(h, 0, 0);
  EXPECT_EQ(h.rec_.Count("DrawThickPolyline"), 1u);
}

// The passes of a frame share the features' projection; a moved view projects them anew.
TEST(BgLayer, EveryPassDrawsTheCurrentProjection) {
  const int32_t mx = ParcelHarness::kCellW / 2, my = ParcelHarness::kCellH / 2;
  ParcelHarness h;
  const json line = Feature(json::array({{mx, my}, {mx + 40, my + 20}}));
  h.Build(json{{"layers", json::array({BgLayerJson(5, "lines", json::array({line}))})}});
  // Projects again on each call, so after the view moves the expected text follows the new centre.
  auto expected = [&]() {
    int32_t ax, ay, bx, by;
    h.parcel_->Project(mx, my, &ax, &ay);
    h.parcel_->Project(mx + 40, my + 20, &bx, &by);
    return "[" + recfmt::Point({ax, ay}) + "," + recfmt::Point({bx, by}) + "]";
  };
  std::vector<std::string> drawn;
  for (int step = 0; step < 2; ++step) {
    for (int pass : {0, 1}) {
      h.rec_.Clear();
      DrawSlot(h, 0, pass);
      const auto lines = h.rec_.Of("DrawThickPolyline");
      ASSERT_EQ(lines.size(), 1u) << h.rec_.Dump();
      EXPECT_EQ(lines[0].args[0], expected()) << step << " " << pass;
      drawn.push_back(lines[0].args[0]);
    }
    // Moves the centre 30 units in x and 20 in y for the second step; the move after the last step
    // affects no drawing.
    h.SetCentre(ParcelHarness::kCellX + mx + 30, ParcelHarness::kCellY + my - 20);
  }
  // Entries 0 and 2 are pass 0 before and after the move. Without this check the test would also
  // pass if the projection never changed.
  EXPECT_NE(drawn[0], drawn[2]);
}

// A null layer still takes a slot, so the real layer sits in slot 1. Slot 0 and slot 127, which is
// past the count, both report class 0.
TEST(BgLayer, TableSlotsAndReplacedGroups) {
  json layer = {
      {"class", 5},
      {"groups", json::array({json{{"kind", "polygons"}, {"features", json::array({Feature(MiddleSquare(5))})}},
                              json{{"kind", "polygons"},
                                   {"features", json::array({Feature(MiddleSquare(6)), Feature(MiddleSquare(7))})}}})}};
  ParcelHarness h;
  h.Build(json{{"layers", json::array({nullptr, layer})}});
  BgLayerTable* t = h.parcel_->data()->background();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count(), 2);
  EXPECT_EQ(t->GetLayerClass(0), 0);
  EXPECT_EQ(t->GetLayerClass(1), 5);
  EXPECT_EQ(t->GetLayerClass(127), 0);
  ASSERT_NE(t->layer(1)->polygons(), nullptr);
  EXPECT_EQ(t->layer(1)->polygons()->featureCount(), 2);  // the later group replaced the first
  DrawSlot(h, 1, 2);
  // Two fills come from the second group's two squares; merged groups would give three, and
  // keeping the first group would give one.
  EXPECT_EQ(h.rec_.Count("FillPolygon"), 2u);
}

}  // namespace

namespace {

// The parcel's 16.16 projection agrees with the view transform far from the centre at
// the highest zoom, where the products no longer fit 32 bits.
TEST(BgLayer, ProjectionMatchesTheViewTransformFarFromTheCentre) {
  ParcelHarness h;
  h.SetCentre(ParcelHarness::kCellX, ParcelHarness::kCellY);
  // SetView applies the stored centre again after recomputing, so the corner set just before is
  // kept.
  h.SetView(12, 0, 0.9);
  // An empty block is enough, since the test uses the parcel's projection and draws nothing.
  h.Build(json::object());
  // Offsets of 65000 lie far outside the 11250 x 7500 cell, which makes the products large; the
  // small ones check the range near the centre.
  for (auto [u, v] : {std::pair{65000, 100}, {100, 65000}, {65000, 65000}, {0, 0}, {3000, 200}}) {
    int32_t px = 0, py = 0, sx = 0, sy = 0;
    h.parcel_->Project(u, v, &px, &py);
    h.transform_.MapToScreen(MapPoint{ParcelHarness::kCellX + u, ParcelHarness::kCellY + v}, &sx, &sy);
    // Allows 3 pixels plus one per 2000 pixels of distance, as the fixed-point error grows with
    // the coordinate: at 20000 pixels the tolerance is 13.
    const int32_t tolerance = 3 + std::max(std::abs(px), std::abs(py)) / 2000;
    // Project gives positions relative to the view's centre while MapToScreen gives screen
    // positions, so the screen centre is subtracted before comparing.
    EXPECT_NEAR(px, sx - h.transform_.screenCentreX(), tolerance) << u << "," << v;
    EXPECT_NEAR(py, sy - h.transform_.screenCentreY(), tolerance) << u << "," << v;
  }
}

}  // namespace
