// Result browsing on the map screen: a place handed back from the results, its label,
// the markers of the other results and the result bar's show-all, previous and next.
#include "tests/screens/MapResultsFixture.h"

namespace {

TEST_F(MapResults, APlaceFromTheResultsShowsItsLabelTheMarkersAndTheBar) {
  ScriptResults(points_);
  TestResultScreen* results = OpenResults(3);
  ASSERT_NE(results, nullptr);
  ShowPlace(0);
  ASSERT_EQ(frame_->currentScreen, map_);
  EXPECT_EQ(map_->FindResultSource(), results);
  EXPECT_EQ(map_->labelShown, 1);
  EXPECT_EQ(map_->resultCount, 3);
  EXPECT_EQ(map_->currentIndex, 0);
  EXPECT_EQ(Text(kPage, 0, 1), u"[100m]place 1");
  CLayer* bar = g_LayoutDocument.GetLayer(kPage, 3);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->visible);
  for (uint32_t w : {6u, 7u, 8u}) EXPECT_TRUE(Enabled(3, w)) << w;
  // The label stands centred over the shown place, above its marker.
  const POINT shown = OnScreen(points_[0]);
  RECT label{};
  Widget(0, 1)->GetRect(&label);
  EXPECT_TRUE(Widget(0, 1)->IsVisible());
  EXPECT_NEAR((label.left + label.right) / 2, shown.x, 1);
  EXPECT_EQ(label.bottom, shown.y - (map_->markerHeight + 2));
  // Every result has its marker: the shown one in its own state.
  for (size_t i = 0; i < points_.size(); ++i) {
    const POINT p = OnScreen(points_[i]);
    const Rgb seen = WindowAt(p.x, p.y - map_->markerHeight / 2);
    const Rgb want = i == 0 ? kShownResult : kOtherResult;
    EXPECT_TRUE(Near(seen, want)) << i << ": " << seen.r << "," << seen.g << "," << seen.b;
  }
  // The rectangle of the results, widened by 6000 on every side.
  const int32_t minX = std::min({points_[0].x, points_[1].x, points_[2].x});
  const int32_t maxX = std::max({points_[0].x, points_[1].x, points_[2].x});
  const int32_t minY = std::min({points_[0].y, points_[1].y, points_[2].y});
  const int32_t maxY = std::max({points_[0].y, points_[1].y, points_[2].y});
  EXPECT_EQ(map_->resultBounds.left, minX - 6000);
  EXPECT_EQ(map_->resultBounds.top, minY - 6000);
  EXPECT_EQ(map_->resultBounds.right, maxX + 6000);
  EXPECT_EQ(map_->resultBounds.bottom, maxY + 6000);
}

TEST_F(MapResults, NextAndPreviousWrapRoundTheResults) {
  ScriptResults(points_);
  ASSERT_NE(OpenResults(3), nullptr);
  ShowPlace(0);
  struct Step {
    uint32_t widget;
    int32_t index;
  } steps[] = {{8, 1}, {8, 2}, {8, 0}, {7, 2}, {7, 1}, {7, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "(3," << s.widget << ") to " << s.index);
    Tap(3, s.widget);
    EXPECT_EQ(map_->currentIndex, s.index);
    const MapPoint c = Centre();
    EXPECT_EQ(c.x, points_[s.index].x);
    EXPECT_EQ(c.y, points_[s.index].y);
    const std::string want = "[" + std::to_string(100 * (s.index + 1)) + "m]place " + std::to_string(s.index + 1);
    EXPECT_EQ(ceplat::ToUtf8(Text(kPage, 0, 1).c_str()), want);
    EXPECT_EQ(map_->labelShown, 1);
  }
}

TEST_F(MapResults, WithOneResultShowAllPreviousAndNextAreDisabled) {
  struct Case {
    const char* what;
    int32_t loaded;  // 0: no result screen on the stack
    int32_t searchType;
  } cases[] = {{"one result", 1, SearchResultSource::kKeywordSearch},
               {"a name search, not browsed", 3, 1},
               {"no result screen", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptResults(c.loaded == 1 ? std::vector<MapPoint>{points_[0]} : points_);
    if (c.loaded > 0) {
      ASSERT_NE(OpenResults(c.loaded, c.searchType), nullptr);
    }
    ShowPlace(0);
    EXPECT_EQ(map_->resultCount, 1);
    EXPECT_EQ(map_->labelShown, 1);
    EXPECT_EQ(Text(kPage, 0, 1), u"[100m]place 1");
    for (uint32_t w : {6u, 7u, 8u}) EXPECT_FALSE(Enabled(3, w)) << w;
    // Only the shown place has its marker.
    const POINT other = OnScreen(points_[1]);
    EXPECT_FALSE(Near(WindowAt(other.x, other.y - map_->markerHeight / 2), kOtherResult));
    frame_->BackToMap(0, 0);
    Pump();
  }
}

TEST_F(MapResults, PressingAMarkerShowsItsResultAndAPenUpOutsideDoesNothing) {
  ScriptResults(points_);
  ASSERT_NE(OpenResults(3), nullptr);
  ShowPlace(0);
  // The marker's pressed rectangle: centred one marker height above the point.
  const POINT third = OnScreen(points_[2]);
  const int32_t hx = third.x, hy = third.y - map_->markerHeight;
  // Down on it, up 60 px away: no result chosen, no map drag.
  Pen(hx, hy, hx - 60, hy);
  EXPECT_EQ(map_->currentIndex, 0);
  EXPECT_EQ(Centre().x, points_[0].x);
  EXPECT_EQ(Centre().y, points_[0].y);
  EXPECT_EQ(map_->dragging, 0);
  // Down and up on it: its result is shown and the map brought there.
  Pen(hx, hy, hx + 2, hy + 1);
  EXPECT_EQ(map_->currentIndex, 2);
  EXPECT_EQ(Centre().x, points_[2].x);
  EXPECT_EQ(Centre().y, points_[2].y);
  EXPECT_EQ(Text(kPage, 0, 1), u"[300m]place 3");
  EXPECT_EQ(map_->followGps, 0);
}

TEST_F(MapResults, ShowAllFitsTheResultsWidenedBy6000) {
  ScriptResults(points_);
  ASSERT_NE(OpenResults(3), nullptr);
  ShowPlace(1);
  const MapRect widened = map_->resultBounds;
  int32_t level = 0;
  MapPoint fit{};
  ASSERT_EQ(g_ModuleManager.dispOps()->FitToRectEx(g_ModuleManager.Disp, 1, &widened, kW, kH, &level, &fit), 1);
  ASSERT_FALSE(Centre().x == fit.x && Centre().y == fit.y) << "the test needs a view that changes";
  Tap(3, 6);
  EXPECT_EQ(Zoom(), static_cast<double>(level));
  EXPECT_EQ(Centre().x, fit.x);
  EXPECT_EQ(Centre().y, fit.y);
  EXPECT_EQ(map_->followGps, 0);
}

TEST_F(MapResults, PostResultsDrawTheirIconStatesAndTheLabelOpensThePost) {
  // Icons 2 and 2; the third (12) has no marker image and is not drawn.
  ScriptResults(points_, {2, 2, 12});
  ASSERT_NE(OpenResults(3, SearchResultSource::kPostSearch), nullptr);
  g_ProfileStore.sessionNumber = 1001;
  ShowPlace(1, 1, 7);
  const POINT shown = OnScreen(points_[1]), other = OnScreen(points_[0]), bare = OnScreen(points_[2]);
  const int32_t up = map_->markerHeight / 2;
  EXPECT_TRUE(Near(WindowAt(shown.x, shown.y - up), kShownPost));
  EXPECT_TRUE(Near(WindowAt(other.x, other.y - up), kOtherPost));
  EXPECT_FALSE(Near(WindowAt(bare.x, bare.y - up), kOtherPost));
  EXPECT_FALSE(Near(WindowAt(bare.x, bare.y - up), kShownPost));
  // The label opens the shown post in the post editor; it is the user's own.
  Tap(0, 1);
  EXPECT_EQ(map_->memoOpen.kind, 1);
  EXPECT_EQ(map_->memoOpen.ownPost, 1);
  EXPECT_EQ(map_->memoOpen.userNumber, 1001);
  EXPECT_EQ(map_->memoOpen.postId, 2);
  EXPECT_EQ(frame_->currentScreen, map_) << "without a post editor the map keeps its page";
}

}  // namespace
