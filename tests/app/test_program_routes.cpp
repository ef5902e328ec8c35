// The route screens in the program started headless on the sample data, driven through
// the test control: the saved routes ("open 20", read back with "list 0"), a row loading
// its route, the summary of that route ("open 17") and the save entry ("open 6 route"),
// also after a route searched on the sample server through the map's pins.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/ProfileStore.h"
#include "ceplat/Text.h"
#include "screens/RoutePlanner.h"
#include "tests/app/ProgramTestSupport.h"

namespace {

using programtest::ListView;
using programtest::ParseList;

class ProgramRoutes : public programtest::ProgramTest<> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LayDevice());
    ProfileImage img = programtest::UserProfile(u"hong");
    img.map.x = 45727800;
    img.map.y = 13504800;
    programtest::StoreProfile(env_, img);
    std::filesystem::create_directories(RouteDir());
  }
  std::string RouteDir() { return env_.Native("UserData/Route"); }
  // A route file of five segments (start, road kinds 3, 4 and 7, goal).
  void WriteRoute(const std::string& file) {
    RoutePlanner planner;
    HeldRoute& r = planner.route;
    r.points.reset(new MapPoint[2]{{45727800, 13504800}, {45736800, 13509800}});
    r.pointCount = 2;
    const char16_t* names[5] = {u"출발지", u"경부고속도로", u"올림픽대로", u"시도", u"도착지"};
    const uint8_t kinds[5] = {0, 3, 4, 7, 0};
    r.segments.reset(new RouteSegment[5]{});
    for (int i = 0; i < 5; ++i) {
      r.segments[i].x = 45727800 + i * 2000;
      r.segments[i].y = 13504800 + i * 1000;
      ceplat::CopyText(r.segments[i].name, 200, names[i]);
      r.segments[i].lengthMetres = 1000u * (i + 1);
      r.segments[i].kind = kinds[i];
    }
    ceplat::CopyText(r.segments[1].fromName, 64, u"서초");
    ceplat::CopyText(r.segments[1].toName, 64, u"양재");
    r.segmentCount = 5;
    r.summary.lengthMetres = 15000;
    r.summary.minutes = 61;
    r.summary.tollWon = 2500;
    const std::vector<uint8_t> bytes = planner.RouteFileBytes(u"r", 0x07E80501);
    env_.WriteFile("UserData/Route/" + file, std::string(bytes.begin(), bytes.end()));
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(RouteDir())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The folder's files once they are `expected` (a tap is handled after its answer), at
  // most 10 s.
  std::vector<std::string> FilesBecome(const std::vector<std::string>& expected) {
    std::vector<std::string> names = Files();
    for (int i = 0; i < 200 && names != expected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      names = Files();
    }
    return names;
  }
};

TEST_F(ProgramRoutes, SevenFilesListFiveSorted) {
  for (const char* f : {"a.b.rp", "ab.rp", "B.rp", "b.rp", "c.rp", "d.rp", "e.rp"})
    env_.WriteFile(std::string("UserData/Route/") + f, "x");
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Ask("open 20"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 20 ").rfind("id 20 ", 0), 0u);
  const ListView v = ParseList(Ask("list 0"));
  EXPECT_EQ(v.head, "first 0 count 5 stored 5");
  ASSERT_EQ(v.rows.size(), 5u);
  for (size_t i = 1; i < v.rows.size(); ++i)
    EXPECT_LT(v.rows[i - 1][0], v.rows[i][0]);  // bytes order = code units here
  CloseProgram();
}

TEST_F(ProgramRoutes, RowLoadsTheRouteItsSummaryListsTheSegmentsAndDeleteModeDeletes) {
  WriteRoute("a.b.rp");
  WriteRoute("z.rp");
  env_.WriteFile("UserData/Route/broken.rp", "x");
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Ask("open 20"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 20 ").rfind("id 20 ", 0), 0u);
  ListView v = ParseList(Ask("list 0"));
  ASSERT_EQ(v.rows.size(), 3u) << v.head;
  EXPECT_EQ(v.rows[0][0], "a.b");
  EXPECT_EQ(v.rows[1][0], "broken");
  EXPECT_EQ(v.rows[2][0], "z");

  // Delete mode: text 6, the row button of "z" deletes it; toggled off, nothing is.
  ASSERT_EQ(Tap(1, 3), "ok");
  EXPECT_EQ(TextBecomes("LoadRoute", 1, 3, "완료"), "완료");
  ASSERT_EQ(Tap(0, 5), "ok");
  EXPECT_EQ(FilesBecome({"a.b.rp", "broken.rp"}), (std::vector<std::string>{"a.b.rp", "broken.rp"}));
  ASSERT_EQ(Tap(1, 3), "ok");
  EXPECT_EQ(TextBecomes("LoadRoute", 1, 3, "편집"), "편집");
  ASSERT_EQ(Tap(0, 3), "ok");  // out of delete mode the place of the button is the row's: "broken" stays
  EXPECT_EQ(WaitFor("screen", "id 20 ").rfind("id 20 ", 0), 0u);
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.b.rp", "broken.rp"}));

  // The damaged row stays and says so; "a.b" loads and goes back to the map.
  ASSERT_EQ(Tap(0, 2), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 1 kind 0"), "shown 1 kind 0 buttons 0 text 경로를 불러올 수 없습니다.");
  EXPECT_EQ(WaitFor("screen", "id 20 ").rfind("id 20 ", 0), 0u);
  ASSERT_EQ(PopupButton(0), "ok");
  EXPECT_EQ(WaitFor("popup", "shown 0"), "shown 0");
  ASSERT_EQ(Tap(0, 0), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 ").rfind("id 0 ", 0), 0u);

  ASSERT_EQ(Ask("open 17"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 17 ").rfind("id 17 ", 0), 0u);
  EXPECT_EQ(Text("RouteInfo", 1, 1), "거리 : 15.00km");
  EXPECT_EQ(Text("RouteInfo", 1, 2), "시간 : 1시간 01분");
  EXPECT_EQ(Text("RouteInfo", 1, 3), "요금 : 2500원");
  v = ParseList(Ask("list 0"));
  ASSERT_EQ(v.rows.size(), 5u) << v.head;
  EXPECT_EQ(v.rows[0][0], "출발지");
  EXPECT_EQ(v.rows[1][0], "경부고속도로 (서초~양재)");
  EXPECT_EQ(v.rows[1][1], "[2.00 km]");
  const char* frames[5] = {"0", "2", "3", "4", "1"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v.rows[i][3], frames[i]) << i;
  // A segment's row centres the map on its point.
  ASSERT_EQ(Tap(0, 4), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 ").rfind("id 0 ", 0), 0u);
  EXPECT_EQ(Ask("view").rfind("centre 45731800 13506800 ", 0), 0u) << Ask("view");
  CloseProgram();
}

TEST_F(ProgramRoutes, SaveEntryCancelWritesNothingEmptyIsRefusedConfirmWritesTheName) {
  WriteRoute("a.rp");
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(Ask("open 20"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 20 ").rfind("id 20 ", 0), 0u);
  ASSERT_EQ(Tap(0, 0), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 ").rfind("id 0 ", 0), 0u);

  ASSERT_EQ(Ask("open 6 route"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 6 ").rfind("id 6 ", 0), 0u);
  ASSERT_EQ(Tap(1, 1), "ok");  // cancel
  ASSERT_EQ(WaitFor("screen", "id 0 ").rfind("id 0 ", 0), 0u);
  EXPECT_EQ(Files(), (std::vector<std::string>{"a.rp"}));

  ASSERT_EQ(Ask("open 6 route"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 6 ").rfind("id 6 ", 0), 0u);
  ASSERT_EQ(Ask("type 집으로"), "ok");
  ASSERT_EQ(Tap(1, 3), "ok");  // confirm
  ASSERT_EQ(WaitFor("screen", "id 0 ").rfind("id 0 ", 0), 0u);
  std::vector<std::string> files = Files();
  ASSERT_EQ(files.size(), 2u);
  const std::string saved = files[0] == "a.rp" ? files[1] : files[0];
  EXPECT_EQ(saved.substr(saved.size() - 3), ".rp");
  EXPECT_NE(saved.find("집으로"), std::string::npos) << saved;

  // Emptied: the message, the entry stays and nothing is written.
  ASSERT_EQ(Ask("open 6 route"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 6 ").rfind("id 6 ", 0), 0u);
  ASSERT_EQ(Ask("type " + std::string(45, '\b')), "ok");
  ASSERT_EQ(Tap(1, 3), "ok");
  const std::string popup = WaitFor("popup", "shown 1 kind 0");
  EXPECT_NE(popup.find(" text 파일명이 저장되지 않았습니다."), std::string::npos) << popup;
  EXPECT_EQ(WaitFor("screen", "id 6 ").rfind("id 6 ", 0), 0u);
  EXPECT_EQ(Files().size(), 2u);
  CloseProgram();
}

TEST_F(ProgramRoutes, SearchedRouteIsSummarisedAndOfferedForSavingUnderItsNames) {
  // Start at the sample centre, goal where a tap 200 px to the right moved the map, both
  // through the marker's menu; the route panel searches on the sample server.
  ASSERT_NO_FATAL_FAILURE(StartServer());
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_EQ(WaitFor("screen", "id 0 ").rfind("id 0 ", 0), 0u);
  const auto shown = [&](int layer, int widget) {
    for (int i = 0; i < 200 && !Visible("MapScreen", layer, widget); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Visible("MapScreen", layer, widget);
  };
  ASSERT_EQ(Tap(1, 6), "ok");
  ASSERT_EQ(Tap(4, 0), "ok");
  ASSERT_TRUE(shown(4, 1));
  ASSERT_EQ(Tap(4, 1), "ok");  // start here
  ASSERT_EQ(Ask("pen down 600 240"), "ok");
  ASSERT_EQ(Ask("pen up 600 240"), "ok");
  ASSERT_EQ(Tap(1, 6), "ok");
  ASSERT_EQ(Tap(4, 0), "ok");
  ASSERT_TRUE(shown(4, 2));
  ASSERT_EQ(Tap(4, 2), "ok");  // goal here
  ASSERT_EQ(Tap(1, 3), "ok");  // the route panel
  // A tap is handled after its answer: the panel's names once it shows them.
  std::string startName, goalName;
  for (int i = 0; i < 200 && (startName.empty() || goalName.empty()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    startName = Text("MapScreen", 5, 1);
    goalName = Text("MapScreen", 5, 4);
  }
  ASSERT_FALSE(startName.empty());
  ASSERT_FALSE(goalName.empty());
  ASSERT_EQ(Tap(5, 8), "ok");  // search
  const auto routes = [&] { return programtest::RequestsOf(*server_, "", "MRP01").size(); };
  for (int i = 0; i < 400 && routes() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(routes(), 1u);
  ASSERT_EQ(WaitFor("popup", "shown 0").rfind("shown 0", 0), 0u) << Ask("popup");

  // The summary of the route the sample server found: its segments from "출발지" to "도착지".
  ASSERT_EQ(Ask("open 17"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 17 ").rfind("id 17 ", 0), 0u);
  EXPECT_EQ(Text("RouteInfo", 1, 1).rfind("거리 : ", 0), 0u);
  EXPECT_EQ(Text("RouteInfo", 1, 2).rfind("시간 : ", 0), 0u);
  EXPECT_EQ(Text("RouteInfo", 1, 3).rfind("요금 : ", 0), 0u);
  const ListView v = ParseList(Ask("list 0"));
  ASSERT_GE(v.rows.size(), 3u) << v.head;
  EXPECT_EQ(v.rows.front()[0], "출발지");
  EXPECT_EQ(v.rows.front()[3], "0");
  EXPECT_EQ(v.rows.back()[0], "도착지");
  EXPECT_EQ(v.rows.back()[3], "1");
  ASSERT_EQ(Tap(2, 1), "ok");  // back
  ASSERT_EQ(WaitFor("screen", "id 0 ").rfind("id 0 ", 0), 0u);

  // The save entry offers "<start>~<goal>" of this search; confirmed, its first 20
  // characters name the file.
  ASSERT_EQ(Ask("open 6 route"), "ok");
  ASSERT_EQ(WaitFor("screen", "id 6 ").rfind("id 6 ", 0), 0u);
  ASSERT_EQ(Tap(1, 3), "ok");
  ASSERT_EQ(WaitFor("screen", "id 0 ").rfind("id 0 ", 0), 0u);
  const std::u16string offered = ceplat::FromUtf8(startName + "~" + goalName);
  const std::string expected = ceplat::ToUtf8(offered.substr(0, 20)) + ".rp";
  EXPECT_EQ(FilesBecome({expected}), (std::vector<std::string>{expected}));
  CloseProgram();
}

}  // namespace
