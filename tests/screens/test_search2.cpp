// The place details in-process on the sample skin and the sample map: the place's texts,
// a route to it without a start or a GPS fix (the message), with the GPS position as the
// start (the route request sent to the sample server on 127.0.0.1 through the real
// remote access library, back to the map), and the place shown on the map or handed
// back by its origin.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/GpsReceiver.h"
#include "app/ModuleManager.h"
#include "ceplat/Text.h"
#include "screens/RoutePlanner.h"
#include "screens/Search2.h"
#include "tests/remote/RaTestSupport.h"
#include "tests/screens/ScreenFixture.h"
#include "tools/testserver/TestServer.h"

namespace {

constexpr char16_t kPage[] = u"Search2";

class Search2Test : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(env_.AddLibraries({"Relavo.so"}));
    SetInterfaces(env_, "1 24 5\n2 6 5\n");
    StartSampleServer(env_, &server_);
    if (HasFatalFailure()) return;
    ASSERT_EQ(g_ModuleManager.Load(MODULE_REMOTE), 1);
    ASSERT_EQ(g_ModuleManager.Open(MODULE_REMOTE, 0), 1);
    g_RoutePlanner.Clear();
    g_RoutePlanner.pointSearch = 0;
    Feed("$GPRMC,120000.000,V,3730.800,N,12701.300,E,0.0,0.0,010125,,,N");
    ASSERT_EQ(g_GpsReceiver.FixValid(), 0);
    PlaceRecord::Clear(&place_);
    place_.x = kSampleCentreX + 3000;
    place_.y = kSampleCentreY + 2000;
    ceplat::CopyText(place_.name, 50, u"카페 하루");
    ceplat::CopyText(place_.address, 50, u"서울 강남구 신사동 12");
    ceplat::CopyText(place_.phone, 14, u"02-345-6789");
    place_.sourceKind = 1;
  }
  void TearDown() override {
    g_RoutePlanner.Clear();
    g_RoutePlanner.pointSearch = 0;
    Feed("$GPRMC,120000.000,V,3730.800,N,12701.300,E,0.0,0.0,010125,,,N");
    ScreenFixture::TearDown();
    server_.reset();
  }
  // One NMEA sentence with its checksum, as another program hands it over.
  static void Feed(const std::string& body) {
    uint8_t sum = 0;
    for (size_t i = 1; i < body.size(); ++i) sum ^= static_cast<uint8_t>(body[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    const std::string line = body + tail;
    g_GpsReceiver.FeedNmea(line.c_str(), line.size());
  }
  Search2* OpenDetails() {
    Open(3, &place_);
    return dynamic_cast<Search2*>(Top());
  }
  std::u16string PopupText() {
    CWidget* w = g_LayoutDocument.GetWidget(u"System", 0, 1);
    return w && w->GetTextPointer() && g_LayoutDocument.popupState == 0 && LayerShown(u"System", 0)
               ? std::u16string(w->GetTextPointer())
               : std::u16string();
  }
  size_t RouteRequests() {
    size_t n = 0;
    for (const auto& r : server_->Requests()) n += r.message == "MRP01";
    return n;
  }

  std::unique_ptr<tovira_test::TestServer> server_;
  PlaceRecord place_{};
};

TEST_F(Search2Test, ShowsThePlacesTexts) {
  ASSERT_NE(OpenDetails(), nullptr);
  EXPECT_EQ(Text(kPage, 0, 0), u"카페 하루");
  EXPECT_EQ(Text(kPage, 0, 1), u"서울 강남구 신사동 12");
  EXPECT_EQ(Text(kPage, 0, 3), u"02-345-6789");
  EXPECT_EQ(Text(kPage, 0, 5), u"정보없음");
  EXPECT_TRUE(LayerShown(kPage, 0));
  EXPECT_TRUE(LayerShown(kPage, 1));
}

TEST_F(Search2Test, RouteHereWithoutStartOrFixAsksForAStart) {
  Search2* s = OpenDetails();
  ASSERT_NE(s, nullptr);
  Tap(kPage, 0, 7);
  EXPECT_EQ(PopupText(), u"지도 상에서 출발지를 설정해 주세요.\n(핀버튼 이용)");
  EXPECT_FALSE(LayerShown(u"System", 1)) << "no busy popup is left";
  EXPECT_EQ(RouteRequests(), 0u);
  EXPECT_EQ(g_RoutePlanner.goal.set, 0);
  Tap(u"System", 0, 2);
  EXPECT_EQ(PopupText(), u"");
  EXPECT_EQ(Top(), s);
}

TEST_F(Search2Test, RouteHereFromTheGpsPositionAsksTheServerAndGoesToTheMap) {
  ASSERT_NE(OpenDetails(), nullptr);
  Feed("$GPRMC,120000.000,A,3730.500,N,12701.100,E,0.0,0.0,010125,,,A");
  MapPoint fix{};
  ASSERT_EQ(g_GpsReceiver.GetPosition(&fix), 1);
  Tap(kPage, 0, 7);
  Pump();
  EXPECT_EQ(RouteRequests(), 1u);
  EXPECT_EQ(g_RoutePlanner.start.x, fix.x);
  EXPECT_EQ(g_RoutePlanner.start.y, fix.y);
  EXPECT_EQ(g_RoutePlanner.goal.x, place_.x);
  EXPECT_EQ(std::u16string(g_RoutePlanner.goal.name), u"카페 하루");
  EXPECT_EQ(g_RoutePlanner.routePresent, 1);
  EXPECT_EQ(frame_->GetStackDepth(), 1) << "back to the map";
  EXPECT_EQ(PopupText(), u"");
}

TEST_F(Search2Test, ShowOnTheMapFollowsThePlacesOrigin) {
  // From the map's label (5): back to the map as it was.
  place_.sourceKind = 5;
  ASSERT_NE(OpenDetails(), nullptr);
  Tap(kPage, 1, 3);
  Pump();
  EXPECT_EQ(Top(), recorder_);
  EXPECT_EQ(place_.sourceKind, 5);
  // From the label of a recent place (3): marked as a recent place again, back.
  place_.sourceKind = 3;
  ASSERT_NE(OpenDetails(), nullptr);
  Tap(kPage, 1, 3);
  Pump();
  EXPECT_EQ(Top(), recorder_);
  EXPECT_EQ(place_.sourceKind, 4);
  // Back does the same for 3.
  place_.sourceKind = 3;
  ASSERT_NE(OpenDetails(), nullptr);
  Tap(kPage, 1, 1);
  Pump();
  EXPECT_EQ(place_.sourceKind, 4);
  // A search result: shown on the map, its origin cleared.
  place_.sourceKind = 1;
  ASSERT_NE(OpenDetails(), nullptr);
  Tap(kPage, 1, 3);
  Pump();
  EXPECT_EQ(Top()->GetId(), 0);
  EXPECT_EQ(place_.sourceKind, 0);
  EXPECT_EQ(std::u16string(map_->shownPlace.name), u"카페 하루");
}

TEST_F(Search2Test, ShowOnTheMapWhilePickingARoutePointGoesBackToTheRoot) {
  g_RoutePlanner.pointSearch = 1;
  ASSERT_NE(OpenDetails(), nullptr);
  Tap(kPage, 1, 3);
  Pump();
  EXPECT_EQ(g_RoutePlanner.pointSearch, 0);
  EXPECT_EQ(frame_->GetStackDepth(), 1);
}

}  // namespace
