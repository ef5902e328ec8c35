// The route summary screen in-process on the sample map and skin: the length, time and
// toll lines, a row per segment with its icon frame (start 0, goal 1, road kinds 3 and
// 4 frames 2 and 3, any other kind 4), the two via-road rows of a route with fewer than
// two segments, and a segment's row centring the map on its point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ModuleManager.h"
#include "ceplat/Text.h"
#include "screens/RouteInfo.h"
#include "screens/RoutePlanner.h"
#include "tests/screens/ScreenFixture.h"
#include "ui/ListLayer.h"

namespace {

// Places a made-up route in the global route planner, opens the summary screen over it and reads
// back the text lines, the list rows and the map centre. HoldRoute has to run before Open, since
// the screen takes its contents from the planner. Each SegmentSpec becomes one route segment with
// a point of its own, which is how a tapped row can be traced to its segment.
constexpr char16_t kPage[] = u"RouteInfo";

struct SegmentSpec {
  const char16_t* name;
  const char16_t* from;
  const char16_t* to;
  uint32_t metres;
  uint8_t kind;
};

class RouteInfoTest : public ScreenFixture {
 protected:
  // The planner is global, so the route is cleared here to keep it from reaching the next test.
  void TearDown() override {
    g_RoutePlanner.Clear();
    ScreenFixture::TearDown();
  }
  // Replaces whatever route was held, so it can be called repeatedly within a test. The summary is
  // the same for any list of segments and does not add up their lengths.
  void HoldRoute(const std::vector<SegmentSpec>& specs) {
    HeldRoute& r = g_RoutePlanner.route;
    r = HeldRoute();
    r.points.reset(new MapPoint[2]{{kSampleCentreX, kSampleCentreY}, {kSampleCentreX + 900, kSampleCentreY + 400}});
    r.pointCount = 2;
    // The extra zeroed element keeps the array from being empty when no segments are given;
    // segmentCount leaves it out.
    r.segments.reset(new RouteSegment[specs.size() + 1]{});
    for (size_t i = 0; i < specs.size(); ++i) {
      RouteSegment& s = r.segments[i];
      // Segment i lies 300 * i and 100 * i units from the sample centre, so no two segments share
      // a point.
      s.x = kSampleCentreX + static_cast<int32_t>(i) * 300;
      s.y = kSampleCentreY + static_cast<int32_t>(i) * 100;
      ceplat::CopyText(s.name, 200, specs[i].name);
      ceplat::CopyText(s.fromName, 64, specs[i].from);
      ceplat::CopyText(s.toName, 64, specs[i].to);
      s.lengthMetres = specs[i].metres;
      s.kind = specs[i].kind;
    }
    r.segmentCount = static_cast<uint16_t>(specs.size());
    r.summary.lengthMetres = 12340;
    r.summary.minutes = 125;
    r.summary.tollWon = 1500;
    ceplat::CopyText(r.summary.viaRoad1, 20, u"경부고속도로");
    g_RoutePlanner.routePresent = 1;
  }
  CListLayer* List() { return dynamic_cast<CListLayer*>(g_LayoutDocument.GetLayer(kPage, 0)); }
  RouteInfo* Screen() { return dynamic_cast<RouteInfo*>(Top()); }
  // Distinct markers separate a row that does not exist from a row whose text was never set.
  std::u16string Line(int32_t row, int line) {
    const ListLayerItem* item = List()->GetItem(row);
    if (!item) return u"<none>";
    const char16_t* t = line == 1 ? item->Text1.get() : item->Text2.get();
    return t ? t : u"<absent>";
  }
};

TEST_F(RouteInfoTest, SummaryAndSegmentRowsWithTheirIconFrames) {
  HoldRoute({{u"출발지", u"", u"", 100, 0},
             {u"경부고속도로", u"서울", u"대전", 1500, 3},
             {u"국도1호선", u"", u"", 2345, 4},
             {u"시도", u"", u"반포", 60, 9},
             {u"도착지", u"", u"", 10, 0}});
  Open(17, nullptr);
  ASSERT_NE(Screen(), nullptr);
  // 12340 metres are shown as 12.34 km, and 125 minutes as 2 hours and 05 minutes, with the
  // minutes padded to two digits.
  EXPECT_EQ(Text(kPage, 1, 1), u"거리 : 12.34km");
  EXPECT_EQ(Text(kPage, 1, 2), u"시간 : 2시간 05분");
  EXPECT_EQ(Text(kPage, 1, 3), u"요금 : 1500원");

  ASSERT_EQ(List()->GetStoredCount(), 5);
  EXPECT_EQ(List()->ItemCount, 5);
  char16_t area[64] = {};
  // The first row's second line names the area at the segment's point, where the road rows give
  // their length.
  g_ModuleManager.dal().GetAreaName(MapPoint{kSampleCentreX, kSampleCentreY}, area, 64);
  EXPECT_EQ(Line(0, 1), u"출발지");
  EXPECT_EQ(Line(0, 2), std::u16string(area));
  // The ends of the road are added in brackets when at least one is known: both give "(서울~대전)",
  // the second alone gives "(~반포)", and neither leaves the bare name.
  EXPECT_EQ(Line(1, 1), u"경부고속도로 (서울~대전)");
  EXPECT_EQ(Line(1, 2), u"[1.50 km]");
  EXPECT_EQ(Line(2, 1), u"국도1호선");
  // 2345 metres are rounded to two decimals, giving 2.35.
  EXPECT_EQ(Line(2, 2), u"[2.35 km]");
  EXPECT_EQ(Line(3, 1), u"시도 (~반포)");
  EXPECT_EQ(Line(4, 1), u"도착지");
  // The first and last segments are both of kind 0, so their frames 0 and 1 come from their
  // position; kinds 3, 4 and 9 between them give 2, 3 and 4.
  const int frames[] = {0, 2, 3, 4, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(List()->GetItem(i)->IconFrame, frames[i]) << i;
  EXPECT_NE(List()->ItemIcon, 0u) << "the skin's icon_routeinfo strip";
  EXPECT_EQ(List()->ItemIconFrameWidth, 24);

  // Hiding frees the rows and their points.
  CListLayer* list = List();
  Screen()->Hide(0);
  EXPECT_EQ(list->GetStoredCount(), 0);
  EXPECT_TRUE(static_cast<RouteInfo*>(Top())->places.empty());
}

TEST_F(RouteInfoTest, FewerThanTwoSegmentsShowTheTwoViaRoads) {
  for (size_t n : {0u, 1u}) {
    SCOPED_TRACE(n);
    std::vector<SegmentSpec> specs;
    if (n == 1) specs.push_back({u"출발지", u"", u"", 100, 0});
    HoldRoute(specs);
    Open(17, nullptr);
    ASSERT_NE(Screen(), nullptr);
    ASSERT_EQ(List()->GetStoredCount(), 2);
    EXPECT_EQ(Line(0, 1), u"주요 경유 도로 1 : 경부고속도로 ");
    // HoldRoute leaves the second via road empty, so its row shows the label with no name.
    EXPECT_EQ(Line(1, 1), u"주요 경유 도로 2 :  ");
    // The value 0 marks a row that has no point behind it.
    EXPECT_EQ(List()->GetItemValue(0), 0u);
    // A row without a point does nothing.
    Tap(kPage, 0, 0);
    EXPECT_EQ(Top(), Screen());
    // Leaves the screen, so that the next pass opens it from the recorder again.
    Tap(kPage, 2, 1);
    Pump();
    EXPECT_EQ(Top(), recorder_);
  }
}

TEST_F(RouteInfoTest, SegmentRowCentresTheMapOnItsPoint) {
  HoldRoute(
      {{u"출발지", u"", u"", 100, 0}, {u"경부고속도로", u"서울", u"대전", 1500, 3}, {u"도착지", u"", u"", 10, 0}});
  Open(17, nullptr);
  ASSERT_NE(Screen(), nullptr);
  // Each row takes two widgets, so widget 2 belongs to row 1, whose point is the centre plus 300
  // and 100.
  Tap(kPage, 0, 2);
  Pump();
  EXPECT_EQ(Top(), recorder_);
  int32_t x = 0, y = 0;
  g_ModuleManager.disp().GetCenter(&x, &y);
  EXPECT_EQ(x, kSampleCentreX + 300);
  EXPECT_EQ(y, kSampleCentreY + 100);
}

TEST(RouteInfoSkin, BothSampleSkinsHoldEveryAddressedWidget) {
  std::vector<AddressedWidget> widgets = {{1, 1, false}, {1, 2, false}, {1, 3, false}, {2, 1, false}};
  for (uint32_t w = 0; w < 12; ++w) widgets.push_back({0, w, false});
  ExpectBothSkinsHold(kPage, widgets);
}

}  // namespace
