// The frame renderer on the real parcel data module, drawing through the recording
// PixovaU: canvas, background order and passes, route, names, re-entry and switches.
#include <gtest/gtest.h>

#include "display/Device.h"
#include "display/MapLayer.h"
#include "display/RouteStore.h"
#include "tests/display/RenderFixture.h"
#include "tests/support/TestConsole.h"

namespace {

using dalfix::json;

constexpr int32_t kCell = dalfix::kCell7;
constexpr int32_t kCx = dalfix::kMinX + 3 * kCell;  // cell (3, 2)
constexpr int32_t kCy = dalfix::kMinY + 2 * kCell;

json CellIndex(int cx, int cy) { return json::array({cx / 4, cy / 4, (cx / 2) % 2, (cy / 2) % 2, cx % 2, cy % 2}); }

json Square(int32_t x0, int32_t y0, int32_t x1, int32_t y1) { return dalfix::Square(x0, y0, x1, y1); }

// Slot 0 class 5, slot 1 class 107, slot 2 class 6; names 2301 and 2401 in the square.
json CellBlock(int32_t x0) {
  // Each layer gets one polygon of type 0 and code 0, so the layers of a block differ only in
  // class.
  auto layer = [](int cls, const json& square) {
    return json{
        {"class", cls},
        {"groups",
         json::array({json{{"kind", "polygons"},
                           {"features", json::array({json{{"type", 0}, {"code", 0}, {"vertices", square}}})}}})}};
  };
  // The square is 390 wide. With x0 = 2000 it ends at 2390, 10 units short of the cell's east
  // border; with x0 = 10 it starts 10 units past the west border. Used in cells (3, 2) and (4, 2),
  // the two squares face each other across the border and both fall in the view.
  const json sq = Square(x0, 1000, x0 + 390, 1400);
  json names = json::array({json{{"class", 2301}, {"x", x0 + 200}, {"y", 1200}, {"text", "구"}, {"value", 2}},
                            json{{"class", 2401}, {"x", x0 + 100}, {"y", 1200}, {"text", "동"}, {"value", 2}}});
  // The layer order 5, 107, 6 is not numeric, so drawing by slot can be told from drawing by
  // class.
  return {
      {"extent", {kCell, kCell}},
      {"layers", json::array({layer(5, sq), layer(107, sq), layer(6, sq)})},
      {"names", json::array({json{{"class", 1}, {"groups", json::array({json{{"group", 0}, {"names", names}}})}}})}};
}

json Map() {
  json level2 = {
      {"level", 2},
      {"tier1", {1, 1}},
      {"tier2", {2, 2}},
      {"tier3", {2, 2}},
      {"extent", {4800, 4800}},
      {"parcels", json::array({json{{"cell", {0, 0, 0, 0, 0, 0}}, {"block", dalfix::Block(json::array())}}})}};
  json level7 = {{"level", 7},
                 {"tier1", {2, 2}},
                 {"tier2", {2, 2}},
                 {"tier3", {2, 2}},
                 {"extent", {kCell, kCell}},
                 {"parcels", json::array({json{{"cell", CellIndex(3, 2)}, {"block", CellBlock(2000)}},
                                          json{{"cell", CellIndex(4, 2)}, {"block", CellBlock(10)}}})}};
  return {{"format", "1.04.06"},
          {"date", "2024/05/13/09"},
          {"bounds", {dalfix::kMinX, dalfix::kMinY, dalfix::kMinX + dalfix::kSpan, dalfix::kMinY + dalfix::kSpan}},
          {"levels", {level2, level7}}};
}

class RenderTest : public dalfix::DalTest {
 protected:
  void SetUp() override {
    DalTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(OpenMap(Map()), 1);
    info_.levelCount = 12;
    info_.resX = 480;
    info_.resY = 272;
    // Everything is switched on at first; a test turns single switches off later through the same
    // info_, which the layer reads again at each frame.
    info_.switch1 = info_.switch2 = info_.switch3 = 1;
    info_.coordSize = 4;
    info_.dal = dal_;
    info_.pixova = rec_.module();
    ops_->GetMapBounds(dal_, &info_.mapBounds);
    levels_ = std::make_unique<LevelTable>(12, dal_);
    levels_->ReadParcelGeometry();
    device_ = std::make_unique<Device>(&info_, 0);
    // The theme must cover every class used in CellBlock, since the tests recognise a drawing step
    // by its theme colour.
    renderfix::LoadTheme(env_, device_->style(), renderfix::MakeTheme({5, 6, 107}));
    transform_ = std::make_unique<ViewTransform>(&info_, levels_.get());
    transform_->SetLevel(12);
    transform_->SetCentre(kCx + 2300, kCy + 1200);  // 100 units west of the border with cell (4, 2)
    layer_ = std::make_unique<CMapLayer>(&info_, levels_.get(), transform_.get());
    layer_->Attach(device_.get(), 480, 272);
    // Comes after the level, the centre and the attached 480x272 surface are set, so that the
    // transform is computed from all of them.
    transform_->Recompute(0);
    parcels_ = std::make_unique<ParcelSet>(&info_, levels_.get());
    route_ = std::make_unique<RouteStore>(dal_);
  }
  // The layer and the parcel set work on the data module through info_, so they are released
  // before the base class tears down.
  void TearDown() override {
    layer_.reset();
    parcels_.reset();
    DalTest::TearDown();
  }

  // The set stays locked for the whole frame. Afterwards the module's cache must report no locked
  // block, whatever the frame returned.
  uint8_t Render() {
    parcels_->Lock();
    const uint8_t r = layer_->Render(parcels_.get(), route_.get());
    parcels_->Unlock();
    EXPECT_EQ(ops_->GetCacheStatistics(dal_, 2), 0);
    return r;
  }
  // Background selections in order, as "class/pass".
  std::vector<std::string> BackgroundSelections() const {
    // A SetColour call is named by comparing its colour with each theme entry, and calls with
    // other colours drop out. This works only if the entries for these classes and passes all
    // differ; equal ones would be listed twice.
    std::vector<std::string> out;
    for (const auto& c : rec_.Of("SetColour")) {
      for (int cls : {5, 6, 107}) {
        for (int pass = 0; pass < 3; ++pass) {
          if (c.args[0] == renderfix::ColourText(2, cls, pass))
            out.push_back(std::to_string(cls) + "/" + std::to_string(pass));
        }
      }
    }
    return out;
  }

  // Declared first and so destroyed last: info_.pixova points to the module it provides.
  RecordingPixova rec_;
  DispInfo info_{};
  std::unique_ptr<LevelTable> levels_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<ViewTransform> transform_;
  std::unique_ptr<CMapLayer> layer_;
  std::unique_ptr<ParcelSet> parcels_;
  std::unique_ptr<RouteStore> route_;
};

TEST_F(RenderTest, CanvasWatermarkAndGridOn480x272) {
  ASSERT_EQ(Render(), 1);
  std::vector<std::string> marks;
  for (const auto& c : rec_.Of("DrawTextAlpha")) {
    marks.push_back(c.args[0] + "," + c.args[1] + " " + c.args[2] + " " + c.args[3] + " " + c.args[4]);
  }
  const std::string t = recfmt::Text(u"tovira");
  // The text repeats every 200 pixels from the corner, column by column: x 0, 200, 400 and y 0,
  // 200. The next steps, 600 and 400, lie outside 480x272.
  EXPECT_EQ(marks,
            (std::vector<std::string>{"0,0 " + t + " 0.5 1", "0,200 " + t + " 0.5 1", "200,0 " + t + " 0.5 1",
                                      "200,200 " + t + " 0.5 1", "400,0 " + t + " 0.5 1", "400,200 " + t + " 0.5 1"}));
  const auto lines = rec_.Of("DrawThickPolyline");
  // The grid comes first and other thick lines may follow, so this is a lower bound. Grid lines
  // start at 100 and repeat every 200: x = 500 and y = 300 are already outside, which leaves two
  // vertical lines and one horizontal.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0].args[0], "[(100,0),(100,272)]");
  EXPECT_EQ(lines[1].args[0], "[(300,0),(300,272)]");
  EXPECT_EQ(lines[2].args[0], "[(0,100),(480,100)]");
  EXPECT_EQ(rec_.Last("SetTextColourRgb").args.empty(), false);
  // Two cells with data: two parcel grounds in canvas class 0.
  size_t grounds = 0;
  for (const auto& c : rec_.Of("SetColour")) grounds += c.args[0] == renderfix::ColourText(6, 0, 0);
  EXPECT_EQ(grounds, 2u);
  EXPECT_EQ(layer_->rendering(), 0);
  EXPECT_EQ(layer_->frameLevel(), 12);
  EXPECT_EQ(rec_.origin.x, 0);
  EXPECT_EQ(rec_.origin.y, 0);
}

TEST_F(RenderTest, BackgroundIsSlotMajorWithTheFillFirst) {
  ASSERT_EQ(Render(), 1);
  // Pass 2 is the fill and is drawn before passes 0 and 1.
  const std::vector<std::string> layer = {"2", "0", "1"};
  std::vector<std::string> expected;
  // The slot is the outer loop, then the parcel, then the pass: one class is finished in both
  // parcels before the next begins. That makes 3 * 2 * 3 = 18 selections.
  for (int cls : {5, 107, 6}) {
    for (int parcel = 0; parcel < 2; ++parcel) {
      for (const auto& p : layer) expected.push_back(std::to_string(cls) + "/" + p);
    }
  }
  EXPECT_EQ(BackgroundSelections(), expected) << rec_.Dump();
  // Class 107 at alpha 0.4 in each of its passes; the others keep their colour's alpha.
  size_t translucent = 0;
  for (const auto& c : rec_.Of("SetAlpha")) translucent += c.args[0] == "0.4";
  // Two parcels with three passes each.
  EXPECT_EQ(translucent, 6u);
}

TEST_F(RenderTest, LabelsRouteAndSwitches) {
  // All three points lie inside cell (3, 2), so the route forms a single run in one parcel.
  const MapPoint route[] = {{kCx + 2100, kCy + 1100}, {kCx + 2200, kCy + 1150}, {kCx + 2300, kCy + 1190}};
  MapRect bbox{};
  ASSERT_EQ(route_->Set(route, 3, &bbox), 1);
  parcels_->RebuildRouteRuns(1);
  ASSERT_EQ(Render(), 1);
  EXPECT_EQ(rec_.Count("DrawCappedPolyline"), 2u) << "one run, two route passes";
  EXPECT_EQ(rec_.Count("DrawRoundRect"), 2u) << "a 2301 label in each parcel";
  // Two names in each of two parcels. The 2401 names are drawn as text without a round box.
  EXPECT_EQ(rec_.Count("DrawText"), 4u);

  info_.switch2 = 0;
  info_.switch3 = 0;
  // The recorder adds up calls across frames, so it is emptied before each new count.
  rec_.Clear();
  ASSERT_EQ(Render(), 1);
  EXPECT_EQ(rec_.Count("DrawCappedPolyline"), 0u);
  EXPECT_EQ(rec_.Count("DrawText"), 0u);
  EXPECT_EQ(rec_.Count("DrawRoundRect"), 0u);

  // A hidden route is not drawn either.
  info_.switch3 = 1;
  route_->setShown(0);
  rec_.Clear();
  ASSERT_EQ(Render(), 1);
  EXPECT_EQ(rec_.Count("DrawCappedPolyline"), 0u);
}

TEST_F(RenderTest, NestedRenderIsRefusedAndTheOuterFrameCompletes) {
  TestConsole console;
  // Starts at -1 to tell a nested call that never happened from one refused with 0.
  int nested = -1;
  rec_.textWidth = [&](const std::u16string& s) {
    // Measuring a label happens in the middle of a frame, which makes it a way back into the
    // renderer. The layer is called directly, as the outer Render() already holds the parcel lock,
    // and the check on nested limits this to the first measurement.
    if (nested < 0) nested = layer_->Render(parcels_.get(), route_.get());
    return static_cast<int32_t>(8 * s.size());
  };
  ASSERT_EQ(Render(), 1);
  EXPECT_EQ(nested, 0);
  EXPECT_TRUE(console.WaitForPart(u"{DISP} Warning: [CMapLayer] Map Rendering unfinished \n"));
  EXPECT_EQ(rec_.Count("DrawText"), 4u) << "the outer frame drew all its labels";
  // The refused call must not clear the outer frame's state early, and the outer frame must clear
  // it at its end, or each later frame would be refused too.
  EXPECT_EQ(layer_->rendering(), 0);
}

TEST_F(RenderTest, NoParcelFillsTheViewWithBackgroundClass6) {
  // A normal frame first, so the parcels it holds have to disappear when the level changes.
  ASSERT_EQ(Render(), 1);
  levels_->SetDalLevel(12, 5);  // a level the map lacks
  rec_.Clear();
  ASSERT_EQ(Render(), 1);
  const auto fills = rec_.Of("FillPolygon");
  // Exactly one fill: nothing of the earlier parcels is drawn, only the rectangle of the whole
  // view in the fill colour of class 6.
  ASSERT_EQ(fills.size(), 1u) << rec_.Dump();
  EXPECT_EQ(fills[0].args[0], "[(0,0),(480,0),(480,272),(0,272)]");
  EXPECT_EQ(rec_.Last("SetColour").args[0], renderfix::ColourText(2, 6, 2));
}

}  // namespace
